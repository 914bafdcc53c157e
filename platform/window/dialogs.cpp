/*
 * Runs modal dialogs from templates, with control state held in memory so that they work with or
 * without a window system. DialogBox builds a Dialog, sends its procedure the opening messages,
 * then hands it to a driver, the window's event loop, the platform hooks or the unattended answer
 * until End records a result. Simulated input changes an item first and then reports it through
 * Send, which applies default handling if the procedure declines. RunModalDialog and the file
 * dialogs ask an installed responder before turning to these means. The current owner is kept per
 * thread and put back after each nested dialog.
 */
#include "platform/window/dialogs.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/window/backend.h"
#include "platform/window/cursors.h"
#include "platform/window/keyboard.h"
#include "platform/window/messages.h"
#include "platform/window/native.h"

namespace platform::window {
namespace {

// A static local is built on first use, so a responder can be installed even while other statics
// are still being set up. The four functions after this one work alike.
native::Installed<DialogResponder>& GetResponder() {
  static native::Installed<DialogResponder> responder;
  return responder;
}

native::Installed<FileResponder>& GetFileResponder() {
  static native::Installed<FileResponder> responder;
  return responder;
}

native::Installed<FileResponder>& GetSaveResponder() {
  static native::Installed<FileResponder> responder;
  return responder;
}

native::Installed<DialogDriver>& GetDriver() {
  static native::Installed<DialogDriver> driver;
  return driver;
}

native::Installed<DialogReport>& GetReport() {
  static native::Installed<DialogReport> report;
  return report;
}

// The owner of the innermost dialog being answered on this thread, read through DialogOwner.
// Whoever sets it saves the outer value and puts it back.
thread_local WindowId current_owner = 0;

// a * b / c rounded half away from zero, in 64 bits; -1 when c is 0 or the result does
// not fit, as the system's MulDiv answers.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  // Rounds on absolute values and restores the sign afterwards, so halves move away from zero on
  // both sides: 3 * 6 / 4 gives (18 + 2) / 4 = 5, and -3 gives -5.
  const int64_t magnitude = (std::llabs(product) + std::llabs(static_cast<int64_t>(c)) / 2) /
                            std::llabs(static_cast<int64_t>(c));
  const int64_t result = ((product < 0) != (c < 0)) ? -magnitude : magnitude;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int32_t>(result);
}

using Kind = DialogControl::Kind;

bool Takes(Kind kind, std::initializer_list<Kind> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  // from_chars skips no spaces and takes no plus sign. The check on end then refuses trailing
  // characters, so "12x" is no number, and neither is an empty text.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "A,B" as two integers.
bool ParsePair(std::string_view text, int* a, int* b) {
  // Splits at the first comma, so "1,2,3" fails on its second half "2,3". The outputs are written
  // only when both halves parse.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const auto first = ParseInt(text.substr(0, comma));
  const auto second = ParseInt(text.substr(comma + 1));
  if (!first || !second) return false;
  *a = *first;
  *b = *second;
  return true;
}

// The UTF-8 text cut to at most limit characters (code points).
std::string CutToCharacters(const std::string& text, int32_t limit) {
  int32_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Cuts at the first byte of the character after the limit. With limit 2, "aéb" counts a at
    // byte 0 and é at byte 1, then stops at b and keeps bytes 0 to 2.
    if (count++ == limit) return text.substr(0, i);
  }
  return text;
}

}  // namespace

// Four units across make 6 pixels and eight units down make 13: a width of 50 gives 75 pixels, a
// height of 14 gives 22.75, rounded to 23.
int32_t DialogUnitsToPixelsX(int32_t x) { return MulDiv(x, 6, 4); }
int32_t DialogUnitsToPixelsY(int32_t y) { return MulDiv(y, 13, 8); }

// Converts edges rather than sizes, so controls that share an edge in units share it in pixels.
// With x 1 and width 1 the edges are 2 and 3, one pixel apart, though a width of 1 converted alone
// would give 2.
Rect DialogRectToPixels(const DialogRect& rect) {
  return {DialogUnitsToPixelsX(rect.x), DialogUnitsToPixelsY(rect.y),
          DialogUnitsToPixelsX(rect.x + rect.width), DialogUnitsToPixelsY(rect.y + rect.height)};
}

