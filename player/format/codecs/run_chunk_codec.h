// Chunk-compression method 2: runs of equal 4-byte groups.
//
//   u32 n      number of decoded bytes, little-endian
//   tokens     control byte c, then
//                c <= 15: c+1 groups of 4 bytes, delivered as they are
//                c >= 16: one group of 4 bytes, delivered c-14 times (2 to 241)
//
// The decoded bytes are the groups in order, cut to n bytes. An empty payload codes as
// nothing at all (no length).
#pragma once

#include <memory>

#include "player/format/codecs/chunk_codec.h"
#include "player/format/codecs/codec_input.h"

namespace plenar {

class CRunChunkCodec final : public CChunkCodec {
 public:
  static constexpr uint32_t kMaxLiteralGroups = 16;
  static constexpr uint32_t kMaxRunGroups = 241;

  // The encoder form.
  CRunChunkCodec() : input_(nullptr) {}
  // A decoder reading the coded bytes from source.
  static std::unique_ptr<CRunChunkCodec> CreateDecoder(CChunkStream& source);

  // Codes input: pending literal groups are flushed 16 at a time or before a run; a group
  // followed by an equal one starts a run of up to 241. False only when out of memory.
  bool Encode(std::span<const uint8_t> input, std::vector<uint8_t>* output) override;

  // Decodes up to n bytes, never more than remain of the declared length; 0 once that is
  // out. The length is read on the first call, unless the source has already failed (then
  // nothing is read and 0 returned). A token or group cut off by the end of the source is
  // not delivered.
  size_t Read(void* buffer, size_t n) override;

  // True when the source ended before the declared length was out.
  bool truncated() const override { return truncated_; }

 private:
  explicit CRunChunkCodec(CChunkStream& source);
  size_t Decode(uint8_t* out, size_t n);
  void End(bool truncated) {
    ended_ = true;
    truncated_ = truncated;
  }

  CodecInput input_;
  bool have_length_ = false;
  bool ended_ = false;
  bool truncated_ = false;
  bool run_ = false;  // the current token repeats group_
  uint8_t group_[4] = {};
  uint32_t group_offset_ = 4;  // next byte of group_ to deliver; 4 when used up
  uint32_t groups_left_ = 0;   // groups of the current token after group_
  size_t remaining_ = 0;       // decoded bytes still to deliver
};

}  // namespace plenar
