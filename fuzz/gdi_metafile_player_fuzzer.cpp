// Enhanced metafiles played onto a small bitmap: the leading byte picks the destination
// (its own size, or a stretch or shrink), the rest is the file, copied to a buffer of
// exactly its size so that any read past it trips the sanitizer.
//
// Invariants: the context's attributes and clip are its own again afterwards; playing
// holds no more than a load's budget for the file's size, builds a bounded number of
// regions per record (a clip of many boxes is one build, not one per box), and draws no
// glyph cell larger than the destination.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/load_budget.h"
#include "platform/gdi/dc_internal.h"
#include "platform/gdi/gdi.h"

namespace gdi = platform::gdi;

namespace {

// Region builds one record may cost: its own clip, the context's combination with the
// destination's, and the drawing's.
constexpr uint64_t kRegionBuildsPerRecord = 8;
// Pixels one stored character may cost: a cell no larger than the largest destination
// (128 x 128); a character takes two bytes of the file at least.
constexpr uint64_t kCellPixelsPerFileByte = 128 * 128 / 2;

// The records the file's framing announces (type and size, 8 bytes at least, each).
uint64_t RecordCount(const std::vector<uint8_t>& file) {
  uint64_t count = 0;
  for (size_t at = 0; file.size() - at >= 8; ++count) {
    uint32_t record_size = 0;
    std::memcpy(&record_size, file.data() + at + 4, 4);
    if (record_size < 8 || record_size > file.size() - at) return count + 1;
    at += record_size;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t w = 8 + (data[0] & 0x0F) * 8, h = 8 + (data[0] >> 4) * 8;
  const std::vector<uint8_t> file(data + 1, data + size);
  gdi::DcRef dc = gdi::CreateCompatibleDC(nullptr);
  dc->SelectBitmap(gdi::Bitmap::CreateRgb(64, 64));
  dc->SetBkMode(gdi::kTransparent);
  const plenar::fuzz::CLoadBudget bound(size);
  const uint64_t builds_before = gdi::internal::pixman_regions_built.load();
  const uint64_t cells_before = gdi::internal::text_cell_pixels.load();
  gdi::PlayEnhMetaFile(*dc, file, {-2, -3, w - 2, h - 3});
  bound.Check();
  const uint64_t builds = gdi::internal::pixman_regions_built.load() - builds_before;
  if (builds > kRegionBuildsPerRecord * (RecordCount(file) + 2)) std::abort();
  const uint64_t cells = gdi::internal::text_cell_pixels.load() - cells_before;
  if (cells > kCellPixelsPerFileByte * size) std::abort();
  gdi::Rect clip;
  dc->GetClipBox(&clip);
  if (dc->bk_mode() != gdi::kTransparent || dc->rop2() != gdi::kR2CopyPen ||
      !(clip == gdi::Rect{0, 0, 64, 64}))
    std::abort();
  return 0;
}
