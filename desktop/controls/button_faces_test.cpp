/*
 * Paints faces into a 40 by 30 bitmap and checks them in three ways: the returned content
 * rectangle for combinations of style, state, flags and hot, single pixels for the fill, and the
 * recorded theme calls for themed faces. The fixture's Paint starts from the full bitmap rectangle
 * on each call, so results do not build on each other, although the bitmap keeps its earlier
 * pixels and canvas settings.
 */
#include "desktop/controls/button_faces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/controls/application.h"
#include "desktop/controls/theme_api.h"
#include "desktop/controls/theme_recorder.h"

namespace brindle {
namespace {

namespace pf = platform::forms;

constexpr TQmxButtonState kStates[] = {gsUp,     gsDisabled, gsHot,         gsDown,
                                       gsPushed, gsMenuOpen, gsDisabledDown};
constexpr TQmxUserButtonStyle kStyles[] = {
    ubsWin31,         ubsWin40,     ubsZelvar,       ubsZelvarFlat,      ubsFlat,
    ubsFlatUnColored, ubsNavigator, ubsExplorer,     ubsExplorerColored, ubsIntegrated,
    ubsCombo,         ubsOffice,    ubsOfficeTransp, ubsWin40Ext};

class ButtonFaceTest : public ::testing::Test {
 protected:
  ButtonFaceTest() { bitmap.SetSize(40, 30); }
  TRect Paint(TQmxUserButtonStyle style, TQmxButtonState state, uint16_t flags, bool hot,
              bool* result = nullptr) {
    TRect r{0, 0, 40, 30};
    const bool ok =
        PaintButtonFace(&form, bitmap.Canvas(), hot, r, style, state, flags, pf::clBtnFace);
    if (result) *result = ok;
    return r;
  }
  pf::TBitmap bitmap;
  pf::TForm form{nullptr};
};

TEST_F(ButtonFaceTest, ContentRectanglesByStyleStateAndFlags) {
  const uint16_t kFlagGroups[] = {0,
                                  kFaceFocused,
                                  kFaceDefault | kFaceDefaultFill,
                                  kFaceHot,
                                  kFaceWin40Borders | kFaceWin40SunkenEdge,
                                  kFaceWin31Corners | kFaceFocused};
  // 14 styles, 7 states, 6 flag groups and 2 hot values make 1176 combinations.
  for (TQmxUserButtonStyle style : kStyles) {
    for (TQmxButtonState state : kStates) {
      for (uint16_t flags : kFlagGroups) {
        for (bool hot : {false, true}) {
          SCOPED_TRACE(testing::Message() << "style " << style << " state " << int(state)
                                          << " flags " << flags << " hot " << hot);
          // Spelled out instead of calling FaceDrawnDown, so that a change there shows up as a
          // mismatch.
          const bool down = state == gsDown || state == gsPushed || state == gsMenuOpen ||
                            state == gsDisabledDown;
          const bool office = style == ubsOffice || style == ubsOfficeTransp;
          // The margin of 3 grows by 1 for the default frame, which office and down faces lack,
          // and by 1 for ubsWin31. A focused ubsFlat face in gsPushed keeps 3 and shifts by 1:
          // 4,4,38,28.
          int inset = 3;
          if (!office && !down && (flags & (kFaceFocused | kFaceDefault))) ++inset;
          if (style == ubsWin31) ++inset;
          const int shift = down ? 1 : 0;
          bool result = false;
          const TRect r = Paint(style, state, flags, hot, &result);
          EXPECT_EQ(r,
                    (TRect{inset + shift, inset + shift, 40 - inset + shift, 30 - inset + shift}));
          EXPECT_EQ(result, !office);
        }
      }
    }
  }
}

TEST_F(ButtonFaceTest, DownFacesAreFilledWithThePattern) {
  Paint(ubsWin40, gsDown, kFaceWin40Borders, false);
  // Inside the border: the checkerboard of white and the button colour.
  const TColor a = bitmap.Canvas()->Pixel(20, 15), b = bitmap.Canvas()->Pixel(21, 15);
  // Two neighbouring pixels in the middle, away from the borders: a solid fill would make them
  // equal.
  EXPECT_NE(a, b);
  EXPECT_TRUE(a == pf::clWhite || b == pf::clWhite);
  // A transparent office face that is up and not hot paints nothing.
  pf::TBitmap plain;
  plain.SetSize(40, 30);
  // Red differs from the button colour passed below, so a fill or a frame would show.
  plain.Canvas()->Brush()->SetColor(pf::clRed);
  plain.Canvas()->FillRect(TRect{0, 0, 40, 30});
  TRect r{0, 0, 40, 30};
  // A null parent will do, as only the themed route uses it.
  EXPECT_FALSE(
      PaintButtonFace(nullptr, plain.Canvas(), false, r, ubsOfficeTransp, gsUp, 0, pf::clBtnFace));
  EXPECT_EQ(plain.Canvas()->Pixel(0, 0), pf::clRed);
  EXPECT_EQ(plain.Canvas()->Pixel(20, 15), pf::clRed);
}

TEST_F(ButtonFaceTest, ThemedFacesAskForTheirClassPartAndState) {
  // Loads the recorder library as the theme library, so that the calls can be read back as text.
  InitThemeApi(KVX_THEME_RECORDER_PATH);
  ASSERT_TRUE(ThemeLibraryLoaded());
  form.SetBounds(0, 0, 50, 50);
  form.Show();
  struct Case {
    TQmxUserButtonStyle style;
    TQmxButtonState state;
    uint16_t flags;
    bool hot;
    std::string draw;
  };
  // Each text gives class, part, state and rectangle. The BUTTON rows show the rectangle grown by
  // one pixel, and the third has hot, 2, winning over default, 5. The two ubsFlat rows differ only
  // in hot, which turns 5 into 6. In the last row the split flags choose part 4.
  const Case kCases[] = {
      {ubsWin40, gsUp, 0, false, "draw BUTTON 1 1 -1,-1,41,31 clipped"},
      {ubsWin40, gsUp, kFaceDefault, false, "draw BUTTON 1 5 -1,-1,41,31 clipped"},
      {ubsWin31, gsUp, kFaceDefault | kFaceHot, false, "draw BUTTON 1 2 -1,-1,41,31 clipped"},
      {ubsZelvar, gsPushed, 0, true, "draw BUTTON 1 3 -1,-1,41,31 clipped"},
      {ubsWin40Ext, gsDisabledDown, 0, false, "draw BUTTON 1 4 -1,-1,41,31 clipped"},
      {ubsCombo, gsDisabledDown, 0, false, "draw COMBOBOX 1 4 0,0,40,30 clipped"},
      {ubsCombo, gsHot, 0, true, "draw COMBOBOX 1 2 0,0,40,30 clipped"},
      {ubsFlat, gsDown, 0, true, "draw TOOLBAR 1 6 0,0,40,30 clipped"},
      {ubsFlat, gsDown, 0, false, "draw TOOLBAR 1 5 0,0,40,30 clipped"},
      {ubsExplorer, gsHot, kFaceHot, false, "draw TOOLBAR 1 2 0,0,40,30 clipped"},
      {ubsNavigator, gsMenuOpen, kFaceSplit, false, "draw TOOLBAR 3 3 0,0,40,30 clipped"},
      {ubsOffice, gsDisabled, kFaceSplit | kFaceSplitDropDown, false,
       "draw TOOLBAR 4 4 0,0,40,30 clipped"},
  };
  std::vector<std::string>* recorded = RecordedThemeCalls();
  ASSERT_NE(recorded, nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.draw);
    // The list collects calls from every paint, so it is emptied before each case.
    recorded->clear();
    Paint(c.style, c.state, c.flags | kFaceThemed, c.hot);
    // Comparing the whole list also proves that there is one draw call and that the theme data is
    // closed after it.
    EXPECT_EQ(*recorded, (std::vector<std::string>{c.draw, "close"}));
  }
  DoneThemeApi();
}

}  // namespace
}  // namespace brindle
