#include "player/codecs/inflate/inflater.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/base/cpu.h"
#include "player/codecs/inflate/inflate_internal.h"
#include "player/codecs/inflate/memory_descriptor.h"

namespace plenar {
namespace {

using namespace inflate_internal;

// Output leaves in windows of this many bytes, each written to the chain when full.
constexpr int32_t kWindowSize = 32768;
// The history is a ring of two windows: while one fills, the other holds the 32 KiB a
// back reference may reach, so the bytes just past the write position are never history
// and copies may write whole words past their end.
constexpr int32_t kRingSize = 2 * kWindowSize;
// Readable and writable bytes past the ring for those words.
constexpr int32_t kRingSlack = 64;
constexpr int kMaxCodeBits = 15;

// First-level bits of the lookup tables: most literal/length and distance codes resolve
// in one lookup. The code-length code has at most 7 bits.
constexpr int kLiteralRoot = 11;
constexpr int kDistanceRoot = 8;
constexpr int kCodeLengthRoot = 7;

constexpr int kMaxLiteralCodes = 286;
constexpr int kMaxDistanceCodes = 30;
constexpr int kFixedLiteralCodes = 288;
constexpr int kFixedDistanceCodes = 32;
constexpr int kCodeLengthCodes = 19;
constexpr int kEndOfBlock = 256;
constexpr int32_t kLongestCopy = 258;

// One lookup entry, 32 bits:
//   bits 0-4    bits the entry consumes: its code (or, in a first-level entry that links
//               to a second-level table, the first-level bits), plus a length's or
//               distance's extra bits; bits 5-7 are zero, so the low six bits of an entry
//               are a shift count as they stand
//   bits 8-11   the code's own bits (second-level entries: those past the first level);
//               a link: the second-level table's index bits
//   bits 12-15  flags
//   bits 16-31  a literal byte, a length or distance base, a symbol (code lengths), or a
//               link's second-level table offset
// An entry with no flags is a length or distance: base plus the extra bits that follow
// its code.
using Entry = uint32_t;
constexpr Entry kLiteral = 1u << 12;
constexpr Entry kLink = 1u << 13;
constexpr Entry kEnd = 1u << 14;      // the end-of-block code
constexpr Entry kInvalid = 1u << 15;  // no code has these bits
constexpr Entry kSpecial = kLink | kEnd | kInvalid;

constexpr uint32_t Consumed(Entry e) { return e & 63; }
constexpr uint32_t CodeBits(Entry e) { return (e >> 8) & 15; }
constexpr uint32_t Value(Entry e) { return e >> 16; }
constexpr Entry MakeEntry(uint32_t value, uint32_t code_bits, uint32_t consumed, Entry flags) {
  return value << 16 | flags | code_bits << 8 | consumed;
}
// A code that exists but stands for no length or distance (286, 287, 30, 31): invalid, yet
// with its code bits, so that running out of input inside it is told apart as for any code.
constexpr Entry UnusedEntry(uint32_t code_bits) {
  return MakeEntry(0, code_bits, code_bits, kInvalid);
}

// Table sizes: the first level, plus at most one second-level table per symbol, each of at
// most 2^(15 - first-level bits) entries.
constexpr size_t TableCapacity(int root, int symbols) {
  return (size_t{1} << root) + size_t(symbols) * (size_t{1} << (kMaxCodeBits - root));
}

enum class CodeKind { kCodeLengths, kLiterals, kDistances };

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block stores the lengths of the code-length code.
constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The entry of symbol s of a code of `kind` whose code has `code_bits` bits.
Entry SymbolEntry(CodeKind kind, int s, uint32_t code_bits) {
  switch (kind) {
    case CodeKind::kCodeLengths:
      return MakeEntry(static_cast<uint32_t>(s), code_bits, code_bits, 0);
    case CodeKind::kLiterals:
      if (s < 256) return MakeEntry(static_cast<uint32_t>(s), code_bits, code_bits, kLiteral);
      if (s == kEndOfBlock) return MakeEntry(0, code_bits, code_bits, kEnd);
      if (s - 257 >= static_cast<int>(kLengthBase.size())) return UnusedEntry(code_bits);
      return MakeEntry(kLengthBase[s - 257], code_bits, code_bits + kLengthExtra[s - 257], 0);
    case CodeKind::kDistances:
      if (s >= static_cast<int>(kDistanceBase.size())) return UnusedEntry(code_bits);
      return MakeEntry(kDistanceBase[s], code_bits, code_bits + kDistanceExtra[s], 0);
  }
  return kInvalid;
}

// Builds the two-level table of the canonical code with the given lengths (0 = unused).
// False when the lengths do not form a valid code set: over-subscribed, or incomplete
// other than by a single code of length 1 (the one short code RFC 1951 allows), or an
// incomplete code-length code. No lengths at all give a table of invalid entries, which
// fails the first symbol decoded from it.
bool BuildTable(const uint8_t* lengths, int count, int root, CodeKind kind, Entry* table,
                size_t capacity) {
  std::array<int, kMaxCodeBits + 1> per_length{};
  for (int s = 0; s < count; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  int max_length = kMaxCodeBits;
  while (max_length > 0 && per_length[max_length] == 0) --max_length;
  const size_t root_size = size_t{1} << root;
  std::fill(table, table + root_size, kInvalid);
  if (max_length == 0) return true;

  int left = 1;
  for (int length = 1; length <= kMaxCodeBits; ++length) {
    left = (left << 1) - per_length[length];
    if (left < 0) return false;
  }
  if (left > 0 && (kind == CodeKind::kCodeLengths || max_length != 1)) return false;

  // Symbols in code order: by length, then by symbol.
  std::array<uint16_t, kMaxCodeBits + 2> offset{};
  for (int length = 1; length <= kMaxCodeBits; ++length) {
    offset[length + 1] = static_cast<uint16_t>(offset[length] + per_length[length]);
  }
  std::array<uint16_t, kFixedLiteralCodes> sorted;
  for (int s = 0; s < count; ++s) {
    if (lengths[s] != 0) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  }
  const int used = offset[kMaxCodeBits];

  // Codes are sent most significant bit first and read least significant bit first, so
  // each table index is the code reversed. The codes in order: the next code of the same
  // length is the reversed increment (clear the top run of ones, set the bit before it),
  // and a longer code appends zeros, which leaves the reversed value as it is.
  std::array<uint16_t, kFixedLiteralCodes> reversed;
  uint32_t code = 0;
  for (int k = 0; k < used; ++k) {
    reversed[k] = static_cast<uint16_t>(code);
    if (k + 1 == used) break;
    const uint32_t length = lengths[sorted[k]];
    const uint32_t bit = 1u << (31 - std::countl_zero(code ^ ((1u << length) - 1)));
    code = (code & (bit - 1)) | bit;
  }

  int k = 0;
  for (; k < used && lengths[sorted[k]] <= root; ++k) {
    const uint32_t length = lengths[sorted[k]];
    const Entry entry = SymbolEntry(kind, sorted[k], length);
    for (size_t i = reversed[k]; i < root_size; i += size_t{1} << length) table[i] = entry;
  }
  // Longer codes that share their first-level bits follow one another in code order, the
  // longest last: each such group gets a second-level table of its longest code's size.
  const uint32_t root_mask = static_cast<uint32_t>(root_size - 1);
  size_t offset_next = root_size;
  while (k < used) {
    const uint32_t prefix = reversed[k] & root_mask;
    int last = k;
    while (last + 1 < used && (reversed[last + 1] & root_mask) == prefix) ++last;
    const uint32_t sub_bits = lengths[sorted[last]] - static_cast<uint32_t>(root);
    const size_t size = size_t{1} << sub_bits;
    if (offset_next + size > capacity) return false;
    Entry* sub = table + offset_next;
    std::fill(sub, sub + size, kInvalid);
    table[prefix] =
        MakeEntry(static_cast<uint32_t>(offset_next), sub_bits, static_cast<uint32_t>(root), kLink);
    offset_next += size;
    for (; k <= last; ++k) {
      const uint32_t step = lengths[sorted[k]] - static_cast<uint32_t>(root);
      const Entry entry = SymbolEntry(kind, sorted[k], step);
      for (size_t i = reversed[k] >> root; i < size; i += size_t{1} << step) sub[i] = entry;
    }
  }
  return true;
}

// The process-wide state of the inflater; only the holder of the inflater mutex uses it.
struct InflaterState {
  const uint8_t* input;  // the member's bytes, read in place
  size_t input_size;
  size_t input_index;
  uint8_t window[kRingSize + kRingSlack];
  int32_t window_fill;   // write position in the ring
  int32_t window_start;  // where the bytes not yet written to the output begin
  uint64_t bit_buffer;   // bits least significant first
  int bit_count;
  int method;
  int output_number;
  uint64_t total_out;
  uint64_t limit;
  uint8_t lengths[kMaxLiteralCodes + kMaxDistanceCodes];
  Entry literal_table[TableCapacity(kLiteralRoot, kMaxLiteralCodes)];
  Entry distance_table[TableCapacity(kDistanceRoot, kMaxDistanceCodes)];
  Entry code_length_table[size_t{1} << kCodeLengthRoot];
  Entry fixed_literal_table[TableCapacity(kLiteralRoot, kFixedLiteralCodes)];
  Entry fixed_distance_table[TableCapacity(kDistanceRoot, kFixedDistanceCodes)];
  bool fixed_ready;
};

InflaterState g_state;

inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}
inline void StoreWord(uint8_t* p, uint64_t word) { std::memcpy(p, &word, sizeof word); }

// Copies length bytes from `distance` back to `to` in whole words and returns the copy's
// end: it may write up to 31 bytes past it. The source must not wrap around the ring; the
// bytes a word reads are all made before it reads them.
inline uint8_t* CopyWords(uint8_t* to, uint32_t length, uint32_t distance) {
  const uint8_t* from = to - distance;
  uint8_t* const end = to + length;
  if (distance >= 16) {
    // Most copies are short: the first 32 bytes without a loop test.
    std::memcpy(to, from, 16);
    std::memcpy(to + 16, from + 16, 16);
    to += 32;
    from += 32;
    while (to < end) {
      std::memcpy(to, from, 16);
      to += 16;
      from += 16;
    }
    return end;
  }
  if (distance >= 8) {
    StoreWord(to, LoadWord(from));
    StoreWord(to + 8, LoadWord(from + 8));
    to += 16;
    from += 16;
    while (to < end) {
      StoreWord(to, LoadWord(from));
      to += 8;
      from += 8;
    }
    return end;
  }
  if (distance == 1) {
    const uint64_t word = from[0] * 0x0101010101010101ull;
    do {
      StoreWord(to, word);
      StoreWord(to + 8, word);
      to += 16;
    } while (to < end);
    return end;
  }
  // A short period: the first word in steps of the period, then whole words from a
  // multiple of it at least a word back (the smallest not below 8, from a table: a
  // division would cost more than the short copies it serves).
  static constexpr uint8_t kWordPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};
  const uint32_t period = kWordPeriod[distance];
  for (uint32_t i = 0; i < period; i += distance) StoreWord(to + i, LoadWord(from + i));
  to += period;
  from = to - period;
  while (to < end) {
    StoreWord(to, LoadWord(from));
    to += 8;
    from += 8;
  }
  return end;
}

class Inflater {
 public:
  explicit Inflater(InflaterState& state) : s_(state) {}

