// Seed inputs of the chunk fuzz targets, and the layout of those inputs that the targets
// and the seeds share.
//
// Decoder target: byte 0 picks the method (1 + byte % 3) and the pattern of read sizes
// (byte / 3 % kReadPatterns); the rest is a stored payload of that method.
//
// Chunk-tree target: bit 0 of byte 0 picks the version ("0100" when set, else "0300"),
// bit 1 reads the tree through a plain child (InitDecoder with method 0); the rest is a
// chunk list. The walker acts on a chunk by the first character of its tag.
#pragma once

#include <filesystem>

#include "player/format/tag.h"

namespace plenar::tools {

inline constexpr int kReadPatterns = 4;

inline constexpr char kTreeNest = 'N';     // a chunk list, walked recursively
inline constexpr char kTreeStrings = 'S';  // strings up to the end of the chunk
inline constexpr char kTreeInts = 'I';     // a u32 count and that many ints
inline constexpr char kTreeDecoder = 'D';  // a method byte and a coded chunk list
inline constexpr char kTreeExpect = 'X';   // scalars and an expected tag

// Write a few seed files into dir; false when a file cannot be written.
bool WriteChunkDecoderSeeds(const std::filesystem::path& dir);
bool WriteChunkTreeSeeds(const std::filesystem::path& dir);

}  // namespace plenar::tools
