// Packed members, as the animation codecs store their sample arrays: byte 8, byte 0, a raw
// DEFLATE stream made by zlib, and a trailer of the CRC-32 and the length of the inflated
// bytes (both little-endian u32). Also zlib's side of the inflater's tests and figures: an
// oracle that inflates a member with zlib, gzip files reframed as members, and sample data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace plenar::tools {

// zlib's strategies, without its header.
enum class DeflateStrategy { kDefault, kFiltered, kHuffmanOnly, kRle, kFixed };

// A packed member of data, deflated at level 0 .. 9.
std::vector<uint8_t> PackMember(std::span<const uint8_t> data, int level = 6,
                                DeflateStrategy strategy = DeflateStrategy::kDefault);
std::vector<uint8_t> PackFloats(std::span<const float> values, int level = 6);

// What zlib's inflate (raw, window bits -15) makes of a member's DEFLATE stream, at most
// limit bytes. complete: the stream ended properly within the limit, without error.
struct ZlibResult {
  std::vector<uint8_t> bytes;
  bool complete = false;
};
ZlibResult ZlibInflateMember(std::span<const uint8_t> member, size_t limit);

// The member that carries the DEFLATE stream of a gzip file (header fields skipped,
// trailer kept); nullopt when the bytes are not a gzip file.
std::optional<std::vector<uint8_t>> GzipToMember(std::span<const uint8_t> gzip);

// Debian changelogs of installed packages (/usr/share/doc/*/changelog.Debian.gz), sorted by
// path, at most count of them; empty when there are none.
std::vector<std::filesystem::path> DebianChangelogs(size_t count);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// count floats of a smooth animation curve (a sum of slow sines plus a little noise) as
// little-endian bytes, deterministic for the seed: what keyframe and vertex tracks hold.
std::vector<uint8_t> SmoothTrackBytes(size_t count, uint32_t seed);

}  // namespace plenar::tools
