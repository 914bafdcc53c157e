// Focus, keys, mouse, borders, popup menus, hints and activation on the memory backend,
// driven by the window layer's scripted input and the manual clock.
#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/forms/actions.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/controls.h"
#include "platform/forms/filer.h"
#include "platform/forms/locale_text.h"
#include "platform/forms/menus.h"
#include "platform/window/cursors.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace platform::forms {
namespace {

using Log = std::vector<std::string>;

// The entries without the modifier keys' own messages and the pointer's comings and goings.
Log Core(const Log& log) {
  // Filters by substring, so more than the modifiers' key entries can go: " 16" matches "A down
  // 16S" but would match "A mdown 0 16,5" too. Tests that compare through this keep clear of keys
  // and coordinates that start with 16, 17 or 18.
  Log out;
  for (const std::string& e : log) {
    if (e.find(" 16") != std::string::npos || e.find(" 17") != std::string::npos ||
        e.find(" 18") != std::string::npos || e.find("mouseenter") != std::string::npos ||
        e.find("mouseleave") != std::string::npos)
      continue;
    out.push_back(e);
  }
  return out;
}

// Focus moves only.
Log Focus(const Log& log) {
  // The leading space in the suffix matters: "A enter" ends with " enter", while "A mouseenter"
  // does not, so pointer entries stay out.
  Log out;
  for (const std::string& e : log)
    if (e.ends_with(" enter") || e.ends_with(" exit")) out.push_back(e);
  return out;
}

// Letters come in the fixed order S, C, A, D. Held mouse buttons are in the set as well but get no
// letter, which is why a plain left press logs as "mdown 0 2,2" with nothing after it.
std::string ShiftText(TShiftState s) {
  std::string out;
  if (s.Contains(ssShift)) out += "S";
  if (s.Contains(ssCtrl)) out += "C";
  if (s.Contains(ssAlt)) out += "A";
  if (s.Contains(ssDouble)) out += "D";
  return out;
}

// A windowed control that logs what the framework tells it.
class TProbe : public TCustomControl {
 public:
  KVX_FORMS_CLASS(TProbe, TCustomControl)
  explicit TProbe(TComponent* owner) : TCustomControl(owner) { SetTabStop(true); }
  // Null means no logging. The probes of one test share one log, so the order of entries across
  // controls can be compared.
  Log* log = nullptr;
  // The whole answer to WM_GETDLGCODE. With 0 the control claims neither Tab nor characters, so
  // Tab moves the focus and characters are first tried as accelerators.
  int64_t dlg_code = 0;
  // Extra window style bits. CreateParams reads them when a window is made, so a change after that
  // needs RecreateWnd to show.
  uint32_t style = 0, ex_style = 0;
  // Logs the special-key query and the reflected key-up, answering them with these.
  bool note_special = false;
  // Nonzero claims the key: it then arrives as an ordinary key instead of serving the dialog, as
  // Tab does when it moves the focus.
  int64_t want_special = 0;
  // Nonzero makes RouteFormInput stop after the reflected CN_KEYUP, so the control gets no
  // WM_KEYUP and logs no "up".
  int64_t reflected_up = 0;

  void Note(const std::string& s) {
    if (log) log->push_back(Name() + " " + s);
  }

 protected:
  // The inherited call comes first because it fills in the defaults; the test's bits are then
  // added to them.
  void CreateParams(TCreateParams& p) override {
    TCustomControl::CreateParams(p);
    p.Style |= style;
    p.ExStyle |= ex_style;
  }
  // The entry is written before the inherited call, so whatever that call sets off is logged after
  // it.
  void DoEnter() override { Note("enter"); TCustomControl::DoEnter(); }
  void DoExit() override { Note("exit"); TCustomControl::DoExit(); }
  // Neither the key nor its character is changed here, so a key press still produces its "press"
  // entry after the "down" one.
  void KeyDown(uint16_t& key, TShiftState shift) override {
    Note("down " + std::to_string(key) + ShiftText(shift));
  }
  void KeyPress(uint32_t& key) override { Note("press " + std::to_string(key)); }
  void KeyUp(uint16_t& key, TShiftState shift) override { Note("up " + std::to_string(key)); }
  // The button is written as its enum value, 0 for the left one, and the point is in the control's
  // own client coordinates.
  void MouseDown(TMouseButton b, TShiftState s, int32_t x, int32_t y) override {
    Note("mdown " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y) +
         ShiftText(s));
  }
  void MouseUp(TMouseButton b, TShiftState s, int32_t x, int32_t y) override {
    Note("mup " + std::to_string(x) + "," + std::to_string(y));
  }
  void Click() override { Note("click"); }
  void DblClick() override { Note("dblclick"); }
  // True reports the wheel as handled. The delta is logged as it comes, 120 for a notch.
  bool DoMouseWheel(TShiftState, int32_t delta, TPoint) override {
    Note("wheel " + std::to_string(delta));
    return true;
  }
  // Two ways out: break passes the message on to the inherited handling, return keeps this probe's
  // own answer. The enter and leave notices are logged and still passed on.
  void WndProc(TMessage& m) override {
    switch (m.Msg) {
      case CM_MOUSEENTER: Note("mouseenter"); break;
      case CM_MOUSELEAVE: Note("mouseleave"); break;
      // Answered without the inherited handling, so no other bits mix with what the test set.
      case WM_GETDLGCODE: m.Result = dlg_code; return;
      case CM_WANTSPECIALKEY:
        // With note_special off the query takes its normal course, so the other tests' logs hold
        // no "want" or "reflected up" entries.
        if (!note_special) break;
        Note("want " + std::to_string(m.WParam));
        m.Result = want_special;
        return;
      case CN_KEYUP:
        if (!note_special) break;
        Note("reflected up " + std::to_string(m.WParam));
        m.Result = reflected_up;
        return;
      case CM_DIALOGCHAR:
        // A match answers 1, which ends the search for a taker. Otherwise the inherited handling
        // goes on with it. The caption "&Save" matches the character 's' because IsAccel raises
        // both to upper case.
        if (IsAccel(static_cast<uint32_t>(m.WParam), Caption())) {
          Note("accel");
          m.Result = 1;
          return;
        }
        break;
      default: break;
    }
    TCustomControl::WndProc(m);
  }
};
// The class information is built once, on the first call, since a function's static is initialised
// a single time. Later calls return the same object.
const ClassInfo& TProbe::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TProbe>("TProbe").Build();
  return info;
}

// A control without a window of its own, so RouteMouse reaches it by Perform, not by a window
// message. Its entries carry no button number: "G1 mdown 5,5" against the windowed probe's "A
// mdown 0 2,2".
class TGraphicProbe : public TGraphicControl {
 public:
  KVX_FORMS_CLASS(TGraphicProbe, TGraphicControl)
  explicit TGraphicProbe(TComponent* owner) : TGraphicControl(owner) {}
  // Written through without a null check, unlike TProbe's, so it must be set before the mouse can
  // reach the control; AddGraphic does that before it sets the parent.
  Log* log = nullptr;

 protected:
  void MouseDown(TMouseButton b, TShiftState, int32_t x, int32_t y) override {
    log->push_back(Name() + " mdown " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseUp(TMouseButton, TShiftState, int32_t x, int32_t y) override {
    log->push_back(Name() + " mup " + std::to_string(x) + "," + std::to_string(y));
  }
  void Click() override { log->push_back(Name() + " click"); }
  void WndProc(TMessage& m) override {
    if (m.Msg == CM_MOUSEENTER) log->push_back(Name() + " mouseenter");
    if (m.Msg == CM_MOUSELEAVE) log->push_back(Name() + " mouseleave");
    TGraphicControl::WndProc(m);
  }
  void Paint() override {
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(ClientRect());
  }
};
const ClassInfo& TGraphicProbe::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TGraphicProbe>("TGraphicProbe").Build();
  return info;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::ClearInputState();
    // At (0, 0) the form's client and screen coordinates agree, so the tests can use one set of
    // numbers for both. The width of 200 is also the row length used when pixels are looked up in
    // the picture.
    form.SetBounds(0, 0, 200, 150);
  }
  void TearDown() override {
    // The hooks are set with lambdas that hold references to a test's locals. Clearing them here
    // covers a test that a failed ASSERT ends early.
    SetPopupShownHook(nullptr);
    SetPopupClosedHook(nullptr);
  }

