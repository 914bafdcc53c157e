// The scene node that carries triangle geometry: vertex positions, texture coordinates,
// triangles with a material and smoothing flags each, and the normals derived from them.
// Render devices, ray casting, the material pool, mesh nodes and animation read the
// arrays in place; the derived data (normals and their index groups) is rebuilt lazily,
// and every rebuild moves the geometry version that render caches compare against.
//
// Faces and index blocks: every face points to its block in the mesh's index storage.
// A block holds the vertex indices i0, i1, i2, the normal indices k0, k1, k2 (into the
// vertex-normal array, filled by BuildNormals) and, when the mesh has texture-coordinate
// indices, t0, t1, t2: 6 or 9 ints, the same for every face of a mesh.
//
// Winding: the face normal is (P0 - P1) x (P2 - P1), Pk the position of vertex ik; the
// front of a face is the side it points to.
//
// Stored forms: mesh_chunks.cpp reads the three generations of the "MESH" body and
// writes the newest (see Read and Write).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "player/scene/node.h"
#include "player/scene/polygon_list.h"
#include "player/scene/vector3.h"

namespace plenar {

class CMaterial;
class CMeshRayTree;
class CRasterizer;
class CSceneRoot;

inline constexpr uint32_t kTagMesh = MakeTag("MESH");

struct CTexCoord {
  float u = 0.0f;
  float v = 0.0f;
};

// One triangle.
struct CMeshFace {
  CMaterial* material = nullptr;  // not owned
  // Bit k: the edge from corner k to corner k + 1 (mod 3) is smooth, so the faces on
  // both sides may share vertex normals across it; 0 is a crease.
  uint8_t edge_flags = 0;
  int32_t* indices = nullptr;  // the face's block in the mesh's index storage
};

// Offsets within an index block.
inline constexpr int kFaceVertexIndex = 0;
inline constexpr int kFaceNormalIndex = 3;
inline constexpr int kFaceTexIndex = 6;

class CMesh : public CNode {
 public:
  // Arrays read from a file hold at most this many entries, and counts whose data would
  // pass what remains of an uncompressed chunk are refused before anything is allocated.
  static constexpr int32_t kMaxElements = 1 << 22;
  // Defaults of the compressed form's quantisation.
  static constexpr int32_t kDefaultPositionBits = 18;
  static constexpr int32_t kDefaultTexCoordBits = 12;

  CMesh();
  ~CMesh() override;

  // Reads the "MESH" body of the stream's format version (mesh_chunks.cpp). Materials
  // are found through the owner, which must be the content root; otherwise nothing past
  // the stored word is read and the result is false. True when the stream is still ok.
  bool Read(CChunkStream& stream) override;
  // Writes the newest body: stored word, "NODE", "BBOX", the geometry ("MCPS" when
  // write-compressed is set and the codec succeeds, else "MRAW"), "MMAT", "MSMO", "END ".
  // In streams before "0300" the geometry is left out. True when the status is ok.
  bool Write(CChunkStream& stream) override;
  // Message 1001 (changed) prepares the geometry. Returns 0.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override;

  // Builds the normals when vertices and faces exist and the mesh is not busy, sets
  // prepared and announces message 1002 to the subscribers. Re-entry does nothing.
  void PrepareGeometry() override;
  // The box of the vertices in the mesh's own space; null (false) while busy.
  CBoundingBox* GetBoundingBox() override;
  bool CopyBoundingBox(CBoundingBox* out) override;
  // The box of the vertex array, when there are vertices.
  void ComputeBoundingBox() override;
  // The box's world corners from the world transform (not while busy).
  void UpdateBoundingBox() override;
  // Draws through the rasteriser the device supplies (kept and owned by the mesh). True
  // without vertices or faces (nothing to draw); false when the device gives no
  // rasteriser. The first draw prepares the geometry.
  bool Render(CRenderDevice* device, CCommandBuffer* opaque, CCommandBuffer* blended,
              const CMatrix4x4& view) override;
  // Level 1 the rasteriser's first lines, further levels its own.
  void PrefetchRender(int level) const override;
  // The nearest front-facing triangle hit (see PickNodes); culled by the box first.
  CPickHit Pick(const CMatrix4x4& view, float x, float y, float near_limit) override;

  // Called by the compressed writer with the codec's remap tables, so that subclasses
  // can reorder per-vertex data: decoded polygon -> face, decoded corners as positions in
  // the coordinate index list (each polygon ended by -1), decoded vertex -> vertex.
  virtual void RemapVertexData(std::span<const int32_t> polygons,
                               std::span<const int32_t> vertex_lists,
                               std::span<const int32_t> vertices) {}

