/*
 * Runs the commands of a speech coding tool: it codes, decodes, thins and compares 8000 Hz speech
 * held in files. RunKvxSpeech parses the arguments, reads the input, hands it to one of the
 * encode, decode or extract functions and writes the output once that has succeeded. Those
 * functions pass samples and coded bytes to the codec library through a SpeechStreamBuffer, a byte
 * ring whose equal read and write positions mean empty; Feed fills it and Drain empties it. They
 * report a status, 0 for success, and once a codec handle is open a failure still runs down to the
 * call that closes it.
 */
#include "tools/kvx-speech/speech_coding.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/base/output_file.h"
#include "player/codecs/speech/lq36_codec.h"
#include "player/codecs/speech/lq36_format.h"
#include "player/codecs/speech/speech_buffer.h"
#include "player/codecs/speech/speech_codec.h"
#include "player/scene/number_text.h"
#include "testing/wav_io/wav_io.h"
#include "tools/audio-measure/audio_measure.h"
#include "tools/common/decoder_input.h"

namespace plenar::tools {
namespace {

constexpr uint16_t kRingBytes = 16;  // more than two frames

// The samples `frames` frames make at a time scale, with one more a frame for the rounding
// of stretched frames.
size_t StretchedSamples(size_t frames, uint32_t samples_per_frame, float time_scale) {
  // An upper bound used to reserve memory: 10 frames of 180 samples at scale 1.5 give 10 * (270 +
  // 1) = 2710.
  return frames * (static_cast<size_t>(std::ceil(samples_per_frame * time_scale)) + 1);
}

// Moves the finished bytes between the read and the write position out of the ring.
void Drain(SpeechStreamBuffer* b, std::vector<uint8_t>* out) {
  // A byte that is still being filled lies at the write position and so stays in the ring; its
  // bits are completed by the next frame.
  while (b->readIndex != b->writeIndex) {
    out->push_back(b->bytes[b->readIndex]);
    if (++b->readIndex == b->capacity) b->readIndex = 0;
  }
}

// The limits of the time scale, the layers and the mask told here are checked in RunKvxSpeech, so
// a change to one has to be made in both places.
const char* kUsage =
    "usage: kvx-speech COMMAND ...\n"
    "Codes 8000 Hz mono speech with the speech codec library.\n"
    "\n"
    "  kvx-speech info --codec lr24\n"
    "      prints the codec's information record as one JSON object.\n"
    "  kvx-speech encode --codec lr24 IN OUT.lr24\n"
    "      codes IN in frames of 180 samples (the last zero-padded), then two frames of\n"
    "      zeros so that the end is coded; OUT.lr24 holds the 54-bit frames back to back,\n"
    "      least significant bit first. Prints {\"codec\", \"samples\", \"frames\", \"bytes\"}.\n"
    "  kvx-speech decode --codec lr24 [--time-scale X] IN OUT.wav\n"
    "      decodes the whole frames of IN, stretched by X (0.2 to 5, default 1). Prints\n"
    "      {\"codec\", \"frames\", \"samples\"}.\n"
    "  kvx-speech info --codec lq36 [--layers 1|2]\n"
    "      the base (1) or two-layer (2, the default) LQ36 codec's information record.\n"
    "  kvx-speech encode --codec lq36 [--layers L] IN OUT.lq36\n"
    "      codes IN in frames of 160 samples (the last zero-padded), then one frame of\n"
    "      zeros, with the base (L = 1) or two-layer encoder; OUT.lq36 holds 8 x L bytes a\n"
    "      frame.\n"
    "      Prints {\"codec\", \"layers\", \"samples\", \"frames\", \"bytes\"}.\n"
    "  kvx-speech decode --codec lq36 [--layers L] [--time-scale X] IN OUT.wav\n"
    "      decodes the whole LQ36 frames of IN (8-byte layers back to back) with the base\n"
    "      (L = 1) or two-layer decoder, stretched by X (0.5 to 5). Prints {\"codec\",\n"
    "      \"layers\", \"frames\", \"samples\", \"trailing\"}.\n"
    "  kvx-speech extract --codec lq36 --mask M IN OUT.lq36\n"
    "      keeps the layers of mask M (1, 2 or 3) of every frame. Prints {\"codec\",\n"
    "      \"mask\", \"frames\", \"bytes\"}.\n"
    "  kvx-speech compare REF TEST\n"
    "      the log-spectral distance of TEST against REF (frames of 256 samples, 100 to\n"
    "      3800 Hz) at the delay 0..1000 that minimises it. Prints {\"delay\", \"lsd_db\",\n"
    "      \"frames\"}.\n"
    "\n"
    "Audio files: a name ending in .wav is RIFF WAVE and must be 16-bit PCM, mono, 8000 Hz;\n"
    "an input of any other name holds raw signed 16-bit little-endian samples, and so does\n"
    "an output named OUT.raw in place of OUT.wav. WAVE is written with the canonical 44-byte\n"
    "header. An output replaces only a file of its kind (raw samples and frames: a file\n"
    "of no kind a tool writes), in a folder that exists. A decode holds no more samples\n"
    "than a load of IN's bytes may (64 MiB and 64 bytes a byte): a stretch that needs more\n"
    "is refused.\n"
    "Exit status 0 on success, 1 with a message otherwise.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-speech: %s\n", message.c_str());
  return 1;
}

