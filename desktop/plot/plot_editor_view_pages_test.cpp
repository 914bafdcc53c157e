// The plot editor's legend, toolbar and data view pages: each control filled from the
// selected object and written back, the pages' bindings, empty pages, unchanged pages,
// the data view's grid axis lists, and the pages' pictures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/instruments/registration.h"
#include "desktop/instruments/testing/form_golden.h"
#include "desktop/plot/plot.h"
#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_editor_parts.h"
#include "desktop/plot/plot_legend.h"
#include "desktop/plot/plot_editor_test_support.h"
#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/plot_toolbar.h"
#include "desktop/plot/registration.h"
#include "platform/forms/class_info.h"
#include "platform/forms/format_settings.h"
#include "platform/forms/locale_info.h"

namespace brindle {
namespace {

using plot_editor::CheckBox;
using plot_editor::ColorPicker;
using plot_editor::ComboBox;
using plot_editor::Edit;
using plot_editor::FontPicker;

// A plot that counts the repaints it asks for.
template <class Base>
class Counting : public Base {
 public:
  using Base::Base;
  // Counts the request and then passes it on, so the plot still behaves as it would without the
  // counter.
  void Invalidate() override {
    ++invalidations;
    Base::Invalidate();
  }
  // Opening the editor may add to this, so tests set it to zero just before the step they measure.
  int invalidations = 0;
};

// A control's value as a number: an edit's text, a check box's 0 or 1, a combo box's item
// index, a colour picker's colour.
double ControlValue(const TgPlotEditorForm& form, const std::string& name) {
  // An unknown name gives null, which fails each cast below and ends at the reported failure. Font
  // pickers end there as well, as a font has no single number.
  pf::TComponent* part = form.FindComponent(name);
  // Whole-number edits are read as floating point too, so one comparison serves both kinds of
  // edit.
  if (auto* edit = dynamic_cast<Edit*>(part)) return edit->GetAsFloat();
  if (auto* check = dynamic_cast<CheckBox*>(part)) return check->GetAsBoolean() ? 1 : 0;
  if (auto* combo = dynamic_cast<ComboBox*>(part)) return combo->GetAsInteger();
  if (auto* color = dynamic_cast<ColorPicker*>(part)) return color->Color();
  // Records the failure without stopping, so the caller goes on with the remaining controls.
  ADD_FAILURE() << "no control " << name;
  return -1;
}

// The same, written without firing anything.
void SetControlValue(TgPlotEditorForm& form, const std::string& name, double value) {
  // Only the control changes here; the object keeps its value until the test calls the page's
  // handler itself.
  pf::TComponent* part = form.FindComponent(name);
  if (auto* edit = dynamic_cast<Edit*>(part)) return edit->SetAsFloat(value);
  if (auto* check = dynamic_cast<CheckBox*>(part)) return check->SetAsBoolean(value != 0);
  if (auto* combo = dynamic_cast<ComboBox*>(part)) {
    return combo->SetAsInteger(static_cast<int32_t>(value));
  }
  if (auto* color = dynamic_cast<ColorPicker*>(part)) {
    return color->SetColor(static_cast<pf::TColor>(value));
  }
  // As in ControlValue, a missing control or one of an unhandled class fails the test but lets it
  // continue.
  ADD_FAILURE() << "no control " << name;
}

// Reads the property through its type information instead of the getter that the page uses, so a
// field wired to the wrong getter cannot hide its own mistake. Flags, enumerations, whole numbers
// and colours all come back as ordinals. The name must be one that GetPropInfo finds.
double PropertyValue(const pf::TObject& object, const std::string& name) {
  const pf::PropInfo* prop = pf::GetPropInfo(object, name);
  return prop->Kind() == pf::TypeKind::kFloat ? pf::GetFloatProp(object, *prop)
                                              : static_cast<double>(pf::GetOrdProp(object, *prop));
}

void SetPropertyValue(pf::TObject& object, const std::string& name, double value) {
  const pf::PropInfo* prop = pf::GetPropInfo(object, name);
  if (prop->Kind() == pf::TypeKind::kFloat) {
    pf::SetFloatProp(object, *prop, value);
  } else {
    // The cast drops any fraction, so the tables give fractional values to floating-point
    // properties only.
    pf::SetOrdProp(object, *prop, static_cast<int64_t>(value));
  }
}

// A control, the property it edits, a value the page is filled with and one the user
// enters (both unlike the defaults and each other).
struct Binding {
  // Also used as the trace text, so a failure names the control concerned.
  const char* control;
  const char* property;
  // Compared for exact equality, so the fractions used are ones a double holds exactly, such as
  // 1.5 or 0.75. A flag has just two values: shown is the one unlike the default, and entered
  // turns it back.
  double shown, entered;
};

// The three font pickers are left out because ControlValue cannot express a font;
// AnUnchangedPageRepaintsNothing checks one of them instead. The last row pairs a control and a
// property whose names differ.
const Binding kLegendBindings[] = {
    {"LegendVisibleCheckBox", "Visible", 0, 1},
    {"LegendEnabledCheckBox", "Enabled", 0, 1},
    {"LegendPopupEnabledCheckBox", "PopupEnabled", 0, 1},
    {"LegendLeftMarginEdit", "MarginLeft", 1.5, 2.5},
    {"LegendTopMarginEdit", "MarginTop", 3, 4},
    {"LegendRightMarginEdit", "MarginRight", 5, 6},
    {"LegendBottomMarginEdit", "MarginBottom", 7, 8},
    {"LegendChannelNameMaxWidthEdit", "ChannelNameMaxWidth", 12, 20},
    {"LegendColumnSpacingEdit", "ColumnSpacing", 0.75, 1.25},
    {"LegendSelectedItemColorPicker", "SelectedItemBackGroundColor", 0x123456, 0x654321},
    {"LegendBackGroundTransparentCheckBox", "BackGroundTransparent", 0, 1},
    {"LegendBackGroundColorPicker", "BackGroundColor", 0x0000FF, 0x00FF00},
    {"LegendShowColumnXAxisTitleCheckBox", "ShowColumnXAxisTitle", 1, 0},
    {"LegendShowColumnYAxisTitleCheckBox", "ShowColumnYAxisTitle", 1, 0},
    {"LegendShowColumnMarkerCheckBox", "ShowColumnMarker", 1, 0},
    {"LegendShowColumnXValueCheckBox", "ShowColumnXValue", 1, 0},
    {"LegendShowColumnYValueCheckBox", "ShowColumnYValue", 1, 0},
    {"LegendShowColumnLineCheckBox", "ShowColumnLine", 0, 1},
    {"LegendShowColumnYMaxCheckBox", "ShowColumnYMax", 1, 0},
    {"LegendShowColumnYMinCheckBox", "ShowColumnYMin", 1, 0},
    {"LegendShowColumnYMeanCheckBox", "ShowColumnYMean", 1, 0},
    {"LegendColumnTitlesVisibleCheckBox", "ColumnTitlesVisible", 1, 0},
    {"LegendWrapColDesiredCountEdit", "WrapColDesiredCount", 3, 4},
    {"LegendWrapColAutoCountEnabledCheckBox", "WrapColAutoCountEnabled", 1, 0},
    {"LegendWrapColAutoCountMaxEdit", "WrapColAutoCountMax", 30, 40},
    {"LegendWrapColSpacingAutoCheckBox", "WrapColSpacingAuto", 0, 1},
    {"LegendWrapColSpacingMinEdit", "WrapColSpacingMin", 3.5, 4.5},
    {"LegendWrapRowDesiredCountEdit", "WrapRowDesiredCount", 6, 9},
    {"LegendWrapRowAutoCountEnabledCheckBox", "WrapRowAutoCountEnabled", 0, 1},
    {"LegendWrapRowAutoCountMaxEdit", "WrapRowAutoCountMax", 50, 60},
    {"LegendWrapRowSpacingAutoCheckBox", "WrapRowSpacingAuto", 1, 0},
    {"LegendWrapRowSpacingMinEdit", "RowSpacing", 0.5, 1.5},
};

// Visible, Enabled and PopupEnabled exist on the legend too, so the same property names are looked
// up there on another object.
const Binding kToolBarBindings[] = {
    {"ToolBarVisibleCheckBox", "Visible", 0, 1},
    {"ToolBarEnabledCheckBox", "Enabled", 0, 1},
    {"ToolBarPopupEnabledCheckBox", "PopupEnabled", 0, 1},
    {"ToolBarFlatBorderCheckBox", "FlatBorder", 1, 0},
    {"ToolBarFlatButtonsCheckBox", "FlatButtons", 1, 0},
    {"ToolBarSmallButtonsCheckBox", "SmallButtons", 1, 0},
    {"ToolBarZoomInOutFactorEdit", "ZoomInOutFactor", 1.5, 4},
    {"ToolBarShowEditButtonCheckBox", "ShowEditButton", 0, 1},
    {"ToolBarShowCopyButtonCheckBox", "ShowCopyButton", 0, 1},
    {"ToolBarShowSaveButtonCheckBox", "ShowSaveButton", 0, 1},
    {"ToolBarShowPrintButtonCheckBox", "ShowPrintButton", 0, 1},
    {"ToolBarShowResumeButtonCheckBox", "ShowResumeButton", 0, 1},
    {"ToolBarShowPauseButtonCheckBox", "ShowPauseButton", 0, 1},
    {"ToolBarShowAxesModeButtonsCheckBox", "ShowAxesModeButtons", 0, 1},
    {"ToolBarShowZoomInOutButtonsCheckBox", "ShowZoomInOutButtons", 0, 1},
    {"ToolBarShowZoomBoxButtonCheckBox", "ShowZoomBoxButton", 0, 1},
    {"ToolBarShowCursorButtonCheckBox", "ShowCursorButton", 0, 1},
    {"ToolBarShowSelectButtonCheckBox", "ShowSelectButton", 1, 0},
};

// The two grid axis lists hold strings and have a test of their own. Colours and widths differ
// among the four kinds of grid line, 1 to 8 and 2 to 9, so a control wired to a neighbouring kind
// shows a wrong number. The style values stay between 0 and 2, where ApplyField's clamp changes
// nothing.
const Binding kDataViewBindings[] = {
    {"DataViewEnabledCheckBox", "Enabled", 0, 1},
    {"DataViewPopupEnabledCheckBox", "PopupEnabled", 0, 1},
    {"DataViewLayerEdit", "Layer", 50, 150},
    {"DataViewBackgroundTransparentCheckBox", "BackgroundTransparent", 0, 1},
    {"DataViewBackgroundColorPicker", "BackgroundColor", 0x112233, 0x332211},
    {"DataViewGridShowCheckBox", "GridShow", 0, 1},
    {"DataViewAxesControlEnabledCheckBox", "AxesControlEnabled", 1, 0},
    {"DataViewAxesControlMouseStyleComboBox", "AxesControlMouseStyle", 0, 1},
    {"DataViewAxesControlWheelStyleComboBox", "AxesControlWheelStyle", 2, 1},
    {"DataViewGridLineColorPicker", "GridLineColor", 0xFF0000, 0x00FFFF},
    {"DataViewGridLineMajorStyleComboBox", "GridLineMajorStyle", 1, 2},
    {"DataViewGridLineMinorStyleComboBox", "GridLineMinorStyle", 2, 1},
    {"DataViewGridLineShowLeftCheckBox", "GridLineShowLeft", 0, 1},
    {"DataViewGridLineShowRightCheckBox", "GridLineShowRight", 0, 1},
    {"DataViewGridLineShowTopCheckBox", "GridLineShowTop", 0, 1},
    {"DataViewGridLineShowBottomCheckBox", "GridLineShowBottom", 0, 1},
    {"DataViewGridLineShowXMajorsCheckBox", "GridLineShowXMajors", 0, 1},
    {"DataViewGridLineXMajorCustomCheckBox", "GridLineXMajorCustom", 1, 0},
    {"DataViewGridLineXMajorColorPicker", "GridLineXMajorColor", 0x000001, 0x000002},
    {"DataViewGridLineXMajorWidthEdit", "GridLineXMajorWidth", 2, 3},
    {"DataViewGridLineXMajorStyleComboBox", "GridLineXMajorStyle", 1, 2},
    {"DataViewGridLineShowXMinorsCheckBox", "GridLineShowXMinors", 1, 0},
    {"DataViewGridLineXMinorCustomCheckBox", "GridLineXMinorCustom", 1, 0},
    {"DataViewGridLineXMinorColorPicker", "GridLineXMinorColor", 0x000003, 0x000004},
    {"DataViewGridLineXMinorWidthEdit", "GridLineXMinorWidth", 4, 5},
    {"DataViewGridLineXMinorStyleComboBox", "GridLineXMinorStyle", 2, 1},
    {"DataViewGridLineShowYMajorsCheckBox", "GridLineShowYMajors", 0, 1},
    {"DataViewGridLineYMajorCustomCheckBox", "GridLineYMajorCustom", 1, 0},
    {"DataViewGridLineYMajorColorPicker", "GridLineYMajorColor", 0x000005, 0x000006},
    {"DataViewGridLineYMajorWidthEdit", "GridLineYMajorWidth", 6, 7},
    {"DataViewGridLineYMajorStyleComboBox", "GridLineYMajorStyle", 1, 0},
    {"DataViewGridLineShowYMinorsCheckBox", "GridLineShowYMinors", 1, 0},
    {"DataViewGridLineYMinorCustomCheckBox", "GridLineYMinorCustom", 1, 0},
    {"DataViewGridLineYMinorColorPicker", "GridLineYMinorColor", 0x000007, 0x000008},
    {"DataViewGridLineYMinorWidthEdit", "GridLineYMinorWidth", 8, 9},
    {"DataViewGridLineYMinorStyleComboBox", "GridLineYMinorStyle", 2, 0},
};

// Everything the tests need to treat the pages alike. The handler appears twice, by name for
// checking the form's bindings and as a member pointer for calling it; both must mean the same
// method.
struct Page {
  const char* name;
  TgPlotKind kind;
  // A component belongs to the page when its name begins with this text.
  const char* prefix;
  const char* handler;
  std::vector<Binding> bindings;
  void (TgPlotEditorForm::*change)(pf::TObject*);
};

// The order is relied on: PagesWithoutTheirObjectAreDisabledAndCleared picks entries 0, 1 and 2 to
// pair them with AddLegend, AddToolBar and AddDataView.
const Page kPages[] = {
    {"legend",
     TgPlotKind::kLegend,
     "Legend",
     "LegendChange",
     {std::begin(kLegendBindings), std::end(kLegendBindings)},
     &TgPlotEditorForm::LegendChange},
    {"toolbar",
     TgPlotKind::kToolBar,
     "ToolBar",
     "ToolBarChange",
     {std::begin(kToolBarBindings), std::end(kToolBarBindings)},
     &TgPlotEditorForm::ToolBarChange},
    {"data view",
     TgPlotKind::kDataView,
     "DataView",
     "DataViewChange",
     {std::begin(kDataViewBindings), std::end(kDataViewBindings)},
     &TgPlotEditorForm::DataViewChange},
};

// Holds no state between tests: each test makes its own plot and opens an editor on it.
class PlotEditorViewPagesTest : public ::testing::Test {
 protected:
  // Runs once, before the first test makes a plot, because a plot's managers take the registered
  // classes when they are made.
  static void SetUpTestSuite() {
    editor_testing::RegisterEditorClasses();
  }
  // Opens a stay-on-top editor on plot, which stays open for the test.
  TgPlotEditorForm& Open(TgPlotComponent& plot) {
    plot.SetAutoFrameRate(false);  // every change repaints at once, so it can be counted
    // The style has to be set before ShowEditor, which uses it to open the form.
    plot.SetEditorFormStyle(gpfsStayOnTop);
    plot.MasterManager()->ShowEditor();
    TgPlotEditorForm* form = plot.MasterManager()->EditorForm();
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    EXPECT_NE(form, nullptr);
    return *form;
  }
};

// Checks both directions with two sets of values. The left margin, for example, is set to 1.5 on
// the object and must show as 1.5; the edit is then given 2.5, and after the handler has run
// MarginLeft must be 2.5.
TEST_F(PlotEditorViewPagesTest, EachControlFillsFromTheObjectAndWritesBack) {
  Counting<TgPlot> plot(nullptr);
  TgPlotEditorForm& form = Open(plot);
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.name);
    TgPlotObject* object = plot.Object(page.kind, 0);
    // The handlers write to the selected object, so the test first makes sure that this is the one
    // it inspects.
    ASSERT_EQ(form.SelectedObject(page.kind), object);
    for (const Binding& b : page.bindings) SetPropertyValue(*object, b.property, b.shown);
    // Brings the values set directly on the object into the controls.
    form.RefreshAllPages();
    for (const Binding& b : page.bindings) {
      SCOPED_TRACE(b.control);
      EXPECT_EQ(ControlValue(form, b.control), b.shown);
      // Filling wrote nothing back.
      EXPECT_EQ(PropertyValue(*object, b.property), b.shown);
    }
    // One change writes the whole page.
    for (const Binding& b : page.bindings) SetControlValue(form, b.control, b.entered);
    (form.*page.change)(nullptr);
    // Checked on the object, not on the controls, because the handler has refilled the controls
    // from it by now.
    for (const Binding& b : page.bindings) {
      SCOPED_TRACE(b.control);
      EXPECT_EQ(PropertyValue(*object, b.property), b.entered);
    }
  }
}

