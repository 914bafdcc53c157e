// Reads the topology stream (kind 2); the layout is described in
// topology_stream_writer.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/topology_record.h"

namespace plenar::qc {

// Reads the stream into one record per face set (commands as packed entries, the visit
// target recomputed as the number of vertex records). Returns 0; kQcErr for a missing
// header or a corrupt stream, including one whose graphs would pass the decoder's
// limits; kQcErrOutOfMemory. With unpack, each record's commands come expanded
// (unpacked, as UnpackCommands gives them) and its packed list stays empty.
int ReadTopologyStream(std::span<const uint8_t> stream, std::vector<CTopologyRecord>* records,
                       bool unpack = false);

}  // namespace plenar::qc
