#include "desktop/controls/auto_complete.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/controls/application.h"
#include "desktop/controls/custom_edit.h"
#include "platform/forms/controls.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/messages.h"

namespace brindle {
namespace {

namespace pf = platform::forms;
namespace win = platform::window;

class AutoCompleteTest : public ::testing::Test {
 protected:
  AutoCompleteTest() {
    QmxApplication().SetEditMode(emInsert);
    form.SetBounds(0, 0, 300, 200);
    edit.SetParent(&form);
    edit.SetBounds(10, 10, 120, 24);
    other.SetParent(&form);
    other.SetBounds(10, 60, 120, 24);
    lists.AddItem();
    for (const char* s : {"banana", "Apple", "apricot", "Avocado"}) lists.Items(0)->Items()->Add(s);
    provider.SetStringList(&lists);
    edit.SetAutoComplete(&provider);
    form.Show();
    edit.SetFocus();
    Pump();
  }
  void Pump() { pf::Application().ProcessMessages(); }
  void Type(const std::string& s) {
    for (char c : s) edit.TypeChar(static_cast<unsigned char>(c));
    Pump();
  }
  // A key as the window sends it, through the edit's (possibly replaced) procedure.
  void Key(uint16_t vk) {
    edit.Perform(win::kWmKeyDown, vk, 0);
    Pump();
  }
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    if (pf::TListBox* list = provider.ListBox())
      for (int i = 0; i < list->Items()->Count(); ++i) out.push_back(list->Items()->Strings(i));
    return out;
  }
  pf::TStrings* Entries() { return lists.Items(0)->Items(); }

  pf::TForm form{nullptr};
  TQmxCustomEdit edit{&form}, other{&form};
  TQmxStringList lists{&form};
  TQmxAutoComplete provider{&form};
};

TEST_F(AutoCompleteTest, InlineCompletionSelectsTheCompletedTail) {
  struct Case {
    bool case_sensitive;
    std::string typed, text;
    int32_t sel_start, sel_length;
  };
  const Case kCases[] = {
      {false, "ap", "Apple", 3, 3},   {true, "ap", "apricot", 3, 5},
      {false, "AV", "Avocado", 3, 5}, {false, "c", "c", 2, 0},
      {true, "Ap", "Apple", 3, 3},    {false, "banana", "banana", 7, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    provider.CaseSensitive = c.case_sensitive;
    edit.SetText("");
    Type(c.typed);
    EXPECT_EQ(edit.GetText(), c.text);
    EXPECT_EQ(edit.CaretPos(), static_cast<int32_t>(c.typed.size()) + 1);
    EXPECT_EQ(edit.SelStart(), c.sel_start);
    EXPECT_EQ(edit.SelLength(), c.sel_length);
    // The typed characters as they stand: a completion may have given the first its case.
    EXPECT_EQ(provider.NormalizeText(provider.LastText()), provider.NormalizeText(c.typed));
  }
  // Typing on replaces the selected tail; Backspace takes the tail with one character,
  // and the shorter text completes again.
  provider.CaseSensitive = false;
  edit.SetText("");
  Type("apr");
  EXPECT_EQ(edit.GetText(), "apricot");
  uint16_t back = win::kVkBack;
  edit.KeyDown(back, {});
  EXPECT_EQ(edit.GetText(), "Apple");
  EXPECT_EQ(edit.SelStart(), 3);
  // Backspace down to nothing leaves nothing: an empty text completes no entry.
  back = win::kVkBack;
  edit.KeyDown(back, {});
  back = win::kVkBack;
  edit.KeyDown(back, {});
  EXPECT_EQ(edit.GetText(), "");
  // Switched off, nothing completes.
  provider.AutoCompleteEnabled = false;
  Type("ap");
  EXPECT_EQ(edit.GetText(), "ap");
}

TEST_F(AutoCompleteTest, DropDownListsTheMatchesAndTakesTheChoice) {
  provider.Options = {acoDropDown, acoFilterList};
  Type("a");
  ASSERT_NE(provider.ListBox(), nullptr);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Apple", "apricot", "Avocado"}));
  // Under the edit, as wide as the edit, three lines high.
  win::Rect r;
  ASSERT_TRUE(win::GetWindowRect(provider.ListWindow(), &r));
  const pf::TPoint corner = edit.ClientToScreen({0, edit.ClientRect().Height()});
  EXPECT_EQ((pf::TRect{r.left, r.top, r.right, r.bottom}),
            (pf::TRect{corner.x, corner.y, corner.x + edit.Width(),
                       corner.y + 3 * provider.ListBox()->ItemHeight() + 5}));
  EXPECT_TRUE(edit.Focused());
  // The arrows move the choice, not the caret; Enter takes it.
  Type("p");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Apple", "apricot"}));
  const int32_t caret = edit.CaretPos();
  Key(win::kVkDown);
  Key(win::kVkDown);
  Key(win::kVkDown);
  EXPECT_EQ(provider.ListBox()->ItemIndex(), 1);
  Key(win::kVkUp);
  Key(win::kVkDown);
  EXPECT_EQ(edit.CaretPos(), caret);
  Key(win::kVkReturn);
  EXPECT_EQ(provider.ListBox(), nullptr);
  EXPECT_EQ(edit.GetText(), "apricot");
  EXPECT_EQ(edit.CaretPos(), 8);
  // The edit has its own procedure back: Up moves the caret again.
  Key(win::kVkUp);
  EXPECT_EQ(edit.CaretPos(), 7);

  // Nothing matching leaves the list alone; the one entry already typed closes it.
  edit.SetText("");
  Type("b");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"banana"}));
  Type("x");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"banana"}));
  edit.SetText("");
  Type("banan");
  Type("a");
  EXPECT_EQ(provider.ListBox(), nullptr);

  // Escape and losing the focus close it.
  edit.SetText("");
  Type("a");
  ASSERT_NE(provider.ListBox(), nullptr);
  Key(win::kVkEscape);
  EXPECT_EQ(provider.ListBox(), nullptr);
  Type("v");
  ASSERT_NE(provider.ListBox(), nullptr);
  other.SetFocus();
  Pump();
  EXPECT_EQ(provider.ListBox(), nullptr);
}

