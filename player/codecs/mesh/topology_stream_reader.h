// Reads the topology stream (kind 2); the layout is described in
// topology_stream_writer.h.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "player/codecs/mesh/topology_record.h"

namespace plenar::qc {

// Reads the stream into one record per face set (commands as packed entries, the visit
// target recomputed as the number of vertex records). Returns 0; kQcErr for a missing
// header or a corrupt stream, including one whose graphs would pass the decoder's
// limits; kQcErrOutOfMemory. With unpack, each record's commands come expanded
// (unpacked, as UnpackCommands gives them) and its packed list stays empty.
//
// A few bits of a run stand for millions of vertices, so the memory a stream makes the
// decoder build is asked of charge, when given, before it is made: a run's records and
// its vertices' share of the graph (kGraphBytesPerVertex, kGraphBytesPerSlot). A refused
// charge fails the stream with kQcErrOutOfMemory.
using GraphCharge = std::function<bool(uint64_t bytes)>;
inline constexpr uint64_t kGraphBytesPerVertex = 64;
inline constexpr uint64_t kGraphBytesPerSlot = 48;
int ReadTopologyStream(std::span<const uint8_t> stream, std::vector<CTopologyRecord>* records,
                       bool unpack = false, const GraphCharge& charge = {});

}  // namespace plenar::qc
