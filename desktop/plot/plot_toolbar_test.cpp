// The toolbar: its buttons' order and states, the actions on the axes and cursors, and
// where its buttons land when drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_test_kinds.h"
#include "desktop/plot/plot_toolbar.h"
#include "desktop/plot/registration.h"
#include "platform/forms/filer.h"
#include "platform/forms/graphics.h"
#include "platform/forms/picture.h"
#include "platform/window/common_dialogs.h"
#include "platform/window/messages.h"
#include "platform/window/printing.h"

namespace brindle {
namespace {

using TB = TgPlotToolBar;

// Each test starts with a new plot holding one X axis, one Y axis and one toolbar. The raw
// pointers refer to objects held by the plot, so they end with it or when their kind is deleted
// from it. Tests call Paint() before Click(), because a button has no usable rectangle until a
// paint has placed it.
class PlotToolBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterPlotClasses();
    // Data cursors come later; a stand-in shows what the cursor button does to them.
    testing::RegisterTestKind<testing::TestDataCursor>(TgPlotKind::kDataCursor);
  }
  void SetUp() override {
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(600, 100);
    x_axis = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kXAxis, plot.AddXAxis()));
    y_axis = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kYAxis, plot.AddYAxis()));
    bar = static_cast<TB*>(plot.Object(TgPlotKind::kToolBar, plot.AddToolBar()));
    // The initializer is not in the left, top, right, bottom order that pf::Rect takes. The
    // placement test finds the first button at 3, 3, so left and top are the two zeros, and 600
    // matches the bitmap's width.
    bar->SetDrawRect({40, 0, 0, 600});
  }
  void Paint() { bar->Draw(*bitmap.Canvas(), pf::clBlack); }
  // A press and release in the middle of button index (placed by the last paint).
  void Click(int index) {
    // With large buttons the first one spans 3 to 33, so its middle is (3 + 33) / 2 = 18. The
    // check on the target fails for a button that is hidden or not yet placed. A failed ASSERT
    // returns from this helper only, so the test that called it goes on without the click.
    TgPlotToolBarButton* b = bar->Button(index);
    const pf::TRect& r = b->ButtonRect();
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    ASSERT_EQ(bar->GetMouseTarget(x, y), b);
    b->DoMouseDown(pf::mbLeft, {}, x, y, 0, 0, nullptr);
    b->DoMouseUp(pf::mbLeft, {}, x, y, 0, 0, false);
  }
  TgPlotComponent plot{nullptr};
  pf::TBitmap bitmap;
  TgPlotAxis* x_axis = nullptr;
  TgPlotAxis* y_axis = nullptr;
  TB* bar = nullptr;
};

TEST_F(PlotToolBarTest, NewToolBarHasItsButtonsInOrder) {
  EXPECT_TRUE(bar->Horizontal());
  EXPECT_EQ(bar->ButtonCount(), TB::kButtonCount);
  struct Row {
    int index;
    const char* hint;
    const char* image;
    int group;
  };
  // The group number decides how a button behaves. Scroll and zoom share group 2, where one of
  // them stays down; select and zoom box share -1, where a second click may release both; the
  // cursor is alone in -2. Buttons with 0 do not stay down. TogglesReleaseTheirPartners plays
  // these rules through.
  const Row rows[] = {
      {TB::kResume, "Resume All (Tracking)", "AUTO", 0},
      {TB::kScroll, "Scroll (Axes)", "SCROLL", 2},
      {TB::kZoom, "Zoom (Axes)", "ZOOM", 2},
      {TB::kSelect, "Select", "SELECT", -1},
      {TB::kZoomBox, "Zoom Box", "SCROLLBOX", -1},
      {TB::kCursor, "Cursor", "CURSOR", -2},
      {TB::kPrint, "Print", "PRINTER", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hint);
    TgPlotToolBarButton* b = bar->Button(row.index);
    EXPECT_EQ(b->Hint(), row.hint);
    EXPECT_EQ(b->ImageName(), row.image);
    EXPECT_EQ(b->GroupIndex(), row.group);
    EXPECT_FALSE(b->Separator());
  }
  // These are the gaps in ButtonIndex: 18 places less the 13 named buttons leaves 5 separators.
  // The same five numbers are used again in SeparatorsFollowTheirNeighbours, so a change to the
  // enum has to reach both lists.
  for (int i : {2, 5, 8, 12, 14}) EXPECT_TRUE(bar->Button(i)->Separator()) << i;
  EXPECT_TRUE(bar->ScrollModeDown());
  EXPECT_FALSE(bar->ShowSelectButton());
  // The getters for a pair read one button of it, scroll for the axes mode and zoom in for the
  // zoom pair, so a pair must be shown or hidden through its setter to stay in step.
  for (bool shown : {bar->ShowResumeButton(), bar->ShowPauseButton(), bar->ShowAxesModeButtons(),
                     bar->ShowZoomInOutButtons(), bar->ShowZoomBoxButton(),
                     bar->ShowCursorButton(), bar->ShowEditButton(), bar->ShowCopyButton(),
                     bar->ShowSaveButton(), bar->ShowPrintButton()}) {
    EXPECT_TRUE(shown);
  }
}

