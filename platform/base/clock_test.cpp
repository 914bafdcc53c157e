#include "platform/base/clock.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform::base
