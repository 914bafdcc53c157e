// Messages of the window system: window procedures that can be replaced, the GUI
// thread's queue (post from any thread; send, peek and dispatch on the GUI thread),
// window timers on the multimedia clock, update regions with WM_PAINT, and the clipboard.
// Message numbers are the system's, as data. Dead or unknown ids fail harmlessly.
//
// As the system does, the queue hands out posted messages first, then WM_PAINT for a
// window with something to update, then WM_TIMER for a timer that is due; a due timer
// makes one WM_TIMER however late it is.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_system.h"

namespace platform::window {

inline constexpr uint32_t kWmNull = 0x0000;
inline constexpr uint32_t kWmCreate = 0x0001;
inline constexpr uint32_t kWmDestroy = 0x0002;
inline constexpr uint32_t kWmMove = 0x0003;
inline constexpr uint32_t kWmSize = 0x0005;
inline constexpr uint32_t kWmSetFocus = 0x0007;
inline constexpr uint32_t kWmKillFocus = 0x0008;
inline constexpr uint32_t kWmEnable = 0x000A;
inline constexpr uint32_t kWmSetText = 0x000C;
inline constexpr uint32_t kWmPaint = 0x000F;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmQuit = 0x0012;
inline constexpr uint32_t kWmEraseBkgnd = 0x0014;
inline constexpr uint32_t kWmShowWindow = 0x0018;
inline constexpr uint32_t kWmNcCreate = 0x0081;
inline constexpr uint32_t kWmNcDestroy = 0x0082;
inline constexpr uint32_t kWmCancelMode = 0x001F;
inline constexpr uint32_t kWmSetCursor = 0x0020;  // wparam window, lparam hit code | message << 16
inline constexpr uint32_t kWmActivate = 0x0006;  // wparam kWa*, lparam the other window
inline constexpr uint32_t kWmGetText = 0x000D;
inline constexpr uint32_t kWmGetTextLength = 0x000E;
inline constexpr uint32_t kWmActivateApp = 0x001C;  // wparam 1 active, 0 not
inline constexpr uint32_t kWmMouseActivate = 0x0021;
inline constexpr uint32_t kWmNextDlgCtl = 0x0028;
inline constexpr uint32_t kWmContextMenu = 0x007B;
inline constexpr uint32_t kWmNcCalcSize = 0x0083;
inline constexpr uint32_t kWmNcHitTest = 0x0084;  // lparam the point on screen
inline constexpr uint32_t kWmNcPaint = 0x0085;
inline constexpr uint32_t kWmGetDlgCode = 0x0087;
inline constexpr uint32_t kWmNcMouseMove = 0x00A0;
inline constexpr uint32_t kWmNcLButtonDown = 0x00A1;  // wparam the hit code
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmChar = 0x0102;  // wparam a Unicode code point
inline constexpr uint32_t kWmSysKeyDown = 0x0104;  // keys with Alt held
inline constexpr uint32_t kWmSysKeyUp = 0x0105;
inline constexpr uint32_t kWmSysChar = 0x0106;
inline constexpr uint32_t kWmCommand = 0x0111;  // wparam: the item id in the low word
inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr uint32_t kWmMouseMove = 0x0200;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr uint32_t kWmRButtonDown = 0x0204;
inline constexpr uint32_t kWmRButtonUp = 0x0205;
inline constexpr uint32_t kWmRButtonDblClk = 0x0206;
inline constexpr uint32_t kWmMButtonDown = 0x0207;
inline constexpr uint32_t kWmMButtonUp = 0x0208;
inline constexpr uint32_t kWmMButtonDblClk = 0x0209;
// wparam: the key bits in the low word, the distance (120 a notch, positive away from
// the user) in the high word; lparam the point on screen.
inline constexpr uint32_t kWmMouseWheel = 0x020A;
inline constexpr int32_t kWheelDelta = 120;
inline constexpr uint32_t kWmCut = 0x0300;
inline constexpr uint32_t kWmCopy = 0x0301;
inline constexpr uint32_t kWmPaste = 0x0302;
inline constexpr uint32_t kWmClear = 0x0303;
inline constexpr uint32_t kWmUndo = 0x0304;
inline constexpr uint32_t kWmCaptureChanged = 0x0215;
inline constexpr uint32_t kWmMouseLeave = 0x02A3;
// Mouse messages: the position (x, y as 16-bit values) in lparam, these bits in wparam.
inline constexpr uint64_t kMkLButton = 0x01;
inline constexpr uint64_t kMkRButton = 0x02;
inline constexpr uint64_t kMkShift = 0x04;
inline constexpr uint64_t kMkControl = 0x08;
inline constexpr uint64_t kMkMButton = 0x10;
// Hit codes of WM_NCHITTEST.
inline constexpr int64_t kHtError = -2;
inline constexpr int64_t kHtTransparent = -1;
inline constexpr int64_t kHtNowhere = 0;
inline constexpr int64_t kHtClient = 1;
inline constexpr int64_t kHtCaption = 2;
inline constexpr int64_t kHtLeft = 10;
inline constexpr int64_t kHtRight = 11;
inline constexpr int64_t kHtTop = 12;
inline constexpr int64_t kHtTopLeft = 13;
inline constexpr int64_t kHtTopRight = 14;
inline constexpr int64_t kHtBottom = 15;
inline constexpr int64_t kHtBottomLeft = 16;
inline constexpr int64_t kHtBottomRight = 17;
inline constexpr int64_t kHtBorder = 18;
// WM_ACTIVATE's states.
inline constexpr uint64_t kWaInactive = 0;
inline constexpr uint64_t kWaActive = 1;
inline constexpr uint64_t kWaClickActive = 2;
inline constexpr uint32_t kWmThemeChanged = 0x031A;
// A record from another process: wparam 0, lparam the record's size in bytes, the
// record itself in the payload's bytes.
inline constexpr uint32_t kWmCopyData = 0x004A;
inline constexpr uint32_t kWmUser = 0x0400;

// What a post may carry beside its numbers: texts (a null text stays absent) or bytes.
struct Payload {
  std::optional<std::string> first;
  std::optional<std::string> second;
  std::vector<uint8_t> bytes;
};

struct Message {
  WindowId window = 0;
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  uint32_t time = 0;
  // Owned by the queued message: freed once it was dispatched or when it is dropped.
  std::shared_ptr<const Payload> payload;
};

// A window procedure. Procedures are compared by identity: the object a caller got from
// GetWindowProc is the one it puts back.
using WndProc = std::function<int64_t(WindowId, uint32_t, uint64_t, int64_t)>;
using WndProcRef = std::shared_ptr<const WndProc>;
WndProcRef MakeWndProc(WndProc proc);

// The window's procedure (null for none) and its replacement; the previous one is
// returned (null for a dead window).
WndProcRef GetWindowProc(WindowId window);
WndProcRef SetWindowProc(WindowId window, WndProcRef proc);
int64_t CallWindowProc(const WndProcRef& proc, WindowId window, uint32_t message,
                       uint64_t wparam, int64_t lparam);
// What a window does with a message nobody handled: WM_PAINT validates, WM_ERASEBKGND
// and the rest answer 0.
int64_t DefWindowProc(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam);

// Calls the window's procedure now (GUI thread only); 0 for a dead window.
int64_t SendMessage(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam);
// On the thread that created the window, SendMessage; from any other thread a post that
// does not wait for the receiver. False for a dead window. A window that dies before the
// post is handled takes the message with it.
bool SendNotifyMessage(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam);
// Queues a message (any thread); false for a dead window. Window 0 posts a thread
// message.
bool PostMessage(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam);
// The same with a payload, which the window's procedure borrows through CurrentPayload while
// the message is dispatched. A refused post frees it at once.
bool PostMessageWithPayload(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam,
                            Payload payload);
// Inside a procedure called by DispatchMessage: the payload of the message being handled
// (valid until the procedure returns); null elsewhere.
const Payload* CurrentPayload();
void PostQuitMessage(int exit_code);

inline constexpr uint32_t kPmNoRemove = 0;
inline constexpr uint32_t kPmRemove = 1;
// The next message for the window (0: any) whose number lies in [min, max] (both 0: any),
// removed with PM_REMOVE; false when there is none. WM_PAINT is never removed by a peek:
// painting validates.
bool PeekMessage(Message* out, WindowId window, uint32_t min, uint32_t max, uint32_t remove);
// The same for any window's message, in one step: false when the next message is a
// thread message (left for the application's loop) or there is none.
bool PeekWindowMessage(Message* out, uint32_t remove);
// Sends the message to its window's procedure; WM_TIMER with a callback calls it.
int64_t DispatchMessage(const Message& message);
// What a loop with no caller to raise to (the host toolkit's, a lender's) does with an
// exception a procedure raised: an exception must not unwind through the toolkit's C
// frames, which would end the process. The framework installs its application's
// handler; with none the message goes to standard error. UI thread.
using ProcedureExceptionHandler = std::function<void(const std::exception& e)>;
void SetProcedureExceptionHandler(ProcedureExceptionHandler handler);
// DispatchMessage for such a loop: what the procedure raises goes to the handler (0).
int64_t DispatchFromLoop(const Message& message);
// The time of the message being dispatched on this thread (the clock's time outside).
uint32_t GetMessageTime();

// Timers: WM_TIMER (wparam = id) every interval_ms of the multimedia clock; the same id
// replaces the timer. Returns the id, 0 when the window is dead.
uint32_t SetTimer(WindowId window, uint32_t id, uint32_t interval_ms);
bool KillTimer(WindowId window, uint32_t id);

// Update regions, in client coordinates; rect null is the whole client area.
bool InvalidateRect(WindowId window, const Rect* rect, bool erase);
bool ValidateRect(WindowId window, const Rect* rect);
// The bounding box of what is to be updated; false when nothing is.
bool GetUpdateRect(WindowId window, Rect* out, bool* erase);
// Sends WM_PAINT now when the window has something to update.
bool UpdateWindow(WindowId window);
// Milliseconds until the first timer is due (0: one is due now; -1: no timers).
int32_t NextTimerDelay();
// Whether any window has something to update.
bool PaintPending();

// Forgets everything this layer keeps for the window (procedure, posts, timers, update
// region); the window system calls it when the window dies.
void ForgetWindow(WindowId window);

// Clipboard formats by number. Text is UTF-8 whichever text format is asked for; the
// binary formats hold whole files: kCfBitmap a bitmap file (BMP), kCfEnhMetafile an EMF
// file, kCfJpeg a JPEG file. Registered formats hold whatever their users agree on.
inline constexpr uint32_t kCfText = 1;
inline constexpr uint32_t kCfBitmap = 2;
inline constexpr uint32_t kCfUnicodeText = 13;
inline constexpr uint32_t kCfEnhMetafile = 14;
inline constexpr uint32_t kCfJpeg = 87;

// One clipboard content: the bytes of each format offered.
using ClipboardFormats = std::map<uint32_t, std::vector<uint8_t>>;

// The clipboard: text and binary formats in the process's store. A host that owns a real
// clipboard installs its own service. Setting text or formats replaces everything the
// clipboard held.
class ClipboardService {
 public:
  virtual ~ClipboardService() = default;
  virtual bool SetText(const std::string& utf8) = 0;
  virtual std::optional<std::string> GetText() = 0;
  // Binary formats (text formats in the map are ignored). False when nothing was set.
  virtual bool SetFormats(const ClipboardFormats& formats) = 0;
  // The bytes of a binary format; nothing when the clipboard does not hold it.
  virtual std::optional<std::vector<uint8_t>> GetFormat(uint32_t format) = 0;
  virtual bool HasFormat(uint32_t format) = 0;
};
// Installs a service (null: the process store again).
void SetClipboardService(std::shared_ptr<ClipboardService> service);
bool SetClipboardText(const std::string& utf8);
std::optional<std::string> GetClipboardText();
// Empties the clipboard and puts these formats on it; false for an empty map or when the
// service refuses.
bool SetClipboardFormats(const ClipboardFormats& formats);
// One binary format's bytes; nothing when absent (or for a text format: GetClipboardText).
std::optional<std::vector<uint8_t>> GetClipboardFormat(uint32_t format);
bool IsClipboardFormatAvailable(uint32_t format);
// A clipboard format named by text: the same number for the same name (letter case
// ignored) for the life of the process, numbered upwards from 0xC000. 0 for an empty
// name or when the 16 384 numbers are used up. Any thread.
uint32_t RegisterClipboardFormat(std::string_view name);
// The name a format was registered with; nothing for a format not registered.
std::optional<std::string> GetClipboardFormatName(uint32_t format);

}  // namespace platform::window
