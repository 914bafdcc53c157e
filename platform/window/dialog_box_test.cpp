// Dialogs with a procedure, driven headless: units, item state, the user's acts and the
// step player.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/window/backend.h"
#include "platform/window/cursors.h"
#include "platform/window/dialogs.h"
#include "platform/window/messages.h"

namespace platform::window {
namespace {

// GTK marks the mnemonic with an underscore, so a literal underscore has to be doubled. A doubled
// ampersand is a plain one, and an ampersand with nothing after it is dropped.
TEST(DialogTextTest, MnemonicsAreWrittenTheGtkWay) {
  struct Case {
    const char* text;
    const char* gtk;
  };
  const Case kCases[] = {
      {"&Continue", "_Continue"},
      {"&Don't remind me again", "_Don't remind me again"},
      {"Save &as", "Save _as"},
      {"R&&D", "R&D"},
      {"snake_case", "snake__case"},
      {"end&", "end"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UnderscoreMnemonic(c.text), c.gtk);
  }
}

TEST(DialogUnitsTest, ConvertWithRoundingAsMulDiv) {
  struct Case {
    int32_t units;
    int32_t x;
    int32_t y;
  };
  // The expected values follow x * 3 / 2 and y * 13 / 8, rounded to nearest with halves away from
  // zero: 3 gives 4.5 and so 5 across, 4.875 and so 5 down; -1 gives -1.5 and so -2 across.
  const Case
      kCases[] =
          {
              {0, 0, 0},    {1, 2, 2},       {2, 3, 3},           {3, 5, 5},
              {4, 6, 7},    {5, 8, 8},       {8, 12, 13},         {-1, -2, -2},
              {-3, -5, -5}, {410, 615, 666}, {INT32_MAX, -1, -1},  // overflows 32 bits: MulDiv's
                                                                   // failure
          };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(DialogUnitsToPixelsX(c.units), c.x);
    EXPECT_EQ(DialogUnitsToPixelsY(c.units), c.y);
  }
  // Each edge on its own: the right edge is not left + converted width.
  const Rect r = DialogRectToPixels({5, 5, 177, 45});
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 8);
  EXPECT_EQ(r.right, 273);
  EXPECT_EQ(r.bottom, 81);
}

// Fields not passed here, such as limit and checked, keep their defaults; tests set them on the
// template afterwards.
DialogControl Control(DialogControl::Kind kind, int id, const char* text, DialogRect box,
                      uint32_t style = 0) {
  DialogControl c;
  c.kind = kind;
  c.id = id;
  c.text = text;
  c.box = box;
  c.style = style;
  return c;
}

// A small settings dialog with one control of each behaviour.
DialogTemplate Settings() {
  using K = DialogControl::Kind;
  // 200 x 100 units come out as 300 x 163 pixels, the size the picture step logs.
  DialogTemplate t;
  t.caption = "Settings";
  t.width = 200;
  t.height = 100;
  // The order matters: Browse is the first push button in the list, which is the one chosen when
  // nobody answers a dialog that has no procedure. Controls with id -1 cannot be reached by id.
  t.controls = {
      Control(K::kGroupBox, -1, "Start", {5, 5, 190, 40}),
      Control(K::kEdit, 1003, "", {10, 15, 100, 12}, kDialogAutoScroll),
      Control(K::kButton, 1004, "Browse", {120, 15, 48, 12}),
      Control(K::kCheckBox, 1005, "Load", {10, 30, 60, 10}),
      Control(K::kEdit, 1010, "7", {80, 30, 30, 10}, kDialogDigits),
      Control(K::kEdit, 1011, "fixed", {120, 30, 30, 10}, kDialogDisabled),
      Control(K::kListBox, 1007, "", {10, 50, 80, 30}, kDialogNotify),
      Control(K::kListBox, 1008, "", {100, 50, 80, 30}),
      Control(K::kCheckBox, 1021, "Unload", {10, 82, 60, 10}, kDialogHidden | kDialogDisabled),
      Control(K::kBitmap, -1, "", {180, 2, 16, 16}),
      Control(K::kButton, kIdOk, "OK", {100, 84, 44, 14}, kDialogDefault),
      Control(K::kButton, kIdCancel, "Cancel", {150, 84, 44, 14}),
  };
  // Index 1 is edit 1003; a control inserted before it would move the limit to another one.
  t.controls[1].limit = 10;
  return t;
}

