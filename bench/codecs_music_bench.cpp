// Music codec figures: for each variant, encode and decode speed as seconds of audio per
// CPU second ("x_realtime") and the log-spectral distance of the decoded excerpts to their
// input ("lsd_db", mean over the tracks), beside libopus at the nearest Opus rate and the
// variant's bit rate (CBR, audio application, complexity 10, 20 ms frames). The inputs are
// 30-second excerpts of the three asc-music tracks, converted by sox before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "player/codecs/music/music_codec.h"
#include "testing/wav_io/wav_io.h"
#include "tools/kvx-music/music_tool.h"

#ifdef KVX_HAVE_OPUS
#include <opus.h>
#endif

namespace {

using plenar::tools::PcmAudio;
namespace music = plenar::music;

// Measures the music codec variants on excerpts of these tracks, with Opus beside them when it is
// compiled in. The benchmark argument is a row of the codec table, which gives the sample rate and
// channel count that Excerpts converts to. Each benchmark fetches its inputs before the timed loop
// and checks with Heard, outside that loop, that the coded audio decodes to something plausible.
// Decoding benchmarks also average the spectral distance over the inputs, while speed is audio
// seconds divided by CPU time.
const char* kTracks[] = {"frontiers", "machine_wars", "time_to_strike"};

// The three excerpts at a rate and channel count, converted once per process.
const std::vector<PcmAudio>& Excerpts(int rate, int channels) {
  // The cache lives as long as the process, and adding to a std::map does not move its other
  // entries, so the references returned to callers stay valid when another format is converted
  // later. An empty list is not taken as cached: if no track could be converted, the next call
  // tries again.
  static std::map<std::pair<int, int>, std::vector<PcmAudio>> cache;
  auto& list = cache[{rate, channels}];
  if (!list.empty()) return list;
  const std::string dir = "/tmp/kvx-music-bench";
  std::system(("mkdir -p " + dir).c_str());
  for (const char* track : kTracks) {
    // Rate and channel count are part of the name, for example frontiers_24000_2.wav, so that one
    // format does not overwrite another.
    const std::string out =
        dir + "/" + track + "_" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav";
    // The options switch off dithering (-D), which keeps random noise out of the inputs, and ask
    // for 16-bit samples. "trim 30 30" skips the first 30 seconds and keeps the next 30.
    const std::string command = "sox -V1 /usr/share/games/asc/music/" + std::string(track) +
                                ".mp3 -D -b 16 -r " + std::to_string(rate) + " -c " +
                                std::to_string(channels) + " " + out + " trim 30 30";
    PcmAudio audio;
    std::string error;
    // The file is read only if sox succeeded, so a file left from an earlier run is not used after
    // a failed conversion. A failing track is left out and the others are still measured, so the
    // figures may then cover fewer than three tracks.
    if (std::system(command.c_str()) != 0 || !plenar::tools::ReadWavFile(out, &audio, &error)) {
      continue;
    }
    list.push_back(std::move(audio));
  }
  return list;
}

// Adds up durations, not samples, so the result does not depend on the rate: three full excerpts
// of 30 seconds give 90.
double Seconds(const std::vector<PcmAudio>& list) {
  double s = 0;
  for (const PcmAudio& a : list) s += static_cast<double>(a.Frames()) / a.sample_rate;
  return s;
}

// Whether out is in decoded: as many channels, about as long (a tenth either way covers
// delays and flushing) and not silent. Checked outside the timing.
bool Heard(const PcmAudio& in, const PcmAudio& out) {
  // Converted to double before subtracting, so that an output shorter than the input gives a
  // negative difference and not an unsigned wrap. With 720000 input frames, an output from 648000
  // to 792000 frames passes; an empty input fails.
  const double frames = static_cast<double>(in.Frames());
  const double length = std::fabs(static_cast<double>(out.Frames()) - frames);
  const bool sound =
      std::any_of(out.samples.begin(), out.samples.end(), [](int16_t s) { return s != 0; });
  return out.channels == in.channels && frames > 0 && length <= frames / 10 && sound;
}

void BM_MusicEncode(benchmark::State& state) {
  const int row = static_cast<int>(state.range(0));
  music::MusicCodecInfo info{};
  music::kMusicCodecTable[row].GetInfo(&info);
  const auto& inputs = Excerpts(info.sample_rate, info.channels);
  if (inputs.empty()) return state.SkipWithError("no asc-music excerpts (sox, asc-music)");
  for (auto _ : state) {
    for (const PcmAudio& a : inputs) {
      std::vector<uint8_t> coded;
      music::EncodeMusic(row, a, &coded);
      benchmark::DoNotOptimize(coded.data());
    }
  }
  // Encodes once more after the timing, so that neither decoding nor the check counts towards the
  // encoder's speed.
  for (const PcmAudio& a : inputs) {
    std::vector<uint8_t> coded;
    PcmAudio out;
    music::EncodeMusic(row, a, &coded);
    music::DecodeMusic(row, coded, {}, &out);
    if (!Heard(a, out)) state.SkipWithError("the coded excerpt does not decode to it");
  }
  // A rate counter is divided by the elapsed CPU time. With 90 seconds of input, 10 iterations and
  // 3 seconds of CPU time it shows 90 * 10 / 3 = 300 times real time.
  state.counters["x_realtime"] =
      benchmark::Counter(Seconds(inputs) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_MusicDecode(benchmark::State& state) {
  const int row = static_cast<int>(state.range(0));
  music::MusicCodecInfo info{};
  music::kMusicCodecTable[row].GetInfo(&info);
  const auto& inputs = Excerpts(info.sample_rate, info.channels);
  if (inputs.empty()) return state.SkipWithError("no asc-music excerpts (sox, asc-music)");
  // All excerpts are coded before the loop, so that only decoding is timed.
  std::vector<std::vector<uint8_t>> coded(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) music::EncodeMusic(row, inputs[i], &coded[i]);
  double lsd = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    PcmAudio out;
    music::DecodeMusic(row, coded[i], {}, &out);
    if (!Heard(inputs[i], out)) state.SkipWithError("the excerpt does not decode");
    // Two codec frames are passed here, in the place where the Opus benchmark passes its encoder's
    // look-ahead.
    lsd += music::CompareMusic(inputs[i], out, 2 * info.samples_per_frame, info.sample_rate).lsd_db;
  }
  for (auto _ : state) {
    for (const auto& c : coded) {
      PcmAudio out;
      music::DecodeMusic(row, c, {}, &out);
      benchmark::DoNotOptimize(out.samples.data());
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(Seconds(inputs) * state.iterations(), benchmark::Counter::kIsRate);
  // The early return on empty inputs keeps this divisor at one or more.
  state.counters["lsd_db"] = lsd / inputs.size();
}

#ifdef KVX_HAVE_OPUS
// The choice depends on the position in the codec table: row 4 gets 8000, rows 2 and 3 get 12000
// and the others 24000, all rates that Opus accepts. Reordering the table means changing this line
// too, and a new row falls to 24000 by default.
int OpusRate(int row) { return row == 4 ? 8000 : (row == 2 || row == 3) ? 12000 : 24000; }

// The look-ahead travels with the packets because the comparison needs it after the encoder is
// destroyed. It counts samples per channel at the coding rate.
struct OpusStream {
  std::vector<std::vector<uint8_t>> packets;
  int lookahead = 0;
};

OpusStream OpusEncode(const PcmAudio& a, int rate, int bit_rate) {
  OpusStream s;
  int error = 0;
  OpusEncoder* enc = opus_encoder_create(rate, a.channels, OPUS_APPLICATION_AUDIO, &error);
  // Without an encoder the stream has no packets. It then decodes to no samples, which Heard
  // rejects, so the failure shows up as a skipped benchmark.
  if (enc == nullptr) return s;
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(bit_rate));
  opus_encoder_ctl(enc, OPUS_SET_VBR(0));
  opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10));
  opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&s.lookahead));
  // A fiftieth of a second is 20 ms: 480 samples per channel at 24000 Hz, 160 at 8000 Hz.
  const int frame = rate / 50;
  std::vector<int16_t> pcm(static_cast<size_t>(frame) * a.channels);
  std::vector<uint8_t> packet(4000);
  // The input and then enough silence to flush the look-ahead.
  const size_t total = a.Frames() + s.lookahead + frame;
  // Whole frames are coded until the total is covered. With 1000 input frames, a look-ahead of 156
  // and a frame of 480, the total is 1636, so the starts are 0, 480, 960 and 1440: four packets,
  // or 1920 decoded frames.
  for (size_t start = 0; start < total; start += frame) {
    for (size_t i = 0; i < pcm.size(); ++i) {
      // Samples are interleaved, so a start counted in frames is scaled by the channels. In
      // stereo, start 480 and i = 3 give index 963, the second channel of frame 481. Indices past
      // the input become silence.
      const size_t at = start * a.channels + i;
      pcm[i] = at < a.samples.size() ? a.samples[at] : 0;
    }
    const int n = opus_encode(enc, pcm.data(), frame, packet.data(), packet.size());
    // An encoder error is negative and becomes an empty packet, so the packet count still matches
    // the number of frames.
    s.packets.emplace_back(packet.begin(), packet.begin() + (n > 0 ? n : 0));
  }
  opus_encoder_destroy(enc);
  return s;
}

