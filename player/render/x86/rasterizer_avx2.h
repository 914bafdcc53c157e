// The geometry stage and the triangle classification eight at a time, for processors with
// AVX2. The same packed blocks as the SSE2 variant, taken two at a time, and the same
// operations in the same order on eight lanes instead of four: no fused multiply-add, the
// same reciprocal estimate and Newton step, the same rounding. Its vertices, faces and
// pictures are the SSE2 variant's bit for bit.
//
// Only the functions that use the wide registers are built for AVX2 (by attribute, not by
// file flags), so that nothing else in the program depends on it; they must only run
// where QueryCpuFeatures reports AVX2, which the render system's switch guarantees.
#pragma once

#if defined(__SSE2__)

#include "player/render/triangle_rasterizer.h"
#include "player/render/x86/rasterizer_sse.h"

namespace plenar {

class CRasterizerAvx2 : public CRasterizerSse2 {
 public:
  CRasterizerAvx2();
  // The SSE2 variant's face test, the whole blocks of a batch group eight faces (two face
  // blocks) at a time, tested and emitted in one pass. Always false.
  bool CullGroup(CPackedGroup& packed, float ex, float ey, float ez) override;

 protected:
  // Eight vertices (two vertex blocks) at a time for the common vertex (position, colours
  // and at most one coordinate pair, without light map or reflection); other vertex
  // layouts take the SSE variants' path.
  int TransformVertices(size_t index, CPrimitiveGroup& group, const CMatrix4x4& m) override;
};

// ClassifyTriangles4 of eight triangles (corners[3k] .. corners[3k + 2], k < 8) at once:
// the same answer, lane by lane, as two calls on the first and the last four.
struct COctCoverage {
  unsigned empty = 0;
  unsigned single = 0;
  int column[8] = {};
};
COctCoverage ClassifyTriangles8(const float* const corners[24], int width, int height);

// The triangles of the eight that ClassifyTriangles8 may find other than empty: it finds
// the rest empty at its first test (no pixel centre between their corners, or no area),
// which this repeats at a fraction of its cost. Writes first + k of each such triangle k,
// in order, to kept[0], kept[1], ... (all eight places may be written) and returns how
// many. Each lane's answer of ClassifyTriangles8 depends on that lane alone, so the kept
// triangles may be classified in groups of any others.
int KeepTriangles8(const float* const corners[24], int first, int kept[8]);

// The corners of triangles kept by the first test, one array a coordinate so that eight
// of them load as lanes: place i holds triangle[i], corners (x[c][i], y[c][i]), c < 3.
struct CKeptCorners {
  float* x[3];
  float* y[3];
  int* triangle;
};
// KeepTriangles8's first test, which also writes the kept triangles' corners as it found
// them: place at + i of `kept` gets the i-th kept one (all eight places from `at` may be
// written). Returns how many.
int KeepCorners8(const float* const corners[24], int first, const CKeptCorners& kept, int at);
// KeepCorners8 of the whole groups of eight of an indexed batch from triangle `first` on
// (`words` floats a vertex), their corners read through the indices, every one of which
// must be inside the batch: the kept ones from place `at` on. Returns how many; the
// triangles past the last whole group are left to the caller.
int KeepIndexedWhole8(const float* vertices, const uint16_t* indices, int words, int first,
                      int triangle_count, const CKeptCorners& kept, int at);
// Whether each of `count` indices is below vertex_count.
bool IndicesInside(const uint16_t* indices, size_t count, int vertex_count);
// ClassifyTriangles8 of places at .. at + 7 of `kept`, those from `count` on found empty
// (their room must be there, whatever it holds).
COctCoverage ClassifyKept8(const CKeptCorners& kept, int at, int count, int width, int height);

// The corners of triangles first .. first + 7 of an indexed batch (`words` floats a
// vertex): corners[3k + c] = vertices + indices[3 (first + k) + c] x words. Only when all
// eight triangles are in the batch and every index is below vertex_count; false (nothing
// written) otherwise.
bool GatherEightWhole(const float* vertices, const uint16_t* indices, int words, int vertex_count,
                      int triangle_count, int first, const float* corners[24]);

}  // namespace plenar

#endif  // __SSE2__
