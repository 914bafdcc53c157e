/*
 * Draws the control strip along the bottom of a video sprite and turns mouse events on it into
 * play, pause, step and seek calls. Image lays the parts out in rects_ and blits them from one
 * bitmap; ProcessEvent tests the mouse against the same rects_, so clicks follow the last layout.
 * A press only sets a flag, which picks the pressed picture and decides what the release does.
 * Initialize has to come before drawing, as it loads the bitmap.
 */
#include "xtras/vidarro/toolbar.h"

namespace vidarro {
namespace {

// Spans the full height of the strip bitmap: Columns(32, 48) is top 0, left 32, bottom
// kToolbarHeight, right 48.
MoaRect Columns(int32_t from, int32_t to) { return MoaRect{0, from, kToolbarHeight, to}; }

}  // namespace

Toolbar::Toolbar(VideoObject* video, IMoaCallback* callback)
    : video_(video), callback_(callback) {}

Toolbar::~Toolbar() { Destroy(); }

void Toolbar::Initialize(int16_t width) {
  width_ = width;
  height_ = kToolbarHeight;
  bitmap_ = std::make_unique<ImageBuffer>(callback_);
  bitmap_->CreateImageFromResource("TOOLBAR");
}

// Only stores the size; the parts move when the next Image lays them out.
void Toolbar::Resize(int16_t width) {
  width_ = width;
  height_ = kToolbarHeight;
}

void Toolbar::Destroy() {
  // The pointer is cleared after the release, so the destructor can run this again after an
  // explicit Destroy without releasing twice.
  if (gc_) gc_->Release();
  gc_ = nullptr;
  bitmap_.reset();
}

MoaError Toolbar::Image(const MoaMmSpriteInfo* info, const MoaMmPlayerState*, IMoaMmGC* gc) {
  if (!visible_ || !info) return kMoaErr_NoErr;
  sprite_ = info->bounds;
  // A sprite too small for the strip is not an error: the layout and the drawing are skipped and
  // the call succeeds.
  if (sprite_.bottom - sprite_.top < kToolbarHeight ||
      sprite_.right - sprite_.left < kToolbarMinWidth)
    return kMoaErr_NoErr;
  // The first context passed in is kept, with a reference of its own that Destroy gives back.
  if (!gc_ && gc) {
    gc_ = gc;
    gc_->AddRef();
  }
  Image();
  return kMoaErr_NoErr;
}

void Toolbar::Image() {
  if (!visible_ || !gc_) return;
  IMoaMmGC* strip = bitmap_ ? bitmap_->image() : nullptr;
  // The layout comes before the bitmap check, so the zones are up to date for the mouse even when
  // there is no picture to draw.
  CollectRects(sprite_, width_, &rects_);
  CalculateHandlePosition(sprite_, video_->GetCurrentStreamTime(), video_->GetDuration(),
                          tracking_ != 0, &rects_);
  if (!strip) return;
  // The same test as in ButtonPlayAction, so the button shows what a click would do: play when
  // stopped or paused, pause in any other state.
  const bool play_shows =
      video_->state == kVideoStopped || video_->state == kVideoPaused;
  const int32_t play = (play_shows ? kStripPlay : kStripPause) + (play_pressed_ ? kStripPressed : 0);
  const int32_t forward = forward_pressed_ ? kStripForwardPressed : kStripForward;
  const int32_t back = back_pressed_ ? kStripBackPressed : kStripBack;
  const struct {
    const MoaRect* dst;
    MoaRect src;
  } parts[] = {
      {&rects_.play, Columns(play, play + 16)},
      {&rects_.left_cap, Columns(kStripLeftCap, kStripTrack)},
      {&rects_.forward, Columns(forward, forward + 15)},
      {&rects_.back, Columns(back, back + 16)},
      {&rects_.right_cap, Columns(kStripRightCap, kStripHandle)},
      {&rects_.track, Columns(kStripTrack, kStripRightCap)},
      {&rects_.handle, Columns(kStripHandle, kStripHandle + kHandleWidth)},
  };
  // The handle is last in the list so that it is drawn over the track. The first blit that fails
  // ends the drawing.
  for (const auto& part : parts)
    if (gc_->Blit(part.dst, strip, &part.src) != kMoaErr_NoErr) break;
}

MoaError Toolbar::ProcessEvent(const MoaMmEventInfo* event, const MoaMmPlayerState*,
                               MoaBool* handled) {
  if (!event || !handled) return kMoaErr_BadParam;
  const MoaPoint point{event->v, event->h};
  const int zone = ZoneOf(rects_, point);
  *handled = 0;
  switch (event->code) {
    case kMoaMmEvent_MouseDown:
    case kMoaMmEvent_MouseDoubleDown:
      // Outside the parts, handled stays 0 and no flag is set.
      if (zone == kZoneNone) break;
      if (zone == kZonePlay) play_pressed_ = 1;
      if (zone == kZoneBack) back_pressed_ = 1;
      if (zone == kZoneForward) forward_pressed_ = 1;
      if (zone == kZoneHandle) HandleStartTracking();
      if (zone == kZoneSlider) SliderAreaClicked(point.h);
      *handled = 1;
      break;
    case kMoaMmEvent_MouseUp:
      if (zone == kZoneNone) {
        RaiseButtons();
        break;
      }
      // A button acts only when press and release fall on the same one. Pressed on play and
      // released on back, it just pops up. The end of a handle drag also lands in the last branch.
      if (zone == kZonePlay && play_pressed_)
        ButtonPlayAction();
      else if (zone == kZoneBack && back_pressed_)
        ButtonBackAction();
      else if (zone == kZoneForward && forward_pressed_)
        ButtonFwdAction();
      else
        RaiseButtons();
      *handled = 1;
      break;
    case kMoaMmEvent_MouseUpOutside:
      RaiseButtons();
      break;
    case kMoaMmEvent_MouseMove:
      // The zone is not looked at here, so a drag goes on when the mouse leaves the handle; only
      // the horizontal position counts.
      if (tracking_) HandleTrack(point.h);
      break;
    default:
      break;
  }
  return kMoaErr_NoErr;
}

void Toolbar::ButtonPlayAction() {
  if (video_->state == kVideoStopped || video_->state == kVideoPaused)
    video_->MediaPlay();
  else
    video_->MediaPause();
  RaiseButtons();
}

void Toolbar::ButtonBackAction() {
  video_->MediaStepBack();
  RaiseButtons();
}

void Toolbar::ButtonFwdAction() {
  video_->MediaStepFwd();
  RaiseButtons();
}

void Toolbar::SliderAreaClicked(int32_t x) {
  // The handle has to move first, because SeekToHandle works out the time from its place in
  // rects_.
  SliderStep(x, &rects_);
  SeekToHandle();
}

void Toolbar::HandleTrack(int32_t x) {
  HandleTrackTo(x, &rects_);
  SeekToHandle();
}

void Toolbar::SeekToHandle() {
  const int32_t d = video_->GetDuration();
  // A running or stopped video is paused before the time is set; one already paused is left alone.
  if (video_->state == kVideoRunning || video_->state == kVideoStopped) video_->MediaPause();
  video_->SetCurrentStreamTime(HandleTime(rects_, d));
  // Puts the handle back on the sprite's bottom strip, leaving its horizontal place as the step or
  // drag set it.
  rects_.handle.top = sprite_.bottom - kToolbarHeight;
  rects_.handle.bottom = sprite_.bottom;
}

void Toolbar::HandleEndTracking() {
  video_->next_cue = 0;
  tracking_ = 0;
}

// Shared by releases inside and outside the strip, so either one ends a drag. Actions call it
// after the video call, which leaves the buttons up for the next Image.
void Toolbar::RaiseButtons() {
  if (tracking_) HandleEndTracking();
  back_pressed_ = forward_pressed_ = play_pressed_ = 0;
}

}  // namespace vidarro
