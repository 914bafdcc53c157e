// The root of every instrument control and of the plot: repaint requests recorded while
// the control is updated and optionally limited to a frame rate, painting through an
// off-screen buffer with a cached background, a shared background and border, input and
// focus hooks that the framework's events are routed through, property files and an
// image file of the control.
//
// Repaint requests: BackGroundChange (the cached background is redrawn too) and
// InvalidateChange (foreground only). Between BeginUpdate and EndUpdate they are only
// recorded; with AutoFrameRate they repaint at most UpdateFrameRate times a second, and a
// request held back is flushed once its interval has passed (ScheduleRepaintFlush).
#pragma once

#include <cstdint>
#include <string>

#include "desktop/instruments/instrument_types.h"
#include "platform/forms/controls.h"
#include "platform/forms/date_time.h"
#include "platform/forms/event.h"
#include "platform/forms/variant.h"

namespace brindle {

namespace pf = platform::forms;

using TAfterPaintHook = pf::Event<void(pf::TObject* sender, pf::TCanvas* canvas)>;
using TPropertyChangedHook = pf::Event<void(pf::TObject* sender, const std::string& name)>;
using TPropertyChangeRequestHook =
    pf::Event<void(pf::TObject* sender, const std::string& name, bool& allow)>;
using TDesignStateHook = pf::Event<void(pf::TObject* sender, bool& designing)>;

class TgComponent : public pf::TCustomControl {
 public:
  KVX_FORMS_CLASS(TgComponent, pf::TCustomControl)
  explicit TgComponent(pf::TComponent* owner);
  ~TgComponent() override;

  // Hooks that descendants consult; nothing in the libraries assigns them.
  TAfterPaintHook AfterPaintHook;
  TPropertyChangedHook PropertyChangedHook;
  TPropertyChangeRequestHook PropertyChangeRequestHook;
  TDesignStateHook DesignStateHook;

  int32_t UpdateFrameRate() const { return update_frame_rate_; }
  void SetUpdateFrameRate(int32_t value);
  bool AutoFrameRate() const { return auto_frame_rate_; }
  // On: a background change. Off: EndUpdate (flushes what is pending).
  void SetAutoFrameRate(bool value);
  bool OptionSaveAllProperties() const { return option_save_all_properties_; }
  void SetOptionSaveAllProperties(bool value) { option_save_all_properties_ = value; }

  pf::TColor BackGroundColor() const { return back_ground_color_; }
  virtual void SetBackGroundColor(pf::TColor value);
  TgBevelStyle BorderStyle() const { return border_style_; }
  virtual void SetBorderStyle(TgBevelStyle value);
  int32_t OffsetX() const { return offset_x_; }
  void SetOffsetX(int32_t value);
  int32_t OffsetY() const { return offset_y_; }
  void SetOffsetY(int32_t value);
  bool CachedBackGround() const { return cached_back_ground_; }
  // Switching it off frees the cached bitmap.
  virtual void SetCachedBackGround(bool value);
  // Null until CreateBackGroundPicture.
  pf::TBitmap* BackGroundPicture() const { return back_ground_picture_; }
  void SetBackGroundPicture(pf::TBitmap* value);
  bool ErrorActive() const { return error_active_; }
  void SetErrorActive(bool value);
  const std::string& ErrorText() const { return error_text_; }
  void SetErrorText(const std::string& value);
  pf::TColor ErrorBackGroundColor() const { return error_back_ground_color_; }
  void SetErrorBackGroundColor(pf::TColor value);
  pf::TFont* ErrorFont() const { return error_font_; }
  void SetErrorFont(pf::TFont* value);
  bool HasFocus() const { return has_focus_; }

