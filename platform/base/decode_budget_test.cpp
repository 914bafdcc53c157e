#include "platform/base/decode_budget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace platform::base {
namespace {

// A file still arriving: the test says how much of it has come.
class ArrivingFile : public DeliveredBytes {
 public:
  int64_t GetDeliveredCount() const override { return delivered; }
  int64_t delivered = 0;
};

// Without an allocator that charges blocks, a budget counts what is charged to it and
// nothing else: the forms' way, a step charged before it is made and its rest given back.
TEST(DecodeBudgetTest, ChargeRefusesWithoutCountingAndReleaseGivesBack) {
  auto budget = DecodeBudget::ForBytes(10);
  const uint64_t allowance = DecodeBudget::kBaseBytes + 10 * DecodeBudget::kBytesPerFileByte;
  ASSERT_EQ(budget.Allowance(), allowance);
  EXPECT_TRUE(budget.Charge(allowance - 100));
  EXPECT_FALSE(budget.Charge(101));  // refused whole, counting nothing
  EXPECT_EQ(budget.used(), allowance - 100);
  EXPECT_TRUE(budget.Charge(100));
  budget.Release(allowance);
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_FALSE(budget.spent());
  // Decoded bytes past the allowance spend it for good, even once given back.
  EXPECT_FALSE(budget.Take(allowance + 1));
  budget.Release(allowance + 1);
  EXPECT_FALSE(budget.Admits(1));
  EXPECT_FALSE(budget.Charge(1));
}

// The allowance grows with the bytes a file has delivered, never below the fixed amount.
TEST(DecodeBudgetTest, AllowanceFollowsTheDeliveredBytes) {
  ArrivingFile file;
  const DecodeBudget budget(&file);
  struct Case {
    int64_t delivered;
    uint64_t allowance;
  };
  const Case cases[] = {
      {0, DecodeBudget::kBaseBytes},
      {-1, DecodeBudget::kBaseBytes},  // a negative count adds nothing
      {1000, DecodeBudget::kBaseBytes + 1000 * DecodeBudget::kBytesPerFileByte},
  };
  for (const Case& c : cases) {
    file.delivered = c.delivered;
    EXPECT_EQ(budget.Allowance(), c.allowance) << c.delivered;
  }
}

}  // namespace
}  // namespace platform::base
