/*
 * Checks the caption and layout classes through their public setters and Assign, and the button
 * style reader through a small component loaded from form text. Change notifications are counted
 * with an OnChange handler, which shows which calls report and which stay silent.
 */
#include "desktop/controls/caption_effects.h"

#include <gtest/gtest.h>

#include "platform/forms/class_builder.h"
#include "platform/forms/component.h"

namespace brindle {
namespace {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;
using platform::forms::TComponent;

TEST(CaptionEffectsTest, DisplayTexts) {
  struct Case {
    TQmxThreeDStyle style;
    int angle;
    std::string text;
  };
  const std::vector<Case> cases = {
      {tdNone, 0, "{Disabled}"},         {tdSunken, 0, "{sunken}"},
      {tdPColorSunken, 0, "{PColor sunken}"}, {tdPColorRaised, 0, "{}"},
      {tdExtrudeEnh, 0, "{extrude enh}"},  {tdRaised, 45, "{raised, rot: 45\u00B0}"},
      {tdNone, 90, "{ rot: 90\u00B0}"},    {tdRaised, 360, "{raised}"},
  };
  // Each case starts from a new caption, so no angle or style carries over. The 360 case must read
  // like an unrotated caption, because SetAngle stores 0 for it.
  for (const Case& c : cases) {
    TQmxFxCaption caption;
    caption.SetStyle(c.style);
    caption.SetAngle(c.angle);
    EXPECT_EQ(caption.GetDisplayText(), c.text);
  }
  TQmxFxCaption full;
  full.SetAngle(360);
  EXPECT_EQ(full.Angle(), 0);
}

TEST(CaptionEffectsTest, AssignAndSilentPositions) {
  TQmxFxCaption a, b;
  a.SetStyle(tdOutline);
  a.SetDepth(1, 4);
  a.SetColor(0, 0x123456);
  a.SetOrientation(toBottomRight);
  a.SetAngle(30);
  a.SetPosition(0, 7);
  b.SetOrientation(toTopRight);
  int changes = 0;
  // Attached after b has been set up, so the count covers only Assign and the position calls that
  // follow.
  b.OnChange = [&](platform::forms::TObject*) { ++changes; };
  b.Assign(&a);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.Style(), tdOutline);
  EXPECT_EQ(b.Depth(1), 4);
  EXPECT_EQ(b.Color(0), 0x123456);
  EXPECT_EQ(b.Angle(), 30);
  EXPECT_EQ(b.Pos(0), 7);
  EXPECT_EQ(b.Orientation(), toTopRight);  // never copied
  // SetPos has to leave the count at 1, while SetPosition below raises it to 2.
  b.SetPos(11, 12);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.Pos(0), 11);
  EXPECT_EQ(b.Pos(1), 12);
  b.SetPosition(1, 13);
  EXPECT_EQ(changes, 2);

  TQmx3DCaption plain;
  plain.Assign(&a);  // from the derived class: the 3D fields
  EXPECT_EQ(plain.Style(), tdOutline);

  TQmxButtonLayout la, lb;
  la.SetAlignment(agBottomLeft);
  la.SetArrow(true);
  // 40 is above the upper limit and is stored as 10.
  la.SetArrowSize(40);
  EXPECT_EQ(la.ArrowSize(), 10);
  la.SetSpacing(9);
  lb.Assign(&la);
  EXPECT_EQ(lb.Alignment(), agBottomLeft);
  EXPECT_TRUE(lb.Arrow());
  EXPECT_EQ(lb.Spacing(), 9);
  EXPECT_EQ(TQmxButtonLayout().Alignment(), agCenter);
  EXPECT_EQ(TQmxGlyphTextLayout().Alignment(), agTopLeft);
}

// A component storing a button style the way buttons do.
class TStyleHolder : public TComponent {
 public:
  KVX_FORMS_CLASS(TStyleHolder, TComponent)
  explicit TStyleHolder(TComponent* owner) : TComponent(owner) {}
  // Style is defined as a custom property, so loading passes its value to ReadUserButtonStyle. The
  // writer is empty because only reading is tested.
  void DefineProperties(platform::forms::TFiler& filer) override {
    TComponent::DefineProperties(filer);
    filer.DefineProperty(
        "Style", [this](platform::forms::TReader& r) { ReadUserButtonStyle(r, &style, &themed); },
        [](platform::forms::TWriter&) {}, false);
  }
  // No known name among the cases yields ubsFlat, so finding it after loading shows that the
  // unknown name left the style alone.
  TQmxUserButtonStyle style = ubsFlat;
  bool themed = false;
};

const ClassInfo& TStyleHolder::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TStyleHolder>("TStyleHolder").Build();
  return info;
}

TEST(CaptionEffectsTest, ReadUserButtonStyleTakesOldNames) {
  struct Case {
    std::string ident;
    TQmxUserButtonStyle style;
    bool themed;
  };
  const std::vector<Case> cases = {
      {"ubsWinXP", ubsWin40, true},      {"ubsWinXPCombo", ubsCombo, true},
      {"ubsWinXPTool", ubsExplorer, true}, {"ubsOffice", ubsOffice, false},
      {"ubsWin40Ext", ubsWin40Ext, false}, {"ubsNoSuchStyle", ubsFlat, false},
  };
  for (const Case& c : cases) {
    // A new holder for each case is needed because the reader never clears themed.
    TStyleHolder holder(nullptr);
    platform::forms::TextToComponent("object TStyleHolder\n  Style = " + c.ident + "\nend\n",
                                     &holder);
    EXPECT_EQ(holder.style, c.style) << c.ident;
    EXPECT_EQ(holder.themed, c.themed) << c.ident;
  }
  EXPECT_TRUE(IsHotDownStyle(ubsOfficeTransp));
  EXPECT_FALSE(IsHotDownStyle(ubsFlatUnColored));
  // One expected class for each style, in enum order from ubsWin31 at 0 to ubsWin40Ext at 13.
  const int classes[] = {3, 2, 2, 2, 1, 1, 2, 1, 1, 2, 1, 1, 1, 2};
  for (int s = 0; s < 14; ++s)
    EXPECT_EQ(ButtonStyleClass(static_cast<uint8_t>(s)), classes[s]) << s;
  // The high bit must not matter: 0x81 is classed like ubsWin40.
  EXPECT_EQ(ButtonStyleClass(0x80 | ubsWin40), 2);
}

}  // namespace
}  // namespace brindle
