// The sound payload decoders reach the speech and music codecs only through these links,
// so that a player can be built with some codec families left out: a payload whose codec
// has no link is recognised and reported, not decoded.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "player/codecs/music/music_codec.h"
#include "player/codecs/speech/speech_codec.h"

namespace plenar {

// A speech codec: its table builder and its extension table, with the slots of the four
// extension functions the decoder calls.
struct SpeechCodecLink {
  uint16_t (*create_table)(SpeechCodecTable** table) = nullptr;
  void (*free_table)(SpeechCodecTable* table) = nullptr;
  uint16_t (*create_extensions)(SpeechCodecHandle* handle) = nullptr;
  uint16_t (*free_extensions)(SpeechCodecHandle* handle) = nullptr;
  int frame_done_slot = 0;
  int set_time_scale_slot = 0;
  int get_time_scale_slot = 0;
  int count_frames_slot = 0;
};

// The links of one process. Any thread.
class CSoundCodecLinks {
 public:
  static CSoundCodecLinks& Instance();

  // Payload tags: "7491" LR24, "7490" LQ36 (mode 0 the base, else the two-layer codec).
  void LinkSpeech(uint32_t tag, int variant, const SpeechCodecLink& link);
  void UnlinkSpeech(uint32_t tag);
  std::optional<SpeechCodecLink> FindSpeech(uint32_t tag, int variant = 0) const;

  // The music table's five rows ("7496" .. "7492").
  void LinkMusic(const music::MusicCodecEntry* rows);
  void UnlinkMusic();
  const music::MusicCodecEntry* FindMusicRow(uint32_t tag) const;

 private:
  mutable std::mutex mutex_;
  std::optional<SpeechCodecLink> lr24_;
  std::optional<SpeechCodecLink> lq36_[2];
  const music::MusicCodecEntry* music_ = nullptr;
};

// Links the codecs this build carries: LR24, LQ36 (base and two-layer) and the music codecs.
void LinkBuiltInSoundCodecs();

}  // namespace plenar
