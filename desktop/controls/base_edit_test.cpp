/*
 * Drives a TPlainEdit through its key, typing, message and menu entry points and checks the text,
 * caret and stored selection afterwards. Most tests loop over a table of cases against one edit: a
 * case sets text, then caret, then selection, acts, and compares. Positions count characters from
 * 1, so a caret of Length() + 1 stands behind the last one. The insert and shift flags live in the
 * application object, not in the edit, so the fixture resets them around each test and a case that
 * needs others must set them before it acts.
 */
#include "desktop/controls/base_edit.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <string>
#include <vector>

#include "desktop/controls/application.h"
#include "desktop/controls/testing/plain_edit.h"
#include "platform/forms/filer.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace brindle {
namespace {

namespace pf = platform::forms;
namespace win = platform::window;
using testing::TPlainEdit;

// Names for the edit-mode flags, so a case table can combine modifiers with | and Key can test
// them bit by bit.
constexpr uint8_t kNone = 0, kShift = emShift, kCtrl = emCtrl, kAlt = emAlt;

// Owns a fresh edit for each test. The edit mode is application-wide and would otherwise carry
// over from one test into the next, so it is put back to plain insert both before and after.
class BaseEditTest : public ::testing::Test {
 protected:
  void SetUp() override { QmxApplication().SetEditMode(emInsert); }
  void TearDown() override { QmxApplication().SetEditMode(emInsert); }

  // text, then the caret, then the selection as stored.
  void Set(const std::string& text, int32_t caret, int32_t sel_start = -1, int32_t sel_length = 0) {
    // The order matters: SetText sends the caret to 1, and moving the caret without shift
    // collapses the selection onto it, so the selection has to be stored last. A negative
    // sel_start means that none is stored.
    edit.SetText(text);
    edit.SetCaretPos(caret);
    if (sel_start >= 0) {
      edit.SetSelStart(sel_start);
      edit.SetSelLength(sel_length);
    }
  }
  // Sends one key down and up and returns what KeyDown left in the key. A handled shortcut comes
  // back as 0, which callers can check. The key-up works on its own copy, so it can't change that
  // result, and it carries no modifiers.
  uint16_t Key(uint16_t key, uint8_t mode = kNone) {
    pf::TShiftState shift;
    if (mode & kShift) shift.Include(pf::ssShift);
    if (mode & kCtrl) shift.Include(pf::ssCtrl);
    if (mode & kAlt) shift.Include(pf::ssAlt);
    edit.KeyDown(key, shift);
    uint16_t up = key;
    edit.KeyUp(up, {});
    return key;
  }
  // Characters go straight to TypeChar, one code point at a time, without a key-down before them.
  void Type(const std::u32string& text) {
    for (char32_t c : text) edit.TypeChar(c);
  }
  // Compares the selection as stored, not as clipped to the text, so a negative or overlong length
  // shows up as it is.
  void ExpectState(const std::string& text, int32_t caret, int32_t sel_start, int32_t sel_length) {
    EXPECT_EQ(edit.GetText(), text);
    EXPECT_EQ(edit.CaretPos(), caret);
    EXPECT_EQ(edit.SelStart(), sel_start);
    EXPECT_EQ(edit.SelLength(), sel_length);
  }

