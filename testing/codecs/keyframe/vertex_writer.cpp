/*
 * Writes a vertex track as its name and counts, then the index or frame table of the codecs that
 * have one, then one packed member with all positions. The codec tag alone decides which table is
 * written and how the floats are ordered.
 */
#include "testing/codecs/keyframe/vertex_writer.h"

#include "player/codecs/keyframe/animation_format.h"
#include "testing/codecs/keyframe/packed_member.h"

namespace plenar::tools {

void WriteVertexTrack(CChunkStream& out, const VertexTrack& track) {
  out.WriteString(track.name);
  out.WriteInt(track.vertex_count);
  out.WriteInt(track.frame_count);
  if (track.codec == kTagVSUC) out.WriteIntArray(track.indices.data(), track.indices.size());
  if (track.codec == kTagVSWO) {
    out.WriteInt(static_cast<int32_t>(track.stored_frames.size()));
    out.WriteIntArray(track.stored_frames.data(), track.stored_frames.size());
  }
  std::vector<float> values;
  const size_t frames = track.positions.size();
  const size_t vertices = size_t(track.vertex_count);
  if (track.codec == kTagVSCK) {
    for (const auto& frame : track.positions)
      values.insert(values.end(), frame.begin(), frame.end());
  } else {
    // Per vertex: every frame's x, then y, then z.
    for (size_t v = 0; v < vertices; ++v) {
      // With one vertex and two frames the order is x0 x1 y0 y1 z0 z1, which keeps each
      // coordinate's values over time together. Every frame must hold at least 3 * vertex_count
      // floats, since nothing here checks the index.
      for (int c = 0; c < 3; ++c) {
        for (size_t f = 0; f < frames; ++f) values.push_back(track.positions[f][3 * v + c]);
      }
    }
  }
  const auto packed = PackFloats(values, track.level);
  out.WriteInt(static_cast<int32_t>(packed.size()));
  out.WriteBytes(packed.data(), packed.size());
}

}  // namespace plenar::tools
