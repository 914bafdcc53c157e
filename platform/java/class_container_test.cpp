/*
 * Checks ReadClassContainer on containers built by MakeClassContainer: first that names and bytes
 * come back in order, then that a valid container is refused once a single part of it is damaged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/java/container_test_support.h"
#include "platform/java/java_vm.h"

namespace platform::java {
namespace {

using testing::MakeClassContainer;
using testing::PutU32;

TEST(ClassContainerTest, ReadsNamesAndBytesInOrder) {
  const auto bytes =
      MakeClassContainer({{"com/korvex/A", {0xCA, 0xFE}}, {"com/korvex/B", {}}, {"C", {1, 2, 3}}});
  const auto classes = ReadClassContainer(bytes);
  ASSERT_TRUE(classes);
  ASSERT_EQ(classes->size(), 3u);
  EXPECT_EQ((*classes)[0].name, "com/korvex/A");
  EXPECT_EQ(std::vector<uint8_t>((*classes)[0].bytes.begin(), (*classes)[0].bytes.end()),
            (std::vector<uint8_t>{0xCA, 0xFE}));
  EXPECT_TRUE((*classes)[1].bytes.empty());
  EXPECT_EQ((*classes)[2].name, "C");
  EXPECT_EQ((*classes)[2].bytes.size(), 3u);
  // The last span ends exactly where the buffer does, so it points into the buffer and is no copy.
  EXPECT_EQ((*classes)[2].bytes.data() + 3, bytes.data() + bytes.size());

  const auto empty = ReadClassContainer(MakeClassContainer({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ClassContainerTest, RejectsWhatDoesNotFit) {
  const auto good = MakeClassContainer({{"A", {1, 2, 3, 4}}, {"B", {5}}});
  // Entry 0 at 16: name offset, size, data offset; entry 1 at 28.
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  };
  // Each row overwrites one 32-bit field in a fresh copy, so a refusal comes from that field. Size
  // 6 is one too many, as entry 0's data has only 4 + 1 bytes up to the end.
  const Case kCases[] = {
      {"count past the entries", 4, 3},
      {"huge count", 4, 0xFFFFFFFFu},
      {"name offset past the end", 16, static_cast<uint32_t>(good.size())},
      {"name without its zero", 28, static_cast<uint32_t>(good.size() - 1)},
      {"size past the end", 20, 6},
      {"size wraps with the offset", 20, 0xFFFFFFFFu},
      {"data offset past the end", 24, static_cast<uint32_t>(good.size() + 1)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto bytes = good;
    PutU32(bytes, c.at, c.value);
    EXPECT_FALSE(ReadClassContainer(bytes));
  }
  auto bad_magic = good;
  bad_magic[0] = 'X';
  EXPECT_FALSE(ReadClassContainer(bad_magic));
  // One byte short of the 16-byte header.
  EXPECT_FALSE(ReadClassContainer(std::span<const uint8_t>(good.data(), 15)));
  auto empty_name = good;
  // Aims entry 0's name at the final byte, which then becomes zero: a terminated name of length 0.
  PutU32(empty_name, 16, static_cast<uint32_t>(good.size() - 1));  // the last byte is 5
  empty_name.back() = 0;
  EXPECT_FALSE(ReadClassContainer(empty_name));
}

}  // namespace
}  // namespace platform::java