  // The form owns the probe, whatever its parent, and frees it unless the test deletes it first.
  // Name and log are set before the parent, so entries made while it is being attached are already
  // complete. The rectangle is in the parent's client coordinates.
  TProbe* AddProbe(const std::string& name, TRect r, TWinControl* parent = nullptr) {
    auto* p = new TProbe(&form);
    p->SetName(name);
    p->log = &log;
    p->SetParent(parent ? parent : &form);
    p->SetBoundsRect(r);
    return p;
  }
  TGraphicProbe* AddGraphic(const std::string& name, TRect r, TWinControl* parent) {
    auto* g = new TGraphicProbe(&form);
    g->SetName(name);
    g->log = &log;
    g->SetParent(parent);
    g->SetBoundsRect(r);
    return g;
  }
  // The Input functions queue what they are given; the controls see it when the messages are
  // processed here.
  void Pump() { Application().ProcessMessages(); }
  HWND W() { return form.Handle(); }
  // Buttons are numbered for the window layer: 1 is the left one and 3 the right one. MouseDown
  // then logs the framework's own number, 0 for the left.
  void Press(int x, int y, int button = 1) {
    window::InputMouseButton(W(), button, true, x, y);
    Pump();
  }
  void Release(int x, int y, int button = 1) {
    window::InputMouseButton(W(), button, false, x, y);
    Pump();
  }
  void Move(int x, int y) {
    window::InputMouseMove(W(), x, y);
    Pump();
  }
  void ClickAt(int x, int y, int button = 1) {
    Press(x, y, button);
    Release(x, y, button);
  }
  // Press and release are both queued before the pump, so a key that moves the focus has its
  // release delivered to the control that has the focus by then.
  void Key(uint32_t vk) {
    window::InputKey(W(), vk, true);
    window::InputKey(W(), vk, false);
    Pump();
  }
  // Does not pump. The modifier waits in the queue in its place before or after the keys around
  // it, so a release that ends a test's input needs a Pump of its own to be logged.
  void Hold(uint32_t vk, bool down) { window::InputKey(W(), vk, down); }

  // Time stands still unless a test advances it, so two clicks in a row count as simultaneous. It
  // is the first member, thus the last destroyed, and outlives the form.
  base::ManualClock clock{100000};
  // Declared before the form because members are destroyed in reverse order: the probes the form
  // owns may still write here while they go.
  Log log;
  TForm form{nullptr};
};

TEST_F(InputTest, TabWalksTheTabOrderSkippingWhatCannotTakeTheFocus) {
  TProbe* a = AddProbe("A", {10, 10, 50, 30});
  TProbe* b = AddProbe("B", {10, 40, 50, 60});
  TProbe* c = AddProbe("C", {10, 70, 50, 90});
  TProbe* d = AddProbe("D", {10, 100, 50, 120});
  TProbe* hidden = AddProbe("E", {60, 10, 90, 30});
  c->SetEnabled(false);
  hidden->SetVisible(false);
  // The order of creation is A, B, C, D, E; giving B position 0 moves A to second place and leaves
  // the rest.
  b->SetTabOrder(0);  // B, A, C, D, E
  form.Show();
  Pump();
  d->SetTabStop(false);
  a->SetFocus();
  EXPECT_TRUE(a->Focused());
  EXPECT_EQ(form.ActiveControl(), a);
  log.clear();
  struct Step { bool shift; TProbe* expected; };
  // From A, Tab passes C (disabled), D (no tab stop) and E (hidden) and wraps to B; the next Tab
  // goes to A. Shift+Tab goes back to B, and from there wraps backwards past E, D and C to A.
  const Step steps[] = {{false, b}, {false, a}, {true, b}, {true, a}};
  for (const Step& s : steps) {
    if (s.shift) Hold(window::kVkShift, true);
    Key(window::kVkTab);
    if (s.shift) Hold(window::kVkShift, false);
    EXPECT_TRUE(s.expected->Focused()) << s.expected->Name();
  }
  // Each move: the old control's exit, then the new one's enter; the Tab never arrives.
  EXPECT_EQ(Focus(log), (Log{"A exit", "B enter", "B exit", "A enter", "A exit", "B enter",
                             "B exit", "A enter"}));
  // The Tab key's own WM_KEYDOWN and WM_CHAR never arrive anywhere.
  for (const std::string& e : log) {
    EXPECT_EQ(e.find("down 9"), std::string::npos);
    EXPECT_EQ(e.find("press 9"), std::string::npos);
  }
  // A control that wants Tab keeps it.
  a->dlg_code = DLGC_WANTTAB;
  log.clear();
  Key(window::kVkTab);
  EXPECT_TRUE(a->Focused());
  // With DLGC_WANTTAB the Tab is an ordinary key: down, its character 9, then up.
  EXPECT_EQ(Core(log), (Log{"A down 9", "A press 9", "A up 9"}));
  // WM_NEXTDLGCTL moves on as Tab does.
  form.Perform(window::kWmNextDlgCtl, 0, 0);
  // The focus was on A, and C, D and E still cannot take it, so the next stop wraps round to B.
  EXPECT_TRUE(b->Focused());
}

TEST_F(InputTest, SpecialKeysAreOfferedFirstAndKeyUpIsReflectedFirst) {
  TProbe* a = AddProbe("A", {10, 10, 50, 30});
  TProbe* b = AddProbe("B", {10, 40, 50, 60});
  form.Show();
  a->SetFocus();
  a->note_special = true;
  log.clear();
  // Key 37 has no character, hence the missing "press 37" below, while Escape does log "press 27".
  Key(window::kVkLeft);  // not claimed, and no dialog key handler takes it
  Key(window::kVkEscape);
  a->want_special = 1;
  Key(window::kVkTab);  // claimed: an ordinary key, its character included
  EXPECT_TRUE(a->Focused());
  // The key code is 88 but the character 120, a small x, because Shift is not held.
  Key('X');  // not special: not offered
  a->reflected_up = 1;
  Key(window::kVkReturn);  // the reflected notice keeps the key up
  // The last group ends at "reflected up 13": the nonzero answer to CN_KEYUP makes RouteFormInput
  // return before it sends WM_KEYUP, so there is no "up 13".
  EXPECT_EQ(Core(log),
            (Log{"A want 37", "A down 37", "A reflected up 37", "A up 37",               //
                 "A want 27", "A down 27", "A press 27", "A reflected up 27", "A up 27",  //
                 "A want 9", "A down 9", "A press 9", "A reflected up 9", "A up 9",       //
                 "A down 88", "A press 120", "A reflected up 88", "A up 88",              //
                 "A want 13", "A down 13", "A press 13", "A reflected up 13"}));
  a->want_special = 0;
  a->reflected_up = 0;
  log.clear();
  Key(window::kVkTab);  // unclaimed: it moves the focus
  EXPECT_TRUE(b->Focused());
  // The query still comes first when the key goes on to move the focus; answered with 0, it leaves
  // Tab to the dialog handling.
  EXPECT_EQ(Core(log).front(), "A want 9");
}

TEST_F(InputTest, DeletingTheFocusedControlLeavesTheFormWhole) {
  TProbe* a = AddProbe("A", {10, 10, 50, 30});
  TProbe* panel = AddProbe("P", {60, 10, 150, 100});
  TProbe* inner = AddProbe("I", {5, 5, 40, 40}, panel);
  form.Show();
  inner->SetFocus();
  // The form names the innermost focused control, not the panel that contains it.
  EXPECT_EQ(form.ActiveControl(), inner);
  delete panel;  // takes the focused child along
  EXPECT_EQ(form.ActiveControl(), nullptr);
  // No control has the focus now, since GetFocus drops a window that no longer exists. Tab must
  // still find a first stop, and A is the one left.
  Key(window::kVkTab);
  EXPECT_TRUE(a->Focused());
  delete a;
  EXPECT_EQ(form.ActiveControl(), nullptr);
  // With no focused control RouteFormInput returns false and leaves the key to the form itself.
  // The log must gain nothing from it.
  Key('X');  // reaches the form, no one else
  // A control that goes hears no exit: it is half gone.
  EXPECT_EQ(Focus(log), (Log{"I enter", "A enter"}));
}

TEST_F(InputTest, KeysAndCharactersGoToTheFocusedControl) {
  TProbe* a = AddProbe("A", {10, 10, 50, 30});
  AddProbe("B", {10, 40, 50, 60});
  // Without this the letters would first go round as dialog characters instead of straight to
  // KeyPress.
  a->dlg_code = DLGC_WANTCHARS;
  form.Show();
  a->SetFocus();
  log.clear();
  Key('A');
  Hold(window::kVkShift, true);
  Key('A');
  Hold(window::kVkShift, false);
  Hold(window::kVkControl, true);
  Key('C');
  Hold(window::kVkControl, false);
  // A character alone, as an input method may send it: 0x263A is 9786 and comes as "press 9786"
  // with no down or up round it.
  window::InputChar(W(), 0x263A);  // no key types it
  Pump();
  // The characters follow the modifiers: 97 for plain A, 65 with Shift, and with Ctrl+C the
  // control code 3, which is 67 - 64.
  EXPECT_EQ(Core(log), (Log{"A down 65", "A press 97", "A up 65", "A down 65S", "A press 65",
                      "A up 65", "A down 67C", "A press 3", "A up 67", "A press 9786"}));
}

