#include "player/render/image24.h"

#include <memory>
#include <new>

#include "player/format/chunk_stream.h"
#include "player/format/load_lock.h"
#include "player/render/image_chunk.h"

namespace plenar {

CImage24::CImage24() : CRowImage(kTagImage24, 3) {}

CImage24::CImage24(const char* name, int32_t width, int32_t height, const uint32_t* pixels)
    : CRowImage(kTagImage24, 3, name, width, height, pixels) {}

void CImage24::StoreRow(const uint8_t* row, uint32_t* pixels) const {
  for (int32_t x = 0; x < GetWidth(); ++x, row += 3) {
    pixels[x] = PixelFromBgra(row[0], row[1], row[2], 255);
  }
}

void CImage24::LoadRow(const uint32_t* pixels, uint8_t* row) const {
  for (int32_t x = 0; x < GetWidth(); ++x, row += 3) {
    for (int i = 0; i < 3; ++i) row[i] = PixelByte(pixels[x], i);
  }
}

bool CImage24::Read(CChunkStream& stream) {
  ImageHeader header;
  if (!ReadImageHeader(stream, &header)) return false;
  if (!ImageSizeAllowed(header.width, header.height)) return false;
  const size_t row_bytes = static_cast<size_t>(header.width) * 3;
  if (stream.Remaining() / row_bytes < static_cast<size_t>(header.height)) return false;
  // The pixel block exists before its rows arrive (the image shows while they do), and
  // the size is only a claim: the block is charged to the load first, or once its rows
  // are here when what arrived so far cannot pay for it.
  const size_t count = PixelCount(header.width, header.height);
  CImageRows rows;
  if (!rows.Charge(stream, uint64_t{count} * sizeof(uint32_t) + 2 * row_bytes,
                   row_bytes * static_cast<size_t>(header.height))) {
    return false;
  }
  CChunkStream& source = rows.Source(stream);
  PixelBlock pixels = AllocatePixels(PixelCount(header.width, header.height));
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[row_bytes]);
  std::unique_ptr<uint8_t[]> delta(new (std::nothrow) uint8_t[row_bytes]);
  {
    CLoadLockScope lock(*this);
    if (!header.name.empty()) SetName(header.name.c_str());
    if (!pixels || !row || !delta) return false;
    SetSize(header.width, header.height);
    SetPixelBlock(std::move(pixels));
    NotifySubscribers(kMsgContentChanged, 0, 0);
  }
  // Rows are read from the stream outside the load lock and stored under it, one at a
  // time, so that the image shows while they arrive.
  uint32_t* out = PixelData();
  const auto store = [&](int32_t y, bool mark) {
    CLoadLockScope lock(*this);
    StoreRow(row.get(), out + static_cast<size_t>(y) * header.width);
    if (mark) MarkChanged();
  };
  // Data that ends early leaves the rows after the last one it reached empty, rather than
  // spending the time of a whole stored size on rows of nothing.
  size_t got = source.ReadBytes(row.get(), row_bytes);
  for (int32_t y = 0; got > 0; ++y) {
    const bool last = got < row_bytes || y + 1 == header.height;
    store(y, true);
    if (last) break;
    got = source.ReadBytes(delta.get(), row_bytes);
    AddRow(row.get(), delta.get(), row_bytes);
  }
  return stream.status() == StreamStatus::kOk;
}

}  // namespace plenar
