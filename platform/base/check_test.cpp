/*
 * Checks that CHECK evaluates its condition once, aborts with text, place and reason, and parses
 * as one statement.
 */
#include "platform/base/check.h"

#include <gtest/gtest.h>

namespace platform::base {
namespace {

int Slot(int n) {
  CHECK(n >= 1 && n <= 4) << "slot " << n << " of 4";
  return n - 1;
}

TEST(CheckTest, HeldConditionPassesAndEvaluatesOnce) {
  int evaluations = 0;
  CHECK(++evaluations == 1) << "never streamed";
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(Slot(4), 3);
}

TEST(CheckDeathTest, BrokenConditionAbortsNamingItWhereAndWhy) {
  // The number after .cpp is the line of the CHECK in Slot, so lines added above it must be
  // followed here.
  EXPECT_DEATH(Slot(5), "CHECK\\(n >= 1 && n <= 4\\) failed at .*check_test\\.cpp:9: slot 5 of 4");
}

// An if without braces around a CHECK keeps its else.
TEST(CheckTest, IsOneStatement) {
  int taken = 0;
  if (taken == 1)
    CHECK(false) << "not reached";
  else
    taken = 2;
  EXPECT_EQ(taken, 2);
}

}  // namespace
}  // namespace platform::base
