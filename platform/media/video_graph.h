// The video graph: a file opened for playback with the units and codes the video object
// works in (seconds as double, events as EC_* codes, frames as bottom-up RGB32 behind a
// VideoInfo format block). It runs on GStreamer: video goes through videoconvert to BGRx
// into an app sink that keeps the last frame, audio to the chosen audio sink. No GStreamer
// type appears here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/gstreamer_backend.h"

namespace platform::media {

// Event codes handed out by VideoGraph::GetEvent.
constexpr int32_t kEcComplete = 1;    // the end of the media or the stop time was reached
constexpr int32_t kEcErrorAbort = 2;  // playback stopped on an error
constexpr int32_t kEcUserAbort = 3;   // the user closed the playback

// Graph states as GetState reports them.
enum class GraphState : int32_t { kStopped = 0, kPaused = 1, kRunning = 2 };

struct VideoGraphOptions {
  AudioSink audio_sink = AudioSink::kFake;
  // false runs unpaced: frames are taken as fast as they decode (benchmarks, quick ends).
  bool sync = true;
  // Every seek takes the path for demuxers that land after the target: from earlier,
  // decoding forward frame by frame (for checking that path on files that never need it).
  bool always_decode_forward = false;
  // Runs on a test clock that follows platform/base's ManualClock, which must exist when
  // the file is rendered: each Set or Advance releases the sinks up to the new time and
  // returns once each waits for a later time or has ended (bounded). Headless, for tests.
  bool manual_clock = false;
  // Offers the grabber facet (when the system can grab); the window facet is there anyway.
  bool grabber = true;
  // Opens files only to read their facts (duration, size, frame time, streams): a graph
  // without sinks that never plays. Every playback call fails; the facets answer sizes.
  bool scan_only = false;
  // Measures the sound reaching the audio sink with GStreamer's level element, every
  // 50 ms of media; VideoGraph::AudioLevels reads the latest measure. For tests.
  bool measure_audio = false;
  // Tests: runs on a sink's streaming thread when the end of its stream reaches it, before
  // the sink waits for the end's time and reports it (a place to hold the sink there).
  std::function<void()> on_sink_end = nullptr;
};

// One measure of the sound reaching the audio sink: per channel, in dB of full scale.
struct AudioLevels {
  std::vector<double> rms;
  std::vector<double> peak;
};

// Loudness and balance of the audio stream, in hundredths of a decibel.
class AudioFacet {
 public:
  static constexpr int32_t kSilence = -10000;
  virtual ~AudioFacet() = default;
  // kSilence (silence) to 0 (full); false for anything outside.
  virtual bool SetVolume(int32_t centibels) = 0;
  virtual int32_t Volume() const = 0;
  // -10000 to 10000: b > 0 lowers the left channel by b / 100 dB, b < 0 the right one by
  // -b / 100 dB; either end silences that channel. False outside.
  virtual bool SetBalance(int32_t centibels) = 0;
  virtual int32_t Balance() const = 0;
};

// Size and frame rate of the video stream.
class VideoFacet {
 public:
  virtual ~VideoFacet() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Seconds per frame; 0 when the stream gives no frame rate.
  virtual double AverageFrameTime() const = 0;
};

// The last frame shown, as RGB32.
class GrabberFacet {
 public:
  // VideoInfo: source and target rectangles (4 x i32 each), bit rate, error rate (u32 each),
  // average frame time (i64, 100 ns units), then the bitmap header at this offset.
  static constexpr size_t kBitmapHeaderOffset = 48;
  static constexpr size_t kFormatBlockSize = kBitmapHeaderOffset + 40;

