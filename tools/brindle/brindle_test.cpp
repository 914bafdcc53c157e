// The program's headless runs: its lines, pictures, script additions and exit codes; OPC
// bindings end to end against the simulation server in process and as programs.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/png_io.h"
#include "platform/base/temp_file.h"
#include "platform/settings/registry.h"
#include "tools/brindle/brindle_run.h"
#include "tools/formdraw/script.h"

namespace brindle::tool {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

class BrindleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(platform::base::TempDirectory()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  Result Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    Result r;
    r.status = RunBrindle(args, out, err);
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) r.lines.push_back(line);
    r.err = err.str();
    return r;
  }
  static std::vector<std::string> Starting(const Result& r, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : r.lines)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  fs::path dir_;
};

platform::base::PngImage ReadImage(const std::string& path) {
  platform::base::PngImage image;
  std::string error;
  EXPECT_TRUE(platform::base::ReadPng(path, &image, &error)) << error;
  return image;
}

std::string GoldenPath(const std::string& name) { return std::string(KVX_APP_GOLDEN) + "/" + name; }

// The picture a run wrote equals desktop/app's golden of that name (KVX_UPDATE_GOLDENS=1
// writes the goldens).
void ExpectGolden(const fs::path& made, const std::string& name) {
  SCOPED_TRACE(name);
  if (std::getenv("KVX_UPDATE_GOLDENS"))
    fs::copy_file(made, GoldenPath(name), fs::copy_options::overwrite_existing);
  const platform::base::PngImage image = ReadImage(made.string());
  const platform::base::PngImage golden = ReadImage(GoldenPath(name));
  EXPECT_EQ(image.width, golden.width);
  EXPECT_EQ(image.height, golden.height);
  EXPECT_TRUE(image.samples == golden.samples) << made << " differs from " << GoldenPath(name);
}

// Rows [top, bottom) and columns [left, right) of an RGB picture.
std::vector<uint8_t> Crop(const platform::base::PngImage& image, uint32_t left, uint32_t top,
                          uint32_t right, uint32_t bottom) {
  std::vector<uint8_t> out;
  if (image.width < right || image.height < bottom) return out;
  for (uint32_t y = top; y < bottom; ++y) {
    const auto row = image.samples.begin() + (static_cast<size_t>(y) * image.width + left) * 3;
    out.insert(out.end(), row, row + (right - left) * 3);
  }
  return out;
}

