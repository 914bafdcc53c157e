// Shared steps of the image chunk readers and writers. Every image chunk starts with
//
//   name    string (u32 length and bytes; NUL-terminated in "0100" files)
//   width   i32
//   height  i32
//
// followed by the pixel data of its format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "player/format/memory_stream.h"

namespace plenar {

class CChunkStream;
class CTextureBitmap;

struct ImageHeader {
  std::string name;  // empty: no name
  int32_t width = 0;
  int32_t height = 0;
};

// Reads the name, width and height; false on a stream failure.
bool ReadImageHeader(CChunkStream& stream, ImageHeader* header);
// Sizes from a file: both positive and at most kMaxImageSide.
bool ImageSizeAllowed(int32_t width, int32_t height);
// The pixel count of an allowed size.
inline size_t PixelCount(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}
// The stream an image's pixel data is read from. A block the load's budget cannot hold
// yet is not refused while its bytes may still come: the bytes are gathered as they
// arrive (memory growing with them), and the block is charged once they are here, when
// what arrived has raised the allowance. Data that ended early then costs only what came.
class CImageRows {
 public:
  // Charges block_bytes for data_bytes of pixel data that follow in stream; false when
  // even the bytes that came cannot pay for it (nothing is then held).
  bool Charge(CChunkStream& stream, uint64_t block_bytes, size_t data_bytes);
  // Where to read the pixel data from: stream itself, or the gathered copy. The caller's
  // status stays stream's.
  CChunkStream& Source(CChunkStream& stream) { return gathered_ ? *gathered_ : stream; }
  // Whether the data was gathered first (the image is then built at once, not row by row).
  bool gathered() const { return gathered_ != nullptr; }

 private:
  CMemoryStream memory_;
  std::unique_ptr<CChunkStream> gathered_;
};

// Writes the bitmap's name, width and height.
void WriteImageHeader(CChunkStream& stream, const CTextureBitmap& bitmap);

// A progressive read has no chunk length to bound a name by, so names are capped.
inline constexpr uint32_t kMaxProgressiveNameLength = 65536;

// The name step of a progressive image read: a name of length bytes, of which *left are
// available. kRefused when the length passes kMaxProgressiveNameLength or limit;
// kNeedMore (nothing read) until the whole name is there; else the name is read, given to
// the bitmap (an empty one counts as no name), taken off *left, and kDone.
enum class ProgressiveNameStep { kNeedMore, kDone, kRefused };
ProgressiveNameStep ReadProgressiveName(CChunkStream& reader, uint32_t length, size_t limit,
                                        size_t* left, CTextureBitmap& bitmap);

// Pixel words from stored bytes and back, independent of the host's byte order.
inline uint32_t PixelFromBgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return b | (uint32_t{g} << 8) | (uint32_t{r} << 16) | (uint32_t{a} << 24);
}
inline uint8_t PixelByte(uint32_t pixel, int index) {
  return static_cast<uint8_t>(pixel >> (8 * index));
}

// row[i] += delta[i] modulo 256, for n bytes.
void AddRow(uint8_t* row, const uint8_t* delta, size_t n);
// For r from rows - 1 down to 1: row r -= row r - 1 (bytewise, modulo 256).
void DeltaCodeRows(uint8_t* rows, size_t row_bytes, size_t rows_count);

}  // namespace plenar