int FailStatus(const char* what, uint16_t status) {
  return Fail(std::string(what) + " failed: status " + std::to_string(status) + " (" +
              SpeechStatusName(status) + ")");
}

bool EndsIn(const std::string& name, std::string_view ending) {
  // Without this check the subtraction below would wrap for a name shorter than the ending.
  if (name.size() < ending.size()) return false;
  std::string tail = name.substr(name.size() - ending.size());
  // The name is lowered but the ending is not, so callers pass endings in lower case. The cast is
  // needed because tolower is undefined for negative values, which a plain char can hold.
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ending;
}

bool IsWav(const std::string& name) { return EndsIn(name, ".wav"); }

bool ReadAudio(const std::string& path, std::vector<int16_t>* samples, std::string* error) {
  // Raw samples carry no header, so their rate and channel count cannot be checked as those of a
  // WAVE are.
  if (!IsWav(path)) return ReadRawPcmFile(path, samples, error);
  PcmAudio audio;
  if (!ReadWavFile(path, &audio, error)) return false;
  if (audio.channels != 1 || audio.sample_rate != 8000) {
    *error = path + ": WAVE must be mono at 8000 Hz";
    return false;
  }
  *samples = std::move(audio.samples);
  return true;
}

// Decoded speech: a WAVE file or raw samples, by the output's name.
bool WriteAudio(const std::string& path, const std::vector<int16_t>& samples, std::string* error) {
  // The name is checked when the samples are ready, so a wrong ending is reported after the
  // decoding has been done.
  if (!IsWav(path)) {
    if (!EndsIn(path, ".raw")) {
      *error = path + ": the output's name must end in .wav or .raw";
      return false;
    }
    return WriteRawPcmFile(path, samples, error, /*named=*/true);
  }
  PcmAudio audio;
  audio.channels = 1;
  audio.sample_rate = 8000;
  audio.samples = samples;
  return WriteWavFile(path, audio, error, /*named=*/true);
}

// Coded frames, named for their codec.
bool WriteFrames(const std::string& path, const std::string& codec,
                 const std::vector<uint8_t>& bytes, std::string* error) {
  // RunKvxSpeech has admitted just the two codec names by now, so a name other than lq36 is lr24.
  return platform::base::WriteOutputFile(
      path, codec == "lq36" ? platform::base::kLq36Output : platform::base::kLr24Output, bytes,
      error, /*named=*/true);
}

std::string Number(uint64_t v) { return std::to_string(v); }

