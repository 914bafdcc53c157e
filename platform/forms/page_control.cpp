/*
 * Keeps three things in step for a tabbed control: the page order in pages_, the showing page in
 * active_, and each sheet's pointer back to its control. A sheet joins and leaves through its
 * SetParent, which calls InsertPage and RemovePage. Mouse and keyboard input goes through
 * UserSelect, which asks OnChanging, calls SetActivePage and then fires OnChange; code calls
 * SetActivePage directly. Tab positions count visible tabs while page positions count all pages,
 * so the two differ once a tab is hidden. Tab rectangles are not stored but measured from the
 * captions on demand.
 */
#include "platform/forms/page_control.h"

#include <algorithm>

#include "platform/forms/class_builder.h"
#include "platform/forms/control_drawing.h"
#include "platform/window/keyboard.h"

namespace platform::forms {
namespace {

constexpr int32_t kTabPadX = 6;  // text to tab edge, each side
constexpr int32_t kFrame = 2;    // the pages' frame, each side

int32_t TextWidthOf(TFont* font, std::string_view text) {
  return text.empty() ? 0 : MeasureText(font, text).cx;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TTabSheet.

const ClassInfo& TTabSheet::StaticClass() {
  using S = TTabSheet;
  // The default declared for TabVisible has to agree with the initial value of tab_visible_.
  static const ClassInfo& info = ClassBuilder<S>("TTabSheet")
                                     .Republish("ParentColor")
                                     .NoDefault()
                                     .Property("TabVisible", &S::TabVisible, &S::SetTabVisible)
                                     .Default(true)
                                     .Build();
  return info;
}

TTabSheet::TTabSheet(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  SetParentColor(true);
  // A new sheet starts hidden; SetActivePage shows it when its turn comes.
  SetVisible(false);
}

TTabSheet::~TTabSheet() {
  // Without this the control would keep a dangling pointer in pages_ and perhaps in active_.
  if (page_control_ != nullptr) page_control_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* control) { SetParent(control); }

void TTabSheet::SetParent(TWinControl* parent) {
  if (page_control_ != nullptr && parent != page_control_) {
    TPageControl* old = page_control_;
    // The link is cut before RemovePage runs, so the sheet already counts as belonging to no page
    // control while the old one picks its next page.
    page_control_ = nullptr;
    old->RemovePage(this);
  }
  TCustomControl::SetParent(parent);
  auto* pages = parent != nullptr && parent->InheritsFrom(TPageControl::StaticClass())
                    ? static_cast<TPageControl*>(parent)
                    : nullptr;
  if (pages != nullptr && pages != page_control_) {
    // The link must be set before InsertPage, because SetActivePage ignores a page whose
    // PageControl is another. Setting the same parent again does not get here, so a sheet is not
    // listed twice.
    page_control_ = pages;
    pages->InsertPage(this);
  }
}

int32_t TTabSheet::PageIndex() const {
  if (page_control_ == nullptr) return -1;
  const auto& p = page_control_->pages_;
  return static_cast<int32_t>(std::find(p.begin(), p.end(), this) - p.begin());
}

void TTabSheet::SetPageIndex(int32_t index) {
  if (page_control_ == nullptr) return;
  auto& p = page_control_->pages_;
  // The upper limit is the last position, size - 1. That is also the length of the list once this
  // page is erased, so the insertion point stays valid: with 3 pages, index 9 becomes 2 and the
  // page goes to the end.
  index = std::clamp(index, 0, static_cast<int32_t>(p.size()) - 1);
  std::erase(p, this);
  p.insert(p.begin() + index, this);
  page_control_->Invalidate();
}

void TTabSheet::SetTabVisible(bool v) {
  if (v == tab_visible_) return;
  tab_visible_ = v;
  if (page_control_ == nullptr) return;
  // A page whose tab goes leaves the showing place to the next one.
  if (!v && page_control_->active_ == this)
    page_control_->SetActivePage(page_control_->FindNextPage(this, true));
  page_control_->Invalidate();
}

int32_t TTabSheet::TabIndex() const {
  if (page_control_ == nullptr || !tab_visible_) return -1;
  const std::vector<TTabSheet*> tabs = page_control_->VisibleTabs();
  return static_cast<int32_t>(std::find(tabs.begin(), tabs.end(), this) - tabs.begin());
}

// ---------------------------------------------------------------------------------------
// TPageControl.

const ClassInfo& TPageControl::StaticClass() {
  using P = TPageControl;
  static const ClassInfo& info = ClassBuilder<P>("TPageControl")
                                     .Republish("Color")
                                     .NoDefault()
                                     .Property("ActivePage", &P::ActivePage, &P::SetActivePage)
                                     .Property("TabStop", &P::TabStop, &P::SetTabStop)
                                     .Default(true)
                                     .Property("OnChange", &P::OnChange, &P::OnChange)
                                     .Property("OnChanging", &P::OnChanging, &P::OnChanging)
                                     .Build();
  return info;
}

TPageControl::TPageControl(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  SetColor(clBtnFace);
  SetTabStop(true);
  SetBounds(Left(), Top(), 289, 193);
}

TPageControl::~TPageControl() {
  // Sheets can outlive the control; with the link cleared, their destructors no longer call
  // RemovePage on it.
  for (TTabSheet* p : pages_) p->page_control_ = nullptr;
  pages_.clear();
  active_ = nullptr;
}

void TPageControl::InsertPage(TTabSheet* page) {
  pages_.push_back(page);
  // The page is already in pages_, so this alignment sizes it too; r is a scratch copy that
  // AlignControls may shrink.
  TRect r = ClientRect();
  AlignControls(page, r);
  if (active_ == nullptr && page->TabVisible()) SetActivePage(page);
  Invalidate();
}

void TPageControl::RemovePage(TTabSheet* page) {
  // The successor is looked up before the erase, while the page's position is still known.
  // FindNextPage can answer with the page itself when no other tab is visible, and that case
  // becomes null below.
  TTabSheet* next = active_ == page ? FindNextPage(page, true) : active_;
  std::erase(pages_, page);
  if (next == page) next = nullptr;
  if (active_ == page) {
    // Clearing active_ first keeps SetActivePage from hiding the departing page, which may be
    // moving to another parent or being destroyed.
    active_ = nullptr;
    SetActivePage(next);
  }
  Invalidate();
}

std::vector<TTabSheet*> TPageControl::VisibleTabs() const {
  std::vector<TTabSheet*> tabs;
  for (TTabSheet* p : pages_)
    if (p->TabVisible()) tabs.push_back(p);
  return tabs;
}

void TPageControl::SetActivePage(TTabSheet* page) {
  if (page != nullptr && page->PageControl() != this) return;
  if (page == active_) return;
  TTabSheet* old = active_;
  // The new page is shown and raised before the old one is hidden, so the area is not left bare in
  // between.
  active_ = page;
  if (page != nullptr) {
    page->SetVisible(true);
    page->BringToFront();
  }
  if (old != nullptr) old->SetVisible(false);
  Invalidate();
}

void TPageControl::SetActivePageIndex(int32_t index) {
  // An index out of range leaves no page showing.
  SetActivePage(index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)] : nullptr);
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* current, bool go_forward) const {
  const int32_t n = PageCount();
  if (n == 0) return nullptr;
  auto it = std::find(pages_.begin(), pages_.end(), current);
  // When current is not among the pages, the start is chosen so that the first step lands on page
  // 0 going forward or on page n - 1 going backward.
  int32_t start =
      it == pages_.end() ? (go_forward ? n - 1 : 0) : static_cast<int32_t>(it - pages_.begin());
  for (int32_t step = 1; step <= n; ++step) {
    // The remainder of a negative number is negative in C++, hence the added n: with 3 pages, one
    // step back from 0 gives (-1 + 3) % 3 = 2.
    const int32_t i = ((start + (go_forward ? step : -step)) % n + n) % n;
    TTabSheet* p = pages_[static_cast<size_t>(i)];
    if (p->TabVisible() && p != current) return p;
  }
  return current != nullptr && current->TabVisible() && it != pages_.end() ? current : nullptr;
}

bool TPageControl::UserSelect(TTabSheet* page) {
  // No event fires when there is nowhere to go or the page already shows, which covers
  // SelectNextPage with a single visible tab.
  if (page == nullptr || page == active_) return false;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return false;
  SetActivePage(page);
  if (OnChange) OnChange(this);
  return true;
}

void TPageControl::SelectNextPage(bool go_forward) {
  UserSelect(FindNextPage(active_, go_forward));
}

int32_t TPageControl::TabHeight() const { return MeasureText(Font(), "Wq").cy + 6; }

TRect TPageControl::TabRect(int32_t tab_index) const {
  const std::vector<TTabSheet*> tabs = VisibleTabs();
  if (tab_index < 0 || tab_index >= static_cast<int32_t>(tabs.size())) return {};
  // Tabs are laid end to end from x 2, each as wide as its caption without the hotkey mark plus
  // 12. Captions 20 and 30 px wide give tabs 2 to 34 and 34 to 76.
  int32_t x = 2;
  for (int32_t i = 0; i < tab_index; ++i)
    x += TextWidthOf(Font(), StripHotkey(tabs[static_cast<size_t>(i)]->Caption())) + 2 * kTabPadX;
  const int32_t w =
      TextWidthOf(Font(), StripHotkey(tabs[static_cast<size_t>(tab_index)]->Caption())) +
      2 * kTabPadX;
  return {x, 0, x + w, TabHeight()};
}

int32_t TPageControl::IndexOfTabAt(int32_t x, int32_t y) const {
  const int32_t count = static_cast<int32_t>(VisibleTabs().size());
  for (int32_t i = 0; i < count; ++i)
    if (PtInRect(TabRect(i), {x, y})) return i;
  return -1;
}

TRect TPageControl::DisplayRect() const {
  const TRect r = ClientRect();
  // The limits keep the rectangle from turning inside out in a very small control. A client area
  // of 289 x 193 with tabs 19 high gives 2, 21, 287, 191.
  const int32_t top = std::min(TabHeight() + kFrame, r.bottom);
  return {r.left + kFrame, top, std::max(r.right - kFrame, r.left + kFrame),
          std::max(r.bottom - kFrame, top)};
}

void TPageControl::AlignControls(TControl* control, TRect& rect) {
  // Every page fills the pages' area, whether it shows or not.
  const TRect area = DisplayRect();
  for (TTabSheet* p : pages_) p->SetBoundsRect(area);
  rect = gdi::Intersect(rect, area);
  TCustomControl::AlignControls(control, rect);
}

void TPageControl::KeyDown(uint16_t& key, TShiftState shift) {
  // The base goes first and receives key by reference, so a key it sets to 0 turns no page here.
  TCustomControl::KeyDown(key, shift);
  if (key == window::kVkTab && shift.Contains(ssCtrl)) {
    SelectNextPage(!shift.Contains(ssShift));
    key = 0;
  } else if (key == window::kVkLeft || key == window::kVkRight) {
    SelectNextPage(key == window::kVkRight);
    key = 0;
  }
}

void TPageControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  const int32_t tab = IndexOfTabAt(x, y);
  if (tab < 0) return;
  // tab counts visible tabs, so it indexes VisibleTabs and not pages_: with page 0 hidden, tab 0
  // is page 1.
  UserSelect(VisibleTabs()[static_cast<size_t>(tab)]);
  // Focus is taken even if the page did not change or OnChanging refused.
  if (CanFocus() && ParentForm() != nullptr) SetFocus();
}

