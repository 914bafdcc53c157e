#include "platform/web/page_view.h"

#include <gtest/gtest.h>

namespace platform::web {
namespace {

TEST(LayoutReportTest, ReadsEachObjectsBoxAndVisiblePart) {
  std::vector<ObjectLayout> layouts;
  // Keyed by control, in whatever order the page now holds the OBJECTs.
  ASSERT_TRUE(
      ParseLayoutReport("1 8 -50 320 240 8 0 320 190;0 0 900 10 20 0 0 0 0", 16, &layouts));
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_EQ(layouts[0], (ObjectLayout{1, {8, -50, 320, 240}, {8, 0, 320, 190}, {}}));
  EXPECT_EQ(layouts[1], (ObjectLayout{0, {0, 900, 10, 20}, {0, 0, 0, 0}, {}}));
  // Covered parts follow in fours: a positioned element over the object's corner.
  ASSERT_TRUE(ParseLayoutReport("0 8 8 100 80 8 8 100 80 8 8 50 50 60 8 10 10", 16, &layouts));
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_EQ(layouts[0].covered, (std::vector<ViewRect>{{8, 8, 50, 50}, {60, 8, 10, 10}}));
  ASSERT_TRUE(ParseLayoutReport("", 16, &layouts));
  EXPECT_TRUE(layouts.empty());
}

TEST(LayoutReportTest, RefusesMalformedOrUnboundedReports) {
  const char* const bad[] = {
      "0 1 2 3 4 5 6 7",              // a number missing
      "0 1 2 3 4 5 6 7 8 9",          // one too many
      "0 1 2 3 4 5 6 7 8;",           // an empty entry
      "-1 1 2 3 4 5 6 7 8",           // no control has a negative number
      "0 1 2 -3 4 5 6 7 8",           // negative size
      "0 1 2 3 4 5 6 7 -8",           // negative visible size
      "0 1 2 3 4 5 6 7 x",            // not a number
      "0 99999999999 2 3 4 5 6 7 8",  // beyond any window
      "0 1 2 3 4 5 6 7 8;1 1 2 3 4 5 6 7 8;2 1 2 3 4 5 6 7 8",  // more objects than allowed
      "0 1 2 3 4 5 6 7 8 1 2 3",      // a covered part cut short
      "0 1 2 3 4 5 6 7 8 1 2 -3 4",   // a covered part of negative size
  };
  for (const char* text : bad) {
    std::vector<ObjectLayout> layouts;
    EXPECT_FALSE(ParseLayoutReport(text, 2, &layouts)) << text;
  }
}

}  // namespace
}  // namespace platform::web