  TPlainEdit edit{nullptr};
};

// An edit stops Tab by default; a stored form may set its place in the tab order and
// take it out, and Tab then moves the focus by that order.
TEST(BaseEditTabTest, TabOrderAndTabStopAreStoredAndTabFollowsThem) {
  pf::RegisterClass(TPlainEdit::StaticClass());
  pf::TForm form(nullptr);
  form.SetBounds(0, 0, 300, 100);
  // Declared after the form, so the edits are destroyed before the form that owns them.
  TPlainEdit first(&form), second(&form), third(&form);
  int n = 0;
  for (TPlainEdit* e : {&first, &second, &third}) {
    e->SetParent(&form);
    e->SetBounds(10 + 90 * n++, 10, 80, 21);
    EXPECT_TRUE(e->TabStop());
  }
  // Taking place 0 pushes the others back: the order becomes third, first, second, which is why
  // first is expected at 1 below.
  pf::TextToComponent("object TPlainEdit\n  TabOrder = 0\n  TabStop = False\nend\n", &third);
  EXPECT_EQ(third.TabOrder(), 0);
  EXPECT_FALSE(third.TabStop());
  EXPECT_EQ(first.TabOrder(), 1);
  // Now the order is second, third, first. With third's TabStop off, Tab from second has to pass
  // over third and land on first.
  pf::TextToComponent("object TPlainEdit\n  TabOrder = 0\nend\n", &second);
  EXPECT_EQ(second.TabOrder(), 0);
  // Written back: the order always, TabStop only when off.
  const std::string text = pf::ComponentToText(&third);
  EXPECT_NE(text.find("TabOrder = "), std::string::npos) << text;
  EXPECT_NE(text.find("TabStop = False"), std::string::npos) << text;
  EXPECT_EQ(pf::ComponentToText(&first).find("TabStop"), std::string::npos);

  form.Show();
  pf::Application().ProcessMessages();
  second.SetFocus();
  pf::Application().ProcessMessages();
  ASSERT_TRUE(second.Focused());
  // The key is injected at the form's window instead of being handed to an edit's KeyDown, because
  // moving the focus is what is tested here. The messages must then be pumped before the focus is
  // read.
  for (bool down : {true, false})
    ASSERT_TRUE(win::InputKey(form.Handle(), win::kVkTab, down));
  pf::Application().ProcessMessages();
  EXPECT_TRUE(first.Focused());
  EXPECT_FALSE(third.Focused());
}

// Extending a selection keeps one end fixed as the anchor. Which end that is follows from where
// the caret stood before the move, and the target may lie inside the old selection, past its end
// or before its start.
TEST_F(BaseEditTest, KeyboardSelectionFollowsTheFourCases) {
  // The caret moves from prev to next while start and length hold the old selection.
  struct Case {
    const char* name;
    int32_t prev, start, length, next;
    bool shift;
    int32_t want_start, want_length;
  };
  // Two rows traced: with 2 to 6 selected and the caret at 2, the anchor is 6, so moving to 4
  // leaves start 4, length 2. With 4 to 6 selected and the caret at 6, the anchor is 4, so moving
  // to 2 gives start 2, length 2.
  const Case kCases[] = {
      {"none, right", 3, 3, 0, 5, true, 3, 2},
      {"none, left", 5, 5, 0, 2, true, 2, 3},
      {"inside, moving right", 2, 2, 4, 4, true, 4, 2},
      {"inside, moving left", 6, 2, 4, 4, true, 2, 2},
      {"past the end, anchor at start", 4, 2, 2, 6, true, 2, 4},
      {"past the end, anchor at end", 2, 2, 2, 6, true, 4, 2},
      {"before, caret at start", 4, 4, 2, 2, true, 2, 4},
      {"before, caret at end", 6, 4, 2, 2, true, 2, 2},
      {"negative length counts as none", 3, 3, -4, 5, true, 3, 2},
      {"without shift", 6, 2, 4, 4, false, 4, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Set("abcdefghij", c.prev, c.start, c.length);
    // SetCaretPos takes no shift argument and reads the application's mode instead. A shift flag
    // left by the previous case is still on while Set moves the caret, which is one more reason
    // for Set to store the selection afterwards.
    QmxApplication().SetEditMode(c.shift ? emInsert | emShift : emInsert);
    edit.SetCaretPos(c.next);
    EXPECT_EQ(edit.SelStart(), c.want_start);
    EXPECT_EQ(edit.SelLength(), c.want_length);
  }
}

TEST_F(BaseEditTest, Keys) {
  struct Case {
    const char* name;
    std::string text;
    int32_t caret, sel_start, sel_length;
    uint16_t key;
    uint8_t mode;
    std::string want_text;
    int32_t want_caret, want_start, want_length;
  };
  // Seven characters, so the end is caret 8; the space is character 4.
  const std::string w = "abc def";
  // CR is character 3 and LF is 4. Caret 4 would split the pair, so keys step between 3 and 5.
  const std::string crlf = "ab\r\ncd";
  // A sel_start of -1 leaves the selection collapsed at the caret. Ctrl+Right from 1 stops at 4,
  // right behind "abc" and before the space, while from 5 it runs to the end at 8. Without shift,
  // a key that can't move the caret still drops the selection, as Left does at 1 and Right at 8;
  // Shift+Left at 1 keeps it.
  const Case kCases[] = {
      {"left", w, 4, -1, 0, win::kVkLeft, kNone, w, 3, 3, 0},
      {"shift left", w, 4, -1, 0, win::kVkLeft, kShift, w, 3, 3, 1},
      {"ctrl left", w, 4, -1, 0, win::kVkLeft, kCtrl, w, 1, 1, 0},
      {"left at 1 drops the selection", w, 1, 1, 3, win::kVkLeft, kNone, w, 1, 1, 0},
      {"shift left at 1 keeps it", w, 1, 1, 3, win::kVkLeft, kShift, w, 1, 1, 3},
      {"right", w, 4, -1, 0, win::kVkRight, kNone, w, 5, 5, 0},
      {"ctrl right", w, 5, -1, 0, win::kVkRight, kCtrl, w, 8, 8, 0},
      {"shift ctrl right", w, 1, -1, 0, win::kVkRight, kShift | kCtrl, w, 4, 1, 3},
      {"right at the end", w, 8, 2, 2, win::kVkRight, kNone, w, 8, 8, 0},
      {"home", w, 5, -1, 0, win::kVkHome, kNone, w, 1, 1, 0},
      {"shift home", w, 5, -1, 0, win::kVkHome, kShift, w, 1, 1, 4},
      {"ctrl home", w, 5, -1, 0, win::kVkHome, kCtrl, w, 1, 1, 0},
      {"end", w, 2, -1, 0, win::kVkEnd, kNone, w, 8, 8, 0},
      {"shift end", w, 2, -1, 0, win::kVkEnd, kShift, w, 8, 2, 6},
      {"escape", w, 3, 1, 2, win::kVkEscape, kNone, w, 3, 3, 0},
      {"backspace", w, 4, -1, 0, win::kVkBack, kNone, "ab def", 3, 3, 0},
      {"backspace at 1", w, 1, -1, 0, win::kVkBack, kNone, w, 1, 1, 0},
      {"backspace over a selection", w, 4, 2, 2, win::kVkBack, kNone, "a def", 2, 2, 0},
      {"delete", w, 4, -1, 0, win::kVkDelete, kNone, "abcdef", 4, 4, 0},
      {"delete a selection", w, 1, 1, 4, win::kVkDelete, kNone, "def", 1, 1, 0},
      {"delete at the end", w, 8, -1, 0, win::kVkDelete, kNone, w, 8, 8, 0},
      {"ctrl a", w, 3, -1, 0, 'A', kCtrl, w, 3, 1, 7},
      {"a alone does nothing", w, 3, -1, 0, 'A', kNone, w, 3, 3, 0},
      {"ctrl x", w, 1, 1, 4, 'X', kCtrl, "def", 1, 1, 0},
      {"shift delete cuts", w, 1, 1, 4, win::kVkDelete, kShift, "def", 1, 1, 0},
      {"left over CR LF", crlf, 5, -1, 0, win::kVkLeft, kNone, crlf, 3, 3, 0},
      {"right over CR LF", crlf, 3, -1, 0, win::kVkRight, kNone, crlf, 5, 5, 0},
      {"backspace takes CR LF", crlf, 5, -1, 0, win::kVkBack, kNone, "abcd", 3, 3, 0},
      {"delete takes CR LF", crlf, 3, -1, 0, win::kVkDelete, kNone, "abcd", 3, 3, 0},
      {"end stops at CR", crlf, 1, -1, 0, win::kVkEnd, kNone, crlf, 3, 3, 0},
      {"home stops after LF", crlf, 6, -1, 0, win::kVkHome, kNone, crlf, 5, 5, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Set(c.text, c.caret, c.sel_start, c.sel_length);
    const uint16_t after = Key(c.key, c.mode);
    ExpectState(c.want_text, c.want_caret, c.want_start, c.want_length);
    // These two shortcuts must also consume the key by setting it to 0, whatever they did to the
    // text.
    if ((c.mode & kCtrl) && (c.key == 'A' || c.key == 'X')) {
      EXPECT_EQ(after, 0);
    }
  }
}

TEST_F(BaseEditTest, ReadOnlyAndDisabledEditsRefuseEditing) {
  // Selects "ab" with the caret inside it, so each refused key below would have something to
  // delete.
  Set("abc", 2, 1, 2);
  edit.SetReadOnly(true);
  for (uint16_t key : {uint16_t{win::kVkBack}, uint16_t{win::kVkDelete}, uint16_t{'X'}}) {
    Key(key, key == 'X' ? kCtrl : kNone);
  }
  edit.TypeChar(U'z');
  // The selection has to survive the refused keys and the refused character for this copy to take
  // "ab".
  Key('C', kCtrl);
  EXPECT_EQ(pf::Clipboard().AsText(), "ab");  // copying still works
  EXPECT_EQ(edit.GetText(), "abc");
  EXPECT_FALSE(edit.Modified());

  // Read-only is lifted first, so the disabled state alone has to stop the key. It blocks even
  // plain caret movement: Right would otherwise go from 2 to 3.
  edit.SetReadOnly(false);
  edit.SetEnabled(false);
  Key(win::kVkRight);
  EXPECT_EQ(edit.CaretPos(), 2);
}

TEST_F(BaseEditTest, TypingInsertAndOverwrite) {
  struct Case {
    const char* name;
    std::string text;
    int32_t caret;
    bool insert;
    std::u32string typed;
    std::string want;
    int32_t want_caret;
  };
  // Overwriting replaces the character behind the caret: in "abc" at 2, x takes b and y takes c.
  // At Length() + 1 nothing is left to replace, so the text grows. CR LF counts as one character
  // to overwrite, and an insertion at 4, between the two, moves in front of CR. In the last row é
  // and € are several bytes long but count as one position each.
  const Case kCases[] = {
      {"insert", "abc", 2, true, U"xy", "axybc", 4},
      {"overwrite", "abc", 2, false, U"xy", "axy", 4},
      {"overwrite appends at the end", "abc", 4, false, U"de", "abcde", 6},
      {"overwrite takes CR LF", "ab\r\ncd", 3, false, U"x", "abxcd", 4},
      {"no insertion between CR and LF", "ab\r\ncd", 4, true, U"x", "abx\r\ncd", 4},
      {"control characters are not typed", "abc", 2, true, U"\t\r\x1b", "abc", 2},
      {"invalid code points are not typed", "abc", 2, true,
       std::u32string{0xD800, 0x110000, 0xDFFF}, "abc", 2},
      {"characters count as one", "aé€", 3, true, U"😀", "aé😀€", 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Set(c.text, c.caret);
    // Mode 0 has the insert flag off, which means overwrite.
    QmxApplication().SetEditMode(c.insert ? emInsert : 0);
    Type(c.typed);
    EXPECT_EQ(edit.GetText(), c.want);
    EXPECT_EQ(edit.CaretPos(), c.want_caret);
  }
  // Insert toggles the flag; with Alt it does not.
  QmxApplication().SetEditMode(emInsert);
  Key(win::kVkInsert);
  EXPECT_EQ(QmxApplication().EditMode() & emInsert, 0);
  Key(win::kVkInsert, kAlt);
  EXPECT_EQ(QmxApplication().EditMode() & emInsert, 0);
  Key(win::kVkInsert);
  EXPECT_NE(QmxApplication().EditMode() & emInsert, 0);
}

TEST_F(BaseEditTest, UndoRestoresExactly) {
  // Two characters, undone one at a time; nothing stays selected in between.
  Set("", 1);
  // The answer comes from a flag, not from the stack: it is 1 although nothing has been edited
  // yet, and drops to 0 below once both edits are undone.
  EXPECT_EQ(edit.Perform(EM_CANUNDO, 0, 0), 1);  // set after construction
  Type(U"ab");
  edit.Undo();
  ExpectState("a", 2, 2, 0);
  edit.Undo();
  ExpectState("", 1, 1, 0);
  EXPECT_EQ(edit.Perform(EM_CANUNDO, 0, 0), 0);
  // Undone steps are moved to the redo stack and counted there.
  EXPECT_EQ(edit.RedoStack()->ItemCount(), 2);  // nothing redoes

  // The characters in typed are sent first, then key, where 0 means no key. The expected result
  // after Undo is the starting text, so only the edited text is listed.
  struct Case {
    const char* name;
    std::string text;
    int32_t caret, sel_start, sel_length, max_length;
    bool insert;
    std::u32string typed;
    uint16_t key;
    std::string edited;
  };
  // Replacing b by x at MaxLength 3 is allowed because removing the selection makes room first. A
  // selection of "b" and CR also takes the LF with it, giving "acd", yet Undo must bring back the
  // stored length 2, not 3. Likewise a stored length of 50 in a three-character text returns as
  // 50. A refused character must leave Undo nothing to change.
  const Case kCases[] = {
      {"typing over a selection at MaxLength", "abc", 3, 2, 1, 3, true, U"x", 0, "axc"},
      {"overwrite", "abc", 2, -1, 0, 0, false, U"x", 0, "axc"},
      {"overwrite of CR LF", "ab\r\ncd", 3, -1, 0, 0, false, U"x", 0, "abxcd"},
      {"backspace over CR LF", "ab\r\ncd", 5, -1, 0, 0, true, U"", win::kVkBack, "abcd"},
      {"selection ending in CR", "ab\r\ncd", 1, 2, 2, 0, true, U"", win::kVkDelete, "acd"},
      {"refused by MaxLength", "abc", 4, -1, 0, 3, true, U"d", 0, "abc"},
      {"selection past the text", "abc", 2, 2, 50, 0, true, U"x", 0, "ax"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // SetText cuts to MaxLength, so the previous case's limit is lifted before the new text goes
    // in and this case's limit is set after it.
    edit.SetMaxLength(0);
    Set(c.text, c.caret, c.sel_start, c.sel_length);
    edit.SetMaxLength(c.max_length);
    // Leaves this case's edit as the one step that Undo can take back.
    edit.ClearUndo();
    QmxApplication().SetEditMode(c.insert ? emInsert : 0);
    Type(c.typed);
    if (c.key != 0) Key(c.key);
    EXPECT_EQ(edit.GetText(), c.edited);
    edit.Undo();
    EXPECT_EQ(edit.GetText(), c.text);
    if (c.sel_start >= 0) {
      EXPECT_EQ(edit.SelStart(), c.sel_start);
      EXPECT_EQ(edit.SelLength(), c.sel_length);
    }
    EXPECT_EQ(edit.CaretPos(), std::min(c.caret, edit.Length() + 1));
  }
}

TEST_F(BaseEditTest, SetTextAndChangeEvents) {
  int changes = 0, modified = 0, moves = 0;
  std::vector<int32_t> at;
  edit.OnChange = [&](TObject*) { ++changes; };
  edit.OnModified = [&](TObject*) { ++modified; };
  edit.OnCursorPosChanged = [&](TObject*) { ++moves; };
  edit.OnTextChangedAt = [&](TObject*, int32_t a) { at.push_back(a); };
  edit.SetText("abc");
  EXPECT_EQ(edit.CaretPos(), 1);
  EXPECT_FALSE(edit.Modified());
  EXPECT_EQ(changes, 0);
  // Setting a text may itself report a caret move, so the count is taken as a baseline instead of
  // being expected to be zero.
  const int moves_after_set = moves;
  edit.SetText("abc");
  EXPECT_EQ(moves, moves_after_set);  // the same text fires nothing
  // The caret is at 1 with nothing in front of it, so this backspace edits nothing and must stay
  // silent.
  Key(win::kVkBack);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(at.empty());
  // With the caret behind b, backspace removes character 2, and that position is what
  // OnTextChangedAt reports.
  edit.SetCaretPos(3);
  Key(win::kVkBack);
  EXPECT_EQ(edit.GetText(), "ac");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(at, std::vector<int32_t>{2});
  // The limit holds for text set by code too, not just for typing: "wxyz" is cut to "wx".
  edit.SetMaxLength(2);
  edit.SetText("wxyz");
  EXPECT_EQ(edit.GetText(), "wx");
}

TEST_F(BaseEditTest, ClipboardScenario) {
  Set("", 1);
  pf::Clipboard().SetAsText("");
  Type(U"abc");
  // Selects "c". End then drops the selection and goes to 4, so the paste appends instead of
  // replacing.
  Key(win::kVkLeft, kShift);
  Key('C', kCtrl);
  Key(win::kVkEnd);
  Key('V', kCtrl);
  ExpectState("abcc", 5, 5, 0);
  EXPECT_TRUE(edit.Modified());
  EXPECT_EQ(pf::Clipboard().AsText(), "c");
  // Shift+Insert pastes, Ctrl+Insert copies; pasting selects nothing.
  edit.SelectAll();
  Key(win::kVkInsert, kCtrl);
  EXPECT_EQ(pf::Clipboard().AsText(), "abcc");
  // Drops the selection made by SelectAll; otherwise the paste would replace the text instead of
  // going in front of it. Four pasted characters bring the caret from 1 to 5.
  edit.SetCaretPos(1);
  Key(win::kVkInsert, kShift);
  ExpectState("abccabcc", 5, 5, 0);
  // NUL bytes and invalid UTF-8 survive a paste, each byte one character.
  Set("", 1);
  // The explicit length is needed because the NUL would end a plain C string after "a".
  pf::Clipboard().SetAsText(std::string("a\0\xff", 3));
  Key('V', kCtrl);
  EXPECT_EQ(edit.Length(), 3);
  EXPECT_EQ(edit.GetText(), std::string("a\0\xff", 3));
}

TEST_F(BaseEditTest, ContextMenuItems) {
  struct Case {
    const char* name;
    std::string text;
    int32_t sel_start, sel_length;
    bool read_only;
    std::string clipboard;
    std::vector<bool> enabled;  // Undo, -, Cut, Copy, Paste, Delete, -, Select all
  };
  // Separators count as enabled. Undo and Paste are on even with no edit made and an empty
  // clipboard, Cut and Copy need a selection, and Select all needs text. Read-only turns off Cut
  // and Paste.
  const Case kCases[] = {
      {"empty", "", 1, 0, false, "", {true, true, false, false, true, false, true, false}},
      {"selection", "abc", 1, 2, false, "x", {true, true, true, true, true, true, true, true}},
      {"read-only selection",
       "abc",
       1,
       2,
       true,
       "x",
       {true, true, false, true, false, true, true, true}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Lifted while the text is set, so a case doesn't depend on the state the previous one left
    // behind.
    edit.SetReadOnly(false);
    Set(c.text, 1, c.sel_start, c.sel_length);
    edit.SetReadOnly(c.read_only);
    pf::Clipboard().SetAsText(c.clipboard);
    std::vector<bool> enabled;
    for (const auto& item : edit.DefaultMenuItems()) enabled.push_back(item.enabled);
    EXPECT_EQ(enabled, c.enabled);
  }
  // Undo from the menu right after construction changes nothing.
  TPlainEdit fresh(nullptr);
  // Items are found by their caption, ampersand included. The call reports success even though the
  // undo stack is empty.
  EXPECT_TRUE(fresh.RunMenuItem("&Undo"));
  EXPECT_EQ(fresh.GetText(), "");
}

TEST_F(BaseEditTest, EditMessages) {
  Set("abcde", 2, 2, 3);
  // Start values that no answer below can equal, so an unwritten result would be noticed.
  int32_t first = -7, last = -7;
  const int64_t sel =
      edit.Perform(EM_GETSEL, reinterpret_cast<uint64_t>(&first), reinterpret_cast<int64_t>(&last));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 4);
  // Messages count from 0 with an exclusive end: start 2 and length 3 become 1 and 4. The result
  // packs the start in the low word and the end in the high word.
  EXPECT_EQ(sel, 1 | (4 << 16));
  EXPECT_EQ(edit.Perform(EM_GETSEL, 0, 0), sel);  // null pointers are skipped

  // From 0-based 1 to 3 back to start 2, length 2. Below, a start of -1 removes the selection and
  // an end of -1 means the end of the text.
  edit.Perform(EM_SETSEL, 1, 3);
  ExpectState("abcde", 2, 2, 2);
  edit.Perform(EM_SETSEL, static_cast<uint64_t>(-1), 0);
  EXPECT_EQ(edit.SelLength(), 0);
  edit.Perform(EM_SETSEL, 0, -1);
  EXPECT_EQ(edit.SelLength(), 5);
  // A backwards selection is stored as it is and read as empty.
  edit.Perform(EM_SETSEL, 3, 1);
  EXPECT_EQ(edit.SelLength(), -2);
  EXPECT_EQ(edit.GetSelText(), "");
  EXPECT_EQ(edit.Perform(EM_GETSEL, 0, 0), 3 | (3 << 16));
  // Stored as start 3, length 998 and clipped only on reading. The state check after the ignored
  // messages expects that same 998.
  edit.Perform(EM_SETSEL, 2, 1000);
  EXPECT_EQ(edit.GetSelText(), "cde");

  EXPECT_EQ(edit.Perform(EM_GETLINECOUNT, 0, 0), 1);
  // The edit is a single line, so the character index is ignored, even one past the text.
  EXPECT_EQ(edit.Perform(EM_LINELENGTH, 99, 0), 5);
  EXPECT_EQ(edit.Perform(WM_GETTEXTLENGTH, 0, 0), 5);
  for (uint32_t zero : {EM_LINEINDEX, EM_LINEFROMCHAR, EM_GETFIRSTVISIBLELINE, EM_GETHANDLE,
                        EM_GETTHUMB, EM_GETWORDBREAKPROC, EM_GETPASSWORDCHAR, EM_GETMARGINS})
    EXPECT_EQ(edit.Perform(zero, 1, 1), 0);
  for (uint32_t ignored :
       {EM_SETRECT, EM_SETRECTNP, EM_SCROLL, EM_LINESCROLL, EM_SCROLLCARET, EM_SETHANDLE,
        EM_FMTLINES, EM_SETTABSTOPS, EM_SETPASSWORDCHAR, EM_SETWORDBREAKPROC, EM_SETMARGINS})
    edit.Perform(ignored, 0, 0);
  ExpectState("abcde", 3, 3, 1000 - 3 + 1);

  Set("aé€bc", 1);
  char bytes[8] = {};
  // Six bytes fit "aé€" exactly (1 + 2 + 3), and the result 3 counts characters, not bytes. The
  // array is larger and zeroed, so the string read from it ends there.
  TEditLineBuffer buffer{bytes, 6};
  EXPECT_EQ(edit.Perform(EM_GETLINE, 0, reinterpret_cast<int64_t>(&buffer)), 3);
  EXPECT_EQ(std::string(bytes), "aé€");
  EXPECT_EQ(edit.Perform(EM_GETLINE, 0, 0), 0);

  edit.Perform(EM_REPLACESEL, 1, reinterpret_cast<int64_t>("xy"));
  EXPECT_EQ(edit.GetText(), "xyaé€bc");
  EXPECT_EQ(edit.UndoStack()->ItemCount(), 1);
  edit.Perform(EM_REPLACESEL, 0, 0);  // null text; cannot-undo empties the stacks
  EXPECT_EQ(edit.UndoStack()->ItemCount(), 0);
  // Emptying the stacks through EM_REPLACESEL leaves the can-undo flag on, whereas
  // EM_EMPTYUNDOBUFFER below turns it off.
  EXPECT_EQ(edit.Perform(EM_CANUNDO, 0, 0), 1);
  edit.Perform(EM_REPLACESEL, 1, reinterpret_cast<int64_t>("1"));
  // The message returns 0 even though the undo takes place, so the text is what shows it.
  EXPECT_EQ(edit.Perform(EM_UNDO, 0, 0), 0);
  EXPECT_EQ(edit.GetText(), "xyaé€bc");
  edit.Perform(EM_REPLACESEL, 1, reinterpret_cast<int64_t>("2"));
  edit.Perform(EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_EQ(edit.Perform(EM_CANUNDO, 0, 0), 0);

  edit.Perform(EM_LIMITTEXT, 4, 0);
  EXPECT_EQ(edit.Perform(EM_GETLIMITTEXT, 0, 0), 4);
  edit.Perform(EM_SETMODIFY, 0, 0);
  EXPECT_EQ(edit.Perform(EM_GETMODIFY, 0, 0), 0);
  EXPECT_EQ(edit.Perform(EM_SETREADONLY, 1, 0), 1);
  EXPECT_TRUE(edit.ReadOnly());
  edit.Perform(EM_SETREADONLY, 0, 0);

  // Clipboard messages.
  edit.SetMaxLength(0);
  // The limit of 4 set above had to go first, or this text would be cut to "hell".
  Set("hello", 1, 1, 2);
  edit.Perform(WM_COPY, 0, 0);
  EXPECT_EQ(pf::Clipboard().AsText(), "he");
  edit.Perform(WM_CUT, 0, 0);
  EXPECT_EQ(edit.GetText(), "llo");
  edit.Perform(WM_PASTE, 0, 0);
  EXPECT_EQ(edit.GetText(), "hello");
  edit.Perform(EM_SETSEL, 0, 1);
  edit.Perform(WM_CLEAR, 0, 0);
  EXPECT_EQ(edit.GetText(), "ello");
  // WM_SETTEXT leaves the edit's own text alone.
  edit.Perform(win::kWmSetText, 0, reinterpret_cast<int64_t>("other"));
  EXPECT_EQ(edit.GetText(), "ello");

  // Null result pointers are skipped.
  edit.Perform(EM_GETRECT, 0, 0);
  edit.Perform(EM_POSFROMCHAR, 0, 3);
}

TEST_F(BaseEditTest, ExtremeStoredSelectionsStayInsideTheText) {
  // Once found by the fuzzer: sums of stored values overflowed.
  struct Case {
    int32_t start, length;
  };
  // The first and third pairs overflow 32 bits when added, and the last one underflows. The others
  // put the start far outside the text without their sum overflowing.
  const Case kCases[] = {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}, {2, INT32_MAX},
                         {INT32_MAX, -5}, {INT32_MIN, INT32_MIN}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.start << " " << c.length);
    Set("abcdef", 3);
    // Stored directly because Set takes a negative start to mean no selection and would skip
    // INT32_MIN.
    edit.SetSelStart(c.start);
    edit.SetSelLength(c.length);
    edit.Perform(EM_GETSEL, 0, 0);
    // With shift on, the caret move works out a new selection from the stored extremes. That
    // overwrites them, so they are stored again before backspace gets its turn.
    QmxApplication().SetEditMode(emInsert | emShift);
    edit.SetCaretPos(5);
    QmxApplication().SetEditMode(emInsert);
    edit.SetSelStart(c.start);
    edit.SetSelLength(c.length);
    Key(win::kVkBack);
    // Just the bounds are checked: the caret stays within 1 to Length() + 1, and a backspace can't
    // lengthen the text.
    EXPECT_GE(edit.CaretPos(), 1);
    EXPECT_LE(edit.CaretPos(), edit.Length() + 1);
    EXPECT_LE(edit.Length(), 6);
  }
}

TEST_F(BaseEditTest, WordsAndDelimiters) {
  struct Case {
    int32_t caret;
    int32_t want_start, want_length;
  };
  // "one two  three"
  const Case kCases[] = {{1, 1, 3}, {2, 1, 3}, {4, 1, 3}, {5, 5, 3}, {9, 9, 0}, {12, 10, 5}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.caret);
    Set("one two  three", c.caret);
    edit.SelectWordAtCaret();
    EXPECT_EQ(edit.SelStart(), c.want_start);
    EXPECT_EQ(edit.SelLength(), c.want_length);
  }
  Set(" lead", 3);
  edit.SelectWordAtCaret();
  EXPECT_EQ(edit.GetSelText(), "lead");
}

// Runs a test once per locale name. The locale is switched for the current thread, and the one it
// replaces is kept so that it can be put back.
class BaseEditLocaleTest : public BaseEditTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    BaseEditTest::SetUp();
    locale_ = newlocale(LC_ALL_MASK, GetParam(), nullptr);
    ASSERT_NE(locale_, nullptr) << GetParam();
    previous_ = uselocale(locale_);
  }
  // The thread must leave the locale before it is freed, since freeing one still in use is
  // undefined.
  void TearDown() override {
    uselocale(previous_);
    freelocale(locale_);
    BaseEditTest::TearDown();
  }
  locale_t locale_ = nullptr;
  locale_t previous_ = nullptr;
};

TEST_P(BaseEditLocaleTest, CaseAndOemConversion) {
  const bool c_locale = std::string(GetParam()) == "C";
  // Case is applied to characters as they are typed, and text already there stays as it is: after
  // the switch to lower case the first three letters keep their form. The C locale converts ASCII
  // letters alone, and ß has no single-character capital.
  edit.CharCase = ecUpperCase;
  Type(U"aäß");
  EXPECT_EQ(edit.GetText(), c_locale ? "Aäß" : "AÄß");
  edit.CharCase = ecLowerCase;
  Type(U"BÖ");
  EXPECT_EQ(edit.GetText(), c_locale ? "AäßbÖ" : "AÄßbö");
  // Through the OEM code page: what it lacks becomes '?'.
  edit.CharCase = ecNormal;
  edit.SetBoolProp(4, true);
  Set("", 1);
  // The euro sign is the one character missing from the code page. The same result is expected in
  // each locale, so this conversion must not depend on the thread's locale.
  edit.ReplaceSelection("ä€ñ");
  EXPECT_EQ(edit.GetText(), "ä?ñ");
}

INSTANTIATE_TEST_SUITE_P(Locales, BaseEditLocaleTest,
                         ::testing::Values("C", "en_US.UTF-8", "de_DE.UTF-8"));

}  // namespace
}  // namespace brindle