  // Steps 3 to 6 of an inflation: header, blocks, final flush, trailer.
  InflateEnd Run() {
    uint8_t method = 0, skipped = 0;
    const bool header = ReadByte(&method) && ReadByte(&skipped);
    s_.method = header ? method : -1;
    s_.output_number = OpenLocked(nullptr, kMemoryDescriptorOutput, 0);
    if (s_.output_number < 0) return InflateEnd::kMemory;
    if (s_.method != kPackedMethodDeflate) return InflateEnd::kMethod;

    InflateEnd end = InflateBlocks();
    if (!Flush() && end == InflateEnd::kComplete) end = InflateEnd::kMemory;
    if (end == InflateEnd::kComplete) SkipTrailer();
    return end;
  }

 private:
  InflateEnd InflateBlocks() {
    uint32_t last = 0;
    do {
      uint32_t type = 0;
      if (!GetBits(1, &last) || !GetBits(2, &type)) return InflateEnd::kTruncated;
      InflateEnd end;
      switch (type) {
        case 0:
          end = StoredBlock();
          break;
        case 1:
          PrepareFixedTables();
          end = CodedBlock(s_.fixed_literal_table, s_.fixed_distance_table);
          break;
        case 2:
          end = DynamicBlock();
          break;
        default:
          return InflateEnd::kDamaged;
      }
      if (end != InflateEnd::kComplete) return end;
    } while (last == 0);
    return InflateEnd::kComplete;
  }