// The values marked "at OK" keep these defaults when the dialog ends any other way, so they say
// something only after an OK.
struct Outcome {
  int result = 0;
  bool answered = false;
  size_t played = 0;
  std::vector<std::string> log;  // commands as "ID/CODE", waits and pictures
  std::string url;               // edit 1003 at OK
  std::string number;            // edit 1010 at OK
  bool load = false;             // check box 1005 at OK
  int blocked_selection = -1;    // list 1008 at OK
};

// Runs Settings() with a procedure that fills the lists, logs commands and reads the
// controls on OK; the steps drive it. refuse_close keeps it open on WM_CLOSE.
Outcome RunSettings(const std::vector<std::string>& steps, bool refuse_close = false) {
  Outcome out;
  // The driver runs inside the DialogBox call below, so its references to out, steps and the hooks
  // stay valid for as long as it is used.
  const DialogDriver old_driver = SetDialogDriver([&](Dialog& dialog) {
    DialogStepHooks hooks;
    // The wait is only logged, so the steps take no real time.
    hooks.wait = [&](uint32_t ms) { out.log.push_back("wait " + std::to_string(ms)); };
    hooks.png = [&](const Dialog& d, const std::string& file) {
      out.log.push_back("png " + file + " " + std::to_string(d.PixelWidth()) + "x" +
                        std::to_string(d.PixelHeight()));
      return true;
    };
    out.played = PlayDialogSteps(dialog, steps, hooks);
  });
  const DialogReport old_report =
      SetDialogReport([&](const Dialog&, bool answered) { out.answered = answered; });
  out.result = DialogBox(
      0, Settings(),
      [&](Dialog& d, uint32_t message, uint64_t wp, int64_t lp) {
        if (message == kWmInitDialog) {
          // 77 is the last argument of the DialogBox call, handed on as the lparam of the first
          // message.
          EXPECT_EQ(lp, 77);
          d.AddListItem(1007, "alpha");
          d.AddListItem(1007, "beta");
          d.AddListItem(1008, "ads");
          return true;
        }
        // Returning true claims the close as handled, and the dialog stays open; false lets it
        // turn into a cancel command.
        if (message == kWmClose) return refuse_close;
        if (message != kWmCommand) return false;
        // The low 16 bits of wparam hold the control's id and the bits above them the notification
        // code, so a double click on list 1007 is logged as "1007/2".
        const int id = static_cast<int>(wp & 0xFFFF);
        out.log.push_back(std::to_string(id) + "/" + std::to_string(wp >> 16));
        // The controls are read during the command, while the dialog still exists. The "?" would
        // show up in the comparison if an item were missing.
        if (id == kIdOk) {
          out.url = d.ItemText(1003).value_or("?");
          out.number = d.ItemText(1010).value_or("?");
          out.load = d.IsChecked(1005);
          out.blocked_selection = d.ListSelection(1008);
        }
        // The list is emptied and refilled from inside its own notification, so the dialog must
        // cope with entries that vanish while it is still handling the double click.
        if (id == 1007 && (wp >> 16) == kLbnDblClk) {
          // Editing an entry in place, as a modify-entry dialog would.
          d.ClearList(1007);
          d.AddListItem(1007, "changed");
        }
        // False leaves the command to the dialog's own handling, which closes it for OK and
        // Cancel; other ids have no further effect.
        return false;
      },
      77);
  SetDialogReport(old_report);
  SetDialogDriver(old_driver);
  return out;
}