TEST_F(InputTest, AltKeysAndUnwantedCharactersGoRoundAsDialogChars) {
  TProbe* a = AddProbe("A", {10, 10, 50, 30});
  TProbe* b = AddProbe("B", {10, 40, 50, 60});
  b->SetCaption("&Save");
  form.Show();
  a->SetFocus();
  log.clear();
  // A wants no characters: 's' finds B's accelerator and never reaches A's KeyPress;
  // 'x' finds none and does.
  Key('S');
  Key('X');
  // Compared without Core, as no modifier was used. For 'S' the accelerator entry stands where A's
  // "press 115" would be.
  EXPECT_EQ(log, (Log{"A down 83", "B accel", "A up 83", "A down 88", "A press 120", "A up 88"}));
  log.clear();
  a->dlg_code = DLGC_WANTCHARS;
  Key('S');
  // With Alt held the character goes to the accelerators even though A asks for characters, so B
  // answers and A logs no press.
  Hold(window::kVkMenu, true);
  Key('S');
  Hold(window::kVkMenu, false);
  // Hold leaves the release of Alt in the queue; without this pump the last entry, "A up 18",
  // would be missing.
  Pump();
  // Compared without Core, which would drop the entries of Alt itself (key 18) that are wanted
  // here.
  EXPECT_EQ(log, (Log{"A down 83", "A press 115", "A up 83", "A down 18A", "A down 83A",
                      "B accel", "A up 83", "A up 18"}));
}

TEST_F(InputTest, MouseGoesToTheControlUnderItAndItsTopmostGraphicChild) {
  TProbe* a = AddProbe("A", {10, 10, 110, 80});
  TGraphicProbe* low = AddGraphic("G1", {5, 5, 45, 45}, a);
  TGraphicProbe* high = AddGraphic("G2", {25, 25, 65, 65}, a);
  (void)low;
  (void)high;
  TProbe* b = AddProbe("B", {20, 20, 40, 40}, a);  // windowed: under both graphic ones? no,
  // WindowAt skips a hidden window, so the presses below land in A, where ControlAtPos can find
  // the graphic controls.
  b->SetVisible(false);                              // windows sit above; hidden here
  form.Show();
  Pump();
  // The clock stands still and the three presses hit the same window A, yet none is a double
  // click: the points lie 8 and 20 pixels apart, over the limit of 4.
  ClickAt(12, 12);  // A's client (2, 2)
  // The form point less A's origin and G1's offset: 20 - 10 - 5 = 5.
  ClickAt(20, 20);  // G1 (5, 5)
  // 40 - 10 - 25 = 5 in G2. G1 covers the point too, but G2 was added later and lies on top.
  ClickAt(40, 40);  // both: G2, the later one (5, 5)
  // Click comes before the release's MouseUp.
  EXPECT_EQ(Core(log), (Log{"A mdown 0 2,2", "A click", "A mup 2,2", "G1 mdown 5,5",
                            "G1 click", "G1 mup 5,5", "G2 mdown 5,5", "G2 click", "G2 mup 5,5"}));
  // The capture keeps the mouse with the control pressed, and a release outside it is no
  // click; the button counts as a key held meanwhile.
  log.clear();
  // The same spot as the last press and no time later, so DoubleClickOf makes this a double click.
  // TGraphicProbe logs neither DblClick nor the shift state, so the entry reads like a plain
  // press.
  Press(40, 40);
  // The high bit of the key state means held down; key 1 is the left mouse button.
  EXPECT_NE(window::GetKeyState(1) & 0x8000, 0);
  Move(150, 120);
  Release(150, 120);
  EXPECT_EQ(window::GetKeyState(1) & 0x8000, 0);
  // The release is given in G2's coordinates though it lies outside: 150 - 10 - 25 = 115 and 120 -
  // 10 - 25 = 85.
  EXPECT_EQ(Core(log), (Log{"G2 mdown 5,5", "G2 mup 115,85"}));
  // A visible windowed child lies above its parent's graphic controls.
  b->SetVisible(true);
  log.clear();
  // In B: 35 - 10 - 20 = 5. The point also lies in G1 and G2, which WindowAt never reaches because
  // it goes down through windows first.
  ClickAt(35, 35);
  EXPECT_EQ(Core(log), (Log{"B mdown 0 5,5", "B click", "B mup 5,5"}));
}

TEST_F(InputTest, DoubleClickNeedsTheSecondPressWithin500MsAnd4Pixels) {
  TProbe* a = AddProbe("A", {0, 0, 200, 150});
  form.Show();
  Pump();
  struct Case { uint32_t after_ms; int dx, dy; bool dbl; };
  // The limits are inclusive: 500 ms and 4 pixels still count, 501 ms and 5 pixels do not.
  // Distance is judged on each axis by itself, so 4 across and 4 up together pass.
  const Case cases[] = {
      {0, 0, 0, true},    {500, 0, 0, true},  {501, 0, 0, false}, {100, 4, -4, true},
      {100, 5, 0, false}, {100, 0, -5, false},
  };
  for (const Case& c : cases) {
    // 2000 ms is past the 500 ms limit, so the first click of this case cannot pair with the last
    // one of the case before.
    clock.Advance(2000);  // forget earlier presses
    ClickAt(50, 50);
    clock.Advance(c.after_ms);
    // Cleared between the clicks, so entry 0 belongs to the second press. DblClick is logged ahead
    // of MouseDown, which is what the check below relies on.
    log.clear();
    ClickAt(50 + c.dx, 50 + c.dy);
    const bool dbl = !log.empty() && log[0] == "A dblclick";
    EXPECT_EQ(dbl, c.dbl) << c.after_ms << " ms, " << c.dx << "," << c.dy;
  }
  // A third press starts over.
  clock.Advance(2000);
  // The second of these presses is a double click and sets last_was_double. The third, at the same
  // place and time, is therefore a plain press again.
  ClickAt(50, 50);
  ClickAt(50, 50);
  log.clear();
  ClickAt(50, 50);
  EXPECT_EQ(Core(log), (Log{"A mdown 0 50,50", "A click", "A mup 50,50"}));
  (void)a;
}

TEST_F(InputTest, MouseEnterAndLeaveFollowTheControlUnderThePointer) {
  TProbe* a = AddProbe("A", {10, 10, 110, 80});
  AddGraphic("G", {10, 10, 30, 30}, a);
  AddProbe("B", {120, 10, 180, 80});
  form.Show();
  Pump();
  // G covers (20, 20) to (40, 40) of the form, so (15, 15) is still bare A and (25, 25) is in G.
  Move(15, 15);   // A
  Move(25, 25);   // G
  Move(26, 26);   // still G
  Move(130, 20);  // B
  Move(5, 5);     // the form
  // Leave comes before enter because SetMouseControl tells the old control first. The second move
  // within G adds nothing, since the control is unchanged. The form takes the last move and does
  // not write to this log.
  EXPECT_EQ(log, (Log{"A mouseenter", "A mouseleave", "G mouseenter", "G mouseleave",
                      "B mouseenter", "B mouseleave"}));
}

TEST_F(InputTest, TheCursorIsTheControlsOrItsParentsOrTheScreens) {
  TProbe* a = AddProbe("A", {10, 10, 110, 80});
  AddGraphic("G", {10, 10, 30, 30}, a);
  a->SetCursor(crIBeam);
  form.Show();
  Pump();
  // Reads back the cursor the window layer shows. ApplyCursor runs on a mouse move, so the checks
  // follow a Move.
  const auto standard = [] {
    return window::GetCursorImage(window::GetCursor()).standard_id;
  };
  Move(50, 50);
  EXPECT_EQ(standard(), window::kIdcIBeam);
  // G's cursor is crDefault, so ApplyCursor goes up to its parent A and stops at crIBeam.
  Move(25, 25);  // G has none of its own: its parent's
  EXPECT_EQ(standard(), window::kIdcIBeam);
  // Neither the form nor the screen sets a cursor here, so the search ends with crDefault, shown
  // as the arrow.
  Move(5, 5);
  EXPECT_EQ(standard(), window::kIdcArrow);
  // A screen cursor other than crDefault ends the search before it starts, so A's crIBeam is not
  // looked at.
  Screen().SetCursor(crHourGlass);
  Move(50, 50);
  EXPECT_EQ(standard(), window::kIdcWait);
  // The screen object is shared beyond this test; left as it is, the hourglass would override the
  // cursors in later ones.
  Screen().SetCursor(crDefault);
}

