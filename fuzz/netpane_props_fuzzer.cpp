// A browser member's stored block read as the member reads it, then its start URL and every
// entry through the navigation filter with the block's own switches and lists. The leading
// byte cuts the stream short when its bit 0 is set; the rest fills the block from its start,
// zero-padded. A failed read leaves the member as it was; a good one leaves counts within the
// lists, every text ended inside its slot and the current version.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xtras/netpane/props_block.h"
#include "xtras/netpane/url_filter.h"

namespace {

void CheckTexts(const netpane::PropsBlock& block) {
  if (std::memchr(block.start_url, 0, sizeof(block.start_url)) == nullptr) std::abort();
  for (int i = 0; i < netpane::kMaxUrlEntries; ++i) {
    if (std::memchr(block.blocked[i], 0, netpane::kUrlEntrySize) == nullptr) std::abort();
    if (std::memchr(block.allowed[i], 0, netpane::kUrlEntrySize) == nullptr) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool short_read = (data[0] & 1) != 0;
  const size_t stored_size = short_read ? std::min(size - 1, netpane::kPropsBlockSize - 1)
                                        : netpane::kPropsBlockSize;
  std::vector<uint8_t> stored(stored_size, 0);
  std::memcpy(stored.data(), data + 1, std::min(size - 1, stored_size));

  static netpane::PropsBlock block;
  netpane::SetNewMemberValues(&block);
  const bool read = netpane::ReadPropsBlock(stored, &block);
  if (read == short_read) std::abort();
  if (!read) {
    netpane::PropsBlock fresh;
    netpane::SetNewMemberValues(&fresh);
    if (std::memcmp(&fresh, &block, sizeof(block)) != 0) std::abort();
    return 0;
  }
  if (block.version != netpane::kPropsVersion) std::abort();
  if (block.allowed_count < 0 || block.allowed_count > netpane::kMaxUrlEntries) std::abort();
  if (block.blocked_count < 0 || block.blocked_count > netpane::kMaxUrlEntries) std::abort();
  CheckTexts(block);

  const netpane::UrlFilterSwitches switches{block.allowed_count, block.blocked_count,
                                            block.allow_enabled, block.block_enabled};
  netpane::FilterUrl(netpane::SlotText(block.start_url), switches, block.allowed,
                     block.blocked);
  for (int i = 0; i < block.blocked_count; ++i) {
    const netpane::UrlVerdict verdict =
        netpane::FilterUrl(netpane::SlotText(block.blocked[i]), switches, block.allowed,
                           block.blocked);
    // A blocked entry that names something blocks itself when its list is on.
    if (block.block_enabled != 0 &&
        !netpane::NormalizeUrlText(netpane::SlotText(block.blocked[i])).empty() &&
        verdict != netpane::UrlVerdict::kBlocked) {
      std::abort();
    }
  }
  for (int i = 0; i < block.allowed_count; ++i) {
    netpane::FilterUrl(netpane::SlotText(block.allowed[i]), switches, block.allowed,
                       block.blocked);
  }
  return 0;
}
