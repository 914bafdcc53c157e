// The engine interface of a player in the engine server program. The proxy starts the
// server, then sends one request per operation on the command channel and, for operations
// that return something, waits for the answer on the reply channel. The mouse state, the
// object URL and the cursor set stay here.
//
// A server that fails (a failed write, a write or an answer that does not finish within
// the time-out, an early end, a malformed answer) marks the proxy dead: the server is
// killed and reaped, and the control's window is told ("Korvex engine server failed", then
// a reload, which the control turns into one restart in a new server when the server ended
// or broke the protocol, not when it was stuck). A dead proxy answers every call at once
// with the operation's failure value. Nothing of a failure outlives the proxy: other and
// later players get servers of their own.
//
// The servers of one thread (a page's controls) fail together: an answer that is slow has
// the thread's other servers asked whether they still answer, and when it times out, each of
// them that did not answer within the same time fails with it. A page whose servers all
// stopped costs one time-out, not one per server.
//
// A server the proxy starts borrows the control's window over a window connection: the
// window attached first is lent to it, told of its size, place and the pointer as they
// change, and the server's notifications come back to it as WM_COPYDATA. The connection
// ending (the server closed it, stopped reading, or sent more than the window takes) marks
// the proxy dead too.
//
// Object bytes go against a credit the server's loader grants (its feed's room): once it is
// spent the proxy asks again, and at none it keeps the producer's room notice until the
// server's kMsgObjectDataRoom comes through the control's window or, failing that, a
// time-out passes, and then asks again. A server that fails meanwhile releases the notice.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "player/host/browser_proxy.h"
#include "player/host/cursor_set.h"
#include "player/host/engine_server_process.h"
#include "player/host/engine_wire.h"
#include "player/host/manual_time.h"

namespace plenar {

class CSunJavaConsole;

inline constexpr uint32_t kEngineServerTimeoutMs = 10000;
// How long a closing player's server gets to end its player (the page's own end included)
// before it is killed: the bound on one call of page code.
inline constexpr uint32_t kPlayerEndBoundMs = 5000;
inline constexpr char kEngineServerFailedText[] = "Korvex engine server failed";
inline constexpr char16_t kEngineServerFailedStatus[] = u"Korvex engine server failed";

class CP3DBrowserProxyWinIEOutOfProc : public CP3DBrowserProxy {
 public:
  // Starts the server beside the library, with the Java log when "SunJavaLog" is set.
  CP3DBrowserProxyWinIEOutOfProc();
  // Starts the given server program.
  CP3DBrowserProxyWinIEOutOfProc(const std::string& server_path, bool java_log,
                                 uint32_t timeout_ms = kEngineServerTimeoutMs);
  // Speaks over channels already made (a server the caller runs); started at once.
  explicit CP3DBrowserProxyWinIEOutOfProc(const CEngineServerProcess& server,
                                          uint32_t timeout_ms = kEngineServerTimeoutMs);
  // Ends the command channel; the server then exits and is reaped, or is killed after
  // kPlayerEndBoundMs.
  ~CP3DBrowserProxyWinIEOutOfProc() override;

  // True once the server answered the handshake.
  bool IsStarted() const { return started_; }
  bool IsDead() const { return dead_; }
  // Whether the server failed by not answering or reading in time (hung, stopped, or its
  // command channel moved aside by the page's code).
  bool IsStuck() const { return stuck_; }
  pid_t ServerPid() const { return server_.pid; }
  void SetTimeout(uint32_t timeout_ms);
  // The window told about a failure; AttachWindow sets it too.
  void SetControlWindow(platform::window::WindowId window) { control_window_ = window; }

