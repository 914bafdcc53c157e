/*
 * Drives a page control on a shown form with simulated mouse and key input and with direct calls,
 * and compares the pages it shows. Both event handlers append to one log, so a test can check
 * which events fired and in what order, and an empty log proves that calls from code stayed
 * silent. The fixture builds three pages, and each test starts with the first one showing.
 */
#include "platform/forms/page_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "platform/forms/filer.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace platform::forms {
namespace {

class PageControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::ClearInputState();
    form.SetBounds(0, 0, 300, 200);
    pages.SetParent(&form);
    pages.SetBounds(10, 10, 280, 180);
    for (const char* caption : {"&One", "Two", "Three"}) {
      // The form owns the sheets and the page control is just their parent. As pages is declared
      // after form, it is destroyed first and clears the sheets' links to it.
      auto* sheet = new TTabSheet(&form);
      sheet->SetCaption(caption);
      sheet->SetPageControl(&pages);
    }
    pages.OnChange = [this](TObject*) {
      // The index is read inside the handler, so the log also shows that the page had already
      // changed when OnChange fired.
      log += "change " + std::to_string(pages.ActivePageIndex()) + ";";
    };
    pages.OnChanging = [this](TObject*, bool& allow) {
      log += "changing;";
      allow = allow_change;
    };
    form.Show();
    Application().ProcessMessages();
  }
  TTabSheet* Page(int i) { return pages.Pages(i); }
  void ClickTab(int tab) {
    const TRect r = pages.TabRect(tab);
    // The input goes to the form's window, so the tab's rectangle is shifted by the control's
    // position; 3 px above the bottom edge is inside the tab whether or not it is the raised one.
    const int x = pages.Left() + (r.left + r.right) / 2, y = pages.Top() + r.bottom - 3;
    window::InputMouseButton(form.Handle(), 1, true, x, y);
    window::InputMouseButton(form.Handle(), 1, false, x, y);
    Application().ProcessMessages();
  }
  void CtrlTab(bool shift) {
    window::InputKey(form.Handle(), window::kVkControl, true);
    if (shift) window::InputKey(form.Handle(), window::kVkShift, true);
    window::InputKey(form.Handle(), window::kVkTab, true);
    window::InputKey(form.Handle(), window::kVkTab, false);
    Application().ProcessMessages();  // while the modifiers are held
    if (shift) window::InputKey(form.Handle(), window::kVkShift, false);
    window::InputKey(form.Handle(), window::kVkControl, false);
    Application().ProcessMessages();
  }

  base::ManualClock clock{100000};
  TForm form{nullptr};
  TPageControl pages{&form};
  std::string log;
  bool allow_change = true;
};

TEST_F(PageControlTest, TheFirstPageShowsAndEveryPageFillsThePagesArea) {
  ASSERT_EQ(pages.PageCount(), 3);
  EXPECT_EQ(pages.ActivePage(), Page(0));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Page(i)->PageIndex(), i);
    EXPECT_EQ(Page(i)->BoundsRect(), pages.DisplayRect());
    EXPECT_EQ(Page(i)->Visible(), i == 0);
  }
  EXPECT_GT(pages.DisplayRect().top, pages.TabHeight() - 1);
  // Tabs lie side by side, each wide enough for its text.
  EXPECT_EQ(pages.TabRect(0).right, pages.TabRect(1).left);
  // The caption Two is narrower than Three, and so is its tab.
  EXPECT_LT(pages.TabRect(1).Width(), pages.TabRect(2).Width());
  // Page 2 is hidden at this point, so the check after the resize proves that hidden pages are
  // resized as well.
  pages.SetBounds(10, 10, 200, 120);
  EXPECT_EQ(Page(2)->BoundsRect(), pages.DisplayRect());
  // From code: no events.
  pages.SetActivePageIndex(2);
  EXPECT_EQ(pages.ActivePage(), Page(2));
  EXPECT_FALSE(Page(0)->Visible());
  EXPECT_EQ(log, "");
}

TEST_F(PageControlTest, TheUserTurnsPagesByTabAndKeysPastHiddenTabs) {
  ClickTab(1);
  EXPECT_EQ(pages.ActivePage(), Page(1));
  EXPECT_TRUE(pages.Focused());
  ClickTab(1);  // the showing page: nothing
  EXPECT_EQ(log, "changing;change 1;");
  Page(0)->SetTabVisible(false);
  // Hiding the first tab moves the second page to tab position 0, while its page index stays 1.
  EXPECT_EQ(Page(1)->TabIndex(), 0);
  EXPECT_EQ(Page(0)->TabIndex(), -1);
  log.clear();
  CtrlTab(false);  // 1 -> 2
  CtrlTab(false);  // 2 -> 1, past the hidden 0
  CtrlTab(true);   // 1 -> 2 backwards, wrapping
  EXPECT_EQ(log, "changing;change 2;changing;change 1;changing;change 2;");
  allow_change = false;
  log.clear();
  // Tab 0 now belongs to page 1. The handler refuses, so page 2 stays and no change entry follows.
  ClickTab(0);
  EXPECT_EQ(pages.ActivePage(), Page(2));
  EXPECT_EQ(log, "changing;");
}

TEST_F(PageControlTest, RemovingOrHidingTheActivePageShowsTheNext) {
  pages.SetActivePageIndex(1);
  // The sheet's destructor takes it out of the control, and the search forward from position 1
  // finds the page that then moves up to 1.
  delete Page(1);
  ASSERT_EQ(pages.PageCount(), 2);
  EXPECT_EQ(pages.ActivePage(), Page(1));  // "Three"
  EXPECT_EQ(Page(1)->Caption(), "Three");
  EXPECT_TRUE(Page(1)->Visible());
  // The last page has none after it, so the search wraps round to page 0.
  Page(1)->SetTabVisible(false);
  EXPECT_EQ(pages.ActivePage(), Page(0));
  // A page taken elsewhere leaves the control.
  TTabSheet* first = Page(0);
  first->SetParent(&form);
  EXPECT_EQ(pages.PageCount(), 1);
  EXPECT_EQ(first->PageControl(), nullptr);
  EXPECT_EQ(pages.ActivePage(), nullptr);  // the remaining one has no tab
  // Reordering.
  first->SetPageControl(&pages);
  first->SetPageIndex(0);
  EXPECT_EQ(Page(0), first);
  EXPECT_EQ(pages.ActivePage(), first);
  EXPECT_EQ(log, "");
}

TEST_F(PageControlTest, PagesAndTheActivePageRoundTripThroughFormText) {
  RegisterControlClasses();
  pages.SetName("Pages");
  // The names identify the sheets in the copy, whose pages are new objects.
  for (int i = 0; i < 3; ++i) Page(i)->SetName("Sheet" + std::to_string(i));
  pages.SetActivePage(Page(2));
  // The move changes the order but not the showing page, so the reader has to restore both.
  Page(2)->SetPageIndex(0);  // order: Sheet2, Sheet0, Sheet1
  form.SetName("Form");
  const std::string text = ComponentToText(&form);
  TForm copy(nullptr);
  TextToComponent(text, &copy);
  auto* read = static_cast<TPageControl*>(copy.FindComponent("Pages"));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->PageCount(), 3);
  EXPECT_EQ(read->Pages(0)->Name(), "Sheet2");
  EXPECT_EQ(read->Pages(1)->Name(), "Sheet0");
  EXPECT_EQ(read->ActivePage(), read->Pages(0)) << text;
  EXPECT_FALSE(read->Pages(1)->Visible());
}

}  // namespace
}  // namespace platform::forms
