/*
 * Holds the value range of one plot axis as a minimum and a span, changes it on user input or
 * tracking, and lays out and paints its ticks, labels and title. Scrolling, zooming, fitting and
 * tracking compute a new range and hand it to SetMinSpan, which stores it and reports it to the
 * owning plot. For layout, RequiredThickness runs CalculateTicks, which measures labels, fills
 * scale_ from the range and generates ticks_. Draw and DrawGridLines work from those results, so
 * layout has to come before painting. References to other axes are kept by name with a cached
 * pointer, which the removal and rename callbacks keep valid.
 */
#include "desktop/plot/plot_axis.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_managers.h"
#include "desktop/plot/plot_toolbar.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// Bounds the minimum on both sides and the span from above. The end of the range, at most 1E300 +
// 1E300, therefore stays far below the double limit of about 1.8E308 and never turns into
// infinity.
constexpr double kMaxValue = 1E300;
// Lower bound for the span, so that a stored span is positive and can be divided by: SetSpan(-5)
// and SetSpan(0) both store 1E-300.
constexpr double kMinSpan = 1E-300;

// NaN counts as lo.
double Clamp(double value, double lo, double hi) {
  // The test is negated because each comparison with NaN is false. Written as value < lo it would
  // let NaN pass on to std::min, which would return it.
  if (!(value >= lo)) return lo;
  return std::min(value, hi);
}

}  // namespace

