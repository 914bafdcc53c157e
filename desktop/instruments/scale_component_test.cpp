/*
 * Checks the scale object, the auto-scale grid search and the component that owns a scale,
 * comparing results with hand-worked pixels and values. Scale tests set a range, a pixel span and
 * a base line, then read back the list of marks, so that geometry is tested without painting; one
 * test paints to a bitmap and samples its pixels. The component tests set a range and read what
 * auto-scaling made of it, both on the component and on the scale it passes the result to. Many
 * tests change one object step by step, so the order of their statements matters.
 */
#include "desktop/instruments/scale_component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"

namespace brindle {
namespace {

// A scale component that draws nothing and publishes the auto-scale settings.
class TestScale : public TgScaleComponent {
 public:
  KVX_FORMS_CLASS(TestScale, TgScaleComponent)
  explicit TestScale(pf::TComponent* owner) : TgScaleComponent(owner) {}
  void PaintToCanvas(pf::TCanvas&) override {}
};

// Publishes the two auto-scale settings by name so that form text can set them. The loading test's
// form uses AutoScaleEnabled from here; its other names are not listed and have to come from the
// base class.
const pf::ClassInfo& TestScale::StaticClass() {
  using B = TestScale;
  static const pf::ClassInfo& info =
      pf::ClassBuilder<B>("TestScale")
          .Property(
              "AutoScaleEnabled", [](const B& b) { return b.AutoScaleEnabled(); },
              [](B& b, bool v) { b.SetAutoScaleEnabled(v); })
          .Property(
              "AutoScaleStyle", [](const B& b) { return b.AutoScaleStyle(); },
              [](B& b, TgAutoScaleStyle v) { b.SetAutoScaleStyle(v); })
          .Build();
  return info;
}

// Counts the change notices of one scale. The handler captures this, so the object must stay where
// it was built and the scale must not send a notice after it is gone.
struct Counted {
  explicit Counted(TgScaleObject& s) : scale(s) {
    scale.OnChange = pf::TNotifyEvent([this](pf::TObject*) { ++changes; });
  }
  TgScaleObject& scale;
  int changes = 0;
};

// Each row is set twice: the first call must store the clamped value and send one notice, the
// second must send none. With 500 the major count becomes 100, and setting 500 again clamps to the
// 100 already held, so the count stays at 1.
TEST(ScaleObjectTest, SettersClampAndNotifyOnChange) {
  TgScaleObject scale;
  Counted counted(scale);
  struct Case {
    void (TgScaleObject::*set)(int32_t);
    int32_t (TgScaleObject::*get)() const;
    int32_t value, stored;
  };
  // Rows share one scale and their order matters, since the first set must be a real change.
  // Precision -3 clamps to 0 and counts as a change because the row before left 4. The tick margin
  // is the one value here that keeps a negative number.
  const Case kCases[] = {
      {&TgScaleObject::SetTickMajorCount, &TgScaleObject::TickMajorCount, 1, 2},
      {&TgScaleObject::SetTickMajorCount, &TgScaleObject::TickMajorCount, 500, 100},
      {&TgScaleObject::SetTickMinorCount, &TgScaleObject::TickMinorCount, 0, 1},
      {&TgScaleObject::SetTickMinorCount, &TgScaleObject::TickMinorCount, 101, 100},
      {&TgScaleObject::SetTickLabelPrecision, &TgScaleObject::TickLabelPrecision, 4, 4},
      {&TgScaleObject::SetTickLabelPrecision, &TgScaleObject::TickLabelPrecision, -3, 0},
      {&TgScaleObject::SetTickMajorLength, &TgScaleObject::TickMajorLength, 0, 1},
      {&TgScaleObject::SetTickMinorLength, &TgScaleObject::TickMinorLength, -4, 1},
      {&TgScaleObject::SetTickMargin, &TgScaleObject::TickMargin, -2, -2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    counted.changes = 0;
    (scale.*c.set)(c.value);
    EXPECT_EQ((scale.*c.get)(), c.stored);
    EXPECT_EQ(counted.changes, 1);
    (scale.*c.set)(c.value);  // the same after the clamp: no notice
    EXPECT_EQ(counted.changes, 1);
  }
  // The table left the minor count at 100, so the first 4 is a change and the second is not. The
  // font colour and the mirror flag make up the other two notices; the font therefore has to
  // report its own changes through the scale.
  counted.changes = 0;
  scale.SetTickMinorCount(4);
  scale.SetTickMinorCount(4);
  scale.TickLabelFont()->SetColor(pf::clRed);
  scale.SetMirrorMinorAlignment(true);
  EXPECT_EQ(counted.changes, 3);
}

TEST(ScaleObjectTest, DecimalsAndPixels) {
  struct Decimals {
    int precision;
    TgPrecisionStyle style;
    double min, max;
    int decimals;
  };
  // With significant digits, the digits before the point of the span use up the precision: 12.5
  // has two, which leaves one of three, and 5000 has four, which leaves none rather than a
  // negative count. A span of zero is expected to give 1. Fixed decimal points ignore the range.
  const Decimals kDecimals[] = {
      {3, gpsSignificantDigits, 0, 5000, 0},
      {3, gpsSignificantDigits, 0, 0.5, 3},
      {3, gpsSignificantDigits, 7, 7, 1},
      {3, gpsSignificantDigits, 0, 12.5, 1},
      {3, gpsSignificantDigits, 100, 0, 0},  // a reversed range counts its span
      {0, gpsSignificantDigits, 0, 0.5, 0},
      {2, gpsFixedDecimalPoints, 0, 5000, 2},
  };
  for (const Decimals& c : kDecimals) {
    SCOPED_TRACE(testing::Message()
                 << c.precision << " " << c.style << " " << c.min << " .. " << c.max);
    EXPECT_EQ(CalcDecimalPlaces(c.precision, c.style, c.min, c.max), c.decimals);
    // The same answer must come from the free function, from a bare scale and from a component
    // that is given the range through SetRange.
    TgScaleObject scale;
    scale.SetTickLabelPrecision(c.precision);
    scale.SetPrecisionStyle(c.style);
    scale.SetMin(c.min);
    scale.SetMax(c.max);
    EXPECT_EQ(scale.TickLabelDecimals(), c.decimals);
    TestScale component(nullptr);
    component.Scale().SetTickLabelPrecision(c.precision);
    component.Scale().SetPrecisionStyle(c.style);
    component.SetRange(c.min, c.max);
    EXPECT_EQ(component.GetTickLabelDecimals(), c.decimals);
  }

  TgScaleObject scale;
  scale.SetMin(0);
  scale.SetMax(100);
  scale.SetStartPixel(110);  // the minimum at the bottom
  scale.SetStopPixel(10);
  struct Pixel {
    double value;
    bool reverse;
    int32_t pixel;
  };
  // Minimum to maximum runs from pixel 110 up to 10, one pixel per unit: 25 gives 110 - 25 = 85,
  // and reversed 10 + 25 = 35. Values outside the range are not clamped, so 150 lands at -40.
  const Pixel kPixels[] = {
      {0, false, 110}, {100, false, 10}, {25, false, 85},  {150, false, -40},
      {0, true, 10},   {25, true, 35},   {100, true, 110},
  };
  for (const Pixel& c : kPixels) {
    scale.SetReverseScale(c.reverse);
    EXPECT_EQ(scale.ValueToPixel(c.value), c.pixel) << c.value << " " << c.reverse;
  }
  // With an empty range there is nothing to divide by, and the expected pixel is the middle of the
  // span, (110 + 10) / 2 = 60, whatever the value. With the stop at -11 the middle is 49.5, which
  // is cut to 49.
  scale.SetMax(0);
  EXPECT_EQ(scale.ValueToPixel(0), 60);
  scale.SetStopPixel(-11);
  EXPECT_EQ(scale.ValueToPixel(5), 49);  // toward zero
}

TEST(AutoScaleTest, FitInsidePlacesARoundGridInsideTheRange) {
  struct Case {
    int count;
    double candidate, min, max;
    bool fits;
    double grid_min, grid_max;
  };
  // The candidate is the width of the whole grid, so the step is candidate / (count - 1): 80 over
  // 5 ticks gives 20, and 60 over 4 ticks also gives 20. In the third row a line at 100 would
  // still lie below 150, so the fit is refused.
  const Case kCases[] = {
      {5, 80, 0, 87, true, 0, 80},        // from zero upward
      {4, 60, 3, 97, true, 20, 80},       // first step at or above the minimum
      {4, 60, 3, 150, false, 20, 80},     // the next grid line still fits: not the widest
      {6, 50, -13, 42, true, -10, 40},    // across zero
      {5, 40, -87, -3, true, -50, -10},   // below zero: from zero downward
      {5, 40, -12, -3, false, -50, -10},  // the grid reaches below the minimum
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.count << " x " << c.candidate << " in " << c.min << " .. " << c.max);
    ScaleFit fit;
    // The grid limits are compared for refused fits too: FitInside must fill them in even when it
    // returns false.
    EXPECT_EQ(FitInside(c.count, c.candidate, c.min, c.max, fit), c.fits);
    EXPECT_DOUBLE_EQ(fit.min, c.grid_min);
    EXPECT_DOUBLE_EQ(fit.max, c.grid_max);
  }
}

// A scale of 0 … 100 over 100 pixels with three major ticks and one minor tick between.
struct ScaleSheet {
  // One pixel stands for one unit, with the minimum at the bottom. The major ticks fall on pixels
  // 110, 60 and 10 for 0, 50 and 100, and the minor ticks on 85 and 35 for 25 and 75.
  ScaleSheet() {
    bitmap.SetSize(200, 200);
    scale.SetMin(0);
    scale.SetMax(100);
    scale.SetStartPixel(110);
    scale.SetStopPixel(10);
    scale.SetBaseLine(100);
    scale.SetTickMajorCount(3);
    scale.SetTickMinorCount(1);
  }
  // Asks for the marks anew on each call, so a setter called between two calls shows in the
  // second. The canvas is needed because label positions depend on the size of their text.
  std::vector<TgScaleMark> Marks() { return scale.ScaleMarks(*bitmap.Canvas()); }
  std::vector<TgScaleMark> Of(TgScaleMark::Kind kind) {
    std::vector<TgScaleMark> found;
    for (const TgScaleMark& m : Marks())
      if (m.kind == kind) found.push_back(m);
    return found;
  }
  // Measures with the font the canvas holds at that moment, so it matches the labels only if that
  // is the label font. The orientation test calls it after Marks().
  pf::TSize Extent(const std::string& text) { return bitmap.Canvas()->TextExtent(text); }
  pf::TBitmap bitmap;
  TgScaleObject scale;
};

TEST(ScaleObjectTest, MarksInBothOrientationsAndSides) {
  using K = TgScaleMark::Kind;
  struct Case {
    bool horizontal, top_left;
    TgTickMinorAlignment alignment;
    // Mirroring swaps inside and outside and leaves centre alone: inside mirrored starts at 109,
    // just as outside does unmirrored.
    bool mirror;
    int32_t minor_start;  // across the scale; the major ticks start at 100 ± 5
  };
  // Major length 7, minor length 3: centred minor ticks sit 2 further out, outside ones 4.
  const Case kCases[] = {
      {false, false, gtmnaInside, false, 105}, {false, false, gtmnaOutside, false, 109},
      {false, false, gtmnaCenter, true, 107},  {false, false, gtmnaInside, true, 109},
      {false, true, gtmnaInside, false, 95},   {false, true, gtmnaOutside, true, 95},
      {true, false, gtmnaOutside, false, 109}, {true, true, gtmnaCenter, false, 93},
      {true, true, gtmnaInside, true, 91},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "horizontal " << c.horizontal << " top/left " << c.top_left
                                    << " alignment " << c.alignment << " mirror " << c.mirror);
    ScaleSheet sheet;
    sheet.scale.SetHorizontal(c.horizontal);
    sheet.scale.SetTicksTopLeft(c.top_left);
    sheet.scale.SetTickMinorAlignment(c.alignment);
    sheet.scale.SetMirrorMinorAlignment(c.mirror);
    // Marks grow away from the base line, towards smaller coordinates on the top or left side.
    const int32_t d = c.top_left ? -1 : 1;
    // (along, across) turned into canvas coordinates.
    const auto at = [&](int32_t along, int32_t across) {
      return c.horizontal ? pf::TPoint{along, across} : pf::TPoint{across, along};
    };
    const std::vector<TgScaleMark> marks = sheet.Marks();
    // Three major ticks, three labels and two minor ticks make 8. This is an assertion because the
    // fixed indexes below would otherwise run past the end.
    ASSERT_EQ(marks.size(), 8u);
    // Drawing order per major step: its tick, its label, then the minor ticks after it.
    const K kinds[] = {K::kMajorTick, K::kLabel,     K::kMinorTick, K::kMajorTick,
                       K::kLabel,     K::kMinorTick, K::kMajorTick, K::kLabel};
    for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i].kind, kinds[i]) << i;
    // The tick starts at the margin of 5 and ends after its length of 7, at 12 from the base line.
    EXPECT_EQ(marks[0].from, at(110, 100 + d * 5));
    EXPECT_EQ(marks[0].to, at(110, 100 + d * 12));
    EXPECT_EQ(marks[3].from, at(60, 100 + d * 5));
    EXPECT_EQ(marks[6].from, at(10, 100 + d * 5));
    EXPECT_EQ(marks[2].from, at(85, c.minor_start));
    EXPECT_EQ(marks[2].to, at(85, c.minor_start + d * 3));
    EXPECT_EQ(marks[5].from, at(35, c.minor_start));

