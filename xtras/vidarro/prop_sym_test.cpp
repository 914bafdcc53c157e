#include "xtras/vidarro/prop_sym.h"

#include <gtest/gtest.h>

#include "xtras/common/fake_host.h"

namespace vidarro {
namespace {

TEST(PropSym, MapsSymbolsToTheirPlaceAndKeepsTheFirstTable) {
  xtras::testing::FakeUtils other;
  // Symbols the second utilities would hand out differ from the first's.
  other.Symbol("unrelated");
  other.Symbol("another");
  EXPECT_EQ(PropSym::SymbolToIndex(other.Symbol("version")), -1);  // no table yet

  xtras::testing::FakeUtils utils;
  PropSym::Init(gpStrList, &utils);
  PropSym::Init(gpStrList, &other);
  EXPECT_EQ(PropSym::SymbolToIndex(utils.Symbol("version")), kPropVersion);
  EXPECT_EQ(PropSym::SymbolToIndex(utils.Symbol("linkedpathinfo")), 38);
  EXPECT_EQ(PropSym::SymbolToIndex(utils.Symbol("DTS")), kPropDTS);
  // Host symbols ignore case, as Lingo names do.
  EXPECT_EQ(PropSym::SymbolToIndex(utils.Symbol("canimageoffscreen")), kPropCanImageOffScreen);
  EXPECT_EQ(PropSym::SymbolToIndex(utils.Symbol("notaproperty")), -1);
  EXPECT_EQ(PropSym::SymbolToIndex(0), -1);
  for (int i = 0; i < kPropCount; ++i) {
    EXPECT_EQ(PropSym::SymbolToIndex(utils.Symbol(gpStrList[i])), i) << gpStrList[i];
  }
}

}  // namespace
}  // namespace vidarro