TEST_F(BrindleTest, BadArgumentsAndInputsRunNothing) {
  const std::string good_script = File("good.txt", "wait 10\n");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case kCases[] = {
      {{"--headless", "--bogus"}, "unknown option --bogus"},
      {{"--headless", "--seconds", "ten"}, "bad --seconds ten"},
      {{"--headless", "--seconds", "-1"}, "bad --seconds -1"},
      {{"--headless", "--png-at", "1,x"}, "bad --png-at time x"},
      {{"--headless", "--trace", "0"}, "bad --trace 0"},
      {{"--headless", "--script"}, "--script needs a value"},
      {{"--headless", "--opc-server", "remote"}, "bad --opc-server remote"},
      {{"--headless", "--opc-log", "x.log"}, "--opc-log needs --opc-sim"},
      {{"--headless", "--script", (dir_ / "missing.txt").string()}, "cannot be read"},
      {{"--headless", "--script", File("s1.txt", "wait 10\nbogus 1\n")},
       ":2: unknown command bogus"},
      {{"--headless", "--script", File("s2.txt", "get gNothing.Position\n")},
       ":1: unknown name gNothing"},
      {{"--headless", "--script", File("s3.txt", "get gTank1.NoSuch\n")},
       ":1: gTank1 has no property NoSuch"},
      {{"--headless", "--script", File("s4.txt", "set gTank1.Position\n")},
       ":1: set needs 2 arguments"},
      {{"--headless", "--script", File("s5.txt", "click gNothing\n")}, ":1: unknown name gNothing"},
      {{"--headless", "--opc", File("b1.txt", "gTank1 Position Local\n")}, "line 1: expected NAME"},
      {{"--headless", "--opc", File("b2.txt", "# ok\ngTank1 Position L S I 100 x\n")},
       "line 2: unexpected x"},
      {{"--headless", "--opc", File("b3.txt", "Label1 Caption L S I\n")},
       "Label1 is not an instrument"},
      {{"--headless", "--opc-sim", File("t1.txt", "item L r8 1\n10 value Nope 2\n")}, "line 2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.says);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.lines.empty()) << r.lines[0];
  }
  EXPECT_EQ(Run({"--headless", "--seconds", "0", "--script", good_script}).status, 0);
}

// Numbers on the command lines are read with a point before the fraction whatever the
// user's locale, and all of their text is used.
TEST_F(BrindleTest, CommandLineNumbersReadTheSameUnderEveryLocale) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
  const Result r = Run({"--headless", "--seconds", "0.05", "--png-at", "0.02",
                        "--out", dir_.string()});
  const Result comma = Run({"--headless", "--seconds", "0,05"});
  const Result trailing = Run({"--headless", "--seconds", "1.5s"});
  struct Case {
    const char* text;
    bool ok;
    double seconds;
  };
  const Case cases[] = {{"1.5", true, 1.5}, {"0", true, 0}, {"1,5", false, 0},
                        {"1.5s", false, 0}, {"", false, 0},  {"nan", false, 0},
                        {"3601", false, 0}};
  std::vector<std::string> wrong;
  for (const Case& c : cases) {
    double seconds = -1;
    const bool ok = formdraw::ParseSeconds(c.text, &seconds);
    if (ok != c.ok || (ok && seconds != c.seconds)) wrong.push_back(c.text);
  }
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Starting(r, "end ").size(), 1u);
  EXPECT_EQ(Starting(r, "end 50 ").size(), 1u) << ::testing::PrintToString(Starting(r, "end "));
  EXPECT_TRUE(fs::exists(dir_ / "brindle-00000020.png"));
  EXPECT_EQ(comma.status, 1);
  EXPECT_NE(comma.err.find("bad --seconds 0,05"), std::string::npos) << comma.err;
  EXPECT_EQ(trailing.status, 1);
  EXPECT_TRUE(wrong.empty()) << "formdraw --seconds: " << ::testing::PrintToString(wrong);
}

TEST_F(BrindleTest, HeadlessRunTracesWritesPicturesAndCountsTicks) {
  const Result r = Run({"--headless", "--seconds", "2", "--trace", "500", "--png-at", "0,1",
                        "--out", dir_.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.lines.size(), 8u);
  EXPECT_EQ(r.lines[0].rfind("start \"PID\xE6\xB0\xB4", 0), 0u) << r.lines[0];
  const std::vector<std::string> states = Starting(r, "state ");
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0].rfind("state 500 level=", 0), 0u) << states[0];
  EXPECT_NE(states[0].find(" setpoint=2500 "), std::string::npos) << states[0];
  // Set point below the level: the controller closes the inflow a unit each 100 ms at
  // first, and the level falls.
  EXPECT_NE(states[0].find(" in=45 out=50 "), std::string::npos) << states[0];
  EXPECT_EQ(states[3].rfind("state 2000 level=2984.", 0), 0u) << states[3];
  EXPECT_NE(states[3].find(" error=\"-484."), std::string::npos) << states[3];
  EXPECT_EQ(Starting(r, "png "),
            (std::vector<std::string>{"png 0 " + (dir_ / "brindle-00000000.png").string(),
                                      "png 1000 " + (dir_ / "brindle-00001000.png").string()}));
  EXPECT_EQ(r.lines.back(),
            "end 2000 posted=20,2000,20,0 handled=20,2000,20,0 exceptions=0 points=0,0,0,0");
  for (const char* name : {"brindle-00000000.png", "brindle-00001000.png"}) {
    platform::base::PngImage image;
    std::string error;
    ASSERT_TRUE(platform::base::ReadPng((dir_ / name).string(), &image, &error)) << error;
    const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
    EXPECT_NE(r.lines[0].find(" " + size), std::string::npos) << r.lines[0];
  }
}

