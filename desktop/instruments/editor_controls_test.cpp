// The editor controls on the memory backend and the manual clock, driven by scripted keys
// and mouse buttons.
#include "desktop/instruments/editor_controls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/instruments/testing/opc_output_recorder.h"
#include "platform/base/clock.h"
#include "platform/forms/scripted_input.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace brindle {
namespace {

using platform::base::ManualClock;

// Stands in for a real editor form: it counts the ValueChanged calls, so a test can tell that the
// form was notified, and how often, apart from the events of the controls.
class CountingForm : public TgCustomEditorForm {
 public:
  using TgCustomEditorForm::TgCustomEditorForm;
  void ValueChanged() override { ++value_changes; }
  int value_changes = 0;
};

// Two edits on a shown form. `clock` is declared before `form` and is therefore destroyed after
// it. The edits are created with the form as owner and are not deleted here; a test that deletes
// one itself also has to clear its pointer.
class EditorControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::window::ClearInputState();
    form.SetBounds(0, 0, 400, 300);
    edit = new TgComponentEditorEdit(&form);
    edit->SetParent(&form);
    edit->SetBounds(10, 10, 100, 21);
    // Only `edit` records its events; `other` has no handlers, so whatever appears in `events`
    // came from `edit`, even when the focus moves between the two.
    edit->OnChange = [this](pf::TObject*) { events.push_back("change"); };
    edit->OnUpdate = [this](pf::TObject*) { events.push_back("update"); };
    // Created after `edit`, which makes it the next tab stop; the Tab tests rely on this order.
    other = new TgComponentEditorEdit(&form);
    other->SetParent(&form);
    other->SetBounds(10, 40, 100, 21);
    form.Show();
    Pump();
  }
  void Pump() { pf::Application().ProcessMessages(); }
  // Moves the manual clock first and then runs the message loop, so that timers that have become
  // due get their tick before the caller looks at the result.
  void Step(uint32_t ms) {
    clock.Advance(ms);
    Pump();
  }

  ManualClock clock{0};
  CountingForm form{nullptr};
  pf::ScriptedInput input{&form};
  TgComponentEditorEdit* edit;
  TgComponentEditorEdit* other;
  std::vector<std::string> events;
};

// Follows one edit through the ways its text is written and committed. The form's count rises only
// on a commit: it is 1 after Enter, still 1 after Escape and 2 after leaving the edit.
TEST_F(EditorControlsTest, ProgrammaticWritesFireNothingAndUserCommitsFireOnce) {
  edit->SetAsInteger(42);
  edit->SetAsFloat(1.5);
  edit->SetAsString("x");
  EXPECT_EQ(edit->Text(), "x");
  edit->SetFocus();
  Pump();
  input.Key(platform::window::kVkReturn);  // nothing typed: nothing to commit
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(form.value_changes, 0);
  EXPECT_TRUE(edit->OnChange);  // the detached event came back

  input.Type(U"y");
  // Typing has already fired OnChange, so the list is emptied to show that Enter by itself adds
  // the update and nothing else. Typing alone does not tell the form; the count of 1 comes from
  // the commit.
  events.clear();
  input.Key(platform::window::kVkReturn);
  EXPECT_EQ(events, std::vector<std::string>{"update"});
  EXPECT_EQ(form.value_changes, 1);
  EXPECT_EQ(edit->Text(), "y");  // entering selected the text: typing replaced it
  EXPECT_EQ(edit->SelLength(), 1);  // Enter selects all

  // Escape puts the committed text back without an update.
  input.Type(U"zz");
  // Enter left the whole text selected, so "zz" replaced "y" while the committed text stayed "y".
  // Escape may fire OnChange as the text goes back, which is why only updates are counted below.
  events.clear();
  input.Key(platform::window::kVkEscape);
  EXPECT_EQ(edit->Text(), "y");
  EXPECT_EQ(std::count(events.begin(), events.end(), "update"), 0);

  // Leaving the edit commits what was typed.
  input.Type(U"!");
  events.clear();
  other->SetFocus();
  Pump();
  // The update has to be the last event and the only one of its kind; change events before it
  // would be accepted.
  EXPECT_EQ(events.back(), "update");
  EXPECT_EQ(std::count(events.begin(), events.end(), "update"), 1);
  EXPECT_EQ(form.value_changes, 2);
}

