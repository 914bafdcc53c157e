/*
 * Holds a position within a range, remembers its highest and lowest values, and works out round
 * scales for a span. Setters clamp, store and then fire events; changes to the range go through
 * SetRange, which pulls in the peaks first and the position after them. While loading, values are
 * stored raw and the clamps do nothing. The scale functions share no state with the component:
 * AutoScaleMinMax and AutoScaleFixed propose candidate lengths, ChooseTickCount picks a count with
 * a round step, and FitAround or FitInside places the grid.
 */
#include "desktop/instruments/position_component.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "desktop/instruments/math_routines.h"
#include "platform/forms/arith.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

TgPositionComponent::TgPositionComponent(pf::TComponent* owner) : TgCustomComponent(owner) {}

void TgPositionComponent::SetPosition(double value) {
  if (IsLoading()) {
    position_ = value;
    return;
  }
  // The minimum is applied last and so wins in a reversed range: with 40 to 35, a value of 38
  // becomes 35 and then 40.
  if (value > position_max_) value = position_max_;
  if (value < position_min_) value = position_min_;
  if (value == position_) return;
  if (PropertyChangeRequestHook) {
    bool allow = true;
    PropertyChangeRequestHook(this, "Position", allow);
    if (!allow) return;
  }
  // Stored before the peaks move, because SetPeak compares position_ with the new peak. A peak
  // that has just caught up therefore reports no crossing.
  position_ = value;
  changed_since_finish_ = true;
  if (!min_max_fixed_) {
    if (position_ > current_max_) SetCurrentMax(position_);
    if (position_ < current_min_) SetCurrentMin(position_);
  }
  // With the ends in order, peaks that are not fixed have normally just followed the position, so
  // these two events are mainly for MinMaxFixed.
  if (position_ > current_max_ && OnPositionOverMax) OnPositionOverMax(this);
  if (position_ < current_min_ && OnPositionUnderMin) OnPositionUnderMin(this);
  for (size_t i = 0; i < limits_.size(); ++i) {
    // Strict comparisons: a position equal to a limit fires nothing. One move can report several
    // limits, in index order.
    if (position_ > limits_[i].Upper && OnPositionOverLimit)
      OnPositionOverLimit(this, static_cast<int>(i));
    if (position_ < limits_[i].Lower && OnPositionUnderLimit)
      OnPositionUnderLimit(this, static_cast<int>(i));
  }
  InvalidateChange();
  DoPositionChange();
}

void TgPositionComponent::DoPositionChange() {
  if (IsLoading()) return;
  // During a user's drag this is put off until PositionChangeFinished, so a descendant sends out
  // one update and not one for each step.
  if (!user_changing_) PositionUpdated();
  if (PropertyChangedHook) PropertyChangedHook(this, "Position");
  if (OnPositionChange) OnPositionChange(this);
  if (user_changing_ && OnPositionChangeUser) OnPositionChangeUser(this);
}

void TgPositionComponent::PositionChangeFinished() {
  if (IsLoading() || !changed_since_finish_) return;
  // Cleared before the callbacks, so a handler that moves the position marks a new change for the
  // next call.
  changed_since_finish_ = false;
  PositionUpdated();
  if (OnPositionChangeFinished) OnPositionChangeFinished(this);
}

void TgPositionComponent::SetPeak(double value, double& peak, const pf::TNotifyEvent& changed,
                                  bool beyond_max) {
  const bool loading = IsLoading();
  if (!loading) value = std::min(std::max(value, position_min_), position_max_);
  if (value == peak) return;
  peak = value;
  if (loading) return;
  if (changed) changed(this);
  // Moving the peak can itself leave the position outside: with the position at 100, lowering
  // CurrentMax to 50 fires this at once.
  if (beyond_max && position_ > peak && OnPositionOverMax) OnPositionOverMax(this);
  if (!beyond_max && position_ < peak && OnPositionUnderMin) OnPositionUnderMin(this);
}

void TgPositionComponent::SetCurrentMax(double value) {
  SetPeak(value, current_max_, OnCurrentMaxChange, true);
}

void TgPositionComponent::SetCurrentMin(double value) {
  SetPeak(value, current_min_, OnCurrentMinChange, false);
}

void TgPositionComponent::SetPositionMax(double value) {
  if (value != position_max_) SetRange(position_min_, value);
}

void TgPositionComponent::SetPositionMin(double value) {
  if (value != position_min_) SetRange(value, position_max_);
}

