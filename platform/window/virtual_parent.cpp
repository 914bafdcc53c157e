// Native parents: virtual parents in this copy's memory tables, and XEmbed sockets.
#include "platform/window/virtual_parent.h"

#include <glib.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/window/backend.h"
#include "platform/window/cursors.h"
#include "platform/window/dialogs.h"
#include "platform/window/input.h"
#include "platform/window/menus.h"
#include "platform/window/messages.h"
#include "platform/window/native.h"
#include "platform/window/window_system.h"

namespace platform::window {
namespace {

// Virtual parent handles carry this tag in their top bits: X11 ids stay below 2^32.
constexpr uint64_t kVirtualTag = uint64_t{0x5650} << 48;
constexpr int32_t kMaxSide = kMaxWindowSide;

struct Parent {
  WindowId root = 0;               // a window of the tables only: the parent's area
  std::vector<WindowId> children;  // in creation order
  WindowId last_focus = 0;         // the window that last gave the focus to the parent
};

// A post waits here between PostToNativeParent and the next Dispatch, which hands it to the host's
// message handler. The fields are carried as given and not interpreted on the way.
struct ParentPost {
  uint64_t parent;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
};

// A callback and its context travel as one value. Readers copy the pair under the registry mutex
// and call the copy after releasing it, so a callback never runs with another registration's
// context.
template <class Fn>
struct Handler {
  Fn fn = nullptr;
  void* context = nullptr;
};

// The mutex is not recursive, and host handlers may call back into the table. Code here therefore
// copies what it needs under the lock and releases it before running a handler; calling Find,
// ParentOf or NativeParentKind with the lock held would deadlock.
struct Registry {
  std::mutex mutex;
  uint64_t next = 1;
  std::map<uint64_t, Parent> parents;
  // Kept apart from Parent::children, so ParentOf gives 0 for a window made in a socket.
  // PlaceInParent tests this map first to choose how such a window is moved.
  std::map<WindowId, uint64_t> embedded;  // windows made in sockets
  // What the host queued and the handlers it gave (UI thread, under the mutex).
  std::deque<std::vector<std::string>> dialog_steps;
  // An entry without a value is a queued cancel, which is different from an empty queue.
  std::deque<std::optional<std::string>> file_answers;
  std::deque<ParentPost> posts;
  Handler<KvxFileHandler> file;
  Handler<KvxDialogReportHandler> report;
  Handler<KvxDialogPictureHandler> picture;
  Handler<KvxParentMessageHandler> message;
  Handler<KvxParentFocusHandler> focus;
};

Registry& GetRegistry() {
  // Never destroyed: worker threads may still post or look up windows while the process exits.
  static Registry& registry = *new Registry;
  return registry;
}

// A copy of the parent, its dead windows dropped; false for an unknown parent.
bool Find(uint64_t handle, Parent* out) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  const auto it = r.parents.find(handle);
  if (it == r.parents.end()) return false;
  // The pruning changes the registry's own list and not just the copy, so dead windows do not pile
  // up. The caller gets a snapshot: windows may still come or go after the lock is released.
  std::erase_if(it->second.children, [](WindowId w) { return !IsWindow(w); });
  *out = it->second;
  return true;
}

// The parent holding the window, 0 for none.
uint64_t ParentOf(WindowId window) {
  // Only the direct children listed in the registry are searched. The parent's own root and
  // windows nested inside a child give 0.
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  for (const auto& [handle, parent] : r.parents) {
    if (std::find(parent.children.begin(), parent.children.end(), window) != parent.children.end())
      return handle;
  }
  return 0;
}

// The window's client origin in the parent.
bool OffsetIn(const Parent& parent, WindowId window, int32_t* x, int32_t* y) {
  // Both rectangles are in the same coordinates, so their difference is the child's place in the
  // parent wherever the root lies. A child left of or above the parent's area gives negative
  // offsets.
  Rect root, child;
  if (!GetWindowRect(parent.root, &root) || !GetWindowRect(window, &child)) return false;
  *x = child.left - root.left;
  *y = child.top - root.top;
  return true;
}

// The window a point of the parent is for: the capture's, else the topmost one whose
// region holds it. Its client point goes to (cx, cy).
WindowId MouseTarget(const Parent& parent, int32_t x, int32_t y, int32_t* cx, int32_t* cy) {
  WindowId target = 0;
  const WindowId capture = GetCapture();
  // A capture held by a window outside this parent is ignored. For one inside it the point is not
  // tested against the region, so a drag can leave the window: with the window at (50, 20), parent
  // point (40, 30) arrives as (-10, 10).
  if (capture != 0 &&
      std::find(parent.children.begin(), parent.children.end(), capture) != parent.children.end()) {
    target = capture;
  } else {
    // Children are in creation order and the last one is on top, so the walk runs backwards.
    // Compose draws the same list forwards; the two orders must stay opposite for clicks to reach
    // the window that is seen.
    for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it) {
      int32_t ox = 0, oy = 0;
      if (!IsWindowVisible(*it) || !OffsetIn(parent, *it, &ox, &oy)) continue;
      if (PtInWindowRgn(*it, x - ox, y - oy)) {
        target = *it;
        break;
      }
    }
  }
  int32_t ox = 0, oy = 0;
  if (target == 0 || !OffsetIn(parent, target, &ox, &oy)) return 0;
  *cx = x - ox;
  *cy = y - oy;
  return target;
}

