// The geometry stage between one mesh and a render device, as meshes see it. A mesh
// caches one rasteriser, which the device's GetRasterizer supplies in the variant that
// the enabled processor features call for; every frame the mesh binds itself, asks
// whether shading changed, and renders. The variants live with rendering.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plenar {

class CCommandBuffer;
class CMesh;
class CRenderDevice;
struct CMatrix4x4;

// Variant ids.
inline constexpr int kRasterizerBase = -1;
inline constexpr int kRasterizerPlain = 0;
inline constexpr int kRasterizerSse = 1;
inline constexpr int kRasterizerSse2 = 2;
inline constexpr int kRasterizerAvx2 = 3;

class CRasterizer {
 public:
  virtual ~CRasterizer() = default;
  CRasterizer(const CRasterizer&) = delete;
  CRasterizer& operator=(const CRasterizer&) = delete;

  // Splits, lights, projects and clips the bound mesh into the device: primitives of
  // blended groups to blended, the others to opaque, or vertex-buffer batches drawn at
  // once. view maps world space to the device's clip space. True when a group had a
  // visible face.
  virtual bool Render(CRenderDevice* device, CCommandBuffer* opaque, CCommandBuffer* blended,
                      const CMatrix4x4& view) = 0;
  // False when the rasteriser's groups were built from an older geometry of the mesh;
  // otherwise refreshes each group's lit-by-ramps flag from its material and answers
  // whether any flag changed (the mesh then recomputes its normals).
  virtual bool RefreshGroupFlags() = 0;
  // Draws the bound mesh again exactly as the last Render did when nothing that Render
  // reads has changed since: 1 or 0, what Render would answer; -1 when the mesh must go
  // through GetRasterizer, RefreshGroupFlags and Render as usual.
  virtual int RenderIfStill(CRenderDevice*, CCommandBuffer*, CCommandBuffer*, const CMatrix4x4&) {
    return -1;
  }

  // Asks for the memory that the next Render reads beyond the first kFirstBytes of the
  // object (which the caller asks for): level 1 the rest of the object and what the
  // first bytes lead to, each further level what the level before leads to. False when
  // the mesh would be drawn again as it was (see RenderIfStill), which reads no more.
  virtual bool Prefetch(int level) const { return false; }
  static constexpr size_t kFirstBytes = 448;

  // The mesh the next Render draws (not owned).
  void SetMesh(CMesh* mesh) { mesh_ = mesh; }
  CMesh* GetMesh() const { return mesh_; }
  int GetVariantId() const { return variant_id_; }

 protected:
  explicit CRasterizer(int variant_id) : variant_id_(variant_id) {}

 private:
  CMesh* mesh_ = nullptr;
  int variant_id_;
};

}  // namespace plenar
