// The properties dialog's preview: the video object itself, in the dialog's window.
#include "xtras/vidarro/dialog_preview.h"
#include "xtras/vidarro/dshow_video.h"

namespace vidarro {
namespace {

// Adapts the dialog's PreviewVideo calls to a DShowVideo it owns by value, so destroying the
// preview also closes the graph and its window.
class DShowPreview final : public PreviewVideo {
 public:
  // Place and size are narrowed to 16 bits, the width the video object takes, so they have to stay
  // within -32768 to 32767. The unnamed number after the parent is ignored.
  bool OnOpenDocument(const char* path, platform::window::WindowId parent, int32_t, int32_t x,
                      int32_t y, int32_t w, int32_t h, int16_t sleep_ms,
                      uint8_t direct_to_stage) override {
    // The dialog's preview has no host images to make: no callback.
    return video_.OnOpenDocument(path, parent, nullptr, static_cast<int16_t>(x),
                                 static_cast<int16_t>(y), static_cast<int16_t>(w),
                                 static_cast<int16_t>(h), sleep_ms, direct_to_stage, nullptr);
  }
  bool OnOpenToScan(const char* path) override { return video_.OnOpenToScan(path); }
  // Only sets the field. MediaStop reads it when the end of the video is serviced, so a change
  // made during play counts from the next end on.
  void SetLoop(int16_t loop) override { video_.loop = loop; }
  int16_t GetState() const override { return video_.state; }
  void MediaPlay() override { video_.MediaPlay(); }
  void MediaPause() override { video_.MediaPause(); }
  void MediaStepBack() override { video_.MediaStepBack(); }
  void MediaStepFwd() override { video_.MediaStepFwd(); }
  void ShowWindow() override { video_.ShowWindow(); }
  void SetActiveSegment(int32_t start_ms, int32_t end_ms) override {
    video_.SetActiveSegment(start_ms, end_ms);
  }
  void SetRate(double rate) override { video_.SetRate(rate); }
  void SetVolume(int16_t volume) override { video_.SetVolume(volume); }
  void SetBalance(int16_t balance) override { video_.SetBalance(balance); }
  int32_t GetCurrentStreamTime() override { return video_.GetCurrentStreamTime(); }
  void SetCurrentStreamTime(int32_t ms) override { video_.SetCurrentStreamTime(ms); }
  int32_t GetDuration() override { return video_.GetDuration(); }
  int32_t GetVideoWidth() override { return video_.GetVideoWidth(); }
  int32_t GetVideoHeight() override { return video_.GetVideoHeight(); }
  // The end of the video is noticed only in here: without regular calls it neither loops nor
  // leaves the running state.
  void ServiceMovie() override { video_.ServiceMovie(); }

 private:
  DShowVideo video_;
};

}  // namespace

// Has to run before the dialog asks for a preview. The maker captures nothing and returns a new,
// closed preview each time.
void InstallVideoPreview() {
  SetPreviewMaker([] { return std::make_unique<DShowPreview>(); });
}

}  // namespace vidarro