// The size limits also matter later: Compose divides by the width, so a side must never be 0. The
// counter starts at 1 and is not reused, so a stale handle does not come to mean a newer parent.
// The first handle is 0x5650000000000001.
uint64_t Create(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return 0;
  if (!AttachMainContext()) return 0;
  const WindowId root = CreateWindow(0, 0, width, height);
  if (root == 0) return 0;
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  const uint64_t handle = kVirtualTag | r.next++;
  r.parents[handle].root = root;
  return handle;
}

// The entry leaves the registry before any window is destroyed, so code that runs during the
// destruction finds the parent already unknown. The windows are destroyed from the local copy with
// the mutex released, because that code may need the lock.
int32_t Destroy(uint64_t handle) {
  Parent parent;
  {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    const auto it = r.parents.find(handle);
    if (it == r.parents.end()) return 0;
    parent = it->second;
    r.parents.erase(it);
  }
  // The windows go first, as a parent's children die before it.
  for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it) DestroyWindow(*it);
  DestroyWindow(parent.root);
  return 1;
}

// Only the root changes size. The children keep their places and sizes until PlaceInParent moves
// them, and Compose clips whatever reaches beyond the new area.
int32_t Resize(uint64_t handle, int32_t width, int32_t height) {
  Parent parent;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return 0;
  if (!Find(handle, &parent)) return 0;
  return ResizeWindow(parent.root, width, height) ? 1 : 0;
}

// A client rectangle starts at (0, 0), so its right and bottom edges are the width and height. The
// outputs are written only on success.
int32_t GetSize(uint64_t handle, int32_t* width, int32_t* height) {
  Parent parent;
  Rect rect;
  if (!width || !height || !Find(handle, &parent) || !GetClientRect(parent.root, &rect)) return 0;
  *width = rect.right;
  *height = rect.bottom;
  return 1;
}

int32_t MouseMove(uint64_t handle, int32_t x, int32_t y) {
  Parent parent;
  int32_t cx = 0, cy = 0;
  if (!Find(handle, &parent)) return 0;
  const WindowId target = MouseTarget(parent, x, y, &cx, &cy);
  return target != 0 && InputMouseMove(target, cx, cy) ? 1 : 0;
}

int32_t MouseButton(uint64_t handle, int32_t button, int32_t down, int32_t x, int32_t y) {
  Parent parent;
  int32_t cx = 0, cy = 0;
  if (button < 1 || button > 3 || !Find(handle, &parent)) return 0;
  const WindowId target = MouseTarget(parent, x, y, &cx, &cy);
  return target != 0 && InputMouseButton(target, button, down != 0, cx, cy) ? 1 : 0;
}

// Keys follow the focus and not the mouse. When none of the parent's listed windows has the focus,
// the oldest one gets the key, and the focus itself is not moved here.
int32_t Key(uint64_t handle, uint32_t virtual_key, int32_t down) {
  Parent parent;
  if (virtual_key < 1 || virtual_key > 255 || !Find(handle, &parent)) return 0;
  if (parent.children.empty()) return 0;
  WindowId target = parent.children.front();
  const WindowId focus = GetFocus();
  if (std::find(parent.children.begin(), parent.children.end(), focus) != parent.children.end())
    target = focus;
  return InputKey(target, virtual_key, down != 0) ? 1 : 0;
}

