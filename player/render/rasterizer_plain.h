// The geometry stage on the floating-point unit: per frame and mesh it (re)builds the
// primitive groups when the geometry changed, then for every group fills the render
// state, finds the faces turned towards the eye, transforms, lights and projects the
// vertices they use, and hands the device one screen batch or clipped primitives.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/device/rasterizer.h"
#include "player/render/kept_fragments.h"
#include "player/render/primitive_group.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/vector3.h"

namespace plenar {

class CIndexBuffer;
class CVertexBuffer;
struct CPrimitive;

class CRasterizerPlain : public CRasterizer {
 public:
  CRasterizerPlain();
  ~CRasterizerPlain() override;

  bool Render(CRenderDevice* device, CCommandBuffer* opaque, CCommandBuffer* blended,
              const CMatrix4x4& view) override;
  bool RefreshGroupFlags() override;
  int RenderIfStill(CRenderDevice* device, CCommandBuffer* opaque, CCommandBuffer* blended,
                    const CMatrix4x4& view) override;
  // While the still record would draw the node again, level 1 the render states and kept
  // pixels of its first batches; otherwise level 1 the rest of the object, the group list
  // and the first lines of the kept records, 2 the groups.
  bool Prefetch(int level) const override;

  // Replaces the groups by ones built from the bound mesh, sets their render states and
  // the group stamp; returns RefreshGroupFlags().
  bool BuildGroups();
  // What Render runs when the mesh's geometry changed: BuildGroups here; the SIMD
  // variants also pack the groups.
  virtual void RebuildGroups() { BuildGroups(); }

  // Groups in list order.
  const std::vector<std::unique_ptr<CPrimitiveGroup>>& GetGroups() const { return groups_; }
  // The geometry version the groups were built from; -1 before the first build.
  int64_t GetGroupStamp() const { return group_stamp_; }
  const CMatrix4x4& GetEyeMatrix() const { return eye_matrix_; }
  const CVector3& GetLightVector() const { return light_; }
  // The axes the light-map and reflection coordinates are measured along, in object space.
  const CVector3& GetLightMapAxisA() const { return light_map_a_; }
  const CVector3& GetLightMapAxisB() const { return light_map_b_; }
  const CVector3& GetReflectionAxisX() const { return reflection_x_; }
  const CVector3& GetReflectionAxisY() const { return reflection_y_; }

 protected:
  // For the variants that build on this one.
  explicit CRasterizerPlain(int variant_id);

  // --- Per-group stages (mesh_pipeline.cpp) ---------------------------------------------

  // The whole turn of group `index`: visible index list, material tables, render state,
  // face test, vertex work, then one screen batch or primitives. True when a face was
  // visible.
  bool RenderGroup(size_t index, CPrimitiveGroup& group, const CMatrix4x4& m);
  // The face test of group `index` (CullFaces here).
  virtual void TestFaces(size_t index, CPrimitiveGroup& group);
  // The vertex work of group `index`: TransformToScreen when the mesh lies wholly inside
  // the view, else TransformToClipSpace. 0, or -1 when no output memory was had.
  virtual int TransformVertices(size_t index, CPrimitiveGroup& group, const CMatrix4x4& m);
  // Runs when a group's turn is over (nothing here).
  virtual void EndGroup() {}
  // Fills the group's visible index list, the scratch index buffer (kept), the face index
  // list of dot3 groups and the visible-vertex bitset; counts the faces on the device.
  // A face is visible when n·eye - d, in single precision, has its sign bit clear.
  void CullFaces(CPrimitiveGroup& group, float ex, float ey, float ez);
  // The face test's frame: BeginFaceTest resets the counts and bitset and returns the
  // locked scratch index buffer (null when there is none: no face is visible); TakeFace
  // appends face i to the visible lists and marks its vertices; EndFaceTest counts the
  // faces on the device and unlocks.
  uint16_t* BeginFaceTest(CPrimitiveGroup& group);
  void TakeFace(CPrimitiveGroup& group, int i, uint16_t* indices);
  void EndFaceTest();
  // Vertex work for a mesh wholly inside the view: projected vertices into the scratch
  // vertex buffer (batch-able groups) or scratch block 0. -1 when no memory was had.
  int TransformToScreen(CPrimitiveGroup& group, const CMatrix4x4& m);
  // Vertex work for a mesh crossing the view: camera-space vertices and their outcodes
  // into scratch block 0. -1 when no memory was had.
  int TransformToClipSpace(CPrimitiveGroup& group, const CMatrix4x4& m, float near_limit);
  // Three ARGB words per visible face: the light direction in each corner's tangent
  // frame, as bytes 127·(1 - component).
  std::vector<uint32_t> ComputeBumpColours(const CPrimitiveGroup& group) const;
  // The visible faces as primitives of the blended or opaque buffer; clipped and then
  // projected unless the mesh is wholly inside. False when the buffer had no memory for
  // them.
  bool EmitPrimitives(CPrimitiveGroup& group);
  // Hands the scratch buffers to the device as one screen batch, drawn at once; `kept`
  // (may be null) is what the device keeps of the batch for later frames.
  bool SubmitScreenBatch(CPrimitiveGroup& group, int triangles, CKeptFragments* kept = nullptr);
  // Drops the faces of the scratch index list that no target would draw, from the
  // projected vertices of the scratch vertex buffer; the faces left.
  int DropEmptyFaces(const CPrimitiveGroup& group);

