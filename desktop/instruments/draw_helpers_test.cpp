/*
 * Checks the drawing, text, time and geometry helpers against literal results and against pixels
 * read back from bitmaps. Many inputs sit in case tables, and the loop over a table names the
 * failing case through a trace or a streamed value. The pixel checks paint a known background, let
 * a helper draw on it and then sample points, so they depend on the colours the canvas starts
 * with. The parent style check reads window styles instead, and so shows a real form with child
 * controls first.
 */
#include "desktop/instruments/draw_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace brindle {
namespace {

namespace gdi = platform::gdi;

// A white canvas of the size.
struct Sheet {
  Sheet(int w, int h) {
    bitmap.SetSize(w, h);
    canvas().Brush()->SetColor(pf::clWhite);
    canvas().FillRect({0, 0, w, h});
  }
  pf::TCanvas& canvas() { return *bitmap.Canvas(); }
  pf::TColor At(int x, int y) { return canvas().Pixel(x, y); }
  pf::TBitmap bitmap;
};

// kTextPrefix works in reverse: flags without it, even 0, gain kDtNoPrefix, and the one row that
// sets it expects a value without that bit.
TEST(DrawHelpersTest, TextFlagsMapOntoDrawText) {
  struct Case {
    uint16_t flags;
    uint32_t expected;
  };
  const Case kCases[] = {
      {0, gdi::kDtNoPrefix},
      {kTextLeftTopSingle, gdi::kDtSingleLine | gdi::kDtNoClip | gdi::kDtNoPrefix},
      {kTextCentredSingle,
       gdi::kDtCenter | gdi::kDtVCenter | gdi::kDtSingleLine | gdi::kDtNoClip | gdi::kDtNoPrefix},
      {kTextMeasure, gdi::kDtNoClip | gdi::kDtCalcRect | gdi::kDtNoPrefix},
      {kTextLeftTopWrapped, gdi::kDtWordBreak | gdi::kDtNoPrefix},
      {kTextPrefix | kTextRight | kTextBottom | kTextExpandTabs,
       gdi::kDtRight | gdi::kDtBottom | gdi::kDtExpandTabs},
      {kTextEndEllipsis | kTextPathEllipsis | kTextWordEllipsis | kTextModifyString,
       gdi::kDtEndEllipsis | gdi::kDtPathEllipsis | 0x40000 | 0x10000 | gdi::kDtNoPrefix},
  };
  for (const Case& c : kCases) EXPECT_EQ(TextFlagsToDrawText(c.flags), c.expected) << c.flags;

  // Without the prefix bit an ampersand is text: "&&x" measures three characters.
  Sheet sheet(10, 10);
  // Each call gets its own rectangle because kTextCalcRect writes the measured size into it; both
  // start at zero, so right is the width.
  pf::TRect plain{0, 0, 0, 0}, prefixed{0, 0, 0, 0};
  CanvasDrawText(sheet.canvas(), "&&x", plain, kTextCalcRect);
  CanvasDrawText(sheet.canvas(), "&&x", prefixed, kTextCalcRect | kTextPrefix);
  EXPECT_GT(plain.right, prefixed.right);
  EXPECT_GT(MultiLineTextHeight(sheet.canvas(), "a\nb"), MultiLineTextHeight(sheet.canvas(), "a"));
  EXPECT_GT(WordWrapTextHeight(sheet.canvas(), "aaa bbb ccc ddd", 20),
            WordWrapTextHeight(sheet.canvas(), "aaa bbb ccc ddd", 2000));
  EXPECT_EQ(MaxLineTextWidth(sheet.canvas(), ""), 0);
  // The widest line counts, not the last or the sum: "abcd" stands between two shorter lines, with
  // CR LF before it and a bare LF after it.
  EXPECT_EQ(MaxLineTextWidth(sheet.canvas(), "ab\r\nabcd\nab"), sheet.canvas().TextWidth("abcd"));
}

TEST(DrawHelpersTest, SplitNextLineTakesEveryLineEnd) {
  const std::string text = "a\r\nb\n\nc\rd";
  size_t cursor = 0;
  std::string line;
  std::vector<std::string> lines;
  while (SplitNextLine(text, cursor, line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c", "d"}));
  EXPECT_FALSE(SplitNextLine(text, cursor, line));
  // The last line read was "d", so an empty string here shows that a call at the end of the text
  // clears line as well as returning false.
  EXPECT_EQ(line, "");
}

TEST(DrawHelpersTest, TimeUnitsAndTheirNegativeResults) {
  struct Case {
    const char* name;
    int32_t (*convert)(pf::TDateTime);
    pf::TDateTime value;
    int32_t expected;
  };
  // A value is a count of days: 1.5 days are 1.5 * 86400000 = 129600000 ms, while 30 days would be
  // 2592000000, past the 32-bit limit of 2147483647. Values of -1 and below give INT32_MAX, except
  // in minutes, where the result is 10000. At -0.25 there is no whole day and the time part counts
  // as positive: 0.25 * 86400 = 21600 seconds.
  const Case kCases[] = {
      {"ms", DateTimeToMilliseconds, 1.5, 129600000},
      {"ms negative", DateTimeToMilliseconds, -1, INT32_MAX},
      {"ms beyond 32 bits", DateTimeToMilliseconds, 30, INT32_MAX},  // wraps negative
      {"seconds", DateTimeToSeconds, 2 + pf::EncodeTime(1, 2, 3, 0), 2 * 86400 + 3723},
      {"seconds negative", DateTimeToSeconds, -1.25, INT32_MAX},
      {"part of a day before zero", DateTimeToSeconds, -0.25, 21600},
      {"minutes", DateTimeToMinutes, pf::EncodeTime(10, 30, 59, 0), 630},
      {"minutes negative", DateTimeToMinutes, -1.5, 10000},
      {"hours", DateTimeToHours, 2.25, 54},
      {"hours negative", DateTimeToHours, -3, INT32_MAX},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.convert(c.value), c.expected) << c.name;
}

TEST(DrawHelpersTest, Geometry) {
  // After the flag come right, bottom, left and top, as the call with false shows. With true, x
  // and y change places in both corners: (5, 1) becomes (1, 5) and (10, 20) becomes (20, 10).
  const pf::TRect r = OrientedRect(true, 10, 20, 5, 1);
  EXPECT_EQ(r, (pf::TRect{1, 5, 20, 10}));
  EXPECT_EQ(OrientedRect(false, 10, 20, 5, 1), (pf::TRect{5, 1, 10, 20}));
  EXPECT_EQ(OrientedPoint(true, 1, 2), (pf::TPoint{2, 1}));
  EXPECT_EQ(OrientedPoint2(false, 1, 2), (pf::TPoint{1, 2}));
  int32_t a = 1, b = 2;
  SwapIntegers(a, b);
  EXPECT_EQ(a, 2);
  pf::TForm form(nullptr);
  pf::TComponent leaf(&form);
  EXPECT_EQ(FindOwnerForm(&leaf), &form);
  EXPECT_EQ(FindOwnerForm(nullptr), nullptr);
}

TEST(DrawHelpersTest, GradientsRunFromStartToStop) {
  const pf::TColor start = 0x000000FF, stop = 0x00FF0000;  // red to blue
  struct Case {
    TgFillDirection direction;
    // A coordinate of -1 means that this end of the gradient is not sampled; the rectangle styles
    // are checked only at their centre.
    int sx, sy;  // a pixel in the start colour
    int ex, ey;  // one in the stop colour
  };
  // For the straight directions the samples lie on the outermost rows or columns, so the blend
  // must reach the full stop colour inside the rectangle.
  const Case kCases[] = {
      {gfdTopBottom, 50, 0, 50, 49},     {gfdBottomTop, 50, 49, 50, 0},
      {gfdLeftRight, 0, 25, 99, 25},     {gfdRightLeft, 99, 25, 0, 25},
      {gfdRectangleOut, 49, 24, -1, -1}, {gfdRectangleIn, -1, -1, 49, 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.direction);
    Sheet sheet(100, 50);
    DrawGradient(sheet.canvas(), {0, 0, 100, 50}, c.direction, start, stop);
    if (c.sx >= 0) {
      EXPECT_EQ(sheet.At(c.sx, c.sy), start);
    }
    if (c.ex >= 0) {
      EXPECT_EQ(sheet.At(c.ex, c.ey), stop);
    }
  }
  // Every direction draws over the sheet.
  for (int d = gfdTopBottom; d <= gfdCircleIn; ++d) {
    Sheet sheet(40, 40);
    DrawGradient(sheet.canvas(), {0, 0, 40, 40}, static_cast<TgFillDirection>(d), start, stop);
    int painted = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) painted += sheet.At(x, y) != pf::clWhite;
    EXPECT_GT(painted, 400) << d;
  }
  // A single step draws the start colour.
  Sheet one(10, 3);
  // The rectangle is one row high on a sheet of three, so row 1 must stay white: the bottom edge
  // is exclusive.
  DrawGradient(one.canvas(), {0, 0, 10, 1}, gfdTopBottom, start, stop);
  EXPECT_EQ(one.At(5, 0), start);
  EXPECT_EQ(one.At(5, 1), pf::clWhite);
}

TEST(DrawHelpersTest, TickLineStyles) {
  struct Case {
    int style;
    bool vertical;
    pf::TColor before, at, after;  // x-1, x, x+1 (vertical) or y, y+1 (horizontal, after unused)
  };
  const Case kCases[] = {
      {1, true, pf::clWhite, pf::clWhite, pf::clBlack},
      {2, true, pf::clBlack, pf::clWhite, pf::clWhite},
      {1, false, pf::clWhite, pf::clBlack, pf::clWhite},
      {2, false, pf::clBlack, pf::clWhite, pf::clWhite},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.style << " " << c.vertical);
    Sheet sheet(20, 20);
    // Grey differs from both line colours, so a white or black sample can only come from the
    // helper.
    sheet.canvas().Brush()->SetColor(0x00808080);
    sheet.canvas().FillRect({0, 0, 20, 20});
    if (c.vertical) {
      DrawTickLine(sheet.canvas(), 10, 15, 10, 2, c.style);  // given bottom first
      EXPECT_EQ(sheet.At(9, 8), c.before);
      EXPECT_EQ(sheet.At(10, 8), c.at);
      EXPECT_EQ(sheet.At(11, 8), c.after);
    } else {
      DrawTickLine(sheet.canvas(), 15, 10, 2, 10, c.style);
      EXPECT_EQ(sheet.At(8, 10), c.before);
      EXPECT_EQ(sheet.At(8, 11), c.at);
    }
  }
  Sheet none(20, 20);
  DrawTickLine(none.canvas(), 10, 2, 10, 15, 3);
  EXPECT_EQ(none.At(10, 8), pf::clWhite);
  Sheet arrow(20, 20);
  arrow.canvas().Brush()->SetColor(pf::clBlack);
  DrawArrowTriangle(arrow.canvas(), {0, 0, 20, 20}, 0);
  EXPECT_EQ(arrow.At(10, 2), pf::clBlack);
  EXPECT_EQ(arrow.At(1, 2), pf::clWhite);
  EXPECT_EQ(arrow.At(10, 18), pf::clBlack);
}

}  // namespace
}  // namespace brindle

