#include "player/render/image8.h"

#include <algorithm>
#include <new>

#include "player/format/chunk_stream.h"
#include "player/format/load_lock.h"
#include "player/render/image_chunk.h"

namespace plenar {

CImage8::CImage8() { SetTag(kTagImage8); }

CImage8::CImage8(const char* name, int32_t width, int32_t height, std::span<const uint8_t> palette,
                 std::span<const uint8_t> indices)
    : CImage8() {
  SetName(name);
  if (!ImageSizeAllowed(width, height) || palette.size() < kPaletteBytes ||
      indices.size() < PixelCount(width, height)) {
    return;
  }
  const size_t count = PixelCount(width, height);
  palette_.reset(new (std::nothrow) uint8_t[kPaletteBytes]);
  indices_.reset(new (std::nothrow) uint8_t[count]);
  PixelBlock pixels = AllocatePixels(count);
  if (!palette_ || !indices_ || !pixels) {
    palette_.reset();
    indices_.reset();
    return;
  }
  std::copy_n(palette.data(), kPaletteBytes, palette_.get());
  std::copy_n(indices.data(), count, indices_.get());
  SetSize(width, height);
  SetPixelBlock(std::move(pixels));
  for (int32_t y = 0; y < height; ++y) ConvertRow(y);
}

void CImage8::ConvertRow(int32_t y) {
  const size_t width = static_cast<size_t>(GetWidth());
  const uint8_t* index = indices_.get() + y * width;
  uint32_t* pixel = PixelData() + y * width;
  for (size_t x = 0; x < width; ++x) {
    const uint8_t* entry = palette_.get() + 3 * index[x];
    pixel[x] = PixelFromBgra(entry[2], entry[1], entry[0], 0);
  }
}

bool CImage8::Read(CChunkStream& stream) {
  ImageHeader header;
  if (!ReadImageHeader(stream, &header)) return false;
  if (!ImageSizeAllowed(header.width, header.height) ||
      stream.Remaining() < kPaletteBytes + PixelCount(header.width, header.height)) {
    return false;
  }
  // The indices and pixels exist before their rows arrive (the image shows while they
  // do), and the size is only a claim: both blocks are charged to the load first, or once
  // their rows are here when what arrived so far cannot pay for them.
  CImageRows rows;
  if (!rows.Charge(stream,
                   uint64_t{PixelCount(header.width, header.height)} * (1 + sizeof(uint32_t)),
                   kPaletteBytes + PixelCount(header.width, header.height))) {
    return false;
  }
  CChunkStream& source = rows.Source(stream);
  {
    CLoadLockScope lock(*this);
    if (!header.name.empty()) SetName(header.name.c_str());
  }
  palette_.reset(new (std::nothrow) uint8_t[kPaletteBytes]);
  if (!palette_) return false;
  source.ReadBytes(palette_.get(), kPaletteBytes);
  const size_t count = PixelCount(header.width, header.height);
  indices_.reset(new (std::nothrow) uint8_t[count]());
  PixelBlock pixels = AllocatePixels(count);
  {
    CLoadLockScope lock(*this);
    if (indices_ && pixels) {
      SetSize(header.width, header.height);
      SetPixelBlock(std::move(pixels));
    }
    NotifySubscribers(kMsgContentChanged, 0, 0);
  }
  if (indices_ && HasPixels()) {
    // Rows are read outside the load lock and shown under it, one at a time. Data that
    // ends early leaves the rows after the last one it reached empty.
    const size_t width = static_cast<size_t>(header.width);
    for (int32_t y = 0; y < header.height; ++y) {
      const size_t got = source.ReadBytes(indices_.get() + y * width, width);
      if (got == 0) break;
      CLoadLockScope lock(*this);
      ConvertRow(y);
      MarkChanged();
      if (got < width) break;
    }
  } else {
    indices_.reset();
  }
  MarkChanged();
  return stream.status() == StreamStatus::kOk;
}

bool CImage8::Write(CChunkStream& stream) {
  if (!palette_ || !indices_) return false;
  WriteImageHeader(stream, *this);
  stream.WriteBytes(palette_.get(), kPaletteBytes);
  stream.WriteBytes(indices_.get(), PixelCount(GetWidth(), GetHeight()));
  return stream.status() == StreamStatus::kOk;
}

}  // namespace plenar
