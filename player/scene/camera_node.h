// The scene node of a camera ("CMRA") and the walk-collision state it carries. The node
// holds the lens read from the file (field of view, projection kind), the values the
// frame drawing fits every frame (focus distance, depth range, stereo values), and turns
// them into a view's projection with SetupView.
//
// CMRA body, file version above 500: sub-chunks until "END ":
//   NODE   node body
//   CFCD   f32 eye height, f32 knee height, f32 width (the walk settings)
//   CFCT   u8 projection kind
//   CFOV   f32 field of view (radians)
//   MMOV   link: i32 id, i32 frame count
// Version 500 or less: link, string name, 16 x f32 local transform.
#pragma once

#include <cstdint>

#include "platform/base/cpu.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/node.h"
#include "player/scene/ray_tree.h"
#include "player/scene/scene_engine.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/vector3.h"

namespace plenar {

class CProjection;

// The culling ray-triangle test: true when the ray origin + t * direction passes through
// the triangle from the side its normal (v1 - v0) x (v2 - v0) points to, with t and the
// barycentric u, v of the hit. Meshes pass their faces reversed, so a ray hits a stored
// face from the side opposite that face's own normal. Triangles seen edge-on or from behind (det <
// 1e-6) are missed; the sign of t is not tested. A determinant, barycentric or t that
// overflows or is not a number (a ray from far beyond the triangle's size) is no hit, so
// t is always finite.
bool IntersectRayTriangle(const CVector3& origin, const CVector3& direction, const CVector3& v0,
                          const CVector3& v1, const CVector3& v2, float* t, float* u, float* v);

// What RayCastMeshes answers when it hits nothing.
inline constexpr float kNoRayHit = 3.4028235e38f;

// The walking state of a camera: settings, the results of the last step and the ground.
// Walking casts rays (RayCastMeshes) over the mesh nodes below the root and keeps the eye
// at its height above the ground. Up is (0, 0, 1).
class CWalkCollider {
 public:
  CWalkCollider(float eye_height, float knee_height, float width)
      : eye_height_(eye_height), knee_height_(knee_height), width_(width) {
    Reset();
  }
  virtual ~CWalkCollider() = default;

  // gravity 0.05, no fall, no ground normal, not moved.
  void Reset();
  void SetEyeHeight(float h) { eye_height_ = h; }
  void SetKneeHeight(float h) { knee_height_ = h; }
  void SetWidth(float w) { width_ = w; }
  float GetEyeHeight() const { return eye_height_; }
  float GetKneeHeight() const { return knee_height_; }
  float GetWidth() const { return width_; }
  float GetGravity() const { return gravity_; }
  float GetFallSpeed() const { return fall_speed_; }
  const CVector3& GetMovement() const { return movement_; }
  const CVector3& GetGroundNormal() const { return ground_normal_; }
  bool HasMoved() const { return moved_; }
  void SetRoot(CNode* root) { root_ = root; }
  CNode* GetRoot() const { return root_; }
  // 1 every mesh, 2 visible collidable ones, 4 hidden ones and visible collidable ones,
  // otherwise collidable ones.
  int32_t GetCollisionMode() const { return collision_mode_; }
  void SetCollisionMode(int32_t mode) { collision_mode_ = mode; }
  // The start of a walk.
  void SetStartPosition(const CVector3& p) { start_position_ = p; }
  const CVector3& GetStartPosition() const { return start_position_; }
  const CVector3& GetNewPosition() const { return new_position_; }
  // The normal of the face the last cast hit, in that mesh's own frame; (0, 0, 0) after a
  // cast that hit nothing.
  const CVector3& GetHitNormal() const { return hit_normal_; }
  // Runs the casts on the processor variant the features allow (the processor's own
  // until set): every variant answers alike, which tests check.
  void SetProcessorFeatures(const platform::base::CpuFeatures& features) { features_ = features; }
  // Work done by this collider's casts so far (for tests and figures): in the meshes' ray
  // trees, and box triangles made from world corners (a mesh's are kept while its box
  // stays where it is).
  const CRayCastWork& GetCastWork() const { return cast_work_; }
  uint64_t GetBoxesPrepared() const { return boxes_prepared_; }