  // Frustum tests of the box's eight corners mapped by `matrix` (usually view x world)
  // against the view pyramid |x| <= -z, |y| <= -z between near_limit and z = -1.
  // In view: not all corners outside one plane. Inside: every corner inside.
  bool IsBoxInView(const CMatrix4x4& matrix, float near_limit) const;
  bool IsBoxInsideView(const CMatrix4x4& matrix, float near_limit) const;
  // Bit 0 in view, bit 1 inside: 0 outside, 1 partly inside, 3 inside.
  int ClassifyBox(const CMatrix4x4& matrix, float near_limit) const;
  // The eight corners ClassifyBox tests, in the mesh's own space.
  const CVector3* GetBoxCorners() const { return box_.corners; }

  // --- Geometry, read in place ---------------------------------------------------------------

  // Reading never counts as a change: the writable arrays have accessors of their own.
  const CVector3* GetVertices() const { return vertices_.data(); }
  // For animation, which moves vertices and then calls BuildNormals. Counted as a move of
  // the vertices, which the ray tree refits to at the next cast.
  CVector3* EditVertices() {
    vertex_edits_.fetch_add(1, std::memory_order_relaxed);
    NoteSceneChange();
    return vertices_.data();
  }
  int32_t GetVertexCount() const { return static_cast<int32_t>(vertices_.size()); }
  const CTexCoord* GetTexCoords() const {
    return tex_coords_.empty() ? nullptr : tex_coords_.data();
  }
  int32_t GetTexCoordCount() const { return static_cast<int32_t>(tex_coords_.size()); }
  const CMeshFace* GetFaces() const { return faces_.data(); }
  // For changes of the faces' indices or edge flags: counted as a change of the faces,
  // for which the ray tree is built anew at the next cast.
  CMeshFace* EditFaces() {
    face_edits_.fetch_add(1, std::memory_order_relaxed);
    NoteSceneChange();
    return faces_.data();
  }
  // Gives the face (0 <= face < GetFaceCount(), else nothing happens) another material.
  // Not a change of the geometry: the ray tree stays as it is.
  void SetFaceMaterial(int32_t face, CMaterial* material);
  int32_t GetFaceCount() const { return static_cast<int32_t>(faces_.size()); }
  // 9 when the index blocks carry texture-coordinate indices, else 6.
  int GetIndexStride() const { return index_stride_; }
  bool HasTexCoordIndices() const { return index_stride_ == 9; }
  // The vertex normals: one per normal slot, which the faces' normal indices name.
  int32_t GetNormalCount() const { return static_cast<int32_t>(vertex_normals_.size()); }
  const CVector3* GetVertexNormals() const { return vertex_normals_.data(); }
  // One per face; null until the normals are built.
  const CVector3* GetFaceNormals() const {
    return face_normals_.empty() ? nullptr : face_normals_.data();
  }
  // Moves whenever the normals are rebuilt, at the end of each read and when faces are
  // rebound to other materials; render caches compare it with their copy.
  uint32_t GetGeometryVersion() const { return geometry_version_.load(std::memory_order_acquire); }
  void MarkGeometryChanged() {
    geometry_version_.fetch_add(1, std::memory_order_acq_rel);
    NoteSceneChange();
  }
  bool IsPrepared() const { return prepared_.load(std::memory_order_acquire); }
  bool IsLoading() const { return loading_.load(std::memory_order_acquire); }
  // Loading, or still being read on a loader thread (IsReading): the box, drawing,
  // picking and preparation leave the mesh alone.
  bool IsBusy() const { return IsReading() || IsLoading(); }

  // Take the array when it is not empty (the old one is freed); return whether the mesh
  // now has vertices (texture coordinates).
  bool SetVertices(std::vector<CVector3> vertices);
  bool SetTexCoords(std::vector<CTexCoord> tex_coords);

  // Replaces the faces by the triangles of the polygons (polygons without a material are
  // skipped; n corners give n - 2 triangles, none below 3). Index blocks have 9 ints when
  // any polygon has texture-coordinate indices. Normal indices are 0 and the normals are
  // dropped until the next BuildNormals. False for an empty list (no faces then) or when
  // memory runs out (the face count is then 0).
  bool BuildFaces(const CPolygonList& polygons);
  // One three-corner polygon per face, in face order, with the face's edge flags and
  // material and, when the blocks carry them, its texture-coordinate indices.
  CPolygonList MakePolygons() const;
  // Repairs the faces: vertex indices not below the vertex count (unsigned) and texture
  // indices not below a non-zero texture-coordinate count become 0; faces with two equal
  // vertex indices are removed. Returns false when an index had to be repaired.
  bool ValidateFaces();
  // Rebuilds the normal index groups, the face normals and the vertex normals, and moves
  // the geometry version (normals.cpp).
  void BuildNormals();

  // --- Stored values ---------------------------------------------------------------------------

