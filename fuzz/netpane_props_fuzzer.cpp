// A browser member's stored block streamed in as the host streams it, then its start URL
// and its first entries through a browser window's navigation filter with the block's own
// switches and lists. The leading byte cuts the stream short when its bit 0 is set; the
// rest fills the block from its start, zero-padded. A failed read leaves the member as it
// was; a good one leaves counts within the lists, every text ended inside its slot and the
// current version.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xtras/common/fake_host.h"
#include "xtras/netpane/browser_asset.h"
#include "xtras/netpane/browser_window.h"
#include "xtras/netpane/netpane_classes.h"
#include "xtras/netpane/props_block.h"

namespace {

void CheckTexts(const netpane::PropsBlock& block) {
  if (std::memchr(block.start_url, 0, sizeof(block.start_url)) == nullptr) std::abort();
  for (int i = 0; i < netpane::kMaxUrlEntries; ++i) {
    if (std::memchr(block.blocked[i], 0, netpane::kUrlEntrySize) == nullptr) std::abort();
    if (std::memchr(block.allowed[i], 0, netpane::kUrlEntrySize) == nullptr) std::abort();
  }
}

// Entries of each list tried as URLs: each try normalises every entry of both lists, and
// the first few already reach every path of the filter.
constexpr int kEntriesTried = 4;

// The start URL and the first entries through the window's filter.
void Filter(const netpane::PropsBlock& block) {
  netpane::CWebBrowser2 window;
  char last_event[netpane::kEventTextSize] = {};
  netpane::BrowserOutputs outputs;
  outputs.last_event = last_event;
  window.SetOutputs(outputs);
  window.SetBlock(&block);
  window.UpdateUrlLists();
  bool cancel = false;
  window.OnBeforeNavigate2(netpane::SlotText(block.start_url), &cancel);
  for (int i = 0; i < std::min(block.blocked_count, kEntriesTried); ++i) {
    cancel = false;
    window.OnBeforeNavigate2(netpane::SlotText(block.blocked[i]), &cancel);
    // A blocked entry that names something blocks itself when its list is on.
    if (block.block_enabled != 0 &&
        !netpane::NormalizeUrlText(netpane::SlotText(block.blocked[i])).empty() && !cancel) {
      std::abort();
    }
  }
  for (int i = 0; i < std::min(block.allowed_count, kEntriesTried); ++i) {
    window.OnBeforeNavigate2(netpane::SlotText(block.allowed[i]), &cancel);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool short_read = (data[0] & 1) != 0;
  const size_t stored_size =
      short_read ? std::min(size - 1, netpane::kPropsBlockSize - 1) : netpane::kPropsBlockSize;
  xtras::testing::FakeStream stream;
  stream.bytes.assign(stored_size, 0);
  std::copy_n(data + 1, std::min(size - 1, stored_size), stream.bytes.begin());

  xtras::testing::FakeHost host(netpane::NetpaneClasses());
  void* instance = host.NewInstance(netpane::CLSID_CBrowserAsset);
  IMoaUnknown* unknown = xtras::HeaderOf(instance)->unknown;
  void* wrapper = nullptr;
  if (unknown->QueryInterface(&IID_IMoaMmXAsset, &wrapper) != kMoaErr_NoErr) std::abort();
  auto* asset = static_cast<IMoaMmXAsset*>(wrapper);
  asset->PrepareNewContent(1);
  netpane::PropsBlock& block = static_cast<netpane::CBrowserAsset*>(instance)->block;
  std::vector<uint8_t> before(sizeof(block));
  std::memcpy(before.data(), &block, sizeof(block));

  const MoaError err = asset->StreamInProps(&stream);
  if ((err == kMoaErr_NoErr) == short_read) std::abort();
  if (err != kMoaErr_NoErr) {
    if (std::memcmp(before.data(), &block, sizeof(block)) != 0) std::abort();
  } else {
    if (block.version != netpane::kPropsVersion) std::abort();
    if (block.allowed_count < 0 || block.allowed_count > netpane::kMaxUrlEntries) std::abort();
    if (block.blocked_count < 0 || block.blocked_count > netpane::kMaxUrlEntries) std::abort();
    CheckTexts(block);
    Filter(block);
  }
  asset->Release();
  unknown->Release();
  if (host.calloc.live != 0) std::abort();
  return 0;
}
