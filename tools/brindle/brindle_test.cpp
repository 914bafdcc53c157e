// The program's headless runs: its lines, pictures, script additions and exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/temp_file.h"
#include "tools/brindle/brindle_run.h"
#include "tools/png-io/png_io.h"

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

plenar::tools::PngImage ReadImage(const std::string& path) {
  plenar::tools::PngImage image;
  std::string error;
  EXPECT_TRUE(plenar::tools::ReadPng(path, &image, &error)) << error;
  return image;
}

std::string GoldenPath(const std::string& name) { return std::string(KVX_APP_GOLDEN) + "/" + name; }

// The picture a run wrote equals desktop/app's golden of that name (KVX_UPDATE_GOLDENS=1
// writes the goldens).
void ExpectGolden(const fs::path& made, const std::string& name) {
  SCOPED_TRACE(name);
  if (std::getenv("KVX_UPDATE_GOLDENS"))
    fs::copy_file(made, GoldenPath(name), fs::copy_options::overwrite_existing);
  const plenar::tools::PngImage image = ReadImage(made.string());
  const plenar::tools::PngImage golden = ReadImage(GoldenPath(name));
  EXPECT_EQ(image.width, golden.width);
  EXPECT_EQ(image.height, golden.height);
  EXPECT_TRUE(image.samples == golden.samples) << made << " differs from " << GoldenPath(name);
}

// Rows [top, bottom) and columns [left, right) of an RGB picture.
std::vector<uint8_t> Crop(const plenar::tools::PngImage& image, uint32_t left, uint32_t top,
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
    plenar::tools::PngImage image;
    std::string error;
    ASSERT_TRUE(plenar::tools::ReadPng((dir_ / name).string(), &image, &error)) << error;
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
  plenar::tools::PngImage image;
  std::string error;
  ASSERT_TRUE(plenar::tools::ReadPng((dir_ / "brindle-00000500.png").string(), &image, &error))
      << error;
  EXPECT_NE(r.lines[0].find(" " + std::to_string(image.width) + "x" + std::to_string(image.height)),
            std::string::npos);
}

// On the display the toolkit shows the picture the headless run draws: the panel's title
// band (frame, title text, engraved line) read back from the screen equals the golden's.
TEST_F(BrindleTest, WindowShowsTheHeadlessTitleBand) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  const Result r = Run({"--seconds", "3", "--png-at", "2", "--out", dir_.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const plenar::tools::PngImage shown = ReadImage((dir_ / "brindle-00002000.png").string());
  const plenar::tools::PngImage golden = ReadImage(GoldenPath("brindle-00000000.png"));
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

}  // namespace
}  // namespace brindle::tool
