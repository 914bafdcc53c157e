// Property objects: the script-side objects of a world. Each is a named, numbered node of
// a tree that runs parallel to the scene-node tree and carries typed properties; those of
// transformable objects also carry the transforms, motions and visibility of the scene
// node they stand for. The engine's root object is one; node sets group others.
//
//   CPropertyObject        name, id, flags, tree links, the "Name" property
//   CTransformObject       flag 1; local, second and world transforms, node animations,
//                          the bound node; "Transform", "Translation", "Rotation"
//   CMeshObject            0x21; vertex caches of the bound mesh node
//   CCameraObject          0x41; far distance, field of view, camera slots
//   CNodeSet               4; a named group of other objects
//
// Tree walks are iterative: a file decides how deep the tree is.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "player/format/object_list.h"
#include "player/scene/bounding_box.h"
#include "player/scene/handle_table.h"
#include "player/scene/leaving_objects.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/property.h"
#include "player/scene/vector3.h"

namespace plenar {

class CCameraNode;
class CChunkStream;
class CLineSegmentNode;
class CMotionController;
class CNode;
class CSceneEngine;
class CVertexAnimationTrack;

// Property-object flags.
inline constexpr uint16_t kObjectTransform = 0x1;
inline constexpr uint16_t kObjectHotspot = 0x2;
inline constexpr uint16_t kObjectNodeSet = 0x4;
inline constexpr uint16_t kObjectRoot = 0x10;
inline constexpr uint16_t kObjectMesh = 0x20;
inline constexpr uint16_t kObjectCamera = 0x40;
inline constexpr uint16_t kObjectOverlayItem = 0x100;

class CPropertyObject : public CPropertyList, private CStorageWatch {
 public:
  // (object, argument, user word) -> result.
  using VisitCallback = int32_t (*)(CPropertyObject* object, void* argument, intptr_t user);

  // Flags 0, id 0, no name; the "Name" property; entered in the engine's registry.
  explicit CPropertyObject(CSceneEngine* engine);
  // Deletes the children (with their subtrees), leaves the registry. Does not unlink the
  // object from its parent: disconnect first.
  ~CPropertyObject() override;

  // Calls the callback on the object, then on each object of its subtree in depth-first
  // pre-order; returns the last result.
  virtual int32_t VisitTree(VisitCallback callback, void* argument, intptr_t user);
  // Calls it on the object only.
  virtual int32_t VisitSelf(VisitCallback callback, void* argument, intptr_t user);

  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  // Sets the "Name" property's values, which live in the name.
  void SetName(const char* name);
  int32_t GetId() const { return id_; }
  void SetId(int32_t id);
  uint16_t GetFlags() const { return flags_; }
  bool HasFlags(uint16_t bits) const { return (flags_ & bits) != 0; }
  void SetFlags(uint16_t flags);
  CSceneEngine* GetEngine() const { return engine_; }
  // A handle to the object, in its engine's table (resolved empty once it is deleted):
  // what anything that keeps the object beyond a call holds.
  THandle<CPropertyObject> GetHandle() const;
  CObjectIdCounter& GetObjectIds() const override;
  // The overlay item an overlay object shows (flag 0x100 groups hold such objects);
  // null for every other object.
  virtual const void* GetBoundItem() const { return nullptr; }

  // --- The tree -------------------------------------------------------------------------

  CPropertyObject* GetParent() const { return parent_; }
  CPropertyObject* GetInitialParent() const { return initial_parent_; }
  void SetInitialParent(CPropertyObject* parent) { initial_parent_ = parent; }
  CPropertyObject* GetFirstChild() const { return first_child_; }
  CPropertyObject* GetNextSibling() const { return next_sibling_; }
  int32_t GetChildCount() const { return child_count_; }
  // The child at the position; null when the index is not below the child count.
  CPropertyObject* GetChildAt(int32_t index) const;
  // Levels between the object and the top of its tree.
  int32_t GetDepth() const;