  InflateEnd StoredBlock() {
    DropBits(s_.bit_count % 8);
    uint32_t length = 0, complement = 0;
    if (!GetBits(16, &length) || !GetBits(16, &complement)) return InflateEnd::kTruncated;
    if (length != (~complement & 0xFFFF)) return InflateEnd::kDamaged;
    // Whole bytes still in the bit buffer come first.
    while (length > 0 && s_.bit_count >= 8) {
      uint32_t byte = 0;
      GetBits(8, &byte);
      if (InflateEnd end = Put(static_cast<uint8_t>(byte)); end != InflateEnd::kComplete) {
        return end;
      }
      --length;
    }
    while (length > 0) {
      if (s_.input_index == s_.input_size) return InflateEnd::kTruncated;
      if (s_.total_out == s_.limit) return InflateEnd::kLimit;
      const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(
          {length, s_.input_size - s_.input_index, WindowRoom(), s_.limit - s_.total_out}));
      std::memcpy(s_.window + s_.window_fill, s_.input + s_.input_index, piece);
      s_.input_index += piece;
      length -= piece;
      if (!Advance(piece)) return InflateEnd::kMemory;
    }
    return InflateEnd::kComplete;
  }

  InflateEnd DynamicBlock() {
    uint32_t literal_count = 0, distance_count = 0, code_length_count = 0;
    if (!GetBits(5, &literal_count) || !GetBits(5, &distance_count) ||
        !GetBits(4, &code_length_count)) {
      return InflateEnd::kTruncated;
    }
    literal_count += 257;
    distance_count += 1;
    code_length_count += 4;
    if (literal_count > kMaxLiteralCodes || distance_count > kMaxDistanceCodes) {
      return InflateEnd::kDamaged;
    }
    std::array<uint8_t, kCodeLengthCodes> code_lengths{};
    for (uint32_t i = 0; i < code_length_count; ++i) {
      uint32_t length = 0;
      if (!GetBits(3, &length)) return InflateEnd::kTruncated;
      code_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(length);
    }
    if (!BuildTable(code_lengths.data(), kCodeLengthCodes, kCodeLengthRoot, CodeKind::kCodeLengths,
                    s_.code_length_table, std::size(s_.code_length_table))) {
      return InflateEnd::kDamaged;
    }

    const uint32_t total = literal_count + distance_count;
    uint32_t have = 0;
    while (have < total) {
      Entry entry = 0;
      if (InflateEnd end = Decode(s_.code_length_table, kCodeLengthRoot, &entry);
          end != InflateEnd::kComplete) {
        return end;
      }
      const uint32_t symbol = Value(entry);
      if (symbol < 16) {
        s_.lengths[have++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint32_t repeat = 0;
      uint8_t value = 0;
      bool ok;
      if (symbol == 16) {
        if (have == 0) return InflateEnd::kDamaged;  // nothing to repeat
        value = s_.lengths[have - 1];
        ok = GetBits(2, &repeat);
        repeat += 3;
      } else if (symbol == 17) {
        ok = GetBits(3, &repeat);
        repeat += 3;
      } else {
        ok = GetBits(7, &repeat);
        repeat += 11;
      }
      if (!ok) return InflateEnd::kTruncated;
      if (repeat > total - have) return InflateEnd::kDamaged;
      std::memset(s_.lengths + have, value, repeat);
      have += repeat;
    }
    if (s_.lengths[kEndOfBlock] == 0) return InflateEnd::kDamaged;  // the block could not end
    if (!BuildTable(s_.lengths, static_cast<int>(literal_count), kLiteralRoot, CodeKind::kLiterals,
                    s_.literal_table, std::size(s_.literal_table)) ||
        !BuildTable(s_.lengths + literal_count, static_cast<int>(distance_count), kDistanceRoot,
                    CodeKind::kDistances, s_.distance_table, std::size(s_.distance_table))) {
      return InflateEnd::kDamaged;
    }
    return CodedBlock(s_.literal_table, s_.distance_table);
  }

  InflateEnd CodedBlock(const Entry* literals, const Entry* distances) {
    for (;;) {
      if (InflateEnd end; FastCodes(literals, distances, &end)) return end;
      Entry entry = 0;
      if (InflateEnd end = Decode(literals, kLiteralRoot, &entry); end != InflateEnd::kComplete) {
        return end;
      }
      if (entry & kLiteral) {
        if (InflateEnd end = Put(static_cast<uint8_t>(Value(entry)));
            end != InflateEnd::kComplete) {
          return end;
        }
        continue;
      }
      if (entry & kEnd) return InflateEnd::kComplete;
      if (entry & kInvalid) return InflateEnd::kDamaged;  // 286 and 287
      uint32_t extra = 0;
      if (!GetBits(static_cast<int>(Consumed(entry) - CodeBits(entry)), &extra)) {
        return InflateEnd::kTruncated;
      }
      const uint32_t length = Value(entry) + extra;
      if (InflateEnd end = Decode(distances, kDistanceRoot, &entry); end != InflateEnd::kComplete) {
        return end;
      }
      if (entry & kInvalid) return InflateEnd::kDamaged;  // 30 and 31
      if (!GetBits(static_cast<int>(Consumed(entry) - CodeBits(entry)), &extra)) {
        return InflateEnd::kTruncated;
      }
      if (InflateEnd end = Copy(length, Value(entry) + extra); end != InflateEnd::kComplete) {
        return end;
      }
    }
  }

  // Decodes symbols while the input holds a word more than a refill takes and the window
  // and the limit have room for the longest copy, with the state in locals. True when the
  // block ended (or was damaged) in here, with *end saying how; false when the careful
  // path is to go on.
  bool FastCodes(const Entry* literals, const Entry* distances, InflateEnd* end) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool bmi2 = platform::base::QueryCpuFeatures().bmi2;
    if (bmi2) return FastCodesBmi2(literals, distances, end);
#endif
    return FastCodesBody(literals, distances, end);
  }

#if defined(__x86_64__) || defined(__i386__)
  // The same loop with the shifts that take their count from any register and leave the
  // flags alone: every code's length is a variable shift.
  [[gnu::target("bmi,bmi2")]] bool FastCodesBmi2(const Entry* literals, const Entry* distances,
                                                 InflateEnd* end) {
    return FastCodesBody(literals, distances, end);
  }
#endif

  [[gnu::always_inline]] inline bool FastCodesBody(const Entry* literals, const Entry* distances,
                                                   InflateEnd* end) {
    if (s_.input_size < 8 || s_.limit < kLongestCopy || s_.total_out >= s_.limit - kLongestCopy) {
      return false;
    }
    uint8_t* const window = s_.window;
    const int32_t fill = s_.window_fill;
    // The window being filled ends at the half or the end of the ring.
    const int32_t window_end = fill < kWindowSize ? kWindowSize : kRingSize;
    if (fill >= window_end - kLongestCopy) return false;
    const uint64_t room = std::min<uint64_t>(window_end - kLongestCopy - fill,
                                             s_.limit - kLongestCopy - s_.total_out);
    uint8_t* out = window + fill;
    uint8_t* const out_end = out + room;
    // Bytes of this call's output that lie before the window's start.
    const uint64_t before_window = s_.total_out - static_cast<uint64_t>(fill);
    const uint8_t* in = s_.input + s_.input_index;
    const uint8_t* const in_end = s_.input + s_.input_size - 8;
    uint64_t bits = s_.bit_buffer;
    // Bits counted, in the low six bits only: a consumed entry is subtracted whole, and
    // the bits above its count borrow nothing from the low six.
    uint32_t count = static_cast<uint32_t>(s_.bit_count);
    constexpr uint64_t kLiteralMask = (uint64_t{1} << kLiteralRoot) - 1;
    constexpr uint64_t kDistanceMask = (uint64_t{1} << kDistanceRoot) - 1;
    const auto consume = [&](Entry e) {
      bits >>= Consumed(e);
      count -= e;
    };
    // The value of a length or distance entry: its base plus its extra bits, which follow
    // its code in `saved`, the bits before the entry was consumed.
    const auto with_extra = [](Entry e, uint64_t saved) {
      return Value(e) +
             static_cast<uint32_t>((saved & ((uint64_t{1} << Consumed(e)) - 1)) >> CodeBits(e));
    };
    // Eight input bytes at once, their first byte lowest, as the bit order wants: at least
    // 56 bits counted. All 64 bits are the input's next bits, the ones above the count
    // from bytes not yet taken, which the next load ORs over with the same bits. So after
    // n bits are consumed, 64 - n bits ahead are right, not only the count.
    static_assert(std::endian::native == std::endian::little);
    const auto refill = [&] {
      bits |= LoadWord(in) << (count & 63);
      in += 7 - ((count >> 3) & 7);
      count |= 56;
    };
    if (in > in_end) return false;
    bool ended = false;
    refill();
    // The next entry is looked up as soon as its bits are known, so that its load overlaps
    // the work on the one before.
    Entry entry = literals[bits & kLiteralMask];
    while (in <= in_end && out < out_end) {
      refill();
      if (entry & kLiteral) {
        // Literals first: the most frequent symbols, with codes in the first level (at
        // most 11 bits), so three of them fit the bits of this refill.
        consume(entry);
        *out++ = static_cast<uint8_t>(Value(entry));
        entry = literals[bits & kLiteralMask];
        if (!(entry & kLiteral)) continue;
        consume(entry);
        *out++ = static_cast<uint8_t>(Value(entry));
        entry = literals[bits & kLiteralMask];
        if (!(entry & kLiteral)) continue;
        consume(entry);
        *out++ = static_cast<uint8_t>(Value(entry));
        entry = literals[bits & kLiteralMask];
        continue;
      }
      if (entry & kLink) [[unlikely]] {
        bits >>= kLiteralRoot;
        count -= kLiteralRoot;
        entry = literals[Value(entry) + (bits & ((uint64_t{1} << CodeBits(entry)) - 1))];
        if (entry & kLiteral) {
          consume(entry);
          *out++ = static_cast<uint8_t>(Value(entry));
          entry = literals[bits & kLiteralMask];
          continue;
        }
      }
      if (entry & kSpecial) {
        *end = InflateEnd::kDamaged;
        if (entry & kEnd) {
          consume(entry);
          *end = InflateEnd::kComplete;
        }
        ended = true;
        break;
      }
      // A length: its code and extra bits take at most 20 of the bits, a distance code
      // and its extra bits 28 more, and the next literal's lookup 11 of the 16 left.
      uint64_t saved = bits;
      consume(entry);
      const uint32_t length = with_extra(entry, saved);
      entry = distances[bits & kDistanceMask];
      if (entry & kLink) [[unlikely]] {
        bits >>= kDistanceRoot;
        count -= kDistanceRoot;
        entry = distances[Value(entry) + (bits & ((uint64_t{1} << CodeBits(entry)) - 1))];
      }
      if (entry & kSpecial) {
        *end = InflateEnd::kDamaged;
        ended = true;
        break;
      }
      saved = bits;
      consume(entry);
      const uint32_t distance = with_extra(entry, saved);
      entry = literals[bits & kLiteralMask];
      const auto at = static_cast<uint32_t>(out - window);
      if (distance <= at) {
        out = CopyWords(out, length, distance);
        continue;
      }
      if (distance > at + before_window) {
        *end = InflateEnd::kDamaged;
        ended = true;
        break;
      }
      // The source starts in the ring's other end, at least a window away: it may wrap
      // back to the start.
      uint32_t from = at + kRingSize - distance;
      if (from + length <= static_cast<uint32_t>(kRingSize)) {
        std::memcpy(out, window + from, length);
      } else {
        for (uint32_t i = 0; i < length; ++i) {
          out[i] = window[from];
          from = (from + 1) & (kRingSize - 1);
        }
      }
      out += length;
    }
    const auto made = static_cast<int32_t>(out - (window + fill));
    count &= 63;
    s_.bit_buffer = bits & ((uint64_t{1} << count) - 1);
    s_.bit_count = static_cast<int>(count);
    s_.input_index = static_cast<size_t>(in - s_.input);
    s_.window_fill = fill + made;
    s_.total_out += static_cast<uint64_t>(made);
    return ended;
  }

  void PrepareFixedTables() {
    if (s_.fixed_ready) return;
    std::array<uint8_t, kFixedLiteralCodes> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    BuildTable(lengths.data(), kFixedLiteralCodes, kLiteralRoot, CodeKind::kLiterals,
               s_.fixed_literal_table, std::size(s_.fixed_literal_table));
    lengths.fill(5);
    BuildTable(lengths.data(), kFixedDistanceCodes, kDistanceRoot, CodeKind::kDistances,
               s_.fixed_distance_table, std::size(s_.fixed_distance_table));
    s_.fixed_ready = true;
  }

  // --- Output --------------------------------------------------------------------------

  // Bytes the window being filled still takes.
  uint32_t WindowRoom() const {
    return static_cast<uint32_t>((s_.window_fill < kWindowSize ? kWindowSize : kRingSize) -
                                 s_.window_fill);
  }

  InflateEnd Put(uint8_t byte) {
    if (s_.total_out == s_.limit) return InflateEnd::kLimit;
    s_.window[s_.window_fill] = byte;
    return Advance(1) ? InflateEnd::kComplete : InflateEnd::kMemory;
  }

  // Counts n bytes just placed in the window; a full window is flushed. False when the
  // output cannot take it.
  bool Advance(uint32_t n) {
    s_.window_fill += static_cast<int32_t>(n);
    s_.total_out += n;
    if (s_.window_fill != kWindowSize && s_.window_fill != kRingSize) return true;
    const bool flushed = Flush();
    if (s_.window_fill == kRingSize) s_.window_fill = s_.window_start = 0;
    return flushed;
  }

  // Copies length bytes from distance back. The window keeps the bytes of earlier calls
  // too, so a distance past this call's output is refused rather than served from them.
  InflateEnd Copy(uint32_t length, uint32_t distance) {
    if (distance > s_.total_out) return InflateEnd::kDamaged;
    while (length > 0) {
      if (s_.total_out == s_.limit) return InflateEnd::kLimit;
      int32_t from = s_.window_fill - static_cast<int32_t>(distance);
      if (from < 0) from += kRingSize;
      const uint32_t piece = static_cast<uint32_t>(
          std::min<uint64_t>({length, WindowRoom(), static_cast<uint64_t>(kRingSize - from),
                              s_.limit - s_.total_out}));
      uint8_t* to = s_.window + s_.window_fill;
      const uint8_t* source = s_.window + from;
      if (distance >= piece) {
        // No byte of this piece is made by the piece itself.
        std::memmove(to, source, piece);
      } else {
        for (uint32_t i = 0; i < piece; ++i) to[i] = source[i];
      }
      length -= piece;
      if (!Advance(piece)) return InflateEnd::kMemory;
    }
    return InflateEnd::kComplete;
  }

  // Writes the window's bytes not yet written to the output descriptor, retrying until
  // all are taken.
  bool Flush() {
    int32_t written = s_.window_start;
    while (written < s_.window_fill) {
      const int32_t n =
          WriteLocked(s_.output_number, s_.window + written, s_.window_fill - written);
      if (n <= 0) return false;
      written += n;
    }
    s_.window_start = s_.window_fill;
    return true;
  }

  // --- Input ---------------------------------------------------------------------------

  bool ReadByte(uint8_t* byte) {
    if (s_.input_index == s_.input_size) return false;
    *byte = s_.input[s_.input_index++];
    return true;
  }

  // Tops the bit buffer up to at least 56 bits (below 64, as the fast loop's refill needs),
  // or to what the input still has.
  void FillBits() {
    while (s_.bit_count < 56 && s_.input_index < s_.input_size) {
      s_.bit_buffer |= uint64_t{s_.input[s_.input_index++]} << s_.bit_count;
      s_.bit_count += 8;
    }
  }

  void DropBits(int n) {
    s_.bit_buffer >>= n;
    s_.bit_count -= n;
  }

  // n <= 32 bits, least significant first; false when the input ends before them.
  bool GetBits(int n, uint32_t* value) {
    if (s_.bit_count < n) {
      FillBits();
      if (s_.bit_count < n) return false;
    }
    *value = static_cast<uint32_t>(s_.bit_buffer & ((uint64_t{1} << n) - 1));
    DropBits(n);
    return true;
  }

  // The entry of the next code, its code bits dropped (not its extra bits).
  InflateEnd Decode(const Entry* table, int root, Entry* out) {
    if (s_.bit_count < kMaxCodeBits) FillBits();
    Entry entry = table[s_.bit_buffer & ((uint64_t{1} << root) - 1)];
    uint32_t code_bits = CodeBits(entry);
    if (entry & kLink) {
      entry =
          table[Value(entry) + ((s_.bit_buffer >> root) & ((uint64_t{1} << CodeBits(entry)) - 1))];
      code_bits = static_cast<uint32_t>(root) + CodeBits(entry);
    }
    if ((entry & kInvalid) && CodeBits(entry) == 0) {
      // Past the end of the input the lookup saw padding, not a code.
      return s_.input_index == s_.input_size && s_.bit_count < kMaxCodeBits ? InflateEnd::kTruncated
                                                                            : InflateEnd::kDamaged;
    }
    if (code_bits > static_cast<uint32_t>(s_.bit_count)) return InflateEnd::kTruncated;
    DropBits(static_cast<int>(code_bits));
    *out = entry;
    return InflateEnd::kComplete;
  }

  void SkipTrailer() {
    DropBits(s_.bit_count % 8);
    uint32_t byte = 0;
    for (size_t i = 0; i < kPackedTrailerSize; ++i) {
      if (!GetBits(8, &byte)) break;
    }
  }

  InflaterState& s_;
};

}  // namespace

std::unique_ptr<CMemoryChain> InflateBuffer(const uint8_t* bytes, size_t length, size_t max_output,
                                            InflateEnd* end) {
  std::lock_guard lock(InflaterMutex());
  InflateEnd result = InflateEnd::kDamaged;
  std::unique_ptr<CMemoryChain> chain;
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    chain.reset(new (std::nothrow) CMemoryChain(CMemoryChain::kOutputBlockSize));
    if (end != nullptr) *end = chain ? InflateEnd::kDamaged : InflateEnd::kMemory;
    return chain;
  }
  InflaterState& s = g_state;
  s.input = bytes;
  s.input_size = length;
  s.input_index = 0;
  s.window_fill = 0;
  s.window_start = 0;
  s.bit_buffer = 0;
  s.bit_count = 0;
  s.total_out = 0;
  s.limit = max_output;
  s.output_number = -1;

  result = Inflater(s).Run();

  if (s.output_number >= 0) {
    chain = TakeChainLocked(s.output_number);
    CloseLocked(s.output_number);
  }
  if (end != nullptr) *end = chain ? result : InflateEnd::kMemory;
  return chain;
}

}  // namespace plenar