  // Room for `slots` vertices of words_per_vertex_ words: the locked scratch vertex
  // buffer (kept) or scratch block 0. Also stored as the vertex output; null when none.
  uint32_t* AcquireVertexOutput(int slots, bool into_vertex_buffer);
  // The device the groups are drawn on, with what it supports: asked once here rather
  // than several times per group.
  void UseDevice(CRenderDevice* device);
  // Whether the group is drawn with dot3 bump mapping on this device.
  bool IsDot3Lit(const CPrimitiveGroup& group) const {
    return (group.flags & kGroupDot3Requested) != 0 && device_dot3_ && group.HasTexCoords();
  }
  // Whether TransformToScreen writes the group's vertices into the scratch vertex buffer:
  // an opaque group, not dot3-lit, on a device that takes batches.
  bool IntoVertexBuffer(const CPrimitiveGroup& group) const {
    return (group.flags & kGroupBlended) == 0 && device_batches_ && !IsDot3Lit(group);
  }
  // Whether the visible faces go to the device as one screen batch rather than as
  // primitives: vertex-buffer groups of a mesh wholly inside the view.
  bool UsesScreenBatch(const CPrimitiveGroup& group) const {
    return no_clip_ && IntoVertexBuffer(group);
  }
  // Whether the group's primitives may be kept between frames: an opaque group whose
  // primitives (clipped where the mesh crosses the view) go to the opaque buffer. Blended
  // primitives are sorted with other meshes' every frame and are made anew.
  bool KeepsPrimitives(const CPrimitiveGroup& group) const {
    return !UsesScreenBatch(group) && (group.flags & kGroupBlended) == 0 && opaque_ != nullptr;
  }
  // The device's scratch buffers, lent where the device lends them (no reference to
  // take and drop per group), else with a reference.
  CVertexBuffer* TakeScratchVertexBuffer(int stages, int count);
  CIndexBuffer* TakeScratchIndexBuffer(int count);
  // Drops the scratch buffers still held, with the references owned.
  void ReleaseScratchBuffers();

  // --- Groups kept between frames (mesh_pipeline.cpp) ------------------------------------