// Takes the query as a function pointer so that the LR24 codec and both LQ36 variants print the
// same record.
int Info(uint16_t (*get_info)(SpeechCodecInfo*)) {
  SpeechCodecInfo i;
  if (const uint16_t status = get_info(&i); status != 0) return FailStatus("GetInfo", status);
  std::printf(
      "{\"recordTag\": %u, \"version\": \"%s\", \"codecId\": %u, \"familyId\": %u, "
      "\"sampleRate\": %u, \"bitsPerSample\": %u, \"samplesPerFrame\": %u, \"channels\": %u, "
      "\"flags\": %u, \"bitRate\": %u, \"frameBits1\": %u, \"frameBits2\": %u, "
      "\"frameBits3\": %u, \"latencyFrames\": %u, \"latencySlackSamples\": %u}\n",
      unsigned(i.recordTag), i.version, unsigned(i.codecId), unsigned(i.familyId),
      unsigned(i.sampleRate), unsigned(i.bitsPerSample), unsigned(i.samplesPerFrame),
      unsigned(i.channels), unsigned(i.flags), unsigned(i.bitRate), unsigned(i.frameBits1),
      unsigned(i.frameBits2), unsigned(i.frameBits3), unsigned(i.latencyFrames),
      unsigned(i.latencySlackSamples));
  return 0;
}

}  // namespace

// Codes frame by frame, draining the ring after each one, and returns the first status that is not
// 0. The bytes coded up to then stay in the output.
uint16_t EncodeLr24(std::span<const int16_t> pcm, std::vector<uint8_t>* bytes, size_t* frames) {
  bytes->clear();
  *frames = 0;
  SpeechCodecInfo info;
  if (const uint16_t status = LR24_GetInfo(&info); status != 0) return status;
  SpeechCodecHandle* encoder = nullptr;
  if (const uint16_t status = LR24_OpenEncoder(&encoder); status != 0) return status;
  const size_t frame = info.samplesPerFrame;
  // Rounds up to whole frames and adds the codec's latency, so that the last speech is pushed out.
  // 400 samples in frames of 180 make 3 frames, and two more for the latency make 5.
  const size_t total = (pcm.size() + frame - 1) / frame + info.latencyFrames;
  std::vector<int16_t> samples(frame);
  uint8_t ring[kRingBytes] = {};
  // The buffer points into samples and ring, so neither may be resized or go away while the codec
  // uses it.
  SpeechStreamBuffer buffer{samples.data(), 0, ring, kRingBytes, 0, 0, 0, 0};
  uint16_t status = 0;
  for (size_t f = 0; f < total && status == 0; ++f) {
    // Cleared each time because the last speech frame may be short and the latency frames have no
    // input at all; otherwise samples of the frame before would be coded again.
    std::fill(samples.begin(), samples.end(), int16_t{0});
    const size_t start = f * frame;
    if (start < pcm.size()) {
      std::copy_n(pcm.begin() + start, std::min(frame, pcm.size() - start), samples.begin());
    }
    status = LR24_Encode(encoder, &buffer);
    // A frame is 54 bits, 6 bytes and 6 bits, so frames do not end on byte borders. Draining here
    // keeps the small ring from filling up.
    Drain(&buffer, bytes);
    ++*frames;
  }
  // The last byte is not full and Drain left it behind. Five frames are 270 bits: 33 full bytes,
  // and 6 bits that need a 34th.
  if (status == 0 && buffer.writeBit != 0) bytes->push_back(ring[buffer.writeIndex]);
  LR24_CloseEncoder(&encoder);
  return status;
}