namespace brindle {
namespace {

// Half sizes are cut to whole pixels: 31 / 2 = 15 and 13 / 2 = 6, so the unturned box runs from
// (50 - 15, 40 - 6) = (35, 34) to (65, 46). A quarter turn swaps the two halves, which gives (44,
// 25) to (56, 55). The start moves round the corners of the box with the angle; for ira270 its x
// is 57, one past the right edge of the bounds.
TEST(DrawHelpersTest, RotatedTextStartsAndBounds) {
  const pf::TPoint c{50, 40};
  struct Case {
    TgRotationAngle angle;
    pf::TPoint start;
    pf::TRect bounds;
  };
  // Text 31 wide and 13 high.
  const Case kCases[] = {
      {ira000, {35, 34}, {35, 34, 65, 46}},
      {ira090, {44, 55}, {44, 25, 56, 55}},
      {ira180, {65, 46}, {35, 34, 65, 46}},
      {ira270, {57, 25}, {44, 25, 56, 55}},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.angle);
    EXPECT_EQ(RotatedTextStart(c, 31, 13, k.angle), k.start);
    EXPECT_EQ(RotatedTextBounds(c, 31, 13, k.angle), k.bounds);
  }
  // Drawn turned, the ink stays inside the box (give or take the font's overhang).
  for (TgRotationAngle angle : {ira000, ira090, ira180, ira270}) {
    SCOPED_TRACE(angle);
    pf::TBitmap bitmap;
    bitmap.SetSize(100, 100);
    pf::TCanvas& canvas = *bitmap.Canvas();
    canvas.Brush()->SetColor(pf::clWhite);
    canvas.FillRect({0, 0, 100, 100});
    canvas.Font()->SetColor(pf::clBlack);
    pf::TRect bounds;
    DrawRotatedText(canvas, "Wg88", {0, 0, 100, 100}, bounds, angle);
    int inside = 0, outside = 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        if (canvas.Pixel(x, y) == pf::clWhite) continue;
        const bool in = x >= bounds.left - 2 && x < bounds.right + 2 && y >= bounds.top - 2 &&
                        y < bounds.bottom + 2;
        (in ? inside : outside) += 1;
      }
    }
    // Without this count a helper that drew nothing would pass.
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
  }
}

}  // namespace
}  // namespace brindle

