// The plot's configuration, data, annotation and log files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/plot/plot_annotation.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_limit.h"
#include "desktop/plot/plot_test_kinds.h"
#include "desktop/plot/registration.h"
#include "platform/forms/conversions.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format_settings.h"

namespace brindle {
namespace {

using testing::MessageOf;

// Binary mode keeps every \r\n, so tests can compare exact bytes. A file that cannot be opened
// reads as an empty string rather than as an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // caller goes on. Earlier contents of the file are replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// The decimal separator is a process-wide setting that some tests change. It is saved before each
// test and put back after it, so that a comma set in one test does not alter the numbers another
// one reads or writes.
class PlotFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterPlotClasses(); }
  void SetUp() override { saved_separator_ = pf::DefaultFormatSettings().decimal_separator; }
  void TearDown() override { pf::DefaultFormatSettings().decimal_separator = saved_separator_; }

  std::string Path(const std::string& name) const {
    return ::testing::TempDir() + "plot_files_" + name;
  }
  // The cast is unchecked: i must be the index of a channel the plot already holds.
  static TgPlotChannelCustom* Channel(TgPlotComponent& plot, int i) {
    return static_cast<TgPlotChannelCustom*>(plot.Object(TgPlotKind::kChannel, i));
  }
  // A plot holding several objects of each kind that has a class, with settings away
  // from their defaults.
  static void Populate(TgPlotComponent& plot) {
    // Objects are added before they are reached by index below. The second X axis and the second
    // channel, both at index 1, exist only because each is added twice here.
    plot.AddXAxis();
    plot.AddXAxis();
    plot.AddYAxis();
    plot.AddDataView();
    plot.AddLabel();
    plot.AddLabel();
    plot.AddLegend();
    plot.AddTable();
    plot.AddToolBar();
    plot.AddChannel();
    plot.AddChannel();
    plot.AddDataCursor();
    plot.AddLimit();
    plot.AddAnnotation();
    static_cast<TgPlotLimit*>(plot.Object(TgPlotKind::kLimit, 0))->SetLine1Position(3.25);
    static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kXAxis, 1))->SetMin(20.5);
    // The comma and the space are there to show that a title goes to the file as it stands,
    // without quotes.
    Channel(plot, 1)->SetTitleText("Level, m");
    Channel(plot, 1)->SetRingBufferSize(50);
    plot.SetXYAxesReverse(true);
    plot.SetHintsPause(123);
  }

  std::string saved_separator_;
};