// Every editor control of a page reports to the page's handler: edits on commit, check
// boxes on click, pickers and combo boxes on change.
TEST_F(PlotEditorViewPagesTest, EveryControlIsBoundToItsPagesHandler) {
  TgPlot plot(nullptr);
  TgPlotEditorForm& form = Open(plot);
  // An event bound by the form's description carries a method record whose name can be compared.
  // For one bound from code, only the fact that it is set can be checked.
  auto bound = [](const pf::TNotifyEvent& event, const char* handler) {
    const pf::MethodValue& method = event.Method();
    // Combo boxes are bound from code, without a published name.
    return method.method != nullptr ? method.method->name == handler : static_cast<bool>(event);
  };
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.name);
    int controls = 0;
    // Walks the form's components rather than the binding tables, so font pickers, the grid axis
    // lists and controls missing from the tables are checked as well.
    for (int i = 0; i < form.ComponentCount(); ++i) {
      pf::TComponent* part = form.Components(i);
      if (part->Name().rfind(page.prefix, 0) != 0) continue;
      SCOPED_TRACE(part->Name());
      bool ok = true;
      if (auto* edit = dynamic_cast<Edit*>(part)) {
        ok = bound(edit->OnUpdate, page.handler);
      } else if (auto* check = dynamic_cast<CheckBox*>(part)) {
        ok = bound(check->OnClick, page.handler);
      } else if (auto* combo = dynamic_cast<ComboBox*>(part)) {
        ok = bound(combo->OnChange, page.handler);
      } else if (auto* color = dynamic_cast<ColorPicker*>(part)) {
        ok = bound(color->OnChange, page.handler);
      } else if (auto* font = dynamic_cast<FontPicker*>(part)) {
        ok = bound(font->OnChange, page.handler);
      } else {
        // Components of other classes that share the prefix are neither checked nor counted.
        continue;
      }
      ++controls;
      EXPECT_TRUE(ok);
    }
    // Guards against an empty pass: with a prefix that matches nothing, the loop would otherwise
    // succeed without checking a single control.
    EXPECT_GT(controls, 0);
  }
}