namespace brindle {
namespace {

TEST(DrawHelpersTest, ControlParentStyleGoesUpToTheForm) {
  pf::TForm form(nullptr);
  form.SetBounds(0, 0, 100, 60);
  // The constructor argument makes the form the owner, which frees the control; SetParent builds
  // the separate chain from inner over panel to form that the helper climbs.
  auto* panel = new pf::TCustomControl(&form);
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 60, 60);
  auto* inner = new pf::TCustomControl(&form);
  inner->SetParent(panel);
  inner->SetBounds(0, 0, 20, 20);
  auto* beside = new pf::TCustomControl(&form);
  beside->SetParent(&form);
  form.Show();
  AddControlParentStyle(inner);
  const auto marked = [](pf::TWinControl* c) {
    return (pf::GetWindowLong(c->Handle(), pf::GWL_EXSTYLE) & pf::WS_EX_CONTROLPARENT) != 0;
  };
  EXPECT_TRUE(marked(inner));
  EXPECT_TRUE(marked(panel));
  EXPECT_TRUE(marked(&form));
  EXPECT_FALSE(marked(beside));
  // This call changes one window alone: inner, below the panel, keeps its mark.
  SetControlParentStyle(panel->Handle(), false);
  EXPECT_FALSE(marked(panel));
  EXPECT_TRUE(marked(inner));
  SetControlParentStyle(beside->Handle(), true);
  EXPECT_TRUE(marked(beside));
}

}  // namespace
}  // namespace brindle