  // The smallest ray parameter t >= 0 at which origin + t * direction enters a front face
  // of a mesh that takes part by the collision mode, among the root, its following
  // siblings and all their descendants; kNoRayHit for
  // none (also without a root). A mesh is tested only when its box's world faces are hit
  // below t = 3 (negative t included, so a box around the origin counts).
  float RayCastMeshes(const CVector3& origin, const CVector3& direction);
  // One walking step from position towards the normalised direction over distance:
  // stops 0.15 in front of walls and below low ceilings, climbs to the ground below,
  // falls with a speed growing by time_step * gravity. Fills the new position, the
  // movement, the ground normal, moved and the fall speed (which carries over).
  void CollideWalker(const CVector3& position, const CVector3& direction, const CVector3& up,
                     float distance, float time_step);

 private:
  float eye_height_;
  float knee_height_;
  float width_;
  float gravity_ = 0.05f;
  float fall_speed_ = 0.0f;
  CVector3 new_position_;
  CVector3 movement_;
  CVector3 ground_normal_;
  // Every collidable mesh, hidden or not, so that hidden walls stop a walker.
  int32_t collision_mode_ = 0;
  bool moved_ = false;
  CNode* root_ = nullptr;
  // The walk's work list, kept between casts so that a cast allocates nothing.
  std::vector<CChunkObject*> pending_;
  // What the casts keep of a mesh: its box's twelve face triangles as the lane-wise
  // triangle tests take them (first corners and edges, axis by axis, triangle by triangle:
  // four at a time from lanes 0, 4 and 8, or eight from lane 0), with the world corners
  // they were made from, and the inverse of its world transform with that transform. A
  // cast near the same meshes reuses them. Found by the mesh's address; what is kept is
  // checked against the mesh's current corners and transform before use, so a slot left
  // by a mesh that has gone serves a new one at its address only as that one is.
  struct MeshSlot {
    const CMesh* mesh = nullptr;
    bool has_triangles = false;
    bool has_inverse = false;
    CVector3 corners[8];
    alignas(16) float v0[3][12];  // [axis][triangle]
    alignas(16) float e1[3][12];
    alignas(16) float e2[3][12];
    CMatrix4x4 world;
    CMatrix4x4 inverse;
  };
  // The mesh's slot, made empty when new. The table keeps at most half its slots in use:
  // it doubles up to kMostMeshSlots, past that it starts again empty.
  inline MeshSlot& SlotOf(const CMesh& mesh);
  // SlotOf past the first place looked at: probes on, takes an empty slot, or grows.
  MeshSlot& SlotOfPastFirst(const CMesh& mesh);
  // The slot's box triangles, made again when the world corners moved.
  const MeshSlot& TrianglesIn(MeshSlot& slot, const CBoundingBox& box);
  // The inverse of the world transform, computed again when it changed.
  const CMatrix4x4& InverseIn(MeshSlot& slot, const CMatrix4x4& world);
  // Whether the world-space ray meets one of the box's faces below t = 3, on the processor
  // variant the features allow (every variant answers alike).
  static bool RayNearBox(const platform::base::CpuFeatures& features, const MeshSlot& box,
                         const CVector3& origin, const CVector3& direction);
  static bool RayNearBoxPlain(const MeshSlot& box, const CVector3& origin,
                              const CVector3& direction);
  static bool RayNearBoxAvx2(const MeshSlot& box, const CVector3& origin,
                             const CVector3& direction);
  // The processor variant the casts run on.
  platform::base::CpuFeatures features_ = platform::base::QueryCpuFeatures();
  // Open addressing, a power of two in size (empty until the first cast).
  std::vector<MeshSlot> slots_;
  size_t slots_used_ = 0;
  CRayCastWork cast_work_;
  uint64_t boxes_prepared_ = 0;
  CVector3 hit_normal_;
  CVector3 start_position_;
};

class CCameraNode : public CNode, public CNodeLink {
 public:
  // The node's default field of view, just below pi/4.
  static constexpr float kDefaultFieldOfView = 0.7853975f;

  CCameraNode();

  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream& stream) override { return true; }
  bool IsViewpoint() const override { return true; }

  // Fills the projection for the view from the camera matrix M: eye 0 (or -1) for a mono
  // frame, 1 for the second eye of a stereo camera. Kinds: 1 stereo-fitted perspective,
  // 4 the monitor window, others plain perspective.
  void SetupView(const CMatrix4x4& m, CRenderView* view, CProjection* projection, float aspect,
                 int eye);