TEST_F(InputTest, WheelGoesToTheFocusedControl) {
  TProbe* a = AddProbe("A", {10, 10, 50, 30});
  AddProbe("B", {60, 10, 100, 30});
  form.Show();
  a->SetFocus();
  log.clear();
  // RouteWheel goes by the focus, not the point. One notch is 120, so 1 and -2 arrive as 120 and
  // -240.
  window::InputMouseWheel(W(), 70, 20, 1);   // over B
  window::InputMouseWheel(W(), 70, 20, -2);
  Pump();
  EXPECT_EQ(log, (Log{"A wheel 120", "A wheel -240"}));
}

TEST_F(InputTest, BordersInsetTheClientAreaAndPaintAtNcPaint) {
  // The widths add up: a plain border takes 1 pixel, a client edge 2, both together 3. The corner
  // colour is that of the outermost ring.
  struct Case { uint32_t style, ex_style; int inset; uint32_t corner; };
  const Case cases[] = {
      {0, 0, 0, 0x0000FF},
      {WS_BORDER, 0, 1, 0x000000},
      {0, WS_EX_CLIENTEDGE, 2, 0x808080},
      {WS_BORDER, WS_EX_CLIENTEDGE, 3, 0x000000},
  };
  form.Show();
  for (const Case& c : cases) {
    TProbe* p = AddProbe("P", {10, 10, 50, 40});
    p->style = c.style;
    p->ex_style = c.ex_style;
    p->SetColor(clBlue);
    // The styles were set after the control got its parent, so the window is made again to run
    // CreateParams with them.
    p->RecreateWnd();
    p->HandleNeeded();
    p->Invalidate();
    Pump();
    // A border takes its width from both sides: with both styles 40 - 2 * 3 = 34 wide and 30 - 2 *
    // 3 = 24 high.
    EXPECT_EQ(p->ClientRect(), (TRect{0, 0, 40 - 2 * c.inset, 30 - 2 * c.inset}));
    const TPoint origin = p->ClientToScreen({0, 0});
    EXPECT_EQ(origin, (TPoint{10 + c.inset, 10 + c.inset}));
    const std::vector<uint32_t> picture = window::GetPicture(W());
    // The picture is a flat array of rows of 200 pixels, so (x, y) is at y * 200 + x. This is the
    // control's outer corner, the next check its first client pixel.
    EXPECT_EQ(picture[10 * 200 + 10], c.corner) << c.inset;
    EXPECT_EQ(picture[(10 + c.inset) * 200 + 10 + c.inset], 0x0000FFu) << c.inset;
    // The point is packed with y in the high 16 bits and x in the low ones: screen (10, 10), the
    // outer corner. It is border where there is one and client area otherwise.
    const int64_t hit = p->Perform(WM_NCHITTEST, 0, (int64_t{10} << 16) | 10);
    EXPECT_EQ(hit, c.inset ? HTBORDER : HTCLIENT);
    // The next case puts its own P in the same place, so this one must be gone from the form.
    delete p;
  }
}

// A control that answers a hit code of its own, as movable and sizable controls do.
class TMovable : public TProbe {
 public:
  using TProbe::TProbe;
  // The code that stands in for HTCLIENT. RouteMouse takes any other code as a reason to send
  // WM_NCLBUTTONDOWN in place of a client press.
  int64_t hit = HTCAPTION;

 protected:
  // The inherited handling answers first, and just its HTCLIENT is replaced, so a border keeps its
  // own code.
  void WndProc(TMessage& m) override {
    TProbe::WndProc(m);
    if (m.Msg == WM_NCHITTEST && m.Result == HTCLIENT) m.Result = hit;
  }
};

TEST_F(InputTest, PressOnCaptionOrSizingCodeMovesOrSizesUntilRelease) {
  // The pointer goes from (20, 20) to (40, 35), a shift of 20 and 15, applied to {10, 10, 50, 40}.
  // A caption moves all four edges, giving {30, 25, 70, 55}; HTLEFT changes only the left edge, to
  // 30, and HTTOP only the top, to 25.
  struct Case { int64_t hit; TRect expected; };
  const Case cases[] = {
      {HTCAPTION, {30, 25, 70, 55}},
      {HTBOTTOMRIGHT, {10, 10, 70, 55}},
      {HTLEFT, {30, 10, 50, 40}},
      {HTTOP, {10, 25, 50, 40}},
  };
  form.Show();
  for (const Case& c : cases) {
    auto* m = new TMovable(&form);
    m->log = &log;
    m->SetParent(&form);
    m->SetBoundsRect({10, 10, 50, 40});
    m->hit = c.hit;
    Pump();
    Press(20, 20);
    // A stop on the way must not add up: DragTo works from the bounds and pointer position at the
    // press, not from the step before.
    Move(30, 30);
    Move(40, 35);
    Release(40, 35);
    // The release cleared the drag, so this move must leave the bounds as they are.
    Move(60, 60);  // no longer dragging
    EXPECT_EQ(m->BoundsRect(), c.expected) << c.hit;
    delete m;
  }
  EXPECT_TRUE(Core(log).empty());  // the client never saw the presses
}

// A form without a frame from the window system, moved and sized by its client area.
class TFrameless : public TForm {
 public:
  using TForm::TForm;
  // RouteMouse asks a form without a parent for its hit code too, and this answer makes its client
  // area act as a caption or sizing edge.
  int64_t hit = HTCAPTION;

 protected:
  // The replacement is made in DefaultHandler, once the inherited default has answered HTCLIENT.
  void DefaultHandler(TMessage& m) override {
    TForm::DefaultHandler(m);
    if (m.Msg == WM_NCHITTEST && m.Result == HTCLIENT) m.Result = hit;
  }
};

TEST_F(InputTest, PressOnAFormsCaptionOrSizingCodeMovesOrSizesItsWindow) {
  // The pointer goes from (150, 150) to (170, 165), again 20 and 15, on {100, 100, 300, 250}.
  // HTTOPLEFT moves the left and top edges and keeps 300 and 250 in place.
  struct Case { int64_t hit; TRect expected; };
  const Case cases[] = {
      {HTCAPTION, {120, 115, 320, 265}},
      {HTBOTTOMRIGHT, {100, 100, 320, 265}},
      {HTTOPLEFT, {120, 115, 300, 250}},
  };
  for (const Case& c : cases) {
    TFrameless f(nullptr);
    f.hit = c.hit;
    f.SetBounds(100, 100, 200, 150);
    f.Show();
    Pump();
    // The pointer goes by screen position, as the window moves under it.
    const auto input = [&](int button, bool down, int32_t x, int32_t y) {
      // The input functions take client points, so the screen point is converted afresh for each
      // event. After a drag step has moved the window the same client point would lie somewhere
      // else on the screen.
      window::Point p{x, y};
      window::ScreenToClient(f.Handle(), &p);
      // Button 0 stands for a plain move here; down is then not used.
      if (button == 0)
        window::InputMouseMove(f.Handle(), p.x, p.y);
      else
        window::InputMouseButton(f.Handle(), button, down, p.x, p.y);
      Pump();
    };
    input(1, true, 150, 150);
    input(0, false, 160, 160);
    input(0, false, 170, 165);
    input(1, false, 170, 165);
    input(0, false, 200, 200);  // released: no longer dragging
    EXPECT_EQ(f.BoundsRect(), c.expected) << c.hit;
    window::Rect on_screen;
    // The form's own record of its bounds was checked above; this checks that the real window went
    // along. Without a rectangle there is nothing to compare, hence ASSERT.
    ASSERT_TRUE(window::GetWindowRect(f.Handle(), &on_screen));
    EXPECT_EQ((TRect{on_screen.left, on_screen.top, on_screen.right, on_screen.bottom}),
              c.expected)
        << c.hit;
  }
}