    // Labels centred on their tick, beginning at the label line (or ending there).
    const int32_t label_line = 100 + d * 17;
    const std::string texts[] = {"0", "50", "100"};
    const int32_t pixels[] = {110, 60, 10};
    for (int i = 0; i < 3; ++i) {
      // Labels sit at indexes 1, 4 and 7 of the drawing order.
      const TgScaleMark& label = marks[3 * i + 1];
      const pf::TSize size = sheet.Extent(texts[i]);
      EXPECT_EQ(label.text, texts[i]);
      const int32_t along = pixels[i] - (c.horizontal ? size.cx : size.cy) / 2;
      const int32_t depth = c.horizontal ? size.cy : size.cx;
      // On the top or left side the label line is 100 - 17 = 83 and the text must end there, so
      // its origin is moved back by its own depth.
      EXPECT_EQ(label.from, at(along, c.top_left ? label_line - depth : label_line)) << i;
    }
  }
}

TEST(ScaleObjectTest, WhatIsShown) {
  ScaleSheet sheet;
  // Hiding the end ticks removes the major ticks at 110 and 10 but none of the labels.
  sheet.scale.SetShowEndTicks(false);
  ASSERT_EQ(sheet.Of(TgScaleMark::kMajorTick).size(), 1u);
  EXPECT_EQ(sheet.Of(TgScaleMark::kMajorTick)[0].from.y, 60);
  EXPECT_EQ(sheet.Of(TgScaleMark::kLabel).size(), 3u);
  // Minor ticks are still switched on here, so their absence comes from the major ones being
  // hidden. The major ones are shown again before the minor switch is tried by itself.
  sheet.scale.SetShowTicksMajor(false);
  EXPECT_TRUE(sheet.Of(TgScaleMark::kMinorTick).empty());  // minor ticks need the major ones
  sheet.scale.SetShowTicksMajor(true);
  sheet.scale.SetShowTicksMinor(false);
  EXPECT_TRUE(sheet.Of(TgScaleMark::kMinorTick).empty());
  sheet.scale.SetShowTickLabels(false);
  EXPECT_TRUE(sheet.Of(TgScaleMark::kLabel).empty());

  sheet.scale.SetShowTickLabels(true);
  sheet.scale.SetTickLabelPrecision(2);
  sheet.scale.SetMin(-1);
  sheet.scale.SetMax(1);
  // Runs while the marks are being built, with the default text already in the string: leaving it
  // alone keeps "-1.00", assigning replaces it. Index 1 is the middle of the three labels.
  sheet.scale.OnCustomizeTickLabel =
      TOnCustomizeTickLabel([&](pf::TObject* sender, int index, std::string& text) {
        EXPECT_EQ(sender, &sheet.scale);
        if (index == 1) text = "zero";
      });
  std::vector<std::string> texts;
  for (const TgScaleMark& m : sheet.Of(TgScaleMark::kLabel)) texts.push_back(m.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"-1.00", "zero", "1.00"}));
}

