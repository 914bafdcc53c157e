/*
 * Runs the flow animation of a pipe and paints the pipe and its joint. Turning the flow on starts
 * the internal timer, each tick advances the phase, and the repaint it requests turns that phase
 * into indicator boxes. Size, spacing, phase and orientation together decide where the boxes lie,
 * while the direction affects only how the phase moves and which way triangles point. The joint
 * has no animation and paints just a background and border.
 */
#include "desktop/instruments/pipe.h"

#include <algorithm>

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/arith.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/reach.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

TgPipe::TgPipe(pf::TComponent* owner) : TgCustomComponent(owner) {
  // Wider than high, so a new pipe is horizontal.
  SetWidth(300);
  SetHeight(17);
  OnInternalTimer = pf::TNotifyEvent([this](pf::TObject*) { StepFlow(); });
}

// Without the clamp, a negative interval would wrap in the unsigned cast: -5 would become
// 4294967291.
void TgPipe::StartAnimation() {
  // A negative interval cannot be a timer's; it runs no animation, as 0 does.
  const uint32_t interval = static_cast<uint32_t>(std::max(flow_interval_, 0));
  TimerStart(interval, interval);
}

void TgPipe::SetFlowInterval(int32_t value) {
  if (value == flow_interval_) return;
  flow_interval_ = value;
  // With the timer stopped the value is only stored, and the next StartAnimation picks it up.
  if (TimerRunning()) {
    TimerStop();
    StartAnimation();
  }
  InvalidateChange();
}

void TgPipe::SetFlowOn(bool value) {
  if (value != flow_on_) {
    flow_on_ = value;
    if (value) {
      // At design time the flow can be on with no timer running, which is why switching off checks
      // TimerRunning rather than relying on the old flag.
      if (!IsDesigning()) StartAnimation();
    } else if (TimerRunning()) {
      TimerStop();
    }
  }
  InvalidateChange();
}

// Together with the spacing's lower bound of 0, this keeps the step in IndicatorBoxes positive;
// size 0 with spacing 0 would never advance its loop.
void TgPipe::SetFlowIndicatorSize(int32_t value) {
  if (value < 1) return;
  SetIntegerProperty(value, flow_indicator_size_, 0);
}

void TgPipe::SetFlowIndicatorSpacing(int32_t value) {
  if (value < 0) return;
  SetIntegerProperty(value, flow_indicator_spacing_, 0);
}

void TgPipe::StepFlow() {
  // Adding 3 modulo 4 is one step back without going negative: 0 becomes 3, whereas (0 - 1) % 4 is
  // -1 in C++.
  phase_ = flow_reverse_ ? (phase_ + 3) % 4 : (phase_ + 1) % 4;
  InvalidateChange();
}

// Works byte by byte so that no sum carries into the next colour: 0x888800 gives 0xFFFF80, as both
// 0x88 bytes saturate and the zero byte becomes 0x80. Bits above the low 24 are dropped.
pf::TColor TgPipe::HighlightColor() const {
  const uint32_t tube = static_cast<uint32_t>(tube_color_);
  uint32_t lit = 0;
  for (int shift : {0, 8, 16}) {
    const uint32_t byte = (tube >> shift) & 0xFF;
    lit |= (byte >= 128 ? 255 : byte + 128) << shift;
  }
  return static_cast<pf::TColor>(lit);
}

std::vector<pf::TRect> TgPipe::IndicatorBoxes() const {
  const int32_t s = pf::HoldLength(flow_indicator_size_);
  const int32_t step = pf::ReachSum(s, flow_indicator_spacing_);
  // Halving rounds down and the box is 2 * h long, so size 7 gives boxes of 6 while the step still
  // counts 7.
  const int32_t h = s / 2;
  const bool horizontal = Horizontal();
  const int32_t end = horizontal ? Width() : Height();
  std::vector<pf::TRect> boxes;
  // The step is at least 1 (the size is), so the walk ends.
  for (int32_t b = static_cast<int32_t>(pf::Round(phase_ / 4.0 * step)) - s; b <= end; b += step) {
    if (horizontal)
      boxes.push_back({b, Height() / 2 - h, b + 2 * h, Height() / 2 + h});
    else
      boxes.push_back({Width() / 2 - h, Height() - b - 2 * h, Width() / 2 + h, Height() - b});
  }
  return boxes;
}

