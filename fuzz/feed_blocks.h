// Hands a fuzz input to a data feed the way downloads arrive: in 512-byte blocks, then
// the end of the data. On the calling thread, so that targets stay single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/format/data_feed.h"

namespace plenar::fuzz {

inline void FeedBlocks(CDataFeed& feed, const uint8_t* data, size_t size) {
  for (size_t offset = 0; offset < size; offset += 512) {
    const size_t n = size - offset < 512 ? size - offset : 512;
    feed.Append(data + offset, static_cast<int32_t>(n));
  }
  feed.SetEndOfData();
}

}  // namespace plenar::fuzz
