#include "testing/common/feed_producer.h"

#include <algorithm>

#include "platform/base/thread.h"
#include "player/format/content_base.h"
#include "player/format/data_feed.h"

namespace plenar::tools {

FeedProducer::FeedProducer(CDataFeed& feed, std::span<const uint8_t> bytes, size_t block_size)
    : thread_(platform::base::Thread::Start(
          [&feed, bytes, block = std::max<size_t>(block_size, 1)](std::stop_token) -> uint32_t {
            for (size_t offset = 0; offset < bytes.size(); offset += block) {
              const size_t n = std::min(block, bytes.size() - offset);
              if (!feed.Append(bytes.data() + offset, static_cast<int32_t>(n))) break;
            }
            feed.SetEndOfData();
            return 0;
          })) {
  // Without a thread the reader still gets an end: a short file, never a wait.
  if (!thread_) feed.SetEndOfData();
}

FeedProducer::~FeedProducer() {
  // The feed and the bytes are the caller's, so the producer is waited for however long it
  // takes; it only appends, and ends once the feed refuses a block.
  if (thread_) thread_->Join(platform::base::kWaitInfinite);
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