// Draws the window's picture inside seen (its client coordinates) at (ox, oy) of out,
// then its child windows over it, each clipped to what of its parent is seen.
// With `coverage` every pixel seen is written as 0xFFFFFFFF instead of the picture's.
void ComposeWindow(WindowId window, int32_t ox, int32_t oy, const Rect& seen, uint32_t* out,
                   int32_t width, int32_t height, int depth, bool coverage) {
  Rect client;
  if (!GetClientRect(window, &client)) return;
  // The picture must match the client area exactly, since the loops index it by client.right. A
  // window whose picture has another size is skipped together with its child windows.
  const std::vector<uint32_t> picture = GetPicture(window);
  if (picture.size() != static_cast<size_t>(client.right) * client.bottom) return;
  // Starting at -oy skips the rows above the output: a window at oy = -5 starts with its row 5,
  // which lands on output row 0. The second condition stops at the lower edge, and the inner loop
  // does the same for columns.
  for (int32_t y = std::max(seen.top, -oy); y < seen.bottom && y + oy < height; ++y) {
    for (int32_t x = std::max(seen.left, -ox); x < seen.right && x + ox < width; ++x) {
      out[static_cast<size_t>(y + oy) * width + (x + ox)] =
          coverage ? 0xFFFFFFFFu : picture[static_cast<size_t>(y) * client.right + x];
    }
  }
  // Nesting is bounded: a cycle cannot arise, but a deep chain must not exhaust the stack.
  if (depth >= 16) return;
  Rect origin;
  if (!GetWindowRect(window, &origin)) return;
  for (WindowId child : ChildWindows(window)) {
    Rect box, child_client;
    if (!IsWindowVisible(child) || !GetWindowRect(child, &box) ||
        !GetClientRect(child, &child_client))
      continue;
    const int32_t dx = box.left - origin.left, dy = box.top - origin.top;
    // The parent's visible area is moved into the child's coordinates and intersected with the
    // child's own. With seen {0, 0, 100, 80} and a 100 by 40 child at (30, 10), inner becomes {0,
    // 0, 70, 40}. Without overlap the rectangle is empty or inverted and the pixel loops do not
    // run.
    Rect inner = {std::max(child_client.left, seen.left - dx),
                  std::max(child_client.top, seen.top - dy),
                  std::min(child_client.right, seen.right - dx),
                  std::min(child_client.bottom, seen.bottom - dy)};
    if (Rect region; GetWindowRgn(child, &region)) {
      inner = {std::max(inner.left, region.left), std::max(inner.top, region.top),
               std::min(inner.right, region.right), std::min(inner.bottom, region.bottom)};
    }
    ComposeWindow(child, ox + dx, oy + dy, inner, out, width, height, depth + 1, coverage);
  }
}

// Pixels and coverage share this walk, so both outputs describe the same windows with the same
// clipping and can be compared pixel by pixel.
int32_t Compose(uint64_t handle, uint32_t* out, size_t capacity, bool coverage) {
  Parent parent;
  Rect area;
  if (!out || !Find(handle, &parent) || !GetClientRect(parent.root, &area)) return 0;
  const int32_t width = area.right, height = area.bottom;
  // Dividing avoids a product that could overflow. For 300 by 200, a capacity of 59999 gives 199
  // and is refused, while 60000 gives 200 and passes. Nothing is written before this check.
  if (capacity / static_cast<size_t>(width) < static_cast<size_t>(height)) return 0;
  // Zero serves both outputs: it is black in the picture and "no window here" in the coverage.
  std::fill(out, out + static_cast<size_t>(width) * height, 0u);
  for (WindowId child : parent.children) {
    Rect client;
    int32_t ox = 0, oy = 0;
    if (!IsWindowVisible(child) || !GetClientRect(child, &client) ||
        !OffsetIn(parent, child, &ox, &oy))
      continue;
    Rect seen = client;
    Rect region;
    if (GetWindowRgn(child, &region)) {
      seen = {std::max(seen.left, region.left), std::max(seen.top, region.top),
              std::min(seen.right, region.right), std::min(seen.bottom, region.bottom)};
    }
    ComposeWindow(child, ox, oy, seen, out, width, height, 0, coverage);
  }
  return 1;
}

int32_t ReadPixels(uint64_t handle, uint32_t* out, size_t capacity) {
  return Compose(handle, out, capacity, false);
}

int32_t ReadCoverage(uint64_t handle, uint32_t* out, size_t capacity) {
  return Compose(handle, out, capacity, true);
}

// The dialog a handler is answering on this thread, and its answer so far.
struct AnsweredDialog {
  const DialogTemplate* dialog = nullptr;
  DialogResult* result = nullptr;
};
// Set by the responder in SetDialogHandler just around the host's call, so SetDialogCheck and
// SetDialogText fail at other times and on other threads.
thread_local AnsweredDialog answering;

