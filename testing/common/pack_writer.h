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

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testing/common/pack_description.h"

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

// Writes payload statements alone (no file around them) as they stand in an object of a
// file of the version (four digits as a tag): for the bodies of single objects that tests
// and fuzz seeds feed to readers. False, with error set, as PackObjectFile.
bool PackPayload(std::string_view description, uint32_t version, std::vector<uint8_t>* payload,
                 PackError* error);

// --- Statements of other libraries -----------------------------------------------------
// Libraries above the object-file layer add payload statements (the scene objects, which
// write themselves with the system's own writers). Such a statement may stand wherever
// payload statements stand.

// What the statements of one file share, each under a key of its own; it lives while the
// file is packed.
using PackState = std::map<std::string, std::any, std::less<>>;
// Appends the statement's bytes for a file of the version (four digits as a tag); false
// with a message for a malformed statement.
using PackStatementWriter =
    std::function<bool(const PackStatement& statement, uint32_t version, PackState& state,
                       std::vector<uint8_t>* out, std::string* message)>;
// Adds a statement that later packs understand. Call at start-up, before packing. False
// when the keyword is a statement already.
bool RegisterPackStatement(std::string_view keyword, PackStatementWriter writer);

// Writes payload statements for a statement whose block holds payload, in the file's
// version and sharing the file's state. False with a message (its line first) for a
// malformed statement.
bool PackBlock(const std::vector<PackStatement>& block, uint32_t version, PackState& state,
               std::vector<uint8_t>* out, std::string* message);

// The argument readers of every statement: false, with the message the packer gives,
// when the argument is no integer in lo..hi, no number, or neither a quoted string nor
// the word nostr (no string).
bool PackInt(const PackArg& arg, int64_t lo, int64_t hi, int64_t* value, std::string* message);
bool PackFloat(const PackArg& arg, float* value, std::string* message);
bool PackString(const PackArg& arg, std::optional<std::string>* value, std::string* message);

}  // namespace plenar::tools
