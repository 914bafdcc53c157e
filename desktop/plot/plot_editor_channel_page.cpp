// The plot editor's channel page: the selected channel's settings on nine sub-pages, its
// files and log, and its point statistics on demand.
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_editor_parts.h"
#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/plot_standard_channel.h"
#include "platform/forms/conversions.h"

namespace brindle {

using namespace plot_editor;  // NOLINT(google-build-using-namespace): the editor's own names

namespace {

// One control of the page and the property of a channel of kind C it edits: filled from
// the channel, and written back through the channel's setter (which acts only on a
// different value). One list serves both directions, so they cannot drift apart.
template <class C>
struct Binding {
  // Reads one setting through its getter and puts it in the control. The form is passed in at call
  // time, so a binding holds no control pointer and its static list can serve more than one form.
  std::function<void(const pf::TComponent& form, C& channel)> fill;
  // The reverse of fill: takes the control's value and hands it to the setter. ChannelChange runs
  // it for the whole list after a single edit, so it must do nothing harmful when the control was
  // not touched.
  std::function<void(const pf::TComponent& form, C& channel)> apply;
};

// The control's class is fixed here, while the getter and setter arrive as member pointers whose
// types are deduced; callers name just C. The lambdas keep the name as a bare pointer, so it must
// outlive the list, as the string literals below do.
template <class C, class G, class S>
Binding<C> CheckBoxOf(const char* name, G get, S set) {
  return {
      [=](const pf::TComponent& f, C& c) { Part<CheckBox>(&f, name)->SetAsBoolean((c.*get)()); },
      [=](const pf::TComponent& f, C& c) { (c.*set)(Part<CheckBox>(&f, name)->GetAsBoolean()); }};
}

// For whole-number settings such as layer, widths and sizes. No range is checked here: what the
// edit yields goes straight to the setter, which has to deal with a number that is out of range.
template <class C, class G, class S>
Binding<C> IntegerEditOf(const char* name, G get, S set) {
  return {[=](const pf::TComponent& f, C& c) { Part<Edit>(&f, name)->SetAsInteger((c.*get)()); },
          [=](const pf::TComponent& f, C& c) { (c.*set)(Part<Edit>(&f, name)->GetAsInteger()); }};
}

// Differs from IntegerEditOf in carrying the fraction, so a bar width of 2.5 comes back as 2.5 and
// is not cut to 2.
template <class C, class G, class S>
Binding<C> FloatEditOf(const char* name, G get, S set) {
  return {[=](const pf::TComponent& f, C& c) { Part<Edit>(&f, name)->SetAsFloat((c.*get)()); },
          [=](const pf::TComponent& f, C& c) { (c.*set)(Part<Edit>(&f, name)->GetAsFloat()); }};
}

// An empty edit is passed on like other text, so clearing the title edit sets an empty title and
// does not leave the old one.
template <class C, class G, class S>
Binding<C> TextEditOf(const char* name, G get, S set) {
  return {[=](const pf::TComponent& f, C& c) { Part<Edit>(&f, name)->SetAsString((c.*get)()); },
          [=](const pf::TComponent& f, C& c) { (c.*set)(Part<Edit>(&f, name)->GetAsString()); }};
}

// An enumeration as the combo's item index (the items are in the enumeration's order).
template <class C, class G, class S>
Binding<C> IndexComboOf(const char* name, G get, S set) {
  // Works through the enumerator's number, so the enumeration has to start at 0 without gaps and
  // match the combo's items. Adding or moving an enumerator without moving the items would show,
  // and then write back, the wrong value.
  return {[=](const pf::TComponent& f, C& c) {
            Part<ComboBox>(&f, name)->SetAsInteger(static_cast<int32_t>((c.*get)()));
          },
          [=](const pf::TComponent& f, C& c) {
            using Value = std::decay_t<decltype((c.*get)())>;
            // No item chosen names no value.
            const int32_t index = Part<ComboBox>(&f, name)->GetAsInteger();
            // With index 2 the setter gets the enumerator whose value is 2; with a negative index
            // the channel keeps what it had. Without the test, -1 would be cast to a value the
            // enumeration does not have.
            if (index >= 0) (c.*set)(static_cast<Value>(index));
          }};
}

// An axis name as the combo's text.
template <class C, class G, class S>
Binding<C> NameComboOf(const char* name, G get, S set) {
  // The name is passed as text and not as a position, so axes added or removed ahead of it in the
  // list cannot make the channel point to a different axis.
  return {
      [=](const pf::TComponent& f, C& c) { Part<ComboBox>(&f, name)->SetAsString((c.*get)()); },
      [=](const pf::TComponent& f, C& c) { (c.*set)(Part<ComboBox>(&f, name)->GetAsString()); }};
}

template <class C, class G, class S>
Binding<C> ColorPickerOf(const char* name, G get, S set) {
  // The colour passes as the picker's own value in both directions, with no conversion through
  // text.
  return {[=](const pf::TComponent& f, C& c) { Part<ColorPicker>(&f, name)->SetColor((c.*get)()); },
          [=](const pf::TComponent& f, C& c) { (c.*set)(Part<ColorPicker>(&f, name)->Color()); }};
}

template <class C, class G, class S>
Binding<C> FontPickerOf(const char* name, G get, S set) {
  return {
      [=](const pf::TComponent& f, C& c) {
        // The channel's font is assigned into the font object the picker already has, so the
        // picker's object stays the one that the write back reads from.
        Part<FontPicker>(&f, name)->SelectedFont()->Assign((c.*get)());
      },
      [=](const pf::TComponent& f, C& c) { (c.*set)(Part<FontPicker>(&f, name)->SelectedFont()); }};
}

// What every channel has. The data style goes before the ring buffer size: a new kind of
// list starts without a ring, and the page's size is then applied to it.
const std::vector<Binding<TgPlotChannelCustom>>& ChannelBindings() {
  using C = TgPlotChannelCustom;
  // Built on the first call and shared from then on. Fill and apply both walk it from top to
  // bottom, so the position of an entry is part of its meaning: with a list style and a ring size
  // of 50 on the page, the style is set first and the 50 lands on the new list. Swapped, the 50
  // would go to the old list and be lost with it.
  static const std::vector<Binding<C>> bindings = {
      TextEditOf<C>("ChannelNameEdit", &C::Name, &C::SetName),
      TextEditOf<C>("ChannelTitleEdit", &C::TitleText, &C::SetTitleText),
      ColorPickerOf<C>("ChannelColorPicker", &C::Color, &C::SetColor),
      CheckBoxOf<C>("ChannelVisibleCheckBox", &C::Visible, &C::SetVisible),
      CheckBoxOf<C>("ChannelVisibleInLegendCheckBox", &C::VisibleInLegend, &C::SetVisibleInLegend),
      CheckBoxOf<C>("ChannelPopupEnabledCheckBox", &C::PopupEnabled, &C::SetPopupEnabled),
      IntegerEditOf<C>("ChannelLayerEdit", &C::Layer, &C::SetLayer),
      IndexComboOf<C>("ChannelDataStyleComboBox", &C::DataStyle, &C::SetDataStyle),
      IntegerEditOf<C>("ChannelRingBufferSizeEdit", &C::RingBufferSize, &C::SetRingBufferSize),
      NameComboOf<C>("ChannelXAxisNameComboBox", &C::XAxisName, &C::SetXAxisName),
      NameComboOf<C>("ChannelYAxisNameComboBox", &C::YAxisName, &C::SetYAxisName),
      CheckBoxOf<C>("ChannelXAxisTrackingEnabledCheckBox", &C::XAxisTrackingEnabled,
                    &C::SetXAxisTrackingEnabled),
      CheckBoxOf<C>("ChannelYAxisTrackingEnabledCheckBox", &C::YAxisTrackingEnabled,
                    &C::SetYAxisTrackingEnabled),
      CheckBoxOf<C>("ChannelTraceVisibleCheckBox", &C::TraceVisible, &C::SetTraceVisible),
      IndexComboOf<C>("ChannelTraceLineStyleComboBox", &C::TraceLineStyle, &C::SetTraceLineStyle),
      IntegerEditOf<C>("ChannelTraceLineWidthEdit", &C::TraceLineWidth, &C::SetTraceLineWidth),
      CheckBoxOf<C>("ChannelMarkersVisibleCheckBox", &C::MarkersVisible, &C::SetMarkersVisible),
      CheckBoxOf<C>("ChannelMarkersAllowIndividualCheckBox", &C::MarkersAllowIndividual,
                    &C::SetMarkersAllowIndividual),
      IndexComboOf<C>("ChannelMarkersStyleComboBox", &C::MarkersStyle, &C::SetMarkersStyle),
      IntegerEditOf<C>("ChannelMarkersSizeEdit", &C::MarkersSize, &C::SetMarkersSize),
      IntegerEditOf<C>("ChannelMarkersTurnOffLimitEdit", &C::MarkersTurnOffLimit,
                       &C::SetMarkersTurnOffLimit),
      FontPickerOf<C>("ChannelMarkersFontPicker", &C::MarkersFont, &C::SetMarkersFont),
      IndexComboOf<C>("ChannelMarkersPenStyleComboBox", &C::MarkersPenStyle,
                      &C::SetMarkersPenStyle),
      ColorPickerOf<C>("ChannelMarkersPenColorPicker", &C::MarkersPenColor, &C::SetMarkersPenColor),
      IntegerEditOf<C>("ChannelMarkersPenWidthEdit", &C::MarkersPenWidth, &C::SetMarkersPenWidth),
      CheckBoxOf<C>("ChannelMarkersPenUseChannelColorCheckBox", &C::MarkersPenUseChannelColor,
                    &C::SetMarkersPenUseChannelColor),
      IndexComboOf<C>("ChannelMarkersBrushStyleComboBox", &C::MarkersBrushStyle,
                      &C::SetMarkersBrushStyle),
      ColorPickerOf<C>("ChannelMarkersBrushColorPicker", &C::MarkersBrushColor,
                       &C::SetMarkersBrushColor),
      CheckBoxOf<C>("ChannelMarkersBrushUseChannelColorCheckBox", &C::MarkersBrushUseChannelColor,
                    &C::SetMarkersBrushUseChannelColor),
      IntegerEditOf<C>("ChannelLogBufferSizeEdit", &C::LogBufferSize, &C::SetLogBufferSize),
  };
  return bindings;
}

// What only the standard channel has.
const std::vector<Binding<TgPlotChannel>>& StandardChannelBindings() {
  using C = TgPlotChannel;
  // These member pointers belong to TgPlotChannel, so the list can be used just after a cast to
  // that class has succeeded. Both FillChannelPage and ChannelChange make that cast on the
  // selected channel before they walk it.
  static const std::vector<Binding<C>> bindings = {
      CheckBoxOf<C>("ChannelFastDrawEnabledCheckBox", &C::FastDrawEnabled, &C::SetFastDrawEnabled),
      IndexComboOf<C>("ChannelInterpolationStyleComboBox", &C::InterpolationStyle,
                      &C::SetInterpolationStyle),
      CheckBoxOf<C>("ChannelBarEnabledCheckBox", &C::BarEnabled, &C::SetBarEnabled),
      FloatEditOf<C>("ChannelBarWidthEdit", &C::BarWidth, &C::SetBarWidth),
      FloatEditOf<C>("ChannelBarReferenceEdit", &C::BarReference, &C::SetBarReference),
      IndexComboOf<C>("ChannelBarPenStyleComboBox", &C::BarPenStyle, &C::SetBarPenStyle),
      ColorPickerOf<C>("ChannelBarPenColorPicker", &C::BarPenColor, &C::SetBarPenColor),
      IntegerEditOf<C>("ChannelBarPenWidthEdit", &C::BarPenWidth, &C::SetBarPenWidth),
      CheckBoxOf<C>("ChannelBarPenUseChannelColorCheckBox", &C::BarPenUseChannelColor,
                    &C::SetBarPenUseChannelColor),
      IndexComboOf<C>("ChannelBarBrushStyleComboBox", &C::BarBrushStyle, &C::SetBarBrushStyle),
      ColorPickerOf<C>("ChannelBarBrushColorPicker", &C::BarBrushColor, &C::SetBarBrushColor),
      CheckBoxOf<C>("ChannelBarBrushUseChannelColorCheckBox", &C::BarBrushUseChannelColor,
                    &C::SetBarBrushUseChannelColor),
      CheckBoxOf<C>("ChannelHighLowEnabledCheckBox", &C::HighLowEnabled, &C::SetHighLowEnabled),
      ColorPickerOf<C>("ChannelHighLowBarColorPicker", &C::HighLowBarColor, &C::SetHighLowBarColor),
      FloatEditOf<C>("ChannelHighLowBarWidthEdit", &C::HighLowBarWidth, &C::SetHighLowBarWidth),
      CheckBoxOf<C>("ChannelHighLowOpenShowCheckBox", &C::HighLowOpenShow, &C::SetHighLowOpenShow),
      ColorPickerOf<C>("ChannelHighLowOpenColorPicker", &C::HighLowOpenColor,
                       &C::SetHighLowOpenColor),
      FloatEditOf<C>("ChannelHighLowOpenWidthEdit", &C::HighLowOpenWidth, &C::SetHighLowOpenWidth),
      FloatEditOf<C>("ChannelHighLowOpenHeightEdit", &C::HighLowOpenHeight,
                     &C::SetHighLowOpenHeight),
      CheckBoxOf<C>("ChannelHighLowCloseShowCheckBox", &C::HighLowCloseShow,
                    &C::SetHighLowCloseShow),
      ColorPickerOf<C>("ChannelHighLowCloseColorPicker", &C::HighLowCloseColor,
                       &C::SetHighLowCloseColor),
      FloatEditOf<C>("ChannelHighLowCloseWidthEdit", &C::HighLowCloseWidth,
                     &C::SetHighLowCloseWidth),
      FloatEditOf<C>("ChannelHighLowCloseHeightEdit", &C::HighLowCloseHeight,
                     &C::SetHighLowCloseHeight),
      CheckBoxOf<C>("ChannelFillEnabledCheckBox", &C::FillEnabled, &C::SetFillEnabled),
      FloatEditOf<C>("ChannelFillReferenceEdit", &C::FillReference, &C::SetFillReference),
      IndexComboOf<C>("ChannelFillStyleComboBox", &C::FillStyle, &C::SetFillStyle),
      ColorPickerOf<C>("ChannelFillColorPicker", &C::FillColor, &C::SetFillColor),
      CheckBoxOf<C>("ChannelFillUseChannelColorCheckBox", &C::FillUseChannelColor,
                    &C::SetFillUseChannelColor),
      CheckBoxOf<C>("ChannelDigitalEnabledCheckBox", &C::DigitalEnabled, &C::SetDigitalEnabled),
      FloatEditOf<C>("ChannelDigitalReferenceHighEdit", &C::DigitalReferenceHigh,
                     &C::SetDigitalReferenceHigh),
      FloatEditOf<C>("ChannelDigitalReferenceLowEdit", &C::DigitalReferenceLow,
                     &C::SetDigitalReferenceLow),
      IndexComboOf<C>("ChannelDigitalReferenceStyleComboBox", &C::DigitalReferenceStyle,
                      &C::SetDigitalReferenceStyle),
  };
  return bindings;
}

// The sub-pages and controls of the standard channel's own settings, hidden while the plot
// makes another kind of channel.
constexpr const char* kStandardSheets[] = {"ChannelBarTabSheet", "ChannelHighLowTabSheet",
                                           "ChannelFillTabSheet", "ChannelDigitalTabSheet"};
// The combo's label is a control of its own and has to be named too, or it would stay on the page
// beside an empty place.
constexpr const char* kStandardControls[] = {"ChannelFastDrawEnabledCheckBox",
                                             "ChannelInterpolationStyleComboBox",
                                             "ChannelInterpolationStyleComboBoxLabel"};

// The statistics displays, in the order Refresh fills them.
constexpr const char* kStatsLabels[] = {
    "ChannelStatsPointCountLabel",    "ChannelStatsCapacityLabel",      "ChannelStatsMemoryLabel",
    "ChannelStatsDataPointSizeLabel", "ChannelStatsMaxDataPointsLabel", "ChannelStatsXMinLabel",
    "ChannelStatsXMaxLabel",          "ChannelStatsXMeanLabel",         "ChannelStatsYMinLabel",
    "ChannelStatsYMaxLabel",          "ChannelStatsYMeanLabel"};

// The value in the labels' format of axis, or plain number text without one.
std::string AxisValueText(TgPlotAxis* axis, double value) {
  // A channel whose axis name is empty has no axis to format with. A mean of 3 then reads "3",
  // whereas an axis with two fixed decimals would give "3.00".
  return axis != nullptr ? axis->LabelText(value) : pf::FloatToStr(value);
}

}  // namespace

// Wires the handlers that the page's controls need at run time: combo choices, the axis lists'
// drop-down and the translation of the value converter's form. They capture this form, so they are
// valid just as long as it lives.
void TgPlotEditorForm::SetUpChannelPage() {
  // FillChannelPage calls this on each fill; the flag lets the first call through and turns the
  // later ones into no-ops.
  if (channel_page_set_up_) return;
  channel_page_set_up_ = true;
  for (const char* name : {"ChannelDataStyleComboBox", "ChannelXAxisNameComboBox",
                           "ChannelYAxisNameComboBox", "ChannelTraceLineStyleComboBox",
                           "ChannelInterpolationStyleComboBox", "ChannelMarkersStyleComboBox",
                           "ChannelMarkersPenStyleComboBox", "ChannelMarkersBrushStyleComboBox",
                           "ChannelBarPenStyleComboBox", "ChannelBarBrushStyleComboBox",
                           "ChannelFillStyleComboBox", "ChannelDigitalReferenceStyleComboBox"}) {
    // A choice in one combo writes the whole page through ChannelChange, not just that combo's
    // setting. A new combo in the binding lists needs its name here as well, or picking an item
    // would not reach the channel through this loop.
    Part<ComboBox>(this, name)->OnChange = [this](pf::TObject* sender) { ChannelChange(sender); };
  }
  // The axis lists are brought up to date as they drop down.
  for (auto [name, kind] : {std::pair{"ChannelXAxisNameComboBox", TgPlotKind::kXAxis},
                            std::pair{"ChannelYAxisNameComboBox", TgPlotKind::kYAxis}}) {
    auto* combo = Part<ComboBox>(this, name);
    // The handler runs long after the loop has ended, so it takes copies. A structured binding
    // cannot be captured by plain name in C++17, hence the init capture for kind; combo is an
    // ordinary local pointer and needs none.
    combo->OnDropDown = [this, combo, kind = kind](pf::TObject*) {
      FillAxisNameCombo(combo, kind, false);
    };
  }
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* picker = dynamic_cast<TgComponentEditorValueConverterPicker*>(Components(i));
    // Calling rfind from position 0 can match at the very start or not at all, which makes it a
    // prefix test. "ChannelBarWidthValueConverterPicker" yields 0 and is wired; a picker whose
    // name starts otherwise yields npos and is skipped, as are components that are not such
    // pickers.
    if (picker == nullptr || picker->Name().rfind("Channel", 0) != 0) continue;
    // The master is looked up when the picker asks for a translation, not when the handler is set,
    // so a master that changes or goes away after the setup is taken into account.
    picker->TranslationMethod = [this](pf::TCustomForm* form) {
      if (master_ != nullptr) master_->TranslateForm(form);
    };
  }
}