// If an id occurs more than once, the first control wins. The pointer refers into the dialog's own
// control list and is valid no longer than that.
const DialogControl* FindControl(const DialogTemplate& dialog, int32_t id) {
  for (const DialogControl& c : dialog.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

int32_t SetDialogCheck(int32_t id, int32_t checked) {
  if (!answering.dialog) return 0;
  const DialogControl* control = FindControl(*answering.dialog, id);
  using Kind = DialogControl::Kind;
  if (!control || (control->kind != Kind::kCheckBox && control->kind != Kind::kRadio)) return 0;
  std::vector<int>& on = answering.result->checked;
  // Removing the id first keeps the list free of duplicates and is by itself the whole work of
  // unchecking. With radio 10 and check box 20 on, checking radio 11 then drops 10 and leaves {20,
  // 11}.
  std::erase(on, id);
  if (checked) {
    // Checking a radio unchecks the others.
    if (control->kind == Kind::kRadio) {
      std::erase_if(on, [](int other) {
        const DialogControl* c = FindControl(*answering.dialog, other);
        return c && c->kind == DialogControl::Kind::kRadio;
      });
    }
    on.push_back(id);
  }
  return 1;
}

// Only a control of the editable kind is accepted; a read-only edit is refused. The text replaces
// the value already listed for the id in the answer, which UnattendedAnswer prepared, and no entry
// is added.
int32_t SetDialogText(int32_t id, const char* text) {
  if (!answering.dialog || !text) return 0;
  const DialogControl* control = FindControl(*answering.dialog, id);
  if (!control || control->kind != DialogControl::Kind::kEdit) return 0;
  for (auto& [edit, value] : answering.result->texts) {
    if (edit == id) value = text;
  }
  return 1;
}

// Declared early because the functions refer to each other: NextFileAnswer may install
// AnswerOpenFile, which itself begins by calling NextFileAnswer.
std::optional<std::string> AnswerOpenFile(const OpenFileRequest& request);
std::optional<std::string> AnswerSaveFile(const SaveFileRequest&);

// The next queued file answer; none when the queue is empty. Once it is, file dialogs go
// where they went before anything was queued (the file handler, the window system).
std::optional<std::optional<std::string>> NextFileAnswer() {
  Registry& r = GetRegistry();
  std::optional<std::string> answer;
  bool drained = false, handler = false;
  {
    std::lock_guard lock(r.mutex);
    if (r.file_answers.empty()) return std::nullopt;
    answer = std::move(r.file_answers.front());
    r.file_answers.pop_front();
    drained = r.file_answers.empty();
    handler = r.file.fn != nullptr;
  }
  // The responders are changed after the lock is released, from values read under it. Open-file
  // dialogs keep AnswerOpenFile only if a file handler is registered; save dialogs have no handler
  // to go back to.
  if (drained) {
    SetSaveFileResponder(nullptr);
    SetFileResponder(handler ? FileResponder(&AnswerOpenFile) : nullptr);
  }
  return answer;
}

std::optional<std::string> AnswerOpenFile(const OpenFileRequest& request) {
  if (auto queued = NextFileAnswer()) return *queued;
  Handler<KvxFileHandler> handler;
  {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    handler = r.file;
  }
  if (!handler.fn) return std::nullopt;
  // The two parts are joined into the NAME|PATTERN form the handler expects: "Images" and "*.png"
  // become "Images|*.png".
  const std::string filter = request.filter_name + "|" + request.filter_pattern;
  std::vector<char> path(4096, '\0');
  if (!handler.fn(handler.context, ParentOf(DialogOwner()), request.title.c_str(),
                  filter.c_str(), request.initial.c_str(), path.data(), path.size())) {
    return std::nullopt;
  }
  // Forces an end to the string even if the handler filled the whole buffer, so a path has at most
  // 4095 bytes.
  path.back() = '\0';
  return std::string(path.data());
}

std::optional<std::string> AnswerSaveFile(const SaveFileRequest&) {
  if (auto queued = NextFileAnswer()) return *queued;
  return std::nullopt;
}

void SetFileHandler(KvxFileHandler handler, void* context) {
  Registry& r = GetRegistry();
  bool queued = false;
  {
    std::lock_guard lock(r.mutex);
    r.file = {handler, context};
    queued = !r.file_answers.empty();
  }
  // Removing the handler while answers are queued must not uninstall the responder, or those
  // answers would never be used for open-file dialogs. NextFileAnswer uninstalls it when it takes
  // the last one.
  SetFileResponder(handler || queued ? FileResponder(&AnswerOpenFile) : nullptr);
}

// Queued answers go before the file handler. Open and save dialogs draw from the same queue, so
// the order in which the dialogs appear decides which answer each one gets. A null path is stored
// as a cancel.
int32_t QueueFileAnswer(const char* path) {
  Registry& r = GetRegistry();
  {
    std::lock_guard lock(r.mutex);
    if (r.file_answers.size() >= 4096) return 0;
    r.file_answers.push_back(path ? std::optional<std::string>(path) : std::nullopt);
  }
  SetFileResponder(&AnswerOpenFile);
  SetSaveFileResponder(&AnswerSaveFile);
  return 1;
}

// The file name is only passed on; writing is the host's part. The result is true only if a
// handler is set, the drawing gave pixels and the handler returned nonzero.
void DeliverPicture(const Dialog& dialog, const std::string& file, bool* written) {
  Handler<KvxDialogPictureHandler> handler;
  {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    handler = r.picture;
  }
  *written = false;
  if (!handler.fn) return;
  int32_t width = 0, height = 0;
  const std::vector<uint32_t> pixels = DrawDialog(dialog, &width, &height);
  *written = !pixels.empty() &&
             handler.fn(handler.context, ParentOf(dialog.Owner()), file.c_str(), pixels.data(),
                        width, height) != 0;
}

int32_t AdvanceTime(uint32_t ms);
uint32_t Dispatch();

// Plays the queued steps against a dialog, or answers it unattended when none are queued.
void DriveDialog(Dialog& dialog) {
  // Empty here means that no list was queued, which leads to the unattended answer. A queued list
  // with no steps still counts as a list and goes to PlayDialogSteps.
  std::optional<std::vector<std::string>> steps;
  bool drained = false;
  {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    if (!r.dialog_steps.empty()) {
      steps = std::move(r.dialog_steps.front());
      r.dialog_steps.pop_front();
    }
    drained = r.dialog_steps.empty();
  }
  // Later dialogs go to the window system again (the caller holds its own copy of us).
  if (drained) SetDialogDriver(nullptr);
  if (!steps) {
    AnswerUnattended(dialog);
    return;
  }
  DialogStepHooks hooks;
  hooks.wait = [](uint32_t ms) {
    // Time passes as it would for a user: every timer due on the way fires in its turn
    // (a held button repeats), not once late at the end.
    uint32_t left = ms;
    // With a timer repeating every 30 ms, a wait of 100 advances by 30, 30, 30 and 10, with a
    // Dispatch before each advance and one at the end. The remainder shrinks even if AdvanceTime
    // fails, so the loop ends. A wait of 0 still dispatches.
    do {
      Dispatch();
      const int32_t due = NextTimerDelay();
      const uint32_t step =
          due > 0 && static_cast<uint32_t>(due) < left ? static_cast<uint32_t>(due) : left;
      AdvanceTime(step);
      left -= step;
    } while (left > 0);
    Dispatch();
  };
  hooks.png = [](const Dialog& d, const std::string& file) {
    bool written = false;
    DeliverPicture(d, file, &written);
    return written;
  };
  PlayDialogSteps(dialog, *steps, hooks);
}

void ReportDialog(const Dialog& dialog, bool answered) {
  Handler<KvxDialogReportHandler> handler;
  {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    handler = r.report;
  }
  if (handler.fn) {
    handler.fn(handler.context, ParentOf(dialog.Owner()), dialog.Template().caption.c_str(),
               dialog.Result(), answered ? 1 : 0);
  }
}

// The strings are copied, so the host may free its array after the call. A null step refuses the
// whole list before anything is queued. Each accepted list is used up by one dialog.
int32_t QueueDialogSteps(const char* const* steps, uint32_t count) {
  if (count > 4096 || (count > 0 && !steps)) return 0;
  std::vector<std::string> queued;
  for (uint32_t i = 0; i < count; ++i) {
    if (!steps[i]) return 0;
    queued.emplace_back(steps[i]);
  }
  Registry& r = GetRegistry();
  {
    std::lock_guard lock(r.mutex);
    if (r.dialog_steps.size() >= 4096) return 0;
    r.dialog_steps.push_back(std::move(queued));
  }
  SetDialogDriver(&DriveDialog);
  return 1;
}

// Unlike the picture, message and focus handlers, which are looked up when needed, this one also
// installs or removes a hook in the dialog code, so that without a handler no report is asked for.
void SetDialogReportHandler(KvxDialogReportHandler handler, void* context) {
  Registry& r = GetRegistry();
  {
    std::lock_guard lock(r.mutex);
    r.report = {handler, context};
  }
  SetDialogReport(handler ? DialogReport(&ReportDialog) : nullptr);
}

void SetDialogPictureHandler(KvxDialogPictureHandler handler, void* context) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  r.picture = {handler, context};
}

void SetParentMessageHandler(KvxParentMessageHandler handler, void* context) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  r.message = {handler, context};
}

