// Writers of the vertex-animation chunk bodies of the five vertex codecs, from the
// positions of every vertex at every frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"

namespace plenar::tools {

struct VertexTrack {
  uint32_t codec = 0;  // kTagVSUC, kTagVSUN, kTagVSWV, kTagVSWO or kTagVSCK
  std::string name;    // the mesh object it animates
  // positions[f][3 * v + c]: coordinate c of (source) vertex v at frame f. "VSWO" holds
  // only its stored frames, in table order.
  std::vector<std::vector<float>> positions;
  int32_t vertex_count = 0;            // V or N
  int32_t frame_count = 0;             // F, or T for "VSWO"
  std::vector<int32_t> indices;        // "VSUC": source vertex of each mesh vertex
  std::vector<int32_t> stored_frames;  // "VSWO"
  int level = 6;
};
void WriteVertexTrack(CChunkStream& out, const VertexTrack& track);

}  // namespace plenar::tools
