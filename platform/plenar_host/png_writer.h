// PNG files of pictures: the window-png command's RGB images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::plenar_host {

// Writes the 0x00RRGGBB pixels, row by row, as an 8-bit RGB PNG through the one PNG
// writer (platform/base/png_io.h); false when the file cannot be written or the sizes do
// not match the pixels.
bool WriteRgbPng(const std::string& path, int32_t width, int32_t height,
                 const std::vector<uint32_t>& pixels);

}  // namespace platform::plenar_host
