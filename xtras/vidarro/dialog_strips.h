// The properties dialog's two strips: the transport under the preview (play/pause, a
// position slider, frame steps: the sprite's control strip, drawn from the dialog's sheet)
// and the Cue Points page's list with its own scroll bar and selection. Both keep their
// state apart from their drawing, which goes through the dialog's canvas, so that tests
// drive them with events and read their state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/moa/moa_types.h"
#include "xtras/vidarro/toolbar_geometry.h"

namespace vidarro {

class CuePointList;
class PreviewVideo;

// The dialog's mouse events: press, press (again), release, release elsewhere (sent to
// what the release missed) and the timer's tick with the cursor's place.
enum DlgEventCode : int32_t {
  kDlgPress = 1,
  kDlgPressAgain = 2,
  kDlgRelease = 3,
  kDlgReleaseElsewhere = 4,
  kDlgTick = 25,
};

struct DlgEvent {
  int32_t code = 0;
  MoaPoint where{};  // dialog pixels: v down, h across
};

// Where the strips draw: rectangles of the sheet copied to the dialog, and texts.
class DialogCanvas {
 public:
  virtual ~DialogCanvas() = default;
  // Copies the sheet rectangle onto the dialog rectangle, stretched.
  virtual void DrawControlImage(const MoaRect& sheet, const MoaRect& dialog) = 0;
  // One line, left-aligned, paths shortened in the middle; highlight draws it white on a
  // black box.
  virtual void DrawTextString(const std::string& text, const MoaRect& rect, bool highlight) = 0;
};

// The transport: the control strip's geometry at left 12, bottom 250, 273 wide.
class CtlToolbar {
 public:
  static constexpr MoaRect kStrip{234, 12, 250, 285};
  static constexpr int16_t kWidth = 273;

  // video may be null (no preview): the strip draws and its buttons press, but nothing
  // plays or seeks.
  explicit CtlToolbar(PreviewVideo* video) : video_(video) {}

  void CollectRects();
  void CalculateHandlePosition();
  void ButtonPlayAction();
  void ButtonBackAction();
  void ButtonFwdAction();
  void SliderAreaClicked(int32_t x);
  void HandleStartTracking() { tracking_ = true; }
  void HandleTrack(int32_t x);
  void HandleEndTracking() { tracking_ = false; }
  void RaiseButtons();
  // The point lies in the strip, edges included.
  bool HandlesEvent(const MoaPoint& point) const { return IsInside(point, kStrip); }
  void Image(DialogCanvas& canvas);
  // Returns the flag: whether the strip took the event.
  bool ProcessEvent(const DlgEvent& event);

  const ToolbarRects& rects() const { return rects_; }
  bool tracking() const { return tracking_; }
  bool play_pressed() const { return play_pressed_; }
  bool back_pressed() const { return back_pressed_; }
  bool forward_pressed() const { return forward_pressed_; }

 private:
  // After the handle moved: pause a running or stopped video and seek to the handle.
  void SeekToHandle();
  PreviewVideo* video_;
  ToolbarRects rects_;
  bool tracking_ = false;
  bool back_pressed_ = false;
  bool forward_pressed_ = false;
  bool play_pressed_ = false;
};

// The cue point list of the Cue Points page: 10 lines of 18 pixels and a scroll bar whose
// thumb is drawn only when the list does not fit.
class CtlCuePoint {
 public:
  static constexpr MoaRect kScrollStrip{57, 559, 238, 575};
  static constexpr MoaRect kListArea{56, 306, 239, 575};
  static constexpr MoaRect kTextArea{56, 306, 239, 558};
  static constexpr MoaRect kTimeRect{224, 589, 237, 644};
  static constexpr int16_t kHeight = 181;
  static constexpr int32_t kTrack = kHeight - 32;  // the thumb's travel and more
  static constexpr int32_t kLines = 10;
  static constexpr int32_t kLineHeight = 18;

  explicit CtlCuePoint(CuePointList* cues) : cues_(cues) { CollectRects(); }

  void CollectRects();
  // Nothing when the list is empty.
  void CalculateHandlePosition();
  // The scroll bar, when the list holds more than 10 points.
  void Image(DialogCanvas& canvas);
  // The names from the first line on, the selected one highlighted, and the selected
  // point's time.
  void DrawControlText(DialogCanvas& canvas, const MoaRect& list);
  // Returns the flag: whether the list took the event.
  bool ProcessEvent(const DlgEvent& event);
  bool HandlesEvent(const MoaPoint& point, int16_t page) const {
    return page == 3 && IsInside(point, kListArea);
  }
  void ButtonUpAction();
  void ButtonDownAction();
  // After the list changed: a selection past its end goes, and a scrolled list that now
  // fits with one line less moves back by one.
  void Revalidate();
  void SelectCueFromTime(int32_t ms);
  void SelectAreaClicked(int32_t v);
  void SliderAreaClicked() {}
  // Starts a drag of the thumb from where it is drawn.
  void HandleStartTracking(int32_t v);
  void HandleTrack(int32_t v);
  void HandleEndTracking() { tracking_ = false; }
  void RaiseButtons();

  int16_t first_line() const { return first_line_; }
  int16_t selected() const { return selected_; }
  bool tracking() const { return tracking_; }
  bool up_pressed() const { return up_pressed_; }
  bool down_pressed() const { return down_pressed_; }
  const MoaRect& thumb() const { return thumb_; }

 private:
  int32_t Count() const;
  CuePointList* cues_;
  MoaRect up_{}, down_{};
  MoaRect top_cap_{}, middle_{}, bottom_cap_{}, thumb_{};
  MoaRect above_{}, below_{};
  bool tracking_ = false;
  bool up_pressed_ = false;
  bool down_pressed_ = false;
  int16_t first_line_ = 0;
  int16_t selected_ = -1;
  int16_t drag_anchor_ = 0;
  int16_t drag_offset_ = 0;
  int32_t anchor_top_ = 0;  // the thumb's top when the anchor was taken
};

}  // namespace vidarro
