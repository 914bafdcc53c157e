// A world's sound: a named object of the scene's object tree ("7403"), bound to one file
// that the media control plays (a wave or a MIDI file), with its play range, looping and
// repeat settings and its property set. Sounds come from the world's sound list or from
// "7403" objects; a payload chunk in a sound's body decodes into a temporary WAVE file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "player/format/chunk_object.h"
#include "player/format/object_list.h"
#include "player/scene/property.h"

namespace plenar {

class CSoundEngine;
class CSoundManager;
class CSoundPlayer;

inline constexpr uint32_t kTagSound = MakeTag("7403");

// Kinds of sound, by the media device that plays them.
enum SoundKind : uint8_t { kSoundNone = 0, kSoundWave = 1, kSoundMidi = 2 };

// How far a sound got, for listings.
enum class SoundStatus : uint8_t {
  kNoPayload,
  kCodecNotAvailable,
  kDecodeFailed,
  kDecoded,
  kOpen,
  kOpenFailed,
};
const char* SoundStatusName(SoundStatus status);

class CSoundObject : public CChunkObject, public CPropertyList, public CListNode {
 public:
  CSoundObject();
  // A playing sound is stopped through its manager (posting its completion); the manager
  // forgets the sound.
  ~CSoundObject() override;

  // Reads a sound entry's or a "7403" object's body: payload chunks through the engine's
  // codec list, "7404" (kind; adds the sound to its manager), "72PS" (property set); other
  // chunks are skipped; "END " is left unread. False when the stream failed.
  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream& stream) override { return true; }

  // Renames the sound and, when it had a name, every event and action that names it.
  void SetName(const char* name);
  // Replaces the name without touching references (payloads do so).
  void SetNameDirect(const char* name);
  // Grows whenever any sound's name changes, so that indexes of sounds by name can tell.
  static uint64_t GetNameChanges();
  // Binds the sound to a file: an open player is closed (a playing sound stopped first);
  // the size is measured; the kind follows the last three characters ("wav" 1, "mid" 2,
  // else 0). Null unbinds (kind 0). A temporary file the sound owned and is no longer
  // bound to is deleted.
  void SetFile(const char* path);
  // Binds the sound to a temporary file it owns, keeping the kind: the file is deleted
  // when the sound is bound to another file or destroyed, so that a sound costs at most
  // one file on disk however many payloads it was given.
  void SetTempFile(const char* path);
  // Gives up the owned temporary file without deleting it (the caller takes it over);
  // its path, empty when the sound owned none.
  std::string ReleaseTempFile();
  // The sound takes over the temporary file it is bound to now (the path it was given by
  // whoever released it). Nothing when the sound is bound to another path.
  void AdoptTempFile(const std::string& path);
  const std::string& GetTempFile() const { return temp_file_; }
  // Payload chunks this sound was given so far.
  uint32_t GetPayloadCount() const { return payload_count_; }
  void CountPayload() { ++payload_count_; }
  // Opens a player for the path and kind; false (not open) without either or when the
  // file cannot be opened.
  bool OpenPlayer();
  // Closes the player (stopping it).
  void ClosePlayer();

  uint32_t GetLength() const;
  int32_t GetChannels() const;
  uint32_t GetSampleRate() const;
  int16_t GetBitsPerSample() const;
  // Opens the player first when it is not open.
  uint32_t GetPosition();
  // playsDone + 1; at repeatCount (below 1 counts as 1) it restarts at 0 and the result is
  // false (the series is over), otherwise true.
  bool AdvanceWrappingCounter();

  uint8_t GetKind() const { return kind_; }
  void SetKind(uint8_t kind) { kind_ = kind; }
  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  const char* GetPath() const { return path_ ? path_->c_str() : nullptr; }
  // Forgets the path without touching the player or the kind; an owned temporary file is
  // deleted.
  void ClearPath();
  uint64_t GetFileSize() const { return file_size_; }
  void SetFileSize(uint64_t size) { file_size_ = size; }
  uint32_t GetPlayFrom() const { return play_from_; }
  uint32_t GetPlayTo() const { return play_to_; }
  void SetPlayRange(uint32_t from_ms, uint32_t to_ms) {
    play_from_ = from_ms;
    play_to_ = to_ms;
  }
  bool IsLooping() const { return loop_; }
  void SetLooping(bool loop) { loop_ = loop; }
  int32_t GetRepeatCount() const { return repeat_count_; }
  void SetRepeatCount(int32_t count) { repeat_count_ = count; }
  void ResetPlaysDone() { plays_done_ = 0; }
  uint8_t GetCodecMode() const { return codec_mode_; }
  void SetCodecMode(uint8_t mode) { codec_mode_ = mode; }
  uint32_t GetDeviceId() const { return device_id_; }
  void SetDeviceId(uint32_t id) { device_id_ = id; }
  bool IsPlaying() const { return playing_; }
  void SetPlaying(bool playing) { playing_ = playing; }
  bool IsOpen() const { return open_; }
  bool FollowsPosition() const { return follows_position_; }
  void SetFollowsPosition(bool follows) { follows_position_ = follows; }
  CSoundPlayer* GetPlayer() const { return player_.get(); }
  SoundStatus GetStatus() const { return status_; }
  void SetStatus(SoundStatus status) { status_ = status; }
  // The payload tag that carried the sound, 0 for none.
  uint32_t GetPayloadTag() const { return payload_tag_; }
  void SetPayloadTag(uint32_t tag) { payload_tag_ = tag; }

  CSoundEngine* GetEngine() const { return engine_; }
  CSoundManager* GetManager() const { return manager_; }
  // Recorded when the sound joins an engine's tree or list. The engine's counter is
  // raised past the ids the sound brought, so that none of its own is handed out again.
  void SetEngine(CSoundEngine* engine, CSoundManager* manager);
  // Its engine's counter once it has one, else the process's.
  CObjectIdCounter& GetObjectIds() const override;
  void SetManager(CSoundManager* manager) { manager_ = manager; }

 private:
  uint8_t kind_ = kSoundNone;
  std::unique_ptr<CSoundPlayer> player_;
  std::optional<std::string> name_;
  bool playing_ = false;
  std::optional<std::string> path_;
  uint64_t file_size_ = 0;
  uint32_t play_from_ = 0;
  uint32_t play_to_ = 0;
  bool loop_ = false;
  int32_t repeat_count_ = 1;
  int32_t plays_done_ = 0;
  uint8_t codec_mode_ = 0;
  CSoundEngine* engine_ = nullptr;
  uint32_t device_id_ = 0;
  bool follows_position_ = false;
  bool open_ = false;
  CSoundManager* manager_ = nullptr;
  SoundStatus status_ = SoundStatus::kNoPayload;
  uint32_t payload_tag_ = 0;
  std::string temp_file_;  // owned: deleted with the sound or when it is bound elsewhere
  uint32_t payload_count_ = 0;

  void DropTempFile();
};

}  // namespace plenar
