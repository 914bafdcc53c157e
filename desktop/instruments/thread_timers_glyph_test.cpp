// The thread timers' design-time glyph (kept out of the threads binary: text set-up
// starts fontconfig's own threads, which ThreadSanitizer cannot see into).
#include <gtest/gtest.h>

#include "desktop/instruments/thread_timers.h"
#include "platform/forms/graphics.h"

namespace brindle {
namespace {

namespace f = platform::forms;

TEST(ThreadTimersGlyphTest, TwelveDarkRedMarksRoundTheFace) {
  f::TBitmap bitmap;
  bitmap.SetSize(28, 28);
  TgThreadTimers::PaintGlyph(*bitmap.Canvas());
  f::TCanvas& c = *bitmap.Canvas();
  const int kMarks[12][2] = {{20, 14}, {19, 11}, {17, 9},  {14, 8},  {11, 9},  {9, 11},
                             {8, 14},  {9, 17},  {11, 19}, {14, 20}, {17, 19}, {19, 17}};
  for (const auto& m : kMarks) EXPECT_EQ(c.Pixel(m[0], m[1]), 128) << m[0] << "," << m[1];
  EXPECT_EQ(c.Pixel(12, 12), f::clWhite);  // inside the face
  EXPECT_EQ(c.Pixel(14, 11), f::clBlack);  // the hour hand
  EXPECT_EQ(c.Pixel(23, 24), f::clBlack);  // the cross
  EXPECT_EQ(c.Pixel(0, 5), f::ColorToRGB(f::clBtnHighlight));
  EXPECT_EQ(c.Pixel(27, 5), f::ColorToRGB(f::clBtnShadow));
  EXPECT_EQ(c.Pixel(5, 27), f::ColorToRGB(f::clBtnShadow));
}

}  // namespace
}  // namespace brindle
