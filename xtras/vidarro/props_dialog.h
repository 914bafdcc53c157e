// The video member's properties dialog: an owner-drawn popup whose every control is a
// rectangle copied from the "PROPERTIES" sheet, in three pages (the file's facts, the
// playback options, the cue points), with a live preview of the video and its transport.
// It works on working copies of the member's settings, linked path and cue points; the
// member takes them back only when the OK element ended the dialog. The cue point dialogs
// of the Cue Points page name a new point or edit one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/moa/moa_interfaces.h"
#include "platform/window/dialogs.h"
#include "xtras/vidarro/dialog_preview.h"
#include "xtras/vidarro/dialog_strips.h"
#include "xtras/vidarro/video_props.h"

namespace vidarro {

class CuePointList;
class MVLinkedPathInfo;

// One control of the dialog: a picture, push button, toggle or text field on one page (0:
// every page) at dialog pixels, with the sheet places of its normal and pressed pictures.
class PropDlgElement {
 public:
  enum Kind : int16_t { kPicture = 0, kButton = 1, kToggle = 2, kText = 3 };

  void Initialize(int16_t group, int16_t kind, bool repeat, int16_t x, int16_t y, int16_t w,
                  int16_t h, int16_t normal_x, int16_t normal_y, int16_t pressed_x,
                  int16_t pressed_y);
  // On page 0 or the active page, and the point inside (edges included).
  bool HandlesEvent(const MoaPoint& point, int16_t active) const;
  bool ContainsPoint(const MoaPoint& point) const;
  // Whether the element handled the event; *fire is set when its action is to run (and,
  // for some events, cleared).
  bool ProcessEvent(const DlgEvent& event, bool* fire);
  // When dirty (or forced) and on page 0 or the active page: the picture to copy and
  // where, and the element is clean again.
  bool Image(int16_t active, MoaRect* sheet, MoaRect* dialog, bool force);

  MoaRect Rect() const {
    return {y, x, static_cast<int32_t>(y) + height, static_cast<int32_t>(x) + width};
  }

  int16_t group = 0;
  int16_t kind = kPicture;
  bool pressed = false;  // a toggle's state
  bool repeat = false;
  bool armed = false;
  int16_t x = 0, y = 0, width = 0, height = 0;
  int16_t normal_x = 0, normal_y = 0, pressed_x = 0, pressed_y = 0;
  bool dirty = true;
};

class PropDialog : public DialogCanvas {
 public:
  // The elements by their place in the list.
  enum Element : int {
    kFace = 0,
    kOk = 1,
    kCancel = 2,
    kPreviewTime = 3,
    kTabMedia = 4,
    kTabPlayback = 5,
    kTabCues = 6,
    kBrowse = 7,
    kSetStart = 8,
    kSetEnd = 9,
    kGotoStart = 10,
    kGotoEnd = 11,
    kVolumeUp = 12,
    kVolumeDown = 13,
    kBalanceUp = 14,
    kBalanceDown = 15,
    kRateUp = 16,
    kRateDown = 17,
    kBoostUp = 18,
    kBoostDown = 19,
    kToolbarToggle = 20,
    kDtsToggle = 21,
    kLoopToggle = 22,
    kPausedToggle = 23,
    kSegmentToggle = 24,
    kAdd = 25,
    kRemove = 26,
    kEdit = 27,
    kGoto = 28,
    kRelativePath = 29,
    kDuration = 30,
    kWidth = 31,
    kHeight = 32,
    kVolume = 33,
    kBalance = 34,
    kRate = 35,
    kBoost = 36,
    kStartTime = 37,
    kEndTime = 38,
    kCueTime = 39,
    kCueList = 59,
    kElementCount = 60,
  };
  static constexpr int32_t kDialogWidth = 671;
  static constexpr int32_t kDialogHeight = 289;
  static constexpr uint32_t kTimerId = 1;
  static constexpr uint32_t kTimerMs = 200;

