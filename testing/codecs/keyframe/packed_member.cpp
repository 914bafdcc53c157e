/*
 * Builds packed members with zlib, inflates them again as a reference, and supplies input data for
 * both. PackFloats turns floats into little-endian bytes and hands them to PackMember;
 * GzipToMember reaches the same layout by reframing an existing gzip file without inflating it.
 * The stream is raw DEFLATE throughout, so the two leading bytes and the trailer are handled by
 * hand.
 */
#include "testing/codecs/keyframe/packed_member.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>

#include "platform/base/byte_order.h"
#include "platform/base/file_bytes.h"

namespace plenar::tools {

using platform::base::LoadLE16;
using platform::base::StoreLE32;
using platform::base::StoreLEFloat;
namespace {

int ZlibStrategy(DeflateStrategy strategy) {
  switch (strategy) {
    case DeflateStrategy::kFiltered:
      return Z_FILTERED;
    case DeflateStrategy::kHuffmanOnly:
      return Z_HUFFMAN_ONLY;
    case DeflateStrategy::kRle:
      return Z_RLE;
    case DeflateStrategy::kFixed:
      return Z_FIXED;
    case DeflateStrategy::kDefault:
      break;
  }
  return Z_DEFAULT_STRATEGY;
}

void AppendLE32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  StoreLE32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

std::vector<uint8_t> PackMember(std::span<const uint8_t> data, int level,
                                DeflateStrategy strategy) {
  std::vector<uint8_t> member = {8, 0};
  z_stream z{};
  // Window bits of -15 select raw DEFLATE: zlib then adds no header or checksum of its own, and
  // ZlibInflateMember has to pass the same value.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, ZlibStrategy(strategy));
  const size_t start = member.size();
  // The bound depends on the settings in z, so it is asked for after the init. With that much room
  // one Z_FINISH call can end the stream; total_out then cuts off the surplus.
  member.resize(start + deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = member.data() + start;
  z.avail_out = static_cast<uInt>(member.size() - start);
  deflate(&z, Z_FINISH);
  member.resize(start + z.total_out);
  deflateEnd(&z);
  AppendLE32(member, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
  AppendLE32(member, static_cast<uint32_t>(data.size()));
  return member;
}

std::vector<uint8_t> PackFloats(std::span<const float> values, int level) {
  std::vector<uint8_t> bytes(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) StoreLEFloat(bytes.data() + 4 * i, values[i]);
  return PackMember(bytes, level);
}

ZlibResult ZlibInflateMember(std::span<const uint8_t> member, size_t limit) {
  ZlibResult result;
  if (member.size() < 2) return result;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return result;
  z.next_in = const_cast<Bytef*>(member.data() + 2);
  z.avail_in = static_cast<uInt>(member.size() - 2);
  std::vector<uint8_t> piece(65536);
  int status = Z_OK;
  while (status == Z_OK && result.bytes.size() < limit) {
    // The last piece shrinks to fit: with a limit of 70000 the first round makes at most 65536
    // bytes and the second at most 4464. A limit of 0 skips the loop and leaves complete false.
    const size_t want = std::min(piece.size(), limit - result.bytes.size());
    z.next_out = piece.data();
    z.avail_out = static_cast<uInt>(want);
    status = inflate(&z, Z_NO_FLUSH);
    const size_t made = want - z.avail_out;
    result.bytes.insert(result.bytes.end(), piece.begin(), piece.begin() + made);
    // No output together with Z_BUF_ERROR means no progress is possible, as when the input is cut
    // short. Without this exit the next line would reset the status and the loop would never end.
    if (status == Z_BUF_ERROR && made == 0) break;
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  result.complete = status == Z_STREAM_END;
  inflateEnd(&z);
  return result;
}

std::optional<std::vector<uint8_t>> GzipToMember(std::span<const uint8_t> gzip) {
  if (gzip.size() < 18 || gzip[0] != 0x1F || gzip[1] != 0x8B || gzip[2] != 8) return std::nullopt;
  const uint8_t flags = gzip[3];
  size_t at = 10;
  if (flags & 4) {  // FEXTRA
    if (at + 2 > gzip.size()) return std::nullopt;
    at += 2 + LoadLE16(gzip.data() + at);
  }
  for (uint8_t bit : {uint8_t{8}, uint8_t{16}}) {  // FNAME, FCOMMENT: NUL-terminated
    if (!(flags & bit)) continue;
    while (at < gzip.size() && gzip[at] != 0) ++at;
    // Steps over the NUL. If there was none, at lands beyond the end and the size check before the
    // copy refuses the file.
    ++at;
  }
  if (flags & 2) at += 2;  // FHCRC
  if (at + 8 > gzip.size()) return std::nullopt;
  std::vector<uint8_t> member = {8, 0};
  // A gzip trailer is also CRC-32 and length in little-endian order, so the tail can be copied as
  // it stands.
  member.insert(member.end(), gzip.begin() + at, gzip.end());
  return member;
}

std::vector<std::filesystem::path> DebianChangelogs(size_t count) {
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  // With the error_code overload a missing directory gives an empty loop and not an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/doc", error)) {
    const auto path = entry.path() / "changelog.Debian.gz";
    if (std::filesystem::is_regular_file(path, error)) paths.push_back(path);
  }
  // Directory order is unspecified, so sorting has to come before the cut for the same files to be
  // chosen each time.
  std::sort(paths.begin(), paths.end());
  if (paths.size() > count) paths.resize(count);
  return paths;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  return platform::base::ReadFileBytes(path.string()).value_or(std::vector<uint8_t>{});
}

std::vector<uint8_t> SmoothTrackBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
  std::uniform_real_distribution<float> noise(-1e-4f, 1e-4f);
  const float p1 = phase(random), p2 = phase(random);
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) / 60.0f;
    // The time step is 1/60, so i = 60 gives t = 1. The noise stays under 0.0001, about a tenth of
    // the 1/1024 rounding step below, so it changes only samples that lie near a rounding edge.
    const float value = 2.0f * std::sin(t + p1) + 0.5f * std::sin(3.1f * t + p2) + noise(random);
    // Authoring tools round their samples; a track keeps few significant bits.
    StoreLEFloat(bytes.data() + 4 * i, std::round(value * 1024.0f) / 1024.0f);
  }
  return bytes;
}

}  // namespace plenar::tools
