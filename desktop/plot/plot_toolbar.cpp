/*
 * Builds a fixed row of buttons from a table and turns clicks into actions on the owning plot,
 * such as pausing its axes, zooming them or printing. GetMouseTarget finds the button under the
 * mouse, and that button's click link leads back to ButtonClicked, which picks the action by index
 * and repaints. The modes are kept in the down states of the buttons, and the effects of Cursor
 * and Select hang on changes of that state rather than on the click. Drawing refreshes the button
 * states from the axes, then places the buttons, and hit tests use the rectangles stored there.
 */
#include "desktop/plot/plot_toolbar.h"

#include <utility>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/plot/axis_tracking.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_managers.h"
#include "desktop/plot/plot_master_manager.h"
#include "platform/forms/class_builder.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// The buttons in their order: hint, image names, group. An empty hint is a separator.
struct ButtonRow {
  const char* hint;
  // DrawButton loads images by resource name when a button is first drawn. The empty names of
  // separators are never loaded, because it returns early for them.
  const char* image;
  const char* small_image;
  // Buttons with the same number release each other in GroupClicked: Scroll and Zoom share 2,
  // Select and Zoom Box share -1, and Cursor is alone with -2.
  int32_t group;
};
// Row i describes buttons_[i], so the order must match the index constants. Too many rows fail to
// compile, but a missing one would leave a null hint for the constructor to dereference.
// UpdateButtonStates also expects a separator directly after Pause, Zoom, Zoom In, Cursor and
// Properties.
constexpr ButtonRow kRows[TgPlotToolBar::kButtonCount] = {
    {"Resume All (Tracking)", "AUTO", "SMALLAUTO", 0},
    {"Pause All (Tracking)", "PAUSE", "SMALLPAUSE", 0},
    {"", "", "", 0},
    {"Scroll (Axes)", "SCROLL", "SMALLSCROLL", 2},
    {"Zoom (Axes)", "ZOOM", "SMALLZOOM", 2},
    {"", "", "", 0},
    {"Zoom Out All Axes", "ZOOMOUT", "SMALLZOOMOUT", 0},
    {"Zoom In All Axes", "ZOOMIN", "SMALLZOOMIN", 0},
    {"", "", "", 0},
    {"Select", "SELECT", "SMALLSELECT", -1},
    {"Zoom Box", "SCROLLBOX", "SMALLSCROLLBOX", -1},
    {"Cursor", "CURSOR", "SMALLCURSOR", -2},
    {"", "", "", 0},
    {"Properties", "PROPERTIES", "SMALLPROPERTIES", 0},
    {"", "", "", 0},
    {"Copy to Clipboard", "COPY", "SMALLCOPY", 0},
    {"Save to File", "SAVE", "SMALLSAVE", 0},
    {"Print", "PRINTER", "SMALLPRINTER", 0},
};

// Passed to AddMasked as the mask colour, so image pixels of this colour become transparent.
constexpr pf::TColor kImageKey = 0x808000;
constexpr pf::TColor kPressedFace = 0xEFEFEF;
constexpr int32_t kSeparatorWidth = 10;

// One-pixel frame inside rect less one pixel: top and left in top_left, the others in
// bottom_right.
void ThinFrame(pf::TCanvas& canvas, const pf::TRect& rect, pf::TColor top_left,
               pf::TColor bottom_right) {
  // The right and bottom edges of a rectangle lie outside it, so the last column and row are one
  // less: with right = 34 the line runs at 33.
  const int32_t l = rect.left, t = rect.top, r = rect.right - 1, b = rect.bottom - 1;
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Pen()->SetWidth(1);
  canvas.Pen()->SetColor(top_left);
  canvas.MoveTo(l, b);
  canvas.LineTo(l, t);
  canvas.LineTo(r, t);
  // The pen continues from the top right corner without a MoveTo; changing the colour there splits
  // one closed path into the two halves of the frame.
  canvas.Pen()->SetColor(bottom_right);
  canvas.LineTo(r, b);
  canvas.LineTo(l, b);
}

}  // namespace