  float GetFieldOfView() const { return field_of_view_; }
  void SetFieldOfView(float angle) { field_of_view_ = angle; }
  float GetSavedFieldOfView() const { return saved_field_of_view_; }
  bool HasDefaultFieldOfView() const { return default_field_of_view_; }
  void SetDefaultFieldOfView(bool is_default) { default_field_of_view_ = is_default; }
  uint8_t GetProjectionKind() const { return projection_kind_; }
  void SetProjectionKind(uint8_t kind) { projection_kind_ = kind; }
  float GetFocusDistance() const { return focus_distance_; }
  void SetFocusDistance(float f) { focus_distance_ = f; }
  float GetDepthRange() const { return depth_range_; }
  void SetDepthRange(float r) { depth_range_ = r; }
  float GetEyeSeparation() const { return eye_separation_; }
  void SetEyeSeparationStrength(float s);
  void SetStereoWidth(float w) { stereo_width_ = w; }
  void SetWidthRatio(float r) { width_ratio_ = r; }
  void SetConvergenceDistance(float d) { convergence_distance_ = d; }
  void SetStereoParameter(float v) { stereo_parameter_ = v; }
  float GetLegacyEyeOffset() const { return legacy_eye_offset_; }
  void SetEyeHeight(float h);
  void SetKneeHeight(float h);
  void SetWalkWidth(float w);
  // The eye in screen space as the monitor setup last computed it.
  CVector3* GetScreenEyePosition(CVector3* out) const;
  // For a monitor-window camera (kind 4) the z translation of a delta seen through it
  // moves along the line from the screen towards the user's eye instead; other kinds
  // leave the delta alone.
  void MoveAlongEyeLine(CMatrix4x4* delta) const;
  CWalkCollider& GetWalkCollider() { return collider_; }
  bool IsCollisionEnabled() const { return collision_; }
  void SetCollisionEnabled(bool on) { collision_ = on; }
  const CVector3& GetWalkPosition() const { return walk_position_; }
  void SetWalkPosition(const CVector3& p) { walk_position_ = p; }

  // --- Navigation: the state a walking camera keeps between frames ---------------------------

  // Marked while a navigation controller walks the camera (the camera object marks it and
  // stores its world position as the walk position).
  bool IsNavigationTarget() const { return navigation_target_; }
  void SetNavigationTarget(bool on) { navigation_target_ = on; }
  // While crouching the view is lowered by half the eye height.
  bool IsCrouching() const { return crouching_; }
  void SetCrouching(bool on) { crouching_ = on; }
  float GetCrouchDrop() const { return crouching_ ? eye_height_ * 0.5f : 0.0f; }
  // The motion a walk carries from frame to frame (the fall speed and the last movement):
  // dropped when the walking speed falls and when navigation starts.
  void ClearMotionState() { collider_.Reset(); }
  // The navigation's turn about the vertical and its look up or down (radians).
  float GetTurn() const { return turn_; }
  float GetLook() const { return look_; }
  void SetTurnValues(float turn, float look) {
    turn_ = turn;
    look_ = look;
  }
  // Set when navigation starts on the camera with its reset byte: the next walking step
  // starts from wherever the camera stands (TakeResetFlag answers and clears it).
  bool GetResetFlag() const { return reset_; }
  void SetResetFlag(bool on) { reset_ = on; }
  bool TakeResetFlag() {
    const bool was = reset_;
    reset_ = false;
    return was;
  }

 private:
  void SetupPerspective(const CMatrix4x4& m, CProjection* projection, float aspect, int eye);
  void SetupMonitor(const CMatrix4x4& m, CRenderView* view, CProjection* projection, int eye);

  float field_of_view_ = kDefaultFieldOfView;
  float saved_field_of_view_ = kDefaultFieldOfView;
  bool default_field_of_view_ = true;
  float focus_distance_ = 1.0f;
  float depth_range_ = 50.0f;
  float eye_separation_ = 0.06f;
  float stereo_width_ = 0.0f;
  float width_ratio_ = 0.0f;
  float convergence_distance_ = 1.0f;
  float legacy_eye_offset_ = 0.0f;
  float strength_ = 0.0f;
  float stereo_parameter_ = 0.0f;
  uint8_t projection_kind_ = 2;
  float window_width_ = 0.0f;
  float window_height_ = 0.0f;
  CVector3 screen_eye_;
  CViewRect window_rect_;
  float eye_height_ = 1.8f;
  float knee_height_ = 0.15f;
  float walk_width_ = 0.5f;
  CWalkCollider collider_{1.8f, 0.15f, 0.5f};
  bool collision_ = false;
  CVector3 walk_position_;
  bool navigation_target_ = false;
  bool crouching_ = false;
  float turn_ = 0.0f;
  float look_ = 0.0f;
  bool reset_ = false;
};

}  // namespace plenar