TEST_F(PlotEditorViewPagesTest, PagesWithoutTheirObjectAreDisabledAndCleared) {
  // A bare plot has no legend, toolbar or data view.
  Counting<TgPlotComponent> plot(nullptr);
  TgPlotEditorForm& form = Open(plot);
  // Pairs a page with the call that gives the plot its object.
  struct Case {
    // A reference is enough, since kPages lives as long as the program.
    const Page& page;
    std::function<void()> add;
  };
  const Case kCases[] = {
      {kPages[0], [&] { plot.AddLegend(); }},
      {kPages[1], [&] { plot.AddToolBar(); }},
      {kPages[2], [&] { plot.AddDataView(); }},
  };
  // Each page is checked empty before its own object is added, and the objects of earlier cases
  // stay in the plot. A later page must therefore remain disabled although other pages are filled
  // by then.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.page.name);
    for (const Binding& b : c.page.bindings) {
      SCOPED_TRACE(b.control);
      auto* control = dynamic_cast<pf::TControl*>(form.FindComponent(b.control));
      // Stops the test here, so the cast of the same name further down needs no check of its own.
      ASSERT_NE(control, nullptr);
      EXPECT_FALSE(control->Enabled());
      if (auto* edit = dynamic_cast<Edit*>(control)) {
        // Compared as text, because a cleared edit holds no number to read.
        EXPECT_EQ(edit->GetAsString(), "");
      }
      if (auto* check = dynamic_cast<CheckBox*>(control)) {
        EXPECT_FALSE(check->GetAsBoolean());
      }
      if (auto* combo = dynamic_cast<ComboBox*>(control)) {
        // -1 is the index when no item is selected; 0 would be the enumeration's first value.
        EXPECT_EQ(combo->GetAsInteger(), -1);
      }
    }
    // Without a selection the handler writes nothing anywhere.
    plot.invalidations = 0;
    (form.*c.page.change)(nullptr);
    // The handler returns before its refresh when nothing is selected, so not even one repaint may
    // be counted.
    EXPECT_EQ(plot.invalidations, 0);

    // An object that joins the plot is selected and fills its page.
    c.add();
    // No refresh is called by the test: adding the object must by itself select it and fill the
    // page.
    TgPlotObject* object = form.SelectedObject(c.page.kind);
    ASSERT_NE(object, nullptr);
    for (const Binding& b : c.page.bindings) {
      SCOPED_TRACE(b.control);
      EXPECT_TRUE(dynamic_cast<pf::TControl*>(form.FindComponent(b.control))->Enabled());
      // Compared with the object's own property instead of a fixed number, so the test does not
      // depend on the defaults of a new object.
      EXPECT_EQ(ControlValue(form, b.control), PropertyValue(*object, b.property));
    }
  }
}