Dialog::Dialog(WindowId owner, const DialogTemplate& dialog, DialogProc proc)
    : owner_(owner), template_(dialog), proc_(std::move(proc)) {
  // items_ runs parallel to the template's controls: the same index names a control and its live
  // state. Find, CheckItem and ControlAt rely on this.
  items_.resize(template_.controls.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    const DialogControl& c = template_.controls[i];
    items_[i].checked = c.checked;
    items_[i].text = c.text;
    items_[i].enabled = (c.style & kDialogDisabled) == 0;
    items_[i].shown = (c.style & kDialogHidden) == 0;
  }
}

Dialog::Item* Dialog::Find(int id, const DialogControl** control) {
  return const_cast<Item*>(static_cast<const Dialog*>(this)->Find(id, control));
}

// With duplicate ids the first control wins. The control pointer is written only on success, so
// callers must test the item before they use it.
const Dialog::Item* Dialog::Find(int id, const DialogControl** control) const {
  // Ids 0 and -1 name the controls nothing refers to.
  if (id == 0 || id == -1) return nullptr;
  for (size_t i = 0; i < template_.controls.size(); ++i) {
    if (template_.controls[i].id == id) {
      if (control) *control = &template_.controls[i];
      return &items_[i];
    }
  }
  return nullptr;
}

// The procedure comes first, and its true ends the handling. Otherwise a click on OK or Cancel
// ends the dialog with that id, and a close request goes round again as a Cancel click, which the
// procedure may still take. Owner-drawn dialogs get none of these defaults and must end
// themselves.
void Dialog::Send(uint32_t message, uint64_t wparam, int64_t lparam) {
  if (proc_ && proc_(*this, message, wparam, lparam)) return;
  if (template_.owner_drawn) return;
  if (message == kWmCommand) {
    // The low 16 bits carry the control's id and the next 16 the notification code.
    const int id = static_cast<int>(wparam & 0xFFFF);
    if ((id == kIdOk || id == kIdCancel) && ((wparam >> 16) & 0xFFFF) == kBnClicked) End(id);
  } else if (message == kWmClose) {
    Send(kWmCommand, CommandParam(kIdCancel, kBnClicked), 0);
  }
}

void Dialog::End(int result) {
  // The first result stands; later calls change nothing.
  if (ended_) return;
  ended_ = true;
  result_ = result;
}

void EndDialog(Dialog& dialog, int result) { dialog.End(result); }

std::optional<std::string> Dialog::ItemText(int id) const {
  const DialogControl* c = nullptr;
  const Item* item = Find(id, &c);
  if (!item || Takes(c->kind, {Kind::kListBox, Kind::kBitmap})) return std::nullopt;
  return item->text;
}

bool Dialog::SetItemText(int id, const std::string& text) {
  const DialogControl* c = nullptr;
  Item* item = Find(id, &c);
  if (!item || Takes(c->kind, {Kind::kListBox, Kind::kBitmap})) return false;
  item->text = text;
  return true;
}

bool Dialog::IsChecked(int id) const {
  const DialogControl* c = nullptr;
  const Item* item = Find(id, &c);
  return item && Takes(c->kind, {Kind::kCheckBox, Kind::kRadio}) && item->checked;
}

// Sets the state without sending a command and without regard to whether the item is enabled or
// shown, unlike UserClick.
bool Dialog::CheckItem(int id, bool checked) {
  const DialogControl* c = nullptr;
  Item* item = Find(id, &c);
  if (!item || !Takes(c->kind, {Kind::kCheckBox, Kind::kRadio})) return false;
  if (c->kind == Kind::kRadio && checked) {
    // The group runs from the previous group box to the next one.
    const size_t at = static_cast<size_t>(c - template_.controls.data());
    // For group box, radio A, radio B, group box, radio C, checking B starts at index 2 and spans
    // 1 to 2, so A is cleared and C is left alone.
    size_t first = at, last = at;
    while (first > 0 && template_.controls[first - 1].kind != Kind::kGroupBox) --first;
    while (last + 1 < template_.controls.size() &&
           template_.controls[last + 1].kind != Kind::kGroupBox)
      ++last;
    for (size_t i = first; i <= last; ++i) {
      if (template_.controls[i].kind == Kind::kRadio) items_[i].checked = false;
    }
  }
  // Must follow the loop, which clears the chosen radio button along with its neighbours.
  item->checked = checked;
  return true;
}