// Decodes whole frames, feeding the ring one frame at a time and calling the decoder until it
// reports that frame done. A failure skips the remaining steps through the status checks, and the
// decoder is closed in the end.
uint16_t DecodeLr24(std::span<const uint8_t> bytes, float time_scale, std::vector<int16_t>* pcm,
                    size_t* frames) {
  pcm->clear();
  *frames = 0;
  SpeechCodecInfo info;
  if (const uint16_t status = LR24_GetInfo(&info); status != 0) return status;
  SpeechCodecHandle* decoder = nullptr;
  if (const uint16_t status = LR24_OpenDecoder(&decoder); status != 0) return status;
  uint16_t status = LR24_SetTimeScale(decoder, time_scale);
  const uint32_t frame_bits = info.frameBits3;
  // Rounds down, which drops the padding of the last byte: 34 bytes are 272 bits, so 5 frames of
  // 54 and 2 bits left over. Padding is at most 7 bits and cannot pass for a frame.
  const size_t total = bytes.size() * 8 / frame_bits;
  ChargedVector<int16_t> out;
  // The room for the whole stretched result is claimed before the first frame, so a stretch that
  // is too large fails without decoding.
  if (status == 0 && !out.Reserve(StretchedSamples(total, info.samplesPerFrame, time_scale)))
    status = kSpeechDecodeOverBudget;
  std::vector<int16_t> samples(info.samplesPerFrame);
  uint8_t ring[kRingBytes] = {};
  SpeechStreamBuffer buffer{samples.data(), 0, ring, kRingBytes, 0, 0, 0, 0};
  for (size_t f = 0; f < total && status == 0; ++f) {
    // The frame's bits, read from the file in the order they were packed.
    for (uint32_t i = 0; i < frame_bits;) {
      const size_t bit = f * frame_bits + i;
      // Takes bits up to the end of the input byte or of the frame, whichever comes first. Frame 1
      // starts at bit 54, which is bit 6 of byte 6: it takes 2 bits, then six whole bytes, then
      // the last 4 bits, 54 in all.
      const int take = int(std::min<uint32_t>(8 - uint32_t(bit % 8), frame_bits - i));
      const uint32_t value = (uint32_t(bytes[bit / 8]) >> (bit % 8)) & ((1u << take) - 1);
      WriteBits(&buffer, value, take);
      i += uint32_t(take);
    }
    uint8_t done = 0;
    // A frame drains in at most ceil(5) calls; the bound guards against a broken decoder.
    for (int call = 0; call < 16 && done == 0 && status == 0; ++call) {
      status = LR24_Decode(decoder, &buffer);
      // One call may give just part of a stretched frame, so the samples are gathered call by
      // call, sampleCount at a time.
      if (status == 0 && !out.Append(samples.data(), buffer.sampleCount)) {
        status = kSpeechDecodeOverBudget;
      }
      // Asked after a successful call and append, so that an earlier failure is not overwritten by
      // this status.
      if (status == 0) status = LR24_GetFrameDone(decoder, &done);
    }
    ++*frames;
  }
  *pcm = out.Take();
  LR24_CloseDecoder(&decoder);
  return status;
}

namespace {

// Moves input bytes into the ring while one byte stays free (equal indices mean empty).
void Feed(SpeechStreamBuffer* b, std::span<const uint8_t> bytes, size_t* used) {
  // The position in the input is kept by the caller, so a later call goes on where this one
  // stopped once the decoder has freed room. A ring of 17 bytes takes 16.
  while (*used < bytes.size() && (b->writeIndex + 1) % b->capacity != b->readIndex) {
    b->bytes[b->writeIndex] = bytes[(*used)++];
    if (++b->writeIndex == b->capacity) b->writeIndex = 0;
  }
}

uint16_t RingBytes(const SpeechStreamBuffer& b) {
  // Adding the capacity keeps the difference from going negative once the write position has
  // wrapped: reading at 15 and writing at 2 in a ring of 17 gives 19 - 15 = 4 bytes.
  return uint16_t((b.writeIndex + b.capacity - b.readIndex) % b.capacity);
}

}  // namespace

