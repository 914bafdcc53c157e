/*
 * Drives a button on a real form and compares what it paints with tables of expected faces:
 * transparency by style, the two parts of a drop-down button, and themed drawing as text from a
 * recording library. Painted forces a painting and returns the button's own record of it, so the
 * expectations concern the states, flags and rectangles passed on, not pixels. The stream tests
 * use buttons without a form and check how old style names are read and which properties are
 * stored.
 */
#include "desktop/controls/speed_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/controls/application.h"
#include "desktop/controls/button_faces.h"
#include "desktop/controls/image_list.h"
#include "desktop/controls/theme_api.h"
#include "desktop/controls/theme_recorder.h"
#include "platform/forms/filer.h"
#include "platform/forms/menus.h"

namespace brindle {
namespace {

namespace pf = platform::forms;

// The form is shown and its messages are handled before a test begins, so the paintings a test
// asks for are not mixed with the first one.
class SpeedButtonTest : public ::testing::Test {
 protected:
  SpeedButtonTest() {
    form.SetBounds(0, 0, 200, 100);
    button.SetParent(&form);
    form.Show();
    pf::Application().ProcessMessages();
  }
  // Paints the button now and answers the faces it asked for.
  const std::vector<TQmxCustomSpeedButton::FaceCall>& Painted() {
    button.Repaint();
    pf::Application().ProcessMessages();
    return button.LastFaces();
  }

