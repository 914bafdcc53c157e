#include "player/host/browser_proxy_out_of_proc.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/pipe_io.h"
#include "platform/window/lender.h"
#include "platform/window/messages.h"
#include "player/host/engine_server.h"
#include "player/host/settings.h"
#include "player/host/sun_java_console.h"
#include "player/host/window_viewer.h"

namespace plenar {

namespace {

CWireBuffer Request(uint32_t opcode) {
  CWireBuffer request;
  request.U32(opcode);
  return request;
}

constexpr uint32_t kRoomTimerId = 1;

// How long an answer may take before the thread's other servers are asked whether they
// still answer: most answers come well within it.
constexpr uint32_t kProbeAfterMs = 100;

// The proxies whose servers were started, for asking a thread's servers together.
std::mutex g_live_mutex;
std::vector<CP3DBrowserProxyWinIEOutOfProc*>& LiveProxies() {
  static auto* live = new std::vector<CP3DBrowserProxyWinIEOutOfProc*>;
  return *live;
}

void Register(CP3DBrowserProxyWinIEOutOfProc* proxy) {
  std::lock_guard lock(g_live_mutex);
  LiveProxies().push_back(proxy);
}

void Unregister(CP3DBrowserProxyWinIEOutOfProc* proxy) {
  std::lock_guard lock(g_live_mutex);
  std::erase(LiveProxies(), proxy);
}

}  // namespace

CP3DBrowserProxyWinIEOutOfProc::CP3DBrowserProxyWinIEOutOfProc()
    : timeout_ms_(kEngineServerTimeoutMs) {
  Start(EngineExePath(), ReadSetting(kSettingSunJavaLog, 0) != 0);
}

CP3DBrowserProxyWinIEOutOfProc::CP3DBrowserProxyWinIEOutOfProc(const std::string& server_path,
                                                               bool java_log, uint32_t timeout_ms)
    : timeout_ms_(timeout_ms) {
  Start(server_path, java_log);
}

CP3DBrowserProxyWinIEOutOfProc::CP3DBrowserProxyWinIEOutOfProc(const CEngineServerProcess& server,
                                                               uint32_t timeout_ms)
    : server_(server), timeout_ms_(timeout_ms) {
  writer_ = std::make_unique<CFdPipeWriter>(server_.command, timeout_ms_);
  reader_ = std::make_unique<CFdPipeReader>(server_.reply, timeout_ms_);
  started_ = true;
  Register(this);
}

void CP3DBrowserProxyWinIEOutOfProc::Start(const std::string& server_path, bool java_log) {
  RegisterServerHandlers();
  int window_pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, window_pair) != 0) {
    platform::base::Log(platform::base::LogLevel::kWarning, "engine server: no window connection");
    return;
  }
  const bool spawned =
      StartEngineServer(server_path, java_log, timeout_ms_, &server_, window_pair[1]);
  platform::base::CloseFd(window_pair[1]);
  if (!spawned) {
    platform::base::CloseFd(window_pair[0]);
    platform::base::Log(platform::base::LogLevel::kWarning,
                        "engine server did not start: " + server_path);
    return;
  }
  window_connection_ = window_pair[0];
  writer_ = std::make_unique<CFdPipeWriter>(server_.command, timeout_ms_);
  reader_ = std::make_unique<CFdPipeReader>(server_.reply, timeout_ms_);
  if (java_log)
    console_ = std::make_unique<CSunJavaConsole>(server_.stdout_read, server_.stderr_read);
  started_ = true;
  Register(this);
}

// The console's thread stops before the output pipes it reads are closed. The lending ends
// before anything else: its end callback must never run on a deleted proxy.
CP3DBrowserProxyWinIEOutOfProc::~CP3DBrowserProxyWinIEOutOfProc() {
  Unregister(this);
  // A server still serving sees its command channel end, and gets the same bound to exit.
  if (started_ && !dead_) {
    BeginEnd(false);
    CP3DBrowserProxyWinIEOutOfProc* self = this;
    AwaitEnds({&self, 1});
  }
  if (lent_window_ != 0) platform::window::EndLending(lent_window_);
  lent_window_ = 0;
  // The room window's procedure points at this proxy; a producer never waits on a proxy
  // that is gone.
  if (room_window_ != 0) platform::window::DestroyWindow(room_window_);
  room_window_ = 0;
  ReleaseObjectDataRoomNotice();
  console_.reset();
  platform::base::CloseFd(window_connection_);
  EndEngineServer(&server_, dead_, timeout_ms_);
}