  // Called on the child: appends it to parent's children and moves its subtree's
  // registration to parent's engine. Refused (false, nothing changes) for a null parent,
  // for the object itself and for an object of its subtree, which would close a cycle.
  // An object that has a parent is disconnected first.
  bool AddChild(CPropertyObject* parent);
  // Unlinks the object from its parent.
  void Disconnect();
  // Disconnects the object and gives its children, in order, to its former parent.
  void RemoveFromTree();

  // The first object of the subtree in depth-first pre-order (the object first) whose
  // name equals the text exactly (whose id equals the id); null for none or a null name.
  // Each is a walk of the subtree: the engine's FindObjectByName and FindObjectById
  // answer the same for its whole tree through an index.
  CPropertyObject* FindByName(const char* name);
  CPropertyObject* FindById(int32_t id);
  // FindByName's answer; for the root of its engine's tree through the engine's index.
  CPropertyObject* FindNamed(const char* name);
  // Whether the object comes before the other in a depth-first pre-order walk of the tree
  // they share (an ancestor comes before its subtree). Costs a walk up from both.
  bool Precedes(const CPropertyObject* other) const;
  // The object or its nearest ancestor with the root flag, else null.
  CPropertyObject* FindTopObject();

  // Reads an "SMBK" body (below): the motions of named objects of this subtree. False at
  // the first stream error. Counts are bounded by the bytes left.
  //
  //   i32 object count, per object: string name, i32 motion count,
  //   per motion: i32 id, string name, i32 first, i32 second
  bool ReadMotionBank(CChunkStream& stream);

  // The next object of a depth-first pre-order walk of root's subtree after this one;
  // null at the end.
  CPropertyObject* NextInTree(const CPropertyObject* root) const;

 protected:
  // A change of the object's name, id, flags or bound node: indexes of the tree it is in
  // go out of date.
  void NoteChangeInTree();

  uint16_t flags_ = 0;

 private:
  // Moves the registration of the object's subtree to the engine.
  void MoveRegistration(CSceneEngine* engine);
  // The "Name" property is about to write the name.
  void OnStorageWrite() override { NoteChangeInTree(); }

  CPropertyObject* parent_ = nullptr;
  CPropertyObject* initial_parent_ = nullptr;
  CPropertyObject* first_child_ = nullptr;
  CPropertyObject* last_child_ = nullptr;
  CPropertyObject* next_sibling_ = nullptr;
  CPropertyObject* previous_sibling_ = nullptr;
  int32_t child_count_ = 0;
  // Grows with every link of any object: children are only ever appended, so among
  // siblings the one linked later comes later.
  uint64_t link_order_ = 0;
  PropertyText name_;
  int32_t id_ = 0;
  CSceneEngine* engine_;
  mutable CHandleSlot handle_slot_;  // taken when a handle is first asked for
};

// The product of the local transforms of the object and of its ancestors with the
// transform flag (own first, then the parent's ...).
void ComputeWorldTransform(CMatrix4x4* out, const CPropertyObject* object);

// A property object (of class T or a subclass) kept beyond a call, held by handle: it
// resolves to null once the object has been deleted, never to whatever comes later at its
// address. Any thread may read it; each read takes the table's lock.
template <class T>
class CObjectRef {
 public:
  CObjectRef() = default;
  explicit CObjectRef(T* object) { Set(object); }
  void Set(T* object) { handle_ = object ? object->GetHandle() : THandle<CPropertyObject>(); }
  T* Get() const { return static_cast<T*>(handle_.Get()); }
  void Reset() { handle_.Reset(); }