void SetParentFocusHandler(KvxParentFocusHandler handler, void* context) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  r.focus = {handler, context};
}

int32_t Focus(uint64_t handle, int32_t focused) {
  Parent parent;
  if (!Find(handle, &parent)) return 0;
  const WindowId holder = GetFocus();
  const bool inside =
      std::find(parent.children.begin(), parent.children.end(), holder) != parent.children.end();
  if (!focused) {
    // The focus is cleared only if a window of this parent has it, so the host can withdraw it
    // from one parent without disturbing another.
    if (inside) SetFocus(0);
    return 1;
  }
  if (inside) return 1;
  if (parent.children.empty()) return 0;
  Registry& r = GetRegistry();
  WindowId target = parent.children.front();
  {
    std::lock_guard lock(r.mutex);
    const auto it = r.parents.find(handle);
    // The remembered window may have died or left the parent since FocusNativeParent noted it, so
    // it is used only while it is alive and still listed. Otherwise the first child gets the
    // focus.
    if (it != r.parents.end() && IsWindow(it->second.last_focus) &&
        std::find(parent.children.begin(), parent.children.end(), it->second.last_focus) !=
            parent.children.end())
      target = it->second.last_focus;
  }
  SetFocus(target);
  // Success is judged by who holds the focus afterwards, since SetFocus may not leave it with the
  // target.
  return GetFocus() == target ? 1 : 0;
}