TEST_F(PlotToolBarTest, ZoomFactorIsAtLeastOne) {
  // Zooming in divides the span by the factor, so a stored 0.5 would turn a span of 100 into 200
  // and swap the two buttons' meanings. At 1 a linear zoom changes nothing, which makes it the
  // lowest sensible value.
  const struct {
    double set, stored;
  } rows[] = {{0.5, 1}, {0, 1}, {-3, 1}, {1, 1}, {3.5, 3.5}};
  for (const auto& row : rows) {
    bar->SetZoomInOutFactor(row.set);
    EXPECT_EQ(bar->ZoomInOutFactor(), row.stored) << row.set;
  }
}

TEST_F(PlotToolBarTest, ZoomButtonsPauseAndZoomEveryAxis) {
  y_axis->SetScaleType(gpstLog10);
  y_axis->SetMinSpan(1, 99);
  Paint();
  Click(TB::kZoomOut);
  EXPECT_FALSE(x_axis->TrackingEnabled());
  EXPECT_FALSE(y_axis->TrackingEnabled());
  // A linear axis keeps its centre. From 0 to 100 with the default factor 2, the centre is 50 and
  // the span becomes 200, so Min is 50 - 100 = -50.
  EXPECT_DOUBLE_EQ(x_axis->Min(), -50);
  EXPECT_DOUBLE_EQ(x_axis->Span(), 200);
  // A log axis moves Min down a decade and stretches Span ten times.
  EXPECT_DOUBLE_EQ(y_axis->Min(), 0.1);
  EXPECT_DOUBLE_EQ(y_axis->Span(), 990);
  Click(TB::kZoomIn);
  EXPECT_DOUBLE_EQ(x_axis->Min(), 0);
  EXPECT_DOUBLE_EQ(x_axis->Span(), 100);
  // The log axis came back by way of 0.1, which has no exact binary form, so these two are
  // compared with a tolerance.
  EXPECT_NEAR(y_axis->Min(), 1, 1e-12);
  EXPECT_NEAR(y_axis->Span(), 99, 1e-9);

  bar->SetZoomInOutFactor(4);
  Click(TB::kZoomIn);
  // With factor 4 the span is 100 / 4 = 25 around the same centre, so Min is 50 - 12.5 = 37.5.
  EXPECT_DOUBLE_EQ(x_axis->Min(), 37.5);
  EXPECT_DOUBLE_EQ(x_axis->Span(), 25);
}