  // Declared before the button, which names it as owner, so the button is destroyed first.
  pf::TForm form{nullptr};
  TQmxSpeedButton button{&form};
};

TEST_F(SpeedButtonTest, StylesThatShowTheParentSwitchTransparencyBackAndForth) {
  EXPECT_EQ(button.Width(), 23);
  EXPECT_EQ(button.Height(), 22);
  EXPECT_EQ(button.ButtonStyle(), ubsWin40);
  EXPECT_TRUE(button.CtlXP());
  struct Step {
    TQmxUserButtonStyle style;
    bool transparent;
    uint8_t glyph_style;
  };
  // The order matters, since each step starts from the style before it: ubsExplorer to ubsWin40
  // checks that leaving a see-through look makes the button opaque again, ubsOfficeTransp to
  // ubsExplorerColored that moving between two such looks keeps it transparent.
  const Step kSteps[] = {
      {ubsExplorer, true, 1},        {ubsWin40, false, 0},  {ubsOfficeTransp, true, 0},
      {ubsExplorerColored, true, 0}, {ubsFlat, false, 0},   {ubsNavigator, false, 1},
      {ubsFlatUnColored, false, 1},  {ubsOffice, false, 0},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(static_cast<int>(s.style));
    button.SetButtonStyle(s.style);
    EXPECT_EQ(button.Transparent(), s.transparent);
    EXPECT_EQ(button.ControlStyle().Contains(pf::csOpaque), !s.transparent);
    EXPECT_EQ(button.GlyphObject()->Style(), s.glyph_style);
    EXPECT_EQ(Painted().size(), 1u);
  }
}

TEST_F(SpeedButtonTest, DropDownComboDrawsTheMainAndTheArrowPart) {
  pf::TPopupMenu menu(&form);
  button.SetDropDownMenu(&menu);
  button.SetDropDownCombo(true);
  // The combo part adds its default width of 12 to the button's 23.
  ASSERT_EQ(button.Width(), 35);
  struct Case {
    TQmxUserButtonStyle style;
    TQmxButtonState state;
    TQmxButtonState main, arrow;
    bool main_hot, arrow_hot;
    int32_t main_right;
  };
  // The open menu is the main part's hot or up face, the push the arrow part's.
  const Case kCases[] = {
      {ubsWin40, gsUp, gsUp, gsUp, false, false, 24},
      {ubsWin40, gsMenuOpen, gsUp, gsMenuOpen, false, false, 24},
      {ubsWin40, gsPushed, gsPushed, gsUp, false, false, 24},
      {ubsFlat, gsMenuOpen, gsHot, gsMenuOpen, true, false, 23},
      {ubsFlat, gsPushed, gsPushed, gsHot, false, true, 23},
      {ubsFlat, gsHot, gsHot, gsHot, true, true, 23},
      {ubsWin31, gsDown, gsDown, gsDown, false, false, 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.style) + " " + std::to_string(c.state));
    button.SetButtonStyle(c.style);
    button.SetState(c.state, true);
    const auto& faces = Painted();
    ASSERT_EQ(faces.size(), 2u);
    // The flag follows the state that was set, not the face: ubsFlat with gsMenuOpen expects a hot
    // main face and no kFaceHot.
    const uint16_t hot = c.state == gsHot ? kFaceHot : 0;
    EXPECT_EQ(faces[0].state, c.main);
    EXPECT_EQ(faces[0].hot, c.main_hot);
    EXPECT_EQ(faces[0].flags, kFaceWin31Corners | kFaceWin40Borders | kFaceSplit | hot);
    EXPECT_EQ(faces[0].rect, (TRect{0, 0, c.main_right, 22}));
    EXPECT_EQ(faces[1].state, c.arrow);
    EXPECT_EQ(faces[1].hot, c.arrow_hot);
    EXPECT_EQ(faces[1].flags,
              kFaceWin31Corners | kFaceWin40Borders | kFaceSplit | kFaceSplitDropDown | hot);
    // The arrow part starts at 23 in each case, so a main part ending at 24 overlaps it by one
    // pixel.
    EXPECT_EQ(faces[1].rect, (TRect{23, 0, 35, 22}));
  }
  // Without a menu the combo part is gone.
  button.SetDropDownMenu(nullptr);
  EXPECT_EQ(Painted().size(), 1u);
}

TEST_F(SpeedButtonTest, ThemedFacesAskTheToolbarClassAndMakeTheButtonTransparent) {
  std::vector<std::string>* calls = RecordedThemeCalls();
  ASSERT_NE(calls, nullptr);
  InitThemeApi(KVX_THEME_RECORDER_PATH);
  QmxApplication().SetThemedDrawing(true);
  ASSERT_TRUE(button.ThemesInUse());
  // It has to be a style other than the initial ubsWin40, because SetButtonStyle returns early for
  // the current one.
  button.SetButtonStyle(ubsFlat);  // any change while themed sees through
  EXPECT_TRUE(button.Transparent());
  struct Case {
    TQmxButtonState state;
    std::string draw;
  };
  const Case kCases[] = {
      {gsUp, "draw TOOLBAR 1 1 0,0,23,22 clipped"},
      {gsHot, "draw TOOLBAR 1 2 0,0,23,22 clipped"},
      {gsPushed, "draw TOOLBAR 1 3 0,0,23,22 clipped"},
      {gsDisabled, "draw TOOLBAR 1 4 0,0,23,22 clipped"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.draw);
    button.SetState(c.state, true);
    calls->clear();
    const auto& faces = Painted();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_TRUE(faces[0].flags & kFaceThemed);
    std::vector<std::string> draws;
    for (const std::string& call : *calls)
      if (call.starts_with("draw TOOLBAR")) draws.push_back(call);
    EXPECT_EQ(draws, (std::vector<std::string>{c.draw}));
  }
  // The theme library and the application's view of it are shared by the process, so they are
  // released here for the tests that follow.
  DoneThemeApi();
  QmxApplication().RefreshThemes();
}

TEST(SpeedButtonStreamTest, OldStyleNamesGiveTheStyleAndTheThemedLook) {
  RegisterSpeedButtons();
  struct Case {
    const char* ident;
    TQmxUserButtonStyle style;
    bool ctl_xp;
  };
  // A themed old name splits in two: ubsWinXPTool becomes ubsExplorer with CtlXP on, while
  // ubsOffice keeps its style and turns off CtlXP, which a new button has on.
  const Case kCases[] = {{"ubsWinXPCombo", ubsCombo, true},
                         {"ubsWinXPTool", ubsExplorer, true},
                         {"ubsOffice", ubsOffice, false}};
  for (const Case& c : kCases) {
    TQmxSpeedButton button(nullptr);
    pf::TextToComponent(std::string("object TQmxSpeedButton\n  Style = ") + c.ident + "\nend\n",
                        &button);
    EXPECT_EQ(button.ButtonStyle(), c.style) << c.ident;
    EXPECT_EQ(button.CtlXP(), c.ctl_xp) << c.ident;
    // The old name is never written back.
    EXPECT_EQ(pf::ComponentToText(&button).find(" Style ="), std::string::npos);
  }
}

// ImageList and Glyph are stored only when the button says so: a button on the shared
// image list writes the list as a reference of its own, not as ImageList, and a button
// without a list stores its Glyph.
TEST(SpeedButtonStreamTest, ImageListAndGlyphAreStoredOnlyWhenTheButtonSaysSo) {
  RegisterSpeedButtons();
  const pf::ClassInfo& info = TQmxSpeedButton::StaticClass();
  // Both properties are published by TQmxCustomSpeedButton, so the lookup has to reach the base
  // class's table.
  const pf::PropInfo* image_list = info.FindProperty("ImageList");
  const pf::PropInfo* glyph = info.FindProperty("Glyph");
  ASSERT_NE(image_list, nullptr);
  ASSERT_NE(glyph, nullptr);
  struct Case {
    const char* name;
    TQmxCustomImageList* list;
  };
  const Case kCases[] = {{"no list", nullptr}, {"the shared list", QmxContainer()->ImageList()}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TQmxSpeedButton button(nullptr);
    button.SetImageList(c.list);
    // This line ties the published condition to the button's method, and the next pins the answer
    // itself, so both going wrong together would still show.
    EXPECT_EQ(image_list->IsStored(button), button.ImageListStored());
    EXPECT_FALSE(image_list->IsStored(button));
    EXPECT_EQ(glyph->IsStored(button), button.ShouldStoreGlyph());
  }
}

}  // namespace
}  // namespace brindle