// The axis owns both fonts through raw pointers and deletes them in the destructor.
TgPlotAxis::TgPlotAxis(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotLayoutObject(owner, hooks),
      title_font_(new pf::TFont()),
      labels_font_(new pf::TFont()) {
  title_font_->SetName("Arial");
  title_font_->SetSize(10);
  title_font_->SetStyle(pf::TFontStyles{pf::fsBold});
  title_font_->SetColor(pf::clWhite);
  labels_font_->SetColor(pf::clWhite);
  // Attached after the initial settings, so setting up the fonts here does not reach DoChange on a
  // half-built axis. The handlers capture this, which outlives them because the fonts die in the
  // destructor.
  for (pf::TFont* font : {title_font_, labels_font_}) {
    font->OnChange = pf::TNotifyEvent([this](pf::TObject*) { DoChange(); });
  }
}

TgPlotAxis::~TgPlotAxis() {
  // Channels and views drop this axis while it is still one.
  ReportRemoval();
  // The fonts go after the removal report, so whoever reads the axis while letting go of it still
  // finds them alive.
  delete title_font_;
  delete labels_font_;
}

void TgPlotAxis::DefineProperties(pf::TFiler& filer) {
  TgPlotLayoutObject::DefineProperties(filer);
  // Reads a span stored under either name below. Both entries have no writer and a false store
  // condition, so they serve loading alone, and a loaded value gets the same NaN check and
  // clamping as any other.
  auto read_span = [this](pf::TReader& r) { SetSpan(r.ReadFloat()); };
  filer.DefineProperty("Span_2", read_span, nullptr, false);
  filer.DefineProperty("Span", read_span, nullptr, false);
  // Writes the value exactly when it is zero, while the published property of the same name in
  // StaticClass is stored when it is not zero. The two conditions must stay complementary, or a
  // zero separation is lost or a value is written twice. TitleMargin below works the same way.
  filer.DefineProperty(
      "LabelSeparation", [this](pf::TReader& r) { SetLabelSeparation(r.ReadFloat()); },
      [this](pf::TWriter& w) { w.WriteFloat(label_separation_); }, label_separation_ == 0);
  filer.DefineProperty(
      "TitleMargin", [this](pf::TReader& r) { SetTitleMargin(r.ReadFloat()); },
      [this](pf::TWriter& w) { w.WriteFloat(title_margin_); }, title_margin_ == 0);
}

// Builds the property table on the first call and returns the same one afterwards. A Default or
// StoredIf applies to the Property just before it, so new entries must not be put between them.
// TrackingStyle has no Default: an X axis may start with another style, depending on its plot.
const ClassInfo& TgPlotAxis::StaticClass() {
  using B = TgPlotAxis;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotAxis")
          .Property("Min", &B::Min, &B::SetMin)
          .Default(0.0)
          .Property("Span", &B::Span, &B::SetSpan)
          .Default(100.0)
          .Property("DesiredStart", &B::DesiredStart, &B::SetDesiredStart)
          .Default(0.0)
          .Property("DesiredIncrement", &B::DesiredIncrement, &B::SetDesiredIncrement)
          .Default(0.0)
          .Property("ReverseScale", &B::ReverseScale, &B::SetReverseScale)
          .Default(false)
          .Property("InnerMargin", &B::InnerMargin, &B::SetInnerMargin)
          .Default(5)
          .Property("OuterMargin", &B::OuterMargin, &B::SetOuterMargin)
          .Default(5)
          .Property("Title", &B::Title, &B::SetTitle)
          .Default(std::string())
          .Property("TitleMargin", &B::TitleMargin, &B::SetTitleMargin)
          .Default(0.25)
          .StoredIf([](const B& b) { return b.TitleMargin() != 0; })
          .Property("TitleFont", &B::TitleFont, &B::SetTitleFont)
          .Property("TitleShow", &B::TitleShow, &B::SetTitleShow)
          .Default(false)
          .Property("MajorLength", &B::MajorLength, &B::SetMajorLength)
          .Default(7)
          .Property("MinorLength", &B::MinorLength, &B::SetMinorLength)
          .Default(3)
          .Property("MinorCount", &B::MinorCount, &B::SetMinorCount)
          .Default(1)
          .Property("LabelsVisible", &B::LabelsVisible, &B::SetLabelsVisible)
          .Default(true)
          .Property("LabelsMargin", &B::LabelsMargin, &B::SetLabelsMargin)
          .Default(0.25)
          .Property("LabelsFont", &B::LabelsFont, &B::SetLabelsFont)
          .Property("LabelSeparation", &B::LabelSeparation, &B::SetLabelSeparation)
          .Default(2.0)
          .StoredIf([](const B& b) { return b.LabelSeparation() != 0; })
          .Property("LabelsPrecision", &B::LabelsPrecision, &B::SetLabelsPrecision)
          .Default(3)
          .Property("LabelsPrecisionStyle", &B::LabelsPrecisionStyle, &B::SetLabelsPrecisionStyle)
          .Default(gpsSignificantDigits)
          .Property("LabelsFormatStyle", &B::LabelsFormatStyle, &B::SetLabelsFormatStyle)
          .Default(gptfValue)
          .Property("DateTimeFormat", &B::DateTimeFormat, &B::SetDateTimeFormat)
          .Default(std::string("hh:nn:ss"))
          .Property("LabelsMinLength", &B::LabelsMinLength, &B::SetLabelsMinLength)
          .Default(5.0)
          .Property("LabelsMinLengthAutoAdjust", &B::LabelsMinLengthAutoAdjust,
                    &B::SetLabelsMinLengthAutoAdjust)
          .Default(false)
          .Property("ScaleLineShow", &B::ScaleLineShow, &B::SetScaleLineShow)
          .Default(true)
          .Property("ScaleLinesShow", &B::ScaleLinesShow, &B::SetScaleLinesShow)
          .Default(true)
          .Property("ScaleLinesColor", &B::ScaleLinesColor, &B::SetScaleLinesColor)
          .Default(pf::clWhite)
          .Property("StackingEndsMargin", &B::StackingEndsMargin, &B::SetStackingEndsMargin)
          .Default(0.5)
          .Property("ScaleType", &B::ScaleType, &B::SetScaleType)
          .Default(gpstLinear)
          .Property("TrackingEnabled", &B::TrackingEnabled, &B::SetTrackingEnabled)
          .Default(true)
          .Property("TrackingStyle", &B::TrackingStyle, &B::SetTrackingStyle)
          .Property("TrackingAlignFirstStyle", &B::TrackingAlignFirstStyle,
                    &B::SetTrackingAlignFirstStyle)
          .Property("TrackingScrollCompressMax", &B::TrackingScrollCompressMax,
                    &B::SetTrackingScrollCompressMax)
          .Default(0.0)
          .Property("CursorUseDefaultFormat", &B::CursorUseDefaultFormat,
                    &B::SetCursorUseDefaultFormat)
          .Default(true)
          .Property("CursorFormatStyle", &B::CursorFormatStyle, &B::SetCursorFormatStyle)
          .Default(gptfValue)
          .Property("CursorDateTimeFormat", &B::CursorDateTimeFormat, &B::SetCursorDateTimeFormat)
          .Default(std::string("hh:nn:ss"))
          .Property("CursorPrecisionStyle", &B::CursorPrecisionStyle, &B::SetCursorPrecisionStyle)
          .Default(gpsSignificantDigits)
          .Property("CursorPrecision", &B::CursorPrecision, &B::SetCursorPrecision)
          .Default(3)
          .Property("CursorMinLength", &B::CursorMinLength, &B::SetCursorMinLength)
          .Default(5.0)
          .Property("CursorMinLengthAutoAdjust", &B::CursorMinLengthAutoAdjust,
                    &B::SetCursorMinLengthAutoAdjust)
          .Default(false)
          .Property("LegendUseDefaultFormat", &B::LegendUseDefaultFormat,
                    &B::SetLegendUseDefaultFormat)
          .Default(true)
          .Property("LegendFormatStyle", &B::LegendFormatStyle, &B::SetLegendFormatStyle)
          .Default(gptfValue)
          .Property("LegendDateTimeFormat", &B::LegendDateTimeFormat, &B::SetLegendDateTimeFormat)
          .Default(std::string("hh:nn:ss"))
          .Property("LegendPrecisionStyle", &B::LegendPrecisionStyle, &B::SetLegendPrecisionStyle)
          .Default(gpsSignificantDigits)
          .Property("LegendPrecision", &B::LegendPrecision, &B::SetLegendPrecision)
          .Default(3)
          .Property("LegendMinLength", &B::LegendMinLength, &B::SetLegendMinLength)
          .Default(5.0)
          .Property("LegendMinLengthAutoAdjust", &B::LegendMinLengthAutoAdjust,
                    &B::SetLegendMinLengthAutoAdjust)
          .Default(false)
          .Property("CursorScaler", &B::CursorScaler, &B::SetCursorScaler)
          .Default(1.0)
          .Property("ScrollMinMaxEnabled", &B::ScrollMinMaxEnabled, &B::SetScrollMinMaxEnabled)
          .Default(false)
          .Property("ScrollMax", &B::ScrollMax, &B::SetScrollMax)
          .Default(100.0)
          .Property("ScrollMin", &B::ScrollMin, &B::SetScrollMin)
          .Default(0.0)
          .Property("RestoreValuesOnResume", &B::RestoreValuesOnResume,
                    &B::SetRestoreValuesOnResume)
          .Default(true)
          .Property("MasterUIInput", &B::MasterUIInput, &B::SetMasterUIInput)
          .Default(false)
          .Property("CartesianStyle", &B::CartesianStyle, &B::SetCartesianStyle)
          .Default(gpcsNone)
          .Property("CartesianChildRefAxisName", &B::CartesianChildRefAxisName,
                    &B::SetCartesianChildRefAxisName)
          .Default(std::string("<None>"))
          .Property("CartesianChildRefValue", &B::CartesianChildRefValue,
                    &B::SetCartesianChildRefValue)
          .Default(0.0)
          .Property("AlignRefAxisName", &B::AlignRefAxisName, &B::SetAlignRefAxisName)
          .Default(std::string("<None>"))
          .Property("GridLinesVisible", &B::GridLinesVisible, &B::SetGridLinesVisible)
          .Default(true)
          .Property("ForceStacking", &B::ForceStacking, &B::SetForceStacking)
          .Default(false)
          .Build();
  return info;
}

// Null when the owner is not a plot component. Callers test for that and then go on without
// events, toolbars or other axes.
TgPlotComponent* TgPlotAxis::Plot() const { return dynamic_cast<TgPlotComponent*>(Owner()); }

// Runs after the new value is stored, so handlers that read the axis see the new state. With
// min_changed the two values are minimums, otherwise spans. Setting the minimum from 0 to 20 with
// span 100 reports 0 to 20, then the pair (0, 100) to (20, 100).
void TgPlotAxis::Notify(bool min_changed, double old_value, double new_value) {
  DoChange();
  TgPlotComponent* plot = Plot();
  if (plot == nullptr) return;
  if (min_changed) {
    plot->DoAxisMinChange(this, old_value, new_value);
    // SetMinSpan holds this one back, as it reports the pair itself once both values are in place.
    if (!min_span_in_progress_) plot->DoAxisMinSpanChange(this, old_value, span_, new_value, span_);
  } else {
    plot->DoAxisSpanChange(this, old_value, new_value);
    if (!min_span_in_progress_) plot->DoAxisMinSpanChange(this, min_, old_value, min_, new_value);
  }
}

void TgPlotAxis::SetMin(double value) {
  // A NaN range would leave every conversion undefined: it is refused.
  if (std::isnan(value)) return;
  value = Clamp(value, -kMaxValue, kMaxValue);
  // Compared after clamping, so a repeated request beyond the limit, such as 1E305 twice, raises
  // one change and not two.
  if (value == min_) return;
  const double old = min_;
  min_ = value;
  Notify(true, old, value);
}

void TgPlotAxis::SetSpan(double value) {
  if (std::isnan(value)) return;
  // A zero or negative span is raised to the smallest allowed one, not refused; NaN alone is
  // refused above.
  value = Clamp(value, kMinSpan, kMaxValue);
  if (value == span_) return;
  const double old = span_;
  span_ = value;
  Notify(false, old, value);
}

// Changes both values with a single combined event. Going from (0, 100) to (10, 50) reports the
// minimum 0 to 10, the span 100 to 50, and then once the pair (0, 100) to (10, 50). A value that
// stays the same skips its own event.
void TgPlotAxis::SetMinSpan(double min, double span) {
  if (min == min_ && span == span_) return;
  const double old_min = min_;
  const double old_span = span_;
  // Mutes the combined event inside Notify, which would otherwise report the half-changed pair
  // (10, 100) on the way. It is reset on an exception too, since a handler that throws would else
  // mute it for later changes.
  min_span_in_progress_ = true;
  try {
    SetMin(min);
    SetSpan(span);
  } catch (...) {
    min_span_in_progress_ = false;
    throw;
  }
  // Cleared before the combined event goes out, so a handler that answers it with SetMin or
  // SetSpan gets a full report of its own change.
  min_span_in_progress_ = false;
  // Refused values (NaN) change nothing and report nothing.
  if (min_ == old_min && span_ == old_span) return;
  if (TgPlotComponent* plot = Plot()) {
    // Passes the stored values and not the arguments, because clamping may have altered them.
    plot->DoAxisMinSpanChange(this, old_min, old_span, min_, span_);
  }
}

// Moves the range to follow a new channel value. It does nothing while tracking is off, the state
// that dragging, the wheel and the keys leave behind, so incoming data does not pull the view away
// from the user.
void TgPlotAxis::TrackValue(double value) {
  if (!tracking_enabled_) return;
  const TgPlotTrackingSettings settings{tracking_style_, tracking_align_first_style_,
                                        tracking_scroll_compress_max_, scale_type_};
  // Handed over as a callable because FitChannels walks through the plot's channels; that cost
  // arises when the tracking rule calls it and not for each value.
  auto fit = [this] { return FitChannels(); };
  const TgPlotRange range =
      TrackValueRange(value, TgPlotRange{min_, span_}, settings, first_value_aligned_, fit);
  SetMinSpan(range.Min, range.Span);
}

// Finds the range that covers the channels bound to this axis, reading their X extents for an X
// axis and their Y extents otherwise. Channels are matched by axis name and their visibility is
// not asked for. Without a plot there is no result, and callers then leave the range as it is.
std::optional<TgPlotRange> TgPlotAxis::FitChannels() {
  TgPlotComponent* plot = Plot();
  if (plot == nullptr) return std::nullopt;
  const bool x_kind = IsPlotKind(this, TgPlotKind::kXAxis);
  std::vector<TgPlotExtent> extents;
  for (int i = 0; i < plot->ChannelCount(); ++i) {
    auto* channel = dynamic_cast<TgPlotChannelCustom*>(plot->Object(TgPlotKind::kChannel, i));
    // The plot may hold channel objects of other classes; those have no axis names or extents to
    // read here.
    if (channel == nullptr) continue;
    const std::string& bound = x_kind ? channel->XAxisName() : channel->YAxisName();
    if (!pf::SameText(bound, Name())) continue;
    extents.push_back(x_kind ? TgPlotExtent{channel->GetXMin(), channel->GetXMax()}
                             : TgPlotExtent{channel->GetYMin(), channel->GetYMax()});
  }
  return FitRange(extents);
}

// With restore_values_on_resume_ set, turning tracking off remembers the current view and turning
// it on returns to it. Pausing at (0, 100) and zooming to (25, 50) ends at (0, 100) again on
// resume. Input handlers call this before they move the range, so what is saved is the view from
// before the user's change.
void TgPlotAxis::SetTrackingEnabled(bool value) {
  if (value == tracking_enabled_) return;
  tracking_enabled_ = value;
  if (restore_values_on_resume_) {
    if (!value) {
      SaveResumeValues();
    } else {
      SetMinSpan(resume_min_, resume_span_);
      // The label length may have grown while tracking was off, since LabelText widens it for long
      // texts, so it goes back together with the range.
      labels_.MinLength = resume_labels_min_length_;
    }
  }
  // Needed even when the range did not move, because the tracking state itself has changed.
  DoChange();
}

// Called on pausing and from the popup menu, where the user can make the current view the one to
// resume to.
void TgPlotAxis::SaveResumeValues() {
  resume_min_ = min_;
  resume_span_ = span_;
  resume_labels_min_length_ = labels_.MinLength;
}

// Passes the scroll limits along, as ApplyStep does. Zoom, ZoomByPower, ZoomToRect and ZoomToFit
// do not pass them.
void TgPlotAxis::Scroll(double fraction) {
  const TgPlotRange r = ScrollRange({min_, span_}, fraction, scale_type_,
                                    {scroll_min_max_enabled_, scroll_min_, scroll_max_});
  SetMinSpan(r.Min, r.Span);
}

void TgPlotAxis::ZoomByPower(double power) {
  const TgPlotRange r = ZoomByPowerRange({min_, span_}, power, scale_type_);
  SetMinSpan(r.Min, r.Span);
}

void TgPlotAxis::Zoom(double factor) {
  const TgPlotRange r = ZoomRange({min_, span_}, factor, scale_type_);
  SetMinSpan(r.Min, r.Span);
}

// Translates pixels through scale_, which UpdateScale fills. The rectangle is therefore read
// against the axis as it was last laid out, not against a minimum or span set since then.
void TgPlotAxis::ZoomToRect(const pf::TRect& rect) {
  const TgPlotRange r = ZoomToRectRange(scale_, rect);
  SetMinSpan(r.Min, r.Span);
}

// With no range to fit, the current one stays.
void TgPlotAxis::ZoomToFit() {
  if (const std::optional<TgPlotRange> r = FitChannels()) SetMinSpan(r->Min, r->Span);
}

// The first toolbar alone decides. Without a plot, without a toolbar, or with an object of another
// class in that place, the axis scrolls.
TgPlotAxesMode TgPlotAxis::AxesMode() const {
  TgPlotComponent* plot = Plot();
  if (plot == nullptr || plot->ToolBarCount() == 0) return TgPlotAxesMode::kScroll;
  auto* toolbar = dynamic_cast<TgPlotToolBar*>(plot->Object(TgPlotKind::kToolBar, 0));
  return toolbar != nullptr && !toolbar->ScrollModeDown() ? TgPlotAxesMode::kZoom
                                                          : TgPlotAxesMode::kScroll;
}

// Ctrl swaps the mode for as long as it is held: zoom mode without Ctrl and scroll mode with Ctrl
// both zoom, the other two combinations scroll.
bool TgPlotAxis::ZoomModeUnder(pf::TShiftState shift) const {
  return (AxesMode() == TgPlotAxesMode::kZoom) != shift.Contains(pf::ssCtrl);
}

// Common end of dragging, wheel and keys, so all three respect the same scroll limits and change
// the range with one combined event.
void TgPlotAxis::ApplyStep(const TgPlotAxisStep& step) {
  const TgPlotRange r = ApplyAxisStep({min_, span_}, step, scale_type_,
                                      {scroll_min_max_enabled_, scroll_min_, scroll_max_});
  SetMinSpan(r.Min, r.Span);
}

// A master axis first passes the event to the plot and then handles it itself as well; moves,
// releases and keys follow the same pattern.
void TgPlotAxis::MouseDown(const TgPlotMouseRecord& mouse) {
  if (master_ui_input_) {
    if (TgPlotComponent* plot = Plot()) plot->ForwardAxisMouseDown(this, mouse);
  }
  dragging_ = true;
  // Start of the first drag step; MouseMoveDown moves it along.
  last_point_ = {mouse.x, mouse.y};
}

void TgPlotAxis::MouseMoveDown(const TgPlotMouseRecord& mouse) {
  if (master_ui_input_) {
    if (TgPlotComponent* plot = Plot()) plot->ForwardAxisMouseMove(this, mouse);
  }
  // Moves count after a press on this axis. Those flagged as part of a double click are left out,
  // so they do not shift the range.
  if (!dragging_ || mouse.double_click) return;
  RepaintNow();
  // Comes before ApplyStep so that the range saved for resuming is the one before the drag. On
  // later moves tracking is already off and the call returns at once, which keeps the saved range
  // from being overwritten.
  SetTrackingEnabled(false);
  const pf::TPoint point{mouse.x, mouse.y};
  // The distance is taken relative to the scale length, so ScaleLength must come from a finished
  // layout.
  const double fraction =
      DragFraction(IsHorizontal(), reverse_scale_, last_point_, point, scale_.ScaleLength());
  ApplyStep(DragStep(fraction, ZoomModeUnder(ShiftState()), scale_type_));
  // Each move covers the way since the previous one. Measured from the first press instead, the
  // steps would add up: moves to 10 and 20 pixels would shift by 30.
  last_point_ = point;
}

void TgPlotAxis::MouseUp(const TgPlotMouseRecord& mouse) {
  if (master_ui_input_) {
    if (TgPlotComponent* plot = Plot()) plot->ForwardAxisMouseUp(this, mouse);
  }
  // A click needs both the press and the release on the axis; a release outside hit_rect_ ends the
  // drag without a click event.
  if (dragging_ && HitTest(mouse)) {
    if (TgPlotComponent* plot = Plot()) plot->DoClickEvent(this);
  }
  dragging_ = false;
}

bool TgPlotAxis::DoMouseWheel(pf::TShiftState shift, int32_t wheel_delta, pf::TPoint) {
  // A zero delta is reported as not handled and leaves tracking on.
  if (wheel_delta == 0) return false;
  SetTrackingEnabled(false);
  ApplyStep(WheelStep(wheel_delta, ZoomModeUnder(shift), scale_type_));
  return true;
}

void TgPlotAxis::KeyDown(uint16_t& key, pf::TShiftState shift) {
  if (master_ui_input_) {
    if (TgPlotComponent* plot = Plot()) plot->ForwardAxisKeyDown(this, key, shift);
  }
  SetTrackingEnabled(false);
  // The toolbar mode alone counts here; Ctrl does not swap it as it does for dragging and the
  // wheel.
  const TgPlotAxisStep step = KeyStep(key, AxesMode() == TgPlotAxesMode::kZoom);
  if (step.StepKind == TgPlotAxisStep::kNone) return;
  RepaintNow();
  ApplyStep(step);
}

// Shows the toolbar mode and does not react to Ctrl. In zoom mode the arrows point along the axis.
pf::TCursor TgPlotAxis::GetMouseCursor(pf::TPoint) {
  if (AxesMode() == TgPlotAxesMode::kScroll) return pf::crHandPoint;
  return IsHorizontal() ? pf::crSizeWE : pf::crSizeNS;
}

// Offers the title as a hint while it is not drawn on the axis, placed 20 pixels above the
// pointer.
void TgPlotAxis::MouseHover(const TgPlotMouseRecord& mouse, TgPlotHintRecord& hint) {
  if (title_show_) return;
  hint.text = title_;
  hint.left = mouse.x;
  hint.top = mouse.y - 20;
}

// Inserts its three entries at positions 0 to 2, so they stand ahead of the inherited ones and the
// edit entry. They must be inserted in this order for the indices to hold.
void TgPlotAxis::BuildPopupMenu(pf::TPopupMenu* popup_menu) {
  TgPlotLayoutObject::BuildPopupMenu(popup_menu);
  AddEditMenuItem(popup_menu);
  auto insert = [&](int index, const char* caption, std::function<void()> chosen) {
    auto* item = new pf::TMenuItem(popup_menu);
    item->SetCaption(Translate(caption));
    // The handler copies chosen, because it runs long after this method and its local variables
    // are gone.
    item->OnClick = pf::TNotifyEvent([chosen](pf::TObject*) { chosen(); });
    popup_menu->Items()->Insert(index, item);
    return item;
  };
  pf::TMenuItem* tracking =
      insert(0, "Tracking Enabled", [this] { SetTrackingEnabled(!tracking_enabled_); });
  tracking->SetChecked(tracking_enabled_);
  pf::TMenuItem* update = insert(1, "Update Resume Values", [this] { SaveResumeValues(); });
  // Available while tracking is paused and the view differs from the saved one; otherwise there is
  // nothing to update.
  update->SetEnabled(!tracking_enabled_ && (min_ != resume_min_ || span_ != resume_span_));
  insert(2, "Zoom to Fit", [this] { ZoomToFit(); });
}

// Gives up its own selection when another object gets selected. With Shift or Ctrl held, selecting
// another axis keeps this one, so several axes can be selected together, while selecting anything
// that is not an axis still clears it.
void TgPlotAxis::ObjectSelected(TgPlotObject* object) {
  if (object == nullptr || object == this || !object->UserSelected()) return;
  const bool axis =
      IsPlotKind(object, TgPlotKind::kXAxis) || IsPlotKind(object, TgPlotKind::kYAxis);
  const pf::TShiftState shift = ShiftState();
  if (axis && (shift.Contains(pf::ssShift) || shift.Contains(pf::ssCtrl))) return;
  SetUserSelected(false);
}

// The cached pointer belongs to the old name and is dropped first, so a lookup made during the
// change notification already searches by name. SetAlignRefAxisName follows the same order.
void TgPlotAxis::SetCartesianChildRefAxisName(const std::string& value) {
  child_ref_axis_ = nullptr;
  SetStringValue(value, cartesian_child_ref_axis_name_, &TgPlotObject::DoChange);
}

void TgPlotAxis::SetAlignRefAxisName(const std::string& value) {
  align_ref_axis_ = nullptr;
  SetStringValue(value, align_ref_axis_name_, &TgPlotObject::DoChange);
}

// Looks up another axis of the same plot by name, among those of this axis's own kind or of the
// opposite kind.
TgPlotAxis* TgPlotAxis::FindAxis(bool same_kind, const std::string& name) const {
  TgPlotComponent* plot = Plot();
  if (plot == nullptr) return nullptr;
  const bool x_kind = IsPlotKind(this, TgPlotKind::kXAxis);
  // Equal flags mean X: an X axis asking for its own kind, or a Y axis asking for the other. A Y
  // axis asking for its own kind has false and true, so the Y axes are searched.
  const TgPlotObject* found =
      x_kind == same_kind ? plot->GetXAxisByName(name) : plot->GetYAxisByName(name);
  auto* axis = dynamic_cast<TgPlotAxis*>(const_cast<TgPlotObject*>(found));
  // An axis that names itself as its reference gets none, so it cannot be aligned to itself.
  return axis == this ? nullptr : axis;
}

// Finds the axis of the opposite kind on first use and keeps it. A failed search is not
// remembered, so an axis that is added or loaded later is found on the next call. AlignRefAxis
// does the same within its own kind.
TgPlotAxis* TgPlotAxis::ChildRefAxis() {
  if (child_ref_axis_ == nullptr) child_ref_axis_ = FindAxis(false, cartesian_child_ref_axis_name_);
  return child_ref_axis_;
}

TgPlotAxis* TgPlotAxis::AlignRefAxis() {
  if (align_ref_axis_ == nullptr) align_ref_axis_ = FindAxis(true, align_ref_axis_name_);
  return align_ref_axis_;
}

// Clears the pointers before they dangle but keeps the names, so an axis added again under the
// same name is picked up by the next lookup.
void TgPlotAxis::ObjectRemoved(TgPlotObject* object) {
  if (object == child_ref_axis_) child_ref_axis_ = nullptr;
  if (object == align_ref_axis_) align_ref_axis_ = nullptr;
}

// Lets the reference names follow a renamed axis. If this X axis aligns to "A" and that X axis is
// renamed to "B", the stored name becomes "B"; otherwise the next lookup by name would fail.
void TgPlotAxis::ObjectRenamed(TgPlotObject* object) {
  if (object == this) return;
  const bool axis =
      IsPlotKind(object, TgPlotKind::kXAxis) || IsPlotKind(object, TgPlotKind::kYAxis);
  if (!axis) return;
  // X and Y axes are looked up separately and may share a name, so a renamed Y axis must not alter
  // a reference to an X axis of that name.
  const bool same_kind =
      IsPlotKind(object, TgPlotKind::kXAxis) == IsPlotKind(this, TgPlotKind::kXAxis);
  // The cache may be empty, so the old name is matched as well.
  auto follows = [&](TgPlotAxis* cached, const std::string& name) {
    return object == cached || pf::SameText(object->PreviousName(), name);
  };
  if (!same_kind && follows(child_ref_axis_, cartesian_child_ref_axis_name_)) {
    cartesian_child_ref_axis_name_ = object->Name();
  }
  if (same_kind && follows(align_ref_axis_, align_ref_axis_name_)) {
    align_ref_axis_name_ = object->Name();
  }
}

// A Cartesian axis runs across the data view, so its line is reserved as a strip one pixel wide.
// Labels that ask for space through TryReserveRect then keep off it.
void TgPlotAxis::PrepareDraw(pf::TCanvas& canvas) {
  TgPlotLayoutObject::PrepareDraw(canvas);
  TgPlotComponent* plot = Plot();
  if (!Cartesian() || plot == nullptr) return;
  const pf::TRect& s = scale_rect_;
  // The side tells where the labels lie as seen from the line: 0 to the left, 1 to the right, 2
  // above, anything else below. The strip sits on the opposite edge of scale_rect_, the one facing
  // the data.
  switch (label_side_) {
    case 0:
      plot->ReserveRect(pf::Rect(s.right - 1, s.top, s.right, s.bottom));
      break;
    case 1:
      plot->ReserveRect(pf::Rect(s.left, s.top, s.left + 1, s.bottom));
      break;
    case 2:
      plot->ReserveRect(pf::Rect(s.left, s.bottom - 1, s.right, s.bottom));
      break;
    default:
      plot->ReserveRect(pf::Rect(s.left, s.top, s.right, s.top + 1));
      break;
  }
}

void TgPlotAxis::SetDesiredIncrement(double value) {
  // A negative increment or NaN becomes 0, which is also the published default.
  SetDoubleValue(Clamp(value, 0, kMaxValue), desired_increment_, &TgPlotObject::DoChange);
}

void TgPlotAxis::SetLabelsPrecisionStyle(TgPrecisionStyle value) {
  if (value == labels_.PrecisionStyle) return;
  labels_.PrecisionStyle = value;
  DoChange();
}

void TgPlotAxis::SetLabelsFormatStyle(TgPlotTextFormat value) {
  if (value == labels_.FormatStyle) return;
  labels_.FormatStyle = value;
  DoChange();
}

void TgPlotAxis::SetScaleLinesColor(pf::TColor value) {
  if (value == scale_lines_color_) return;
  scale_lines_color_ = value;
  DoChange();
}

void TgPlotAxis::SetScaleType(TgPlotScaleType value) {
  if (value == scale_type_) return;
  scale_type_ = value;
  // A logarithm needs a positive start. Switching a range of (0, 100) to log keeps the span and
  // gives (1, 100), that is 1 to 101.
  if (value == gpstLog10 && !(min_ > 0)) SetMin(1);
  DoChange();
}

// Builds a label in three steps whose order matters: the formatted value, then the plot's
// customizing event, which may replace it, then the growth of the minimum length. Growth has to
// look at the final text, or a longer custom label would not be counted.
std::string TgPlotAxis::LabelText(double value) {
  std::string text = PlotValueText(value, labels_, span_, scale_type_);
  if (TgPlotComponent* plot = Plot()) plot->DoAxisCustomizeLabel(this, text, value);
  GrowMinLength(text, labels_.MinLengthAutoAdjust, measuring_, labels_.MinLength);
  return text;
}

// Text for places other than the axis itself. It passes through the same customizing event as the
// labels, so handlers also receive values that are not ticks, but it never widens the label length
// and so cannot disturb the axis layout.
std::string TgPlotAxis::CustomizedText(double value, const TgPlotValueFormat& format) {
  std::string text = PlotValueText(value, format, span_, scale_type_);
  if (TgPlotComponent* plot = Plot()) plot->DoAxisCustomizeLabel(this, text, value);
  return PlotOneLineText(std::move(text));
}

std::string TgPlotAxis::CursorText(double value) {
  return CustomizedText(value, ChooseValueFormat(labels_, cursor_, cursor_use_default_format_));
}

std::string TgPlotAxis::LegendText(double value) {
  return CustomizedText(value, ChooseValueFormat(labels_, legend_, legend_use_default_format_));
}

std::string TgPlotAxis::CursorPlainText(double value) {
  return CustomizedText(
      value, PlainValueFormat(ChooseValueFormat(labels_, cursor_, cursor_use_default_format_)));
}

// Measured with the font the canvas holds at the moment; the caller has to select the one it will
// draw with. The same goes for LegendTextMinWidth.
int32_t TgPlotAxis::CursorTextMinWidth(pf::TCanvas& canvas) const {
  return MinLengthPixels(canvas.TextWidth("0"),
                         ChooseValueFormat(labels_, cursor_, cursor_use_default_format_).MinLength);
}

int32_t TgPlotAxis::LegendTextMinWidth(pf::TCanvas& canvas) const {
  return MinLengthPixels(canvas.TextWidth("0"),
                         ChooseValueFormat(labels_, legend_, legend_use_default_format_).MinLength);
}

// Widest space the labels need, taken from a sample value, the minimum length and a selection of
// the major ticks. The labels font must already be on the canvas.
int32_t TgPlotAxis::MaxLabelWidth(pf::TCanvas& canvas) {
  // Marks the sample text for GrowMinLength, as it is not a label that will be shown. Cleared on
  // an exception too, because a customizing handler may throw.
  measuring_ = true;
  std::string sample;
  try {
    sample = LabelText(LabelSampleValue(min_, span_));
  } catch (...) {
    measuring_ = false;
    throw;
  }
  measuring_ = false;
  // A bounded spread of the majors stands for all of them, wherever they lie, so the
  // layout neither depends on the paint's clip nor measures what no screen shows.
  std::vector<TgPlotTickObject*> majors;
  // When called from CalculateScale these are still the ticks of the previous pass.
  // RequiredThickness therefore measures a vertical axis again once the new ones exist.
  for (TgPlotTickObject& tick : ticks_) {
    if (tick.Major) majors.push_back(&tick);
  }
  const std::vector<size_t> measured = MeasuredLabelIndices(majors.size());
  std::vector<int32_t> widths;
  widths.reserve(measured.size());
  for (size_t i : measured) widths.push_back(canvas.TextWidth(TickLabel(*majors[i])));
  // The qualification is needed: inside the class the plain name means this method, which hides
  // the free function.
  return brindle::MaxLabelWidth(canvas.TextWidth("0"), labels_.MinLength, canvas.TextWidth(sample),
                                widths);
}

// Creates the text on first need and keeps it in the tick, so measuring and drawing share one call
// of the customizing event. Labelled is a flag of its own because a handler may leave the text
// empty.
const std::string& TgPlotAxis::TickLabel(TgPlotTickObject& tick) {
  if (!tick.Labelled) {
    tick.Label = LabelText(tick.Value);
    tick.Labelled = true;
  }
  return tick.Label;
}

void TgPlotAxis::CalculateScale(pf::TCanvas& canvas) {
  // Must come first, as the three measurements below depend on the selected font.
  canvas.SetFont(labels_font_);
  zero_width_ = canvas.TextWidth("0");
  zero_height_ = canvas.TextHeight("0");
  max_label_width_ = MaxLabelWidth(canvas);
  UpdateScale();
}

void TgPlotAxis::UpdateScale() {
  int32_t margin = 0;
  // A Cartesian axis keeps no margin at its ends. Otherwise room is left for the labels, which are
  // centred on their ticks and stick out past the end ones: sideways by their width on a
  // horizontal axis, by their height on a vertical one.
  if (!Cartesian()) {
    if (IsHorizontal()) {
      margin = HorizontalEndsMargin(labels_visible_ ? max_label_width_ : 0, zero_width_,
                                    stacking_ends_margin_);
    } else {
      margin = VerticalEndsMargin(zero_height_, stacking_ends_margin_);
    }
  }
  const TgPlotLayoutRect& d = DrawRect();
  const TgPlotScaleRects rects =
      CalcScaleRects(pf::Rect(d.left, d.top, d.right, d.bottom), IsHorizontal(), StackedBefore(),
                     StackedAfter(), margin);
  scale_rect_ = rects.Scale;
  hit_rect_ = rects.Hit;
  // scale_ works on copies, so a change of range, type or direction takes effect for pixel
  // conversion after the next run of this method.
  scale_.Min = min_;
  scale_.Span = span_;
  scale_.ScaleType = scale_type_;
  scale_.Horizontal = IsHorizontal();
  scale_.ReverseScale = reverse_scale_;
  scale_.SetScaleRect(scale_rect_);
  label_side_ = PlotLabelSide(IsHorizontal(), FarSide(), Cartesian());
}

// Generates the ticks for the current size and range. CalculateScale has to run first, since the
// number of intervals follows from the label widths and the scale length.
void TgPlotAxis::CalculateTicks(pf::TCanvas& canvas) {
  CalculateScale(canvas);
  const bool horizontal = IsHorizontal();
  const int32_t pitch = ShownLabelPitch(
      LabelPitch(horizontal, max_label_width_, zero_width_, zero_height_, label_separation_),
      horizontal ? zero_width_ : zero_height_);
  // As many intervals as fit when neighbouring labels are at least a pitch apart, so wider labels
  // lead to fewer major ticks.
  const int32_t n = MaxMajorIntervals(scale_.ScaleLength(), pitch);
  // A label centred on a tick up to a pitch beyond the shown pixels may still reach into
  // them; a pitch wider than that keeps the labels there few.
  const int64_t reach = std::clamp<int64_t>(pitch, 0, kPlotPixelLimit);
  // Without a plot there is no visible part to ask for, so the full pixel range counts as shown.
  const pf::TRect shown = Plot() != nullptr ? Plot()->ShownRect()
                                            : pf::Rect(-kPlotPixelLimit, -kPlotPixelLimit,
                                                       kPlotPixelLimit, kPlotPixelLimit);
  auto clamp_pixel = [](int64_t pixel) {
    return static_cast<int32_t>(std::clamp<int64_t>(pixel, -kPlotPixelLimit, kPlotPixelLimit));
  };
  // With 0 to 800 shown and a pitch of 60 the ticks cover -60 to 860. The sums are done in 64 bits
  // and clamped afterwards, because a bound near the limit would be pushed beyond it by the reach.
  shown_from_ = clamp_pixel((horizontal ? shown.left : shown.top) - reach);
  shown_to_ = clamp_pixel(int64_t{horizontal ? shown.right : shown.bottom} + reach);
  TgPlotTickSettings settings{desired_start_, desired_increment_, minor_count_, labels_visible_,
                              labels_.FormatStyle};
  settings.ShownFrom = shown_from_;
  settings.ShownTo = shown_to_;
  GeneratePlotTicks(
      scale_, settings, n, [this](double v) { return LabelText(v); }, ticks_);
  // Calendar steps may have forced the range: take it back without events.
  min_ = scale_.Min;
  span_ = scale_.Span;
  // Places the ticks by the final scale, including a range that the generation may have changed.
  RefreshPlotTicks(scale_, ticks_);
}

// Returns how much room the axis needs across its direction, and leaves the ticks, title_distance_
// and required_thickness_ behind for Draw.
int32_t TgPlotAxis::RequiredThickness(pf::TCanvas& canvas) {
  CalculateTicks(canvas);
  TgPlotThicknessParts parts;
  parts.ScaleLinesShow = scale_lines_show_;
  parts.MajorLength = major_length_;
  parts.MinorLength = minor_length_;
  parts.LabelsVisible = labels_visible_;
  parts.LabelsMargin = labels_margin_;
  // Still uses the labels font that CalculateScale selected; the title font may be set only after
  // the label measurements.
  parts.a_height = canvas.TextHeight("A");
  // Across a horizontal axis a label takes up its height, across a vertical one its width.
  parts.label_size = IsHorizontal() ? canvas.TextHeight(LabelText(min_)) : MaxLabelWidth(canvas);
  parts.TitleShow = title_show_;
  parts.cartesian = Cartesian();
  parts.TitleMargin = title_margin_;
  canvas.SetFont(title_font_);
  // An empty title is measured as one digit, so the height stays that of a text line.
  parts.title_height = canvas.TextHeight(title_.empty() ? std::string("0") : title_);
  parts.InnerMargin = inner_margin_;
  parts.OuterMargin = outer_margin_;
  const TgPlotThickness t = PlotAxisThickness(parts);
  title_distance_ = t.TitleDistance;
  required_thickness_ = t.Thickness;
  return t.Thickness;
}

// Labels are centred on their ticks, so one at the very end reaches half its size beyond the axis.
// A widest label of 41 pixels gives 20 on a horizontal axis.
int32_t TgPlotAxis::RequiredOverhang(pf::TCanvas& canvas) {
  if (!labels_visible_) return 0;
  canvas.SetFont(labels_font_);
  if (IsHorizontal()) return MaxLabelWidth(canvas) / 2;
  return canvas.TextHeight("XYZ") / 2;
}

bool TgPlotAxis::HitTest(const TgPlotMouseRecord& mouse) {
  // Left and top belong to the area, right and bottom do not: from 10 to 20, pixels 10 to 19 hit.
  return mouse.x >= hit_rect_.left && mouse.x < hit_rect_.right && mouse.y >= hit_rect_.top &&
         mouse.y < hit_rect_.bottom;
}

void TgPlotAxis::Draw(pf::TCanvas& canvas, pf::TColor) {
  if (!Visible()) return;
  // UpdateScale can change scale_ without generating new ticks, so their positions are brought in
  // line before anything is drawn.
  RefreshPlotTicks(scale_, ticks_);
  // Offsets across the axis are taken in 64 bits and held within the layout limit: the
  // margins and lengths are published numbers, at any value.
  const int64_t inner = Cartesian() ? 0 : inner_margin_;
  const pf::TRect& s = scale_rect_;
  // The edge next to the data view and the direction away from it.
  int32_t edge = 0;
  int32_t away = 1;
  switch (label_side_) {
    case 0:
      edge = ClampLayout(s.right - inner);
      away = -1;
      break;
    case 1:
      edge = ClampLayout(s.left + inner);
      away = 1;
      break;
    case 2:
      edge = ClampLayout(s.bottom - inner);
      away = -1;
      break;
    default:
      edge = ClampLayout(s.top + inner);
      away = 1;
      break;
  }
  const bool horizontal = IsHorizontal();
  TgPlotComponent* plot = Plot();
  // Draws a line at right angles to the axis, at pixel along, so the tick code below needs no case
  // for the direction.
  auto across = [&](int32_t along, int32_t from, int32_t to) {
    if (horizontal) {
      canvas.MoveTo(along, from);
      canvas.LineTo(along, to);
    } else {
      canvas.MoveTo(from, along);
      canvas.LineTo(to, along);
    }
  };
  if (scale_lines_show_) {
    canvas.Brush()->SetStyle(pf::bsSolid);
    canvas.Pen()->SetStyle(pf::psSolid);
    canvas.Pen()->SetWidth(1);
    canvas.Pen()->SetColor(scale_lines_color_);
    if (horizontal) {
      canvas.MoveTo(s.left, edge);
      canvas.LineTo(s.right, edge);
    } else {
      canvas.MoveTo(edge, s.top);
      canvas.LineTo(edge, s.bottom);
    }
    const bool cartesian = Cartesian();
    for (const TgPlotTickObject& tick : ticks_) {
      if (!tick.Visible || !Shown(tick)) continue;
      const int64_t length = tick.Major ? major_length_ : minor_length_;
      if (!cartesian) {
        // Starts at the edge and points away from the data: an edge at 100 with length 7 and away
        // -1 ends at 93.
        across(tick.Position, edge, ClampLayout(edge + away * length));
        continue;
      }
      // Across the line, half on each side; the mark keeps labels off.
      const int32_t half = ClampLayout((length + 1) / 2);
      across(tick.Position, edge - half, edge + half + 1);
      if (plot != nullptr) {
        plot->ReserveRect(
            horizontal ? pf::Rect(tick.Position, edge - half, tick.Position + 1, edge + half + 1)
                       : pf::Rect(edge - half, tick.Position, edge + half + 1, tick.Position + 1));
      }
    }
  }
  if (labels_visible_) {
    canvas.SetFont(labels_font_);
    canvas.Brush()->SetStyle(pf::bsClear);
    // The margin is a share of the text height and grows with the font: 0.25 at a height of 12
    // gives 3 pixels.
    const int32_t lm = RoundLayout(canvas.TextHeight("A") * labels_margin_);
    // Labels begin beyond the marks. On a Cartesian axis the marks reach out by half their length,
    // 4 pixels for 7, otherwise by the full length, and by nothing when they are not shown.
    const int64_t offset = Cartesian()
                               ? lm + (int64_t{major_length_} + 1) / 2
                               : lm + inner + (scale_lines_show_ ? int64_t{major_length_} : 0);
    const int32_t base = ClampLayout(edge + away * ClampLayout(offset));
    for (TgPlotTickObject& tick : ticks_) {
      if (!tick.Major || !tick.Visible || !Shown(tick)) continue;
      const std::string& label = TickLabel(tick);
      const int32_t w = canvas.TextWidth(label);
      const int32_t h = canvas.TextHeight(label);
      int32_t x = 0;
      int32_t y = 0;
      if (horizontal) {
        x = tick.Position - w / 2;
        // The base is the side of the label nearest to the axis. Where labels lie above it, the
        // text starts its own height earlier so that it ends there: base 100 and height 12 give
        // 88.
        y = away > 0 ? base : base - h;
      } else {
        y = tick.Position - h / 2;
        x = away > 0 ? base : base - w;
      }
      // Across the data view a label goes only where nothing was drawn yet.
      if (Cartesian() && (plot == nullptr || !plot->TryReserveRect(pf::Rect(x, y, x + w, y + h)))) {
        continue;
      }
      canvas.TextOut(x, y, label);
    }
  }
  // A Cartesian axis has no title, as it would lie in the data, and a title of blanks counts as
  // empty.
  if (title_show_ && !Cartesian() && !pf::Trim(title_).empty()) {
    canvas.SetFont(title_font_);
    canvas.Brush()->SetStyle(pf::bsClear);
    const int32_t w = canvas.TextWidth(title_);
    const int32_t h = canvas.TextHeight(title_);
    const TgPlotLayoutRect& d = DrawRect();
    if (horizontal) {
      const int32_t x = (s.left + s.right) / 2 - w / 2;
      // Placed from the outer border of the axis area, on the side away from the data: from the
      // top when the axis lies above the data, else from the bottom.
      const int32_t y = ClampLayout(label_side_ == 2 ? int64_t{d.top} + outer_margin_
                                                     : int64_t{d.bottom} - outer_margin_ - h);
      canvas.TextOut(x, y, title_);
    } else {
      // Turned a quarter, reading upwards; its thickness across the axis is h.
      const int32_t x = label_side_ == 0 ? s.right - title_distance_ - h : s.left + title_distance_;
      const int32_t middle = (s.top + s.bottom) / 2;
      pf::TRect bounds;
      DrawRotatedText(canvas, title_, pf::Rect(x, middle, x + h, middle), bounds, ira090);
    }
  }
  if (Cartesian()) {
    // The hit stretch lies along the line, reaching over the labels.
    const TgPlotLayoutRect& d = DrawRect();
    // Begins 5 pixels before the marks: with the area at 200 and length 7 that is 200 - 4 - 5 =
    // 191. UpdateScale sets hit_rect_ anew, so this stretch applies from the painting until the
    // next layout.
    const int32_t near =
        ClampLayout((horizontal ? d.top : d.left) - (int64_t{major_length_} + 1) / 2 - 5);
    (horizontal ? hit_rect_.top : hit_rect_.left) = near;
    (horizontal ? hit_rect_.bottom : hit_rect_.right) =
        ClampLayout(int64_t{near} + required_thickness_);
  }
  // Comes last, so the frame follows the hit area as just adjusted for a Cartesian axis.
  if (UserSelected()) {
    canvas.DrawFocusRect(
        pf::Rect(hit_rect_.left, hit_rect_.top, hit_rect_.right + 1, hit_rect_.bottom + 1));
  }
}

// Draws the grid of this axis across rect, at the positions the ticks already have. It does not
// refresh them, so the ticks must be up to date when it is called.
void TgPlotAxis::DrawGridLines(pf::TCanvas& canvas, const pf::TRect& rect, int32_t minor_width,
                               int32_t major_width, pf::TColor minor_color, pf::TColor major_color,
                               pf::TPenStyle minor_style, pf::TPenStyle major_style,
                               bool show_minors, bool show_majors) {
  if (!grid_lines_visible_) return;
  for (const TgPlotTickObject& tick : ticks_) {
    if (!tick.Visible || !Shown(tick) || !(tick.Major ? show_majors : show_minors)) continue;
    // The pen is set for each tick, because major and minor ticks may be mixed in the list.
    canvas.Pen()->SetWidth(tick.Major ? major_width : minor_width);
    canvas.Pen()->SetColor(tick.Major ? major_color : minor_color);
    canvas.Pen()->SetStyle(tick.Major ? major_style : minor_style);
    if (IsHorizontal()) {
      canvas.MoveTo(tick.Position, rect.top);
      canvas.LineTo(tick.Position, rect.bottom);
    } else {
      canvas.MoveTo(rect.left, tick.Position);
      canvas.LineTo(rect.right, tick.Position);
    }
  }
}

namespace {

// Gives an axis that arrives without a name a title equal to the name it has after being added. An
// axis that already has a name keeps its title.
void AddAxis(TgPlotObjectOwnedManager& manager, TgPlotObject* object) {
  // Has to be read before Add, which may assign a name.
  const bool unnamed = object->Name().empty();
  // The qualified call goes straight to the base class; a virtual call would end up in the
  // overrides below, which call this function again.
  manager.TgPlotObjectOwnedManager::Add(object);
  auto* axis = dynamic_cast<TgPlotAxis*>(object);
  // An object that the manager did not take in is left alone.
  if (unnamed && axis != nullptr && manager.IndexOf(object) >= 0) axis->SetTitle(axis->Name());
}

}  // namespace

void TgPlotXAxisManager::Add(TgPlotObject* object) { AddAxis(*this, object); }
void TgPlotYAxisManager::Add(TgPlotObject* object) { AddAxis(*this, object); }

TgPlotXAxis::TgPlotXAxis(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotAxis(owner, hooks) {
  InitTrackingAlignFirstStyle(gpafsAuto);
  // The plot's preference is read once, at creation; changing it later does not reach an existing
  // axis from here. Under another kind of owner the inherited style stays.
  if (auto* plot = dynamic_cast<TgPlotComponent*>(owner)) {
    if (plot->NewXAxesScrollSmoothly()) InitTrackingStyle(gptsScrollSmooth);
  }
}

const ClassInfo& TgPlotXAxis::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgPlotXAxis>("TgPlotXAxis").Build();
  return info;
}

// Keeps the tracking settings of the base class.
TgPlotYAxis::TgPlotYAxis(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotAxis(owner, hooks) {}

const ClassInfo& TgPlotYAxis::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgPlotYAxis>("TgPlotYAxis").Build();
  return info;
}

}  // namespace brindle
