// The message layer's tables under one lock; procedures run with the lock released.
#include "platform/window/messages.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/window/native.h"

namespace platform::window {
namespace {

// A timer is due once now - last_ms reaches interval_ms. last_ms is the time it was set or last
// handed out with removal.
struct Timer {
  uint32_t interval_ms = 0;
  uint32_t last_ms = 0;
};

// An entry in State::updates means the window needs painting; validating removes the whole entry
// rather than emptying its box.
struct UpdateRegion {
  Rect box;
  bool erase = false;
};

bool IsTextFormat(uint32_t format) { return format == kCfText || format == kCfUnicodeText; }

// The process's store, by format.
class ProcessClipboard : public ClipboardService {
 public:
  bool SetText(const std::string& utf8) override {
    std::lock_guard lock(mutex_);
    // Text and binary formats replace each other, so each setter clears what the other one stored.
    formats_.clear();
    text_ = utf8;
    return true;
  }
  std::optional<std::string> GetText() override {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool SetFormats(const ClipboardFormats& formats) override {
    std::lock_guard lock(mutex_);
    text_.reset();
    formats_ = formats;
    // Text numbers are dropped from the copy, so a text entry in the map can't pass for the text
    // kept in text_.
    std::erase_if(formats_, [](const auto& f) { return IsTextFormat(f.first); });
    return true;
  }
  std::optional<std::vector<uint8_t>> GetFormat(uint32_t format) override {
    std::lock_guard lock(mutex_);
    auto it = formats_.find(format);
    if (it == formats_.end()) return std::nullopt;
    return it->second;
  }
  bool HasFormat(uint32_t format) override {
    std::lock_guard lock(mutex_);
    return formats_.contains(format);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
  ClipboardFormats formats_;
};

// The mutex guards every member and is not recursive: code holding it must not call a function
// here that locks it again. Procedures, hooks and clipboard services are therefore called after it
// is released.
struct State {
  std::mutex mutex;
  std::map<WindowId, WndProcRef> procs;
  std::deque<Message> posted;
  std::map<std::pair<WindowId, uint32_t>, Timer> timers;
  std::map<WindowId, UpdateRegion> updates;
  std::shared_ptr<ClipboardService> clipboard = std::make_shared<ProcessClipboard>();
};

State& GetState() {
  // Never destroyed: worker threads may still post or look up windows while the process exits.
  static State& state = *new State;
  return state;
}

// The number range is open only when both ends are 0. With min 0 and max 5, for example, numbers 0
// to 5 pass and the rest are refused.
bool Matches(WindowId filter, uint32_t min, uint32_t max, WindowId window, uint32_t message) {
  if (filter != 0 && window != filter) return false;
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

// An empty box counts as nothing instead of pulling the result towards its corner: {0,0,0,0} with
// {10,10,20,20} gives {10,10,20,20}. Two real boxes give their common bounds, so {10,10,20,20}
// with {30,5,40,15} becomes {10,5,40,20}, which also covers area in neither.
Rect Union(const Rect& a, const Rect& b) {
  if (a.right <= a.left || a.bottom <= a.top) return b;
  if (b.right <= b.left || b.bottom <= b.top) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

}  // namespace

WndProcRef MakeWndProc(WndProc proc) { return std::make_shared<const WndProc>(std::move(proc)); }

WndProcRef GetWindowProc(WindowId window) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.procs.find(window);
  // The caller gets its own reference, so a procedure that replaces itself or destroys its window
  // while running stays alive until the call returns.
  return it == s.procs.end() ? nullptr : it->second;
}

WndProcRef SetWindowProc(WindowId window, WndProcRef proc) {
  if (!IsWindow(window)) return nullptr;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // A window without a procedure gets an empty slot here, and the swap then hands null back as the
  // previous one. The old reference leaves through the return value, so it is not released under
  // the lock.
  WndProcRef& slot = s.procs[window];
  std::swap(slot, proc);
  return proc;
}

int64_t CallWindowProc(const WndProcRef& proc, WindowId window, uint32_t message,
                       uint64_t wparam, int64_t lparam) {
  // Both a null reference and a reference to an empty function fall back to the default handling.
  if (!proc || !*proc) return DefWindowProc(window, message, wparam, lparam);
  return (*proc)(window, message, wparam, lparam);
}

int64_t DefWindowProc(WindowId window, uint32_t message, uint64_t, int64_t) {
  // The update region has to go, or the queue would hand out WM_PAINT for this window again and
  // again.
  if (message == kWmPaint) ValidateRect(window, nullptr);
  return 0;
}

namespace {

// The window's own procedure, never forwarded: the queue's dispatches and paints are the
// window's business in this process.
int64_t SendLocal(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (!IsWindow(window)) return 0;
  return CallWindowProc(GetWindowProc(window), window, message, wparam, lparam);
}

// True means the hooks took the message and the caller must not handle it locally as well. Thread
// messages (window 0) are not offered to them.
bool Forwarded(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam,
               std::shared_ptr<const Payload> payload) {
  native::Hooks* hooks = native::Current();
  return window != 0 && hooks &&
         hooks->Forward({window, message, wparam, lparam, 0, std::move(payload)});
}

}  // namespace

int64_t SendMessage(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (!IsWindow(window)) return 0;
  // A forwarded message yields a plain 1, not the result of a window procedure.
  if (Forwarded(window, message, wparam, lparam, nullptr)) return 1;
  return SendLocal(window, message, wparam, lparam);
}

bool SendNotifyMessage(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (!IsWindow(window)) return false;
  // Here the result only tells whether the post was accepted; the procedure runs later, when the
  // message is dispatched.
  if (!IsWindowThread(window)) return PostMessage(window, message, wparam, lparam);
  SendMessage(window, message, wparam, lparam);
  return true;
}

bool PostMessage(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (window != 0 && !IsWindow(window)) return false;
  if (Forwarded(window, message, wparam, lparam, nullptr)) return true;
  {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    // The time is taken when the message is queued, and GetMessageTime reports it during the
    // dispatch, however long the message waited.
    s.posted.push_back({window, message, wparam, lparam, base::TimeGetTime(), nullptr});
  }
  // The block above has released the lock, so whatever Wake runs can use this layer without
  // blocking on it.
  if (native::Hooks* hooks = native::Current()) hooks->Wake();
  return true;
}

bool PostMessageWithPayload(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam,
                            Payload payload) {
  if (window != 0 && !IsWindow(window)) return false;
  // The payload becomes shared before forwarding is tried, so it is still at hand for the local
  // queue when the hooks decline.
  auto owned = std::make_shared<const Payload>(std::move(payload));
  if (Forwarded(window, message, wparam, lparam, owned)) return true;
  {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    s.posted.push_back({window, message, wparam, lparam, base::TimeGetTime(), std::move(owned)});
  }
  if (native::Hooks* hooks = native::Current()) hooks->Wake();
  return true;
}

namespace {
thread_local const Payload* current_payload = nullptr;
}  // namespace

const Payload* CurrentPayload() { return current_payload; }

void PostQuitMessage(int exit_code) {
  // Window 0 makes this a thread message: PeekWindowMessage stops at it and DispatchMessage
  // ignores it. The exit code travels in wparam.
  PostMessage(0, kWmQuit, static_cast<uint64_t>(exit_code), 0);
}

namespace {
// PeekMessage under the lock; with windows_only, a thread message due first is left in
// place and nothing is handed out.
bool PeekLocked(State& s, Message* out, WindowId window, uint32_t min, uint32_t max,
                uint32_t remove, bool windows_only) {
  for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
    if (!Matches(window, min, max, it->window, it->message)) continue;
    // Stopping here, rather than skipping ahead, keeps the order: later posts, paints and timers
    // wait until the application's loop has taken the thread message.
    if (windows_only && it->window == 0) return false;
    *out = *it;
    if (remove & kPmRemove) s.posted.erase(it);
    return true;
  }
  // The map is ordered by window id, so the lowest matching window is painted first, and it comes
  // up again until it is validated.
  for (const auto& [id, update] : s.updates) {
    if (!Matches(window, min, max, id, kWmPaint)) continue;
    *out = {id, kWmPaint, 0, 0, base::TimeGetTime(), nullptr};
    return true;
  }
  const uint32_t now = base::TimeGetTime();
  for (auto& [key, timer] : s.timers) {
    if (!Matches(window, min, max, key.first, kWmTimer)) continue;
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (now - timer.last_ms < timer.interval_ms) continue;
    *out = {key.first, kWmTimer, key.second, 0, now, nullptr};
    // The next period starts now, not at the missed due time. A 100 ms timer last run at 0 and
    // taken at 350 gives one message and is due again at 450. A peek without removal leaves it
    // due.
    if (remove & kPmRemove) timer.last_ms = now;
    return true;
  }
  return false;
}
}  // namespace

bool PeekMessage(Message* out, WindowId window, uint32_t min, uint32_t max, uint32_t remove) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return PeekLocked(s, out, window, min, max, remove, false);
}

bool PeekWindowMessage(Message* out, uint32_t remove) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return PeekLocked(s, out, 0, 0, 0, remove, true);
}

namespace {
thread_local bool in_dispatch = false;
thread_local uint32_t message_time = 0;
}  // namespace

int64_t DispatchMessage(const Message& message) {
  if (message.window == 0) return 0;
  // Nested dispatches (a modal loop inside a handler) keep the outer payload for later,
  // also when the procedure raises.
  struct Restore {
    // These initializers save the outer values, so the object must be built before the assignments
    // below it.
    const Payload* payload = current_payload;
    bool dispatch = in_dispatch;
    uint32_t time = message_time;
    ~Restore() {
      current_payload = payload;
      in_dispatch = dispatch;
      message_time = time;
    }
  } restore;
  // This is a borrowed pointer: the caller's message owns the payload and must outlive the call.
  // It is null for a message posted without one.
  current_payload = message.payload.get();
  in_dispatch = true;
  message_time = message.time;
  // The window is checked again, because it may have died after the message was taken from the
  // queue; the result is then 0.
  return SendLocal(message.window, message.message, message.wparam, message.lparam);
}

namespace {
ProcedureExceptionHandler& ProcedureExceptionHandlerSlot() {
  static ProcedureExceptionHandler handler;
  return handler;
}
}  // namespace

void SetProcedureExceptionHandler(ProcedureExceptionHandler handler) {
  ProcedureExceptionHandlerSlot() = std::move(handler);
}

int64_t DispatchFromLoop(const Message& message) {
  try {
    return DispatchMessage(message);
  } catch (const std::exception& e) {
    if (const ProcedureExceptionHandler& handler = ProcedureExceptionHandlerSlot()) {
      // A handler that itself raises a std::exception must not break the loop either, so that
      // second one is only printed.
      try {
        handler(e);
      } catch (const std::exception& again) {
        std::fprintf(stderr, "%s\n", again.what());
      }
    } else {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  return 0;
}

uint32_t GetMessageTime() { return in_dispatch ? message_time : base::TimeGetTime(); }

uint32_t SetTimer(WindowId window, uint32_t id, uint32_t interval_ms) {
  if (!IsWindow(window)) return 0;
  State& s = GetState();
  // Setting an existing id overwrites its entry, which also restarts the period from now.
  std::unique_lock lock(s.mutex);
  // The system's shortest period is 10 ms.
  s.timers[{window, id}] = Timer{std::max<uint32_t>(interval_ms, 10), base::TimeGetTime()};
  // Released before Wake, for the same reason as in PostMessage.
  lock.unlock();
  if (native::Hooks* hooks = native::Current()) hooks->Wake();
  return id == 0 ? 1 : id;
}

bool KillTimer(WindowId window, uint32_t id) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  const bool had = s.timers.erase({window, id}) > 0;
  // A WM_TIMER already taken from the queue stays; none is left waiting.
  return had;
}

bool InvalidateRect(WindowId window, const Rect* rect, bool erase) {
  Rect client;
  if (!GetClientRect(window, &client)) return false;
  Rect r = rect ? *rect : client;
  // Clipped to the client area: {90,70,200,200} in a 100 by 80 client becomes {90,70,100,80}. A
  // rectangle wholly outside turns out empty, and the call succeeds without marking anything.
  r = {std::max(r.left, client.left), std::max(r.top, client.top),
       std::min(r.right, client.right), std::min(r.bottom, client.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return true;
  State& s = GetState();
  std::unique_lock lock(s.mutex);
  UpdateRegion& u = s.updates[window];
  u.box = Union(u.box, r);
  // One request to erase holds for the whole box until it is validated; a later call without erase
  // doesn't cancel it.
  u.erase = u.erase || erase;
  lock.unlock();
  if (native::Hooks* hooks = native::Current()) hooks->Wake();
  return true;
}

bool ValidateRect(WindowId window, const Rect* rect) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.updates.find(window);
  if (it == s.updates.end()) return true;
  // The update region is kept as its bounding box: validating part of it leaves the box
  // unless the part covers it.
  const Rect& b = it->second.box;
  // With the box {10,10,50,50}, validating {0,0,60,60} removes it, while {0,0,50,40} leaves all of
  // it, including the part just validated.
  if (rect == nullptr || (rect->left <= b.left && rect->top <= b.top && rect->right >= b.right &&
                          rect->bottom >= b.bottom))
    s.updates.erase(it);
  return true;
}

bool GetUpdateRect(WindowId window, Rect* out, bool* erase) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.updates.find(window);
  if (it == s.updates.end()) return false;
  if (out) *out = it->second.box;
  if (erase) *erase = it->second.erase;
  return true;
}

bool UpdateWindow(WindowId window) {
  if (!GetUpdateRect(window, nullptr, nullptr)) return true;
  // The paint bypasses the queue, so it runs ahead of posted messages. The region is not cleared
  // here; that is up to the procedure or DefWindowProc.
  SendLocal(window, kWmPaint, 0, 0);
  return true;
}

int32_t NextTimerDelay() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  const uint32_t now = base::TimeGetTime();
  int64_t best = -1;
  for (const auto& [key, timer] : s.timers) {
    const uint32_t elapsed = now - timer.last_ms;
    // The comparison comes first because the subtraction is unsigned and would wrap for a late
    // timer. For a 100 ms interval, 40 ms elapsed leaves 60, and 130 elapsed leaves 0.
    const int64_t left = elapsed >= timer.interval_ms ? 0 : timer.interval_ms - elapsed;
    if (best < 0 || left < best) best = left;
  }
  return static_cast<int32_t>(best);
}

bool PaintPending() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return !s.updates.empty();
}

