// Reading and writing 8-bit PNG files, through libpng: the one PNG reader and writer of
// the programs, hosts and tests.
#pragma once

#include <cstdint>
#include <span>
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

// The widest or tallest picture a read decodes unless its caller allows less.
inline constexpr uint32_t kMaxPngSide = 16384;

// Reads any PNG as 8-bit RGB, or as 8-bit grey when it is a grey image (palettes are
// expanded, 16-bit samples scaled to 8 bits). Samples are taken as the file stores them:
// no gamma or colour-profile chunk changes them. Alpha is dropped unless keep_alpha is set
// and the file has alpha (a channel or a transparent colour): such images come as RGBA,
// grey ones expanded to colour. The header is read first: a picture wider or taller than
// max_side, or whose rows need more bytes than the file's could inflate to, is refused
// before room for its pixels is made. False with a reason on failure. The file is read
// as every input is, within kMaxInputBytes.
bool ReadPng(const std::string& path, PngImage* image, std::string* error, bool keep_alpha = false,
             uint32_t max_side = kMaxPngSide);
// The same for a PNG held in memory (a texture inside a model).
bool ReadPngBytes(std::span<const uint8_t> bytes, PngImage* image, std::string* error,
                  bool keep_alpha = false, uint32_t max_side = kMaxPngSide);

// Writes 8-bit RGB, RGBA or grey under the output rule (output_file.h). A write that
// fails, to the last byte flushed and the file closed, removes what it cut short. False
// with a reason on failure.
bool WritePng(const std::string& path, const PngImage& image, std::string* error);

// 0x00RRGGBB words as an RGB image.
PngImage PngFromPixels(const uint32_t* pixels, uint32_t width, uint32_t height);

}  // namespace platform::base
