// The decoders that turn a sound payload's coded body into 16-bit PCM in a temporary WAVE
// file: block-coded samples ("7498"), the music codecs ("7496".."7492") and the LR24
// speech codec ("7491"). Each runs once per payload on the thread that reads the file and
// writes its whole output before it returns. Every count read from the payload is
// bounded; a codec reached through a missing link decodes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/codecs/block/block_container.h"

namespace platform::base {
class DecodeBudget;
}  // namespace platform::base

namespace plenar {

class CChunkStream;
class CSoundStream;

// The most samples one block-coded payload may produce.
inline constexpr uint64_t kMaxPayloadSamples = uint64_t{1} << 28;

// Incremental decoder of a block-coded sample stream: a sequence of container records,
// ended by one of count 0. Bytes may arrive in any portions.
class BlockSoundDecoder {
 public:
  static constexpr int kFinished = 17;
  static constexpr int kFailed = -1;

  // Decodes the whole records that the pending and the new bytes hold into samples().
  // 0, kFinished once the end record (or a corrupt header) was met, kFailed when memory
  // ran out, the payload grew past kMaxPayloadSamples, or its samples or a record's working
  // buffers passed the budget.
  int Feed(const uint8_t* bytes, size_t n);
  // Each record's decoded bytes are taken from budget before they are made, its working
  // buffers charged while it decodes (not owned; null: none). A record claims up to 2^24 samples in
  // 12 bytes, so without a budget a few hundred bytes would stand for gigabytes.
  void SetBudget(platform::base::DecodeBudget* budget) { budget_ = budget; }
  // Frees the buffers; kFinished.
  int Finish();

  const std::vector<int16_t>& samples() const { return samples_; }
  uint64_t total_samples() const { return total_samples_; }
  bool finished() const { return finished_; }

 private:
  // Charges and makes room for the samples of the whole records of data before any is
  // decoded, as far as the budget allows: the samples grow once, not copied record by
  // record beside the working buffers. prepaid receives the samples charged. False when
  // memory runs out.
  bool PrepareSamples(const uint8_t* data, size_t available, uint64_t* prepaid);

  platform::base::DecodeBudget* budget_ = nullptr;
  uint64_t bytes_fed_ = 0;
  std::vector<int16_t> samples_;
  uint64_t total_samples_ = 0;
  CDctTransform transform_;
  std::vector<uint8_t> pending_;
  bool finished_ = false;
};

// Reads the "7498" header (u16 channels, u16 unused, u32 samples per second) and the block
// stream from `stream` into a WAVE file at path, the decoded samples taken from budget
// (null: none). False when the header cannot be read or asks for other than 1-8 channels
// or 1-192000 Hz, the file cannot be written, decoding fails or the budget runs out; the
// file then holds what was written.
bool DecodeBlockSound(CChunkStream& stream, const std::string& path,
                      platform::base::DecodeBudget* budget = nullptr);

// The music codec of the payload tag: frames of ceil(frame bits / 8) bytes, a short last
// one zero-padded. False for a tag with no linked row, a codec that cannot be opened, a
// frame the codec rejects or a failed write.
bool DecodeMusicSound(uint32_t tag, CSoundStream& reader, CSoundStream& writer);

// LR24 speech ("7491"): whole 54-bit frames through a ring of seven bytes and two spare.
// False for another tag, a missing link, a codec that cannot be opened, a frame the codec
// rejects or a failed write.
bool DecodeLR24Sound(uint32_t tag, CSoundStream& reader, CSoundStream& writer);

// LQ36 speech ("7490"): mode 0 the base codec, 1 and 2 the two-layer codec, any other
// the family *family used last (the two-layer codec at first); *family is updated. Frames
// go through a ring of 20 bytes refilled with 19 at a time, the bytes a frame did not use
// given back by the reader's replay; after a short read decoding goes on while a whole
// frame waits. False for a missing link, a codec that cannot be opened, a frame the codec
// rejects (but for an incomplete frame at the end) or a failed write.
bool DecodeLQ36Sound(uint32_t tag, CSoundStream& reader, CSoundStream& writer, uint8_t mode,
                     int* family);

}  // namespace plenar