void TgPositionComponent::SetRange(double min, double max) {
  if (min == position_min_ && max == position_max_) return;
  position_min_ = min;
  position_max_ = max;
  // Both ends are stored by now, since the setters called here clamp to them. As the peaks go
  // first, cutting the maximum from 100 to 50 with the position at 80 fires OnPositionOverMax
  // before the position moves to 50.
  ClampCurrentMinMax();
  ClampPosition();
  BackGroundChange();
}

void TgPositionComponent::ClampCurrentMinMax() {
  if (IsLoading() || min_max_fixed_) return;
  // Only the outer sides are checked. If a range of 0 to 100 becomes 10 to 20 with position and
  // peaks at 0, CurrentMax stays 0 here and rises to 10 when ClampPosition moves the position.
  if (current_min_ < position_min_) SetCurrentMin(position_min_);
  if (current_max_ > position_max_) SetCurrentMax(position_max_);
}

void TgPositionComponent::ClampPosition() {
  if (IsLoading()) return;
  // Goes through SetPosition, so events fire, and PropertyChangeRequestHook can refuse and leave
  // the position outside the range.
  if (position_ < position_min_) SetPosition(position_min_);
  if (position_ > position_max_) SetPosition(position_max_);
}

double TgPositionComponent::PositionToPercent(double value) const {
  if (value > position_max_) return 1;
  // The second test avoids a division by zero: with both ends at 30, a value of 30 gives 0 and 31
  // gives 1.
  if (value >= position_min_ && position_max_ != position_min_)
    return (value - position_min_) / (position_max_ - position_min_);
  return 0;
}

void TgPositionComponent::LoadPropertiesFromFile(const std::string& file_name) {
  TgCustomComponent::LoadPropertiesFromFile(file_name);
  TgCustomComponent::LoadPropertiesFromFile(file_name);
}

void TgPositionComponent::DefineProperties(pf::TFiler& filer) {
  TgCustomComponent::DefineProperties(filer);
  filer.DefineProperty(
      "PositionMax_2", [this](pf::TReader& reader) { position_max_ = reader.ReadFloat(); },
      [this](pf::TWriter& writer) { writer.WriteFloat(position_max_); }, true);
}

const ClassInfo& TgPositionComponent::StaticClass() {
  using B = TgPositionComponent;
  static const ClassInfo& info = ClassBuilder<B>("TgPositionComponent")
                                     .Property("Position", &B::GetPosition, &B::SetPosition)
                                     .NoDefault()
                                     .Property("PositionMax", &B::PositionMax, &B::SetPositionMax)
                                     .AlwaysStored()  // a new component starts at 100
                                     .Property("PositionMin", &B::PositionMin, &B::SetPositionMin)
                                     .NoDefault()
                                     .Property("CurrentMax", &B::CurrentMax, &B::SetCurrentMax)
                                     .NoDefault()
                                     .Property("CurrentMin", &B::CurrentMin, &B::SetCurrentMin)
                                     .NoDefault()
                                     .Property("MinMaxFixed", &B::MinMaxFixed, &B::SetMinMaxFixed)
                                     .Default(false)
                                     .Property("OnPositionChange", &B::OnPositionChange)
                                     .Property("OnCurrentMaxChange", &B::OnCurrentMaxChange)
                                     .Property("OnCurrentMinChange", &B::OnCurrentMinChange)
                                     .Property("OnPositionOverMax", &B::OnPositionOverMax)
                                     .Property("OnPositionUnderMin", &B::OnPositionUnderMin)
                                     .Property("OnPositionOverLimit", &B::OnPositionOverLimit)
                                     .Property("OnPositionUnderLimit", &B::OnPositionUnderLimit)
                                     .Build();
  return info;
}

namespace {

double Pow10(int n) { return static_cast<double>(Power(10.0L, n)); }

}  // namespace

// A count of c ticks encloses c - 1 steps. For a span of 100 and at most 6 ticks, the counts 2, 3,
// 5 and 6 give the round steps 100, 50, 25 and 20; a desired 4 is as near to 3 as to 5 and yields
// 5.
int ChooseTickCount(int desired, int max_ticks, double span) {
  if (max_ticks < 2) return max_ticks + 1;
  static constexpr int kRound[] = {100, 200, 250, 500, 750, 1000, 2000, 2500, 5000, 7500};
  int best = max_ticks + 1;
  for (int c = 2; c <= max_ticks; ++c) {
    const double step = span / (c - 1);
    if (!(step > 0)) continue;
    // Rounded to whole thousandths so that the table can be matched exactly despite floating-point
    // error. The entries below 1000 serve steps whose scaled value is under 1.
    const int64_t mantissa = pf::Round(step / Pow10(TruncLog10(step)) * 1000);
    bool round = false;
    for (int r : kRound) round = round || mantissa == r;
    if (!round) continue;
    // The first round count is taken whatever its distance. Otherwise the "none" value could block
    // it: with desired 7 and max_ticks 6, best starts at 7, at distance 0.
    if (best > max_ticks || std::abs(c - desired) <= std::abs(best - desired)) best = c;
  }
  return best;
}

