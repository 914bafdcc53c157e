/*
 * Packs a block of bytes into runs, back references and literals, and expands it again. The
 * compressor makes one pass, finding earlier text through a hash table of recent positions, and
 * falls back to a stored block when packing gains nothing. Expand checks an item against the
 * block's end and the output limit before it writes, and LzrwExpandedSize walks the same items
 * while only adding up their lengths. The item layout is therefore spelled out in three places
 * that must change together.
 */
#include "desktop/controls/lzrw.h"

#include <algorithm>
#include <cstring>

namespace brindle {

std::vector<uint8_t> LzrwCompress(std::span<const uint8_t> input) {
  const size_t n = input.size();
  if (n > kLzrwMaxInput) return {};
  // Items may run up to five bytes past the input length before the stored fallback.
  std::vector<uint8_t> out(n + 6, 0);
  // Holds the last position seen for a hash key; -1 means none yet.
  std::vector<int16_t> table(4096, -1);
  out[0] = 0x40;
  size_t x = 0, y = 3, z = 1;
  int bit = 0;
  uint16_t command = 0;
  while (x < n && y <= n) {
    if (bit > 15) {
      out[z] = command >> 8;
      out[z + 1] = command & 0xFF;
      // The next control word's two bytes are reserved here and filled in once its items are
      // known. This happens only when another item follows, so no group is left empty.
      z = y;
      y += 2;
      bit = 0;
    }
    size_t size = 1;
    while (x + size < n && input[x + size] == input[x] && size < 4095) ++size;
    if (size >= 16) {
      out[y] = 0;
      // A run is at most 4095 long, so the stored count is at most 4079 (0x0FEF). Its top four
      // bits stay zero, which together with the zero byte before it makes the zero distance that
      // marks a run.
      out[y + 1] = static_cast<uint8_t>((size - 16) >> 8);
      out[y + 2] = static_cast<uint8_t>(size - 16);
      out[y + 3] = input[x];
      y += 4;
      x += size;
      command = static_cast<uint16_t>(command * 2 + 1);
    } else {
      bool matched = false;
      // The key takes three bytes: nearer the end there is nothing to hash.
      if (x + 2 < n) {
        const uint32_t key =
            ((((uint32_t{input[x]} * 16) ^ input[x + 1]) * 16 ^ input[x + 2]) * 40543 >> 4) &
            4095;
        const int32_t p = table[key];
        table[key] = static_cast<int16_t>(static_cast<uint16_t>(x));
        // Positions above 32767 turn negative in the 16-bit table, which makes the computed
        // distance far larger than 4095, so they are passed over here.
        if (p != -1 && static_cast<int32_t>(x) - p < 4096) {
          size_t len = 0;
          while (len < 18 && x + len < n && input[x + len] == input[static_cast<size_t>(p) + len])
            ++len;
          if (len >= 3) {
            // Distance 300 and length 10 give 300 * 16 + 7 = 0x12C7. The match may reach past x
            // into bytes not yet packed, because the expander copies byte by byte.
            const uint16_t item = static_cast<uint16_t>((x - static_cast<size_t>(p)) * 16 + len - 3);
            out[y] = item >> 8;
            out[y + 1] = item & 0xFF;
            y += 2;
            x += len;
            command = static_cast<uint16_t>(command * 2 + 1);
            matched = true;
          }
        }
      }
      if (!matched) {
        out[y++] = input[x++];
        command = static_cast<uint16_t>(command * 2);
      }
    }
    ++bit;
  }
  // Moves the flags of a short last group up to bit 15. Three items flagged 1, 0, 1 give 5,
  // shifted by 13 to 0xA000.
  command = static_cast<uint16_t>(command << (16 - bit));
  out[z] = command >> 8;
  out[z + 1] = command & 0xFF;
  // Reached with input left over or with a result longer than the input; either way the stored
  // form, n + 1 bytes, replaces it.
  if (y > n) {
    out.assign(n + 1, 0);
    out[0] = 0x80;
    if (n) std::memcpy(out.data() + 1, input.data(), n);
    return out;
  }
  out.resize(y);
  return out;
}

namespace internal {
std::atomic<uint64_t> lzrw_bytes_decoded{0};
}  // namespace internal

namespace {

// On false, out keeps whatever was expanded before the damage was found.
bool Expand(std::span<const uint8_t> block, std::vector<uint8_t>* out) {
  out->clear();
  const size_t m = block.size();
  if (m == 0 || m > kLzrwMaxBlock) return false;
  if (block[0] == 0x80) {
    out->assign(block.begin() + 1, block.end());
    return true;
  }
  if (m < 3) return false;
  out->reserve(kLzrwMaxInput);
  size_t y = 3;
  uint16_t command = static_cast<uint16_t>((block[1] << 8) | block[2]);
  int bit = 16;
  while (y < m) {
    if (bit == 0) {
      if (y + 2 > m) return false;
      command = static_cast<uint16_t>((block[y] << 8) | block[y + 1]);
      y += 2;
      bit = 16;
      // A control word with no item after it counts as damage, since the compressor does not write
      // one.
      if (y >= m) return false;
    }
    if (command & 0x8000) {
      if (y + 2 > m) return false;
      const size_t offset = block[y] * 16u + (block[y + 1] >> 4);
      if (offset == 0) {
        if (y + 4 > m) return false;
        const size_t count = block[y + 1] * 256u + block[y + 2] + 16;
        // The 12-bit field that follows the zero distance allows 16 to 4111; the format
        // ends at 4095.
        if (count > kLzrwMaxRun || out->size() + count > kLzrwMaxInput) return false;
        out->insert(out->end(), count, block[y + 3]);
        y += 4;
      } else {
        const size_t len = (block[y + 1] & 15u) + 3;
        if (offset > out->size() || out->size() + len > kLzrwMaxInput) return false;
        // Byte by byte: overlapping copies repeat the pattern.
        for (size_t i = 0; i < len; ++i) out->push_back((*out)[out->size() - offset]);
        y += 2;
      }
    } else {
      if (out->size() + 1 > kLzrwMaxInput) return false;
      out->push_back(block[y++]);
    }
    command = static_cast<uint16_t>(command << 1);
    --bit;
  }
  return true;
}

}  // namespace

size_t LzrwExpandedSize(std::span<const uint8_t> block) {
  const size_t m = block.size();
  if (m == 0) return 0;
  if (block[0] == 0x80) return std::min(m - 1, kLzrwMaxInput);
  if (m < 3) return 0;
  size_t n = 0, y = 3;
  uint16_t command = static_cast<uint16_t>((block[1] << 8) | block[2]);
  int bit = 16;
  while (y < m && n < kLzrwMaxInput) {
    if (bit == 0) {
      // Covers both checks Expand makes at this point: a cut control word and one with no item
      // after it.
      if (y + 2 >= m) break;
      command = static_cast<uint16_t>((block[y] << 8) | block[y + 1]);
      y += 2;
      bit = 16;
    }
    if (command & 0x8000) {
      if (y + 2 > m) break;
      if (block[y] == 0 && (block[y + 1] >> 4) == 0) {
        if (y + 4 > m) break;
        n += block[y + 1] * 256u + block[y + 2] + 16;
        y += 4;
      } else {
        n += (block[y + 1] & 15u) + 3;
        y += 2;
      }
    } else {
      ++n;
      ++y;
    }
    command = static_cast<uint16_t>(command << 1);
    --bit;
  }
  // The last item added may have gone past the limit before the loop stopped.
  return std::min(n, kLzrwMaxInput);
}

bool LzrwDecompress(std::span<const uint8_t> block, std::vector<uint8_t>* out) {
  const bool ok = Expand(block, out);
  // Counted for refused blocks too, where out holds the partial output.
  internal::lzrw_bytes_decoded.fetch_add(out->size(), std::memory_order_relaxed);
  return ok;
}

}  // namespace brindle
