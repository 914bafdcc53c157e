/*
 * Runs the kvx-music commands: a variant name becomes a row of the codec table, that row's
 * functions code or decode frame by frame, and the outcome is printed as one JSON object.
 * RunMusicTool splits the arguments and resolves --variant once, then each command checks its own
 * arguments before it reads a file. EncodeMusic and DecodeMusic work on memory and report through
 * MusicStreamResult, whose non-empty error the command turns into a message and exit status 1.
 * Both pass one handle through the frames in order, and every return after a successful open
 * closes it first.
 */
#include "tools/kvx-music/music_tool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/base/output_file.h"
#include "player/codecs/music/music_codec.h"
#include "player/codecs/music/music_config.h"
#include "player/scene/number_text.h"
#include "tools/audio-measure/audio_measure.h"
#include "tools/common/decoder_input.h"

namespace plenar::music {
namespace {

// A name's position is its row in kMusicCodecTable, so the order here must match that table.
constexpr const char* kNames[kMusicCodecCount] = {"MBS48", "MB24", "MBS20", "MB10", "MB8"};

constexpr const char* kUsage =
    "usage: kvx-music COMMAND ...\n"
    "  info --variant V            the variant's facts as JSON\n"
    "  budget --config ID          the frame budget of a coder configuration id\n"
    "  encode --variant V IN.wav OUT.music\n"
    "                              codes 16-bit PCM at the variant's rate and channel count\n"
    "                              into frames of ceil(bits / 8) bytes, as a payload holds\n"
    "                              them; two frames of zeros follow the input\n"
    "  decode --variant V [--lose LIST] IN OUT.wav\n"
    "                              decodes frame after frame; LIST (comma-separated,\n"
    "                              0-based) names frames replaced by the lost-frame marker\n"
    "  compare (--variant V | --delay D) REF.wav TEST.wav\n"
    "                              log-spectral distance of TEST at delay D (2N with\n"
    "                              --variant); frames of 1024 samples at 22050 Hz and above,\n"
    "                              else 512; bins from 50 Hz to 0.45 x the rate; stereo\n"
    "                              gives the mean over the channels\n"
    "V is one of MBS48, MB24, MBS20, MB10, MB8; N is its samples per frame and channel.\n"
    "A decode holds no more samples than a load of IN's bytes may (64 MiB and 64 bytes a\n"
    "byte). An output replaces only a file of its kind (frames: a file of no kind a tool\n"
    "writes), in a folder that exists. Exit status 0 on success, 1 with a message on\n"
    "standard error otherwise.\n";

// One JSON object, keys in the order given.
class Json {
 public:
  // Values are narrowed to 32 bits before formatting, so a caller must pass one that fits.
  Json& Int(const char* key, int64_t v) { return Raw(key, FormatInt(static_cast<int32_t>(v))); }
  Json& Real(const char* key, double v) { return Raw(key, FormatFloat(static_cast<float>(v))); }
  // The text goes between the quotes as it is, without escaping, so it must hold no quote or
  // backslash.
  Json& Text(const char* key, const std::string& v) { return Raw(key, "\"" + v + "\""); }
  void Print() const { std::printf("{%s}\n", body_.c_str()); }

 private:
  // The separator goes in front of every pair but the first, so no trailing comma has to be
  // removed. Returning the object lets calls chain: Int("a", 1).Int("b", 2) builds "a": 1, "b": 2,
  // and Print adds the braces.
  Json& Raw(const char* key, const std::string& v) {
    if (!body_.empty()) body_ += ", ";
    body_ += "\"" + std::string(key) + "\": " + v;
    return *this;
  }
  std::string body_;
};

// Returns the exit status, so a command can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-music: %s\n", message.c_str());
  return 1;
}

std::string StatusName(uint16_t status) {
  switch (status) {
    case kMusicOpenFailed:
      return "6000 (open failed)";
    case kMusicNotHandle:
      return "6100 (not a codec handle)";
    case kMusicNotEncoder:
      return "6110 (not an encoder handle)";
    case kMusicNotDecoder:
      return "6115 (not a decoder handle)";
    // The four position statuses share one wording; the number in front tells them apart.
    case kMusicReadBit:
    case kMusicWriteBit:
    case kMusicReadByte:
    case kMusicWriteByte:
      return FormatInt(status) + " (bad frame position)";
    case kMusicNullPointer:
      return "6170 (null pointer)";
    default:
      return FormatInt(status);
  }
}

// Starts from a zeroed record and lets the row's own GetInfo fill it. The row is used as an index
// unchecked, so it must come from VariantRow and not be -1.
MusicCodecInfo Info(int row) {
  MusicCodecInfo info{};
  kMusicCodecTable[row].GetInfo(&info);
  return info;
}

bool ParseNonNegative(const std::string& text, int64_t* out) {
  // Nine digits at most keeps the value at or below 999999999, which fits a 32-bit int, so callers
  // may narrow the result without a range check. An empty text, a sign or a space is refused, and
  // *out is then left unset.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *out = ParseInt(text.c_str());
  return true;
}

// Options "--name value" anywhere; the rest are positional.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  std::string error;
  // The first of repeated options wins, and null means the option was not given. The pointer
  // refers into this object, so it is valid only while the Args lives.
  const std::string* Get(const std::string& name) const {
    for (const auto& o : options) {
      if (o.first == name) return &o.second;
    }
    return nullptr;
  }
};