void CP3DBrowserProxyWinIEOutOfProc::SetTimeout(uint32_t timeout_ms) {
  timeout_ms_ = timeout_ms;
  if (reader_) reader_->SetTimeout(timeout_ms);
  if (writer_) writer_->SetTimeout(timeout_ms);
}

void CP3DBrowserProxyWinIEOutOfProc::Fail(bool stuck) {
  // An ending server may fail as it likes: its end is already under way.
  if (dead_ || ending_) return;
  dead_ = true;
  stuck_ = stuck;
  platform::base::Log(platform::base::LogLevel::kError, kEngineServerFailedText);
  console_.reset();
  EndEngineServer(&server_, true, 0);
  if (lent_window_ != 0) platform::window::EndLending(lent_window_);
  lent_window_ = 0;
  platform::base::CloseFd(window_connection_);
  window_connection_ = -1;
  if (control_window_ != 0) {
    platform::window::Payload status;
    status.second = kEngineServerFailedText;
    platform::window::PostMessageWithPayload(control_window_, kMsgStatusText, 0, 0,
                                             std::move(status));
    platform::window::PostMessage(control_window_, kMsgReload, 0, 0);
  }
  // The producer goes on and finds its bytes refused.
  ReleaseObjectDataRoomNotice();
}

bool CP3DBrowserProxyWinIEOutOfProc::Lend(platform::window::WindowId window) {
  const int fd = window_connection_;
  window_connection_ = -1;
  // The connection ending (the server died or refused a message) ends the proxy too; it
  // runs on the window's thread, as the proxy's calls do.
  if (!platform::window::LendWindow(
          window, fd,
          [this] {
            lent_window_ = 0;
            Fail();
          },
          platform::window::LendLimits{timeout_ms_}))
    return false;
  lent_window_ = window;
  return true;
}

// A failed sync keeps lent_window_: the lender stays registered (its end callback, which
// points at this proxy, is still to run) until EndLending, which the destructor always calls.
void CP3DBrowserProxyWinIEOutOfProc::SyncWindow() {
  if (lent_window_ != 0) platform::window::SyncLentWindow(lent_window_);
}

bool CP3DBrowserProxyWinIEOutOfProc::Send(const CWireBuffer& request) {
  if (!started_ || dead_ || ending_ || !request.Ok()) return false;
  if (!request.Send(*writer_)) {
    Fail(writer_->TimedOut());
    return false;
  }
  return true;
}

bool CP3DBrowserProxyWinIEOutOfProc::SendProbe() {
  // A server whose command channel is full has read nothing for a long time: it gets the
  // probe's wait only, not a whole time-out.
  writer_->SetTimeout(kProbeAfterMs);
  const bool sent = Send(Request(kOpGetFrameCount));
  if (writer_) writer_->SetTimeout(timeout_ms_);
  probe_pending_ = sent;
  return sent;
}

