// The channel base: statistics, ring indexes, list kinds, and its settings, data and log
// files.
#include "desktop/plot/plot_channel.h"
#include "desktop/instruments/opc_item.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/plot_test_kinds.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/forms/exceptions.h"
#include "platform/forms/format_settings.h"
#include "platform/forms/graphics.h"

namespace brindle {
namespace {

using Owner = testing::TestOwner;

// Gives a channel four callbacks that do nothing, so it can be built without a plot behind it. A
// test that has to see a notification passes its own set instead, as ChannelFontTest does with a
// counter in the first place.
TgPlotObjectHooks QuietHooks() {
  auto nothing = [](pf::TObject*) {};
  return {nothing, nothing, nothing, nothing};
}

using testing::MessageOf;

// Binary mode keeps "\r\n" as two characters, so comparisons with the result check the exact line
// ends. A file that cannot be opened yields an empty string rather than a failure.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the code
// under test opens the file. Whatever the file held before is replaced.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Members are destroyed in reverse order of declaration, so owner_ must stay above channel_: the
// channel is built with a pointer to it and has to go first. GoogleTest builds a new fixture for
// each test, so no points or settings carry over.
class ChannelTest : public ::testing::Test {
 protected:
  // The decimal separator belongs to settings shared by the whole process. It is saved here and
  // put back in TearDown, because the round-trip test sets it to a comma and later tests would
  // otherwise read and write numbers with it.
  void SetUp() override {
    dir_ = ::testing::TempDir();
    saved_separator_ = pf::DefaultFormatSettings().decimal_separator;
  }
  void TearDown() override { pf::DefaultFormatSettings().decimal_separator = saved_separator_; }
  // No slash is added, since GoogleTest's TempDir already ends with one. The prefix keeps these
  // files apart from those of other tests in the same directory.
  std::string Path(const char* name) const { return dir_ + "plot_channel_" + name; }

  Owner owner_;
  TgPlotChannelCustom channel_{&owner_, QuietHooks()};
  std::string dir_;
  std::string saved_separator_;
};

// Appending updates the figures as it goes, with no recount asked for. The points (1, 5) and (3,
// 1) give an X mean of (1 + 3) / 2 = 2 and a Y mean of (5 + 1) / 2 = 3, and the lowest Y comes
// from the later point.
TEST_F(ChannelTest, StatisticsFollowAppendsAndClear) {
  channel_.AppendPoint(1, 5);
  channel_.AppendPoint(3, 1);
  const TgPlotDataStatistics& s = channel_.Statistics();
  EXPECT_EQ(s.Count, 2);
  EXPECT_EQ(s.XMin, 1);
  EXPECT_EQ(s.XMax, 3);
  EXPECT_EQ(s.XMean, 2);
  EXPECT_EQ(s.YMin, 1);
  EXPECT_EQ(s.YMax, 5);
  EXPECT_EQ(s.YMean, 3);
  channel_.Clear();
  EXPECT_EQ(channel_.Statistics().Count, 0);
  // With no points the minimum rests at a huge start value, not at 0, so a reader has to look at
  // Count before using it.
  EXPECT_EQ(channel_.Statistics().XMin, 1e300);
  channel_.AppendPoint(10, 10);
  // Means of exactly 10 show that the sums were cleared along with the points. Had the old X
  // values 1 and 3 still counted, the X mean would be 14 / 3.
  EXPECT_EQ(channel_.Statistics().XMean, 10);
  EXPECT_EQ(channel_.Statistics().YMean, 10);

  // The recount leaves null points out.
  channel_.AppendPoint(20, 100);
  channel_.SetNull(1, true);
  // The recount is called after the null mark and leaves (10, 10) as the one counted point, which
  // brings YMax back from 100 to 10.
  channel_.RecalcStatistics();
  EXPECT_EQ(channel_.Statistics().Count, 1);
  EXPECT_EQ(channel_.Statistics().YMax, 10);
}

// A full ring drops its oldest point, and the new one takes the last logical index. With size 3, X
// values 1 to 3 return 0, 1, 2; then 4 and 5 both return 2 and the list holds 3, 4, 5.
TEST_F(ChannelTest, AppendReturnsLogicalIndexOnFullRing) {
  channel_.SetRingBufferSize(3);
  std::vector<int32_t> indexes;
  for (int x = 1; x <= 5; ++x) indexes.push_back(channel_.AppendPoint(x, x * 10));
  EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2, 2, 2}));
  ASSERT_EQ(channel_.Count(), 3);
  EXPECT_EQ(channel_.GetX(0), 3);
  EXPECT_EQ(channel_.GetX(2), 5);
  // The index a caller marks is the newest point.
  channel_.SetNull(channel_.AppendPoint(6, 60), true);
  // After the sixth append the ring holds X 4, 5, 6. The null mark must be on 6 at index 2 and
  // must not touch 5 at index 1.
  EXPECT_TRUE(channel_.GetNull(2));
  EXPECT_FALSE(channel_.GetNull(1));
}

