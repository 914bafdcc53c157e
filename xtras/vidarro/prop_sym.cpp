#include "xtras/vidarro/prop_sym.h"

#include <atomic>

namespace vidarro {

const char* const gpStrList[] = {
    "version", "filename", "duration", "volume", "balance", "rate", "cpuboost",
    "playsegment", "starttime", "endtime", "videowidth", "videoheight", "pausedatstart",
    "loop", "toolbar", "DTS", "visible", "image", "cuepointtimes", "cuepointnames",
    "addcuepoint", "removecuepoint", "scanfile", "canImageOffScreen", "canPlayVideo",
    "quicktimeversion", "currenttime", "mediabusy", "ispastcuepoint", "mostrecentcuepoint",
    "movierate", "movietime", "play", "pause", "seek", "resolvepath", "stepforward",
    "stepback", "linkedpathinfo", nullptr};
static_assert(sizeof(gpStrList) / sizeof(gpStrList[0]) == kPropCount + 1);

namespace {
// Never freed: symbols are valid for the process, and sprites may ask at any time.
std::atomic<const PropSym*> fpSymList{nullptr};
}  // namespace

PropSym::PropSym(const char* const* names, IMoaMmUtils* utils) {
  count_ = 0;
  for (int i = 0; names[i] && count_ < kCapacity; ++i) {
    MoaMmSymbol symbol = 0;
    // A name the host cannot turn into a symbol keeps its place with symbol 0, which no
    // incoming symbol matches.
    if (utils->StringToSymbol(names[i], &symbol) != kMoaErr_NoErr) symbol = 0;
    symbols_[count_++] = symbol;
  }
}

void PropSym::Init(const char* const* names, IMoaMmUtils* utils) {
  if (fpSymList.load() || !names || !utils) return;
  fpSymList.store(new PropSym(names, utils));
}

int PropSym::SymbolToIndex(MoaMmSymbol symbol) {
  const PropSym* table = fpSymList.load();
  if (!table || symbol == 0) return -1;
  for (int i = 0; i < table->count_; ++i) {
    if (table->symbols_[i] == symbol) return i;
  }
  return -1;
}

}  // namespace vidarro
