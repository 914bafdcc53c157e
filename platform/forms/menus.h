// Popup menus: items with captions ('&' marks the accelerator, "-" is a separator), an
// enabled flag and a click event. Popup shows the menu in a popup window that the
// framework draws, and runs a nested message loop until an item is chosen (its OnClick
// runs after the window closed) or the menu is dismissed (Escape, a click elsewhere,
// WM_CANCELMODE, or nothing left that could answer it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/component.h"
#include "platform/forms/controls.h"

namespace platform::forms {

class TMenu;

class TMenuItem : public TComponent {
 public:
  KVX_FORMS_CLASS(TMenuItem, TComponent)
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c) { caption_ = c; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  bool Checked() const { return checked_; }
  void SetChecked(bool v) { checked_ = v; }
  bool Default() const { return default_; }
  void SetDefault(bool v) { default_ = v; }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h) { hint_ = h; }
  bool IsLine() const { return caption_ == "-"; }

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int i) const { return items_[static_cast<size_t>(i)]; }
  TMenuItem* Parent() const { return parent_; }
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  // Removes and deletes every item.
  void Clear();
  // The item whose caption without '&' is caption, case ignored (null: none).
  TMenuItem* Find(std::string_view caption) const;

  virtual void Click();
  TNotifyEvent OnClick;

  bool HasParent() const override { return true; }
  void ReadState(TReader& reader) override;
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;
  void GetChildren(const GetChildProc& proc, TComponent* root) override;

 private:
  std::string caption_;
  std::string hint_;
  bool enabled_ = true, visible_ = true, checked_ = false, default_ = false;
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
  TMenu* owner_menu_ = nullptr;  // set on a menu's root item
  friend class TMenu;
};

class TMenu : public TComponent {
 public:
  KVX_FORMS_CLASS(TMenu, TComponent)
  explicit TMenu(TComponent* owner);
  ~TMenu() override;
  // The root item, whose items are the menu's.
  TMenuItem* Items() const { return items_; }
  void GetChildren(const GetChildProc& proc, TComponent* root) override;

 private:
  TMenuItem* items_;
};

class TPopupMenu : public TMenu {
 public:
  KVX_FORMS_CLASS(TPopupMenu, TMenu)
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  // Shows the menu with its top-left corner at (x, y) on screen and returns once it was
  // answered: the chosen item's OnClick has then run. A handler run meanwhile may free the
  // menu or its items: the menu then closes, and nothing freed is clicked or written.
  virtual void Popup(int32_t x, int32_t y);
  // The component the menu was last shown for; null once that component is freed.
  TComponent* PopupComponent() const { return popup_component_; }
  void SetPopupComponent(TComponent* c);
  TPoint PopupPoint() const { return popup_point_; }
  bool AutoPopup() const { return auto_popup_; }
  void SetAutoPopup(bool v) { auto_popup_ = v; }
  // The item chosen by the last Popup (null: dismissed, or the item is freed).
  TMenuItem* Chosen() const { return chosen_; }

  TNotifyEvent OnPopup;

  void Notification(TComponent* component, TOperation operation) override;

 private:
  TComponent* popup_component_ = nullptr;
  TPoint popup_point_;
  bool auto_popup_ = true;
  TMenuItem* chosen_ = nullptr;
  // Cleared when the menu goes, so that Popup notices a handler that freed it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What a popup shows, for whoever answers it from outside (tests, scripted runs): the
// visible items with their rectangles in the popup window's client area. An item with
// visible sub-items opens them beside it, as another view, on hover, a click or the Right
// key; Left or Escape closes that sub-menu again.
struct PopupView {
  TPopupMenu* menu = nullptr;
  HWND window = 0;
  TMenuItem* parent = nullptr;  // the item whose sub-menu this is (null: the top menu)
  int depth = 0;                // 0 for the top menu
  std::vector<TMenuItem*> items;
  std::vector<TRect> rects;
};
// Called inside the popup's loop once its window shows; it may put input in the window's
// way. Null: none.
using PopupShownHook = std::function<void(const PopupView& view)>;
void SetPopupShownHook(PopupShownHook hook);
// Called when a popup closes, with the chosen item (null: dismissed).
using PopupClosedHook = std::function<void(const PopupView& view, TMenuItem* chosen)>;
void SetPopupClosedHook(PopupClosedHook hook);

void RegisterMenuClasses();

}  // namespace platform::forms
