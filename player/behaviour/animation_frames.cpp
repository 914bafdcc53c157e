/*
 * Reads animation keys and vertex track positions for the controllers and writes them into mesh
 * vertices. Keys are read while a scoped object holds the controller lock; track positions are
 * read under the track's own lock, with a shared pointer keeping the track alive. A transition
 * takes two steps: PrepareVertexBlend captures the start positions and the way to the target
 * frame, then BlendVertices sets any point between them without touching the track again.
 * ShowTrackFrame skips the blend and copies one frame straight into the mesh.
 */
#include "player/behaviour/animation_frames.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "player/format/critical_section.h"
#include "player/scene/mesh.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_engine.h"
#include "player/scene/vertex_animation_track.h"

namespace plenar {
namespace {

// Null for a null object, an object without a node, or a node that is not a mesh; callers then do
// nothing.
CMesh* MeshOf(const CMeshObject* object) {
  return object ? dynamic_cast<CMesh*>(object->GetNode()) : nullptr;
}

// The track when it exists and is enabled.
std::shared_ptr<CVertexAnimationTrack> EnabledTrack(const CMeshObject* object) {
  // The local share keeps this track alive until the caller is done, even if the mesh is given
  // another one meanwhile.
  std::shared_ptr<CVertexAnimationTrack> track = object ? object->GetVertexTrack() : nullptr;
  return track && track->IsEnabled() ? track : nullptr;
}

// Without a bounding box there is nothing to grow, and no scene change is noted either.
void Extend(CMesh* mesh, const CVector3& v) {
  if (CBoundingBox* box = mesh->GetBoundingBox()) {
    box->Extend(v.x, v.y, v.z);
    CChunkObject::NoteSceneChange();
  }
}

// Holds the owner's engine's controller lock, when there is one.
class KeysLock {
 public:
  // The lock is looked up once and kept, so the destructor leaves the very lock that was entered.
  // Without an owner, an engine or a lock, nothing is held.
  explicit KeysLock(const CPropertyObject* owner)
      : lock_(owner && owner->GetEngine() ? owner->GetEngine()->GetControllerLock() : nullptr) {
    if (lock_) lock_->Enter();
  }
  ~KeysLock() {
    if (lock_) lock_->Leave();
  }
  KeysLock(const KeysLock&) = delete;
  KeysLock& operator=(const KeysLock&) = delete;

 private:
  CCriticalSection* lock_;
};

}  // namespace

int32_t AnimationFrameCount(const CPropertyObject* owner, const CNodeAnimation* animation) {
  if (!animation) return 0;
  KeysLock lock(owner);
  // The count is unsigned: 3000000000 would turn negative in the cast, so it is capped at
  // 2147483647 first.
  return static_cast<int32_t>(
      std::min<uint32_t>(animation->GetFrameCount(), std::numeric_limits<int32_t>::max()));
}

CMatrix4x4 AnimationKeyTransform(const CPropertyObject* owner, CNodeAnimation* animation,
                                 int32_t frame) {
  CMatrix4x4 out;
  out.SetIdentity();
  // A negative frame has to stop here, since the unsigned cast below would turn -1 into a huge
  // position and pick the last key.
  if (!animation || frame < 0) return out;
  KeysLock lock(owner);
  // The count is tested under the same lock as the read, because another thread may clear the keys
  // in between. The key is copied out, so the caller needs no lock for it.
  if (animation->GetKeyCount() > 0)
    out = animation->GetKeyTransform(static_cast<uint32_t>(frame), 0);
  return out;
}

int32_t PlayableTrackFrames(const CMeshObject* mesh) {
  std::shared_ptr<CVertexAnimationTrack> track = EnabledTrack(mesh);
  return track ? std::max(track->GetFrameCount(), 0) : 0;
}

void PrepareVertexBlend(CMeshObject* object, int32_t frame, std::vector<CVector3>* bases,
                        std::vector<CVector3>* deltas) {
  // Cleared before any early return, so old arrays never survive; BlendVertices takes empty bases
  // as nothing to do.
  bases->clear();
  deltas->clear();
  CMesh* mesh = MeshOf(object);
  std::shared_ptr<CVertexAnimationTrack> track = EnabledTrack(object);
  if (!mesh || !track || track->GetFrameCount() <= 0) return;
  track->Lock();
  const int32_t n = std::min(mesh->GetVertexCount(), track->GetVertexCount());
  if (n > 0) {
    bases->resize(n);
    deltas->resize(n);
    const CVector3* current = mesh->GetVertices();
    for (int32_t k = 0; k < n; ++k) {
      float p[3];
      track->GetVertexPosition(frame, k, p);
      (*bases)[k] = current[k];
      (*deltas)[k] = {p[0] - current[k].x, p[1] - current[k].y, p[2] - current[k].z};
    }
  }
  track->Unlock();
}

void BlendVertices(CMeshObject* object, const std::vector<CVector3>& bases,
                   const std::vector<CVector3>& deltas, float f) {
  CMesh* mesh = MeshOf(object);
  if (!mesh || bases.empty()) return;
  // The mesh may have a different vertex count than when the arrays were made, so the smallest
  // size wins. A negative count is raised to 0 before it becomes unsigned.
  const size_t n = std::min(
      {bases.size(), deltas.size(), static_cast<size_t>(std::max(mesh->GetVertexCount(), 0))});
  CVector3* v = mesh->EditVertices();
  for (size_t k = 0; k < n; ++k) {
    // f = 0 gives the base and f = 1 the track's position; base 2 with delta 4 at f = 0.25 gives
    // 3. f is not clamped here.
    v[k] = {bases[k].x + f * deltas[k].x, bases[k].y + f * deltas[k].y,
            bases[k].z + f * deltas[k].z};
    Extend(mesh, v[k]);
  }
  mesh->MarkGeometryChanged();
}

void ShowTrackFrame(CMeshObject* object, int32_t frame) {
  CMesh* mesh = MeshOf(object);
  std::shared_ptr<CVertexAnimationTrack> track = EnabledTrack(object);
  if (!mesh || !track) return;
  track->Lock();
  // This is a view, not a copy, so the track stays locked until the loop has read it. Three floats
  // make a vertex: 10 floats cover 3 vertices.
  const std::span<const float> positions = track->GetFramePositions(frame);
  // Writes stop at the smaller of the mesh's and the track's vertices.
  const int64_t n = std::min<int64_t>({mesh->GetVertexCount(), track->GetVertexCount(),
                                       static_cast<int64_t>(positions.size() / 3)});
  CVector3* v = mesh->EditVertices();
  for (int64_t k = 0; k < n; ++k) {
    v[k] = {positions[3 * k], positions[3 * k + 1], positions[3 * k + 2]};
    Extend(mesh, v[k]);
  }
  track->Unlock();
  if (n > 0) mesh->MarkGeometryChanged();
}

}  // namespace plenar