TEST_F(PlotFilesTest, ConfigurationRoundTripsThroughAFreshPlot) {
  TgPlotComponent plot(nullptr);
  Populate(plot);
  plot.SavePropertiesToFile(Path("a.cfg"));
  const std::string a = ReadFile(Path("a.cfg"));
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // the type line.
  ASSERT_EQ(a.rfind("File Type = Plot Config\r\n", 0), 0u) << a;
  // The break in front ties the match to a line start, and the single string also fixes the order
  // of the three counts. They equal what Populate adds: two channels, two X axes and one Y axis.
  EXPECT_NE(a.find("\r\nChannelCount = 2\r\nXAxisCount = 2\r\nYAxisCount = 1\r\n"),
            std::string::npos);
  EXPECT_NE(a.find("Channel1.TitleText = Level, m\r\n"), std::string::npos);
  // The leading break makes this look for an unprefixed Name line, the plot's own. A line such as
  // Channel1.Name would not match.
  EXPECT_EQ(a.find("\r\nName = "), std::string::npos);

  int before = 0, after = 0;
  TgPlotComponent fresh(nullptr);
  fresh.OnBeforeLoadProperties = [&](pf::TObject*) { ++before; };
  fresh.OnAfterLoadProperties = [&](pf::TObject*) { ++after; };
  // If loading added to the plot instead of replacing its objects, the count checked below would
  // be 3, not 2.
  fresh.AddChannel();  // replaced by the file's
  fresh.LoadPropertiesFromFile(Path("a.cfg"));
  // Each event fires once for the whole load, however many objects the file creates.
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(fresh.ChannelCount(), 2);
  EXPECT_EQ(fresh.LabelCount(), 2);
  EXPECT_EQ(Channel(fresh, 1)->RingBufferSize(), 50);
  EXPECT_EQ(static_cast<TgPlotAxis*>(fresh.Object(TgPlotKind::kXAxis, 1))->Min(), 20.5);
  EXPECT_TRUE(fresh.XYAxesReverse());
  EXPECT_EQ(static_cast<TgPlotLimit*>(fresh.Object(TgPlotKind::kLimit, 0))->Line1Position(),
            3.25);
  // Saving again and comparing bytes covers every property the file holds, not just the few
  // checked one by one above.
  fresh.SavePropertiesToFile(Path("b.cfg"));
  EXPECT_EQ(ReadFile(Path("b.cfg")), a);

  // Into the same plot: the same objects, in the same order; annotations live in their
  // own file and are gone.
  ASSERT_EQ(plot.AnnotationCount(), 1);
  plot.LoadPropertiesFromFile(Path("a.cfg"));
  EXPECT_EQ(plot.AnnotationCount(), 0);
  plot.SavePropertiesToFile(Path("c.cfg"));
  EXPECT_EQ(ReadFile(Path("c.cfg")), a);

  // Without its z-order lines a file keeps the plot's z orders.
  std::string no_z = a;
  for (const char* name : {"DataViewZHorz = ", "DataViewZVert = "}) {
    // The match starts at the break before the line. Searching for the next break from at + 2
    // steps over that one, so the erase takes the leading break and the line's text and leaves the
    // following break to join the neighbours.
    const size_t at = no_z.find(std::string("\r\n") + name);
    ASSERT_NE(at, std::string::npos);
    no_z.erase(at, no_z.find("\r\n", at + 2) - at);
  }
  WriteFile(Path("no_z.cfg"), no_z);
  // One more than the current values, so these differ from the z orders in a.cfg, and a load that
  // brought those back would be noticed.
  const int32_t horz = plot.DataViewZHorz() + 1, vert = plot.DataViewZVert() + 1;
  plot.SetDataViewZHorz(horz);
  plot.SetDataViewZVert(vert);
  plot.LoadPropertiesFromFile(Path("no_z.cfg"));
  EXPECT_EQ(plot.DataViewZHorz(), horz);
  EXPECT_EQ(plot.DataViewZVert(), vert);
}