// The grid 20 … 80 has steps of 20, and four minor ticks divide each into fifths of 4 units, or 40
// pixels. Three gaps of four ticks give the 12 inside the grid.
TEST(ScaleObjectTest, FixedGridGetsMinorTicksBeyondItsEnds) {
  ScaleSheet sheet;
  TgScaleObject& s = sheet.scale;
  // 3 … 97 over pixels 0 … 940: value v at pixel (v − 3) × 10.
  s.SetMin(3);
  s.SetMax(97);
  s.SetStartPixel(0);
  s.SetStopPixel(940);
  s.SetGridMin(20);
  s.SetGridMax(80);
  s.SetTickMajorCount(4);
  s.SetTickMinorCount(4);
  s.SetAutoScaleStyle(gassFixedMinMax);
  const auto minor_pixels = [&] {
    std::vector<int32_t> pixels;
    for (const TgScaleMark& m : sheet.Of(TgScaleMark::kMinorTick)) pixels.push_back(m.from.y);
    return pixels;
  };
  // Not auto-scaling: the ticks run over the whole range, nothing beyond.
  EXPECT_EQ(minor_pixels().size(), 12u);
  // Choosing the fixed style alone changes nothing: the first major tick is still at the minimum,
  // pixel 0, until auto-scaling is enabled.
  EXPECT_EQ(sheet.Of(TgScaleMark::kMajorTick).front().from.y, 0);

  s.SetAutoScaleEnabled(true);
  const std::vector<int32_t> pixels = minor_pixels();
  ASSERT_EQ(pixels.size(), 20u);
  // The grid ends are (20 - 3) × 10 = 170 and (80 - 3) × 10 = 770.
  EXPECT_EQ(sheet.Of(TgScaleMark::kMajorTick).front().from.y, 170);
  EXPECT_EQ(sheet.Of(TgScaleMark::kMajorTick).back().from.y, 770);
  // After the grid's own: up from 84 to 96, then down from 16 to 4.
  EXPECT_EQ(std::vector<int32_t>(pixels.begin() + 12, pixels.end()),
            (std::vector<int32_t>{810, 850, 890, 930, 130, 90, 50, 10}));

  // A reversed range has no way beyond its grid.
  s.SetMin(97);
  // The grid still runs from 20 to 80, so its 12 inner ticks remain and the eight outside it are
  // gone.
  s.SetMax(3);
  EXPECT_EQ(minor_pixels().size(), 12u);
}

