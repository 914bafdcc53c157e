// Escape-Huffman value coder, decoder side.
//
// Value-coder section (widths in bits):
//   raw values        each its record's raw width, for the raw records in record order
//   min, max          32 each: range of the coded values; 1 and 0 when there are none
//   (only when there are coded values; R = max - min + 1, B = BitsFor(R + 1))
//   L                 8: longest code length
//   E                 32: table entries, the escape included
//   escape position   32: index of the escape entry
//   E x (symbol, length)  B and L bits: symbol = value - min, in order of
//                     non-decreasing length; codes are canonical in table order
//   N                 32: coded values that follow
//   N codes           a symbol's code, or the escape code and value - min in B bits
//
// Zero-run section: M (32), marker (32), a value-coder section of M records, run width
// W (5), run count (32), run lengths (W bits each). Each decoded marker stands for a
// run of zeros of the next listed length.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/coded_value.h"
#include "player/codecs/mesh/mesh_bit_reader.h"
#include "player/codecs/mesh/mesh_stream.h"

namespace plenar::qc {

// Reads a value-coder section into the records, whose modes and raw widths the caller
// has set as the encoder saw them. Returns 0; kQcErr when the stream is corrupt or
// describes a different number of coded values (records are then partly filled);
// kQcErrInvalidParameter for a bad mode or width; kQcErrOutOfMemory.
int DecodeValues(CMeshBitReader& reader, std::span<CodedValue> records);

// Reads a zero-run section and writes the expanded sequence (mode 0, width 0) into
// output, whose size is the expected count. Returns 0; kQcErr when the stream is
// corrupt or does not expand to exactly that count; kQcErrOutOfMemory.
int DecodeValuesWithZeroRuns(CMeshBitReader& reader, std::span<CodedValue> output);

// DecodeValues over records the caller describes, for a stream whose records follow a
// layout of its own (so that no record list is built). Records provides
//   int ReadRaw(CMeshBitReader&, uint64_t* coded): reads the raw fields in record order
//     and adds the number of coded records to *coded; 0 or an error code;
//   int ForEachCoded(decode): calls decode(int32_t* value), which returns 0 or an error
//     code, for each coded record in order, and stops at the first error.
// Returns as DecodeValues.
template <typename Records>
int DecodeValuesInto(CMeshBitReader& reader, Records& records);

namespace value_decoding {

// The code table as the decoder rebuilds it: entries of non-decreasing length get
// canonical codes, which is where a tree filled leftmost-first at each entry's depth
// puts them. Codes of up to fast_bits bits are found with one look-up of the next
// fast_bits bits; longer ones walk the tree one bit at a time.
struct CodeTable {
  // Longest code the look-up covers; more would cost more to fill than it saves.
  static constexpr int kMaxFastBits = 10;
  struct Fast {
    uint32_t entry;
    uint32_t length;  // 0: the code is longer than fast_bits
  };

  int max_length = 0;
  int count[kMaxValueCodeLength + 1] = {};
  std::vector<uint32_t> entry_symbols;  // in table order
  uint32_t escape_position = 0;
  int fast_bits = 0;
  std::vector<Fast> fast;

  // Fills the look-up for codes of up to fast_bits; count must fit the tree.
  void BuildFast(uint64_t coded_values) {
    fast_bits = std::min({max_length, kMaxFastBits, BitsFor(coded_values) + 1});
    fast.assign(size_t{1} << fast_bits, Fast{0, 0});
    uint64_t first = 0;
    uint64_t index = 0;
    for (int length = 1; length <= fast_bits; ++length) {
      const uint64_t n = static_cast<uint64_t>(count[length]);
      const int spread = fast_bits - length;
      for (uint64_t k = 0; k < n; ++k) {
        const uint64_t from = (first + k) << spread;
        for (uint64_t f = 0; f < (uint64_t{1} << spread); ++f) {
          fast[from + f] = Fast{static_cast<uint32_t>(index + k), static_cast<uint32_t>(length)};
        }
      }
      index += n;
      first = (first + n) << 1;
    }
  }

