// LR24 beside codec2 2400 and 3200 (raw 8 kHz files). Speed, on the recorded speech of
// codec2-examples: seconds of audio coded per CPU second ("x_realtime"). Quality, on the
// recorded and on the synthetic voices, computed once per file outside the timed loops:
// the log-spectral distance of each codec's decoded output against the input at the best
// delay (as `kvx-speech compare` does), reported as counters of the *_Quality rows.
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "bench/codecs_speech_peers.h"
#include "benchmark/benchmark.h"
#include "testing/wav_io/wav_io.h"
#include "tools/audio-measure/audio_measure.h"
#include "tools/kvx-speech/speech_coding.h"

namespace {

using namespace plenar::bench;  // NOLINT: the shared peers and files

void BM_Lr24_Encode(benchmark::State& state) {
  const std::vector<int16_t> pcm = Load(kFiles[state.range(0)]);
  std::vector<uint8_t> bytes;
  size_t frames = 0;
  for (auto _ : state) {
    plenar::tools::EncodeLr24(pcm, &bytes, &frames);
    benchmark::DoNotOptimize(bytes.data());
  }
  std::vector<int16_t> decoded;
  plenar::tools::DecodeLr24(bytes, 1.0f, &decoded, &frames);
  CheckDecoded(state, pcm, decoded);
  SetRealTime(state, Seconds(pcm));
  state.SetLabel(Label(int(state.range(0))));
}

void BM_Lr24_Decode(benchmark::State& state) {
  const std::vector<int16_t> pcm = Load(kFiles[state.range(0)]);
  std::vector<uint8_t> bytes;
  size_t frames = 0;
  plenar::tools::EncodeLr24(pcm, &bytes, &frames);
  std::vector<int16_t> out;
  for (auto _ : state) {
    plenar::tools::DecodeLr24(bytes, 1.0f, &out, &frames);
    benchmark::DoNotOptimize(out.data());
  }
  CheckDecoded(state, pcm, out);
  SetRealTime(state, Seconds(out));
  state.SetLabel(Label(int(state.range(0))));
}

// One iteration: the distances are the figures, not the time.
void BM_Quality(benchmark::State& state) {
  const std::vector<int16_t> pcm = Load(kFiles[state.range(0)]);
  std::vector<uint8_t> bytes;
  size_t frames = 0;
  std::vector<int16_t> lr24;
  plenar::tools::EncodeLr24(pcm, &bytes, &frames);
  plenar::tools::DecodeLr24(bytes, 1.0f, &lr24, &frames);
  const std::vector<int16_t> c2400 =
      Codec2Decode(CODEC2_MODE_2400, Codec2Encode(CODEC2_MODE_2400, pcm));
  const std::vector<int16_t> c3200 =
      Codec2Decode(CODEC2_MODE_3200, Codec2Encode(CODEC2_MODE_3200, pcm));
  for (auto _ : state) {
  }
  for (const std::vector<int16_t>* decoded :
       std::initializer_list<const std::vector<int16_t>*>{&lr24, &c2400, &c3200})
    CheckDecoded(state, pcm, *decoded);
  const auto lr = plenar::tools::BestAlignedLsd(pcm, lr24, 1000);
  const auto a = plenar::tools::BestAlignedLsd(pcm, c2400, 1000);
  const auto b = plenar::tools::BestAlignedLsd(pcm, c3200, 1000);
  state.counters["lr24_lsd_db"] = lr.lsd_db;
  state.counters["codec2_2400_lsd_db"] = a.lsd_db;
  state.counters["codec2_3200_lsd_db"] = b.lsd_db;
  state.counters["lr24_delay"] = lr.delay;
  state.SetLabel(Label(int(state.range(0))));
}

#define FILES DenseRange(0, 7)
BENCHMARK(BM_Lr24_Encode)->FILES;
BENCHMARK(BM_Codec2_Encode<CODEC2_MODE_2400>)->FILES;
BENCHMARK(BM_Codec2_Encode<CODEC2_MODE_3200>)->FILES;
BENCHMARK(BM_Lr24_Decode)->FILES;
BENCHMARK(BM_Codec2_Decode<CODEC2_MODE_2400>)->FILES;
BENCHMARK(BM_Codec2_Decode<CODEC2_MODE_3200>)->FILES;
BENCHMARK(BM_Quality)->DenseRange(0, int(std::size(kFiles)) - 1)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