// Copy, Save and Print reach the plot's operations: a copy on the clipboard, a save
// dialog asked, a page printed.
TEST_F(PlotToolBarTest, OutputButtonsCallThePlot) {
  namespace pw = platform::window;
  // The responder holds a reference to this local counter and stays installed after the call, so
  // it has to be removed before the test ends. Only save requests add to the count.
  int dialogs = 0;
  pw::SetCommonDialogResponder([&dialogs](const pw::CommonDialogRequest& request) {
    dialogs += request.kind == pw::CommonDialogKind::kSave;
    return pw::CommonDialogAnswer{};
  });
  plot.SetCopyToClipBoardFormat(gpefBitmap);
  plot.SetPrintShowDialog(false);
  // Printed documents are kept outside the plot. Clearing them first makes the count below belong
  // to this test's click alone, and clearing them again at the end leaves nothing for later tests.
  pw::ClearPrintedDocuments();
  pw::SetClipboardText("");
  Paint();
  Click(TB::kCopy);
  EXPECT_TRUE(pw::IsClipboardFormatAvailable(pf::CF_BITMAP));
  Click(TB::kSave);
  EXPECT_EQ(dialogs, 1);
  Click(TB::kPrint);
  EXPECT_EQ(pw::PrintedDocuments().size(), 1u);
  pw::SetCommonDialogResponder(nullptr);
  pw::ClearPrintedDocuments();
}

TEST_F(PlotToolBarTest, ResumeAndPauseFollowTheAxesTracking) {
  struct Row {
    bool x_tracking, y_tracking, resume_enabled, pause_enabled;
  };
  // Resume is enabled while at least one axis is not tracking, and Pause while at least one is.
  // With one axis of each sort both buttons are therefore enabled, as in the middle row.
  const Row rows[] = {
      {true, true, false, true},
      {false, true, true, true},
      {false, false, true, false},
  };
  for (const Row& row : rows) {
    x_axis->SetTrackingEnabled(row.x_tracking);
    y_axis->SetTrackingEnabled(row.y_tracking);
    bar->UpdateButtonStates();
    EXPECT_EQ(bar->Button(TB::kResume)->Enabled(), row.resume_enabled);
    EXPECT_EQ(bar->Button(TB::kPause)->Enabled(), row.pause_enabled);
  }
  // The last row left both axes paused, so Resume is enabled here and a click on it has something
  // to do.
  Paint();
  Click(TB::kResume);
  EXPECT_TRUE(x_axis->TrackingEnabled());
  EXPECT_TRUE(y_axis->TrackingEnabled());
  Paint();
  EXPECT_FALSE(bar->Button(TB::kResume)->Enabled());
  Click(TB::kPause);
  EXPECT_FALSE(x_axis->TrackingEnabled());
  EXPECT_FALSE(y_axis->TrackingEnabled());
}

TEST_F(PlotToolBarTest, TogglesReleaseTheirPartners) {
  // Select starts hidden and only visible buttons are placed, so it must be shown before the paint
  // or the clicks on it would find no rectangle.
  bar->SetShowSelectButton(true);
  Paint();
  // Each click, then the downs of scroll, zoom, select, zoom box and cursor.
  struct Row {
    int click;
    bool scroll, zoom, select, box, cursor;
  };
  // The rows build on each other: each starts from the state the row before it left, beginning
  // with scroll down. Select and zoom box release one another and also themselves on a second
  // click, while the cursor button leaves both alone. Reordering or removing a row changes what
  // the later ones should expect.
  const Row rows[] = {
      {TB::kZoom, false, true, false, false, false},
      {TB::kZoom, false, true, false, false, false},  // a group button stays down
      {TB::kScroll, true, false, false, false, false},
      {TB::kZoomBox, true, false, false, true, false},
      {TB::kSelect, true, false, true, false, false},
      {TB::kZoomBox, true, false, false, true, false},
      {TB::kZoomBox, true, false, false, false, false},
      {TB::kCursor, true, false, false, false, true},
      {TB::kSelect, true, false, true, false, true},
      {TB::kCursor, true, false, true, false, false},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(i);
    Click(row.click);
    EXPECT_EQ(bar->ScrollModeDown(), row.scroll);
    EXPECT_EQ(bar->Button(TB::kZoom)->Down(), row.zoom);
    EXPECT_EQ(bar->SelectDown(), row.select);
    EXPECT_EQ(bar->ZoomBoxDown(), row.box);
    EXPECT_EQ(bar->CursorDown(), row.cursor);
  }
}

