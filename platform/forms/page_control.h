// TPageControl: a row of tabs over a stack of pages (TTabSheet), one page showing at a
// time. A click on a tab or Ctrl+Tab (Ctrl+Shift+Tab backwards) turns to another page
// after OnChanging allowed it; OnChange follows. Setting ActivePage from code fires
// neither.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/forms/controls.h"

namespace platform::forms {

class TPageControl;

// A page: its Caption is its tab's text. Placing it on a page control (Parent or
// PageControl) makes it one of the pages, after the others.
class TTabSheet : public TCustomControl {
 public:
  KVX_FORMS_CLASS(TTabSheet, TCustomControl)
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;

  TPageControl* PageControl() const { return page_control_; }
  void SetPageControl(TPageControl* control);
  // The position among the pages (-1 without a page control).
  int32_t PageIndex() const;
  void SetPageIndex(int32_t index);
  // A page without a tab cannot be turned to by the user.
  bool TabVisible() const { return tab_visible_; }
  void SetTabVisible(bool v);
  // The position among the visible tabs (-1 when its tab is hidden).
  int32_t TabIndex() const;
  void SetParent(TWinControl* parent) override;

 private:
  friend class TPageControl;
  TPageControl* page_control_ = nullptr;
  bool tab_visible_ = true;
};

using TTabChangingEvent = Event<void(TObject* sender, bool& allow_change)>;

class TPageControl : public TCustomControl {
 public:
  KVX_FORMS_CLASS(TPageControl, TCustomControl)
  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;

  int32_t PageCount() const { return static_cast<int32_t>(pages_.size()); }
  TTabSheet* Pages(int32_t i) const { return pages_[static_cast<size_t>(i)]; }
  TTabSheet* ActivePage() const { return active_; }
  // Shows page (one of this control's, else nothing changes); fires no event.
  void SetActivePage(TTabSheet* page);
  int32_t ActivePageIndex() const { return active_ ? active_->PageIndex() : -1; }
  void SetActivePageIndex(int32_t index);
  // The page after (or before) current among those with a visible tab, wrapping round;
  // null when there is none.
  TTabSheet* FindNextPage(TTabSheet* current, bool go_forward) const;
  // Turns a page as the user does: OnChanging may refuse, OnChange follows a change.
  void SelectNextPage(bool go_forward);
  // The tab under a client point (its page's TabIndex, -1 for none) and a tab's rectangle.
  int32_t IndexOfTabAt(int32_t x, int32_t y) const;
  TRect TabRect(int32_t tab_index) const;
  // The height of the tab row.
  int32_t TabHeight() const;
  // The pages' area: below the tabs, inside the frame.
  TRect DisplayRect() const;
  void AlignControls(TControl* control, TRect& rect) override;

  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void GetChildren(const GetChildProc& proc, TComponent* root) override;

 protected:
  void Paint() override;
  void WndProc(TMessage& message) override;

 private:
  friend class TTabSheet;
  // The user's turn to page: whether it happened.
  bool UserSelect(TTabSheet* page);
  std::vector<TTabSheet*> VisibleTabs() const;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  std::vector<TTabSheet*> pages_;
  TTabSheet* active_ = nullptr;
};

}  // namespace platform::forms