  int32_t GetStoredWord() const { return stored_word_; }
  void SetStoredWord(int32_t word) { stored_word_ = word; }
  void SetBoundingBox(const CBoundingBox& box) {
    box_ = box;
    NoteSceneChange();
  }
  int32_t GetPositionBits() const { return position_bits_; }
  void SetPositionBits(int32_t bits) { position_bits_ = bits; }
  int32_t GetTexCoordBits() const { return tex_coord_bits_; }
  void SetTexCoordBits(int32_t bits) { tex_coord_bits_ = bits; }
  bool GetWriteCompressed() const { return write_compressed_; }
  void SetWriteCompressed(bool compressed) { write_compressed_ = compressed; }
  // The body of an "MCPS" chunk that could not be decoded, kept as it was read.
  const std::vector<uint8_t>& GetUndecodedGeometry() const { return undecoded_geometry_; }

  // The hierarchy of the faces for ray casts, refitted or rebuilt when the vertices or
  // faces changed since it was made; null without faces. A read builds it before its end,
  // on the loading thread and within the load's budget, so that a cast after the load
  // finds it ready. Only the thread that casts asks for it (the engine's), and never while
  // the mesh is being read.
  const CMeshRayTree* GetRayTree();
  // Takes the source's tree, built already, when both meshes hold the same faces and
  // vertices (a clone): true when shared. Neither tree is changed in place afterwards.
  bool ShareRayTreeOf(const CMesh& source);
  // Work done on the tree so far (for tests and figures).
  struct RayTreeWork {
    uint32_t builds = 0;
    uint32_t refits = 0;
  };
  const RayTreeWork& GetRayTreeWork() const { return ray_tree_work_; }

  // The rasteriser kept for drawing, or null before the first draw.
  CRasterizer* GetRasterizer() const { return rasterizer_.get(); }

 private:
  // Mesh chunks (mesh_chunks.cpp).
  bool ReadCurrent(CChunkStream& stream, CSceneRoot& root);
  bool Read0200(CChunkStream& stream, CSceneRoot& root);
  bool Read0100(CChunkStream& stream, CSceneRoot& root);
  // The end of every read: the geometry announced, its ray tree made, loading over.
  void EndRead();
  bool WriteRaw(CChunkStream& stream);
  // Writes "MCPS", "MMAT" and "MSMO" through the mesh codec; false (nothing written) when
  // the codec is unavailable or fails.
  bool WriteCompressed(CChunkStream& stream);

  // Normals (normals.cpp).
  void AssignNormalIndices();

  void ReplaceFaces(std::vector<CMeshFace> faces, std::vector<int32_t> storage, int stride);
  void DropNormals();

  // What drawing reads comes first, so that a drawn mesh costs few cache lines: up to the
  // box's corners, all within the node's first kRenderBytes.
  std::unique_ptr<CRasterizer> rasterizer_;
  std::atomic<bool> prepared_{false};
  std::atomic<bool> loading_{false};
  bool preparing_ = false;
  int index_stride_ = 6;
  std::atomic<uint32_t> geometry_version_{0};
  std::vector<CVector3> vertices_;
  std::vector<CMeshFace> faces_;
  std::vector<CTexCoord> tex_coords_;
  CBoundingBox box_;

  std::vector<int32_t> index_storage_;
  std::vector<CVector3> face_normals_;
  std::vector<CVector3> vertex_normals_;
  // What the ray tree was built and fitted for.
  struct RayTreeKey {
    uint32_t face_edits, vertex_edits;
    const void* faces;
    const void* indices;
    const void* vertices;
    size_t face_count, vertex_count;
    inline bool SameFaces(const RayTreeKey& other) const;
    inline bool SameVertices(const RayTreeKey& other) const;
  };
  inline RayTreeKey CurrentRayTreeKey() const;
  // Builds or refits the tree for the current faces and vertices, when they changed.
  void UpdateRayTree();
  // Shared with clones that hold the same geometry.
  std::shared_ptr<CMeshRayTree> ray_tree_;
  RayTreeKey ray_tree_key_{};
  RayTreeWork ray_tree_work_;
  std::atomic<uint32_t> vertex_edits_{0};
  std::atomic<uint32_t> face_edits_{0};
  int32_t stored_word_ = 0;
  int32_t position_bits_ = kDefaultPositionBits;
  int32_t tex_coord_bits_ = kDefaultTexCoordBits;
  bool write_compressed_ = true;
  std::vector<uint8_t> undecoded_geometry_;
  // The pick's matrices with the view and world transform they came from: a still node
  // under a still camera is not inverted again at every hover pick. Picks run under the
  // player lock, as does everything that moves nodes.
  struct PickMatrices {
    CMatrix4x4 view, world, to_view, from_view;
    bool valid = false;
  };
  PickMatrices pick_matrices_;
};

// Ray against the box's extents: per axis the interval between the two planes (all of
// the line when the direction component is 0), entry the largest start, exit the
// smallest end. True when entry <= exit and exit > 0; distance is the entry, 0 when the
// ray starts inside.
bool RayIntersectsBox(const CBoundingBox& box, const CVector3& origin, const CVector3& direction,
                      float* distance);

}  // namespace plenar
