// The chunk-compression codecs. A compressed chunk payload is a method byte and the coded
// bytes; CChunkStream::InitDecoder puts the method's decoder under a stream, and
// CMemoryStream::Compress runs the encoders. Method 0 is "stored", this base class:
//
//   0 stored      CChunkCodec            a plain copy
//   1 window      CLzChunkCodec          literal runs and copies from a 4096-byte window
//   2 groups      CRunChunkCodec         runs of equal 4-byte groups
//   3 escape      CEscapeRunChunkCodec   escape-byte runs, stored coded again by method 1
//
// Encoders take a whole payload at once. Decoders deliver bytes on demand in pieces of any
// size, with constant memory, and keep their state between calls, so a token may be split
// across calls. They read their source ahead through CChunkStream::ReadAhead, never past
// the end of the source's chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "player/format/byte_source.h"

namespace plenar {

class CChunkStream;

class CChunkCodec : public CByteSource {
 public:
  // The encoder form: no source.
  CChunkCodec() = default;
  // The decoder form over source, which must outlive the codec.
  explicit CChunkCodec(CChunkStream& source) : source_(&source) {}
  ~CChunkCodec() override = default;
  CChunkCodec(const CChunkCodec&) = delete;
  CChunkCodec& operator=(const CChunkCodec&) = delete;

  // Codes the whole input into *output, which it replaces. The stored method copies.
  // False when the output cannot be had (output is then empty).
  virtual bool Encode(std::span<const uint8_t> input, std::vector<uint8_t>* output);

  // Decodes up to n bytes into buffer and returns the count; fewer than n only once the
  // coded data has ended. The stored method is ReadBytes on the source; 0 without one.
  size_t Read(void* buffer, size_t n) override;

  // True when the coded data ended inside a token or before its own end marker. Reading
  // treats that as the end of the data; tools report it as damaged input.
  virtual bool truncated() const { return false; }

 protected:
  CChunkStream* source() const { return source_; }

 private:
  CChunkStream* source_ = nullptr;
};

}  // namespace plenar