// The handlers write every field again, so a count of zero needs three things: each value survives
// the trip through its control, the setters ignore equal values, and SameFont holds back unchanged
// fonts.
TEST_F(PlotEditorViewPagesTest, AnUnchangedPageRepaintsNothing) {
  Counting<TgPlot> plot(nullptr);
  TgPlotEditorForm& form = Open(plot);
  // Set to zero after opening, so that only the handlers' repaints count.
  plot.invalidations = 0;
  for (const Page& page : kPages) (form.*page.change)(nullptr);
  EXPECT_EQ(plot.invalidations, 0);

  // A font the user picked does reach the legend, and repaints.
  auto* legend = dynamic_cast<TgPlotLegend*>(plot.Object(TgPlotKind::kLegend, 0));
  ASSERT_NE(legend, nullptr);
  // Changes only the picker's own font; the legend keeps its font until the handler compares the
  // two and finds a different height.
  form.Find<FontPicker>("LegendColumnTitlesFontPicker")->SelectedFont()->SetSize(15);
  form.LegendChange(nullptr);
  EXPECT_EQ(legend->ColumnTitlesFont()->Size(), 15);
  EXPECT_GT(plot.invalidations, 0);
}

// The grid axis lists hold "<None>", the axes of their kind and "<All>", translated; the
// two words are stored untranslated, so that a translated "<All>" still draws every grid.
TEST_F(PlotEditorViewPagesTest, GridAxisListsOfferNoneTheAxesAndAll) {
  TgPlot plot(nullptr);
  // Gives the X list two axes while the Y list keeps one, so lists filled with the wrong kind
  // would differ from what is expected.
  plot.AddXAxis();
  // The translations are entered before the editor opens, so the first fill of the lists already
  // uses them.
  for (auto [from, to] : {std::pair{"<None>", "<Keine>"}, std::pair{"<All>", "<Alle>"}}) {
    TgPlotTranslationObject* entry = plot.MasterManager()->TranslationManager()->CreateEntry();
    entry->SetOriginalString(from);
    entry->SetReplacementString(to);
  }
  TgPlotEditorForm& form = Open(plot);
  auto* view = dynamic_cast<TgPlotDataView*>(plot.Object(TgPlotKind::kDataView, 0));
  ASSERT_NE(view, nullptr);
  auto* x_combo = form.Find<ComboBox>("DataViewGridXAxisNameComboBox");
  auto* y_combo = form.Find<ComboBox>("DataViewGridYAxisNameComboBox");
  // Copies the items out as plain strings, so a whole list, order included, is compared at once.
  auto items = [](ComboBox* combo) {
    std::vector<std::string> list;
    for (int i = 0; i < combo->Items()->Count(); ++i) list.push_back(combo->Items()->Strings(i));
    return list;
  };
  // "<None>" comes first and "<All>" last, with the axes between them in the plot's order; the
  // index numbers used further down rest on this.
  EXPECT_EQ(items(x_combo),
            (std::vector<std::string>{"<Keine>", "X-Axis 1", "X-Axis 2", "<Alle>"}));
  EXPECT_EQ(items(y_combo), (std::vector<std::string>{"<Keine>", "Y-Axis 1", "<Alle>"}));
  // The default plot's grid follows its first X axis, which is shown under its own name,
  // untranslated.
  EXPECT_EQ(x_combo->GetAsString(), "X-Axis 1");

  struct Case {
    int item;
    std::string stored;
  };
  // Starting from item 1, each step picks an item unlike the one before, so each pass must really
  // write a new name: item 3 is shown as "<Alle>" but stored as "<All>", item 2 is stored as it
  // stands, and item 0 is stored as "<None>".
  for (const Case& c : {Case{3, "<All>"}, Case{2, "X-Axis 2"}, Case{0, "<None>"}}) {
    SCOPED_TRACE(c.stored);
    x_combo->SetAsInteger(c.item);
    // The handler stores the name and then refills the list, so the index checked below comes from
    // the stored name and not from the selection made above.
    form.DataViewChange(x_combo);
    EXPECT_EQ(view->GridXAxisName(), c.stored);
    // Refilled, the list shows the stored name in the user's words.
    EXPECT_EQ(x_combo->GetAsInteger(), c.item);
  }
  // "<ALL>" in any case is the same word and stays as it is.
  view->SetGridYAxisName("<aLL>");
  form.RefreshAllPages();
  // ShownAxisName ignores letter case, so the odd spelling still shows as the translated word.
  EXPECT_EQ(y_combo->GetAsString(), "<Alle>");
  // Writes the page with nothing changed. The combo box holds "<Alle>", which means the same word
  // as the present name, so StoredAxisName returns that name in its own spelling.
  form.DataViewChange(nullptr);
  EXPECT_EQ(view->GridYAxisName(), "<aLL>");

  // Dropping the list down refreshes it with the axes' current names.
  plot.Object(TgPlotKind::kXAxis, 1)->SetName("Time");
  // Calls the handler that dropping the list down would call. It rebuilds the items, so the second
  // axis, index 1, appears under its new name.
  x_combo->OnDropDown(x_combo);
  EXPECT_EQ(items(x_combo), (std::vector<std::string>{"<Keine>", "X-Axis 1", "Time", "<Alle>"}));
}

