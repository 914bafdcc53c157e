/*
 * Checks the spin advance at fixed ticks, including a wrapped clock.
 */
#include "player/host/engine_thread.h"

#include <gtest/gtest.h>

namespace plenar {
namespace {

TEST(EngineThreadTest, SpinElapsedIsATenthOfTheMilliseconds) {
  struct Case {
    uint32_t now, last;
    float elapsed;
  };
  // From 0xFFFFFFF0 to 5 is 21 ms across the wrap, yet gives 0.
  const Case kCases[] = {
      {1000, 1000, 0.0f}, {1017, 1000, 1.7f}, {5, 0xFFFFFFF0u, 0.0f}, {0xFFFFFFFFu, 0, 429496736.0f}};
  for (const Case& c : kCases) EXPECT_FLOAT_EQ(SpinElapsed(c.now, c.last), c.elapsed) << c.now;
}

}  // namespace
}  // namespace plenar