// A user write notifies the form itself and then commits, and the commit notifies it again if the
// text differs from the committed one. From an empty edit, 7 therefore counts 2; the float 7 is
// also written as "7", so only the write counts and the total is 3.
TEST_F(EditorControlsTest, UserWritesTellTheFormAndCommit) {
  edit->SetIntegerByUser(7);
  EXPECT_EQ(events, (std::vector<std::string>{"change", "update"}));
  EXPECT_EQ(form.value_changes, 2);  // once by the write, once by the commit
  EXPECT_EQ(edit->CommittedText(), "7");
  edit->SetFloatByUser(7);  // the same text: no commit
  EXPECT_EQ(form.value_changes, 3);
}

TEST_F(EditorControlsTest, ValuesReadFromTheTrimmedText) {
  struct Case {
    const char* text;
    int32_t as_integer;
    double as_float;
  };
  // An integer read takes the whole text or nothing: "1.5" and "1e3" give 0 rather than 1, and
  // "99999999999", beyond 32 bits, gives 0 rather than the largest integer. The float read accepts
  // all three.
  const Case kCases[] = {{"12", 12, 12}, {"  7 ", 7, 7},    {"1.5", 0, 1.5},
                         {"abc", 0, 0},  {"", 0, 0},        {"-3", -3, -3},
                         {"1e3", 0, 1000}, {"99999999999", 0, 99999999999.0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    edit->SetAsString(c.text);
    EXPECT_EQ(edit->GetAsInteger(), c.as_integer);
    EXPECT_DOUBLE_EQ(edit->GetAsFloat(), c.as_float);
  }
}

TEST_F(EditorControlsTest, DisableEmptiesAndGreysWithoutEvents) {
  edit->SetAsString("5");
  edit->Disable();
  EXPECT_FALSE(edit->Enabled());
  EXPECT_EQ(edit->Text(), "");
  // The committed text is emptied together with the shown one. If it stayed "5", the next commit
  // would see a difference and report a change the user never made.
  EXPECT_EQ(edit->CommittedText(), "");
  EXPECT_EQ(edit->Color(), pf::clBtnFace);
  edit->Enable();
  EXPECT_EQ(edit->Color(), pf::clWindow);
  EXPECT_TRUE(events.empty());

  auto* combo = new TgComponentEditorComboBox(&form);
  combo->SetParent(&form);
  combo->Items()->Add("a");
  combo->Items()->Add("b");
  int changes = 0;
  combo->OnChange = [&](pf::TObject*) { ++changes; };
  combo->SetAsInteger(1);
  EXPECT_EQ(combo->GetAsString(), "b");
  // "free" is not one of the items, so Disable has to clear a text of its own as well as the
  // index.
  combo->SetAsString("free");
  combo->Disable();
  EXPECT_EQ(combo->GetAsInteger(), -1);
  EXPECT_EQ(combo->GetAsString(), "");
  EXPECT_EQ(combo->Color(), pf::clBtnFace);
  EXPECT_EQ(changes, 0);
  // Covers both halves of the test: neither the edit nor the combo box told the form about a write
  // or about being disabled.
  EXPECT_EQ(form.value_changes, 0);
}

TEST_F(EditorControlsTest, DialogCodesAndClaimedKeys) {
  auto* combo = new TgComponentEditorComboBox(&form);
  combo->SetParent(&form);
  auto* list = new TgComponentEditorListBox(&form);
  list->SetParent(&form);
  auto* pages = new TgComponentEditorPageControl(&form);
  pages->SetParent(&form);
  auto* button = new TgComponentEditorButton(&form);
  button->SetParent(&form);
  // The plain controls give the framework's own answers to compare with, so the expectations hold
  // whatever those values are. They are locals and go away before the fixture's form does.
  pf::TButton plain(&form);
  plain.SetParent(&form);
  pf::TComboBox plain_combo(&form);
  plain_combo.SetParent(&form);

  // The base's want-chars, has-selection and want-arrows plus 3 is want-all-keys.
  EXPECT_EQ(edit->Perform(pf::WM_GETDLGCODE, 0, 0), 0x8C);
  // The 3 is added, not or-ed. With want-arrows at 1, adding gives 4, want-all-keys; or-ing would
  // give 3. For the edit that makes 0x80 + 0x08 + 0x01 + 3 = 0x8C.
  EXPECT_EQ(combo->Perform(pf::WM_GETDLGCODE, 0, 0),
            plain_combo.Perform(pf::WM_GETDLGCODE, 0, 0) + 3);
  // 6 is want-tab (2) plus want-all-keys (4), without the arrow flag.
  EXPECT_EQ(list->Perform(pf::WM_GETDLGCODE, 0, 0), 6);
  EXPECT_EQ(pages->Perform(pf::WM_GETDLGCODE, 0, 0), 6);
  EXPECT_EQ(button->Perform(pf::WM_GETDLGCODE, 0, 0), plain.Perform(pf::WM_GETDLGCODE, 0, 0));

  // Tab, Enter, Escape and the four arrows by their virtual key codes. Only left (37) and right
  // (39) are claimed as special keys; up and down are refused, also by the combo box.
  for (uint64_t vk : {9, 13, 27, 37, 38, 39, 40}) {
    SCOPED_TRACE(vk);
    const int64_t wanted = vk == 37 || vk == 39 ? 1 : 0;
    EXPECT_EQ(edit->Perform(pf::CM_WANTSPECIALKEY, vk, 0), wanted);
    EXPECT_EQ(combo->Perform(pf::CM_WANTSPECIALKEY, vk, 0), wanted);
  }
}

TEST_F(EditorControlsTest, TabMovesTheFocusBothWays) {
  // The third tab stop, after the two edits. Shift+Tab from here must return to `other`, which
  // tells a step back from a wrap to the first control.
  auto* button = new TgComponentEditorButton(&form);
  button->SetParent(&form);
  edit->SetFocus();
  Pump();
  input.Key(platform::window::kVkTab);
  EXPECT_TRUE(other->Focused());
  input.Key(platform::window::kVkTab);
  EXPECT_TRUE(button->Focused());
  input.Chord(platform::window::kVkShift, platform::window::kVkTab);
  EXPECT_TRUE(other->Focused());
  // Entering an editor control marks it and its parents as control parents.
  EXPECT_NE(other->Params().ExStyle & pf::WS_EX_CONTROLPARENT, 0u);
  EXPECT_NE(form.Params().ExStyle & pf::WS_EX_CONTROLPARENT, 0u);
}

TEST_F(EditorControlsTest, ComboChoiceTellsTheFormInsteadOfOnClick) {
  auto* combo = new TgComponentEditorComboBox(&form);
  combo->SetParent(&form);
  combo->SetBounds(10, 80, 100, 21);
  combo->Items()->Add("a");
  combo->Items()->Add("b");
  int clicks = 0;
  combo->OnClick = [&](pf::TObject*) { ++clicks; };
  combo->SetFocus();
  Pump();
  // Nothing is selected at first, so Down goes from -1 to item 0. That counts as the user's choice
  // and reaches the form, whereas the write of index 1 further down leaves the count at 1.
  input.Key(platform::window::kVkDown);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(form.value_changes, 1);
  EXPECT_EQ(clicks, 0);
  combo->SetAsInteger(1);
  EXPECT_EQ(form.value_changes, 1);
}

// The memo follows the typing (Enter breaks the line), takes the program's texts quietly and
// leaves a text it already shows alone, so writing the typing back keeps the caret.
TEST_F(EditorControlsTest, MemoReportsTypingAndTakesProgramTextsQuietly) {
  auto* memo = new TgComponentEditorMemo(&form);
  memo->SetParent(&form);
  memo->SetBounds(10, 80, 200, 60);
  std::vector<std::string> seen;
  memo->OnChange = [&](pf::TObject*) { seen.push_back(memo->GetAsString()); };
  memo->SetAsString("Tank");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(form.value_changes, 0);

  memo->SetFocus();
  Pump();
  // Puts the caret behind "Tank" with nothing selected, after the focus has settled, so that Enter
  // adds a line break instead of replacing text.
  memo->SetSelStart(4);
  memo->SetSelLength(0);
  input.Key(platform::window::kVkReturn);
  input.Type(U"2");
  EXPECT_EQ(memo->GetAsString(), "Tank\r\n2");
  EXPECT_EQ(memo->Lines()->Count(), 2);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "Tank\r\n2");
  // Compares the two counts instead of naming a number: each OnChange must come with one
  // ValueChanged, however many changes a key press makes. Unlike the single-line edit, the memo
  // does not wait for a commit.
  EXPECT_EQ(form.value_changes, static_cast<int>(seen.size()));

  const int32_t caret = memo->SelStart();
  memo->SetAsString("Tank\r\n2");
  EXPECT_EQ(memo->SelStart(), caret);

  // Disable empties the memo and Enable recolours it; the number of reports taken here must not
  // grow through either.
  const size_t reports = seen.size();
  memo->Disable();
  EXPECT_FALSE(memo->Enabled());
  EXPECT_EQ(memo->GetAsString(), "");
  EXPECT_EQ(memo->Color(), pf::clBtnFace);
  memo->Enable();
  EXPECT_EQ(memo->Color(), pf::clWindow);
  EXPECT_EQ(seen.size(), reports);
}

