#include "player/codecs/mesh/topology_stream_reader.h"

#include <limits>

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/coded_value.h"
#include "player/codecs/mesh/connectivity_decoder.h"
#include "player/codecs/mesh/connectivity_vertex.h"
#include "player/codecs/mesh/mesh_bit_reader.h"
#include "player/codecs/mesh/mesh_stream.h"
#include "player/codecs/mesh/run_decoder.h"
#include "player/codecs/mesh/value_decoder.h"
#include "player/format/decode_budget.h"

namespace plenar::qc {

namespace {

// A graph's memory is asked of the caller's charge, or, without one, of the budget in force
// on this thread (a load's, or a tool's around its decode), looked up once per stream as
// nothing in a read changes it; with neither it is not bounded here.
class GraphCharger {
 public:
  explicit GraphCharger(const GraphCharge& charge)
      : charge_(charge), budget_(charge ? nullptr : CBudgetInForce::Current()) {}

  bool operator()(uint64_t bytes) const {
    if (charge_) return charge_(bytes);
    return budget_ == nullptr || budget_->Admits(bytes);
  }

 private:
  const GraphCharge& charge_;
  platform::base::DecodeBudget* const budget_;
};

// What the commands of one face set promise, to bound the sections that follow.
struct FaceSetSize {
  int64_t real_vertices = 0;
  int64_t slots = 0;  // sum of valences: twice the edges, three times the triangles
};

[[gnu::always_inline]] inline int CommandFromSymbol(int32_t symbol, CPackedCommand* c) {
  if (symbol > 1) {
    c->type = CommandType::kAdd;
    c->valence = symbol / 2;
    // An odd symbol's run count follows in the command fields.
    c->run_count = symbol % 2 == 0 ? 1 : 0;
  } else if (symbol < 0) {
    RETURN_IF(symbol == std::numeric_limits<int32_t>::min(), kQcErr);
    c->type = CommandType::kAddDummy;
    c->valence = -symbol;
  } else {
    c->type = symbol == 0 ? CommandType::kSplit : CommandType::kMerge;
  }
  return kQcOk;
}

// The command symbols as value records, every one coded.
struct CommandSymbols {
  std::span<int32_t> symbols;

  int ReadRaw(CMeshBitReader&, uint64_t* coded) {
    *coded += symbols.size();
    return kQcOk;
  }

