// What the speech codec benchmarks share: the recorded speech of codec2-examples and the
// project's synthetic speech (raw 8 kHz files), codec2 as a peer, and the real-time
// counter.
#pragma once

#include <codec2.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "testing/wav_io/wav_io.h"

namespace plenar::bench {

// The recorded voices first (the eighth is noisy), then two synthetic ones that no code
// book was trained on (bench/data, made by scripts/make-synthetic-speech).
inline const char* const kFiles[] = {"hts1a",      "hts2a",       "forig",   "morig",
                                     "mmt1",       "kristoff",    "big_dog", "ve9qrp_10s",
                                     "synth_male", "synth_female"};
inline constexpr int kRecordedFiles = 8;

inline std::vector<int16_t> Load(const std::string& name) {
  std::vector<int16_t> samples;
  std::string error;
  const std::string folder =
      name.starts_with("synth_") ? std::string(KVX_BENCH_DATA) : "/usr/share/codec2/raw";
  plenar::tools::ReadRawPcmFile(folder + "/" + name + ".raw", &samples, &error);
  return samples;
}

// "recorded" or "synthetic" and the file's name, for the rows' labels.
inline std::string Label(int file) {
  return std::string(file < kRecordedFiles ? "recorded " : "synthetic ") + kFiles[file];
}

// codec2 of a mode: the whole file, frame by frame (the last zero-padded).
inline std::vector<uint8_t> Codec2Encode(int mode, const std::vector<int16_t>& pcm) {
  CODEC2* c = codec2_create(mode);
  const size_t n = size_t(codec2_samples_per_frame(c));
  const size_t bytes = size_t(codec2_bytes_per_frame(c));
  std::vector<uint8_t> out;
  std::vector<short> frame(n);
  std::vector<uint8_t> coded(bytes);
  for (size_t start = 0; start < pcm.size(); start += n) {
    std::fill(frame.begin(), frame.end(), short{0});
    std::copy(pcm.begin() + start, pcm.begin() + std::min(pcm.size(), start + n), frame.begin());
    codec2_encode(c, coded.data(), frame.data());
    out.insert(out.end(), coded.begin(), coded.end());
  }
  codec2_destroy(c);
  return out;
}

inline std::vector<int16_t> Codec2Decode(int mode, const std::vector<uint8_t>& coded) {
  CODEC2* c = codec2_create(mode);
  const size_t n = size_t(codec2_samples_per_frame(c));
  const size_t bytes = size_t(codec2_bytes_per_frame(c));
  std::vector<int16_t> out;
  std::vector<short> frame(n);
  for (size_t start = 0; start + bytes <= coded.size(); start += bytes) {
    codec2_decode(c, frame.data(), coded.data() + start);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  codec2_destroy(c);
  return out;
}

// Whether decoded is the input coded and decoded: about as long (a frame or two either
// way, 80 ms at most) and about as loud (RMS within a factor of four). Checked outside
// the timing, so that a row over a missing file or a silent decoder is no figure.
inline bool SoundsLike(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded) {
  const auto rms = [](const std::vector<int16_t>& pcm) {
    double sum = 0;
    for (int16_t s : pcm) sum += double(s) * s;
    return pcm.empty() ? 0.0 : std::sqrt(sum / double(pcm.size()));
  };
  const double a = rms(input), b = rms(decoded);
  const double length = std::fabs(double(decoded.size()) - double(input.size()));
  return !input.empty() && length <= 640 && a > 0 && b > a / 4 && b < a * 4;
}

inline void CheckDecoded(benchmark::State& state, const std::vector<int16_t>& input,
                         const std::vector<int16_t>& decoded) {
  if (!SoundsLike(input, decoded)) state.SkipWithError("the decoded speech is not the input's");
}

inline double Seconds(const std::vector<int16_t>& pcm) { return double(pcm.size()) / 8000.0; }

inline void SetRealTime(benchmark::State& state, double audio_seconds) {
  state.counters["x_realtime"] =
      benchmark::Counter(audio_seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

template <int kMode>
void BM_Codec2_Encode(benchmark::State& state) {
  const std::vector<int16_t> pcm = Load(kFiles[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(Codec2Encode(kMode, pcm).data());
  CheckDecoded(state, pcm, Codec2Decode(kMode, Codec2Encode(kMode, pcm)));
  SetRealTime(state, Seconds(pcm));
  state.SetLabel(Label(int(state.range(0))));
}

template <int kMode>
void BM_Codec2_Decode(benchmark::State& state) {
  const std::vector<int16_t> pcm = Load(kFiles[state.range(0)]);
  const std::vector<uint8_t> coded = Codec2Encode(kMode, pcm);
  std::vector<int16_t> out;
  for (auto _ : state) {
    out = Codec2Decode(kMode, coded);
    benchmark::DoNotOptimize(out.data());
  }
  CheckDecoded(state, pcm, out);
  SetRealTime(state, Seconds(out));
  state.SetLabel(Label(int(state.range(0))));
}

}  // namespace plenar::bench