  virtual ~GrabberFacet() = default;
  // The connected media type's format block, little-endian, kFormatBlockSize bytes; the
  // bitmap header holds 40, width, +height, 1 plane, 32 bits, BI_RGB (0), width*height*4.
  // Empty before a file is rendered.
  virtual std::vector<uint8_t> ConnectedFormat() const = 0;
  // Copies the last frame into `buffer`, bottom row first, pixels B, G, R, 0. With a null
  // buffer only sets *size to the frame's byte size. Otherwise copies at most *size bytes
  // and sets *size to the bytes copied. False when no frame has arrived yet.
  virtual bool GetCurrentBuffer(size_t* size, uint8_t* buffer) const = 0;
  // Frames the decoder has handed on since the graph was made, shown or not: the work
  // seeks and steps cost.
  virtual uint64_t FramesDecoded() const = 0;
};

// Show commands and the window style the window facet takes.
constexpr int32_t kSwHide = 0;
constexpr int32_t kSwShow = 5;
constexpr uint32_t kWsChild = 0x40000000;

// The video shown in a window of ours on an owner window: a child of the owner, painted
// from the newest frame stretched nearest-neighbour. It lets the pointer through to the
// owner under GTK; the memory backend hands it scripted mouse input, which goes to the
// message drain as it came. Window ids are platform/window's. UI thread.
class WindowFacet {
 public:
  virtual ~WindowFacet() = default;
  // Makes the video's window (hidden) at the last position in `owner`: a window of this
  // copy of platform/window, or a native parent a host handed over (an XEmbed socket or a
  // virtual parent). 0 destroys it. False when the owner is dead or unknown.
  virtual bool SetOwner(uint64_t owner) = 0;
  virtual uint64_t Owner() const = 0;
  virtual void SetWindowStyle(uint32_t style) = 0;
  virtual uint32_t WindowStyle() const = 0;
  // kSwHide hides the window; any other command shows it.
  virtual void SetWindowState(int32_t show) = 0;
  // Mouse messages (0x200 to 0x209) that reach the video's window are posted to `drain`
  // with their parameters unchanged; 0: they are dropped.
  virtual void SetMessageDrain(uint32_t drain) = 0;
  virtual uint32_t MessageDrain() const = 0;
  // Place and size in the owner's client area.
  virtual void SetWindowPosition(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void GetWindowPosition(int32_t* x, int32_t* y, int32_t* width,
                                 int32_t* height) const = 0;
  // With auto-show the window shows itself when the graph runs.
  virtual void SetAutoShow(bool on) = 0;
  virtual bool AutoShow() const = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool Visible() const = 0;
  virtual void HideCursor(bool hide) = 0;
  virtual bool CursorHidden() const = 0;
  // Full screen covers the owner's whole client area; off, the window goes back.
  virtual void SetFullScreenMode(bool on) = 0;
  virtual bool FullScreenMode() const = 0;
  // The child window (0 without an owner).
  virtual uint32_t VideoWindow() const = 0;
  // Paints the newest frame now.
  virtual void Repaint() = 0;
};

// Whether this system can hand out frames off screen: the app sink and the converter exist
// and KVX_VIDEO_GRABBER is not "none".
bool SystemCanGrab();

class VideoGraph {
 public:
  // An empty graph; never null.
  static std::unique_ptr<VideoGraph> Create(VideoGraphOptions options = {});
  virtual ~VideoGraph() = default;

  // Opens the file and prerolls it to paused, waiting a bounded time. False when the file
  // is missing, cannot be played or does not preroll in time; the graph stays empty.
  virtual bool RenderFile(const std::string& path) = 0;

  // Each returns false when no file is rendered or the pipeline refuses the change.
  virtual bool Run() = 0;
  virtual bool Pause() = 0;
  // Stops playback and keeps the position; the graph stays prerolled for seeks.
  virtual bool Stop() = 0;
  // Stops with the graph prerolled at its position: the frame there is ready to grab.
  virtual bool StopWhenReady() = 0;
  // The state, waiting at most `timeout_ms` for a change in progress. False when the
  // change has not completed within that time (*state then holds the target state).
  virtual bool GetState(uint32_t timeout_ms, GraphState* state) = 0;

  // Seconds; 0 when unknown.
  virtual double Duration() = 0;
  virtual double CurrentPosition() = 0;
  // A flushing accurate seek carrying the rate and stop time; returns once prerolled at
  // the new place (bounded wait). Paused, the frame held is the one whose interval
  // [pts, pts + duration) holds `seconds`.
  virtual bool SetCurrentPosition(double seconds) = 0;
  // The stop time in seconds; the duration when none was set.
  virtual double StopTime() = 0;
  virtual bool SetStopTime(double seconds) = 0;

  virtual double Rate() const = 0;
  // Refuses rate <= 0. While running the change is immediate, without a flush; otherwise
  // it takes effect at the next seek.
  virtual bool SetRate(double rate) = 0;

  // The next event, waiting at most `timeout_ms` for one (0: not at all): its code, or
  // false when none came. Reaching the end or the stop time queues one kEcComplete; an
  // error queues kEcErrorAbort.
  virtual bool GetEvent(int32_t* code, uint32_t timeout_ms = 0) = 0;

  // Facets; null when the file has no such stream or frames cannot be grabbed.
  virtual AudioFacet* Audio() = 0;
  virtual VideoFacet* Video() = 0;
  virtual GrabberFacet* Grabber() = 0;
  virtual WindowFacet* Window() = 0;

  // The latest measure of the audio, taken since the last seek; false when none (or the
  // graph was not made to measure).
  virtual bool MeasuredAudio(AudioLevels* levels) const = 0;

  // Calls that awaited a state change of the stream to the end of their bound (on manual
  // time a change that waits only on time still to come is given up early instead, and
  // not counted). For tests: each is seconds of a host's thread.
  virtual uint64_t StalledWaits() const = 0;

  // The MPEG-1 splitter and video decoder. GStreamer picks its own parsers and decoders,
  // so adding them succeeds and does nothing.
  bool AddMpeg1Splitter() { return true; }
  bool AddMpegVideoDecoder() { return true; }
};

}  // namespace platform::media
