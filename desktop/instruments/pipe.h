// A straight pipe, horizontal or vertical by its shape, shaded as a tube, with flow
// indicators (circles, boxes or triangles) that march along it while the flow is on; and
// the square joint between two pipes.
//
// The animation runs on the windowed base's internal timer: each tick moves the phase
// (0 to 3) a quarter of an indicator step on, forward or back.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/instruments/vcl_component.h"

namespace brindle {

enum TgPipeFlowIndicatorStyle { gpfisCircle, gpfisBox, gpfisTriangle };
KVX_FORMS_ENUM(TgPipeFlowIndicatorStyle, gpfisCircle, gpfisBox, gpfisTriangle)

class TgPipe : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgPipe, TgCustomComponent)
  explicit TgPipe(pf::TComponent* owner);

  // Milliseconds between animation steps; a running animation restarts with it.
  int32_t FlowInterval() const { return flow_interval_; }
  void SetFlowInterval(int32_t value);
  // Starts (unless designing) or stops the animation; repaints even when unchanged.
  bool FlowOn() const { return flow_on_; }
  void SetFlowOn(bool value);
  // Stored only: the next step or paint shows it.
  bool FlowReverse() const { return flow_reverse_; }
  void SetFlowReverse(bool value) { flow_reverse_ = value; }
  TgPipeFlowIndicatorStyle FlowIndicatorStyle() const { return flow_indicator_style_; }
  void SetFlowIndicatorStyle(TgPipeFlowIndicatorStyle value) {
    SetProperty(value, flow_indicator_style_, 0);
  }
  // Values below 1 are ignored.
  int32_t FlowIndicatorSize() const { return flow_indicator_size_; }
  void SetFlowIndicatorSize(int32_t value);
  // Values below 0 are ignored.
  int32_t FlowIndicatorSpacing() const { return flow_indicator_spacing_; }
  void SetFlowIndicatorSpacing(int32_t value);
  pf::TColor FlowIndicatorColor() const { return flow_indicator_color_; }
  void SetFlowIndicatorColor(pf::TColor value) { SetColorProperty(value, flow_indicator_color_, 0); }
  // Indicators in TubeColor instead of FlowIndicatorColor.
  bool FlowIndicatorUseTubeColor() const { return flow_indicator_use_tube_color_; }
  void SetFlowIndicatorUseTubeColor(bool value) {
    SetBooleanProperty(value, flow_indicator_use_tube_color_, 0);
  }
  // No indicators while the flow is off.
  bool FlowIndicatorHideWhenOff() const { return flow_indicator_hide_when_off_; }
  void SetFlowIndicatorHideWhenOff(bool value) {
    SetBooleanProperty(value, flow_indicator_hide_when_off_, 0);
  }
  pf::TColor TubeColor() const { return tube_color_; }
  void SetTubeColor(pf::TColor value) { SetColorProperty(value, tube_color_, 0); }

  // 0 to 3; kept while the flow is off.
  int Phase() const { return phase_; }
  // Horizontal when Height < Width.
  bool Horizontal() const { return Height() < Width(); }
  // Each byte of TubeColor at or above 128 becomes 255, the others gain 128.
  pf::TColor HighlightColor() const;
  // The boxes of the indicators for the current phase, in drawing order.
  std::vector<pf::TRect> IndicatorBoxes() const;
  // One animation step (what each timer tick runs).
  void StepFlow();

  void PaintToCanvas(pf::TCanvas& canvas) override;

 private:
  void StartAnimation();

  int32_t flow_interval_ = 50;
  bool flow_on_ = false;
  bool flow_reverse_ = false;
  TgPipeFlowIndicatorStyle flow_indicator_style_ = gpfisCircle;
  int32_t flow_indicator_size_ = 6;
  int32_t flow_indicator_spacing_ = 8;
  pf::TColor flow_indicator_color_ = pf::clRed;
  bool flow_indicator_use_tube_color_ = true;
  bool flow_indicator_hide_when_off_ = true;
  pf::TColor tube_color_ = 0x888800;
  int phase_ = 0;
};

// The square elbow joint between two pipes: its background and a raised border.
class TgPipeJoint : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgPipeJoint, TgCustomComponent)
  explicit TgPipeJoint(pf::TComponent* owner);
  void PaintToCanvas(pf::TCanvas& canvas) override;
};

}  // namespace brindle
