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
  PixelBlock pixels = AllocatePixels(PixelCount(GetWidth(), GetHeight()));
  if (!pixels) return false;
  SetPixelBlock(std::move(pixels));
  ConvertGrey();
  return true;
}

void CImageGrey8::ConvertGrey() {
  uint32_t* pixels = PixelData();
  const size_t count = PixelCount(GetWidth(), GetHeight());
  for (size_t i = 0; i < count; ++i) {
    const uint8_t g = grey_[i];
    pixels[i] = PixelFromBgra(g, g, g, 0);
  }
}

bool CImageGrey8::Read(CChunkStream& stream) {
  ImageHeader header;
  if (!ReadImageHeader(stream, &header)) return false;
  if (!ImageSizeAllowed(header.width, header.height) ||
      stream.Remaining() < PixelCount(header.width, header.height)) {
    return false;
  }
  const size_t count = PixelCount(header.width, header.height);
  // Both grey blocks and the pixels exist before the bytes arrive (whoever hears the
  // announcement may keep the pixels), and the size is only a claim: charged first.
  // When what arrived so far cannot pay for them, they are charged once the bytes are here.
  CImageRows rows;
  if (!rows.Charge(stream, uint64_t{count} * (2 + sizeof(uint32_t)), count)) return false;
  // Whoever hears the announcement may ask for the pixels and keep the block (a material,
  // then the renderer): both blocks exist, zero-filled, before it. The grey bytes arrive
  // outside the load lock into a block of their own and are converted into that same
  // pixel block under it.
  std::unique_ptr<uint8_t[]> grey(new (std::nothrow) uint8_t[count]);
  {
    CLoadLockScope lock(*this);
    if (!header.name.empty()) SetName(header.name.c_str());
    grey_.reset(grey ? new (std::nothrow) uint8_t[count]() : nullptr);
    if (grey_) {
      SetSize(header.width, header.height);
      BuildPixels();  // without memory GetPixels tries again
    }
    NotifySubscribers(kMsgContentChanged, 0, 0);
  }
  if (grey_) rows.Source(stream).ReadBytes(grey.get(), count);
  CLoadLockScope lock(*this);
  if (grey_) {
    grey_ = std::move(grey);
    if (HasPixels()) ConvertGrey();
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
