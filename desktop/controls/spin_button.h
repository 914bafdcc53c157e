// TQmxSpinButton: the small arrow button of the spin edit. Up to four arrow parts (up,
// down, left, right), each a region of the control with its own state; pressing a part
// fires its event at once, then after Interval + 200 ms and every Interval ms while the
// left button holds it. The four states of every part are drawn once into a strip and
// copied into the parts' regions, so a state change paints by copying.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/controls/application.h"
#include "desktop/controls/graphic_control.h"
#include "desktop/controls/graphics_types.h"
#include "platform/gdi/gdi.h"

namespace brindle {

enum TQmxSpinPart { spUp, spDown, spLeft, spRight };
KVX_FORMS_ENUM(TQmxSpinPart, spUp, spDown, spLeft, spRight)
using TQmxSpinParts = platform::forms::TSet<TQmxSpinPart>;

// The visual state of a part.
enum TQmxSpinPartState : uint8_t {
  kSpinNormal = 0,
  kSpinHot = 1,
  kSpinPressed = 2,
  kSpinDisabled = 3,
};

class TQmxSpinButton : public TQmxGraphicControl {
 public:
  KVX_FORMS_CLASS(TQmxSpinButton, TQmxGraphicControl)
  explicit TQmxSpinButton(TComponent* owner);
  ~TQmxSpinButton() override;

  TQmxSpinParts Parts() const { return parts_; }
  // A different set repaints.
  void SetParts(TQmxSpinParts parts);
  // 0 spin arrows, 1 scroll-bar arrows (with visual styles).
  uint8_t Style = 0;
  bool Diag() const { return diag_; }
  // A different value repaints, unless loading.
  void SetDiag(bool diag);
  // The repeat period in milliseconds; the first repeat comes 200 ms later.
  uint16_t Interval = 100;
  TQmxBorderStyle FrameStyle = lsSingleRaised;
  TColor HotColor = static_cast<TColor>(0x808000);

  TNotifyEvent OnUpClick, OnDownClick, OnLeftClick, OnRightClick;

  bool ThemeSupported() override { return true; }

  TQmxSpinPartState PartState(TQmxSpinPart part) const { return states_[part]; }
  // Shows a part in a state until the mouse or the enabled state changes it.
  void SetPartState(TQmxSpinPart part, TQmxSpinPartState state);
  // The part's region in the parent's coordinates; empty until built (by painting or
  // a mouse event) and for parts not present.
  const platform::gdi::Region& PartRegion(TQmxSpinPart part) const { return regions_[part]; }
  // Up and down split into halves and drawn from cells of half the height.
  bool HalfMode();
  // The repeat timer, created at the first press.
  TQmxTimer* RepeatTimer() const { return timer_.get(); }
  // Returns hot parts to normal: a move without buttons outside the control.
  void ResetHot();

  void MouseDown(platform::forms::TMouseButton button, platform::forms::TShiftState shift,
                 int32_t x, int32_t y) override;
  void MouseMove(platform::forms::TShiftState shift, int32_t x, int32_t y) override;

 protected:
  void Paint() override;
  void WndProc(TMessage& message) override;

 private:
  void BuildRegions();
  void BuildStrip(int32_t cell_height);
  // The part's state for a mouse at (x, y) in client coordinates; true when it changed.
  bool UpdatePart(TQmxSpinPart part, platform::forms::TShiftState shift, int32_t x, int32_t y);
  void FirePart(TQmxSpinPart part);
  void RepeatTick(TObject* sender);

  TQmxSpinParts parts_{spUp};
  bool diag_ = true;
  std::array<TQmxSpinPartState, 4> states_{};
  std::array<platform::gdi::Region, 4> regions_;
  std::unique_ptr<TBitmap> strip_;
  std::unique_ptr<TQmxTimer> timer_;
  // A timer stopped by its own tick: freed at the next press or with the control.
  std::unique_ptr<TQmxTimer> retired_;
};

// Registers the graphic control and the spin button for form streaming.
void RegisterSpinClasses();

}  // namespace brindle