TEST_F(AutoCompleteTest, AClickOnTheListTakesTheEntryAndLeavesTheFocus) {
  provider.Options = {acoDropDown, acoFilterList};
  Type("a");
  pf::TListBox* list = provider.ListBox();
  ASSERT_NE(list, nullptr);
  const int32_t h = list->ItemHeight();
  win::InputMouseButton(provider.ListWindow(), 1, true, 5, 2 * h + h / 2);
  win::InputMouseButton(provider.ListWindow(), 1, false, 5, 2 * h + h / 2);
  Pump();
  EXPECT_EQ(edit.GetText(), "Avocado");
  EXPECT_EQ(provider.ListBox(), nullptr);
  EXPECT_TRUE(edit.Focused());
}

TEST_F(AutoCompleteTest, HistoryTakesNewTextsOnEnterAndOnLeaving) {
  provider.Options = {acoHistoryOnEnter, acoHistoryOnExit};
  std::vector<std::string> asked;
  provider.OnAddEntry = [&](TObject*, TQmxCustomEdit* e, bool& handled, bool& accept,
                            std::string& text) {
    asked.push_back(text + (e == &edit ? "" : " ?"));
    if (text == "refused") accept = false;
    if (text == "mine") handled = true;
    if (text == "cherry") text = "Cherry";
  };
  for (const char* s : {"cherry", "APPLE", "refused", "mine"}) {
    edit.SetText(s);
    Key(win::kVkReturn);
  }
  edit.SetText("date");
  other.SetFocus();
  Pump();
  EXPECT_EQ(asked, (std::vector<std::string>{"cherry", "refused", "mine", "date"}));
  std::vector<std::string> entries;
  for (int i = 0; i < Entries()->Count(); ++i) entries.push_back(Entries()->Strings(i));
  EXPECT_EQ(entries,
            (std::vector<std::string>{"banana", "Apple", "apricot", "Avocado", "Cherry", "date"}));
  // Without entries (no container) only the event hears of it.
  provider.SetStringList(nullptr);
  edit.SetFocus();
  edit.SetText("fig");
  Key(win::kVkReturn);
  EXPECT_EQ(asked.back(), "fig");
}

}  // namespace
}  // namespace brindle
