/*
 * Run-length codes a command list and expands it again, keeping the order of the commands in both
 * directions.
 */
#include "player/codecs/mesh/topology_command.h"

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

int PackCommands(std::span<const CTopologyCommand> commands, std::vector<CPackedCommand>* packed) {
  return internal::GuardAllocation([&] {
    packed->clear();
    for (const CTopologyCommand& c : commands) {
      // Only the last entry is compared, so order is kept: Adds of valence 6, 6, 5, 6 pack to runs
      // of 2, 1 and 1.
      if (c.type == CommandType::kAdd && !packed->empty() &&
          packed->back().type == CommandType::kAdd && packed->back().valence == c.valence) {
        ++packed->back().run_count;
        continue;
      }
      packed->push_back({c.type, 1, c.valence, c.split_offset, c.merge_list, c.merge_offset});
    }
    return kQcOk;
  });
}

int UnpackCommands(std::span<const CPackedCommand> packed,
                   std::vector<CTopologyCommand>* commands) {
  return internal::GuardAllocation([&] {
    commands->clear();
    // One allocation for the whole list: most entries are single commands, and growing
    // the vector entry by entry cost more than the expansion itself.
    uint64_t total = 0;
    // Every count is checked before any command is written, and the sum is 64-bit because several
    // large runs could overflow 32 bits.
    for (const CPackedCommand& p : packed) {
      RETURN_IF(p.run_count < 1, kQcErr);
      total += p.type == CommandType::kAdd ? static_cast<uint64_t>(p.run_count) : 1;
    }
    commands->resize(static_cast<size_t>(total));
    CTopologyCommand* out = commands->data();
    for (const CPackedCommand& p : packed) {
      const CTopologyCommand command{p.type, p.valence, p.split_offset, p.merge_list,
                                     p.merge_offset};
      // Must follow the same rule as the total above, where other types count once whatever their
      // run count, so that the writes end exactly at the resized length.
      const int32_t copies = p.type == CommandType::kAdd ? p.run_count : 1;
      for (int32_t k = 0; k < copies; ++k) *out++ = command;
    }
    return kQcOk;
  });
}

}  // namespace plenar::qc