// A change of data style starts a new list, so the points and the ring size go, while colour and
// marker settings stay with the channel. Code that changes the style has to set the ring size
// again afterwards.
TEST_F(ChannelTest, DataStyleChangeKeepsAttributesButNotPointsOrRing) {
  channel_.SetColor(0x00FF00);
  channel_.SetMarkersVisible(true);
  channel_.SetMarkersStyle(gpmsDiamond);
  channel_.SetRingBufferSize(10);
  channel_.AppendPoint(1, 2);
  struct Case {
    TgPlotDataStyle style;
    int32_t point_size;
  };
  // The cases share one channel, and each switches from the style of the case before it. The point
  // and the ring size of 10 are lost at the first switch; the later cases check that a new list
  // starts empty whatever kind it replaces.
  for (const Case c : {Case{gpdsCompact, 8}, Case{gpdsCompactInterval, 4},
                       Case{gpdsFullFeature, 136}, Case{gpdsStandard, 24}}) {
    channel_.SetDataStyle(c.style);
    EXPECT_EQ(channel_.DataStyle(), c.style);
    EXPECT_EQ(channel_.DataPointSize(), c.point_size);
    EXPECT_EQ(channel_.Count(), 0);
    EXPECT_EQ(channel_.RingBufferSize(), 0);
    EXPECT_EQ(channel_.Color(), 0x00FF00);
    EXPECT_TRUE(channel_.MarkersVisible());
    EXPECT_EQ(channel_.MarkersStyle(), gpmsDiamond);
  }
}

// Null and empty points are saved differently. A null point keeps its row, with its X and the word
// Null, while an empty point gets no row. Four points therefore make three rows, and 0.1, appended
// fourth, loads back at index 2.
TEST_F(ChannelTest, DataFileRoundTripsUnderEitherSeparator) {
  for (char separator : {'.', ','}) {
    SCOPED_TRACE(separator);
    pf::DefaultFormatSettings().decimal_separator = std::string(1, separator);
    channel_.Clear();
    channel_.AppendPoint(1, 2);
    channel_.AppendPoint(3, 0);
    channel_.SetNull(1, true);
    channel_.AppendPoint(4, 0);
    // Index 2 is the point (4, 0) just appended. The mark is set on the list itself, not through a
    // channel method as SetNull is.
    channel_.List().SetEmpty(2, true);
    channel_.AppendPoint(0.1, -2.5e-300);
    channel_.SaveDataToFile(Path("data.txt"));
    const std::string sep(1, separator);
    // Columns are split by a tab, so a decimal comma cannot be mistaken for a column end. Saving
    // and loading must run under the same separator setting, which is why both happen within one
    // round of the loop.
    EXPECT_EQ(ReadFile(Path("data.txt")),
              "1\t2\r\n3\tNull\r\n0" + sep + "1\t-2" + sep + "5E-300\r\n");

    TgPlotChannelCustom other(&owner_, QuietHooks());
    other.LoadDataFromFile(Path("data.txt"), true);
    ASSERT_EQ(other.Count(), 3);
    EXPECT_TRUE(other.GetNull(1));
    EXPECT_EQ(other.GetX(1), 3);
    EXPECT_EQ(other.GetX(2), 0.1);
    EXPECT_EQ(other.GetY(2), -2.5e-300);
  }
}

TEST_F(ChannelTest, CompactOverflowSavesAndLoadsBack) {
  // A single cannot hold 1e300: the compact list keeps infinity, and the file must still
  // load.
  channel_.SetDataStyle(gpdsCompact);
  channel_.AppendPoint(1, 1e300);
  channel_.AppendPoint(2, -1e300);
  channel_.SaveDataToFile(Path("inf.txt"));
  // Infinity is written as the words INF and -INF, and the loader has to know them, or a file
  // saved by a compact channel could not be read back.
  EXPECT_EQ(ReadFile(Path("inf.txt")), "1\tINF\r\n2\t-INF\r\n");
  TgPlotChannelCustom other(&owner_, QuietHooks());
  other.LoadDataFromFile(Path("inf.txt"), true);
  ASSERT_EQ(other.Count(), 2);
  // The expected value is taken from the saving channel, where 1e300 has become infinity. Two
  // infinities of the same sign compare equal, so EXPECT_EQ works here.
  EXPECT_EQ(other.GetY(0), channel_.GetY(0));
  EXPECT_EQ(other.GetY(1), channel_.GetY(1));
}

