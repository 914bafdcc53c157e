/*
 * Builds an image object by asking the class registry for the tag's class, falling back to a plain
 * bitmap.
 */
#include "player/scene/image_object.h"

#include <new>
#include <utility>

#include "player/format/class_registry.h"

namespace plenar {

std::unique_ptr<CTextureBitmap> MakeImageObject(uint32_t tag, const char* name, int32_t width,
                                                int32_t height, PixelBlock pixels) {
  std::unique_ptr<CTextureBitmap> image;
  std::unique_ptr<CChunkObject> made = CClassRegistry::Instance().Create(tag);
  if (auto* bitmap = dynamic_cast<CTextureBitmap*>(made.get())) {
    // The cast succeeded, so image takes over ownership; after a failed cast made still owns the
    // object and deletes it.
    made.release();
    image.reset(bitmap);
  } else {
    image.reset(new (std::nothrow) CTextureBitmap());
  }
  if (!image) return nullptr;
  image->SetName(name);
  image->AdoptPixels(width, height, std::move(pixels));
  return image;
}

}  // namespace plenar
