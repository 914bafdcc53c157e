// Writes "KVXF" object files from descriptions (pack_description.h): the fixture builder
// behind kvxf-pack and the object-file tests. `kvxf-pack --help` lists the statements.
//
// The file written:
//
//   offset 0   4  magic, clear ("KVXF")
//   offset 4   4  format version digits, clear ("0951")
//   offset 8   4  keystream seed, u32
//   offset 12  4  reserved, u32
//   offset 16  4  total file length, i32: the length of the complete file
//   offset 20     the body, scrambled by the keystream: from version "0300" on a list of
//                 top-level object chunks (tag, length, i32 parent index, method byte with
//                 bit 7 = attach, payload coded by the method); before "0300" one chunk
//                 list coded as a whole by method 1, each object a plain chunk, followed
//                 in "0200" files by its attachment and child lists (u32 length, chunks)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tools/common/pack_description.h"

namespace plenar::tools {

// The magic and version digits pass unscrambled; the three header values follow them.
inline constexpr size_t kClearPrefixSize = 8;
inline constexpr size_t kObjectFileHeaderSize = 20;

// No file, payload or repeated block may grow past this size (the length field is 32-bit).
inline constexpr size_t kMaxPackedSize = size_t{1} << 30;

// XORs bytes with the keystream of seed; scrambling and descrambling are the same step.
void ApplyKeystream(uint32_t seed, std::span<uint8_t> bytes);

// Packs a description into an object file. False, with error set to the line of the
// statement at fault and a message, when the description is malformed; file is then
// unspecified.
bool PackObjectFile(std::string_view description, std::vector<uint8_t>* file, PackError* error);
bool PackObjectFile(const std::vector<PackStatement>& statements, std::vector<uint8_t>* file,
                    PackError* error);

}  // namespace plenar::tools