bool Dialog::EnableItem(int id, bool enabled) {
  Item* item = Find(id);
  if (!item) return false;
  item->enabled = enabled;
  return true;
}

bool Dialog::IsEnabled(int id) const {
  const Item* item = Find(id);
  return item && item->enabled;
}

bool Dialog::ShowItem(int id, bool shown) {
  Item* item = Find(id);
  if (!item) return false;
  item->shown = shown;
  return true;
}

bool Dialog::IsShown(int id) const {
  const Item* item = Find(id);
  return item && item->shown;
}

bool Dialog::ClearList(int id) {
  const DialogControl* c = nullptr;
  Item* item = Find(id, &c);
  if (!item || c->kind != Kind::kListBox) return false;
  item->entries.clear();
  // The old index would otherwise point past the emptied list.
  item->selection = -1;
  return true;
}

int Dialog::AddListItem(int id, const std::string& text) {
  const DialogControl* c = nullptr;
  Item* item = Find(id, &c);
  if (!item || c->kind != Kind::kListBox) return -1;
  item->entries.push_back(text);
  return static_cast<int>(item->entries.size()) - 1;
}

std::vector<std::string> Dialog::ListItems(int id) const {
  const DialogControl* c = nullptr;
  const Item* item = Find(id, &c);
  if (!item || c->kind != Kind::kListBox) return {};
  return item->entries;
}

int Dialog::ListSelection(int id) const {
  const DialogControl* c = nullptr;
  const Item* item = Find(id, &c);
  if (!item || c->kind != Kind::kListBox) return -1;
  return item->selection;
}

bool Dialog::SetListSelection(int id, int index) {
  const DialogControl* c = nullptr;
  Item* item = Find(id, &c);
  if (!item || c->kind != Kind::kListBox) return false;
  // An index of -1 is accepted and means no selection.
  if (index < -1 || index >= static_cast<int>(item->entries.size())) return false;
  item->selection = index;
  return true;
}

// Acts as a user would: an ended dialog and a disabled or hidden control refuse the click. The new
// check state is in place before the command goes out, so the procedure reads it as already
// changed.
bool Dialog::UserClick(int id) {
  const DialogControl* c = nullptr;
  Item* item = Find(id, &c);
  if (!item || ended_ || !item->enabled || !item->shown) return false;
  switch (c->kind) {
    case Kind::kCheckBox:
      item->checked = !item->checked;
      break;
    case Kind::kRadio:
      CheckItem(id, true);
      break;
    case Kind::kButton:
      break;
    default:
      return false;
  }
  Send(kWmCommand, CommandParam(id, kBnClicked), 0);
  return true;
}

