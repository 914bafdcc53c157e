#include "player/codecs/mesh/topology_command.h"

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

int PackCommands(std::span<const CTopologyCommand> commands, std::vector<CPackedCommand>* packed) {
  return internal::GuardAllocation([&] {
    packed->clear();
    for (const CTopologyCommand& c : commands) {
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
    for (const CPackedCommand& p : packed) {
      QC_RETURN_IF(p.run_count < 1, kQcErr);
      const CTopologyCommand command{p.type, p.valence, p.split_offset, p.merge_list,
                                     p.merge_offset};
      const int32_t copies = p.type == CommandType::kAdd ? p.run_count : 1;
      commands->insert(commands->end(), static_cast<size_t>(copies), command);
    }
    return kQcOk;
  });
}

}  // namespace plenar::qc