  // The table entry whose code comes next, or -1 for a bit pattern that has no code.
  int64_t DecodeEntry(CMeshBitReader& reader) const {
    const Fast hit = fast[reader.PeekBits(fast_bits)];
    if (hit.length != 0) {
      reader.SkipBits(static_cast<int>(hit.length));
      return hit.entry;
    }
    uint64_t code = 0;
    uint64_t first = 0;
    uint64_t index = 0;
    for (int length = 1; length <= max_length; ++length) {
      code |= reader.ReadBit();
      const uint64_t n = static_cast<uint64_t>(count[length]);
      if (code - first < n) return static_cast<int64_t>(index + (code - first));
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }
};

}  // namespace value_decoding

template <typename Records>
int DecodeValuesInto(CMeshBitReader& reader, Records& records) {
  uint64_t coded = 0;
  RETURN_IF_ERROR(records.ReadRaw(reader, &coded));
  const int32_t min = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadBits(32)));
  const int32_t max = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadBits(32)));
  RETURN_IF(reader.overrun(), kQcErr);
  if (min == 1 && max == 0) return coded == 0 ? kQcOk : kQcErr;
  RETURN_IF(max < min, kQcErr);
  const uint64_t range = static_cast<uint64_t>(int64_t{max} - int64_t{min}) + 1;
  const int symbol_bits = BitsFor(range + 1);

  value_decoding::CodeTable table;
  const int length_bits = static_cast<int>(reader.ReadBits(8));
  const uint64_t entries = reader.ReadBits(32);
  table.escape_position = static_cast<uint32_t>(reader.ReadBits(32));
  RETURN_IF(entries == 0 || table.escape_position >= entries, kQcErr);
  RETURN_IF(entries > reader.remaining_bits() / static_cast<uint64_t>(symbol_bits + length_bits),
            kQcErr);
  table.entry_symbols.resize(entries);
  int previous_length = 1;
  for (uint64_t t = 0; t < entries; ++t) {
    const uint64_t symbol = reader.ReadBits(symbol_bits);
    const uint64_t length = reader.ReadBits(length_bits);
    // The writer sorts the table by length and never writes an empty code.
    RETURN_IF(length < static_cast<uint64_t>(previous_length) || length > kMaxValueCodeLength,
              kQcErr);
    RETURN_IF(t != table.escape_position && symbol >= range, kQcErr);
    previous_length = static_cast<int>(length);
    table.entry_symbols[t] = static_cast<uint32_t>(symbol);
    ++table.count[length];
  }
  table.max_length = previous_length;
  // More entries at a depth than the tree has room for.
  uint64_t room = 1;
  for (int length = 1; length <= table.max_length; ++length) {
    room <<= 1;
    RETURN_IF(static_cast<uint64_t>(table.count[length]) > room, kQcErr);
    room -= static_cast<uint64_t>(table.count[length]);
  }

  const uint64_t count = reader.ReadBits(32);
  RETURN_IF(reader.overrun() || count != coded, kQcErr);
  RETURN_IF(count > reader.remaining_bits(), kQcErr);
  table.BuildFast(count);
  const value_decoding::CodeTable::Fast* fast = table.fast.data();
  const uint32_t* entry_symbols = table.entry_symbols.data();
  const int fast_shift = 64 - table.fast_bits;
  const uint64_t escape = table.escape_position;
  // The position lives in a register while codes come from whole words, and goes back to
  // the reader around the rare code read bit by bit.
  const uint8_t* bytes = reader.bytes().data();
  const uint64_t byte_count = reader.bytes().size();
  uint64_t position = reader.position();
  const int result = records.ForEachCoded([&](int32_t * value) __attribute__((always_inline)) {
    // A code the look-up covers, and an escaped symbol after it, taken from one word
    // while eight bytes lie ahead: nothing there can run past the end.
    if ((position >> 3) + 8 <= byte_count) {
      uint64_t word;
      std::memcpy(&word, bytes + (position >> 3), 8);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      word <<= position & 7;
      const value_decoding::CodeTable::Fast hit = fast[word >> fast_shift];
      if (hit.length != 0 && (hit.entry != escape || hit.length + symbol_bits <= 57)) {
        uint64_t symbol = entry_symbols[hit.entry];
        int used = static_cast<int>(hit.length);
        if (hit.entry == escape) {
          symbol = (word << used) >> (64 - symbol_bits);
          used += symbol_bits;
          RETURN_IF(symbol >= range, kQcErr);
        }
        position += static_cast<uint64_t>(used);
        *value = static_cast<int32_t>(int64_t{min} + static_cast<int64_t>(symbol));
        return kQcOk;
      }
    }
    reader.SetPositionAhead(position);
    const int64_t entry = table.DecodeEntry(reader);
    position = reader.position();
    RETURN_IF(entry < 0 || reader.overrun(), kQcErr);
    uint64_t symbol = table.entry_symbols[static_cast<size_t>(entry)];
    if (static_cast<uint64_t>(entry) == table.escape_position) {
      symbol = reader.ReadBits(symbol_bits);
      position = reader.position();
      RETURN_IF(symbol >= range, kQcErr);
    }
    *value = static_cast<int32_t>(int64_t{min} + static_cast<int64_t>(symbol));
    return kQcOk;
  });
  reader.SetPositionAhead(position);
  RETURN_IF_ERROR(result);
  RETURN_IF(reader.overrun(), kQcErr);
  return kQcOk;
}

}  // namespace plenar::qc