  // (Width div 2 + OffsetX, Height div 2 + OffsetY).
  virtual pf::TPoint GetCenterPoint() const;
  // Clears the dirty flag; a picture is stretched over the control without a border,
  // otherwise the control is filled with color and DrawBorder runs.
  virtual void DrawBackGround(pf::TCanvas& canvas, pf::TColor color);
  virtual void DrawBorder(pf::TCanvas& canvas);
  virtual void OPCRequestedDataType(const std::string& property_name, pf::TVarType& type) {}
  virtual bool TimerRunning() const = 0;
  virtual void TimerStart(uint32_t first_delay_ms, uint32_t interval_ms) = 0;
  virtual void TimerStop() = 0;
  virtual bool OPCOutputData(const std::string& property_name, const pf::Variant& value) {
    return false;
  }
  virtual void FocusGained();
  // Also releases the left button through gMouseUp; exceptions are swallowed.
  virtual void FocusLost();
  virtual void gWantSpecialKey(uint16_t& char_code, int64_t& result) {}
  virtual void gKeyUp(uint16_t& key, pf::TShiftState shift) {}
  virtual void gKeyDown(uint16_t& key, pf::TShiftState shift) {}
  virtual void gKeyPress(uint32_t& key) {}
  virtual void gMouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) {}
  virtual void gMouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) {}
  virtual void gMouseMove(pf::TShiftState shift, int32_t x, int32_t y) {}
  virtual void gDoubleClick() {}
  virtual bool gMouseWheel(int32_t wheel_delta, pf::TShiftState shift, pf::TPoint mouse_pos) {
    return false;
  }
  // Draws the whole control onto canvas.
  virtual void PaintToCanvas(pf::TCanvas& canvas) = 0;
  virtual void InvalidateBackGround() { BackGroundChange(); }
  // A flag, not a counter.
  virtual void BeginUpdate() { updating_ = true; }
  // Clears the flag and repaints (throttled) what became pending meanwhile.
  virtual void EndUpdate();
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Writes "File Type = <class>" and the published properties; without
  // OptionSaveAllProperties geometry, visibility and hints are left out. Throws Exception
  // "Error Saving Properties - " + the cause.
  virtual void SavePropertiesToFile(const std::string& file_name);
  // Reads every property found in the file, between BeginUpdate and EndUpdate (which runs
  // even when reading fails). Throws Exception "Error Loading Properties - " + the cause.
  virtual void LoadPropertiesFromFile(const std::string& file_name);

  // Clears both pending flags, notes the time and invalidates the window.
  void ForceInvalidate();
  void InvalidateNow() { ForceInvalidate(); }
  // Repaints unless AutoFrameRate holds the request back (then it stays pending and a
  // flush is scheduled for the end of the interval).
  void InvalidateThrottled();
  void BackGroundChange();
  void InvalidateChange();
  // 0 foreground, 1 background, anything else nothing.
  void TriggerChange(int kind);
  // Store value into field when it differs, then TriggerChange(kind).
  template <class T>
  void SetProperty(const T& value, T& field, int kind) {
    if (field == value) return;
    field = value;
    TriggerChange(kind);
  }
  void SetBooleanProperty(bool value, bool& field, int kind) { SetProperty(value, field, kind); }
  void SetIntegerProperty(int32_t value, int32_t& field, int kind) {
    SetProperty(value, field, kind);
  }
  void SetDoubleProperty(double value, double& field, int kind) { SetProperty(value, field, kind); }
  void SetStringProperty(const std::string& value, std::string& field, int kind) {
    SetProperty(value, field, kind);
  }
  void SetColorProperty(pf::TColor value, pf::TColor& field, int kind) {
    SetProperty(value, field, kind);
  }

  // The design-time flag, as DesignStateHook may change it.
  bool IsDesigning() const;
  bool Updating() const { return updating_; }
  bool ChangePending() const { return change_pending_; }
  bool BackGroundPending() const { return back_ground_pending_; }
  bool BackGroundDirty() const { return back_ground_dirty_; }
  void ClearBackGroundDirty() { back_ground_dirty_ = false; }
  pf::TDateTime LastRepaintTime() const { return last_repaint_time_; }

  // Created at the control's size on first use.
  pf::TBitmap* GetBackGroundBitmap();
  void DrawBackGroundBitmap(pf::TCanvas& canvas);
  // Creates BackGroundPicture; its changes become background changes.
  void CreateBackGroundPicture();
  // Paints the control into a bitmap of its size and saves it as BMP; file errors
  // propagate.
  void SaveImageToBitmap(const std::string& file_name);

 protected:
  void Paint() override;
  // Asks for FlushHeldRepaint after delay_ms; the windowed base does it with a one-shot
  // timer. The base does nothing.
  virtual void ScheduleRepaintFlush(uint32_t delay_ms) {}
  // Repaints a request that the frame-rate limit held back, if still pending.
  void FlushHeldRepaint();
  // Frees the cached background bitmap.
  void FreeBackGroundBitmap();

  void KeyDown(uint16_t& key, pf::TShiftState shift) override;
  void KeyUp(uint16_t& key, pf::TShiftState shift) override;
  void KeyPress(uint32_t& key) override;
  void MouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(pf::TShiftState shift, int32_t x, int32_t y) override;
  void DblClick() override;

 private:
  bool updating_ = false;
  int32_t update_frame_rate_ = 60;
  pf::TDateTime last_repaint_time_;
  bool change_pending_ = false;
  bool back_ground_pending_ = false;
  pf::TBitmap* back_ground_bitmap_ = nullptr;
  pf::TBitmap* back_ground_picture_ = nullptr;
  pf::TColor back_ground_color_ = pf::clBtnFace;
  bool back_ground_dirty_ = true;
  TgBevelStyle border_style_ = gbsNone;
  int32_t offset_y_ = 0;
  int32_t offset_x_ = 0;
  bool has_focus_ = false;
  bool auto_frame_rate_ = false;
  bool cached_back_ground_ = true;
  bool option_save_all_properties_ = false;
  bool error_active_ = false;
  std::string error_text_ = "Error";
  pf::TColor error_back_ground_color_ = 0;
  pf::TFont* error_font_;
};

}  // namespace brindle
