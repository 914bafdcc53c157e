/*
 * Finds embedded bitmap files by exact name in the included table and returns them whole or
 * without their file header, as views of the embedded bytes rather than copies.
 */
#include "xtras/vidarro/dialog_art.h"

namespace vidarro {
namespace {

#include "xtras/vidarro/dialog_art.inc"

}  // namespace

std::span<const uint8_t> FindDialogBitmap(std::string_view name) {
  for (const EmbeddedBitmap& b : kEmbeddedBitmaps) {
    if (name == b.name) return {b.bytes, b.size};
  }
  return {};
}

std::span<const uint8_t> FindPackedBitmap(void*, const char* name) {
  constexpr size_t kFileHeader = 14;
  const std::span<const uint8_t> file = FindDialogBitmap(name ? name : "");
  // A failed lookup arrives here as an empty span, which subspan must not be asked to cut.
  if (file.size() <= kFileHeader) return {};
  return file.subspan(kFileHeader);
}

}  // namespace vidarro