bool CP3DBrowserProxyWinIEOutOfProc::AwaitAnswer() {
  if (dead_) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  // An earlier probe's answer comes first.
  if (probe_pending_) {
    int32_t ignored;
    probe_pending_ = false;
    if (!ReadI32(*reader_, &ignored)) {
      Fail(reader_->TimedOut());
      return false;
    }
  }
  int fd = server_.reply;
  bool ready = false;
  if (platform::base::WaitReadable({&fd, 1}, std::min(kProbeAfterMs, timeout_ms_), {&ready, 1}) !=
      platform::base::PipeWait::kTimeout)
    return true;  // the answer, or a failure the read reports

  // Slow: the thread's other idle servers are asked too, and waited for together.
  std::vector<CP3DBrowserProxyWinIEOutOfProc*> asked;
  {
    std::lock_guard lock(g_live_mutex);
    for (CP3DBrowserProxyWinIEOutOfProc* other : LiveProxies()) {
      if (other == this || other->thread_ != thread_ || !other->started_ || other->dead_ ||
          other->ending_ || other->probe_pending_)
        continue;
      asked.push_back(other);
    }
  }
  std::vector<CP3DBrowserProxyWinIEOutOfProc*> stuck;
  for (CP3DBrowserProxyWinIEOutOfProc* other : asked) {
    if (!other->SendProbe()) continue;  // failed already: nothing more to ask
    stuck.push_back(other);
  }
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    std::vector<int> fds = {server_.reply};
    for (CP3DBrowserProxyWinIEOutOfProc* other : stuck) fds.push_back(other->server_.reply);
    std::unique_ptr<bool[]> readable(new bool[fds.size()]());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const platform::base::PipeWait wait = platform::base::WaitReadable(
        fds, static_cast<uint32_t>(left.count()) + 1, {readable.get(), fds.size()});
    if (wait == platform::base::PipeWait::kTimeout) continue;
    if (wait == platform::base::PipeWait::kError || readable[0]) return true;
    // The answers to the probes: those servers are alive (or fail as they answer).
    std::vector<CP3DBrowserProxyWinIEOutOfProc*> still;
    for (size_t k = 0; k < stuck.size(); ++k) {
      CP3DBrowserProxyWinIEOutOfProc* other = stuck[k];
      if (!readable[k + 1]) {
        still.push_back(other);
        continue;
      }
      other->probe_pending_ = false;
      int32_t ignored;
      if (!ReadI32(*other->reader_, &ignored)) other->Fail(other->reader_->TimedOut());
    }
    stuck = std::move(still);
  }
  Fail(true);
  for (CP3DBrowserProxyWinIEOutOfProc* other : stuck) other->Fail(true);
  return false;
}

bool CP3DBrowserProxyWinIEOutOfProc::ReadAck() {
  if (!AwaitAnswer()) return false;
  int32_t ack;
  if (ReadI32(*reader_, &ack) && ack == kWireAck) return true;
  Fail(reader_->TimedOut());
  return false;
}

bool CP3DBrowserProxyWinIEOutOfProc::ReadAnswerBool(bool* value) {
  if (!AwaitAnswer()) return false;
  uint8_t b;
  if (ReadU8(*reader_, &b) && b <= 1) {
    *value = b == 1;
    return true;
  }
  Fail(reader_->TimedOut());
  return false;
}

bool CP3DBrowserProxyWinIEOutOfProc::ReadAnswerI32(int32_t* value) {
  if (!AwaitAnswer()) return false;
  if (ReadI32(*reader_, value)) return true;
  Fail(reader_->TimedOut());
  return false;
}

int32_t CP3DBrowserProxyWinIEOutOfProc::GetFrameCount() {
  int32_t n = 0;
  if (!Send(Request(kOpGetFrameCount)) || !ReadAnswerI32(&n)) return 0;
  return n;
}

void CP3DBrowserProxyWinIEOutOfProc::SetTimeEnabled(bool on) {
  Send(Request(kOpSetTimeEnabled).Bool(on));
}

bool CP3DBrowserProxyWinIEOutOfProc::IsTimeEnabled() {
  bool on = true;
  if (!Send(Request(kOpIsTimeEnabled)) || !ReadAnswerBool(&on)) return true;
  return on;
}

void CP3DBrowserProxyWinIEOutOfProc::ClearMouseMoved() {
  mouse_moved_ = false;
  Send(Request(kOpClearMouseMoved));
}

void CP3DBrowserProxyWinIEOutOfProc::OnMouseMove(int32_t x, int32_t y, uint8_t buttons,
                                                 int32_t navigation) {
  mouse_x_ = x;
  mouse_y_ = y;
  mouse_moved_ = true;
  SyncWindow();
  Send(Request(kOpOnMouseMove).I32(x).I32(y).U8(buttons).I32(navigation));
}

void CP3DBrowserProxyWinIEOutOfProc::OnMouseDown(int32_t x, int32_t y, uint8_t buttons,
                                                 int32_t navigation) {
  mouse_x_ = x;
  mouse_y_ = y;
  buttons_ |= buttons;
  Send(Request(kOpOnMouseDown).I32(x).I32(y).U8(buttons).I32(navigation));
}

