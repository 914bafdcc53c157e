/*
 * Turns mouse events and timer ticks into video commands and list scrolling, and draws both
 * controls through the canvas. A press on a button only marks it, and the release over the same
 * button acts; a press on a handle or thumb sets tracking_, after which ticks move it until a
 * release. ProcessEvent brings the rectangles it tests up to date first, so hits follow the
 * current position and not the last drawing. The video and the cue list are plain pointers that
 * may be null and, when set, must outlive the strips.
 */
#include "xtras/vidarro/dialog_strips.h"

#include <algorithm>
#include <string>

#include "xtras/vidarro/cue_point_list.h"
#include "xtras/vidarro/dialog_preview.h"

namespace vidarro {
namespace {

// The sheet's transport pictures: the control strip's columns moved 404 to the right, in
// rows 0 to 16.
constexpr int32_t kStripColumn = 404;

// MoaRect lists top, left, bottom, right, so the columns go second and fourth: 0 to 16 becomes 404
// to 420.
MoaRect SheetColumns(int32_t from, int32_t to) {
  return {0, kStripColumn + from, kToolbarHeight, kStripColumn + to};
}

// Reorders x, y, width and height: (582, 444, 16, 16) becomes top 444, left 582, bottom 460, right
// 598.
MoaRect SheetBox(int32_t x, int32_t y, int32_t w, int32_t h) { return {y, x, y + h, x + w}; }

}  // namespace

// ---- The transport.

void CtlToolbar::CollectRects() { vidarro::CollectRects(kStrip, kWidth, &rects_); }

void CtlToolbar::CalculateHandlePosition() {
  if (!video_) return;
  vidarro::CalculateHandlePosition(kStrip, video_->GetCurrentStreamTime(), video_->GetDuration(),
                                   tracking_, &rects_);
}

// Stopped and paused videos play; every other state, closed and failed included, gets MediaPause.
void CtlToolbar::ButtonPlayAction() {
  if (video_) {
    const int16_t state = video_->GetState();
    if (state == PreviewVideo::kStopped || state == PreviewVideo::kPaused)
      video_->MediaPlay();
    else
      video_->MediaPause();
  }
  RaiseButtons();
}

void CtlToolbar::ButtonBackAction() {
  if (video_) video_->MediaStepBack();
  RaiseButtons();
}

void CtlToolbar::ButtonFwdAction() {
  if (video_) video_->MediaStepFwd();
  RaiseButtons();
}

void CtlToolbar::SliderAreaClicked(int32_t x) {
  SliderStep(x, &rects_);
  SeekToHandle();
}

void CtlToolbar::HandleTrack(int32_t x) {
  HandleTrackTo(x, &rects_);
  SeekToHandle();
}

void CtlToolbar::SeekToHandle() {
  rects_.handle.top = kStrip.bottom - kToolbarHeight;
  rects_.handle.bottom = kStrip.bottom;
  if (!video_) return;
  const int32_t d = video_->GetDuration();
  const int16_t state = video_->GetState();
  // A video already paused, closed or failed goes straight to the seek.
  if (state == PreviewVideo::kRunning || state == PreviewVideo::kStopped) video_->MediaPause();
  video_->SetCurrentStreamTime(HandleTime(rects_, d));
}

// Also ends a drag, so each release that comes through here, on the strip or elsewhere, stops
// ticks from seeking.
void CtlToolbar::RaiseButtons() {
  if (tracking_) HandleEndTracking();
  back_pressed_ = forward_pressed_ = play_pressed_ = false;
}

void CtlToolbar::Image(DialogCanvas& canvas) {
  CollectRects();
  const int16_t state = video_ ? video_->GetState() : int16_t{PreviewVideo::kClosed};
  const bool shows_play = state == PreviewVideo::kStopped || state == PreviewVideo::kPaused;
  // The pictures lie 16 apart: 0 and 16 are play raised and pressed, 32 and 48 the pair for the
  // other states. A running video with the button held gives 32 + 16 = 48. Without a video the
  // state counts as closed, so the second pair shows.
  const int32_t play = (shows_play ? 0 : 32) + (play_pressed_ ? 16 : 0);
  canvas.DrawControlImage(SheetColumns(play, play + 16), rects_.play);
  canvas.DrawControlImage(SheetColumns(126, 133), rects_.left_cap);
  const int32_t forward = forward_pressed_ ? 111 : 96;
  canvas.DrawControlImage(SheetColumns(forward, forward + 15), rects_.forward);
  const int32_t back = back_pressed_ ? 80 : 64;
  canvas.DrawControlImage(SheetColumns(back, back + 16), rects_.back);
  canvas.DrawControlImage(SheetColumns(137, 144), rects_.right_cap);
  canvas.DrawControlImage(SheetColumns(133, 137), rects_.track);
  // The handle is placed from the current stream time and drawn after the track, which it would
  // otherwise be hidden under; one without width is left out.
  CalculateHandlePosition();
  if (rects_.handle.right > rects_.handle.left)
    canvas.DrawControlImage(SheetColumns(144, 152), rects_.handle);
}

bool CtlToolbar::ProcessEvent(const DlgEvent& event) {
  CollectRects();
  const ToolbarZone zone = ZoneOf(rects_, event.where);
  switch (event.code) {
    case kDlgPress:
    case kDlgPressAgain:
      switch (zone) {
        case kZonePlay:
          play_pressed_ = true;
          break;
        case kZoneBack:
          back_pressed_ = true;
          break;
        case kZoneForward:
          forward_pressed_ = true;
          break;
        case kZoneHandle:
          // Only marks the drag; the seeking is done by the ticks that follow, each with the
          // cursor's column.
          HandleStartTracking();
          break;
        case kZoneSlider:
          SliderAreaClicked(event.where.h);
          break;
        case kZoneNone:
          return false;
      }
      return true;
    case kDlgRelease:
      // Unlike the sprite's strip, a release is taken wherever it lands: outside the
      // buttons it only raises them.
      if (zone == kZonePlay && play_pressed_)
        ButtonPlayAction();
      else if (zone == kZoneBack && back_pressed_)
        ButtonBackAction();
      else if (zone == kZoneForward && forward_pressed_)
        ButtonFwdAction();
      else
        RaiseButtons();
      return true;
    case kDlgReleaseElsewhere:
      RaiseButtons();
      return true;
    case kDlgTick:
      // The tick is reported as not taken even when it moved the handle.
      if (tracking_) HandleTrack(event.where.h);
      return false;
    default:
      return false;
  }
}

// ---- The cue point list.

int32_t CtlCuePoint::Count() const { return cues_ ? cues_->count() : 0; }

// Both buttons depend on constants alone, so the constructor's call is enough. They take rows 57
// to 73 and 222 to 238; the 149 rows between them are kTrack.
void CtlCuePoint::CollectRects() {
  up_ = {kScrollStrip.top, kScrollStrip.left, kScrollStrip.top + 16, kScrollStrip.right};
  down_ = {kScrollStrip.bottom - 16, kScrollStrip.left, kScrollStrip.bottom, kScrollStrip.right};
}

void CtlCuePoint::CalculateHandlePosition() {
  const int32_t n = Count();
  if (n == 0) return;
  const int32_t origin = kScrollStrip.top + 16;
  const int32_t p = tracking_ ? origin + drag_offset_ : origin + first_line_ * kTrack / n;
  const int32_t length = kTrack * kLines / n;
  const int32_t l = kScrollStrip.left, r = kScrollStrip.right;
  top_cap_ = {p, l, p + 2, r};
  middle_ = {p + 2, l, p + length - 2, r};
  bottom_cap_ = {p + length - 2, l, p + length, r};
  thumb_ = {p, l, p + length, r};
  above_ = {origin, l, p, r};
  below_ = {p + length, l, down_.top, r};
}

void CtlCuePoint::Image(DialogCanvas& canvas) {
  if (Count() <= kLines) return;
  canvas.DrawControlImage(SheetBox(up_pressed_ ? 598 : 582, 444, 16, 16), up_);
  canvas.DrawControlImage(SheetBox(down_pressed_ ? 630 : 614, 444, 16, 16), down_);
  CalculateHandlePosition();
  canvas.DrawControlImage(SheetBox(603, 408, 16, 2), top_cap_);
  // The 12 sheet rows are stretched to the thumb's length less its two caps, 70 rows for a thumb
  // of 74.
  canvas.DrawControlImage(SheetBox(603, 410, 16, 12), middle_);
  canvas.DrawControlImage(SheetBox(603, 422, 16, 2), bottom_cap_);
}

void CtlCuePoint::DrawControlText(DialogCanvas& canvas, const MoaRect& list) {
  const int32_t n = Count();
  // An empty list gives last = -1, so the loop draws nothing.
  const int32_t last = std::min<int32_t>(first_line_ + kLines - 1, n - 1);
  for (int32_t position = first_line_; position <= last; ++position) {
    const int32_t k = position - first_line_;
    const int32_t top = list.top + 4 + kLineHeight * k;
    canvas.DrawTextString(cues_->getName(position),
                          {top, list.left + 6, top + kLineHeight, list.right - 16},
                          position == selected_);
  }
  // The time is shown even when the selected line is scrolled out of view.
  if (selected_ >= 0 && selected_ < n)
    canvas.DrawTextString(std::to_string(cues_->getMilliseconds(selected_)), kTimeRect, false);
}

bool CtlCuePoint::ProcessEvent(const DlgEvent& event) {
  CalculateHandlePosition();
  const MoaPoint& p = event.where;
  // The first rectangle that holds the point decides. The three around the thumb count only for a
  // list with points, because an empty one leaves them stale.
  int zone = 0;
  if (IsInside(p, kTextArea))
    zone = 7;
  else if (IsInside(p, up_))
    zone = 1;
  else if (IsInside(p, down_))
    zone = 2;
  else if (Count() > 0 && IsInside(p, above_))
    zone = 4;
  else if (Count() > 0 && IsInside(p, below_))
    zone = 5;
  else if (Count() > 0 && IsInside(p, thumb_))
    zone = 3;
  switch (event.code) {
    case kDlgPress:
    case kDlgPressAgain:
      switch (zone) {
        case 7:
          SelectAreaClicked(p.v);
          break;
        case 1:
          up_pressed_ = true;
          break;
        case 2:
          down_pressed_ = true;
          break;
        case 3:
          HandleStartTracking(p.v);
          break;
        case 4:
        case 5:
          SliderAreaClicked();
          break;
        default:
          return false;
      }
      return true;
    case kDlgRelease:
      if (zone == 1 && up_pressed_)
        ButtonUpAction();
      else if (zone == 2 && down_pressed_)
        ButtonDownAction();
      else
        RaiseButtons();
      return true;
    case kDlgReleaseElsewhere:
      RaiseButtons();
      return true;
    case kDlgTick:
      if (tracking_) HandleTrack(p.v);
      return false;
    default:
      return false;
  }
}

void CtlCuePoint::ButtonUpAction() {
  if (first_line_ > 0) --first_line_;
  RaiseButtons();
}

void CtlCuePoint::ButtonDownAction() {
  if (first_line_ + kLines < Count()) ++first_line_;
  RaiseButtons();
}

void CtlCuePoint::Revalidate() {
  const int32_t n = Count();
  if (selected_ >= n) selected_ = -1;
  if (n <= first_line_ + kLines && first_line_ > 0) --first_line_;
}

// No match leaves nothing selected; among equal times, which loaded data can hold, the last one
// wins.
void CtlCuePoint::SelectCueFromTime(int32_t ms) {
  selected_ = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    if (cues_->getMilliseconds(i) == ms) selected_ = static_cast<int16_t>(i);
  }
}