Args Split(const std::vector<std::string>& args, size_t from) {
  Args out;
  for (size_t i = from; i < args.size(); ++i) {
    // Matches "--" at the start only, so "-x" counts as positional. The argument after an option
    // is taken as its value whatever it looks like, and the extra ++i keeps it out of the
    // positionals.
    if (args[i].rfind("--", 0) == 0) {
      if (i + 1 >= args.size()) {
        out.error = args[i] + " needs a value";
        return out;
      }
      out.options.emplace_back(args[i], args[i + 1]);
      ++i;
    } else {
      out.positional.push_back(args[i]);
    }
  }
  return out;
}

int CommandInfo(int row) {
  const MusicCodecInfo info = Info(row);
  const int n = info.samples_per_frame;
  Json()
      .Text("variant", kNames[row])
      .Int("row", row)
      .Text("version", info.version)
      .Int("format", info.format)
      .Int("sample_rate", info.sample_rate)
      .Int("channels", info.channels)
      .Int("samples_per_frame", n)
      .Int("bit_rate", info.bit_rate)
      .Int("frame_bits", info.frame_bits)
      .Int("frame_bytes", VariantFrameBytes(row))
      .Int("config", MusicRowConfiguration(row))
      .Int("delay", 2 * n)
      .Print();
  return 0;
}

// The layout lives on the heap and is freed by hand on both ways out, so a new early return here
// needs its own delete. Its fields are read only after DeriveLayout has accepted the id.
int CommandBudget(uint32_t id) {
  MusicLayout* m = new MusicLayout;
  if (!DeriveLayout(id, m)) {
    delete m;
    return Fail("unknown configuration id " + FormatInt(static_cast<int32_t>(id)));
  }
  Json()
      .Int("config", id)
      .Int("sample_rate", static_cast<int64_t>(m->params->sample_rate))
      .Int("channels", m->channels)
      .Int("frame_length", m->frame_length)
      .Int("P", m->frame_bits_before_filler)
      .Int("frame_bits", m->frame_bits)
      .Int("long_bits", m->spectrum_bits[kLongBlock])
      .Int("long_vectors", m->vectors[kLongBlock])
      .Int("medium_bits", m->spectrum_bits[kMediumBlock])
      .Int("medium_vectors", m->vectors[kMediumBlock])
      .Int("short_bits", m->spectrum_bits[kShortBlock])
      .Int("short_vectors", m->vectors[kShortBlock])
      .Int("peak_vectors", m->peak_vectors)
      .Print();
  delete m;
  return 0;
}

