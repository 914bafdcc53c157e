// Decoding of "CIS3.0" wavelet still images into 32-bit pixels (one 0x00RRGGBB word per
// pixel, row 0 first). A decoder object is fed the image's bytes as they arrive: images of
// the progressive kind (method 1 with an arithmetic-coded type) show a coarse version early
// and sharpen level by level; the other kinds (reversible colour, raw planes, the palette
// pyramid) are decoded in one go once all their bytes are there.
//
// Typical use, while a download goes on:
//
//   CWaveletImageDecoder decoder(coded_buffer, pixels);
//   ... after each block: decoder.set_bytes_received(n);
//   for (int r; (r = decoder.Decode()) == kWaveletPartial || r == kWaveletFinished;) {
//     refresh the picture; if (r == kWaveletFinished) break;
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "player/codecs/image/wavelet_format.h"
#include "player/codecs/image/wavelet_planes.h"

namespace plenar {

// Width and height from the header's bytes 16-19; false with fewer than 20 bytes.
bool GetWaveletImageSize(std::span<const uint8_t> coded, uint32_t* width, uint32_t* height);
// H + coded data length: the bytes of the whole image; 0 with fewer than 14 bytes.
uint64_t GetWaveletImageTotalSize(std::span<const uint8_t> coded);
// Bytes of the bitmap record that one-shot decoding writes; 0 when the header is unusable.
size_t GetWaveletBitmapSize(std::span<const uint8_t> coded, uint64_t max_pixels);
// 16-bit values of the coefficient planes that progressive decoding keeps between levels;
// 0 when the header is unusable or the image is not progressive.
size_t GetWaveletWorkBufferSize(std::span<const uint8_t> coded, uint64_t max_pixels);

// The most bytes that decoding an image of width x height pixels holds besides its coded
// bytes and its pixels: the bitmap record and the planes of one-shot decoding (two bytes a
// value, each side padded by at most 511, three planes at most), or the working values of
// progressive decoding. What a reader charges to its budget before it decodes: the sizes
// are claims of the header.
uint64_t GetWaveletDecodeHeldBytes(std::span<const uint8_t> coded, uint64_t width, uint64_t height,
                                   uint64_t max_pixels);

// One-shot decoding of a whole image into a bitmap record of at least GetWaveletBitmapSize
// bytes. The record (all fields 32-bit little-endian): "BM" at 0, total size at 4, data
// offset at 16, 44 at 20, width 24, height 28, 1 at 32, bits (24 or 8) at 36, image size at
// 44, colours used at 56, the palette (blue, green, red, 0 per entry) at 64, then the rows
// top first, blue-green-red or one index each, padded to multiples of 4 bytes.
// Returns kWaveletFinished or kWaveletError.
int DecodeWaveletImage(std::span<const uint8_t> coded, std::span<uint8_t> bitmap,
                       uint64_t max_pixels);

// Decodes the next level of a progressive image into `work` (GetWaveletWorkBufferSize
// values, zeroed before the first level). `coded` holds the bytes received so far.
// Returns kWaveletPartial while levels remain, kWaveletFinished after the last,
// kWaveletNeedMoreData when the level's bytes are not all there, kWaveletNotProgressive for
// an image of another kind and kWaveletError for a bad header or corrupt level data.
int DecodeWaveletImageLevel(std::span<const uint8_t> coded, std::span<int16_t> work,
                            uint32_t* levels_decoded, uint64_t max_pixels);

// Reads one plane at the resolution of a partly decoded image: coordinates shift down when
// the plane is smaller than the level, values shift down when its coefficients still carry
// the transform's gain.
struct WaveletPlaneSampler {
  const int16_t* coeffs = nullptr;  // null reads as 0
  size_t stride = 0;
  uint32_t coord_shift = 0;
  uint32_t value_shift = 0;
  int operator()(uint32_t x, uint32_t y) const {
    if (!coeffs) return 0;
    return coeffs[size_t{y >> coord_shift} * stride + (x >> coord_shift)] >> value_shift;
  }
};

// The pixels of a set of decoded planes at one scale.
struct WaveletPixelSource {
  WaveletPlaneSampler y, i, q;
  bool reversible = false;
  uint32_t operator()(uint32_t x, uint32_t row) const {
    return reversible ? ReversibleToPixel(y(x, row), i(x, row), q(x, row))
                      : YiqToPixel(y(x, row), i(x, row), q(x, row));
  }
  // Pixels 0 .. count - 1 of a row, as operator() gives them.
  void Row(uint32_t row, uint32_t count, uint32_t* out) const;
};

// The samplers of a state's planes for a level decoded at scale exponent s (the level's
// image is the full image shifted right by s).
WaveletPixelSource MakeWaveletPixelSource(const CWaveletCodecState& state, uint32_t s);

// Writes the image of scale exponent s (0 .. 7) into width x height pixels: at s = 0 every
// pixel; at s = 1 each level pixel at (2x + 1, 2y + 1) with averages between; at s >= 2
// each level pixel as the corner of a 2^s block filled by interpolation on packed pixel
// words, with the margins beyond whole blocks repeating the last column and row.
void ExpandWaveletPlanes(const WaveletPixelSource& source, uint32_t* pixels, uint32_t width,
                         uint32_t height, uint32_t s);

class CWaveletImageDecoder {
 public:
  // `coded` is the caller's buffer that receives the whole image (its size is the coded
  // size the container chunk declares); `pixels`, when not empty, is the caller's buffer
  // of at least width x height words, else the decoder allocates its own. Both stay the
  // caller's and must outlive the decoder. Images with more padded pixels than
  // `max_pixels` are refused.
  explicit CWaveletImageDecoder(std::span<const uint8_t> coded, std::span<uint32_t> pixels,
                                uint64_t max_pixels);
  CWaveletImageDecoder(const CWaveletImageDecoder&) = delete;
  CWaveletImageDecoder& operator=(const CWaveletImageDecoder&) = delete;
  ~CWaveletImageDecoder();

  // How many bytes of `coded` hold data (clamped to its size); set before each Decode.
  void set_bytes_received(size_t count);

  // Decodes as far as the bytes received allow: kWaveletFinished (and every later call),
  // kWaveletPartial (more detail is in the pixels; call again), kWaveletNeedMoreData, or
  // kWaveletError (and every later call): a bad header, corrupt data, a pixel buffer
  // smaller than the image, an image larger than its buffer can hold, or no memory.
  // A progressive image advances by at most three refinements per call.
  int Decode();

  // Known once the header has been read.
  uint32_t width() const { return state_.width(); }
  uint32_t height() const { return state_.height(); }
  bool header_parsed() const { return header_parsed_; }
  bool progressive() const { return progressive_; }
  bool finished() const { return finished_; }
  uint32_t levels_decoded() const { return levels_decoded_; }
  // The pixels written so far: the caller's buffer or the decoder's own; empty before the
  // header has been read.
  std::span<const uint32_t> pixels() const { return pixels_; }

 private:
  int Fail(int code);
  int ParseHeader();
  int DecodeWhole();
  int DecodeProgressive();

  std::span<const uint8_t> coded_;
  std::span<uint32_t> pixels_;
  std::vector<uint32_t> own_pixels_;
  uint64_t max_pixels_;
  size_t received_ = 0;
  uint32_t levels_decoded_ = 0;
  bool finished_ = false;
  bool header_parsed_ = false;
  bool progressive_ = false;
  int error_ = 0;
  CWaveletCodecState state_;
  std::vector<int16_t> work_;
};

}  // namespace plenar
