// The geometry stage on the floating-point unit: per frame and mesh it (re)builds the
// primitive groups when the geometry changed, then for every group fills the render
// state, finds the faces turned towards the eye, transforms, lights and projects the
// vertices they use, and hands the device one screen batch or clipped primitives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/core/scene/matrix4x4.h"
#include "player/core/scene/vector3.h"
#include "player/render/interface/rasterizer.h"
#include "player/render/primitive_group.h"

namespace plenar {

class CIndexBuffer;
class CVertexBuffer;

class CRasterizerPlain : public CRasterizer {
 public:
  CRasterizerPlain();
  ~CRasterizerPlain() override;

  bool Render(CRenderDevice* device, CCommandBuffer* opaque, CCommandBuffer* blended,
              const CMatrix4x4& view) override;
  bool RefreshGroupFlags() override;

  // Replaces the groups by ones built from the bound mesh, sets their render states and
  // the group stamp; returns RefreshGroupFlags().
  bool BuildGroups();

  // Groups in list order.
  const std::vector<std::unique_ptr<CPrimitiveGroup>>& GetGroups() const { return groups_; }
  // The geometry version the groups were built from; -1 before the first build.
  int64_t GetGroupStamp() const { return group_stamp_; }
  const CMatrix4x4& GetEyeMatrix() const { return eye_matrix_; }
  const CVector3& GetLightVector() const { return light_; }

 protected:
  CRenderDevice* device_ = nullptr;
  CMatrix4x4 eye_matrix_;
  CMatrix4x4 inverse_world_;
  CVector3 light_;
  std::vector<std::unique_ptr<CPrimitiveGroup>> groups_;
  int64_t group_stamp_ = -1;
};

// The variant the render system's enabled features call for: 2 with SSE2, else 1 with
// SSE, else 0.
int WantedRasterizerVariant();
// current when it is of the variant that can be made for the wanted one, otherwise a new
// rasteriser (current is deleted). Only the plain variant is built so far, so every
// wanted variant is served by it.
CRasterizer* ReplaceRasterizer(CRasterizer* current);

}  // namespace plenar
