// The plot editor's X-axis and Y-axis pages. The two pages are alike but for their
// prefix and kind, so one table binds each control to its axis property for both.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_editor_parts.h"
#include "desktop/plot/plot_master_manager.h"
#include "platform/forms/conversions.h"

namespace brindle {

using namespace plot_editor;  // NOLINT(google-build-using-namespace): the editor's own names

namespace {

// How a kind of control shows a value, reads it back and tells whether it still shows it.
struct IntEdit {
  using Control = Edit;
  static void Show(Edit* c, int32_t v) { c->SetAsInteger(v); }
  static int32_t Read(Edit* c) { return c->GetAsInteger(); }
  static bool Shows(Edit* c, int32_t v) { return c->GetAsInteger() == v; }
};

struct FloatEdit {
  using Control = Edit;
  static void Show(Edit* c, double v) { c->SetAsFloat(v); }
  static double Read(Edit* c) { return c->GetAsFloat(); }
  // The text keeps fewer digits than the number: an untouched edit must not round the
  // axis's value when another control of the page is written.
  static bool Shows(Edit* c, double v) {
    double shown = 0;
    if (!pf::TryStrToFloat(pf::FloatToStr(v), &shown)) shown = 0;
    return c->GetAsFloat() == shown;
  }
};

struct TextEdit {
  using Control = Edit;
  static void Show(Edit* c, const std::string& v) { c->SetAsString(v); }
  static std::string Read(Edit* c) { return c->GetAsString(); }
  static bool Shows(Edit* c, const std::string& v) { return c->GetAsString() == v; }
};

// A combo box whose text is the value (formats that may be typed, axis names).
struct ComboText {
  using Control = ComboBox;
  static void Show(ComboBox* c, const std::string& v) { c->SetAsString(v); }
  static std::string Read(ComboBox* c) { return c->GetAsString(); }
  static bool Shows(ComboBox* c, const std::string& v) { return c->GetAsString() == v; }
};

struct Check {
  using Control = CheckBox;
  static void Show(CheckBox* c, bool v) { c->SetAsBoolean(v); }
  static bool Read(CheckBox* c) { return c->GetAsBoolean(); }
  static bool Shows(CheckBox* c, bool v) { return c->GetAsBoolean() == v; }
};

// A combo box or radio group whose item index is the enumeration's value. Nothing chosen
// writes nothing.
template <class C>
struct Choice {
  using Control = C;
  template <class E>
  static void Show(C* c, E v) {
    c->SetAsInteger(static_cast<int32_t>(v));
  }
  static int32_t Read(C* c) { return c->GetAsInteger(); }
  template <class E>
  static bool Shows(C* c, E v) {
    return c->GetAsInteger() < 0 || c->GetAsInteger() == static_cast<int32_t>(v);
  }
};

struct Colour {
  using Control = ColorPicker;
  static void Show(ColorPicker* c, pf::TColor v) { c->SetColor(v); }
  static pf::TColor Read(ColorPicker* c) { return c->Color(); }
  static bool Shows(ColorPicker* c, pf::TColor v) { return c->Color() == v; }
};

// Assigning a font always notifies, so an unchanged one is left alone.
struct Font {
  using Control = FontPicker;
  static void Show(FontPicker* c, pf::TFont* v) { c->SelectedFont()->Assign(v); }
  static pf::TFont* Read(FontPicker* c) { return c->SelectedFont(); }
  static bool Shows(FontPicker* c, const pf::TFont* v) {
    const pf::TFont& f = *c->SelectedFont();
    return f.Name() == v->Name() && f.Height() == v->Height() && f.Color() == v->Color() &&
           f.Style() == v->Style() && f.Charset() == v->Charset() && f.Pitch() == v->Pitch();
  }
};

// One control of an axis page, named after the page's prefix.
struct AxisControl {
  std::string_view name;
  void (*show)(pf::TComponent* control, TgPlotAxis& axis);
  bool (*shows)(pf::TComponent* control, TgPlotAxis& axis);
  void (*write)(pf::TComponent* control, TgPlotAxis& axis);
};

template <class Codec, auto Get, auto Set>
constexpr AxisControl Bind(std::string_view name) {
  using C = typename Codec::Control;
  using V = std::remove_cvref_t<std::invoke_result_t<decltype(Get), TgPlotAxis&>>;
  return {
      name, [](pf::TComponent* c, TgPlotAxis& a) { Codec::Show(static_cast<C*>(c), (a.*Get)()); },
      [](pf::TComponent* c, TgPlotAxis& a) { return Codec::Shows(static_cast<C*>(c), (a.*Get)()); },
      [](pf::TComponent* c, TgPlotAxis& a) {
        (a.*Set)(static_cast<V>(Codec::Read(static_cast<C*>(c))));
      }};
}

using A = TgPlotAxis;
using Combo = Choice<ComboBox>;

// The "Cursor" and "Legend" label sub-pages: the same seven settings, each their own.
// clang-format off
#define KVX_VALUE_FORMAT(S)                                                                      \
  Bind<Check, &A::S##UseDefaultFormat, &A::Set##S##UseDefaultFormat>(                            \
      #S "UseDefaultFormatCheckBox"),                                                            \
  Bind<Combo, &A::S##FormatStyle, &A::Set##S##FormatStyle>(#S "FormatStyleComboBox"),            \
  Bind<ComboText, &A::S##DateTimeFormat, &A::Set##S##DateTimeFormat>(                            \
      #S "DateTimeFormatComboBox"),                                                              \
  Bind<Combo, &A::S##PrecisionStyle, &A::Set##S##PrecisionStyle>(#S "PrecisionStyleComboBox"),   \
  Bind<IntEdit, &A::S##Precision, &A::Set##S##Precision>(#S "PrecisionEdit"),                    \
  Bind<FloatEdit, &A::S##MinLength, &A::Set##S##MinLength>(#S "MinLengthEdit"),                  \
  Bind<Check, &A::S##MinLengthAutoAdjust, &A::Set##S##MinLengthAutoAdjust>(                      \
      #S "MinLengthAutoAdjustCheckBox")
// clang-format on

// In the order they are written: the range before the scale type (switching to Log10
// moves a Min that is not above 0) and before tracking (resuming restores the range).
constexpr AxisControl kAxisControls[] = {
    // "General"
    Bind<TextEdit, &A::Name, &A::SetName>("NameEdit"),
    Bind<Check, &A::Visible, &A::SetVisible>("VisibleCheckBox"),
    Bind<Check, &A::Enabled, &A::SetEnabled>("EnabledCheckBox"),
    Bind<Check, &A::PopupEnabled, &A::SetPopupEnabled>("PopupEnabledCheckBox"),
    Bind<Check, &A::GridLinesVisible, &A::SetGridLinesVisible>("GridLinesVisibleCheckBox"),
    Bind<FloatEdit, &A::Min, &A::SetMin>("MinEdit"),
    Bind<FloatEdit, &A::Span, &A::SetSpan>("SpanEdit"),
    Bind<FloatEdit, &A::DesiredStart, &A::SetDesiredStart>("DesiredStartEdit"),
    Bind<FloatEdit, &A::DesiredIncrement, &A::SetDesiredIncrement>("DesiredIncrementEdit"),
    Bind<Check, &A::ReverseScale, &A::SetReverseScale>("ReverseScaleCheckBox"),
    Bind<Choice<RadioGroup>, &A::ScaleType, &A::SetScaleType>("ScaleTypeRadioGroup"),
    Bind<Check, &A::RestoreValuesOnResume, &A::SetRestoreValuesOnResume>(
        "RestoreValuesOnResumeCheckBox"),
    Bind<Check, &A::MasterUIInput, &A::SetMasterUIInput>("MasterUIInputCheckBox"),
    // "Title"
    Bind<TextEdit, &A::Title, &A::SetTitle>("TitleTextEdit"),
    Bind<FloatEdit, &A::TitleMargin, &A::SetTitleMargin>("TitleMarginEdit"),
    Bind<Check, &A::TitleShow, &A::SetTitleShow>("TitleShowCheckBox"),
    Bind<Font, &A::TitleFont, &A::SetTitleFont>("TitleFontPicker"),
    // "Labels": "(Default)", "Cursor" and "Legend"
    Bind<Check, &A::LabelsVisible, &A::SetLabelsVisible>("LabelsVisibleCheckBox"),
    Bind<FloatEdit, &A::LabelsMargin, &A::SetLabelsMargin>("LabelsMarginEdit"),
    Bind<FloatEdit, &A::LabelSeparation, &A::SetLabelSeparation>("LabelSeparationEdit"),
    Bind<Font, &A::LabelsFont, &A::SetLabelsFont>("LabelsFontPicker"),
    Bind<Combo, &A::LabelsFormatStyle, &A::SetLabelsFormatStyle>("LabelsFormatStyleComboBox"),
    Bind<ComboText, &A::DateTimeFormat, &A::SetDateTimeFormat>("DateTimeFormatComboBox"),
    Bind<Combo, &A::LabelsPrecisionStyle, &A::SetLabelsPrecisionStyle>(
        "LabelsPrecisionStyleComboBox"),
    Bind<IntEdit, &A::LabelsPrecision, &A::SetLabelsPrecision>("LabelsPrecisionEdit"),
    Bind<FloatEdit, &A::LabelsMinLength, &A::SetLabelsMinLength>("LabelsMinLengthEdit"),
    Bind<Check, &A::LabelsMinLengthAutoAdjust, &A::SetLabelsMinLengthAutoAdjust>(
        "LabelsMinLengthAutoAdjustCheckBox"),
    KVX_VALUE_FORMAT(Cursor),
    KVX_VALUE_FORMAT(Legend),
    // "Tracking"
    Bind<Check, &A::TrackingEnabled, &A::SetTrackingEnabled>("TrackingEnabledCheckBox"),
    Bind<Combo, &A::TrackingStyle, &A::SetTrackingStyle>("TrackingStyleComboBox"),
    Bind<Combo, &A::TrackingAlignFirstStyle, &A::SetTrackingAlignFirstStyle>(
        "TrackingAlignFirstStyleComboBox"),
    Bind<FloatEdit, &A::TrackingScrollCompressMax, &A::SetTrackingScrollCompressMax>(
        "TrackingScrollCompressMaxEdit"),
    // "Cursor"
    Bind<FloatEdit, &A::CursorScaler, &A::SetCursorScaler>("CursorScalerEdit"),
    // "Scroll"
    Bind<Check, &A::ScrollMinMaxEnabled, &A::SetScrollMinMaxEnabled>("ScrollMinMaxEnabledCheckBox"),
    Bind<FloatEdit, &A::ScrollMin, &A::SetScrollMin>("ScrollMinEdit"),
    Bind<FloatEdit, &A::ScrollMax, &A::SetScrollMax>("ScrollMaxEdit"),
    // "Scale"
    Bind<Check, &A::ScaleLinesShow, &A::SetScaleLinesShow>("ScaleLinesShowCheckBox"),
    Bind<Colour, &A::ScaleLinesColor, &A::SetScaleLinesColor>("ScaleLinesColorPicker"),
    Bind<IntEdit, &A::MajorLength, &A::SetMajorLength>("MajorLengthEdit"),
    Bind<IntEdit, &A::MinorLength, &A::SetMinorLength>("MinorLengthEdit"),
    Bind<IntEdit, &A::MinorCount, &A::SetMinorCount>("MinorCountEdit"),
    Bind<IntEdit, &A::InnerMargin, &A::SetInnerMargin>("InnerMarginEdit"),
    Bind<IntEdit, &A::OuterMargin, &A::SetOuterMargin>("OuterMarginEdit"),
    Bind<FloatEdit, &A::StartPercent, &A::SetStartPercent>("StartPercentEdit"),
    Bind<FloatEdit, &A::StopPercent, &A::SetStopPercent>("StopPercentEdit"),
    Bind<FloatEdit, &A::StackingEndsMargin, &A::SetStackingEndsMargin>("StackingEndsMarginEdit"),
    Bind<Check, &A::ForceStacking, &A::SetForceStacking>("ForceStackingCheckBox"),
    Bind<ComboText, &A::AlignRefAxisName, &A::SetAlignRefAxisName>("AlignRefAxisNameComboBox"),
    // "Cartesian"
    Bind<Combo, &A::CartesianStyle, &A::SetCartesianStyle>("CartesianStyleComboBox"),
    Bind<ComboText, &A::CartesianChildRefAxisName, &A::SetCartesianChildRefAxisName>(
        "CartesianChildRefAxisNameComboBox"),
    Bind<FloatEdit, &A::CartesianChildRefValue, &A::SetCartesianChildRefValue>(
        "CartesianChildRefValueEdit"),
    Bind<IntEdit, &A::Layer, &A::SetLayer>("LayerEdit"),
};
#undef KVX_VALUE_FORMAT

// The combo boxes of a page, which publish no change event.
constexpr std::string_view kAxisCombos[] = {
    "LabelsFormatStyleComboBox", "DateTimeFormatComboBox",           "LabelsPrecisionStyleComboBox",
    "CursorFormatStyleComboBox", "CursorDateTimeFormatComboBox",     "CursorPrecisionStyleComboBox",
    "LegendFormatStyleComboBox", "LegendDateTimeFormatComboBox",     "LegendPrecisionStyleComboBox",
    "TrackingStyleComboBox",     "TrackingAlignFirstStyleComboBox",  "AlignRefAxisNameComboBox",
    "CartesianStyleComboBox",    "CartesianChildRefAxisNameComboBox"};

constexpr std::string_view kValueConverterPickers[] = {
    "MinValueConverterPicker", "SpanValueConverterPicker", "DesiredStartValueConverterPicker",
    "DesiredIncrementValueConverterPicker", "CartesianChildRefValueValueConverterPicker"};

// The label format settings, in the "(Default)" sub-page and in the "Cursor" and "Legend"
// ones (after their sub-page's name).
constexpr std::string_view kDefaultFormat[] = {
    "LabelsFormatStyleComboBox", "DateTimeFormatComboBox", "LabelsPrecisionStyleComboBox",
    "LabelsPrecisionEdit",       "LabelsMinLengthEdit",    "LabelsMinLengthAutoAdjustCheckBox"};
constexpr std::string_view kFormat[] = {"FormatStyleComboBox",    "DateTimeFormatComboBox",
                                        "PrecisionStyleComboBox", "PrecisionEdit",
                                        "MinLengthEdit",          "MinLengthAutoAdjustCheckBox"};

// The two pages: X axes align with X axes and cross Y axes; Y axes the other way round.
struct AxisPage {
  std::string_view prefix;
  TgPlotKind kind;
  TgPlotKind crossed;
};
constexpr AxisPage kXAxisPage{"XAxis", TgPlotKind::kXAxis, TgPlotKind::kYAxis};
constexpr AxisPage kYAxisPage{"YAxis", TgPlotKind::kYAxis, TgPlotKind::kXAxis};

template <class T = pf::TComponent>
T* PagePart(const TgPlotEditorForm& form, const AxisPage& page, std::string_view name) {
  return Part<T>(&form, std::string(page.prefix) + std::string(name));
}

TgPlotAxis* SelectedAxis(const TgPlotEditorForm& form, const AxisPage& page) {
  return dynamic_cast<TgPlotAxis*>(form.SelectedObject(page.kind));
}

void FillAxisNameCombos(TgPlotEditorForm& form, const AxisPage& page) {
  form.FillAxisNameCombo(PagePart<ComboBox>(form, page, "AlignRefAxisNameComboBox"), page.kind,
                         false);
  form.FillAxisNameCombo(PagePart<ComboBox>(form, page, "CartesianChildRefAxisNameComboBox"),
                         page.crossed, false);
}

void ApplyAxisPage(TgPlotEditorForm& form, const AxisPage& page);

// The events the description cannot bind, bound the first time the page is filled: the
// combo boxes' changes, the axis-name lists refilled as they drop down, the converters'
// translation. The list shows each axis with the colour of its labels.
void BindAxisPage(TgPlotEditorForm& form, const AxisPage& page) {
  for (std::string_view name : kAxisCombos) {
    auto* combo = PagePart<ComboBox>(form, page, name);
    if (!combo->OnChange) {
      combo->OnChange = [&form, &page](pf::TObject*) { ApplyAxisPage(form, page); };
    }
  }
  for (std::string_view name : {"AlignRefAxisNameComboBox", "CartesianChildRefAxisNameComboBox"}) {
    auto* combo = PagePart<ComboBox>(form, page, name);
    if (!combo->OnDropDown) {
      combo->OnDropDown = [&form, &page](pf::TObject*) { FillAxisNameCombos(form, page); };
    }
  }
  for (std::string_view name : kValueConverterPickers) {
    auto* picker = PagePart<TgComponentEditorValueConverterPicker>(form, page, name);
    if (!picker->TranslationMethod) {
      picker->TranslationMethod = [&form](pf::TCustomForm* converter) {
        if (TgPlotMasterManager* master = form.MasterManager()) master->TranslateForm(converter);
      };
    }
  }
}

void FillAxisPage(TgPlotEditorForm& form, const AxisPage& page) {
  BindAxisPage(form, page);
  TgPlotAxis* axis = SelectedAxis(form, page);
  form.SetPageEnabled(page.prefix, axis != nullptr);
  form.ListOf(page.kind)->Invalidate();  // its colour boxes follow the labels' colour
  if (axis == nullptr) return;
  FillAxisNameCombos(form, page);
  for (const AxisControl& control : kAxisControls) {
    control.show(PagePart(form, page, control.name), *axis);
  }
}

// Only what the user changed is written, judged against the axis as the page was filled:
// a setter's side effect (the 5 % rule of the percents) is not undone by writing back a
// control the user did not touch.
void ApplyAxisPage(TgPlotEditorForm& form, const AxisPage& page) {
  TgPlotAxis* axis = SelectedAxis(form, page);
  if (axis == nullptr) return;
  std::vector<const AxisControl*> changed;
  for (const AxisControl& control : kAxisControls) {
    if (!control.shows(PagePart(form, page, control.name), *axis)) changed.push_back(&control);
  }
  for (const AxisControl* control : changed) {
    control->write(PagePart(form, page, control->name), *axis);
  }
  form.RefreshAllPages();
}

// "Copy Default": the "(Default)" format settings into the sub-page of the button.
void CopyDefaultFormat(TgPlotEditorForm& form, const AxisPage& page, std::string_view target) {
  for (size_t i = 0; i < std::size(kFormat); ++i) {
    pf::TComponent* from = PagePart(form, page, kDefaultFormat[i]);
    pf::TComponent* to = PagePart(form, page, std::string(target) + std::string(kFormat[i]));
    if (auto* check = dynamic_cast<CheckBox*>(from)) {
      static_cast<CheckBox*>(to)->SetAsBoolean(check->GetAsBoolean());
    } else if (auto* edit = dynamic_cast<Edit*>(from)) {
      static_cast<Edit*>(to)->SetAsString(edit->GetAsString());
    } else if (auto* combo = dynamic_cast<ComboBox*>(from)) {
      auto* other = static_cast<ComboBox*>(to);
      if (other->Style() == pf::csDropDownList) {
        other->SetAsInteger(combo->GetAsInteger());
      } else {
        other->SetAsString(combo->GetAsString());
      }
    }
  }
  ApplyAxisPage(form, page);
}

}  // namespace

void TgPlotEditorForm::FillXAxisPage() { FillAxisPage(*this, kXAxisPage); }
void TgPlotEditorForm::XAxisChange(pf::TObject*) { ApplyAxisPage(*this, kXAxisPage); }
void TgPlotEditorForm::FillYAxisPage() { FillAxisPage(*this, kYAxisPage); }
void TgPlotEditorForm::YAxisChange(pf::TObject*) { ApplyAxisPage(*this, kYAxisPage); }

void TgPlotEditorForm::AxisCopyDefaultButtonClick(pf::TObject* sender) {
  const auto* button = dynamic_cast<pf::TComponent*>(sender);
  if (button == nullptr) return;
  // The button's name tells its page and sub-page, e.g. "YAxisLegendCopyDefaultButton".
  const std::string& name = button->Name();
  const AxisPage& page = name.starts_with(kYAxisPage.prefix) ? kYAxisPage : kXAxisPage;
  const std::string_view rest = std::string_view(name).substr(page.prefix.size());
  CopyDefaultFormat(*this, page, rest.starts_with("Legend") ? "Legend" : "Cursor");
}

}  // namespace brindle