void ForgetWindow(WindowId window) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.procs.erase(window);
  s.updates.erase(window);
  // Messages still queued go together with the payloads they own. A copy already taken by a peek
  // is not affected.
  std::erase_if(s.posted, [&](const Message& m) { return m.window == window; });
  std::erase_if(s.timers, [&](const auto& t) { return t.first.first == window; });
}

void SetClipboardService(std::shared_ptr<ClipboardService> service) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.clipboard = service ? std::move(service) : std::make_shared<ProcessClipboard>();
}

namespace {
// Returns a reference of its own, so the service is called without the lock and survives being
// replaced during the call.
std::shared_ptr<ClipboardService> Clipboard() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.clipboard;
}
}  // namespace

bool SetClipboardText(const std::string& utf8) { return Clipboard()->SetText(utf8); }
std::optional<std::string> GetClipboardText() { return Clipboard()->GetText(); }
bool SetClipboardFormats(const ClipboardFormats& formats) {
  // Refused before the service is asked, so an empty map leaves the current content in place.
  if (formats.empty()) return false;
  return Clipboard()->SetFormats(formats);
}
std::optional<std::vector<uint8_t>> GetClipboardFormat(uint32_t format) {
  if (IsTextFormat(format)) return std::nullopt;
  return Clipboard()->GetFormat(format);
}
bool IsClipboardFormatAvailable(uint32_t format) {
  // Either text number is answered by whether there is any text, since HasFormat knows only the
  // binary formats.
  if (IsTextFormat(format)) return GetClipboardText().has_value();
  return Clipboard()->HasFormat(format);
}

