// Ray casting over mesh nodes and the walking step of a camera's collider.
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <typeinfo>
#include <vector>

#include "player/scene/camera_node.h"
#include "player/scene/mesh.h"
#include "player/scene/ray_lanes.h"
#include "player/scene/ray_tree.h"

namespace plenar {
namespace {

// Whether the mesh takes part in collisions under the mode.
bool TakesPart(const CNode& node, int32_t mode) {
  const bool hidden = node.IsHidden();
  const bool collidable = node.IsCollidable();
  switch (mode) {
    case 1:
      return true;
    case 2:
      return !hidden && collidable;
    case 4:
      return hidden || collidable;
    default:
      return collidable;
  }
}

// Slots of the first table, and the most a table grows to (a mesh's slot holds about 600
// bytes).
constexpr size_t kFirstMeshSlots = 16;
constexpr size_t kMostMeshSlots = 4096;

// Where a mesh's slot is looked for first: its address hashed, since allocations of one
// kind share their low bits.
size_t SlotHash(const CMesh* mesh, size_t slot_count) {
  const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mesh));
  return static_cast<size_t>(((bits >> 4) * 0x9E3779B97F4A7C15u) >> 32) & (slot_count - 1);
}

}  // namespace

// Mostly the mesh stands where its hash points: found there without a call.
inline CWalkCollider::MeshSlot& CWalkCollider::SlotOf(const CMesh& mesh) {
  if (!slots_.empty()) {
    MeshSlot& first = slots_[SlotHash(&mesh, slots_.size())];
    if (first.mesh == &mesh) return first;
  }
  return SlotOfPastFirst(mesh);
}

CWalkCollider::MeshSlot& CWalkCollider::SlotOfPastFirst(const CMesh& mesh) {
  if (slots_.empty()) slots_.resize(kFirstMeshSlots);
  for (;;) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = SlotHash(&mesh, slots_.size());; i = (i + 1) & mask) {
      MeshSlot& slot = slots_[i];
      if (slot.mesh == &mesh) return slot;
      if (slot.mesh) continue;
      if (2 * (slots_used_ + 1) <= slots_.size()) {
        ++slots_used_;
        slot.mesh = &mesh;
        return slot;
      }
      break;
    }
    // Full: twice the slots, the meshes kept in them; past the most, an empty table.
    std::vector<MeshSlot> old;
    old.swap(slots_);
    slots_used_ = 0;
    slots_.resize(old.size() < kMostMeshSlots ? 2 * old.size() : old.size());
    if (old.size() >= kMostMeshSlots) continue;
    for (MeshSlot& kept : old) {
      if (!kept.mesh) continue;
      size_t i = SlotHash(kept.mesh, slots_.size());
      while (slots_[i].mesh) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = kept;
      ++slots_used_;
    }
  }
}

const CWalkCollider::MeshSlot& CWalkCollider::TrianglesIn(MeshSlot& slot, const CBoundingBox& box) {
  const CVector3* corners = box.GetWorldCorners();
  if (slot.has_triangles && std::memcmp(slot.corners, corners, sizeof slot.corners) == 0)
    return slot;
  ++boxes_prepared_;
  slot.has_triangles = true;
  std::memcpy(slot.corners, corners, sizeof slot.corners);
  // The twelve triangles four at a time, their corners passed last first as the faces',
  // with the edges the triangle test computes from them.
  static_assert(std::size(CBoundingBox::kTriangles) == 12);
  for (int group = 0; group < 3; ++group) {
    for (int lane = 0; lane < 4; ++lane) {
      const auto& tri = CBoundingBox::kTriangles[4 * group + lane];
      const CVector3& v0 = corners[tri[2]];
      const CVector3 e1 = corners[tri[1]] - v0;
      const CVector3 e2 = corners[tri[0]] - v0;
      const float lanes[3][3] = {{v0.x, v0.y, v0.z}, {e1.x, e1.y, e1.z}, {e2.x, e2.y, e2.z}};
      for (int a = 0; a < 3; ++a) {
        slot.v0[a][4 * group + lane] = lanes[0][a];
        slot.e1[a][4 * group + lane] = lanes[1][a];
        slot.e2[a][4 * group + lane] = lanes[2][a];
      }
    }
  }
  return slot;
}

