// The engine as the scene objects see it. The engine lives above this layer; property
// objects, node sets and the mesh, dummy, bone and camera nodes reach it through this
// interface, which the engine implements. Nodes read outside an engine (into a bare
// content root) have none and skip what needs one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "player/scene/handle_table.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/object_id.h"
#include "player/scene/vector3.h"

namespace plenar {

class CCameraObject;
class CCodecList;
class CCriticalSection;
class CMeshNode;
class CNode;
class CObjectIndex;
class CMotionController;
class CPropertyObject;
class CRenderView;
class CTextureBitmap;
class CTransformObject;

// A window rectangle in pixels.
struct CViewRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const CViewRect&) const = default;
};

class CSceneEngine {
 public:
  virtual ~CSceneEngine() = default;

  // --- The property-object registry and tree ------------------------------------------------

  // Every property object enters the registry of its engine while it lives.
  virtual void RegisterPropertyObject(CPropertyObject* object) = 0;
  // Called as the object is deleted, and as it moves to another engine (it then already
  // names that engine).
  virtual void UnregisterPropertyObject(CPropertyObject* object) = 0;
  // The root of the property-object tree; null while it is being built or destroyed.
  virtual CPropertyObject* GetRootNode() const = 0;
  // Grows whenever an object of this engine is linked, unlinked, deleted or given an id,
  // so that an index of the tree can tell that it is out of date.
  void NoteTreeChanged() { tree_generation_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t GetTreeGeneration() const { return tree_generation_.load(std::memory_order_relaxed); }
  // The first object in tree order below the root with the id (as the root's FindById
  // finds it), or null: through an index of the tree, made again only once the tree
  // changed, so that a file's many ids cost a look-up each rather than a walk each.
  CPropertyObject* FindObjectById(int32_t id);
  // The first object in tree order below the root with exactly this name (as the root's
  // FindByName finds it), or null, through the same index.
  CPropertyObject* FindObjectByName(const char* name);
  // The first object with the transform flag bound to the node, or null, the same way.
  CTransformObject* FindObjectByNode(const CNode* node);
  // An object without children was linked for the first time (it had no parent): the
  // tree changed, and an index that was current takes the object in instead of going out
  // of date, so that a load linking object after object between look-ups keeps one index.
  void NoteLinked(CPropertyObject* object);
  // Objects walked so far to make the index of the tree, all makings together.
  uint64_t GetIndexWalked() const { return index_walked_.load(std::memory_order_relaxed); }

  // --- Loading --------------------------------------------------------------------------

  // The file's format version as a decimal number ("0951" gives 951).
  virtual int32_t GetFileVersion() = 0;
  // Cameras of old files narrow their field of view (set from the scene header).
  virtual bool IsLegacyCameraMode() const = 0;
  // The host's lock around changes that a loader thread makes to shared state.
  virtual void LockViewer() = 0;
  virtual void UnlockViewer() = 0;
  // Enters the camera in the camera list and puts it under parent (the root node when
  // null).
  virtual void AddCameraToTree(CCameraObject* camera, CPropertyObject* parent) = 0;
  // A camera node has been read and bound: it may become the first view's camera.
  virtual void OnCameraRead(CCameraObject* camera) = 0;
  // The codec list that node readers offer their chunk tags to; null for none.
  virtual CCodecList* GetCodecList() = 0;
  // A mesh node has been read: it goes to the world's ready meshes or pending clones.
  virtual void OnMeshNodeRead(CMeshNode* node) {}
  // A mesh node of this engine is being destroyed, however it goes (a refused read
  // included): nothing of the engine may keep it.
  virtual void OnMeshNodeGone(CMeshNode* node) {}
  // The authoring version from the file's scene header; 0 without one.
  virtual int32_t GetAuthoringVersion() const { return 0; }
  // The lock held by whoever adds, clears, renumbers or reads node-animation keys (after
  // the viewer lock when both are taken, never before it); null for none.
  virtual CCriticalSection* GetControllerLock() { return nullptr; }
  // The lock around attaching vertex-animation tracks to mesh objects; null for none.
  virtual CCriticalSection* GetTeardownLock() { return nullptr; }

  // Moves a scene node that another tree owns to the end of the content root's object
  // group, never leaving it in no tree: false, the node left where it was, when there is
  // no group to take it.
  virtual bool MoveToObjectGroup(CNode* node) = 0;
  // The content root's texture bitmap of exactly this name; null for none.
  virtual CTextureBitmap* FindTextureBitmap(const char* name) const { return nullptr; }

  // --- Transforms and drawing -----------------------------------------------------------------

  // The transform update of the object and its subtree.
  virtual void UpdateTransforms(CPropertyObject* object, bool apply) = 0;
  // The object's transforms were written since the engine last updated it (told once for
  // such a stretch, from any thread). An engine that updates only what was written keeps
  // the object until its next frame; the default walks everything and needs no list.
  virtual void NoteTransformWritten(CTransformObject* object) {}
  // An object gained or lost a motion attachment: which objects a motion moves every frame
  // has changed.
  void NoteMotionsAttached() { motions_generation_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t GetMotionsGeneration() const {
    return motions_generation_.load(std::memory_order_relaxed);
  }
  // Asks for a redraw (true: one frame; false: leave the idle state).
  virtual void Invalidate(bool one_frame) = 0;

  // --- The physical set-up, read by the monitor-window cameras ----------------------------------

  virtual bool GetViewRect(CRenderView* view, CViewRect* out) = 0;
  virtual float GetMonitorPixelWidth() const = 0;
  virtual float GetMonitorPixelHeight() const = 0;
  virtual float GetMonitorWidth() const = 0;
  virtual float GetMonitorHeight() const = 0;
  virtual float GetUserEyesDistance() const = 0;
  virtual void GetUserEyePosition(CVector3* out) const = 0;
  virtual void GetScreenTransform(CMatrix4x4* out) const = 0;

  // --- Motions ----------------------------------------------------------------------------

  // The object-transform controller made for a transform object (attached, scheduled and
  // started by the engine); null while the engine has no motions.
  virtual CMotionController* MakeObjectTransformController(CTransformObject* object) {
    return nullptr;
  }
  // Whether the motion is an object-transform controller (kind 12).
  virtual bool IsObjectTransformController(const CMotionController* motion) const { return false; }

  // --- Handles ------------------------------------------------------------------------------

  // The table the engine's objects and controllers take their handles in.
  virtual CHandleTable* GetHandleTable() { return handles_.get(); }
  // The engine's object-id counter: its objects' properties, events and actions are
  // numbered by it alone, so that no other engine's load moves them.
  virtual CObjectIdCounter& GetObjectIds() { return object_ids_; }

 private:
  // The index of the tree below root, made anew when it is out of date. Called with
  // index_mutex_ held.
  CObjectIndex* CurrentIndex(CPropertyObject* root);

  std::atomic<uint64_t> tree_generation_{0};
  std::atomic<uint64_t> motions_generation_{0};
  std::atomic<uint64_t> index_walked_{0};
  std::mutex index_mutex_;
  std::shared_ptr<CObjectIndex> index_;  // guarded by index_mutex_
  CHandleTableRef handles_{new CHandleTable()};
  CObjectIdCounter object_ids_;
};

// Holds the engine's viewer lock for a scope (nothing without an engine), so that a
// refused allocation inside cannot leave it held.
class CViewerScope {
 public:
  explicit CViewerScope(CSceneEngine* engine) : engine_(engine) {
    if (engine_) engine_->LockViewer();
  }
  ~CViewerScope() {
    if (engine_) engine_->UnlockViewer();
  }
  CViewerScope(const CViewerScope&) = delete;
  CViewerScope& operator=(const CViewerScope&) = delete;

 private:
  CSceneEngine* engine_;
};

}  // namespace plenar