namespace {
constexpr uint32_t kFirstNamedFormat = 0xC000;
constexpr uint32_t kLastNamedFormat = 0xFFFF;

// Only A to Z are folded, whatever the locale; other bytes, such as those of accented letters in
// UTF-8, must match exactly.
std::string FoldAscii(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// Both containers only grow, and together: a name's index in names gives its number, so removing
// an entry would renumber the later ones.
struct NamedFormats {
  std::mutex mutex;
  std::map<std::string, uint32_t> by_name;  // folded name -> number
  std::vector<std::string> names;           // number - 0xC000 -> name as first given
};
// Reached from any thread until the process ends: never destroyed.
NamedFormats& Formats() {
  static NamedFormats& formats = *new NamedFormats;
  return formats;
}
}  // namespace

uint32_t RegisterClipboardFormat(std::string_view name) {
  if (name.empty()) return 0;
  NamedFormats& f = Formats();
  std::lock_guard lock(f.mutex);
  const std::string key = FoldAscii(name);
  // A name that differs only in case gets the existing number, and the first spelling stays the
  // one reported.
  if (auto it = f.by_name.find(key); it != f.by_name.end()) return it->second;
  // The difference is 0x3FFF, so the call fails once 0x4000 names are stored; the last number
  // given out is 0xFFFF.
  if (f.names.size() > kLastNamedFormat - kFirstNamedFormat) return 0;
  const uint32_t format = kFirstNamedFormat + static_cast<uint32_t>(f.names.size());
  f.names.emplace_back(name);
  f.by_name.emplace(key, format);
  return format;
}

std::optional<std::string> GetClipboardFormatName(uint32_t format) {
  NamedFormats& f = Formats();
  std::lock_guard lock(f.mutex);
  // The lower bound is tested first, because a smaller number would wrap in the subtraction. With
  // two names stored, 0xC001 is found and 0xC002 is not.
  if (format < kFirstNamedFormat || format - kFirstNamedFormat >= f.names.size()) return {};
  return f.names[format - kFirstNamedFormat];
}

}  // namespace platform::window