// Counts its deletions: the list box frees the objects of deleted items.
struct Tracked : pf::TObject {
  // The counter is a local of the test, so the objects have to be freed before the test ends. In
  // the initializer the first `deleted` is the member and the one in brackets the parameter.
  explicit Tracked(int* deleted) : deleted(deleted) {}
  ~Tracked() override { ++*deleted; }
  int* deleted;
};

// The list goes from a, b, c to a, b (index 1), then to b (index 0) and then to empty (index -1).
// The last call finds nothing to remove, so three objects are freed by four calls.
TEST_F(EditorControlsTest, DeleteSelectedFreesTheObjectAndKeepsASelection) {
  auto* list = new TgComponentEditorListBox(&form);
  list->SetParent(&form);
  int deleted = 0;
  for (const char* s : {"a", "b", "c"}) list->Items()->AddObject(s, new Tracked(&deleted));
  list->SelectLast();
  EXPECT_EQ(list->ItemIndex(), 2);
  list->DeleteSelected();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(list->ItemIndex(), 1);  // the new last item
  list->SetItemIndex(0);
  list->DeleteSelected();
  EXPECT_EQ(list->Items()->Strings(0), "b");
  EXPECT_EQ(list->ItemIndex(), 0);  // the same index
  list->DeleteSelected();
  EXPECT_EQ(list->Items()->Count(), 0);
  EXPECT_EQ(list->ItemIndex(), -1);
  list->DeleteSelected();  // empty: nothing
  EXPECT_EQ(deleted, 3);
}

