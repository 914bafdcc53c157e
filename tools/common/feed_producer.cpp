/*
 * Loads an object file through a feed that a second thread fills block by block.
 */
#include "tools/common/feed_producer.h"

#include <algorithm>

#include "player/format/content_base.h"
#include "player/format/data_feed.h"

namespace plenar::tools {

// A block size of 0 becomes 1, or offset would never advance; 10 bytes in blocks of 4 go as 4, 4
// and 2.
FeedProducer::FeedProducer(CDataFeed& feed, std::span<const uint8_t> bytes, size_t block_size)
    : thread_([&feed, bytes, block = std::max<size_t>(block_size, 1)] {
        for (size_t offset = 0; offset < bytes.size(); offset += block) {
          const size_t n = std::min(block, bytes.size() - offset);
          if (!feed.Append(bytes.data() + offset, static_cast<int32_t>(n))) break;
        }
        feed.SetEndOfData();
      }) {}

FeedProducer::~FeedProducer() {
  if (thread_.joinable()) thread_.join();
}

int LoadObjectFile(CContentBase& base, std::span<const uint8_t> file, size_t block_size) {
  CDataFeed feed;
  {
    // The inner scope joins the producer before the status is read and the feed destroyed.
    FeedProducer producer(feed, file, block_size);
    base.OpenObjectFile(&feed, kVersion0951, kMagicKvxf);
  }
  return base.GetLoadStatus();
}

}  // namespace plenar::tools
