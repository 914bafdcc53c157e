#include "desktop/controls/base_graphic_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/forms/actions.h"
#include "platform/forms/controls.h"
#include "platform/forms/menus.h"
#include "platform/window/cursors.h"
#include "platform/window/input.h"

namespace brindle {
namespace {

namespace pf = platform::forms;

class ButtonTest : public ::testing::Test {
 protected:
  ButtonTest() {
    form.SetBounds(0, 0, 200, 100);
    for (auto* b : {&a, &b2}) {
      b->SetParent(&form);
      b->OnClick = [this, b](TObject*) { clicks.push_back(b); };
    }
    b2.SetLeft(40);
    form.Show();
    pf::Application().ProcessMessages();
  }
  // Runs the timers for ms of the manual clock, 10 ms at a time.
  void Wait(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
      clock.Advance(10);
      pf::Application().ProcessMessages();
    }
  }
  void Click(TQmxBaseGraphicButton& b, int32_t x = 5, int32_t y = 5) {
    b.MouseDown(pf::mbLeft, {}, x, y);
    b.MouseUp(pf::mbLeft, {}, x, y);
  }

  platform::base::ManualClock clock{0};
  pf::TForm form{nullptr};
  TQmxBaseGraphicButton a{&form}, b2{&form};
  std::vector<TQmxBaseGraphicButton*> clicks;
};

TEST_F(ButtonTest, RepeatedClickFiresAtPressThenAfterDelayThenEveryInterval) {
  a.RepeatedClick = true;
  a.MouseDown(pf::mbLeft, {}, 5, 5);
  EXPECT_EQ(clicks.size(), 1u);
  EXPECT_EQ(a.State(), gsPushed);
  Wait(490);
  EXPECT_EQ(clicks.size(), 1u);
  Wait(20);  // 510
  EXPECT_EQ(clicks.size(), 2u);
  Wait(90);  // 600
  EXPECT_EQ(clicks.size(), 3u);
  // Outside the button the ticks click nothing; the release adds no click.
  a.MouseMove({}, 100, 5);
  EXPECT_EQ(a.State(), gsUp);
  Wait(300);
  EXPECT_EQ(clicks.size(), 3u);
  a.MouseMove({}, 5, 5);
  Wait(100);
  EXPECT_EQ(clicks.size(), 4u);
  a.MouseUp(pf::mbLeft, {}, 5, 5);
  EXPECT_EQ(clicks.size(), 4u);
  EXPECT_EQ(a.Timer(1), nullptr);
}

// Presses and releases as the window system delivers them to the form: one click per
// press and release, or with RepeatedClick the repeats alone, none on release.
TEST_F(ButtonTest, DeliveredPressesClickOnceOrOnlyByRepeating) {
  struct Case {
    bool repeated;
    uint32_t held_ms;
    size_t clicks;
  };
  const Case cases[] = {{false, 0, 1}, {false, 600, 1}, {true, 0, 1}, {true, 600, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.repeated) + " " + std::to_string(c.held_ms));
    clicks.clear();
    a.RepeatedClick = c.repeated;
    const TPoint at{a.Left() + 5, a.Top() + 5};
    ASSERT_TRUE(platform::window::InputMouseButton(form.Handle(), 1, true, at.x, at.y));
    pf::Application().ProcessMessages();
    EXPECT_EQ(a.State(), gsPushed);
    Wait(c.held_ms);
    ASSERT_TRUE(platform::window::InputMouseButton(form.Handle(), 1, false, at.x, at.y));
    pf::Application().ProcessMessages();
    EXPECT_EQ(clicks.size(), c.clicks);
    EXPECT_EQ(a.State(), gsUp);
  }
}

TEST_F(ButtonTest, HoverCheckEndsTheHotStateWhenTheCursorLeft) {
  const auto cursor_at = [&](int32_t x, int32_t y) {
    const TPoint p = a.ClientToScreen(TPoint{x, y});
    platform::window::SetCursorPos(p.x, p.y);
  };
  cursor_at(5, 5);
  a.HotTracking = true;
  a.MouseMove({}, 5, 5);
  EXPECT_EQ(a.State(), gsHot);
  ASSERT_NE(a.Timer(0), nullptr);
  Wait(100);
  EXPECT_EQ(a.State(), gsHot);
  cursor_at(60, 5);
  Wait(100);
  EXPECT_EQ(a.State(), gsUp);
  EXPECT_EQ(a.Timer(0), nullptr);
}

