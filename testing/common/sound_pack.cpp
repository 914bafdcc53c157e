/*
 * Turns one sound statement into a payload chunk and codes music frames for other callers too.
 * WriteSound checks the arguments, loads the file and picks an encoder by payload tag. The coded
 * result gathers in a SoundPayload, which WriteSoundPayload serialises. Nothing is appended to the
 * packer's output until every step has succeeded, so a failed statement leaves only its message.
 * RegisterSoundPackStatements has to run before the packer knows the statement.
 */
#include "testing/common/sound_pack.h"

#include "player/codecs/block/block_format.h"
#include "player/codecs/music/music_codec.h"
#include "player/format/tag.h"
#include "testing/codecs/block/block_encoder.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/sound_payload_writer.h"
#include "testing/wav_io/wav_io.h"
#include "tools/kvx-speech/speech_coding.h"

namespace plenar::tools {
namespace {

// Raw files carry no header, so their format is fixed here at 8000 Hz mono. A path must have
// something before ".raw" to count as raw; any other path is read as a WAVE file.
bool ReadPcm(const std::string& path, PcmAudio* audio, std::string* message) {
  if (path.size() > 4 && path.ends_with(".raw")) {
    audio->channels = 1;
    audio->sample_rate = 8000;
    return ReadRawPcmFile(path, &audio->samples, message);
  }
  return ReadWavFile(path, audio, message);
}

// Missing arguments fall back to delta and zlib. Each failing return uses the comma operator: the
// message is assigned first, then false is the value returned.
bool BlockCoding(const std::vector<PackArg>& args, SampleCoding* coding, std::string* message) {
  const std::string kind = args.size() > 3 ? args[3].text : "delta";
  const std::string bytes = args.size() > 4 ? args[4].text : "zlib";
  if (kind == "plain") coding->kind = 0;
  else if (kind == "split") coding->kind = kDecompSplitBytes;
  else if (kind == "delta") coding->kind = kDecompDelta;
  else if (kind == "haar") coding->kind = kDecompHaar;
  else if (kind == "cosine") coding->kind = kDecompCosine;
  else return *message = "sound 7498 wants plain, split, delta, haar or cosine", false;
  if (bytes == "stored") coding->bytes = ByteCoding::kStored;
  else if (bytes == "zlib") coding->bytes = ByteCoding::kZlib;
  else if (bytes == "arith") coding->bytes = ByteCoding::kArithmetic;
  else return *message = "sound 7498 wants stored, zlib or arith", false;
  return true;
}

}  // namespace

bool EncodeMusicFrames(int row, const PcmAudio& audio, std::vector<uint8_t>* out,
                       std::string* message) {
  // The row indexes the table unchecked, so callers must pass one below kMusicCodecCount.
  const music::MusicCodecEntry& entry = music::kMusicCodecTable[row];
  music::MusicCodecInfo info{};
  entry.GetInfo(&info);
  if (audio.channels != info.channels || audio.sample_rate != info.sample_rate)
    return *message = "the file is not " + std::to_string(info.sample_rate) + " Hz with " +
                      std::to_string(info.channels) + " channel(s)", false;
  // Rounds up to whole bytes: a frame of 81 bits takes (81 + 7) / 8 = 11 bytes.
  const size_t frame_bytes = (info.frame_bits + 7) / 8;
  // Counts samples over all channels, because audio.samples holds the channels interleaved and the
  // loop below steps through it directly.
  const size_t frame_samples = size_t{info.samples_per_frame} * info.channels;
  music::MusicCodecHandle* handle = nullptr;
  if (entry.OpenEncoder(&handle) != music::kMusicOk) return *message = "no music encoder", false;
  std::vector<int16_t> pcm(frame_samples);
  for (size_t at = 0; at < audio.samples.size(); at += frame_samples) {
    // Clearing before each copy is what pads the last frame. With 320 samples a frame and 700 in
    // the file, the third frame copies 60 samples and leaves 260 zeros instead of leftovers from
    // the second.
    std::fill(pcm.begin(), pcm.end(), 0);
    std::copy_n(audio.samples.begin() + static_cast<ptrdiff_t>(at),
                std::min(frame_samples, audio.samples.size() - at), pcm.begin());
    std::vector<uint8_t> frame(frame_bytes);
    music::MusicFrame record{pcm.data(), 0, frame.data(), static_cast<uint16_t>(frame_bytes), 0, 0, 0, 0};
    entry.EncodeFrame(handle, &record);
    out->insert(out->end(), frame.begin(), frame.end());
  }
  entry.CloseEncoder(&handle);
  return true;
}

namespace {

bool WriteSound(const PackStatement& s, uint32_t, PackState&, std::vector<uint8_t>* out,
                std::string* message) {
  if (s.args.size() < 3 || s.has_block) return *message = "sound wants TAG NAME PATH [CODING BYTES]", false;
  const std::string& tag_text = s.args[0].text;
  if (tag_text.size() != 4) return *message = "sound wants a payload tag 7490-7499", false;
  const char chars[5] = {tag_text[0], tag_text[1], tag_text[2], tag_text[3], 0};
  SoundPayload p;
  p.tag = MakeTag(chars);
  p.name = s.args[1].text;
  // Keeps only the file name: "a/b.wav" is stored as "b.wav". Without a slash find_last_of answers
  // npos, and npos + 1 wraps to 0, so the whole path is kept.
  p.stored_name = s.args[2].text.substr(s.args[2].text.find_last_of('/') + 1);
  const std::string& path = s.args[2].text;
  if (p.tag == MakeTag("7499")) {
    if (!ReadFileBytes(path, &p.body, message)) return false;
  } else {
    PcmAudio audio;
    if (!ReadPcm(path, &audio, message)) return false;
    p.channels = audio.channels;
    p.rate = audio.sample_rate;
    if (p.tag == MakeTag("7498")) {
      SampleCoding coding;
      if (!BlockCoding(s.args, &coding, message)) return false;
      p.body = EncodeBlockStream(audio.samples, coding);
    } else if (p.tag == MakeTag("7491") || p.tag == MakeTag("7490")) {
      // Checked before encoding because the speech path does no resampling or mixing. Raw input
      // passes by construction, since ReadPcm sets these same values.
      if (audio.channels != 1 || audio.sample_rate != 8000) return *message = "speech wants 8000 Hz mono", false;
      size_t frames = 0;
      const bool layered = s.args.size() > 3 && s.args[3].text == "layered";
      // Only a "7490" chunk stores the mode; WriteSoundPayload leaves it out for "7491".
      p.mode = layered ? 1 : 0;
      const uint16_t r = p.tag == MakeTag("7491") ? EncodeLr24(audio.samples, &p.body, &frames)
                                                  : EncodeLq36(audio.samples, layered ? 2 : 1, &p.body, &frames);
      if (r != 0) return *message = "the speech encoder failed", false;
    } else {
      int row = -1;
      // MakeTag puts the fourth character in the top byte, so subtracting r there lowers the last
      // digit: row 0 matches "7496" and row 4 matches "7492". A tag that matches no row leaves row
      // at -1.
      for (int r = 0; r < music::kMusicCodecCount; ++r)
        if (p.tag == MakeTag("7496") - static_cast<uint32_t>(r) * (1u << 24)) row = r;
      if (row < 0) return *message = "sound wants a payload tag 7490-7499", false;
      if (!EncodeMusicFrames(row, audio, &p.body, message)) return false;
    }
  }
  const std::vector<uint8_t> chunk = WriteToBytes([&](CChunkStream& c) { WriteSoundPayload(c, p); });
  out->insert(out->end(), chunk.begin(), chunk.end());
  return true;
}

}  // namespace

bool RegisterSoundPackStatements() {
  // The static is initialised on the first call only, so later calls repeat that first answer,
  // even a false one, without registering again.
  static const bool registered = RegisterPackStatement("sound", WriteSound);
  return registered;
}

}  // namespace plenar::tools