// Gives the whole statistics sheet one text: the prompt to refresh, or blank when there is no
// channel. Real figures are written by ChannelStatsRefreshButtonClick, which uses the same label
// list.
void TgPlotEditorForm::SetChannelStatsText(const std::string& text) {
  for (const char* name : kStatsLabels) Part<pf::TLabel>(this, name)->SetCaption(text);
}

// Brings the page in line with the selected channel, or with there being none. The parts that
// depend on the plot and its manager come first and run in both cases; the settings follow once a
// channel is known to exist. It changes no channel, so it may be called whenever something may
// have changed behind the page.
void TgPlotEditorForm::FillChannelPage() {
  SetUpChannelPage();
  // The cast gives null both for no selection and for an object of another type, so the one null
  // test further down covers both.
  auto* channel = dynamic_cast<TgPlotChannelCustom*>(SelectedObject(TgPlotKind::kChannel));
  TgPlotComponent* plot = Plot();
  // With no plot the permission counts as absent, and both buttons are hidden.
  const bool add_remove = plot != nullptr && plot->UserCanAddRemoveChannels();
  Part<pf::TControl>(this, "AddChannelButton")->SetVisible(add_remove);
  Part<pf::TControl>(this, "RemoveChannelButton")->SetVisible(add_remove);
  // The class the manager creates new channels from decides which sheets show, not the selected
  // channel. That keeps the sheets right even when the plot has no channel to look at.
  const pf::ClassInfo* made = master_ != nullptr && master_->Channels() != nullptr
                                  ? master_->Channels()->ChannelClass().info
                                  : nullptr;
  // With no master, no channel manager or no class information the page counts as standard and
  // shows everything. Classes derived from TgPlotChannel count as standard too.
  const bool standard = made == nullptr || made->InheritsFrom(TgPlotChannel::StaticClass());
  for (const char* name : kStandardSheets) Part<pf::TTabSheet>(this, name)->SetTabVisible(standard);
  for (const char* name : kStandardControls) Part<pf::TControl>(this, name)->SetVisible(standard);

  // Another channel, or none, offers its statistics afresh.
  if (!stats_channel_ || *stats_channel_ != channel) {
    // The holder has two kinds of nothing: empty means the prompt is due whatever is selected,
    // while a held null means the page was last filled without a channel. If channel A was
    // refreshed, refills with A skip this branch and keep its figures; choosing B enters it and
    // brings the prompt back.
    stats_channel_ = channel;
    SetChannelStatsText(channel != nullptr ? Translate("Click Refresh") : "");
  }
  // Has to come before the return below, since a page without a channel must still be disabled.
  // What follows the return dereferences the channel.
  SetPageEnabled("Channel", channel != nullptr);
  if (channel == nullptr) return;

  // The lists are filled before the bindings run, so the axis names that the bindings set as text
  // are already among the items.
  FillAxisNameCombo(Part<ComboBox>(this, "ChannelXAxisNameComboBox"), TgPlotKind::kXAxis, false);
  FillAxisNameCombo(Part<ComboBox>(this, "ChannelYAxisNameComboBox"), TgPlotKind::kYAxis, false);
  for (const auto& binding : ChannelBindings()) binding.fill(*this, *channel);
  // This asks what the selected channel is, not what the manager makes. A standard channel left in
  // a plot that now makes another kind is still filled in, though its sheets are hidden.
  if (auto* standard_channel = dynamic_cast<TgPlotChannel*>(channel)) {
    for (const auto& binding : StandardChannelBindings()) binding.fill(*this, *standard_channel);
  }
  // The log file name stays out of the binding list because its write back is conditional:
  // ChannelChange leaves it alone while a log is running.
  Part<Edit>(this, "ChannelLogFileNameEdit")->SetAsString(channel->LogFileName());
  Part<OpenPicker>(this, "ChannelLogFileNamePicker")->SetFileName(channel->LogFileName());
  // While the channel logs, its log file stays as it is.
  const bool logging = channel->LoggingActive();
  // The two buttons take opposite states from the one flag, so exactly one of them is enabled
  // while a channel is selected.
  Part<pf::TControl>(this, "ChannelLogActivateButton")->SetEnabled(!logging);
  Part<pf::TControl>(this, "ChannelLogDeactivateButton")->SetEnabled(logging);
  Part<Edit>(this, "ChannelLogFileNameEdit")->SetEnabled(!logging);
  Part<OpenPicker>(this, "ChannelLogFileNamePicker")->SetEnabled(!logging);
}