const CMatrix4x4& CWalkCollider::InverseIn(MeshSlot& slot, const CMatrix4x4& world) {
  if (!slot.has_inverse || std::memcmp(world.m, slot.world.m, sizeof world.m) != 0) {
    slot.has_inverse = true;
    slot.world = world;
    world.Inverse(&slot.inverse);
  }
  return slot.inverse;
}

namespace {

// Inlined into each variant, which compiles it for its own processor. All the triangles
// without branches: which face a ray meets is as likely one as another.
template <int kVariant, typename Triangles>
[[gnu::always_inline]] inline bool RayNearBoxBody(const Triangles& box, const CVector3& origin,
                                                  const CVector3& direction) {
  using namespace ray_lanes;
  const Ray4 ray{{Splat(origin.x), Splat(origin.y), Splat(origin.z)},
                 {Splat(direction.x), Splat(direction.y), Splat(direction.z)}};
  auto four = [&](int first) {
    const F4 v0[3] = {Load(box.v0[0] + first), Load(box.v0[1] + first), Load(box.v0[2] + first)};
    const F4 e1[3] = {Load(box.e1[0] + first), Load(box.e1[1] + first), Load(box.e1[2] + first)};
    const F4 e2[3] = {Load(box.e2[0] + first), Load(box.e2[1] + first), Load(box.e2[2] + first)};
    F4 t;
    return IntersectLanes(ray, v0, e1, e2, &t) & Mask(Lt(t, Splat(3.0f)));
  };
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (kVariant == 1) {
    // The first eight at once, the last four as above.
    auto eight = [](const float(&lanes)[3][12], F8(&into)[3]) {
      for (int a = 0; a < 3; ++a) std::memcpy(&into[a], lanes[a], sizeof into[a]);
    };
    F8 v0[3], e1[3], e2[3];
    eight(box.v0, v0);
    eight(box.e1, e1);
    eight(box.e2, e2);
    const Ray8 ray8{{origin.x - F8{}, origin.y - F8{}, origin.z - F8{}},
                    {direction.x - F8{}, direction.y - F8{}, direction.z - F8{}}};
    F8 t;
    I8 ok;
    IntersectLanes8(ray8, v0, e1, e2, &t, &ok);
    ok &= t < 3.0f;
    return (SignBits8(ok) | four(8)) != 0;
  }
#endif
  return (four(0) | four(4) | four(8)) != 0;
}

}  // namespace

bool CWalkCollider::RayNearBox(const platform::base::CpuFeatures& features, const MeshSlot& box,
                               const CVector3& origin, const CVector3& direction) {
#if defined(__x86_64__) || defined(__i386__)
  if (features.avx2) return RayNearBoxAvx2(box, origin, direction);
#endif
  (void)features;
  return RayNearBoxPlain(box, origin, direction);
}

bool CWalkCollider::RayNearBoxPlain(const MeshSlot& box, const CVector3& origin,
                                    const CVector3& direction) {
  return RayNearBoxBody<0>(box, origin, direction);
}

#if defined(__x86_64__) || defined(__i386__)
// The AVX encodings without fused multiply-add, so every lane rounds as in the plain variant.
[[gnu::target("avx2")]] bool CWalkCollider::RayNearBoxAvx2(const MeshSlot& box,
                                                           const CVector3& origin,
                                                           const CVector3& direction) {
  return RayNearBoxBody<1>(box, origin, direction);
}
#else
bool CWalkCollider::RayNearBoxAvx2(const MeshSlot& box, const CVector3& origin,
                                   const CVector3& direction) {
  return RayNearBoxPlain(box, origin, direction);
}
#endif

bool IntersectRayTriangle(const CVector3& origin, const CVector3& direction, const CVector3& v0,
                          const CVector3& v1, const CVector3& v2, float* t, float* u, float* v) {
  const CVector3 e1 = v1 - v0;
  const CVector3 e2 = v2 - v0;
  const CVector3 p = Cross(direction, e2);
  const float det = Dot(e1, p);
  // A value that overflowed, or is not a number, measures nothing: a ray from far away
  // would otherwise pass the tests below and meet the triangle at a distance rounded to
  // zero. Each test is one a NaN fails.
  if (!(det >= 1e-6f && det <= ray_lanes::kLargestFloat)) return false;
  const CVector3 s = origin - v0;
  const float uu = Dot(s, p);
  if (!(uu >= 0.0f && uu <= det)) return false;
  const CVector3 q = Cross(s, e1);
  const float vv = Dot(direction, q);
  if (!(vv >= 0.0f && uu + vv <= det)) return false;
  const float along = Dot(e2, q) / det;
  if (!(along - along == 0.0f)) return false;
  *t = along;
  *u = uu / det;
  *v = vv / det;
  return true;
}

