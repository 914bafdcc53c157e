#include "player/codecs/inflate/inflater.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>

#include "player/codecs/inflate/inflate_internal.h"
#include "player/codecs/inflate/memory_descriptor.h"

namespace plenar {
namespace {

using namespace inflate_internal;

constexpr int32_t kInputBufferSize = 32768;
constexpr int32_t kWindowSize = 32768;
constexpr int kMaxCodeBits = 15;

// First-level bits of the lookup tables.
constexpr int kLiteralRootDynamic = 9;
constexpr int kDistanceRootDynamic = 6;
constexpr int kLiteralRootFixed = 7;
constexpr int kDistanceRootFixed = 5;
constexpr int kCodeLengthRoot = 7;

constexpr int kMaxLiteralCodes = 286;
constexpr int kMaxDistanceCodes = 30;
constexpr int kFixedLiteralCodes = 288;
constexpr int kFixedDistanceCodes = 32;
constexpr int kCodeLengthCodes = 19;
constexpr int kEndOfBlock = 256;

// One lookup entry. A first-level entry is a symbol whose code fits the first level, a
// link to a second-level table (value: its offset in the table array, bits: its index
// bits), or invalid (no code has those bits). A second-level entry is a symbol or invalid.
// A symbol's bits are its whole code length.
struct Entry {
  uint16_t value;
  uint8_t bits;
  uint8_t kind;
};
enum : uint8_t { kInvalid = 0, kSymbol = 1, kLink = 2 };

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
  std::fill(table, table + root_size, Entry{0, 0, kInvalid});
  if (max_length == 0) return true;

  int left = 1;
  for (int length = 1; length <= kMaxCodeBits; ++length) {
    left = (left << 1) - per_length[length];
    if (left < 0) return false;
  }
  if (left > 0 && (kind == CodeKind::kCodeLengths || max_length != 1)) return false;

  std::array<uint32_t, kMaxCodeBits + 2> next_code{};
  uint32_t code = 0;
  for (int length = 1; length <= kMaxCodeBits; ++length) {
    code = (code + per_length[length - 1]) << 1;
    next_code[length] = code;
  }
  // Codes are sent most significant bit first and read least significant bit first, so
  // each table index is the code reversed.
  std::array<uint16_t, kFixedLiteralCodes> reversed{};
  for (int s = 0; s < count; ++s) {
    const int length = lengths[s];
    if (length == 0) continue;
    uint32_t c = next_code[length]++;
    uint32_t r = 0;
    for (int i = 0; i < length; ++i, c >>= 1) r = (r << 1) | (c & 1);
    reversed[s] = static_cast<uint16_t>(r);
  }