void CP3DBrowserProxyWinIEOutOfProc::OnMouseUp(int32_t x, int32_t y, uint8_t held) {
  mouse_x_ = x;
  mouse_y_ = y;
  buttons_ &= held;
  Send(Request(kOpOnMouseUp).I32(x).I32(y).U8(held));
}

void CP3DBrowserProxyWinIEOutOfProc::TriggerEvent(const char* name) {
  Send(Request(kOpTriggerEvent).Text(name));
}

void CP3DBrowserProxyWinIEOutOfProc::TriggerAction(const char* name, const char* argument) {
  Send(Request(kOpTriggerAction).Text(name).Text(argument));
}

int32_t CP3DBrowserProxyWinIEOutOfProc::GetActionStatus(const char* name) {
  int32_t status = -1;
  if (!Send(Request(kOpGetActionStatus).Text(name)) || !ReadAnswerI32(&status)) return -1;
  return status;
}

bool CP3DBrowserProxyWinIEOutOfProc::SelectImageCursor(int32_t id, bool apply) {
  return cursor_set_.SelectImageCursor(id, apply);
}
bool CP3DBrowserProxyWinIEOutOfProc::SelectCursor(int32_t kind, bool apply) {
  return cursor_set_.SelectCursor(kind, apply);
}
void CP3DBrowserProxyWinIEOutOfProc::ApplyCursor() { cursor_set_.ApplyCursor(); }
bool CP3DBrowserProxyWinIEOutOfProc::AddImageCursor(CImageSet* image, int32_t id) {
  return cursor_set_.AddImageCursor(image, id);
}

bool CP3DBrowserProxyWinIEOutOfProc::SaveSnapshotPng(const char* path) {
  if (!path) return false;
  {
    // Only a few are kept: a server that never hands its snapshots back cannot grow this.
    constexpr size_t kKeptPaths = 16;
    std::lock_guard lock(snapshot_files_mutex_);
    if (snapshot_files_.size() == kKeptPaths) snapshot_files_.pop_front();
    snapshot_files_.emplace_back(path);
  }
  bool queued = false;
  if (Send(Request(kOpSaveSnapshotPng).Text(path)) && ReadAnswerBool(&queued) && queued)
    return true;
  ClaimSnapshotFile(path);
  return false;
}

bool CP3DBrowserProxyWinIEOutOfProc::ClaimSnapshotFile(const std::string& path) {
  std::lock_guard lock(snapshot_files_mutex_);
  const auto asked = std::find(snapshot_files_.begin(), snapshot_files_.end(), path);
  if (asked == snapshot_files_.end()) return false;
  snapshot_files_.erase(asked);
  return true;
}

bool CP3DBrowserProxyWinIEOutOfProc::PostSnapshotPng(const char* url, const char* target) {
  bool queued = false;
  if (!url || !target || !Send(Request(kOpPostSnapshotPng).Text(url).Text(target)) ||
      !ReadAnswerBool(&queued))
    return false;
  return queued;
}

int32_t CP3DBrowserProxyWinIEOutOfProc::GetDefaultNavigation() {
  int32_t kind = 0;
  if (!Send(Request(kOpGetDefaultNavigation)) || !ReadAnswerI32(&kind)) return 0;
  return kind;
}

void CP3DBrowserProxyWinIEOutOfProc::SetDefaultNavigation(int32_t kind) {
  if (Send(Request(kOpSetDefaultNavigation).I32(kind))) ReadAck();
}

void CP3DBrowserProxyWinIEOutOfProc::ApplyZoom() {
  if (Send(Request(kOpApplyZoom))) ReadAck();
}

void CP3DBrowserProxyWinIEOutOfProc::ResetView() {
  if (Send(Request(kOpResetView))) ReadAck();
}

bool CP3DBrowserProxyWinIEOutOfProc::SetNavigation(int32_t kind) {
  bool changed = false;
  if (!Send(Request(kOpSetNavigation).I32(kind)) || !ReadAnswerBool(&changed)) return false;
  return changed;
}

void CP3DBrowserProxyWinIEOutOfProc::ApplyNavigationCursor() {
  if (Send(Request(kOpApplyNavigationCursor))) ReadAck();
}

void CP3DBrowserProxyWinIEOutOfProc::SetProgressBarColour(uint32_t rgb) {
  Send(Request(kOpSetProgressBarColour).U32(rgb));
}

