/*
 * Plays a video file through a media graph, either in a window under the host's parent or off
 * screen, where a grabber's frames are copied into a host image. Opening tears down what was open,
 * builds a graph, renders the path into it and ends in the stopped state; play and pause change
 * the state only if the graph agrees. ServiceMovie has to be called regularly: it drains the
 * graph's events, which loop or stop the video at its end, and then fetches the newest frame. The
 * grabber and the other facets are reached through the graph and must not be used after it.
 */
#include "xtras/vidarro/dshow_video.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/clock.h"
#include "platform/window/backend.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "xtras/vidarro/video_props.h"

namespace vidarro {
namespace {

namespace pm = platform::media;
namespace pw = platform::window;

using platform::base::LoadLE32;

constexpr uint32_t kTimerId = 1;
constexpr uint32_t kTimerMs = 100;
constexpr uint32_t kFirstMouseMessage = 0x0200;  // WM_MOUSEMOVE
constexpr uint32_t kLastMouseMessage = 0x0206;   // WM_RBUTTONDBLCLK
// How long closing waits for a state change in progress.
constexpr uint32_t kCloseWaitMs = 2000;

// Guards the options below, which SetGraphOptions writes and NewGraph reads; hold it around each
// use of ChosenOptions().
std::mutex options_mutex;
// Allocated once and never destroyed, so no exit-time destructor can run while another static
// still uses it.
std::optional<pm::VideoGraphOptions>& ChosenOptions() {
  static auto& chosen = *new std::optional<pm::VideoGraphOptions>;
  return chosen;
}

// Cuts toward zero: 1.9996 s becomes 1999 ms. Times must stay below about 2,147,483 s to fit.
int32_t TruncatedMs(double seconds) { return static_cast<int32_t>(seconds * 1000.0); }

// The bitmap header inside the grabber's VideoInfo block; false when there is none.
bool ReadFrameHeader(pm::GrabberFacet* grabber, MoaBitmapInfoHeader* header) {
  const std::vector<uint8_t> format = grabber->ConnectedFormat();
  if (format.size() < pm::GrabberFacet::kFormatBlockSize) return false;
  const size_t at = pm::GrabberFacet::kBitmapHeaderOffset;
  // Read byte by byte at fixed little-endian offsets, so neither the block's alignment nor the
  // machine's byte order matters.
  header->biSize = LoadLE32(format.data() + at);
  header->biWidth = static_cast<int32_t>(LoadLE32(format.data() + at + 4));
  // Signed because a bitmap with its rows stored top-down has a negative height; GetImage takes
  // the absolute value for its sizes.
  header->biHeight = static_cast<int32_t>(LoadLE32(format.data() + at + 8));
  header->biPlanes = static_cast<uint16_t>(format[at + 12] | format[at + 13] << 8);
  header->biBitCount = static_cast<uint16_t>(format[at + 14] | format[at + 15] << 8);
  header->biCompression = LoadLE32(format.data() + at + 16);
  header->biSizeImage = LoadLE32(format.data() + at + 20);
  header->biXPelsPerMeter = static_cast<int32_t>(LoadLE32(format.data() + at + 24));
  header->biYPelsPerMeter = static_cast<int32_t>(LoadLE32(format.data() + at + 28));
  header->biClrUsed = LoadLE32(format.data() + at + 32);
  header->biClrImportant = LoadLE32(format.data() + at + 36);
  return true;
}

// Packs a point as mouse messages carry it, y in the high word and x in the low one. The masks
// keep a negative x from spilling into y: (5, -1) gives 0xffff0005.
int64_t PackPoint(int32_t x, int32_t y) {
  return static_cast<int64_t>((static_cast<uint32_t>(y) & 0xffff) << 16 |
                              (static_cast<uint32_t>(x) & 0xffff));
}

}  // namespace

// The "vidarro_class" procedure: yields on the timer, passes the mouse on to the parent in
// the parent's coordinates.
int64_t DShowVideo::WindowProc(uint32_t window, int16_t sleep_ms, uint32_t message,
                               uint64_t wparam, int64_t lparam) {
  if (message == pw::kWmTimer) {
    // Manual time is handed out by the test driving it: there is nothing to yield to.
    if (sleep_ms > 0 && !platform::base::ManualClockActive())
      std::this_thread::sleep_for(std::chrono::milliseconds(ClampCpuboost(sleep_ms)));
    return 0;
  }
  // Moves and the left and right buttons are in this range; the middle button and the wheel lie
  // above it and get the default handling.
  if (message >= kFirstMouseMessage && message <= kLastMouseMessage) {
    // Going through int16_t restores the sign: 0xfffb is -5, a point left of the window, not
    // 65531.
    const int32_t x = static_cast<int16_t>(lparam & 0xffff);
    const int32_t y = static_cast<int16_t>((lparam >> 16) & 0xffff);
    // A native parent is not a window of this window system, so its rectangle can't be asked for;
    // the offset kept by OnOpenDocument and SetRect is used instead.
    if (native_parent_) {
      pw::PostToNativeParent(parent_, message, wparam, PackPoint(x + x_, y + y_));
      return 0;
    }
    const auto parent = static_cast<pw::WindowId>(parent_);
    pw::Rect own, outer;
    // Both rectangles are in screen coordinates, so their difference is the window's offset in the
    // parent: x 5 with lefts 120 and 100 arrives as 25. If either is unavailable the message is
    // dropped.
    if (pw::GetWindowRect(window, &own) && pw::GetWindowRect(parent, &outer))
      pw::PostMessage(parent, message, wparam,
                      PackPoint(x + own.left - outer.left, y + own.top - outer.top));
    return 0;
  }
  return pw::DefWindowProc(window, message, wparam, lparam);
}

namespace {

}  // namespace

// Keeps a copy, so the caller's options may go away; null returns to the defaults. Videos already
// open keep their graph.
void DShowVideo::SetGraphOptions(const pm::VideoGraphOptions* options) {
  std::lock_guard lock(options_mutex);
  if (options)
    ChosenOptions() = *options;
  else
    ChosenOptions().reset();
}

DShowVideo::DShowVideo() = default;

// The window's procedure holds a pointer to this object, so the window has to be destroyed before
// the object is.
DShowVideo::~DShowVideo() { DeleteContents(); }

std::unique_ptr<pm::VideoGraph> DShowVideo::NewGraph(bool grabber, bool scan_only) const {
  pm::VideoGraphOptions options;
  {
    std::lock_guard lock(options_mutex);
    if (ChosenOptions()) {
      options = *ChosenOptions();
    } else {
      // A headless host runs on the manual clock: silent, and paced by it.
      options.manual_clock = platform::base::ManualClockActive();
      options.audio_sink = options.manual_clock ? pm::AudioSink::kFake : pm::AudioSink::kAuto;
    }
  }
  // Set last, so that chosen options can't override what the way of opening needs. The lock is
  // released by now and isn't held while the graph is built.
  options.grabber = grabber;
  options.scan_only = scan_only;
  return pm::VideoGraph::Create(options);
}

// May be called in any state, also twice: each part is checked before it is released. Both ways of
// opening start here.
void DShowVideo::DeleteContents() {
  if (graph_) {
    // The video's window is hidden and detached from the host's window before the graph that owns
    // it goes away.
    if (pm::WindowFacet* w = graph_->Window()) {
      w->SetWindowState(pm::kSwHide);
      w->SetOwner(0);
    }
    // The wait lets a state change in progress finish, but its outcome isn't looked at: after
    // kCloseWaitMs the graph is stopped regardless.
    if (state == kVideoRunning || state == kVideoPaused) {
      graph_->Pause();
      pm::GraphState settled;
      graph_->GetState(kCloseWaitMs, &settled);
      graph_->Stop();
      state = kVideoStopped;
    }
    grabber_ = nullptr;
    graph_.reset();
  }
  grabber_ = nullptr;
  // Comes after the graph, whose video window drains its messages into this one.
  if (window_ != 0) {
    pw::KillTimer(window_, timer_);
    pw::DestroyWindow(window_);
  }
  window_ = timer_ = parent_ = 0;
  image_buffer_.reset();
  state = kVideoClosed;
}

bool DShowVideo::OnOpenDocument(const char* path, MoaNativeWindow parent, void*, int16_t x, int16_t y,
                                int16_t width, int16_t height, int16_t sleep_ms,
                                uint8_t direct_to_stage, IMoaCallback* callback) {
  DeleteContents();
  graph_ = NewGraph(direct_to_stage == 0, false);
  // Both have to be in the graph before RenderFile, which makes the connections.
  graph_->AddMpegVideoDecoder();
  graph_->AddMpeg1Splitter();
  if (!path || !graph_->RenderFile(path)) return false;
  // Set before the test below, since CanImageOffscreen only looks at this pointer. If the graph
  // has no grabber, the video falls through to the windowed path.
  grabber_ = direct_to_stage == 0 ? graph_->Grabber() : nullptr;
  pm::WindowFacet* facet = graph_->Window();
  if (direct_to_stage == 0 && CanImageOffscreen()) {
    image_buffer_ = std::make_unique<ImageBuffer>(callback);
    if (facet) {
      facet->SetWindowState(pm::kSwHide);
      facet->SetAutoShow(false);
    }
    state = kVideoStopped;
    return true;
  }
  parent_ = parent;
  x_ = x;
  y_ = y;
  // The range is tested first because the cast would otherwise cut a large handle down to some
  // other window's id: 0x100000007 would pass as window 7.
  native_parent_ = !(parent <= UINT32_MAX && pw::IsWindow(static_cast<pw::WindowId>(parent)));
  if (parent == 0)
    window_ = 0;
  else if (native_parent_)
    window_ = pw::CreateWindowInParent(parent, x, y, width, height);
  else
    window_ = pw::CreateChildWindow(static_cast<pw::WindowId>(parent), x, y, width, height);
  if (window_ != 0) {
    // Not visible: it only receives what the video's window drains into it.
    pw::ShowWindow(window_, false);
    pw::SetInputTransparent(window_, true);
    // sleep_ms is captured by value, so a changed setting takes effect only when the video is
    // opened again.
    pw::SetWindowProc(window_, pw::MakeWndProc([this, sleep_ms](pw::WindowId w, uint32_t m,
                                                               uint64_t wp, int64_t lp) {
                        return WindowProc(w, sleep_ms, m, wp, lp);
                      }));
    timer_ = pw::SetTimer(window_, kTimerId, kTimerMs);
  }
  if (facet) {
    // All of this happens while the video is hidden, and with auto show off playing doesn't reveal
    // it: only ShowWindow does.
    facet->SetOwner(parent);
    facet->SetWindowStyle(pm::kWsChild);
    facet->SetWindowState(pm::kSwHide);
    facet->SetMessageDrain(window_);
    facet->SetWindowPosition(x, y, width, height);
    facet->SetAutoShow(false);
  }
  state = kVideoStopped;
  return true;
}

bool DShowVideo::OnOpenToScan(const char* path) {
  DeleteContents();
  graph_ = NewGraph(false, true);
  if (!path || !graph_->RenderFile(path)) return false;
  state = kVideoStopped;
  return true;
}

void DShowVideo::MediaPlay() {
  if (!Open() || (state != kVideoStopped && state != kVideoPaused)) return;
  // Playing at the end starts over. Both times are whole milliseconds, so 9.9996 s of 9.9999 s
  // already counts as the end.
  if (GetCurrentStreamTime() == GetDuration()) graph_->SetCurrentPosition(0);
  if (graph_->Run()) state = kVideoRunning;
}

void DShowVideo::MediaPause() {
  // A stopped video may be paused too, which Step relies on.
  if (!Open() || (state != kVideoRunning && state != kVideoStopped)) return;
  if (graph_->Pause()) state = kVideoPaused;
}

void DShowVideo::MediaStop() {
  if (!graph_) return;
  // Only a segment that holds frames starts again: one at or past the end would be
  // sought back to the end at every end, for ever.
  const double duration_s = graph_->Duration();
  // A stop time past the file's end is cut to the duration: with a 10 s file, a stop time of 20 s
  // and a start of 12 s, the end is 10 s and the video stops instead of looping.
  const double end_s =
      duration_s > 0 ? std::min(graph_->StopTime(), duration_s) : graph_->StopTime();
  // With loop at 1 this restarts the segment rather than stopping, whoever calls it. The cue index
  // goes back to 0 because the cues will be passed again.
  if (loop == 1 && segment_start * 0.001 < end_s) {
    graph_->Pause();
    next_cue = 0;
    graph_->SetCurrentPosition(segment_start * 0.001);
    graph_->Run();
    state = kVideoRunning;
  } else {
    graph_->Pause();
    graph_->StopWhenReady();
    state = kVideoStopped;
  }
}

// Unlike MediaStop this ignores loop, so an aborted video isn't started again.
void DShowVideo::OnAbortStop() {
  if (graph_ && graph_->Stop()) state = kVideoStopped;
}

void DShowVideo::Step(int direction) {
  if (!Open()) return;
  // Paused first, so that playback doesn't run on from the new position. At 0.04 s a frame, a step
  // back from 2.00 s seeks to 1.96 s.
  MediaPause();
  double p = graph_->CurrentPosition();
  if (pm::VideoFacet* video = graph_->Video()) p += direction * video->AverageFrameTime();
  graph_->SetCurrentPosition(p);
}

void DShowVideo::SetRect(int16_t x, int16_t y, int16_t width, int16_t height) {
  if (!Open()) return;
  if (pm::WindowFacet* facet = graph_->Window()) facet->SetWindowPosition(x, y, width, height);
  x_ = x;
  y_ = y;
  if (window_ == 0) return;
  if (native_parent_) {
    pw::PlaceInParent(window_, x, y, width, height);
    return;
  }
  // MoveWindow takes screen coordinates, while x and y are relative to the parent's client area.
  int32_t sx = x, sy = y;
  pw::ClientToScreen(static_cast<pw::WindowId>(parent_), &sx, &sy);
  pw::MoveWindow(window_, sx, sy);
  pw::ResizeWindow(window_, width, height);
}

void DShowVideo::SetRate(double rate) {
  if (Open()) graph_->SetRate(rate);
}

double DShowVideo::GetRate() { return Open() ? graph_->Rate() : 0.0; }

void DShowVideo::HideCursor() {
  if (!Open()) return;
  if (pm::WindowFacet* facet = graph_->Window()) facet->HideCursor(true);
}

void DShowVideo::ShowCursor() {
  if (!Open()) return;
  if (pm::WindowFacet* facet = graph_->Window()) facet->HideCursor(false);
}

void DShowVideo::ShowWindow() {
  // With a grabber the picture goes to the image buffer, so the video's window stays hidden.
  if (!Open() || grabber_) return;
  if (pm::WindowFacet* facet = graph_->Window()) facet->SetVisible(true);
}

void DShowVideo::HideWindow() {
  if (!Open() || grabber_) return;
  if (pm::WindowFacet* facet = graph_->Window()) facet->SetVisible(false);
}

void DShowVideo::SetFullScreen() {
  if (!Open()) return;
  if (pm::WindowFacet* facet = graph_->Window()) facet->SetFullScreenMode(true);
}

void DShowVideo::RemoveFullScreen() {
  if (!Open()) return;
  if (pm::WindowFacet* facet = graph_->Window()) facet->SetFullScreenMode(false);
}

int32_t DShowVideo::GetCurrentStreamTime() {
  return Open() ? TruncatedMs(graph_->CurrentPosition()) : 0;
}

void DShowVideo::SetCurrentStreamTime(int32_t ms) {
  if (Open()) graph_->SetCurrentPosition(ms * 0.001);
}

void DShowVideo::SetEndTime(int32_t ms) {
  if (Open()) graph_->SetStopTime(ms * 0.001);
}

void DShowVideo::SetActiveSegment(int32_t start_ms, int32_t end_ms) {
  if (Open()) {
    SetCurrentStreamTime(start_ms);
    SetEndTime(end_ms);
  }
  // Remembered even when nothing is open; MediaStop seeks to segment_start when it loops.
  segment_end = end_ms;
  segment_start = start_ms;
}

int32_t DShowVideo::GetDuration() { return Open() ? TruncatedMs(graph_->Duration()) : 0; }

int32_t DShowVideo::GetVideoWidth() {
  pm::VideoFacet* video = graph_ ? graph_->Video() : nullptr;
  return video ? video->Width() : 0;
}

int32_t DShowVideo::GetVideoHeight() {
  pm::VideoFacet* video = graph_ ? graph_->Video() : nullptr;
  return video ? video->Height() : 0;
}

int16_t DShowVideo::GetVolume() {
  pm::AudioFacet* audio = Open() ? graph_->Audio() : nullptr;
  if (!audio) return 255;
  // The facet counts in hundredths of a decibel. This inverts SetVolume with the same natural
  // logarithm, so the two must change together: 128 is stored as -1378 and reads back as 128.
  const double level = audio->Volume() * 0.01;
  if (!(level > -99.9)) return 0;
  return static_cast<int16_t>(255 * std::exp(level * 0.05));
}

void DShowVideo::SetVolume(int16_t volume) {
  pm::AudioFacet* audio = Open() ? graph_->Audio() : nullptr;
  if (!audio) return;
  double db = -100;
  // 0 and 1 both stay at the floor of -100: the formula would put 1 at about -110.8, while 2 gives
  // about -97.
  if (volume > 1) db = 20 * std::log(static_cast<double>(static_cast<float>(volume) / 255.0f));
  // Above 255 the level is positive, which the graph refuses like DirectShow.
  audio->SetVolume(static_cast<int32_t>(100 * db));
}

int32_t DShowVideo::GetBalance() {
  pm::AudioFacet* audio = Open() ? graph_->Audio() : nullptr;
  // Hundredths here as well; the division cuts toward zero, so -250 reads as -2.
  return audio ? audio->Balance() / 100 : 0;
}

void DShowVideo::SetBalance(int16_t balance) {
  pm::AudioFacet* audio = Open() ? graph_->Audio() : nullptr;
  if (audio) audio->SetBalance(balance * 100);
}

bool DShowVideo::SystemCanImageOffScreen() { return pm::SystemCanGrab(); }

void DShowVideo::ServiceMovie() {
  if (Open()) {
    int32_t code = 0;
    // The timeout of 0 means it takes only the events already queued and never blocks the host.
    while (graph_ && graph_->GetEvent(&code, 0)) {
      if (code == pm::kEcComplete)
        MediaStop();
      else if (code == pm::kEcErrorAbort || code == pm::kEcUserAbort)
        OnAbortStop();
    }
    if (pm::WindowFacet* facet = graph_->Window()) facet->Repaint();
  }
  UpdateOffscreenBuffer();
}

void DShowVideo::UpdateOffscreenBuffer() {
  if (!image_buffer_ || !grabber_) return;
  MoaBitmapInfoHeader header;
  if (!ReadFrameHeader(grabber_, &header)) return;
  size_t size = 0;
  // Asked with no buffer, the grabber only reports the size; a failure or 0 means there is no
  // frame yet, and the image stays as it was.
  if (!grabber_->GetCurrentBuffer(&size, nullptr) || size == 0) return;
  if (image_buffer_->FitsFrame(header, size)) {
    // Straight into the memory the host image wraps: it shows the frame without a rebuild.
    size_t copied = image_buffer_->bits_size();
    grabber_->GetCurrentBuffer(&copied, image_buffer_->bits());
    return;
  }
  // The present image can't take this frame, so it goes through a temporary from which PutFrame
  // sets the image up.
  std::vector<uint8_t> frame(size);
  if (!grabber_->GetCurrentBuffer(&size, frame.data())) return;
  image_buffer_->PutFrame(header, frame.data(), size);
}

MoaError DShowVideo::GetImage(IMoaMmImage* images, MoaMmValue* image) {
  MoaBitmapInfoHeader header;
  if (!grabber_ || !images || !ReadFrameHeader(grabber_, &header)) return 1;
  MoaError err = images->NewImage(header.biWidth, header.biHeight, header.biBitCount, 0, 0, image);
  if (err != kMoaErr_NoErr) return err;
  void* pixels = nullptr;
  err = images->LockPixels(*image, &pixels);
  if (err != kMoaErr_NoErr) return err;
  // The image holds rows of its own width and depth, padded to 4 bytes: no more is copied.
  const size_t stride = (static_cast<size_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
  // For 321 pixels of 24 bits the stride is 964 bytes, 963 rounded up to a multiple of 4.
  size_t size = stride * static_cast<size_t>(std::abs(header.biHeight));
  // This query replaces size with the frame's own size, so it is limited to the image's size again
  // before the copy.
  if (pixels && grabber_->GetCurrentBuffer(&size, nullptr)) {
    size = std::min(size, stride * static_cast<size_t>(std::abs(header.biHeight)));
    grabber_->GetCurrentBuffer(&size, static_cast<uint8_t*>(pixels));
  }
  // Reached whether or not a frame was copied, so the lock is always paired.
  images->UnlockPixels(*image);
  return kMoaErr_NoErr;
}

}  // namespace vidarro