TEST_F(ChannelTest, DataFileLines) {
  struct Case {
    const char* text;
    bool clear_first;
    std::vector<double> xs;  // after one point (100, 1) was there
    std::vector<bool> nulls;
    const char* error;
  };
  // A row with nothing before the tab is skipped, "null" is matched in any letter case, and a bare
  // "\n" ends a row too. A bad number stops the load with an error: in the third case the row with
  // X 1 stays and the row with X 4 is never reached. A missing Y, as in "1\t", is an error and not
  // a null point, and the old points are gone by then.
  const Case cases[] = {
      {"\t5\r\n7\tnull\r\n8\t9\n", true, {7, 8}, {true, false}, "no error"},
      {"7\tNULL\r\n", false, {100, 7}, {false, true}, "no error"},
      {"1\t2\r\n1.5.5\t3\r\n4\t5\r\n", true, {1}, {false},
       "'1.5.5' is not a valid floating point value"},
      {"1\t\r\n", true, {}, {}, "'' is not a valid floating point value"},
      {"", true, {}, {}, "no error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // One known point goes in before each load, so the result shows whether the load replaced the
    // list or added to it: {7, 8} after a clear, {100, 7} without one.
    channel_.Clear();
    channel_.AppendPoint(100, 1);
    WriteFile(Path("lines.txt"), c.text);
    // MessageOf turns the outcome into text, "no error" when nothing is thrown, so good and bad
    // files go through the same comparison. The list is checked after a failure too.
    EXPECT_EQ(MessageOf([&] { channel_.LoadDataFromFile(Path("lines.txt"), c.clear_first); }),
              c.error);
    std::vector<double> xs;
    std::vector<bool> nulls;
    for (int32_t i = 0; i < channel_.Count(); ++i) {
      xs.push_back(channel_.GetX(i));
      nulls.push_back(channel_.GetNull(i));
    }
    EXPECT_EQ(xs, c.xs);
    EXPECT_EQ(nulls, c.nulls);
  }
}

TEST_F(ChannelTest, PropertiesFileRoundTripAndFileType) {
  channel_.SetName("Channel3");
  channel_.SetTitleText("Flow");
  channel_.SetMarkersSize(5);
  channel_.SetXAxisName("XAxis1");
  channel_.SavePropertiesToFile(Path("props.txt"));
  const std::string text = ReadFile(Path("props.txt"));
  // Searching backwards from position 0 can match at the very start and nowhere else, so this
  // tests that the file type is the first line.
  EXPECT_EQ(text.rfind("File Type = Plot Channel Config\r\n", 0), 0u) << text;
  // The name is left out of the file, so loading one channel's settings into another does not give
  // both the same name.
  EXPECT_EQ(text.find("Channel.Name"), std::string::npos);
  EXPECT_NE(text.find("Channel.TitleText = Flow\r\n"), std::string::npos);

  TgPlotChannelCustom other(&owner_, QuietHooks());
  other.LoadPropertiesFromFile(Path("props.txt"));
  EXPECT_EQ(other.TitleText(), "Flow");
  EXPECT_EQ(other.MarkersSize(), 5);
  EXPECT_EQ(other.XAxisName(), "XAxis1");

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"file type = plot channel config\r\nChannel.MarkersSize = 7\r\n", "no error"},
      {"File Type = Plot Config\r\n",
       "Error Loading Properties - Incompatible Plot Channel Configuration File Type"},
      {"Channel.MarkersSize = 7\r\n",
       "Error Loading Properties - Incompatible Plot Channel Configuration File Type"},
  };
  // The cases run in turn on the same channel. The first, accepted although its file type is in
  // lower case, raises the marker size from 5 to 7; the other two are refused for a wrong and for
  // an absent file type.
  for (const Case& c : cases) {
    WriteFile(Path("cfg.txt"), c.text);
    EXPECT_EQ(MessageOf([&] { other.LoadPropertiesFromFile(Path("cfg.txt")); }), c.error);
  }
  EXPECT_EQ(other.MarkersSize(), 7);
  // The directory does not exist, so the open itself fails. Only the start of the message is
  // compared, which proves that the failure is reported under the same prefix as a wrong file
  // type.
  EXPECT_EQ(MessageOf([&] { other.LoadPropertiesFromFile(Path("missing/none.txt")); })
                .rfind("Error Loading Properties - ", 0),
            0u);
}