  uint8_t GetMouseButtons() override { return buttons_; }
  int32_t GetMouseX() override { return mouse_x_; }
  int32_t GetMouseY() override { return mouse_y_; }
  int32_t GetFrameCount() override;
  void SetTimeEnabled(bool on) override;
  bool IsTimeEnabled() override;
  void ClearMouseMoved() override;
  bool HasMouseMoved() override { return mouse_moved_; }
  void OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override;
  void OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override;
  void OnMouseUp(int32_t x, int32_t y, uint8_t held) override;
  void TriggerEvent(const char* name) override;
  void TriggerAction(const char* name, const char* argument) override;
  int32_t GetActionStatus(const char* name) override;
  bool SelectImageCursor(int32_t id, bool apply) override;
  bool SelectCursor(int32_t kind, bool apply) override;
  void ApplyCursor() override;
  bool AddImageCursor(CImageSet* image, int32_t id) override;
  bool SaveSnapshotPng(const char* path) override;
  bool ClaimSnapshotFile(const std::string& path) override;
  bool PostSnapshotPng(const char* url, const char* target) override;
  int32_t GetDefaultNavigation() override;
  void SetDefaultNavigation(int32_t kind) override;
  void ApplyZoom() override;
  void ResetView() override;
  bool SetNavigation(int32_t kind) override;
  void ApplyNavigationCursor() override;
  void SetProgressBarColour(uint32_t rgb) override;
  void SetProgressBarEnabled(bool on) override;
  // No load error text crosses processes.
  int32_t GetLoadResult() override { return 0; }
  std::optional<CHeaderFields> GetHeaderObject() override { return std::nullopt; }
  void MarkStereoChanged() override;
  void StopNavigationMotions() override;
  // The URL is kept here too, so GetObjectUrl needs no round trip.
  void SetObjectUrl(const char* url) override;
  const char* GetObjectUrl() override { return object_url_ ? object_url_->c_str() : nullptr; }
  void AttachWindow(platform::window::WindowId window, bool disable_hardware,
                    bool frame_skip) override;
  bool CreateLoader(bool world_loader) override;
  void ResizeView(int32_t width, int32_t height) override;
  void InvalidateView(bool one_frame) override;
  void RefreshPalette() override;
  void RefreshPaletteAgain() override;
  // Filled here: no device context crosses processes.
  bool FillBackground(platform::window::DcHandle dc, const platform::window::Rect* rect,
                      uint32_t colorref) override;
  void SetAntiAliasing(int32_t mode) override;
  void SetAntiAliasingAndDelay(int32_t mode, float delay_ms) override;
  void SetAntiAliasingDelay(float delay_ms) override;
  // Goes in requests of at most 1 MiB, stopping at the first refused one.
  bool AppendObjectData(const void* data, int32_t size) override;
  int64_t ObjectDataRoom(std::function<void()> on_room) override;
  void OnObjectDataRoomNotice() override;
  // Object bytes sent that the server's loader, by its last answer, may not have read yet.
  int64_t ObjectBytesInFlight() const { return object_in_flight_; }
  void EndObjectData() override;
  void AbortObjectData() override;
  void Pause(uint8_t bits) override;
  void Resume(uint8_t bits) override;
  bool StartEngine() override;
  void OnKeyDown(int32_t key, int32_t flags) override;
  void OnKeyUp(int32_t key, int32_t flags) override;
  void OnWindowMessage(platform::window::WindowId window, uint32_t message, uint64_t wparam,
                       int64_t lparam) override;
  bool IsMouseCaptured() override;
  void ClearMouseCaptured() override;
  ProxyPoint GetCaptureAnchor() override;
  // Asks the server to end its player and ends it within kPlayerEndBoundMs (killed then);
  // returns once it is gone.
  void ReleasePlayer() override;
  // The first half of ReleasePlayer: asks the server to end its player and exit, and lets go
  // of the control's window, without waiting. Later calls send nothing.
  void AskToEnd();
  // The second half, for servers ended together: waits for every asked server until the
  // latest of their bounds, kills those still running, reaps them all.
  static void AwaitEnds(std::span<CP3DBrowserProxyWinIEOutOfProc* const> proxies);
  void SetViewStateString(int32_t offset, const char* text) override;
  void WriteViewState(int32_t offset, int32_t size, const void* source) override;
  std::optional<std::string> GetViewStateString(int32_t offset) override;
  void ReadViewState(int32_t offset, int32_t size, void* destination) override;

 private:
  void Start(const std::string& server_path, bool java_log);
  // AskToEnd, with the release request or only the command channel's end.
  void BeginEnd(bool release);
  // Writes a request; false when dead, refused before sending (nothing written) or failed
  // (the proxy is then dead).
  bool Send(const CWireBuffer& request);
  // The answers; each false (and the proxy dead) on failure.
  bool ReadAck();
  bool ReadAnswerBool(bool* value);
  bool ReadAnswerI32(int32_t* value);
  // Waits for the answer to the request just sent (see the top of this file). False, and
  // the proxy dead, when it did not come in time.
  bool AwaitAnswer();
  // Asks the server whether it still answers; its answer is read before the next one.
  bool SendProbe();
  void Fail(bool stuck = false);
  // Lends the window over the window connection; false when it could not be lent.
  bool Lend(platform::window::WindowId window);
  // Tells the server what changed of the lent window.
  void SyncWindow();
  // Keeps the producer's notice and arms the time-out after which the server is asked
  // again; false when no time-out can be armed (the wait could never end).
  bool WaitForObjectDataRoom(std::function<void()> on_room);
  // Calls the kept room notice, if any.
  void ReleaseObjectDataRoomNotice();

  // The snapshot files asked for and not yet written, oldest first; the server cannot write
  // them itself and hands the bytes back.
  std::mutex snapshot_files_mutex_;
  std::deque<std::string> snapshot_files_;

  bool started_ = false;
  bool dead_ = false;
  bool stuck_ = false;
  // A probe's answer comes before the next answer.
  bool probe_pending_ = false;
  // The thread whose calls this proxy serves: servers are asked together per thread.
  std::thread::id thread_ = std::this_thread::get_id();
  // Asked to end: the server is left to finish and exit, and no request goes out.
  bool ending_ = false;
  std::chrono::steady_clock::time_point end_deadline_;
  CEngineServerProcess server_;
  uint32_t timeout_ms_;
  std::unique_ptr<CFdPipeWriter> writer_;
  std::unique_ptr<CFdPipeReader> reader_;
  std::unique_ptr<CSunJavaConsole> console_;
  CCursorSetWin cursor_set_;
  platform::window::WindowId control_window_ = 0;
  int window_connection_ = -1;  // this side's end until the window is lent
  platform::window::WindowId lent_window_ = 0;
  int32_t mouse_x_ = 0;
  int32_t mouse_y_ = 0;
  uint8_t buttons_ = 0;
  bool mouse_moved_ = false;
  std::optional<std::string> object_url_;
  int64_t object_credit_ = 0;
  int64_t object_in_flight_ = 0;
  std::function<void()> room_notice_;
  // Carries the room wait's time-out; made on the control's thread when first needed.
  platform::window::WindowId room_window_ = 0;
  // The server's player runs on real time: a manual clock must leave it that time.
  CRealTimePlayerMark real_time_;
};

}  // namespace plenar