// Writes the whole page to the selected channel whatever control was changed; the sender is not
// used and may be null. The page must therefore be showing that channel's present values. If a
// setting changed elsewhere and the page was not refilled, the next edit would put the old value
// back.
void TgPlotEditorForm::ChannelChange(pf::TObject*) {
  auto* channel = dynamic_cast<TgPlotChannelCustom*>(SelectedObject(TgPlotKind::kChannel));
  if (channel == nullptr) return;
  for (const auto& binding : ChannelBindings()) binding.apply(*this, *channel);
  // The settings common to every kind are written first, then those of the standard channel.
  // Another kind of channel ends after the first list, and the values in the hidden controls go
  // nowhere.
  if (auto* standard_channel = dynamic_cast<TgPlotChannel*>(channel)) {
    for (const auto& binding : StandardChannelBindings()) binding.apply(*this, *standard_channel);
  }
  // The channel refuses a new log file name while it logs; the edit is disabled then.
  if (!channel->LoggingActive()) {
    channel->SetLogFileName(Part<Edit>(this, "ChannelLogFileNameEdit")->GetAsString());
  }
  Part<ListBox>(this, "ChannelListBox")->Invalidate();
  // Comes last, when the setters have run, so the pages are refreshed from the settled values and
  // not from a half-written channel.
  RefreshAllPages();
}

