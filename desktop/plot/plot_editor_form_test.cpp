// The plot editor's frame on a plot control: opened modally through the modal loop's test
// hook or on top, the plot page filled from the plot and written back at once, tabs kept
// between showings, translation, and the editor's end.
#include "desktop/plot/plot_editor_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/instruments/registration.h"
#include "desktop/instruments/testing/form_golden.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/registration.h"
#include "platform/forms/format_settings.h"
#include "platform/forms/locale_info.h"
#include "platform/window/common_dialogs.h"

namespace brindle {
namespace {

using Edit = TgComponentEditorEdit;

// A plot that counts the repaints it asks for.
class CountingPlot : public TgPlotComponent {
 public:
  using TgPlotComponent::TgPlotComponent;
  void Invalidate() override {
    ++invalidations;
    TgPlotComponent::Invalidate();
  }
  int invalidations = 0;
};

class PlotEditorTest : public ::testing::Test {
 protected:
  // Before the fixture's plot is made: its managers take the kinds' classes then.
  static void SetUpTestSuite() {
    pf::RegisterStandardControlClasses();
    RegisterInstrumentClasses();
    RegisterPlotClasses();
  }
  void SetUp() override {
    plot.SetAutoFrameRate(false);  // every change repaints at once, so it can be counted
  }
  void TearDown() override { pf::SetModalStepHook(nullptr); }
  // Runs step inside the editor's modal loop, once.
  void WhileShown(std::function<void(TgPlotEditorForm&)> step) {
    pf::SetModalStepHook([step, done = false](pf::TCustomForm& form) mutable {
      if (done) return false;
      done = true;
      step(dynamic_cast<TgPlotEditorForm&>(form));
      return true;
    });
  }
  TgPlotMasterManager& master() { return *plot.MasterManager(); }

