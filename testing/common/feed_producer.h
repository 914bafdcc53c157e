// Feeds bytes into a CDataFeed from a thread of its own, in blocks, as a download does,
// and loads object files through it. For tools, tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform::base {
class Thread;
}  // namespace platform::base

namespace plenar {
class CContentBase;
class CDataFeed;
}  // namespace plenar

namespace plenar::tools {

class FeedProducer {
 public:
  // Starts appending bytes in blocks of block_size (at least 1), then sets the end of
  // data. The bytes must outlive the producer.
  FeedProducer(CDataFeed& feed, std::span<const uint8_t> bytes, size_t block_size);
  // Waits for the thread.
  ~FeedProducer();
  FeedProducer(const FeedProducer&) = delete;
  FeedProducer& operator=(const FeedProducer&) = delete;

 private:
  std::unique_ptr<platform::base::Thread> thread_;
};

// Loads an object file into base through a feed filled by a producer thread in blocks of
// block_size, with version "0951" and magic "KVXF". Returns base's load status.
int LoadObjectFile(CContentBase& base, std::span<const uint8_t> file, size_t block_size);

// Whether a load that ended with this status gave an object to use: a good one, or one
// made for a newer minor version (a warning only).
bool LoadSucceeded(int status);
// The status in words for a tool's message: "status -14: not an object file (wrong magic)".
std::string DescribeLoadStatus(int status);

}  // namespace plenar::tools