// Works as EncodeLr24 does, with the base codec for 1 layer and the two-layer codec for other
// values. Its frames are whole bytes, 8 for each layer, so no partly filled byte is left to add
// after the loop.
uint16_t EncodeLq36(std::span<const int16_t> pcm, int layers, std::vector<uint8_t>* bytes,
                    size_t* frames) {
  bytes->clear();
  *frames = 0;
  SpeechCodecInfo info;
  if (const uint16_t status = (layers == 1 ? LQ36B_GetInfo : LQ36W_GetInfo)(&info); status != 0) {
    return status;
  }
  SpeechCodecHandle* encoder = nullptr;
  uint16_t status = (layers == 1 ? LQ36B_OpenEncoder : LQ36W_OpenEncoder)(&encoder);
  if (status != 0) return status;
  auto encode = layers == 1 ? LQ36B_Encode : LQ36W_Encode;
  const size_t frame = info.samplesPerFrame;
  // 400 samples in frames of 160 make 3 frames, and one more for the latency makes 4; with two
  // layers that is 64 bytes.
  const size_t total = (pcm.size() + frame - 1) / frame + info.latencyFrames;
  std::vector<int16_t> samples(frame);
  // Room for two frames of 16 bytes, the two-layer size, and the byte that stays free.
  uint8_t ring[2 * kRingBytes + 1] = {};
  SpeechStreamBuffer buffer{samples.data(), 0, ring, sizeof(ring), 0, 0, 0, 0};
  for (size_t f = 0; f < total && status == 0; ++f) {
    std::fill(samples.begin(), samples.end(), int16_t{0});
    const size_t start = f * frame;
    if (start < pcm.size()) {
      std::copy_n(pcm.begin() + start, std::min(frame, pcm.size() - start), samples.begin());
    }
    status = encode(encoder, &buffer);
    Drain(&buffer, bytes);
    ++*frames;
  }
  LQ36_CloseEncoder(&encoder);
  return status;
}

// Decodes input of any length through a ring of at most 0xFFFF bytes: fill it, count the whole
// frames in it, decode that many, and fill it again. What is left when no whole frame remains is
// reported as trailing.
uint16_t DecodeLq36(std::span<const uint8_t> bytes, int layers, float time_scale,
                    std::vector<int16_t>* pcm, size_t* frames, size_t* trailing) {
  pcm->clear();
  *frames = 0;
  *trailing = 0;
  SpeechCodecInfo info;
  if (const uint16_t status = (layers == 1 ? LQ36B_GetInfo : LQ36W_GetInfo)(&info); status != 0) {
    return status;
  }
  SpeechCodecHandle* decoder = nullptr;
  uint16_t status = (layers == 1 ? LQ36B_OpenDecoder : LQ36W_OpenDecoder)(&decoder);
  if (status != 0) return status;
  // From here on a failure no longer returns at once; the steps below are skipped by their status
  // checks so that the decoder gets closed.
  status = LQ36_SetTimeScale(decoder, time_scale);
  auto decode = layers == 1 ? LQ36B_Decode : LQ36W_Decode;
  // The whole input when it fits a ring; longer inputs are fed as frames drain.
  std::vector<uint8_t> ring(std::min<size_t>(bytes.size() + 1, 0xFFFF));
  // A frame takes at least one layer of a layer's bytes.
  ChargedVector<int16_t> out;
  // Divides by the bytes of a single layer even for the two-layer decoder, which makes this a
  // bound and not the exact count: 1600 bytes reserve room for 200 frames.
  if (status == 0 && !out.Reserve(StretchedSamples(bytes.size() / kLq36LayerBytes,
                                                   info.samplesPerFrame, time_scale)))
    status = kSpeechDecodeOverBudget;
  std::vector<int16_t> samples(info.samplesPerFrame);
  // The ring size was capped at 0xFFFF, so the cast loses nothing. Empty input gives a ring of one
  // byte, into which Feed puts nothing, and the loop ends at a count of 0.
  SpeechStreamBuffer buffer{samples.data(), 0, ring.data(), uint16_t(ring.size()), 0, 0, 0, 0};
  size_t used = 0;
  while (status == 0) {
    // Has to come before the count, which would otherwise miss frames that are still waiting in
    // the input.
    Feed(&buffer, bytes, &used);
    uint16_t count = 0, end = 0;
    uint8_t zero = 0;
    // Counted once per filling of the ring: counting before every frame walked the whole
    // ring each time.
    status = LQ36_CountFrames(decoder, &buffer, &count, &end, &zero);
    // A count of 0 right after filling means that no whole frame is left, and this is the normal
    // way out of the loop.
    if (status != 0 || count == 0) break;
    for (uint16_t frame = 0; frame < count && status == 0; ++frame) {
      uint8_t done = 0;
      // A frame drains in at most three calls at scale 5; the bound guards the loop.
      for (int call = 0; call < 16 && done == 0 && status == 0; ++call) {
        status = decode(decoder, &buffer);
        if (status == 0 && !out.Append(samples.data(), buffer.sampleCount)) {
          status = kSpeechDecodeOverBudget;
        }
        // A stretched frame can need several calls, so the decoder is asked after each one whether
        // it is done with the frame.
        if (status == 0) status = LQ36_GetFrameDone(decoder, &done);
      }
      ++*frames;
    }
  }
  *trailing = RingBytes(buffer) + (bytes.size() - used);
  *pcm = out.Take();
  LQ36_CloseDecoder(&decoder);
  return status;
}