PcmAudio OpusDecode(const OpusStream& s, int rate, int channels) {
  PcmAudio out;
  out.channels = channels;
  out.sample_rate = rate;
  int error = 0;
  OpusDecoder* dec = opus_decoder_create(rate, channels, &error);
  if (dec == nullptr) return out;
  const int frame = rate / 50;
  std::vector<int16_t> pcm(static_cast<size_t>(frame) * channels);
  for (const auto& p : s.packets) {
    const int n = opus_decode(dec, p.data(), static_cast<int>(p.size()), pcm.data(), frame, 0);
    // opus_decode returns samples per channel, hence the factor for the interleaved buffer.
    if (n > 0) out.samples.insert(out.samples.end(), pcm.begin(), pcm.begin() + n * channels);
  }
  opus_decoder_destroy(dec);
  return out;
}

int OpusBitRate(int row) {
  return static_cast<int>(music::kMusicCodecTable[row].bit_rate_kbps) * 1000;
}

void BM_OpusEncode(benchmark::State& state) {
  const int row = static_cast<int>(state.range(0));
  const auto& inputs = Excerpts(OpusRate(row), music::kMusicCodecTable[row].channels);
  if (inputs.empty()) return state.SkipWithError("no asc-music excerpts (sox, asc-music)");
  for (auto _ : state) {
    for (const PcmAudio& a : inputs) {
      // The Opus encoder is created and destroyed inside the call, so its setup is part of the
      // measured time for every excerpt.
      benchmark::DoNotOptimize(OpusEncode(a, OpusRate(row), OpusBitRate(row)).packets.size());
    }
  }
  for (const PcmAudio& a : inputs) {
    if (!Heard(a, OpusDecode(OpusEncode(a, OpusRate(row), OpusBitRate(row)), OpusRate(row),
                             a.channels)))
      state.SkipWithError("the coded excerpt does not decode to it");
  }
  state.counters["x_realtime"] =
      benchmark::Counter(Seconds(inputs) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_OpusDecode(benchmark::State& state) {
  const int row = static_cast<int>(state.range(0));
  music::MusicCodecInfo info{};
  music::kMusicCodecTable[row].GetInfo(&info);
  const int rate = OpusRate(row);
  const auto& inputs = Excerpts(rate, info.channels);
  if (inputs.empty()) return state.SkipWithError("no asc-music excerpts (sox, asc-music)");
  std::vector<OpusStream> streams;
  double lsd = 0;
  for (const PcmAudio& a : inputs) {
    // Streams are kept for the timed loop, while their first decoding serves the check and the
    // distance.
    streams.push_back(OpusEncode(a, rate, OpusBitRate(row)));
    const PcmAudio out = OpusDecode(streams.back(), rate, info.channels);
    if (!Heard(a, out)) state.SkipWithError("the excerpt does not decode");
    // The frames and band of the variant's comparison, at the Opus signal's own rate.
    lsd += music::CompareMusic(a, out, streams.back().lookahead, rate, info.sample_rate).lsd_db;
  }
  for (auto _ : state) {
    for (const OpusStream& s : streams) {
      benchmark::DoNotOptimize(OpusDecode(s, rate, info.channels).samples.data());
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(Seconds(inputs) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["lsd_db"] = lsd / inputs.size();
}
#endif

void Variants(benchmark::internal::Benchmark* b) {
  b->ArgName("row");
  // One argument per table row, so a row added to the table is benchmarked without a change here.
  for (int row = 0; row < music::kMusicCodecCount; ++row) b->Arg(row);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_MusicEncode)->Apply(Variants);
BENCHMARK(BM_MusicDecode)->Apply(Variants);
#ifdef KVX_HAVE_OPUS
BENCHMARK(BM_OpusEncode)->Apply(Variants);
BENCHMARK(BM_OpusDecode)->Apply(Variants);
#endif

}  // namespace

BENCHMARK_MAIN();
