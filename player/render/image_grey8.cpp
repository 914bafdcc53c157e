#include "player/render/image_grey8.h"

#include <algorithm>
#include <new>

#include "player/format/chunk_stream.h"
#include "player/format/load_lock.h"
#include "player/render/image_chunk.h"

namespace plenar {

CImageGrey8::CImageGrey8() { SetTag(kTagImageGrey8); }

CImageGrey8::CImageGrey8(const char* name, int32_t width, int32_t height,
                         std::span<const uint8_t> grey)
    : CImageGrey8() {
  SetName(name);
  if (!ImageSizeAllowed(width, height) || grey.size() < PixelCount(width, height)) return;
  grey_.reset(new (std::nothrow) uint8_t[PixelCount(width, height)]);
  if (!grey_) return;
  std::copy_n(grey.data(), PixelCount(width, height), grey_.get());
  SetSize(width, height);
  BuildPixels();
}

bool CImageGrey8::BuildPixels() {
  const size_t count = PixelCount(GetWidth(), GetHeight());
  PixelBlock pixels = AllocatePixels(count);
  if (!pixels) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t g = grey_[i];
    pixels[i] = PixelFromBgra(g, g, g, 0);
  }
  SetPixelBlock(std::move(pixels));
  return true;
}

bool CImageGrey8::Read(CChunkStream& stream) {
  ImageHeader header;
  if (!ReadImageHeader(stream, &header)) return false;
  if (!ImageSizeAllowed(header.width, header.height) ||
      stream.Remaining() < PixelCount(header.width, header.height)) {
    return false;
  }
  const size_t count = PixelCount(header.width, header.height);
  // The grey bytes arrive outside the load lock into a block of their own; the image
  // takes them, and builds its pixels, under it.
  std::unique_ptr<uint8_t[]> grey(new (std::nothrow) uint8_t[count]);
  {
    CLoadLockScope lock(*this);
    if (!header.name.empty()) SetName(header.name.c_str());
    grey_.reset();
    if (grey) SetSize(header.width, header.height);
    NotifySubscribers(kMsgContentChanged, 0, 0);
  }
  if (grey) stream.ReadBytes(grey.get(), count);
  CLoadLockScope lock(*this);
  if (grey) {
    grey_ = std::move(grey);
    BuildPixels();
  }
  MarkChanged();
  return stream.status() == StreamStatus::kOk;
}

bool CImageGrey8::Write(CChunkStream& stream) {
  if (!grey_) return false;
  WriteImageHeader(stream, *this);
  stream.WriteBytes(grey_.get(), PixelCount(GetWidth(), GetHeight()));
  return stream.status() == StreamStatus::kOk;
}

uint32_t* CImageGrey8::GetPixels() {
  if (!HasPixels() && grey_) BuildPixels();
  return PixelData();
}

}  // namespace plenar
