// libvidarro.so in xtra-host, headless: the classes it lists and registers, and a script that
// links, scans and places an mp4 made at test time and seeks its sprite frame by frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/png_io.h"
#include "platform/base/temp_file.h"
#include "platform/net/testing/loopback_server.h"
#include "testing/video/test_video.h"
#include "xtras/common/xtra_host_runner.h"

namespace vidarro {
namespace {

using xtras::testing::Has;
using xtras::testing::RunArgs;
using xtras::testing::RunResult;
using xtras::testing::RunScript;

TEST(VidarroXtraHostTest, ListsAndRegistersByName) {
  const RunResult list = RunArgs({"list", "libvidarro.so"});
  ASSERT_EQ(list.status, 0) << list.text;
  ASSERT_EQ(list.out.size(), 9u) << list.text;
  EXPECT_EQ(list.out.back(), "terminator");

  const RunResult reg = RunArgs({"register", "libvidarro.so"});
  ASSERT_EQ(reg.status, 0) << reg.text;
  std::vector<std::string> keys;
  for (size_t i = 1; i + 1 < reg.out.size(); ++i)
    keys.push_back(reg.out[i].substr(0, reg.out[i].find(' ')));
  EXPECT_EQ(keys, (std::vector<std::string>{"symbolString", "displayNameString",
                                            "displayCategoryString", "actorType", "assetCaps",
                                            "Name", "FileCreator", "FileTypes", "MacScrapTypes",
                                            "FileExts"}));
}

// The sprite's part of the stage in a PNG.
std::vector<uint8_t> SpritePixels(const std::string& path,
                                  platform::base::PngImage* kept = nullptr) {
  platform::base::PngImage image;
  std::string error;
  if (!platform::base::ReadPng(path, &image, &error)) return {};
  std::remove(path.c_str());
  if (kept) *kept = image;
  return image.samples;
}

// The distinct colours of a rectangle of an RGB picture.
size_t Colours(const platform::base::PngImage& image, uint32_t left, uint32_t top, uint32_t right,
               uint32_t bottom) {
  std::vector<uint32_t> seen;
  for (uint32_t y = top; y < bottom && y < image.height; ++y) {
    for (uint32_t x = left; x < right && x < image.width; ++x) {
      const uint8_t* p = &image.samples[(static_cast<size_t>(y) * image.width + x) * 3];
      const uint32_t c = p[0] << 16 | p[1] << 8 | p[2];
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
  }
  return seen.size();
}

TEST(VidarroXtraHostTest, LinksScansAndSeeksFrameByFrame) {
  const std::string clip = platform::base::CreateTempFile("vxh") + ".mp4";
  plenar::tools::TestVideo video;
  video.format = "mp4";
  video.audio_hz = 0;
  ASSERT_EQ(plenar::tools::WriteTestVideo(video, clip), "");
  const std::string png = platform::base::CreateTempFile("vxh");
  const RunResult run = RunScript(
      "load libvidarro.so\n"
      "member v mvvidarro\n"
      "set v filename \"" + clip + "\"\n"
      "call v scanfile\n"
      "get v duration\n"
      "get v videowidth\n"
      "get v videoheight\n"
      "set v toolbar 1\n"
      "set v DTS 0\n"
      "call v addcuepoint 1000 \"a\"\n"
      "get v cuepointnames\n"
      "rect v\n"
      "sprite s v\n"
      "frame\n"
      "call s seek 2040\n"
      "frame\n"
      "get s currenttime\n"
      "png " + png + ".51a\n"
      "call s stepforward\n"
      "frame\n"
      "png " + png + ".52a\n"
      "call s stepback\n"
      "call s stepback\n"
      "frame\n"
      "png " + png + ".50a\n"
      "call s seek 2080\n"
      "frame\n"
      "png " + png + ".52b\n"
      "call s seek 2000\n"
      "frame\n"
      "png " + png + ".50b\n");
  std::remove(clip.c_str());
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Has(run, "get v duration = 5000")) << run.text;
  EXPECT_TRUE(Has(run, "get v videowidth = 320")) << run.text;
  EXPECT_TRUE(Has(run, "get v videoheight = 240")) << run.text;
  EXPECT_TRUE(Has(run, "get v cuepointnames = [\"a\"]")) << run.text;
  EXPECT_TRUE(Has(run, "rect v -128 -160 128 160")) << run.text;
  EXPECT_TRUE(Has(run, "get s currenttime = 2040")) << run.text;
  EXPECT_TRUE(Has(run, "alive 0")) << run.text;

  // Steps land where seeks to the same frames land, and neighbouring frames differ.
  platform::base::PngImage stage;
  const std::vector<uint8_t> f51 = SpritePixels(png + ".51a", &stage);
  const std::vector<uint8_t> f52 = SpritePixels(png + ".52a");
  const std::vector<uint8_t> f50 = SpritePixels(png + ".50a");
  ASSERT_FALSE(f51.empty());
  EXPECT_NE(f51, f52);
  EXPECT_NE(f51, f50);
  EXPECT_EQ(f52, SpritePixels(png + ".52b"));
  EXPECT_EQ(f50, SpritePixels(png + ".50b"));

  // The control strip under the video, 16 rows on the 640 x 480 stage, shows the
  // library's toolbar pictures rather than the bare stage.
  ASSERT_EQ(stage.width, 640u);
  EXPECT_GE(Colours(stage, 160, 352, 480, 368), 3u);
}

// A member linked to what is no video file of its own: a playlist naming a segment on a
// server (counted), a playlist naming a FIFO, a FIFO, a device and a folder. Each scans as
// nothing and plays nothing, at once: nothing is fetched, and no open waits for a writer.
TEST(VidarroXtraHostTest, PlaysFilesNotWhatTheyNameAndNothingButRegularFiles) {
  platform::net::testing::LoopbackServer server;
  ASSERT_TRUE(server.ok());
  const std::string segment = "/www/seg.ts?from-a-local-playlist";
  server.Serve(segment, platform::net::testing::LoopbackServer::Body(std::string(4096, 'G')));
  const std::string dir = platform::base::TempDirectory() + "/vidarro_sources";
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/fifo.avi";
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto playlist = [&](const std::string& name, const std::string& target) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                           "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n"
                        << target << "\n#EXT-X-ENDLIST\n";
    return path;
  };
  const std::string sources[] = {
      playlist("remote.m3u8", server.Url(segment)),
      playlist("local.m3u8", fifo),
      playlist("local-file.m3u8", "file://" + fifo),
      fifo,
      "/dev/zero",
      dir,
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const RunResult run = RunScript(
        "load libvidarro.so\n"
        "member v mvvidarro\n"
        "set v filename \"" +
            source +
            "\"\n"
            "call v scanfile\n"
            "get v duration\n"
            "call v canPlayVideo\n"
            "sprite s v\n"
            "play\n"
            "run 500\n",
        {"--timeout", "30"});
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_TRUE(Has(run, "get v duration = 0")) << run.text;
    EXPECT_TRUE(Has(run, "call v canPlayVideo = 0")) << run.text;
  }
  EXPECT_EQ(server.Requests(segment), 0u);
  std::filesystem::remove_all(dir);
}

// Headless, the video runs on the stage clock: cue points fire on the frame their time
// falls in, with the clock reading their time exactly, however fast the machine is.
TEST(VidarroXtraHostTest, FiresCuePointsOnTheStageClock) {
  const std::string clip = platform::base::CreateTempFile("vxc") + ".mp4";
  plenar::tools::TestVideo video;
  video.format = "mp4";
  video.audio_hz = 0;
  ASSERT_EQ(plenar::tools::WriteTestVideo(video, clip), "");
  const std::string folder = clip.substr(0, clip.rfind('/'));
  const std::string name = clip.substr(folder.size() + 1);
  const RunResult run = RunScript(
      "load libvidarro.so\n"
      "movie " + folder + "\n"
      "member v mvvidarro\n"
      "set v filename \"" + clip + "\"\n"
      "get v linkedpathinfo\n"
      "call v addcuepoint 3000 \"c\"\n"
      "call v addcuepoint 1000 \"a\"\n"
      "call v addcuepoint 2000 \"b\"\n"
      "set v toolbar 1\n"
      "set v DTS 0\n"
      "sprite s v\n"
      "play\n"
      "frame\n"
      "run 5000\n");
  std::remove(clip.c_str());
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Has(run, "get v linkedpathinfo = [\"" + clip + "\", \"@/" + name + "\", \"" + name +
                           "\"]"))
      << run.text;
  std::vector<std::string> cues;
  for (const std::string& line : run.out) {
    if (line.rfind("cue ", 0) == 0) cues.push_back(line);
  }
  EXPECT_EQ(cues, (std::vector<std::string>{"cue s 0 1000 \"a\" @1000", "cue s 1 2000 \"b\" @2000",
                                            "cue s 2 3000 \"c\" @3000"}))
      << run.text;
  EXPECT_TRUE(Has(run, "alive 0")) << run.text;
}