// ---- TgPlotToolBarButton ----

TgPlotToolBarButton::TgPlotToolBarButton(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotButton(owner, hooks) {}

const ClassInfo& TgPlotToolBarButton::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgPlotToolBarButton>("TgPlotToolBarButton").Build();
  return info;
}

void TgPlotToolBarButton::SetSmall(bool value) {
  if (value == small_) return;
  small_ = value;
  // -1 makes DrawButton load the image again, now in the other size. The old index would refer to
  // a list that SetSmallButtons has emptied.
  image_index_ = -1;
}

void TgPlotToolBarButton::MouseHover(const TgPlotMouseRecord& mouse, TgPlotHintRecord& hint) {
  // The button becomes hot even if it is a separator; a separator merely leaves the hint
  // untouched.
  MouseMoveHot();
  if (separator_) return;
  hint.text = Translate(hint_);
  hint.left = ButtonRect().left;
  hint.top = ButtonRect().bottom + 3;
}

void TgPlotToolBarButton::MouseMoveHot() {
  if (hot_) return;
  hot_ = true;
  // DrawButton looks at the hot state for flat buttons only, so the others need no repaint here.
  if (flat_ && OnInvalidate) OnInvalidate(this);
}

void TgPlotToolBarButton::MouseLeave() {
  if (!hot_) return;
  hot_ = false;
  if (OnInvalidate) OnInvalidate(this);
}

// ---- TgPlotToolBar ----

