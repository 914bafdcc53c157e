/*
 * Finds runs of the target that also occur in the source and packs them as copy blocks, with the
 * remaining bytes as literals. A hash table over the source's 16-byte windows proposes an offset
 * for a target position, and a byte comparison decides how far the copy reaches. The scan goes
 * through the target once and first tries the source position that would continue the last copy.
 * Blocks and literals gather in separate lists until the end, because their counts are written
 * ahead of them.
 */
#include "tools/kvx-patch/patch_maker.h"

#include <cstring>

#include "player/host/engine_server_build.h"

namespace plenar::tools {

namespace {

// Runs shorter than this cost more as a block than as literals.
constexpr size_t kWindow = 16;
// The table grows with the source, up to 4M entries.
constexpr int kMinTableBits = 10;
constexpr int kMaxTableBits = 22;

// Reads 16 bytes whatever is left in the buffer, so callers must have kWindow bytes available.
// Keeping the top bits of the mix gives an index below 1 << bits.
uint32_t WindowHash(const uint8_t* bytes, int bits) {
  uint64_t a = 0;
  uint64_t b = 0;
  std::memcpy(&a, bytes, 8);
  std::memcpy(&b, bytes + 8, 8);
  const uint64_t mixed = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
  return static_cast<uint32_t>((mixed ^ (mixed >> 29)) >> (64 - bits));
}

size_t MatchLength(std::span<const uint8_t> source, size_t offset,
                   std::span<const uint8_t> target, size_t at) {
  size_t n = 0;
  while (offset + n < source.size() && at + n < target.size() &&
         source[offset + n] == target[at + n]) {
    ++n;
  }
  return n;
}

void PutU24(uint32_t value, std::vector<uint8_t>* out) {
  for (int i = 0; i < 3; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct Block {
  uint32_t gap;
  uint32_t length;
  uint32_t offset;
};

}  // namespace

bool MakeBinaryPatch(std::span<const uint8_t> source, std::span<const uint8_t> target,
                     std::vector<uint8_t>* patch, PatchFigures* figures) {
  if (source.size() > kPatchMaxFileSize || target.size() > kPatchMaxFileSize) return false;
  constexpr uint32_t kEmpty = UINT32_MAX;
  std::vector<uint32_t> table;
  // A source of 5000 bytes ends at 13 bits, or 8192 slots.
  int bits = kMinTableBits;
  while (bits < kMaxTableBits && (size_t{1} << bits) < source.size()) ++bits;
  if (source.size() >= kWindow) {
    table.assign(size_t{1} << bits, kEmpty);
    // Later offsets first so that the earliest one of equal windows stays.
    for (size_t offset = source.size() - kWindow + 1; offset-- > 0;) {
      table[WindowHash(source.data() + offset, bits)] = static_cast<uint32_t>(offset);
    }
  }
  std::vector<Block> blocks;
  std::vector<uint8_t> literals;
  size_t at = 0;
  size_t block_end = 0;       // output end of the last block
  size_t expected = SIZE_MAX; // source offset that would continue the last block
  while (at < target.size()) {
    size_t best_offset = 0;
    size_t best_length = 0;
    // An edit often leaves the source going on where the last block stopped.
    if (expected < source.size()) {
      best_length = MatchLength(source, expected, target, at);
      best_offset = expected;
    }
    if (best_length < kWindow && !table.empty() && target.size() - at >= kWindow) {
      // The slot may hold a different window with the same hash, so a candidate counts only for
      // the length MatchLength confirms.
      const uint32_t candidate = table[WindowHash(target.data() + at, bits)];
      if (candidate != kEmpty) {
        const size_t length = MatchLength(source, candidate, target, at);
        if (length > best_length) {
          best_length = length;
          best_offset = candidate;
        }
      }
    }
    if (best_length >= kWindow) {
      // The gap is the number of literals since the last block's end: 10 when that block ended at
      // 30 and this one starts at 40.
      blocks.push_back({static_cast<uint32_t>(at - block_end), static_cast<uint32_t>(best_length),
                        static_cast<uint32_t>(best_offset)});
      at += best_length;
      block_end = at;
      expected = best_offset + best_length;
    } else {
      literals.push_back(target[at]);
      ++at;
      // Treats the literal as a replaced byte: after a one-byte change both sides line up again
      // and the copy can go on without the table.
      if (expected < source.size()) ++expected;
    }
  }
  patch->assign({'K', 'V', 'P'});
  PutU24(static_cast<uint32_t>(target.size()), patch);
  PutU24(static_cast<uint32_t>(blocks.size()), patch);
  for (const Block& block : blocks) {
    WriteVarNumber(block.gap, patch);
    WriteVarNumber(block.length, patch);
    PutU24(block.offset, patch);
  }
  PutU24(static_cast<uint32_t>(literals.size()), patch);
  patch->insert(patch->end(), literals.begin(), literals.end());
  figures->blocks = static_cast<uint32_t>(blocks.size());
  figures->literals = static_cast<uint32_t>(literals.size());
  figures->bytes = patch->size();
  return true;
}

}  // namespace plenar::tools