bool ReadLoseList(const std::string& text, std::vector<int>* out) {
  size_t start = 0;
  // The <= lets the loop run once more when a comma ends the text: "3," gives "3" and then an
  // empty item, which ParseNonNegative refuses. An empty text is refused in the same way. Items
  // read before a bad one stay in *out, so the list is usable only on true.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int64_t v;
    if (!ParseNonNegative(item, &v)) return false;
    out->push_back(static_cast<int>(v));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

int VariantRow(const std::string& name) {
  for (int row = 0; row < kMusicCodecCount; ++row) {
    if (name == kNames[row]) return row;
  }
  return -1;
}

const char* VariantName(int row) { return kNames[row]; }

// Adding 7 before the division rounds up: 512 bits give 519 / 8 = 64 bytes, and 513 bits give 520
// / 8 = 65.
int VariantFrameBytes(int row) { return static_cast<int>((Info(row).frame_bits + 7) / 8); }

MusicStreamResult EncodeMusic(int row, const tools::PcmAudio& audio, std::vector<uint8_t>* coded) {
  MusicStreamResult result;
  const MusicCodecEntry& entry = kMusicCodecTable[row];
  const MusicCodecInfo info = Info(row);
  // Checked before the encoder is opened, so this return has no handle to close.
  if (audio.sample_rate != info.sample_rate || audio.channels != info.channels) {
    result.error = "the input must be " + FormatInt(info.sample_rate) + " Hz with " +
                   FormatInt(info.channels) + " channel(s)";
    return result;
  }
  MusicCodecHandle* handle = nullptr;
  if (const uint16_t status = entry.OpenEncoder(&handle)) {
    result.error = "OpenEncoder: " + StatusName(status);
    return result;
  }
  const size_t n = info.samples_per_frame;
  const size_t frame = n * info.channels;
  const int bytes = VariantFrameBytes(row);
  // Rounds up to whole frames over all channels: 1025 samples in frames of 512 give 1536 / 512 =
  // 3. Empty audio gives 0, and then only the two frames of zeros are coded.
  const size_t input_frames = (audio.samples.size() + frame - 1) / frame;
  std::vector<int16_t> pcm(frame);
  std::vector<uint8_t> buffer(bytes);
  // The decoded signal comes out 2N samples late, so the two extra frames are what carries the end
  // of the input into the output.
  for (size_t f = 0; f < input_frames + 2; ++f) {
    // Cleared for every frame, since a short last frame would otherwise end in samples of the
    // frame before it. The two closing frames start past the input, skip the copy and stay zero.
    std::fill(pcm.begin(), pcm.end(), 0);
    const size_t start = f * frame;
    if (start < audio.samples.size()) {
      std::copy_n(audio.samples.begin() + start, std::min(frame, audio.samples.size() - start),
                  pcm.begin());
    }
    std::fill(buffer.begin(), buffer.end(), 0);
    // A new record for each frame puts the positions back to 0, as each frame has a buffer to
    // itself.
    MusicFrame record{pcm.data(), 0, buffer.data(), static_cast<uint16_t>(bytes), 0, 0, 0, 0};
    if (const uint16_t status = entry.EncodeFrame(handle, &record)) {
      result.error = "EncodeFrame: " + StatusName(status);
      entry.CloseEncoder(&handle);
      return result;
    }
    // Appends without clearing, so after a failure `coded` still holds the frames before it; look
    // at the error first.
    coded->insert(coded->end(), buffer.begin(), buffer.end());
    ++result.frames;
  }
  entry.CloseEncoder(&handle);
  // Counts the input's samples per channel, without the padding or the two frames of zeros.
  result.samples = static_cast<int64_t>(audio.Frames());
  return result;
}

MusicStreamResult DecodeMusic(int row, const std::vector<uint8_t>& coded,
                              const std::vector<int>& lost, tools::PcmAudio* audio) {
  MusicStreamResult result;
  const MusicCodecEntry& entry = kMusicCodecTable[row];
  const MusicCodecInfo info = Info(row);
  MusicCodecHandle* handle = nullptr;
  if (const uint16_t status = entry.OpenDecoder(&handle)) {
    result.error = "OpenDecoder: " + StatusName(status);
    return result;
  }
  // Cleared before the budget or a frame can fail, and filled only after the last frame, so those
  // failures leave `audio` with no samples.
  audio->channels = info.channels;
  audio->sample_rate = info.sample_rate;
  audio->samples.clear();
  const size_t bytes = VariantFrameBytes(row);
  // Rounds up so that a cut last frame is still decoded: 130 bytes in frames of 64 give 193 / 64 =
  // 3 frames, the third holding 2 bytes and 62 zeros. Empty input gives no frames and no error.
  const size_t frames = (coded.size() + bytes - 1) / bytes;
  std::vector<uint8_t> buffer(bytes);
  std::vector<int16_t> pcm(static_cast<size_t>(info.samples_per_frame) * info.channels);
  // Every frame's samples, charged to the budget in force before decoding starts.
  tools::ChargedVector<int16_t> out;
  // Shared by both refusals below; it closes the handle, so its result must be returned at once.
  const auto over_budget = [&] {
    result.error = "decoding needs more than its " + std::to_string(coded.size()) + " bytes allow";
    entry.CloseDecoder(&handle);
    return result;
  };
  // Asks for room for all frames at once, so a decode too large for the budget stops before the
  // first frame.
  if (!out.Reserve(frames * pcm.size())) return over_budget();
  for (size_t f = 0; f < frames; ++f) {
    std::fill(buffer.begin(), buffer.end(), 0);
    // Each frame is looked up in the list, so the order of `lost` is free, duplicates count once
    // and numbers past the last frame have no effect.
    const bool is_lost = std::find(lost.begin(), lost.end(), static_cast<int>(f)) != lost.end();
    if (is_lost) {
      // The marker is 15 in the first byte with the rest zero, in place of the frame's own bytes.
      // The decoder is still called for it, so it can fill the gap and later frames keep their
      // place in time.
      buffer[0] = 15;
      ++result.lost;
    } else {
      std::copy_n(coded.begin() + f * bytes, std::min(bytes, coded.size() - f * bytes),
                  buffer.begin());
    }
    MusicFrame record{pcm.data(), 0, buffer.data(), static_cast<uint16_t>(bytes), 0, 0, 0, 0};
    if (const uint16_t status = entry.DecodeFrame(handle, &record)) {
      result.error = "DecodeFrame: " + StatusName(status);
      entry.CloseDecoder(&handle);
      return result;
    }
    // A count past the frame's buffer is the decoder's fault; only the buffer is taken.
    const size_t samples =
        std::min(pcm.size(), static_cast<size_t>(record.sample_count) * info.channels);
    if (!out.Append(pcm.data(), samples)) return over_budget();
    // `samples` covers all channels, while the result counts per channel: 1024 stereo samples add
    // 512.
    result.samples += static_cast<int64_t>(samples / info.channels);
    ++result.frames;
  }
  entry.CloseDecoder(&handle);
  audio->samples = out.Take();
  return result;
}

MusicDistance CompareMusic(const tools::PcmAudio& ref, const tools::PcmAudio& test, int delay,
                           double sample_rate, double band_rate) {
  if (band_rate <= 0) band_rate = sample_rate;
  tools::LsdOptions options;
  // The band follows band_rate, not sample_rate: at 22050 Hz it gives 1024 samples and bins up to
  // 9922.5 Hz, at 8000 Hz 512 samples and bins up to 3600 Hz.
  options.frame = band_rate >= 22050 ? 1024 : 512;
  options.sample_rate = sample_rate;
  options.low_hz = 50.0;
  options.high_hz = 0.45 * band_rate;
  MusicDistance result;
  result.delay = delay;
  const int channels = ref.channels;
  double sum = 0;
  for (int c = 0; c < channels; ++c) {
    std::vector<int16_t> a, b;
    // Picks one channel out of the interleaved samples: for stereo, c = 1 takes indexes 1, 3, 5
    // and so on.
    for (size_t i = c; i < ref.samples.size(); i += channels) a.push_back(ref.samples[i]);
    // The modulo lets the channel counts differ. A mono TEST is measured against both channels of
    // a stereo REF, as 1 % 1 = 0, and a mono REF meets only the first channel of a stereo TEST.
    for (size_t i = c % test.channels; i < test.samples.size(); i += test.channels) {
      b.push_back(test.samples[i]);
    }
    const tools::LsdResult r = tools::LogSpectralDistance(a, b, delay, options);
    sum += r.lsd_db;
    if (c == 0) result.frames = r.frames;
  }
  result.lsd_db = channels > 0 ? sum / channels : 0;
  return result;
}

int RunMusicTool(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    // Help that was asked for is a success on standard output; a bare call gets the same text on
    // standard error with status 1.
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 1 : 0;
  }
  const std::string& command = args[0];
  const Args a = Split(args, 1);
  if (!a.error.empty()) return Fail(a.error);
  // Stays -1 when --variant is absent, which each command below tests for itself. An unknown name
  // is refused here, before the command is looked at.
  int row = -1;
  if (const std::string* v = a.Get("--variant")) {
    row = VariantRow(*v);
    if (row < 0) return Fail("unknown variant " + *v);
  }
  if (command == "info") {
    if (row < 0 || !a.positional.empty()) return Fail("usage: kvx-music info --variant V");
    return CommandInfo(row);
  }
  if (command == "budget") {
    const std::string* v = a.Get("--config");
    int64_t id;
    if (v == nullptr || !ParseNonNegative(*v, &id) || !a.positional.empty()) {
      return Fail("usage: kvx-music budget --config ID");
    }
    return CommandBudget(static_cast<uint32_t>(id));
  }
  if (command == "encode") {
    if (row < 0 || a.positional.size() != 2) {
      return Fail("usage: kvx-music encode --variant V IN.wav OUT.music");
    }
    tools::PcmAudio audio;
    std::string error;
    if (!tools::ReadWavFile(a.positional[0], &audio, &error)) {
      return Fail(a.positional[0] + ": " + error);
    }
    std::vector<uint8_t> coded;
    const MusicStreamResult r = EncodeMusic(row, audio, &coded);
    if (!r.error.empty()) return Fail(a.positional[0] + ": " + r.error);
    // Written only after the whole input has been coded, so a failed encode does not touch the
    // output path.
    if (!platform::base::WriteOutputFile(a.positional[1], platform::base::kMusicFramesOutput, coded,
                                         &error, /*named=*/true)) {
      return Fail(error);
    }
    Json()
        .Text("variant", kNames[row])
        .Int("frames", r.frames)
        .Int("samples", r.samples)
        .Int("bytes", static_cast<int64_t>(coded.size()))
        .Print();
    return 0;
  }
  if (command == "decode") {
    std::vector<int> lost;
    if (const std::string* v = a.Get("--lose")) {
      // The list is checked before the input is opened, so a bad one such as "1,x" is reported
      // even when IN does not exist.
      if (!ReadLoseList(*v, &lost)) return Fail("--lose needs 0-based frame numbers");
    }
    if (row < 0 || a.positional.size() != 2) {
      return Fail("usage: kvx-music decode --variant V [--lose LIST] IN OUT.wav");
    }
    // What decoding holds is charged to the budget of the input's bytes, as a load's is.
    const tools::DecoderInput input(a.positional[0]);
    if (!input.ok()) return Fail(input.error());
    tools::PcmAudio audio;
    const MusicStreamResult r = DecodeMusic(row, input.vector(), lost, &audio);
    if (!r.error.empty()) return Fail(a.positional[0] + ": " + r.error);
    std::string error;
    if (!tools::WriteWavFile(a.positional[1], audio, &error, /*named=*/true)) {
      return Fail(error);
    }
    Json()
        .Text("variant", kNames[row])
        .Int("frames", r.frames)
        .Int("samples", r.samples)
        .Int("lost", r.lost)
        .Print();
    return 0;
  }
  if (command == "compare") {
    const std::string* d = a.Get("--delay");
    int64_t delay = 0;
    // The two tests are equal when both options are missing or both are given, so exactly one of
    // --variant and --delay passes.
    if ((row < 0) == (d == nullptr) || a.positional.size() != 2 ||
        (d != nullptr && !ParseNonNegative(*d, &delay))) {
      return Fail("usage: kvx-music compare (--variant V | --delay D) REF.wav TEST.wav");
    }
    tools::PcmAudio ref, test;
    std::string error;
    if (!tools::ReadWavFile(a.positional[0], &ref, &error)) {
      return Fail(a.positional[0] + ": " + error);
    }
    if (!tools::ReadWavFile(a.positional[1], &test, &error)) {
      return Fail(a.positional[1] + ": " + error);
    }
    // With --delay the reference's own rate sets the frames and band; with --variant the variant's
    // rate and its delay of 2N replace both, so 512 samples per frame give 1024.
    double rate = ref.sample_rate;
    if (row >= 0) {
      const MusicCodecInfo info = Info(row);
      delay = 2 * info.samples_per_frame;
      rate = info.sample_rate;
    }
    const MusicDistance r = CompareMusic(ref, test, static_cast<int>(delay), rate);
    Json().Int("delay", r.delay).Real("lsd_db", r.lsd_db).Int("frames", r.frames).Print();
    return 0;
  }
  return Fail("unknown command " + command + "\n" + kUsage);
}

}  // namespace plenar::music
