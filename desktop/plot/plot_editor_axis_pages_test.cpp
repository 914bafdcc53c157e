// The plot editor's X-axis and Y-axis pages, each test run on both: filled from the
// selected axis, written back whole on one user change (untouched values left exactly as
// they were), empty without an axis, "Copy Default", the axis-name lists, the value
// converter on the range edits, and the pages' pictures.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/instruments/registration.h"
#include "desktop/instruments/testing/form_golden.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/registration.h"
#include "platform/forms/conversions.h"
#include "platform/forms/format_settings.h"
#include "platform/forms/locale_info.h"
#include "platform/window/keyboard.h"

namespace brindle {
namespace {

// A plot that counts the repaints it asks for (each change repaints at once) and whose
// editor stays open on top.
class RepaintCountingPlot : public TgPlotComponent {
 public:
  RepaintCountingPlot() : TgPlotComponent(nullptr) {
    SetAutoFrameRate(false);
    SetEditorFormStyle(gpfsStayOnTop);
  }
  void Invalidate() override {
    ++repaints;
    TgPlotComponent::Invalidate();
  }
  int repaints = 0;
};

struct Kind {
  const char* prefix;
  TgPlotKind kind;
  TgPlotKind crossed;
  const char* golden;
};
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.prefix; }

class AxisPagesTest : public ::testing::TestWithParam<Kind> {
 protected:
  // Before the plot is made, whose managers take the kinds' classes.
  static void SetUpTestSuite() {
    pf::RegisterStandardControlClasses();
    RegisterInstrumentClasses();
    RegisterPlotClasses();
  }
  void TearDown() override { pf::SetModalStepHook(nullptr); }