// Routes a picked name through the edit, so it reaches the channel by the same path as a typed
// one. The cast is unchecked: this handler may be attached to an open picker and nothing else.
void TgPlotEditorForm::ChannelLogFileNamePickerChange(pf::TObject* sender) {
  Part<Edit>(this, "ChannelLogFileNameEdit")
      ->SetAsString(static_cast<TgComponentEditorOpenPicker*>(sender)->FileName());
  // The edit has to hold the new name by now, because ChannelChange reads the name from there and
  // not from the picker.
  ChannelChange(sender);
}

// Starts the log, then lets the refill ask the channel whether it is really logging. If the start
// did not take, Activate simply stays enabled and the file name can still be edited.
void TgPlotEditorForm::ChannelLogActivateButtonClick(pf::TObject*) {
  if (auto* channel = dynamic_cast<TgPlotChannelCustom*>(SelectedObject(TgPlotKind::kChannel))) {
    channel->StartLogging(false);
  }
  FillChannelPage();
}

void TgPlotEditorForm::ChannelLogDeactivateButtonClick(pf::TObject*) {
  if (auto* channel = dynamic_cast<TgPlotChannelCustom*>(SelectedObject(TgPlotKind::kChannel))) {
    channel->StopLogging();
  }
  // The refill finds the log stopped, so it enables the file name edit and picker again and swaps
  // the two buttons.
  FillChannelPage();
}

