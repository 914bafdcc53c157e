/*
 * Writes a pixel array as a PNG file, refusing sizes that do not match the array.
 */
#include "platform/plenar_host/png_writer.h"

#include "platform/base/png_io.h"

namespace platform::plenar_host {

bool WriteRgbPng(const std::string& path, int32_t width, int32_t height,
                 const std::vector<uint32_t>& pixels) {
  // Checking width first keeps the divisions from dividing by zero. Dividing, rather than
  // multiplying width by height, cannot overflow.
  if (width < 1 || height < 1 ||
      pixels.size() / static_cast<size_t>(width) != static_cast<size_t>(height) ||
      pixels.size() % static_cast<size_t>(width) != 0)
    return false;
  std::string error;
  return base::WritePng(path,
                        base::PngFromPixels(pixels.data(), static_cast<uint32_t>(width),
                                            static_cast<uint32_t>(height)),
                        &error);
}

}  // namespace platform::plenar_host
