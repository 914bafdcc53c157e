// Mixdown figures: seconds of 44.1 kHz stereo output per CPU second ("x_realtime") for the
// simulated backend's mixdown of 8 kHz mono speech (hts1a, 3 s) over 22.05 kHz stereo music
// (8 s of machine_wars), decoded by GStreamer in each run, and the summing alone with the
// audio already decoded; beside GStreamer's audiomixer summing two 44.1 kHz stereo sources.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/media/media_control.h"
#include "platform/media/simulated_backend.h"
#include "testing/wav_io/wav_io.h"

namespace {

namespace media = platform::media;
constexpr uint32_t kSeconds = 8;

struct Files {
  std::string speech = "/tmp/kvx-mix-bench-speech.wav";
  std::string music = "/tmp/kvx-mix-bench-music.wav";
  Files() {
    std::system(("sox -V1 -r 8000 -b 16 -c 1 -e signed /usr/share/codec2/raw/hts1a.raw " + speech).c_str());
    std::system(("sox -V1 /usr/share/games/asc/music/machine_wars.mp3 -D -b 16 -r 22050 -c 2 " + music +
                 " trim 0 8").c_str());
  }
};
const Files& TestFiles() {
  static const Files files;
  return files;
}

// Plays the speech at 0 and 4 s over the music from 0 on the manual clock.
std::vector<int16_t> Mix(media::PcmDecoder decoder) {
  platform::base::ManualClock clock(0);
  media::SimulatedBackend backend(std::move(decoder));
  media::MediaInfo info;
  backend.Open(1, TestFiles().speech, info);
  backend.Open(2, TestFiles().music, info);
  backend.Play(2, 1, 0, 8000);
  backend.Play(1, 2, 0, 3000);
  clock.Set(4000);
  backend.Play(1, 3, 0, 3000);
  clock.Set(kSeconds * 1000);
  return backend.Mixdown(44100, kSeconds * 1000);
}

// Whether a mixdown is the eight seconds of stereo it should be, with sound in it.
bool Audible(const std::vector<int16_t>& mix) {
  if (mix.size() != size_t{44100} * kSeconds * 2) return false;
  for (int16_t s : mix) {
    if (s != 0) return true;
  }
  return false;
}

void BM_Mixdown_WithDecoding(benchmark::State& state) {
  TestFiles();
  if (!Audible(Mix(nullptr))) state.SkipWithError("the mixdown is silent or short");
  for (auto _ : state) benchmark::DoNotOptimize(Mix(nullptr).data());
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mixdown_WithDecoding)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mixdown_SummingAlone(benchmark::State& state) {
  std::vector<int16_t> speech, music;
  media::DecodeFileToStereo(TestFiles().speech, 44100, &speech);
  media::DecodeFileToStereo(TestFiles().music, 44100, &music);
  auto cached = [&](const std::string& path, uint32_t, uint64_t first, uint64_t count,
                    std::vector<int16_t>* out) {
    const std::vector<int16_t>& all = path == TestFiles().speech ? speech : music;
    const size_t begin = std::min<size_t>(first * 2, all.size());
    const size_t end = begin + std::min<size_t>(count * 2, all.size() - begin);
    out->assign(all.begin() + begin, all.begin() + end);
    return true;
  };
  const std::vector<int16_t> reference = Mix(nullptr);
  if (!Audible(reference) || Mix(cached) != reference)
    state.SkipWithError("the mixdown differs from the decoding one");
  for (auto _ : state) benchmark::DoNotOptimize(Mix(cached).data());
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mixdown_SummingAlone)->Unit(benchmark::kMillisecond);

void BM_Peer_GstAudiomixer(benchmark::State& state) {
  gst_init(nullptr, nullptr);
  const std::string caps = "audio/x-raw,format=S16LE,rate=44100,channels=2";
  const std::string buffers = std::to_string(kSeconds * 100);
  const std::string description =
      "audiomixer name=mix ! fakesink sync=false "
      "audiotestsrc num-buffers=" + buffers + " samplesperbuffer=441 wave=sine ! " + caps + " ! mix. "
      "audiotestsrc num-buffers=" + buffers + " samplesperbuffer=441 wave=square ! " + caps + " ! mix.";
  bool ended = true;
  for (auto _ : state) {
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr) {
      state.SkipWithError("no pipeline");
      return;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ended = ended && message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  // Both sources mixed to their end, no error on the way.
  if (!ended) state.SkipWithError("the pipeline stopped with an error");
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Peer_GstAudiomixer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
