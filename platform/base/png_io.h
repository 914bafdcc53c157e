// Reading and writing 8-bit PNG files for the tools and tests, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::base {

// Red, green, blue (and alpha when alpha is set) per pixel in colour, one grey byte
// otherwise; row 0 first.
struct PngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  bool colour = true;
  bool alpha = false;  // colour images only: four samples per pixel
  std::vector<uint8_t> samples;

  uint32_t Channels() const { return colour ? (alpha ? 4 : 3) : 1; }
};

// Reads any PNG as 8-bit RGB, or as 8-bit grey when it is a grey image (palettes are
// expanded, 16-bit samples are reduced). Alpha is dropped unless keep_alpha is set and the
// file has alpha (a channel or a transparent colour): such images come as RGBA, grey
// ones expanded to colour. False with a reason on failure.
bool ReadPng(const std::string& path, PngImage* image, std::string* error, bool keep_alpha = false);

// Writes 8-bit RGB, RGBA or grey. False with a reason on failure.
bool WritePng(const std::string& path, const PngImage& image, std::string* error);

// 0x00RRGGBB words as an RGB image.
PngImage PngFromPixels(const uint32_t* pixels, uint32_t width, uint32_t height);

}  // namespace platform::base
