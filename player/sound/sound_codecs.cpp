#include "player/sound/sound_codecs.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/base/log.h"
#include "platform/base/temp_file.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/decode_budget.h"
#include "player/sound/codec_links.h"
#include "player/sound/payload_decoders.h"
#include "player/sound/sound_engine.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"
#include "player/sound/sound_stream.h"

namespace plenar {
namespace {

constexpr uint32_t kRaw = MakeTag("7499");
constexpr uint32_t kBlock = MakeTag("7498");
constexpr uint32_t kLr24 = MakeTag("7491");
constexpr uint32_t kLq36 = MakeTag("7490");
constexpr size_t kCopyPortion = 8192;
// A sound is given one payload; a few more are read (each replaces the last), the rest
// are passed over, so that a sound cannot make files without end.
constexpr uint32_t kMaxPayloadsPerSound = 4;
// What one payload costs the load's budget before it decodes anything: a temporary file,
// a writer and the open file of the sound's player (its pipeline is the engine's, shared
// by all its sounds of a kind). It bounds the payloads of a load by its size.
constexpr size_t kPayloadCharge = 64 * 1024;


void Warn(const std::string& text) { platform::base::Log(platform::base::LogLevel::kWarning, text); }

std::string SoundLabel(const CSoundObject* sound) {
  return std::string("sound \"") + (sound->GetName() ? sound->GetName() : "") + "\"";
}

// The format the codec writes, whatever the payload's header says.
bool CodecFormat(uint32_t id, SoundFormat* format) {
  if (id == kLr24 || id == kLq36) {
    *format = {1, 8000, 16, 0};
    return true;
  }
  const music::MusicCodecEntry* row = CSoundCodecLinks::Instance().FindMusicRow(id);
  if (!row) return false;
  music::MusicCodecInfo info{};
  row->GetInfo(&info);
  *format = {info.channels, info.sample_rate, 16, 0};
  return true;
}

bool CopyStoredFile(CChunkStream& stream, CSoundObject* sound, const std::string& path,
                    platform::base::DecodeBudget& budget) {
  uint32_t n = 0;
  if (!stream.ReadInt(&n)) return false;
  // The byte count cannot pass the chunk.
  n = static_cast<uint32_t>(std::min<size_t>(n, stream.Remaining()));
  sound->SetFileSize(n);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::vector<uint8_t> portion(kCopyPortion);
  bool ok = true;
  // The file is charged a portion at a time, once the portion has arrived: the count is a
  // claim, and the bytes read so far have raised the allowance for what is written. The
  // charge stays while the sound holds its file.
  while (n > 0 && ok) {
    const size_t want = std::min<size_t>(n, portion.size());
    if (stream.Read(portion.data(), want) != want || !budget.Charge(want)) {
      ok = false;
      break;
    }
    if (file && std::fwrite(portion.data(), 1, want, file) != want) ok = false;
    n -= static_cast<uint32_t>(want);
  }
  if (file && std::fclose(file) != 0) ok = false;
  return ok && file != nullptr;
}

}  // namespace

CSoundCodecEntry::CSoundCodecEntry(uint32_t id) { SetId(id); }

bool CSoundCodecEntry::IsAvailable() const {
  const uint32_t id = GetId();
  if (id == kRaw || id == kBlock) return true;
  if (id == kLr24 || id == kLq36) return CSoundCodecLinks::Instance().FindSpeech(id).has_value();
  return CSoundCodecLinks::Instance().FindMusicRow(id) != nullptr;
}

bool CSoundCodecEntry::AcceptsSound(const CChunkObject* target) const {
  const auto* sound = dynamic_cast<const CSoundObject*>(target);
  if (!sound) return false;
  const int16_t channels = static_cast<int16_t>(sound->GetChannels());
  const uint32_t rate = sound->GetSampleRate();
  const uint32_t id = GetId();
  if (id == kRaw || id == kBlock) return true;
  if (id == kLr24 || id == kLq36 || id == MakeTag("7492")) return channels == 1 && rate == 8000;
  if (id == MakeTag("7493")) return channels == 1 && rate == 11025;
  if (id == MakeTag("7494")) return channels == 2 && rate == 11025;
  if (id == MakeTag("7495")) return channels == 1 && rate == 22050;
  if (id == MakeTag("7496")) return channels == 2 && rate == 22050;
  return false;
}

bool CSoundCodecEntry::Decode(CChunkStream& stream, CChunkObject* target, int) {
  auto* sound = dynamic_cast<CSoundObject*>(target);
  if (!sound) return false;
  const uint32_t id = GetId();
  std::string name, stored;
  stream.ReadString(&name);
  if (stream.status() != StreamStatus::kOk) return false;
  stream.ReadString(&stored);
  if (stream.status() != StreamStatus::kOk) return false;
  sound->SetNameDirect(name.c_str());
  sound->SetPayloadTag(id);
  if (id == kLq36) {
    uint8_t mode = 0;
    if (stream.ReadByte(&mode) != 1) return false;
    sound->SetCodecMode(mode);
  }
  CSoundEngine* engine = sound->GetEngine();
  if (!IsAvailable()) {
    // Read as far as the header goes; no file, nothing queued.
    uint16_t bits = 0, channels = 0;
    uint32_t rate = 0;
    stream.ReadShort(&bits);
    stream.ReadShort(&channels);
    stream.ReadInt(&rate);
    sound->ClearPath();
    sound->SetStatus(SoundStatus::kCodecNotAvailable);
    if (!logged_unavailable_) {
      logged_unavailable_ = true;
      Warn(SoundLabel(sound) + ": codec \"" + GetShortName().value_or("?") + "\" not available");
    }
    return true;
  }
  if (sound->GetPayloadCount() >= kMaxPayloadsPerSound) {
    Warn(SoundLabel(sound) + ": further payload passed over");
    return true;
  }
  sound->CountPayload();
  // The load's budget reaches every stream of the load; a stream read outside any load
  // (a test's bare stream) is held to the fixed amount a load starts with.
  platform::base::DecodeBudget unloaded;
  platform::base::DecodeBudget& budget =
      stream.decode_budget() ? *stream.decode_budget() : unloaded;
  // A refusal fails this sound only: the objects after it still load.
  if (!budget.Charge(kPayloadCharge)) {
    sound->SetStatus(SoundStatus::kDecodeFailed);
    Warn(SoundLabel(sound) + ": the load's decode budget is spent");
    return true;
  }
  const std::string path = platform::base::CreateTempFile("swsnd");
  if (path.empty()) {
    sound->SetStatus(SoundStatus::kDecodeFailed);
    Warn(SoundLabel(sound) + ": no temporary file");
    return true;
  }
  // The sound owns the file from here: an earlier payload's file goes now, this one when
  // the sound goes or is bound elsewhere.
  sound->SetTempFile(path.c_str());
  if (engine) engine->AddSoundTempFile(path.c_str());

  bool ok;
  if (id == kRaw) {
    if (!CopyStoredFile(stream, sound, path, budget)) {
      sound->SetStatus(SoundStatus::kDecodeFailed);
      return false;
    }
    ok = true;
  } else if (id == kBlock) {
    ok = DecodeBlockSound(stream, path, &budget);
  } else {
    uint16_t bits = 0, channels = 0;
    uint32_t rate = 0;
    if (!stream.ReadShort(&bits) || !stream.ReadShort(&channels) || !stream.ReadInt(&rate))
      return false;
    SoundFormat format;
    CodecFormat(id, &format);
    if (format.channels != channels || format.samples_per_second != rate || bits != 16)
      Warn(SoundLabel(sound) + ": the header's format is not the codec's; the codec's is written");
    bool error = false;
    CSoundStream reader = CSoundStream::OpenOnChunkReader(&stream, &error);
    CSoundStream writer = CSoundStream::OpenWaveWriter(path, &error, &format);
    writer.SetBudget(&budget);
    ok = !error && (id == kLr24   ? DecodeLR24Sound(id, reader, writer)
                    : id == kLq36 ? DecodeLQ36Sound(id, reader, writer, sound->GetCodecMode(), &lq36_family_)
                                  : DecodeMusicSound(id, reader, writer));
    ok = ok && writer.ok();
  }
  if (!ok) {
    sound->SetStatus(SoundStatus::kDecodeFailed);
    Warn(SoundLabel(sound) + ": decoding \"" + GetShortName().value_or("?") + "\" failed");
    return true;
  }
  sound->SetStatus(SoundStatus::kDecoded);
  if (engine && engine->GetSoundManager()) engine->GetSoundManager()->QueueSoundReady(sound);
  return true;
}

bool RegisterSoundClasses(CClassRegistry& registry) {
  LinkBuiltInSoundCodecs();
  bool ok = registry.Register(kTagSound, MakeChunkObject<CSoundObject>);
  for (uint32_t tag : {kRaw, kBlock, MakeTag("7496"), MakeTag("7495"), MakeTag("7494"),
                       MakeTag("7493"), MakeTag("7492"), kLr24, kLq36}) {
    ok = CCodecFactories::Instance().Register(tag, [](uint32_t codec) {
           return std::unique_ptr<CCodecEntry>(new (std::nothrow) CSoundCodecEntry(codec));
         }) && ok;
  }
  return ok;
}

}  // namespace plenar