 private:
  THandle<CPropertyObject> handle_;
};

// The same for a holder that one thread at a time runs, in the frame loop (a controller):
// a read is one relaxed load until something leaves (see THeld).
template <class T>
using CHeldObject = THeld<T, CPropertyObject>;

// The same for a holder several threads read at once, outside a lock they share (see
// TSharedHeld): a read is a few plain loads while nothing leaves.
template <class T>
using CSharedHeldObject = TSharedHeld<T, CPropertyObject>;

// A CObjectRef that one thread sets while another reads it (a block the loader fills and
// the engine checks): each use takes a lock, so it is for holders outside the frame loop.
template <class T>
class CSharedObjectRef {
 public:
  T* Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ref_.Get();
  }
  void Set(T* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    ref_.Set(object);
  }

 private:
  mutable std::mutex mutex_;
  CObjectRef<T> ref_;
};

// A motion acting on a transform object, with the reference matrix it keeps there. It holds
// the controller by handle: a controller freed while the object is out of the tree (its
// motion ended, the world stopped) leaves an attachment that resolves to nothing.
class CTransformAttachment : public CListNode {
 public:
  explicit CTransformAttachment(THandle<CMotionController> motion) : motion_(std::move(motion)) {
    matrix.SetIdentity();
    live_.fetch_add(1, std::memory_order_relaxed);
  }
  ~CTransformAttachment() override { live_.fetch_sub(1, std::memory_order_relaxed); }
  // Whether any attachment exists in the process: without one, the frame does not walk the
  // object tree to apply them.
  static bool AnyAlive() { return live_.load(std::memory_order_relaxed) > 0; }

  // The controller; null once it has been freed.
  CMotionController* GetMotion() const { return motion_.Get(); }
  const THandle<CMotionController>& GetMotionHandle() const { return motion_; }

  CMatrix4x4 matrix;

 private:
  THandle<CMotionController> motion_;
  static inline std::atomic<int64_t> live_{0};
};

class CTransformObject : public CPropertyObject {
 public:
  // Flags 1, identity transforms; "Transform", "Translation" and "Rotation".
  explicit CTransformObject(CSceneEngine* engine);
  ~CTransformObject() override;

  // Stores the bound node.
  virtual void AttachNode(CNode* node);
  CNode* GetNode() const { return node_; }

  // Every write of what the transform update reads or makes (the local, pending, drag and
  // derived matrices, the drag flag, the "Transform" property and its aliases) marks the
  // object as written for its engine, which then updates it and its subtree in its next
  // frame; a write through a mutable reference counts when the reference is taken.
  void SetTransform(const CMatrix4x4& m) {
    NoteWritten();
    local_ = m;
  }
  const CMatrix4x4& GetTransform() const { return local_; }
  void SetInitialTransform(const CMatrix4x4& m) { initial_ = m; }
  const CMatrix4x4& GetInitialTransform() const { return initial_; }
  void SetPreviousWorldTransform(const CMatrix4x4& m) {
    NoteWritten();
    second_ = m;
  }
  const CMatrix4x4& GetPreviousWorldTransform() const { return second_; }
  void SetWorldTransform(const CMatrix4x4& m) {
    NoteWritten();
    world_ = m;
  }
  const CMatrix4x4& GetWorldTransform() const { return world_; }
  void SetSpareTransform(const CMatrix4x4& m) { spare_ = m; }
  CMatrix4x4& PendingTransform() {
    NoteWritten();
    return pending_;
  }
  const CMatrix4x4& GetPendingTransform() const { return pending_; }
  // The transform update's work state.
  CMatrix4x4& DragMatrix() {
    NoteWritten();
    return drag_;
  }
  const CMatrix4x4& GetDragMatrix() const { return drag_; }
  bool IsDragPending() const { return drag_pending_; }
  void SetDragPending(bool pending) {
    NoteWritten();
    drag_pending_ = pending;
  }
  CMatrix4x4& LocalChain() {
    NoteWritten();
    return local_chain_;
  }
  const CMatrix4x4& LocalChain() const { return local_chain_; }
  const CMatrix4x4& GetLocalChain() const { return local_chain_; }
  uint8_t GetUpdateFlags() const { return update_flags_; }