TEST_F(InputTest, HintGoesBelowTheCursorImageAndStaysOnTheScreen) {
  TProbe* a = AddProbe("A", {0, 0, 200, 150});
  a->SetHint("Gain");
  a->SetShowHint(true);
  // An opaque black picture 16 wide and 24 high. With the hot spot at row 10, 24 - 10 = 14 rows
  // lie below the pointer.
  const std::vector<uint32_t> pixels(16 * 24, 0xFF000000u);
  const window::CursorHandle tall = window::CreateArgbCursor(16, 24, pixels.data(), 8, 10);
  ASSERT_NE(tall, 0u);
  struct Case {
    const char* what;
    TPoint form_at, pointer;
    window::CursorHandle cursor;  // 0: the arrow the form shows
    // The hint's top-left corner for a hint of w x h.
    std::function<TPoint(int32_t w, int32_t h)> expected;
  };
  // The tall cursor gives y = 30 + 14 = 44; the arrow takes 32, giving 62. In the last case the
  // pointer is at 824 + 199 = 1023 and 618 + 140 = 758 on the screen: there is no room below, so
  // the hint ends at 758, and its right edge is held at 1024.
  const Case cases[] = {
      {"below the arrow", {0, 0}, {20, 30}, 0, [](int32_t, int32_t) { return TPoint{20, 62}; }},
      {"below a cursor by its height from the hot spot", {0, 0}, {20, 30}, tall,
       [](int32_t, int32_t) { return TPoint{20, 44}; }},
      {"above the pointer at the bottom, left of the right edge", {824, 618}, {199, 140}, 0,
       [](int32_t w, int32_t h) { return TPoint{1024 - w, 758 - h}; }},
  };
  form.Show();
  for (const Case& c : cases) {
    form.SetBounds(c.form_at.x, c.form_at.y, 200, 150);
    Pump();
    Move(c.pointer.x, c.pointer.y);
    // Set after the move, since the move makes ApplyCursor show the control's own cursor.
    // HintPosition reads the cursor later, when the timer fires.
    if (c.cursor != 0) window::SetCursor(c.cursor);
    clock.Advance(500);
    Pump();
    ASSERT_EQ(Application().HintShowing(), "Gain") << c.what;
    window::Rect r;
    ASSERT_TRUE(window::GetWindowRect(Application().HintWindow(), &r));
    EXPECT_EQ((TPoint{r.left, r.top}), c.expected(r.right - r.left, r.bottom - r.top))
        << c.what;
    Application().HideHint();
    // A move over the same control with no hint showing also starts the pause again.
    Move(c.pointer.x + 1, c.pointer.y);  // the form's cursor again
  }
  // The cases all end with a move that replaces the cursor, so this one is no longer shown when it
  // is destroyed.
  window::DestroyCursor(tall);
}

TEST_F(InputTest, ZOrderDecidesWhoGetsTheClickAndWhatShows) {
  TProbe* a = AddProbe("A", {10, 10, 60, 60});
  TProbe* b = AddProbe("B", {30, 30, 80, 80});
  a->SetColor(clRed);
  b->SetColor(clBlue);
  form.Show();
  Pump();
  // Reads the picture anew at each call, so it sees what the last pump painted.
  auto pixel = [&](int x, int y) { return window::GetPicture(W())[y * 200 + x]; };
  // (40, 40) lies in both controls. B was added later and is in front, so its blue shows.
  EXPECT_EQ(pixel(40, 40), 0x0000FFu);
  ClickAt(40, 40);
  a->BringToFront();
  Pump();
  EXPECT_EQ(pixel(40, 40), 0xFF0000u);
  // The same spot at the same time as the click before, yet no double click: the press now goes to
  // A's window, and DoubleClickOf wants the same window twice.
  ClickAt(40, 40);
  // The same form point in each control's own coordinates: 40 - 30 = 10 in B and 40 - 10 = 30 in
  // A.
  EXPECT_EQ(Core(log), (Log{"B mdown 0 10,10", "B click", "B mup 10,10", "A mdown 0 30,30",
                            "A click", "A mup 30,30"}));
}

TEST_F(InputTest, PopupMenuIsModalUntilAnsweredAndRunsTheChosenItem) {
  TProbe* a = AddProbe("A", {10, 10, 110, 80});
  auto* menu = new TPopupMenu(&form);
  std::string clicked;
  for (const char* caption : {"&Cut", "&Copy", "-", "&Paste"}) {
    auto* item = new TMenuItem(&form);
    item->SetCaption(caption);
    // The item pointer is captured by value because the loop variable ends with each pass; clicked
    // is shared by reference.
    item->OnClick = [&clicked, item](TObject*) { clicked = item->Caption(); };
    menu->Items()->Add(item);
  }
  // Cut is disabled, so clicking it must choose nothing, and the Down key must pass it and stop at
  // Copy.
  menu->Items()->Items(0)->SetEnabled(false);
  a->SetPopupMenu(menu);
  form.Show();
  Pump();

  // How the answer comes: click an item by caption, a key, or nothing at all.
  struct Case { std::string action; std::string clicked; };
  const Case cases[] = {
      {"click Copy", "&Copy"}, {"click Cut", ""},   {"key P", "&Paste"},
      {"escape", ""},          {"down-enter", "&Copy"}, {"none", ""},
  };
  for (const Case& c : cases) {
    clicked.clear();
    int shown = 0;
    // The menu runs its own loop inside ClickAt, which does not return until the menu closes. The
    // answer therefore has to be queued from this hook, called once the menu is up.
    SetPopupShownHook([&](const PopupView& view) {
      ++shown;
      // The separator counts as an item, so three captions and one "-" make 4.
      EXPECT_EQ(view.items.size(), 4u);
      if (c.action.rfind("click ", 0) == 0) {
        for (size_t i = 0; i < view.items.size(); ++i) {
          // substr(6) drops "click ", and StripHotkey turns "&Copy" into "Copy" so the two
          // compare.
          if (StripHotkey(view.items[i]->Caption()) != c.action.substr(6)) continue;
          const TRect r = view.rects[i];
          const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
          window::InputMouseMove(view.window, x, y);
          window::InputMouseButton(view.window, 1, true, x, y);
          window::InputMouseButton(view.window, 1, false, x, y);
        }
      } else if (c.action == "key P") {
        // The key goes to the form's window, as it would with a real keyboard. RouteFormInput
        // offers it to the menu before anything else.
        window::InputKey(W(), 'P', true);
      } else if (c.action == "escape") {
        window::InputKey(W(), window::kVkEscape, true);
      } else if (c.action == "down-enter") {
        window::InputKey(W(), window::kVkDown, true);  // Cut is disabled: Copy
        window::InputKey(W(), window::kVkReturn, true);
      }
    });
    ClickAt(50, 50, 3);  // the right button's release opens it
    EXPECT_EQ(shown, 1) << c.action;
    EXPECT_EQ(clicked, c.clicked) << c.action;
    // The "key P" case sent just the press, so the key is let go here and is not still held in the
    // next case.
    window::InputKey(W(), 'P', false);
    Pump();
  }
  // The component outlasts the closed menu, so a click handler can still ask what the menu was
  // opened for.
  EXPECT_EQ(menu->PopupComponent(), a);
}