TEST_F(EditorControlsTest, DraggingAnItemBelowTheLastMovesItToTheEnd) {
  auto* list = new TgComponentEditorListBox(&form);
  list->SetParent(&form);
  list->SetBounds(150, 10, 120, 200);
  for (const char* s : {"a", "b", "c"}) list->Items()->Add(s);
  int moves = 0;
  list->OnItemMove = [&](pf::TObject*) { ++moves; };
  const int32_t h = list->ItemHeight();
  input.Down(160, 10 + h / 2);  // item 0
  // Moves 20 pixels with the button down, enough to turn the press into a drag.
  input.Move(160, 10 + h / 2 + 20);
  EXPECT_TRUE(list->Dragging());
  // Five row heights down is below the three items, so the drop hits no item and "a" goes to the
  // end: b, c, a. The selection follows it to index 2.
  input.Move(160, 10 + 5 * h);
  input.Up(160, 10 + 5 * h);
  EXPECT_EQ(list->Items()->Strings(2), "a");
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(moves, 1);

  // Only the list itself is taken as a source.
  bool accept = true;
  // `accept` goes in as true here and as false in the next call, so DragOver has to write it in
  // both cases to pass.
  list->DragOver(edit, 5, 5, pf::dsDragMove, accept);
  EXPECT_FALSE(accept);
  list->DragOver(list, 5, 5, pf::dsDragMove, accept);
  EXPECT_TRUE(accept);
}