void CP3DBrowserProxyWinIEOutOfProc::SetProgressBarEnabled(bool on) {
  Send(Request(kOpSetProgressBarEnabled).Bool(on));
}

void CP3DBrowserProxyWinIEOutOfProc::MarkStereoChanged() { Send(Request(kOpMarkStereoChanged)); }

void CP3DBrowserProxyWinIEOutOfProc::StopNavigationMotions() {
  if (Send(Request(kOpStopNavigationMotions))) ReadAck();
}

void CP3DBrowserProxyWinIEOutOfProc::SetObjectUrl(const char* url) {
  if (url)
    object_url_ = url;
  else
    object_url_.reset();
  Send(Request(kOpSetObjectUrl).Text(url));
}

void CP3DBrowserProxyWinIEOutOfProc::AttachWindow(platform::window::WindowId window,
                                                  bool disable_hardware, bool frame_skip) {
  control_window_ = window;
  // The server waits for the lent window's first state when it is attached.
  if (window_connection_ >= 0 && started_ && !dead_ && !Lend(window)) {
    Fail();
    return;
  }
  Send(Request(kOpAttachWindow).U32(window).Bool(disable_hardware).Bool(frame_skip));
}

bool CP3DBrowserProxyWinIEOutOfProc::CreateLoader(bool world_loader) {
  // A new loader has a new feed: its room is asked for before the first bytes.
  object_credit_ = 0;
  object_in_flight_ = 0;
  bool made = false;
  if (!Send(Request(kOpCreateLoader).Bool(world_loader)) || !ReadAnswerBool(&made)) return false;
  return made;
}

void CP3DBrowserProxyWinIEOutOfProc::ResizeView(int32_t width, int32_t height) {
  SyncWindow();
  Send(Request(kOpResizeView).I32(width).I32(height));
}

void CP3DBrowserProxyWinIEOutOfProc::InvalidateView(bool one_frame) {
  SyncWindow();
  Send(Request(kOpInvalidateView).Bool(one_frame));
}

void CP3DBrowserProxyWinIEOutOfProc::RefreshPalette() {
  if (Send(Request(kOpRefreshPalette))) ReadAck();
}

void CP3DBrowserProxyWinIEOutOfProc::RefreshPaletteAgain() {
  if (Send(Request(kOpRefreshPaletteAgain))) ReadAck();
}

bool CP3DBrowserProxyWinIEOutOfProc::FillBackground(platform::window::DcHandle dc,
                                                    const platform::window::Rect* rect,
                                                    uint32_t colorref) {
  return FillSolidRect(dc, rect, colorref);
}

void CP3DBrowserProxyWinIEOutOfProc::SetAntiAliasing(int32_t mode) {
  Send(Request(kOpSetAntiAliasing).I32(mode));
}

void CP3DBrowserProxyWinIEOutOfProc::SetAntiAliasingAndDelay(int32_t mode, float delay_ms) {
  Send(Request(kOpSetAntiAliasingAndDelay).I32(mode).Float(delay_ms));
}

void CP3DBrowserProxyWinIEOutOfProc::SetAntiAliasingDelay(float delay_ms) {
  Send(Request(kOpSetAntiAliasingDelay).Float(delay_ms));
}

bool CP3DBrowserProxyWinIEOutOfProc::AppendObjectData(const void* data, int32_t size) {
  if (size < 0 || (size > 0 && !data)) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t left = static_cast<uint32_t>(size);
  // An empty append still asks the server, as the loader's answer matters.
  do {
    const uint32_t n = std::min(left, kWireObjectLimit);
    bool taken = false;
    if (!Send(Request(kOpAppendObjectData).Block(p, n, kWireObjectLimit)) ||
        !ReadAnswerBool(&taken) || !taken)
      return false;
    object_credit_ = std::max<int64_t>(0, object_credit_ - n);
    object_in_flight_ += n;
    p += n;
    left -= n;
  } while (left > 0);
  return true;
}

