// A test-side writer of "KVXF" object files for tests, seeds and benchmarks: the clear
// magic and version, the key header, and the body scrambled with the reader's keystream
// (bodies of versions before "0300" are first coded as a whole with method 1). Payloads
// are built with CChunkStream writers over memory streams.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/format/tag.h"

namespace plenar::tools {

using Bytes = std::vector<uint8_t>;

Bytes Le32(uint32_t value);
void Append(Bytes& out, std::span<const uint8_t> bytes);
Bytes Cat(std::initializer_list<Bytes> parts);
// tag, u32 payload length, payload.
Bytes Chunk(uint32_t tag, std::span<const uint8_t> payload);
// The tag "END " with a zero length.
Bytes EndChunk();

// A top-level object chunk of files from "0300" on: parent index, the method byte
// (method | 0x80 when attached as an attachment), the payload coded by the method (0 to 3).
Bytes TopLevelObject(uint32_t tag, int32_t parent, std::span<const uint8_t> payload, int method = 0,
                     bool attach = false);
// The 13-byte header and payload of a multiplexed sub-stream.
Bytes SubStreamObject(uint32_t tag, int32_t parent, std::span<const uint8_t> payload,
                      bool attach = false);
// An "MSTR" payload carrying the sub-streams with the writer's packet layout.
Bytes MultiStreamPayload(const std::vector<Bytes>& sub_streams, int max_active = 4);
// One packet of an "MSTR" payload laid out by hand: the sub-stream's next bytes, or (for
// MultiStreamClose) the packet that closes it.
Bytes MultiStreamPacket(int32_t index, std::span<const uint8_t> data);
Bytes MultiStreamClose(int32_t index);
// Bytes from to to of bytes (to clamped to the end).
Bytes Slice(const Bytes& bytes, size_t from, size_t to);
// An object of a "0200" list: its chunk, then its attachment list and its child list,
// each a u32 length and the list's bytes.
Bytes ListObject0200(uint32_t tag, std::span<const uint8_t> payload, const Bytes& attachments,
                     const Bytes& children);

// A "HEAD" payload: four ints, four strings, two ints, a string. Version "0100" writes
// the strings NUL-terminated, as such files keep them; other versions length-prefixed.
Bytes HeaderPayload(const std::array<int32_t, 6>& ints, const std::array<std::string, 5>& strings,
                    uint32_t version = MakeTag("0300"));

class ObjectFileBuilder {
 public:
  explicit ObjectFileBuilder(std::string_view version = "0951");

  ObjectFileBuilder& SetMagic(std::string_view magic);
  ObjectFileBuilder& SetVersion(std::string_view version);
  ObjectFileBuilder& SetSeed(uint32_t seed);
  ObjectFileBuilder& SetReserved(uint32_t reserved);
  // The total length written into the key header; by default the file's real length,
  // nullopt for 0 (none given).
  ObjectFileBuilder& SetTotal(std::optional<int32_t> total);
  // Appends bytes to the body, before coding and scrambling.
  ObjectFileBuilder& Add(std::span<const uint8_t> bytes);

  uint32_t version() const { return MakeTag4(version_); }
  Bytes Build() const;

 private:
  static uint32_t MakeTag4(std::string_view text);

  std::string magic_ = "KVXF";
  std::string version_;
  uint32_t seed_ = 0x2F6B5A13;
  uint32_t reserved_ = 0;
  bool total_is_length_ = true;
  int32_t total_ = 0;
  Bytes body_;
};

}  // namespace plenar::tools
