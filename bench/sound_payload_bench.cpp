// Sound payload figures: seconds of audio per CPU second ("x_realtime") from the payload
// chunk to the finished temporary WAVE file, through a sound of a test engine, for the
// stored file ("7499"), each block coding ("7498"), LR24 ("7491", hts1a), LQ36 ("7490", base
// and two-layer, hts1a) and the MB24 and
// MBS48 music codecs ("7495", "7496", 8 s of machine_wars converted by sox); beside libFLAC
// at level 5 decoding the same audio from memory, and the bare codecs (frames to samples
// in memory).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/byte_order.h"
#include "player/codecs/block/block_format.h"
#include "player/codecs/music/music_codec.h"
#include "player/sound/sound_test_engine.h"
#include "testing/codecs/block/block_encoder.h"
#include "testing/common/sound_pack.h"
#include "testing/common/sound_payload_writer.h"
#include "testing/wav_io/wav_io.h"
#include "tools/kvx-speech/speech_coding.h"

#ifdef KVX_HAVE_FLAC
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#endif

namespace {

using namespace plenar;
using tools::PcmAudio;

// The raw file has no header and only the samples are filled in, so channel count and sample rate
// stay at PcmAudio's defaults, which Seconds then divides by.
PcmAudio Speech() {
  PcmAudio audio;
  std::string error;
  tools::ReadRawPcmFile("/usr/share/codec2/raw/hts1a.raw", &audio.samples, &error);
  return audio;
}

// Runs sox afresh on each call, for the first eight seconds at 22050 Hz. The channel count is part
// of the file name, so the mono and the stereo conversion do not overwrite each other; -D turns
// dithering off, which keeps the samples repeatable.
PcmAudio Music(int channels) {
  const std::string out = "/tmp/kvx-sound-bench-" + std::to_string(channels) + ".wav";
  std::system(("sox -V1 /usr/share/games/asc/music/machine_wars.mp3 -D -b 16 -r 22050 -c " +
               std::to_string(channels) + " " + out + " trim 0 8").c_str());
  PcmAudio audio;
  std::string error;
  tools::ReadWavFile(out, &audio, &error);
  return audio;
}

// The row picks the codec, and the audio must have the channels that go with it: the callers pass
// stereo for row 0 and mono for row 1. BM_Bare_Music indexes kMusicCodecTable with the same row.
std::vector<uint8_t> MusicFrames(int row, const PcmAudio& audio) {
  std::vector<uint8_t> out;
  std::string error;
  tools::EncodeMusicFrames(row, audio, &out, &error);
  return out;
}

// Samples are interleaved, so the total is divided by the channels first: 352800 samples in stereo
// at 22050 Hz are 8 s.
double Seconds(const PcmAudio& audio) {
  return static_cast<double>(audio.samples.size()) / audio.channels / audio.sample_rate;
}

// The seconds of sound in a WAVE file with a 44-byte header; 0 when it is not one.
double WaveSeconds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t header[44] = {};
  // A file shorter than the header fails the read and counts as no WAVE file.
  if (!in.read(reinterpret_cast<char*>(header), sizeof header) ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    return 0;
  }
  const uint32_t byte_rate = platform::base::LoadLE32(header + 28);
  const auto size = std::filesystem::file_size(path);
  // Testing the size before subtracting keeps the unsigned difference from wrapping, and a zero
  // byte rate never divides. At 88200 bytes per second, a file of 705644 bytes gives 705600 /
  // 88200 = 8 s.
  return byte_rate > 0 && size > 44 ? static_cast<double>(size - 44) / byte_rate : 0;
}