  // Every input of a kept group's face test, vertex work and clipping, word for word.
  static constexpr int kRetainKeyWords = 84;
  using RetainKey = std::array<uint32_t, kRetainKeyWords>;
  // The indices and projected, lit vertices a batch-drawn group gave, or the clipped and
  // projected primitives an opaque group gave its command buffer, with the key they were
  // computed under; drawn again as they are while the key stays the same. A group is kept
  // only once its key held for two frames in a row. What every turn reads comes first:
  // a group that moves every frame touches the first lines alone.
  struct RetainedGroup {
    bool valid = false;
    // seen_hash is the hash of the key of the group's last turn. Equal hashes only
    // start a keep; what is kept is drawn again only under an equal key.
    bool seen = false;
    uint64_t seen_hash = 0;
    RetainKey key{};
    CVertexBuffer* vertices = nullptr;  // one reference each
    CIndexBuffer* indices = nullptr;
    int vertex_slots = 0;
    int words = 0;
    int index_count = 0;
    int64_t bytes = 0;  // charged to the budget
    int visible_faces = 0;  // passed the face test, as counted each frame
    int drawn_faces = 0;    // left in the index list: those a target may draw
    // What the device keeps of the batch's pixels; made with the first keeping.
    std::unique_ptr<CKeptFragments> fragments;
    // Kept primitives, in the order the group appended them to the opaque buffer after
    // clipping: three vertices of primitive_vertex_words words each.
    bool as_primitives = false;  // what a valid record replays
    std::unique_ptr<uint32_t[]> primitive_words;
    size_t primitive_capacity = 0;  // words
    int primitive_count = 0;
    int primitive_vertex_words = 0;
    int64_t primitive_bytes = 0;  // charged to the budget
  };
  // The key of group `group` under this Render's matrix, light, projection and device.
  void MakeRetainKey(const CPrimitiveGroup& group, const CMatrix4x4& m, RetainKey* key) const;
  // The kept record for group `index` when the group may be kept (a batch-drawn group on
  // a device whose buffers are plain memory), else null.
  RetainedGroup* RetainedFor(size_t index, const CPrimitiveGroup& group);
  // Gives the record buffers for the group's vertices and indices within the budget and
  // makes them this group's scratch buffers. False (nothing kept) when over the budget.
  bool PrepareRetained(RetainedGroup& kept, const CPrimitiveGroup& group);
  // Draws a kept group again: counts its faces and hands its buffers over as one batch,
  // or appends its primitives to the opaque buffer. Also notes a batch for the node's
  // still record.
  void ReplayRetained(const RetainedGroup& kept, CPrimitiveGroup& group);
  // Copies the primitives the group's turn appended to `buffer` after `before` (its last
  // record when the turn began) into the record; false (nothing kept) over the budget.
  bool KeepPrimitives(RetainedGroup& kept, const CCommandBuffer& buffer, const CPrimitive* before);
  // Frees every kept record and gives its bytes back to the budget.
  void DropRetained();

  // --- A node drawn again as a whole (rasterizer_plain.cpp) -----------------------------

  // A kept group as the device is given it again.
  struct KeptBatch {
    CRenderState* state = nullptr;
    CVertexBuffer* vertices = nullptr;  // owned by the kept record
    CIndexBuffer* indices = nullptr;
    CKeptFragments* fragments = nullptr;
    const CMaterial* material = nullptr;
    uint64_t material_stamp = 0;
    int vertex_count = 0;
    int visible_faces = 0;
    int drawn_faces = 0;
    // A group that crosses the view's edge: the clipped primitives' words, owned by the
    // kept record, appended to the opaque buffer instead of a batch.
    bool as_primitives = false;
    const uint32_t* primitive_words = nullptr;
    int primitive_count = 0;
    int primitive_vertex_words = 0;
  };
  // Counts the batch's faces and hands it to the device as one screen batch, or appends
  // its clipped primitives.
  void DrawKept(const KeptBatch& batch);
  // What a Render that drew every group from what it kept read, with those batches in
  // group order. While every input is the same, the next Render would draw the same
  // batches again; RenderIfStill then does just that. Kept first in the object and
  // together, so that a still node costs few cache lines.
  static constexpr int kInlineBatches = 2;
  struct StillRecord {
    uint64_t frame = 0;  // the frame inputs' stamp (see FrameStamp)
    uint32_t geometry_version = 0;
    bool valid = false;
    int batch_count = 0;
    CMatrix4x4 world;
    CVector3 box[8];
    KeptBatch batches[kInlineBatches];
    std::vector<KeptBatch> more;  // past kInlineBatches
  };
  KeptBatch& StillBatch(int i) {
    return i < kInlineBatches ? still_.batches[i] : still_.more[static_cast<size_t>(i - kInlineBatches)];
  }
  // Completes the still record after a Render all of whose groups were drawn again.
  void SealStillRecord(const CMatrix4x4& view);