void TPageControl::GetChildren(const GetChildProc& proc, TComponent* root) {
  // Pages first, in page order, so that reading puts them back in it.
  for (TTabSheet* p : pages_)
    if (p->Owner() == root) proc(p);
  // The remaining children follow; pages are skipped here or they would be handed out twice.
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (std::find(pages_.begin(), pages_.end(), c) == pages_.end() && c->Owner() == root) proc(c);
  }
}

void TPageControl::Paint() {
  TCanvas* c = Canvas();
  const TRect whole = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(whole);
  const int32_t tab_h = TabHeight();
  // The pages' frame, raised.
  TRect frame{whole.left, tab_h, whole.right, whole.bottom};
  DrawBevel(c, frame, true);
  const std::vector<TTabSheet*> tabs = VisibleTabs();
  for (size_t i = 0; i < tabs.size(); ++i) {
    TRect r = TabRect(static_cast<int32_t>(i));
    const bool active = tabs[i] == active_;
    // The active tab stands two pixels higher and joins the frame.
    if (!active) r.top += 2;
    c->Brush()->SetColor(Color());
    // The bottom edge is exclusive, so the extra pixel lets the active tab cover the frame's line
    // at tab_h, while other tabs leave that line standing.
    c->FillRect({r.left, r.top, r.right, tab_h + (active ? 1 : 0)});
    c->Pen()->SetColor(clBtnHighlight);
    c->MoveTo(r.left, tab_h);
    c->LineTo(r.left, r.top);
    c->LineTo(r.right - 1, r.top);
    c->Pen()->SetColor(clBtnShadow);
    c->LineTo(r.right - 1, tab_h);
    c->Font()->SetColor(Enabled() ? Font()->Color() : clGrayText);
    c->Brush()->SetStyle(bsClear);
    const std::string text = StripHotkey(tabs[i]->Caption());
    // With a text height of tab_h - 6, the text starts at y 3 in the active tab and at 2 + 4 / 2 =
    // 4 in the others.
    c->TextOut(r.left + kTabPadX, r.top + (tab_h - r.top - c->TextHeight("Wq")) / 2, text);
    c->Brush()->SetStyle(bsSolid);
    if (active && Focused()) c->DrawFocusRect({r.left + 2, r.top + 2, r.right - 2, tab_h - 1});
  }
}

void TPageControl::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_GETDLGCODE:
      // The base answers first and the arrow flag is added to its result; without the flag, dialog
      // navigation could take Left and Right before KeyDown sees them.
      TCustomControl::WndProc(message);
      message.Result |= DLGC_WANTARROWS;
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Paint draws the focus rectangle according to Focused, so gaining or losing focus needs a
      // repaint.
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::WndProc(message);
}

}  // namespace platform::forms
