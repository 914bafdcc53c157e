// The video object over platform/media's video graph, which keeps DirectShow's units and
// codes. Its "vidarro_class" window sits hidden under the video's own window: the video
// window drains the mouse into it, and it forwards each message to the parent translated
// into the parent's client coordinates; its 100 ms timer yields the host's thread for the
// member's cpuboost milliseconds.
#pragma once

#include <memory>

#include "platform/media/video_graph.h"
#include "xtras/vidarro/video_object.h"

namespace vidarro {

class DShowVideo final : public VideoObject {
 public:
  DShowVideo();
  ~DShowVideo() override;
  DShowVideo(const DShowVideo&) = delete;
  DShowVideo& operator=(const DShowVideo&) = delete;

  void DeleteContents() override;
  void MediaPlay() override;
  void MediaPause() override;
  void MediaStop() override;
  void MediaStepBack() override { Step(-1); }
  void MediaStepFwd() override { Step(1); }
  void SetRect(int16_t x, int16_t y, int16_t width, int16_t height) override;
  void SetRate(double rate) override;
  double GetRate() override;
  void HideCursor() override;
  void ShowCursor() override;
  void HideWindow() override;
  void ShowWindow() override;
  int32_t GetCurrentStreamTime() override;
  void SetCurrentStreamTime(int32_t ms) override;
  int32_t GetVideoHeight() override;
  int32_t GetVideoWidth() override;
  int32_t GetDuration() override;
  int16_t GetVolume() override;
  void SetVolume(int16_t volume) override;
  int32_t GetBalance() override;
  void SetBalance(int16_t balance) override;
  void SetEndTime(int32_t ms) override;
  void SetActiveSegment(int32_t start_ms, int32_t end_ms) override;
  void SetFullScreen() override;
  void RemoveFullScreen() override;
  bool OnOpenToScan(const char* path) override;
  void ServiceMovie() override;
  MoaError GetImage(IMoaMmImage* images, MoaMmValue* image) override;
  bool CanImageOffscreen() override { return grabber_ != nullptr; }
  bool SystemCanImageOffScreen() override;
  bool OnOpenDocument(const char* path, MoaNativeWindow parent, void* unused, int16_t x, int16_t y,
                      int16_t width, int16_t height, int16_t sleep_ms, uint8_t direct_to_stage,
                      IMoaCallback* callback) override;
  void OnAbortStop() override;

  // Copies the grabber's newest frame into the image buffer (off screen only).
  void UpdateOffscreenBuffer();

  // The host image of the current frame; null on screen or before the first frame.
  ImageBuffer* image_buffer() const override { return image_buffer_.get(); }
  // The "vidarro_class" window (0 off screen or closed) and the graph (null when closed).
  uint32_t window() const { return window_; }
  platform::media::VideoGraph* graph() const { return graph_.get(); }

  // Graph options for every video made after this call: tests and benchmarks pick the
  // clock and pacing; by default they follow the host (the manual clock when one runs).
  static void SetGraphOptions(const platform::media::VideoGraphOptions* options);

 private:
  void Step(int direction);
  int64_t WindowProc(uint32_t window, int16_t sleep_ms, uint32_t message, uint64_t wparam,
                     int64_t lparam);
  bool Open() const { return IsOpen() && graph_ != nullptr; }
  std::unique_ptr<platform::media::VideoGraph> NewGraph(bool grabber, bool scan_only) const;

  std::unique_ptr<ImageBuffer> image_buffer_;
  std::unique_ptr<platform::media::VideoGraph> graph_;
  platform::media::GrabberFacet* grabber_ = nullptr;
  uint32_t window_ = 0;
  uint32_t timer_ = 0;
  MoaNativeWindow parent_ = 0;
  bool native_parent_ = false;  // parent_ is a host's socket or virtual parent
  int32_t x_ = 0, y_ = 0;      // the window's place in the parent
};

}  // namespace vidarro
