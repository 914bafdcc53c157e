/*
 * Gives decoders a reader with replay and a writer into a WAVE file, both in one movable class.
 * The reader keeps a window of its latest bytes, and Rewind marks the newest of them to be
 * delivered again before fresh ones are read.
 */
#include "player/sound/sound_stream.h"

#include <algorithm>

#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"

namespace plenar {

CSoundStream CSoundStream::OpenOnChunkReader(CChunkStream* reader, bool* error) {
  CSoundStream stream;
  stream.reader_ = reader;
  if (!reader && error) *error = true;
  return stream;
}

CSoundStream CSoundStream::OpenWaveWriter(const std::string& path, bool* error,
                                          const SoundFormat* format) {
  CSoundStream stream;
  stream.writing_ = true;
  stream.wave_ = std::make_unique<platform::media::WaveWriter>();
  if (!format ||
      !stream.wave_->Open(path, {static_cast<uint16_t>(format->channels), format->samples_per_second,
                                static_cast<uint16_t>(format->bits_per_sample)})) {
    stream.failed_ = true;
    if (error) *error = true;
  }
  return stream;
}

CSoundStream::~CSoundStream() {
  // A moved-from stream has a null writer, so only the final owner closes the file.
  if (wave_) wave_->Close();
}

bool CSoundStream::ReadBytes(uint8_t* buffer, size_t n, size_t* count) {
  *count = 0;
  if (writing_ || !reader_) return false;
  if (replay_limit_ == 0) {
    *count = reader_->Read(buffer, n);
    return *count > 0;
  }
  size_t delivered = 0;
  while (delivered < n && due_ > 0) {
    // With five bytes kept and two due, this reads index 3, then 4. Replayed bytes are already in
    // the window and are not added again.
    buffer[delivered++] = kept_[kept_.size() - due_];
    --due_;
  }
  while (delivered < n) {
    uint8_t byte;
    if (reader_->Read(&byte, 1) != 1) break;
    buffer[delivered++] = byte;
    if (kept_.size() >= replay_limit_) kept_.pop_front();
    kept_.push_back(byte);
  }
  *count = delivered;
  // A stream error discards the whole call, while a plain end of data returns the shorter count.
  if (reader_->status() == StreamStatus::kError) {
    *count = 0;
    return false;
  }
  return delivered > 0;
}

bool CSoundStream::WriteBytes(const void* data, size_t n) {
  if (!writing_ || failed_) return false;
  // Charged before writing, so refused bytes never reach the file; the failure then sticks.
  if (budget_ && !budget_->Charge(n)) {
    failed_ = true;
    return false;
  }
  if (!wave_->Write(data, n)) failed_ = true;
  return !failed_;
}

void CSoundStream::SetReplayLimit(uint32_t count) {
  if (writing_) return;
  replay_limit_ = count;
  while (kept_.size() > count) kept_.pop_front();
  // Keeps due_ within the window, or the replay index would wrap below zero.
  due_ = std::min(due_, kept_.size());
}

// Replaces any replay still pending instead of adding to it.
void CSoundStream::Rewind(uint32_t u) { due_ = std::min<size_t>(u, kept_.size()); }

}  // namespace plenar