namespace {

double Unit(double span) {
  double unit = Pow10(TruncLog10(span));
  if (span < 1) unit /= 10;
  return unit;
}

}  // namespace

// Needs a count of at least 2 and a positive candidate, as the loops end only with a positive
// step. Each branch walks from a multiple of the step, which keeps zero on the grid.
bool FitAround(int count, double candidate, double min, double max, ScaleFit& fit) {
  const double step = candidate / (count - 1);
  if (max > 0 && min < 0) {
    fit.min = candidate;
    while (min < fit.min) fit.min -= step;
    fit.max = fit.min + candidate;
  } else if (max > 0) {
    fit.max = 0;
    while (fit.max < max) fit.max += step;
    fit.min = fit.max - candidate;
    // Slides the grid up so that data without negative values gets no negative ticks: for 0 to 30
    // with a candidate of 100 in steps of 25, -50 to 50 becomes 0 to 100.
    while (min >= 0 && fit.min < 0) {
      fit.min += step;
      fit.max += step;
    }
  } else {
    fit.min = 0;
    while (min < fit.min) fit.min -= step;
    fit.max = fit.min + candidate;
    if (fit.max > 0) {
      fit.min -= step;
      fit.max -= step;
    }
  }
  // Only one end was placed by the data, so the other may fall short: -13 to 42 with three steps
  // of 20 gives -20 to 40 and is refused.
  return fit.max >= max && fit.min <= min;
}

bool FitInside(int count, double candidate, double min, double max, ScaleFit& fit) {
  const double step = candidate / (count - 1);
  if (max > 0 && min < 0) {
    fit.min = candidate;
    while (min <= fit.min) fit.min -= step;
    // The loop goes one step past min, and this returns to the lowest grid value not below it: for
    // -13 in steps of 10, -20 and then -10.
    fit.min += step;
    fit.max = fit.min + candidate;
  } else if (min >= 0) {
    fit.min = 0;
    while (fit.min < min) fit.min += step;
    fit.max = fit.min + candidate;
  } else {
    fit.max = 0;
    while (max < fit.max) fit.max -= step;
    fit.min = fit.max - candidate;
  }
  // The last condition refuses a grid that leaves room for another step at the top.
  return fit.max <= max && fit.min >= min && fit.max + step > max;
}

namespace {

// More major ticks than any scale can show apart: a larger maximum only costs time (the
// fixed search tries every count below it).
constexpr int kMostTicks = 100;

}  // namespace

ScaleFit AutoScaleMinMax(int desired, int max_ticks, double min, double max) {
  max_ticks = std::min(max_ticks, kMostTicks);
  ScaleFit fit{min, max, 2};
  if (min == max) return fit;
  const double span = std::fabs(max - min);
  const double unit = Unit(span);
  fit.count = desired;
  // Lengths run from 1 to 20 units by halves, shortest first, so the tightest fit wins. For 0 to
  // 87 with a unit of 10, 90 and 95 have no round step within 6 ticks, and 100 gives 5 ticks.
  for (int i = 2; i <= 40; ++i) {
    const double candidate = unit * 0.5 * i;
    if (span > candidate) continue;
    fit.count = ChooseTickCount(desired, max_ticks, candidate);
    if (fit.count > max_ticks) continue;
    if (FitAround(fit.count, candidate, min, max, fit)) break;
  }
  return fit;
}

ScaleFit AutoScaleFixed(int desired, int max_ticks, double min, double max) {
  max_ticks = std::min(max_ticks, kMostTicks);
  ScaleFit fit{min, max, 2};
  if (min == max) return fit;
  const double span = std::fabs(max - min);
  const double unit = Unit(span);
  // Longest first, to cover as much of the range as possible: for 0 to 87, the lengths 87 to 81
  // have no round step, and 80 gives 5 ticks.
  for (int n = 100; n >= 2; --n) {
    const double candidate = unit * 0.1 * n;
    if (span < candidate) continue;
    // Lowering the limit rules out larger counts, so when the preferred one does not fit, a
    // smaller one gets its turn.
    for (int t = max_ticks; t >= 2; --t) {
      fit.count = ChooseTickCount(desired, t, candidate);
      if (fit.count <= t && FitInside(fit.count, candidate, min, max, fit)) return fit;
    }
  }
  return fit;
}

}  // namespace brindle