// A minute: every tick of the four slots posted and handled, one state line a second.
TEST_F(BrindleTest, MinuteOfTicksAllPostedAndHandled) {
  const Result r = Run({"--headless", "--seconds", "60", "--png-at", "0,60", "--trace", "1000",
                        "--out", dir_.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Starting(r, "start ").size(), 1u);
  const std::vector<std::string> states = Starting(r, "state ");
  ASSERT_EQ(states.size(), 60u);
  EXPECT_EQ(states[59].rfind("state 60000 ", 0), 0u);
  EXPECT_EQ(Starting(r, "png ").size(), 2u);
  EXPECT_EQ(r.lines.back(),
            "end 60000 posted=600,60000,600,12 handled=600,60000,600,12 "
            "exceptions=0 points=12,12,12,12");
  // The form as read, and after a minute of the loop: level, valves, pipes and displays
  // moved, the error edit and the plots filled.
  for (const char* name : {"brindle-00000000.png", "brindle-00060000.png"})
    ExpectGolden(dir_ / name, name);
}

TEST_F(BrindleTest, ScriptSetsGetsTellsExceptionsOnceAndCloses) {
  const std::string script = File("run.txt",
                                  "get gSliderTank.Position\n"
                                  "set QmxExtSpinEditI.Text \"0\"\n"
                                  "wait 250\n"
                                  "set QmxExtSpinEditI.Text 0.5\n"
                                  "wait 100\n"
                                  "get gSliderIn.Position\n"
                                  "png shot.png\n"
                                  "close\n"
                                  "get gSliderIn.Position\n");
  const Result r = Run({"--headless", "--script", script, "--out", dir_.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> want = {
      "get 0 gSliderTank.Position = 2500",
      "exception 100 EZeroDivide \"Floating point division by zero\"",
      "get 350 gSliderIn.Position = 47",
      "png 350 " + (dir_ / "shot.png").string(),
      "end 350 posted=3,350,3,0 handled=3,350,3,0 exceptions=1 points=0,0,0,0",
  };
  EXPECT_EQ(std::vector<std::string>(r.lines.begin() + 1, r.lines.end()), want);
}

TEST_F(BrindleTest, LinesAfterTheEndDoNotRun) {
  const std::string script = File("long.txt", "wait 5000\nget gTank1.Position\n");
  const Result r = Run({"--headless", "--seconds", "1", "--script", script});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[1].rfind("end 1000 ", 0), 0u) << r.lines[1];
}

TEST_F(BrindleTest, PictureThatCannotBeWrittenEndsWithFour) {
  const Result r = Run({"--headless", "--seconds", "0.01", "--png-at", "0", "--out",
                        (dir_ / "no" / "such").string()});
  EXPECT_EQ(r.status, 4);
  EXPECT_TRUE(Starting(r, "png ").empty());
  EXPECT_EQ(r.lines.back().rfind("end 10 ", 0), 0u);
}

// With a display (the gui run under Xvfb): real time in a window, the picture read back.
TEST_F(BrindleTest, WindowRunsForItsSecondsAndReadsBackThePicture) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  const Result r =
      Run({"--seconds", "1", "--png-at", "0.5", "--trace", "250", "--out", dir_.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Starting(r, "state ").size(), 4u);
  EXPECT_EQ(Starting(r, "png "),
            std::vector<std::string>{"png 500 " + (dir_ / "brindle-00000500.png").string()});
  EXPECT_EQ(r.lines.back().rfind("end 1000 posted=", 0), 0u) << r.lines.back();
  platform::base::PngImage image;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng((dir_ / "brindle-00000500.png").string(), &image, &error))
      << error;
  EXPECT_NE(r.lines[0].find(" " + std::to_string(image.width) + "x" + std::to_string(image.height)),
            std::string::npos);
}

// On the display the toolkit shows the picture the headless run draws: the panel's title
// band (frame, title text, engraved line) read back from the screen equals the golden's.
// Without --seconds a window runs until its form is closed, and closing it ends the run.
TEST_F(BrindleTest, WindowRunsUntilItsFormIsClosed) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  const std::string script = File("close.txt", "wait 10500\nclose\nwait 100\n");
  const Result r = Run({"--script", script});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back().rfind("end 10500 ", 0), 0u) << r.lines.back();
}

