// New image objects made by code (material normal maps and pre-lit textures, the pool's
// texture copies, the progress bar's ramp), through the class registry so that they get
// the image class of their tag.
#pragma once

#include <cstdint>
#include <memory>

#include "player/scene/texture_bitmap.h"

namespace plenar {

// A new image of the class tag (e.g. "CI32", "CI24") with a copy of the name and the
// given size and pixel block. Where the registry makes no texture bitmap for the tag (the
// image classes are not registered), a plain texture bitmap stands in. Null when memory
// runs out.
std::unique_ptr<CTextureBitmap> MakeImageObject(uint32_t tag, const char* name, int32_t width,
                                                int32_t height, PixelBlock pixels);

}  // namespace plenar