  // Second-level tables: one per first-level index shared by longer codes, sized for the
  // longest of them.
  std::array<uint8_t, size_t{1} << kLiteralRootDynamic> sub_bits{};
  const uint32_t root_mask = static_cast<uint32_t>(root_size - 1);
  for (int s = 0; s < count; ++s) {
    if (lengths[s] > root) {
      uint8_t& bits = sub_bits[reversed[s] & root_mask];
      bits = std::max<uint8_t>(bits, static_cast<uint8_t>(lengths[s] - root));
    }
  }
  size_t offset = root_size;
  for (size_t index = 0; index < root_size; ++index) {
    if (sub_bits[index] == 0) continue;
    const size_t size = size_t{1} << sub_bits[index];
    if (offset + size > capacity) return false;
    table[index] = Entry{static_cast<uint16_t>(offset), sub_bits[index], kLink};
    std::fill(table + offset, table + offset + size, Entry{0, 0, kInvalid});
    offset += size;
  }
  for (int s = 0; s < count; ++s) {
    const int length = lengths[s];
    if (length == 0) continue;
    const Entry entry{static_cast<uint16_t>(s), static_cast<uint8_t>(length), kSymbol};
    if (length <= root) {
      for (size_t i = reversed[s]; i < root_size; i += size_t{1} << length) table[i] = entry;
    } else {
      const Entry link = table[reversed[s] & root_mask];
      const size_t size = size_t{1} << link.bits;
      for (size_t i = reversed[s] >> root; i < size; i += size_t{1} << (length - root)) {
        table[link.value + i] = entry;
      }
    }
  }
  return true;
}

// The process-wide state of the inflater; only the holder of the inflater mutex uses it.
struct InflaterState {
  uint8_t input[kInputBufferSize];
  int32_t input_fill;
  int32_t input_index;
  bool input_ended;  // a refill brought nothing
  uint8_t window[kWindowSize];
  int32_t window_fill;
  uint64_t bit_buffer;  // bits least significant first
  int bit_count;
  int method;
  int input_number;
  int output_number;
  uint64_t total_out;
  uint64_t limit;
  uint8_t lengths[kMaxLiteralCodes + kMaxDistanceCodes];
  Entry literal_table[TableCapacity(kLiteralRootDynamic, kMaxLiteralCodes)];
  Entry distance_table[TableCapacity(kDistanceRootDynamic, kMaxDistanceCodes)];
  Entry code_length_table[size_t{1} << kCodeLengthRoot];
  Entry fixed_literal_table[TableCapacity(kLiteralRootFixed, kFixedLiteralCodes)];
  Entry fixed_distance_table[size_t{1} << kDistanceRootFixed];
  bool fixed_ready;
};

InflaterState g_state;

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
          end = CodedBlock(s_.fixed_literal_table, kLiteralRootFixed, s_.fixed_distance_table,
                           kDistanceRootFixed);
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
      if (s_.input_index == s_.input_fill && !Refill()) return InflateEnd::kTruncated;
      if (s_.total_out == s_.limit) return InflateEnd::kLimit;
      const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(
          {length, static_cast<uint64_t>(s_.input_fill - s_.input_index),
           static_cast<uint64_t>(kWindowSize - s_.window_fill), s_.limit - s_.total_out}));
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
      uint32_t symbol = 0;
      if (InflateEnd end = Decode(s_.code_length_table, kCodeLengthRoot, &symbol);
          end != InflateEnd::kComplete) {
        return end;
      }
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
    if (!BuildTable(s_.lengths, static_cast<int>(literal_count), kLiteralRootDynamic,
                    CodeKind::kLiterals, s_.literal_table, std::size(s_.literal_table)) ||
        !BuildTable(s_.lengths + literal_count, static_cast<int>(distance_count),
                    kDistanceRootDynamic, CodeKind::kDistances, s_.distance_table,
                    std::size(s_.distance_table))) {
      return InflateEnd::kDamaged;
    }
    return CodedBlock(s_.literal_table, kLiteralRootDynamic, s_.distance_table,
                      kDistanceRootDynamic);
  }

  InflateEnd CodedBlock(const Entry* literals, int literal_root, const Entry* distances,
                        int distance_root) {
    for (;;) {
      if (InflateEnd end; FastCodes(literals, literal_root, distances, distance_root, &end)) {
        return end;
      }
      uint32_t symbol = 0;
      if (InflateEnd end = Decode(literals, literal_root, &symbol); end != InflateEnd::kComplete) {
        return end;
      }
      if (symbol < 256) {
        if (InflateEnd end = Put(static_cast<uint8_t>(symbol)); end != InflateEnd::kComplete) {
          return end;
        }
        continue;
      }
      if (symbol == kEndOfBlock) return InflateEnd::kComplete;
      symbol -= 257;
      if (symbol >= kLengthBase.size()) return InflateEnd::kDamaged;  // 286 and 287
      uint32_t extra = 0;
      if (!GetBits(kLengthExtra[symbol], &extra)) return InflateEnd::kTruncated;
      const uint32_t length = kLengthBase[symbol] + extra;
      if (InflateEnd end = Decode(distances, distance_root, &symbol);
          end != InflateEnd::kComplete) {
        return end;
      }
      if (symbol >= kDistanceBase.size()) return InflateEnd::kDamaged;  // 30 and 31
      if (!GetBits(kDistanceExtra[symbol], &extra)) return InflateEnd::kTruncated;
      if (InflateEnd end = Copy(length, kDistanceBase[symbol] + extra);
          end != InflateEnd::kComplete) {
        return end;
      }
    }
  }

  // Decodes symbols while the input buffer holds 8 bytes more than a symbol pair can take
  // and the window and the limit have room for the longest copy, with the state in locals.
  // True when the block ended (or was damaged) in here, with *end saying how; false when
  // the careful path is to go on.
  bool FastCodes(const Entry* literals, int literal_root, const Entry* distances, int distance_root,
                 InflateEnd* end) {
    constexpr int32_t kLongestCopy = 258;
    if (s_.limit < kLongestCopy) return false;
    uint64_t bits = s_.bit_buffer;
    int count = s_.bit_count;
    const uint8_t* in = s_.input + s_.input_index;
    const uint8_t* const in_end = s_.input + std::max(s_.input_fill - 8, 0);
    uint8_t* const window = s_.window;
    int32_t fill = s_.window_fill;
    uint64_t total = s_.total_out;
    const uint64_t total_end = s_.limit - kLongestCopy;
    const uint64_t literal_mask = (uint64_t{1} << literal_root) - 1;
    const uint64_t distance_mask = (uint64_t{1} << distance_root) - 1;
    bool ended = false;
    while (in < in_end && fill < kWindowSize - kLongestCopy && total < total_end) {
      // At least 56 bits: a literal/length code, its extra bits, a distance code and its
      // extra bits take at most 15 + 5 + 15 + 13.
      if (count < 56) {
        // Eight input bytes at once: their first byte lowest, as the bit order wants.
        static_assert(std::endian::native == std::endian::little);
        uint64_t word;
        std::memcpy(&word, in, sizeof word);
        const int take = (63 - count) >> 3;
        bits |= word << count;
        count += take * 8;
        bits &= (uint64_t{1} << count) - 1;  // only whole bytes taken
        in += take;
      }

      Entry entry = literals[bits & literal_mask];
      if (entry.kind == kLink) {
        entry =
            literals[entry.value + ((bits >> literal_root) & ((uint64_t{1} << entry.bits) - 1))];
      }
      if (entry.kind != kSymbol) {
        *end = InflateEnd::kDamaged;
        ended = true;
        break;
      }
      bits >>= entry.bits;
      count -= entry.bits;
      uint32_t symbol = entry.value;
      if (symbol < 256) {
        window[fill++] = static_cast<uint8_t>(symbol);
        ++total;
        continue;
      }
      if (symbol == kEndOfBlock) {
        *end = InflateEnd::kComplete;
        ended = true;
        break;
      }
      symbol -= 257;
      if (symbol >= kLengthBase.size()) {
        *end = InflateEnd::kDamaged;
        ended = true;
        break;
      }
      const int length_extra = kLengthExtra[symbol];
      const uint32_t length =
          kLengthBase[symbol] + static_cast<uint32_t>(bits & ((uint64_t{1} << length_extra) - 1));
      bits >>= length_extra;
      count -= length_extra;
      entry = distances[bits & distance_mask];
      if (entry.kind == kLink) {
        entry =
            distances[entry.value + ((bits >> distance_root) & ((uint64_t{1} << entry.bits) - 1))];
      }
      if (entry.kind != kSymbol || entry.value >= kDistanceBase.size()) {
        *end = InflateEnd::kDamaged;
        ended = true;
        break;
      }
      bits >>= entry.bits;
      count -= entry.bits;
      const int distance_extra = kDistanceExtra[entry.value];
      const uint32_t distance = kDistanceBase[entry.value] +
                                static_cast<uint32_t>(bits & ((uint64_t{1} << distance_extra) - 1));
      bits >>= distance_extra;
      count -= distance_extra;
      if (distance > total) {
        *end = InflateEnd::kDamaged;
        ended = true;
        break;
      }
      int32_t from = fill - static_cast<int32_t>(distance);
      if (from < 0) from += kWindowSize;
      uint8_t* to = window + fill;
      if (from + length <= static_cast<uint32_t>(kWindowSize) && distance >= length) {
        std::memmove(to, window + from, length);
      } else {
        for (uint32_t i = 0; i < length; ++i) {
          to[i] = window[from];
          from = (from + 1) & (kWindowSize - 1);
        }
      }
      fill += length;
      total += length;
    }
    s_.bit_buffer = bits;
    s_.bit_count = count;
    s_.input_index = static_cast<int32_t>(in - s_.input);
    s_.window_fill = fill;
    s_.total_out = total;
    return ended;
  }

  void PrepareFixedTables() {
    if (s_.fixed_ready) return;
    std::array<uint8_t, kFixedLiteralCodes> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    BuildTable(lengths.data(), kFixedLiteralCodes, kLiteralRootFixed, CodeKind::kLiterals,
               s_.fixed_literal_table, std::size(s_.fixed_literal_table));
    lengths.fill(5);
    BuildTable(lengths.data(), kFixedDistanceCodes, kDistanceRootFixed, CodeKind::kDistances,
               s_.fixed_distance_table, std::size(s_.fixed_distance_table));
    s_.fixed_ready = true;
  }

  // --- Output --------------------------------------------------------------------------

  InflateEnd Put(uint8_t byte) {
    if (s_.total_out == s_.limit) return InflateEnd::kLimit;
    s_.window[s_.window_fill] = byte;
    return Advance(1) ? InflateEnd::kComplete : InflateEnd::kMemory;
  }

  // Counts n bytes just placed in the window; a full window is flushed. False when the
  // output cannot take it.
  bool Advance(uint32_t n) {
    s_.window_fill += n;
    s_.total_out += n;
    return s_.window_fill < kWindowSize || Flush();
  }

  // Copies length bytes from distance back. The window keeps the bytes of earlier calls
  // too, so a distance past this call's output is refused rather than served from them.
  InflateEnd Copy(uint32_t length, uint32_t distance) {
    if (distance > s_.total_out) return InflateEnd::kDamaged;
    while (length > 0) {
      if (s_.total_out == s_.limit) return InflateEnd::kLimit;
      int32_t from = s_.window_fill - static_cast<int32_t>(distance);
      if (from < 0) from += kWindowSize;
      const uint32_t piece = static_cast<uint32_t>(
          std::min<uint64_t>({length, static_cast<uint64_t>(kWindowSize - s_.window_fill),
                              static_cast<uint64_t>(kWindowSize - from), s_.limit - s_.total_out}));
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

  // Writes the window's bytes to the output descriptor, retrying until all are taken.
  bool Flush() {
    int32_t written = 0;
    while (written < s_.window_fill) {
      const int32_t n =
          WriteLocked(s_.output_number, s_.window + written, s_.window_fill - written);
      if (n <= 0) return false;
      written += n;
    }
    s_.window_fill = 0;
    return true;
  }

  // --- Input ---------------------------------------------------------------------------

  // Refills the empty input buffer from the input descriptor; false when nothing came.
  bool Refill() {
    if (s_.input_ended) return false;
    s_.input_index = 0;
    s_.input_fill = 0;
    while (s_.input_fill < kInputBufferSize) {
      const int32_t n =
          ReadLocked(s_.input_number, s_.input + s_.input_fill, kInputBufferSize - s_.input_fill);
      if (n <= 0) break;
      s_.input_fill += n;
    }
    if (s_.input_fill == 0) s_.input_ended = true;
    return s_.input_fill > 0;
  }

  bool ReadByte(uint8_t* byte) {
    if (s_.input_index == s_.input_fill && !Refill()) return false;
    *byte = s_.input[s_.input_index++];
    return true;
  }

  // Tops the bit buffer up to at least 57 bits, or to what the input still has.
  void FillBits() {
    while (s_.bit_count <= 56) {
      if (s_.input_index == s_.input_fill && !Refill()) return;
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

  InflateEnd Decode(const Entry* table, int root, uint32_t* symbol) {
    if (s_.bit_count < kMaxCodeBits) FillBits();
    Entry entry = table[s_.bit_buffer & ((uint64_t{1} << root) - 1)];
    if (entry.kind == kLink) {
      entry = table[entry.value + ((s_.bit_buffer >> root) & ((uint64_t{1} << entry.bits) - 1))];
    }
    if (entry.kind != kSymbol) {
      // Past the end of the input the lookup saw padding, not a code.
      return s_.input_ended && s_.bit_count < kMaxCodeBits ? InflateEnd::kTruncated
                                                           : InflateEnd::kDamaged;
    }
    if (entry.bits > s_.bit_count) return InflateEnd::kTruncated;
    DropBits(entry.bits);
    *symbol = entry.value;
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
  s.input_number = OpenLocked(bytes, kMemoryDescriptorInput, static_cast<int32_t>(length));
  if (s.input_number < 0) {
    if (end != nullptr) *end = InflateEnd::kMemory;
    return nullptr;
  }
  s.window_fill = 0;
  s.input_index = 0;
  s.input_fill = 0;
  s.input_ended = false;
  s.bit_buffer = 0;
  s.bit_count = 0;
  s.total_out = 0;
  s.limit = max_output;
  s.output_number = -1;

  result = Inflater(s).Run();

  CloseLocked(s.input_number);
  if (s.output_number >= 0) {
    chain = TakeChainLocked(s.output_number);
    CloseLocked(s.output_number);
  }
  if (end != nullptr) *end = chain ? result : InflateEnd::kMemory;
  return chain;
}

}  // namespace plenar
