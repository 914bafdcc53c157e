#include "fuzz/work_count.h"

#include <gtest/gtest.h>

namespace plenar::fuzz {
namespace {

// Spins until the count has passed `instructions`: a run whose work exceeds a limit by a
// known margin however fast the machine is.
void WorkPast(const CWorkCount& count, uint64_t instructions) {
  volatile uint64_t sink = 0;
  while (count.Instructions() <= instructions) {
    for (int i = 0; i < 100'000; ++i) sink = sink + static_cast<uint64_t>(i);
  }
}

// With or without a counter, a run that works past its limit ends the program with the
// figures; one within it passes. The fallback is forced, so that a machine with a counter
// checks it too.
TEST(WorkCountDeathTest, RunsPastTheirLimitAbortWithOrWithoutACounter) {
  constexpr uint64_t kLimit = 20'000'000;
  for (const bool counter : {true, false}) {
    SCOPED_TRACE(counter);
    if (counter && !CWorkCount().counted()) continue;
    EXPECT_DEATH(
        {
          const CWorkCount count(counter);
          const CWorkWithinBudget check(7, kLimit, count);
          WorkPast(count, 2 * kLimit);
        },
        counter ? "an input of 7 bytes took [0-9]+ instructions, more than the 20000000"
                : "took [0-9]+ instructions \\(reckoned from its processor time\\)");
    const CWorkCount count(counter);
    { const CWorkWithinBudget check(7, WorkLimit(7), count); }
    EXPECT_EQ(count.counted(), counter);
  }
}

}  // namespace
}  // namespace plenar::fuzz