  // Whether the object was written since the engine's transform update last finished with
  // it (or is being updated now).
  bool IsWritten() const { return written_.load(std::memory_order_relaxed); }
  // For the engine's transform update only: on while it updates the object, so that its
  // own writes do not mark it again, off once the object is up to date; on also for the
  // objects it takes from its list of written objects.
  void SetWritten(bool on) { written_.store(on, std::memory_order_relaxed); }

  // The "Transform" property (its current value is the local transform).
  CProperty* GetTransformProperty() const { return transform_property_; }

  // Hidden state of the bound node: hides or shows it (pickable follows); remembers the
  // state as the one to restore when remember is set.
  void SetVisible(bool hidden, bool remember);
  // The bound node's hidden state; false without a node.
  bool IsVisible() const;
  bool GetHiddenByte() const { return hidden_; }
  bool GetSavedHidden() const { return saved_hidden_; }
  // Gives the node back its saved state when it differs.
  void RestoreVisibility();

  // pending := pending x matrix; the engine then updates the object at once.
  void ApplyTransform(const CMatrix4x4& matrix);
  void RotateNow(int16_t axis, float angle);
  void TranslateNow(float x, float y, float z);

  // Moves the object under a new parent (the root object counts as none), its bound node
  // with it; with keep, so that its world transform stays; with set_initial, the
  // "Transform" property's three values too. Refused (false) when the new parent is the
  // object or lies in its subtree.
  bool Reparent(CSceneEngine* engine, CPropertyObject* new_parent, bool keep, bool set_initial);

  // 1 for the root, mesh and camera objects; 4 when the bound node is a particle system;
  // else 2.
  int GetPickKind() const;

  // --- Motions ------------------------------------------------------------------------------

  CTransformAttachment* AddAttachment(THandle<CMotionController> motion);
  CTransformAttachment* GetFirstAttachment() const;
  CTransformAttachment* FindAttachment(const CMotionController* motion) const;
  void DeleteAttachment(CTransformAttachment* attachment);
  const CObjectList& GetAttachments() const { return attachments_; }
  // The attached controller of kind 12; with create, one made by the engine when there is
  // none. Null while the engine makes none.
  CMotionController* GetMotionController(CSceneEngine* engine, bool create);

  // The node animations; the first receives a motion bank's motions.
  CObjectList& GetAnimations() { return animations_; }
  const CObjectList& GetAnimations() const { return animations_; }

 private:
  // Tells the engine of the first write since the object was last updated.
  void NoteWritten() {
    if (!written_.load(std::memory_order_relaxed)) MarkWritten();
  }
  void MarkWritten();
  // Hears of writes of the "Transform" property's variable, the local transform.
  struct LocalWatch final : plenar::CStorageWatch {
    explicit LocalWatch(CTransformObject* owner) : owner(owner) {}
    void OnStorageWrite() override { owner->NoteWritten(); }
    CTransformObject* owner;
  };

  CMatrix4x4 local_;
  CMatrix4x4 second_;
  CMatrix4x4 world_;
  CObjectList animations_;
  CMatrix4x4 pending_;
  CMatrix4x4 initial_;
  uint8_t update_flags_ = 0;
  CMatrix4x4 drag_;
  bool drag_pending_ = false;
  CMatrix4x4 local_chain_;
  CNode* node_ = nullptr;
  bool hidden_ = false;
  bool saved_hidden_ = false;
  CMatrix4x4 spare_;
  CObjectList attachments_;
  CProperty* transform_property_ = nullptr;
  LocalWatch local_watch_{this};
  std::atomic<bool> written_{false};
};

class CMeshObject : public CTransformObject {
 public:
  // Flags 0x21, no caches; "ISBN", "EAN", "Greenwich price"; box hidden, feedback on.
  explicit CMeshObject(CSceneEngine* engine);
  ~CMeshObject() override;

