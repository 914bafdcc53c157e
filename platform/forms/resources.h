// The program's bitmap resources: BMP files that the program embeds at build time and
// registers here by numeric identifier or by name (any case), loaded into bitmaps by it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/forms/exceptions.h"

namespace platform::forms {

class TBitmap;

class EResNotFound : public Exception {
  using Exception::Exception;
};

// Registers the bytes of a BMP file under id (replacing an earlier registration); the
// bytes must stay alive while registered. Empty bytes remove the registration.
void RegisterBitmapResource(int32_t id, std::span<const uint8_t> bmp);
// Loads the resource into bitmap. Throws EResNotFound "Resource <id> not found" for an
// unknown id and EInvalidGraphic for bytes that are no bitmap.
void LoadBitmapFromResourceID(TBitmap& bitmap, int32_t id);
// The same by name, letters compared without case; "Resource <name> not found".
void RegisterBitmapResource(std::string_view name, std::span<const uint8_t> bmp);
void LoadBitmapFromResourceName(TBitmap& bitmap, std::string_view name);

}  // namespace platform::forms
