// Exact seeks and steps in every container the fixtures come in, against the frames a plain
// GStreamer pipeline decodes in order.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/temp_file.h"
#include "platform/media/video_graph.h"
#include "testing/video/test_video.h"

namespace platform::media {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 125;
constexpr double kFrameSeconds = 0.04;

using Frame = std::vector<uint8_t>;  // BGRx, top row first

// Every frame in decoding order: filesrc ! decodebin ! videoconvert ! BGRx ! appsink.
std::vector<Frame> DecodeInOrder(const std::string& path) {
  std::vector<Frame> frames;
  const std::string line = "filesrc location=\"" + path +
                           "\" ! decodebin ! videoconvert ! video/x-raw,format=BGRx ! "
                           "appsink name=out sync=false";
  GstElement* pipeline = gst_parse_launch(line.c_str(), nullptr);
  if (!pipeline) return frames;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      frames.emplace_back(map.data, map.data + std::min<size_t>(map.size, kWidth * kHeight * 4));
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return frames;
}

// PSNR of the grabbed frame (bottom row first) against a reference (top row first), over
// blue, green and red.
double Psnr(const Frame& grabbed, const Frame& reference) {
  if (grabbed.size() != reference.size() || grabbed.empty()) return 0;
  const size_t row = kWidth * 4;
  double sum = 0;
  for (int y = 0; y < kHeight; ++y)
    for (size_t x = 0; x < row; ++x) {
      if (x % 4 == 3) continue;
      const double d = grabbed[(kHeight - 1 - y) * row + x] - reference[y * row + x];
      sum += d * d;
    }
  const double mse = sum / (kWidth * kHeight * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

Frame Grab(VideoGraph& graph) {
  Frame pixels;
  size_t size = 0;
  GrabberFacet* grabber = graph.Grabber();
  if (!grabber || !grabber->GetCurrentBuffer(&size, nullptr)) return pixels;
  pixels.resize(size);
  grabber->GetCurrentBuffer(&size, pixels.data());
  pixels.resize(size);
  return pixels;
}

class VideoFormatsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(VideoFormatsTest, SeeksAndStepsShowTheFramesDecodedInOrder) {
  gst_init(nullptr, nullptr);
  plenar::tools::TestVideo video;
  video.format = GetParam();
  video.width = kWidth;
  video.height = kHeight;
  video.frames = kFrames;
  video.audio_hz = 0;
  const std::string path = platform::base::CreateTempFile("vfmt") + "." + video.format;
  ASSERT_EQ(plenar::tools::WriteTestVideo(video, path), "");
  const std::vector<Frame> reference = DecodeInOrder(path);
  ASSERT_EQ(reference.size(), size_t{kFrames});

  auto graph = VideoGraph::Create();
  ASSERT_TRUE(graph->RenderFile(path));
  // Seeks inside frames (past a key frame's group), then steps forward and back, into the
  // last group (no key frame follows) and back to the first.
  struct Step {
    double seconds;
    int frame;
  };
  const Step steps[] = {{51 * kFrameSeconds + 0.01, 51}, {52 * kFrameSeconds, 52},
                        {50 * kFrameSeconds, 50},        {37 * kFrameSeconds + 0.039, 37},
                        {122 * kFrameSeconds + 0.02, 122}, {3 * kFrameSeconds, 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.frame);
    ASSERT_TRUE(graph->SetCurrentPosition(s.seconds));
    const Frame grabbed = Grab(*graph);
    const double psnr = Psnr(grabbed, reference[s.frame]);
    EXPECT_GE(psnr, 40);
    EXPECT_GT(psnr, Psnr(grabbed, reference[s.frame - 1]));
    EXPECT_GT(psnr, Psnr(grabbed, reference[s.frame + 1]));
    EXPECT_NEAR(graph->CurrentPosition(), s.seconds, 1e-6);
  }
  // Seeks at, past and far past the end show the last frame and read the time it ends,
  // and decode no more than the frames of a second or two, never the clip from its start.
  // (A program stream's duration is an estimate that may fall short of its last frames.)
  for (const double seconds : {kFrames * kFrameSeconds, kFrames * kFrameSeconds + 0.01, 10.0, 50.0, 1e6}) {
    SCOPED_TRACE(seconds);
    ASSERT_TRUE(graph->SetCurrentPosition(3 * kFrameSeconds));
    const uint64_t before = graph->Grabber()->FramesDecoded();
    ASSERT_TRUE(graph->SetCurrentPosition(seconds));
    EXPECT_LE(graph->Grabber()->FramesDecoded() - before, uint64_t{kFrames / 2});
    EXPECT_NEAR(graph->CurrentPosition(), kFrames * kFrameSeconds, 1e-3);  // 90 kHz clocks
    EXPECT_GE(Psnr(Grab(*graph), reference[kFrames - 1]), 40);
  }
  // A seek that first lands where no key frame follows is no error to the caller.
  int32_t code = 0;
  EXPECT_FALSE(graph->GetEvent(&code, 0)) << code;

  // A program stream cut short, its clock still promising the whole clip: seeks past its
  // frames cost a bounded decode too. (An mp4 or mov cut short has lost its index and does
  // not open; an avi cut short and sought past its end upsets the pipelines GStreamer
  // makes after it under AddressSanitizer, so only the program stream is cut here.)
  if (video.format != "mpg") {
    std::remove(path.c_str());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cut = platform::base::CreateTempFile("vcut") + "." + video.format;
  std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 3 / 5));
  auto truncated = VideoGraph::Create();
  ASSERT_TRUE(truncated->RenderFile(cut));
  for (const double seconds : {kFrames * kFrameSeconds, 50.0, 1e6}) {
    SCOPED_TRACE(seconds);
    const uint64_t before = truncated->Grabber()->FramesDecoded();
    truncated->SetCurrentPosition(seconds);
    EXPECT_LE(truncated->Grabber()->FramesDecoded() - before, uint64_t{kFrames / 2});
    EXPECT_LE(truncated->CurrentPosition(),
              std::max(truncated->Duration(), kFrames * kFrameSeconds) + 1e-3);
  }
  std::remove(cut.c_str());
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Containers, VideoFormatsTest,
                         ::testing::Values("avi-mjpeg", "avi-raw", "mp4", "mov", "mpg"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// An elementary stream carries no timestamps to seek by: it opens, scans and plays.
TEST(VideoFormatsTest, ElementaryStreamOpensAndPlays) {
  plenar::tools::TestVideo video;
  video.format = "m2v";
  video.width = kWidth;
  video.height = kHeight;
  video.frames = 25;
  video.audio_hz = 0;
  const std::string path = platform::base::CreateTempFile("vfmt") + ".m2v";
  ASSERT_EQ(plenar::tools::WriteTestVideo(video, path), "");
  VideoGraphOptions options;
  options.sync = false;
  auto graph = VideoGraph::Create(options);
  ASSERT_TRUE(graph->RenderFile(path));
  ASSERT_NE(graph->Video(), nullptr);
  EXPECT_EQ(graph->Video()->Width(), kWidth);
  EXPECT_EQ(Grab(*graph).size(), size_t{kWidth * kHeight * 4});
  ASSERT_TRUE(graph->Run());
  int32_t code = 0;
  ASSERT_TRUE(graph->GetEvent(&code, 10000));
  EXPECT_EQ(code, kEcComplete);
  std::remove(path.c_str());
}

// Volume and balance measured where the sound leaves the graph, with GStreamer's level
// element, on a half-scale tone: each channel drops by the decibels asked, relative to
// full volume and the centre; either end of the balance silences a channel.
TEST(VideoAudioLevelTest, VolumeAndBalanceLowerEachChannelByTheirDecibels) {
  platform::base::ManualClock clock(1000);
  plenar::tools::TestVideo video;
  video.format = "avi-raw";
  video.width = 32;
  video.height = 24;
  video.frames = 50;
  video.audio_hz = 1000;  // 48 samples a cycle: the peaks fall on samples
  const std::string path = platform::base::CreateTempFile("vlevel") + ".avi";
  ASSERT_EQ(plenar::tools::WriteTestVideo(video, path), "");
  VideoGraphOptions options;
  options.manual_clock = true;
  options.measure_audio = true;
  auto graph = VideoGraph::Create(options);
  ASSERT_TRUE(graph->RenderFile(path));
  AudioFacet* audio = graph->Audio();
  ASSERT_NE(audio, nullptr);

  // Plays 300 ms from the start at the settings and gives the latest measure.
  auto measure = [&](int32_t volume, int32_t balance) {
    AudioLevels levels;
    EXPECT_TRUE(audio->SetVolume(volume));
    EXPECT_TRUE(audio->SetBalance(balance));
    EXPECT_TRUE(graph->SetCurrentPosition(0));
    EXPECT_TRUE(graph->Run());
    clock.Advance(300);
    EXPECT_TRUE(graph->Pause());
    EXPECT_TRUE(graph->MeasuredAudio(&levels));
    return levels;
  };
  const AudioLevels full = measure(0, 0);
  ASSERT_EQ(full.rms.size(), 2u);
  ASSERT_EQ(full.peak.size(), 2u);
  for (int channel = 0; channel < 2; ++channel) {
    EXPECT_NEAR(full.peak[channel], 20 * std::log10(0.5), 0.05);
    EXPECT_NEAR(full.rms[channel], 20 * std::log10(0.5 / std::sqrt(2.0)), 0.05);
  }

  constexpr double kSilent = -1000;  // below anything measured
  struct Case {
    int32_t volume;
    int32_t balance;
    double left_db;  // change from full volume, centred
    double right_db;
  };
  const Case kCases[] = {
      {-2000, 0, -20, -20},       {-1378, 0, -13.78, -13.78}, {0, 600, -6, 0},
      {0, -250, 0, -2.5},         {-1000, -1500, -10, -25},   {0, 10000, kSilent, 0},
      {-500, -10000, -5, kSilent}, {-10000, 0, kSilent, kSilent},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.balance));
    const AudioLevels levels = measure(c.volume, c.balance);
    ASSERT_EQ(levels.rms.size(), 2u);
    ASSERT_EQ(levels.peak.size(), 2u);
    const double expected[] = {c.left_db, c.right_db};
    for (int channel = 0; channel < 2; ++channel) {
      SCOPED_TRACE(channel);
      if (expected[channel] == kSilent) {
        EXPECT_LT(levels.rms[channel], -90);
        EXPECT_LT(levels.peak[channel], -90);
        continue;
      }
      EXPECT_NEAR(levels.rms[channel] - full.rms[channel], expected[channel], 0.05);
      EXPECT_NEAR(levels.peak[channel] - full.peak[channel], expected[channel], 0.05);
    }
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace platform::media
