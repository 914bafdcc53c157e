/*
 * Shared pieces of the image readers and writers: the header, the size limits, the row delta
 * coding and the charging of pixel memory to a load.
 */
#include "player/render/image_chunk.h"

#include <algorithm>

#include "player/format/chunk_stream.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

bool ReadImageHeader(CChunkStream& stream, ImageHeader* header) {
  stream.ReadString(&header->name);
  stream.ReadInt(&header->width);
  stream.ReadInt(&header->height);
  return stream.status() == StreamStatus::kOk;
}

bool ImageSizeAllowed(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

void WriteImageHeader(CChunkStream& stream, const CTextureBitmap& bitmap) {
  stream.WriteString(bitmap.GetName());
  stream.WriteInt(bitmap.GetWidth());
  stream.WriteInt(bitmap.GetHeight());
}

void AddRow(uint8_t* row, const uint8_t* delta, size_t n) {
  for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + delta[i]);
}

void DeltaCodeRows(uint8_t* rows, size_t row_bytes, size_t rows_count) {
  // Goes from the bottom up because each row needs the one above still uncoded. Row 0 stays as it
  // is. A 4 below a 250 becomes 10, and AddRow restores it: 250 + 10 wraps to 4.
  for (size_t r = rows_count; r-- > 1;) {
    uint8_t* row = rows + r * row_bytes;
    const uint8_t* above = row - row_bytes;
    for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(row[i] - above[i]);
  }
}

ProgressiveNameStep ReadProgressiveName(CChunkStream& reader, uint32_t length, size_t limit,
                                        size_t* left, CTextureBitmap& bitmap) {
  // Refusal comes before waiting, and kNeedMore consumes nothing, so the call can be repeated once
  // more data is there.
  if (length > kMaxProgressiveNameLength || length > limit) return ProgressiveNameStep::kRefused;
  if (*left < length) return ProgressiveNameStep::kNeedMore;
  std::string name(length, '\0');
  reader.ReadBytes(name.data(), length);
  *left -= length;
  if (!name.empty()) bitmap.SetName(name.c_str());
  return ProgressiveNameStep::kDone;
}

// If the block is not admitted at once, the data is gathered in portions and admission is asked
// again. The stream has then been read, so rows must come from Source. Short data ends the
// gathering without failing it.
bool CImageRows::Charge(CChunkStream& stream, uint64_t block_bytes, size_t data_bytes) {
  if (stream.AdmitsAllocation(block_bytes)) return true;
  uint8_t portion[16384];
  for (size_t left = data_bytes; left > 0;) {
    const size_t want = std::min(left, sizeof portion);
    const size_t got = stream.Read(portion, want);
    if (got > 0 && memory_.Write(portion, got) != got) return false;
    if (got < want) break;
    left -= got;
  }
  if (!stream.AdmitsAllocation(block_bytes)) return false;
  gathered_ = CChunkStream::InitOverMemory(memory_, /*write=*/false);
  gathered_->set_version(stream.version());
  return true;
}

}  // namespace plenar
