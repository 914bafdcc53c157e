// The byte streams of the sound payload decoders: a reader over a payload chunk that can
// give back the last bytes it delivered (replay), and a writer of 16-bit PCM into a
// temporary WAVE file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/media/wave_writer.h"

namespace platform::base {
class DecodeBudget;
}  // namespace platform::base

namespace plenar {

class CChunkStream;

// The PCM format handed to the WAVE writer. The sample count is not used for writing.
struct SoundFormat {
  uint32_t channels = 1;  // the low 16 bits count
  uint32_t samples_per_second = 8000;
  uint32_t bits_per_sample = 16;  // the low 16 bits count
  uint32_t sample_count = 0;
};

class CSoundStream {
 public:
  // A reader over the payload; *error is set when the reader is null. Replay starts off.
  static CSoundStream OpenOnChunkReader(CChunkStream* reader, bool* error);
  // A WAVE writer at path; *error is set when the file cannot be made or no format is
  // given. A failed writer writes nothing.
  static CSoundStream OpenWaveWriter(const std::string& path, bool* error,
                                     const SoundFormat* format);

  CSoundStream(CSoundStream&&) = default;
  CSoundStream& operator=(CSoundStream&&) = default;
  ~CSoundStream();  // a writer finishes and closes its file

  // Reader: delivers up to n bytes (replayed ones first); *count the bytes delivered.
  // False when nothing came, or on a reader failure (count 0); a writer returns false.
  bool ReadBytes(uint8_t* buffer, size_t n, size_t* count);
  // Writer: appends n bytes to the "data" chunk; false when not writing or failed, or
  // when the bytes pass the budget (the writer has then failed).
  bool WriteBytes(const void* data, size_t n);
  // Writer: every byte written from now on is taken from budget (not owned; null: none).
  void SetBudget(platform::base::DecodeBudget* budget) { budget_ = budget; }
  // Reader: keep the last `count` delivered bytes for replay (0: off).
  void SetReplayLimit(uint32_t count);
  // Reader: the next reads deliver the last u delivered bytes again (at most those kept).
  void Rewind(uint32_t u);

  bool writing() const { return writing_; }
  // Writer: whether every write so far reached the file.
  bool ok() const { return !failed_; }

 private:
  CSoundStream() = default;

  CChunkStream* reader_ = nullptr;
  platform::base::DecodeBudget* budget_ = nullptr;
  bool writing_ = false;
  bool failed_ = false;
  std::deque<uint8_t> kept_;  // the last delivered bytes, oldest first
  size_t due_ = 0;            // of those, how many (the newest) are due again
  uint32_t replay_limit_ = 0;
  std::unique_ptr<platform::media::WaveWriter> wave_;
};

}  // namespace plenar
