// Round trip of a face set's connectivity through the topology coder, with the check
// that the decoded polygons are the input's under the encoder's remap tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/codecs/mesh/face_set.h"
#include "player/codecs/mesh/topology_encoder.h"
#include "player/codecs/mesh/topology_stream_writer.h"

namespace plenar::tools {

struct TopologyRoundTrip {
  int result = 0;           // codec result of the first step that failed, 0 when all ran
  std::string failed_step;  // which step failed
  std::string difference;   // the first difference found, empty when the round trip is exact
  int64_t vertices = 0;     // input vertices used by polygons
  int64_t triangles = 0;
  int64_t polygons = 0;
  int64_t coded_vertices = 0;  // real vertices in coding order (split copies included)
  qc::TopologyCommandCounts commands;
  qc::TopologyStreamStats stream;
  std::vector<uint8_t> stream_bytes;

  bool exact() const { return result == 0 && difference.empty(); }
};

// Converts, encodes, decodes and compares. The returned record says how far it got.
TopologyRoundTrip RoundTripTopology(const qc::CMeshCodecFaceSet& face_set);

}  // namespace plenar::tools
