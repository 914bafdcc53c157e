/*
 * Writes integers, short strings, string lists, bitmaps and waves to a stream and reads them back,
 * compressed on request. A string list or bitmap first becomes bytes in a memory stream, which
 * WriteBlob and ReadBlob store as a length and raw bytes or as a compressed stream; a wave does
 * its own framing. The stream holds no mark of the form used, so a reader has to pass the same
 * compressed flag as the writer. Compressed lists and bitmaps can be read only while a
 * TDecodeScope gives this thread a budget.
 */
#include "desktop/controls/stream_utils.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "desktop/controls/lzrw.h"
#include "desktop/controls/wave.h"
#include "platform/base/byte_order.h"
#include "platform/forms/exceptions.h"

namespace brindle {

using platform::forms::EReadError;
using platform::forms::Exception;
using platform::forms::kSReadError;

void WriteInteger(TStream& stream, int32_t value) {
  // Shifting as unsigned keeps negative values well defined and gives the same byte order on any
  // host: 40000 (0x9C40) becomes 40 9C 00 00.
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  stream.WriteBuffer(b, 4);
}

void WriteByte(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }

void WriteShortString(TStream& stream, std::string_view text) {
  const uint8_t n = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
  WriteByte(stream, n);
  stream.WriteBuffer(text.data(), n);
}

int32_t ReadInteger(TStream& stream) {
  uint8_t b[4];
  stream.ReadBuffer(b, 4);
  return static_cast<int32_t>(platform::base::LoadLE32(b));
}

uint8_t ReadByte(TStream& stream) {
  uint8_t b = 0;
  stream.ReadBuffer(&b, 1);
  return b;
}

std::string ReadShortString(TStream& stream) {
  std::string s(ReadByte(stream), '\0');
  stream.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
  return s;
}

void CompressStream(TMemoryStream& source, TStream& dest, int64_t count) {
  // Checked before the first write, so a refused call leaves dest as it was.
  if (count < 0 || count > source.Size() - source.Position()) throw EReadError(kSReadError);
  // The total is known only after the last block, so a zero holds its place and is overwritten
  // below; dest must therefore allow seeking back.
  const int64_t total_at = dest.Position();
  WriteInteger(dest, 0);
  int64_t total = 0;
  std::vector<uint8_t> piece;
  while (count > 0) {
    // One block takes at most kLzrwMaxInput bytes: a count of 70000 is cut into 32781, 32781 and
    // 4438. A count of 0 writes no block, just the total of 0.
    const int64_t take = std::min<int64_t>(count, static_cast<int64_t>(kLzrwMaxInput));
    piece.resize(static_cast<size_t>(take));
    source.ReadBuffer(piece.data(), take);
    const std::vector<uint8_t> block = LzrwCompress(piece);
    WriteInteger(dest, static_cast<int32_t>(block.size()));
    dest.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    total += 4 + static_cast<int64_t>(block.size());
    count -= take;
  }
  const int64_t end = dest.Position();
  dest.SetPosition(total_at);
  WriteInteger(dest, static_cast<int32_t>(total));
  // Back to the end, so that the caller's next write follows the last block.
  dest.SetPosition(end);
}

// Makes two passes over the input: the first checks the block lengths and adds up the expanded
// sizes, the second decodes. When a block fails in the second, the blocks before it have already
// been appended to dest.
void DecompressStream(TStream& source, TMemoryStream& dest, platform::base::DecodeBudget* budget) {
  int64_t total = ReadInteger(source);
  if (total > source.Remaining()) throw EReadError(kSReadError);
  if (budget == nullptr) budget = platform::forms::TDecodeScope::Current();
  // Bounded only as part of a load: a decoder never makes an allowance of its own.
  if (budget == nullptr) throw EReadError("Compressed data outside a load that bounds it");
  std::vector<uint8_t> block, out;
  // Both passes read through this. The length is checked before the buffer is sized, so a damaged
  // one cannot ask for more than kLzrwMaxBlock bytes.
  const auto read_block = [&source, &block] {
    const int32_t len = ReadInteger(source);
    if (len <= 0 || static_cast<size_t>(len) > kLzrwMaxBlock || len > source.Remaining())
      throw EReadError(kSReadError);
    block.resize(static_cast<size_t>(len));
    source.ReadBuffer(block.data(), len);
    return len;
  };
  // The blocks' sizes are read from their items first, a walk over the input only: the
  // output gets its room once, as much as the budget still allows, instead of growing by
  // copies.
  const int64_t start = source.Position();
  uint64_t expanded = 0;
  for (int64_t left = total; left > 0;) {
    const int32_t len = read_block();
    expanded += LzrwExpandedSize(block);
    left -= int64_t{len} + 4;
  }
  source.Seek(start, platform::forms::soBeginning);
  // The sizes the blocks claim are capped by what is left of the budget, so the reservation cannot
  // exceed what decoding may still make.
  dest.Reserve(dest.Size() +
               static_cast<int64_t>(std::min(expanded, budget->Allowance() - budget->used())));
  while (total > 0) {
    const int32_t len = read_block();
    // A block makes at most kLzrwMaxInput bytes: taken before it is decoded, no block is
    // decoded past the budget.
    if (!budget->Charge(kLzrwMaxInput)) throw EReadError("Compressed data expands past its bound");
    if (!LzrwDecompress(block, &out)) throw EReadError("Damaged compressed block");
    // Gives back what the block did not use: one that makes 32760 bytes is charged 32781 and
    // returns 21.
    budget->Release(kLzrwMaxInput - out.size());
    dest.Seek(0, platform::forms::soEnd);
    dest.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    total -= int64_t{len} + 4;
  }
}

namespace {

// Reads a blob's bytes: a compressed stream, or a 32-bit length and that many bytes.
void ReadBlob(TStream& stream, bool compressed, TMemoryStream& into) {
  if (compressed) {
    DecompressStream(stream, into);
  } else {
    const int32_t n = ReadInteger(stream);
    // Checked before the vector is allocated, since n comes straight from the stream.
    if (n < 0 || n > stream.Remaining()) throw EReadError(kSReadError);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    stream.ReadBuffer(bytes.data(), n);
    into.WriteBuffer(bytes.data(), n);
  }
  into.SetPosition(0);
}

void WriteBlob(TStream& stream, TMemoryStream& bytes, bool compressed) {
  // CompressStream starts at the source's position and wants Size() bytes after it, so without the
  // rewind a stream left at its end would be refused.
  bytes.SetPosition(0);
  if (compressed) {
    CompressStream(bytes, stream, bytes.Size());
  } else {
    WriteInteger(stream, static_cast<int32_t>(bytes.Size()));
    stream.WriteBuffer(bytes.Memory(), bytes.Size());
  }
}

}  // namespace

void WriteStrings(TStream& stream, const platform::forms::TStrings& list, bool compressed) {
  const std::string text = list.Text();
  TMemoryStream bytes(text);
  WriteBlob(stream, bytes, compressed);
}

void ReadStrings(TStream& stream, platform::forms::TStrings& list, bool compressed) {
  TMemoryStream bytes;
  ReadBlob(stream, compressed, bytes);
  list.SetText({reinterpret_cast<const char*>(bytes.Memory()), static_cast<size_t>(bytes.Size())});
}

void WriteBitmap(TStream& stream, platform::forms::TBitmap& bitmap, bool compressed,
                 int colours) {
  TMemoryStream bytes;
  if (colours == -1)
    bitmap.SaveToStream(bytes);
  else
    DibToMemoryStream(bytes, bitmap, colours);
  WriteBlob(stream, bytes, compressed);
}

void ReadBitmap(TStream& stream, platform::forms::TBitmap& bitmap, bool compressed) {
  TMemoryStream bytes;
  ReadBlob(stream, compressed, bytes);
  bitmap.LoadFromStream(bytes);
}

void WriteWave(TStream& stream, TQmxWave& wave, bool compressed) {
  if (compressed)
    wave.WriteCompressed(stream);
  else
    wave.WriteWithSize(stream);
}

void ReadWave(TStream& stream, TQmxWave& wave, bool compressed) {
  if (compressed)
    wave.ReadCompressed(stream);
  else
    wave.ReadWithSize(stream);
}

// Lays out a 14-byte file header, a 40-byte info header, the colour table and the pixels. A 6 by 3
// image at 16 colours has 4-byte rows, so 12 bytes of pixels, and 16 table entries: info_size is
// 104, the pixels start at 118 and the file has 130 bytes. The palette argument is not read; the
// table comes from GetDIBits.
void WriteDibFile(TStream& stream, const platform::gdi::BitmapRef& image,
                  const platform::gdi::PaletteRef&, int colours, bool with_length) {
  namespace gdi = platform::gdi;
  if (!image) throw Exception("Bitmap image is not valid");
  int bits = colours == 2 ? 1 : colours == 16 ? 4 : colours == 256 ? 8 : image->bit_count();
  if (bits == 16 || bits == 32) bits = 24;
  gdi::BitmapInfo info;
  info.bit_count = static_cast<uint16_t>(bits);
  info.height = image->height();  // bottom-up
  const size_t stride = gdi::DibStride(image->width(), bits);
  const size_t image_size = stride * static_cast<size_t>(image->height());
  std::vector<uint8_t> pixels(image_size);
  gdi::GetDIBits(*image, 0, static_cast<uint32_t>(image->height()), pixels.data(), &info);
  const size_t table = bits <= 8 ? (size_t{1} << bits) : 0;
  const size_t info_size = 40 + 4 * table;
  const size_t file_size = 14 + info_size + image_size;
  // Built zero-filled in memory first, then written at once.
  std::vector<uint8_t> file(file_size, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    file[at] = v & 0xFF;
    file[at + 1] = (v >> 8) & 0xFF;
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = (v >> (8 * i)) & 0xFF;
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file_size));
  put32(10, static_cast<uint32_t>(14 + info_size));
  put32(14, 40);
  put32(18, static_cast<uint32_t>(image->width()));
  put32(22, static_cast<uint32_t>(image->height()));
  put16(26, 1);
  put16(28, static_cast<uint32_t>(bits));
  // Header fields not set here stay zero, which in this format means uncompressed pixels and a
  // full-length colour table.
  put32(34, static_cast<uint32_t>(image_size));
  for (size_t i = 0; i < table && i < info.colors.size(); ++i) {
    file[54 + 4 * i] = info.colors[i].blue;
    file[54 + 4 * i + 1] = info.colors[i].green;
    file[54 + 4 * i + 2] = info.colors[i].red;
  }
  std::copy(pixels.begin(), pixels.end(), file.begin() + static_cast<ptrdiff_t>(14 + info_size));
  if (with_length) WriteInteger(stream, static_cast<int32_t>(file_size));
  stream.WriteBuffer(file.data(), static_cast<int64_t>(file_size));
}

// Writes at the stream's current position and clears nothing, so the caller passes an empty
// stream.
void DibToMemoryStream(TMemoryStream& stream, platform::forms::TBitmap& bitmap, int colours) {
  if (bitmap.Monochrome()) colours = 2;
  WriteDibFile(stream, bitmap.Handle(), bitmap.Palette(), colours, false);
  stream.SetPosition(0);
}

}  // namespace brindle