void CtlCuePoint::SelectAreaClicked(int32_t v) {
  // With the first line at 5, a click at row 100 gives (100 - 56) / 18 = 2, so point 7; a click
  // below the last name clears the selection.
  const int32_t line = (v - kTextArea.top) / kLineHeight + first_line_;
  selected_ = line >= 0 && line < Count() ? static_cast<int16_t>(line) : int16_t{-1};
}

// Needs a current thumb_, which ProcessEvent computes before it calls this.
void CtlCuePoint::HandleStartTracking(int32_t v) {
  tracking_ = true;
  drag_anchor_ = static_cast<int16_t>(v);
  // The drag starts from where the thumb is drawn, which then follows the pointer.
  drag_offset_ = static_cast<int16_t>(thumb_.top - 16 - kScrollStrip.top);
  anchor_top_ = thumb_.top;
}

void CtlCuePoint::HandleTrack(int32_t v) {
  const int32_t n = Count();
  if (n == 0) return;
  const int32_t length = kTrack * kLines / n;
  // Measured from the thumb's place when the anchor was taken, so that ticks without
  // movement leave it where it is.
  int32_t off = anchor_top_ + (v - drag_anchor_);
  // Keeps the whole thumb between the two buttons: a length of 74 allows tops from 73 to 148.
  off = std::min(std::max(off, up_.bottom), down_.top - length);
  drag_offset_ = static_cast<int16_t>(off - 16 - kScrollStrip.top);
  const int32_t most = n <= kLines ? 0 : n - kLines;
  const int32_t line = std::clamp<int32_t>(drag_offset_ * n / kTrack, 0, most);
  if (line != first_line_) {
    // The anchor row and thumb top are renewed together; renewing one alone would make the thumb
    // jump at the next tick.
    drag_anchor_ = static_cast<int16_t>(v);
    anchor_top_ = off;
    first_line_ = static_cast<int16_t>(line);
  }
}

void CtlCuePoint::RaiseButtons() {
  HandleEndTracking();
  up_pressed_ = down_pressed_ = false;
}

}  // namespace vidarro