// Copies the chosen layers of each frame without decoding to samples. The output is filled if both
// the extraction and the count succeed; otherwise it stays empty.
uint16_t ExtractLq36Layers(std::span<const uint8_t> bytes, uint32_t mask, std::vector<uint8_t>* out,
                           size_t* frames) {
  out->clear();
  *frames = 0;
  // The input has to fit one ring at once, as it is not refilled here the way DecodeLq36 does it.
  // With the free byte that allows 65534 bytes.
  if (bytes.size() + 1 > 0xFFFF) return kSpeechRingTooSmall;
  SpeechCodecHandle* decoder = nullptr;
  uint16_t status = LQ36W_OpenDecoder(&decoder);
  if (status != 0) return status;
  // Leaving layers out cannot make the data longer, so the destination needs no more room than the
  // source.
  std::vector<uint8_t> source(bytes.size() + 1), destination(bytes.size() + 1);
  // The buffers need a sample pointer although no samples are wanted here, so both share this one
  // element with a sample count of 0.
  int16_t pcm[1];
  SpeechStreamBuffer in{pcm, 0, source.data(), uint16_t(source.size()), 0, 0, 0, 0};
  SpeechStreamBuffer result{pcm, 0, destination.data(), uint16_t(destination.size()), 0, 0, 0, 0};
  size_t used = 0;
  Feed(&in, bytes, &used);
  status = LQ36_ExtractLayers(decoder, &in, &result, mask);
  uint16_t count = 0, end = 0;
  uint8_t zero = 0;
  // Counts the frames of the input ring, not those of the result.
  if (status == 0) status = LQ36_CountFrames(decoder, &in, &count, &end, &zero);
  if (status == 0) {
    *frames = count;
    Drain(&result, out);
  }
  LQ36_CloseDecoder(&decoder);
  return status;
}