float CWalkCollider::RayCastMeshes(const CVector3& origin, const CVector3& direction) {
  float nearest = kNoRayHit;
  CVector3 face[3];
  bool found = false;
  // The root's chain: a scene's first node and its following siblings, as the transform
  // walk takes them (the engine's own nodes may stand before a file's root node).
  std::vector<CChunkObject*>& pending = pending_;
  pending.clear();
  for (CChunkObject* first = root_; first; first = first->GetNextSibling())
    pending.push_back(first);
  while (!pending.empty()) {
    CChunkObject* object = pending.back();
    pending.pop_back();
    // Objects still being read are passed over with their subtrees.
    if (object->IsReading()) continue;
    for (CChunkObject* child = object->GetFirstChild(); child; child = child->GetNextSibling())
      pending.push_back(child);
    // The kind check spares most objects the type look-up; the look-up stays, since a
    // placeholder of a layer not loaded carries the mesh's tag too. A plain mesh is
    // known by its exact type, without the walk over the class hierarchy.
    if (!object->IsKindOf(kTagMesh)) continue;
    auto* mesh = typeid(*object) == typeid(CMesh) ? static_cast<CMesh*>(object)
                                                  : dynamic_cast<CMesh*>(object);
    if (!mesh || !TakesPart(*mesh, collision_mode_)) continue;
    CBoundingBox* box = mesh->GetBoundingBox();
    if (!box) continue;
    MeshSlot& slot = SlotOf(*mesh);
    if (!RayNearBox(features_, TrianglesIn(slot, *box), origin, direction)) continue;

    const CMeshRayTree* tree = mesh->GetRayTree();
    if (!tree) continue;
    // The map is affine, so t keeps its meaning along the local ray.
    const CMatrix4x4& inverse = InverseIn(slot, mesh->GetWorldTransform());
    const CVector3 local_origin = TransformPoint(inverse, origin);
    const CVector3 local_direction = TransformPoint(inverse, origin + direction) - local_origin;
    int32_t hit_face = -1;
    if (tree->CastOn(features_, *mesh, local_origin, local_direction, &nearest, &hit_face, face,
                     &cast_work_))
      found = true;
  }
  hit_normal_ = found ? Normalised(Cross(face[1] - face[0], face[2] - face[0])) : CVector3{};
  return nearest;
}

void CWalkCollider::CollideWalker(const CVector3& position, const CVector3& direction,
                                  const CVector3& up, float distance, float time_step) {
  moved_ = distance != 0.0f;
  float allowed = distance;
  const CVector3 side = Cross(up, direction);
  if (distance > 0.0f) {
    const CVector3 knee = position + (knee_height_ - eye_height_) * up;
    const CVector3 probes[4] = {position, position - (eye_height_ / 2.0f) * up,
                                knee - (width_ / 2.0f) * side, knee + (width_ / 2.0f) * side};
    for (const CVector3& probe : probes) {
      const float hit = RayCastMeshes(probe, direction);
      if (hit - distance < 0.1f) {
        allowed = hit - 0.15f;
        break;
      }
    }
  }
  if (RayCastMeshes(position, up) < 0.1f) allowed -= 0.15f;

  const CVector3 down = -1.0f * up;
  const float g1 = RayCastMeshes(position, down);
  const CVector3 n1 = hit_normal_;
  const float g2 = RayCastMeshes(position - 0.01f * direction, down);
  const CVector3 n2 = hit_normal_;
  float ground = g1;
  ground_normal_ = n1;
  if (std::fabs(g1 - g2) >= 1e-6f && g2 < g1) {
    ground = g2;
    ground_normal_ = n2;
  }

  float d = 0.0f;
  if (ground > eye_height_) {
    moved_ = true;
    fall_speed_ = time_step * gravity_ + fall_speed_;
    if (ground - fall_speed_ < eye_height_) {
      fall_speed_ = 0.0f;
      d = -(ground - eye_height_);
      ground = eye_height_;
    } else {
      d = -fall_speed_;
    }
  }
  if (eye_height_ - 0.01f > ground) d = eye_height_ - ground;
  if (std::fabs(d) < 2.3841858e-7f) d = 0.0f;
  movement_ = allowed * direction + d * up;
  new_position_ = position + movement_;
}

}  // namespace plenar
