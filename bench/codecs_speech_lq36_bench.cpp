// LQ36 at 3200 and 6400 bit/s beside codec2 3200 and Opus at 6 kbit/s (8000 Hz, VOIP,
// complexity 10, CBR, 20 ms frames). Speed, on the recorded speech of codec2-examples:
// seconds of audio coded per CPU second ("x_realtime"). Quality, on the recorded and on
// the synthetic voices, computed once per file outside the timed loops: each codec's
// log-spectral distance against the input at the best delay (as `kvx-speech compare`
// does), as counters of the *_Quality rows.
#include <opus.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "bench/codecs_speech_peers.h"
#include "benchmark/benchmark.h"
#include "tools/audio-measure/audio_measure.h"
#include "tools/kvx-speech/speech_coding.h"

namespace {

using namespace plenar::bench;  // NOLINT: the shared peers and files

// Compares the speed and quality of LQ36, codec2 and Opus on speech at 8000 Hz, where this frame
// of 160 samples lasts 20 ms. Speed benchmarks load a file by its index, time one direction of
// coding and check the decoded signal after the loop. The Opus helpers pass packets through one
// byte vector, so writer and reader must agree on its framing. BM_Quality runs each codec once per
// file and reports distances, not time.
constexpr int kOpusFrame = 160;

// Opus packets, each behind a 16-bit length.
std::vector<uint8_t> OpusEncode(const std::vector<int16_t>& pcm) {
  int error = 0;
  OpusEncoder* e = opus_encoder_create(8000, 1, OPUS_APPLICATION_VOIP, &error);
  opus_encoder_ctl(e, OPUS_SET_BITRATE(6000));
  opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(10));
  opus_encoder_ctl(e, OPUS_SET_VBR(0));
  std::vector<uint8_t> out;
  std::vector<opus_int16> frame(kOpusFrame);
  uint8_t packet[400];
  for (size_t start = 0; start < pcm.size(); start += kOpusFrame) {
    // The buffer is reused, so it is cleared before each copy; otherwise a short last frame would
    // end in samples of the previous one. With 400 samples the third frame holds 80 samples and 80
    // zeros, and the decoded signal is 480 samples long.
    std::fill(frame.begin(), frame.end(), opus_int16{0});
    std::copy(pcm.begin() + start, pcm.begin() + std::min(pcm.size(), start + kOpusFrame),
              frame.begin());
    const int n = opus_encode(e, frame.data(), kOpusFrame, packet, sizeof(packet));
    // A failed frame is stored with length 0 and no payload, which keeps its place in time for the
    // decoder.
    const int length = n > 0 ? n : 0;
    // Low byte first, as OpusDecode reads it: a length of 300 is stored as 44, 1. The 400-byte
    // packet buffer keeps every length within 16 bits.
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.insert(out.end(), packet, packet + length);
  }
  opus_encoder_destroy(e);
  return out;
}

std::vector<int16_t> OpusDecode(const std::vector<uint8_t>& coded) {
  int error = 0;
  OpusDecoder* d = opus_decoder_create(8000, 1, &error);
  std::vector<int16_t> out;
  std::vector<opus_int16> frame(kOpusFrame);
  // The loop goes on only while a full two-byte length remains, so an empty vector gives an empty
  // signal.
  for (size_t at = 0; at + 2 <= coded.size();) {
    const size_t length = coded[at] | size_t(coded[at + 1]) << 8;
    at += 2;
    // For a zero length the null pointer tells libopus that a packet was lost, and it fills in a
    // frame of 160 samples. The output therefore keeps its timing.
    const int n = opus_decode(d, length > 0 ? coded.data() + at : nullptr, opus_int32(length),
                              frame.data(), kOpusFrame, 0);
    if (n > 0) out.insert(out.end(), frame.begin(), frame.begin() + n);
    at += length;
  }
  opus_decoder_destroy(d);
  return out;
}

void BM_Lq36_Encode(benchmark::State& state) {
  const std::vector<int16_t> pcm = Load(kFiles[state.range(0)]);
  // The second argument is the number of layers, 1 or 2; the label shows it as 3200 or 6400.
  const int layers = int(state.range(1));
  std::vector<uint8_t> bytes;
  size_t frames = 0;
  for (auto _ : state) {
    plenar::tools::EncodeLq36(pcm, layers, &bytes, &frames);
    benchmark::DoNotOptimize(bytes.data());
  }
  std::vector<int16_t> decoded;
  size_t trailing = 0;
  // Decodes what the last iteration left in the byte vector, so the check covers the timed
  // encoder's own output without adding to its time.
  plenar::tools::DecodeLq36(bytes, layers, 1.0f, &decoded, &frames, &trailing);
  CheckDecoded(state, pcm, decoded);
  SetRealTime(state, Seconds(pcm));
  state.SetLabel(Label(int(state.range(0))) + (layers == 1 ? " 3200" : " 6400"));
}