// The properties dialog on the member, driven by steps: a picture of each page, two steps
// of the preview (the video itself, 40 ms a frame) and a cue point added there, kept by OK.
TEST(VidarroXtraHostTest, ThePropertiesDialogAddsACuePointAtThePreviewsTime) {
  const std::string clip = platform::base::CreateTempFile("vxp") + ".mp4";
  plenar::tools::TestVideo video;
  video.format = "mp4";
  video.audio_hz = 0;
  ASSERT_EQ(plenar::tools::WriteTestVideo(video, clip), "");
  const std::string png = platform::base::CreateTempFile("vxp");
  const std::string step = "at:277,241 wait:300 ";
  const RunResult run = RunScript(
      "load libvidarro.so\n"
      "member v mvvidarro\n"
      "set v filename \"" + clip + "\"\n"
      "call v scanfile\n"
      "dialog png:" + png + ".1 at:455,37 png:" + png + ".2 at:542,37 png:" + png + ".3 " + step +
      step + "at:616,64 at:554,268\n"
      "dialog ok\n"
      "props v\n"
      "get v cuepointnames\n"
      "get v cuepointtimes\n"
      // A point added, then Cancel: the member keeps what it had.
      "dialog at:542,37 at:616,64 at:627,268\n"
      "dialog ok\n"
      "props v\n"
      "get v cuepointtimes\n");
  std::remove(clip.c_str());
  ASSERT_EQ(run.status, 0) << run.text;
  std::vector<std::vector<uint8_t>> pages;
  for (const char* page : {".1", ".2", ".3"}) {
    EXPECT_TRUE(Has(run, "png " + png + page + " 671x289")) << run.text;
    pages.push_back(SpritePixels(png + page));
    EXPECT_FALSE(pages.back().empty()) << page;
  }
  EXPECT_NE(pages[0], pages[1]);
  EXPECT_NE(pages[1], pages[2]);
  EXPECT_TRUE(Has(run, "dialog \"Add Cuepoint\" -> 1")) << run.text;
  EXPECT_TRUE(Has(run, "get v cuepointnames = [\"New Cue\"]")) << run.text;
  std::vector<std::string> times;
  for (const std::string& line : run.out) {
    if (line.rfind("get v cuepointtimes", 0) == 0) times.push_back(line);
  }
  EXPECT_EQ(times, (std::vector<std::string>{"get v cuepointtimes = [80]",
                                             "get v cuepointtimes = [80]"}))
      << run.text;
  EXPECT_TRUE(Has(run, "alive 0")) << run.text;
}

}  // namespace
}  // namespace vidarro
