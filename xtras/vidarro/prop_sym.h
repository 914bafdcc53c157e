// The Lingo names Vidarro answers, turned into host symbols once per process; property
// gets, sets and method calls dispatch on a name's position in gpStrList.
#pragma once

#include "platform/moa/moa_interfaces.h"

namespace vidarro {

extern const char* const gpStrList[];

// Positions in gpStrList.
enum PropIndex {
  kPropVersion, kPropFilename, kPropDuration, kPropVolume, kPropBalance, kPropRate,
  kPropCpuboost, kPropPlaysegment, kPropStarttime, kPropEndtime, kPropVideowidth,
  kPropVideoheight, kPropPausedatstart, kPropLoop, kPropToolbar, kPropDTS, kPropVisible,
  kPropImage, kPropCuepointtimes, kPropCuepointnames, kPropAddcuepoint, kPropRemovecuepoint,
  kPropScanfile, kPropCanImageOffScreen, kPropCanPlayVideo, kPropQuicktimeversion,
  kPropCurrenttime, kPropMediabusy, kPropIspastcuepoint, kPropMostrecentcuepoint,
  kPropMovierate, kPropMovietime, kPropPlay, kPropPause, kPropSeek, kPropResolvepath,
  kPropStepforward, kPropStepback, kPropLinkedpathinfo, kPropCount
};

class PropSym {
 public:
  static constexpr int kCapacity = 256;

  // Builds the process-wide table on the first call; later calls do nothing.
  static void Init(const char* const* names, IMoaMmUtils* utils);
  // The position of the name whose symbol this is, or -1.
  static int SymbolToIndex(MoaMmSymbol symbol);

  PropSym(const char* const* names, IMoaMmUtils* utils);

 private:
  MoaMmSymbol symbols_[kCapacity] = {};
  int count_ = 0;
};

}  // namespace vidarro