// Loads settings into the existing channel object, so the selection and the pointers to it stay
// valid. The order is load, redraw the list, refill the page.
void TgPlotEditorForm::ChannelPropertiesOpenChange(pf::TObject* sender) {
  auto* channel = dynamic_cast<TgPlotChannelCustom*>(SelectedObject(TgPlotKind::kChannel));
  if (channel == nullptr) return;
  channel->LoadPropertiesFromFile(static_cast<TgComponentEditorOpenPicker*>(sender)->FileName());
  Part<ListBox>(this, "ChannelListBox")->Invalidate();
  // The page shows what was loaded, so that the next edit does not write the old values back.
  FillChannelPage();
}

// Saves what the channel holds, not what the controls show. Nothing in the channel changes, so the
// page needs no refill.
void TgPlotEditorForm::ChannelPropertiesSaveChange(pf::TObject* sender) {
  if (auto* channel = dynamic_cast<TgPlotChannelCustom*>(SelectedObject(TgPlotKind::kChannel))) {
    channel->SavePropertiesToFile(static_cast<TgComponentEditorSavePicker*>(sender)->FileName());
  }
}

void TgPlotEditorForm::ChannelDataOpenChange(pf::TObject* sender) {
  auto* channel = dynamic_cast<TgPlotChannelCustom*>(SelectedObject(TgPlotKind::kChannel));
  if (channel == nullptr) return;
  // Loading stops a running log; the points shown by the statistics are gone.
  stats_channel_.reset();
  // With true the file's points replace those in the channel: two saved points loaded over three
  // leave two, not five. As the holder was emptied above, the refill shows the prompt even though
  // the channel is the same object as before.
  channel->LoadDataFromFile(static_cast<TgComponentEditorOpenPicker*>(sender)->FileName(), true);
  FillChannelPage();
}