  // Works on the four (the caller keeps them alive, the asset with one reference taken);
  // makes the preview, the transport over it and the cue strip; page 1.
  PropDialog(IMoaUnknown* asset, IMoaCallback* callback, MVLinkedPathInfo* path,
             VideoProperties* settings, CuePointList* cues);
  ~PropDialog() override;
  PropDialog(const PropDialog&) = delete;
  PropDialog& operator=(const PropDialog&) = delete;

  // Runs the dialog modally over the host's dialog parent: 0 when accepted, 1 otherwise.
  int Invoke();

  // The procedure of dialog 128 (one dialog at a time: the object is the process's).
  static bool DialogProc(platform::window::Dialog& dialog, uint32_t message, uint64_t wparam,
                         int64_t lparam);
  // The template of dialog 128.
  static platform::window::DialogTemplate Template();

  void LoadDefaults();
  void SetDlgGC(platform::window::WindowId window);
  bool CreateImageFromResource(const char* name);
  void Destroy();
  void LoadMovie(platform::window::WindowId window, int32_t extra);
  // Draws every element of the shown page (force) or only the dirty ones.
  void Image(bool force);
  void DrawControlImage(const MoaRect& sheet, const MoaRect& dialog) override;
  void DrawControlText(int element, const MoaRect& rect);
  void DrawTextString(const std::string& text, const MoaRect& rect, bool highlight) override;
  void DispatchEvent(const DlgEvent& event);
  void ExecControlAction(int element);
  void BrowseForFile();
  void EndPropDialog(bool accept);
  void SetActiveGroup(int16_t page, int tab);

  // The Cue Points page's actions and their dialogs.
  void AddCuePoint();
  void EditCuePoint(int32_t position);
  static platform::window::DialogTemplate CueTemplate(bool edit);
  static bool CueDialogProc(platform::window::Dialog& dialog, uint32_t message, uint64_t wparam,
                            int64_t lparam);

  bool accepted() const { return accepted_; }
  int16_t active_group() const { return active_group_; }
  const PropDlgElement& element(int i) const { return elements_[i]; }
  const VideoProperties& settings() const { return *settings_; }
  const CtlToolbar& transport() const { return *transport_; }
  const CtlCuePoint& cue_strip() const { return *cue_strip_; }
  PreviewVideo* preview() { return preview_.get(); }
  int32_t cue_time() const { return cue_time_; }
  const char* cue_name() const { return cue_name_.data(); }

 private:
  // Marks the element dirty and draws the dirty ones.
  void Redraw(int element);
  // The step of a held button.
  void Step(int32_t* field, int sign, int32_t low, int32_t high, int element, int field_element);
  // Copies the back buffer to the dialog window.
  void Present();
  // Runs a cue point dialog over the host's dialog parent; its result.
  int RunCueDialog(bool edit);
  platform::window::WindowId DialogParent() const;

  IMoaUnknown* asset_;
  IMoaCallback* callback_;
  MVLinkedPathInfo* path_;
  VideoProperties* settings_;
  CuePointList* cues_;
  std::unique_ptr<PreviewVideo> preview_;
  std::unique_ptr<CtlToolbar> transport_;
  std::unique_ptr<CtlCuePoint> cue_strip_;
  // The dialog's picture as drawn, shown in its window after each drawing.
  platform::gdi::BitmapRef face_;
  platform::gdi::DcRef dc_;
  platform::gdi::BitmapRef sheet_;
  platform::gdi::DcRef sheet_dc_;
  platform::window::WindowId window_ = 0;
  bool accepted_ = false;
  int16_t active_group_ = 1;
  std::vector<PropDlgElement> elements_;
  int32_t cue_time_ = 0;
  std::array<char, 32> cue_name_{};
  platform::window::WindowId preview_window_ = 0;
  int32_t preview_extra_ = 0;
};

}  // namespace vidarro
