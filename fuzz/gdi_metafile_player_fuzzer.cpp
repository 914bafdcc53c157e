// Enhanced metafiles played onto a small bitmap: the leading byte picks the destination
// (its own size, or a stretch or shrink), the rest is the file, copied to a buffer of
// exactly its size so that any read past it trips the sanitizer.
//
// Invariants: the context's attributes and clip are its own again afterwards.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gdi/gdi.h"

namespace gdi = platform::gdi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t w = 8 + (data[0] & 0x0F) * 8, h = 8 + (data[0] >> 4) * 8;
  const std::vector<uint8_t> file(data + 1, data + size);
  gdi::DcRef dc = gdi::CreateCompatibleDC(nullptr);
  dc->SelectBitmap(gdi::Bitmap::CreateRgb(64, 64));
  dc->SetBkMode(gdi::kTransparent);
  gdi::PlayEnhMetaFile(*dc, file, {-2, -3, w - 2, h - 3});
  gdi::Rect clip;
  dc->GetClipBox(&clip);
  if (dc->bk_mode() != gdi::kTransparent || dc->rop2() != gdi::kR2CopyPen ||
      !(clip == gdi::Rect{0, 0, 64, 64}))
    std::abort();
  return 0;
}