// A handler run while the menu shows (here a posted message, as a timer's would be) may
// free the menu, the item about to be chosen or the component it shows for: the menu
// then closes, clicks nothing freed and writes into nothing freed.
TEST_F(InputTest, APopupOutlivesNothingAHandlerFreesWhileItShows) {
  form.Show();
  Pump();
  constexpr uint32_t kFree = WM_USER + 7;
  struct Case {
    const char* frees;
    // Chooses the owner of the items. Items owned by the menu are freed with it; those owned by
    // the form outlive it.
    bool items_of_the_menu;
    const char* clicked;
  };
  const Case cases[] = {
      {"menu", false, ""},           {"menu", true, ""},
      {"item", false, ""},           {"item", true, ""},
      {"component", false, "&Copy"}, {"nothing", true, "&Copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.frees) + (c.items_of_the_menu ? ", items of the menu" : ""));
    TProbe* a = AddProbe("A", {10, 10, 110, 80});
    auto* menu = new TPopupMenu(&form);
    std::string clicked;
    TMenuItem* copy = nullptr;
    for (const char* caption : {"&Cut", "&Copy"}) {
      auto* item = new TMenuItem(c.items_of_the_menu ? static_cast<TComponent*>(menu) : &form);
      item->SetCaption(caption);
      item->OnClick = [&clicked, item](TObject*) { clicked = item->Caption(); };
      menu->Items()->Add(item);
      // Ends up as the last item added, "&Copy", the one the hook clicks at index 1.
      copy = item;
    }
    const std::string frees = c.frees;
    // The handler runs when the menu's loop dispatches the message posted to this window, that is,
    // while the menu is still up.
    const HWND freer = AllocateHWnd([&](TMessage& m) {
      if (m.Msg != kFree) return;
      if (frees == "menu") {
        delete menu;
        // Null marks the menu as gone: the checks on it below are skipped, and the later delete
        // does nothing.
        menu = nullptr;
      } else if (frees == "item") {
        delete copy;
      } else if (frees == "component") {
        delete a;
      }
    });
    SetPopupShownHook([&](const PopupView& view) {
      // Posted before the click is queued, so the object is freed by the time the menu would
      // choose the item.
      window::PostMessage(freer, kFree, 0, 0);
      const TRect r = view.rects[1];
      const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
      window::InputMouseMove(view.window, x, y);
      window::InputMouseButton(view.window, 1, true, x, y);
      window::InputMouseButton(view.window, 1, false, x, y);
    });
    menu->SetPopupComponent(a);
    menu->Popup(60, 60);
    Pump();
    EXPECT_EQ(clicked, c.clicked);
    if (menu != nullptr) {
      // An empty caption means nothing was chosen. In the "item" case copy points to a freed item,
      // and this form of the check does not use it.
      EXPECT_EQ(menu->Chosen(), std::string(c.clicked).empty() ? nullptr : copy);
      EXPECT_EQ(menu->PopupComponent(), frees == "component" ? nullptr : a);
    }
    // The window's handler refers to locals of this pass, so it must go before they do.
    DeallocateHWnd(freer);
    SetPopupShownHook(nullptr);
    delete menu;
    // In the "component" case the handler has deleted it already.
    if (frees != "component") delete a;
  }
}

// A sub-menu opens beside its item on hover, a click or the Right key; its items answer
// the menu, Left and Escape close it again.
TEST_F(InputTest, SubMenuOpensBesideItsItem) {
  TProbe* a = AddProbe("A", {10, 10, 110, 80});
  auto* menu = new TPopupMenu(&form);
  std::string clicked;
  // Returns the new item so that it can serve as the parent of further ones.
  auto add = [&](TMenuItem* parent, const char* caption) {
    auto* item = new TMenuItem(&form);
    item->SetCaption(caption);
    item->OnClick = [&clicked, item](TObject*) { clicked = item->Caption(); };
    parent->Add(item);
    return item;
  };
  add(menu->Items(), "&Edit");
  TMenuItem* style = add(menu->Items(), "&Style");
  add(style, "&Line");
  add(style, "&Period");
  TMenuItem* hidden = add(menu->Items(), "Hidden");
  add(hidden, "Never")->SetVisible(false);  // no visible sub-item: an ordinary item
  a->SetPopupMenu(menu);
  form.Show();
  Pump();

  // Queues a move before the press, so the menu sees the pointer arrive at the item as it would
  // with a real mouse.
  auto click = [](const PopupView& view, const std::string& caption) {
    for (size_t i = 0; i < view.items.size(); ++i) {
      if (StripHotkey(view.items[i]->Caption()) != caption) continue;
      const TRect r = view.rects[i];
      const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
      window::InputMouseMove(view.window, x, y);
      window::InputMouseButton(view.window, 1, true, x, y);
      window::InputMouseButton(view.window, 1, false, x, y);
    }
  };
  auto key = [this](uint32_t vk) {
    window::InputKey(W(), vk, true);
    window::InputKey(W(), vk, false);
  };
  // Per case: what the top menu's answer does, what the sub-menu's does, the item clicked
  // and the views shown (depth and parent caption).
  struct Case {
    std::string name;
    // The answers for depth 0 and for the sub-menu. A null sub means that its appearance is
    // recorded but not answered.
    std::function<void(const PopupView&)> top, sub;
    std::string clicked;
    std::vector<std::string> shown;
  };
  auto hover = [](const PopupView& view, int i) {
    const TRect r = view.rects[static_cast<size_t>(i)];
    window::InputMouseMove(view.window, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  // In "keys" two Downs reach Style, as nothing is selected at first. Right opens the sub-menu
  // with Line already selected, so a single Down gets to Period. In "left closes" the selection is
  // back on Style, and Up moves it to Edit.
  const Case cases[] = {
      {"hover", [&](const PopupView& v) { hover(v, 1); },
       [&](const PopupView& v) { click(v, "Line"); }, "&Line", {"0", "1 &Style"}},
      // Enter goes to the deepest menu: only with the sub-menu closed does it pick Edit.
      {"hover elsewhere closes",
       [&](const PopupView& v) {
         hover(v, 1);
         hover(v, 0);
         key(window::kVkReturn);
       },
       nullptr, "&Edit", {"0", "1 &Style"}},
      {"click path", [&](const PopupView& v) { click(v, "Style"); },
       [&](const PopupView& v) { click(v, "Period"); }, "&Period", {"0", "1 &Style"}},
      {"keys", [&](const PopupView&) { key(window::kVkDown); key(window::kVkDown); key(window::kVkRight); },
       [&](const PopupView&) { key(window::kVkDown); key(window::kVkReturn); }, "&Period",
       {"0", "1 &Style"}},
      {"left closes", [&](const PopupView&) { key(window::kVkDown); key(window::kVkDown); key(window::kVkRight); },
       [&](const PopupView&) { key(window::kVkLeft); key(window::kVkUp); key(window::kVkReturn); },
       "&Edit", {"0", "1 &Style"}},
      {"escape twice", [&](const PopupView& v) { click(v, "Style"); },
       [&](const PopupView&) { key(window::kVkEscape); key(window::kVkEscape); }, "",
       {"0", "1 &Style"}},
      {"empty sub-menu", [&](const PopupView& v) { click(v, "Hidden"); }, nullptr, "Hidden",
       {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clicked.clear();
    std::vector<std::string> shown;
    // Called again for the sub-menu, with depth 1 and Style as the parent, which is recorded as "1
    // &Style".
    SetPopupShownHook([&](const PopupView& view) {
      shown.push_back(view.parent ? std::to_string(view.depth) + " " + view.parent->Caption()
                                  : std::to_string(view.depth));
      if (view.depth == 0) {
        c.top(view);
      } else if (c.sub) {
        c.sub(view);
      }
    });
    menu->SetPopupComponent(a);
    menu->Popup(60, 60);
    Pump();
    EXPECT_EQ(clicked, c.clicked);
    EXPECT_EQ(shown, c.shown);
  }
  SetPopupShownHook(nullptr);
}

TEST_F(InputTest, HintShowsAfter500MsAtRestAndGoesOnAPress) {
  TProbe* a = AddProbe("A", {10, 10, 110, 80});
  TProbe* b = AddProbe("B", {120, 10, 180, 80});
  a->SetHint("Gain");
  a->SetShowHint(true);
  b->SetHint("No");
  form.Show();
  Pump();
  Move(20, 20);
  // One millisecond short of the pause: the hint must not show yet, and the next step completes
  // the 500.
  clock.Advance(499);
  Pump();
  EXPECT_EQ(Application().HintShowing(), "");
  clock.Advance(1);
  Pump();
  EXPECT_EQ(Application().HintShowing(), "Gain");
  EXPECT_NE(Application().HintWindow(), 0u);
  // RouteMouse hides the hint on a press before it looks for the control that gets it.
  Press(20, 20);
  EXPECT_EQ(Application().HintShowing(), "");
  Release(20, 20);
  // B does not show its hint; a form that shows hints passes that on.
  Move(130, 20);
  clock.Advance(600);
  Pump();
  EXPECT_EQ(Application().HintShowing(), "");
  form.SetShowHint(true);
  // Whether a control shows its hint is looked at when the mouse moves, so the form's change needs
  // a move to take effect. B is already the hint control, but with no hint window up the timer
  // starts again.
  Move(131, 20);
  Move(130, 20);
  clock.Advance(500);
  Pump();
  EXPECT_EQ(Application().HintShowing(), "No");
  // The hint state belongs to the thread, not to the form, so a hint left open would still be
  // there for the next test.
  Application().HideHint();
}

// A host toolkit's loop takes messages from the window layer and dispatches them itself,
// never through Application.ProcessMessage; the caret and the hint must still run.
TEST_F(InputTest, FrameworkTimersRunUnderAHostToolkitLoop) {
  // Stands in for the foreign loop: peek and dispatch, with no call into Application.
  const auto host_pump = [] {
    window::Message m;
    while (window::PeekMessage(&m, 0, 0, 0, window::kPmRemove)) window::DispatchMessage(m);
  };
  TProbe* a = AddProbe("A", {10, 10, 110, 80});
  a->SetHint("Gain");
  a->SetShowHint(true);
  form.Show();
  host_pump();
  ASSERT_TRUE(CreateCaret(a->Handle(), nullptr, 1, 8));
  ShowCaret(a->Handle());
  EXPECT_TRUE(CaretDrawn());
  std::vector<bool> phases;
  // The caret starts out drawn, and each blink time turns it over: off, on, off.
  for (int i = 0; i < 3; ++i) {
    clock.Advance(GetCaretBlinkTime());
    host_pump();
    phases.push_back(CaretDrawn());
  }
  EXPECT_EQ(phases, (std::vector<bool>{false, true, false}));
  DestroyCaret();
  // Queued directly and taken by host_pump. The fixture's Move would pump through Application and
  // so miss the point of the test.
  window::InputMouseMove(W(), 20, 20);
  host_pump();
  clock.Advance(500);
  host_pump();
  EXPECT_EQ(Application().HintShowing(), "Gain");
  Application().HideHint();
}

TEST_F(InputTest, ActivationMovesTheFocusBetweenForms) {
  TProbe* a = AddProbe("A", {10, 10, 50, 30});
  form.Show();
  a->SetFocus();
  EXPECT_TRUE(Application().Active());
  EXPECT_TRUE(form.Active());
  TForm other(nullptr);
  other.SetBounds(300, 0, 100, 100);
  auto* c = new TProbe(&other);
  c->SetName("C");
  c->log = &log;
  c->SetParent(&other);
  c->SetBounds(5, 5, 20, 20);
  // Set before the form shows, so that the focus goes to this control when the form becomes
  // active.
  other.SetActiveControl(c);
  other.Show();
  EXPECT_TRUE(other.Active());
  EXPECT_FALSE(form.Active());
  EXPECT_TRUE(c->Focused());
  EXPECT_EQ(Screen().ActiveForm(), &other);
  form.Activate();
  // The form kept A as its active control while the other was in front, and gives it the focus
  // again.
  EXPECT_TRUE(a->Focused());
  EXPECT_EQ(Screen().ActiveControl(), a);
  // With no active window in the process Active returns false before it looks for a control.
  window::SetActiveWindow(0);
  EXPECT_FALSE(Application().Active());
}

TEST_F(InputTest, RecreateWndKeepsChildrenTextBoundsAndFocus) {
  TProbe* a = AddProbe("A", {10, 10, 110, 80});
  TProbe* b = AddProbe("B", {5, 5, 30, 30}, a);
  a->SetCaption("text");
  form.Show();
  b->SetFocus();
  const HWND old = a->Handle();
  log.clear();
  // A's new window replaces the old one, and B's window inside it goes with the old. The focus
  // must end on B's new window without a KILLFOCUS or SETFOCUS, which InputFocusRestore makes
  // possible by setting the record alone.
  a->RecreateWnd();
  EXPECT_NE(a->Handle(), old);
  EXPECT_TRUE(b->Focused());
  EXPECT_EQ(a->ControlCount(), 1);
  EXPECT_EQ(a->Caption(), "text");
  EXPECT_EQ(a->BoundsRect(), (TRect{10, 10, 110, 80}));
  EXPECT_TRUE(Focus(log).empty());  // the focus never left B
  Key('K');
  EXPECT_EQ(log.front(), "B down 75");
}

TEST_F(InputTest, AlignAnchorsAndConstraintsPlaceChildren) {
  auto* top = AddProbe("T", {0, 0, 10, 20});
  auto* client = AddProbe("C", {0, 0, 10, 10});
  auto* right = AddProbe("R", {150, 100, 190, 140});
  auto* both = AddProbe("W", {10, 100, 140, 110});
  top->SetAlign(alTop);
  client->SetAlign(alClient);
  right->SetAnchors({akRight, akBottom});
  both->SetAnchors({akLeft, akRight, akTop});
  // Aligned to the top, the control keeps its height of 20 and takes the full width; the client
  // control gets what is left, 20 to 150.
  EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 200, 20}));
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 20, 200, 150}));
  // The form grows by 60 and 20. R, anchored right and bottom, moves by both: 150 + 60 = 210 and
  // 100 + 20 = 120. W is held at left and right, so it stretches from 140 to 200 and stays at its
  // height.
  form.SetBounds(0, 0, 260, 170);
  EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 260, 20}));
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 20, 260, 170}));
  EXPECT_EQ(right->BoundsRect(), (TRect{210, 120, 250, 160}));
  EXPECT_EQ(both->BoundsRect(), (TRect{10, 100, 200, 110}));
  // A limit applies at once to the present size: the width drops from 40 to 30 without a further
  // call.
  right->Constraints()->SetMaxWidth(30);
  EXPECT_EQ(right->Width(), 30);
  // A height of 5 is accepted while there is no minimum; setting the minimum of 12 then raises it.
  right->SetHeight(5);
  right->Constraints()->SetMinHeight(12);
  EXPECT_EQ(right->Height(), 12);
}

