// Ray casting over mesh nodes and the walking step of a camera's collider.
#include <bit>
#include <cmath>
#include <iterator>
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

// Whether the world-space ray meets one of the box's faces below t = 3.
bool RayNearBox(const CBoundingBox& box, const CVector3& origin, const CVector3& direction) {
  using namespace ray_lanes;
  const CVector3* corners = box.GetWorldCorners();
  const Ray4 ray{{Splat(origin.x), Splat(origin.y), Splat(origin.z)},
                 {Splat(direction.x), Splat(direction.y), Splat(direction.z)}};
  // The twelve triangles four at a time, their corners passed last first as the faces'.
  static_assert(std::size(CBoundingBox::kTriangles) == 12);
  for (int group = 0; group < 3; ++group) {
    const auto* tri = &CBoundingBox::kTriangles[4 * group];
    F4 v[3][3];
    for (int k = 0; k < 3; ++k) {
      const CVector3& a = corners[tri[0][2 - k]];
      const CVector3& b = corners[tri[1][2 - k]];
      const CVector3& c = corners[tri[2][2 - k]];
      const CVector3& d = corners[tri[3][2 - k]];
      v[k][0] = Set(a.x, b.x, c.x, d.x);
      v[k][1] = Set(a.y, b.y, c.y, d.y);
      v[k][2] = Set(a.z, b.z, c.z, d.z);
    }
    float t[4];
    for (int hits = IntersectFour(ray, v, t); hits; hits &= hits - 1) {
      if (t[std::countr_zero(static_cast<unsigned>(hits))] < 3.0f) return true;
    }
  }
  return false;
}

}  // namespace

bool IntersectRayTriangle(const CVector3& origin, const CVector3& direction, const CVector3& v0,
                          const CVector3& v1, const CVector3& v2, float* t, float* u, float* v) {
  const CVector3 e1 = v1 - v0;
  const CVector3 e2 = v2 - v0;
  const CVector3 p = Cross(direction, e2);
  const float det = Dot(e1, p);
  if (!(det >= 1e-6f)) return false;
  const CVector3 s = origin - v0;
  const float uu = Dot(s, p);
  if (uu < 0.0f || uu > det) return false;
  const CVector3 q = Cross(s, e1);
  const float vv = Dot(direction, q);
  if (vv < 0.0f || uu + vv > det) return false;
  *t = Dot(e2, q) / det;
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
    if (!object->IsKindOf(kTagMesh)) continue;
    auto* mesh = dynamic_cast<CMesh*>(object);
    if (!mesh || !TakesPart(*mesh, collision_mode_)) continue;
    CBoundingBox* box = mesh->GetBoundingBox();
    if (!box || !RayNearBox(*box, origin, direction)) continue;

    const CMeshRayTree* tree = mesh->GetRayTree();
    if (!tree) continue;
    // The map is affine, so t keeps its meaning along the local ray.
    const CMatrix4x4& inverse = tree->InverseOf(mesh->GetWorldTransform());
    const CVector3 local_origin = TransformPoint(inverse, origin);
    const CVector3 local_direction = TransformPoint(inverse, origin + direction) - local_origin;
    int32_t hit_face = -1;
    if (tree->Cast(*mesh, local_origin, local_direction, &nearest, &hit_face, face)) found = true;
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
