// Vidarro's bitmap resources, drawn by xtra-art when the library is built and embedded as
// whole bitmap files: "PROPERTIES" (the properties dialog's sheet) and "TOOLBAR" (the
// control strip's pictures).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vidarro {

// The bitmap file of that name (file header, info header, colour table, bottom-up rows);
// empty for a name the library does not hold.
std::span<const uint8_t> FindDialogBitmap(std::string_view name);
// The same bitmap packed, as a resource lookup hands it (info header, colour table, rows:
// the file without its 14-byte header); the module is not needed.
std::span<const uint8_t> FindPackedBitmap(void* module, const char* name);

}  // namespace vidarro