TEST_F(InputTest, ControlsFollowTheirAction) {
  auto* a = new TCustomControl(&form);
  a->SetParent(&form);
  auto* list = new TActionList(&form);
  auto* images = new TCustomImageList(&form);
  list->SetImages(images);
  auto* action = new TAction(&form);
  action->SetActionList(list);
  action->SetCaption("Run");
  int runs = 0;
  action->OnExecute = [&runs](TObject*) { ++runs; };
  a->SetAction(action);
  EXPECT_EQ(a->Caption(), "Run");
  // The control follows the action while linked, so its own Enabled changes with the action's.
  action->SetEnabled(false);
  EXPECT_FALSE(a->Enabled());
  action->SetEnabled(true);
  form.Show();
  Pump();
  TControl* c = a;
  c->Click();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(list->ActionCount(), 1);
  EXPECT_EQ(list->Images()->Width(), 16);
  // The list refers to the images without owning them; deleting them must clear the reference, and
  // the same goes for the control and its action below.
  delete images;
  EXPECT_EQ(list->Images(), nullptr);
  delete action;
  EXPECT_EQ(a->Action(), nullptr);
}

TEST(WindowMetricsTest, ScrollBarArrowsAre17) {
  EXPECT_EQ(window::GetSystemMetrics(window::kSmCxHScroll), 17);
  EXPECT_EQ(window::GetSystemMetrics(window::kSmCyVScroll), 17);
}

// Letter case and the OEM code page under each locale the library meets.
TEST(LocaleTextTest, CaseAndClassesFollowTheThreadsLocale) {
  struct Case { const char* locale; const char* text; const char* upper; bool a_umlaut_alpha; };
  // The C locale changes ASCII letters alone. Elsewhere the bytes C3 A4 become C3 84. The sharp s
  // has no single capital and stays, as does the invalid byte FF. The literal is split after \x9F
  // because the e that follows would be read as a further hex digit.
  const Case cases[] = {
      {"C", "abc\xC3\xA4\xC3\xB6", "ABC\xC3\xA4\xC3\xB6", false},
      {"en_US.UTF-8", "abc\xC3\xA4\xC3\xB6", "ABC\xC3\x84\xC3\x96", true},
      {"de_DE.UTF-8", "stra\xC3\x9F" "e\xFF", "STRA\xC3\x9F" "E\xFF", true},
  };
  for (const Case& c : cases) {
    locale_t l = newlocale(LC_ALL_MASK, c.locale, static_cast<locale_t>(0));
    // Fails where the locale is not installed on the machine, before anything is changed for the
    // thread.
    ASSERT_NE(l, static_cast<locale_t>(0)) << c.locale;
    locale_t old = uselocale(l);
    EXPECT_EQ(AnsiUpperCase(c.text), c.upper) << c.locale;
    EXPECT_EQ(AnsiLowerCase(c.upper), std::string(c.text).find("stra") == 0
                                          ? std::string("stra\xC3\x9F" "e\xFF")
                                          : std::string(c.text))
        << c.locale;
    // The argument is a code point, not a byte: 0xE4 and 0xC4 are the small and capital a with
    // umlaut, letters in every locale here but C.
    EXPECT_EQ(IsCharAlpha(0xE4), c.a_umlaut_alpha) << c.locale;
    EXPECT_EQ(IsCharUpper(0xC4), c.a_umlaut_alpha) << c.locale;
    EXPECT_TRUE(IsCharLower('a'));
    EXPECT_TRUE(IsCharAlphaNumeric('7'));
    EXPECT_FALSE(IsCharAlpha('7'));
    // The old locale is put back before the new one is freed, since a locale in use must not be
    // freed. The checks above are EXPECT, so a failing one does not skip this.
    uselocale(old);
    freelocale(l);
  }
}

TEST(LocaleTextTest, OemConversionsUseCodePage437) {
  // Ä is 0x8E in the OEM page, the euro sign is missing, and invalid UTF-8 is no character.
  EXPECT_EQ(CharToOem("A\xC3\x84\xE2\x82\xAC\xFF"), std::string("A\x8E??"));
  // The other way round: 0x8E becomes the capital a with umlaut, and 0xB0 the light shade block,
  // U+2591.
  EXPECT_EQ(OemToChar(std::string("A\x8E\xB0")), "A\xC3\x84\xE2\x96\x91");
  EXPECT_EQ(OemToChar(CharToOem("h\xC3\xA9llo")), "h\xC3\xA9llo");
}