TEST(DialogStepsTest, StepsActAsTheUserWould) {
  const int kChange = kEnChange;
  // played counts the steps carried out. A step that is refused or malformed is not counted and
  // stops the play, so an "ok" after it is never reached and the dialog closes as cancelled,
  // logging "2/0".
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    int result;
    size_t played;
    std::vector<std::string> log;
    std::string url = "";
    std::string number = "7";
    bool load = false;
  };
  const std::string change = "/" + std::to_string(kChange);
  const Case kCases[] = {
      {"ok reads the controls", {"ok"}, kIdOk, 1, {"1/0"}},
      {"steps run out: close is cancel", {}, kIdCancel, 0, {"2/0"}},
      {"cancel", {"cancel", "ok"}, kIdCancel, 1, {"2/0"}},
      {"typing is cut to the limit",
       {"text:1003=http://example.net", "ok"},
       kIdOk,
       2,
       {"1003" + change, "1/0"},
       "http://exa"},
      {"digits only", {"text:1010=123", "ok"}, kIdOk, 2, {"1010" + change, "1/0"}, "", "123"},
      {"digits only refuses letters", {"text:1010=12a", "ok"}, kIdCancel, 0, {"2/0"}},
      {"disabled edit refuses", {"text:1011=x"}, kIdCancel, 0, {"2/0"}},
      {"hidden check box refuses", {"check:1021"}, kIdCancel, 0, {"2/0"}},
      {"click toggles a check box",
       {"click:1005", "ok"},
       kIdOk,
       2,
       {"1005/0", "1/0"},
       "",
       "7",
       true},
      {"check then uncheck",
       {"check:1005", "check:1005", "uncheck:1005", "ok"},
       kIdOk,
       4,
       {"1005/0", "1005/0", "1/0"}},
      {"notifying list",
       {"select:1007=1", "dblclick:1007=0"},
       kIdCancel,
       2,
       {"1007/1", "1007/1", "1007/2", "2/0"}},
      {"list past its entries", {"select:1007=2"}, kIdCancel, 0, {"2/0"}},
      {"malformed step stops the play", {"select:1007", "ok"}, kIdCancel, 0, {"2/0"}},
      {"unknown step stops the play", {"jump", "ok"}, kIdCancel, 0, {"2/0"}},
      // Browse spans pixels 180..252 x 24..43; OK 150..216 x 136..159.
      {"press and release on a button",
       {"at:5,5", "down:200,30", "up:201,31"},
       kIdCancel,
       3,
       {"1004/0", "2/0"}},
      {"released elsewhere", {"down:200,30", "up:5,5"}, kIdCancel, 2, {"2/0"}},
      {"press over nothing",
       {"down:5,5", "up:5,5", "down:160,140", "up:160,140"},
       kIdOk,
       4,
       {"1/0"}},
      {"return presses the default button", {"key:RETURN"}, kIdOk, 1, {"1/0"}},
      {"escape", {"key:ESCAPE"}, kIdCancel, 1, {"2/0"}},
      {"wait and picture go to the hooks",
       {"wait:40", "png:a.png", "ok"},
       kIdOk,
       3,
       {"wait 40", "png a.png 300x163", "1/0"}},
      {"steps after the end are not played", {"ok", "click:1005"}, kIdOk, 1, {"1/0"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome out = RunSettings(c.steps);
    EXPECT_EQ(out.result, c.result);
    // Holds for the cancelled rows too: steps that run out lead to an ordinary cancel command,
    // which counts as an answer.
    EXPECT_TRUE(out.answered);
    EXPECT_EQ(out.played, c.played);
    EXPECT_EQ(out.log, c.log);
    // After a cancel the procedure has not read the controls, so there is nothing to compare.
    if (c.result == kIdOk) {
      EXPECT_EQ(out.url, c.url);
      EXPECT_EQ(out.number, c.number);
      EXPECT_EQ(out.load, c.load);
    }
  }
}

TEST(DialogStepsTest, ListSelectionWithoutNotifyStaysQuiet) {
  // List 1008 lacks kDialogNotify: the selection is made, as the value read at OK shows, but no
  // command is sent for it.
  const Outcome out = RunSettings({"select:1008=0", "ok"});
  EXPECT_EQ(out.log, (std::vector<std::string>{"1/0"}));
  EXPECT_EQ(out.blocked_selection, 0);
}

TEST(DialogStepsTest, ADialogThatRefusesToCloseIsEndedUnanswered) {
  // With no steps the driver returns at once and the procedure refuses the close. The dialog still
  // has to end, so it returns the cancel id without sending a command, and the empty log tells
  // this apart from a real cancel.
  const Outcome out = RunSettings({}, /*refuse_close=*/true);
  EXPECT_EQ(out.result, kIdCancel);
  EXPECT_FALSE(out.answered);
  EXPECT_TRUE(out.log.empty());
}

TEST(DialogBoxTest, UnattendedPressesTheDefaultButtonElseCancels) {
  // No driver and the memory window system.
  std::vector<int> commands;
  const auto proc = [&](Dialog& d, uint32_t message, uint64_t wp, int64_t) {
    if (message == kWmCommand) commands.push_back(static_cast<int>(wp & 0xFFFF));
    return false;
  };
  EXPECT_EQ(DialogBox(0, Settings(), proc), kIdOk);
  DialogTemplate plain = Settings();
  // Clears only the default bit, so the other styles stay and the lack of a default button is the
  // single difference from the first run.
  for (DialogControl& c : plain.controls) c.style &= ~kDialogDefault;
  EXPECT_EQ(DialogBox(0, plain, proc), kIdCancel);
  // One command from each run: the unattended press goes through the procedure like a user's click
  // and does not just set the result.
  EXPECT_EQ(commands, (std::vector<int>{kIdOk, kIdCancel}));
  // A dialog ended by its WM_INITDIALOG never reaches the user.
  EXPECT_EQ(DialogBox(0, Settings(),
                      [](Dialog& d, uint32_t message, uint64_t, int64_t) {
                        // The 9 differs from both ids an unattended dialog could give, so it can
                        // only come from this call.
                        if (message == kWmInitDialog) EndDialog(d, 9);
                        return true;
                      }),
            9);
}

TEST(DialogBoxTest, PlacedTemplatesArePlayedByTheDriverToo) {
  // A template without a procedure: its push buttons end it, its end state is the answer.
  DialogTemplate t = Settings();
  // The same click on 1004 that only sends a command in a dialog with a procedure ends this one.
  const DialogDriver old = SetDialogDriver([](Dialog& d) {
    PlayDialogSteps(d, {"text:1003=abc", "check:1005", "click:1004"}, {});
  });
  DialogResult result = RunModalDialog(0, t);
  EXPECT_EQ(result.button, 1004);
  // Lists the ids of the boxes that are checked at the end; 1021 is left unchecked and does not
  // appear.
  EXPECT_EQ(result.checked, std::vector<int>{1005});
  EXPECT_EQ(result.Text(1003), "abc");
  EXPECT_EQ(result.Text(1010), "7");
  // Steps that run out close it: no button.
  SetDialogDriver([](Dialog&) {});
  // A closed template dialog reports 0 rather than the cancel id, so closing it differs from
  // pressing its Cancel button.
  EXPECT_EQ(RunModalDialog(0, t).button, 0);
  SetDialogDriver(old);
  // Without a driver, in memory: the first push button, as for any template.
  EXPECT_EQ(RunModalDialog(0, t).button, 1004);
}

TEST(DialogBoxTest, ItemsAnswerOnlyForTheirKinds) {
  // Built directly and never run, so the calls below touch only the state of its items.
  Dialog d(0, Settings(), nullptr);
  EXPECT_TRUE(d.SetItemText(1003, "a text longer than the limit"));  // the limit is the user's
  EXPECT_EQ(d.ItemText(1003), "a text longer than the limit");
  EXPECT_FALSE(d.SetItemText(1007, "x"));  // a list box
  EXPECT_FALSE(d.SetItemText(-1, "x"));    // unnamed controls are out of reach
  EXPECT_FALSE(d.ItemText(4242).has_value());
  EXPECT_FALSE(d.CheckItem(1003, true));
  // Failure is -1 because a success returns the new entry's index, which is 0 for the first.
  EXPECT_EQ(d.AddListItem(1005, "x"), -1);
  EXPECT_FALSE(d.SetListSelection(1007, 0));  // empty
  EXPECT_EQ(d.AddListItem(1007, "x"), 0);
  EXPECT_TRUE(d.SetListSelection(1007, 0));
  EXPECT_TRUE(d.ClearList(1007));
  EXPECT_EQ(d.ListSelection(1007), -1);
  // Enabling and showing give a hidden, disabled box to the user.
  EXPECT_FALSE(d.UserClick(1021));
  EXPECT_TRUE(d.EnableItem(1021, true));
  EXPECT_TRUE(d.ShowItem(1021, true));
  EXPECT_TRUE(d.UserClick(1021));
  EXPECT_TRUE(d.IsChecked(1021));
  // The box covers pixels 15 to 104 across and 133 to 149 down, so (20, 137) is inside it. Being
  // shown again, it can be hit by the mouse.
  EXPECT_EQ(d.ControlAt(20, 137), 1021);
}

TEST(DialogBoxTest, RadiosOfAGroupExcludeEachOther) {
  using K = DialogControl::Kind;
  DialogTemplate t;
  // The group box between radios 2 and 4 splits them into two groups. Positions are left empty
  // because only the checked state matters here.
  t.controls = {Control(K::kRadio, 1, "a", {}), Control(K::kRadio, 2, "b", {}),
                Control(K::kGroupBox, 3, "g", {}), Control(K::kRadio, 4, "c", {}),
                Control(K::kRadio, 5, "d", {})};
  t.controls[0].checked = true;
  t.controls[3].checked = true;
  Dialog d(0, t, nullptr);
  EXPECT_TRUE(d.UserClick(2));
  EXPECT_FALSE(d.IsChecked(1));
  EXPECT_TRUE(d.IsChecked(2));
  EXPECT_TRUE(d.IsChecked(4));  // another group
  // Checking from the program must clear the rest of the group just as a user's click does.
  EXPECT_TRUE(d.CheckItem(5, true));
  EXPECT_FALSE(d.IsChecked(4));
}

TEST(DialogPictureTest, ClassicLookAtThePixelSize) {
  using K = DialogControl::Kind;
  DialogTemplate t;
  // 280 units across are 420 pixels; 41 down are 66.625, rounded to 67.
  t.width = 280;
  t.height = 41;
  t.controls = {Control(K::kEdit, 1013, "New Entry", {3, 5, 215, 12}),
                Control(K::kButton, kIdOk, "OK", {225, 4, 50, 14}, kDialogDefault),
                Control(K::kButton, kIdCancel, "Cancel", {225, 21, 50, 14}),
                Control(K::kCheckBox, 5, "Hidden", {3, 21, 60, 10}, kDialogHidden)};
  Dialog d(0, t, nullptr);
  int32_t width = 0, height = 0;
  const std::vector<uint32_t> picture = DrawDialog(d, &width, &height);
  ASSERT_EQ(width, 420);
  ASSERT_EQ(height, 67);
  // The picture is stored row by row, so a pixel is found at row * width + column; dx and dy count
  // from the rectangle's top left corner.
  const auto at = [&](const Rect& r, int32_t dx, int32_t dy) {
    return picture[static_cast<size_t>(r.top + dy) * width + r.left + dx];
  };
  EXPECT_EQ(picture[0], 0xC0C0C0u);  // light grey
  const Rect ok = DialogRectToPixels({225, 4, 50, 14});
  EXPECT_EQ(at(ok, 0, 0), 0x000000u);  // the default button's frame
  const Rect cancel = DialogRectToPixels({225, 21, 50, 14});
  EXPECT_NE(at(cancel, 0, 0), 0x000000u);
  const Rect edit = DialogRectToPixels({3, 5, 215, 12});
  EXPECT_EQ(at(edit, edit.right - edit.left - 4, 4), 0xFFFFFFu);  // white past the text
  const Rect hidden = DialogRectToPixels({3, 21, 60, 10});
  EXPECT_EQ(at(hidden, 3, 3), 0xC0C0C0u);  // a hidden box is not drawn
  // No size: no picture.
  Dialog empty(0, DialogTemplate{}, nullptr);
  // The size is still 420 x 67 from the first picture, so the 0 below shows that it is reset even
  // when nothing is drawn.
  EXPECT_TRUE(DrawDialog(empty, &width, &height).empty());
  EXPECT_EQ(width, 0);
}

TEST(SaveFileDialogTest, AnsweredApartFromOpenDialogs) {
  SaveFileRequest request;
  request.title = "Save As";
  request.initial = "page.mht";
  EXPECT_FALSE(RunSaveFileDialog(0, request).has_value());  // memory: cancelled
  std::string seen;
  // Both responders are installed at once with different answers, so a dialog that asked the wrong
  // one would return the other's path.
  const FileResponder old_open =
      SetFileResponder([](const OpenFileRequest&) { return std::optional<std::string>("/open"); });
  const FileResponder old_save = SetSaveFileResponder([&](const SaveFileRequest& r) {
    seen = r.title + "|" + r.initial;
    return std::optional<std::string>("/tmp/saved.mht");
  });
  EXPECT_EQ(RunSaveFileDialog(0, request), "/tmp/saved.mht");
  EXPECT_EQ(RunOpenFileDialog(0, request), "/open");
  EXPECT_EQ(seen, "Save As|page.mht");
  SetSaveFileResponder(old_save);
  SetFileResponder(old_open);
}

// An owner-drawn popup: its own window, painted by the procedure, with the mouse, timers
// and the two keys reaching the procedure, and a child window shown on its picture.
TEST(OwnerDrawnDialogTest, ProcedureGetsTheWindowsMessages) {
  // Time moves only when the wait hook advances this clock, so the timer does not depend on how
  // fast the test runs.
  base::ManualClock clock(5000);
  DialogTemplate t;
  t.owner_drawn = true;
  t.width = 40;   // 60 pixels
  t.height = 16;  // 26 pixels
  std::vector<std::string> seen;
  WindowId child = 0;
  Point cursor_at_timer{};
  const DialogProc proc = [&](Dialog& d, uint32_t message, uint64_t wparam, int64_t lparam) {
    switch (message) {
      case kWmInitDialog: {
        seen.push_back("init");
        SetTimer(d.Window(), 1, 200);
        // The child covers columns 10 to 13 and rows 5 to 7 of the popup; the pixel checks at the
        // end rely on these numbers.
        child = CreateChildWindow(d.Window(), 10, 5, 4, 3);
        const std::vector<uint32_t> red(12, 0xFF0000);
        const DcHandle cdc = GetDC(child);
        // The negative height means that the rows run from the top down.
        SetDIBitsToDevice(cdc, 0, 0, 4, 3, 0, 0, 0, 3, red.data(), {4, -3, 32});
        ReleaseDC(child, cdc);
        return true;
      }
      case kWmPaint: {
        seen.push_back("paint");
        const std::vector<uint32_t> blue(60 * 26, 0x0000FF);
        const DcHandle dc = GetDC(d.Window());
        SetDIBitsToDevice(dc, 0, 0, 60, 26, 0, 0, 0, 26, blue.data(), {60, -26, 32});
        ReleaseDC(d.Window(), dc);
        return false;
      }
      case kWmTimer:
        seen.push_back("timer");
        GetCursorPos(&cursor_at_timer);
        return true;
      case kWmLButtonDown:
      case kWmLButtonUp:
        // x sits in the low 16 bits and y in the next 16. The cast to a signed 16-bit value keeps
        // the release at -2, outside the window, from reading as 65534.
        seen.push_back((message == kWmLButtonDown ? "down " : "up ") +
                       std::to_string(static_cast<int16_t>(lparam & 0xFFFF)) + "," +
                       std::to_string(static_cast<int16_t>((lparam >> 16) & 0xFFFF)));
        return true;
      case kWmCommand:
        seen.push_back("command " + std::to_string(wparam & 0xFFFF));
        if ((wparam & 0xFFFF) == kIdOk) d.End(7);
        return false;  // Escape is left unhandled: nothing closes the dialog for it
      case kWmShowWindow:
        seen.push_back("show");
        return false;
      case kWmActivate:
        seen.push_back("activate");
        return false;
      case kWmEraseBkgnd:
        seen.push_back("erase");
        return false;
      case kWmCreate:
        // The window must already exist when the create message arrives, and the log would say so
        // if it did not.
        seen.push_back(d.Window() != 0 ? "create" : "create without a window");
        return false;
      default:
        return false;
    }
  };
  WindowId window = 0;
  std::vector<uint32_t> picture;
  int32_t w = 0, h = 0;
  SetDialogDriver([&](Dialog& d) {
    window = d.Window();
    DialogStepHooks hooks;
    // While the driver holds control, this loop delivers what is queued. The 250 ms wait passes
    // the 200 ms period once, hence a single "timer" in the log.
    hooks.wait = [&](uint32_t ms) {
      clock.Advance(ms);
      Message m;
      while (PeekMessage(&m, 0, 0, 0, kPmRemove)) DispatchMessage(m);
    };
    hooks.png = [&](const Dialog& shown, const std::string&) {
      picture = DrawDialog(shown, &w, &h);
      return true;
    };
    // Seven steps but six played: the RETURN key sends the OK command, the procedure ends the
    // dialog with 7, and the last "ok" finds it finished.
    EXPECT_EQ(PlayDialogSteps(d, {"png:x", "down:3,4", "wait:250", "up:-2,30", "key:ESCAPE",
                                  "key:RETURN", "ok"},
                              hooks),
              6u);
  });
  EXPECT_EQ(DialogBox(0, t, proc, 0), 7);
  SetDialogDriver(nullptr);
  // "command 2" comes from Escape; the steps after it still run, which shows that the dialog
  // stayed open.
  const std::vector<std::string> expected = {
      "create", "init", "show", "activate", "erase", "paint", "down 3,4", "timer", "up -2,30",
      "command 2", "command 1"};
  EXPECT_EQ(seen, expected);
  // Centred on the 1024 x 768 screen; the timer saw the cursor where the press put it.
  EXPECT_EQ(cursor_at_timer, (Point{(1024 - 60) / 2 + 3, (768 - 26) / 2 + 4}));
  ASSERT_EQ(w, 60);
  ASSERT_EQ(h, 26);
  EXPECT_EQ(picture[0], 0x0000FFu);
  EXPECT_EQ(picture[5 * 60 + 10], 0xFF0000u);   // the child's corner
  // The child's last pixel, at its bottom right corner; the row below already belongs to the
  // popup.
  EXPECT_EQ(picture[7 * 60 + 13], 0xFF0000u);
  EXPECT_EQ(picture[8 * 60 + 13], 0x0000FFu);   // below it
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace platform::window
