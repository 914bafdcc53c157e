#include "platform/base/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::base {
namespace {

TEST(ClockTest, ManualClockStandsInAndWraps) {
  {
    ManualClock clock(0xFFFFFFF0u);
    EXPECT_EQ(TimeGetTime(), 0xFFFFFFF0u);
    EXPECT_EQ(TimerResolutionMs(), 1u);
    const uint32_t before = TimeGetTime();
    clock.Advance(0x20);
    EXPECT_EQ(TimeGetTime(), 0x10u);
    EXPECT_EQ(TimeGetTime() - before, 0x20u);
    clock.Set(0x80000000u);
    EXPECT_EQ(clock.Now(), 0x80000000u);
    EXPECT_EQ(TimeGetTime(), 0x80000000u);
  }
  // The real clock is back: readings move forward (modulo 2^32) and are not the manual one.
  const uint32_t a = TimeGetTime();
  const uint32_t b = TimeGetTime();
  EXPECT_LT(b - a, 0x80000000u);
  EXPECT_GE(TimerResolutionMs(), 1u);
}

TEST(ClockTest, AdvanceListenersFollowTheManualClock) {
  ManualClock clock(0xFFFFFFF0u);
  std::vector<uint32_t> seen_a, seen_b;
  const uint64_t a = AddAdvanceListener([&](uint32_t now) {
    // The time has changed before the listener hears of it.
    EXPECT_EQ(TimeGetTime(), now);
    seen_a.push_back(now);
  });
  const uint64_t b = AddAdvanceListener([&](uint32_t now) { seen_b.push_back(now); });
  EXPECT_NE(a, b);
  clock.Advance(0x20);  // across the wrap
  clock.Set(500);
  RemoveAdvanceListener(a);
  clock.Advance(5);
  RemoveAdvanceListener(b);
  RemoveAdvanceListener(b);  // a second removal is harmless
  clock.Advance(5);
  EXPECT_EQ(seen_a, (std::vector<uint32_t>{0x10, 500}));
  EXPECT_EQ(seen_b, (std::vector<uint32_t>{0x10, 500, 505}));
}

}  // namespace
}  // namespace platform::base