TEST(AccelTest, AcceleratorIsTheCharacterAfterASingleAmpersand) {
  struct Case { uint32_t key; const char* caption; bool accel; };
  // A doubled ampersand is a literal one and is skipped as a pair, so "a && b" has no accelerator,
  // while the search in "a && &b" goes on to b.
  const Case cases[] = {
      {'s', "&Save", true},   {'S', "&save", true},     {'a', "S&ave", true},
      {'s', "Save", false},   {'&', "a && b", false},   {'b', "a && &b", true},
      {0xE4, "&\xC3\x84nderung", false},  // C locale: no case folding beyond ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(IsAccel(c.key, c.caption), c.accel) << c.caption;
  // The single ampersands go and the pair leaves one: "&Save && &Quit" gives "Save & Quit".
  EXPECT_EQ(StripHotkey("&Save && &Quit"), "Save & Quit");
}

}  // namespace
}  // namespace platform::forms

namespace platform::forms {
namespace {

TEST(MenuStreamingTest, PopupMenuItemsAndReferencesComeFromTheFormFile) {
  // The reader makes objects from the class names in the text, so the classes must be registered
  // before it runs.
  RegisterControlClasses();
  // PopupMenu names Menu1 before the object itself appears, so the reference can be settled only
  // once the menu has been read.
  const char* text =
      "object Form1: TForm\n"
      "  PopupMenu = Menu1\n"
      "  object Menu1: TPopupMenu\n"
      "    object Cut1: TMenuItem\n"
      "      Caption = '&Cut'\n"
      "      Enabled = False\n"
      "    end\n"
      "    object Sub1: TMenuItem\n"
      "      Caption = 'More'\n"
      "      object Deep1: TMenuItem\n"
      "        Caption = 'Deep'\n"
      "      end\n"
      "    end\n"
      "  end\n"
      "end\n";
  // The root owns the components read with it; form and menu below are plain pointers into the
  // same tree.
  std::unique_ptr<TComponent> root(TextToComponent(text));
  auto* form = dynamic_cast<TForm*>(root.get());
  ASSERT_NE(form, nullptr);
  auto* menu = dynamic_cast<TPopupMenu*>(form->FindComponent("Menu1"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(form->PopupMenu(), menu);
  ASSERT_EQ(menu->Items()->Count(), 2);
  EXPECT_FALSE(menu->Items()->Items(0)->Enabled());
  EXPECT_EQ(menu->Items()->Items(1)->Items(0)->Caption(), "Deep");
  // Find compares without the ampersand and without regard to case, so "cut" finds "&Cut".
  EXPECT_EQ(menu->Items()->Find("cut"), menu->Items()->Items(0));
  // Written back, the items stay inside their menu.
  const std::string written = ComponentToText(form);
  EXPECT_NE(written.find("object Menu1: TPopupMenu\n    object Cut1: TMenuItem"),
            std::string::npos)
      << written;
  // The form refers to the menu by a property as well; deleting the menu must clear that
  // reference.
  delete menu;
  EXPECT_EQ(form->PopupMenu(), nullptr);
}

}  // namespace
}  // namespace platform::forms

namespace platform::forms {
namespace {

// A control that counts the notifications it receives.
class TNotified : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<uint32_t> seen;

 protected:
  void WndProc(TMessage& m) override {
    // Keeps the notices in the first 100 numbers from CM_BASE, repeats included, so that a message
    // sent twice is counted twice. They are passed on afterwards, as children that follow the
    // parent depend on that handling.
    if (m.Msg >= CM_BASE && m.Msg < CM_BASE + 100) seen.push_back(m.Msg);
    TCustomControl::WndProc(m);
  }
};

TEST(NotificationTest, EachPropertyChangeSendsItsMessageOnce) {
  TForm form(nullptr);
  auto* c = new TNotified(&form);
  c->SetParent(&form);
  struct Case {
    const char* what;
    std::function<void()> change;
    uint32_t msg;
  };
  // Each value must differ from what the control has at that point, or the first change would send
  // nothing.
  const Case cases[] = {
      {"Enabled", [c] { c->SetEnabled(false); }, CM_ENABLEDCHANGED},
      {"Caption", [c] { c->SetCaption("x"); }, CM_TEXTCHANGED},
      {"Cursor", [c] { c->SetCursor(crIBeam); }, CM_CURSORCHANGED},
      {"ShowHint", [c] { c->SetShowHint(true); }, CM_SHOWHINTCHANGED},
      {"Ctl3D", [c] { c->SetCtl3D(false); }, CM_CTL3DCHANGED},
      {"TabStop", [c] { c->SetTabStop(true); }, CM_TABSTOPCHANGED},
      {"Visible", [c] { c->SetVisible(false); }, CM_VISIBLECHANGED},
      {"Color", [c] { c->SetColor(clRed); }, CM_COLORCHANGED},
      {"Font", [c] { c->Font()->SetHeight(-20); }, CM_FONTCHANGED},
  };
  for (const Case& k : cases) {
    c->seen.clear();
    k.change();
    // Counts the one message the case names; others that come with the change are not judged.
    EXPECT_EQ(std::count(c->seen.begin(), c->seen.end(), k.msg), 1) << k.what;
    c->seen.clear();
    k.change();  // the same value again: nothing
    EXPECT_EQ(std::count(c->seen.begin(), c->seen.end(), k.msg), 0) << k.what;
  }
  // The parent's Ctl3D and ShowHint reach children that follow it.
  auto* child = new TNotified(&form);
  child->SetParent(c);
  // The table left Ctl3D false, so true is a real change, and false after it another. ShowHint was
  // left true, which is why its pair starts with false.
  c->SetCtl3D(true);
  EXPECT_TRUE(child->Ctl3D());
  c->SetCtl3D(false);
  EXPECT_FALSE(child->Ctl3D());
  c->SetShowHint(false);
  EXPECT_FALSE(child->ShowHint());
  c->SetShowHint(true);
  EXPECT_TRUE(child->ShowHint());
}

TEST(CaptureTest, CancelModeReleasesTheCaptureOfAGraphicControl) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 50, 50);
  auto* g = new TGraphicControl(&form);
  g->SetParent(&form);
  g->SetBounds(0, 0, 10, 10);
  form.Show();
  // The form is shown first because SetCaptureControl captures the mouse in the window layer only
  // when the form has a window.
  g->SetMouseCapture(true);
  EXPECT_EQ(CaptureControl(), g);
  // A graphic control has no window to capture with, so the form's window takes the mouse and the
  // routing remembers that it is meant for g.
  EXPECT_EQ(window::GetCapture(), form.Handle());
  g->Perform(WM_CANCELMODE, 0, 0);
  EXPECT_EQ(CaptureControl(), nullptr);
  g->SetMouseCapture(true);
  // ForgetInputControl drops the record of a control that goes and releases the window layer's
  // capture with it.
  delete g;  // a control that goes takes its capture along
  EXPECT_EQ(CaptureControl(), nullptr);
}

TEST(ContextPopupTest, OnContextPopupCanTakeTheMenusPlace) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 50, 50);
  auto* c = new TCustomControl(&form);
  c->SetParent(&form);
  c->SetBounds(0, 0, 40, 40);
  auto* menu = new TPopupMenu(&form);
  auto* item = new TMenuItem(&form);
  item->SetCaption("Item");
  menu->Items()->Add(item);
  int shown = 0;
  SetPopupShownHook([&shown](const PopupView&) { ++shown; });
  c->SetPopupMenu(menu);
  bool handle = true;
  // A point the message cannot give, so the check below fails if the handler was not called.
  TPoint at{-5, -5};
  c->OnContextPopup = [&](TObject*, TPoint p, bool& handled) {
    at = p;
    handled = handle;
  };
  form.Show();
  // Packed with y = 7 in the high half and x = 3 in the low one. The form and the control both sit
  // at the origin, so the handler gets the same point.
  c->Perform(WM_CONTEXTMENU, 0, (int64_t{7} << 16) | 3);
  EXPECT_EQ(at, (TPoint{3, 7}));
  EXPECT_EQ(shown, 0);
  // The handler now leaves the event unhandled, so the same message goes on to open the menu.
  handle = false;
  c->Perform(WM_CONTEXTMENU, 0, (int64_t{7} << 16) | 3);
  EXPECT_EQ(shown, 1);  // headless with nothing to answer it: dismissed
  EXPECT_EQ(menu->Chosen(), nullptr);
  // This test has no fixture to clear the hook, which refers to the local shown.
  SetPopupShownHook(nullptr);
}

}  // namespace
}  // namespace platform::forms