// Most blocks go against credit already granted and cost no extra round trip.
int64_t CP3DBrowserProxyWinIEOutOfProc::ObjectDataRoom(std::function<void()> on_room) {
  // A failed server refuses the bytes themselves.
  if (!started_ || dead_) return kWireObjectCreditLimit;
  if (object_credit_ > 0) return object_credit_;
  int32_t credit = 0;
  if (!Send(Request(kOpObjectDataRoom)) || !ReadAnswerI32(&credit)) return kWireObjectCreditLimit;
  if (credit < 0 || credit > kWireObjectCreditLimit) {
    Fail();
    return kWireObjectCreditLimit;
  }
  object_credit_ = credit;
  object_in_flight_ = kWireObjectCreditLimit - credit;
  if (credit > 0) return credit;
  return WaitForObjectDataRoom(std::move(on_room)) ? 0 : kWireObjectCreditLimit;
}

bool CP3DBrowserProxyWinIEOutOfProc::WaitForObjectDataRoom(std::function<void()> on_room) {
  namespace pw = platform::window;
  if (room_window_ == 0) {
    room_window_ = pw::CreateWindow(0, 0, 0, 0);
    if (room_window_ != 0)
      pw::SetWindowProc(room_window_, pw::MakeWndProc([this](pw::WindowId window, uint32_t message,
                                                             uint64_t wparam, int64_t lparam) {
                          if (message == pw::kWmTimer && wparam == kRoomTimerId) {
                            OnObjectDataRoomNotice();
                            return int64_t{0};
                          }
                          return pw::DefWindowProc(window, message, wparam, lparam);
                        }));
  }
  // Without a time-out nothing would end a wait on a stuck server: the bytes go unbounded.
  if (room_window_ == 0 ||
      pw::SetTimer(room_window_, kRoomTimerId, std::max<uint32_t>(timeout_ms_, 1)) == 0)
    return false;
  room_notice_ = std::move(on_room);
  return true;
}

// The server's notice and the time-out alike only let the producer ask again: a server
// that sends notices at will gains nothing but round trips the producer asked for.
void CP3DBrowserProxyWinIEOutOfProc::OnObjectDataRoomNotice() {
  if (room_window_ != 0) platform::window::KillTimer(room_window_, kRoomTimerId);
  ReleaseObjectDataRoomNotice();
}

void CP3DBrowserProxyWinIEOutOfProc::ReleaseObjectDataRoomNotice() {
  if (std::function<void()> notice = std::exchange(room_notice_, nullptr)) notice();
}

void CP3DBrowserProxyWinIEOutOfProc::EndObjectData() { Send(Request(kOpEndObjectData)); }
void CP3DBrowserProxyWinIEOutOfProc::AbortObjectData() { Send(Request(kOpAbortObjectData)); }

void CP3DBrowserProxyWinIEOutOfProc::Pause(uint8_t bits) {
  if (Send(Request(kOpPause).U8(bits))) ReadAck();
}

// Moves and resizes of the window end in a resume.
void CP3DBrowserProxyWinIEOutOfProc::Resume(uint8_t bits) {
  SyncWindow();
  if (Send(Request(kOpResume).U8(bits))) ReadAck();
}

bool CP3DBrowserProxyWinIEOutOfProc::StartEngine() {
  bool started = false;
  if (!Send(Request(kOpStartEngine)) || !ReadAnswerBool(&started)) return false;
  return started;
}

void CP3DBrowserProxyWinIEOutOfProc::OnKeyDown(int32_t key, int32_t flags) {
  Send(Request(kOpOnKeyDown).I32(key).I32(flags));
}

void CP3DBrowserProxyWinIEOutOfProc::OnKeyUp(int32_t key, int32_t flags) {
  Send(Request(kOpOnKeyUp).I32(key).I32(flags));
}

void CP3DBrowserProxyWinIEOutOfProc::OnWindowMessage(platform::window::WindowId window,
                                                     uint32_t message, uint64_t wparam,
                                                     int64_t lparam) {
  // lParam goes whole, low half first: a notice's play serial is its high half.
  const auto bits = static_cast<uint64_t>(lparam);
  Send(Request(kOpOnWindowMessage)
           .U32(window)
           .U32(message)
           .U32(static_cast<uint32_t>(wparam))
           .U32(static_cast<uint32_t>(bits))
           .U32(static_cast<uint32_t>(bits >> 32)));
}