TgPlotToolBar::TgPlotToolBar(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotLayoutObject(owner, hooks), image_list_(std::make_unique<pf::TImageList>()) {
  // The list starts with the size of the large images; SetSmallButtons switches it to 16.
  image_list_->SetWidth(24);
  image_list_->SetHeight(24);
  for (int i = 0; i < kButtonCount; ++i) {
    const ButtonRow& row = kRows[i];
    // The button gets empty hooks rather than those of the toolbar, and the links set below
    // connect it to the toolbar.
    auto button = std::make_unique<TgPlotToolBarButton>(owner, TgPlotObjectHooks{});
    // The links may keep this pointer: the button itself stays where it is when the unique_ptr
    // moves into the vector or the vector grows.
    TgPlotToolBarButton* b = button.get();
    b->SetSeparator(row.hint[0] == '\0');
    b->SetHint(row.hint);
    b->SetImageNames(row.image, row.small_image);
    b->SetGroupIndex(row.group);
    b->OnInvalidate = TgPlotNotifyLink([this](pf::TObject*) { RepaintNow(); });
    if (!b->Separator()) {
      b->OnClick = TgPlotNotifyLink([this, b](pf::TObject*) { ButtonClicked(b); });
      b->OnGroupClick = TgPlotNotifyLink([this, b](pf::TObject*) { GroupClicked(b); });
    }
    buttons_.push_back(std::move(button));
  }
  // These two hang on the down state, not on the click, so a change made from code, as in Resume,
  // has the same effect as one made by the user.
  buttons_[kCursor]->OnDownChange = TgPlotNotifyLink([this](pf::TObject*) { CursorDownChanged(); });
  buttons_[kSelect]->OnDownChange = TgPlotNotifyLink([this](pf::TObject*) { SelectDownChanged(); });
  buttons_[kScroll]->SetDown(true);
  // Set on the button directly and not through Show, which would report a change in the middle of
  // construction.
  buttons_[kSelect]->SetVisible(false);
  SetHorizontal(true);
}

TgPlotToolBar::~TgPlotToolBar() {
  // Reported while the buttons and the toolbar part of the object still exist; once this body has
  // ended the members are destroyed and only the base object is left.
  ReportRemoval();
  hot_button_ = nullptr;
  mouse_target_ = nullptr;
}

const ClassInfo& TgPlotToolBar::StaticClass() {
  using B = TgPlotToolBar;
  // Built once, at the first call. The visibility of the buttons is marked as not stored and so
  // stays out of a form, while the last four properties are written when they differ from their
  // defaults.
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotToolBar")
          .Property("ShowResumeButton", &B::ShowResumeButton, &B::SetShowResumeButton)
          .Stored(false)
          .Property("ShowPauseButton", &B::ShowPauseButton, &B::SetShowPauseButton)
          .Stored(false)
          .Property("ShowAxesModeButtons", &B::ShowAxesModeButtons, &B::SetShowAxesModeButtons)
          .Stored(false)
          .Property("ShowZoomInOutButtons", &B::ShowZoomInOutButtons,
                    &B::SetShowZoomInOutButtons)
          .Stored(false)
          .Property("ShowSelectButton", &B::ShowSelectButton, &B::SetShowSelectButton)
          .Stored(false)
          .Property("ShowZoomBoxButton", &B::ShowZoomBoxButton, &B::SetShowZoomBoxButton)
          .Stored(false)
          .Property("ShowCursorButton", &B::ShowCursorButton, &B::SetShowCursorButton)
          .Stored(false)
          .Property("ShowEditButton", &B::ShowEditButton, &B::SetShowEditButton)
          .Stored(false)
          .Property("ShowCopyButton", &B::ShowCopyButton, &B::SetShowCopyButton)
          .Stored(false)
          .Property("ShowSaveButton", &B::ShowSaveButton, &B::SetShowSaveButton)
          .Stored(false)
          .Property("ShowPrintButton", &B::ShowPrintButton, &B::SetShowPrintButton)
          .Stored(false)
          .Property("ZoomInOutFactor", &B::ZoomInOutFactor, &B::SetZoomInOutFactor)
          .Default(2.0)
          .Property("FlatBorder", &B::FlatBorder, &B::SetFlatBorder)
          .Default(false)
          .Property("FlatButtons", &B::FlatButtons, &B::SetFlatButtons)
          .Default(false)
          .Property("SmallButtons", &B::SmallButtons, &B::SetSmallButtons)
          .Default(false)
          .Build();
  return info;
}

// Null when the owner is not a plot component, so callers have to check the result.
TgPlotComponent* TgPlotToolBar::Plot() const { return dynamic_cast<TgPlotComponent*>(Owner()); }

template <typename F>
void TgPlotToolBar::ForEachAxis(F&& f) const {
  // Visits the X axes first, then the Y axes, and skips objects of these kinds that are not
  // TgPlotAxis. Without a plot or an axis f is not called at all, which UpdateButtonStates uses to
  // detect that there are none.
  TgPlotComponent* plot = Plot();
  if (!plot) return;
  for (TgPlotKind kind : {TgPlotKind::kXAxis, TgPlotKind::kYAxis}) {
    const int count = kind == TgPlotKind::kXAxis ? plot->XAxisCount() : plot->YAxisCount();
    for (int i = 0; i < count; ++i) {
      if (auto* axis = dynamic_cast<TgPlotAxis*>(plot->Object(kind, i))) f(*axis);
    }
  }
}

void TgPlotToolBar::Show(int index, bool value) {
  if (buttons_[index]->Visible() == value) return;
  buttons_[index]->SetVisible(value);
  DoChange();
}

void TgPlotToolBar::SetZoomInOutFactor(double value) {
  // Values below 1 are raised to 1, since they would reverse the two directions: with 0.5, zooming
  // in would use 1 / 0.5 = 2.
  SetDoubleValue(value < 1 ? 1.0 : value, zoom_in_out_factor_, &TgPlotObject::DoChange);
}

void TgPlotToolBar::SetFlatButtons(bool value) {
  if (value == flat_buttons_) return;
  flat_buttons_ = value;
  for (auto& b : buttons_) b->SetFlat(value);
  DoChange();
}

void TgPlotToolBar::SetSmallButtons(bool value) {
  if (value == small_buttons_) return;
  small_buttons_ = value;
  // The loaded images have the wrong size now. Emptying the list and resetting the indexes through
  // SetSmall belong together: an index kept from before would point into an empty list.
  image_list_->Clear();
  image_list_->SetWidth(value ? 16 : 24);
  image_list_->SetHeight(value ? 16 : 24);
  for (auto& b : buttons_) b->SetSmall(value);
  // A layout change and not a plain one, because RequiredThickness goes from 36 to 28 or back.
  DoLayoutChange();
}

// ---- Actions ----

void TgPlotToolBar::Resume() {
  // Pressing Cursor or Select paused the axes, so both are released before tracking starts again;
  // releasing Cursor also hides the data cursors.
  if (CursorDown()) ToggleCursor();
  if (SelectDown()) ToggleSelect();
  if (TgPlotComponent* plot = Plot()) {
    TgPlotObjectManager* objects = plot->ObjectManager();
    // This also drops the selection that CursorDownChanged gave to the first cursor.
    for (int i = 0; i < objects->Count(); ++i) objects->Items(i)->SetUserSelected(false);
  }
  ForEachAxis([](TgPlotAxis& axis) { axis.SetTrackingEnabled(true); });
}

void TgPlotToolBar::Pause() {
  ForEachAxis([](TgPlotAxis& axis) { axis.SetTrackingEnabled(false); });
}

void TgPlotToolBar::Zoom(bool in) {
  // Tracking stops first, otherwise the next data could move the axis away from the range set
  // here.
  Pause();
  const double factor = zoom_in_out_factor_;
  ForEachAxis([in, factor](TgPlotAxis& axis) {
    const bool log = axis.ScaleType() == gpstLog10;
    // On a logarithmic axis the step is -1 or 1 and the factor plays no part. Otherwise, with a
    // factor of 2, it is 0.5 for zooming in and 2 for zooming out.
    const double by = log ? (in ? -1.0 : 1.0) : (in ? 1.0 / factor : factor);
    const TgPlotRange r = ZoomRange({axis.Min(), axis.Span()}, by, axis.ScaleType());
    axis.SetMinSpan(r.Min, r.Span);
  });
}

void TgPlotToolBar::ZoomIn() { Zoom(true); }
void TgPlotToolBar::ZoomOut() { Zoom(false); }

void TgPlotToolBar::ScrollMode() {
  // Both buttons are set outright instead of being toggled, so choosing the active mode again
  // leaves it active.
  buttons_[kScroll]->SetDown(true);
  buttons_[kZoom]->SetDown(false);
}

void TgPlotToolBar::ZoomMode() {
  buttons_[kZoom]->SetDown(true);
  buttons_[kScroll]->SetDown(false);
}

void TgPlotToolBar::ToggleSelect() {
  buttons_[kSelect]->SetDown(!SelectDown());
  // Zoom Box goes up whichever way Select changed, so the two are not down together.
  buttons_[kZoomBox]->SetDown(false);
}

void TgPlotToolBar::ToggleZoomBox() {
  buttons_[kSelect]->SetDown(false);
  buttons_[kZoomBox]->SetDown(!ZoomBoxDown());
}

void TgPlotToolBar::ToggleCursor() { buttons_[kCursor]->SetDown(!CursorDown()); }

void TgPlotToolBar::CursorDownChanged() {
  TgPlotComponent* plot = Plot();
  if (!plot) return;
  const bool down = CursorDown();
  const int count = plot->DataCursorCount();
  // Visibility follows the button in both directions; the pause and the selection below belong to
  // pressing only.
  for (int i = 0; i < count; ++i) plot->Object(TgPlotKind::kDataCursor, i)->SetVisible(down);
  if (!down) return;
  Pause();
  // Without a cursor, index 0 would be out of range.
  if (count > 0) plot->Object(TgPlotKind::kDataCursor, 0)->SetUserSelected(true);
}

void TgPlotToolBar::SelectDownChanged() {
  // Releasing Select does not restart tracking; the axes stay paused until something like Resume
  // enables them.
  if (SelectDown()) Pause();
}

void TgPlotToolBar::GroupClicked(TgPlotToolBarButton* button) {
  for (auto& b : buttons_) {
    // The clicked button keeps its own state and only its group is released: a click on Zoom
    // raises Scroll, as both have group 2.
    if (b.get() != button && b->GroupIndex() == button->GroupIndex()) b->SetDown(false);
  }
}

void TgPlotToolBar::ButtonClicked(TgPlotToolBarButton* button) {
  const int index = [&] {
    for (int i = 0; i < kButtonCount; ++i) {
      if (buttons_[i].get() == button) return i;
    }
    // A button that is not in the row gives -1 and ends in the default case without an action.
    return -1;
  }();
  switch (index) {
    case kResume: Resume(); break;
    case kPause: Pause(); break;
    case kScroll: ScrollMode(); break;
    case kZoom: ZoomMode(); break;
    case kZoomOut: ZoomOut(); break;
    case kZoomIn: ZoomIn(); break;
    case kSelect: ToggleSelect(); break;
    case kZoomBox: ToggleZoomBox(); break;
    case kCursor: ToggleCursor(); break;
    case kEdit:
      if (TgPlotComponent* plot = Plot()) plot->MasterManager()->ShowEditor();
      break;
    case kCopy:
      if (TgPlotComponent* plot = Plot()) plot->CopyToClipboard();
      break;
    case kSave:
      if (TgPlotComponent* plot = Plot()) plot->SaveImageDialog();
      break;
    case kPrint:
      if (TgPlotComponent* plot = Plot()) plot->PrintPlot();
      break;
    default: break;
  }
  // Repaints after whatever action ran, since the down states may have changed even when the plot
  // did not.
  RepaintNow();
}

// ---- States, layout and drawing ----

void TgPlotToolBar::UpdateButtonStates() {
  auto either = [this](int a, int b) { return Shown(a) || Shown(b); };
  // kPause + 1 is the separator after Resume and Pause. It goes when both are hidden, so that no
  // gap is left for an empty group.
  buttons_[kPause + 1]->SetVisible(either(kResume, kPause));
  buttons_[kZoom + 1]->SetVisible(either(kScroll, kZoom));
  buttons_[kZoomIn + 1]->SetVisible(either(kZoomOut, kZoomIn));
  buttons_[kCursor + 1]->SetVisible(either(kZoomBox, kCursor));
  buttons_[kEdit + 1]->SetVisible(Shown(kEdit));
  bool any_off = false;
  bool all_off = true;
  bool any_axis = false;
  ForEachAxis([&](TgPlotAxis& axis) {
    any_axis = true;
    if (axis.TrackingEnabled()) {
      all_off = false;
    } else {
      any_off = true;
    }
  });
  // Resume needs a paused axis and Pause a tracking one. With one of each both are enabled; with
  // all tracking only Pause is. Without axes Resume is disabled and Pause stays enabled.
  buttons_[kResume]->SetEnabled(any_off);
  buttons_[kPause]->SetEnabled(any_axis ? !all_off : true);
}

void TgPlotToolBar::PlaceButtons() {
  const TgPlotLayoutRect& d = DrawRect();
  const int32_t s = ButtonSize();
  int32_t x = d.left + 3;
  const int32_t y = d.top + 3;
  for (auto& b : buttons_) {
    // A hidden button takes no room and keeps its old rectangle, which is why GetMouseTarget has
    // to test visibility too.
    if (!b->Visible()) continue;
    const int32_t w = b->Separator() ? kSeparatorWidth : s;
    b->SetButtonRect({x, y, x + w, y + s});
    // With d.left = 0 and a size of 30, two buttons and a separator start at 3, 33 and 63, and the
    // next button at 73.
    x += w;
  }
}

int32_t TgPlotToolBar::RequiredThickness(pf::TCanvas&) { return small_buttons_ ? 28 : 36; }

void TgPlotToolBar::Draw(pf::TCanvas& canvas, pf::TColor) {
  if (!Visible()) return;
  // Has to come before PlaceButtons, because the visibility of the separators decides where the
  // buttons after them go.
  UpdateButtonStates();
  const TgPlotLayoutRect& d = DrawRect();
  const pf::TRect r{d.left, d.top, d.right, d.bottom + 1};
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(pf::clBtnFace);
  canvas.FillRect(r);
  if (!flat_border_) DrawBevelFrame(canvas, r, 1);
  PlaceButtons();
  for (auto& b : buttons_) {
    if (b->Visible()) DrawButton(canvas, *b);
  }
}

void TgPlotToolBar::DrawButton(pf::TCanvas& canvas, TgPlotToolBarButton& button) {
  if (button.Separator()) return;
  // A negative index means not loaded yet. If it is still negative after loading, the drawing
  // below is skipped and the next draw tries again.
  if (button.ImageIndex() < 0) {
    pf::TBitmap bitmap;
    bitmap.LoadFromResourceName(button.ImageName());
    button.SetImageIndex(image_list_->AddMasked(&bitmap, kImageKey));
  }
  const pf::TRect& r = button.ButtonRect();
  // A button looks pressed both while it is latched down and while the mouse holds it.
  const bool pressed = button.Down() || button.MouseIsDown();
  canvas.Brush()->SetStyle(pf::bsSolid);
  if (button.Flat()) {
    if (pressed && !button.Hot()) {
      canvas.Brush()->SetColor(kPressedFace);
      canvas.FillRect(r);
    }
    if (button.Enabled()) {
      if (pressed) {
        // The same frame with its colours swapped looks sunken here and raised for a hot button. A
        // flat button that is neither pressed nor hot gets no frame.
        ThinFrame(canvas, r, pf::clBtnShadow, pf::clBtnHighlight);
      } else if (button.Hot()) {
        ThinFrame(canvas, r, pf::clBtnHighlight, pf::clBtnShadow);
      }
    }
  } else if (pressed) {
    canvas.Brush()->SetColor(kPressedFace);
    canvas.FillRect(r);
    DrawBevelFrame(canvas, r, 0);
  } else {
    DrawBevelFrame(canvas, r, 1);
  }
  const int32_t shift = pressed ? 1 : 0;
  // Centres the image and moves it one pixel when pressed: from 3 to 33 with a width of 24 it
  // starts at (3 + 33 - 24) / 2 = 6, or at 7 when pressed.
  const int32_t x = (r.left + r.right - image_list_->Width()) / 2 + shift;
  const int32_t y = (r.top + r.bottom - image_list_->Height()) / 2 + shift;
  if (button.ImageIndex() >= 0) {
    image_list_->Draw(&canvas, x, y, button.ImageIndex(), button.Enabled());
  }
}

TgPlotObject* TgPlotToolBar::GetMouseTarget(int32_t x, int32_t y) {
  // The toolbar itself is the target wherever no visible button is hit.
  mouse_target_ = this;
  TgPlotToolBarButton* hit = nullptr;
  for (auto& b : buttons_) {
    if (b->Visible() && pf::PtInRect(b->ButtonRect(), pf::Point(x, y))) {
      hit = b.get();
      break;
    }
  }
  // Moving from one button to the next does not leave the toolbar, so the old button is told here.
  // Comparing with hit keeps a button hot while the mouse moves within it.
  if (hot_button_ && hot_button_ != hit) hot_button_->MouseLeave();
  hot_button_ = hit;
  if (hit) mouse_target_ = hit;
  return mouse_target_;
}

void TgPlotToolBar::MouseLeave() {
  if (hot_button_) hot_button_->MouseLeave();
  hot_button_ = nullptr;
}

void TgPlotToolBar::ObjectSelected(TgPlotObject* object) {
  // Selecting another object ends the toolbar's selection; the test against this keeps it from
  // undoing its own.
  if (object != this && UserSelected()) SetUserSelected(false);
}

void TgPlotToolBar::BuildPopupMenu(pf::TPopupMenu* popup_menu) {
  TgPlotObject::BuildPopupMenu(popup_menu);
  AddEditMenuItem(popup_menu);
}

}  // namespace brindle
