#include "player/render/rasterizer_plain.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include "player/device/polygon_clipper.h"
#include "player/device/prefetch.h"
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

const CProjection& ProjectionOf(const CRenderDevice& device) {
  static const CProjection kDefaultProjection;
  const CProjection* projection = device.GetProjection();
  return projection != nullptr ? *projection : kDefaultProjection;
}

// Everything a Render reads that is the same for all nodes of a view's frame.
struct FrameInputs {
  const CRenderDevice* device;
  float view[16];
  CProjectionParams params;  // with the near limit
  float head_light[10];      // eye, view direction, up vector, distance factor
  uint32_t switches;         // dot3, batches, plain-memory buffers, a clipper
  float clip_near;           // the clipper's own near plane, where kept primitives end
  uint32_t unused;
};
// Compared as bytes: no padding.
static_assert(sizeof(FrameInputs) == sizeof(void*) + 4 * (16 + 7 + 10 + 3));

// The frame inputs each device was last seen with, per render thread, and a stamp for
// them. Stamps come from one count over all threads, so equal stamps mean equal inputs.
struct FrameSlot {
  FrameInputs inputs;
  uint64_t stamp;
};
constexpr size_t kFrameSlots = 4;
thread_local std::array<FrameSlot, kFrameSlots> t_frame_slots{};
thread_local size_t t_next_frame_slot = 0;
std::atomic<uint64_t> g_frame_stamps{0};

uint64_t FrameStamp(const CRenderDevice& device, const CMatrix4x4& view) {
  FrameInputs in{};
  in.device = &device;
  std::memcpy(in.view, view.m, sizeof in.view);
  in.params = device.GetProjectionParams();
  const CProjection& projection = ProjectionOf(device);
  const CVector3 head[3] = {projection.GetEye(), projection.GetDirection(), projection.GetUp()};
  std::memcpy(in.head_light, head, sizeof head);
  in.head_light[9] = projection.GetReference().z;
  in.switches = static_cast<uint32_t>(device.SupportsDot3()) |
                static_cast<uint32_t>(device.SupportsBatches()) << 1 |
                static_cast<uint32_t>(device.BuffersArePlainMemory()) << 2;
  if (const CPolygonClipper* clipper = device.GetClipper()) {
    in.switches |= 1u << 3;
    in.clip_near = clipper->GetNearLimit();
  }
  FrameSlot* slot = nullptr;
  for (FrameSlot& s : t_frame_slots) {
    if (s.stamp != 0 && s.inputs.device == &device) slot = &s;
  }
  if (slot != nullptr && std::memcmp(&slot->inputs, &in, sizeof in) == 0) return slot->stamp;
  if (slot == nullptr) slot = &t_frame_slots[t_next_frame_slot++ % kFrameSlots];
  slot->inputs = in;
  slot->stamp = g_frame_stamps.fetch_add(1, std::memory_order_relaxed) + 1;
  return slot->stamp;
}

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
  still_.valid = false;
  still_.batch_count = 0;
  CMesh* mesh = GetMesh();
  if (mesh == nullptr || device == nullptr || mesh->IsHidden()) return false;
  if (!mesh->IsPrepared()) {
    mesh->PrepareGeometry();
    return false;
  }
  UseDevice(device);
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
  const CProjection& projection = ProjectionOf(*device);
  const HeadLightInputs head{projection.GetEye(), projection.GetDirection(), projection.GetUp(),
                             projection.GetReference().z};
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
  if (static_cast<size_t>(still_.batch_count) == groups_.size()) SealStillRecord(view);
  return any_visible;
}

void CRasterizerPlain::SealStillRecord(const CMatrix4x4& view) {
  const CMesh* mesh = GetMesh();
  for (int i = 0; i < still_.batch_count; ++i) {
    KeptBatch& batch = StillBatch(i);
    batch.material_stamp = batch.material->GetChangeStamp();
  }
  still_.frame = FrameStamp(*device_, view);
  still_.geometry_version = mesh->GetGeometryVersion();
  still_.world = mesh->GetWorldTransform();
  std::memcpy(still_.box, mesh->GetBoxCorners(), sizeof still_.box);
  still_.valid = true;
}

int CRasterizerPlain::RenderIfStill(CRenderDevice* device, CCommandBuffer* opaque,
                                    CCommandBuffer* blended, const CMatrix4x4& view) {
  // Each input of the last Render, compared in the order that fails soonest when
  // something moved; any difference takes the full path, which renews the record.
  const CMesh* mesh = GetMesh();
  if (!still_.valid || device != device_ || mesh == nullptr || mesh->IsHidden() ||
      mesh->GetGeometryVersion() != still_.geometry_version ||
      std::memcmp(mesh->GetWorldTransform().m, still_.world.m, sizeof still_.world.m) != 0 ||
      GetVariantId() != WantedRasterizerVariant()) {
    return -1;
  }
  for (int i = 0; i < still_.batch_count; ++i) {
    const KeptBatch& batch = StillBatch(i);
    if (batch.material->GetChangeStamp() != batch.material_stamp) return -1;
  }
  if (std::memcmp(mesh->GetBoxCorners(), still_.box, sizeof still_.box) != 0 ||
      FrameStamp(*device, view) != still_.frame) {
    return -1;
  }
  opaque_ = opaque;
  blended_ = blended;
  bool any_visible = false;
  for (int i = 0; i < still_.batch_count; ++i) {
    const KeptBatch& batch = StillBatch(i);
    DrawKept(batch);
    EndGroup();
    if (batch.visible_faces != 0) any_visible = true;
  }
  return any_visible ? 1 : 0;
}

bool CRasterizerPlain::Prefetch(int level) const {
  // The still record comes first and is all that drawing a still node again reads.
  static_assert(sizeof(CRasterizer) + sizeof(StillRecord) <= kFirstBytes);
  if (still_.valid) {
    for (int i = 0; level == 1 && i < std::min(still_.batch_count, kInlineBatches); ++i) {
      PrefetchLines(still_.batches[i].state, sizeof(CRenderState));
      if (still_.batches[i].fragments != nullptr) PrefetchLines(still_.batches[i].fragments, 128);
    }
    return false;
  }
  switch (level) {
    case 1:
      PrefetchLines(reinterpret_cast<const char*>(this) + kFirstBytes,
                    sizeof(CRasterizerPlain) - kFirstBytes);
      PrefetchLines(groups_.data(), groups_.size() * sizeof(groups_[0]));
      // What a turn reads of a kept record before it knows whether the key held.
      for (const RetainedGroup& kept : retained_) PrefetchLines(&kept, 128);
      break;
    case 2:
      for (const auto& group : groups_) PrefetchLines(group.get(), sizeof(CPrimitiveGroup));
      break;
    default:
      break;
  }
  return true;
}

bool CRasterizerPlain::RefreshGroupFlags() {
  const CMesh* mesh = GetMesh();
  if (mesh == nullptr || group_stamp_ != static_cast<int64_t>(mesh->GetGeometryVersion())) {
    return false;
  }
  bool changed = false;
  for (const auto& group : groups_) {
    // A material takes a new render method when its tables are built, which the group's
    // turn does anyway: built first, the switch shows in this frame, not the next.
    if (group->material != nullptr && !group->material->IsPrepared()) {
      group->material->BuildLightingTables();
    }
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
  if (system->IsAvx2Enabled()) return kRasterizerAvx2;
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