int32_t AdvanceTime(uint32_t ms) {
  // This copy's clock: made once, for the rest of the process (threads may read it
  // while exit runs).
  static base::ManualClock* clock = base::ManualClockActive() ? nullptr : new base::ManualClock(0);
  if (!clock) return 0;
  clock->Advance(ms);
  clock->Step(0);
  return 1;
}

uint32_t Dispatch() {
  AttachMainContext();
  // Bounded: a window that keeps posting to itself must not hold the host here.
  for (int turn = 0; turn < 10000 && g_main_context_iteration(nullptr, FALSE); ++turn) {
  }
  std::deque<ParentPost> posts;
  Handler<KvxParentMessageHandler> handler;
  {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    // Swapping empties the queue before the handler runs, so posts made from inside the handler
    // wait for the next Dispatch instead of extending this loop. Without a handler the posts taken
    // here are dropped.
    posts.swap(r.posts);
    handler = r.message;
  }
  if (!handler.fn) return 0;
  for (const ParentPost& p : posts) handler.fn(handler.context, p.parent, p.message, p.wparam, p.lparam);
  return static_cast<uint32_t>(posts.size());
}

void SetDialogHandler(KvxDialogHandler handler, void* context) {
  if (!handler) {
    SetDialogResponder(nullptr);
    return;
  }
  // The handler and its context are captured by value, so a registration lives in the responder
  // itself and not in the registry. A later call replaces it.
  SetDialogResponder([handler, context](const DialogTemplate& dialog) {
    std::vector<KvxDialogControl> controls;
    KvxDialogAnswer answer{0, 0};
    for (const DialogControl& c : dialog.controls) {
      int32_t kind = KVX_DIALOG_STATIC;
      switch (c.kind) {
        case DialogControl::Kind::kStatic:
          kind = KVX_DIALOG_STATIC;
          break;
        case DialogControl::Kind::kRadio:
          kind = KVX_DIALOG_RADIO;
          break;
        case DialogControl::Kind::kButton:
          kind = KVX_DIALOG_BUTTON;
          break;
        case DialogControl::Kind::kReadOnlyEdit:
          kind = KVX_DIALOG_READ_ONLY_EDIT;
          break;
        case DialogControl::Kind::kCheckBox:
          kind = KVX_DIALOG_CHECK_BOX;
          break;
        case DialogControl::Kind::kGroupBox:
          kind = KVX_DIALOG_GROUP_BOX;
          break;
        case DialogControl::Kind::kEdit:
          kind = KVX_DIALOG_EDIT;
          break;
        case DialogControl::Kind::kListBox:
          kind = KVX_DIALOG_LIST_BOX;
          break;
        case DialogControl::Kind::kBitmap:
          kind = KVX_DIALOG_BITMAP;
          break;
      }
      // The text pointers borrow from the dialog template and are valid only during the handler
      // call. The array's address is taken after the loop, because the vector may move while it
      // grows.
      controls.push_back({kind, c.id, c.text.c_str(), c.checked ? 1 : 0});
      if (kind == KVX_DIALOG_BUTTON && answer.button == 0) answer.button = c.id;
      if (kind == KVX_DIALOG_RADIO && c.checked && answer.checked == 0) answer.checked = c.id;
    }
    const KvxDialog described{dialog.template_id, dialog.caption.c_str(), controls.data(),
                              static_cast<uint32_t>(controls.size())};
    // Check boxes and edits keep their first states unless the handler sets them; the
    // answer's radio, when it names one, is checked last.
    DialogResult result = UnattendedAnswer(dialog);
    // The outer value is put back afterwards because a handler may cause another dialog on this
    // thread. The pointer to the local result must also not outlive this call.
    const AnsweredDialog outer = answering;
    answering = {&dialog, &result};
    const int32_t first_radio = answer.checked;
    handler(context, ParentOf(DialogOwner()), &described, &answer);
    // The radio is applied only if the handler changed it. If radio 10 was on at first and the
    // handler called SetDialogCheck(11, 1) without touching the answer, applying 10 again would
    // undo that choice.
    if (answer.checked != 0 && answer.checked != first_radio) SetDialogCheck(answer.checked, 1);
    answering = outer;
    result.button = answer.button;
    return result;
  });
}