TEST_F(EditorControlsTest, ListDrawsColourBoxesFromItsData) {
  auto* list = new TgComponentEditorListBox(&form);
  list->SetParent(&form);
  list->SetBounds(150, 10, 120, 100);
  list->Items()->Add("a");
  list->Items()->Add("b");
  list->SetItemIndex(1);
  std::vector<int32_t> asked;
  // Both items get the colour but only item 0 asks for the box, so the box must follow the flag
  // and not the colour. The index list shows that each item is asked for once per paint, in order.
  list->OnGetData = [&](int32_t index, bool& box, pf::TColor& color, std::string&) {
    asked.push_back(index);
    color = pf::clGray;
    box = index == 0;
  };
  list->Repaint();
  Pump();
  EXPECT_EQ(asked, (std::vector<int32_t>{0, 1}));
  const platform::gdi::BitmapRef& fb = form.Framebuffer();
  // Reads one framebuffer pixel of four bytes, stored blue, green, red, and packs it with red in
  // the low byte, as TColor has it. Without the swap, grey would still match but teal would not.
  const auto pixel = [&](int32_t x, int32_t y) {
    const uint8_t* p = fb->bits() + static_cast<size_t>(y) * fb->stride() + 4 * x;
    return static_cast<pf::TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
  };
  const int32_t h = list->ItemHeight();
  // Item 0's box inside its border, item 1 selected in teal.
  const pf::TPoint origin{list->ClientOrigin().x - form.ClientOrigin().x,
                          list->ClientOrigin().y - form.ClientOrigin().y};
  EXPECT_EQ(pixel(origin.x + 10, origin.y + h / 2), pf::clGray);
  // Sampled 4 pixels from the right edge, clear of the short text, to read the background of the
  // selected row.
  EXPECT_EQ(pixel(origin.x + list->ClientWidth() - 4, origin.y + h + h / 2), pf::clTeal);
}

// The up-down is 21 pixels high like its edit, so 3 pixels down is in the upper half and 18 in the
// lower. The value is followed through a press, its repeats, the limit and the release.
TEST_F(EditorControlsTest, UpDownStepsAndRepeatsOnTheClock) {
  auto* up_down = new TgUpDown(&form);
  up_down->SetParent(&form);
  up_down->SetAssociate(edit);
  EXPECT_EQ(up_down->Left(), 110);
  EXPECT_EQ(up_down->Height(), 21);
  up_down->SetMax(59);
  edit->SetAsInteger(55);
  const int32_t x = up_down->Left() + 7;
  input.Down(x, 10 + 3);  // the up half
  EXPECT_EQ(up_down->GetValue(), 56);
  // The press has stepped once already. At 499 ms nothing more may happen; the next millisecond
  // completes the 500 ms delay and brings the first repeat, and from then on the interval is 50
  // ms.
  Step(499);
  EXPECT_EQ(up_down->GetValue(), 56);
  Step(1);
  EXPECT_EQ(up_down->GetValue(), 57);
  Step(50);
  EXPECT_EQ(up_down->GetValue(), 58);
  Step(200);  // stops at Max while the timer runs on
  EXPECT_EQ(up_down->GetValue(), 59);
  EXPECT_TRUE(up_down->Timer()->Enabled());
  EXPECT_EQ(up_down->Timer()->Interval(), 50u);
  // Off the up half it counts down.
  input.Move(x + 30, 10 + 3);
  // The button is still held but the pointer is off the control. Any place outside the up half
  // counts as down, so 59 becomes 58.
  Step(50);
  EXPECT_EQ(up_down->GetValue(), 58);
  input.Up(x + 30, 10 + 3);
  EXPECT_FALSE(up_down->Timer()->Enabled());
  Step(500);
  EXPECT_EQ(up_down->GetValue(), 58);
  // Each user step commits: one update per step.
  EXPECT_EQ(std::count(events.begin(), events.end(), "update"), 5);

  // Min and Max both 0: no limit.
  up_down->SetMax(0);
  edit->SetAsInteger(0);
  input.Click(x, 10 + 18);  // the down half
  EXPECT_EQ(up_down->GetValue(), -1);
  // A step past the 32-bit range stops at its end, whatever Increment a form gives.
  struct Case {
    int32_t start, increment, y, expected;
  };
  // Each sum leaves the 32-bit range: 1 + 2147483647 is one too high, and -2 - 2147483647 and -1 +
  // (-2147483648) are one too low. With a negative increment the halves swap direction: 5 -
  // (-2147483648) goes up and stops at INT32_MAX.
  const Case kSteps[] = {
      {1, INT32_MAX, 10 + 3, INT32_MAX},
      {-2, INT32_MAX, 10 + 18, INT32_MIN},
      {-1, INT32_MIN, 10 + 3, INT32_MIN},
      {5, INT32_MIN, 10 + 18, INT32_MAX},
  };
  for (const Case& c : kSteps) {
    up_down->SetIncrement(c.increment);
    edit->SetAsInteger(c.start);
    input.Click(x, c.y);
    EXPECT_EQ(up_down->GetValue(), c.expected) << c.start << " by " << c.increment;
  }
  up_down->SetIncrement(1);

  // The associate's destruction clears the reference.
  delete edit;
  edit = nullptr;
  EXPECT_EQ(up_down->Associate(), nullptr);
  // Without an associate a write goes nowhere and the value reads 0, not 3.
  up_down->SetValue(3);
  EXPECT_EQ(up_down->GetValue(), 0);
}