TEST_F(BrindleTest, WindowShowsTheHeadlessTitleBand) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  const Result r = Run({"--seconds", "3", "--png-at", "2", "--out", dir_.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const platform::base::PngImage shown = ReadImage((dir_ / "brindle-00002000.png").string());
  const platform::base::PngImage golden = ReadImage(GoldenPath("brindle-00000000.png"));
  // gPanel1 spans x 8 to 329; its title and line lie above the first pipe at y 47.
  const std::vector<uint8_t> band = Crop(golden, 8, 8, 329, 38);
  ASSERT_FALSE(band.empty());
  EXPECT_TRUE(Crop(shown, 8, 8, 329, 38) == band);
}

TEST_F(BrindleTest, WindowNeedsADisplay) {
  if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr)
    GTEST_SKIP() << "a display is there";
  const Result r = Run({"--seconds", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no display"), std::string::npos);
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The opc-sim programs still running whose command line names the folder.
std::vector<std::string> ProgramsLeft(const fs::path& dir) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = ReadText(entry.path() / "cmdline");
    if (command.find("opc-sim") != std::string::npos &&
        command.find(dir.string() + "/") != std::string::npos)
      left.push_back(pid);
  }
  return left;
}

// Where each run of the servers goes: in this process, or as opc-sim programs (on the
// wall clock, so these runs are kept to a second or so); DA 2.0 or DA 1.0 only.
struct Servers {
  bool program;
  bool da10;
};

std::string ServersName(const ::testing::TestParamInfo<Servers>& info) {
  return std::string(info.param.program ? "Program" : "InProcess") +
         (info.param.da10 ? "Da10" : "Da20");
}

class BrindleOpcTest : public BrindleTest, public ::testing::WithParamInterface<Servers> {
 protected:
  const char* ProgId() const { return GetParam().da10 ? "Brindle.OpcSim10.1" : "Brindle.OpcSim.1"; }
  std::string LogPath() const { return (dir_ / "server.log").string(); }
  // A headless run with the bindings (lines of NAME PROPERTY ITEM [RATE] [autoerror], on
  // this test's server), the timeline, the script and the server's log.
  Result RunBound(const std::string& bindings, const std::string& timeline,
                  const std::string& script, const std::string& seconds = "1") {
    std::string lines;
    std::istringstream in(bindings);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string name, property, rest;
      words >> name >> property;
      std::getline(words, rest);
      lines += name + " " + property + " Local " + ProgId() + rest + "\n";
    }
    return Run({"--headless", "--seconds", seconds, "--opc", File("bindings.txt", lines),
                "--opc-sim", File("timeline.txt", timeline), "--opc-server",
                GetParam().program ? "process" : "inproc", "--opc-log", LogPath(), "--script",
                File("script.txt", script)});
  }
  // "VALUE Q" of each `data ITEM` line of the log, in order (Q a number; of DA 1.0 servers
  // the quality's upper bits, as far as the stream's items carry it).
  std::vector<std::string> Sent(const std::string& item) const {
    std::vector<std::string> out;
    std::istringstream lines(ReadText(LogPath()));
    const std::string key = " data " + item + " ";
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(key);
      if (at == std::string::npos) continue;
      const std::string rest = line.substr(at + key.size());
      const size_t blank = rest.rfind(' ');
      unsigned long quality = std::stoul(rest.substr(blank + 1), nullptr, 16);
      if (GetParam().da10) quality &= 0xC0;
      out.push_back(rest.substr(0, blank) + " " + std::to_string(quality));
    }
    return out;
  }
  // "VALUE Q" of each `opc T NAME INDEX` line, in order.
  static std::vector<std::string> Received(const Result& r, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& line : Starting(r, "opc ")) {
      std::istringstream words(line);
      std::string opc, t, n, index, value, quality;
      words >> opc >> t >> n >> index >> value >> quality;
      if (n == name && index == "0") out.push_back(value + " " + quality);
    }
    return out;
  }
  // No opc-sim of this test's timeline is left running.
  void ExpectNoProgramLeft() {
    EXPECT_TRUE(ProgramsLeft(dir_).empty());
    // The user's settings and socket folder are back.
    EXPECT_EQ(platform::settings::SetRegistry(nullptr), nullptr);
    EXPECT_EQ(std::getenv("KVX_OPC_SOCKETS"), nullptr);
  }
};