// The plot's select mode is the first toolbar's select button.
TEST_F(PlotToolBarTest, SelectModeFollowsTheFirstToolBar) {
  bar->SetShowSelectButton(true);
  Paint();
  // Zoom box goes down first so that turning select mode on has a partner to release.
  Click(TB::kZoomBox);
  EXPECT_FALSE(plot.SelectModeActive());
  plot.SetSelectMode(true);
  EXPECT_TRUE(bar->SelectDown());
  EXPECT_FALSE(bar->ZoomBoxDown());
  EXPECT_FALSE(x_axis->TrackingEnabled());  // select pauses tracking
  plot.SetSelectMode(true);                 // no change: no toggle back
  EXPECT_TRUE(plot.SelectModeActive());
  Click(TB::kSelect);
  EXPECT_FALSE(plot.SelectModeActive());

  plot.DeleteAllToolBars();
  // The toolbar is gone, so the pointer is cleared before anything can use it. With no toolbar
  // there is no select button to hold the mode, and asking for it leaves the mode off.
  bar = nullptr;
  plot.SetSelectMode(true);
  EXPECT_FALSE(plot.SelectModeActive());
}

TEST_F(PlotToolBarTest, CursorButtonShowsTheCursorsAndResumeHidesThem) {
  plot.AddDataCursor();
  plot.AddDataCursor();
  TgPlotObject* first = plot.Object(TgPlotKind::kDataCursor, 0);
  TgPlotObject* second = plot.Object(TgPlotKind::kDataCursor, 1);
  // Both cursors are hidden beforehand, so their being visible after the click can only come from
  // the button.
  first->SetVisible(false);
  second->SetVisible(false);
  Paint();
  Click(TB::kCursor);
  EXPECT_TRUE(first->Visible());
  EXPECT_TRUE(second->Visible());
  // One click shows every cursor but this checks the user selection on the first alone. Tracking
  // stops as well, which is what makes Resume available for the second half.
  EXPECT_TRUE(first->UserSelected());
  EXPECT_FALSE(x_axis->TrackingEnabled());

  Paint();
  Click(TB::kResume);
  // Resume undoes all of it in one click: the cursor button comes up, both cursors are hidden, the
  // first loses its selection and the axes track again.
  EXPECT_FALSE(bar->CursorDown());
  EXPECT_FALSE(first->Visible());
  EXPECT_FALSE(second->Visible());
  EXPECT_FALSE(first->UserSelected());
  EXPECT_TRUE(x_axis->TrackingEnabled());
}

TEST_F(PlotToolBarTest, SeparatorsFollowTheirNeighbours) {
  auto shown_separators = [&] {
    // The separators' visibility is worked out in this call, not when a button is shown or hidden,
    // so it has to run before they are read.
    bar->UpdateButtonStates();
    std::vector<int> out;
    for (int i : {2, 5, 8, 12, 14}) {
      if (bar->Button(i)->Visible()) out.push_back(i);
    }
    return out;
  };
  // A separator depends on the buttons just before it: 2 on resume and pause, 5 on scroll and
  // zoom, 8 on the zoom pair, 12 on zoom box and cursor, 14 on edit. One visible button is enough,
  // so hiding pause alone changes nothing. The buttons after it do not count: 14 goes with edit
  // although copy, save and print are still shown.
  EXPECT_EQ(shown_separators(), (std::vector<int>{2, 5, 8, 12, 14}));
  bar->SetShowPauseButton(false);
  EXPECT_EQ(shown_separators(), (std::vector<int>{2, 5, 8, 12, 14}));
  bar->SetShowResumeButton(false);
  bar->SetShowAxesModeButtons(false);
  EXPECT_EQ(shown_separators(), (std::vector<int>{8, 12, 14}));
  // The select button does not keep its separator.
  bar->SetShowSelectButton(true);
  bar->SetShowZoomBoxButton(false);
  bar->SetShowCursorButton(false);
  bar->SetShowEditButton(false);
  EXPECT_EQ(shown_separators(), (std::vector<int>{8}));
  bar->SetShowZoomInOutButtons(false);
  EXPECT_EQ(shown_separators(), (std::vector<int>{}));
}

