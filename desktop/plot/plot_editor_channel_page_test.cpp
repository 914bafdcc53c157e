// The plot editor's channel page on a plot: filled from the selected channel and written
// back whole, disabled without a channel, the standard channel's own parts hidden for
// another kind, the channel's files and log, and its statistics on demand.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "desktop/instruments/property_text.h"
#include "desktop/instruments/registration.h"
#include "desktop/instruments/testing/form_golden.h"
#include "desktop/plot/plot.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/plot_xy_channel.h"
#include "desktop/plot/registration.h"
#include "platform/forms/format_settings.h"
#include "platform/forms/locale_info.h"
#include "platform/forms/string_list.h"
#include "platform/window/common_dialogs.h"

namespace brindle {
namespace {

using Edit = TgComponentEditorEdit;
using CheckBox = TgComponentEditorCheckBox;
using ComboBox = TgComponentEditorComboBox;

// The default trend plot, counting the repaints it asks for.
class CountingPlot : public TgPlot {
 public:
  using TgPlot::TgPlot;
  // Counts the request and then passes it on, so the plot behaves as usual while a test can tell
  // whether a change asked for a repaint.
  void Invalidate() override {
    ++invalidations;
    TgPlot::Invalidate();
  }
  // Runs on from construction; a test that wants to count from a certain point sets it to zero
  // there.
  int invalidations = 0;
};

// Gives each test a fresh plot and helpers to open the editor, run its pickers and read back what
// the controls show. The tests go through the form and then look at the channel, or the other way
// round.
class ChannelPageTest : public ::testing::Test {
 protected:
  // The registrations belong to the process and not to one plot, so they run once, ahead of the
  // first test.
  static void SetUpTestSuite() {
    pf::RegisterStandardControlClasses();
    RegisterInstrumentClasses();
    RegisterPlotClasses();
  }
  void SetUp() override {
    plot.SetAutoFrameRate(false);  // every change repaints at once, so it can be counted
    plot.SetEditorFormStyle(gpfsStayOnTop);
  }
  // Both hooks are global. Clearing them here keeps a test that stopped halfway from answering the
  // dialogs of the next one.
  void TearDown() override {
    pf::SetModalStepHook(nullptr);
    platform::window::SetCommonDialogResponder(nullptr);
  }
  // Opens the editor (on top, so it stays open) on the channel page.
  TgPlotEditorForm& Open() {
    plot.MasterManager()->ShowEditor();
    TgPlotEditorForm* form = plot.MasterManager()->EditorForm();
    EXPECT_NE(form, nullptr);
    form->Find<pf::TPageControl>("PageControl")
        ->SetActivePage(form->Find<pf::TTabSheet>("ChannelTabSheet"));
    return *form;
  }
  // Every setting of the channel as its configuration file writes it.
  static std::string Settings(const TgPlotChannelCustom& channel) {
    // Comparing this text compares the whole configuration in one step, so a setting that gets
    // lost on the page shows up without a check of its own.
    pf::TStringList lines;
    WritePropertiesToStrings(channel, "Channel", lines);
    return lines.Text();
  }
  // A picker run with the file dialog answered by path.
  static void Pick(TgPlotEditorForm& form, const char* name, const std::string& path) {
    namespace pw = platform::window;
    // The responder is in place for this one click. It answers the file dialog with the path, so
    // the picker's handler runs as if the user had chosen that file.
    pw::SetCommonDialogResponder(pw::ScriptedCommonDialogResponder({"file " + path}, nullptr));
    form.Find<TgComponentEditorPickerButton>(name)->Click();
    pw::SetCommonDialogResponder(nullptr);
  }
  // Joins the items with commas, so one comparison covers both contents and order; an empty list
  // gives an empty string.
  static std::string ItemsOf(ComboBox* combo) {
    std::string s;
    for (int i = 0; i < combo->Items()->Count(); ++i)
      s += (i ? "," : "") + combo->Items()->Strings(i);
    return s;
  }
  // Reads the text through the base control class, so the same helper serves labels, buttons and
  // edits.
  static std::string Caption(TgPlotEditorForm& form, const char* name) {
    return form.Find<pf::TControl>(name)->Caption();
  }