// Collects the options and operands first, so options may stand before or after the command, then
// refuses options that do not suit the command or codec, then runs the command. Returns 0 on
// success and 1 on failure, as a process exit status.
int RunKvxSpeech(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string codec;
  std::string scale_text, layers_text, mask_text;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Answered as soon as it is met, so the arguments after it are not checked.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--codec" || arg == "--time-scale" || arg == "--layers" || arg == "--mask") {
      // The next argument is taken as the value whatever it looks like, even if it starts with
      // dashes.
      if (i + 1 >= argc) return Fail(std::string(arg) + " needs a value");
      (arg == "--codec"        ? codec
       : arg == "--time-scale" ? scale_text
       : arg == "--layers"     ? layers_text
                               : mask_text) = argv[++i];
    } else if (arg.starts_with("--")) {
      // The result of Fail is dropped because the usage text has to follow the message; the return
      // below gives the same status 1.
      Fail("unknown option " + std::string(arg));
      std::fputs(kUsage, stderr);
      return 1;
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const std::string command = positional[0];
  const size_t operands = positional.size() - 1;
  // False for compare, which needs no codec, and also for an unknown command, so that a mistyped
  // name reaches the message at the end instead of a complaint about the codec.
  const bool coding =
      command == "info" || command == "encode" || command == "decode" || command == "extract";
  if (coding && codec != "lr24" && codec != "lq36") {
    return Fail(codec.empty() ? "--codec is required" : "unknown codec " + codec);
  }
  // In these checks an empty text stands for an option that was not given.
  if (!scale_text.empty() && command != "decode") return Fail("--time-scale is for decode only");
  if (!layers_text.empty() && codec != "lq36") return Fail("--layers is for lq36 only");
  if (!mask_text.empty() && command != "extract") return Fail("--mask is for extract only");
  int layers = 2;
  if (!layers_text.empty()) {
    if (layers_text != "1" && layers_text != "2") return Fail("--layers must be 1 or 2");
    // The text is known to be "1" or "2" here, so subtracting '0' gives the number.
    layers = layers_text[0] - '0';
  }
  std::string error;
  if (command == "info") {
    if (operands != 0) return Fail("info takes no files");
    if (codec == "lq36") return Info(layers == 1 ? LQ36B_GetInfo : LQ36W_GetInfo);
    return Info(LR24_GetInfo);
  }
  if (command == "extract") {
    if (codec != "lq36") return Fail("extract is for lq36 only");
    if (operands != 2) return Fail("extract needs IN and OUT");
    // This also catches a missing mask, whose text is empty, so extract has no default.
    if (mask_text != "1" && mask_text != "2" && mask_text != "3") {
      return Fail("--mask must be 1, 2 or 3");
    }
    const uint32_t mask = uint32_t(mask_text[0] - '0');
    const DecoderInput input(positional[1]);
    if (!input.ok()) return Fail(input.error());
    std::vector<uint8_t> out;
    size_t frames = 0;
    if (const uint16_t status = ExtractLq36Layers(input.bytes(), mask, &out, &frames);
        status != 0) {
      return FailStatus("ExtractLayers", status);
    }
    if (!WriteFrames(positional[2], codec, out, &error)) return Fail(error);
    std::printf("{\"codec\": \"lq36\", \"mask\": %u, \"frames\": %s, \"bytes\": %s}\n",
                unsigned(mask), Number(frames).c_str(), Number(out.size()).c_str());
    return 0;
  }
  if (command == "encode" && codec == "lq36") {
    if (operands != 2) return Fail("encode needs IN and OUT");
    std::vector<int16_t> pcm;
    if (!ReadAudio(positional[1], &pcm, &error)) return Fail(error);
    std::vector<uint8_t> bytes;
    size_t frames = 0;
    if (const uint16_t status = EncodeLq36(pcm, layers, &bytes, &frames); status != 0) {
      return FailStatus("Encode", status);
    }
    if (!WriteFrames(positional[2], codec, bytes, &error)) return Fail(error);
    std::printf(
        "{\"codec\": \"lq36\", \"layers\": %d, \"samples\": %s, \"frames\": %s, \"bytes\": "
        "%s}\n",
        layers, Number(pcm.size()).c_str(), Number(frames).c_str(), Number(bytes.size()).c_str());
    return 0;
  }
  // The lq36 case has returned above, so this is lr24.
  if (command == "encode") {
    if (operands != 2) return Fail("encode needs IN and OUT");
    std::vector<int16_t> pcm;
    if (!ReadAudio(positional[1], &pcm, &error)) return Fail(error);
    std::vector<uint8_t> bytes;
    size_t frames = 0;
    if (const uint16_t status = EncodeLr24(pcm, &bytes, &frames); status != 0) {
      return FailStatus("Encode", status);
    }
    if (!WriteFrames(positional[2], codec, bytes, &error)) return Fail(error);
    std::printf("{\"codec\": \"lr24\", \"samples\": %s, \"frames\": %s, \"bytes\": %s}\n",
                Number(pcm.size()).c_str(), Number(frames).c_str(), Number(bytes.size()).c_str());
    return 0;
  }
  if (command == "decode") {
    if (operands != 2) return Fail("decode needs IN and OUT");
    float scale = 1.0f;
    if (!scale_text.empty()) {
      const char* end = scale_text.data() + scale_text.size();
      const auto [ptr, ec] = std::from_chars(scale_text.data(), end, scale);
      // The end pointer has to reach the end of the text, or "2x" would be accepted as 2.
      if (ec != std::errc() || ptr != end) return Fail("--time-scale is not a number");
      const float lowest = codec == "lq36" ? 0.5f : 0.2f;
      // Written as a negated range because from_chars accepts "nan": a NaN fails both comparisons
      // and is refused, while a test for below or above the limits would let it through.
      if (!(scale >= lowest && scale <= 5.0f)) {
        return Fail(codec == "lq36" ? "--time-scale must lie in [0.5, 5]"
                                    : "--time-scale must lie in [0.2, 5]");
      }
    }
    // The samples decoding holds are charged to the budget of the input's bytes, as a
    // load's would be: a stretch that needs more is refused.
    const DecoderInput input(positional[1]);
    if (!input.ok()) return Fail(input.error());
    // A result over the budget gets a message that names the input and its size, since the cause
    // is the stretch and not the coded data; other failures show the codec's status.
    const auto fail_decode = [&](uint16_t status) {
      if (status != kSpeechDecodeOverBudget) return FailStatus("Decode", status);
      return Fail(positional[1] + ": decoding at this time scale needs more than its " +
                  Number(input.bytes().size()) + " bytes allow");
    };
    if (codec == "lq36") {
      std::vector<int16_t> pcm;
      size_t frames = 0, trailing = 0;
      if (const uint16_t status =
              DecodeLq36(input.bytes(), layers, scale, &pcm, &frames, &trailing);
          status != 0) {
        return fail_decode(status);
      }
      if (!WriteAudio(positional[2], pcm, &error)) return Fail(error);
      std::printf(
          "{\"codec\": \"lq36\", \"layers\": %d, \"frames\": %s, \"samples\": %s, "
          "\"trailing\": %s}\n",
          layers, Number(frames).c_str(), Number(pcm.size()).c_str(), Number(trailing).c_str());
      return 0;
    }
    std::vector<int16_t> pcm;
    size_t frames = 0;
    // Reached for lr24 alone, as the lq36 branch returns on each of its paths.
    if (const uint16_t status = DecodeLr24(input.bytes(), scale, &pcm, &frames); status != 0) {
      return fail_decode(status);
    }
    if (!WriteAudio(positional[2], pcm, &error)) return Fail(error);
    std::printf("{\"codec\": \"lr24\", \"frames\": %s, \"samples\": %s}\n", Number(frames).c_str(),
                Number(pcm.size()).c_str());
    return 0;
  }
  if (command == "compare") {
    if (operands != 2) return Fail("compare needs REF and TEST");
    std::vector<int16_t> ref, test;
    // The second file is not read if the first fails, so the message belongs to the first file
    // that failed.
    if (!ReadAudio(positional[1], &ref, &error) || !ReadAudio(positional[2], &test, &error)) {
      return Fail(error);
    }
    // The last argument is the largest delay tried, the upper end of the 0 to 1000 told in the
    // usage text.
    const LsdResult r = BestAlignedLsd(ref, test, 1000);
    std::printf("{\"delay\": %d, \"lsd_db\": %s, \"frames\": %d}\n", r.delay,
                FormatFloat(float(r.lsd_db)).c_str(), r.frames);
    return 0;
  }
  return Fail("unknown command " + command);
}

}  // namespace plenar::tools
