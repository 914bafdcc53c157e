// Image cursor data on hostile bytes: what reads is written back to bytes that read and
// write the same again, and the control's cursor set takes it without reading past it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "player/host/cursor_set.h"
#include "player/render/image_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const plenar::fuzz::CPeakWithinBudget peak(size);
  // An exact-size copy, so that a read past the end trips the sanitizer.
  std::vector<uint8_t> copy(data, data + size);
  int32_t id = 0;
  std::unique_ptr<plenar::CImageSet> set = plenar::ReadImageCursorData(copy, &id);
  if (!set) return 0;
  const std::vector<uint8_t> written = plenar::MakeImageCursorData(id, *set);
  if (!written.empty()) {
    int32_t again_id = 0;
    std::unique_ptr<plenar::CImageSet> again = plenar::ReadImageCursorData(written, &again_id);
    if (!again || again_id != id || plenar::MakeImageCursorData(id, *again) != written)
      std::abort();
  }
  plenar::CCursorSetWin cursors;
  cursors.AddImageCursor(set.get(), id);
  cursors.RemoveImageCursors();
  return 0;
}