// Each value the server sends reaches the instrument once and in order, as its property
// and an `opc` line; a change of the property is written to the server, whose value then
// comes back. The timeline counts from the item's subscription. A program's values go
// through its socket on a machine that may be busy: the script gives each way seconds, a
// bound for a hang rather than a pace, then closes the form so the run ends there.
TEST_P(BrindleOpcTest, ValuesReachTheInstrumentAndWritesReachTheServer) {
  const Result r = RunBound("gSliderTank Position SetPoint 20\n",
                            "item SetPoint r8 2500\n"
                            "100 value SetPoint 3000\n"
                            "150 value SetPoint 3100\n"
                            "250 value SetPoint 3200 0xD8\n",
                            "wait 3000\n"
                            "get gSliderTank.Position\n"
                            "set gSliderTank.Position 2000\n"
                            "wait 3000\n"
                            "get gSliderTank.Position\n"
                            "close\n",
                            "10");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Starting(r, "get "),
            (std::vector<std::string>{"get 3000 gSliderTank.Position = 3200",
                                      "get 6000 gSliderTank.Position = 2000"}));
  EXPECT_TRUE(Starting(r, "exception ").empty()) << Starting(r, "exception ")[0];
  const std::string log = ReadText(LogPath());
  EXPECT_NE(log.find(" write SetPoint 2000 OK"), std::string::npos) << log;
  const std::vector<std::string> received = Received(r, "gSliderTank");
  EXPECT_EQ(received, Sent("SetPoint")) << log;
  ASSERT_GE(received.size(), 5u);
  EXPECT_EQ(received.front(), "2500 192");
  EXPECT_EQ(received[3], GetParam().da10 ? "3200 192" : "3200 216");
  EXPECT_EQ(received.back().substr(0, 5), "2000 ");
  if (GetParam().program) ExpectNoProgramLeft();
}

