#include "platform/forms/menus.h"

#include <algorithm>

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

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
  for (TMenuItem* item : std::vector<TMenuItem*>(items_)) {
    if (item->Owner() == nullptr) {
      delete item;
    } else {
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
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  std::erase(items_, item);
  if (item->parent_ == this) item->parent_ = nullptr;
}

void TMenuItem::Clear() {
  for (TMenuItem* item : std::vector<TMenuItem*>(items_)) delete item;
  items_.clear();
}

TMenuItem* TMenuItem::Find(std::string_view caption) const {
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

void TMenuItem::SetParentComponent(TComponent* parent) {
  if (auto* menu = dynamic_cast<TMenu*>(parent)) {
    menu->Items()->Add(this);
  } else if (auto* item = dynamic_cast<TMenuItem*>(parent)) {
    item->Add(this);
  }
}

void TMenuItem::GetChildren(const GetChildProc& proc, TComponent* root) {
  for (TMenuItem* item : items_)
    if (item->Owner() == root) proc(item);
}

const ClassInfo& TMenu::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TMenu>("TMenu").Build();
  return info;
}

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {
  // The root belongs to the menu: GetParentComponent of its items names the menu.
  items_->owner_menu_ = this;
}

TMenu::~TMenu() {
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
constexpr int32_t kTextLeft = 20;

PopupShownHook& ShownHook() {
  static PopupShownHook hook;
  return hook;
}
PopupClosedHook& ClosedHook() {
  static PopupClosedHook hook;
  return hook;
}

class PopupLoop {
 public:
  explicit PopupLoop(TPopupMenu* menu) { view_.menu = menu; }

  TMenuItem* Run(int32_t x, int32_t y) {
    TMenuItem* root = view_.menu->Items();
    for (int i = 0; i < root->Count(); ++i)
      if (root->Items(i)->Visible()) view_.items.push_back(root->Items(i));
    if (view_.items.empty()) return nullptr;
    Layout();
    view_.window = window::CreateFloatingWindow(window::FloatingKind::kPopup, x, y, width_,
                                                height_);
    if (view_.window == 0) return nullptr;
    window::SetWindowProc(view_.window, MakeObjectInstance([this](TMessage& m) { WndProc(m); }));
    TPopupLoopScope scope(this);
    Paint();
    if (ShownHook()) ShownHook()(view_);
    while (!done_) {
      if (Application().ProcessMessage()) continue;
      if (window::CurrentBackend() == window::Backend::kGtk) {
        window::PumpEvents(true);
        continue;
      }
      // Headless, nothing else can answer the menu.
      done_ = true;
    }
    window::DestroyWindow(view_.window);
    if (ClosedHook()) ClosedHook()(view_, chosen_);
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
        WndProc(m);
        return true;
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

  struct TPopupLoopScope {
    explicit TPopupLoopScope(PopupLoop* loop) : outer(current) { current = loop; }
    ~TPopupLoopScope() { current = outer; }
    PopupLoop* outer;
  };
  static thread_local PopupLoop* current;

 private:
  void Layout() {
    TBitmap probe;
    probe.SetSize(1, 1);
    int32_t text = 0;
    for (TMenuItem* item : view_.items) {
      if (!item->IsLine())
        text = std::max(text, probe.Canvas()->TextExtent(StripHotkey(item->Caption())).cx);
    }
    width_ = kTextLeft + text + 24;
    int32_t y = 3;
    for (TMenuItem* item : view_.items) {
      const int32_t h = item->IsLine() ? kLineHeight : kItemHeight;
      view_.rects.push_back({3, y, width_ - 3, y + h});
      y += h;
    }
    height_ = y + 3;
  }

  bool Selectable(int i) const {
    return i >= 0 && i < static_cast<int>(view_.items.size()) &&
           !view_.items[static_cast<size_t>(i)]->IsLine() &&
           view_.items[static_cast<size_t>(i)]->Enabled();
  }

  int ItemAt(TPoint p) const {
    for (size_t i = 0; i < view_.rects.size(); ++i)
      if (PtInRect(view_.rects[i], p)) return static_cast<int>(i);
    return -1;
  }

  void Choose(int i) {
    if (!Selectable(i)) return;
    chosen_ = view_.items[static_cast<size_t>(i)];
    done_ = true;
  }

  void Select(int i) {
    if (i == selected_) return;
    selected_ = i;
    Paint();
  }

  void Step(int direction) {
    const int n = static_cast<int>(view_.items.size());
    int i = selected_;
    for (int k = 0; k < n; ++k) {
      i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
      if (Selectable(i)) {
        Select(i);
        return;
      }
    }
  }

  void WndProc(TMessage& m) {
    const TPoint p{static_cast<int16_t>(m.LParam & 0xFFFF),
                   static_cast<int16_t>((m.LParam >> 16) & 0xFFFF)};
    switch (m.Msg) {
      case WM_MOUSEMOVE:
        Select(Selectable(ItemAt(p)) ? ItemAt(p) : -1);
        return;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
        Choose(ItemAt(p));
        return;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        switch (m.WParam) {
          case window::kVkUp: Step(-1); break;
          case window::kVkDown: Step(1); break;
          case window::kVkReturn: Choose(selected_); break;
          case window::kVkEscape:
          case window::kVkMenu: done_ = true; break;
          default: break;
        }
        return;
      case WM_CHAR:
      case WM_SYSCHAR:
        for (size_t i = 0; i < view_.items.size(); ++i) {
          if (IsAccel(static_cast<uint32_t>(m.WParam), view_.items[i]->Caption())) {
            Choose(static_cast<int>(i));
            return;
          }
        }
        return;
      case WM_CANCELMODE:
        done_ = true;
        return;
      case WM_PAINT:
        window::ValidateRect(view_.window, nullptr);
        Paint();
        return;
      default:
        m.Result = window::DefWindowProc(view_.window, m.Msg, m.WParam, m.LParam);
        return;
    }
  }

  void Paint() {
    TBitmap picture;
    picture.SetPixelFormat(pf32bit);
    picture.SetSize(width_, height_);
    TCanvas* c = picture.Canvas();
    c->Brush()->SetColor(clMenu);
    c->FillRect({0, 0, width_, height_});
    gdi::Rect frame{0, 0, width_, height_};
    gdi::DrawEdge(*c->Handle(), &frame, gdi::kEdgeRaised, gdi::kBfRect);
    for (size_t i = 0; i < view_.items.size(); ++i) {
      TMenuItem* item = view_.items[i];
      const TRect r = view_.rects[i];
      if (item->IsLine()) {
        gdi::Rect line{r.left, r.top + kLineHeight / 2 - 1, r.right, r.top + kLineHeight / 2 + 1};
        gdi::DrawEdge(*c->Handle(), &line, gdi::kEdgeEtched, gdi::kBfTop);
        continue;
      }
      const bool selected = static_cast<int>(i) == selected_;
      c->Brush()->SetColor(selected ? clHighlight : clMenu);
      c->FillRect(r);
      c->Brush()->SetStyle(bsClear);
      const std::string text = StripHotkey(item->Caption());
      const int32_t ty = r.top + (r.Height() - c->TextExtent(text).cy) / 2;
      if (!item->Enabled()) {
        c->Font()->SetColor(clBtnHighlight);
        c->TextOut(r.left + kTextLeft + 1, ty + 1, text);
        c->Font()->SetColor(clGrayText);
      } else {
        c->Font()->SetColor(selected ? clHighlightText : clMenuText);
      }
      c->TextOut(r.left + kTextLeft, ty, text);
      if (item->Checked()) c->TextOut(r.left + 6, ty, "\xE2\x9C\x93");
      c->Brush()->SetStyle(bsSolid);
    }
    PresentBitmap(view_.window, picture);
  }

  PopupView view_;
  int32_t width_ = 0, height_ = 0;
  int selected_ = -1;
  bool done_ = false;
  TMenuItem* chosen_ = nullptr;
};

thread_local PopupLoop* PopupLoop::current = nullptr;

}  // namespace

bool PopupMenuActive() { return PopupLoop::current != nullptr; }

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
TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int32_t x, int32_t y) {
  popup_point_ = {x, y};
  chosen_ = nullptr;
  if (OnPopup) OnPopup(this);
  // A menu inside a menu's loop is not shown: the outer one answers first.
  if (PopupMenuActive()) return;
  Application().CancelHint();
  if (TControl* capture = CaptureControl()) capture->SetMouseCapture(false);
  PopupLoop loop(this);
  chosen_ = loop.Run(x, y);
  if (chosen_ != nullptr) chosen_->Click();
}

void PresentBitmap(HWND w, TBitmap& picture) { PresentBitmap(w, picture.Handle()); }

void PresentBitmap(HWND w, const gdi::BitmapRef& picture) {
  if (!picture || picture->bit_count() != 32 || !picture->top_down()) return;
  window::DcHandle dc = window::GetDC(w);
  window::BitmapHeader header;
  header.width = picture->width();
  header.height = -picture->height();
  header.bits = 32;
  window::SetDIBitsToDevice(dc, 0, 0, picture->width(), picture->height(), 0, 0, 0,
                            static_cast<uint32_t>(picture->height()), picture->bits(), header);
  window::ReleaseDC(w, dc);
}

void RegisterMenuClasses() {
  static const bool once = [] {
    RegisterClasses({&TPopupMenu::StaticClass(), &TMenuItem::StaticClass()});
    return true;
  }();
  (void)once;
}

}  // namespace platform::forms