// Replaces the whole text, as if the user had retyped it. Text that breaks the digits rule is
// refused and leaves the old text, while text over the limit is cut. SetItemText applies neither
// rule.
bool Dialog::UserType(int id, const std::string& text) {
  const DialogControl* c = nullptr;
  Item* item = Find(id, &c);
  if (!item || ended_ || !item->enabled || !item->shown || c->kind != Kind::kEdit) return false;
  if ((c->style & kDialogDigits) &&
      !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return false;
  item->text = c->limit > 0 ? CutToCharacters(text, c->limit) : text;
  Send(kWmCommand, CommandParam(id, kEnChange), 0);
  return true;
}

bool Dialog::UserSelect(int id, int index, bool double_click) {
  const DialogControl* c = nullptr;
  Item* item = Find(id, &c);
  if (!item || ended_ || !item->enabled || !item->shown || c->kind != Kind::kListBox) return false;
  if (index < 0 || index >= static_cast<int>(item->entries.size())) return false;
  item->selection = index;
  // Without the notify style the selection still changes but the procedure hears nothing, even of
  // a double click.
  if (c->style & kDialogNotify) {
    Send(kWmCommand, CommandParam(id, kLbnSelChange), 0);
    // The handler of the selection change may have ended the dialog.
    if (double_click && !ended_) Send(kWmCommand, CommandParam(id, kLbnDblClk), 0);
  }
  return true;
}

// Presses the first default button in tab order. If that one is disabled or hidden, nothing is
// sent and no other button is tried; a template without a default button gets an OK command.
bool Dialog::UserReturn() {
  if (ended_) return false;
  int id = kIdOk;
  for (size_t i = 0; i < template_.controls.size(); ++i) {
    const DialogControl& c = template_.controls[i];
    if (c.kind == Kind::kButton && (c.style & kDialogDefault)) {
      if (!items_[i].enabled || !items_[i].shown) return false;
      id = c.id;
      break;
    }
  }
  Send(kWmCommand, CommandParam(id, kBnClicked), 0);
  return true;
}

// Sends the Cancel command whether or not the template has such a button.
bool Dialog::UserEscape() {
  if (ended_) return false;
  Send(kWmCommand, CommandParam(kIdCancel, kBnClicked), 0);
  return true;
}

int Dialog::ControlAt(int32_t x, int32_t y) const {
  // Group boxes lie under the controls they hold: the last control in tab order that is
  // not a group box wins, then group boxes.
  int group = 0;
  // The test reads i before lowering it, so the unsigned index runs from the last control down to
  // 0 without wrapping.
  for (size_t i = template_.controls.size(); i-- > 0;) {
    const DialogControl& c = template_.controls[i];
    if (!items_[i].shown) continue;
    const Rect r = DialogRectToPixels(c.box);
    // Right and bottom edges lie outside, so a point on an edge shared by two controls belongs to
    // one of them.
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    if (c.kind != Kind::kGroupBox) return c.id;
    if (group == 0) group = c.id;
  }
  return group;
}

// A template without a width reaches as far as its furthest right edge: controls ending at 40 and
// 120 units give 120 units, or 180 pixels. Hidden controls count too. PixelHeight does the same
// downwards.
int32_t Dialog::PixelWidth() const {
  int32_t units = template_.width;
  if (units <= 0) {
    for (const DialogControl& c : template_.controls)
      units = std::max(units, c.box.x + c.box.width);
  }
  return DialogUnitsToPixelsX(units);
}

int32_t Dialog::PixelHeight() const {
  int32_t units = template_.height;
  if (units <= 0) {
    for (const DialogControl& c : template_.controls)
      units = std::max(units, c.box.y + c.box.height);
  }
  return DialogUnitsToPixelsY(units);
}

// Plays the steps in order and returns how many succeeded. It stops at the first step that fails
// or is unknown, or once the dialog has ended, so a result below the number of steps tells where
// it stopped.
size_t PlayDialogSteps(Dialog& dialog, const std::vector<std::string>& steps,
                       const DialogStepHooks& hooks) {
  int pressed = 0;  // the control under the last press
  size_t played = 0;
  for (const std::string& step : steps) {
    if (dialog.Ended()) break;
    const size_t colon = step.find(':');
    // Without a colon the length is npos, and the verb is the whole step.
    const std::string_view verb = std::string_view(step).substr(0, colon);
    const std::string_view arg =
        colon == std::string::npos ? std::string_view() : std::string_view(step).substr(colon + 1);
    bool ok = false;
    int a = 0, b = 0;
    if (step == "ok") {
      // Sent straight to the procedure, so it needs no enabled or visible OK button, which
      // UserClick would insist on.
      dialog.Send(kWmCommand, CommandParam(kIdOk, kBnClicked), 0);
      ok = true;
    } else if (step == "cancel") {
      ok = dialog.UserEscape();
    } else if (verb == "click") {
      const auto id = ParseInt(arg);
      ok = id && dialog.UserClick(*id);
    } else if (verb == "check" || verb == "uncheck") {
      // A click only when the box is not already as asked.
      const auto id = ParseInt(arg);
      const bool want = verb == "check";
      // The state is read again after the click because the procedure may have changed it back.
      // Unchecking a set radio button fails here, since a click only sets it again.
      ok = id && (dialog.IsChecked(*id) == want || dialog.UserClick(*id)) &&
           dialog.IsChecked(*id) == want;
    } else if (verb == "text") {
      const size_t equals = arg.find('=');
      const auto id =
          equals == std::string_view::npos ? std::nullopt : ParseInt(arg.substr(0, equals));
      // Only the first equals sign separates, so "text:5=a=b" types "a=b" into control 5.
      ok = id && dialog.UserType(*id, std::string(arg.substr(equals + 1)));
    } else if (verb == "select" || verb == "dblclick") {
      const size_t equals = arg.find('=');
      const auto id =
          equals == std::string_view::npos ? std::nullopt : ParseInt(arg.substr(0, equals));
      const auto index = id ? ParseInt(arg.substr(equals + 1)) : std::nullopt;
      ok = index && dialog.UserSelect(*id, *index, verb == "dblclick");
    } else if ((verb == "down" || verb == "up" || verb == "at") && dialog.Window() != 0) {
      ok = ParsePair(arg, &a, &b);
      if (ok) {
        Point screen{a, b};
        Rect area;
        // The step's coordinates count from the window's corner, while the recorded cursor
        // position is on the screen.
        if (GetWindowRect(dialog.Window(), &area)) screen = {a + area.left, b + area.top};
        native::RecordCursorPos(screen.x, screen.y);
        // Packs y above x in 16 bits each: 10,20 gives 20 * 65536 + 10 = 1310730. The masks keep a
        // negative x from spilling into y.
        const int64_t where = (static_cast<int64_t>(b & 0xFFFF) << 16) | (a & 0xFFFF);
        if (verb != "up") SendMessage(dialog.Window(), kWmLButtonDown, kMkLButton, where);
        // The step "at" sends both press and release, and the press alone may have ended the
        // dialog.
        if (verb != "down" && !dialog.Ended())
          SendMessage(dialog.Window(), kWmLButtonUp, 0, where);
      }
    } else if (verb == "down" || verb == "up" || verb == "at") {
      ok = ParsePair(arg, &a, &b);
      // Remembers the pressed control across steps, so that the later release can be compared with
      // it.
      if (ok && verb == "down") pressed = dialog.ControlAt(a, b);
      if (ok && verb == "up") {
        const int released = dialog.ControlAt(a, b);
        // Released elsewhere, or over nothing that clicks: no command, as with a mouse.
        if (pressed != 0 && released == pressed) dialog.UserClick(released);
        // A second release without a new press then clicks nothing.
        pressed = 0;
      }
    } else if (verb == "wait") {
      const auto ms = ParseInt(arg);
      ok = ms && *ms >= 0;
      // Without a wait hook the step succeeds at once.
      if (ok && hooks.wait) hooks.wait(static_cast<uint32_t>(*ms));
    } else if (step == "key:RETURN") {
      ok = dialog.UserReturn();
    } else if (step == "key:ESCAPE") {
      ok = dialog.UserEscape();
    } else if (verb == "png") {
      // Without a png hook the step fails, which ends the play.
      ok = !arg.empty() && hooks.png && hooks.png(dialog, std::string(arg));
    }
    if (!ok) break;
    ++played;
  }
  return played;
}

// Return is tried only with a default button, because UserReturn would otherwise send OK. The
// dialog may remain open if its procedure declines both commands; DialogBox then closes it.
void AnswerUnattended(Dialog& dialog) {
  const auto& controls = dialog.Template().controls;
  const bool has_default = std::any_of(controls.begin(), controls.end(), [](const auto& c) {
    return c.kind == Kind::kButton && (c.style & kDialogDefault);
  });
  if (has_default) dialog.UserReturn();
  if (!dialog.Ended()) dialog.UserEscape();
}

DialogDriver SetDialogDriver(DialogDriver driver) { return GetDriver().Swap(std::move(driver)); }

DialogReport SetDialogReport(DialogReport report) { return GetReport().Swap(std::move(report)); }

namespace {

// An owner-drawn dialog's window, centred over its owner (the screen without one), whose
// procedure hands every message to the dialog's. Enter and Escape come as the commands a
// dialog manager makes of them.
void OpenOwnerDrawn(Dialog& dialog) {
  const int32_t w = dialog.PixelWidth(), h = dialog.PixelHeight();
  Rect area{0, 0, GetSystemMetrics(kSmCxScreen), GetSystemMetrics(kSmCyScreen)};
  if (dialog.Owner() != 0) GetWindowRect(dialog.Owner(), &area);
  // Centres by half the spare room: an owner from 100 to 500 and a dialog 300 wide give 100 + (400
  // - 300) / 2 = 150.
  const int32_t x = area.left + (area.right - area.left - w) / 2;
  const int32_t y = area.top + (area.bottom - area.top - h) / 2;
  const WindowId window = CreateTopLevelWindow(x, y, w, h, dialog.Template().caption.c_str());
  // The dialog then goes on without a window, and kWmCreate is not sent.
  if (window == 0) return;
  MakeDialogWindow(window);
  // Must come before the first message reaches the procedure below, which leaves messages to
  // DefWindowProc while the ids differ.
  dialog.SetWindow(window);
  // The window's procedure keeps a bare pointer, so the window must not call into the dialog after
  // it is gone. DialogBox detaches and destroys the window before its local dialog goes out of
  // scope.
  Dialog* target = &dialog;
  SetWindowProc(window, MakeWndProc([target](WindowId id, uint32_t message, uint64_t wparam,
                                             int64_t lparam) -> int64_t {
    if (target->Ended() || target->Window() != id)
      return DefWindowProc(id, message, wparam, lparam);
    // These keys reach the dialog only as commands, not as key messages. Return means OK here,
    // whichever button the template marks as default.
    if (message == kWmKeyDown && (wparam == kVkReturn || wparam == kVkEscape)) {
      target->Send(kWmCommand, CommandParam(wparam == kVkReturn ? kIdOk : kIdCancel, kBnClicked),
                   0);
      return 0;
    }
    if (message == kWmPaint) {
      // The procedure paints through GetDC; the update region is done with either way.
      target->Send(message, wparam, lparam);
      return DefWindowProc(id, message, wparam, lparam);
    }
    target->Send(message, wparam, lparam);
    // A nonzero answer to an erase message says that the background has been dealt with.
    return message == kWmEraseBkgnd ? 1 : 0;
  }));
  // The window exists before the dialog is initialised, as a created window tells.
  dialog.Send(kWmCreate, 0, 0);
}

// What showing a dialog tells it, in the order a window gets it.
void ShowOwnerDrawn(Dialog& dialog) {
  // The handler of each message may end the dialog, so the next one is sent only while it is still
  // open.
  const WindowId window = dialog.Window();
  SendMessage(window, kWmShowWindow, 1, 0);
  if (!dialog.Ended()) SendMessage(window, kWmActivate, kWaActive, 0);
  if (!dialog.Ended()) SendMessage(window, kWmEraseBkgnd, 0, 0);
  if (!dialog.Ended()) SendMessage(window, kWmPaint, 0, 0);
}

}  // namespace

int DialogBox(WindowId owner, const DialogTemplate& dialog, DialogProc proc, int64_t init_param) {
  return DialogBox(owner, dialog, std::move(proc), init_param, nullptr);
}

int DialogBox(WindowId owner, const DialogTemplate& dialog, DialogProc proc, int64_t init_param,
              DialogResult* state) {
  native::CancelCaptureForModal();
  Dialog running(owner, dialog, std::move(proc));
  const WindowId outer = current_owner;
  current_owner = owner;
  if (dialog.owner_drawn) OpenOwnerDrawn(running);
  // Sent after the window is made, so the procedure can already use it. If the procedure ends the
  // dialog here, showing and answering are both skipped.
  running.Send(kWmInitDialog, 0, init_param);
  if (running.Window() != 0 && !running.Ended()) ShowOwnerDrawn(running);
  bool answered = true;
  if (!running.Ended()) {
    native::Hooks* hooks = native::Current();
    // An installed driver goes before everything else. Next comes the GTK event loop for a dialog
    // with its own window, then the platform hooks, and the unattended answer if no hooks take it.
    if (const DialogDriver driver = GetDriver().Get()) {
      driver(running);
    } else if (running.Window() != 0 && CurrentBackend() == Backend::kGtk) {
      while (!running.Ended() && IsWindow(running.Window())) PumpEvents(/*may_block=*/true);
    } else if (!hooks || !hooks->RunProcDialog(running)) {
      AnswerUnattended(running);
    }
    // Whoever answered may have left the dialog open. A close request gives the procedure one more
    // chance, and after that Cancel is forced and the report is told that the dialog went
    // unanswered.
    if (!running.Ended()) running.Send(kWmClose, 0, 0);
    if (!running.Ended()) {
      answered = false;
      running.End(kIdCancel);
    }
  }
  // Restored before the report runs, so DialogOwner gives the outer owner there.
  current_owner = outer;
  if (const WindowId window = running.Window(); window != 0) {
    // Detached first, so that messages sent during destruction go to DefWindowProc and not to the
    // finished dialog.
    running.SetWindow(0);
    DestroyWindow(window);
  }
  if (const DialogReport report = GetReport().Get()) report(running, answered);
  if (state) {
    // The end state as a template's answer: checks in tab order, each editable edit's text.
    for (const DialogControl& c : dialog.controls) {
      // Entries are appended to what the state already holds, and its button is left for the
      // caller to set from the returned result.
      if ((c.kind == Kind::kRadio || c.kind == Kind::kCheckBox) && running.IsChecked(c.id))
        state->checked.push_back(c.id);
      if (c.kind == Kind::kEdit)
        state->texts.emplace_back(c.id, running.ItemText(c.id).value_or(""));
    }
  }
  return running.Result();
}

bool DialogResult::IsChecked(int id) const {
  for (int checked_id : checked) {
    if (checked_id == id) return true;
  }
  return false;
}

// The fallback serves only an id with no entry; a text recorded as empty comes back empty.
std::string DialogResult::Text(int id, const std::string& fallback) const {
  for (const auto& [edit, text] : texts) {
    if (edit == id) return text;
  }
  return fallback;
}

// Rewrites ampersand mnemonics with underscores: "&Save" becomes "_Save", "A && B" becomes "A & B"
// and "a_b" becomes "a__b". A lone ampersand at the end is dropped.
std::string UnderscoreMnemonic(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out += "__";
    } else if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < text.size()) {
      out += text[i + 1] == '&' ? '&' : '_';
      // Steps over the second ampersand of a pair, which would otherwise be read as a mnemonic of
      // its own.
      if (text[i + 1] == '&') ++i;
    }
  }
  return out;
}