TEST_F(PlotToolBarTest, ButtonsArePlacedAndLoadTheirImagesAtEitherSize) {
  struct Row {
    bool small;
    int32_t thickness, side, image;
  };
  // The thickness is the button's side plus 3 pixels above and below: 30 + 6 = 36 and 22 + 6 = 28.
  // The large size comes twice so that switching back is covered as well as switching away.
  for (const Row& row : {Row{false, 36, 30, 24}, Row{true, 28, 22, 16}, Row{false, 36, 30, 24}}) {
    SCOPED_TRACE(row.small);
    bar->SetSmallButtons(row.small);
    EXPECT_EQ(bar->RequiredThickness(*bitmap.Canvas()), row.thickness);
    EXPECT_EQ(bar->ImageList()->Width(), row.image);
    // Before the paint no button has an image at the new size, because images are loaded as the
    // buttons are drawn. An index kept from the old size would point into a list that has been
    // emptied.
    for (int i = 0; i < bar->ButtonCount(); ++i) EXPECT_EQ(bar->Button(i)->ImageIndex(), -1);
    Paint();
    // Resume, pause, a separator, then scroll.
    EXPECT_EQ(bar->Button(TB::kResume)->ButtonRect(), pf::Rect(3, 3, 3 + row.side, 3 + row.side));
    EXPECT_EQ(bar->Button(TB::kPause)->ButtonRect().left, 3 + row.side);
    // With large buttons resume starts at 3 and pause at 33, the separator takes 10 pixels from
    // 63, and scroll starts at 73.
    EXPECT_EQ(bar->Button(TB::kScroll)->ButtonRect().left, 3 + 2 * row.side + 10);
    EXPECT_EQ(bar->ImageList()->Count(), 12);  // every shown button but the hidden select
    EXPECT_EQ(bar->Button(TB::kSelect)->ImageIndex(), -1);
    EXPECT_GE(bar->Button(TB::kPrint)->ImageIndex(), 0);
  }
  // Between buttons and past the last one the toolbar itself takes the mouse.
  EXPECT_EQ(bar->GetMouseTarget(2, 10), bar);
  EXPECT_EQ(bar->GetMouseTarget(599, 10), bar);
}

TEST_F(PlotToolBarTest, DownAndHotButtonsDrawTheirFaces) {
  Paint();
  // Both rectangles are copies and serve for all the paints below, since making the buttons flat
  // does not move them.
  const pf::TRect zoom = bar->Button(TB::kZoom)->ButtonRect();
  const pf::TRect scroll = bar->Button(TB::kScroll)->ButtonRect();
  pf::TCanvas& c = *bitmap.Canvas();
  // Scroll is down: light grey face; zoom is up: the button face.
  EXPECT_EQ(c.Pixel(scroll.left + 3, scroll.top + 3), pf::TColor(0xEFEFEF));
  EXPECT_NE(c.Pixel(zoom.left + 3, zoom.top + 3), pf::TColor(0xEFEFEF));

  bar->SetFlatButtons(true);
  Paint();
  // The flat, idle button gives the reference colour. The frame would show on the leftmost column,
  // so comparing that column with the inside tells whether a frame was drawn.
  const pf::TColor face = c.Pixel(zoom.left + 3, zoom.top + 3);
  const pf::TColor flat_edge = c.Pixel(zoom.left, zoom.top + 5);
  EXPECT_EQ(flat_edge, face);  // no frame until the mouse is over it
  TgPlotHintRecord hint;
  bar->GetMouseTarget(zoom.left + 5, zoom.top + 5);
  bar->Button(TB::kZoom)->MouseHover({}, hint);
  EXPECT_EQ(hint.text, "Zoom (Axes)");
  EXPECT_EQ(hint.left, zoom.left);
  EXPECT_EQ(hint.top, zoom.bottom + 3);
  EXPECT_TRUE(bar->Button(TB::kZoom)->Hot());
  Paint();
  EXPECT_NE(c.Pixel(zoom.left, zoom.top + 5), face);
  // Moving off the button clears its hot flag.
  bar->GetMouseTarget(2, 10);
  // GetMouseTarget is more than a lookup: its result is dropped above and nothing else ran in
  // between, so the call itself moved the hot flag off the button.
  EXPECT_FALSE(bar->Button(TB::kZoom)->Hot());
}

