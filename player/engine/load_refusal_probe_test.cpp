/*
 * Loads each file of the directory in KVX_PROBE_DIR again and again, refusing a later allocation
 * each time, and prints escaped std::bad_alloc exceptions and changes in the live block count to
 * stderr. The sweep of a file ends once a load finishes without its refusal being reached. Without
 * the variable the test is skipped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/format/data_feed.h"
#include "tools/failing-allocator/failing_allocator.h"

namespace plenar {
namespace {

void LoadOnce(const std::vector<uint8_t>& bytes, long fail_at) {
  CHeadlessEngine engine;
  engine.CreateView(1, false, 7);
  engine.BeginLoad(0);
  CContentRoot* root = engine.GetContentRoot();
  CDataFeed feed;
  for (size_t offset = 0; offset < bytes.size(); offset += 512) {
    const size_t n = std::min<size_t>(512, bytes.size() - offset);
    feed.Append(bytes.data() + offset, static_cast<int32_t>(n));
  }
  feed.SetEndOfData();
  // Armed only after the feed is filled, so fail_at counts from the start of the read; it is
  // disarmed again before EndLoad.
  kvx_testing::SetAllocationCountdown(fail_at);
  try {
    root->OpenObjectFile(&feed, kVersion0951, kMagicKvxf);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "escaped at %ld\n", fail_at);
  }
  kvx_testing::SetAllocationCountdown(-1);
  engine.EndLoad(true);
}

TEST(LoadRefusalProbe, Sweep) {
  const char* dir = std::getenv("KVX_PROBE_DIR");
  if (!dir) GTEST_SKIP();
  const long stride = std::getenv("KVX_PROBE_STRIDE") ? std::atol(std::getenv("KVX_PROBE_STRIDE")) : 1;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    int leaks = 0;
    long n = std::getenv("KVX_PROBE_FROM") ? std::atol(std::getenv("KVX_PROBE_FROM")) : 0;
    for (;; n += stride) {
      // Taken outside LoadOnce, whose engine and feed are gone on return: a difference is what
      // outlived them.
      const long before = kvx_testing::LiveAllocations();
      if (std::getenv("KVX_PROBE_TRACE")) std::fprintf(stderr, "try %s %ld\n", entry.path().filename().c_str(), n);
      LoadOnce(bytes, n);
      const bool failed = kvx_testing::ArmedAllocationFailed();
      const long after = kvx_testing::LiveAllocations();
      if (after != before && leaks < 5) {
        ++leaks;
        std::fprintf(stderr, "LEAK %s at %ld: %ld blocks\n", entry.path().filename().c_str(), n,
                     after - before);
      }
      if (!failed) break;
      // Checked after the load, so the end may be passed: from 10 by stride 5 to 18 tries 10, 15
      // and 20.
      if (std::getenv("KVX_PROBE_TO") && n >= std::atol(std::getenv("KVX_PROBE_TO"))) break;
    }
    std::fprintf(stderr, "%s: %ld allocations swept\n", entry.path().filename().c_str(), n);
  }
}

}  // namespace
}  // namespace plenar