using OutputEditorCheckBox = testing::OpcOutputRecorder<TgComponentEditorCheckBox>;

// An editor check box at (150, 10) and a radio group of three items at (150, 40) beside
// the edits; their events go to `log`, each named after its control.
class EditorChoiceTest : public EditorControlsTest {
 protected:
  // The base fixture comes first because the box and the group are put on its form. Being created
  // after the edits, they also follow them in the tab order.
  void SetUp() override {
    EditorControlsTest::SetUp();
    box = new OutputEditorCheckBox(&form);
    box->SetParent(&form);
    box->SetBounds(150, 10, 97, 17);
    group = new TgComponentEditorRadioGroup(&form);
    group->SetParent(&form);
    group->SetBounds(150, 40, 120, 90);
    for (const char* s : {"a", "b", "c"}) group->Items()->Add(s);
    Record(box, "box", [this] { return std::string(box->GetAsBoolean() ? "True" : "False"); });
    Record(group, "group", [this] { return std::to_string(group->GetAsInteger()); });
    group->Repaint();  // its hit test follows its last paint
    Pump();
  }
  template <class C, class V>
  void Record(C* control, const std::string& name, V value) {
    control->OnChange = [this, name](pf::TObject*) { log.push_back(name + " change"); };
    control->OnChangeUser = [this, name](pf::TObject*) { log.push_back(name + " user"); };
    // The value is read while OnClick runs, so the entry shows whether the click came before or
    // after the change: "click 2" proves that the new item was already selected.
    control->OnClick = [this, name, value](pf::TObject*) {
      log.push_back(name + " click " + value());
    };
    control->PropertyChangedHook = [this, name](pf::TObject*, const std::string&) {
      log.push_back(name + " hook");
    };
  }
  // The form coordinates of a radio item's mark.
  pf::TPoint ItemPoint(int index) const {
    // The row offset is cut to whole pixels after the multiplication, so a fractional row height
    // does not add up to a growing error in the lower rows. The layout must come from a paint that
    // already had the items.
    const TgRadioLayout& l = group->Layout();
    return {group->Left() + TgRadioLayout::kIndent,
            group->Top() + l.first_centre + static_cast<int32_t>(index * l.row_height)};
  }

  // Hides the base fixture's Step(ms) in this class and in the tests built on it.
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> log;
    int value_changes;
  };
  // The steps share the controls, so each one starts from the state the one before it left. The
  // log is emptied and the form's count taken before each step, and both are compared with that
  // step alone.
  void Run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      log.clear();
      const int before = form.value_changes;
      step.act();
      EXPECT_EQ(log, step.log);
      EXPECT_EQ(form.value_changes - before, step.value_changes);
    }
  }

  OutputEditorCheckBox* box;
  TgComponentEditorRadioGroup* group;
  std::vector<std::string> log;
};

// The box goes true, false, true, false. Writing the value it already has produces no event and no
// output, which is why five steps give four sent values.
TEST_F(EditorChoiceTest, CheckBoxWritesFromCodeStillReachOnChangeTheHookAndOpc) {
  Run({
      {"from code", [&] { box->SetAsBoolean(true); }, {"box hook", "box change"}, 0},
      {"the same from code", [&] { box->SetAsBoolean(true); }, {}, 0},
      // The click comes once, after the toggle.
      {"mouse", [&] { input.Click(155, 18); },
       {"box hook", "box change", "box user", "box click False"}, 1},
      {"space", [&] { input.Key(platform::window::kVkSpace); },
       {"box hook", "box change", "box user", "box click True"}, 1},
      {"disable", [&] { box->Disable(); }, {"box hook", "box change"}, 0},
  });
  EXPECT_FALSE(box->Enabled());
  EXPECT_FALSE(box->GetAsBoolean());
  EXPECT_TRUE(box->OnClick);  // the detached event came back
  EXPECT_EQ(box->sent, (std::vector<std::string>{"Checked=True", "Checked=False",
                                                 "Checked=True", "Checked=False"}));
  box->Enable();
  EXPECT_TRUE(box->Enabled());
  // A click made by code fires OnClick and nothing else.
  log.clear();
  // Nothing toggles here: the box stays unchecked and OnClick reads False.
  box->Click();
  EXPECT_EQ(log, std::vector<std::string>{"box click False"});
}

