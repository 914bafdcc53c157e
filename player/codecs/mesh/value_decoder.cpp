#include "player/codecs/mesh/value_decoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/mesh_stream.h"

namespace plenar::qc {

namespace {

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

using Fast = CodeTable::Fast;

int DecodeValuesBody(CMeshBitReader& reader, std::span<CodedValue> records) {
  size_t coded = 0;
  for (CodedValue& r : records) {
    QC_RETURN_IF(r.mode != kValueCoded && r.mode != kValueRaw, kQcErrInvalidParameter);
    QC_RETURN_IF(r.mode == kValueRaw && r.raw_width > 32, kQcErrInvalidParameter);
    if (r.mode == kValueRaw) {
      r.value = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadBits(r.raw_width)));
    } else {
      ++coded;
    }
  }
  const int32_t min = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadBits(32)));
  const int32_t max = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadBits(32)));
  QC_RETURN_IF(reader.overrun(), kQcErr);
  if (min == 1 && max == 0) return coded == 0 ? kQcOk : kQcErr;
  QC_RETURN_IF(max < min, kQcErr);
  const uint64_t range = static_cast<uint64_t>(int64_t{max} - int64_t{min}) + 1;
  const int symbol_bits = BitsFor(range + 1);

  CodeTable table;
  const int length_bits = static_cast<int>(reader.ReadBits(8));
  const uint64_t entries = reader.ReadBits(32);
  table.escape_position = static_cast<uint32_t>(reader.ReadBits(32));
  QC_RETURN_IF(entries == 0 || table.escape_position >= entries, kQcErr);
  QC_RETURN_IF(entries > reader.remaining_bits() / static_cast<uint64_t>(symbol_bits + length_bits),
               kQcErr);
  table.entry_symbols.resize(entries);
  int previous_length = 1;
  for (uint64_t t = 0; t < entries; ++t) {
    const uint64_t symbol = reader.ReadBits(symbol_bits);
    const uint64_t length = reader.ReadBits(length_bits);
    // The writer sorts the table by length and never writes an empty code.
    QC_RETURN_IF(length < static_cast<uint64_t>(previous_length) || length > kMaxValueCodeLength,
                 kQcErr);
    QC_RETURN_IF(t != table.escape_position && symbol >= range, kQcErr);
    previous_length = static_cast<int>(length);
    table.entry_symbols[t] = static_cast<uint32_t>(symbol);
    ++table.count[length];
  }
  table.max_length = previous_length;
  // More entries at a depth than the tree has room for.
  uint64_t room = 1;
  for (int length = 1; length <= table.max_length; ++length) {
    room <<= 1;
    QC_RETURN_IF(static_cast<uint64_t>(table.count[length]) > room, kQcErr);
    room -= static_cast<uint64_t>(table.count[length]);
  }

  const uint64_t count = reader.ReadBits(32);
  QC_RETURN_IF(reader.overrun() || count != coded, kQcErr);
  QC_RETURN_IF(count > reader.remaining_bits(), kQcErr);
  table.BuildFast(count);
  const Fast* fast = table.fast.data();
  const uint32_t* entry_symbols = table.entry_symbols.data();
  const int fast_shift = 64 - table.fast_bits;
  const uint64_t escape = table.escape_position;
  for (CodedValue& r : records) {
    if (r.mode != kValueCoded) continue;
    // A code the look-up covers, and an escaped symbol after it, taken from one word
    // while eight bytes lie ahead: nothing there can run past the end.
    uint64_t word = 0;
    if (reader.PeekWordAhead(&word)) {
      const Fast hit = fast[word >> fast_shift];
      if (hit.length != 0 && (hit.entry != escape || hit.length + symbol_bits <= 57)) {
        uint64_t symbol = entry_symbols[hit.entry];
        int used = static_cast<int>(hit.length);
        if (hit.entry == escape) {
          symbol = (word << used) >> (64 - symbol_bits);
          used += symbol_bits;
          QC_RETURN_IF(symbol >= range, kQcErr);
        }
        reader.SkipBitsAhead(used);
        r.value = static_cast<int32_t>(int64_t{min} + static_cast<int64_t>(symbol));
        continue;
      }
    }
    const int64_t entry = table.DecodeEntry(reader);
    QC_RETURN_IF(entry < 0 || reader.overrun(), kQcErr);
    uint64_t symbol = table.entry_symbols[static_cast<size_t>(entry)];
    if (static_cast<uint64_t>(entry) == table.escape_position) {
      symbol = reader.ReadBits(symbol_bits);
      QC_RETURN_IF(symbol >= range, kQcErr);
    }
    r.value = static_cast<int32_t>(int64_t{min} + static_cast<int64_t>(symbol));
  }
  QC_RETURN_IF(reader.overrun(), kQcErr);
  return kQcOk;
}

int DecodeZeroRunsBody(CMeshBitReader& reader, std::span<CodedValue> output) {
  const uint64_t substituted = reader.ReadBits(32);
  const int32_t marker = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadBits(32)));
  QC_RETURN_IF(reader.overrun() || substituted > output.size(), kQcErr);
  std::vector<CodedValue> records(substituted);
  QC_RETURN_IF_ERROR(DecodeValuesBody(reader, records));
  const int run_bits = static_cast<int>(reader.ReadBits(5));
  const uint64_t run_count = reader.ReadBits(32);
  QC_RETURN_IF(reader.overrun() || run_count > substituted, kQcErr);
  QC_RETURN_IF(run_count > 0 && (run_bits == 0 || run_count > reader.remaining_bits() / run_bits),
               kQcErr);
  size_t out = 0;
  uint64_t runs_used = 0;
  for (const CodedValue& r : records) {
    if (r.value != marker) {
      QC_RETURN_IF(out >= output.size(), kQcErr);
      output[out++] = CodedValue{r.value, kValueCoded, 0};
      continue;
    }
    QC_RETURN_IF(runs_used >= run_count, kQcErr);
    const uint64_t length = reader.ReadBits(run_bits);
    ++runs_used;
    QC_RETURN_IF(length == 0 || length > output.size() - out, kQcErr);
    for (uint64_t k = 0; k < length; ++k) output[out++] = CodedValue{0, kValueCoded, 0};
  }
  QC_RETURN_IF(runs_used != run_count || out != output.size() || reader.overrun(), kQcErr);
  return kQcOk;
}

}  // namespace

int DecodeValues(CMeshBitReader& reader, std::span<CodedValue> records) {
  return internal::GuardAllocation([&] { return DecodeValuesBody(reader, records); });
}

int DecodeValuesWithZeroRuns(CMeshBitReader& reader, std::span<CodedValue> output) {
  return internal::GuardAllocation([&] { return DecodeZeroRunsBody(reader, output); });
}

}  // namespace plenar::qc