  // Stores the node, builds the vertex caches of its mesh and takes its hidden state.
  void AttachNode(CNode* node) override;
  // Rebuilds the caches for count vertices of the bound mesh (nothing for count <= 0,
  // without a node or when the mesh has fewer vertices).
  void InitVertexCache(int32_t count);
  // The bound node's box unless it is empty; null without a node or box.
  CBoundingBox* GetNodeBox() const;
  // Copies the rest vertices back into the mesh, grows the node's box over them and
  // rebuilds the normals.
  void RestoreVertices();

  int32_t GetVertexCount() const { return vertex_count_; }
  const CVector3* GetRestVertices() const { return rest_.empty() ? nullptr : rest_.data(); }
  // min x, y, z, max x, y, z of the rest vertices.
  const float* GetExtents() const { return extents_; }
  const CVector3& GetCentroid() const { return centroid_; }
  float GetExtent() const { return extent_; }

  // Shows the bound node's box as twelve line segments under the node (made once).
  void SetBoundingBoxVisible(bool show);
  bool IsBoundingBoxVisible() const { return box_shown_; }
  CLineSegmentNode* GetBoxDisplay() const { return box_display_; }
  void SetInteractivityFeedback(bool on) { feedback_ = on; }
  bool GetInteractivityFeedback() const { return feedback_; }

  // The vertex-animation track, shared with the controllers that play it; null for none.
  // A loader thread attaches tracks while the engine thread reads them; each call is
  // atomic. Replacing a track detaches the old one from this mesh.
  std::shared_ptr<CVertexAnimationTrack> GetVertexTrack() const;
  void SetVertexTrack(std::shared_ptr<CVertexAnimationTrack> track);

 private:
  mutable std::mutex track_mutex_;
  std::shared_ptr<CVertexAnimationTrack> vertex_track_;
  std::vector<CVector3> rest_;
  std::vector<CVector3> offsets_;
  int32_t vertex_count_ = 0;
  float extents_[6] = {};
  CVector3 centroid_;
  float extent_ = 0.0f;
  bool box_shown_ = false;
  CLineSegmentNode* box_display_ = nullptr;  // owned by the bound node
  bool feedback_ = true;
};

class CCameraObject : public CTransformObject {
 public:
  static constexpr uint8_t kInactive = 255;
  static constexpr float kDefaultFarDistance = 50.0f;
  // The far distance of a camera read from a file and of the built-in cameras.
  static constexpr float kLoadedFarDistance = 9.0e9f;

  // Flags 0x41; far 50, field of view pi/4, every slot inactive.
  explicit CCameraObject(CSceneEngine* engine);

  float GetFarDistance() const { return far_distance_; }
  void SetFarDistance(float far) { far_distance_ = far; }
  float GetFieldOfView() const { return field_of_view_; }
  // Ignored outside 0 to pi; otherwise also the bound camera node's, which then no
  // longer takes the field of view from its file.
  void SetFieldOfView(float angle);
  void SetActive(bool on);
  void SetSlot(uint8_t slot);
  uint8_t GetActiveSlot() const { return active_slot_; }
  uint8_t GetPreviousSlot() const { return previous_slot_; }
  uint8_t GetSlot() const { return slot_; }
  // The frame compares the active slot with the one it last drew with.
  void RememberSlot() { previous_slot_ = active_slot_; }
  // Switches the bound node's walk collision; switching on starts the walk at the
  // object's world position.
  void SetCollisionEnabled(bool on);
  // Marks the bound node as walked by navigation or not; marking also stores the camera's
  // world position as the node's walk position.
  void SetNavigationTarget(bool on);
  // Navigation starts walking the camera: it is marked, its walk carries no motion, and
  // with reset its next walking step starts from wherever it stands.
  void StartNavigation(bool reset);
  // The camera was put back: it walks on from its world position, unturned and at rest.
  void RestartWalk();
  // The bound camera node; null for none.
  CCameraNode* GetCameraNode() const;