// The server's faults as the instruments meet them; each run ends on time. A program's
// time runs a little ahead of the paced clock (it starts as the item subscribes), so its
// events are spaced a few hundred milliseconds from what the script does.
TEST_P(BrindleOpcTest, ServerFaults) {
  struct Case {
    const char* name;
    const char* bindings;
    const char* timeline;
    const char* script;
    // Among the output, in this order; "*" stands for the time of an `opc` line.
    std::vector<std::string> lines;
    std::vector<std::string> program_lines;  // instead, with the programs (when given)
    const char* logged;
  };
  const Case kCases[] = {
      {"disconnect: writes fail at once, connect brings the value back",
       "gSliderTank Position SetPoint 20",
       "item SetPoint r8 2500\n100 value SetPoint 3000\n300 disconnect\n",
       "wait 500\nset gSliderTank.Position 2000\nconnect gSliderTank\nwait 200\n"
       "get gSliderTank.Position\n",
       {"exception 500 Exception \"Data Write Failure\"", "opc * gSliderTank 0 3000 192",
        "get 700 gSliderTank.Position = 3000"},
       // A program started again begins its timeline anew.
       {"exception 500 Exception \"Data Write Failure\"", "opc * gSliderTank 0 2500 192"},
       " disconnect"},
      {"shutdown: the group is gone until connect",
       "gSliderTank Position SetPoint 20",
       "item SetPoint r8 2500\n300 shutdown \"maintenance\"\n400 value SetPoint 3000\n",
       "wait 600\nset gSliderTank.Position 2000\nconnect gSliderTank\nwait 200\n"
       "get gSliderTank.Position\n",
       {"exception 600 Exception \"Data Write Failure - Not Connected to Group\"",
        "get 800 gSliderTank.Position = 3000"},
       {},
       " shutdown"},
      {"bad quality: the property is kept and the error raised",
       "gAnalogDisplayOut Value Flow 20 autoerror",
       "item Flow r8 50\n100 value Flow 60\n300 quality Flow 0x00\n800 value Flow 70 0xC0\n",
       "wait 500\nget gAnalogDisplayOut.Value\nget gAnalogDisplayOut.ErrorActive\nwait 450\n"
       "get gAnalogDisplayOut.Value\nget gAnalogDisplayOut.ErrorActive\n",
       {"opc * gAnalogDisplayOut 0 60 0", "get 500 gAnalogDisplayOut.Value = 60",
        "get 500 gAnalogDisplayOut.ErrorActive = 1", "get 950 gAnalogDisplayOut.Value = 70",
        "get 950 gAnalogDisplayOut.ErrorActive = 0"},
       {},
       " data Flow 60 0x0"},
      {"a refused item: connect raises",
       "gSliderTank Position SetPoint 20", "item SetPoint r8 2500\n0 refuse SetPoint on\n",
       "wait 100\nconnect gSliderTank\nwait 10\n",
       // The form's own connect failed quietly: the one exception is connect's.
       {"exception 100 Exception \"Failed to Add Item\"",
        "end 1000 posted=10,1000,10,0 handled=10,1000,10,0 exceptions=1 points=0,0,0,0"},
       {},
       " item SetPoint 0xC0040007"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result r = RunBound(std::string(c.bindings) + "\n", c.timeline, c.script);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string>& want =
        GetParam().program && !c.program_lines.empty() ? c.program_lines : c.lines;
    const auto matches = [](const std::string& line, const std::string& pattern) {
      const size_t star = pattern.find('*');
      if (star == std::string::npos) return line == pattern;
      const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
      return line.size() >= head.size() + tail.size() && line.rfind(head, 0) == 0 &&
             line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    size_t at = 0;
    for (const std::string& line : r.lines)
      if (at < want.size() && matches(line, want[at])) ++at;
    EXPECT_EQ(at, want.size()) << "missing " << (at < want.size() ? want[at] : "")
                               << " in\n" << ::testing::PrintToString(r.lines);
    EXPECT_NE(ReadText(LogPath()).find(c.logged), std::string::npos) << ReadText(LogPath());
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back().rfind("end 1000 ", 0), 0u) << r.lines.back();
    if (GetParam().program) ExpectNoProgramLeft();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, BrindleOpcTest,
                         ::testing::Values(Servers{false, false}, Servers{false, true},
                                           Servers{true, false}, Servers{true, true}),
                         ServersName);

// Runs that fail, before or after their programs started, still end them and give the
// user's settings back.
TEST_F(BrindleTest, FailedRunsEndTheirServerPrograms) {
  const std::string timeline = File("t.txt", "item SetPoint r8 1\n");
  const std::string good = "gSliderTank Position Local Brindle.OpcSim.1 SetPoint\n";
  struct Case {
    std::string bindings;
    std::vector<std::string> more;
    int status;
  };
  const Case kCases[] = {
      {good + "Label1 Caption Local Brindle.OpcSim.1 SetPoint\n", {}, 1},
      {good, {"--png-at", "0.05", "--out", (dir_ / "no" / "such").string()}, 4},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args{"--headless", "--seconds", "0.1", "--opc",
                                  File("b.txt", c.bindings), "--opc-sim", timeline,
                                  "--opc-server", "process"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(ProgramsLeft(dir_).empty());
    EXPECT_EQ(platform::settings::SetRegistry(nullptr), nullptr);
    EXPECT_EQ(std::getenv("KVX_OPC_SOCKETS"), nullptr);
    if (c.status == 4) {
      // The item had connected: its program was started and is gone again.
      EXPECT_EQ(r.lines.size(), 3u);
      EXPECT_EQ(r.lines[1].rfind("opc ", 0), 0u) << r.lines[1];
      EXPECT_NE(r.lines[1].find(" gSliderTank 0 1 192"), std::string::npos) << r.lines[1];
    }
  }
}

}  // namespace
}  // namespace brindle::tool