TEST(ScaleObjectTest, DrawScalePaintsTicksAndLabels) {
  ScaleSheet sheet;
  pf::TCanvas& canvas = *sheet.bitmap.Canvas();
  // A white ground lets the label check below treat any other colour as ink.
  canvas.Brush()->SetColor(pf::clWhite);
  canvas.FillRect({0, 0, 200, 200});
  sheet.scale.SetTickMajorColor(pf::clRed);
  sheet.scale.SetTickMinorColor(pf::clBlue);
  sheet.scale.DrawScale(canvas);
  EXPECT_EQ(canvas.Pixel(108, 60), pf::clRed);  // middle major tick, 105 … 112
  EXPECT_EQ(canvas.Pixel(111, 60), pf::clRed);
  EXPECT_EQ(canvas.Pixel(112, 60), pf::clWhite);  // a line leaves its end pixel out
  EXPECT_EQ(canvas.Pixel(106, 85), pf::clBlue);
  // The search starts at 117, which is 100 + 5 + 7 + 5. It looks for any ink rather than exact
  // pixels, since glyph shapes depend on the font.
  bool inked = false;  // the label "50" right of the label line, centred on 60
  for (int x = 117; x < 140; ++x)
    for (int y = 50; y < 70; ++y) inked = inked || canvas.Pixel(x, y) != pf::clWhite;
  EXPECT_TRUE(inked);
}

