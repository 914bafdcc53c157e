// Test-side encoder of "CIS3.0" wavelet still images, for every image type and method the
// player's decoder reads: the forward transforms of both families, the quantiser, zero-tree
// and band coding with the arithmetic encoder, raw planes and the palette pyramid. It
// mirrors the decoder's reading order exactly so that round trips check both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/codecs/image/wavelet_format.h"

namespace plenar::tools {

// An 8-bit image: red, green, blue per pixel in colour, one grey byte otherwise; row 0
// first.
struct CisImage {
  uint32_t width = 0;
  uint32_t height = 0;
  bool colour = true;
  std::vector<uint8_t> samples;
};

struct CisEncodeOptions {
  uint8_t type = kCisTypeAdaptiveBytes;  // 1, 2, 3 or 5
  uint8_t method = kCisMethodYiq;        // 1, 2 or 100; ignored for type 2
  uint32_t levels = 4;                   // L, at most 9
  // Quantiser step of the byte types in pixel units (detail bands; the average band is
  // always coded as finely as a byte allows). 16-bit types store coefficients unquantised.
  double step = 2.0;
  uint32_t dropped[3] = {0, 0, 0};  // finest levels without detail data, per plane
  uint32_t chroma_shift = 0;        // of the I and Q planes
  bool paletted = false;            // type 2 colour as palette indices
  uint32_t palette_size = 256;      // colours of paletted images, 1 .. 256
};

// Encodes the image; false with a reason when the options cannot code it.
bool EncodeCis(const CisImage& image, const CisEncodeOptions& options, std::vector<uint8_t>* out,
               std::string* error);

// Reduces an image to at most `colours` colours (exactly when it has no more): palette
// entries as blue, green, red triples and one index per pixel.
void BuildPalette(const CisImage& image, uint32_t colours, std::vector<uint8_t>* palette_bgr,
                  std::vector<uint8_t>* indices);

// The image's pixels as 0x00RRGGBB words.
std::vector<uint32_t> ToPixels(const CisImage& image);

// Peak signal-to-noise ratio in dB over the three colour bytes of two pixel sets (infinity
// when equal).
double Psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

}  // namespace plenar::tools
