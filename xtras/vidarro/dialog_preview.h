// What the video properties dialog needs of its preview: the video object's operations it
// calls, in the video object's units (milliseconds, the host's volume 0-255 and balance
// -100..100). The dialog makes its preview through the maker installed here; without one
// (or when the maker makes nothing) the preview stays closed: its time reads 0 and the
// transport draws but does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/window/window_system.h"

namespace vidarro {

class PreviewVideo {
 public:
  // The states of a video: closed (no file), failed, stopped, paused, running.
  enum State : int16_t { kClosed = 0, kFailed = 1, kStopped = 2, kPaused = 3, kRunning = 4 };

  virtual ~PreviewVideo() = default;
  // Opens the file to play in a window of its own at (x, y) of parent, w x h, direct to
  // the parent when direct_to_stage is 1; extra is handed through unread. True on success.
  virtual bool OnOpenDocument(const char* path, platform::window::WindowId parent, int32_t extra,
                              int32_t x, int32_t y, int32_t w, int32_t h, int16_t sleep_ms,
                              uint8_t direct_to_stage) = 0;
  // Opens the file only to read its duration and size; true on success.
  virtual bool OnOpenToScan(const char* path) = 0;
  // Whether the end of the media starts the segment again; set before opening.
  virtual void SetLoop(int16_t loop) = 0;
  virtual int16_t GetState() const = 0;
  virtual void MediaPlay() = 0;
  virtual void MediaPause() = 0;
  virtual void MediaStepBack() = 0;
  virtual void MediaStepFwd() = 0;
  virtual void ShowWindow() = 0;
  virtual void SetActiveSegment(int32_t start_ms, int32_t end_ms) = 0;
  virtual void SetRate(double rate) = 0;
  virtual void SetVolume(int16_t volume) = 0;
  virtual void SetBalance(int16_t balance) = 0;
  virtual int32_t GetCurrentStreamTime() = 0;
  virtual void SetCurrentStreamTime(int32_t ms) = 0;
  virtual int32_t GetDuration() = 0;
  virtual int32_t GetVideoWidth() = 0;
  virtual int32_t GetVideoHeight() = 0;
  // Runs the video's pending events (end of media, loops) and refreshes its picture.
  virtual void ServiceMovie() = 0;
};

using PreviewMaker = std::function<std::unique_ptr<PreviewVideo>()>;
// Installs the maker of the dialog's previews (null: none); returns the one before.
PreviewMaker SetPreviewMaker(PreviewMaker maker);
std::unique_ptr<PreviewVideo> MakePreview();
// Installs previews played by the video object, as the library runs them.
void InstallVideoPreview();

}  // namespace vidarro