// The custom grid line lists offer "Small Dot", which the data view has no style for: it
// is stored as "Dot", a value the configuration file can write and read back.
TEST_F(PlotEditorViewPagesTest, SmallDotIsStoredAsADottedLine) {
  TgPlot plot(nullptr);
  TgPlotEditorForm& form = Open(plot);
  auto* view = dynamic_cast<TgPlotDataView*>(plot.Object(TgPlotKind::kDataView, 0));
  ASSERT_NE(view, nullptr);
  auto* combo = form.Find<ComboBox>("DataViewGridLineYMinorStyleComboBox");
  // Confirms that item 3 is the extra one; if the form's items were reordered, the steps below
  // would test something else.
  ASSERT_EQ(combo->Items()->Strings(3), "Small Dot");
  combo->SetAsInteger(3);
  // ApplyField clamps index 3 to 2, the last value of the enumeration, before it calls the setter.
  form.DataViewChange(combo);
  EXPECT_EQ(view->GridLineYMinorStyle(), gpglsDot);
  // Reads the value by its name in the type information. An unclamped 3 would lie beyond the
  // enumeration's values and have no name there.
  EXPECT_EQ(pf::GetEnumProp(*view, "GridLineYMinorStyle"), "gpglsDot");
}

// The three pages on the default plot, compared with their golden pictures
// (KVX_UPDATE_GOLDENS=1 writes them).
TEST_F(PlotEditorViewPagesTest, PagesMatchTheirGoldens) {
  // Numbers in the C locale's formats, whatever the user's.
  const pf::TFormatSettings saved = pf::DefaultFormatSettings();
  // The settings are global and the edits use them to turn numbers into text, so they are replaced
  // before the plot and the editor are made.
  pf::DefaultFormatSettings() = pf::GetLocaleFormatSettings(*pf::Locale::Open("C"));
  TgPlot plot(nullptr);
  TgPlotEditorForm& form = Open(plot);
  struct Shot {
    // Also becomes part of the picture's file name: "legend" is compared with
    // plot_editor_legend.png.
    const char* name;
    // Component name of the tab sheet to bring to the front.
    const char* sheet;
  };
  for (const Shot& shot : {Shot{"legend", "LegendTabSheet"}, Shot{"toolbar", "ToolBarTabSheet"},
                           Shot{"data_view", "DataViewTabSheet"}}) {
    SCOPED_TRACE(shot.name);
    form.Find<pf::TPageControl>("PageControl")->SetActivePage(form.Find<pf::TTabSheet>(shot.sheet));
    // The page has just been switched, so the form is repainted and waiting messages are handled
    // before the picture is taken; otherwise it could still show the earlier page.
    form.Repaint();
    pf::Application().ProcessMessages();
    testing::ExpectFormMatchesGolden(
        form, std::string(KVX_PLOT_TESTDATA) + "/plot_editor_" + shot.name + ".png");
  }
  // Puts the global settings back, so that tests running later in the same process are not
  // affected.
  pf::DefaultFormatSettings() = saved;
}

}  // namespace
}  // namespace brindle
