// Wavelet-coded images (chunk "WAVL"): the pixels come from one "CIS" wavelet image
// stream, decoded while its bytes arrive so that a coarse picture shows early.
//
//   header  name, width, height (image_chunk.h)
//   size    u32, the number of coded bytes
//   data    size bytes of the coded image
//
// The coded bytes are kept and written back as they are; the image is never re-encoded.
// Once decoding ends, every pixel that is not pure black becomes opaque.
//
// Progressive reading (ReadData) consumes whole fields only while enough bytes are
// available:
//
//   state  needs                 action
//   0      4 bytes               name length (u32)
//   1      name length bytes     the name
//   2      12 bytes              width, height, size; coded and pixel blocks; the decoder
//   3      any                   coded bytes, then as many levels as they allow
//   5      -                     failed (bad size, no memory, corrupt data): nothing more
//
// The call with `last` set decodes what remains, ends the decoder and sets the alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/format/decode_budget.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

class CWaveletImageDecoder;

class CImageWavelet : public CTextureBitmap {
 public:
  // Coded images larger than this are refused, whatever their chunk says.
  static constexpr uint32_t kMaxCodedSize = uint32_t{1} << 28;

  // An empty image of tag "WAVL", as the class registry makes it.
  CImageWavelet();
  ~CImageWavelet() override;

  // Reads the whole chunk, decoding as the bytes come in. False for a size outside 1 to
  // 16384, a coded size of 0 or beyond the chunk, a coded image whose own size differs
  // from the chunk's, corrupt coded data before any picture showed, or a stream failure
  // before any picture showed (the coded data is dropped then). True without pixels when
  // memory runs out.
  bool Read(CChunkStream& stream) override;
  // Progressive reading as above; always true.
  bool ReadData(CChunkStream& reader, size_t available, size_t total, bool last) override;
  // Writes the header, the size and the coded bytes; false without coded data or on a
  // stream failure.
  bool Write(CChunkStream& stream) override;

  // Whether a progressive read gave up.
  bool HasFailed() const { return state_ == kFailed; }
  // The coded bytes kept (null when there are none) and their count.
  const uint8_t* coded_data() const { return coded_.get(); }
  uint32_t coded_size() const { return coded_size_; }

 private:
  enum State : int { kNameLength = 0, kName = 1, kSize = 2, kData = 3, kFailed = 5 };

  // Bounds the sizes, charges the blocks to stream's load, allocates them and makes the
  // decoder. False for sizes that are refused; true with no decoder when memory runs out.
  bool Start(CChunkStream& stream, int32_t width, int32_t height, uint32_t size);
  // Tells the decoder how many bytes it has and decodes as far as they allow. False once
  // decoding failed (a size that differs from the chunk's, corrupt data).
  bool Advance();
  // Decodes what the bytes allow, then ends the decoder and sets the alpha.
  void Finish();
  // Copies the decoder's pixels to the image's under the load lock, in bands, with the
  // alpha set when opaque; then the change counter moves.
  void Publish(bool opaque);
  void DropCoded();

  State state_ = kNameLength;
  uint32_t name_length_ = 0;
  std::unique_ptr<uint8_t[]> coded_;
  uint32_t coded_size_ = 0;
  uint32_t received_ = 0;
  std::unique_ptr<CWaveletImageDecoder> decoder_;
  bool size_checked_ = false;
  // The load's budget, asked for room for the decoder's planes and working record once the
  // coded header has come (they charge themselves as they are made); after the load it
  // refuses nothing.
  platform::base::DecodeCharge budget_;
  bool work_admitted_ = false;
  bool decode_failed_ = false;
  bool announced_ = false;
};

}  // namespace plenar
