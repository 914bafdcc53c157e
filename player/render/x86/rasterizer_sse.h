// The geometry stage four faces or four vertices at a time. Each primitive group is
// packed once into 32-byte aligned structure-of-arrays blocks; faces are tested on 16-bit
// normals, all four vertices of a block are transformed when any of them is used, and
// 1/w and the light map's reciprocal come from the processor's estimate with one Newton
// step. Everything else (positions, depth, coordinate pairs, clipping, emission) is the
// plain variant's arithmetic in the same order, so the two differ only in those points.
//
// Compiled for x86-64 only; the SSE2 variant differs in its face test's integer
// conversion alone and gives the same results.
#pragma once

#if defined(__SSE2__)

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "player/render/rasterizer_plain.h"

namespace plenar {

// Four vertices, lane k of block b being vertex 4b + k: position and vertex normal.
struct CVertexBlock {
  float x[4], y[4], z[4], nx[4], ny[4], nz[4];
};
static_assert(sizeof(CVertexBlock) == 96);

// Four faces: d' = plane distance x 32760 - 3, the normal x 32760 truncated to int16,
// then each lane's three vertex indices.
struct CFaceBlock {
  float d[4];
  int16_t nx[4], ny[4], nz[4];
  uint16_t vertices[4][3];
};
static_assert(sizeof(CFaceBlock) == 64);

// The fixed-point scale of packed face normals and plane distances.
inline constexpr float kPackedNormalScale = 32760.0f;
// Taken off the scaled plane distance, so faces a little behind their plane still pass.
inline constexpr float kPackedPlaneSlack = 3.0f;

// n x 32760 truncated toward zero, saturating at the int16 range; not finite gives 0.
int16_t PackNormal(float n);

// The vertex blocks each lane of a face block uses, as bits of one word (bit k: vertex
// block k). Made for groups of at most kMaxBitVertexBlocks vertex blocks, where the blocks
// in use are the union of the visible faces' words.
struct CFaceBlockBits {
  uint64_t lane[4];
};
static_assert(sizeof(CFaceBlockBits) == 32);
inline constexpr int kMaxBitVertexBlocks = 64;

struct FreeDeleter {
  void operator()(const void* p) const { std::free(const_cast<void*>(p)); }
};
// n bytes at a 32-byte aligned address (n rounded up to a multiple of 32); null on failure.
void* AlignedAlloc32(size_t n);

// The packed copy of one primitive group. Unused lanes of the last blocks repeat the
// group's last vertex and last face. The blocks never change once packed, and groups
// with the same blocks (clones of one prop) share one copy, so that a frame of many of
// them reads the same few kilobytes.
struct CPackedGroup {
  std::shared_ptr<const CVertexBlock[]> vertex_blocks;
  std::shared_ptr<const CFaceBlock[]> face_blocks;
  // The group's texture coordinates, 4 per vertex block (the last repeated); null when
  // the group has none.
  std::shared_ptr<const CGroupTexCoord[]> tex_coords;
  // One per face block when the group has at most kMaxBitVertexBlocks vertex blocks (and
  // every face names vertices in them); null otherwise.
  std::shared_ptr<const CFaceBlockBits[]> face_bits;
  int vertex_block_count = 0;
  int face_block_count = 0;
  std::vector<uint32_t> visible_blocks;  // one bit per vertex block, remade by CullGroup
  CPrimitiveGroup* group = nullptr;
};

// Packs `group`; false when memory runs out (the packed group then has no blocks).
bool PackGroup(CPrimitiveGroup& group, CPackedGroup* packed);
// How many distinct block arrays the packed groups in use hold between them.
size_t SharedPackedBlockCount();

class CRasterizerSse : public CRasterizerPlain {
 public:
  CRasterizerSse();

  // Rebuilds the groups and packs each of them, in group order.
  void RebuildPackedGroups();
  // The face test of one packed group, four faces at a time: fills the group's visible
  // index list, the scratch index buffer (kept), the face index list and the block
  // bitset. Lanes past the group's faces are tested but never taken. Always false.
  virtual bool CullGroup(CPackedGroup& packed, float ex, float ey, float ez);

  const std::vector<std::unique_ptr<CPackedGroup>>& GetPackedGroups() const { return packed_; }
  // As the plain variant's, with the packed group list at level 1 and the packed groups
  // at level 2.
  bool Prefetch(int level) const override;

 protected:
  explicit CRasterizerSse(int variant_id);
  void RebuildGroups() override { RebuildPackedGroups(); }
  void TestFaces(size_t index, CPrimitiveGroup& group) override;
  int TransformVertices(size_t index, CPrimitiveGroup& group, const CMatrix4x4& m) override;
  void EndGroup() override;

  // Writes the visible faces of face blocks 0 .. whole - 1, tested against the eye, to
  // indices, three a face from face `count` on, and returns the new count; with face bits
  // (may be null) ORs each visible face's word into *used. It may write up to the end of
  // each block's last place in the list, whatever it keeps.
  using WholeBlockCuller = int (*)(const CFaceBlock* blocks, const CFaceBlockBits* bits, int whole,
                                   float ex, float ey, float ez, uint16_t* indices, int count,
                                   uint64_t* used);
  // The face test around a routine that widens four packed int16 normals to int32; a
  // group drawn as one batch hands its whole blocks but the last to `cull_whole` when
  // there is one.
  template <typename Widen>
  void CullBlocks(CPackedGroup& packed, float ex, float ey, float ez, Widen widen,
                  WholeBlockCuller cull_whole = nullptr);
  // The SSE2 variant's face test.
  void CullBlocksSse2(CPackedGroup& packed, float ex, float ey, float ez,
                      WholeBlockCuller cull_whole = nullptr);
  // The face test's emission; mask_of(block, b) gives block b's visible lanes.
  template <typename BlockMask>
  void EmitBlocks(CPackedGroup& packed, BlockMask mask_of, float ex, float ey, float ez,
                  WholeBlockCuller cull_whole);

  std::vector<std::unique_ptr<CPackedGroup>> packed_;  // in group order
  std::vector<uint8_t> block_marks_;  // the face test's work: vertex blocks in use
};

class CRasterizerSse2 : public CRasterizerSse {
 public:
  CRasterizerSse2();
  bool CullGroup(CPackedGroup& packed, float ex, float ey, float ez) override;

 protected:
  explicit CRasterizerSse2(int variant_id);
};

}  // namespace plenar

#endif  // __SSE2__
