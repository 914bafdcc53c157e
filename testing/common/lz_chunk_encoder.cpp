/*
 * Compresses bytes into a bit stream of literal runs and window copies that the player's method-1
 * decoder can read. EncodeLzChunk finds earlier occurrences through a hash of three bytes, with
 * head and chain linking positions from newest to oldest, and writes its tokens through BitWriter.
 * Bytes without a match pile up as pending literals and are flushed before the next copy or the
 * end token. EncodeStoredChunk picks the coding for a method number and reuses EncodeLzChunk as
 * the second stage of method 3.
 */
#include "testing/common/lz_chunk_encoder.h"

#include <algorithm>
#include <bit>

#include "player/format/codecs/escape_run_chunk_codec.h"
#include "player/format/codecs/lz_chunk_format.h"
#include "player/format/codecs/run_chunk_codec.h"

namespace plenar::tools {

namespace {

using namespace lz_chunk;

// Most significant bit first, as the decoder reads.
class BitWriter {
 public:
  // Writes the low count bits of value, highest first: Put(5, 3) appends 1, 0, 1. Higher bits of
  // value are dropped, so callers must pass values that fit.
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1));
      if (++filled_ == 8) {
        bytes_.push_back(current_);
        current_ = 0;
        filled_ = 0;
      }
    }
  }
  // Pads the last byte with zero bits.
  std::vector<uint8_t> Finish() {
    // Three pending bits 101 are shifted left by 5 and stored as 10100000.
    if (filled_ > 0) bytes_.push_back(static_cast<uint8_t>(current_ << (8 - filled_)));
    filled_ = 0;
    current_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  int filled_ = 0;
};

// Equal to the number of bytes Hash3 covers, since shorter matches cannot be looked up.
constexpr uint32_t kMinMatch = 3;
constexpr int kMaxHashBits = 14;
// Bounds the work for each byte on repetitive input; a longer match further down the chain may be
// missed.
constexpr int kMaxChain = 48;
constexpr size_t kNone = SIZE_MAX;

// Reads three bytes, so callers must check that they exist. The best mixed bits of the product are
// the top ones, hence the shift; with 8 to 14 bits the result always fits the head table.
uint32_t Hash3(const uint8_t* p, int bits) {
  const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - bits);
}

}  // namespace

std::vector<uint8_t> EncodeLzChunk(std::span<const uint8_t> input) {
  BitWriter bits;
  const size_t size = input.size();
  // head[h]: the latest input index with hash h; chain[i & mask]: the one before it.
  // Small inputs get small tables.
  const int hash_bits = std::clamp(static_cast<int>(std::bit_width(size)), 8, kMaxHashBits);
  // A size of 1000 has bit width 10 and gets 1024 heads; a size of 100 has width 7, is raised to 8
  // and gets 256.
  std::vector<size_t> head(size_t{1} << hash_bits, kNone);
  // For inputs shorter than the window, i & kWindowMask is i itself, so size entries are enough.
  std::vector<size_t> chain(std::min<size_t>(size, kWindowSize), kNone);
  auto insert = [&](size_t i) {
    // The last two positions have no three bytes to hash.
    if (i + kMinMatch > size) return;
    const uint32_t h = Hash3(&input[i], hash_bits);
    chain[i & kWindowMask] = head[h];
    head[h] = i;
  };

  size_t literal_start = 0;
  size_t literal_count = 0;
  auto flush_literals = [&] {
    while (literal_count > 0) {
      const size_t run = std::min<size_t>(literal_count, kMaxLiteralRun);
      bits.Put(1, 1);
      // The length is stored less one, as a run is never empty. Longer stretches are split into
      // several runs.
      bits.Put(static_cast<uint32_t>(run - 1), kRunBits);
      for (size_t k = 0; k < run; ++k) bits.Put(input[literal_start + k], 8);
      literal_start += run;
      literal_count -= run;
    }
  };

  size_t i = 0;
  while (i < size) {
    // Output byte j sits at window position (1 + j) mod 4096 until 4096 bytes later; a copy
    // for output i may start at any earlier j at most 4095 back, except where that
    // position is 0.
    size_t best_length = 0;
    size_t best_from = 0;
    if (i + kMinMatch <= size) {
      const size_t max_length = std::min<size_t>(kMaxCopy, size - i);
      size_t candidate = head[Hash3(&input[i], hash_bits)];
      for (int depth = 0; depth < kMaxChain && candidate != kNone; ++depth) {
        if (i - candidate >= kWindowSize) break;
        // Input index 4095 sits at (1 + 4095) mod 4096 = 0, which would read as the end token.
        // Such a candidate is passed over, but the walk goes on to older ones.
        if (((kFirstWritePosition + candidate) & kWindowMask) != kEndPosition) {
          size_t length = 0;
          // The match may run past i into bytes the copy itself produces, which relies on the
          // decoder copying byte by byte. Five equal bytes become one literal and a copy of length
          // 4 from index 0.
          while (length < max_length && input[candidate + length] == input[i + length]) {
            ++length;
          }
          // Strictly longer, so among equal lengths the most recent candidate stays.
          if (length > best_length) {
            best_length = length;
            best_from = candidate;
            if (length == max_length) break;
          }
        }
        const size_t previous = chain[candidate & kWindowMask];
        // Indexes must fall along a chain; otherwise the walk could loop or i - candidate could
        // wrap.
        if (previous == kNone || previous >= candidate) break;
        candidate = previous;
      }
    }
    if (best_length >= kMinMatch) {
      // Pending literals come before the copy in the output, so they have to be written first.
      flush_literals();
      bits.Put(0, 1);
      bits.Put((kFirstWritePosition + best_from) & kWindowMask, kPositionBits);
      bits.Put(static_cast<uint32_t>(best_length - kMinCopy), kLengthBits);
      // Positions inside the copy are entered too, so that later matches can start there.
      for (size_t k = 0; k < best_length; ++k) insert(i + k);
      i += best_length;
      literal_start = i;
    } else {
      if (literal_count == 0) literal_start = i;
      ++literal_count;
      insert(i);
      ++i;
    }
  }
  flush_literals();
  // An empty input produces just this token. It has no length field after the position.
  bits.Put(0, 1);
  bits.Put(kEndPosition, kPositionBits);
  return bits.Finish();
}

std::vector<uint8_t> EncodeStoredChunk(int method, std::span<const uint8_t> input) {
  std::vector<uint8_t> out;
  switch (method) {
    case 0:
      out.assign(input.begin(), input.end());
      break;
    case 1:
      out = EncodeLzChunk(input);
      break;
    case 2:
      CRunChunkCodec().Encode(input, &out);
      break;
    // The escape-run coding is applied first and its result is LZ-coded, so a decoder has to undo
    // the LZ stage first.
    case 3: {
      std::vector<uint8_t> escaped;
      CEscapeRunChunkCodec().Encode(input, &escaped);
      out = EncodeLzChunk(escaped);
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace plenar::tools