void SetMenuHandler(KvxMenuHandler handler, void* context) {
  if (!handler) {
    SetMenuResponder(nullptr);
    return;
  }
  SetMenuResponder(
      [handler, context](WindowId owner, const PopupMenu& menu, int32_t x, int32_t y) -> uint32_t {
        std::vector<KvxMenuItem> items;
        for (const MenuItem& item : menu.items) {
          uint32_t flags = 0;
          if (item.checked) flags |= KVX_MENU_CHECKED;
          if (item.grayed) flags |= KVX_MENU_GRAYED;
          if (item.separator) flags |= KVX_MENU_SEPARATOR;
          items.push_back({item.separator ? 0 : item.id, flags, item.text.c_str()});
        }
        const uint64_t handle = ParentOf(owner);
        Parent parent;
        Rect root;
        // The menu's point is moved from screen to parent coordinates. When the owner has no
        // virtual parent, the handler gets handle 0 and the point unchanged.
        if (handle != 0 && Find(handle, &parent) && GetWindowRect(parent.root, &root)) {
          x -= root.left;
          y -= root.top;
        }
        return handler(context, handle, items.data(), static_cast<uint32_t>(items.size()), x, y);
      });
}

// Empty until SetPropertyFrameRunner supplies a runner. It is held outside the registry, so the
// mutex does not guard it.
PropertyFrameRunner& FrameRunner() {
  static PropertyFrameRunner& runner = *new PropertyFrameRunner;
  return runner;
}

// Every failed precondition gives -1, which keeps "could not run" apart from the runner's own
// results. A parent without children uses its root as owner, for which ParentOf gives 0.
int32_t RunPropertyFrame(uint64_t handle, void* object, void* page) {
  Parent parent;
  if (!FrameRunner() || !object || !page || !Find(handle, &parent)) return -1;
  // Over the control's window, so that the parent's handlers know whose dialog it is.
  const WindowId owner = parent.children.empty() ? parent.root : parent.children.front();
  return FrameRunner()(owner, object, page);
}

// The entries are matched to the struct's members by position, so the order must follow the header
// exactly. Several share a signature, such as Resize and MouseMove or ReadPixels and ReadCoverage,
// and swapping those would still compile.
const KvxVirtualParent kTable = {
    KVX_VIRTUAL_PARENT_VERSION,
    sizeof(KvxVirtualParent),
    &Create,
    &Destroy,
    &Resize,
    &GetSize,
    &MouseMove,
    &MouseButton,
    &Key,
    &ReadPixels,
    &SetDialogHandler,
    &SetMenuHandler,
    &SetDialogCheck,
    &SetDialogText,
    &SetFileHandler,
    &QueueDialogSteps,
    &QueueFileAnswer,
    &SetDialogReportHandler,
    &SetDialogPictureHandler,
    &SetParentMessageHandler,
    &SetParentFocusHandler,
    &Focus,
    &AdvanceTime,
    &Dispatch,
    &RunPropertyFrame,
    &ReadCoverage,
};

}  // namespace

void SetPropertyFrameRunner(PropertyFrameRunner runner) { FrameRunner() = std::move(runner); }

// Only the exact version matches. Members added at the end leave the version alone, so a host
// checks the size member before using them.
const KvxVirtualParent* GetVirtualParentTable(uint32_t version) {
  return version == KVX_VIRTUAL_PARENT_VERSION ? &kTable : nullptr;
}

