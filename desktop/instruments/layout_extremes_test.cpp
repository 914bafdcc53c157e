// The instruments at the extremes a stored form may give their published margins, lengths,
// offsets and sizes: each lays out and paints, and its layout stays within a control's
// reach instead of wrapping around the 32-bit range.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "desktop/instruments/analog_display.h"
#include "desktop/instruments/panel.h"
#include "desktop/instruments/pipe.h"
#include "desktop/instruments/slider.h"
#include "desktop/instruments/testing/message_pump.h"
#include "platform/base/clock.h"
#include "platform/forms/class_info.h"
#include "platform/forms/reach.h"

namespace brindle {
namespace {

using testing::PumpMessages;

// A published property set by name: an enumeration by its identifier, else a number.
struct Setting {
  const char* prop;
  int64_t number;
  const char* identifier = nullptr;
};

struct Case {
  const char* name;
  std::function<TgCustomComponent*(pf::TForm&)> make;
  std::vector<Setting> settings;
  // The rectangles the control's layout works out, read after it has painted.
  std::function<std::vector<pf::TRect>(TgCustomComponent&)> layout;
};

template <typename T>
std::function<TgCustomComponent*(pf::TForm&)> Make() {
  return [](pf::TForm& form) { return new T(&form); };
}

std::vector<pf::TRect> SliderRects(TgCustomComponent& c) {
  auto& slider = static_cast<TgSlider&>(c);
  slider.Layout(*slider.Canvas());
  return {slider.TrackRect(), slider.PointerRect()};
}

std::vector<pf::TRect> PipeBoxes(TgCustomComponent& c) {
  std::vector<pf::TRect> boxes = static_cast<TgPipe&>(c).IndicatorBoxes();
  if (boxes.size() > 4) boxes.resize(4);
  return boxes;
}

std::vector<pf::TRect> DisplayText(TgCustomComponent& c) {
  return {static_cast<TgAnalogDisplay&>(c).TextRect()};
}

std::vector<pf::TRect> None(TgCustomComponent&) { return {}; }

TEST(InstrumentLayoutTest, PublishedExtremesLayOutWithinReach) {
  const Case kCases[] = {
      {"slider tick major length",
       Make<TgSlider>(),
       {{"AutoCenter", 1}, {"TickMajorLength", INT_MAX}},
       SliderRects},
      {"slider tick margin",
       Make<TgSlider>(),
       {{"AutoCenter", 1}, {"TickMargin", INT_MAX}},
       SliderRects},
      {"slider tick label margin",
       Make<TgSlider>(),
       {{"AutoCenter", 1}, {"TickLabelMargin", INT_MAX}},
       SliderRects},
      {"slider tick margin at the top left",
       Make<TgSlider>(),
       {{"OrientationTickMarks", 0, "gosTopLeft"}, {"TickMargin", INT_MIN}},
       SliderRects},
      {"slider minor ticks outside",
       Make<TgSlider>(),
       {{"TickMinorAlignment", 0, "gtmnaOutside"}, {"TickMinorLength", INT_MIN}},
       SliderRects},
      {"slider offset", Make<TgSlider>(), {{"OffsetX", INT_MIN}}, SliderRects},
      {"slider ends margin and pointer",
       Make<TgSlider>(),
       {{"EndsMargin", INT_MIN}, {"PointerHeight", INT_MAX}},
       SliderRects},
      {"pipe indicator size", Make<TgPipe>(), {{"FlowIndicatorSize", INT_MAX}}, PipeBoxes},
      {"pipe indicator spacing", Make<TgPipe>(), {{"FlowIndicatorSpacing", INT_MAX}}, PipeBoxes},
      {"panel title margins",
       Make<TgPanel>(),
       {{"TitleMarginLeft", INT_MIN}, {"TitleMarginTop", INT_MAX}, {"ShowTitleBevel", 1}},
       None},
      {"panel bevel margins",
       Make<TgPanel>(),
       {{"TitleBevelMarginTop", INT_MAX}, {"TitleBevelMarginEnds", INT_MIN}, {"ShowTitleBevel", 1}},
       None},
      {"display right margin",
       Make<TgAnalogDisplay>(),
       {{"Alignment", 0, "gahRight"}, {"AlignmentMargin", INT_MIN}},
       DisplayText},
      {"display left margin",
       Make<TgAnalogDisplay>(),
       {{"Alignment", 0, "gahLeft"}, {"AlignmentMargin", INT_MAX}},
       DisplayText},
  };
  platform::base::ManualClock clock(0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    pf::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TgCustomComponent* control = c.make(form);
    control->SetParent(&form);
    control->SetBounds(10, 10, 120, 200);
    if (auto* panel = dynamic_cast<TgPanel*>(control)) panel->SetTitleText("Title");
    for (const Setting& s : c.settings) {
      if (s.identifier != nullptr)
        pf::SetEnumProp(*control, s.prop, s.identifier);
      else
        pf::SetOrdProp(*control, s.prop, s.number);
    }
    form.Show();
    PumpMessages();
    control->PaintToCanvas(*control->Canvas());
    // Sums held to a control's reach stay a few reaches from the origin; a sum that wrapped
    // around lands near the ends of the 32-bit range.
    constexpr int32_t kFar = 4 * pf::kReach;
    for (const pf::TRect& r : c.layout(*control)) {
      for (const int32_t v : {r.left, r.top, r.right, r.bottom}) {
        EXPECT_GE(v, -kFar);
        EXPECT_LE(v, kFar);
      }
    }
  }
}

}  // namespace
}  // namespace brindle
