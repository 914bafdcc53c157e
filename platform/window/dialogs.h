// Modal dialogs made from templates: static texts, radio buttons, push buttons, read-only
// and editable edits, check boxes and group boxes, each with a control id. RunModalDialog
// shows one and runs a nested loop until a push button ends it. Under GTK that is a real
// dialog; in memory (and whenever a responder is installed) the responder answers, so that
// tests and headless hosts script the user. The open-file dialog works the same way.
//
// Dialogs with a procedure (DialogBox) keep their controls' state here, apart from how
// they are shown: the procedure sees WM_INITDIALOG, WM_COMMAND and WM_CLOSE and reads
// and sets item texts, checks and list boxes through its Dialog; a user's click or typing
// is a Dialog call too, so that GTK, the headless step player and tests act alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/window_system.h"

namespace platform::window {

// A rectangle in dialog units: the template font's average character is 4 units wide and
// 8 units high.
struct DialogRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Dialog units to pixels for the template font (MS Sans Serif, 8 points: a 6 x 13 pixel
// average character), rounded as MulDiv rounds: x * 6 / 4 and y * 13 / 8.
int32_t DialogUnitsToPixelsX(int32_t x);
int32_t DialogUnitsToPixelsY(int32_t y);
// Each edge converted on its own, as a dialog maps its controls.
Rect DialogRectToPixels(const DialogRect& rect);

// Control styles (DialogControl::style), combined.
inline constexpr uint32_t kDialogDefault = 1;     // push buttons: the one Return presses
inline constexpr uint32_t kDialogDisabled = 2;    // greyed; takes no input
inline constexpr uint32_t kDialogHidden = 4;      // not shown; takes no input
inline constexpr uint32_t kDialogAutoScroll = 8;  // edits: typing scrolls past the width
inline constexpr uint32_t kDialogDigits = 16;     // edits: only digits can be typed
inline constexpr uint32_t kDialogNotify = 32;     // list boxes: selections reach the procedure

struct DialogControl {
  enum class Kind {
    kStatic,
    kRadio,
    kButton,
    kReadOnlyEdit,
    kCheckBox,
    kGroupBox,
    kEdit,
    kListBox,
    kBitmap,
  };
  Kind kind = Kind::kStatic;
  int id = 0;            // 0 (or -1) for a control nothing refers to
  std::string text;      // an edit's first text; a group box's title
  bool checked = false;  // radios: the one checked at first; check boxes: checked at first
  DialogRect box{};      // dialog units; all 0 lets the backend lay the control out
  uint32_t style = 0;    // kDialog*
  int32_t limit = 0;     // edits: the most characters a user can type (0: no limit)
  // Static bitmaps: 0x00RRGGBB top-down, picture_width pixels a row.
  std::vector<uint32_t> picture{};
  int32_t picture_width = 0;
};

struct DialogTemplate {
  int template_id = 0;  // the resource the dialog was made from (0: none)
  std::string caption;
  std::vector<DialogControl> controls;  // in tab order
  // The client size in dialog units; 0 lets the backend size the dialog.
  int32_t width = 0;
  int32_t height = 0;
  // A popup without caption or border, centred over its owner (the screen without one),
  // that draws itself: it runs in a window of its own whose messages (paint, timers, the
  // mouse) reach the procedure, which paints it through GetDC. Child windows made in it
  // show on top of its picture. It has no standard controls, so nothing ends it but the
  // procedure: kIdOk and kIdCancel have no default handling.
  bool owner_drawn = false;
};

struct DialogResult {
  int button = 0;            // the push button that ended the dialog; 0 when closed otherwise
  std::vector<int> checked{};  // the radios and check boxes checked at the end, in tab order
  std::vector<std::pair<int, std::string>> texts{};  // each editable edit's text at the end

  bool IsChecked(int id) const;
  // The edit's text at the end; `fallback` when the result has none for it.
  std::string Text(int id, const std::string& fallback = {}) const;
};

// Answers a dialog instead of the user.
using DialogResponder = std::function<DialogResult(const DialogTemplate&)>;
// Installs the process's responder (null: a window system that shows windows asks the
// user; the memory one answers with the first push button and the radios as they were).
// Returns the one installed before.
DialogResponder SetDialogResponder(DialogResponder responder);

// What an unattended dialog answers: its first push button, radios and check boxes as they
// were, edits with their first texts. A responder may start from it.
DialogResult UnattendedAnswer(const DialogTemplate& dialog);

// Inside a responder: the owner RunModalDialog was given (0 there, or outside a dialog).
WindowId DialogOwner();

// A button's, radio's or check box's text with its mnemonic written the GTK way: in a
// template "&x" marks x and "&&" is an ampersand; GTK marks "_x" and writes an underscore
// "__". A lone "&" at the end marks nothing and goes.
std::string UnderscoreMnemonic(const std::string& text);

// Shows the dialog over the owner (0: none) and returns how it ended. The window holding
// the capture gets WM_CANCELMODE first and loses the capture. A template whose controls
// are placed runs as a DialogBox (its push buttons end it; closing answers 0). UI thread.
DialogResult RunModalDialog(WindowId owner, const DialogTemplate& dialog);

// An open-file dialog: one filter, an initial file name (may be empty). The answer is the
// chosen path, or none when cancelled.
struct OpenFileRequest {
  std::string title;
  std::string filter_name;     // "Korvex Object File"
  std::string filter_pattern;  // "*.kvx"
  std::string initial;
  bool must_exist = true;  // the file (and its folder) must exist
};
using FileResponder = std::function<std::optional<std::string>(const OpenFileRequest&)>;
// Installs the process's answerer of open-file dialogs (null: a window system that shows
// windows asks the user; the memory one cancels). Returns the one installed before.
FileResponder SetFileResponder(FileResponder responder);
// Shows the dialog over the owner and returns the chosen path. UI thread.
std::optional<std::string> RunOpenFileDialog(WindowId owner, const OpenFileRequest& request);

// A save-file dialog's request: the same fields; must_exist is ignored (a new name is
// the point) and an existing file's replacement is confirmed by the chooser.
using SaveFileRequest = OpenFileRequest;
// Answers save-file dialogs (null: a window system that shows windows asks the user; the
// memory one cancels). Returns the one installed before.
FileResponder SetSaveFileResponder(FileResponder responder);
std::optional<std::string> RunSaveFileDialog(WindowId owner, const SaveFileRequest& request);

// ---- Dialogs with a procedure.

inline constexpr uint32_t kWmInitDialog = 0x0110;  // lparam: the caller's parameter
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
// WM_COMMAND's notification codes (wparam's high word; the low word is the item id).
inline constexpr uint32_t kBnClicked = 0;
inline constexpr uint32_t kLbnSelChange = 1;
inline constexpr uint32_t kLbnDblClk = 2;
inline constexpr uint32_t kEnChange = 0x0300;

inline constexpr uint64_t CommandParam(int id, uint32_t code) {
  return (static_cast<uint64_t>(code & 0xFFFF) << 16) | (static_cast<uint32_t>(id) & 0xFFFF);
}

class Dialog;
// Returns true when it handled the message. Unhandled: WM_COMMAND of kIdOk or kIdCancel
// ends the dialog with that id; WM_CLOSE becomes WM_COMMAND kIdCancel.
using DialogProc =
    std::function<bool(Dialog& dialog, uint32_t message, uint64_t wparam, int64_t lparam)>;

// A running dialog: its controls' state and its procedure. Item calls answer false (or
// nothing) for an id the dialog lacks or a control of another kind.
class Dialog {
 public:
  Dialog(WindowId owner, const DialogTemplate& dialog, DialogProc proc);
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  const DialogTemplate& Template() const { return template_; }
  WindowId Owner() const { return owner_; }
  // An owner-drawn dialog's window while it runs (0 before, after, and for other dialogs).
  WindowId Window() const { return window_; }
  void SetWindow(WindowId window) { window_ = window; }

  // Sends a message to the procedure (and the default handling when it declines).
  void Send(uint32_t message, uint64_t wparam, int64_t lparam);
  // Ends the dialog once the current message is handled; the first result stays.
  void End(int result);
  bool Ended() const { return ended_; }
  int Result() const { return result_; }

  // Texts of edits, statics, buttons and check boxes (SetDlgItemText: no limit applies).
  std::optional<std::string> ItemText(int id) const;
  bool SetItemText(int id, const std::string& text);
  bool IsChecked(int id) const;
  // Checking a radio unchecks the other radios of its group (up to a group box).
  bool CheckItem(int id, bool checked);
  bool EnableItem(int id, bool enabled);
  bool IsEnabled(int id) const;
  bool ShowItem(int id, bool shown);
  bool IsShown(int id) const;
  // List boxes: entries in order, the selection (-1: none).
  bool ClearList(int id);
  // The new entry's index, -1 on failure.
  int AddListItem(int id, const std::string& text);
  std::vector<std::string> ListItems(int id) const;
  int ListSelection(int id) const;
  bool SetListSelection(int id, int index);

  // What a user does. Each fails (false, nothing sent) on a hidden or disabled control.
  // A click on a push button sends its command; on a check box it toggles it first, on a
  // radio checks it.
  bool UserClick(int id);
  // Types into an editable edit: digits-only edits refuse other characters, the limit cuts
  // the text. EN_CHANGE follows.
  bool UserType(int id, const std::string& text);
  // Selects entry index of a list box; a notifying one sends LBN_SELCHANGE, and with
  // double LBN_DBLCLK.
  bool UserSelect(int id, int index, bool double_click);
  // Return presses the default push button (else kIdOk); Escape sends kIdCancel.
  bool UserReturn();
  bool UserEscape();
  // The control shown at a client point in pixels (hidden ones excluded), 0 for none.
  int ControlAt(int32_t x, int32_t y) const;
  // The dialog's client size in pixels (from the template, or the controls' extent).
  int32_t PixelWidth() const;
  int32_t PixelHeight() const;

 private:
  struct Item {
    bool checked = false;
    bool enabled = true;
    bool shown = true;
    std::string text;
    std::vector<std::string> entries;
    int selection = -1;
  };
  Item* Find(int id, const DialogControl** control = nullptr);
  const Item* Find(int id, const DialogControl** control = nullptr) const;

  WindowId owner_;
  WindowId window_ = 0;
  DialogTemplate template_;
  DialogProc proc_;
  std::vector<Item> items_;  // one per control, in the template's order
  bool ended_ = false;
  int result_ = 0;
};

void EndDialog(Dialog& dialog, int result);

// What an unattended dialog does: presses its default push button, or cancels when it
// has none (or the procedure ignored the press).
void AnswerUnattended(Dialog& dialog);

// The dialog as it looks now, drawn in the classic style at its pixel size (light grey,
// the template font): 0x00RRGGBB row by row; empty (sizes 0) for a dialog of no size. An
// owner-drawn dialog is its window's picture with its child windows' pictures on top.
std::vector<uint32_t> DrawDialog(const Dialog& dialog, int32_t* width, int32_t* height);

// Drives a dialog instead of the user: called after WM_INITDIALOG; when it returns with
// the dialog still running, the dialog gets WM_CLOSE, and is ended with kIdCancel (its
// report saying unanswered) if it stays open even so.
using DialogDriver = std::function<void(Dialog& dialog)>;
// Installs the process's driver (null: a window system that shows windows asks the
// user; the memory one presses the default push button, or cancels without one).
DialogDriver SetDialogDriver(DialogDriver driver);
// Told of every dialog with a procedure as it ends: its caption, result, and whether it
// ended by itself (false when it had to be ended after WM_CLOSE).
using DialogReport = std::function<void(const Dialog& dialog, bool answered)>;
DialogReport SetDialogReport(DialogReport report);

// Shows the dialog modally over the owner, calling the procedure with WM_INITDIALOG
// (lparam init_param) first; the result given to EndDialog. UI thread.
int DialogBox(WindowId owner, const DialogTemplate& dialog, DialogProc proc,
              int64_t init_param = 0);
// The same, filling state (when not null) with the controls' end state as RunModalDialog
// answers it (its button left alone).
int DialogBox(WindowId owner, const DialogTemplate& dialog, DialogProc proc, int64_t init_param,
              DialogResult* state);

// The steps a headless host plays against a dialog, one at a time (each a word):
//   ok, cancel, click:ID, check:ID, uncheck:ID, text:ID=TEXT, select:ID=N, dblclick:ID=N,
//   down:X,Y, up:X,Y, at:X,Y (client pixels; a press and release on one control click
//   it), wait:MS, key:RETURN, key:ESCAPE, png:FILE.
// An owner-drawn dialog gets down, up and at as WM_LBUTTONDOWN and WM_LBUTTONUP at the
// point, with the cursor moved there first.
// Steps stop once the dialog ends. wait and png go to the hooks (they may be empty: then
// a wait does nothing and png fails). Returns the number of steps played; a malformed
// step, or one the dialog refuses, stops the play.
struct DialogStepHooks {
  std::function<void(uint32_t ms)> wait;
  std::function<bool(const Dialog& dialog, const std::string& file)> png;
};
size_t PlayDialogSteps(Dialog& dialog, const std::vector<std::string>& steps,
                       const DialogStepHooks& hooks);

}  // namespace platform::window
