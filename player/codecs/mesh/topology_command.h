// The commands of the connectivity coder and their packed form. The traversal records
// for every vertex it reaches only the vertex's valence (Add, or AddDummy for a dummy
// vertex); where the growing region's boundary touches itself it records a Split, and
// where it touches another boundary a Merge, each with an offset that locates the
// vertex reached.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace plenar::qc {

enum class CommandType : uint8_t { kAdd = 1, kAddDummy = 2, kSplit = 3, kMerge = 4 };

struct CTopologyCommand {
  CommandType type = CommandType::kAdd;
  int32_t valence = 0;       // Add, AddDummy
  int32_t split_offset = 0;  // Split
  int32_t merge_list = 0;    // Merge: index of the other active list in the chain
  int32_t merge_offset = 0;  // Merge
};

// Consecutive Adds of equal valence become one entry with a run count; every other
// command is an entry with run count 1.
struct CPackedCommand {
  CommandType type = CommandType::kAdd;
  int32_t run_count = 1;
  int32_t valence = 0;
  int32_t split_offset = 0;
  int32_t merge_list = 0;
  int32_t merge_offset = 0;
};

// Packs a command list. Returns 0 or kQcErrOutOfMemory.
int PackCommands(std::span<const CTopologyCommand> commands, std::vector<CPackedCommand>* packed);

// Expands every packed Add into run count Adds. Returns 0, kQcErr for a run count below
// 1, or kQcErrOutOfMemory.
int UnpackCommands(std::span<const CPackedCommand> packed, std::vector<CTopologyCommand>* commands);

}  // namespace plenar::qc
