/*
 * Makes short clips with WriteTestVideo, plays them back through GStreamer and checks what comes
 * out against what was asked for. DecodeAll turns a clip into grey frames plus a flag for sound,
 * and MeanAbsDifference measures how far two frames are apart. The remaining tests work on
 * refusals and on the pipeline text, so they encode nothing.
 */
#include "testing/video/test_video.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plenar::tools {
namespace {

// Width and height come from the last frame pulled and stay 0 when none arrives.
struct Decoded {
  int width = 0;
  int height = 0;
  bool has_audio = false;
  std::vector<std::vector<uint8_t>> frames;  // grey, width * height each
};

// Decodes every frame of the file sequentially to grey.
Decoded DecodeAll(const std::string& path) {
  Decoded decoded;
  gst_init(nullptr, nullptr);
  // playbin, so that the audio track has a sink and cannot stop the video with not-linked.
  GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
  GError* error = nullptr;
  // TRUE gives the bin a ghost pad for its unlinked input, which playbin needs to link to it. With
  // sync=false frames arrive as fast as they decode, not at playing speed.
  GstElement* video_sink = gst_parse_bin_from_description(
      "videoconvert ! video/x-raw,format=GRAY8 ! appsink name=out sync=false", TRUE, &error);
  if (error) {
    // ADD_FAILURE, since the ASSERT macros return void and cannot be used in a function with a
    // result.
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return decoded;
  }
  // This returns a reference of its own, released separately below.
  GstElement* sink = gst_bin_get_by_name(GST_BIN(video_sink), "out");
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  g_object_set(pipeline, "uri", uri, "video-sink", video_sink, "audio-sink",
               gst_element_factory_make("fakesink", nullptr), nullptr);
  g_free(uri);
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  // Pausing is asynchronous. The wait lets playbin find the streams, without which n-audio could
  // still read 0.
  gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND);
  int audio_tracks = 0;
  g_object_get(pipeline, "n-audio", &audio_tracks, nullptr);
  decoded.has_audio = audio_tracks > 0;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // Null means end of stream or 30 seconds without a frame, so a stalled decode ends the loop and
  // shows up as a short frame list.
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 30 * GST_SECOND)) {
    GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    gst_structure_get_int(s, "width", &decoded.width);
    gst_structure_get_int(s, "height", &decoded.height);
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    // GRAY8 rows are padded to 4 bytes.
    const int stride = (decoded.width + 3) / 4 * 4;
    std::vector<uint8_t> grey(static_cast<size_t>(decoded.width) * decoded.height);
    for (int y = 0; y < decoded.height; ++y) {
      // Copying row by row drops the padding: a width of 30 has a stride of 33 / 4 * 4 = 32, and 2
      // bytes a row are left out.
      std::copy_n(map.data + static_cast<size_t>(y) * stride, decoded.width, grey.data() + y * decoded.width);
    }
    // The buffer belongs to the sample, so it is unmapped before the sample is released.
    gst_buffer_unmap(buffer, &map);
    decoded.frames.push_back(std::move(grey));
    gst_sample_unref(sample);
  }
  // An element must be back in the NULL state before its last reference goes.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return decoded;
}

// Mean difference in grey levels per pixel: {0, 10} against {4, 10} gives 2. b must be at least as
// long as a; two empty frames give NaN, which fails a greater-than check.
double MeanAbsDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / a.size();
}

TEST(TestVideo, EveryFormatDecodesToItsFramesAndTheyMove) {
  // The process id keeps test processes running side by side out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("test_video_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* format;
    bool audio;
  };
  for (const Case c : {Case{"avi-mjpeg", true}, Case{"avi-raw", true}, Case{"mp4", true},
                       Case{"mov", true}, Case{"mpg", true}, Case{"m2v", false}}) {
    SCOPED_TRACE(c.format);
    // Twelve frames exceed two groups of 5, so formats with a group size are decoded across key
    // frames. audio_hz keeps its default of 440, so m2v lacks sound because of its recipe, not the
    // request.
    TestVideo video{.format = c.format, .width = 96, .height = 64, .fps = 25, .frames = 12, .gop = 5};
    const std::string out = (dir / (std::string(c.format) + ".bin")).string();
    ASSERT_EQ(WriteTestVideo(video, out), "");
    const Decoded decoded = DecodeAll(out);
    EXPECT_EQ(decoded.width, 96);
    EXPECT_EQ(decoded.height, 64);
    EXPECT_EQ(decoded.frames.size(), 12u);
    EXPECT_EQ(decoded.has_audio, c.audio);
    for (size_t k = 1; k < decoded.frames.size(); ++k) {
      // A repeated frame would score close to 0. An empty list skips this loop, but the count
      // check above has already failed.
      EXPECT_GT(MeanAbsDifference(decoded.frames[k - 1], decoded.frames[k]), 2.0) << "frame " << k;
    }
  }
  // Without audio the containers carry the video alone.
  const std::string silent = (dir / "silent.mp4").string();
  ASSERT_EQ(WriteTestVideo({.format = "mp4", .width = 32, .height = 32, .frames = 3, .audio_hz = 0}, silent), "");
  EXPECT_FALSE(DecodeAll(silent).has_audio);
  std::filesystem::remove_all(dir);
}

TEST(TestVideo, RefusesUnknownFormatsAndOutOfRangeValues) {
  // The defaults are valid, so each entry below is refused for the one value it changes.
  const TestVideo good{.format = "mp4"};
  EXPECT_TRUE(TestVideoPipeline(good, "x").has_value());
  const TestVideo bad[] = {
      {.format = "flv"},
      {.format = "mp4", .width = 321},
      {.format = "mp4", .height = 0},
      {.format = "mp4", .width = 8192},
      {.format = "mp4", .fps = 0},
      {.format = "mp4", .frames = 0},
      {.format = "mp4", .gop = 251},
      {.format = "mp4", .audio_hz = -1},
      {.format = "mp4", .audio_hz = 24000},
      // MPEG video codes 24, 25, 30, 50 and 60 among whole rates, no other.
      {.format = "mpg", .fps = 10},
      {.format = "m2v", .fps = 29},
  };
  for (const TestVideo& v : bad) {
    EXPECT_FALSE(TestVideoPipeline(v, "x").has_value()) << v.format << " " << v.width << "x" << v.height;
  }
  // The refusal comes back before GStreamer starts, so no file named x is made.
  EXPECT_NE(WriteTestVideo(bad[0], "x"), "");
  EXPECT_NE(TestVideoRefusal({.format = "mpg", .fps = 10}).find("24, 25, 30, 50 or 60"),
            std::string::npos);
  for (const int fps : {24, 25, 30, 50, 60}) {
    EXPECT_TRUE(TestVideoPipeline({.format = "mpg", .fps = fps}, "x").has_value()) << fps;
  }
}

TEST(TestVideo, QuotesTheOutputName) {
  // m2v has no muxer, so the file sink directly follows the video chain.
  const auto text = TestVideoPipeline({.format = "m2v"}, "a \"b\".m2v");
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("location=\"a \\\"b\\\".m2v\""), std::string::npos);
}

}  // namespace
}  // namespace plenar::tools
