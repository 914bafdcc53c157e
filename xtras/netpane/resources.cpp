// The library's bitmaps, drawn into a graphics context's pixels.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "xtras/netpane/browser_sprite.h"

namespace netpane {

bool DrawResourceBitmap(int, const MoaMmNativeGCInfo&, const MoaRect&) { return false; }

}  // namespace netpane