void TgPlotEditorForm::ChannelDataSaveChange(pf::TObject* sender) {
  if (auto* channel = dynamic_cast<TgPlotChannelCustom*>(SelectedObject(TgPlotKind::kChannel))) {
    channel->SaveDataToFile(static_cast<TgComponentEditorSavePicker*>(sender)->FileName());
  }
}

// Computes the figures when asked, since ordinary fills do not recalculate them. They are a
// snapshot: points added later do not show until the next click.
void TgPlotEditorForm::ChannelStatsRefreshButtonClick(pf::TObject*) {
  auto* channel = dynamic_cast<TgPlotChannelCustom*>(SelectedObject(TgPlotKind::kChannel));
  if (channel == nullptr) return;
  // Marks the figures as this channel's, so that the refill after an edit keeps them and does not
  // put the prompt back.
  stats_channel_ = channel;
  // Must run before the results are read; otherwise the labels could show figures from before the
  // latest points.
  channel->RecalcStatistics();
  const TgPlotDataStatistics& stats = channel->Statistics();
  TgPlotAxis* x_axis = channel->XAxis();
  TgPlotAxis* y_axis = channel->YAxis();
  // The position of a text picks its label, so this order has to follow kStatsLabels entry by
  // entry. The first five come from the channel's storage, the rest from its statistics in the
  // formats of the X and Y axes.
  const std::string texts[] = {pf::IntToStr(channel->Count()),
                               pf::IntToStr(channel->Capacity()),
                               pf::IntToStr(channel->MemorySize()) + " Bytes",
                               pf::IntToStr(channel->DataPointSize()) + " Bytes",
                               pf::IntToStr(channel->MaxDataPoints()),
                               AxisValueText(x_axis, stats.XMin),
                               AxisValueText(x_axis, stats.XMax),
                               AxisValueText(x_axis, stats.XMean),
                               AxisValueText(y_axis, stats.YMin),
                               AxisValueText(y_axis, stats.YMax),
                               AxisValueText(y_axis, stats.YMean)};
  // Catches a figure added without a label or the reverse, but compares just the counts; two
  // entries in swapped places would still compile.
  static_assert(std::size(texts) == std::size(kStatsLabels));
  for (size_t i = 0; i < std::size(kStatsLabels); ++i) {
    Part<pf::TLabel>(this, kStatsLabels[i])->SetCaption(texts[i]);
  }
}

}  // namespace brindle