// Paints back to front: the two tube gradients cover the background, the indicators lie on the
// tube, and the border comes last so that indicators running past the ends do not cover it.
void TgPipe::PaintToCanvas(pf::TCanvas& canvas) {
  DrawBackGround(canvas, BackGroundColor());
  const int32_t w = Width();
  const int32_t h = Height();
  const pf::TColor lit = HighlightColor();
  const bool horizontal = Horizontal();
  if (horizontal) {
    // Both halves meet at h / 2, so an odd height leaves no gap: 17 splits into 0 to 8 and 8 to
    // 17, with the highlight along the middle.
    DrawGradient(canvas, {0, 0, w, h / 2}, gfdTopBottom, tube_color_, lit);
    DrawGradient(canvas, {0, h / 2, w, h}, gfdTopBottom, lit, tube_color_);
  } else {
    DrawGradient(canvas, {0, 0, w / 2, h}, gfdLeftRight, tube_color_, lit);
    DrawGradient(canvas, {w / 2, 0, w, h}, gfdLeftRight, lit, tube_color_);
  }
  if (flow_on_ || !flow_indicator_hide_when_off_) {
    const pf::TColor color = flow_indicator_use_tube_color_ ? tube_color_ : flow_indicator_color_;
    canvas.Pen()->SetStyle(pf::psSolid);
    canvas.Pen()->SetWidth(1);
    canvas.Pen()->SetColor(color);
    canvas.Brush()->SetStyle(pf::bsSolid);
    canvas.Brush()->SetColor(color);
    for (const pf::TRect& r : IndicatorBoxes()) {
      switch (flow_indicator_style_) {
        case gpfisCircle:
          canvas.Ellipse(r);
          break;
        case gpfisBox:
          canvas.Rectangle(r);
          break;
        case gpfisTriangle:
          // The tip points the way the boxes move: right when horizontal and up when vertical, or
          // the opposite when reversed. Vertical pipes flow upwards because their positions count
          // from the bottom.
          if (horizontal) {
            const int32_t mid = (r.top + r.bottom) / 2;
            if (flow_reverse_)
              canvas.Polygon({{r.left, mid}, {r.right, r.top}, {r.right, r.bottom}});
            else
              canvas.Polygon({{r.right, mid}, {r.left, r.top}, {r.left, r.bottom}});
          } else {
            const int32_t mid = (r.left + r.right) / 2;
            if (flow_reverse_)
              canvas.Polygon({{mid, r.bottom}, {r.left, r.top}, {r.right, r.top}});
            else
              canvas.Polygon({{mid, r.top}, {r.left, r.bottom}, {r.right, r.bottom}});
          }
          break;
      }
    }
  }
  DrawBorder(canvas);
}

const ClassInfo& TgPipe::StaticClass() {
  using B = TgPipe;
  // Built on the first call and shared by later ones. The defaults listed here repeat the member
  // initializers, so change both together.
  static const ClassInfo& info =
      ClassBuilder<B>("TgPipe")
          .Property("FlowInterval", &B::FlowInterval, &B::SetFlowInterval)
          .Default(50)
          .Property("FlowOn", &B::FlowOn, &B::SetFlowOn)
          .Default(false)
          .Property("FlowReverse", &B::FlowReverse, &B::SetFlowReverse)
          .Default(false)
          .Property("FlowIndicatorStyle", &B::FlowIndicatorStyle, &B::SetFlowIndicatorStyle)
          .Default(gpfisCircle)
          .Property("FlowIndicatorSize", &B::FlowIndicatorSize, &B::SetFlowIndicatorSize)
          .Default(6)
          .Property("FlowIndicatorSpacing", &B::FlowIndicatorSpacing, &B::SetFlowIndicatorSpacing)
          .Default(8)
          .Property("FlowIndicatorColor", &B::FlowIndicatorColor, &B::SetFlowIndicatorColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clRed)
          .Property("FlowIndicatorUseTubeColor", &B::FlowIndicatorUseTubeColor,
                    &B::SetFlowIndicatorUseTubeColor)
          .Default(true)
          .Property("FlowIndicatorHideWhenOff", &B::FlowIndicatorHideWhenOff,
                    &B::SetFlowIndicatorHideWhenOff)
          .Default(true)
          .Property("TubeColor", &B::TubeColor, &B::SetTubeColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::TColor{0x888800})
          .Build();
  return info;
}

TgPipeJoint::TgPipeJoint(pf::TComponent* owner) : TgCustomComponent(owner) {
  SetWidth(25);
  SetHeight(25);
  SetBorderStyle(gbsRaised);
}

// The raised style set in the constructor is what DrawBorder has to work with here.
void TgPipeJoint::PaintToCanvas(pf::TCanvas& canvas) {
  DrawBackGround(canvas, BackGroundColor());
  DrawBorder(canvas);
}

const ClassInfo& TgPipeJoint::StaticClass() {
  using B = TgPipeJoint;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPipeJoint")
          .Property("BackGroundColor", &B::BackGroundColor, &B::SetBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clBtnFace)
          .Build();
  return info;
}

}  // namespace brindle