TEST_F(PlotFilesTest, ConfigurationEdgeCases) {
  TgPlotComponent source(nullptr);
  source.AddLabel();  // the title
  source.AddChannel();
  source.SavePropertiesToFile(Path("base.cfg"));
  const std::string base = ReadFile(Path("base.cfg"));
  // Changes the first occurrence only. If the text is not in the saved file, the expectation fails
  // and the file comes back unchanged, so a case cannot quietly test nothing.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = base;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // The counts are those expected after the load. Each target starts with one label and two
  // channels, so a failing case that expects 1 and 2 shows that a refused file leaves the plot's
  // objects in place.
  struct Case {
    const char* name;
    std::string file;
    std::string error;  // "no error": loads
    int labels, channels;
  };
  // The limits come from a budget of 64 plus one per 128 bytes of file, with a channel costing
  // four. A 44-byte file gets 64, so 16 channels fit and 17, costing 68, do not. The last case
  // holds back 8 and asks for as many channels as the rest buys: a file of 1280 bytes would give
  // (64 + 10 - 8) / 4 = 16. In the z-order case the q lands before the saved digit, hence 'q1'.
  const Case cases[] = {
      {"capitals", replaced("Plot Config", "PLOT CONFIG"), "no error", 1, 1},
      {"three labels", replaced("LabelCount = 1", "LabelCount = 3"), "no error", 3, 1},
      {"another class", "File Type = TgSlider\r\nChannelCount = 0\r\n",
       "Error Loading Properties - Incompatible Plot Configuration File Type", 1, 2},
      {"no type", "ChannelCount = 0\r\n",
       "Error Loading Properties - Incompatible Plot Configuration File Type", 1, 2},
      {"count not a number", replaced("ChannelCount = 1", "ChannelCount = x"),
       "Error Loading Properties - 'x' is not a valid integer value", 1, 2},
      {"count too large", replaced("ChannelCount = 1", "ChannelCount = 10001"),
       "Error Loading Properties - '10001' is not a valid ChannelCount", 1, 2},
      {"negative count", replaced("LabelCount = 1", "LabelCount = -1"),
       "Error Loading Properties - '-1' is not a valid LabelCount", 1, 2},
      {"bad z order", replaced("DataViewZHorz = ", "DataViewZHorz = q"),
       "Error Loading Properties - 'q1' is not a valid integer value", 1, 2},
      // A file makes no more objects than its size allows: a few dozen with no lines of
      // their own, then one per 128 bytes, a channel for four.
      {"a few without lines", "File Type = Plot Config\r\nChannelCount = 16\r\n", "no error", 1,
       16},
      {"a few channels too many", "File Type = Plot Config\r\nChannelCount = 17\r\n",
       "Error Loading Properties - '17' is not a valid ChannelCount", 1, 2},
      {"many in a short file",
       "File Type = Plot Config\r\nChannelCount = 10000\r\nLabelCount = 10000\r\n",
       "Error Loading Properties - '10000' is not a valid LabelCount", 1, 2},
      {"more than the file's size allows",
       "File Type = Plot Config\r\nChannelCount = 40\r\nXAxisCount = 40\r\n",
       "Error Loading Properties - '40' is not a valid ChannelCount", 1, 2},
      {"as many as a long file allows",
       replaced("ChannelCount = 1",
                "ChannelCount = " + std::to_string((64 + base.size() / 128 - 8) / 4)),
       "no error", 1, static_cast<int>((64 + base.size() / 128 - 8) / 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TgPlotComponent plot(nullptr);
    plot.AddLabel();
    plot.AddChannel();
    plot.AddChannel();
    bool after = false;
    plot.OnAfterLoadProperties = [&](pf::TObject*) { after = true; };
    WriteFile(Path("case.cfg"), c.file);
    EXPECT_EQ(MessageOf([&] { plot.LoadPropertiesFromFile(Path("case.cfg")); }), c.error);
    // The event that follows a load must fire on success and stay silent when the load fails.
    EXPECT_EQ(after, c.error == "no error");
    EXPECT_EQ(plot.LabelCount(), c.labels);
    EXPECT_EQ(plot.ChannelCount(), c.channels);
  }
}

// A channel the plot writes takes more of the file than a channel costs, so that what the
// plot wrote, however many channels, reads back.
TEST_F(PlotFilesTest, WrittenChannelsPayForThemselves) {
  TgPlotComponent plot(nullptr);
  // At four each, 300 channels cost 1200. Only 64 come free, so the other 1136 must be earned by
  // the file's length at 128 bytes apiece, about 145 KB. Shortening what is written per channel
  // could make this load fail.
  for (int i = 0; i < 300; ++i) plot.AddChannel();
  plot.SavePropertiesToFile(Path("many.cfg"));
  TgPlotComponent fresh(nullptr);
  EXPECT_EQ(MessageOf([&] { fresh.LoadPropertiesFromFile(Path("many.cfg")); }), "no error");
  EXPECT_EQ(fresh.ChannelCount(), 300);
}

TEST_F(PlotFilesTest, DataFileInBothLayouts) {
  TgPlotComponent plot(nullptr);
  plot.AddChannel();
  plot.AddChannel();
  Channel(plot, 0)->SetTitleText("A");
  Channel(plot, 1)->SetTitleText("B");
  Channel(plot, 0)->AppendPoint(1, 10);
  Channel(plot, 0)->AppendPoint(2, 0);
  // Marks the second point null. Its X is still written, while its Y cell becomes the word Null.
  Channel(plot, 0)->SetNull(1, true);
  Channel(plot, 0)->AppendPoint(3, 0.5);
  Channel(plot, 1)->AppendPoint(7, -2);
  plot.SaveDataToFile(Path("d.dat"));
  // There are as many rows as the longest channel has points. B has one point against A's three,
  // so its cells in the later rows are empty, which is not the same as Null.
  EXPECT_EQ(ReadFile(Path("d.dat")),
            "A(X)\tA(Y)\tB(X)\tB(Y)\r\n"
            "1\t10\t7\t-2\r\n"
            "2\tNull\t\t\r\n"
            "3\t0.5\t\t\r\n");

  // Loading appends: a fresh plot read twice holds every point twice, nulls kept.
  TgPlotComponent copy(nullptr);
  copy.AddChannel();
  copy.AddChannel();
  copy.LoadDataFromFile(Path("d.dat"));
  copy.LoadDataFromFile(Path("d.dat"));
  // Two reads give 3 + 3 points for A and 1 + 1 for B. Index 4 is the second copy of A's null
  // point, at 3 + 1, and its value reads as 0.
  ASSERT_EQ(Channel(copy, 0)->Count(), 6);
  ASSERT_EQ(Channel(copy, 1)->Count(), 2);
  EXPECT_TRUE(Channel(copy, 0)->GetNull(4));
  EXPECT_EQ(Channel(copy, 0)->GetY(4), 0);
  EXPECT_EQ(Channel(copy, 0)->GetY(5), 0.5);

  struct Case {
    const char* name;
    std::string file;
    std::vector<std::vector<std::pair<double, double>>> points;  // per channel
    std::string error;
  };
  // A first header cell of (X), in either case, means one X column shared by all channels; another
  // header means X and Y pairs. In the first case \n, \r and \r\n each end a line. The row
  // starting with 4 has an empty cell for A, so only B gains a point, (4, 5). The row starting
  // with 6 gives A a null, stored as 0, and has no cell for B.
  const Case cases[] = {
      {"shared X, lower case", "(x)\tA(Y)\tB(Y)\r\n1\t2\t3\n4\t\t5\r6\tnull\r\n",
       {{{1, 2}, {6, 0}}, {{1, 3}, {4, 5}}},
       "no error"},
      {"shared X, no X or no cells", "(X)\r\n\t1\t2\r\n5\r\n\r\n", {{}, {}}, "no error"},
      {"more pairs than channels", "h\r\n1\t2\t3\t4\t5\t6\r\n", {{{1, 2}}, {{3, 4}}}, "no error"},
      {"pair without X is left out", "h\r\n\t2\t3\t4\r\n", {{}, {{3, 4}}}, "no error"},
      {"trailing tab adds no cell", "h\r\n1\t2\t\r\n", {{{1, 2}}, {}}, "no error"},
      {"bad number", "h\r\n1\t2\r\n3\tz\r\n", {{{1, 2}}, {}},
       "Error Loading Data - 'z' is not a valid floating point value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TgPlotComponent target(nullptr);
    target.AddChannel();
    target.AddChannel();
    WriteFile(Path("case.dat"), c.file);
    // Rows read before a bad cell stay in the plot: the case with 'z' reports its error and still
    // holds the point (1, 2).
    EXPECT_EQ(MessageOf([&] { target.LoadDataFromFile(Path("case.dat")); }), c.error);
    for (int ch = 0; ch < 2; ++ch) {
      const auto& want = c.points[ch];
      // This must stop the test on a mismatch, because the loop below reads points by index up to
      // the wanted count.
      ASSERT_EQ(Channel(target, ch)->Count(), static_cast<int>(want.size())) << ch;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(Channel(target, ch)->GetX(static_cast<int>(i)), want[i].first);
        EXPECT_EQ(Channel(target, ch)->GetY(static_cast<int>(i)), want[i].second);
      }
    }
  }
  // Only the prefix is compared, so the wording that follows it is left open.
  EXPECT_EQ(MessageOf([&] { plot.LoadDataFromFile(Path("missing.dat")); })
                .rfind("Error Loading Data - ", 0),
            0u);
}

TEST_F(PlotFilesTest, DataFileFollowsTheLocalesSeparator) {
  pf::DefaultFormatSettings().decimal_separator = ",";
  TgPlotComponent plot(nullptr);
  plot.AddChannel();
  Channel(plot, 0)->SetTitleText("A");
  Channel(plot, 0)->AppendPoint(0.25, 1.5);
  plot.SaveDataToFile(Path("comma.dat"));
  EXPECT_EQ(ReadFile(Path("comma.dat")), "A(X)\tA(Y)\r\n0,25\t1,5\r\n");
  // Loading into the same plot appends, so index 0 is still the original point and index 1 is the
  // one read from the file.
  plot.LoadDataFromFile(Path("comma.dat"));
  EXPECT_EQ(Channel(plot, 0)->GetX(1), 0.25);
  EXPECT_EQ(Channel(plot, 0)->GetY(1), 1.5);
}

TEST_F(PlotFilesTest, FileNumbersAreTheRuntimesText) {
  // A number is written with the fewest digits from 15 up that read back, and read as the
  // runtime reads it, taking or refusing the same texts, in either separator.
  const double values[] = {0.1, 1.0 / 3, 100 * std::sin(1.0), 1e-7, 123456.789, -0.0,
                           9007199254740993.0, 0.30000000000000004, 1e300, 5e-324,
                           2.2250738585072014e-308, 1.7976931348623157e308, 1e15, 1e16};
  const char* const texts[] = {"1.5", "-2", "1e5", "1E+05", "2.5e-3", ".5", "5.", "+1",
                               "1.2.3", "1e", "-", "e5", "1,5", "0x10", "inf", "1e400",
                               "1e-400", "12345678901234567890123", "7 ", "--1", "1e+"};
  std::vector<double> all(std::begin(values), std::end(values));
  // A fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 random(45);
  for (int i = 0; i < 3000; ++i) {
    all.push_back(std::bit_cast<double>(random()));  // any exponent
    // Covers -1000 to 999.999 in steps of a thousandth, most of which have no exact binary form.
    all.push_back(static_cast<double>(random() % 2000000) * 0.001 - 1000);  // a time
    all.push_back(std::ldexp(static_cast<double>(random() % 1000000), -20));  // exact binary
  }
  for (const char* separator : {".", ","}) {
    pf::DefaultFormatSettings().decimal_separator = separator;
    for (const double v : all) {
      // Random bit patterns also produce infinities and NaNs, which are left out here.
      if (!std::isfinite(v)) continue;
      SCOPED_TRACE(::testing::Message() << separator << " " << v);
      std::string want;
      // Stops at the first precision whose text reads back to the same value. 0.1 does so at 15
      // digits, while 0.30000000000000004 needs 17, since fewer digits give 0.3. If 15 and 16 both
      // fail, the 17-digit text stays in want.
      for (int digits = 15; digits <= 17; ++digits) {
        want = pf::FloatToStrF(v, pf::ffGeneral, digits, 0);
        double back = 0;
        if (pf::TextToFloat(want, &back) && back == v) break;
      }
      EXPECT_EQ(PlotChannelFloatText(v), want);
      EXPECT_EQ(PlotChannelFloatValue(want), v);
    }
    for (const char* text : texts) {
      SCOPED_TRACE(::testing::Message() << separator << " " << text);
      double want = 0, got = 0;
      // The runtime's own conversion sets the expectation, including the error text, so nothing
      // here states which of the texts are valid under which separator.
      const std::string want_error = MessageOf([&] { want = pf::StrToFloat(text); });
      EXPECT_EQ(MessageOf([&] { got = PlotChannelFloatValue(text); }), want_error);
      if (want_error == "no error") {
        EXPECT_EQ(got, want);
      }
    }
  }
}

TEST_F(PlotFilesTest, LogWritesARowPerPointOfTheFirstChannel) {
  TgPlotComponent plot(nullptr);
  plot.AddChannel();
  plot.AddChannel();
  Channel(plot, 0)->SetTitleText("A");
  Channel(plot, 1)->SetTitleText("B");
  EXPECT_EQ(MessageOf([&] { plot.StartLogging(false); }), "Log File Name not Defined");
  const std::string log = Path("plot.log");
  // Gives the file old contents, so that the check after StartLogging(false) proves they were
  // dropped.
  WriteFile(log, "old contents\r\n");
  plot.SetLogFileName(log);
  plot.SetLogBufferSize(3);
  plot.StartLogging(false);
  EXPECT_TRUE(plot.LoggingActive());
  // The header is already in the file before any point arrives; it does not wait for the row
  // buffer.
  EXPECT_EQ(ReadFile(log), "(X)\tA(Y)\tB(Y)\r\n");
  EXPECT_EQ(MessageOf([&] { plot.StartLogging(false); }), "Logging Already Active");
  EXPECT_EQ(MessageOf([&] { plot.SetLogFileName(Path("other.log")); }),
            "Log File Name can not be changed while logging is active.");

  // The second channel gets its point first because a row is made when the first channel's point
  // arrives, and it takes the other channel's value at that moment. In the reverse order that
  // value would not be there yet.
  for (int i = 1; i <= 4; ++i) {
    Channel(plot, 1)->AppendPoint(i, -i);  // the second channel's points count no rows
    Channel(plot, 0)->AppendPoint(i, 10 * i);
  }
  // Three rows went out together; the fourth waits for the stop.
  EXPECT_EQ(ReadFile(log), "(X)\tA(Y)\tB(Y)\r\n1\t10\t-1\r\n2\t20\t-2\r\n3\t30\t-3\r\n");
  plot.StopLogging();
  EXPECT_EQ(ReadFile(log),
            "(X)\tA(Y)\tB(Y)\r\n1\t10\t-1\r\n2\t20\t-2\r\n3\t30\t-3\r\n4\t40\t-4\r\n");
  EXPECT_EQ(MessageOf([&] { plot.StopLogging(); }), "Logging not Active");

  // Appending keeps what is there; it needs the file to exist.
  plot.SetLogBufferSize(0);
  plot.StartLogging(true);
  Channel(plot, 0)->AppendPoint(5, 50);
  plot.StopLogging();
  // The last row is exactly seven bytes. The second channel has no fifth point, so its cell is
  // empty but its tab is still written.
  EXPECT_EQ(ReadFile(log).substr(ReadFile(log).size() - 7), "5\t50\t\r\n");
  plot.SetLogFileName(Path("absent.log"));
  // Removes a file that an earlier run may have left, since the next start must find none.
  std::remove(Path("absent.log").c_str());
  EXPECT_NE(MessageOf([&] { plot.StartLogging(true); }), "no error");
  EXPECT_FALSE(plot.LoggingActive());

  // The log's layout loads back as data.
  TgPlotComponent copy(nullptr);
  copy.AddChannel();
  copy.AddChannel();
  copy.LoadDataFromFile(log);
  // The (X) header selects the shared layout. The fifth row has an empty cell for the second
  // channel, which adds no point, hence 5 and 4.
  EXPECT_EQ(Channel(copy, 0)->Count(), 5);
  EXPECT_EQ(Channel(copy, 1)->Count(), 4);
}

TEST_F(PlotFilesTest, AnnotationFileReplacesTheAnnotations) {
  TgPlotComponent plot(nullptr);
  plot.AddAnnotation();
  plot.AddAnnotation();
  auto* second = static_cast<TgPlotAnnotation*>(plot.Object(TgPlotKind::kAnnotation, 1));
  // The text holds " = " itself, so reading it back works only if a line is split at its first
  // separator and the rest is kept whole.
  second->SetText("Peak = 3, m");
  second->SetX(12.5);
  plot.SaveAnnotationsToFile(Path("two.ann"));
  const std::string two = ReadFile(Path("two.ann"));
  ASSERT_EQ(two.rfind("AnnotationCount = 2\r\nAnnotation0.", 0), 0u) << two;
  EXPECT_NE(two.find("\r\nAnnotation1.Text = Peak = 3, m\r\n"), std::string::npos);
  EXPECT_EQ(two.find("File Type"), std::string::npos);

  // Whatever the plot held before is gone; the file's annotations come back in order.
  TgPlotComponent copy(nullptr);
  // Three annotations against the file's two: appending would leave five, and reusing the old ones
  // without removing the extra would leave three.
  for (int i = 0; i < 3; ++i) copy.AddAnnotation();
  copy.LoadAnnotationsFromFile(Path("two.ann"));
  ASSERT_EQ(copy.AnnotationCount(), 2);
  auto* read = static_cast<TgPlotAnnotation*>(copy.Object(TgPlotKind::kAnnotation, 1));
  EXPECT_EQ(read->Text(), "Peak = 3, m");
  EXPECT_EQ(read->X(), 12.5);
  copy.SaveAnnotationsToFile(Path("again.ann"));
  EXPECT_EQ(ReadFile(Path("again.ann")), two);
}

TEST_F(PlotFilesTest, LogFlushesEveryBufferOfRows) {
  // LogBufferSize below 2 writes each row at once, 10 writes ten at a time; a ring shorter
  // than the buffer flushes as it fills, so no row is overwritten before it is written.
  struct Case {
    // flush_every is the number of points after which the file is expected to grow. With a buffer
    // of 10 and a ring of 4 it is 4, the smaller of the two.
    int32_t buffer, ring, flush_every;
  };
  for (const Case c : {Case{0, 0, 1}, Case{1, 0, 1}, Case{10, 0, 10}, Case{10, 4, 4}}) {
    SCOPED_TRACE(::testing::Message() << "buffer " << c.buffer << " ring " << c.ring);
    TgPlotComponent plot(nullptr);
    plot.AddChannel();
    Channel(plot, 0)->SetTitleText("A");
    Channel(plot, 0)->SetRingBufferSize(c.ring);
    const std::string log = Path("buffered.log");
    plot.SetLogFileName(log);
    plot.SetLogBufferSize(c.buffer);
    plot.StartLogging(false);
    std::string all = "(X)\tA(Y)\r\n";
    std::string written = all;
    // 23 is a multiple of neither 10 nor 4, so both buffered settings end with three rows pending,
    // which only StopLogging writes.
    for (int k = 1; k <= 23; ++k) {
      Channel(plot, 0)->AppendPoint(k, -k);
      all += std::to_string(k) + "\t" + std::to_string(-k) + "\r\n";
      // all holds each row so far, and written holds what should be on disk. The file is checked
      // after every point, so an early flush is caught as well as a late one.
      if (k % c.flush_every == 0) written = all;
      ASSERT_EQ(ReadFile(log), written) << k;
    }
    plot.StopLogging();
    EXPECT_EQ(ReadFile(log), all);
  }
}

TEST_F(PlotFilesTest, EmptyAnnotationFile) {
  TgPlotComponent plot(nullptr);
  plot.SaveAnnotationsToFile(Path("a.ann"));
  EXPECT_EQ(ReadFile(Path("a.ann")), "AnnotationCount = 0\r\n");
  plot.LoadAnnotationsFromFile(Path("a.ann"));
  EXPECT_EQ(plot.AnnotationCount(), 0);
  // A count far beyond what so short a file allows is refused by name, just as in a configuration.
  WriteFile(Path("bad.ann"), "AnnotationCount = 99999\r\n");
  EXPECT_EQ(MessageOf([&] { plot.LoadAnnotationsFromFile(Path("bad.ann")); }),
            "Error Loading Annotations - '99999' is not a valid AnnotationCount");
}

// Runs body in a child process under an address-space limit of `extra` bytes above what
// the process maps now; the child's exit status (a signal gives 128 + its number).
template <class Body>
int InChildUnderAddressLimit(size_t extra, Body body) {
  // The limit is set in a child because it would otherwise hold for the rest of the test process.
  const pid_t child = ::fork();
  if (child == 0) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      // The first number in statm is the total mapped size in pages. It is turned into bytes
      // below, so that extra counts from what the child already has mapped.
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{now + extra, now + extra};
    // 90 means the limit could not be set and differs from the codes the bodies return. Leaving
    // through _exit skips the exit handlers and does not flush stdio buffers copied from the
    // parent.
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  // -1 stands for a fork or wait that failed. A child killed by signal 9 would give 128 + 9 = 137.
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A small configuration asking for rings as large as each kind allows reserves nothing up
// front: it loads under an address-space limit far below what the rings would take, and a
// ring's storage follows its points.
TEST_F(PlotFilesTest, HugeRingsCostNothingUntilFilled) {
  {
    TgPlotComponent plot(nullptr);
    for (int c = 0; c < 8; ++c) {
      TgPlotChannelCustom* channel = Channel(plot, plot.AddChannel());
      channel->SetRingBufferSize(channel->MaxDataPoints());  // 2 GB each
      EXPECT_EQ(channel->MemorySize(), 0);
    }
    plot.SavePropertiesToFile(Path("rings.cfg"));
  }
  const std::string path = Path("rings.cfg");
  // 256 MB is allowed, while eight rings of 2 GB would need 16 GB. The body's codes tell the
  // failures apart: 2 for a load that threw, 3 for the channel count, 4 for the ring size and 5
  // for too much storage.
  const int status = InChildUnderAddressLimit(size_t{256} << 20, [&] {
    TgPlotComponent plot(nullptr);
    try {
      plot.LoadPropertiesFromFile(path);
    } catch (const pf::Exception&) {
      return 2;
    }
    if (plot.ChannelCount() != 8) return 3;
    TgPlotChannelCustom* channel = Channel(plot, 1);
    if (channel->RingBufferSize() != channel->MaxDataPoints()) return 4;
    for (int i = 0; i < 1000; ++i) channel->AppendPoint(i, i);
    // Room for 2000 points after adding 1000 leaves space for storage that grows by doubling.
    if (channel->MemorySize() > int64_t{channel->DataPointSize()} * 2000) return 5;
    return 0;
  });
  EXPECT_EQ(status, 0);

  // A ring fills its storage up to its size, then overwrites its oldest points.
  TgPlotComponent plot(nullptr);
  TgPlotChannelCustom* channel = Channel(plot, plot.AddChannel());
  channel->SetRingBufferSize(100);
  for (int i = 0; i < 250; ++i) channel->AppendPoint(i, i);
  EXPECT_EQ(channel->Count(), 100);
  EXPECT_EQ(channel->Capacity(), 100);
  // Index 0 is the oldest point still held. Of 250 points, 0 to 149 were overwritten, so the ring
  // runs from 150 to 249.
  EXPECT_EQ(channel->GetPoint(0).X, 150);
  EXPECT_EQ(channel->GetPoint(99).X, 249);
}

// A data line is split only as far as the channels read it: a line of millions of cells
// costs no more memory than its text.
TEST_F(PlotFilesTest, DataLineIsSplitOnlyAsFarAsRead) {
  std::string text =
      "(X)\tA\tB\r\n1\t2\t3" + std::string(size_t{4} << 20, '\t') + "\r\n2\t4\t6\r\n";
  WriteFile(Path("wide.txt"), text);
  text.clear();
  // clear alone keeps the string's capacity; this asks for the memory to be given back before the
  // child is forked.
  text.shrink_to_fit();
  const std::string path = Path("wide.txt");
  const int status = InChildUnderAddressLimit(size_t{4} << 20, [] { return 0; });
  ASSERT_EQ(status, 0);  // the limit works in a child at all
  // The file's text (4 MB) and its copies fit; four million cells (64 MB) would not.
  const int loaded = InChildUnderAddressLimit(size_t{48} << 20, [&] {
    TgPlotComponent plot(nullptr);
    plot.AddChannel();
    plot.AddChannel();
    try {
      plot.LoadDataFromFile(path);
    } catch (const pf::Exception&) {
      return 2;
    }
    // A second point with Y equal to 6 shows that the line after the very wide one is still read
    // in full.
    if (Channel(plot, 0)->Count() != 2 || Channel(plot, 1)->GetPoint(1).Y != 6) return 3;
    return 0;
  });
  EXPECT_EQ(loaded, 0);
}

}  // namespace
}  // namespace brindle