  CountingPlot plot{nullptr};
};

// A channel whose every setting on the page differs from a new channel's.
void SetEverythingOnThePage(TgPlotChannel& c) {
  // Takes each setting off its default, so that one the page fails to carry over cannot pass
  // unnoticed by happening to equal the default.
  c.SetTitleText("Pressure");
  c.SetColor(0x123456);
  c.SetVisible(false);
  c.SetVisibleInLegend(false);
  c.SetPopupEnabled(false);
  c.SetLayer(7);
  // The style comes before the ring size, as in the page's own list, because a new kind of list
  // starts without a ring and would drop the 50.
  c.SetDataStyle(gpdsFullFeature);
  c.SetRingBufferSize(50);
  // Names the plot's second X axis, so the caller has to add that axis first. The empty Y name
  // below covers the other case, a channel without an axis.
  c.SetXAxisName("X-Axis 2");
  c.SetYAxisName("");
  c.SetXAxisTrackingEnabled(false);
  c.SetYAxisTrackingEnabled(false);
  c.SetTraceVisible(false);
  c.SetTraceLineStyle(gplsDashDot);
  c.SetTraceLineWidth(3);
  c.SetMarkersVisible(true);
  c.SetMarkersAllowIndividual(true);
  c.SetMarkersStyle(gpmsTriangleLeft);
  c.SetMarkersSize(6);
  c.SetMarkersTurnOffLimit(300);
  pf::TFont font;
  font.SetName("Courier");
  font.SetSize(14);
  c.SetMarkersFont(&font);
  c.SetMarkersPenStyle(pf::psInsideFrame);
  c.SetMarkersPenColor(0x00AA00);
  c.SetMarkersPenWidth(2);
  c.SetMarkersPenUseChannelColor(false);
  c.SetMarkersBrushStyle(pf::bsDiagCross);
  c.SetMarkersBrushColor(0x0000AA);
  c.SetMarkersBrushUseChannelColor(false);
  c.SetLogFileName("pressure.log");
  c.SetLogBufferSize(10);
  c.SetFastDrawEnabled(false);
  c.SetInterpolationStyle(gpistRational);
  c.SetBarEnabled(true);
  c.SetBarWidth(2.5);
  // Negative and fractional on purpose: sign and decimals both have to survive the trip through
  // the edit's text.
  c.SetBarReference(-1.25);
  c.SetBarPenStyle(pf::psDot);
  c.SetBarPenColor(0x010203);
  c.SetBarPenWidth(4);
  c.SetBarPenUseChannelColor(false);
  c.SetBarBrushStyle(pf::bsCross);
  c.SetBarBrushColor(0x040506);
  c.SetBarBrushUseChannelColor(false);
  c.SetHighLowEnabled(true);
  c.SetHighLowBarColor(0x070809);
  c.SetHighLowBarWidth(0.75);
  c.SetHighLowOpenShow(false);
  c.SetHighLowOpenColor(0x0A0B0C);
  c.SetHighLowOpenWidth(1.5);
  c.SetHighLowOpenHeight(2.5);
  c.SetHighLowCloseShow(false);
  c.SetHighLowCloseColor(0x0D0E0F);
  c.SetHighLowCloseWidth(3.5);
  c.SetHighLowCloseHeight(4.5);
  c.SetFillEnabled(true);
  c.SetFillReference(12.5);
  c.SetFillStyle(pf::bsBDiagonal);
  c.SetFillColor(0x101112);
  c.SetFillUseChannelColor(false);
  c.SetDigitalEnabled(true);
  c.SetDigitalReferenceHigh(80);
  c.SetDigitalReferenceLow(20);
  c.SetDigitalReferenceStyle(gpdrPercent);
}

// Checks the binding lists as a whole in three steps: the page shows the channel, writing it back
// unchanged has no effect, and writing it to a second channel makes that one a copy. A setting
// that is filled but not applied, or the reverse, fails the last step.
TEST_F(ChannelPageTest, ThePageShowsTheChannelAndWritesEverySettingBack) {
  // Has to come before the settings are made, since they refer to "X-Axis 2".
  plot.AddXAxis();
  TgPlotChannel& shown = *plot.GetChannel(0);
  SetEverythingOnThePage(shown);
  plot.AddChannel();
  TgPlotChannelCustom& other = *plot.Channel(1);
  // Makes sure that the two channels really differ at the start; if they were equal, the copy
  // check at the end would prove nothing.
  ASSERT_NE(Settings(other), Settings(shown));

  TgPlotEditorForm& form = Open();
  EXPECT_EQ(form.SelectedObject(TgPlotKind::kChannel), &shown);
  EXPECT_EQ(form.Find<Edit>("ChannelTitleEdit")->GetAsString(), "Pressure");
  EXPECT_EQ(form.Find<ComboBox>("ChannelDataStyleComboBox")->GetAsString(), "Full Feature");
  EXPECT_EQ(form.Find<ComboBox>("ChannelXAxisNameComboBox")->GetAsString(), "X-Axis 2");
  // The entry for no axis comes first, followed by the plot's axes in their order.
  EXPECT_EQ(ItemsOf(form.Find<ComboBox>("ChannelXAxisNameComboBox")), "<None>,X-Axis 1,X-Axis 2");

  // Written back unchanged, the page changes nothing and repaints nothing.
  const std::string before = Settings(shown);
  // Setting up and opening the editor may have asked for repaints; counting starts after that, so
  // what is counted comes from the write back.
  plot.invalidations = 0;
  form.ChannelChange(nullptr);
  // Holds because the setters act on a different value and on nothing else. A value that changed
  // slightly on its way through a control would show here as a repaint.
  EXPECT_EQ(plot.invalidations, 0);
  EXPECT_EQ(Settings(shown), before);

  // The page written to the other channel makes it a copy: every setting round-trips.
  form.ListOf(TgPlotKind::kChannel)->SetItemIndex(1);
  // Moving the selection in code does not refill the page, so it still shows the first channel
  // while the second is selected. The write therefore copies the first channel's settings to the
  // second.
  form.ChannelChange(nullptr);
  EXPECT_EQ(Settings(other), before);

  // The user's entry writes the page at once.
  form.Find<Edit>("ChannelTraceLineWidthEdit")->SetIntegerByUser(5);
  // The second channel is still the selected one, so the entry goes there.
  EXPECT_EQ(other.TraceLineWidth(), 5);
  EXPECT_GT(plot.invalidations, 0);
}

// Goes from no channel to one and back to none, so both directions of enabling, filling and
// clearing are covered on the same form.
TEST_F(ChannelPageTest, WithoutAChannelThePageIsDisabledAndEmpty) {
  // The default plot starts with one channel; deleting it leaves the editor nothing to select.
  plot.DeleteChannel(0);
  // Set before the editor opens, because the add and remove buttons take their visibility from it
  // when the page is filled.
  plot.SetUserCanAddRemoveChannels(true);
  TgPlotEditorForm& form = Open();
  auto enabled = [&](const char* name) { return form.Find<pf::TControl>(name)->Enabled(); };
  struct Control {
    const char* name;
    std::string text;  // the text an empty page shows
  };
  // One or more of each sort of control. Edits and combos must be blank, while buttons and pickers
  // keep their captions although they are disabled.
  const Control kControls[] = {{"ChannelNameEdit", ""},
                               {"ChannelXAxisNameComboBox", ""},
                               {"ChannelBarWidthEdit", ""},
                               {"ChannelLogFileNameEdit", ""},
                               {"ChannelMarkersFontPicker", "Font"},
                               {"ChannelLogActivateButton", "Activate"},
                               {"ChannelStatsRefreshButton", "Refresh"},
                               {"ChannelBarWidthValueConverterPicker", "..."},
                               {"ChannelStatsPointCountLabel", ""}};
  for (const Control& c : kControls) {
    SCOPED_TRACE(c.name);
    // Labels are checked for their text alone; the enabled state matters for controls the user can
    // operate.
    if (dynamic_cast<pf::TLabel*>(form.FindComponent(c.name)) == nullptr) {
      EXPECT_FALSE(enabled(c.name));
    }
    EXPECT_EQ(Caption(form, c.name), c.text);
  }
  EXPECT_FALSE(form.Find<CheckBox>("ChannelVisibleCheckBox")->GetAsBoolean());
  // The list's buttons stay usable.
  EXPECT_TRUE(enabled("AddChannelButton"));
  EXPECT_TRUE(form.Find<pf::TControl>("AddChannelButton")->Visible());

  // Added: selected, shown, its statistics offered.
  form.AddChannelButtonClick(nullptr);
  // The button's handler adds the channel, and the checks below show that it is also selected and
  // filled in without further calls.
  EXPECT_EQ(plot.ChannelCount(), 1);
  EXPECT_TRUE(enabled("ChannelNameEdit"));
  EXPECT_EQ(form.Find<Edit>("ChannelNameEdit")->GetAsString(), plot.Channel(0)->Name());
  // The page was last filled for no channel, so the new one counts as a change and gets the
  // prompt.
  EXPECT_EQ(Caption(form, "ChannelStatsPointCountLabel"), "Click Refresh");
  EXPECT_TRUE(enabled("ChannelLogActivateButton"));
  // A new channel is not logging, so there is nothing to deactivate.
  EXPECT_FALSE(enabled("ChannelLogDeactivateButton"));

  // Removed: empty again.
  form.RemoveChannelButtonClick(nullptr);
  EXPECT_EQ(plot.ChannelCount(), 0);
  EXPECT_FALSE(enabled("ChannelNameEdit"));
  EXPECT_EQ(form.Find<Edit>("ChannelNameEdit")->GetAsString(), "");
  // Blank and not the prompt, as there is no channel whose statistics could be refreshed.
  EXPECT_EQ(Caption(form, "ChannelStatsPointCountLabel"), "");
}

// The default plot does not grant the permission. The buttons are then hidden, not merely
// disabled.
TEST_F(ChannelPageTest, AddAndRemoveShowOnlyWhenTheUserMayAddChannels) {
  TgPlotEditorForm& form = Open();
  EXPECT_FALSE(form.Find<pf::TControl>("AddChannelButton")->Visible());
  EXPECT_FALSE(form.Find<pf::TControl>("RemoveChannelButton")->Visible());
}

TEST_F(ChannelPageTest, RemovingAnAxisTakesItOutOfTheAxisList) {
  plot.AddXAxis();
  TgPlotEditorForm& form = Open();
  auto* combo = form.Find<ComboBox>("ChannelXAxisNameComboBox");
  // "<None>" and two axes make three.
  EXPECT_EQ(combo->Items()->Count(), 3);
  // The X axis list has no entry for no axis, so index 1 is the second axis here, whereas in the
  // channel's combo that axis sits at index 2.
  form.ListOf(TgPlotKind::kXAxis)->SetItemIndex(1);
  form.RemoveXAxisButtonClick(nullptr);
  // The combo was not dropped down in between, so the removal itself must have brought its list up
  // to date.
  EXPECT_EQ(ItemsOf(combo), "<None>,X-Axis 1");
  // Axes added meanwhile are listed when the list drops down.
  plot.AddXAxis();
  // Emptied so that the count below can come from the drop-down handler and from nowhere else; the
  // handler is then called directly in place of opening the list.
  combo->Items()->Clear();
  combo->OnDropDown(combo);
  EXPECT_EQ(combo->Items()->Count(), 3);
}

// Runs the same checks on a standard plot and on an XY plot. The first case shows that the parts
// are visible when they should be, without which the hidden ones in the second would prove little.
TEST_F(ChannelPageTest, AnXYChannelPlotHidesTheStandardChannelsOwnParts) {
  struct Case {
    const char* name;
    bool xy;
  };
  for (const Case& c : {Case{"standard", false}, Case{"xy", true}}) {
    SCOPED_TRACE(c.name);
    CountingPlot xy_plot(nullptr);
    xy_plot.SetEditorFormStyle(gpfsStayOnTop);
    // The standard channel goes first, then the class is changed, then a channel is added. In this
    // order the plot's one channel is of the new class, and so are those the manager makes later.
    if (c.xy) {
      xy_plot.DeleteChannel(0);
      xy_plot.MasterManager()->SetChannelClass(PlotObjectClassOf<TgXYPlotChannel>());
      xy_plot.AddChannel();
    }
    xy_plot.MasterManager()->ShowEditor();
    TgPlotEditorForm& form = *xy_plot.MasterManager()->EditorForm();
    for (const char* sheet : {"ChannelBarTabSheet", "ChannelHighLowTabSheet", "ChannelFillTabSheet",
                              "ChannelDigitalTabSheet"}) {
      EXPECT_EQ(form.Find<pf::TTabSheet>(sheet)->TabVisible(), !c.xy) << sheet;
    }
    for (const char* control :
         {"ChannelFastDrawEnabledCheckBox", "ChannelInterpolationStyleComboBox",
          "ChannelInterpolationStyleComboBoxLabel"}) {
      EXPECT_EQ(form.Find<pf::TControl>(control)->Visible(), !c.xy) << control;
    }
    for (const char* sheet :
         {"ChannelGeneralTabSheet", "ChannelTraceTabSheet", "ChannelMarkerTabSheet",
          "ChannelFileIOTabSheet", "ChannelStatsTabSheet"}) {
      // These sheets hold what the channels have in common, so they show in both cases.
      EXPECT_TRUE(form.Find<pf::TTabSheet>(sheet)->TabVisible()) << sheet;
    }
    // What every channel has is still written.
    form.Find<Edit>("ChannelTraceLineWidthEdit")->SetIntegerByUser(4);
    // On the XY channel the write stops after the common settings. The line width is among them
    // and arrives, and the standard channel's values are passed over.
    EXPECT_EQ(xy_plot.Channel(0)->TraceLineWidth(), 4);
  }
}

// Follows one channel through settings file, data file and log. The steps build on one another:
// the points saved in the second part are those appended here.
TEST_F(ChannelPageTest, TheChannelsFilesAndLogRunFromThePage) {
  const std::string dir = ::testing::TempDir();
  TgPlotChannel& channel = *plot.GetChannel(0);
  channel.AppendPoint(1, 2);
  channel.AppendPoint(3, 4);
  TgPlotEditorForm& form = Open();
  auto enabled = [&](const char* name) { return form.Find<pf::TControl>(name)->Enabled(); };

  // Settings: saved, changed, loaded back; the page follows the load.
  channel.SetTraceLineWidth(2);
  // The width was set on the channel directly, so the page is refilled by hand. Otherwise the next
  // entry on the page would write its older values over the channel.
  form.FillChannelPage();
  Pick(form, "ChannelPropertiesSavePicker", dir + "channel_page.cfg");
  form.Find<Edit>("ChannelTraceLineWidthEdit")->SetIntegerByUser(6);
  ASSERT_EQ(channel.TraceLineWidth(), 6);
  Pick(form, "ChannelPropertiesOpenPicker", dir + "channel_page.cfg");
  // The file was saved with a width of 2 and the page then set 6, so 2 can have come from the file
  // alone. The edit showing 2 as well proves the refill.
  EXPECT_EQ(channel.TraceLineWidth(), 2);
  EXPECT_EQ(form.Find<Edit>("ChannelTraceLineWidthEdit")->GetAsInteger(), 2);

  // Points: saved, then loaded into the channel after emptying it, not added to it.
  Pick(form, "ChannelDataSavePicker", dir + "channel_page.dat");
  // Tells replacing from adding: the channel now has three points and the file two, so replacing
  // gives 2 and adding would give 5.
  channel.AppendPoint(5, 6);
  Pick(form, "ChannelDataOpenPicker", dir + "channel_page.dat");
  ASSERT_EQ(channel.Count(), 2);
  // Indexes start at 0, so this is the X of the second saved point, (3, 4).
  EXPECT_EQ(channel.GetX(1), 3);

  // The log: a picked name, then Activate and Deactivate, the controls following.
  const std::string log = dir + "channel_page.log";
  Pick(form, "ChannelLogFileNamePicker", log);
  EXPECT_EQ(channel.LogFileName(), log);
  EXPECT_EQ(form.Find<Edit>("ChannelLogFileNameEdit")->GetAsString(), log);
  form.ChannelLogActivateButtonClick(nullptr);
  // From here to the deactivation the controls must be the reverse of the idle state, with the
  // file name locked in both its edit and its picker.
  EXPECT_TRUE(channel.LoggingActive());
  EXPECT_FALSE(enabled("ChannelLogActivateButton"));
  EXPECT_TRUE(enabled("ChannelLogDeactivateButton"));
  EXPECT_FALSE(enabled("ChannelLogFileNameEdit"));
  EXPECT_FALSE(enabled("ChannelLogFileNamePicker"));
  // Edits meanwhile leave the log's name alone.
  form.Find<Edit>("ChannelTraceLineWidthEdit")->SetIntegerByUser(3);
  // The one point appended while the log runs, hence the one line expected in the file; the
  // earlier points are not logged after the fact.
  channel.AppendPoint(7, 8);
  form.ChannelLogDeactivateButtonClick(nullptr);
  EXPECT_FALSE(channel.LoggingActive());
  EXPECT_TRUE(enabled("ChannelLogActivateButton"));
  EXPECT_TRUE(enabled("ChannelLogFileNameEdit"));
  // Opened in binary mode so that the line end is read as written, with no translation of "\r\n"
  // on the way in.
  std::ifstream in(log, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, "7\t8\r\n");
}

TEST_F(ChannelPageTest, StatisticsShowOnRefreshInTheAxesFormats) {
  // The format settings are global, so they are put back at the end. The C locale fixes the
  // decimal point, whatever the machine's own locale uses.
  const pf::TFormatSettings saved = pf::DefaultFormatSettings();
  pf::DefaultFormatSettings() = pf::GetLocaleFormatSettings(*pf::Locale::Open("C"));
  TgPlotChannel& channel = *plot.GetChannel(0);
  // Needed at the end, when the selection moves to a second channel.
  plot.AddChannel();
  TgPlotEditorForm& form = Open();
  std::vector<std::string> stats;
  // Clicks Refresh and collects the captions in the page's order: index 0 is the count, 3 the size
  // of a point and 10 the Y mean.
  auto refresh = [&] {
    form.ChannelStatsRefreshButtonClick(nullptr);
    stats.clear();
    for (const char* name :
         {"ChannelStatsPointCountLabel", "ChannelStatsCapacityLabel", "ChannelStatsMemoryLabel",
          "ChannelStatsDataPointSizeLabel", "ChannelStatsMaxDataPointsLabel",
          "ChannelStatsXMinLabel", "ChannelStatsXMaxLabel", "ChannelStatsXMeanLabel",
          "ChannelStatsYMinLabel", "ChannelStatsYMaxLabel", "ChannelStatsYMeanLabel"}) {
      stats.push_back(Caption(form, name));
    }
  };
  EXPECT_EQ(Caption(form, "ChannelStatsXMinLabel"), "Click Refresh");
  refresh();
  EXPECT_EQ(stats[0], "0");  // an empty channel
  EXPECT_EQ(stats[3], "24 Bytes");

  // The Y values fall while the X values rise, so the extremes cannot simply be the first and last
  // points: Y has minimum 1, maximum 5 and mean 3, X has 1, 3 and 2.
  channel.AppendPoint(1, 5);
  channel.AppendPoint(3, 1);
  plot.XAxis(0)->SetLabelsPrecisionStyle(gpsFixedDecimalPoints);
  plot.XAxis(0)->SetLabelsPrecision(2);
  refresh();
  // Memory follows the capacity and not the count: 4 places of 24 bytes are 96 bytes, with 2
  // points in use. The X figures carry the two decimals set above, and the Y figures are compared
  // with the axis's own formatting.
  EXPECT_EQ(stats,
            (std::vector<std::string>{"2", "4", "96 Bytes", "24 Bytes", "89478485", "1.00", "3.00",
                                      "2.00", plot.YAxis(0)->LabelText(1),
                                      plot.YAxis(0)->LabelText(5), plot.YAxis(0)->LabelText(3)}));
  // Without its Y axis the values are plain numbers.
  channel.SetYAxisName("");
  refresh();
  // The Y mean of 5 and 1 again, now without an axis to format it.
  EXPECT_EQ(stats[10], "3");

  // An edit keeps them; another channel offers them afresh.
  form.Find<Edit>("ChannelTraceLineWidthEdit")->SetIntegerByUser(2);
  // The edit refilled the page for the same channel, so the figures from the last refresh are
  // still there.
  EXPECT_EQ(Caption(form, "ChannelStatsPointCountLabel"), "2");
  form.ListOf(TgPlotKind::kChannel)->SetItemIndex(1);
  // Selecting in code does not fill the page, so the fill is called here; it finds another channel
  // than the one refreshed and offers the prompt.
  form.FillChannelPage();
  EXPECT_EQ(Caption(form, "ChannelStatsPointCountLabel"), "Click Refresh");
  pf::DefaultFormatSettings() = saved;
}

TEST_F(ChannelPageTest, WidthPickersAndStepsWriteAsTheUserWould) {
  TgPlotEditorForm& form = Open();
  auto* width = form.Find<Edit>("ChannelHighLowOpenWidthEdit");
  auto* picker = form.Find<TgComponentEditorValueConverterPicker>(
      "ChannelHighLowOpenWidthValueConverterPicker");
  EXPECT_EQ(picker->Associate(), width);
  // The picker sits flush against the right edge of its edit.
  EXPECT_EQ(picker->Left(), width->Left() + width->Width());
  // Acts as the user inside the modal value form: enters 0.25 and accepts. It has to be set before
  // the click, because the click does not return until the form has closed.
  pf::SetModalStepHook([](pf::TCustomForm& f) {
    ValueConverterEditForm()->SetValue(0.25);
    f.SetModalResult(pf::mrOk);
    return true;
  });
  picker->Click();
  // The accepted value went into the associated edit and from there to the channel, with no
  // separate apply.
  EXPECT_EQ(plot.GetChannel(0)->HighLowOpenWidth(), 0.25);

  // The turn-off limit steps by 100.
  auto* steps = form.Find<TgUpDown>("ChannelMarkersTurnOffLimitUpDown");
  EXPECT_EQ(steps->Associate(), form.Find<Edit>("ChannelMarkersTurnOffLimitEdit"));
  // A press and release near the top left corner hits the upper arrow, for one step up: from 0 to
  // 100.
  steps->MouseDown(pf::mbLeft, {}, 2, 2);
  steps->MouseUp(pf::mbLeft, {}, 2, 2);
  EXPECT_EQ(plot.GetChannel(0)->MarkersTurnOffLimit(), 100);
}

// The channel page of the default plot, compared with its golden picture
// (KVX_UPDATE_GOLDENS=1 writes it).
TEST_F(ChannelPageTest, PageMatchesItsGolden) {
  const pf::TFormatSettings saved = pf::DefaultFormatSettings();
  pf::DefaultFormatSettings() = pf::GetLocaleFormatSettings(*pf::Locale::Open("C"));
  TgPlotEditorForm& form = Open();
  // The page is drawn and the pending messages are handled before the comparison, so the picture
  // is not taken of a half-painted form.
  form.Repaint();
  pf::Application().ProcessMessages();
  testing::ExpectFormMatchesGolden(form,
                                   std::string(KVX_PLOT_TESTDATA) + "/plot_editor_channels.png");
  pf::DefaultFormatSettings() = saved;
}

}  // namespace
}  // namespace brindle