TEST_F(ChannelTest, PropertiesFileWithOtherDataStyleDropsRing) {
  channel_.SetDataStyle(gpdsCompact);
  channel_.SetRingBufferSize(50);
  channel_.SavePropertiesToFile(Path("ring.txt"));
  TgPlotChannelCustom other(&owner_, QuietHooks());
  // Gives the first list something to lose, so that a Count of 0 after the load proves the list
  // was replaced.
  other.AppendPoint(1, 1);
  other.LoadPropertiesFromFile(Path("ring.txt"));
  // The ring size is read first and the change of list kind after it starts a new list.
  EXPECT_EQ(other.DataStyle(), gpdsCompact);
  EXPECT_EQ(other.RingBufferSize(), 0);
  EXPECT_EQ(other.Count(), 0);
  // A channel already of that kind keeps it.
  TgPlotChannelCustom same(&owner_, QuietHooks());
  same.SetDataStyle(gpdsCompact);
  same.LoadPropertiesFromFile(Path("ring.txt"));
  EXPECT_EQ(same.RingBufferSize(), 50);
}

// Counts finished rows by their "\r\n" pairs, going on two characters past each hit. A last row
// without a line end is not counted, and an unreadable file counts as 0.
int LinesIn(const std::string& path) {
  const std::string text = ReadFile(path);
  int n = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

// Buffer sizes 0 and 1 both write a row at each append. With 10, the tenth append writes ten rows,
// and points 11 and 12 wait until StopLogging. With a ring of 4 the writes come at points 4, 8 and
// 12, which leaves nothing for the stop to add.
TEST_F(ChannelTest, LogWritesWhenBufferFillsAndOnStop) {
  struct Case {
    int32_t buffer;
    int32_t ring;
    std::vector<int> lines_after_each;  // after points 1 .. 12
    int lines_after_stop;
  };
  const Case cases[] = {
      {0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 12},
      {1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 12},
      {10, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10}, 12},
      // A ring smaller than the buffer flushes at the ring's size, before a waiting point
      // is overwritten.
      {10, 4, {0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer * 100 + c.ring);
    TgPlotChannelCustom ch(&owner_, QuietHooks());
    ch.SetRingBufferSize(c.ring);
    ch.SetLogBufferSize(c.buffer);
    ch.SetLogFileName(Path("log.txt"));
    // Starting with false empties the file, so rows from the case before, which used the same
    // name, are not counted.
    ch.StartLogging(false);
    std::vector<int> lines;
    for (int k = 1; k <= 12; ++k) {
      ch.AppendPoint(k, k * 0.5);
      // The file is read while logging is still active, so the count shows what has really reached
      // the disk after each append.
      lines.push_back(LinesIn(Path("log.txt")));
    }
    EXPECT_EQ(lines, c.lines_after_each);
    ch.StopLogging();
    EXPECT_EQ(LinesIn(Path("log.txt")), c.lines_after_stop);
    // The first row "1\t0.5\r\n" takes 7 characters and "2\t1\r" takes 4 more, 11 in all. This
    // pins the format and the order of the rows.
    EXPECT_EQ(ReadFile(Path("log.txt")).substr(0, 11), "1\t0.5\r\n2\t1\r");
  }
}

// Changes that empty or shorten the list while rows wait for the log: the waiting rows
// are written first, and logging goes on and stops without an error.
TEST_F(ChannelTest, LogKeepsWaitingRowsWhenTheListChanges) {
  struct Case {
    const char* what;
    std::function<void(TgPlotChannelCustom&)> change;
  };
  const Case cases[] = {
      {"data style", [](TgPlotChannelCustom& ch) { ch.SetDataStyle(gpdsCompact); }},
      {"smaller ring", [](TgPlotChannelCustom& ch) { ch.SetRingBufferSize(2); }},
      {"ring to none", [](TgPlotChannelCustom& ch) { ch.SetRingBufferSize(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TgPlotChannelCustom ch(&owner_, QuietHooks());
    ch.SetRingBufferSize(8);
    ch.SetLogBufferSize(100);
    ch.SetLogFileName(Path("log.txt"));
    ch.StartLogging(false);
    for (int k = 1; k <= 5; ++k) ch.AppendPoint(k, k);
    // Five points fill neither the ring of 8 nor the log buffer of 100, so nothing may be written
    // yet. Whatever is found after the change was therefore written by the change.
    EXPECT_EQ(LinesIn(Path("log.txt")), 0);
    c.change(ch);
    EXPECT_EQ(ReadFile(Path("log.txt")), "1\t1\r\n2\t2\r\n3\t3\r\n4\t4\r\n5\t5\r\n");
    ch.AppendPoint(6, 6);
    EXPECT_EQ(MessageOf([&] { ch.StopLogging(); }), "no error");
    EXPECT_FALSE(ch.LoggingActive());
    // Six rows, not eleven: the rows written by the change must not be written again at the stop.
    EXPECT_EQ(LinesIn(Path("log.txt")), 6);
    // Each row such as "1\t1\r\n" is 5 characters long, so the sixth starts at offset 25.
    EXPECT_EQ(ReadFile(Path("log.txt")).substr(25), "6\t6\r\n");
  }
}

TEST_F(ChannelTest, LogStatesAndFile) {
  WriteFile(Path("old.txt"), "9\t9\r\n");
  channel_.SetLogFileName(Path("old.txt"));
  channel_.StartLogging(true);
  channel_.AppendPoint(1, 2);
  EXPECT_EQ(MessageOf([&] { channel_.StartLogging(false); }), "Logging Already Active");
  EXPECT_EQ(MessageOf([&] { channel_.SetLogFileName("other.txt"); }),
            "Log File Name can not be changed while logging is active.");
  // Setting the name it already has is accepted even while logging is active; a different name is
  // refused.
  EXPECT_EQ(MessageOf([&] { channel_.SetLogFileName(Path("old.txt")); }), "no error");
  channel_.Clear();  // stops logging
  EXPECT_FALSE(channel_.LoggingActive());
  EXPECT_EQ(ReadFile(Path("old.txt")), "9\t9\r\n1\t2\r\n");
  EXPECT_EQ(MessageOf([&] { channel_.StopLogging(); }), "Logging not Active");

  channel_.StartLogging(false);  // empties the file
  channel_.StopLogging();
  EXPECT_EQ(ReadFile(Path("old.txt")), "");

  // A name made of blanks counts as no name at all.
  channel_.SetLogFileName("  ");
  EXPECT_EQ(MessageOf([&] { channel_.StartLogging(false); }), "Log File Name not Defined");
  channel_.SetLogFileName(Path("absent_dir/none.txt"));
  // The directory is absent, so the file cannot be opened. A start that fails must leave logging
  // inactive, or the next start would be refused as already active.
  EXPECT_NE(MessageOf([&] { channel_.StartLogging(true); }), "no error");
  EXPECT_FALSE(channel_.LoggingActive());
}

// The real axis and channel classes, in place before the plot is made.
struct ChannelKinds {
  // This runs as a base class of the fixture below. C++ builds base classes before members, so the
  // kinds are registered by the time the plot member is built; doing it in SetUp would be too
  // late.
  ChannelKinds() {
    testing::RegisterTestKinds();
    testing::RegisterTestKind<TgPlotXAxis>(TgPlotKind::kXAxis);
    testing::RegisterTestKind<TgPlotYAxis>(TgPlotKind::kYAxis);
    testing::RegisterTestKind<TgPlotChannelCustom>(TgPlotKind::kChannel);
  }
};

// A channel in a plot with one X and one Y axis, both ranging 0 .. 100.
class ChannelAxesTest : public ::testing::Test, ChannelKinds {
 protected:
  // The axes are added before the channel because a new channel takes the names of the first X and
  // Y axis. Added the other way round, it would find no axes to take.
  void SetUp() override {
    TgPlotMasterManager& m = *plot.MasterManager();
    x = static_cast<TgPlotAxis*>(m.XAxes()->Items(m.AddXAxis()));
    y = static_cast<TgPlotAxis*>(m.YAxes()->Items(m.AddYAxis()));
    channel = static_cast<TgPlotChannelCustom*>(m.Channels()->Items(m.AddChannel()));
    for (TgPlotAxis* axis : {x, y}) {
      axis->SetTrackingStyle(gptsScaleMinMax);
      axis->SetTrackingAlignFirstStyle(gpafsNone);
      axis->SetMinSpan(0, 100);
    }
  }
  TgPlotComponent plot{nullptr};
  // These pointers do not own anything: the objects belong to the plot. A test that deletes an
  // axis must not use its pointer afterwards.
  TgPlotAxis* x = nullptr;
  TgPlotAxis* y = nullptr;
  TgPlotChannelCustom* channel = nullptr;
};

// The point (250, -40) lies outside 0 .. 100 on both axes, so an axis that tracks has to move. X
// follows only if both the channel's switch and the axis's own switch are on: the second case
// turns off the first of these, the fourth case the other.
TEST_F(ChannelAxesTest, AppendTracksOnlyWhereBothSidesAllowIt) {
  struct Case {
    bool channel_x, channel_y, axis_x;
    bool x_moves, y_moves;
  };
  for (const Case& c : std::vector<Case>{{true, true, true, true, true},
                                         {false, true, true, false, true},
                                         {true, false, true, true, false},
                                         {true, true, false, false, true}}) {
    SCOPED_TRACE(::testing::Message() << c.channel_x << c.channel_y << c.axis_x);
    // An axis moved in the previous round goes back to 0 .. 100, otherwise it could already
    // contain the new point.
    x->SetMinSpan(0, 100);
    y->SetMinSpan(0, 100);
    channel->SetXAxisTrackingEnabled(c.channel_x);
    channel->SetYAxisTrackingEnabled(c.channel_y);
    x->SetTrackingEnabled(c.axis_x);
    channel->AppendPoint(250, -40);
    // A moved axis shows the new value; an unmoved one keeps 0 .. 100.
    EXPECT_EQ(x->Min() <= 250 && x->Max() >= 250, c.x_moves);
    // An axis that must not move is held to exactly 0 and 100; merely not showing the new value
    // would not be enough.
    EXPECT_EQ(x->Min() == 0 && x->Max() == 100, !c.x_moves);
    EXPECT_EQ(y->Min() <= -40 && y->Max() >= -40, c.y_moves);
    EXPECT_EQ(y->Min() == 0 && y->Max() == 100, !c.y_moves);
  }
}

// The channel refers to its axes by name. Renaming an axis updates the name held by the channel, a
// lookup ignores letter case, and a name that matches nothing is kept without an error and gives a
// null axis.
TEST_F(ChannelAxesTest, AxisFoundByNameFollowsRenamesAndRemoval) {
  EXPECT_EQ(channel->XAxis(), x);
  EXPECT_EQ(channel->YAxis(), y);
  EXPECT_TRUE(channel->AxesAssigned());

  x->SetName("Time");
  EXPECT_EQ(channel->XAxisName(), "Time");
  EXPECT_EQ(channel->XAxis(), x);

  channel->SetXAxisName("tIME");  // case is ignored
  EXPECT_EQ(channel->XAxis(), x);
  channel->SetXAxisName("Nowhere");
  EXPECT_EQ(channel->XAxis(), nullptr);
  EXPECT_FALSE(channel->AxesAssigned());
  EXPECT_EQ(channel->FormatXValue(1), "No X-Axis");
  channel->AppendPoint(500, 5);  // no axis to track: nothing moves, nothing fails
  EXPECT_EQ(x->Max(), 100);

  ASSERT_EQ(channel->YAxis(), y);
  // Deleting the axis directly must be noticed by the channel. Its lookup has to give null from
  // here on, and the append at the end must not reach for the deleted axis.
  delete y;
  EXPECT_EQ(channel->YAxis(), nullptr);
  EXPECT_EQ(channel->FormatYValue(1), "No Y-Axis");
  channel->AppendPoint(1, 500);
}

TEST_F(ChannelAxesTest, MarkerExtentsAndTheirFailures) {
  channel->AppendPoint(10, 20);
  channel->AppendPoint(11, 21);
  channel->SetNull(1, true);
  // Markers off: the value itself, with or without an axis.
  EXPECT_EQ(channel->MarkerExtentXMax(0), 10);
  EXPECT_EQ(channel->MarkerExtentYMin(0), 20);
  EXPECT_EQ(MessageOf([&] { channel->MarkerExtentXMin(1); }), "Data Point Null");

  channel->SetMarkersVisible(true);
  // With markers shown, the extent adds the marker's size in axis units, so it cannot be worked
  // out without an axis and throws. With markers off the same calls need no axis.
  channel->SetXAxisName("");
  channel->SetYAxisName("");
  EXPECT_EQ(MessageOf([&] { channel->MarkerExtentXMax(0); }), "X-Axis not assigned");
  EXPECT_EQ(MessageOf([&] { channel->MarkerExtentYMin(0); }), "Y-Axis not assigned");
  channel->SetXAxisName(x->Name());
  channel->SetYAxisName(y->Name());
  // Symmetric about the value on either axis.
  for (TgPlotAxis* axis : {x, y}) {
    const bool x_kind = axis == x;
    const double hi = x_kind ? channel->MarkerExtentXMax(0) : channel->MarkerExtentYMax(0);
    const double lo = x_kind ? channel->MarkerExtentXMin(0) : channel->MarkerExtentYMin(0);
    const double value = x_kind ? 10 : 20;
    // The distance above the value must equal the distance below it, for instance hi - 10 against
    // 10 - lo on X. The size itself is not fixed here, so the test does not depend on the plot's
    // pixel dimensions.
    EXPECT_DOUBLE_EQ(hi - value, value - lo);
    EXPECT_GE(hi, value);
  }
}

// The cut points follow the line's slope. From (-50, 0) to (150, 20) Y rises 0.1 per unit of X,
// which gives 5 at X 0 and 15 at X 100. From (0, -10) to (10, 30) it rises 4 per unit, so Y is 0
// at X 2.5 and 20 at X 7.5. A vertical segment has no slope and keeps its X.
TEST(ClipPlotSegmentTest, ClipsInAxisUnits) {
  struct Case {
    const char* what;
    TgPlotSegment in;
    std::optional<TgPlotSegment> out;
  };
  // X 0 .. 100, Y 0 .. 20.
  const std::vector<Case> cases = {
      {"left end moves to Min", {-10, 5, 10, 5}, TgPlotSegment{0, 5, 10, 5}},
      {"ends are ordered by X", {10, 5, -10, 5}, TgPlotSegment{0, 5, 10, 5}},
      {"wholly left", {-20, 5, -10, 5}, std::nullopt},
      {"wholly right", {120, 5, 101, 5}, std::nullopt},
      {"across both X ends", {-50, 0, 150, 20}, TgPlotSegment{0, 5, 100, 15}},
      {"across both Y ends rising", {0, -10, 10, 30}, TgPlotSegment{2.5, 0, 7.5, 20}},
      {"across both Y ends falling", {0, 30, 10, -10}, TgPlotSegment{2.5, 20, 7.5, 0}},
      {"vertical", {5, -10, 5, 30}, TgPlotSegment{5, 0, 5, 20}},
      {"wholly above", {0, 30, 10, 40}, std::nullopt},
      {"wholly below", {0, -1, 10, -5}, std::nullopt},
      {"on the Y edge", {0, 20, 10, 20}, TgPlotSegment{0, 20, 10, 20}},
      // Touches both ranges but misses the corner: its ends land outside X and the
      // caller's visibility test drops it.
      {"misses the corner", {-10, 15, 15, 40}, TgPlotSegment{-5, 20, -5, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<TgPlotSegment> got = ClipPlotSegment(c.in, 0, 100, 0, 20);
    // Stops at a mismatch, so c.out below is read only when it holds a value. No value means that
    // nothing of the segment is left to draw.
    ASSERT_EQ(got.has_value(), c.out.has_value());
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->x1, c.out->x1);
    EXPECT_DOUBLE_EQ(got->y1, c.out->y1);
    EXPECT_DOUBLE_EQ(got->x2, c.out->x2);
    EXPECT_DOUBLE_EQ(got->y2, c.out->y2);
  }
}

TEST(ChannelOPCTest, OneDataItemWhoseValuesAppendPoints) {
  Owner owner;
  auto nothing = [](pf::TObject*) {};
  TgPlotChannelCustom channel(&owner, {nothing, nothing, nothing, nothing});
  TgOPCItem* item = channel.OPCItem();
  EXPECT_EQ(item->PropertyName(), "Data");
  EXPECT_EQ(channel.OPCComputerName(), "");
  EXPECT_EQ(channel.OPCUpdateRate(), 500);
  EXPECT_TRUE(channel.OPCAutoConnect());
  // The channel's OPC settings are a front for its single item: what is set on the channel is read
  // back from the item.
  channel.SetOPCServerName("Sim.Server");
  channel.SetOPCItemName("Tank.Level");
  channel.SetOPCUpdateRate(250);
  EXPECT_EQ(item->ServerName(), "Sim.Server");
  EXPECT_EQ(item->ItemName(), "Tank.Level");
  EXPECT_EQ(item->UpdateRate(), 250);

  // What the item hears reaches the channel (an item that never connected holds an
  // empty value at time 0).
  ASSERT_TRUE(item->Manager()->OnNewData);
  // Calling the handler by hand plays the part of arriving data, so no server is needed. The
  // item's time becomes X and its value becomes Y.
  item->Manager()->OnNewData(item);
  ASSERT_EQ(channel.Count(), 1);
  EXPECT_EQ(channel.GetX(0), 0);
  EXPECT_EQ(channel.GetY(0), 0);
}

// The pixels a marker inks around (20, 20) with half-size 3 and a one-pixel pen: lines
// leave out their end pixel, rectangles and ellipses their right column and bottom row.
TEST(ChannelMarkerTest, ShapesAroundThePoint) {
  struct Case {
    TgPlotMarkerStyle style;
    pf::TRect ink;  // left, top, right, bottom, all inclusive
  };
  // Half-size 3 around 20 spans 17 to 23. The square loses its right column and bottom row and
  // ends at 22; the vertical line loses its end pixel and inks rows 17 to 22.
  const std::vector<Case> cases = {
      {gpmsCircle, {17, 17, 22, 22}},        {gpmsSquare, {17, 17, 22, 22}},
      {gpmsDiamond, {17, 17, 23, 23}},       {gpmsCross, {18, 17, 23, 23}},
      {gpmsPlus, {18, 18, 23, 23}},          {gpmsTriangleUp, {17, 20, 23, 23}},
      {gpmsTriangleDown, {17, 17, 23, 20}},  {gpmsTriangleLeft, {20, 17, 23, 23}},
      {gpmsTriangleRight, {17, 17, 20, 23}}, {gpmsVerticalLine, {20, 17, 20, 22}},
      {gpmsHorizontalLine, {17, 20, 22, 20}},
  };
  Owner owner;
  auto nothing = [](pf::TObject*) {};
  TgPlotChannelCustom channel(&owner, {nothing, nothing, nothing, nothing});
  channel.SetColor(pf::clRed);
  pf::TBitmap bitmap;
  bitmap.SetPixelFormat(pf::pf32bit);
  bitmap.SetSize(40, 40);
  pf::TCanvas& canvas = *bitmap.Canvas();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    // The brush is set again in each round because DrawMarker works on the same canvas and may
    // leave another brush behind.
    canvas.Brush()->SetStyle(pf::bsSolid);
    canvas.Brush()->SetColor(pf::clBlack);
    canvas.FillRect(pf::Rect(0, 0, 40, 40));
    channel.SetMarkersStyle(c.style);
    channel.DrawMarker(canvas, 0, pf::Point(20, 20));
    // The box starts inside out, so the first inked pixel sets all four sides. A marker that draws
    // nothing leaves it so and fails the comparison.
    pf::TRect ink{40, 40, -1, -1};
    for (int32_t y = 0; y < 40; ++y) {
      for (int32_t x = 0; x < 40; ++x) {
        if (canvas.Pixel(x, y) == pf::clBlack) continue;
        ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x),
               std::max(ink.bottom, y)};
      }
    }
    EXPECT_EQ(ink, c.ink);
  }
  // The legend's sample keeps within 6 pixels however large the markers are.
  channel.SetMarkersStyle(gpmsSquare);
  channel.SetMarkersSize(15);
  canvas.Brush()->SetColor(pf::clBlack);
  canvas.FillRect(pf::Rect(0, 0, 40, 40));
  channel.DrawLegendMarker(canvas, 20, 20);
  // Six pixels up and left of the centre, 20 - 6 = 14, is still inked, and 13 is not, although the
  // marker size is 15.
  EXPECT_NE(canvas.Pixel(14, 14), pf::clBlack);
  EXPECT_EQ(canvas.Pixel(13, 13), pf::clBlack);
}

TEST(ChannelFontTest, MarkersFontStartsWhiteBoldAndNotifies) {
  // Declared before the channel, as its change hook holds a reference to this counter and the
  // channel must be destroyed first.
  int changes = 0;
  auto nothing = [](pf::TObject*) {};
  Owner owner;
  TgPlotChannelCustom channel(&owner, {[&](pf::TObject*) { ++changes; }, nothing, nothing, nothing});
  EXPECT_EQ(channel.MarkersFont()->Color(), pf::clWhite);
  EXPECT_TRUE(channel.MarkersFont()->Style().Contains(pf::fsBold));
  pf::TFont other;
  other.SetSize(20);
  channel.SetMarkersFont(&other);
  EXPECT_EQ(channel.MarkersFont()->Size(), 20);
  EXPECT_GT(changes, 0);
}

}  // namespace
}  // namespace brindle

