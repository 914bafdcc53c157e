// Writes the topology stream (kind 2) of all face sets. Layout after the container
// header, widths in bits:
//
//    1  face-set count C                                16
//    2  symbols per face set                            32 each
//    3  WRUN: BitsFor(largest packed Add run + 1)       5
//    4  WSPLIT: BitsFor(largest split offset + 1)       5
//    5  WMI: BitsFor(largest merge list index + 1)      5
//    6  WMO: BitsFor(largest merge offset + 1)          5
//    7  one value-coder section (coverage 100) over the command symbols of all face
//       sets: Add of valence v with run < 5: run copies of 2v; with run >= 5: 2v + 1
//       (other packings below); AddDummy: -v; Split: 0; Merge: 1
//    8  per face set, per command: the run of each 2v + 1 Add (WRUN), each Split's
//       offset (WSPLIT), each Merge's list index (WMI) and offset (WMO)
//    9  per face set two flag-run sections: per triangle 1 when its edge count is 1 or
//       2; then per such triangle 1 when the count is 1
//   10  per face set a flag-run section of the explicit edge flags
//   11  per face set the duplicate pairs: value count (32); when above 0, width W =
//       BitsFor(max(largest value, 1) + 1) (5) and the values (W bits each)
//
// Each of rows 8 to 11 covers every face set before the next row begins.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "player/codecs/mesh/mesh_byte_buffer.h"
#include "player/codecs/mesh/topology_record.h"

namespace plenar::qc {

// Payload bits per row group, for statistics.
struct TopologyStreamStats {
  uint64_t header_bits = 0;     // rows 1 to 6
  uint64_t symbol_bits = 0;     // row 7
  uint64_t field_bits = 0;      // row 8
  uint64_t count_bits = 0;      // row 9
  uint64_t flag_bits = 0;       // row 10
  uint64_t duplicate_bits = 0;  // row 11
  uint64_t total_bytes = 0;     // whole stream, header included
};

// How row 7 sends runs of equal Adds. kFiveOrMore: a run of 5 or more is one symbol
// 2v + 1 and its run field, a shorter run one symbol 2v per Add. kFewestBits: the
// shortest run worth packing and the longest piece worth keeping whole are chosen so that
// rows 7 and 8 take the fewest bits (the reader takes any run field of 1 or more).
enum class TopologyPacking { kFiveOrMore, kFewestBits };

// Writes the records into a new stream. Returns 0; kQcErrInvalidParameter for more
// than 65535 face sets or a command that the stream cannot carry; kQcErr for an edge
// count outside 1..3; kQcErrOutOfMemory.
int WriteTopologyStream(std::span<const CTopologyRecord> records,
                        std::unique_ptr<CMeshByteBuffer>* stream,
                        TopologyStreamStats* stats = nullptr,
                        TopologyPacking packing = TopologyPacking::kFiveOrMore);

}  // namespace plenar::qc