// Answers from the template alone: the first push button with a nonzero id, the checks as preset
// and the edits' starting texts. No procedure runs.
DialogResult UnattendedAnswer(const DialogTemplate& dialog) {
  DialogResult result;
  for (const DialogControl& c : dialog.controls) {
    using Kind = DialogControl::Kind;
    if (c.kind == Kind::kButton && result.button == 0) result.button = c.id;
    if ((c.kind == Kind::kRadio || c.kind == Kind::kCheckBox) && c.checked)
      result.checked.push_back(c.id);
    if (c.kind == Kind::kEdit) result.texts.emplace_back(c.id, c.text);
  }
  return result;
}

FileResponder SetFileResponder(FileResponder responder) {
  return GetFileResponder().Swap(std::move(responder));
}

namespace {
// A file dialog answered by the responder installed for its kind, else by the window
// system.
std::optional<std::string> RunFileDialog(WindowId owner, const OpenFileRequest& request,
                                         bool save) {
  native::CancelCaptureForModal();
  // A responder's answer is final: if it returns nothing, the window system is not asked as well.
  if (const FileResponder responder = (save ? GetSaveResponder() : GetFileResponder()).Get()) {
    const WindowId outer = current_owner;
    current_owner = owner;
    std::optional<std::string> chosen = responder(request);
    current_owner = outer;
    return chosen;
  }
  std::optional<std::string> chosen;
  if (native::Hooks* hooks = native::Current();
      hooks && hooks->RunFileDialog(owner, request, &chosen, save))
    return chosen;
  // With neither a responder nor hooks that take the request, the result is the same as when no
  // file is chosen.
  return std::nullopt;
}
}  // namespace

