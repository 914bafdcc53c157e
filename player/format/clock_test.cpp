/*
 * Drives CMultimediaClock with a manual clock, so that each elapsed time is an exact number and no
 * test has to wait. The table runs one arm, advance and expire cycle for each case; the other
 * tests cover the disarmed state and the resolution.
 */
#include "player/format/clock.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"

namespace plenar {
namespace {

using platform::base::ManualClock;

TEST(MultimediaClockTest, ElapsedAndExpiry) {
  struct Case {
    const char* name;
    uint32_t start_ms;
    uint32_t advance_ms;
    float period_ms;
    float elapsed_ms;
    bool expired;
  };
  // Across the wrap, 0xFFFFFF00 + 0x200 reads 0x100, and the unsigned difference is still 512,
  // past the period of 500. For 0x01000001 (2^24 + 1), float readings would round the start to
  // 2^24 and give 2 instead of 1.
  const Case kCases[] = {
      {"period 0 never fires", 1000, 500, 0.0f, 500.0f, false},
      {"before the period", 1000, 99, 100.0f, 99.0f, false},
      {"at the period", 1000, 100, 100.0f, 100.0f, true},
      {"past the period", 1000, 250, 100.0f, 250.0f, true},
      {"start at 2^31 is unsigned", 0x80000000u, 100, 0.0f, 100.0f, false},
      {"start just below 2^32", 0xFFFFFFFFu, 1, 1.0f, 1.0f, true},
      {"across the wrap at 2^32", 0xFFFFFF00u, 0x200, 500.0f, 512.0f, true},
      {"exact beyond float precision", 0x01000001u, 1, 0.0f, 1.0f, false},
      {"exact late in the wrap", 0xFFFFFFF0u, 3, 0.0f, 3.0f, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ManualClock manual(c.start_ms);
    CMultimediaClock clock;
    clock.SetPeriod(c.period_ms);
    EXPECT_EQ(clock.GetPeriod(), c.period_ms);
    clock.Start();
    EXPECT_TRUE(clock.IsRunning());
    manual.Advance(c.advance_ms);
    EXPECT_EQ(clock.GetElapsed(), c.elapsed_ms);
    float elapsed = -1.0f;
    EXPECT_EQ(clock.HasExpired(&elapsed), c.expired);
    EXPECT_EQ(elapsed, c.elapsed_ms);
    // Expiry disarms the clock; otherwise it keeps running.
    EXPECT_EQ(clock.IsRunning(), !c.expired);
    EXPECT_EQ(clock.GetElapsed(), c.expired ? 0.0f : c.elapsed_ms);
  }
}

TEST(MultimediaClockTest, DisarmedClockReportsNothing) {
  ManualClock manual(5000);
  CMultimediaClock clock;
  EXPECT_FALSE(clock.IsRunning());
  // -1 cannot be an elapsed time, so finding it unchanged proves that nothing was written.
  float elapsed = -1.0f;
  EXPECT_FALSE(clock.HasExpired(&elapsed));
  EXPECT_EQ(elapsed, -1.0f);
  EXPECT_EQ(clock.GetElapsed(), 0.0f);

  clock.Start();
  manual.Advance(40);
  clock.Stop(nullptr);
  EXPECT_FALSE(clock.IsRunning());
  EXPECT_EQ(clock.GetElapsed(), 0.0f);
  EXPECT_FALSE(clock.HasExpired(nullptr));

  clock.Start();
  manual.Advance(70);
  clock.Stop(&elapsed);
  EXPECT_EQ(elapsed, 70.0f);
  EXPECT_EQ(clock.GetElapsed(), 0.0f);
}

TEST(MultimediaClockTest, Resolution) {
  {
    // The manual clock lives only in this block; the check after it runs without one and can
    // expect only a lower bound.
    ManualClock manual;
    EXPECT_EQ(CMultimediaClock().GetResolution(), 1.0f);
  }
  EXPECT_GE(CMultimediaClock().GetResolution(), 1.0f);
}

}  // namespace
}  // namespace plenar