// The toolbar's own settings travel in the form; the buttons' visibility does not.
TEST_F(PlotToolBarTest, FormKeepsTheSettingsButNotTheButtons) {
  plot.SetName("Plot1");
  bar->SetSmallButtons(true);
  bar->SetFlatButtons(true);
  bar->SetFlatBorder(true);
  bar->SetZoomInOutFactor(3);
  // Both visibility changes go against the defaults. If they were stored, the copy would show
  // select and hide print; instead it comes up with the defaults.
  bar->SetShowSelectButton(true);
  bar->SetShowPrintButton(false);
  const std::string text = pf::ComponentToText(&plot);
  EXPECT_EQ(text.find("Show"), std::string::npos) << text;

  TgPlotComponent copy(nullptr);
  pf::TextToComponent(text, &copy);
  // This has to stop the test on failure, because the next line takes the toolbar at index 0.
  ASSERT_EQ(copy.ToolBarCount(), 1);
  auto* other = dynamic_cast<TB*>(copy.Object(TgPlotKind::kToolBar, 0));
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->SmallButtons());
  EXPECT_EQ(other->ImageList()->Width(), 16);
  EXPECT_TRUE(other->FlatButtons());
  // Loading must have the same effect as the setter: the flag has to reach the individual buttons,
  // and the image list has to take the small size.
  EXPECT_TRUE(other->Button(TB::kZoom)->Flat());
  EXPECT_TRUE(other->FlatBorder());
  EXPECT_EQ(other->ZoomInOutFactor(), 3);
  EXPECT_FALSE(other->ShowSelectButton());
  EXPECT_TRUE(other->ShowPrintButton());
}

// Through the plot: the layout places the toolbar, and a press and release on a button
// reach it by the plot's own mouse handling.
TEST_F(PlotToolBarTest, PlotRoutesTheMouseToItsButtons) {
  plot.SetBounds(0, 0, 500, 200);
  plot.AddLegend();
  plot.AddDataView();
  pf::TBitmap picture;
  picture.SetPixelFormat(pf::pf32bit);
  picture.SetSize(500, 200);
  // Only the X axis is checked at the end, so only its tracking is stopped before the paint.
  x_axis->SetTrackingEnabled(false);
  plot.PaintToCanvas(*picture.Canvas());
  EXPECT_EQ(bar->Height(), 36);
  const pf::TRect r = bar->Button(TB::kZoomOut)->ButtonRect();
  const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  // The position comes from the rectangle the plot's own layout produced, not from the draw
  // rectangle set in SetUp, so the plot's coordinates and the button's must agree for the move to
  // find it.
  plot.gMouseMove({}, x, y);
  EXPECT_TRUE(bar->Button(TB::kZoomOut)->Hot());
  plot.gMouseDown(pf::mbLeft, {pf::ssLeft}, x, y);
  plot.gMouseUp(pf::mbLeft, {}, x, y);
  EXPECT_DOUBLE_EQ(x_axis->Min(), -50);
  EXPECT_DOUBLE_EQ(x_axis->Span(), 200);
  // Leaving the toolbar for the plot's middle clears the hot flag.
  plot.gMouseMove({}, 250, 120);
  EXPECT_FALSE(bar->Button(TB::kZoomOut)->Hot());
}

}  // namespace
}  // namespace brindle
