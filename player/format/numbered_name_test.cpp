#include "player/format/numbered_name.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace plenar {
namespace {

TEST(NumberedNameTest, NumberAfterPrefix) {
  struct Case {
    const char* name;
    std::optional<size_t> number;
  };
  const Case kCases[] = {
      {"World1", 1},      {"World123456789", 123456789}, {"World1234567890", std::nullopt},
      {"World", std::nullopt}, {"World0", std::nullopt},  {"World01", std::nullopt},
      {"World-1", std::nullopt}, {"World1a", std::nullopt}, {"world1", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberAfterPrefix(c.name, "World"), c.number);
  }
}

// The smallest free number after every change of a group of names, as a walk of the group
// finds it: names joining, leaving and repeating, other names, numbers freed behind the
// search.
TEST(NumberedNameTest, FirstFreeFollowsTheGroup) {
  CNameNumbers numbers("World");
  std::vector<std::string> group;
  const auto walk = [&] {
    std::unordered_set<size_t> taken;
    for (const std::string& name : group)
      if (const auto n = NumberAfterPrefix(name, "World")) taken.insert(*n);
    size_t n = 1;
    while (taken.count(n)) ++n;
    return n;
  };
  const auto add = [&](const std::string& name) {
    group.push_back(name);
    numbers.Add(name.c_str());
  };
  const auto remove = [&](size_t i) {
    numbers.Remove(group[i].c_str());
    group.erase(group.begin() + static_cast<ptrdiff_t>(i));
  };
  uint32_t seed = 7;
  const auto next = [&](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int i = 0; i < 2000; ++i) {
    switch (next(4)) {
      case 0:
      case 1:
        add("World" + std::to_string(numbers.FirstFree()));
        break;
      case 2:
        add(next(3) ? "World" + std::to_string(next(40)) : "Other" + std::to_string(next(5)));
        break;
      default:
        if (!group.empty()) remove(next(static_cast<uint32_t>(group.size())));
    }
    ASSERT_EQ(numbers.FirstFree(), walk()) << i;
  }
  numbers.Remove(nullptr);
  numbers.Remove("World99999");  // never joined
  EXPECT_EQ(numbers.FirstFree(), walk());
}

// Numbers 2 .. 5000 taken, then names that take number 1 and give it up again, over and over:
// the search never walks the taken numbers again.
TEST(NumberedNameTest, NumbersFreedBehindCostNoNewSearch) {
  constexpr size_t kTaken = 5000;
  CNameNumbers numbers("World");
  for (size_t n = 2; n <= kTaken; ++n) numbers.Add(("World" + std::to_string(n)).c_str());
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(numbers.FirstFree(), 1u);
    numbers.Add("World1");
    ASSERT_EQ(numbers.FirstFree(), kTaken + 1);
    numbers.Remove("World1");
  }
  EXPECT_LE(numbers.GetSteps(), kTaken);
}

}  // namespace
}  // namespace plenar
