/*
 * Reads one vertex-animation chunk into a VertexChunk and turns its packed floats into one
 * position array per frame. ReadVertexChunk must run first, since DecodeVertexFrames relies on its
 * non-negative counts and on tables of the claimed length. Decoding checks the claimed sizes
 * before it inflates anything. It then slices whole frames out of the samples, or maps each output
 * vertex to a source vertex and regroups per-coordinate samples by frame. NearestSourceVertices
 * supplies that map when the chunk has no index table.
 */
#include "player/codecs/keyframe/vertex_track_decoder.h"

#include <algorithm>
#include <cstdint>

#include "player/codecs/inflate/inflater.h"
#include "player/codecs/keyframe/animation_format.h"
#include "player/codecs/keyframe/sampled_keys.h"
#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"

namespace plenar {
namespace {

// Refusing negative values here lets callers cast a count to size_t without it wrapping to a huge
// number.
bool ReadCount(CChunkStream& stream, int32_t* value) {
  return stream.ReadInt(value) && *value >= 0;
}

bool ReadInts(CChunkStream& stream, int32_t count, std::vector<int32_t>* values) {
  return stream.ReadIntVector(size_t(count), values);
}

bool ReadPacked(CChunkStream& stream, std::vector<uint8_t>* packed) {
  int32_t size = 0;
  if (!ReadCount(stream, &size) || size_t(size) > stream.Remaining()) return false;
  return stream.ReadByteVector(size_t(size), packed);
}

// Whether frames arrays of `positions` positions, and the array that holds them, stay
// within the bound; an empty frame still costs its entry.
bool FitsArrays(uint64_t frames, uint64_t positions) {
  // Dividing the bound avoids a product that could overflow, and the per-frame vector entry keeps
  // the divisor above zero when positions is 0.
  return frames <=
         kMaxAnimationArrayBytes / (positions * 3 * sizeof(float) + sizeof(std::vector<float>));
}

// The bytes of frames arrays of positions each; charged to the load's budget.
uint64_t FramesBytes(uint64_t frames, uint64_t positions) {
  // Callers run FitsArrays on the same arguments first, so this product cannot overflow.
  return frames * (positions * 3 * sizeof(float) + sizeof(std::vector<float>));
}

// Frames count at least one packed value each, even without vertices: a count with no
// packed bytes behind it cannot make millions of empty frames.
bool PackedCanHold(const VertexChunk& chunk, uint64_t frames, uint64_t positions) {
  // With no positions a frame still needs one float, so 100 empty frames need packed data able to
  // inflate to 400 bytes.
  return frames * std::max<uint64_t>(positions * 3, 1) * sizeof(float) <=
         MaxInflatedBytes(chunk.packed.size());
}

}  // namespace

bool ReadVertexChunk(CChunkStream& stream, uint32_t codec, VertexChunk* chunk) {
  *chunk = VertexChunk{};
  chunk->codec = codec;
  if (codec != kTagVSUC && codec != kTagVSUN && codec != kTagVSWV && codec != kTagVSWO &&
      codec != kTagVSCK) {
    return false;
  }
  stream.ReadString(&chunk->name);
  // A name that failed to read shows only in the stream's status here, so it is checked before the
  // counts are taken from the stream.
  if (stream.status() != StreamStatus::kOk) return false;
  if (!ReadCount(stream, &chunk->vertex_count) || !ReadCount(stream, &chunk->frame_count)) {
    return false;
  }
  if (codec == kTagVSUC && !ReadInts(stream, chunk->vertex_count, &chunk->indices)) return false;
  if (codec == kTagVSWO) {
    int32_t stored = 0;
    if (!ReadCount(stream, &stored) || !ReadInts(stream, stored, &chunk->stored_frames)) {
      return false;
    }
  }
  return ReadPacked(stream, &chunk->packed);
}

bool NearestSourceVertices(std::span<const float> mesh_positions, std::span<const float> source_x0,
                           std::span<const float> source_y0, std::span<const float> source_z0,
                           std::vector<int32_t>* nearest) {
  const size_t sources = std::min({source_x0.size(), source_y0.size(), source_z0.size()});
  nearest->assign(mesh_positions.size() / 3, -1);
  if (sources == 0) return true;
  // Sources by x, then by index.
  std::vector<int32_t> by_x(sources);
  for (size_t v = 0; v < sources; ++v) by_x[v] = static_cast<int32_t>(v);
  std::stable_sort(by_x.begin(), by_x.end(),
                   [&](int32_t a, int32_t b) { return source_x0[a] < source_x0[b]; });
  uint64_t work = 0;
  for (size_t j = 0; j < nearest->size(); ++j) {
    const double x = mesh_positions[3 * j], y = mesh_positions[3 * j + 1],
                 z = mesh_positions[3 * j + 2];
    double best = 0.0;
    int32_t best_index = -1;
    // Distances are compared as (distance, index): the first of the nearest wins. Along x
    // alone a source is never farther than in space, so once dx² passes the best distance
    // no source further out on that side can win or tie.
    auto visit = [&](int32_t v, double dx) {
      const double dy = source_y0[v] - y, dz = source_z0[v] - z;
      const double distance = dx * dx + dy * dy + dz * dz;
      // The sweep goes by x, not by index, so ties need the index test: with sources at x = 0 and
      // 2 and a vertex at 1, source 1 is visited first, then source 0 at the same distance
      // replaces it.
      if (best_index < 0 || distance < best || (distance == best && v < best_index)) {
        best = distance;
        best_index = v;
      }
    };
    // Sources from middle on have x at or above the vertex's; those before it lie below. The two
    // loops walk away from that split.
    const size_t middle =
        std::lower_bound(by_x.begin(), by_x.end(), x,
                         [&](int32_t v, double value) { return source_x0[v] < value; }) -
        by_x.begin();
    for (size_t i = middle; i < sources; ++i) {
      const double dx = source_x0[by_x[i]] - x;
      // Only a strictly larger dx² ends the sweep, because an equal one may still be a tie with a
      // lower index.
      if (best_index >= 0 && dx * dx > best) break;
      visit(by_x[i], dx);
      ++work;
    }
    for (size_t i = middle; i-- > 0;) {
      const double dx = source_x0[by_x[i]] - x;
      if (best_index >= 0 && dx * dx > best) break;
      visit(by_x[i], dx);
      ++work;
    }
    // The work adds up over all mesh vertices and is tested after each, so it can pass the bound
    // by at most one vertex's sweep.
    if (work > kMaxNearestWork) {
      nearest->clear();
      return false;
    }
    (*nearest)[j] = best_index;
  }
  return true;
}

bool DecodeVertexFrames(const VertexChunk& chunk, std::span<const float> mesh_positions,
                        VertexFrames* out, platform::base::DecodeBudget* budget) {
  *out = VertexFrames{};
  const int32_t mesh_vertices = static_cast<int32_t>(mesh_positions.size() / 3);
  const int32_t n = chunk.vertex_count;
  std::vector<float> samples;

  // 3 * n is passed on as an int32_t below, so n may be at most 715827882.
  if (uint64_t(n) * 3 > uint64_t(INT32_MAX)) return false;
  if (chunk.codec == kTagVSCK) {
    if (!FitsArrays(chunk.frame_count, n) || !PackedCanHold(chunk, chunk.frame_count, n) ||
        !InflateSampleArrays(chunk.packed, chunk.frame_count, 3 * n, &samples, nullptr, budget) ||
        (budget && !budget->Admits(FramesBytes(chunk.frame_count, n)))) {
      return false;
    }
    out->vertex_count = n;
    out->frame_count = chunk.frame_count;
    out->frames.resize(chunk.frame_count);
    for (int32_t f = 0; f < chunk.frame_count; ++f) {
      // Samples already lie frame by frame: with n = 3, frame 1 is values 9 to 17.
      const auto first = samples.begin() + size_t(f) * 3 * n;
      out->frames[f].assign(first, first + size_t(3) * n);
    }
    return true;
  }

  const bool optimised = chunk.codec == kTagVSWO;
  // Values per coordinate array: the stored frames of "VSWO", else every frame.
  const int32_t per_array =
      optimised ? static_cast<int32_t>(chunk.stored_frames.size()) : chunk.frame_count;
  const bool own_paths = chunk.codec == kTagVSWV || optimised;
  const int32_t vertices = own_paths ? std::min(n, mesh_vertices) : mesh_vertices;
  // Both sizes are checked because the samples follow n while the output follows vertices, and
  // either can be the larger.
  if (!FitsArrays(per_array, n) || !FitsArrays(per_array, vertices) ||
      !PackedCanHold(chunk, per_array, n) ||
      !InflateSampleArrays(chunk.packed, 3 * n, per_array, &samples, nullptr, budget) ||
      (budget && !budget->Admits(FramesBytes(per_array, vertices)))) {
    return false;
  }
  auto sample = [&](int32_t v, int c, int32_t f) {
    // Each coordinate has its own run of per_array values: with 4 per run, vertex 1's z in frame 3
    // is (1 * 3 + 2) * 4 + 3 = 23.
    return samples[(size_t(v) * 3 + c) * per_array + f];
  };

  std::vector<int32_t> source(vertices);
  if (own_paths) {
    for (int32_t j = 0; j < vertices; ++j) source[j] = j;
  } else if (chunk.codec == kTagVSUC) {
    // The whole table is checked, even entries past the mesh's vertices, before out receives
    // anything.
    for (int32_t index : chunk.indices) {
      if (index < 0 || index >= n) return false;
    }
    for (int32_t j = 0; j < vertices; ++j) source[j] = j < n ? chunk.indices[j] : -1;
  } else if (per_array > 0) {
    // Frame 0 exists only when per_array is above 0; without frames the map is never read.
    std::vector<float> x0(n), y0(n), z0(n);
    for (int32_t v = 0; v < n; ++v) {
      x0[v] = sample(v, 0, 0);
      y0[v] = sample(v, 1, 0);
      z0[v] = sample(v, 2, 0);
    }
    if (!NearestSourceVertices(mesh_positions, x0, y0, z0, &source)) return false;
  }

  out->vertex_count = vertices;
  // For "VSWO" this is the track's length, not the number of arrays: 2 stored frames of a 10-frame
  // track give 10 here and 2 arrays.
  out->frame_count = chunk.frame_count;
  if (optimised) out->stored_frames = chunk.stored_frames;
  out->frames.resize(per_array);
  for (int32_t f = 0; f < per_array; ++f) {
    std::vector<float>& frame = out->frames[f];
    frame.resize(size_t(3) * vertices);
    for (int32_t j = 0; j < vertices; ++j) {
      for (int c = 0; c < 3; ++c) {
        // A source of -1 repeats the mesh's own position in each frame.
        frame[3 * size_t(j) + c] =
            source[j] >= 0 ? sample(source[j], c, f) : mesh_positions[3 * size_t(j) + c];
      }
    }
  }
  return true;
}

}  // namespace plenar