  StillRecord still_;
  CRenderDevice* device_ = nullptr;  // set by UseDevice only
  bool device_dot3_ = false, device_batches_ = false;
  CMatrix4x4 eye_matrix_;
  CMatrix4x4 inverse_world_;
  // The matrices eye_matrix_ and inverse_world_ were inverted from, once there are any.
  CMatrix4x4 inverted_view_world_;
  CMatrix4x4 inverted_world_;
  bool inverses_valid_ = false;
  // What the head light and the light-map axes were last worked out from, besides the
  // world matrix: the projection's eye, view direction, up vector and distance factor.
  struct HeadLightInputs {
    CVector3 eye, forward, up;
    float scale = 0;
  };
  static_assert(sizeof(HeadLightInputs) == 10 * sizeof(float));
  HeadLightInputs head_light_inputs_;
  CVector3 light_;
  std::vector<std::unique_ptr<CPrimitiveGroup>> groups_;
  int64_t group_stamp_ = -1;

  // Working fields of one Render.
  bool no_clip_ = false;  // the mesh's box lies wholly inside the view volume
  CCommandBuffer* opaque_ = nullptr;
  CCommandBuffer* blended_ = nullptr;
  std::vector<uint8_t> outcodes_;  // one per vertex of the group in work
  uint32_t* vertex_output_ = nullptr;
  int words_per_vertex_ = 0;
  // Lent by the device, or with one reference while held when owned (kept records'
  // buffers, devices that lend none).
  CVertexBuffer* scratch_vertices_ = nullptr;
  CIndexBuffer* scratch_indices_ = nullptr;
  bool scratch_vertices_owned_ = false;
  bool scratch_indices_owned_ = false;
  int visible_faces_ = 0;
  CVector3 eye_position_;  // object space
  CVector3 reflection_x_;
  CVector3 reflection_y_;
  CVector3 light_map_a_;
  CVector3 light_map_b_;
  std::vector<uint32_t> visible_vertices_;  // one bit per vertex of the group in work
  std::vector<RetainedGroup> retained_;     // by group index; emptied with the groups
};

inline void CRasterizerPlain::TakeFace(CPrimitiveGroup& group, int i, uint16_t* indices) {
  const CGroupFace& face = group.faces[i];
  uint16_t* visible = group.visible_indices.data() + 3 * static_cast<size_t>(visible_faces_);
  indices += 3 * static_cast<size_t>(visible_faces_);
  for (int k = 0; k < 3; ++k) {
    const uint16_t v = face.vertices[k];
    visible[k] = v;
    indices[k] = v;
    visible_vertices_[v >> 5] |= 1u << (v & 31);
  }
  if (!group.face_indices.empty()) group.face_indices[visible_faces_] = i;
  ++visible_faces_;
}

// The most bytes of vertices and indices that rasterisers keep between frames, over all
// of them; past it groups are computed every frame. Returns the budget before.
int64_t SetRetainedBudget(int64_t bytes);
// The bytes kept now.
int64_t GetRetainedBytes();

// The variant the render system's enabled features call for: 3 with AVX2, else 2 with
// SSE2, else 1 with SSE, else 0.
int WantedRasterizerVariant();
// current when it is of the wanted variant, otherwise a new rasteriser of that variant
// (current is deleted); null only when memory runs out.
CRasterizer* ReplaceRasterizer(CRasterizer* current);
// A new rasteriser of the SSE (1), SSE2 (2) or AVX2 (3) variant; null for any other id, and always
// on processors without SSE2.
CRasterizer* MakeSimdRasterizer(int variant_id);

}  // namespace plenar