  template <typename Decode>
  int ForEachCoded(Decode decode) {
    for (int32_t& symbol : symbols) RETURN_IF_ERROR(decode(&symbol));
    return kQcOk;
  }
};

int ReadBody(std::span<const uint8_t> stream, std::vector<CTopologyRecord>* records, bool unpack,
             const GraphCharge& charge) {
  records->clear();
  CMeshBitReader reader;
  int version = 0, kind = 0, reserved = 0;
  RETURN_IF(!reader.Open(stream, &version, &kind, &reserved), kQcErr);
  const size_t face_sets = static_cast<size_t>(reader.ReadBits(16));
  std::vector<uint64_t> symbol_counts(face_sets);
  uint64_t total_symbols = 0;
  for (uint64_t& count : symbol_counts) {
    count = reader.ReadBits(32);
    total_symbols += count;
  }
  const int run_bits = static_cast<int>(reader.ReadBits(5));
  const int split_bits = static_cast<int>(reader.ReadBits(5));
  const int list_bits = static_cast<int>(reader.ReadBits(5));
  const int merge_bits = static_cast<int>(reader.ReadBits(5));
  // Every symbol costs at least one bit.
  RETURN_IF(reader.overrun() || total_symbols > reader.remaining_bits(), kQcErr);

  SlotArray<int32_t> symbols(total_symbols);
  CommandSymbols coded{symbols};
  RETURN_IF_ERROR(DecodeValuesInto(reader, coded));
  records->resize(face_sets);

  // Each command takes its fields as its symbol is turned into it, and is stored packed
  // or, when asked, expanded at once.
  std::vector<FaceSetSize> sizes(face_sets);
  const GraphCharger charge_graph(charge);
  const int32_t* symbol = symbols.data();
  int64_t total_vertices = 0;
  int64_t total_slots = 0;
  for (size_t s = 0; s < face_sets; ++s) {
    CTopologyRecord& record = (*records)[s];
    const size_t count = static_cast<size_t>(symbol_counts[s]);
    if (unpack) {
      record.unpacked.reserve(count);
    } else {
      record.commands.resize(count);
    }
    for (size_t k = 0; k < count; ++k) {
      // The fields are built in registers and stored once: a command filled in memory
      // piece by piece and then read back whole waited for its stores on every vertex.
      CPackedCommand c;
      RETURN_IF_ERROR(CommandFromSymbol(*symbol++, &c));
      if (c.type == CommandType::kAdd && c.run_count == 0) {
        c.run_count = static_cast<int32_t>(reader.ReadBits(run_bits));
        RETURN_IF(c.run_count < 1, kQcErr);
      } else if (c.type == CommandType::kSplit) {
        c.split_offset = static_cast<int32_t>(reader.ReadBits(split_bits));
      } else if (c.type == CommandType::kMerge) {
        c.merge_list = static_cast<int32_t>(reader.ReadBits(list_bits));
        c.merge_offset = static_cast<int32_t>(reader.ReadBits(merge_bits));
      }
      RETURN_IF(reader.overrun(), kQcErr);
      if (c.type == CommandType::kAdd || c.type == CommandType::kAddDummy) {
        const int64_t run = c.type == CommandType::kAdd ? c.run_count : 1;
        record.visit_target += run;
        if (c.type == CommandType::kAdd) sizes[s].real_vertices += run;
        sizes[s].slots += run * c.valence;
        total_vertices += run;
        total_slots += run * c.valence;
        RETURN_IF(total_vertices > kMaxGraphVertices || total_slots > kMaxGraphSlots, kQcErr);
        RETURN_IF(!charge_graph(static_cast<uint64_t>(run) * kGraphBytesPerVertex +
                                static_cast<uint64_t>(run * c.valence) * kGraphBytesPerSlot),
                  kQcErrOutOfMemory);
      }
      if (!unpack) {
        record.commands[k] = c;
        continue;
      }
      const int32_t copies = c.type == CommandType::kAdd ? c.run_count : 1;
      for (int32_t r = 0; r < copies; ++r) {
        CTopologyCommand& command = record.unpacked.emplace_back();
        command.type = c.type;
        command.valence = c.valence;
        command.split_offset = c.split_offset;
        command.merge_list = c.merge_list;
        command.merge_offset = c.merge_offset;
      }
    }
  }
  symbols = SlotArray<int32_t>();

  for (size_t s = 0; s < face_sets; ++s) {
    CTopologyRecord& record = (*records)[s];
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    RETURN_IF_ERROR(ReadFlagRuns(reader, static_cast<size_t>(sizes[s].slots / 3), &first));
    size_t not_three = 0;
    for (uint8_t f : first) not_three += f;
    RETURN_IF_ERROR(ReadFlagRuns(reader, not_three, &second));
    RETURN_IF(second.size() != not_three, kQcErr);
    record.triangle_edge_counts.resize(first.size());
    size_t next = 0;
    for (size_t t = 0; t < first.size(); ++t) {
      record.triangle_edge_counts[t] = first[t] == 0 ? 3 : (second[next++] == 1 ? 1 : 2);
    }
  }
  for (size_t s = 0; s < face_sets; ++s) {
    RETURN_IF_ERROR(ReadFlagRuns(reader, static_cast<size_t>(sizes[s].slots),
                                 &(*records)[s].explicit_edge_flags));
  }
  for (size_t s = 0; s < face_sets; ++s) {
    std::vector<int32_t>& pairs = (*records)[s].duplicate_pairs;
    const uint64_t count = reader.ReadBits(32);
    RETURN_IF(reader.overrun() || count % 2 != 0 ||
                  count > 2 * static_cast<uint64_t>(sizes[s].real_vertices),
              kQcErr);
    if (count == 0) continue;
    const int width = static_cast<int>(reader.ReadBits(5));
    RETURN_IF(count * static_cast<uint64_t>(width) > reader.remaining_bits(), kQcErr);
    pairs.resize(count);
    for (int32_t& v : pairs) v = static_cast<int32_t>(reader.ReadBits(width));
  }
  RETURN_IF(reader.overrun(), kQcErr);
  return kQcOk;
}

}  // namespace

int ReadTopologyStream(std::span<const uint8_t> stream, std::vector<CTopologyRecord>* records,
                       bool unpack, const GraphCharge& charge) {
  return internal::GuardAllocation([&] { return ReadBody(stream, records, unpack, charge); });
}

}  // namespace plenar::qc
