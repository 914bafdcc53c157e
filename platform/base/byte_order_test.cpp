#include "platform/base/byte_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace platform::base {
namespace {

// Top bits set in every byte: a reader that lets a byte promote to a signed int and shifts
// it into the sign, or swaps two bytes, gives another value.
constexpr std::array<uint8_t, 8> kBytes = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8};

TEST(ByteOrderTest, ReadsEachWidthInEachOrder) {
  EXPECT_EQ(LoadLE16(kBytes.data()), 0x9281u);
  EXPECT_EQ(LoadLE32(kBytes.data()), 0xB4A39281u);
  EXPECT_EQ(LoadLE64(kBytes.data()), 0xF8E7D6C5B4A39281u);
  EXPECT_EQ(LoadBE16(kBytes.data()), 0x8192u);
  EXPECT_EQ(LoadBE32(kBytes.data()), 0x8192A3B4u);
  EXPECT_EQ(LoadBE64(kBytes.data()), 0x8192A3B4C5D6E7F8u);
}

TEST(ByteOrderTest, StoresWhatItLoadsAndTouchesOnlyItsWidth) {
  std::array<uint8_t, 10> out;
  out.fill(0x55);
  StoreLE16(out.data() + 1, 0x9281);
  EXPECT_EQ(LoadLE16(out.data() + 1), 0x9281u);
  StoreLE32(out.data() + 1, 0xB4A39281u);
  EXPECT_EQ(LoadLE32(out.data() + 1), 0xB4A39281u);
  StoreLE64(out.data() + 1, 0xF8E7D6C5B4A39281u);
  EXPECT_EQ(LoadLE64(out.data() + 1), 0xF8E7D6C5B4A39281u);
  EXPECT_TRUE(std::equal(kBytes.begin(), kBytes.end(), out.begin() + 1));
  EXPECT_EQ(out[0], 0x55);
  EXPECT_EQ(out[9], 0x55);
  StoreLEFloat(out.data() + 1, -1.5f);
  EXPECT_EQ(LoadLEFloat(out.data() + 1), -1.5f);
  EXPECT_EQ(LoadLE32(out.data() + 1), 0xBFC00000u);
}

}  // namespace
}  // namespace platform::base
