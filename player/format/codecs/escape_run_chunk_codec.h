// Chunk-compression method 3: escape-byte run-length coding. It is stored coded again by
// method 1, and CChunkStream::InitDecoder reads it through a method-1 decoder.
//
//   E          the escape byte, first
//   b          (b != E) the byte b
//   E 0        the byte E
//   E c v      (c = 1 to 255) the byte v, c+5 times (6 to 260)
//
// The coded data has no end marker: it ends with its source. An empty payload codes as
// nothing at all (no escape byte).
#pragma once

#include <memory>

#include "player/format/codecs/chunk_codec.h"
#include "player/format/codecs/codec_input.h"

namespace plenar {

class CEscapeRunChunkCodec final : public CChunkCodec {
 public:
  static constexpr size_t kMinRun = 6;
  static constexpr size_t kMaxRun = 260;

  // The encoder form.
  CEscapeRunChunkCodec() : input_(nullptr) {}
  // A decoder reading the coded bytes from source.
  static std::unique_ptr<CEscapeRunChunkCodec> CreateDecoder(CChunkStream& source);

  // Codes input with the rarest byte value as E (the lowest among equals, the first absent
  // one when a value is absent): runs longer than 5 become E c v tokens of up to 260, the
  // rest literals. Always true, unless out of memory.
  bool Encode(std::span<const uint8_t> input, std::vector<uint8_t>* output) override;

  // Decodes up to n bytes until the source ends. The escape byte is read on the first
  // call, unless the source has already failed (then nothing is read and 0 returned).
  size_t Read(void* buffer, size_t n) override;

  // True when the source ended inside an escape token.
  bool truncated() const override { return truncated_; }

 private:
  explicit CEscapeRunChunkCodec(CChunkStream& source);

  CodecInput input_;
  bool started_ = false;
  bool ended_ = false;
  bool truncated_ = false;
  uint8_t escape_ = 0;
  uint8_t token_bytes_ = 0;  // bytes of an escape token read so far: 0, 1 (E) or 2 (E c)
  uint8_t run_code_ = 0;     // c of the token being read
  uint8_t run_value_ = 0;
  size_t run_left_ = 0;  // copies of run_value_ still to deliver
};

}  // namespace plenar
