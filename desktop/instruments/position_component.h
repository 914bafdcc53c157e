// A value inside a range, with peak and valley memory, range and limit events and a change
// protocol that tells the user's changes from the program's; and the automatic choice of
// a round range and tick count for scales.
//
// While the component is read from a form, the setters store what is read without
// clamping, events or repaints; "PositionMax_2", always written after the published
// properties, restores the maximum once the other range setters have run.
#pragma once

#include <string>
#include <vector>

#include "desktop/instruments/plot_records.h"
#include "desktop/instruments/vcl_component.h"

namespace brindle {

using TOnPositionLimit = pf::Event<void(pf::TObject* sender, int limit_index)>;

class TgPositionComponent : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgPositionComponent, TgCustomComponent)
  explicit TgPositionComponent(pf::TComponent* owner);

  virtual double GetPosition() const { return position_; }
  // Clamped into the range; stores and fires (see the component's description) only when
  // the value changes and PropertyChangeRequestHook allows it.
  virtual void SetPosition(double value);
  // Empty here; a descendant sends the program's position changes out from here.
  virtual void PositionUpdated() {}
  double PositionMax() const { return position_max_; }
  virtual void SetPositionMax(double value);
  double PositionMin() const { return position_min_; }
  virtual void SetPositionMin(double value);
  // Unless loading: Position pulled back into the range.
  virtual void ClampPosition();

  double CurrentMax() const { return current_max_; }
  void SetCurrentMax(double value);
  double CurrentMin() const { return current_min_; }
  void SetCurrentMin(double value);
  bool MinMaxFixed() const { return min_max_fixed_; }
  void SetMinMaxFixed(bool value) { SetBooleanProperty(value, min_max_fixed_, 0); }
  bool UserChanging() const { return user_changing_; }
  void SetUserChanging(bool value) { user_changing_ = value; }

  // Both ends at once: stored (even reversed), then the peaks and the position are
  // clamped and the background is repainted. Nothing when both are unchanged.
  void SetRange(double min, double max);
  // Unless loading or MinMaxFixed: CurrentMin and CurrentMax pulled into the range.
  void ClampCurrentMinMax();
  // 1 above the maximum; the fraction of the range from the minimum up; else 0.
  double PositionToPercent(double value) const;
  double PositionPercent() const { return PositionToPercent(position_); }
  // The end of a drag or key sequence: PositionUpdated and OnPositionChangeFinished when
  // the position changed since the last end.
  void PositionChangeFinished();
  // Whether the position changed since the last PositionChangeFinished; a descendant
  // clears it when a new drag or key sequence starts.
  bool ChangedSinceFinish() const { return changed_since_finish_; }
  void ClearChangedSinceFinish() { changed_since_finish_ = false; }

  // Reads the file twice: Position and the peaks come before the range in the file, so
  // the first pass clamps them to the range the component had; the second finds the
  // range read and restores them.
  void LoadPropertiesFromFile(const std::string& file_name) override;

  // Upper and lower limits checked on every position change.
  std::vector<TgLimitObject>& Limits() { return limits_; }

  pf::TNotifyEvent OnPositionChange;
  pf::TNotifyEvent OnCurrentMaxChange;
  pf::TNotifyEvent OnCurrentMinChange;
  pf::TNotifyEvent OnPositionOverMax;
  pf::TNotifyEvent OnPositionUnderMin;
  TOnPositionLimit OnPositionOverLimit;
  TOnPositionLimit OnPositionUnderLimit;
  pf::TNotifyEvent OnPositionChangeFinished;
  pf::TNotifyEvent OnPositionChangeUser;

 protected:
  void DefineProperties(pf::TFiler& filer) override;
  void DoPositionChange();

 private:
  // CurrentMax (beyond_max) or CurrentMin: clamped into the range unless loading, then
  // stored with its change event and the range event the position now triggers.
  void SetPeak(double value, double& peak, const pf::TNotifyEvent& changed, bool beyond_max);
  double position_ = 0;
  double position_max_ = 100;
  double position_min_ = 0;
  double current_min_ = 0;
  double current_max_ = 0;
  bool min_max_fixed_ = false;
  bool changed_since_finish_ = false;
  bool user_changing_ = false;
  std::vector<TgLimitObject> limits_;
};

// The tick count for a span: among 2 … max_ticks, the counts whose step is a round value
// (mantissa 1, 2, 2.5, 5 or 7.5) — the one nearest to desired, the larger on a tie;
// max_ticks + 1 when none is (or max_ticks < 2).
int ChooseTickCount(int desired, int max_ticks, double span);

struct ScaleFit {
  double min = 0;
  double max = 0;
  int count = 2;
};
// One placement step of the auto-scales: count ticks over candidate laid around [min, max]
// (FitAround) or on round steps inside it (FitInside); true when it fits.
bool FitAround(int count, double candidate, double min, double max, ScaleFit& fit);
bool FitInside(int count, double candidate, double min, double max, ScaleFit& fit);

// A round range around [min, max] and its tick count.
ScaleFit AutoScaleMinMax(int desired, int max_ticks, double min, double max);
// A round grid inside [min, max] and its tick count.
ScaleFit AutoScaleFixed(int desired, int max_ticks, double min, double max);

}  // namespace brindle