 private:
  float far_distance_ = kDefaultFarDistance;
  float field_of_view_ = 0.78539819f;
  float third_ = 0.7f;
  uint8_t active_slot_ = kInactive;
  uint8_t previous_slot_ = kInactive;
  uint8_t slot_ = kInactive;
};

// The objects of a tree by id and by name, each key giving the first object in tree order
// that carries it (as FindById and FindByName find it), made with one walk: a file's lists
// of ids and names then cost one look-up each instead of a walk of the tree each. The index
// keeps the tree generation of its engine; once that moved on, the index is out of date and
// must be made anew, unless the change was a link it took in (NoteLinked).
class CObjectIndex {
 public:
  // Indexes root's subtree (nothing for a null root).
  explicit CObjectIndex(CPropertyObject* root);
  CPropertyObject* Find(int32_t id) const;
  // Names compare exactly, as text up to the first zero; a null name finds nothing.
  CPropertyObject* FindByName(const char* name) const;
  // The first object with the transform flag bound to the node; null for none.
  CTransformObject* FindByNode(const CNode* node) const;
  // Whether the tree is as it was indexed (false without an engine to tell).
  bool IsCurrent() const;
  // Takes in an object without children that was just linked (it had no parent before),
  // and the tree's generation with it. Only for an index that was current until that link.
  void NoteLinked(CPropertyObject* object);
  // The same, taking the given generation: for an engine that moves its generation on
  // and its index with it in one step.
  void NoteLinked(CPropertyObject* object, uint64_t generation);
  // Objects walked to make the index.
  size_t GetWalked() const { return walked_; }
  const CPropertyObject* GetRoot() const { return root_; }

 private:
  // The node of an object with the transform flag; null otherwise or without one.
  static const CNode* BoundNode(const CPropertyObject* object);
  // Keeps the object for its key unless the key's object comes before it.
  template <typename Map, typename Key, typename Object>
  static void Take(Map& map, Key&& key, Object* object);

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  const CPropertyObject* root_ = nullptr;
  CSceneEngine* engine_ = nullptr;
  uint64_t generation_ = 0;
  std::unordered_map<int32_t, CPropertyObject*> ids_;
  std::unordered_map<std::string, CPropertyObject*, NameHash, std::equal_to<>> names_;
  std::unordered_map<const CNode*, CTransformObject*> nodes_;
  size_t walked_ = 0;
};

class CNodeSet : public CPropertyObject {
 public:
  // Flags 4, no members.
  explicit CNodeSet(CSceneEngine* engine);

  // Visit every member (its subtree, or itself), in member order; not the set.
  int32_t VisitTree(VisitCallback callback, void* argument, intptr_t user) override;
  int32_t VisitSelf(VisitCallback callback, void* argument, intptr_t user) override;

  // Reads an "NSCN" body: string name, i32 id, i32 member count, the member ids. Ids
  // are looked up below the engine's root node, through `ids` when it is current (else an
  // index made for this read); unknown ids are passed over. The count is bounded by the
  // bytes left. True.
  bool Read(CSceneEngine* engine, CChunkStream& stream, const CObjectIndex* ids = nullptr);
  // Adds the object unless it is a member or a root (whose subtree is the whole scene).
  void AddMember(CPropertyObject* object);
  // The object leaves the set (it is going away).
  void RemoveMember(const CPropertyObject* object);
  // Every member among the group leaves the set, in one pass.
  void RemoveMembers(const CLeavingObjects& leaving);
  bool IsMember(const CPropertyObject* object) const;
  // Grows, process-wide, whenever a set gains or loses members: a walk of the tree visits
  // members in its place, so an index made from such walks is then out of date.
  static uint64_t GetMemberChanges();
  const std::vector<CPropertyObject*>& GetMembers() const { return members_; }

 private:
  // Whether the object may be a member at all.
  bool Admits(const CPropertyObject* object) const;

  uint8_t flag_byte_ = 0;
  std::vector<CPropertyObject*> members_;  // not owned
};

}  // namespace plenar
