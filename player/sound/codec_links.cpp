/*
 * Keeps one process-wide table of speech and music codec links, guarded by a single mutex, and
 * fills it with the built-in codecs. A payload tag selects the entry, and a lookup for an unlinked
 * or unknown tag comes back empty. LinkBuiltInSoundCodecs has to run before lookups can succeed,
 * since the table starts with no links.
 */
#include "player/sound/codec_links.h"

#include "player/codecs/speech/lq36_codec.h"
#include "player/format/tag.h"

namespace plenar {

CSoundCodecLinks& CSoundCodecLinks::Instance() {
  static CSoundCodecLinks links;
  return links;
}

// Linking a tag again replaces its earlier link, and an unknown tag is ignored without a report.
// LR24 takes no notice of the variant.
void CSoundCodecLinks::LinkSpeech(uint32_t tag, int variant, const SpeechCodecLink& link) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tag == MakeTag("7491")) lr24_ = link;
  else if (tag == MakeTag("7490")) lq36_[variant == 0 ? 0 : 1] = link;
}

void CSoundCodecLinks::UnlinkSpeech(uint32_t tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tag == MakeTag("7491")) lr24_.reset();
  if (tag == MakeTag("7490")) lq36_[0].reset(), lq36_[1].reset();
}

// Returns a copy taken under the lock, so a caller can go on using its link after UnlinkSpeech.
std::optional<SpeechCodecLink> CSoundCodecLinks::FindSpeech(uint32_t tag, int variant) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tag == MakeTag("7491")) return lr24_;
  if (tag == MakeTag("7490")) return lq36_[variant == 0 ? 0 : 1];
  return std::nullopt;
}

// Keeps the pointer, not the rows: the array must outlive its use and hold kMusicCodecCount
// entries.
void CSoundCodecLinks::LinkMusic(const music::MusicCodecEntry* rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  music_ = rows;
}

// Takes no lock here because LinkMusic does, and the mutex is not recursive.
void CSoundCodecLinks::UnlinkMusic() { LinkMusic(nullptr); }

const music::MusicCodecEntry* CSoundCodecLinks::FindMusicRow(uint32_t tag) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!music_) return nullptr;
  // "7496" is row 0 down to "7492" row 4.
  for (int row = 0; row < music::kMusicCodecCount; ++row)
    if (tag == MakeTag("7496") - static_cast<uint32_t>(row) * (1u << 24)) return &music_[row];
  return nullptr;
}

void LinkBuiltInSoundCodecs() {
  SpeechCodecLink lr24;
  lr24.create_table = LR24_CreateTable;
  lr24.free_table = LR24_FreeTable;
  lr24.create_extensions = LR24_CreateExtensionTable;
  lr24.free_extensions = LR24_FreeExtensionTable;
  lr24.frame_done_slot = kLr24ExtGetFrameDone;
  lr24.set_time_scale_slot = kLr24ExtSetTimeScale;
  lr24.get_time_scale_slot = kLr24ExtGetTimeScale;
  lr24.count_frames_slot = kLr24ExtCountFrames;
  CSoundCodecLinks::Instance().LinkSpeech(MakeTag("7491"), 0, lr24);
  for (int variant : {0, 1}) {
    SpeechCodecLink lq36;
    lq36.create_table = variant == 0 ? LQ36B_CreateTable : LQ36W_CreateTable;
    lq36.free_table = LQ36_FreeTable;
    lq36.create_extensions = LQ36_CreateExtensionTable;
    lq36.free_extensions = LQ36_FreeExtensionTable;
    lq36.frame_done_slot = kLq36ExtGetFrameDone;
    lq36.set_time_scale_slot = kLq36ExtSetTimeScale;
    lq36.get_time_scale_slot = kLq36ExtGetTimeScale;
    lq36.count_frames_slot = kLq36ExtCountFrames;
    CSoundCodecLinks::Instance().LinkSpeech(MakeTag("7490"), variant, lq36);
  }
  CSoundCodecLinks::Instance().LinkMusic(music::kMusicCodecTable);
}

}  // namespace plenar
