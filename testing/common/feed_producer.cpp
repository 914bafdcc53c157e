#include "testing/common/feed_producer.h"

#include <algorithm>

#include "player/format/content_base.h"
#include "player/format/data_feed.h"

namespace plenar::tools {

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
    FeedProducer producer(feed, file, block_size);
    base.OpenObjectFile(&feed, kVersion0951, kMagicKvxf);
  }
  return base.GetLoadStatus();
}

bool LoadSucceeded(int status) { return LoadStatusIsUsable(status); }

std::string DescribeLoadStatus(int status) {
  const char* words = "unknown status";
  switch (status) {
    case kLoadOk: words = "loaded"; break;
    case kLoadNewerMinorVersion: words = "made for a newer minor version (read anyway)"; break;
    case kLoadFeedFailed: words = "the data is incomplete (a block could not be stored)"; break;
    case kLoadError: words = "the data ends before the object does, decodes past the load's budget, or cannot be read"; break;
    case kLoadNewerMajorVersion: words = "made for a newer version"; break;
    case kLoadNotAnObjectFile: words = "not an object file (wrong magic)"; break;
  }
  return "status " + std::to_string(status) + ": " + words;
}

}  // namespace plenar::tools
