/*
 * Walks a table of named byte arrays, included inside the unnamed namespace, and registers each
 * one as a bitmap resource for the forms library to load by name.
 */
#include "desktop/plot/toolbar_resources.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/forms/resources.h"

namespace brindle {

namespace {

struct ToolBarImage {
  const char* name;
  const uint8_t* bytes;
  size_t size;
};

#include "toolbar_images.inc"

}  // namespace

void RegisterToolBarImages() {
  for (const ToolBarImage& image : kToolBarImages)
    platform::forms::RegisterBitmapResource(image.name,
                                            std::span<const uint8_t>(image.bytes, image.size));
}

}  // namespace brindle