bool CP3DBrowserProxyWinIEOutOfProc::IsMouseCaptured() {
  bool captured = false;
  if (!Send(Request(kOpIsMouseCaptured)) || !ReadAnswerBool(&captured)) return false;
  return captured;
}

void CP3DBrowserProxyWinIEOutOfProc::ClearMouseCaptured() {
  if (Send(Request(kOpClearMouseCaptured))) ReadAck();
}

ProxyPoint CP3DBrowserProxyWinIEOutOfProc::GetCaptureAnchor() {
  ProxyPoint p;
  if (!Send(Request(kOpGetCaptureAnchor)) || !ReadAnswerI32(&p.x) || !ReadAnswerI32(&p.y))
    return {};
  return p;
}

void CP3DBrowserProxyWinIEOutOfProc::ReleasePlayer() {
  AskToEnd();
  CP3DBrowserProxyWinIEOutOfProc* self = this;
  AwaitEnds({&self, 1});
}

void CP3DBrowserProxyWinIEOutOfProc::AskToEnd() { BeginEnd(true); }

void CP3DBrowserProxyWinIEOutOfProc::BeginEnd(bool release) {
  if (ending_) return;
  // The request is all the server is told; its command channel then ends, so that once the
  // player has ended the server exits. Its answer is never waited for.
  if (release) Send(Request(kOpReleasePlayer));
  ending_ = true;
  end_deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPlayerEndBoundMs);
  // Nothing the ending server does reaches the control any more.
  if (lent_window_ != 0) platform::window::EndLending(lent_window_);
  lent_window_ = 0;
  platform::base::CloseFd(window_connection_);
  window_connection_ = -1;
  ReleaseObjectDataRoomNotice();
  CloseEngineServerCommands(&server_);
}

void CP3DBrowserProxyWinIEOutOfProc::AwaitEnds(
    std::span<CP3DBrowserProxyWinIEOutOfProc* const> proxies) {
  std::vector<CEngineServerProcess*> servers;
  auto deadline = std::chrono::steady_clock::now();
  for (CP3DBrowserProxyWinIEOutOfProc* proxy : proxies) {
    if (!proxy || !proxy->ending_) continue;
    servers.push_back(&proxy->server_);
    deadline = std::max(deadline, proxy->end_deadline_);
  }
  ReapEngineServers(servers, deadline);
  // The console read the server's output to its end.
  for (CP3DBrowserProxyWinIEOutOfProc* proxy : proxies)
    if (proxy && proxy->ending_) proxy->console_.reset();
}

void CP3DBrowserProxyWinIEOutOfProc::SetViewStateString(int32_t offset, const char* text) {
  if (Send(Request(kOpSetViewStateString).I32(offset).Text(text))) ReadAck();
}

// Blocks beyond one view-state field are refused here, as the server would end on them.
void CP3DBrowserProxyWinIEOutOfProc::WriteViewState(int32_t offset, int32_t size,
                                                    const void* source) {
  if (size < 0) return;
  if (Send(Request(kOpWriteViewState)
               .I32(offset)
               .Block(source, static_cast<uint32_t>(size), kWireViewStateLimit)))
    ReadAck();
}

std::optional<std::string> CP3DBrowserProxyWinIEOutOfProc::GetViewStateString(int32_t offset) {
  if (!Send(Request(kOpGetViewStateString).I32(offset)) || !AwaitAnswer()) return std::nullopt;
  CWireString block;
  if (!block.ReadText(*reader_)) {
    Fail(reader_->TimedOut());
    return std::nullopt;
  }
  if (!block.Text()) return std::nullopt;
  return std::string(block.Text());
}

void CP3DBrowserProxyWinIEOutOfProc::ReadViewState(int32_t offset, int32_t size,
                                                   void* destination) {
  if (size < 0 || static_cast<uint32_t>(size) > kWireViewStateLimit || !destination) return;
  if (!Send(Request(kOpReadViewState).I32(offset).I32(size)) || !AwaitAnswer()) return;
  CWireString block;
  if (!block.Read(*reader_, kWireViewStateLimit)) {
    Fail(reader_->TimedOut());
    return;
  }
  std::memcpy(destination, block.Data(), std::min<size_t>(block.Length(), size));
}

}  // namespace plenar