TEST(ScaleComponentTest, AutoScaleRanges) {
  TestScale c(nullptr);
  c.SetPositionMax(87);
  EXPECT_EQ(c.PositionMax(), 87);  // auto-scaling off: as given
  c.SetAutoScaleEnabled(true);
  // 0 … 87 widens to 0 … 100 with five ticks, a step of 25.
  EXPECT_EQ(c.PositionMin(), 0);
  EXPECT_EQ(c.PositionMax(), 100);
  EXPECT_EQ(c.Scale().TickMajorCount(), 5);
  c.SetPositionMax(130);  // 0 … 150 in steps of 50
  EXPECT_EQ(c.PositionMax(), 150);
  EXPECT_EQ(c.Scale().TickMajorCount(), 4);

  c.SetAutoScaleDesiredTicks(1);  // ignored
  c.SetAutoScaleMaxTicks(0);
  EXPECT_EQ(c.AutoScaleDesiredTicks(), 5);
  EXPECT_EQ(c.AutoScaleMaxTicks(), 6);

  c.SetRange(3, 97);
  // Switching the style recalculates at once from the range set before: 3 … 97 gets four ticks
  // from 20 to 80. The checks on Scale() make sure that the component hands grid, style and tick
  // count on to its scale.
  c.SetAutoScaleStyle(gassFixedMinMax);  // the range stays, the grid lies inside
  EXPECT_EQ(c.PositionMin(), 3);
  EXPECT_EQ(c.PositionMax(), 97);
  EXPECT_EQ(c.GridMin(), 20);
  EXPECT_EQ(c.GridMax(), 80);
  EXPECT_EQ(c.Scale().GridMin(), 20);
  EXPECT_EQ(c.Scale().GridMax(), 80);
  EXPECT_EQ(c.Scale().TickMajorCount(), 4);
  EXPECT_EQ(c.Scale().AutoScaleStyle(), gassFixedMinMax);
  EXPECT_TRUE(c.Scale().AutoScaleEnabled());
}

TEST(ScaleComponentTest, LoadingStoresAsReadThenAutoScales) {
  pf::RegisterClass(TestScale::StaticClass());
  // Position comes before PositionMax, and 150 lies beyond the 87 that follows, so values must be
  // kept as read and put in order only when reading ends.
  const char* kForm =
      "object TestScale1: TestScale\n"
      "  Position = 150\n"
      "  PositionMax = 87\n"
      "  PositionMin = 0\n"
      "  CurrentMax = 120\n"
      "  CurrentMin = 0\n"
      "  AutoScaleEnabled = True\n"
      "  PositionMax_2 = 87\n"
      "end\n";
  TestScale c(nullptr);
  pf::TextToComponent(kForm, &c);
  EXPECT_FALSE(c.IsLoading());
  EXPECT_EQ(c.PositionMax(), 100);  // auto-scaled once reading ended
  EXPECT_EQ(c.Scale().TickMajorCount(), 5);
  // 150 is clamped to the widened maximum of 100 and not to the 87 in the text, which shows that
  // auto-scaling comes before the clamp.
  EXPECT_EQ(c.GetPosition(), 100);  // and the range now clamps what was read
}

}  // namespace
}  // namespace brindle
