// libvidarro.so in `xtra-host --window` on a display: direct to stage, the frame shows in the
// video's window on the stage, and hiding the sprite hides it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/png_io.h"
#include "platform/base/temp_file.h"
#include "testing/video/test_video.h"
#include "xtras/common/xtra_host_runner.h"

namespace vidarro {
namespace {

using xtras::testing::Has;
using xtras::testing::RunResult;
using xtras::testing::RunScript;

// The RGB of the stage's pixel (x, y) in the PNG.
uint32_t Pixel(const platform::base::PngImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.samples[(y * image.width + x) * image.Channels()];
  return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

// The test video without sound as an mp4 at path: "" or the error.
std::string WriteClip(const std::string& path) {
  plenar::tools::TestVideo video;
  video.format = "mp4";
  video.audio_hz = 0;
  return plenar::tools::WriteTestVideo(video, path);
}

TEST(VidarroXtraHostWindowTest, FrameShowsInTheVideoWindowUntilHidden) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const std::string clip = platform::base::CreateTempFile("vxw") + ".mp4";
  ASSERT_EQ(WriteClip(clip), "");
  const std::string png = platform::base::CreateTempFile("vxw");
  const RunResult run = RunScript("load libvidarro.so\n"
                                  "member v mvvidarro\n"
                                  "set v filename \"" + clip + "\"\n"
                                  "call v scanfile\n"
                                  "set v DTS 1\n"
                                  "sprite s v\n"
                                  "frame\n"
                                  "call s seek 2040\n"
                                  "frame\n"
                                  "run 200\n"
                                  "png " + png + ".shown\n"
                                  "set s visible 0\n"
                                  "frame\n"
                                  "run 200\n"
                                  "png " + png + ".hidden\n",
                                  {"--window", "--timeout", "60"});
  std::remove(clip.c_str());
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Has(run, "alive 0")) << run.text;
  // The 320 x 240 video sits centred on the 640 x 480 stage, which is white around it.
  platform::base::PngImage shown, hidden;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng(png + ".shown", &shown, &error)) << error;
  ASSERT_TRUE(platform::base::ReadPng(png + ".hidden", &hidden, &error)) << error;
  std::remove((png + ".shown").c_str());
  std::remove((png + ".hidden").c_str());
  EXPECT_EQ(Pixel(shown, 100, 100), 0xFFFFFFu);
  int coloured = 0;
  for (uint32_t x = 170; x < 470; x += 20)
    if (Pixel(shown, x, 150) != 0xFFFFFFu) ++coloured;
  EXPECT_GT(coloured, 10);
  for (uint32_t x = 170; x < 470; x += 20) EXPECT_EQ(Pixel(hidden, x, 150), 0xFFFFFFu) << x;
}

// What the window shows is what the stage shows off screen: the paused frame and the
// control strip under it, direct to stage or not.
TEST(VidarroXtraHostWindowTest, WindowShowsWhatTheStageShowsOffScreen) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const std::string clip = platform::base::CreateTempFile("vxw") + ".mp4";
  ASSERT_EQ(WriteClip(clip), "");
  for (const char* dts : {"0", "1"}) {
    SCOPED_TRACE(std::string("DTS ") + dts);
    const std::string png = platform::base::CreateTempFile("vxw");
    const std::string script = std::string("load libvidarro.so\n"
                                           "member v mvvidarro\n"
                                           "set v filename \"") + clip + "\"\n"
                               "call v scanfile\n"
                               "set v DTS " + dts + "\n"
                               "set v toolbar 1\n"
                               "sprite s v\n"
                               "frame\n"
                               "call s seek 2040\n"
                               "frame\n"
                               "run 300\n"
                               "png " + png + "\n";
    const RunResult window = RunScript(script, {"--window", "--timeout", "60"});
    ASSERT_EQ(window.status, 0) << window.text;
    platform::base::PngImage shown, offscreen;
    std::string error;
    ASSERT_TRUE(platform::base::ReadPng(png, &shown, &error)) << error;
    const RunResult headless = RunScript(script, {"--timeout", "60"});
    ASSERT_EQ(headless.status, 0) << headless.text;
    ASSERT_TRUE(platform::base::ReadPng(png, &offscreen, &error)) << error;
    std::remove(png.c_str());
    ASSERT_EQ(shown.width, offscreen.width);
    ASSERT_EQ(shown.height, offscreen.height);
    size_t differ = 0;
    for (uint32_t y = 0; y < shown.height; ++y)
      for (uint32_t x = 0; x < shown.width; ++x) differ += Pixel(shown, x, y) != Pixel(offscreen, x, y);
    EXPECT_EQ(differ, 0u);
    // The strip's bar under the picture is drawn, not white.
    int strip = 0;
    for (uint32_t x = 170; x < 470; x += 20) strip += Pixel(shown, x, 366) != 0xFFFFFFu;
    EXPECT_GT(strip, 10);
  }
  std::remove(clip.c_str());
}

}  // namespace
}  // namespace vidarro
