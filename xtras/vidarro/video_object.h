// One video file driven by the sprite, its control strip, the properties dialog and the
// member's file scan, in the host's units: milliseconds, a 0-255 volume, a -100..100
// balance, rectangles as x, y, width, height. Everything runs on the host's thread.
#pragma once

#include <cstdint>

#include "platform/moa/moa_interfaces.h"
#include "xtras/vidarro/image_buffer.h"

namespace vidarro {

// Playback states. Failed is set only by the sprite when its file would not open; every
// operation treats a failed video as not open.
inline constexpr int16_t kVideoClosed = 0;
inline constexpr int16_t kVideoFailed = 1;
inline constexpr int16_t kVideoStopped = 2;
inline constexpr int16_t kVideoPaused = 3;
inline constexpr int16_t kVideoRunning = 4;

class VideoObject {
 public:
  virtual void DeleteContents() = 0;
  virtual void MediaPlay() = 0;
  virtual void MediaPause() = 0;
  // The end-of-media action: with loop, back to the segment start and running; otherwise
  // paused at the end, stopped.
  virtual void MediaStop() = 0;
  virtual void MediaStepBack() = 0;
  virtual void MediaStepFwd() = 0;
  virtual void SetRect(int16_t x, int16_t y, int16_t width, int16_t height) = 0;
  virtual void SetRate(double rate) = 0;
  // 1.0 is normal speed; 0.0 when not open.
  virtual double GetRate() = 0;
  virtual void HideCursor() = 0;
  virtual void ShowCursor() = 0;
  virtual void HideWindow() = 0;
  virtual void ShowWindow() = 0;
  // Milliseconds, truncated.
  virtual int32_t GetCurrentStreamTime() = 0;
  virtual void SetCurrentStreamTime(int32_t ms) = 0;
  virtual int32_t GetVideoHeight() = 0;
  virtual int32_t GetVideoWidth() = 0;
  virtual int32_t GetDuration() = 0;
  // 0-255; 255 when not open or without sound.
  virtual int16_t GetVolume() = 0;
  virtual void SetVolume(int16_t volume) = 0;
  virtual int32_t GetBalance() = 0;
  virtual void SetBalance(int16_t balance) = 0;
  virtual void SetEndTime(int32_t ms) = 0;
  // Keeps the segment in every state; when open also goes to its start and ends at its end.
  virtual void SetActiveSegment(int32_t start_ms, int32_t end_ms) = 0;
  virtual void SetFullScreen() = 0;
  virtual void RemoveFullScreen() = 0;
  // Opens the file only to read its duration and size; false when it cannot be opened.
  virtual bool OnOpenToScan(const char* path) = 0;
  // Pumps the graph's events (end of media, errors) and refreshes the off-screen frame.
  virtual void ServiceMovie() = 0;
  // A new host image of the current frame into *image: 0, the host's error, or 1 when no
  // frame can be taken.
  virtual MoaError GetImage(IMoaMmImage* images, MoaMmValue* image) = 0;
  virtual bool CanImageOffscreen() = 0;
  // Whether this system can grab frames at all; usable on a closed object.
  virtual bool SystemCanImageOffScreen() = 0;
  // Opens the file for playback, paused at its start and hidden. Direct to stage (or
  // without a grabber): in a window of `parent` at x, y, width, height; otherwise off
  // screen into the image buffer. The parent is a window of platform/window or a native
  // parent the host handed over. False when the file cannot be played.
  virtual bool OnOpenDocument(const char* path, MoaNativeWindow parent, void* unused, int16_t x,
                              int16_t y, int16_t width, int16_t height, int16_t sleep_ms,
                              uint8_t direct_to_stage, IMoaCallback* callback) = 0;
  virtual ~VideoObject() = default;
  virtual void OnAbortStop() = 0;
  // The host image of the current frame; null on screen or when closed.
  virtual ImageBuffer* image_buffer() const { return nullptr; }

  int16_t state = kVideoClosed;
  int32_t segment_end = 0;    // ms
  int32_t segment_start = 0;  // ms; a loop restarts here
  int16_t loop = 0;           // 1: the end of the media restarts at the segment start
  // The next cue point to fire: the owner's count of cue points passed.
  int32_t next_cue = 0;

  bool IsOpen() const { return state != kVideoClosed && state != kVideoFailed; }
};

}  // namespace vidarro
