// Chunk-compression method 1: literal runs and copies from a 4096-byte window on a bit
// stream (the format is in lz_chunk_format.h). The system has no encoder for it; files
// carry it from their original writers, and tools/common has a test-side encoder.
#pragma once

#include <memory>

#include "player/codecs/chunk/chunk_codec.h"
#include "player/codecs/chunk/codec_input.h"
#include "player/codecs/chunk/lz_chunk_format.h"

namespace plenar {

class CLzChunkCodec final : public CChunkCodec {
 public:
  // The encoder form, whose Encode always fails.
  CLzChunkCodec() : input_(nullptr) {}
  // A decoder reading the coded bytes from source.
  static std::unique_ptr<CLzChunkCodec> CreateDecoder(CChunkStream& source);

  // Method 1 has no encoder: the output is emptied and the result is false, so a writer
  // never takes this method.
  bool Encode(std::span<const uint8_t> input, std::vector<uint8_t>* output) override;

  // Decodes up to n bytes. After the end token the decoder stays ended and returns 0.
  //
  // When the source ends, the decoder ends too: a token is carried out only once all its
  // bits have arrived, except that a literal run delivers those of its bytes that arrived
  // complete. So a source that ends where a token starts ends the data (as an end token
  // would), and one that ends inside a copy's position or length field drops that copy.
  size_t Read(void* buffer, size_t n) override;

  // True when the decoder ended without an end token.
  bool truncated() const override { return truncated_; }
  bool ended() const { return state_ == State::kEnded; }

 private:
  enum class State : uint8_t { kNextToken, kLiteral, kCopy, kEnded };

  explicit CLzChunkCodec(CChunkStream& source);

  // At least count (at most 57) bits in the bit buffer; false when the source has ended
  // first.
  bool FillBits(int count) {
    if (bit_count_ >= count) return true;
    return FillBitsSlow(count);
  }
  bool FillBitsSlow(int count);
  uint32_t PeekBits(int count) const {
    return static_cast<uint32_t>(bits_ >> (bit_count_ - count)) & ((1u << count) - 1);
  }
  void DropBits(int count) { bit_count_ -= count; }
  void End(bool truncated) {
    state_ = State::kEnded;
    truncated_ = truncated;
  }

  CodecInput input_;
  State state_ = State::kNextToken;
  bool truncated_ = false;
  uint32_t counter_ = 0;  // literals or copied bytes still to come in the current token
  uint32_t write_position_ = lz_chunk::kFirstWritePosition;
  uint32_t copy_position_ = 0;
  uint64_t bits_ = 0;  // the low bit_count_ bits are unread, the highest of them first
  int bit_count_ = 0;
  uint8_t window_[lz_chunk::kWindowSize] = {};
};

}  // namespace plenar