// Nothing is delivered here: the host sees the message at its next Dispatch. False means that the
// parent is not a living virtual one or that the queue is full.
bool PostToNativeParent(uint64_t parent, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (NativeParentKind(parent) != ParentKind::kVirtual) return false;
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  // A host that never dispatches must not make posts pile up without end.
  if (r.posts.size() >= 65536) return false;
  r.posts.push_back({parent, message, wparam, lparam});
  return true;
}

bool FocusNativeParent(uint64_t parent) {
  switch (NativeParentKind(parent)) {
    case ParentKind::kNone:
      return false;
    case ParentKind::kSocket:
      return FocusForeignWindow(parent);
    case ParentKind::kVirtual:
      break;
  }
  Parent found;
  if (!Find(parent, &found)) return false;
  // The holder is read before the focus is cleared, so it can be remembered for a later Focus
  // call. The host's handler comes last and already finds the focus gone from the parent's
  // windows.
  const WindowId holder = GetFocus();
  Handler<KvxParentFocusHandler> handler;
  {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    handler = r.focus;
    if (std::find(found.children.begin(), found.children.end(), holder) != found.children.end())
      r.parents[parent].last_focus = holder;
  }
  if (std::find(found.children.begin(), found.children.end(), holder) != found.children.end())
    SetFocus(0);
  if (handler.fn) handler.fn(handler.context, parent);
  return true;
}

ParentKind NativeParentKind(uint64_t parent) {
  if (parent == 0) return ParentKind::kNone;
  // Only the top 16 bits decide: 0x3A00007 has none set and counts as a socket, without a check
  // that such a window exists. A tagged handle missing from the registry is kNone, so a destroyed
  // virtual parent is never taken for an X11 window.
  if ((parent & (uint64_t{0xFFFF} << 48)) != kVirtualTag) return ParentKind::kSocket;
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  return r.parents.count(parent) ? ParentKind::kVirtual : ParentKind::kNone;
}

WindowId CreateWindowInParent(uint64_t parent, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
  if (width < 0 || height < 0) return 0;
  switch (NativeParentKind(parent)) {
    case ParentKind::kNone:
      return 0;
    case ParentKind::kSocket: {
      if (!SelectBackend(Backend::kGtk)) return 0;
      // A plain parent takes the requested position. In a socket, x and y are not used, because
      // the window is embedded there with a size alone.
      const bool plain = IsPlainNativeParent(parent);
      const WindowId window = plain ? CreatePlainChildWindow(parent, x, y, width, height)
                                    : CreateEmbeddedWindow(parent, width, height);
      if (window == 0) return 0;
      Registry& r = GetRegistry();
      std::lock_guard lock(r.mutex);
      std::erase_if(r.embedded, [](const auto& e) { return !IsWindow(e.first); });
      r.embedded[window] = parent;
      return window;
    }
    case ParentKind::kVirtual:
      break;
  }
  Parent found;
  if (!Find(parent, &found)) return 0;
  int32_t sx = x, sy = y;
  // The window is created at screen coordinates, so the position in the parent is converted
  // through the root first.
  if (!ClientToScreen(found.root, &sx, &sy)) return 0;
  const WindowId window = CreateWindow(sx, sy, width, height);
  if (window == 0) return 0;
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  const auto it = r.parents.find(parent);
  // The lock was not held while the window was made, so the parent may have been destroyed
  // meanwhile. The new window would then belong to no parent and is destroyed again.
  if (it == r.parents.end()) {
    DestroyWindow(window);
    return 0;
  }
  it->second.children.push_back(window);
  return window;
}

bool PlaceInParent(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width < 0 || height < 0) return false;
  bool embedded = false;
  {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    embedded = r.embedded.count(window) != 0;
  }
  if (embedded) {
    // A plain parent's plug is ours to place. In a socket the tables' size follows the
    // socket's allocation; the request goes through the window system.
    if (PlacePlainChildWindow(window, x, y, width, height)) return true;
    return ResizeWindow(window, width, height);
  }
  const uint64_t handle = ParentOf(window);
  Parent parent;
  if (handle == 0 || !Find(handle, &parent)) return false;
  int32_t sx = x, sy = y;
  if (!ClientToScreen(parent.root, &sx, &sy)) return false;
  // The move comes first, and the resize is skipped if it fails. A false result after a successful
  // move means that the window has its new place but not the new size.
  return MoveWindow(window, sx, sy) && ResizeWindow(window, width, height);
}

}  // namespace platform::window
