// Video figures on 640 x 480, 25 fps, 250-frame files (mp4, avi-mjpeg, mpg) made at start:
// milliseconds per frame for decoding and converting into a host image's memory, unpaced,
// beside GStreamer decoding alone and decoding with its own conversion to BGRx; and
// milliseconds per accurate seek to a random frame followed by a step back, beside
// gst_element_seek ACCURATE on a plain pipeline.
// Each figure is given twice: in wall time, and in the CPU time of all the process's
// threads (steadier on a busy machine; GStreamer decodes on several threads). Each runs
// five times; the median is the figure to quote.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/base/temp_file.h"
#include "platform/media/video_graph.h"
#include "testing/video/test_video.h"
#include "xtras/vidarro/dshow_video.h"
#include "xtras/vidarro/test_host.h"

namespace {

constexpr int kFrames = 250;
constexpr int kSeeks = 50;
const char* const kFormats[] = {"mp4", "avi-mjpeg", "mpg"};

const std::string& Fixture(int format) {
  static std::string paths[3];
  std::string& path = paths[format];
  if (path.empty()) {
    plenar::tools::TestVideo video;
    video.format = kFormats[format];
    video.width = 640;
    video.height = 480;
    video.frames = kFrames;
    video.audio_hz = 0;
    path = platform::base::CreateTempFile("vbench") + "." +
           (format == 0 ? "mp4" : format == 1 ? "avi" : "mpg");
    if (!plenar::tools::WriteTestVideo(video, path).empty()) path.clear();
  }
  return path;
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// The wall and CPU time at the start of a timed loop.
struct Span {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu_ms = ProcessCpuMs();
};

// Milliseconds per operation since `span` (each iteration doing items x runs of them) as
// `counter` in wall time and cpu_`counter` in CPU time, labelled with the format.
void Report(benchmark::State& state, const Span& span, int items, int runs,
            const std::string& counter) {
  const double wall_ms = std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - span.wall)
                             .count();
  const double operations = static_cast<double>(state.iterations()) * items * runs;
  state.SetItemsProcessed(state.iterations() * items);
  state.counters[counter] = wall_ms / operations;
  state.counters["cpu_" + counter] = (ProcessCpuMs() - span.cpu_ms) / operations;
  state.SetLabel(kFormats[state.range(0)]);
}

void UnpacedVideos() {
  platform::media::VideoGraphOptions options;
  options.sync = false;
  vidarro::DShowVideo::SetGraphOptions(&options);
}

// Ours: played unpaced, each frame the grabber holds copied into the host image.
void BM_DecodeIntoHostImage_Ours(benchmark::State& state) {
  const std::string& path = Fixture(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("no fixture");
  UnpacedVideos();
  vidarro::testing::TestHost host;
  const Span span;
  bool complete = true;
  for (auto _ : state) {
    vidarro::DShowVideo video;
    if (!video.OnOpenDocument(path.c_str(), 0, nullptr, 0, 0, 640, 480, 0, 0, &host))
      return state.SkipWithError("does not open");
    video.MediaPlay();
    while (video.state == vidarro::kVideoRunning) video.ServiceMovie();
    // Played to the last frame, with a frame in the host image.
    complete = complete && video.image_buffer() != nullptr &&
               video.GetCurrentStreamTime() >= (kFrames - 2) * 40;
  }
  if (!complete) state.SkipWithError("the video did not play to its end into the image");
  Report(state, span, kFrames, 1, "ms_per_frame");
}

// A gst-launch pipeline played to its end, unpaced.
void RunPipeline(benchmark::State& state, const std::string& tail) {
  const std::string& path = Fixture(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("no fixture");
  gst_init(nullptr, nullptr);
  const std::string line = "filesrc location=\"" + path + "\" ! decodebin ! " + tail;
  const Span span;
  bool ended = true;
  for (auto _ : state) {
    GstElement* pipeline = gst_parse_launch(line.c_str(), nullptr);
    if (!pipeline) return state.SkipWithError("no pipeline");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* done = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ended = ended && done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
    if (done) gst_message_unref(done);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  if (!ended) state.SkipWithError("the pipeline did not reach the end");
  Report(state, span, kFrames, 1, "ms_per_frame");
}

void BM_Decode_GStreamer(benchmark::State& state) { RunPipeline(state, "fakesink sync=false"); }

void BM_DecodeToBgrx_GStreamer(benchmark::State& state) {
  RunPipeline(state, "videoconvert ! video/x-raw,format=BGRx ! fakesink sync=false");
}

// Ours: an exact seek to a random frame, then a step back (two seeks a round).
void BM_SeekAndStepBack_Ours(benchmark::State& state) {
  const std::string& path = Fixture(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("no fixture");
  UnpacedVideos();
  vidarro::testing::TestHost host;
  vidarro::DShowVideo video;
  if (!video.OnOpenDocument(path.c_str(), 0, nullptr, 0, 0, 640, 480, 0, 0, &host))
    return state.SkipWithError("does not open");
  std::mt19937 random(1);
  const Span span;
  int32_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSeeks; ++i) {
      at = static_cast<int32_t>(random() % (kFrames - 1) + 1) * 40 + 5;
      video.SetCurrentStreamTime(at);
      video.MediaStepBack();
      video.ServiceMovie();
    }
  }
  // The last round ends on the frame before its target.
  if (std::abs(video.GetCurrentStreamTime() - (at - 40)) > 20)
    state.SkipWithError("the seek did not land on the frame before its target");
  Report(state, span, kSeeks, 2, "ms_per_seek");
}

// GStreamer: accurate flushing seeks on decodebin ! videoconvert ! fakesink, prerolled.
void BM_SeekAndStepBack_GStreamer(benchmark::State& state) {
  const std::string& path = Fixture(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("no fixture");
  gst_init(nullptr, nullptr);
  const std::string line = "filesrc location=\"" + path +
                           "\" ! decodebin ! videoconvert ! video/x-raw,format=BGRx ! fakesink";
  GstElement* pipeline = gst_parse_launch(line.c_str(), nullptr);
  if (!pipeline) return state.SkipWithError("no pipeline");
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  std::mt19937 random(1);
  const Span span;
  gint64 at = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSeeks; ++i) {
      at = (static_cast<gint64>(random() % (kFrames - 1)) + 1) * 40 + 5;
      for (gint64 ms : {at, at - 40}) {
        gst_element_seek_simple(pipeline, GST_FORMAT_TIME, flags, ms * GST_MSECOND);
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
      }
    }
  }
  gint64 position = -1;
  gst_element_query_position(pipeline, GST_FORMAT_TIME, &position);
  if (std::abs(position / GST_MSECOND - (at - 40)) > 20)
    state.SkipWithError("the seek did not land on the frame before its target");
  Report(state, span, kSeeks, 2, "ms_per_seek");
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// Five runs each, reported as mean, median and spread; wall and CPU time both.
void Setup(benchmark::internal::Benchmark* b) {
  b->DenseRange(0, 2)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_DecodeIntoHostImage_Ours)->Apply(Setup);
BENCHMARK(BM_Decode_GStreamer)->Apply(Setup);
BENCHMARK(BM_DecodeToBgrx_GStreamer)->Apply(Setup);
BENCHMARK(BM_SeekAndStepBack_Ours)->Apply(Setup);
BENCHMARK(BM_SeekAndStepBack_GStreamer)->Apply(Setup);

}  // namespace

BENCHMARK_MAIN();
