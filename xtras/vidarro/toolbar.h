// The control strip a sprite shows along its bottom 16 pixels: play/pause, the position
// slider and its handle, step back and step forward. It draws itself from the "TOOLBAR"
// bitmap into the host's graphics context and turns mouse events into calls of the
// sprite's video. Nothing is drawn while an event is handled: the next image request shows
// the new state.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/moa/moa_interfaces.h"
#include "xtras/vidarro/image_buffer.h"
#include "xtras/vidarro/toolbar_geometry.h"
#include "xtras/vidarro/video_object.h"

namespace vidarro {

// Columns of the pictures in the 152 x 16 "TOOLBAR" bitmap.
inline constexpr int32_t kStripPlay = 0;
inline constexpr int32_t kStripPause = 32;
inline constexpr int32_t kStripPressed = 16;  // added to a button's column when pressed
inline constexpr int32_t kStripBack = 64;
inline constexpr int32_t kStripBackPressed = 80;
inline constexpr int32_t kStripForward = 96;  // 15 wide
inline constexpr int32_t kStripForwardPressed = 111;
inline constexpr int32_t kStripLeftCap = 126;
inline constexpr int32_t kStripTrack = 133;
inline constexpr int32_t kStripRightCap = 137;
inline constexpr int32_t kStripHandle = 144;

class Toolbar {
 public:
  // The video and the host callback belong to the owning sprite, which outlives the strip.
  Toolbar(VideoObject* video, IMoaCallback* callback);
  ~Toolbar();
  Toolbar(const Toolbar&) = delete;
  Toolbar& operator=(const Toolbar&) = delete;

  // Sets the width and loads the bitmap.
  void Initialize(int16_t width);
  void Resize(int16_t width);
  // Lets the held graphics context go and deletes the bitmap.
  void Destroy();
  void SetVisible(uint8_t visible) { visible_ = visible; }
  uint8_t visible() const { return visible_; }

  // Draws the strip for the sprite, when visible and the sprite is at least 64 x 16; the
  // first context drawn into serves every later drawing.
  MoaError Image(const MoaMmSpriteInfo* info, const MoaMmPlayerState* state, IMoaMmGC* gc);
  // Draws the strip again into the held context (also after "mediabusy").
  void Image();
  MoaError ProcessEvent(const MoaMmEventInfo* event, const MoaMmPlayerState* state,
                        MoaBool* handled);

  void ButtonPlayAction();
  void ButtonBackAction();
  void ButtonFwdAction();
  void SliderAreaClicked(int32_t x);
  void HandleStartTracking() { tracking_ = 1; }
  void HandleTrack(int32_t x);
  void HandleEndTracking();
  void RaiseButtons();

  const ToolbarRects& rects() const { return rects_; }
  bool tracking() const { return tracking_ != 0; }
  bool play_pressed() const { return play_pressed_ != 0; }
  bool back_pressed() const { return back_pressed_ != 0; }
  bool forward_pressed() const { return forward_pressed_ != 0; }
  IMoaMmGC* context() const { return gc_; }

 private:
  // Pauses a running or stopped video and seeks to the handle's time.
  void SeekToHandle();

  VideoObject* video_;
  IMoaCallback* callback_;
  int16_t width_ = 0;
  int16_t height_ = 0;
  std::unique_ptr<ImageBuffer> bitmap_;
  IMoaMmGC* gc_ = nullptr;
  MoaRect sprite_{};
  ToolbarRects rects_{};
  uint8_t tracking_ = 0;
  uint8_t visible_ = 0;
  uint8_t back_pressed_ = 0;
  uint8_t forward_pressed_ = 0;
  uint8_t play_pressed_ = 0;
};

}  // namespace vidarro