// A write from code still reaches the hook, though OnChange and OnClick stay silent. The index
// goes 1, 2, then wraps to 0, then -1 when disabled.
TEST_F(EditorChoiceTest, RadioGroupWritesFromCodeFireNothingAndClicksReadTheNewItem) {
  Run({
      {"from code", [&] { group->SetAsInteger(1); }, {"group hook"}, 0},
      {"mouse on the last item",
       [&] {
         const pf::TPoint p = ItemPoint(2);
         input.Click(p.x, p.y);
       },
       {"group hook", "group change", "group user", "group click 2"}, 1},
      // Keys select without a click, so the form is not told.
      {"down arrow wraps", [&] { input.Key(platform::window::kVkDown); },
       {"group hook", "group change"}, 0},
      {"disable", [&] { group->Disable(); }, {"group hook", "group change"}, 0},
  });
  EXPECT_EQ(group->GetAsInteger(), -1);
  EXPECT_FALSE(group->Enabled());
  EXPECT_TRUE(group->OnClick);
  EXPECT_TRUE(group->OnChange);
  group->Enable();
  EXPECT_TRUE(group->Enabled());
  // A click from code runs at once.
  log.clear();
  // No mouse release is under way, so there is nothing to wait for: OnClick reads -1, and the
  // form's count becomes 2, one from the mouse and one from this call.
  group->Click();
  EXPECT_EQ(log, std::vector<std::string>{"group click -1"});
  EXPECT_EQ(form.value_changes, 2);
}

TEST_F(EditorChoiceTest, DialogCodesAndTabs) {
  TgRadioGroup plain(&form);
  plain.SetParent(&form);
  EXPECT_EQ(box->Perform(pf::WM_GETDLGCODE, 0, 0), 6);
  EXPECT_EQ(group->Perform(pf::WM_GETDLGCODE, 0, 0), plain.Perform(pf::WM_GETDLGCODE, 0, 0));
  // Tab order: the edits, the box, the group, then the plain group.
  other->SetFocus();
  Pump();
  input.Key(platform::window::kVkTab);
  EXPECT_TRUE(box->Focused());
  input.Key(platform::window::kVkTab);
  EXPECT_TRUE(group->Focused());
  input.Chord(platform::window::kVkShift, platform::window::kVkTab);
  EXPECT_TRUE(box->Focused());
  // Both mark themselves as control parents on taking the focus.
  EXPECT_NE(box->Params().ExStyle & pf::WS_EX_CONTROLPARENT, 0u);
  EXPECT_NE(group->Params().ExStyle & pf::WS_EX_CONTROLPARENT, 0u);
  // Moving the focus through the box and the group must not change or click either of them.
  EXPECT_TRUE(log.empty());
}

TEST(EditorFormTest, DestroyingTheFormFiresOnDestroy) {
  int destroyed = 0;
  {
    // The inner block ends the form's life before the check, while the counter its handler writes
    // to still exists.
    TgCustomEditorForm form(nullptr);
    form.OnDestroy = [&](pf::TObject*) { ++destroyed; };
  }
  EXPECT_EQ(destroyed, 1);
}

TEST_F(EditorControlsTest, PageControlHelpers) {
  auto* pages = new TgComponentEditorPageControl(&form);
  pages->SetParent(&form);
  EXPECT_EQ(GetPageControlPageIndex(pages), -1);
  // The sheets are owned by the form and join the page control through SetPageControl. With two of
  // them the valid indexes are 0 and 1, so 2 below is the first one past the end.
  for (int i = 0; i < 2; ++i) {
    auto* sheet = new pf::TTabSheet(&form);
    sheet->SetPageControl(pages);
  }
  SetPageControlPageIndex(pages, 1);
  EXPECT_EQ(GetPageControlPageIndex(pages), 1);
  SetPageControlPageIndex(pages, 2);  // past the pages: nothing
  EXPECT_EQ(GetPageControlPageIndex(pages), 1);
}

}  // namespace
}  // namespace brindle
