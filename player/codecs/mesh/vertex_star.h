// The manifold stage of the topology encoder. Every vertex gets a star row: per
// incident triangle the pair (next vertex, following vertex) as seen from the vertex
// and the vertex's corner id in it. A vertex whose triangles do not form a single fan
// (non-manifold) is split into copies, one per fan, until every row is a closed fan
// (interior vertex) or an open fan (boundary vertex).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace plenar::qc {

inline constexpr uint8_t kStarClosed = 1;
inline constexpr uint8_t kStarOpen = 2;
inline constexpr uint8_t kStarNonManifold = 255;

struct CVertexStar {
  int32_t source_id = 0;  // the input vertex this row stands for
  uint8_t recheck = 1;    // 1 while the row must be classified again
  uint8_t kind = kStarClosed;
  std::vector<int32_t> pairs;    // (next, following) per triangle; vertices are row indices
  std::vector<int32_t> corners;  // the vertex's corner id per triangle

  int32_t triangle_count() const { return static_cast<int32_t>(corners.size()); }
};

// Rows indexed by vertex; copies split off a vertex are added at the end.
struct CVertexStarTable {
  std::vector<CVertexStar> rows;

  // Appends an empty row (growing the table by 500 rows at a time) and returns its index.
  int32_t AddVertexStar();
};

// The largest vertex index of the triangles, or -1 when there are none.
int32_t MaxVertexIndex(std::span<const int32_t> vertex_triangles);

// Builds the star table of the triangles (three vertex indices each) and splits
// non-manifold vertices, keeping the triangles of one polygon (polygon_numbers, one per
// triangle) together where possible. Returns 0; kQcErrInvalidGeometry for a negative
// vertex index, a degenerate triangle or a table past the codec's limits; kQcErr when a
// vertex cannot be split into fans; kQcErrOutOfMemory.
int SplitNonManifoldVertices(std::span<const int32_t> vertex_triangles,
                             std::span<const int32_t> polygon_numbers, CVertexStarTable* table);

// The number of boundary loops: walks that start at the first unwalked open row and
// step to the second vertex of the row's last pair until they return to their start.
// 0 when a walk meets a row it has passed before other than its start or a row that is
// not open. loop_lengths, when given, receives the length of each loop.
int64_t CountBoundaryLoops(const CVertexStarTable& table,
                           std::vector<int32_t>* loop_lengths = nullptr);

}  // namespace plenar::qc