TEST_F(ButtonTest, GroupsLatchOneButton) {
  a.SetGroupIndex(1);
  b2.SetGroupIndex(1);
  Click(a);
  EXPECT_TRUE(a.Pressed());
  EXPECT_EQ(a.State(), gsDown);
  Click(b2);
  EXPECT_TRUE(b2.Pressed());
  EXPECT_FALSE(a.Pressed());
  EXPECT_EQ(a.State(), gsUp);
  // The latched one: no click, stays down, and writing Pressed false is ignored.
  clicks.clear();
  Click(b2);
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(b2.Pressed());
  b2.SetPressed(false);
  EXPECT_TRUE(b2.Pressed());
  // AllowAllUp spreads through the group; then the latched one releases.
  a.SetAllowAllUp(true);
  EXPECT_TRUE(b2.AllowAllUp());
  Click(b2);
  EXPECT_FALSE(b2.Pressed());
  // Without a group Pressed stays false.
  TQmxBaseGraphicButton lone(&form);
  lone.SetParent(&form);
  lone.SetPressed(true);
  EXPECT_FALSE(lone.Pressed());
  EXPECT_EQ(lone.State(), gsUp);
}

TEST_F(ButtonTest, ReleaseEdgesAndDisabledStates) {
  struct Case {
    int32_t x, y;
    bool click;
  };
  const Case kCases[] = {{0, 0, true}, {24, 25, true}, {25, 5, false}, {5, 26, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    clicks.clear();
    a.MouseDown(pf::mbLeft, {}, 5, 5);
    a.MouseUp(pf::mbLeft, {}, c.x, c.y);
    EXPECT_EQ(clicks.size(), c.click ? 1u : 0u);
  }
  // PointOnButton takes both bounds.
  EXPECT_TRUE(a.PointOnButton(25, 25));
  EXPECT_FALSE(a.PointOnButton(26, 0));

  a.SetGroupIndex(3);
  a.SetPressed(true);
  a.SetEnabled(false);
  a.Perform(CM_ENABLEDCHANGED, 0, 0);
  EXPECT_EQ(a.State(), gsDisabledDown);
  a.SetEnabled(true);
  a.Perform(CM_ENABLEDCHANGED, 0, 0);
  EXPECT_EQ(a.State(), gsDown);
}

TEST_F(ButtonTest, ComboWidthsAndMenuRemoval) {
  pf::TPopupMenu menu(nullptr);
  a.SetDropDownMenu(&menu);
  a.SetDropDownCombo(true);
  EXPECT_EQ(a.Width(), 37);
  EXPECT_TRUE(a.ComboPart());
  a.SetDropDownComboWidth(20);
  EXPECT_EQ(a.Width(), 45);
  a.SetDropDownCombo(false);
  EXPECT_EQ(a.Width(), 25);
  a.SetDropDownCombo(true);
  {
    auto* gone = new pf::TPopupMenu(nullptr);
    a.SetDropDownMenu(gone);
    delete gone;
  }
  EXPECT_EQ(a.DropDownMenu(), nullptr);
  EXPECT_FALSE(a.ComboPart());
}

TEST_F(ButtonTest, DropDownShowsTheMenuAndAcceleratorsOpenIt) {
  pf::TPopupMenu menu(nullptr);
  std::vector<TQmxButtonState> during;
  // Headless, with nothing to answer it, the menu is dismissed once shown.
  menu.OnPopup = [&](TObject*) { during.push_back(a.State()); };
  a.SetCaption("&Open");
  a.SetDropDownMenu(&menu);
  EXPECT_EQ(a.Perform(CM_DIALOGCHAR, 'o', 0), 1);
  EXPECT_EQ(during, std::vector<TQmxButtonState>{gsMenuOpen});
  EXPECT_EQ(a.State(), gsHot);
  EXPECT_TRUE(clicks.empty());
  // With the combo part only the arrow opens the menu; the rest clicks.
  a.SetDropDownCombo(true);
  Click(a, 5, 5);
  EXPECT_EQ(clicks.size(), 1u);
  Click(a, a.Width() - 3, 5);
  EXPECT_EQ(during.size(), 2u);
  // Without a menu the accelerator clicks; a wrong character does not.
  a.SetDropDownMenu(nullptr);
  EXPECT_EQ(a.Perform(CM_DIALOGCHAR, 'x', 0), 0);
  EXPECT_EQ(a.Perform(CM_DIALOGCHAR, 'O', 0), 1);
  EXPECT_EQ(clicks.size(), 2u);
}

// Images of 8 x 8 in a solid colour each.
class ColourImages : public pf::TCustomImageList {
 public:
  using TCustomImageList::TCustomImageList;
  int32_t Count() const override { return 2; }
  void Draw(pf::TCanvas* canvas, int32_t x, int32_t y, int32_t index, bool) override {
    canvas->Brush()->SetColor(index == 0 ? pf::clRed : pf::clBlue);
    canvas->FillRect(TRect{x, y, x + 8, y + 8});
  }
};

TEST_F(ButtonTest, ActionImagesGoOnlyIntoEmptyGlyphs) {
  ColourImages images(nullptr);
  images.SetWidth(8);
  images.SetHeight(8);
  pf::TActionList list(nullptr);
  list.SetImages(&images);
  pf::TAction action(nullptr);
  action.SetActionList(&list);
  action.SetImageIndex(1);
  a.ActionChange(&action, false);
  ASSERT_EQ(a.Glyph()->Width(), 8);
  EXPECT_EQ(a.Glyph()->Canvas()->Pixel(2, 2), pf::clBlue);
  EXPECT_TRUE(a.GlyphFromAction());
  // An action without an image clears what an action put there ...
  action.SetImageIndex(-1);
  a.ActionChange(&action, false);
  EXPECT_EQ(a.Glyph()->Width(), 0);
  // ... but not a picture of the button's own, which it does not replace either.
  pf::TBitmap own;
  own.SetSize(4, 4);
  a.SetGlyph(&own);
  a.ActionChange(&action, false);
  EXPECT_EQ(a.Glyph()->Width(), 4);
  action.SetImageIndex(0);
  a.ActionChange(&action, false);
  EXPECT_EQ(a.Glyph()->Width(), 4);
  EXPECT_FALSE(a.ShouldStoreGlyph());
}

TEST_F(ButtonTest, PaletteIsTheGlyphs) {
  pf::TControl& control = a;
  EXPECT_EQ(control.GetPalette(), nullptr);
  pf::TBitmap picture;
  picture.SetPixelFormat(pf::pf8bit);
  picture.SetSize(4, 4);
  picture.SetPalette(platform::gdi::CreatePalette({{1, 2, 3, 0}, {4, 5, 6, 0}}));
  a.SetGlyph(&picture);
  ASSERT_NE(a.Glyph()->Palette(), nullptr);
  EXPECT_EQ(control.GetPalette(), a.Glyph()->Palette());
}

TEST_F(ButtonTest, InactiveMdiApplicationIgnoresHover) {
  pf::TForm mdi(nullptr);
  mdi.SetFormStyle(pf::fsMDIForm);
  TQmxBaseGraphicButton b(&mdi);
  b.SetParent(&mdi);
  b.HotTracking = true;
  mdi.SetBounds(0, 0, 100, 100);
  mdi.Show();
  platform::window::SetActiveWindow(0);
  ASSERT_FALSE(pf::Application().Active());
  b.MouseMove({}, 5, 5);
  EXPECT_EQ(b.State(), gsUp);
  platform::window::SetActiveWindow(mdi.Handle());
  ASSERT_TRUE(pf::Application().Active());
  b.MouseMove({}, 5, 5);
  EXPECT_EQ(b.State(), gsHot);
}

}  // namespace
}  // namespace brindle
