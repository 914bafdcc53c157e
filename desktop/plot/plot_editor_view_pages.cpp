// The plot editor's legend, toolbar and data view pages. Each edits the object its hidden
// list has selected (the first of its kind, or the one last added while the editor is open)
// and, after a change, refreshes every page.
#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>

#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_editor_parts.h"
#include "desktop/plot/plot_legend.h"
#include "desktop/plot/plot_toolbar.h"
#include "platform/forms/graphics.h"
#include "platform/forms/text_utils.h"
#include "platform/forms/type_info.h"

namespace brindle {

using namespace plot_editor;  // NOLINT(google-build-using-namespace): the editor's own names

namespace {

// One control of a page and the property of an O it edits through the getter and setter.
template <class O, class T, class Control>
struct Field {
  // Component name in the form's stored description. Part looks it up on each fill and each apply
  // and throws EReadError when it is absent or of another class, so a misspelt name shows up the
  // first time the page is filled for an object.
  const char* control;
  // Both member pointers must match T exactly: the getter is const and returns T itself, not a
  // reference, and the setter takes T by value. For fonts T is a pointer.
  T (O::*get)() const;
  void (O::*set)(T);
};
// The aliases fix the control class and the value type together, and those two types alone select
// the branch in FillField and ApplyField.
template <class O>
using Flag = Field<O, bool, CheckBox>;
// Shares the Edit control with Real, so here the value type decides: int32_t falls through to the
// integer calls, double takes the floating-point ones.
template <class O>
using Whole = Field<O, int32_t, Edit>;
template <class O>
using Real = Field<O, double, Edit>;
template <class O>
using Colour = Field<O, pf::TColor, ColorPicker>;
// T is a pointer here, so reading the property yields the object's font rather than a copy. Both
// FillField and ApplyField therefore treat fonts apart from plain values.
template <class O>
using Typeface = Field<O, pf::TFont*, FontPicker>;
// A combo box whose item index is the enumeration's value.
template <class O, class E>
using Choice = Field<O, E, ComboBox>;

// Decides whether ApplyField writes a font back. A difference outside these six attributes counts
// as no change, so any further attribute the editor is to store must be compared here too.
bool SameFont(const pf::TFont& a, const pf::TFont& b) {
  return a.Name() == b.Name() && a.Height() == b.Height() && a.Style() == b.Style() &&
         a.Color() == b.Color() && a.Charset() == b.Charset() && a.Pitch() == b.Pitch();
}

// Copies one property into its control. The control class is tested first and the value type only
// for what remains, because edits serve both double and int32_t. The branches are resolved at
// compile time, so each instantiation compiles only the calls that its own control class has.
template <class O, class T, class Control>
void FillField(const pf::TComponent* form, const O& object, const Field<O, T, Control>& field) {
  Control* control = Part<Control>(form, field.control);
  const T value = (object.*field.get)();
  if constexpr (std::is_same_v<Control, CheckBox>) {
    control->SetAsBoolean(value);
  } else if constexpr (std::is_same_v<Control, ColorPicker>) {
    control->SetColor(value);
  } else if constexpr (std::is_same_v<Control, FontPicker>) {
    // Assign copies the attributes into the picker's own font instead of sharing the pointer. What
    // the user picks thus stays in the picker until ApplyField compares the two fonts.
    control->SelectedFont()->Assign(value);
  } else if constexpr (std::is_same_v<Control, ComboBox>) {
    // The enumeration's value is used directly as the item index: a value of 2 selects the third
    // item. The items in the form's description must therefore stand in the enumeration's order.
    control->SetAsInteger(static_cast<int32_t>(value));
  } else if constexpr (std::is_same_v<T, double>) {
    control->SetAsFloat(value);
  } else {
    control->SetAsInteger(value);
  }
}

// The reverse of FillField. Apart from fonts, it calls the setter even when the value is the same,
// so keeping an unchanged page free of repaints depends on the setters ignoring equal values.
// Combo indexes are clamped: for grid line styles, whose last value is 2, item 3 is stored as 2,
// and -1, the index with nothing selected, becomes 0.
template <class O, class T, class Control>
void ApplyField(const pf::TComponent* form, O& object, const Field<O, T, Control>& field) {
  Control* control = Part<Control>(form, field.control);
  if constexpr (std::is_same_v<Control, CheckBox>) {
    (object.*field.set)(control->GetAsBoolean());
  } else if constexpr (std::is_same_v<Control, ColorPicker>) {
    (object.*field.set)(control->Color());
  } else if constexpr (std::is_same_v<Control, FontPicker>) {
    // Fonts notify at every assignment, so an unchanged one is left alone (no repaint).
    if (!SameFont(*(object.*field.get)(), *control->SelectedFont())) {
      (object.*field.set)(control->SelectedFont());
    }
  } else if constexpr (std::is_same_v<Control, ComboBox>) {
    // A list may offer more items than the enumeration has values (the grid lines'
    // "Small Dot"): such a choice takes the last value, so the stored value stays
    // one that the configuration file can name and read back.
    const int32_t last = pf::EnumTypeInfoOf<T>().Count() - 1;
    (object.*field.set)(static_cast<T>(std::clamp(control->GetAsInteger(), 0, last)));
  } else if constexpr (std::is_same_v<T, double>) {
    (object.*field.set)(control->GetAsFloat());
  } else {
    (object.*field.set)(control->GetAsInteger());
  }
}

// Calls visit with every field of the legend page.
template <class Visit>
void LegendFields(Visit&& visit) {
  using O = TgPlotLegend;
  // Every kind of field is a type of its own, so visit has to be a generic callable, and a plain
  // array could not hold the list. FillLegendPage and LegendChange both walk these calls, which
  // keeps reading and writing in step.
  visit(Flag<O>{"LegendVisibleCheckBox", &O::Visible, &O::SetVisible});
  visit(Flag<O>{"LegendEnabledCheckBox", &O::Enabled, &O::SetEnabled});
  visit(Flag<O>{"LegendPopupEnabledCheckBox", &O::PopupEnabled, &O::SetPopupEnabled});
  visit(Real<O>{"LegendLeftMarginEdit", &O::MarginLeft, &O::SetMarginLeft});
  visit(Real<O>{"LegendTopMarginEdit", &O::MarginTop, &O::SetMarginTop});
  visit(Real<O>{"LegendRightMarginEdit", &O::MarginRight, &O::SetMarginRight});
  visit(Real<O>{"LegendBottomMarginEdit", &O::MarginBottom, &O::SetMarginBottom});
  visit(Real<O>{"LegendChannelNameMaxWidthEdit", &O::ChannelNameMaxWidth,
                &O::SetChannelNameMaxWidth});
  visit(Real<O>{"LegendColumnSpacingEdit", &O::ColumnSpacing, &O::SetColumnSpacing});
  // The setter receives the picker's font pointer, and only when SameFont finds a difference.
  visit(Typeface<O>{"LegendFontPicker", &O::Font, &O::SetFont});
  visit(Typeface<O>{"LegendSelectedItemFontPicker", &O::SelectedItemFont, &O::SetSelectedItemFont});
  visit(Colour<O>{"LegendSelectedItemColorPicker", &O::SelectedItemBackGroundColor,
                  &O::SetSelectedItemBackGroundColor});
  visit(Flag<O>{"LegendBackGroundTransparentCheckBox", &O::BackGroundTransparent,
                &O::SetBackGroundTransparent});
  visit(Colour<O>{"LegendBackGroundColorPicker", &O::BackGroundColor, &O::SetBackGroundColor});
  // "Columns"
  visit(Flag<O>{"LegendShowColumnXAxisTitleCheckBox", &O::ShowColumnXAxisTitle,
                &O::SetShowColumnXAxisTitle});
  visit(Flag<O>{"LegendShowColumnYAxisTitleCheckBox", &O::ShowColumnYAxisTitle,
                &O::SetShowColumnYAxisTitle});
  visit(Flag<O>{"LegendShowColumnMarkerCheckBox", &O::ShowColumnMarker, &O::SetShowColumnMarker});
  visit(Flag<O>{"LegendShowColumnXValueCheckBox", &O::ShowColumnXValue, &O::SetShowColumnXValue});
  visit(Flag<O>{"LegendShowColumnYValueCheckBox", &O::ShowColumnYValue, &O::SetShowColumnYValue});
  visit(Flag<O>{"LegendShowColumnLineCheckBox", &O::ShowColumnLine, &O::SetShowColumnLine});
  visit(Flag<O>{"LegendShowColumnYMaxCheckBox", &O::ShowColumnYMax, &O::SetShowColumnYMax});
  visit(Flag<O>{"LegendShowColumnYMinCheckBox", &O::ShowColumnYMin, &O::SetShowColumnYMin});
  visit(Flag<O>{"LegendShowColumnYMeanCheckBox", &O::ShowColumnYMean, &O::SetShowColumnYMean});
  visit(Flag<O>{"LegendColumnTitlesVisibleCheckBox", &O::ColumnTitlesVisible,
                &O::SetColumnTitlesVisible});
  visit(Typeface<O>{"LegendColumnTitlesFontPicker", &O::ColumnTitlesFont, &O::SetColumnTitlesFont});
  // "Wrap"
  visit(Whole<O>{"LegendWrapColDesiredCountEdit", &O::WrapColDesiredCount,
                 &O::SetWrapColDesiredCount});
  // An automatic flag and the numbers beside it are independent fields here: the numbers are
  // filled and written back whether the flag is on or off.
  visit(Flag<O>{"LegendWrapColAutoCountEnabledCheckBox", &O::WrapColAutoCountEnabled,
                &O::SetWrapColAutoCountEnabled});
  visit(Whole<O>{"LegendWrapColAutoCountMaxEdit", &O::WrapColAutoCountMax,
                 &O::SetWrapColAutoCountMax});
  visit(Flag<O>{"LegendWrapColSpacingAutoCheckBox", &O::WrapColSpacingAuto,
                &O::SetWrapColSpacingAuto});
  visit(Real<O>{"LegendWrapColSpacingMinEdit", &O::WrapColSpacingMin, &O::SetWrapColSpacingMin});
  visit(Whole<O>{"LegendWrapRowDesiredCountEdit", &O::WrapRowDesiredCount,
                 &O::SetWrapRowDesiredCount});
  visit(Flag<O>{"LegendWrapRowAutoCountEnabledCheckBox", &O::WrapRowAutoCountEnabled,
                &O::SetWrapRowAutoCountEnabled});
  visit(Whole<O>{"LegendWrapRowAutoCountMaxEdit", &O::WrapRowAutoCountMax,
                 &O::SetWrapRowAutoCountMax});
  visit(Flag<O>{"LegendWrapRowSpacingAutoCheckBox", &O::WrapRowSpacingAuto,
                &O::SetWrapRowSpacingAuto});
  // The control's name and the property's differ here: this edit stores RowSpacing, whereas its
  // column counterpart stores WrapColSpacingMin.
  visit(Real<O>{"LegendWrapRowSpacingMinEdit", &O::RowSpacing, &O::SetRowSpacing});
}

// Works like LegendFields: one call per control, used by both FillToolBarPage and ToolBarChange. A
// further property needs one line here and a control of that name and class in the form's
// description.
template <class Visit>
void ToolBarFields(Visit&& visit) {
  using O = TgPlotToolBar;
  visit(Flag<O>{"ToolBarVisibleCheckBox", &O::Visible, &O::SetVisible});
  visit(Flag<O>{"ToolBarEnabledCheckBox", &O::Enabled, &O::SetEnabled});
  visit(Flag<O>{"ToolBarPopupEnabledCheckBox", &O::PopupEnabled, &O::SetPopupEnabled});
  visit(Flag<O>{"ToolBarFlatBorderCheckBox", &O::FlatBorder, &O::SetFlatBorder});
  visit(Flag<O>{"ToolBarFlatButtonsCheckBox", &O::FlatButtons, &O::SetFlatButtons});
  visit(Flag<O>{"ToolBarSmallButtonsCheckBox", &O::SmallButtons, &O::SetSmallButtons});
  // The one field of this page that is not a flag; it goes through the edit's floating-point
  // calls, so a factor such as 1.5 keeps its fraction.
  visit(Real<O>{"ToolBarZoomInOutFactorEdit", &O::ZoomInOutFactor, &O::SetZoomInOutFactor});
  visit(Flag<O>{"ToolBarShowEditButtonCheckBox", &O::ShowEditButton, &O::SetShowEditButton});
  visit(Flag<O>{"ToolBarShowCopyButtonCheckBox", &O::ShowCopyButton, &O::SetShowCopyButton});
  visit(Flag<O>{"ToolBarShowSaveButtonCheckBox", &O::ShowSaveButton, &O::SetShowSaveButton});
  visit(Flag<O>{"ToolBarShowPrintButtonCheckBox", &O::ShowPrintButton, &O::SetShowPrintButton});
  visit(Flag<O>{"ToolBarShowResumeButtonCheckBox", &O::ShowResumeButton, &O::SetShowResumeButton});
  visit(Flag<O>{"ToolBarShowPauseButtonCheckBox", &O::ShowPauseButton, &O::SetShowPauseButton});
  visit(Flag<O>{"ToolBarShowAxesModeButtonsCheckBox", &O::ShowAxesModeButtons,
                &O::SetShowAxesModeButtons});
  visit(Flag<O>{"ToolBarShowZoomInOutButtonsCheckBox", &O::ShowZoomInOutButtons,
                &O::SetShowZoomInOutButtons});
  visit(
      Flag<O>{"ToolBarShowZoomBoxButtonCheckBox", &O::ShowZoomBoxButton, &O::SetShowZoomBoxButton});
  visit(Flag<O>{"ToolBarShowCursorButtonCheckBox", &O::ShowCursorButton, &O::SetShowCursorButton});
  visit(Flag<O>{"ToolBarShowSelectButtonCheckBox", &O::ShowSelectButton, &O::SetShowSelectButton});
}

// The data view page's fields apart from the two grid axis names.
template <class Visit>
void DataViewFields(Visit&& visit) {
  using O = TgPlotDataView;
  using Style = Choice<O, TgPlotGridLineStyle>;
  using Axes = Choice<O, TgPlotAxesControlStyle>;
  // The grid axis names stay out of this list because they are strings that need translating both
  // ways; FillDataViewPage and DataViewChange handle them after these fields.
  visit(Flag<O>{"DataViewEnabledCheckBox", &O::Enabled, &O::SetEnabled});
  visit(Flag<O>{"DataViewPopupEnabledCheckBox", &O::PopupEnabled, &O::SetPopupEnabled});
  visit(Whole<O>{"DataViewLayerEdit", &O::Layer, &O::SetLayer});
  visit(Flag<O>{"DataViewBackgroundTransparentCheckBox", &O::BackgroundTransparent,
                &O::SetBackgroundTransparent});
  visit(Colour<O>{"DataViewBackgroundColorPicker", &O::BackgroundColor, &O::SetBackgroundColor});
  visit(Flag<O>{"DataViewGridShowCheckBox", &O::GridShow, &O::SetGridShow});
  visit(Flag<O>{"DataViewAxesControlEnabledCheckBox", &O::AxesControlEnabled,
                &O::SetAxesControlEnabled});
  // This combo box and the wheel's share one enumeration, so both item lists must follow the same
  // order of values.
  visit(Axes{"DataViewAxesControlMouseStyleComboBox", &O::AxesControlMouseStyle,
             &O::SetAxesControlMouseStyle});
  visit(Axes{"DataViewAxesControlWheelStyleComboBox", &O::AxesControlWheelStyle,
             &O::SetAxesControlWheelStyle});
  // "Grid Lines"
  visit(Colour<O>{"DataViewGridLineColorPicker", &O::GridLineColor, &O::SetGridLineColor});
  visit(Style{"DataViewGridLineMajorStyleComboBox", &O::GridLineMajorStyle,
              &O::SetGridLineMajorStyle});
  visit(Style{"DataViewGridLineMinorStyleComboBox", &O::GridLineMinorStyle,
              &O::SetGridLineMinorStyle});
  visit(Flag<O>{"DataViewGridLineShowLeftCheckBox", &O::GridLineShowLeft, &O::SetGridLineShowLeft});
  visit(Flag<O>{"DataViewGridLineShowRightCheckBox", &O::GridLineShowRight,
                &O::SetGridLineShowRight});
  visit(Flag<O>{"DataViewGridLineShowTopCheckBox", &O::GridLineShowTop, &O::SetGridLineShowTop});
  visit(Flag<O>{"DataViewGridLineShowBottomCheckBox", &O::GridLineShowBottom,
                &O::SetGridLineShowBottom});
  // The four sub-pages of "Grid Lines", one per kind of grid line.
#define KVX_GRID_LINES(Lines, Set)                                                   \
  visit(Flag<O>{"DataViewGridLineShow" #Lines "CheckBox", &O::GridLineShow##Lines,   \
                &O::SetGridLineShow##Lines});                                        \
  visit(Flag<O>{"DataViewGridLine" #Set "CustomCheckBox", &O::GridLine##Set##Custom, \
                &O::SetGridLine##Set##Custom});                                      \
  visit(Colour<O>{"DataViewGridLine" #Set "ColorPicker", &O::GridLine##Set##Color,   \
                  &O::SetGridLine##Set##Color});                                     \
  visit(Whole<O>{"DataViewGridLine" #Set "WidthEdit", &O::GridLine##Set##Width,      \
                 &O::SetGridLine##Set##Width});                                      \
  visit(Style{"DataViewGridLine" #Set "StyleComboBox", &O::GridLine##Set##Style,     \
              &O::SetGridLine##Set##Style});
  // Two spellings are passed because the show flag uses the plural and the other four fields the
  // singular. This line yields DataViewGridLineShowXMajorsCheckBox for GridLineShowXMajors, and
  // DataViewGridLineXMajorWidthEdit for GridLineXMajorWidth. Each use makes five visits, twenty
  // for the four kinds.
  KVX_GRID_LINES(XMajors, XMajor)
  KVX_GRID_LINES(XMinors, XMinor)
  KVX_GRID_LINES(YMajors, YMajor)
  KVX_GRID_LINES(YMinors, YMinor)
#undef KVX_GRID_LINES
}

// "<None>" and "<All>" are listed translated but stored as themselves: the data view
// recognises "<All>" by its own spelling, whatever the user's language.
constexpr const char* kAxisNameWords[] = {"<None>", "<All>"};

// Turns a stored name into the text shown in the combo box. The match ignores case and the table's
// spelling is what gets translated, so a stored "<aLL>" finds the same translation as "<All>".
std::string ShownAxisName(const TgPlotEditorForm& form, const std::string& name) {
  for (const char* word : kAxisNameWords) {
    if (pf::SameText(name, word)) return form.Translate(word);
  }
  // Real axis names, and an empty name, are shown exactly as stored and are never looked up for
  // translation.
  return name;
}

// The inverse of ShownAxisName. The text is compared exactly with the translated words, since that
// is the form in which the list and ShownAxisName present them. With current "<aLL>" and the
// translated "<All>" as text, the result is "<aLL>"; with current "X-Axis 1" it is "<All>".
std::string StoredAxisName(const TgPlotEditorForm& form, const std::string& text,
                           const std::string& current) {
  for (const char* word : kAxisNameWords) {
    // The stored spelling is kept when it already means the same word.
    if (text == form.Translate(word)) return pf::SameText(current, word) ? current : word;
  }
  return text;
}

// Ties a combo box to the kind of axis whose names it lists.
struct GridAxisCombo {
  const char* control;
  TgPlotKind kind;
};
// The order matters: DataViewChange takes entry 0 for the X axis name and entry 1 for the Y axis
// name.
constexpr GridAxisCombo kGridAxisCombos[] = {
    {"DataViewGridXAxisNameComboBox", TgPlotKind::kXAxis},
    {"DataViewGridYAxisNameComboBox", TgPlotKind::kYAxis},
};

// Combo boxes publish no change event, so the description cannot bind the page's; they are
// bound the first time the page is filled (a handler is never replaced while it may run).
void BindDataViewCombos(TgPlotEditorForm& form) {
  // Runs on every fill of the page, but a combo box that already has a handler is skipped, so
  // repeated calls change nothing. The prefix test also catches the two grid axis lists, which get
  // their change handler here and their drop-down handler below.
  for (int i = 0; i < form.ComponentCount(); ++i) {
    auto* combo = dynamic_cast<ComboBox*>(form.Components(i));
    if (combo == nullptr || combo->OnChange || combo->Name().rfind("DataView", 0) != 0) continue;
    combo->OnChange = [&form](pf::TObject* sender) { form.DataViewChange(sender); };
  }
  // Only these two lists depend on the plot's axes, so only they are refilled when dropped down.
  for (const GridAxisCombo& c : kGridAxisCombos) {
    auto* combo = Part<ComboBox>(&form, c.control);
    if (combo->OnDropDown) continue;
    // The combo pointer and the kind are captured by value, so the handler does not depend on the
    // loop's variables; only the form is held by reference.
    combo->OnDropDown = [&form, combo, kind = c.kind](pf::TObject*) {
      form.FillAxisNameCombo(combo, kind, true);
    };
  }
}

}  // namespace

// The cast yields null both when nothing is selected and when the object is of another class, so
// one test covers both cases.
void TgPlotEditorForm::FillLegendPage() {
  auto* legend = dynamic_cast<TgPlotLegend*>(SelectedObject(TgPlotKind::kLegend));
  // Must come before the early return: without a legend this call is what leaves the page disabled
  // and cleared.
  SetPageEnabled("Legend", legend != nullptr);
  if (legend == nullptr) return;
  LegendFields([&](const auto& field) { FillField(this, *legend, field); });
}

// The sender is ignored, because any change writes the whole page; a null sender is fine.
void TgPlotEditorForm::LegendChange(pf::TObject*) {
  auto* legend = dynamic_cast<TgPlotLegend*>(SelectedObject(TgPlotKind::kLegend));
  if (legend == nullptr) return;
  // Every control is written, not just the one that changed, so the page must already hold the
  // object's current values. A stale control would overwrite its property.
  LegendFields([&](const auto& field) { ApplyField(this, *legend, field); });
  // Reads the values back after the write, so the controls show what was really stored, for
  // instance a clamped combo index, and the other pages see the change as well.
  RefreshAllPages();
}

// Follows the same steps as FillLegendPage: enable or clear the page first, then fill it only if
// there is a toolbar.
void TgPlotEditorForm::FillToolBarPage() {
  auto* toolbar = dynamic_cast<TgPlotToolBar*>(SelectedObject(TgPlotKind::kToolBar));
  SetPageEnabled("ToolBar", toolbar != nullptr);
  if (toolbar == nullptr) return;
  ToolBarFields([&](const auto& field) { FillField(this, *toolbar, field); });
}

void TgPlotEditorForm::ToolBarChange(pf::TObject*) {
  auto* toolbar = dynamic_cast<TgPlotToolBar*>(SelectedObject(TgPlotKind::kToolBar));
  // Without a toolbar nothing is written and no page is refreshed.
  if (toolbar == nullptr) return;
  ToolBarFields([&](const auto& field) { ApplyField(this, *toolbar, field); });
  RefreshAllPages();
}

void TgPlotEditorForm::FillDataViewPage() {
  // Done before the object is looked up, so the combo boxes are bound even while the plot has no
  // data view; DataViewChange itself returns early in that case.
  BindDataViewCombos(*this);
  auto* view = dynamic_cast<TgPlotDataView*>(SelectedObject(TgPlotKind::kDataView));
  SetPageEnabled("DataView", view != nullptr);
  if (view == nullptr) return;
  DataViewFields([&](const auto& field) { FillField(this, *view, field); });
  for (const GridAxisCombo& c : kGridAxisCombos) {
    auto* combo = Part<ComboBox>(this, c.control);
    // Rebuilds the items from the plot's present axes, so added or renamed axes appear on every
    // refresh.
    FillAxisNameCombo(combo, c.kind, true);
    // Set after the list, so that a name no axis has (yet) still shows.
    const std::string& name =
        c.kind == TgPlotKind::kXAxis ? view->GridXAxisName() : view->GridYAxisName();
    combo->SetAsString(ShownAxisName(*this, name));
  }
}

// Writes the plain fields first, then the two axis names, and refreshes once at the end, so no
// refill can replace a control's text before it has been read.
void TgPlotEditorForm::DataViewChange(pf::TObject*) {
  auto* view = dynamic_cast<TgPlotDataView*>(SelectedObject(TgPlotKind::kDataView));
  if (view == nullptr) return;
  DataViewFields([&](const auto& field) { ApplyField(this, *view, field); });
  // The present name is passed along so that a word stored in another letter case survives an
  // unrelated change on the page. The result is a new string, not a reference into the view that
  // is being set.
  view->SetGridXAxisName(
      StoredAxisName(*this, Part<ComboBox>(this, kGridAxisCombos[0].control)->GetAsString(),
                     view->GridXAxisName()));
  view->SetGridYAxisName(
      StoredAxisName(*this, Part<ComboBox>(this, kGridAxisCombos[1].control)->GetAsString(),
                     view->GridYAxisName()));
  RefreshAllPages();
}

}  // namespace brindle
