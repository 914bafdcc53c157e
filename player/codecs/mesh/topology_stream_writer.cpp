/*
 * Codes command lists, edge counts, flags and duplicate pairs into one bit stream. BuildSymbols
 * turns the commands into integers for the value coder, and CutRun decides how each run of equal
 * Adds is divided among them. WriteBody scans the records for the field widths first, then writes
 * the sections in layout order. Symbols, run width and run fields must all come from the same
 * packing, since nothing in a field tells which symbol it belongs to. For kFewestBits,
 * FewestBitsPacking picks that packing beforehand by trial encoding.
 */
#include "player/codecs/mesh/topology_stream_writer.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/coded_value.h"
#include "player/codecs/mesh/mesh_bit_writer.h"
#include "player/codecs/mesh/mesh_stream.h"
#include "player/codecs/mesh/run_encoder.h"
#include "player/codecs/mesh/value_encoder.h"

namespace plenar::qc {

namespace {

// Runs of this length or more are sent as one symbol and a run field.
constexpr int32_t kLongRun = 5;
// The largest valence whose packed symbol still fits int32_t: 2 * 1073741823 + 1 = 2147483647.
constexpr int32_t kMaxValence = (std::numeric_limits<int32_t>::max() - 1) / 2;

// How runs of equal Adds become symbols: a run of at least packed_from Adds is cut into
// pieces of at most largest_piece, each one symbol 2v + 1 with its run field; a shorter
// run, and a last piece shorter than packed_from, is one symbol 2v per Add. The reader
// takes any run field of 1 or more, so every packing reads back the same commands.
struct AddPacking {
  // Must be at least 1: with 0 the loop in CutRun would not end once the run is used up.
  int64_t packed_from;
  // Must be at least 1, so that each step of CutRun shortens the run. It may be below packed_from:
  // with {5, 3} a run of 10 gives pieces of 3 and 3, then 4 single Adds.
  int64_t largest_piece;
};

// A run count within int32_t is never cut under this packing: it takes one symbol and one field.
constexpr AddPacking kRulePacking = {kLongRun, std::numeric_limits<int32_t>::max()};

// Calls piece(run) for each packed piece of the run and single(count) for the Adds sent
// one symbol each.
template <typename Piece, typename Single>
void CutRun(int64_t run, const AddPacking& packing, Piece piece, Single single) {
  if (run < packing.packed_from) {
    single(run);
    return;
  }
  // The remainder is compared with packed_from, not with zero, so a short tail goes to single.
  // With {5, 7} a run of 12 gives pieces of 7 and 5, while a run of 10 gives a piece of 7 and
  // single(3).
  while (run >= packing.packed_from) {
    const int64_t n = std::min(run, packing.largest_piece);
    piece(n);
    run -= n;
  }
  if (run > 0) single(run);
}

// Appends the symbols of one command, without its fields. The symbol ranges do not collide:
// dummies are negative, Split is 0, Merge is 1, single Adds are even from 2 and packed Adds odd
// from 3. An Add of valence 0 would read as a Split or a Merge, hence the lower bound of 1.
int AppendSymbols(const CPackedCommand& c, const AddPacking& packing,
                  std::vector<CodedValue>* symbols) {
  switch (c.type) {
    case CommandType::kAdd:
      RETURN_IF(c.valence < 1 || c.valence > kMaxValence || c.run_count < 1,
                kQcErrInvalidParameter);
      CutRun(
          c.run_count, packing,
          [&](int64_t) { symbols->push_back({2 * c.valence + 1, kValueCoded, 0}); },
          [&](int64_t count) {
            symbols->insert(symbols->end(), static_cast<size_t>(count),
                            CodedValue{2 * c.valence, kValueCoded, 0});
          });
      return kQcOk;
    case CommandType::kAddDummy:
      RETURN_IF(c.valence < 1, kQcErrInvalidParameter);
      symbols->push_back({-c.valence, kValueCoded, 0});
      return kQcOk;
    case CommandType::kSplit:
      // The offset is not part of the symbol but is checked here, because WriteBody later casts it
      // to unsigned for its width and its field.
      RETURN_IF(c.split_offset < 0, kQcErrInvalidParameter);
      symbols->push_back({0, kValueCoded, 0});
      return kQcOk;
    case CommandType::kMerge:
      RETURN_IF(c.merge_list < 0 || c.merge_offset < 0, kQcErrInvalidParameter);
      symbols->push_back({1, kValueCoded, 0});
      return kQcOk;
  }
  return kQcErrInvalidParameter;
}

// The symbols of row 7 under a packing, their count per face set and the longest
// packed piece.
int BuildSymbols(std::span<const CTopologyRecord> records, const AddPacking& packing,
                 std::vector<CodedValue>* symbols, std::vector<uint32_t>* symbol_counts,
                 int64_t* longest_piece) {
  symbols->clear();
  symbol_counts->clear();
  *longest_piece = 0;
  for (const CTopologyRecord& record : records) {
    const size_t before = symbols->size();
    for (const CPackedCommand& c : record.commands) {
      RETURN_IF_ERROR(AppendSymbols(c, packing, symbols));
      if (c.type == CommandType::kAdd) {
        // Cuts the run as AppendSymbols just did, this time only to measure the pieces. Adds sent
        // singly do not count, so the length stays 0 when nothing is packed.
        CutRun(
            c.run_count, packing,
            [&](int64_t n) { *longest_piece = std::max(*longest_piece, n); }, [](int64_t) {});
      }
    }
    // The counts go out as 32-bit fields. The limit is on symbols, not commands, because one
    // command with a long unpacked run expands into many symbols.
    RETURN_IF(symbols->size() - before > std::numeric_limits<uint32_t>::max(),
              kQcErrInvalidParameter);
    symbol_counts->push_back(static_cast<uint32_t>(symbols->size() - before));
  }
  return kQcOk;
}

// Bits of rows 7 and 8's run fields under a packing.
int PackingBits(std::span<const CTopologyRecord> records, const AddPacking& packing,
                uint64_t* bits) {
  std::vector<CodedValue> symbols;
  std::vector<uint32_t> symbol_counts;
  int64_t longest_piece = 0;
  RETURN_IF_ERROR(BuildSymbols(records, packing, &symbols, &symbol_counts, &longest_piece));
  // Row 7 is really encoded, into a scratch buffer dropped on return, because its length depends
  // on the code table that EncodeValues builds for these symbols.
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer =
      writer.Open(static_cast<int>(MeshStreamKind::kTopology), 0);
  RETURN_IF(buffer == nullptr, kQcErrOutOfMemory);
  RETURN_IF_ERROR(EncodeValues(writer, symbols, kCoverageFewestBits));
  // Row 8 can be computed instead: every piece costs the width of the longest one, so a single
  // long piece widens all run fields. Split and merge fields cost the same under any packing and
  // are left out.
  uint64_t pieces = 0;
  for (const CTopologyRecord& record : records) {
    for (const CPackedCommand& c : record.commands) {
      if (c.type != CommandType::kAdd) continue;
      CutRun(c.run_count, packing, [&](int64_t) { ++pieces; }, [](int64_t) {});
    }
  }
  *bits = writer.bit_position() +
          pieces * static_cast<uint64_t>(BitsFor(static_cast<uint64_t>(longest_piece) + 1));
  return kQcOk;
}

// The packing that makes rows 7 and 8 shortest: first the shortest run worth packing,
// then the longest piece worth keeping whole (a longer run costs a second symbol, a
// shorter piece narrows every run field).
int FewestBitsPacking(std::span<const CTopologyRecord> records, AddPacking* best) {
  int64_t longest_run = 0;
  for (const CTopologyRecord& record : records) {
    for (const CPackedCommand& c : record.commands) {
      if (c.type == CommandType::kAdd) longest_run = std::max<int64_t>(longest_run, c.run_count);
    }
  }
  *best = kRulePacking;
  uint64_t best_bits = 0;
  RETURN_IF_ERROR(PackingBits(records, *best, &best_bits));
  // The comparison is strict, so a tie keeps the earlier packing, beginning with the rule packing.
  // The result is therefore never worse than the default for the bits measured.
  auto consider = [&](const AddPacking& packing) {
    uint64_t bits = 0;
    RETURN_IF_ERROR(PackingBits(records, packing, &bits));
    if (bits < best_bits) {
      best_bits = bits;
      *best = packing;
    }
    return kQcOk;
  };
  constexpr int64_t kLongestThresholdTried = 24;
  // A threshold of longest_run + 1 packs nothing, so when the longest run is below 24 the search
  // includes sending every Add singly. The cap bounds the number of trial encodings.
  const int64_t longest_threshold = std::min(longest_run + 1, kLongestThresholdTried);
  for (int64_t from = 1; from <= longest_threshold; ++from) {
    RETURN_IF_ERROR(consider({from, best->largest_piece}));
  }
  // Pieces of 1, 3, 7 and so on are the largest values that fields of 1, 2, 3 bits can hold. The
  // threshold found above stays fixed here, and uncut runs were already measured in the first
  // loop.
  for (int width = 1; width < BitsFor(static_cast<uint64_t>(longest_run) + 1); ++width) {
    RETURN_IF_ERROR(consider({best->packed_from, (int64_t{1} << width) - 1}));
  }
  return kQcOk;
}

int WriteBody(std::span<const CTopologyRecord> records, std::unique_ptr<CMeshByteBuffer>* stream,
              TopologyStreamStats* stats, TopologyPacking choice) {
  RETURN_IF(records.size() > 0xFFFF, kQcErrInvalidParameter);
  AddPacking packing = kRulePacking;
  if (choice == TopologyPacking::kFewestBits) {
    RETURN_IF_ERROR(FewestBitsPacking(records, &packing));
  }
  std::vector<CodedValue> symbols;
  std::vector<uint32_t> symbol_counts;
  int64_t longest_run = 0, largest_split = 0, largest_list = 0, largest_merge = 0;
  // This also rejects invalid commands, so the offsets and list indexes scanned below are known
  // not to be negative. longest_run receives the longest packed piece, which can be shorter than
  // the longest run in the records.
  RETURN_IF_ERROR(BuildSymbols(records, packing, &symbols, &symbol_counts, &longest_run));
  for (const CTopologyRecord& record : records) {
    for (const CPackedCommand& c : record.commands) {
      if (c.type == CommandType::kSplit) {
        largest_split = std::max<int64_t>(largest_split, c.split_offset);
      }
      if (c.type == CommandType::kMerge) {
        largest_list = std::max<int64_t>(largest_list, c.merge_list);
        largest_merge = std::max<int64_t>(largest_merge, c.merge_offset);
      }
    }
  }
  // The 1 is added in 64 bits, since 2147483647 + 1 would overflow int32_t.
  const int run_bits = BitsFor(static_cast<uint64_t>(longest_run) + 1);
  const int split_bits = BitsFor(static_cast<uint64_t>(largest_split) + 1);
  const int list_bits = BitsFor(static_cast<uint64_t>(largest_list) + 1);
  const int merge_bits = BitsFor(static_cast<uint64_t>(largest_merge) + 1);

  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer =
      writer.Open(static_cast<int>(MeshStreamKind::kTopology), 0);
  RETURN_IF(buffer == nullptr, kQcErrOutOfMemory);
  // Collected locally and copied out only after Flush succeeds, so a failed call leaves the
  // caller's stats and stream as they were.
  TopologyStreamStats local;
  uint64_t mark = writer.bit_position();
  // Adds the bits written since the last mark to one counter and moves the mark. It has to be
  // called at the end of each row group, or those bits are counted in the next group.
  auto section = [&](uint64_t* bits) {
    *bits += writer.bit_position() - mark;
    mark = writer.bit_position();
  };

  writer.WriteBits(records.size(), 16);
  for (uint32_t count : symbol_counts) writer.WriteBits(count, 32);
  writer.WriteBits(static_cast<uint64_t>(run_bits), 5);
  writer.WriteBits(static_cast<uint64_t>(split_bits), 5);
  writer.WriteBits(static_cast<uint64_t>(list_bits), 5);
  writer.WriteBits(static_cast<uint64_t>(merge_bits), 5);
  section(&local.header_bits);
  RETURN_IF_ERROR(EncodeValues(writer, symbols, kCoverageFewestBits));
  section(&local.symbol_bits);

  for (const CTopologyRecord& record : records) {
    for (const CPackedCommand& c : record.commands) {
      if (c.type == CommandType::kAdd) {
        // Repeats the cut made for the symbols, which gives one field per 2v + 1 symbol in the
        // same order. Single Adds and AddDummy have no field.
        CutRun(
            c.run_count, packing,
            [&](int64_t n) { writer.WriteBits(static_cast<uint64_t>(n), run_bits); },
            [](int64_t) {});
      } else if (c.type == CommandType::kSplit) {
        writer.WriteBits(static_cast<uint32_t>(c.split_offset), split_bits);
      } else if (c.type == CommandType::kMerge) {
        writer.WriteBits(static_cast<uint32_t>(c.merge_list), list_bits);
        writer.WriteBits(static_cast<uint32_t>(c.merge_offset), merge_bits);
      }
    }
  }
  section(&local.field_bits);

  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  for (const CTopologyRecord& record : records) {
    first.clear();
    second.clear();
    // Edge counts 3, 2, 1 give first = 0, 1, 1 and second = 0, 1. Triangles with three edges have
    // no entry in second, so its flags can be placed only once first is known.
    for (uint8_t count : record.triangle_edge_counts) {
      RETURN_IF(count < 1 || count > 3, kQcErr);
      first.push_back(count == 3 ? 0 : 1);
      if (count != 3) second.push_back(count == 1 ? 1 : 0);
    }
    RETURN_IF_ERROR(WriteFlagRunsFewestBits(writer, first));
    RETURN_IF_ERROR(WriteFlagRunsFewestBits(writer, second));
  }
  section(&local.count_bits);

  for (const CTopologyRecord& record : records) {
    RETURN_IF_ERROR(WriteFlagRunsFewestBits(writer, record.explicit_edge_flags));
  }
  section(&local.flag_bits);

  for (const CTopologyRecord& record : records) {
    RETURN_IF(record.duplicate_pairs.size() > std::numeric_limits<int32_t>::max(),
              kQcErrInvalidParameter);
    writer.WriteBits(record.duplicate_pairs.size(), 32);
    // An empty list ends after its count, without a width.
    if (record.duplicate_pairs.empty()) continue;
    // Starting at 1 gives a list of only zeros the same width as a list whose largest value is 1.
    int32_t largest = 1;
    for (int32_t v : record.duplicate_pairs) {
      RETURN_IF(v < 0, kQcErrInvalidParameter);
      largest = std::max(largest, v);
    }
    const int width = BitsFor(static_cast<uint64_t>(largest) + 1);
    writer.WriteBits(static_cast<uint64_t>(width), 5);
    for (int32_t v : record.duplicate_pairs) writer.WriteBits(static_cast<uint32_t>(v), width);
  }
  section(&local.duplicate_bits);

  RETURN_IF(!writer.Flush(), kQcErrOutOfMemory);
  local.total_bytes = static_cast<uint64_t>(buffer->length());
  if (stats != nullptr) *stats = local;
  *stream = std::move(buffer);
  return kQcOk;
}

}  // namespace

int WriteTopologyStream(std::span<const CTopologyRecord> records,
                        std::unique_ptr<CMeshByteBuffer>* stream, TopologyStreamStats* stats,
                        TopologyPacking packing) {
  // WriteBody grows vectors, which can throw std::bad_alloc, so the whole body runs inside the
  // guard.
  return internal::GuardAllocation([&] { return WriteBody(records, stream, stats, packing); });
}

}  // namespace plenar::qc
