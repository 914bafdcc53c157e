/*
 * Keeps trees of menu items and shows one as a popup that is drawn here and answered in a nested
 * message loop. TPopupMenu::Popup runs OnPopup, then a PopupLoop on its own stack, which holds one
 * Level per open window. Window messages, input routed from forms and keys end the loop by setting
 * done_, with chosen_ set when an item was picked. A thread-local pointer to the running loop lets
 * RoutePopupInput reach it and lets a dying item have itself forgotten. The chosen item is clicked
 * only after the loop has closed its windows.
 */
#include "platform/forms/menus.h"

#include <algorithm>
#include <memory>

#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"
#include "platform/forms/input_internal.h"
#include "platform/forms/locale_text.h"
#include "platform/forms/text_utils.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace platform::forms {

// ---------------------------------------------------------------------------------------
// Items.

const ClassInfo& TMenuItem::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TMenuItem>("TMenuItem")
          .Property("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption)
          .Default(std::string())
          .Property("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked)
          .Default(false)
          .Property("Default", &TMenuItem::Default, &TMenuItem::SetDefault)
          .Default(false)
          .Property("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled)
          .Default(true)
          .Property("Hint", &TMenuItem::Hint, &TMenuItem::SetHint)
          .Default(std::string())
          .Property("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible)
          .Default(true)
          .Property("OnClick", &TMenuItem::OnClick)
          .Build();
  return info;
}

namespace {
// Declared ahead because ~TMenuItem needs it, while its body needs PopupLoop, which is defined
// further down.
void ForgetShownItem(TMenuItem* item);
}  // namespace

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
  // Comes first, so that a menu on screen drops its pointers to this item before the item is taken
  // apart.
  ForgetShownItem(this);
  // Walks a copy, because a deleted child takes itself out of items_ through Remove. Only children
  // without an owner are deleted; the others are detached and left to their owner.
  for (TMenuItem* item : std::vector<TMenuItem*>(items_)) {
    if (item->Owner() == nullptr) {
      delete item;
    } else {
      // Without this the surviving child's destructor would call Remove on a freed parent.
      item->parent_ = nullptr;
    }
  }
  items_.clear();
  if (parent_) parent_->Remove(this);
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (item == nullptr || item == this) return;
  if (item->parent_) item->parent_->Remove(item);
  // Clamped after the removal above, which may have shortened this very list. With items A, B, C,
  // Insert(3, A) first leaves B, C, so 3 becomes 2 and the result is B, C, A.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  std::erase(items_, item);
  if (item->parent_ == this) item->parent_ = nullptr;
}

void TMenuItem::Clear() {
  // Unlike the destructor, this also deletes items that have an owner. The copy is needed because
  // each destructor erases its item from items_.
  for (TMenuItem* item : std::vector<TMenuItem*>(items_)) delete item;
  items_.clear();
}

TMenuItem* TMenuItem::Find(std::string_view caption) const {
  // Both sides are stripped and upper-cased, so "open" finds "&Open"; with several matches the
  // first wins. Sub-items are not searched.
  const std::string wanted = AnsiUpperCase(StripHotkey(caption));
  for (TMenuItem* item : items_)
    if (AnsiUpperCase(StripHotkey(item->Caption())) == wanted) return item;
  return nullptr;
}

void TMenuItem::Click() {
  if (enabled_ && OnClick) OnClick(this);
}

TComponent* TMenuItem::GetParentComponent() const {
  if (parent_ == nullptr) return nullptr;
  // The root item stands for its menu.
  if (parent_->owner_menu_ != nullptr) return parent_->owner_menu_;
  return parent_;
}

void TMenuItem::ReadState(TReader& reader) {
  if (reader.Parent() != nullptr && reader.Parent() != this) SetParentComponent(reader.Parent());
  TComponent::ReadState(reader);
}

// A menu as parent means its root item, the reverse of GetParentComponent. A parent of another
// kind leaves the item where it is.
void TMenuItem::SetParentComponent(TComponent* parent) {
  if (auto* menu = dynamic_cast<TMenu*>(parent)) {
    menu->Items()->Add(this);
  } else if (auto* item = dynamic_cast<TMenuItem*>(parent)) {
    item->Add(this);
  }
}

// Reports only the items that root owns; with a non-null root, items created without an owner are
// passed over.
void TMenuItem::GetChildren(const GetChildProc& proc, TComponent* root) {
  for (TMenuItem* item : items_)
    if (item->Owner() == root) proc(item);
}

const ClassInfo& TMenu::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TMenu>("TMenu").Build();
  return info;
}

// The root item has no owner, so the menu has to delete it itself.
TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {
  // The root belongs to the menu: GetParentComponent of its items names the menu.
  items_->owner_menu_ = this;
}

TMenu::~TMenu() {
  // The root's destructor also tells a running popup loop that its menu is going, through
  // ForgetShownItem.
  delete items_;
}

void TMenu::GetChildren(const GetChildProc& proc, TComponent* root) {
  items_->GetChildren(proc, root);
}

// ---------------------------------------------------------------------------------------
// The popup's loop.

namespace {

constexpr int32_t kItemHeight = 19;
constexpr int32_t kLineHeight = 9;
// Leaves a column left of the captions for the check mark.
constexpr int32_t kTextLeft = 20;

PopupShownHook& ShownHook() {
  static PopupShownHook hook;
  return hook;
}
PopupClosedHook& ClosedHook() {
  static PopupClosedHook hook;
  return hook;
}

// One showing of a popup menu, from its first window to the answer. It owns the windows' levels
// but neither the menu nor the items, which handlers may free while it runs; Forget keeps its
// pointers valid.
class PopupLoop {
 public:
  explicit PopupLoop(TPopupMenu* menu) : menu_(menu), root_(menu->Items()) {}

  TMenuItem* Run(int32_t x, int32_t y) {
    // Set before Open, because the shown hook runs inside Open and whatever it frees must already
    // reach Forget. Each way out of Run restores the former pointer.
    TPopupLoopScope scope(this);
    if (!Open(menu_->Items(), x, y)) return nullptr;
    while (!done_) {
      // One message at a time, so done_ is checked between messages. When none was processed, the
      // GTK backend can still bring input, so its events are pumped and the loop goes on.
      if (Application().ProcessMessage()) continue;
      if (window::CurrentBackend() == window::Backend::kGtk) {
        window::PumpEvents(true);
        continue;
      }
      // Headless, nothing else can answer the menu.
      done_ = true;
    }
    // Keeps level 0 in the list: its view is still handed to the closed hook after its window is
    // destroyed.
    CloseBeyond(0);
    window::DestroyWindow(levels_[0]->view.window);
    if (ClosedHook()) ClosedHook()(levels_[0]->view, chosen_);
    // Read after the hook, so an item that the hook freed comes back as null instead of a dangling
    // pointer.
    return chosen_;
  }

  // Input that reached a form's window while the menu shows.
  bool Route(TMessage& m) {
    switch (m.Msg) {
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
        done_ = true;  // a press elsewhere dismisses it
        return true;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
      case WM_CHAR:
      case WM_SYSCHAR:
        KeyProc(m);
        return true;
      // Reported as handled though nothing is done, so these moves and releases are used up while
      // the menu shows.
      case WM_MOUSEMOVE:
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_KEYUP:
      case WM_SYSKEYUP:
        return true;
      default:
        return false;
    }
  }

  void Cancel() { done_ = true; }

  // An item is being freed (the menu's root item when the menu goes): from now on it is
  // neither shown nor answered, and a menu that showed it closes.
  void Forget(TMenuItem* item) {
    bool shown = item == root_ || item == chosen_;
    // The root goes only with its menu, so menu_ and the views' menu pointers must not be used any
    // more.
    if (item == root_) menu_ = nullptr;
    if (item == chosen_) chosen_ = nullptr;
    for (const auto& level : levels_) {
      PopupView& view = level->view;
      if (menu_ == nullptr) view.menu = nullptr;
      if (view.parent == item) {
        view.parent = nullptr;
        shown = true;
      }
      // Backwards, so that erasing does not shift indexes still to be visited. items and rects run
      // in parallel and must lose the same entry.
      for (size_t i = view.items.size(); i-- > 0;) {
        if (view.items[i] != item) continue;
        view.items.erase(view.items.begin() + static_cast<std::ptrdiff_t>(i));
        view.rects.erase(view.rects.begin() + static_cast<std::ptrdiff_t>(i));
        // Keeps the selection on the same item: with row 3 selected, losing row 1 makes it 2, and
        // losing row 3 itself makes it -1, which the next test leaves alone.
        if (level->selected == static_cast<int>(i)) level->selected = -1;
        if (level->selected > static_cast<int>(i)) --level->selected;
        shown = true;
      }
    }
    // An item that was neither shown nor chosen goes without closing the menu.
    if (shown) done_ = true;
  }

  struct TPopupLoopScope {
    explicit TPopupLoopScope(PopupLoop* loop) : outer(current) { current = loop; }
    ~TPopupLoopScope() { current = outer; }
    PopupLoop* outer;
  };
  static thread_local PopupLoop* current;

 private:
  // One shown menu: the top one, or a sub-menu beside an item of the one before it.
  struct Level {
    PopupView view;
    int32_t x = 0, y = 0;  // screen position
    int32_t width = 0, height = 0;
    // Index into view.items; -1 when nothing is selected.
    int selected = -1;
  };

  // Hidden sub-items do not count, so an item that has only those is an answer and not a sub-menu.
  static bool HasSubItems(const TMenuItem* item) {
    for (int i = 0; i < item->Count(); ++i)
      if (item->Items(i)->Visible()) return true;
    return false;
  }

  // Shows the visible items of parent at (x, y) as the next level.
  bool Open(TMenuItem* parent, int32_t x, int32_t y) {
    // The menu may have been freed while the loop was running.
    if (menu_ == nullptr) return false;
    auto level = std::make_unique<Level>();
    level->view.menu = menu_;
    level->view.parent = parent == menu_->Items() ? nullptr : parent;
    level->view.depth = static_cast<int>(levels_.size());
    for (int i = 0; i < parent->Count(); ++i)
      if (parent->Items(i)->Visible()) level->view.items.push_back(parent->Items(i));
    if (level->view.items.empty()) return false;
    level->x = x;
    level->y = y;
    // Must precede the window's creation, which needs the computed size.
    Layout(*level);
    level->view.window = window::CreateFloatingWindow(window::FloatingKind::kPopup, x, y,
                                                      level->width, level->height);
    if (level->view.window == 0) return false;
    // The window procedure captures the index, not the Level: a message that arrives after the
    // level closed is then recognised by its depth, without touching freed memory.
    const size_t index = levels_.size();
    window::SetWindowProc(level->view.window,
                          MakeObjectInstance([this, index](TMessage& m) { WndProc(index, m); }));
    // Added before painting and before the hook, so that input the hook sends finds the level in
    // place.
    levels_.push_back(std::move(level));
    Paint(*levels_.back());
    if (ShownHook()) ShownHook()(levels_.back()->view);
    return true;
  }

  // Closes every sub-menu deeper than depth.
  void CloseBeyond(size_t depth) {
    // Closes from the deepest up and leaves depth + 1 levels, so level 0 always stays.
    while (levels_.size() > depth + 1) {
      window::DestroyWindow(levels_.back()->view.window);
      levels_.pop_back();
    }
  }

  // Opens the sub-menu of item i of level depth beside it, unless it already shows.
  bool OpenSub(size_t depth, int i) {
    Level& level = *levels_[depth];
    TMenuItem* item = level.view.items[static_cast<size_t>(i)];
    // Keeps a sub-menu that already shows; otherwise each mouse move over its item would close and
    // reopen it.
    if (levels_.size() > depth + 1 && levels_[depth + 1]->view.parent == item) return true;
    CloseBeyond(depth);
    if (!item->Enabled() || !HasSubItems(item)) return false;
    const TRect r = level.view.rects[static_cast<size_t>(i)];
    // Overlaps the parent's right edge by 3 pixels and lines the first row up with the item. For a
    // menu at (100, 50), 120 wide, and an item whose top is 22, the sub-menu opens at (217, 69);
    // its own first row starts 3 lower, at 72, which is 50 + 22.
    return Open(item, level.x + level.width - 3, level.y + r.top - 3);
  }

  void Layout(Level& level) {
    // Lends a canvas for measuring text, as the window does not exist yet.
    TBitmap probe;
    probe.SetSize(1, 1);
    int32_t text = 0;
    for (TMenuItem* item : level.view.items) {
      if (!item->IsLine())
        text = std::max(text, probe.Canvas()->TextExtent(StripHotkey(item->Caption())).cx);
    }
    level.width = kTextLeft + text + 24;
    int32_t y = 3;
    for (TMenuItem* item : level.view.items) {
      const int32_t h = item->IsLine() ? kLineHeight : kItemHeight;
      // Rows are stacked from 3 without gaps: an item, a line and an item take 3 to 22, 22 to 31
      // and 31 to 50, which makes the window 53 high.
      level.view.rects.push_back({3, y, level.width - 3, y + h});
      y += h;
    }
    level.height = y + 3;
  }

  // Accepts any index, so callers can pass the -1 of ItemAt or of an empty selection unchecked.
  static bool Selectable(const Level& level, int i) {
    return i >= 0 && i < static_cast<int>(level.view.items.size()) &&
           !level.view.items[static_cast<size_t>(i)]->IsLine() &&
           level.view.items[static_cast<size_t>(i)]->Enabled();
  }

  static int ItemAt(const Level& level, TPoint p) {
    for (size_t i = 0; i < level.view.rects.size(); ++i)
      if (PtInRect(level.view.rects[i], p)) return static_cast<int>(i);
    return -1;
  }

  // An item with sub-items opens them; any other is the answer.
  void Choose(size_t depth, int i) {
    if (!Selectable(*levels_[depth], i)) return;
    if (OpenSub(depth, i)) return;
    chosen_ = levels_[depth]->view.items[static_cast<size_t>(i)];
    done_ = true;
  }

  void Select(Level& level, int i) {
    if (i == level.selected) return;
    level.selected = i;
    Paint(level);
  }

  // Moves to the next selectable row and wraps around. With 4 rows, down from 3 gives (3 + 1 + 4)
  // % 4 = 0 and up from 0 gives 3; with no selection, down starts at 0 and up at 3. At most n
  // tries are made, so a menu with nothing selectable keeps its selection.
  void Step(Level& level, int direction) {
    const int n = static_cast<int>(level.view.items.size());
    int i = level.selected;
    for (int k = 0; k < n; ++k) {
      i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
      if (Selectable(level, i)) {
        Select(level, i);
        return;
      }
    }
  }

  // Keys go to the deepest menu.
  void KeyProc(TMessage& m) {
    const size_t depth = levels_.size() - 1;
    Level& level = *levels_[depth];
    if (m.Msg == WM_CHAR || m.Msg == WM_SYSCHAR) {
      for (size_t i = 0; i < level.view.items.size(); ++i) {
        // The first matching accelerator ends the search, even when its item is disabled and
        // Choose does nothing.
        if (IsAccel(static_cast<uint32_t>(m.WParam), level.view.items[i]->Caption())) {
          Choose(depth, static_cast<int>(i));
          return;
        }
      }
      return;
    }
    switch (m.WParam) {
      case window::kVkUp: Step(level, -1); break;
      case window::kVkDown: Step(level, 1); break;
      case window::kVkRight:
        // The sub-menu opens without a selection, so one step down picks its first selectable row.
        if (Selectable(level, level.selected) && OpenSub(depth, level.selected))
          Step(*levels_.back(), 1);
        break;
      case window::kVkLeft:
        // Closes the level the key went to and keeps its parent; the top menu ignores Left.
        if (depth > 0) CloseBeyond(depth - 1);
        break;
      case window::kVkReturn: Choose(depth, level.selected); break;
      case window::kVkEscape:
        // Escape closes one sub-menu at a time.
        if (depth > 0) {
          CloseBeyond(depth - 1);
        } else {
          done_ = true;
        }
        break;
      case window::kVkMenu: done_ = true; break;
      default: break;
    }
  }

  void WndProc(size_t depth, TMessage& m) {
    if (depth >= levels_.size()) return;  // a closed sub-menu's last messages
    Level& level = *levels_[depth];
    // Client coordinates are signed 16-bit halves, and a position left of or above the window is
    // negative: a low word of 0xFFFB must read as -5, not 65531.
    const TPoint p{static_cast<int16_t>(m.LParam & 0xFFFF),
                   static_cast<int16_t>((m.LParam >> 16) & 0xFFFF)};
    switch (m.Msg) {
      case WM_MOUSEMOVE: {
        // Separators and disabled rows clear the selection.
        const int i = Selectable(level, ItemAt(level, p)) ? ItemAt(level, p) : -1;
        Select(level, i);
        // Hovering an item shows its sub-menu and closes any other.
        if (i >= 0) {
          // This also closes another item's sub-menu when item i has none, since OpenSub closes
          // deeper levels before it looks for sub-items.
          OpenSub(depth, i);
        } else if (ItemAt(level, p) >= 0) {
          // Only a separator or disabled row closes the sub-menu. On the frame, outside all rows,
          // it stays open, so the pointer can cross the edge towards it.
          CloseBeyond(depth);
        }
        return;
      }
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
        // The release picks the item, with either button; on the frame ItemAt gives -1, which
        // Choose ignores.
        Choose(depth, ItemAt(level, p));
        return;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
      case WM_CHAR:
      case WM_SYSCHAR:
        KeyProc(m);
        return;
      case WM_CANCELMODE:
        done_ = true;
        return;
      case WM_PAINT:
        // Without validation the window would keep asking to be painted.
        window::ValidateRect(level.view.window, nullptr);
        Paint(level);
        return;
      default:
        m.Result = window::DefWindowProc(level.view.window, m.Msg, m.WParam, m.LParam);
        return;
    }
  }

  void Paint(Level& level) {
    // The whole menu is drawn off screen and copied in one go. The format must be 32-bit, as
    // PresentBitmap ignores others.
    TBitmap picture;
    picture.SetPixelFormat(pf32bit);
    picture.SetSize(level.width, level.height);
    TCanvas* c = picture.Canvas();
    c->Brush()->SetColor(clMenu);
    c->FillRect({0, 0, level.width, level.height});
    gdi::Rect frame{0, 0, level.width, level.height};
    gdi::DrawEdge(*c->Handle(), &frame, gdi::kEdgeRaised, gdi::kBfRect);
    for (size_t i = 0; i < level.view.items.size(); ++i) {
      TMenuItem* item = level.view.items[i];
      const TRect r = level.view.rects[i];
      if (item->IsLine()) {
        gdi::Rect line{r.left, r.top + kLineHeight / 2 - 1, r.right, r.top + kLineHeight / 2 + 1};
        gdi::DrawEdge(*c->Handle(), &line, gdi::kEdgeEtched, gdi::kBfTop);
        continue;
      }
      const bool selected = static_cast<int>(i) == level.selected;
      c->Brush()->SetColor(selected ? clHighlight : clMenu);
      c->FillRect(r);
      // Text must not fill its background, or the second pass over a disabled caption would wipe
      // out the first. The solid style is restored at the end of the row for the next fill.
      c->Brush()->SetStyle(bsClear);
      const std::string text = StripHotkey(item->Caption());
      const int32_t ty = r.top + (r.Height() - c->TextExtent(text).cy) / 2;
      if (!item->Enabled()) {
        // A light copy one pixel down and right, with the gray text over it, gives disabled
        // captions their engraved look.
        c->Font()->SetColor(clBtnHighlight);
        c->TextOut(r.left + kTextLeft + 1, ty + 1, text);
        c->Font()->SetColor(clGrayText);
      } else {
        c->Font()->SetColor(selected ? clHighlightText : clMenuText);
      }
      c->TextOut(r.left + kTextLeft, ty, text);
      if (item->Checked()) c->TextOut(r.left + 6, ty, "\xE2\x9C\x93");
      if (HasSubItems(item)) c->TextOut(r.right - 12, ty, "\xE2\x96\xB8");
      c->Brush()->SetStyle(bsSolid);
    }
    PresentBitmap(level.view.window, picture);
  }

  TPopupMenu* menu_;  // null once freed
  // Used only for comparison in Forget, to recognise that the menu itself is going.
  const TMenuItem* const root_;
  // Held by pointer, so references to a Level stay valid when opening a sub-menu grows the vector.
  std::vector<std::unique_ptr<Level>> levels_;
  bool done_ = false;
  TMenuItem* chosen_ = nullptr;
};

thread_local PopupLoop* PopupLoop::current = nullptr;

void ForgetShownItem(TMenuItem* item) {
  if (PopupLoop::current != nullptr) PopupLoop::current->Forget(item);
}

}  // namespace

bool PopupMenuActive() { return PopupLoop::current != nullptr; }

// Returns true when the popup has used the message; false means it should take its normal way.
bool RoutePopupInput(TMessage& message) {
  if (PopupLoop::current == nullptr) return false;
  if (message.Msg == WM_CANCELMODE) {
    PopupLoop::current->Cancel();
    return true;
  }
  return PopupLoop::current->Route(message);
}

void SetPopupShownHook(PopupShownHook hook) { ShownHook() = std::move(hook); }
void SetPopupClosedHook(PopupClosedHook hook) { ClosedHook() = std::move(hook); }

const ClassInfo& TPopupMenu::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TPopupMenu>("TPopupMenu")
          .Property("AutoPopup", &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup)
          .Default(true)
          .Property("OnPopup", &TPopupMenu::OnPopup)
          .Build();
  return info;
}

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}
// Popup holds its own reference to this flag and can read it after the menu is gone.
TPopupMenu::~TPopupMenu() { *alive_ = false; }

