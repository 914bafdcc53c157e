// Image chunks for the tools, tests and fuzz seeds: PNG pictures made into the system's
// image objects and written with their own writers, image chunks read back whole or
// progressively (as a download delivers them), and the pixels turned into PNG again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/png_io.h"

namespace plenar {
class CChunkObject;
class CContentBase;
class CTextureBitmap;
}  // namespace plenar

namespace plenar::tools {

// Registers the stored classes of the format, scene and render layers with the process's
// class registry, bottom layer first, as reading image chunks needs them. False when
// memory runs out.
bool RegisterPlayerClasses();

// The formats kvx-image writes: "CIMG", "CIG8", "CI24", "CI32".
const std::vector<uint32_t>& WritableImageTags();
// The tag of a format name ("CI24"), 0 for a name that is not writable.
uint32_t WritableImageTag(std::string_view name);
// Whether the format reads progressively ("CI24", "CI32").
bool ReadsProgressively(uint32_t tag);

// The palette (768 bytes) and indices of RGB samples: the image's own colours, in
// ascending order of their 0xRRGGBB value, when it has at most 256; otherwise 256 colours
// found by median cut, each sample taking the nearest.
void BuildPalette(std::span<const uint8_t> rgb, std::vector<uint8_t>* palette,
                  std::vector<uint8_t>* indices);
// The luminance (77 R + 150 G + 29 B + 128) / 256: a grey colour gives its own grey.
uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b);

// An image object of the format from a PNG: CIMG with a palette as BuildPalette makes it,
// CIG8 with the luminance, CI24 with the colours, CI32 with the colours and the alpha (255
// where the PNG has none). Null for another tag or a PNG larger than 16384 pixels a side.
std::unique_ptr<CTextureBitmap> ImageFromPng(const platform::base::PngImage& png, uint32_t tag,
                                             const char* name);

// The whole chunk (tag, length, body) that the image's Write produces; empty when Write
// fails.
std::vector<uint8_t> WriteImageChunk(CTextureBitmap& image);

// Offers body to the object's ReadData in pieces of piece bytes (each call sees every byte
// not yet consumed), then once more with last set. False, with nothing read, when the
// object declines the first piece (its class reads only whole chunks).
bool FeedProgressively(CChunkObject& object, std::span<const uint8_t> body, size_t piece,
                       uint32_t version);

struct ImageReadResult {
  std::unique_ptr<CTextureBitmap> image;  // null when the chunk's tag makes no image
  bool read_ok = false;                   // Read's answer (true for progressive reads)
  bool progressive = false;               // whether ReadData took the data
};

// Reads one chunk (tag, length, body; a length beyond the data is cut to it) through the
// class registry (the render classes registered), whole when piece is 0, else
// progressively in pieces of piece bytes when its class reads that way. With an owner the
// image is read as the owner's child, so that its announcements reach the owner's
// listeners, and detached afterwards; the owner must outlive it.
ImageReadResult ReadImageChunk(std::span<const uint8_t> chunk, size_t piece, uint32_t version,
                               CContentBase* owner = nullptr);

// The image's pixels as RGB, or RGBA with the stored alpha.
platform::base::PngImage PngFromImage(CTextureBitmap& image, bool alpha);

// Small images of every writable format and two wavelet images ("WAVL"), whole chunks, for
// fuzz seeds and tests: sizes from 1 x 1 up, non-power-of-two sizes, wrapping deltas,
// alpha; and, named "claim-" and the tag, a chunk of each format whose header claims the
// largest size over a few bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeImageChunkSeeds();

}  // namespace plenar::tools
