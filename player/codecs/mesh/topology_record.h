// What the topology stream stores for one face set.
#pragma once

#include <cstdint>
#include <vector>

#include "player/codecs/mesh/topology_command.h"

namespace plenar::qc {

struct CTopologyRecord {
  std::vector<CPackedCommand> commands;
  // Decoder, when asked to unpack (ReadTopologyStream): the commands with every run
  // expanded, in place of the packed ones.
  std::vector<CTopologyCommand> unpacked;
  // Encoder: the vertices the coder must visit (not written). Decoder: the number of
  // vertex records, one per Add and AddDummy.
  int64_t visit_target = 0;
  // Per triangle in emission order: its number of polygon edges (1, 2 or 3).
  std::vector<uint8_t> triangle_edge_counts;
  // The edge flags that the deduction could not settle, in the order it asked.
  std::vector<uint8_t> explicit_edge_flags;
  // (duplicate coded index, first-copy coded index) pairs.
  std::vector<int32_t> duplicate_pairs;
};

}  // namespace plenar::qc