void BM_Lq36_Decode(benchmark::State& state) {
  const std::vector<int16_t> pcm = Load(kFiles[state.range(0)]);
  const int layers = int(state.range(1));
  std::vector<uint8_t> bytes;
  size_t frames = 0, trailing = 0;
  plenar::tools::EncodeLq36(pcm, layers, &bytes, &frames);
  std::vector<int16_t> out;
  for (auto _ : state) {
    plenar::tools::DecodeLq36(bytes, layers, 1.0f, &out, &frames, &trailing);
    benchmark::DoNotOptimize(out.data());
  }
  CheckDecoded(state, pcm, out);
  // Decoding speed counts the seconds produced, whereas the encoder's counts the seconds consumed;
  // the two can differ when the last frame is padded.
  SetRealTime(state, Seconds(out));
  state.SetLabel(Label(int(state.range(0))) + (layers == 1 ? " 3200" : " 6400"));
}

void BM_Opus_Encode(benchmark::State& state) {
  const std::vector<int16_t> pcm = Load(kFiles[state.range(0)]);
  // Each iteration includes creating and destroying the Opus encoder, since the helper does both.
  for (auto _ : state) benchmark::DoNotOptimize(OpusEncode(pcm).data());
  CheckDecoded(state, pcm, OpusDecode(OpusEncode(pcm)));
  SetRealTime(state, Seconds(pcm));
  state.SetLabel(Label(int(state.range(0))));
}

void BM_Opus_Decode(benchmark::State& state) {
  const std::vector<int16_t> pcm = Load(kFiles[state.range(0)]);
  const std::vector<uint8_t> coded = OpusEncode(pcm);
  std::vector<int16_t> out;
  for (auto _ : state) {
    out = OpusDecode(coded);
    benchmark::DoNotOptimize(out.data());
  }
  CheckDecoded(state, pcm, out);
  SetRealTime(state, Seconds(out));
  state.SetLabel(Label(int(state.range(0))));
}

// One iteration: the distances are the figures, not the time.
void BM_Quality(benchmark::State& state) {
  const std::vector<int16_t> pcm = Load(kFiles[state.range(0)]);
  std::vector<int16_t> lq36[2];
  for (int layers = 1; layers <= 2; ++layers) {
    std::vector<uint8_t> bytes;
    size_t frames = 0, trailing = 0;
    plenar::tools::EncodeLq36(pcm, layers, &bytes, &frames);
    // Layer counts start at 1 and the array at 0: lq36[0] holds the one-layer signal, lq36[1] the
    // two-layer one.
    plenar::tools::DecodeLq36(bytes, layers, 1.0f, &lq36[layers - 1], &frames, &trailing);
  }
  const std::vector<int16_t> c3200 =
      Codec2Decode(CODEC2_MODE_3200, Codec2Encode(CODEC2_MODE_3200, pcm));
  const std::vector<int16_t> opus = OpusDecode(OpusEncode(pcm));
  // The body is empty on purpose: Google Benchmark expects the state loop to run, although all the
  // work is done outside it.
  for (auto _ : state) {
  }
  for (const std::vector<int16_t>* decoded :
       std::initializer_list<const std::vector<int16_t>*>{&lq36[0], &lq36[1], &c3200, &opus})
    CheckDecoded(state, pcm, *decoded);
  state.counters["lq36_3200_lsd_db"] = plenar::tools::BestAlignedLsd(pcm, lq36[0], 1000).lsd_db;
  state.counters["lq36_6400_lsd_db"] = plenar::tools::BestAlignedLsd(pcm, lq36[1], 1000).lsd_db;
  state.counters["codec2_3200_lsd_db"] = plenar::tools::BestAlignedLsd(pcm, c3200, 1000).lsd_db;
  state.counters["opus_6000_lsd_db"] = plenar::tools::BestAlignedLsd(pcm, opus, 1000).lsd_db;
  state.SetLabel(Label(int(state.range(0))));
}

// Eight files times two layer counts make 16 rows per LQ36 benchmark. The indices are fixed, so
// kFiles must keep at least eight entries, with the files meant for the speed figures first.
#define FILES_AND_LAYERS ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {1, 2}})
#define FILES DenseRange(0, 7)
BENCHMARK(BM_Lq36_Encode)->FILES_AND_LAYERS;
BENCHMARK(BM_Codec2_Encode<CODEC2_MODE_3200>)->FILES;
BENCHMARK(BM_Opus_Encode)->FILES;
BENCHMARK(BM_Lq36_Decode)->FILES_AND_LAYERS;
BENCHMARK(BM_Codec2_Decode<CODEC2_MODE_3200>)->FILES;
BENCHMARK(BM_Opus_Decode)->FILES;
// The range follows the size of kFiles, so a file appended there gets a quality row but no speed
// row. One iteration is enough because the loop does nothing.
BENCHMARK(BM_Quality)->DenseRange(0, int(std::size(kFiles)) - 1)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