  CountingPlot plot{nullptr};
};

TEST_F(PlotEditorTest, ControlPageFillsFromThePlotAndWritesBackAtOnce) {
  plot.SetOuterMarginLeft(7);
  plot.SetPrintMarginTop(1.5);
  plot.SetBorderStyle(gbsRaised);
  bool ran = false;
  WhileShown([&](TgPlotEditorForm& f) {
    ran = true;
    EXPECT_EQ(f.Caption(), "Plot");
    EXPECT_EQ(f.Find<Edit>("OuterMarginLeftEdit")->GetAsInteger(), 7);
    EXPECT_DOUBLE_EQ(f.Find<Edit>("PrintMarginTopEdit")->GetAsFloat(), 1.5);
    EXPECT_EQ(f.Find<Edit>("PrintDocumentNameEdit")->GetAsString(), "Untitled");
    EXPECT_EQ(f.Find<TgComponentEditorRadioGroup>("BorderStyleRadioGroup")->GetAsInteger(),
              gbsRaised);
    EXPECT_FALSE(f.Find<TgComponentEditorCheckBox>("AutoFrameRateCheckBox")->GetAsBoolean());
    // Filling wrote nothing back.
    EXPECT_EQ(plot.invalidations, 0);
    EXPECT_EQ(plot.OuterMarginLeft(), 7);

    // The user's entry reaches the plot at once and repaints it.
    f.Find<Edit>("OuterMarginLeftEdit")->SetIntegerByUser(20);
    EXPECT_EQ(plot.OuterMarginLeft(), 20);
    EXPECT_GT(plot.invalidations, 0);
    // The whole page written again with nothing changed repaints nothing; the print
    // settings are stored without a repaint.
    const int before = plot.invalidations;
    f.GeneralChanged(nullptr);
    f.Find<Edit>("PrintMarginTopEdit")->SetFloatByUser(2.25);
    EXPECT_DOUBLE_EQ(plot.PrintMarginTop(), 2.25);
    EXPECT_EQ(plot.invalidations, before);

    // The layout page shows this plot's layout.
    ASSERT_NE(f.LayoutViewer(), nullptr);
    EXPECT_EQ(f.LayoutViewer()->LayoutManager(), master().LayoutManager());
    EXPECT_EQ(f.LayoutViewer()->Parent(), f.Find<pf::TTabSheet>("LayoutTabSheet"));
  });
  plot.invalidations = 0;
  master().ShowEditor();
  EXPECT_TRUE(ran);
  // A modal editor ends with its showing.
  EXPECT_EQ(master().EditorForm(), nullptr);
}

TEST_F(PlotEditorTest, TabsAreRememberedBetweenShowings) {
  WhileShown([](TgPlotEditorForm& f) {
    EXPECT_EQ(f.Find<pf::TPageControl>("PageControl")->ActivePageIndex(), 0);
    f.Find<pf::TPageControl>("PageControl")->SetActivePageIndex(1);
    f.Find<pf::TPageControl>("ControlPageControl")->SetActivePageIndex(5);
  });
  master().ShowEditor();
  std::vector<int> seen;
  WhileShown([&](TgPlotEditorForm& f) {
    seen = {f.Find<pf::TPageControl>("PageControl")->ActivePageIndex(),
            f.Find<pf::TPageControl>("ControlPageControl")->ActivePageIndex()};
  });
  master().ShowEditor();
  EXPECT_EQ(seen, (std::vector<int>{1, 5}));
}

TEST_F(PlotEditorTest, EditOpensThePageOfTheObjectsKind) {
  plot.AddXAxis();
  std::string page;
  WhileShown([&](TgPlotEditorForm& f) {
    page = f.Find<pf::TPageControl>("PageControl")->ActivePage()->Caption();
  });
  master().EditObject(plot.Object(TgPlotKind::kXAxis, 0));
  EXPECT_EQ(page, "X-Axes");
}

TEST_F(PlotEditorTest, TheFormIsTranslatedWhenTheTableHasEntries) {
  for (auto [from, to] : {std::pair{"Control", "Steuerung"}, std::pair{"None", "Keine"},
                          std::pair{"Plot", "Diagramm"}}) {
    TgPlotTranslationObject* entry = master().TranslationManager()->CreateEntry();
    entry->SetOriginalString(from);
    entry->SetReplacementString(to);
  }
  std::vector<std::string> seen;
  WhileShown([&](TgPlotEditorForm& f) {
    seen = {f.Caption(), f.Find<pf::TTabSheet>("ControlTabSheet")->Caption(),
            f.Find<TgComponentEditorRadioGroup>("BorderStyleRadioGroup")->Items()->Strings(0),
            f.Find<pf::TTabSheet>("LayoutTabSheet")->Caption()};
  });
  master().ShowEditor();
  EXPECT_EQ(seen, (std::vector<std::string>{"Diagramm", "Steuerung", "Keine", "Layout"}));
}

TEST_F(PlotEditorTest, AStayOnTopEditorStaysOpenUntilItCloses) {
  plot.SetEditorFormStyle(gpfsStayOnTop);
  master().ShowEditor();
  TgPlotEditorForm* form = master().EditorForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->FormStyle(), pf::fsStayOnTop);
  EXPECT_TRUE(form->Visible());
  form->Find<Edit>("OuterMarginTopEdit")->SetIntegerByUser(9);
  EXPECT_EQ(plot.OuterMarginTop(), 9);

