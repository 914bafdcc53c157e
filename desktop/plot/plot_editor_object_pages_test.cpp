// The plot editor's cursor, limit, label and table pages on a default plot, with a
// stay-on-top editor: each page filled from its selected object and written back whole,
// empty pages disabled, the pages' own rules, and their pictures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/instruments/registration.h"
#include "desktop/instruments/testing/form_golden.h"
#include "desktop/plot/plot.h"
#include "desktop/plot/plot_data_cursor.h"
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_label.h"
#include "desktop/plot/plot_limit.h"
#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/plot_table.h"
#include "desktop/plot/registration.h"
#include "platform/forms/conversions.h"
#include "platform/forms/format_settings.h"
#include "platform/forms/locale_info.h"

namespace brindle {
namespace {

// A default plot that counts the repaints it asks for.
class CountingPlot : public TgPlot {
 public:
  using TgPlot::TgPlot;
  // Counts first and then forwards, so the plot behaves as it would without the counter.
  void Invalidate() override {
    ++invalidations;
    TgPlot::Invalidate();
  }
  // Public so that a test can set it to zero or compare it before and after a step.
  int invalidations = 0;
};

// A control's value as text, read and written as the page does: an edit's or memo's text,
// a check box "on" or "off", a combo's text, a radio group's "#index", a colour's number and
// a font's "name size".
std::string Get(const TgPlotEditorForm& form, const std::string& name) {
  // The control's type picks the text form. An unknown name gives a null part, which fails each
  // cast and ends in the failure at the bottom.
  pf::TComponent* part = form.FindComponent(name);
  if (auto* c = dynamic_cast<TgComponentEditorCheckBox*>(part)) return c->Checked() ? "on" : "off";
  if (auto* c = dynamic_cast<TgComponentEditorRadioGroup*>(part)) {
    // The "#" marks an index. A group without a chosen item reads "#-1", which Cleared looks for.
    return "#" + std::to_string(c->ItemIndex());
  }
  if (auto* c = dynamic_cast<TgComponentEditorColorPicker*>(part)) {
    // The colour as a decimal number, such as 255 or 65280, so the fields' values are written the
    // same way.
    return std::to_string(c->Color());
  }
  if (auto* c = dynamic_cast<TgComponentEditorFontPicker*>(part)) {
    // Name and size are joined by one space, as in "Courier New 9". Put splits the text at that
    // last space.
    return c->SelectedFont()->Name() + " " + std::to_string(c->SelectedFont()->Size());
  }
  if (auto* c = dynamic_cast<pf::TCustomEdit*>(part)) return c->Text();
  // Records a failure without stopping the test, so the remaining controls are still checked.
  ADD_FAILURE() << "no control " << name;
  return {};
}

// The counterpart of Get: it takes the same text forms, so that one string can be typed, compared
// with the object and compared with the control again. The caller runs the page's handler itself
// once the fields are typed.
void Put(TgPlotEditorForm& form, const std::string& name, const std::string& value) {
  pf::TComponent* part = form.FindComponent(name);
  if (auto* c = dynamic_cast<TgComponentEditorCheckBox*>(part)) {
    // Any text other than "on" clears the box.
    c->SetAsBoolean(value == "on");
  } else if (auto* c = dynamic_cast<TgComponentEditorRadioGroup*>(part)) {
    // Skips the "#", so "#1" selects item 1.
    c->SetAsInteger(std::stoi(value.substr(1)));
  } else if (auto* c = dynamic_cast<TgComponentEditorColorPicker*>(part)) {
    c->SetColor(std::stoi(value));
  } else if (auto* c = dynamic_cast<TgComponentEditorFontPicker*>(part)) {
    // The last space is the separator, because font names contain spaces themselves. In "Courier
    // New 9" it is at position 11, giving the name "Courier New" and the size 9.
    const size_t space = value.rfind(' ');
    // Changes the picker's own font in place. The plot's object gets it only when the page's
    // handler runs.
    c->SelectedFont()->SetName(value.substr(0, space));
    c->SelectedFont()->SetSize(std::stoi(value.substr(space + 1)));
  } else if (auto* c = dynamic_cast<TgComponentEditorComboBox*>(part)) {
    c->SetAsString(value);
  } else if (auto* c = dynamic_cast<TgComponentEditorMemo*>(part)) {
    c->SetAsString(value);
  } else if (auto* c = dynamic_cast<TgComponentEditorEdit*>(part)) {
    c->SetAsString(value);
  } else {
    // Reached for a misspelt name as well as for a control type that has no text form here.
    ADD_FAILURE() << "no control " << name;
  }
}

// Uses FloatToStr as the page's code does, so 12.5 becomes "12.5" under the formats that SetUp
// installs.
std::string Text(double value) { return pf::FloatToStr(value); }
// An int argument would be ambiguous between the double and the bool overload, so the fields use
// std::to_string for whole numbers.
std::string Text(bool value) { return value ? "on" : "off"; }
// Must give the same form as Get does for a font picker, since both are compared with one expected
// string.
std::string FontText(const pf::TFont* font) {
  return font->Name() + " " + std::to_string(font->Size());
}

// Each test gets a fresh default plot. A test usually prepares the plot first and then calls Open,
// so that the pages are filled from the prepared objects.
class PlotEditorObjectPagesTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before any test opens an editor, because the classes must be
  // registered by the time the form is built.
  static void SetUpTestSuite() {
    pf::RegisterStandardControlClasses();
    RegisterInstrumentClasses();
    RegisterPlotClasses();
  }
  void SetUp() override {
    // Numbers in the C locale's formats, whatever the user's.
    saved_ = pf::DefaultFormatSettings();
    // The settings are global, so they are replaced before any editor fills its edits. With a
    // decimal comma, values such as "12.5" would neither parse nor compare as expected.
    pf::DefaultFormatSettings() = pf::GetLocaleFormatSettings(*pf::Locale::Open("C"));
    plot.SetAutoFrameRate(false);  // every change repaints at once, so it can be counted
    // The style is set before the editor is first shown by Open.
    plot.SetEditorFormStyle(gpfsStayOnTop);
  }
  // Puts the global settings back, so that later tests in the same process see the user's formats
  // again.
  void TearDown() override { pf::DefaultFormatSettings() = saved_; }
  TgPlotMasterManager& master() { return *plot.MasterManager(); }
  // Shows the editor and returns the form that the master manager holds. The test only borrows it.
  TgPlotEditorForm& Open() {
    master().ShowEditor();
    return *master().EditorForm();
  }

