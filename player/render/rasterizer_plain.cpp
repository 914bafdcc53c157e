#include "player/render/rasterizer_plain.h"

#include <cstring>
#include <new>

#include "player/device/render_device.h"
#include "player/device/render_system.h"
#include "player/render/mesh_math.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/projection.h"

namespace plenar {
namespace {

// The head light sits above and in front of the eye, in units scaled by the projection's
// distance factor.
constexpr float kHeadLightUp = 600.0f;
constexpr float kHeadLightForward = 3000.0f;

}  // namespace

CRasterizerPlain::CRasterizerPlain() : CRasterizerPlain(kRasterizerPlain) {}

CRasterizerPlain::CRasterizerPlain(int variant_id) : CRasterizer(variant_id) {
  eye_matrix_.SetIdentity();
  inverse_world_.SetIdentity();
}

CRasterizerPlain::~CRasterizerPlain() {
  ReleaseScratchBuffers();
  DropRetained();
}

bool CRasterizerPlain::Render(CRenderDevice* device, CCommandBuffer* opaque,
                              CCommandBuffer* blended, const CMatrix4x4& view) {
  opaque_ = opaque;
  blended_ = blended;
  CMesh* mesh = GetMesh();
  if (mesh == nullptr || device == nullptr || mesh->IsHidden()) return false;
  if (!mesh->IsPrepared()) {
    mesh->PrepareGeometry();
    return false;
  }
  device_ = device;
  const CMatrix4x4& world = mesh->GetWorldTransform();
  CMatrix4x4 m;
  view.Multiply(&m, world);

  const int box = mesh->ClassifyBox(m, device->GetNearLimit());
  if ((box & 1) == 0) return false;

  if (group_stamp_ != static_cast<int64_t>(mesh->GetGeometryVersion())) RebuildGroups();

  // A still camera and a still node give the same inverses, eye, head light and axes as
  // the frame before; they are worked out again only when an input moved.
  const bool same_view_world =
      inverses_valid_ && std::memcmp(m.m, inverted_view_world_.m, sizeof m.m) == 0;
  if (!same_view_world) {
    m.Inverse(&eye_matrix_);
    inverted_view_world_ = m;
    eye_position_ = eye_matrix_.GetTranslation();
    // Reflection axes: the camera's -x and -y seen from the object.
    reflection_x_ = Normalise(TransformPoint(eye_matrix_, {-1.0f, 0.0f, 0.0f}) - eye_position_);
    reflection_y_ = Normalise(TransformPoint(eye_matrix_, {0.0f, -1.0f, 0.0f}) - eye_position_);
  }
  const bool same_world =
      inverses_valid_ && std::memcmp(world.m, inverted_world_.m, sizeof world.m) == 0;
  if (!same_world) {
    world.Inverse(&inverse_world_);
    inverted_world_ = world;
  }
  no_clip_ = (box & 2) != 0;

  // The head light and the light-map axes follow the camera.
  static const CProjection kDefaultProjection;
  const CProjection* projection = device->GetProjection();
  if (projection == nullptr) projection = &kDefaultProjection;
  const HeadLightInputs head{projection->GetEye(), projection->GetDirection(),
                             projection->GetUp(), projection->GetReference().z};
  if (!inverses_valid_ || !same_world ||
      std::memcmp(&head, &head_light_inputs_, sizeof head) != 0) {
    const CVector3& eye = head.eye;
    const CVector3& forward = head.forward;
    const CVector3& up = head.up;
    const float s = head.scale;
    const CVector3 light_point{eye.x + kHeadLightUp * s * up.x + kHeadLightForward * s * forward.x,
                               eye.y + kHeadLightUp * s * up.y + kHeadLightForward * s * forward.y,
                               eye.z + kHeadLightUp * s * up.z + kHeadLightForward * s * forward.z};
    light_ = TransformPoint(inverse_world_, light_point);
    const CVector3 object_up = TransformPoint(inverse_world_, up);
    light_map_a_ = Normalise(Cross(object_up, light_));
    light_map_b_ = Normalise(Cross(light_map_a_, light_));
    head_light_inputs_ = head;
  }
  inverses_valid_ = true;

  bool any_visible = false;
  for (size_t i = 0; i < groups_.size(); ++i) {
    if (RenderGroup(i, *groups_[i], m)) any_visible = true;
  }
  return any_visible;
}

bool CRasterizerPlain::RefreshGroupFlags() {
  const CMesh* mesh = GetMesh();
  if (mesh == nullptr || group_stamp_ != static_cast<int64_t>(mesh->GetGeometryVersion())) {
    return false;
  }
  bool changed = false;
  for (const auto& group : groups_) {
    const bool method3 = group->material != nullptr &&
                         group->material->GetActiveRenderMethod() == CMaterial::kFlatRenderMethod;
    if (method3 != group->method_flag) changed = true;
    group->method_flag = method3;
  }
  return changed;
}

bool CRasterizerPlain::BuildGroups() {
  const CMesh* mesh = GetMesh();
  DropRetained();
  groups_.clear();
  if (mesh == nullptr) return false;
  groups_ = BuildPrimitiveGroups(*mesh);
  const bool dot3 = device_ != nullptr && device_->SupportsDot3();
  for (const auto& group : groups_) {
    if (group->material != nullptr) SetupRenderState(*group, *mesh, dot3);
  }
  group_stamp_ = static_cast<int64_t>(mesh->GetGeometryVersion());
  return RefreshGroupFlags();
}

int WantedRasterizerVariant() {
#if !defined(__SSE2__)
  // Other processors have no switch that could be on.
  return kRasterizerPlain;
#endif
  const CRenderSystem* system = g_renderSystem.load(std::memory_order_acquire);
  if (system == nullptr) return kRasterizerPlain;
  if (system->IsSse2Enabled()) return kRasterizerSse2;
  if (system->IsSseEnabled()) return kRasterizerSse;
  return kRasterizerPlain;
}

#if !defined(__SSE2__)
CRasterizer* MakeSimdRasterizer(int) { return nullptr; }
#endif

CRasterizer* ReplaceRasterizer(CRasterizer* current) {
  const int wanted = WantedRasterizerVariant();
  if (current != nullptr && current->GetVariantId() == wanted) return current;
  delete current;
  if (wanted == kRasterizerPlain) return new (std::nothrow) CRasterizerPlain();
  return MakeSimdRasterizer(wanted);
}

}  // namespace plenar
