// Chunk-compression method 1: literal runs and copies from a 4096-byte window on a bit
// stream (the format is in lz_chunk_format.h). The system has no encoder for it; files
// carry it from their original writers, and tools/common has a test-side encoder.
#pragma once

#include <memory>

#include "player/format/codecs/chunk_codec.h"
#include "player/format/codecs/codec_input.h"
#include "player/format/codecs/lz_chunk_format.h"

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

  // Decodes up to n bytes, at most one token ahead of what is asked. After the end token
  // the decoder stays ended and returns 0.
  //
  // When the source ends, the decoder ends too: a token is carried out only once all its
  // bits have arrived, except that a literal run delivers those of its bytes that arrived
  // whole. So a source that ends where a token starts ends the data (as an end token
  // would), and one that ends inside a copy's position or length field drops that copy.
  size_t Read(void* buffer, size_t n) override;

  // True when the decoder ended without an end token.
  bool truncated() const override { return truncated_; }

 private:
  // The decoded bytes live in one linear history: the window is its last 4096 bytes, so a
  // copy reads a fixed distance back and literals and copies move as small blocks. The
  // history starts with 4096 zero bytes, the window's content before anything is written.
  static constexpr size_t kHistory = lz_chunk::kWindowSize;
  static constexpr size_t kBufferSize = kHistory + 16384;
  // Room kept free at the end of the buffer: a token writes up to this many bytes past
  // the decoded ones (they are overwritten by later output).
  static constexpr size_t kSlack = 32;

  explicit CLzChunkCodec(CChunkStream& source);

  // Decodes whole tokens until the history holds target bytes or the data ends.
  void DecodeTokens(size_t target);
  // Keeps only the window at the front of the buffer once all bytes are delivered.
  void Slide();
  void End(bool truncated) {
    ended_ = true;
    truncated_ = truncated;
  }

  CodecInput input_;
  bool ended_ = false;
  bool truncated_ = false;
  size_t bit_offset_ = 0;  // bits of the first available input byte already used
  uint32_t write_position_ = lz_chunk::kFirstWritePosition;  // in the format's window
  size_t fill_ = kHistory;                                   // end of the decoded bytes in history_
  size_t deliver_ = kHistory;                                // next decoded byte to hand out
  std::unique_ptr<uint8_t[]> history_;
};

}  // namespace plenar