std::optional<std::string> RunOpenFileDialog(WindowId owner, const OpenFileRequest& request) {
  return RunFileDialog(owner, request, /*save=*/false);
}

FileResponder SetSaveFileResponder(FileResponder responder) {
  return GetSaveResponder().Swap(std::move(responder));
}

std::optional<std::string> RunSaveFileDialog(WindowId owner, const SaveFileRequest& request) {
  return RunFileDialog(owner, request, /*save=*/true);
}

WindowId DialogOwner() { return current_owner; }

DialogResponder SetDialogResponder(DialogResponder responder) {
  return GetResponder().Swap(std::move(responder));
}

namespace native {
void CancelCaptureForModal() {
  if (const WindowId holder = GetCapture(); holder != 0) {
    // Told before the release, while the holder still has the capture, so that it can abandon a
    // drag in progress.
    SendMessage(holder, kWmCancelMode, 0, 0);
    ReleaseCapture();
  }
}
}  // namespace native

// Tries the installed responder first, then a run through DialogBox for a laid-out template with a
// driver or GTK, then the platform hooks, and last the template's own answer.
DialogResult RunModalDialog(WindowId owner, const DialogTemplate& dialog) {
  native::CancelCaptureForModal();
  const DialogResponder responder = GetResponder().Get();
  if (responder) {
    // Dialogs nest (a dialog's handler may open another): the outer owner comes back.
    const WindowId outer = current_owner;
    current_owner = owner;
    DialogResult result = responder(dialog);
    current_owner = outer;
    return result;
  }
  // One control with a positive width is enough to count the template as laid out.
  const bool placed = std::any_of(dialog.controls.begin(), dialog.controls.end(),
                                  [](const DialogControl& c) { return c.box.width > 0; });
  // Unattended in memory, a template keeps its own answer (the first push button).
  if (placed && (GetDriver().Get() || CurrentBackend() == Backend::kGtk)) {
    // A laid-out template runs as a dialog whose push buttons end it, so that it is placed
    // in dialog units and driven like any other.
    DialogResult result;
    const int button = DialogBox(
        owner, dialog,
        [](Dialog& d, uint32_t message, uint64_t wparam, int64_t) {
          // Closing ends with 0 and not with Cancel, so the caller can tell that no button was
          // pressed.
          if (message == kWmClose) {
            d.End(0);
            return true;
          }
          if (message != kWmCommand || ((wparam >> 16) & 0xFFFF) != kBnClicked) return false;
          const int id = static_cast<int>(wparam & 0xFFFF);
          for (const DialogControl& c : d.Template().controls) {
            // Check boxes and radio buttons send the same click code, so the kind is tested as
            // well to let push buttons alone end the dialog.
            if (c.id == id && c.kind == Kind::kButton) d.End(id);
          }
          // Claims clicks that match no button too. Otherwise Send would end the dialog on an
          // Escape with a Cancel id that the template does not have.
          return true;
        },
        0, &result);
    // DialogBox fills in the checks and texts but hands the button back as its return value.
    result.button = button;
    return result;
  }
  DialogResult result;
  if (native::Hooks* hooks = native::Current(); hooks && hooks->RunDialog(owner, dialog, &result))
    return result;
  return UnattendedAnswer(dialog);
}

}  // namespace platform::window
