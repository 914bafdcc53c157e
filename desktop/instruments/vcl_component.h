// The windowed base of every concrete instrument and of the plot: a re-entrant paint lock,
// a hidden window with one internal timer (identifier 1) and the one-shot flush of a
// repaint that the frame-rate limit held back (identifier 2), the window messages the
// base's hooks are fed from, and setting a published property by its dotted path.
// TgCustomComponent is the class the instruments derive from.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "desktop/instruments/component.h"
#include "desktop/instruments/opc_item.h"
#include "platform/forms/jpeg_image.h"
#include "platform/forms/metafile.h"

namespace brindle {

using TIndexObjectEvent = pf::Event<void(pf::TObject* sender, int index)>;
using TBeforeOPCNewDataEvent = pf::Event<void(pf::TObject* sender, int index, pf::Variant& data)>;

// Timer identifiers on the hidden window.
inline constexpr uint32_t kInternalTimerId = 1;
inline constexpr uint32_t kRepaintFlushTimerId = 2;

class TgVCLComponent : public TgComponent {
 public:
  KVX_FORMS_CLASS(TgVCLComponent, TgComponent)
  explicit TgVCLComponent(pf::TComponent* owner);
  ~TgVCLComponent() override;

  // Enters (leaves) the paint lock, unless the component is being destroyed. Re-entrant
  // on one thread.
  void Lock() override;
  void Unlock() override;

  bool TimerRunning() const override { return timer_id_ != 0; }
  // Nothing while running. first_delay_ms 0: runs every interval_ms (nothing when that is
  // 0 too). Otherwise the first tick comes after first_delay_ms, the rest every
  // interval_ms.
  void TimerStart(uint32_t first_delay_ms, uint32_t interval_ms) override;
  void TimerStop() override;
  // Fired on every tick of the internal timer.
  pf::TNotifyEvent OnInternalTimer;
  // The hidden window (for tests and the timers on it).
  pf::HWND TimerWindow() const { return timer_window_; }

  // Nothing when all four are unchanged; else the cached background is made again at the
  // new size on its next use and the background is repainted.
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

  // Transparency: the control draws over a copy of what lies beneath it instead of its
  // background. Switching it marks the window WS_EX_TRANSPARENT (or no longer) and makes
  // (or frees) TransparencyBitmap.
  bool Transparent() const { return transparent_; }
  virtual void SetTransparent(bool value);
  pf::TBitmap* TransparencyBitmap() const { return transparency_bitmap_; }
  bool CapturePending() const { return capture_pending_; }
  // A transparent control copies what lies beneath it again on its next paint; the
  // parent window is set again, so that it repaints there first.
  void RequestBackGroundCapture();
  // Transparent: the copy of what lies beneath (taken first when one is pending).
  void DrawBackGround(pf::TCanvas& canvas, pf::TColor color) override;
  void InvalidateBackGround() override;

  // Paints the control on a metafile canvas of its size (no reference device, creator
  // "Gaugen", no description) and saves the enhanced metafile. File errors propagate.
  void SaveImageToMetafile(const std::string& file_name);
  // Paints the control into a bitmap of its size and saves it as JPEG with quality
  // compression (1 to 100, else Exception "Compression must be in the range of 1-100" and
  // no file), best quality, 24-bit, progressive as asked. File errors propagate.
  void SaveImageToJPEG(const std::string& file_name, int compression, bool progressive);
  // The same image, compressed; the caller owns it.
  std::unique_ptr<pf::TJPEGImage> GetJPEGImage(int compression, bool progressive);

  // The component's OPC items.
  TgOPCItemManager& OPCItems() { return opc_items_; }
  bool OPCEchoGuard() const { return opc_echo_guard_; }
  // An item received data: unless its PropertyName is empty, OnBeforeNewOPCData may change
  // the value; with good quality (and OPCHandleNewData false) it is set by name with the
  // echo guard up; OnNewOPCData fires in any case. The guard is down afterwards, also when
  // a step raised.
  void OPCNewData(TgOPCItem* item);
  // A local property change out to OPC: false (and the guard down) when the change came
  // from OPC; else the first connected item of that property (case ignored) writes it.
  bool OPCOutputData(const std::string& property_name, const pf::Variant& value) override;
  TIndexObjectEvent OnNewOPCData;
  TBeforeOPCNewDataEvent OnBeforeNewOPCData;

  // See brindle::SetPropertyByName (property_text.h).
  static void SetPropertyByName(pf::TPersistent& instance, std::string_view prefix,
                                const pf::Variant& value, std::string_view property_path);

 protected:
  void WndProc(pf::TMessage& message) override;
  void CreateParams(pf::TCreateParams& params) override;
  // The wheel goes to gMouseWheel alone; the framework's wheel events are not fired.
  bool DoMouseWheel(pf::TShiftState shift, int32_t delta, pf::TPoint mouse_pos) override {
    return gMouseWheel(delta, shift, mouse_pos);
  }
  // Copies what lies beneath when the four points 5 pixels inside the corners are
  // visible on the window; otherwise fills the copy with BackGroundColor and leaves the
  // capture pending.
  void CaptureParentBackGround();
  void ScheduleRepaintFlush(uint32_t delay_ms) override;
  void DefineProperties(pf::TFiler& filer) override;
  // True when a descendant took the item's value itself.
  virtual bool OPCHandleNewData(TgOPCItem* item) { return false; }

 private:
  void TimerWndProc(pf::TMessage& message);
  // PaintToCanvas under the paint lock, released also when the paint raises.
  void PaintLocked(pf::TCanvas& canvas);
  pf::HWND timer_window_ = 0;
  pf::TBitmap* transparency_bitmap_ = nullptr;
  bool transparent_ = false;
  bool capture_pending_ = false;
  std::recursive_mutex paint_lock_;
  uint32_t timer_id_ = 0;
  bool rearm_pending_ = false;
  uint32_t repeat_interval_ms_ = 0;
  bool flush_scheduled_ = false;
  TgOPCItemManager opc_items_;
  bool opc_echo_guard_ = false;
};

class TgCustomComponent : public TgVCLComponent {
 public:
  KVX_FORMS_CLASS(TgCustomComponent, TgVCLComponent)
  explicit TgCustomComponent(pf::TComponent* owner) : TgVCLComponent(owner) {}
};

}  // namespace brindle