void TPopupMenu::SetPopupComponent(TComponent* c) {
  popup_component_ = c;
  // Asks to be told when c is freed, upon which Notification clears the pointer.
  FreeNotification(c);
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
  TMenu::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == popup_component_) popup_component_ = nullptr;
  if (component == chosen_) chosen_ = nullptr;
}

void TPopupMenu::Popup(int32_t x, int32_t y) {
  // A copy on the stack keeps the flag readable even if a handler deletes this object.
  const std::shared_ptr<bool> alive = alive_;
  popup_point_ = {x, y};
  chosen_ = nullptr;
  if (OnPopup) OnPopup(this);
  // A menu inside a menu's loop is not shown: the outer one answers first.
  if (!*alive || PopupMenuActive()) return;
  Application().CancelHint();
  // A control that holds the mouse would otherwise keep receiving the input meant for the popup.
  if (TControl* capture = CaptureControl()) capture->SetMouseCapture(false);
  PopupLoop loop(this);
  TMenuItem* chosen = loop.Run(x, y);
  // Checked before any member is written, because a handler run during the loop may have freed the
  // menu.
  if (!*alive) return;
  chosen_ = chosen;
  if (chosen_ == nullptr) return;
  // Must come before Click: if the handler frees the item, Notification then resets chosen_. Click
  // is last because the handler may free the menu as well, after which no member may be touched.
  FreeNotification(chosen_);
  chosen_->Click();
}

void PresentBitmap(HWND w, TBitmap& picture) { PresentBitmap(w, picture.Handle()); }

void PresentBitmap(HWND w, const gdi::BitmapRef& picture) {
  // A missing bitmap or one of another layout is silently not shown; the header below describes
  // only 32-bit top-down rows.
  if (!picture || picture->bit_count() != 32 || !picture->top_down()) return;
  window::DcHandle dc = window::GetDC(w);
  window::BitmapHeader header;
  header.width = picture->width();
  // A negative height declares the rows as stored from top to bottom.
  header.height = -picture->height();
  header.bits = 32;
  window::SetDIBitsToDevice(dc, 0, 0, picture->width(), picture->height(), 0, 0, 0,
                            static_cast<uint32_t>(picture->height()), picture->bits(), header);
  window::ReleaseDC(w, dc);
}

void RegisterMenuClasses() {
  // The static's initialiser runs once, so repeated calls do not register the classes again.
  static const bool once = [] {
    RegisterClasses({&TPopupMenu::StaticClass(), &TMenuItem::StaticClass()});
    return true;
  }();
  (void)once;
}

}  // namespace platform::forms
