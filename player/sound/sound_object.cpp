/*
 * Keeps a sound's binding to a file, its name, its kind and the one player that plays it. Read
 * fills the object from a chunk stream, handing each chunk to the engine's codec list before
 * trying its own tags. SetFile then decides path, size and kind, and OpenPlayer turns path and
 * kind into a live player. An owned temporary file is tracked beside the path, so code that
 * rebinds the sound closes the player first and deletes the file after.
 */
#include "player/sound/sound_object.h"

#include <cstdio>
#include <new>
#include <strings.h>

#include <utility>

#include "player/format/chunk_stream.h"
#include "player/format/codec_list.h"
#include "player/format/list_index.h"
#include "player/sound/sound_engine.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_player.h"

namespace plenar {
namespace {

constexpr uint32_t kTagKind = MakeTag("7404");
constexpr uint32_t kTagPropertySet = MakeTag("72PS");

}  // namespace

const char* SoundStatusName(SoundStatus status) {
  switch (status) {
    case SoundStatus::kNoPayload: return "no payload";
    case SoundStatus::kCodecNotAvailable: return "codec not available";
    case SoundStatus::kDecodeFailed: return "decode failed";
    case SoundStatus::kDecoded: return "decoded";
    case SoundStatus::kOpen: return "open";
    case SoundStatus::kOpenFailed: return "open failed";
  }
  return "unknown";
}

CSoundObject::CSoundObject() {
  SetTag(kTagSound);
  SetFlag(1);
  SetPriority(171);
}

// Ids are raised for the properties already in the list, so a sound can be filled before it has an
// engine. A null engine just leaves the sound on the process-wide counter.
void CSoundObject::SetEngine(CSoundEngine* engine, CSoundManager* manager) {
  engine_ = engine;
  manager_ = manager;
  if (CObjectIdCounter* ids = engine != nullptr ? engine->GetSoundObjectIds() : nullptr) {
    for (CProperty* p = first(); p != nullptr; p = p->next()) ids->Raise(p->id());
  }
}

CObjectIdCounter& CSoundObject::GetObjectIds() const {
  CObjectIdCounter* ids = engine_ != nullptr ? engine_->GetSoundObjectIds() : nullptr;
  return ids != nullptr ? *ids : ProcessObjectIds();
}

// The order matters: the manager stops a playing sound while its player still exists, the player
// closes its file before that file is deleted, and the manager drops its record last.
CSoundObject::~CSoundObject() {
  if (open_ && playing_ && manager_) manager_->Stop(this);
  player_.reset();
  DropTempFile();
  if (manager_) manager_->Forget(this);
}

void CSoundObject::DropTempFile() {
  if (temp_file_.empty()) return;
  std::remove(temp_file_.c_str());
  // Needs the path, so the member is cleared only after this call.
  if (engine_) engine_->ForgetSoundTempFile(temp_file_.c_str());
  temp_file_.clear();
}

void CSoundObject::SetTempFile(const char* path) {
  const uint8_t kind = kind_;
  SetFile(path);
  // SetFile derived a kind from the extension; the one set earlier is put back.
  kind_ = kind;
  if (path) temp_file_ = path;
}

std::string CSoundObject::ReleaseTempFile() { return std::exchange(temp_file_, std::string()); }

void CSoundObject::AdoptTempFile(const std::string& path) {
  if (!path.empty() && path_ && *path_ == path) temp_file_ = path;
}

void CSoundObject::ClearPath() {
  DropTempFile();
  path_.reset();
}

bool CSoundObject::Read(CChunkStream& stream) {
  if (stream.status() != StreamStatus::kOk) return false;
  // The sound joins its manager (and so becomes findable and playable on the frame
  // thread) only once its read has ended: the payloads decoded until then change its
  // name, file, kind and player.
  bool joins = false;
  for (;;) {
    if (stream.status() == StreamStatus::kError) return false;
    const uint32_t tag = stream.PeekTag();
    CCodecList* codecs = engine_ ? engine_->GetSoundCodecList() : nullptr;
    // The codec list sees each tag first, even the end tag. A handled chunk can still have broken
    // the stream, hence the status check before going on.
    if (codecs && codecs->HandleChunk(tag, stream, this, 0)) {
      if (stream.status() == StreamStatus::kError) return false;
      continue;
    }
    // The tag was only peeked, so the caller finds it still in the stream. A failed read returns
    // before this point and never joins the manager here.
    if (tag == kTagEnd) {
      if (joins && manager_) manager_->AddSound(this);
      return true;
    }
    if (tag == kTagKind) {
      joins = true;
      stream.TakeTag();
      auto body = CChunkStream::InitOverChunk(stream);
      uint8_t kind = 0;
      // An empty body keeps the old kind, yet the sound still joins.
      if (body->ReadByte(&kind) == 1) kind_ = kind;
    } else if (tag == kTagPropertySet) {
      stream.TakeTag();
      auto body = CChunkStream::InitOverChunk(stream);
      if (!ReadPropertySet(*body)) return false;
    } else {
      stream.SkipChunk();
    }
  }
}

namespace {
CKeyChangeCount g_sound_names;
}  // namespace

// An empty string counts as no name, so GetName then gives null. The shared change count is noted
// even when the new name equals the old one.
void CSoundObject::SetNameDirect(const char* name) {
  if (name && *name) name_ = name;
  else name_.reset();
  g_sound_names.Note();
}

uint64_t CSoundObject::GetNameChanges() { return g_sound_names.Get(); }

void CSoundObject::SetName(const char* name) {
  // Must run before the name is replaced, because the old name is the key by which references are
  // found.
  if (name_ && engine_) engine_->RenameSoundReferences(name_->c_str(), name ? name : "");
  SetNameDirect(name);
}

void CSoundObject::SetFile(const char* path) {
  if (open_) {
    if (playing_ && manager_) manager_->Stop(this);
    playing_ = false;
    player_.reset();
    open_ = false;
  }
  // The player is closed, so the file it had open can go.
  if (!path || temp_file_ != path) DropTempFile();
  path_.reset();
  if (!path) {
    kind_ = kSoundNone;
    return;
  }
  if (std::FILE* file = std::fopen(path, "rb")) {
    if (std::fseek(file, 0, SEEK_END) == 0) {
      const long size = std::ftell(file);
      if (size >= 0) file_size_ = static_cast<uint64_t>(size);
    }
    std::fclose(file);
  }
  path_ = path;
  const size_t n = path_->size();
  const char* ext = n >= 3 ? path + n - 3 : "";
  // Only the last three characters count, in either case: "a.MID" has five, so ext starts at index
  // 2 and gives kSoundMidi. Paths shorter than three characters get kSoundNone.
  kind_ = strcasecmp(ext, "wav") == 0 ? kSoundWave : strcasecmp(ext, "mid") == 0 ? kSoundMidi : kSoundNone;
}

// With no kind or no path it returns early and leaves the status as it was; only a real attempt
// sets kOpen or kOpenFailed.
bool CSoundObject::OpenPlayer() {
  if (kind_ == kSoundNone || !path_) {
    open_ = false;
    return false;
  }
  // The previous player goes first, so its device is closed before the new one opens.
  player_.reset();
  std::string alias = manager_ ? manager_->NextAlias() : "sws0";
  const platform::media::NotifyWindow window = manager_ ? manager_->GetNotifyWindow() : 0;
  player_.reset(new (std::nothrow) CMciSoundPlayer(this, *path_, kind_, std::move(alias), window));
  if (player_ && player_->IsOpen()) {
    // Opening resets the end of the play range to the full length; the start is kept.
    play_to_ = player_->GetLength();
    open_ = true;
    status_ = SoundStatus::kOpen;
    return true;
  }
  player_.reset();
  open_ = false;
  status_ = SoundStatus::kOpenFailed;
  return false;
}

void CSoundObject::ClosePlayer() {
  if (player_) player_->Stop();
  player_.reset();
  open_ = false;
}

uint32_t CSoundObject::GetLength() const { return player_ ? player_->GetLength() : 0; }
int32_t CSoundObject::GetChannels() const { return player_ ? player_->GetChannels() : 0; }
uint32_t CSoundObject::GetSampleRate() const { return player_ ? player_->GetSampleRate() : 0; }
int16_t CSoundObject::GetBitsPerSample() const { return player_ ? player_->GetBitsPerSample() : 0; }

// The player returns the position stored by its last UpdatePosition, so this call does not query
// the device itself.
uint32_t CSoundObject::GetPosition() {
  if (!open_) OpenPlayer();
  return player_ ? player_->GetPosition() : 0;
}

// With a repeat count of 3, successive calls give true, true, false, and the counter is back at 0
// for the next series. A count of 0 or less gives false on the first call.
bool CSoundObject::AdvanceWrappingCounter() {
  ++plays_done_;
  if (plays_done_ >= std::max(repeat_count_, 1)) {
    plays_done_ = 0;
    return false;
  }
  return true;
}

}  // namespace plenar
