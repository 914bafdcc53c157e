// xtra-host --window on the display the test runs under: the stage window shows the sprite.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/temp_file.h"
#include "platform/xtra_host/test_png.h"

namespace platform::xtra_host {
namespace {

// Runs the real program in a child process and is skipped, not failed, where there is no display.
TEST(XtraHostWindowTest, TheStageWindowShowsTheSprite) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const std::string dir = base::TempDirectory();
  const std::string script = dir + "/window.txt", png = dir + "/window.png";
  // At 50 frames a second a frame lasts 20 ms, so run 120 gives the window six frames before the
  // picture is taken.
  std::ofstream(script) << "load " XTRA_HOST_TEST_XTRA "\nmember m TestAsset\n"
                           "sprite s m 10 20 30 15\nplay\nrun 120\npng " << png << "\n";
  // Folding the error stream into the pipe puts the program's messages into the text shown when a
  // check fails.
  const std::string command = std::string(XTRA_HOST_PROGRAM) +
                              " --window --size 100x80 --fps 50 " + script + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // Waits for the program to end and returns its wait status, from which the exit code is
  // extracted.
  const int status = pclose(pipe);
  ASSERT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("png " + png + " 100x80\nalive 0\n"), std::string::npos) << output;

  platform::base::PngImage image;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng(png, &image, &error)) << error;
  const auto rgb = [&](uint32_t x, uint32_t y) { return PngPixel(image, x, y); };
  // The sprite covers columns 10 to 39 and rows 20 to 34; these are its first and last pixels, and
  // the two after them lie just outside.
  EXPECT_EQ(rgb(10, 20), 0xFF0000u);
  EXPECT_EQ(rgb(39, 34), 0xFF0000u);
  EXPECT_EQ(rgb(40, 34), 0xFFFFFFu);
  EXPECT_EQ(rgb(9, 20), 0xFFFFFFu);
}

}  // namespace
}  // namespace platform::xtra_host