namespace brindle {
namespace {

TEST(ChannelManagerTest, NewChannelsTakeNameColourAndFirstAxes) {
  testing::RegisterTestKinds();
  SetPlotKindClass(TgPlotKind::kChannel, TgPlotChannelCustom::StaticClass(),
                   PlotObjectClassOf<TgPlotChannelCustom>());
  testing::TestOwner owner;
  TgPlotMasterManager master(&owner);
  // Two X axes are added so that the test can tell the first axis from the latest one.
  master.AddObject(TgPlotKind::kXAxis);
  master.AddObject(TgPlotKind::kXAxis);
  master.AddObject(TgPlotKind::kYAxis);
  std::vector<pf::TColor> colors;
  for (int i = 0; i < 3; ++i) {
    auto* channel = static_cast<TgPlotChannelCustom*>(master.Channels()->Items(master.AddChannel()));
    EXPECT_EQ(channel->TitleText(), channel->Name());
    EXPECT_EQ(channel->XAxisName(), master.XAxes()->Items(0)->Name());
    EXPECT_EQ(channel->YAxisName(), master.YAxes()->Items(0)->Name());
    colors.push_back(channel->Color());
    // The expected colour is worked out from the colours of the earlier channels plus 255 in place
    // of the new channel's own: {255} for the first channel, {first colour, 255} for the second.
    // Changing the colour a channel has before it is given one would break this.
    std::vector<pf::TColor> expected_input(colors.begin(), colors.end() - 1);
    expected_input.push_back(255);
    EXPECT_EQ(channel->Color(), NewChannelColor(expected_input)) << i;
  }
}

}  // namespace
}  // namespace brindle
