// The vertex-animation chunks of the five vertex codecs, and the per-frame position arrays
// they decode to. Attaching the arrays to a mesh object as its track belongs to the scene
// and animation layers; this side knows only the mesh's own vertex positions.
//
//   "VSUC":  string name, i32 source vertices V, i32 frames F, V x i32 index (the source
//            vertex of each mesh vertex), i32 packed size S, S packed bytes
//   "VSUN":  name, V, F, S, packed (the index is found by nearest frame-0 position)
//   "VSWV":  name, i32 vertices N, F, S, packed
//   "VSWO":  name, N, i32 frames T, i32 stored frames K, K x i32 frame numbers, S, packed
//   "VSCK":  name, N, F, S, packed
//
// The packed data inflate to floats: "VSUC", "VSUN", "VSWV": for each (source) vertex, F x
// values, then F y, then F z; "VSWO" the same with K values each; "VSCK": for each frame,
// N positions of x, y, z.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::base {
class DecodeBudget;
}  // namespace platform::base

namespace plenar {

class CChunkStream;

struct VertexChunk {
  uint32_t codec = 0;
  std::string name;
  int32_t vertex_count = 0;            // V or N
  int32_t frame_count = 0;             // F, or T for "VSWO"
  std::vector<int32_t> indices;        // "VSUC"
  std::vector<int32_t> stored_frames;  // "VSWO"
  std::vector<uint8_t> packed;
};

// Reads a chunk of the codec (one of the five vertex codec tags). False when a field cannot
// be read, the codec is not one of them, or a count is negative or passes what remains of
// the chunk.
bool ReadVertexChunk(CChunkStream& stream, uint32_t codec, VertexChunk* chunk);

// What a vertex chunk decodes to: frame arrays of vertex_count positions (x, y, z each).
struct VertexFrames {
  int32_t vertex_count = 0;
  int32_t frame_count = 0;
  // With a stored-frame table ("VSWO") there is one array per listed frame, in table order;
  // otherwise one per frame.
  std::vector<int32_t> stored_frames;
  std::vector<std::vector<float>> frames;
};

// Decodes the chunk's positions for a mesh whose own vertex positions are mesh_positions
// (x, y, z per vertex). "VSUC" and "VSUN" give every mesh vertex the path of its source
// vertex (a mesh vertex past the index table keeps its own position); "VSWV" and "VSWO"
// give the first min(N, mesh vertices) vertices their own paths; "VSCK" keeps its N
// positions whatever the mesh. Values the packed data do not hold are 0. False, with
// nothing decoded, when the arrays would pass kMaxAnimationArrayBytes, a "VSUC" index
// lies outside the source vertices, the "VSUN" search passes its work bound, or budget
// (the load's, when given) refuses the samples' or the frames' bytes.
bool DecodeVertexFrames(const VertexChunk& chunk, std::span<const float> mesh_positions,
                        VertexFrames* frames, platform::base::DecodeBudget* budget);

// For each mesh vertex, the source vertex whose frame-0 position is nearest (Euclidean),
// the first of the nearest when several are (-1 without sources). source_x0, source_y0,
// source_z0: the frame-0 coordinates of the source vertices. The search sweeps outwards
// from the vertex along x and stops where x alone is farther than the best so far. False
// when the comparisons pass kMaxNearestWork: data that defeat the sweep (every source at
// one x) would otherwise cost mesh vertices x source vertices.
inline constexpr uint64_t kMaxNearestWork = uint64_t{1} << 30;
bool NearestSourceVertices(std::span<const float> mesh_positions, std::span<const float> source_x0,
                           std::span<const float> source_y0, std::span<const float> source_z0,
                           std::vector<int32_t>* nearest);

}  // namespace plenar