  // Once closed it writes nothing more; the next showing makes a fresh editor.
  form->Close();
  EXPECT_TRUE(form->Closing());
  form->Find<Edit>("OuterMarginTopEdit")->SetAsInteger(3);
  form->GeneralChanged(nullptr);
  EXPECT_EQ(plot.OuterMarginTop(), 9);
  master().ShowEditor();
  ASSERT_NE(master().EditorForm(), nullptr);
  EXPECT_FALSE(master().EditorForm()->Closing());
  EXPECT_EQ(master().EditorForm()->Find<Edit>("OuterMarginTopEdit")->GetAsInteger(), 9);
  // The open editor dies with the plot (at the end of the test).
}

TEST_F(PlotEditorTest, LayoutMenuFollowsTheObjectUnderThePress) {
  plot.AddLabel();
  plot.AddLabel();
  plot.AddXAxis();
  plot.AddXAxis();
  plot.AddToolBar();
  plot.SetEditorFormStyle(gpfsStayOnTop);
  master().ShowEditor();
  TgPlotEditorForm* form = master().EditorForm();
  ASSERT_NE(form, nullptr);
  form->Find<pf::TPageControl>("PageControl")->SetActivePageIndex(1);
  form->Repaint();
  pf::Application().ProcessMessages();
  // A press on the object's box, then the menu opening.
  auto open_on = [&](TgPlotObject* object) {
    int32_t x = 1, y = 1;
    if (auto* layout = dynamic_cast<TgPlotLayoutObject*>(object)) {
      x = (layout->ViewerRect().left + layout->ViewerRect().right) / 2;
      y = (layout->ViewerRect().top + layout->ViewerRect().bottom) / 2;
    }
    form->LayoutViewerPressed(x, y);
    EXPECT_EQ(form->PressedLayoutObject(), object);
    form->LayoutPopupMenuPopup(nullptr);
  };
  auto item = [&](const char* name) { return form->Find<pf::TMenuItem>(name); };
  struct Case {
    const char* name;
    TgPlotObject* object;
    bool can_delete, can_hide, can_edit;
  };
  const Case kCases[] = {
      {"title label", plot.Object(TgPlotKind::kLabel, 0), false, true, true},
      {"other label", plot.Object(TgPlotKind::kLabel, 1), true, true, true},
      {"axis", plot.Object(TgPlotKind::kXAxis, 0), true, true, true},
      {"toolbar", plot.Object(TgPlotKind::kToolBar, 0), false, true, true},
      {"nothing", nullptr, false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    open_on(c.object);
    EXPECT_EQ(item("LayoutDeleteMenuItem")->Enabled(), c.can_delete);
    EXPECT_EQ(item("LayoutVisibleMenuItem")->Enabled(), c.can_hide);
    EXPECT_EQ(item("LayoutEditMenuItem")->Enabled(), c.can_edit);
  }
  // The actions: hide, edit, delete; XY reverse toggles the plot's flag.
  open_on(plot.Object(TgPlotKind::kXAxis, 0));
  item("LayoutVisibleMenuItem")->OnClick(nullptr);
  EXPECT_FALSE(plot.Object(TgPlotKind::kXAxis, 0)->Visible());
  // Edit opens the kind's page on the object pressed, not on its list's first.
  open_on(plot.Object(TgPlotKind::kXAxis, 1));
  item("LayoutEditMenuItem")->OnClick(nullptr);
  EXPECT_EQ(form->Find<pf::TPageControl>("PageControl")->ActivePage()->Caption(), "X-Axes");
  EXPECT_EQ(form->SelectedObject(TgPlotKind::kXAxis), plot.Object(TgPlotKind::kXAxis, 1));
  open_on(plot.Object(TgPlotKind::kLabel, 1));
  item("LayoutDeleteMenuItem")->OnClick(nullptr);
  EXPECT_EQ(plot.LabelCount(), 1);
  EXPECT_EQ(form->PressedLayoutObject(), nullptr);
  item("LayoutXYAxesReverseMenuItem")->OnClick(nullptr);
  EXPECT_TRUE(master().XYAxesReverse());
}

TEST_F(PlotEditorTest, FilePickersRunThePlotsFileOperations) {
  namespace pw = platform::window;
  const std::string dir = ::testing::TempDir();
  plot.SetEditorFormStyle(gpfsStayOnTop);
  plot.SetOuterMarginLeft(11);
  master().ShowEditor();
  TgPlotEditorForm* form = master().EditorForm();
  ASSERT_NE(form, nullptr);
  auto pick = [&](const char* name, const std::string& answer) {
    pw::SetCommonDialogResponder(pw::ScriptedCommonDialogResponder({answer}, nullptr));
    form->Find<TgComponentEditorPickerButton>(name)->Click();
    pw::SetCommonDialogResponder(nullptr);
  };
  // Save, change, load back: the plot and its page return to the saved values.
  pick("ControlPropertiesSavePicker", "file " + dir + "editor.cfg");
  form->Find<Edit>("OuterMarginLeftEdit")->SetIntegerByUser(30);
  ASSERT_EQ(plot.OuterMarginLeft(), 30);
  pick("ControlPropertiesOpenPicker", "file " + dir + "editor.cfg");
  EXPECT_EQ(plot.OuterMarginLeft(), 11);
  EXPECT_EQ(form->Find<Edit>("OuterMarginLeftEdit")->GetAsInteger(), 11);

  // The log: the picked name reaches the plot; the buttons follow the log's state.
  plot.AddChannel();
  pick("ControlLogFileNamePicker", "file " + dir + "editor.log");
  EXPECT_EQ(plot.LogFileName(), dir + "editor.log");
  auto enabled = [&](const char* name) { return form->Find<pf::TControl>(name)->Enabled(); };
  EXPECT_TRUE(enabled("ControlLogActivateButton"));
  EXPECT_FALSE(enabled("ControlLogDeactivateButton"));
  form->ControlLogActivateButtonClick(nullptr);
  EXPECT_TRUE(plot.LoggingActive());
  EXPECT_FALSE(enabled("ControlLogActivateButton"));
  EXPECT_TRUE(enabled("ControlLogDeactivateButton"));
  EXPECT_FALSE(enabled("ControlLogFileNameEdit"));
  EXPECT_FALSE(enabled("ControlLogFileNamePicker"));
  form->ControlLogDeactivateButtonClick(nullptr);
  EXPECT_FALSE(plot.LoggingActive());
  EXPECT_TRUE(enabled("ControlLogFileNameEdit"));
}

TEST_F(PlotEditorTest, ListsFollowAddRemoveAndRename) {
  plot.AddXAxis();
  plot.AddXAxis();
  plot.SetEditorFormStyle(gpfsStayOnTop);
  master().ShowEditor();
  TgPlotEditorForm* form = master().EditorForm();
  ASSERT_NE(form, nullptr);
  TgComponentEditorListBox* axes = form->ListOf(TgPlotKind::kXAxis);
  ASSERT_NE(axes, nullptr);
  auto names = [](TgComponentEditorListBox* list) {
    std::string s;
    for (int i = 0; i < list->Items()->Count(); ++i) {
      s += (s.empty() ? "" : ",") + static_cast<TgPlotObject*>(list->Items()->Objects(i))->Name();
    }
    return s + " @" + std::to_string(list->ItemIndex());
  };
  EXPECT_EQ(names(axes), "X-Axis 1,X-Axis 2 @0");
  EXPECT_EQ(names(form->ListOf(TgPlotKind::kChannel)), " @-1");
  EXPECT_EQ(form->SelectedObject(TgPlotKind::kXAxis), plot.Object(TgPlotKind::kXAxis, 0));

  // Added while open: listed and selected. Removed: gone, the place kept.
  plot.AddXAxis();
  EXPECT_EQ(names(axes), "X-Axis 1,X-Axis 2,X-Axis 3 @2");
  delete plot.Object(TgPlotKind::kXAxis, 2);
  EXPECT_EQ(names(axes), "X-Axis 1,X-Axis 2 @1");
  delete plot.Object(TgPlotKind::kXAxis, 0);
  EXPECT_EQ(names(axes), "X-Axis 2 @0");
  plot.Object(TgPlotKind::kXAxis, 0)->SetName("Time");
  EXPECT_EQ(names(axes), "Time @0");

  // "Edit..." selects the object on its page.
  plot.AddXAxis();
  axes->SetItemIndex(0);
  master().EditObject(plot.Object(TgPlotKind::kXAxis, 1));
  EXPECT_EQ(axes->ItemIndex(), 1);
}

// The plot page and the layout page of a plot with axes, a label and a toolbar, compared
// with their golden pictures (KVX_UPDATE_GOLDENS=1 writes them).
TEST_F(PlotEditorTest, PagesMatchTheirGoldens) {
  // Numbers in the C locale's formats, whatever the user's.
  const pf::TFormatSettings saved = pf::DefaultFormatSettings();
  pf::DefaultFormatSettings() = pf::GetLocaleFormatSettings(*pf::Locale::Open("C"));
  plot.AddXAxis();
  plot.AddYAxis();
  plot.AddLabel();
  plot.AddToolBar();
  plot.SetEditorFormStyle(gpfsStayOnTop);
  master().ShowEditor();
  TgPlotEditorForm* form = master().EditorForm();
  ASSERT_NE(form, nullptr);
  struct Page { const char* name; int index; };
  for (const Page& page : {Page{"control", 0}, Page{"layout", 1}}) {
    SCOPED_TRACE(page.name);
    form->Find<pf::TPageControl>("PageControl")->SetActivePageIndex(page.index);
    form->Repaint();
    pf::Application().ProcessMessages();
    testing::ExpectFormMatchesGolden(
        *form, std::string(KVX_PLOT_TESTDATA) + "/plot_editor_" + page.name + ".png");
  }
  pf::DefaultFormatSettings() = saved;
}

}  // namespace
}  // namespace brindle