// Shared by the BM_Payload runs: the entry body is built once, its reading is checked against the
// expected seconds, and then only the reading is timed.
void RunPayload(benchmark::State& state, const tools::SoundPayload& payload, double seconds) {
  const std::vector<uint8_t> body = tools::SoundEntryBody(payload);
  {
    // Once outside the timing: the payload reads into a sound file as long as the input
    // (within a tenth), by the file's WAVE byte rate.
    testing::SoundTestEngine engine;
    bool ok = false;
    CSoundObject* sound = engine.ReadSound(body, &ok);
    if (!ok || sound == nullptr || sound->GetPath() == nullptr ||
        std::fabs(WaveSeconds(sound->GetPath()) - seconds) > seconds / 10) {
      // An error set before the timing loop makes the loop run no iterations, so a payload that
      // reads wrongly yields no figure.
      state.SkipWithError("the payload does not read as its sound");
    }
  }
  for (auto _ : state) {
    // A new engine for each iteration, so its construction and destruction are part of the
    // measured time.
    testing::SoundTestEngine engine;
    benchmark::DoNotOptimize(engine.ReadSound(body));
  }
  // kIsRate divides the total by the elapsed time, which is CPU time because UseRealTime is not
  // asked for: 100 iterations of 8 s in 2 s of CPU time give 400.
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Payload_Stored(benchmark::State& state) {
  const PcmAudio audio = Music(2);
  RunPayload(state, {.tag = MakeTag("7499"), .name = "s", .body = tools::FormatWav(audio)}, Seconds(audio));
}
BENCHMARK(BM_Payload_Stored)->Unit(benchmark::kMillisecond);

void BM_Payload_Block(benchmark::State& state) {
  // The first benchmark argument indexes both arrays, so kinds and names must stay in the same
  // order.
  static const uint32_t kKinds[] = {0, kDecompSplitBytes, kDecompDelta, kDecompHaar, kDecompCosine};
  static const char* kNames[] = {"plain", "split", "delta", "haar", "cosine"};
  const PcmAudio audio = Music(1);
  // The second argument is cast straight to ByteCoding; the label below has to follow that
  // numbering.
  const tools::SampleCoding coding{.kind = kKinds[state.range(0)], .bytes = static_cast<tools::ByteCoding>(state.range(1))};
  state.SetLabel(std::string(kNames[state.range(0)]) + (state.range(1) == 0 ? " stored" : state.range(1) == 1 ? " zlib" : " arith"));
  RunPayload(state, {.tag = MakeTag("7498"), .name = "b", .rate = audio.sample_rate,
                     .body = tools::EncodeBlockStream(audio.samples, coding)}, Seconds(audio));
}
// Every kind is paired with every byte coding, 5 x 3 = 15 runs.
BENCHMARK(BM_Payload_Block)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

void BM_Payload_LR24(benchmark::State& state) {
  PcmAudio audio = Speech();
  std::vector<uint8_t> bytes;
  size_t frames = 0;
  tools::EncodeLr24(audio.samples, &bytes, &frames);
  RunPayload(state, {.tag = MakeTag("7491"), .name = "v", .body = bytes}, Seconds(audio));
}
BENCHMARK(BM_Payload_LR24)->Unit(benchmark::kMillisecond);

void BM_Payload_LQ36(benchmark::State& state) {
  PcmAudio audio = Speech();
  std::vector<uint8_t> bytes;
  size_t frames = 0;
  const int layers = static_cast<int>(state.range(0));
  tools::EncodeLq36(audio.samples, layers, &bytes, &frames);
  state.SetLabel(layers == 1 ? "base" : "two-layer");
  // The mode is one less than the layer count: 0 for the base layer alone, 1 for two layers.
  RunPayload(state, {.tag = MakeTag("7490"), .name = "q", .mode = static_cast<uint8_t>(layers - 1), .body = bytes},
             Seconds(audio));
}
BENCHMARK(BM_Payload_LQ36)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Payload_Music(benchmark::State& state) {
  const int row = static_cast<int>(state.range(0));
  const PcmAudio audio = Music(row == 0 ? 2 : 1);
  state.SetLabel(row == 0 ? "7496 MBS48" : "7495 MB24");
  // Tag, channels and frames all follow from the row and must agree.
  RunPayload(state, {.tag = row == 0 ? MakeTag("7496") : MakeTag("7495"), .name = "m",
                     .channels = audio.channels, .rate = 22050, .body = MusicFrames(row, audio)},
             Seconds(audio));
}
BENCHMARK(BM_Payload_Music)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Bare_LR24(benchmark::State& state) {
  PcmAudio audio = Speech();
  std::vector<uint8_t> bytes;
  size_t frames = 0;
  tools::EncodeLr24(audio.samples, &bytes, &frames);
  size_t decoded = 0;
  for (auto _ : state) {
    // Declared inside the loop, so growing the output vector is timed with the decoding.
    std::vector<int16_t> pcm;
    tools::DecodeLr24(bytes, 1.0f, &pcm, &frames);
    benchmark::DoNotOptimize(pcm.data());
    decoded = pcm.size();
  }
  // The input's length, within two 40 ms frames.
  if (audio.samples.empty() ||
      std::fabs(static_cast<double>(decoded) - static_cast<double>(audio.samples.size())) > 640) {
    // 640 samples are two frames of 320, at 8 kHz 40 ms each. The length compared is that of the
    // last iteration.
    state.SkipWithError("the speech did not decode");
  }
  state.counters["x_realtime"] =
      benchmark::Counter(Seconds(audio) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Bare_LR24)->Unit(benchmark::kMillisecond);

void BM_Bare_Music(benchmark::State& state) {
  const int row = static_cast<int>(state.range(0));
  const PcmAudio audio = Music(row == 0 ? 2 : 1);
  const std::vector<uint8_t> coded = MusicFrames(row, audio);
  const music::MusicCodecEntry& entry = music::kMusicCodecTable[row];
  music::MusicCodecInfo info{};
  entry.GetInfo(&info);
  // Rounded up to whole bytes: a frame of 10 bits would take (10 + 7) / 8 = 2. This is the stride
  // through the coded data.
  const size_t bytes = (info.frame_bits + 7) / 8;
  state.SetLabel(row == 0 ? "MBS48" : "MB24");
  std::vector<int16_t> pcm(8192);
  // The copy below puts one coded frame here, so bytes must not exceed 558.
  std::vector<uint8_t> frame(558);
  int64_t refused = 0;
  for (auto _ : state) {
    // Each iteration opens its own decoder, so no state carries over from the end of the previous
    // pass.
    music::MusicCodecHandle* handle = nullptr;
    entry.OpenDecoder(&handle);
    // Only whole frames are decoded; a shorter remainder at the end is left out.
    for (size_t at = 0; at + bytes <= coded.size(); at += bytes) {
      std::copy_n(coded.begin() + static_cast<ptrdiff_t>(at), bytes, frame.begin());
      // Every record points at the start of pcm, so the buffer does not collect the whole piece,
      // and the check for sound after the loop sees only what the decoding left there.
      music::MusicFrame record{pcm.data(), 0, frame.data(), 558, 0, 0, 0, 0};
      // A nonzero result counts as a refusal, but decoding goes on; one refusal in any iteration
      // fails the run afterwards.
      refused += entry.DecodeFrame(handle, &record) != 0;
    }
    entry.CloseDecoder(&handle);
    benchmark::DoNotOptimize(pcm.data());
  }
  // Every frame decoded, into sound.
  if (coded.size() < bytes || refused > 0 ||
      std::all_of(pcm.begin(), pcm.end(), [](int16_t v) { return v == 0; })) {
    state.SkipWithError("the frames did not decode");
  }
  state.counters["x_realtime"] =
      benchmark::Counter(Seconds(audio) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Bare_Music)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef KVX_HAVE_FLAC
// The client data of all the callbacks: the encoder appends to bytes once, then each decoding pass
// moves read through them and counts samples.
struct FlacBuffer {
  std::vector<uint8_t> bytes;
  size_t read = 0;
  size_t samples = 0;
};

FLAC__StreamEncoderWriteStatus FlacWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t n,
                                         uint32_t, uint32_t, void* data) {
  auto* out = static_cast<FlacBuffer*>(data);
  out->bytes.insert(out->bytes.end(), buffer, buffer + n);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}
FLAC__StreamDecoderReadStatus FlacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n, void* data) {
  auto* in = static_cast<FlacBuffer*>(data);
  // On entry n is the room in the buffer, on return the bytes delivered. With 5 bytes left and
  // room for 8192, 5 are copied; the next call copies none and reports the end of the stream.
  const size_t take = std::min(*n, in->bytes.size() - in->read);
  std::copy_n(in->bytes.begin() + static_cast<ptrdiff_t>(in->read), take, buffer);
  in->read += take;
  *n = take;
  return take ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}
FLAC__StreamDecoderWriteStatus FlacFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const[], void* data) {
  // The block size counts samples per channel, so the sum compares with Frames() and not with the
  // number of interleaved samples.
  static_cast<FlacBuffer*>(data)->samples += frame->header.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
// libFLAC refuses to initialise a decoder without an error callback. Nothing is recorded here; the
// run is judged by the sample count.
void FlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void BM_Peer_Flac(benchmark::State& state) {
  const PcmAudio audio = Music(static_cast<int>(state.range(0)));
  FlacBuffer coded;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, audio.channels);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  FLAC__stream_encoder_set_sample_rate(encoder, audio.sample_rate);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  FLAC__stream_encoder_init_stream(encoder, FlacWrite, nullptr, nullptr, nullptr, &coded);
  // libFLAC takes each sample as a 32-bit integer, whatever its bit depth.
  std::vector<FLAC__int32> wide(audio.samples.begin(), audio.samples.end());
  // The length is given in samples per channel, hence Frames().
  FLAC__stream_encoder_process_interleaved(encoder, wide.data(), static_cast<uint32_t>(audio.Frames()));
  // Finishing flushes the last, partly filled block into coded, so it has to come before any
  // decoding.
  FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  state.SetLabel(audio.channels == 2 ? "stereo" : "mono");
  for (auto _ : state) {
    // Rewinds to the start of the encoded bytes; without this, the second iteration would meet the
    // end at once.
    coded.read = 0;
    coded.samples = 0;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    // The null arguments are the optional seek, tell, length, end-of-file and metadata callbacks;
    // the stream is read straight through.
    FLAC__stream_decoder_init_stream(decoder, FlacRead, nullptr, nullptr, nullptr, nullptr, FlacFrame, nullptr,
                                     FlacError, &coded);
    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    benchmark::DoNotOptimize(coded.samples);
  }
  // FLAC is lossless: every frame of the input came back.
  if (audio.Frames() == 0 || coded.samples != audio.Frames())
    state.SkipWithError("frames were lost");
  state.counters["x_realtime"] =
      benchmark::Counter(Seconds(audio) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The argument is the channel count handed to Music.
BENCHMARK(BM_Peer_Flac)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