  int AddAxis(TgPlotKind kind) {
    return kind == TgPlotKind::kXAxis ? plot.AddXAxis() : plot.AddYAxis();
  }
  TgPlotAxis* Axis(int index, TgPlotKind kind = GetParam().kind) {
    return dynamic_cast<TgPlotAxis*>(plot.Object(kind, index));
  }
  // The stay-on-top editor, left open, on this kind's page.
  TgPlotEditorForm& Open() {
    plot.MasterManager()->ShowEditor();
    form = plot.MasterManager()->EditorForm();
    form->Find<pf::TPageControl>("PageControl")->SetActivePage(Control<pf::TTabSheet>("TabSheet"));
    plot.repaints = 0;
    return *form;
  }
  // The page's control named after the prefix.
  template <class T = pf::TControl>
  T* Control(const std::string& name) {
    T* control = form->Find<T>(GetParam().prefix + name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  std::string Text(const std::string& name) { return Control<pf::TCustomEdit>(name)->Text(); }

  RepaintCountingPlot plot;
  TgPlotEditorForm* form = nullptr;
};

TEST_P(AxisPagesTest, FillsFromTheSelectedAxisAndOneChangeWritesTheWholePage) {
  AddAxis(GetParam().kind);
  AddAxis(GetParam().kind);
  AddAxis(GetParam().crossed);
  TgPlotAxis& axis = *Axis(1);
  const double third = 1.0 / 3.0;  // more digits than an edit keeps
  axis.SetMin(third);
  axis.SetSpan(250);
  axis.SetTitle("Time");
  axis.SetLabelsPrecision(7);
  axis.SetCursorFormatStyle(gptfExponent);
  axis.SetLegendDateTimeFormat("hh:nn");
  axis.SetTrackingStyle(gptsScrollPage);
  axis.SetStartPercent(20);
  axis.SetCartesianStyle(gpcsChild);
  axis.SetCartesianChildRefAxisName(Axis(0, GetParam().crossed)->Name());
  axis.SetLayer(7);
  axis.SetScaleLinesColor(pf::clRed);
  axis.LabelsFont()->SetSize(14);
  axis.LabelsFont()->SetColor(pf::clYellow);
  const std::string other_title = Axis(0)->Title();
  Open();
  form->ListOf(GetParam().kind)->SetItemIndex(1);
  form->FillPage(GetParam().kind);

  struct Shown {
    const char* control;
    std::string text;
  };
  const Shown kShown[] = {
      {"NameEdit", axis.Name()},
      {"SpanEdit", "250"},
      {"TitleTextEdit", "Time"},
      {"LabelsPrecisionEdit", "7"},
      {"CursorFormatStyleComboBox", "Exponent"},
      {"LegendDateTimeFormatComboBox", "hh:nn"},
      {"TrackingStyleComboBox", "Scroll Page"},
      {"StartPercentEdit", "20"},
      {"CartesianStyleComboBox", "Child"},
      {"CartesianChildRefAxisNameComboBox", Axis(0, GetParam().crossed)->Name()},
      {"AlignRefAxisNameComboBox", "<None>"},
      {"LayerEdit", "7"},
  };
  for (const Shown& s : kShown) EXPECT_EQ(Text(s.control), s.text) << s.control;
  EXPECT_EQ(Control<TgComponentEditorColorPicker>("ScaleLinesColorPicker")->Color(), pf::clRed);
  EXPECT_EQ(Control<TgComponentEditorFontPicker>("LabelsFontPicker")->SelectedFont()->Size(), 14);
  EXPECT_EQ(plot.repaints, 0);  // filling wrote nothing back
  // The list shows the axis with the colour of its labels.
  bool color_box = false;
  pf::TColor color = pf::clBlack;
  std::string name;
  form->ListOf(GetParam().kind)->OnGetData(1, color_box, color, name);
  EXPECT_TRUE(color_box);
  EXPECT_EQ(color, pf::clYellow);
  EXPECT_EQ(name, axis.Name());

  // Controls set without their events, then one change by the user: all of them reach
  // the axis, and the range the user did not touch keeps every digit.
  Control<TgComponentEditorEdit>("TitleTextEdit")->SetAsString("Volts");
  Control<TgComponentEditorEdit>("LegendPrecisionEdit")->SetAsInteger(9);
  Control<TgComponentEditorComboBox>("TrackingAlignFirstStyleComboBox")->SetAsInteger(gpafsMax);
  Control<TgComponentEditorCheckBox>("ReverseScaleCheckBox")->SetChecked(true);
  EXPECT_TRUE(axis.ReverseScale());
  EXPECT_EQ(axis.Title(), "Volts");
  EXPECT_EQ(axis.LegendPrecision(), 9);
  EXPECT_EQ(axis.TrackingAlignFirstStyle(), gpafsMax);
  EXPECT_EQ(axis.Min(), third);
  EXPECT_EQ(axis.LabelsFont()->Size(), 14);
  EXPECT_GT(plot.repaints, 0);
  EXPECT_EQ(Axis(0)->Title(), other_title);  // only the selected axis is written

  // The page written again unchanged repaints nothing.
  plot.repaints = 0;
  GetParam().kind == TgPlotKind::kXAxis ? form->XAxisChange(nullptr) : form->YAxisChange(nullptr);
  EXPECT_EQ(plot.repaints, 0);
  EXPECT_EQ(axis.Min(), third);
}

TEST_P(AxisPagesTest, WithoutAnAxisThePageIsDisabledAndEmptyUntilOneIsAdded) {
  Open();
  for (const char* name : {"NameEdit", "MinEdit", "LabelsPrecisionEdit", "TrackingStyleComboBox",
                           "DateTimeFormatComboBox", "CartesianChildRefAxisNameComboBox"}) {
    EXPECT_FALSE(Control(name)->Enabled()) << name;
    EXPECT_EQ(Text(name), "") << name;
  }
  for (const char* name : {"VisibleCheckBox", "ScaleTypeRadioGroup", "ScaleLinesColorPicker",
                           "MinValueConverterPicker", "CursorCopyDefaultButton",
                           "MajorLengthUpDown", "TitleFontPicker"}) {
    EXPECT_FALSE(Control(name)->Enabled()) << name;
  }
  EXPECT_EQ(Control<TgComponentEditorRadioGroup>("ScaleTypeRadioGroup")->ItemIndex(), -1);
  // The page's change does nothing without an axis.
  Control<TgComponentEditorEdit>("SpanEdit")->SetFloatByUser(5);
  EXPECT_EQ(plot.repaints, 0);

  auto* add = form->Find<pf::TButton>(std::string("Add") + GetParam().prefix + "Button");
  auto* remove = form->Find<pf::TButton>(std::string("Remove") + GetParam().prefix + "Button");
  ASSERT_TRUE(add != nullptr && remove != nullptr);
  EXPECT_TRUE(add->Enabled());
  add->Click();
  ASSERT_NE(Axis(0), nullptr);
  EXPECT_TRUE(Control("NameEdit")->Enabled());
  EXPECT_EQ(Text("NameEdit"), Axis(0)->Name());
  EXPECT_EQ(Text("SpanEdit"), "100");
  EXPECT_EQ(Text("TrackingAlignFirstStyleComboBox"),
            GetParam().kind == TgPlotKind::kXAxis ? "Auto" : "None");
  remove->Click();
  EXPECT_EQ(plot.MasterManager()->KindManager(GetParam().kind)->Count(), 0);
  EXPECT_FALSE(Control("NameEdit")->Enabled());
}

TEST_P(AxisPagesTest, CopyDefaultCopiesTheLabelFormatIntoItsSubPageAndApplies) {
  AddAxis(GetParam().kind);
  TgPlotAxis& axis = *Axis(0);
  axis.SetLabelsFormatStyle(gptfDateTime);
  axis.SetDateTimeFormat("d mmm h:nn:ss am/pm");
  axis.SetLabelsPrecisionStyle(gpsFixedDecimalPoints);
  axis.SetLabelsPrecision(4);
  axis.SetLabelsMinLength(8);
  axis.SetLabelsMinLengthAutoAdjust(true);
  Open();
  Control<pf::TButton>("CursorCopyDefaultButton")->Click();
  EXPECT_EQ(axis.CursorFormatStyle(), gptfDateTime);
  EXPECT_EQ(axis.CursorDateTimeFormat(), "d mmm h:nn:ss am/pm");
  EXPECT_EQ(axis.CursorPrecisionStyle(), gpsFixedDecimalPoints);
  EXPECT_EQ(axis.CursorPrecision(), 4);
  EXPECT_EQ(axis.CursorMinLength(), 8);
  EXPECT_TRUE(axis.CursorMinLengthAutoAdjust());
  EXPECT_TRUE(axis.CursorUseDefaultFormat());      // the six format settings only
  EXPECT_EQ(axis.LegendFormatStyle(), gptfValue);  // the other sub-page keeps its own

  Control<pf::TButton>("LegendCopyDefaultButton")->Click();
  EXPECT_EQ(axis.LegendFormatStyle(), gptfDateTime);
  EXPECT_EQ(axis.LegendDateTimeFormat(), "d mmm h:nn:ss am/pm");
  EXPECT_EQ(axis.LegendPrecision(), 4);
  EXPECT_TRUE(axis.LegendMinLengthAutoAdjust());
}

TEST_P(AxisPagesTest, AxisNameListsOfferTheirKindAndWriteTheChosenName) {
  AddAxis(GetParam().kind);
  AddAxis(GetParam().kind);
  AddAxis(GetParam().crossed);
  Open();
  auto items = [&](const char* name) {
    std::vector<std::string> list;
    pf::TStrings* strings = Control<TgComponentEditorComboBox>(name)->Items();
    for (int i = 0; i < strings->Count(); ++i) list.push_back(strings->Strings(i));
    return list;
  };
  EXPECT_EQ(items("AlignRefAxisNameComboBox"),
            (std::vector<std::string>{"<None>", Axis(0)->Name(), Axis(1)->Name()}));
  EXPECT_EQ(items("CartesianChildRefAxisNameComboBox"),
            (std::vector<std::string>{"<None>", Axis(0, GetParam().crossed)->Name()}));

  // A rename elsewhere shows when the list drops down.
  Axis(0, GetParam().crossed)->SetName("Pressure");
  auto* combo = Control<TgComponentEditorComboBox>("CartesianChildRefAxisNameComboBox");
  combo->SetDroppedDown(true);
  combo->SetDroppedDown(false);
  EXPECT_EQ(items("CartesianChildRefAxisNameComboBox"),
            (std::vector<std::string>{"<None>", "Pressure"}));
  // Down chooses the next item, as the user does.
  uint16_t down = platform::window::kVkDown;
  combo->KeyDown(down, {});
  EXPECT_EQ(Axis(0)->CartesianChildRefAxisName(), "Pressure");
  EXPECT_EQ(Axis(0)->ChildRefAxis(), Axis(0, GetParam().crossed));
}

// Setters that move other values: what the user did not touch is not written back over
// the moved value.
TEST_P(AxisPagesTest, ValuesMovedByAnotherSettingAreKept) {
  AddAxis(GetParam().kind);
  TgPlotAxis& axis = *Axis(0);
  axis.SetStopPercent(52);
  Open();
  // Log10 with a Min not above 0 moves Min to 1; the page then shows it.
  auto* scale = Control<TgComponentEditorRadioGroup>("ScaleTypeRadioGroup");
  scale->SetItemIndex(gpstLog10);
  scale->Click();
  EXPECT_EQ(axis.ScaleType(), gpstLog10);
  EXPECT_EQ(axis.Min(), 1);
  EXPECT_EQ(Text("MinEdit"), "1");
  // A start too near the stop pushes the stop; the stop shown before is not written.
  Control<TgComponentEditorEdit>("StartPercentEdit")->SetFloatByUser(50);
  EXPECT_EQ(axis.StartPercent(), 50);
  EXPECT_EQ(axis.StopPercent(), 55);
  EXPECT_EQ(Text("StopPercentEdit"), "55");
}

TEST_P(AxisPagesTest, TheValueConverterEditsTheRangeAndIsTranslated) {
  AddAxis(GetParam().kind);
  TgPlotTranslationObject* entry = plot.MasterManager()->TranslationManager()->CreateEntry();
  entry->SetOriginalString("Interval");
  entry->SetReplacementString("Intervall");
  Open();
  std::string caption;
  double shown = -1;
  pf::SetModalStepHook([&](pf::TCustomForm& f) {
    auto& converter = dynamic_cast<TgValueConverterEditForm&>(f);
    caption = converter.IntervalTabSheet()->Caption();
    shown = converter.GetValue();
    converter.SetValue(0.5);
    f.SetModalResult(pf::mrOk);
    return true;
  });
  Control<pf::TButton>("SpanValueConverterPicker")->Click();
  EXPECT_EQ(shown, 100);
  EXPECT_EQ(caption, "Intervall");
  EXPECT_EQ(Axis(0)->Span(), 0.5);
  EXPECT_EQ(Text("SpanEdit"), pf::FloatToStr(0.5));
}

// The page's picture on its first sub-page (KVX_UPDATE_GOLDENS=1 writes it).
TEST_P(AxisPagesTest, PageMatchesItsGolden) {
  // Numbers in the C locale's formats, whatever the user's.
  const pf::TFormatSettings saved = std::exchange(
      pf::DefaultFormatSettings(), pf::GetLocaleFormatSettings(*pf::Locale::Open("C")));
  AddAxis(GetParam().kind);
  AddAxis(GetParam().crossed);
  Open().Repaint();
  pf::Application().ProcessMessages();
  testing::ExpectFormMatchesGolden(
      *form, std::string(KVX_PLOT_TESTDATA) + "/plot_editor_" + GetParam().golden + ".png");
  pf::DefaultFormatSettings() = saved;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AxisPagesTest,
    ::testing::Values(Kind{"XAxis", TgPlotKind::kXAxis, TgPlotKind::kYAxis, "x_axes"},
                      Kind{"YAxis", TgPlotKind::kYAxis, TgPlotKind::kXAxis, "y_axes"}),
    [](const auto& info) { return std::string(info.param.prefix); });

}  // namespace
}  // namespace brindle
