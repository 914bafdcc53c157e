#include "player/format/decode_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace plenar {
namespace {

// What a destructor run while an exception unwinds was admitted.
struct Admitted {
  bool small = false;
  bool slack = false;
  bool past_slack = true;
  bool past_slack_held = true;
  bool small_made = false;
  bool large_made = true;
};

// Asks the budget in force, from its destructor, what it admits.
struct AsksWhenDestroyed {
  platform::base::DecodeBudget& budget;
  Admitted& out;
  ~AsksWhenDestroyed() {
    out.small = budget.AdmitsBlock(1000, 0);
    out.slack = budget.AdmitsBlock(platform::base::DecodeBudget::kUnwindingSlack, 0);
    out.past_slack = budget.AdmitsBlock(platform::base::DecodeBudget::kUnwindingSlack + 1, 0);
    // What the thread counted and has not yet added counts against the slack too.
    out.past_slack_held =
        budget.AdmitsBlock(1000, int64_t(platform::base::DecodeBudget::kUnwindingSlack));
    out.small_made = std::make_unique<char[]>(1000) != nullptr;
    try {
      out.large_made = std::make_unique<char[]>(size_t{1} << 20) != nullptr;
    } catch (const std::bad_alloc&) {
      out.large_made = false;
    }
  }
};

// While an exception unwinds a full budget still lets a destructor make a small block,
// but only the slack: a larger block is refused as it would be outside unwinding.
TEST(DecodeBudgetTest, UnwindingAdmitsOnlyTheSlackPastTheAllowance) {
  platform::base::DecodeBudget budget;
  CBudgetInForce in_force(&budget);
  ASSERT_TRUE(budget.Charge(budget.Allowance() - budget.used()));
  Admitted admitted;
  const auto unwind_past = [&] {
    AsksWhenDestroyed asks{budget, admitted};
    throw 7;  // an int: a message would be allocated before the throw
  };
  EXPECT_THROW(unwind_past(), int);
  EXPECT_TRUE(admitted.small);
  EXPECT_TRUE(admitted.slack);
  EXPECT_FALSE(admitted.past_slack);
  EXPECT_FALSE(admitted.past_slack_held);
  EXPECT_TRUE(admitted.small_made);
  EXPECT_FALSE(admitted.large_made);
  // Outside unwinding nothing past the allowance.
  EXPECT_FALSE(budget.AdmitsBlock(1, 0));
}

}  // namespace
}  // namespace plenar