  // Has no owner, so it lives and dies with the fixture. It is built before SetUp and destroyed
  // after TearDown.
  CountingPlot plot{nullptr};
  // A copy of the whole settings, not a reference, since the global object itself is overwritten.
  pf::TFormatSettings saved_;
};

// The item lists of the pages' enumeration combos, in the enumerations' order.
const std::vector<std::string> kCursorStyles = {"Value XY", "Value X", "Value Y",
                                                "Delta X",  "Delta Y", "Inverse Delta X"};
// Indexed with the enumerator to turn a limit's style into the combo's text: "Band X" is item 2.
const std::vector<std::string> kLimitStyles = {"Line X", "Line Y",      "Band X",
                                               "Band Y", "Poly Band X", "Poly Band Y"};
// The line style field expects "Dot", item 2.
const std::vector<std::string> kPenStyles = {"Solid", "Dash", "Dot", "DashDot", "DashDotDot"};
// The fill style field expects "Cross", item 6, so a shifted order in the combo would show up as
// another name.
const std::vector<std::string> kBrushStyles = {"Solid",     "Clear",     "Horizontal", "Vertical",
                                               "FDiagonal", "BDiagonal", "Cross",      "DiagCross"};

// Disabled, and showing no value where the control can be emptied (pickers keep theirs).
bool Cleared(const TgPlotEditorForm& form, const std::string& name) {
  // A missing control or one that is still enabled does not count as cleared.
  auto* control = dynamic_cast<pf::TControl*>(form.FindComponent(name));
  if (control == nullptr || control->Enabled()) return false;
  // Pickers always show some colour or font, so for them being disabled is enough.
  if (dynamic_cast<TgComponentEditorColorPicker*>(control) != nullptr ||
      dynamic_cast<TgComponentEditorFontPicker*>(control) != nullptr) {
    return true;
  }
  const std::string value = Get(form, name);
  // Covers the three empty forms Get can give: no text, an unchecked box, and a group with no item
  // chosen.
  return value.empty() || value == "off" || value == "#-1";
}

// One control of a page: the value the test types and how the object shows it.
template <class T>
struct Field {
  // Also printed when a check fails, to tell which field it was.
  const char* control;
  // Typed into the control and later expected back from both the object and the control, so it
  // must be in the exact form they give: "30", not "30.0".
  std::string value;
  // Reads the property from the object itself, past the page, so that a value which only reached
  // the control is noticed.
  std::function<std::string(const T&)> read;
};

// Types every field, applies the page once and checks that the object took each value;
// then empties the page, fills it again and checks that each control shows its value.
// Writing the unchanged page once more repaints nothing.
template <class T>
void RoundTrip(CountingPlot& plot, TgPlotEditorForm& form, TgPlotKind kind, const char* prefix,
               void (TgPlotEditorForm::*change)(pf::TObject*),
               const std::vector<Field<T>>& fields) {
  // The object is looked up once and used throughout, so the selection must stay the same during
  // the round trip.
  const auto* object = dynamic_cast<const T*>(form.SelectedObject(kind));
  // A failed assertion leaves only this function. The calling test goes on after it.
  ASSERT_NE(object, nullptr);
  // All fields are typed before the handler runs once. This shows that a single change writes the
  // whole page, not just the control that reported it.
  for (const Field<T>& f : fields) Put(form, f.control, f.value);
  (form.*change)(nullptr);
  for (const Field<T>& f : fields) EXPECT_EQ(f.read(*object), f.value) << f.control;

  // Emptying the page first removes the typed texts. Otherwise the check after FillPage could pass
  // on leftovers that the fill never touched.
  form.SetPageEnabled(prefix, false);
  for (const Field<T>& f : fields) EXPECT_TRUE(Cleared(form, f.control)) << f.control;
  // Goes through the form's general entry, so the mapping from kind to page is covered too.
  form.FillPage(kind);
  for (const Field<T>& f : fields) EXPECT_EQ(Get(form, f.control), f.value) << f.control;

  // The writes and fills above have already been counted, so the last step is measured against
  // this number and not against zero.
  const int before = plot.invalidations;
  (form.*change)(nullptr);
  // An unchanged page must cause no repaint at all. One font written without comparison, or one
  // number rounded on its way through an edit, would raise the count.
  EXPECT_EQ(plot.invalidations, before);
}

TEST_F(PlotEditorObjectPagesTest, CursorPageFillsAndWritesBack) {
  // The default plot has one channel. The second makes "Channel 2" available for the channel
  // combo.
  plot.AddChannel();
  TgPlotEditorForm& form = Open();
  using C = TgPlotDataCursor;
  // "Delta Y" is item 4 of the styles, and the radio group's "#1" is its second item. The two
  // pointers get different positions, 12.5 and 87.5, so swapping them would be noticed.
  RoundTrip<C>(
      plot, form, TgPlotKind::kDataCursor, "DataCursor", &TgPlotEditorForm::DataCursorChange,
      {
          {"DataCursorNameEdit", "Probe", [](const C& c) { return c.Name(); }},
          {"DataCursorStyleComboBox", "Delta Y",
           [](const C& c) { return kCursorStyles[c.Style()]; }},
          {"DataCursorColorPicker", "255", [](const C& c) { return std::to_string(c.Color()); }},
          {"DataCursorUseChannelColorCheckBox", "off",
           [](const C& c) { return Text(c.UseChannelColor()); }},
          {"DataCursorPopupEnabledCheckBox", "off",
           [](const C& c) { return Text(c.PopupEnabled()); }},
          {"DataCursorPointer1PositionEdit", "12.5",
           [](const C& c) { return Text(c.Pointer1Position()); }},
          {"DataCursorPointer2PositionEdit", "87.5",
           [](const C& c) { return Text(c.Pointer2Position()); }},
          {"DataCursorPointerPenWidthEdit", "3",
           [](const C& c) { return std::to_string(c.PointerPenWidth()); }},
          {"DataCursorFontPicker", "Courier New 9", [](const C& c) { return FontText(c.Font()); }},
          {"DataCursorChannelNameComboBox", "Channel 2",
           [](const C& c) { return c.ChannelName(); }},
          {"DataCursorChannelAllowAllCheckBox", "off",
           [](const C& c) { return Text(c.ChannelAllowAll()); }},
          {"DataCursorChannelShowAllInLegendCheckBox", "off",
           [](const C& c) { return Text(c.ChannelShowAllInLegend()); }},
          {"DataCursorHintShowCheckBox", "off", [](const C& c) { return Text(c.HintShow()); }},
          {"DataCursorHintHideOnReleaseCheckBox", "on",
           [](const C& c) { return Text(c.HintHideOnRelease()); }},
          {"DataCursorHintOrientationSideRadioGroup", "#1",
           [](const C& c) { return "#" + std::to_string(c.HintOrientationSide()); }},
          {"DataCursorHintPositionEdit", "30", [](const C& c) { return Text(c.HintPosition()); }},
      });
  // The cursor keeps its pointers within 0..100, and the page shows what it kept.
  form.Find<TgComponentEditorEdit>("DataCursorPointer1PositionEdit")->SetFloatByUser(150);
  // Entering 150 as the user runs the page's handler, and the cursor limits the value to 100.
  EXPECT_EQ(dynamic_cast<C*>(plot.Object(TgPlotKind::kDataCursor, 0))->Pointer1Position(), 100);
  // The edit was refilled from the cursor after the write, so the 150 typed into it is gone.
  EXPECT_EQ(Get(form, "DataCursorPointer1PositionEdit"), "100");
}

TEST_F(PlotEditorObjectPagesTest, LimitPageFillsAndWritesBack) {
  // The default plot has no limit, so one is added for the page to select.
  plot.AddLimit();
  // The additional axes give the combos an "X-Axis 2" and a "Y-Axis 2" to choose, different from
  // the first axes.
  plot.AddXAxis();
  plot.AddYAxis();
  // A value the edit cannot show in full survives the page being written back.
  auto* limit = dynamic_cast<TgPlotLimit*>(plot.Object(TgPlotKind::kLimit, 0));
  // Set before the editor opens, so the edit is filled from this value and can show only its first
  // digits.
  limit->SetLine1Position(100.0 / 3);
  TgPlotEditorForm& form = Open();
  // Adding objects and opening the editor may have repainted the plot, so counting starts afresh
  // here.
  plot.invalidations = 0;
  form.LimitChange(nullptr);
  // Compared for exact equality on purpose: a value parsed from the edit's shortened text would be
  // close to a third of 100 but not the same double.
  EXPECT_EQ(limit->Line1Position(), 100.0 / 3);
  // Nothing on the page was changed, so writing all of it must not repaint either.
  EXPECT_EQ(plot.invalidations, 0);

  using L = TgPlotLimit;
  // The two line positions, 10.5 and 20.25, have finite binary forms and short texts, so typing
  // them gives the very same doubles.
  RoundTrip<L>(
      plot, form, TgPlotKind::kLimit, "Limit", &TgPlotEditorForm::LimitChange,
      {
          {"LimitNameEdit", "Alarm", [](const L& l) { return l.Name(); }},
          {"LimitVisibleCheckBox", "off", [](const L& l) { return Text(l.Visible()); }},
          {"LimitUserCanMoveCheckBox", "on", [](const L& l) { return Text(l.UserCanMove()); }},
          {"LimitPopupEnabledCheckBox", "off", [](const L& l) { return Text(l.PopupEnabled()); }},
          {"LimitLayerEdit", "7", [](const L& l) { return std::to_string(l.Layer()); }},
          {"LimitStyleComboBox", "Band X", [](const L& l) { return kLimitStyles[l.Style()]; }},
          {"LimitLine1PositionEdit", "10.5", [](const L& l) { return Text(l.Line1Position()); }},
          {"LimitLine2PositionEdit", "20.25", [](const L& l) { return Text(l.Line2Position()); }},
          {"LimitColorPicker", "65280", [](const L& l) { return std::to_string(l.Color()); }},
          {"LimitLineStyleComboBox", "Dot", [](const L& l) { return kPenStyles[l.LineStyle()]; }},
          {"LimitLineWidthEdit", "2", [](const L& l) { return std::to_string(l.LineWidth()); }},
          {"LimitFillStyleComboBox", "Cross",
           [](const L& l) { return kBrushStyles[l.FillStyle()]; }},
          {"LimitXAxisNameComboBox", "X-Axis 2", [](const L& l) { return l.XAxisName(); }},
          {"LimitYAxisNameComboBox", "Y-Axis 2", [](const L& l) { return l.YAxisName(); }},
      });
}

TEST_F(PlotEditorObjectPagesTest, LabelPageFillsAndWritesBack) {
  // The editor is opened first here, so the label added next arrives while the form is already
  // showing.
  TgPlotEditorForm& form = Open();
  plot.AddLabel();  // listed and selected
  using B = TgPlotLabel;
  // The selected label is not the title, as the title is already the first one. The caption has a
  // line break to show that the memo keeps it, and the four margins differ so that no two can be
  // swapped unnoticed.
  RoundTrip<B>(
      plot, form, TgPlotKind::kLabel, "Label", &TgPlotEditorForm::LabelChange,
      {
          {"LabelNameEdit", "Note", [](const B& b) { return b.Name(); }},
          {"LabelVisibleCheckBox", "off", [](const B& b) { return Text(b.Visible()); }},
          {"LabelCaptionMemo", "Two\r\nlines", [](const B& b) { return b.Caption(); }},
          {"LabelMarginLeftEdit", "1.5", [](const B& b) { return Text(b.MarginLeft()); }},
          {"LabelMarginTopEdit", "2.5", [](const B& b) { return Text(b.MarginTop()); }},
          {"LabelMarginRightEdit", "3.5", [](const B& b) { return Text(b.MarginRight()); }},
          {"LabelMarginBottomEdit", "4.5", [](const B& b) { return Text(b.MarginBottom()); }},
          {"LabelAlignmentRadioGroup", "#2",
           [](const B& b) { return "#" + std::to_string(b.Alignment()); }},
          {"LabelFontPicker", "Courier New 9", [](const B& b) { return FontText(b.Font()); }},
      });
}

TEST_F(PlotEditorObjectPagesTest, TablePageFillsAndWritesBack) {
  // Added before opening, so the table is there when the page is first filled.
  plot.AddTable();
  TgPlotEditorForm& form = Open();
  using T = TgPlotTable;
  // The two fonts, "Courier New 9" and "Arial 12", and the two colours, 255 and 65280, differ so
  // that a picker bound to the wrong property fails the test.
  RoundTrip<T>(
      plot, form, TgPlotKind::kTable, "Table", &TgPlotEditorForm::TableChange,
      {
          {"TableNameEdit", "Stats", [](const T& t) { return t.Name(); }},
          {"TableVisibleCheckBox", "off", [](const T& t) { return Text(t.Visible()); }},
          {"TableEnabledCheckBox", "off", [](const T& t) { return Text(t.Enabled()); }},
          {"TablePopupEnabledCheckBox", "off", [](const T& t) { return Text(t.PopupEnabled()); }},
          {"TableLeftMarginEdit", "1.5", [](const T& t) { return Text(t.MarginLeft()); }},
          {"TableTopMarginEdit", "2.5", [](const T& t) { return Text(t.MarginTop()); }},
          {"TableRightMarginEdit", "3.5", [](const T& t) { return Text(t.MarginRight()); }},
          {"TableBottomMarginEdit", "4.5", [](const T& t) { return Text(t.MarginBottom()); }},
          {"TableColumnSpacingEdit", "3.25", [](const T& t) { return Text(t.ColumnSpacing()); }},
          {"TableRowSpacingEdit", "0.75", [](const T& t) { return Text(t.RowSpacing()); }},
          {"TableRowsMaxEdit", "4", [](const T& t) { return std::to_string(t.RowsMax()); }},
          {"TableDataFontPicker", "Courier New 9",
           [](const T& t) { return FontText(t.DataFont()); }},
          {"TableColumnTitlesVisibleCheckBox", "off",
           [](const T& t) { return Text(t.ColumnTitlesVisible()); }},
          {"TableColumnTitlesFontPicker", "Arial 12",
           [](const T& t) { return FontText(t.ColumnTitlesFont()); }},
          {"TableGridBackGroundTransparentCheckBox", "on",
           [](const T& t) { return Text(t.GridBackGroundTransparent()); }},
          {"TableGridBackGroundColorPicker", "255",
           [](const T& t) { return std::to_string(t.GridBackGroundColor()); }},
          {"TableGridLinesShowCheckBox", "off", [](const T& t) { return Text(t.GridLinesShow()); }},
          {"TableGridLinesColorPicker", "65280",
           [](const T& t) { return std::to_string(t.GridLinesColor()); }},
          {"TableStartPercentEdit", "10", [](const T& t) { return Text(t.StartPercent()); }},
          {"TableStopPercentEdit", "60", [](const T& t) { return Text(t.StopPercent()); }},
      });
}

// Each control of these pages reports the user's change to its page's handler: the edits
// when they commit, check boxes and radio groups by click, the rest by change.
TEST_F(PlotEditorObjectPagesTest, EveryControlIsBoundToItsPage) {
  // Needs no added objects: the handlers are attached to the controls whether or not a page has
  // something to show.
  TgPlotEditorForm& form = Open();
  int controls = 0;
  // Walks the form's components instead of a list of names, so a control added to one of these
  // pages later is checked as well.
  for (int i = 0; i < form.ComponentCount(); ++i) {
    pf::TComponent* part = form.Components(i);
    const std::string& name = part->Name();
    // rfind with position 0 tests whether the name starts with the prefix. Buttons such as
    // "AddLimitButton" start differently and are skipped.
    if (name.rfind("DataCursor", 0) != 0 && name.rfind("Limit", 0) != 0 &&
        name.rfind("Label", 0) != 0 && name.rfind("Table", 0) != 0) {
      continue;
    }
    // Adds the control's name to a failure, since the check itself only says that bound was false.
    SCOPED_TRACE(name);
    bool bound = true;
    if (auto* c = dynamic_cast<TgComponentEditorEdit*>(part)) {
      // An event without a handler is an empty function and converts to false.
      bound = static_cast<bool>(c->OnUpdate);
    } else if (auto* c = dynamic_cast<TgComponentEditorMemo*>(part)) {
      bound = static_cast<bool>(c->OnChange);
    } else if (auto* c = dynamic_cast<TgComponentEditorComboBox*>(part)) {
      bound = static_cast<bool>(c->OnChange);
    } else if (auto* c = dynamic_cast<TgComponentEditorCheckBox*>(part)) {
      bound = static_cast<bool>(c->OnClick);
    } else if (auto* c = dynamic_cast<TgComponentEditorRadioGroup*>(part)) {
      bound = static_cast<bool>(c->OnClick);
    } else if (auto* c = dynamic_cast<TgComponentEditorColorPicker*>(part)) {
      bound = static_cast<bool>(c->OnChange);
    } else if (auto* c = dynamic_cast<TgComponentEditorPickerButton*>(part)) {
      bound = static_cast<bool>(c->OnChange);
    } else {
      // Components that share the prefix but are of none of these types, such as the tab sheet
      // "LimitTabSheet", are not counted.
      continue;
    }
    ++controls;
    EXPECT_TRUE(bound);
  }
  // Guards against a vacuous pass: if the prefixes matched nothing, the loop would check nothing
  // and still succeed.
  EXPECT_GT(controls, 0);
}

// A page without objects is disabled and empty; "Add" makes one, selected and shown, and
// "Remove" takes it away again.
TEST_F(PlotEditorObjectPagesTest, EmptyPagesAreDisabledUntilAnObjectIsAdded) {
  // The default plot comes with a cursor. Deleting it makes the cursor page start as empty as the
  // other two.
  delete plot.Object(TgPlotKind::kDataCursor, 0);
  TgPlotEditorForm& form = Open();
  struct Case {
    const char* prefix;
    TgPlotKind kind;
  };
  // Labels are left out, because the plot keeps its title and the label page is therefore never
  // without an object.
  for (const Case& c : {Case{"DataCursor", TgPlotKind::kDataCursor},
                        Case{"Limit", TgPlotKind::kLimit}, Case{"Table", TgPlotKind::kTable}}) {
    SCOPED_TRACE(c.prefix);
    // The page's control and button names are built from this, for example "AddLimitButton",
    // "LimitNameEdit" and "RemoveLimitButton".
    const std::string prefix = c.prefix;
    EXPECT_TRUE(Cleared(form, prefix + "NameEdit"));
    form.Find<pf::TButton>("Add" + prefix + "Button")->Click();
    // An assertion, because the next checks rely on there being exactly one item.
    ASSERT_EQ(form.ListOf(c.kind)->Items()->Count(), 1);
    // The new object is selected at once, without a click in the list.
    EXPECT_EQ(form.ListOf(c.kind)->ItemIndex(), 0);
    EXPECT_TRUE(form.Find<pf::TControl>(prefix + "NameEdit")->Enabled());
    // The name shown is that of the object in the plot, so the page was filled and not just
    // enabled.
    EXPECT_EQ(Get(form, prefix + "NameEdit"), plot.Object(c.kind, 0)->Name());
    form.Find<pf::TButton>("Remove" + prefix + "Button")->Click();
    // The object is gone from the plot itself, not only from the editor's list.
    EXPECT_EQ(master().KindManager(c.kind)->Count(), 0);
    // Removing the last object brings the page back to the state it had at the start.
    EXPECT_TRUE(Cleared(form, prefix + "NameEdit"));
  }
}

// The title is the plot's first label: it cannot be removed, and editing it shows on the
// plot page's title controls.
TEST_F(PlotEditorObjectPagesTest, TheTitleLabelStaysAndFeedsThePlotPage) {
  // A default plot has one label, its title, which is selected when the editor opens.
  TgPlotEditorForm& form = Open();
  auto* remove = form.Find<pf::TButton>("RemoveLabelButton");
  auto* memo = form.Find<TgComponentEditorMemo>("LabelCaptionMemo");
  EXPECT_EQ(form.SelectedObject(TgPlotKind::kLabel), plot.Object(TgPlotKind::kLabel, 0));
  // FillLabelPage disables the button because the selected label is the first one.
  EXPECT_FALSE(remove->Enabled());
  // Setting the text is enough to run the page's handler here, so the caption reaches the label
  // without a further call.
  memo->SetText("Tank level");  // as typed
  EXPECT_EQ(dynamic_cast<TgPlotLabel*>(plot.Object(TgPlotKind::kLabel, 0))->Caption(),
            "Tank level");
  // LabelChange refills the plot page's title controls when the label is the title.
  EXPECT_EQ(form.Find<TgComponentEditorEdit>("TitleTextEdit")->GetAsString(), "Tank level");

  plot.AddLabel();
  // The added label is selected and is not the first, so it can be removed.
  EXPECT_TRUE(remove->Enabled());
  // Edits the second label. Its margin of 3 must not appear on the plot page, where the title's
  // margin stays 0.
  form.Find<TgComponentEditorEdit>("LabelMarginBottomEdit")->SetFloatByUser(3);
  EXPECT_EQ(form.Find<TgComponentEditorEdit>("TitleMarginEdit")->GetAsFloat(), 0);
  remove->Click();
  EXPECT_EQ(plot.LabelCount(), 1);
  // With the second label gone the selection falls back to the title, and the button is disabled
  // again.
  EXPECT_EQ(form.SelectedObject(TgPlotKind::kLabel), plot.Object(TgPlotKind::kLabel, 0));
  EXPECT_FALSE(remove->Enabled());
}

// The cursor's channel combo offers "<All>" (translated) and the channels by name, and
// follows renames when it opens; choosing the translated "<All>" binds every channel.
TEST_F(PlotEditorObjectPagesTest, CursorChannelComboListsAllAndTheChannels) {
  // The translation is in place before the editor opens, so the first fill of the combo already
  // uses it.
  TgPlotTranslationObject* entry = master().TranslationManager()->CreateEntry();
  entry->SetOriginalString("<All>");
  entry->SetReplacementString("<Alle>");
  plot.AddChannel();
  TgPlotEditorForm& form = Open();
  auto* combo = form.Find<TgComponentEditorComboBox>("DataCursorChannelNameComboBox");
  // Reads the items anew at each call, so the same helper serves before and after the list is
  // refilled.
  auto items = [combo] {
    std::vector<std::string> texts;
    for (int i = 0; i < combo->Items()->Count(); ++i) texts.push_back(combo->Items()->Strings(i));
    return texts;
  };
  // The entry for all channels comes first, followed by the channels in the plot's order.
  EXPECT_EQ(items(), (std::vector<std::string>{"<Alle>", "Channel 1", "Channel 2"}));
  EXPECT_EQ(combo->GetAsString(), "Channel 1");

  // Object 1 is the second channel, "Channel 2". Renaming it does not refill the combo by itself
  // in this test's view; opening the list does.
  plot.Object(TgPlotKind::kChannel, 1)->SetName("Flow");
  // Opening the list runs OnDropDown, which rebuilds the names.
  combo->SetDroppedDown(true);
  EXPECT_EQ(items(), (std::vector<std::string>{"<Alle>", "Channel 1", "Flow"}));
  combo->SetDroppedDown(false);

  auto* cursor = dynamic_cast<TgPlotDataCursor*>(plot.Object(TgPlotKind::kDataCursor, 0));
  // Setting the text stands for choosing an item, and the handler is then called by hand.
  combo->SetAsString("<Alle>");
  combo->OnChange(combo);  // as the user's choice
  // The cursor recognises the binding although the translated text was chosen, because the handler
  // stores the original "<All>".
  EXPECT_TRUE(cursor->BoundToAll());
  // The page was refilled after the write, and the text is translated again for display.
  EXPECT_EQ(combo->GetAsString(), "<Alle>");
  combo->SetAsString("Flow");
  combo->OnChange(combo);
  // An ordinary channel name passes through without translation.
  EXPECT_EQ(cursor->ChannelName(), "Flow");

  // The limit's axis combos: "<None>" and the axes of their kind.
  plot.AddLimit();
  // The limit was added while the editor was open, so this also shows that its page is filled at
  // that moment.
  auto* x_axes = form.Find<TgComponentEditorComboBox>("LimitXAxisNameComboBox");
  // Two items: "<None>" and the default plot's single X axis. The Y axis must not be among them.
  ASSERT_EQ(x_axes->Items()->Count(), 2);
  EXPECT_EQ(x_axes->Items()->Strings(0), "<None>");
  // A new limit is bound to the first X axis, and the combo shows that axis by name.
  EXPECT_EQ(x_axes->GetAsString(), plot.Object(TgPlotKind::kXAxis, 0)->Name());
}

// The four pages on the default plot (KVX_UPDATE_GOLDENS=1 writes the pictures).
TEST_F(PlotEditorObjectPagesTest, PagesMatchTheirGoldens) {
  TgPlotEditorForm& form = Open();
  struct Page {
    const char* name;
    const char* sheet;
  };
  // Each page has the name used for its picture and the name of its tab sheet on the form.
  for (const Page& page : {Page{"cursors", "DataCursorTabSheet"}, Page{"limits", "LimitTabSheet"},
                           Page{"labels", "LabelTabSheet"}, Page{"tables", "TableTabSheet"}}) {
    SCOPED_TRACE(page.name);
    // Only the active sheet is drawn, so each page has to be brought to the front before its
    // picture is taken.
    form.Find<pf::TPageControl>("PageControl")->SetActivePage(form.Find<pf::TTabSheet>(page.sheet));
    form.Repaint();
    // Handles the messages still waiting, so that pending paints are done before the form is
    // compared.
    pf::Application().ProcessMessages();
    // The page's name completes the file name, for example "plot_editor_cursors.png" in the test
    // data directory.
    testing::ExpectFormMatchesGolden(
        form, std::string(KVX_PLOT_TESTDATA) + "/plot_editor_" + page.name + ".png");
  }
}

}  // namespace
}  // namespace brindle
