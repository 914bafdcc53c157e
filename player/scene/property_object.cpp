/*
 * Builds the scene's object tree and what hangs on it: each object is a property list with parent,
 * child and sibling links, and its destructor deletes the subtree below it. AddChild and
 * Disconnect edit the links and report to the engine, whose tree generation tells a CObjectIndex
 * whether it still matches the tree. Lookups by id, name or node from the root go through such an
 * index, rebuilt on demand, while a first link of a childless object is merged into a current one.
 * Transform, mesh and camera objects bind a tree object to a render node and keep cached state
 * beside it. Node sets list members without owning them and stand in for those members when a tree
 * is visited.
 */
#include "player/scene/property_object.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_set>

#include "player/format/chunk_stream.h"
#include "player/format/list_index.h"
#include "player/scene/camera_node.h"
#include "player/scene/mesh.h"
#include "player/scene/node_animation.h"
#include "player/scene/scene_engine.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/vertex_animation_track.h"

namespace plenar {
namespace {

// 1 | 8: scripts may find such a property by name, but the editable bit is missing.
constexpr uint8_t kBuiltInFlags = kPropertyBuiltIn | kPropertyExposed;  // 9
// 9 | 2 | 4 = 15. The added bit is set here although these properties are built in, so that bit
// alone does not tell the two kinds apart.
constexpr uint8_t kEditableBuiltInFlags = kBuiltInFlags | kPropertyEditable | kPropertyAdded;

// Takes a null property, so callers can pass a failed allocation or a refused alias straight in.
// The name has to be set before AddProperty, which compares names and destroys the property when
// the list already has that name; the result is null then too. The flags replace the default 14.
CProperty* AddBuiltIn(CPropertyList& list, std::unique_ptr<CProperty> property, const char* name,
                      uint8_t flags) {
  if (!property) return nullptr;
  property->SetName(name);
  property->SetFlags(flags);
  return list.AddProperty(std::move(property));
}

std::unique_ptr<CProperty> MakeValueProperty(int32_t type) {
  return std::unique_ptr<CProperty>(new (std::nothrow) CProperty(type));
}

// Numbers every link made by AddChild, process-wide. Since AddChild appends, the numbers rise
// along each list of siblings, and Precedes orders siblings by them without walking the list.
std::atomic<uint64_t> g_link_order{0};
// Moves on when the membership of any node set changes; GetMemberChanges hands it out so that
// holders of derived data can tell when to refresh.
CKeyChangeCount g_node_set_members;

}  // namespace

// --- CPropertyObject ---------------------------------------------------------------------

CPropertyObject::CPropertyObject(CSceneEngine* engine) : engine_(engine) {
  // The property's current value is name_ itself, not a copy, so a write through the property is
  // what GetName reads next. Passing this as the watch lets the object hear of such writes.
  AddBuiltIn(*this, std::unique_ptr<CProperty>(new (std::nothrow) CProperty(&name_, this)), "Name",
             kBuiltInFlags);
  if (engine_) engine_->RegisterPropertyObject(this);
}

// Deletes everything below the object, but leaves its own place under a parent alone: it must be
// out of its parent's child list before it is deleted. Both handles are freed first, so that
// whoever resolves one during the teardown gets null instead of a half-destroyed object.
CPropertyObject::~CPropertyObject() {
  handle_slot_.Free();
  FreeListHandle();
  // Unlink the whole subtree first, then delete it leaves first: no destructor below
  // sees a child, so deleting a deep tree does not recurse.
  std::vector<CPropertyObject*> subtree;
  // The walk needs the links intact, so the whole subtree is collected before any link is cleared.
  // The list is in pre-order, parents before children, which is why it is deleted from its end.
  for (CPropertyObject* o = first_child_; o; o = o->NextInTree(this)) subtree.push_back(o);
  for (CPropertyObject* o : subtree) {
    o->parent_ = o->first_child_ = o->last_child_ = nullptr;
    o->next_sibling_ = o->previous_sibling_ = nullptr;
    o->child_count_ = 0;
  }
  first_child_ = last_child_ = nullptr;
  child_count_ = 0;
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) delete *it;
  // The derived parts are already gone here, so a virtual call made on this object from the engine
  // would reach the versions of this class.
  if (engine_) {
    engine_->NoteTreeChanged();
    engine_->UnregisterPropertyObject(this);
  }
}

namespace {

// The object after o's subtree in a pre-order walk of root's subtree; null at the end.
CPropertyObject* NextAfterSubtree(const CPropertyObject* o, const CPropertyObject* root) {
  // Climbs until an object on the way has a next sibling. Stopping at root keeps the walk from
  // leaving through root's own siblings; called with o equal to root it gives null.
  for (; o && o != root; o = o->GetParent())
    if (o->GetNextSibling()) return o->GetNextSibling();
  return nullptr;
}

// The callback on root and its subtree in pre-order, passing over node sets with what
// hangs below them.
int32_t VisitWithoutSets(CPropertyObject* root, CPropertyObject::VisitCallback callback,
                         void* argument, intptr_t user) {
  // The result is that of the last callback, and no result stops the walk. It stays 0 when root
  // itself is a node set, since then nothing is visited.
  int32_t result = 0;
  for (CPropertyObject* o = root; o;) {
    if (o->HasFlags(kObjectNodeSet)) {
      o = NextAfterSubtree(o, root);
      continue;
    }
    result = callback(o, argument, user);
    o = o->NextInTree(root);
  }
  return result;
}

}  // namespace

// A node set in the subtree visits its members' subtrees instead of its own. Sets met
// there are not expanded again: a set may list an ancestor of its own, and expanding it
// would never end.
int32_t CPropertyObject::VisitTree(VisitCallback callback, void* argument, intptr_t user) {
  // Unlike the walk above, this calls back on the object itself without asking whether it is a
  // set. The links are read after each callback, so a callback must not unlink or delete the
  // object it is given.
  int32_t result = callback(this, argument, user);
  for (CPropertyObject* o = first_child_; o;) {
    if (o->HasFlags(kObjectNodeSet)) {
      // The virtual call reaches CNodeSet::VisitTree, which walks the members. The set's own
      // children are then stepped over.
      result = o->VisitTree(callback, argument, user);
      o = NextAfterSubtree(o, this);
      continue;
    }
    result = callback(o, argument, user);
    o = o->NextInTree(this);
  }
  return result;
}

int32_t CPropertyObject::VisitSelf(VisitCallback callback, void* argument, intptr_t user) {
  return callback(this, argument, user);
}

void CPropertyObject::SetName(const char* name) {
  // The normal way writes initial, current and previous name together, and the current one is
  // name_. The code below serves an object that has no Name property; it has to report the change
  // itself, because names are keys of the tree's index.
  if (CProperty* property = FindProperty("Name")) {
    property->SetText(name);
    return;
  }
  NoteChangeInTree();
  if (name)
    name_ = name;
  else
    name_.reset();
}

CPropertyObject* CPropertyObject::GetChildAt(int32_t index) const {
  if (index < 0 || index >= child_count_) return nullptr;
  CPropertyObject* o = first_child_;
  while (o && index-- > 0) o = o->next_sibling_;
  return o;
}

int32_t CPropertyObject::GetDepth() const {
  int32_t depth = 0;
  for (const CPropertyObject* o = parent_; o; o = o->parent_) ++depth;
  return depth;
}

CObjectIdCounter& CPropertyObject::GetObjectIds() const {
  return engine_ ? engine_->GetObjectIds() : ProcessObjectIds();
}

THandle<CPropertyObject> CPropertyObject::GetHandle() const {
  auto* self = const_cast<CPropertyObject*>(this);
  return handle_slot_.HandleOf(self, engine_ ? engine_->GetHandleTable() : nullptr);
}

// Pre-order step: first child, else next sibling, else the next sibling of the nearest ancestor
// below root. With root R holding A and C, and A holding B, the steps are R, A, B, C, null. When
// this is not inside root's subtree, the climb runs to the top of its tree.
CPropertyObject* CPropertyObject::NextInTree(const CPropertyObject* root) const {
  if (first_child_) return first_child_;
  for (const CPropertyObject* o = this; o && o != root; o = o->parent_)
    if (o->next_sibling_) return o->next_sibling_;
  return nullptr;
}

void CPropertyObject::MoveRegistration(CSceneEngine* engine) {
  for (CPropertyObject* o = this; o; o = o->NextInTree(this)) {
    // An object already with the new engine is passed over by itself; its children are still
    // checked, since they may belong to another engine.
    if (o->engine_ == engine) continue;
    // The object names its new engine while the old one lets go of it: the old engine
    // tells a move from a deletion by that.
    CSceneEngine* old_engine = o->engine_;
    o->engine_ = engine;
    if (old_engine) old_engine->UnregisterPropertyObject(o);
    if (engine) engine->RegisterPropertyObject(o);
  }
}

// Makes this the last child of the argument, which is the parent and not the child. Linking again
// under the same parent moves the object to the end of the list. From then on the parent's
// destructor deletes it.
bool CPropertyObject::AddChild(CPropertyObject* parent) {
  if (!parent) return false;
  // Starting at parent itself refuses both an object as its own parent and a parent from its own
  // subtree; either would close a cycle and the tree walks would not end.
  for (const CPropertyObject* o = parent; o; o = o->parent_)
    if (o == this) return false;
  // A moved object leaves a place that indexes of the tree may hold: only a first link
  // can be taken into them.
  const bool first_link = !parent_;
  if (parent_) Disconnect();
  link_order_ = g_link_order.fetch_add(1, std::memory_order_relaxed) + 1;
  next_sibling_ = nullptr;
  previous_sibling_ = parent->last_child_;
  if (parent->last_child_)
    parent->last_child_->next_sibling_ = this;
  else
    parent->first_child_ = this;
  parent->last_child_ = this;
  ++parent->child_count_;
  parent_ = parent;
  // The whole subtree follows the parent's engine. Under a parent without an engine the object
  // keeps the one it has.
  if (parent->engine_ && parent->engine_ != engine_) MoveRegistration(parent->engine_);
  // The index takes in one object per link and does not look at children, so an object that brings
  // a subtree has to outdate the index instead.
  if (engine_ && first_link && !first_child_)
    engine_->NoteLinked(this);
  else if (engine_)
    engine_->NoteTreeChanged();
  return true;
}

// Takes the object out of its parent's list together with its subtree, which stays attached to it.
// The parent's destructor no longer reaches it, so the caller has to link it again or delete it.
// Without a parent this has no effect.
void CPropertyObject::Disconnect() {
  if (parent_ && parent_->engine_) parent_->engine_->NoteTreeChanged();
  if (parent_) {
    if (previous_sibling_)
      previous_sibling_->next_sibling_ = next_sibling_;
    else
      parent_->first_child_ = next_sibling_;
    if (next_sibling_)
      next_sibling_->previous_sibling_ = previous_sibling_;
    else
      parent_->last_child_ = previous_sibling_;
    --parent_->child_count_;
  }
  parent_ = nullptr;
  next_sibling_ = previous_sibling_ = nullptr;
}

// Takes out this object alone: its children go to the end of the former parent's list in their
// order. With A, X, B under P and C, D under X, removing X leaves A, B, C, D. The loop ends
// because each AddChild unlinks the first child from here. The object itself is not deleted.
void CPropertyObject::RemoveFromTree() {
  CPropertyObject* former = parent_;
  if (!former) return;
  Disconnect();
  while (first_child_) first_child_->AddChild(former);
}

CPropertyObject* CPropertyObject::FindByName(const char* name) {
  if (!name) return nullptr;
  for (CPropertyObject* o = this; o; o = o->NextInTree(this))
    if (o->GetName() && std::strcmp(o->GetName(), name) == 0) return o;
  return nullptr;
}

void CPropertyObject::SetFlags(uint16_t flags) {
  // An unchanged value returns early so that it does not outdate the index for nothing.
  if (flags == flags_) return;
  flags_ = flags;
  NoteChangeInTree();
}

// Tells whether this comes before other in a pre-order walk, by climbing parents only, so the cost
// depends on depth and not on the size of the tree. An object does not precede itself or null.
bool CPropertyObject::Precedes(const CPropertyObject* other) const {
  if (!other || other == this) return false;
  const CPropertyObject* a = this;
  const CPropertyObject* b = other;
  int32_t depth_a = a->GetDepth();
  int32_t depth_b = b->GetDepth();
  // Lifts the deeper one to the other's depth. If they meet there, one is the other's ancestor,
  // and an ancestor comes first: a is still this exactly when this was the upper one.
  for (; depth_a > depth_b; --depth_a) a = a->parent_;
  for (; depth_b > depth_a; --depth_b) b = b->parent_;
  // One is an ancestor of the other, or both were lifted to the same depth.
  if (a == b) return a == this;
  // Climbs in step until both are children of the same parent, where the link order decides. If A
  // was linked under R before B, anything below A precedes anything below B. For two separate
  // trees both parents end as null and the tops are compared.
  while (a->parent_ != b->parent_) {
    a = a->parent_;
    b = b->parent_;
  }
  return a->link_order_ < b->link_order_;
}

// From the engine's root the index answers, otherwise the subtree is walked. Both give the first
// match in pre-order, as the index keeps the earliest object of each name.
CPropertyObject* CPropertyObject::FindNamed(const char* name) {
  if (engine_ && engine_->GetRootNode() == this) return engine_->FindObjectByName(name);
  return FindByName(name);
}

// An object in no tree is in no index of one: a node set named before it is linked
// leaves the tree's indexes current.
void CPropertyObject::NoteChangeInTree() {
  if (engine_ && (parent_ || first_child_ || HasFlags(kObjectRoot))) engine_->NoteTreeChanged();
}

// Ids need not be unique: lookups give the first object in pre-order with the id. The index is
// keyed by id, so a change has to outdate it.
void CPropertyObject::SetId(int32_t id) {
  id_ = id;
  NoteChangeInTree();
}

CPropertyObject* CPropertyObject::FindById(int32_t id) {
  for (CPropertyObject* o = this; o; o = o->NextInTree(this))
    if (o->id_ == id) return o;
  return nullptr;
}

// The nearest object with the root flag, starting with this one; null in a tree that is not under
// a root.
CPropertyObject* CPropertyObject::FindTopObject() {
  for (CPropertyObject* o = this; o; o = o->parent_)
    if (o->HasFlags(kObjectRoot)) return o;
  return nullptr;
}

// Reads a count of objects, then for each its name, a count of motions and per motion an id, a
// name and two integers. On a short read it returns false and the motions added so far stay. A
// negative count reads as no entries.
bool CPropertyObject::ReadMotionBank(CChunkStream& stream) {
  int32_t objects = 0;
  if (!stream.ReadInt(&objects)) return false;
  for (int32_t i = 0; i < objects; ++i) {
    std::string name;
    stream.ReadString(&name);
    int32_t motions = 0;
    if (!stream.ReadInt(&motions) || stream.status() != StreamStatus::kOk) return false;
    // Motions go to the first animation in the named object's list. Stays null when the name is
    // unknown, is no transform object or has no animation.
    CNodeAnimation* animation = nullptr;
    if (auto* target = dynamic_cast<CTransformObject*>(FindNamed(name.c_str())))
      animation = static_cast<CNodeAnimation*>(target->GetAnimations().GetHead());
    for (int32_t k = 0; k < motions; ++k) {
      int32_t id = 0, first = 0, second = 0;
      std::string motion_name;
      stream.ReadInt(&id);
      stream.ReadString(&motion_name);
      stream.ReadInt(&first);
      stream.ReadInt(&second);
      if (stream.status() != StreamStatus::kOk) return false;
      // Skipped only after the whole record was read: the stream has to stand at the next record
      // even when nobody takes this one.
      if (!animation) continue;
      if (CNamedMotion* motion = AddNamedMotion(animation, id)) {
        motion->SetName(motion_name.empty() ? nullptr : motion_name.c_str());
        motion->SetValues(first, second);
      }
    }
  }
  return stream.status() == StreamStatus::kOk;
}

// Multiplies the transforms from the object up to the top, each parent as the left operand of what
// is below it. It uses the transforms themselves and not the cached world matrices, so it holds
// before an update has run. Objects without the transform flag add nothing, and null gives the
// identity.
void ComputeWorldTransform(CMatrix4x4* out, const CPropertyObject* object) {
  out->SetIdentity();
  for (const CPropertyObject* o = object; o; o = o->GetParent()) {
    if (!o->HasFlags(kObjectTransform)) continue;
    const auto* t = static_cast<const CTransformObject*>(o);
    CMatrix4x4 product;
    // The result goes to a separate matrix because *out is still an operand.
    t->GetTransform().Multiply(&product, *out);
    *out = product;
  }
}

// --- CTransformObject --------------------------------------------------------------------

CTransformObject::CTransformObject(CSceneEngine* engine) : CPropertyObject(engine) {
  // The flag is what lets other code use static_cast to CTransformObject, so each derived
  // constructor that assigns flags_ afresh has to include it.
  flags_ = kObjectTransform;
  // Must come before the property below is made: its initial and previous values are copied from
  // local_ at that moment.
  for (CMatrix4x4* m :
       {&local_, &second_, &world_, &pending_, &initial_, &drag_, &local_chain_, &spare_})
    m->SetIdentity();
  transform_property_ = AddBuiltIn(
      *this, std::unique_ptr<CProperty>(new (std::nothrow) CProperty(&local_, &local_watch_)),
      "Transform", kBuiltInFlags);
  // Translation and Rotation hold no data of their own; they are bound to the values of Transform.
  // If that property could not be allocated, InitAlias gives null and AddBuiltIn adds nothing.
  AddBuiltIn(*this, CProperty::InitAlias(kPropertyVector, transform_property_, 0), "Translation",
             kBuiltInFlags);
  AddBuiltIn(*this, CProperty::InitAlias(kPropertyQuaternion, transform_property_, 0), "Rotation",
             kBuiltInFlags);
}

CTransformObject::~CTransformObject() = default;

void CTransformObject::MarkWritten() {
  // Relaxed order passes on the flag alone; it does not order other data between threads.
  written_.store(true, std::memory_order_relaxed);
  if (CSceneEngine* engine = GetEngine()) engine->NoteTransformWritten(this);
}

// The former node is let go without being deleted. The index also finds objects by their node, so
// a new binding has to outdate it.
void CTransformObject::AttachNode(CNode* node) {
  if (node == node_) return;
  NoteWritten();
  node_ = node;
  NoteChangeInTree();
}

// True hides the node. The state is kept in hidden_ even without a node, and remember makes it the
// state that RestoreVisibility returns to.
void CTransformObject::SetVisible(bool hidden, bool remember) {
  if (node_) node_->SetHidden(hidden, true);
  hidden_ = hidden;
  if (remember) saved_hidden_ = hidden;
}

// True means hidden, the same sense as the argument of SetVisible; false without a node.
bool CTransformObject::IsVisible() const { return node_ && node_->IsHidden(); }

void CTransformObject::RestoreVisibility() {
  if (node_ && node_->IsHidden() != saved_hidden_) SetVisible(saved_hidden_, false);
}

// Collects the change in the pending matrix and has the engine update this object at once. Without
// a root object above that has an engine, the change stays pending.
void CTransformObject::ApplyTransform(const CMatrix4x4& matrix) {
  PendingTransform().MultiplyBy(matrix);
  CPropertyObject* top = FindTopObject();
  if (top && top->GetEngine()) top->GetEngine()->UpdateTransforms(this, true);
}

void CTransformObject::RotateNow(int16_t axis, float angle) {
  CMatrix4x4 rotation;
  rotation.SetAxisRotation(angle, axis);
  ApplyTransform(rotation);
}

void CTransformObject::TranslateNow(float x, float y, float z) {
  CMatrix4x4 translation;
  translation.SetIdentity();
  translation.SetTranslation(x, y, z);
  ApplyTransform(translation);
}

// Moves the object and its node under a new parent. With keep the object stays where it is in the
// world, which needs cached world matrices that are up to date; without keep its local transform
// is unchanged, so it moves along with the new parent.
bool CTransformObject::Reparent(CSceneEngine* engine, CPropertyObject* new_parent, bool keep,
                                bool set_initial) {
  CPropertyObject* root = engine ? engine->GetRootNode() : nullptr;
  // The root and null mean the same here: the top level. Below, the root takes the place of null
  // again for the object tree.
  if (new_parent == root) new_parent = nullptr;
  // Checked before the node moves; otherwise a refusal by AddChild would leave node and object
  // under different parents.
  for (const CPropertyObject* o = new_parent; o; o = o->GetParent())
    if (o == this) return false;

  if (node_) {
    CNode* parent_node = nullptr;
    if (auto* t = dynamic_cast<CTransformObject*>(new_parent)) parent_node = t->GetNode();
    // The node changes trees in one step: it is never in none.
    if (parent_node)
      node_->MoveTo(parent_node);
    else if (engine)
      engine->MoveToObjectGroup(node_);
  }

  CMatrix4x4 m = world_;
  if (keep && new_parent) {
    CMatrix4x4 p;
    p.SetIdentity();
    // The nearest transform object from the new parent upwards supplies the space; its world
    // matrix already includes those above it. With none, the identity leaves world_ as it is.
    for (const CPropertyObject* o = new_parent; o; o = o->GetParent()) {
      if (o->HasFlags(kObjectTransform)) {
        p = static_cast<const CTransformObject*>(o)->GetWorldTransform();
        break;
      }
    }
    CMatrix4x4 inverse;
    p.Inverse(&inverse);
    // The new local matrix is the inverse of the parent's world matrix times the own one, so
    // parent times local gives the old world matrix again. For pure translations: parent at 10,
    // object at 15, local becomes 5. At the top level the world matrix itself becomes the local
    // one.
    inverse.Multiply(&m, world_);
  }

  CPropertyObject* parent = new_parent ? new_parent : root;
  if (parent)
    AddChild(parent);
  else
    Disconnect();

  if (keep) {
    SetTransform(m);
    initial_ = m;
    // Writes initial, current and previous value, so a later Reset keeps the object at this place.
    if (set_initial && transform_property_) transform_property_->SetMatrix(m);
  }
  return true;
}

int CTransformObject::GetPickKind() const {
  // Tested before the node, so an object that passes gives 1 even when its node is a particle
  // system.
  if (HasFlags(kObjectRoot | kObjectMesh | kObjectCamera)) return 1;
  if (node_ && node_->IsKindOf(kTagParticleSystem)) return 4;
  return 2;
}

CTransformAttachment* CTransformObject::AddAttachment(THandle<CMotionController> motion) {
  auto* attachment = new (std::nothrow) CTransformAttachment(std::move(motion));
  attachments_.Append(attachment);
  NoteWritten();
  if (CSceneEngine* engine = GetEngine()) engine->NoteMotionsAttached();
  return attachment;
}

CTransformAttachment* CTransformObject::GetFirstAttachment() const {
  return static_cast<CTransformAttachment*>(attachments_.GetHead());
}

CTransformAttachment* CTransformObject::FindAttachment(const CMotionController* motion) const {
  // Without this test null would match an attachment whose motion reads null.
  if (!motion) return nullptr;
  for (CTransformAttachment* a : attachments_.Items<CTransformAttachment>())
    if (a->GetMotion() == motion) return a;
  return nullptr;
}

void CTransformObject::DeleteAttachment(CTransformAttachment* attachment) {
  attachments_.Delete(attachment);
  NoteWritten();
  if (CSceneEngine* engine = GetEngine()) engine->NoteMotionsAttached();
}

// Gives the first attached controller that the engine recognises as its object transform
// controller, and makes one only when none is found and create is set. Without an engine the
// result is null whatever is attached.
CMotionController* CTransformObject::GetMotionController(CSceneEngine* engine, bool create) {
  if (engine) {
    for (CTransformAttachment* a : attachments_.Items<CTransformAttachment>())
      if (CMotionController* c = a->GetMotion(); engine->IsObjectTransformController(c)) return c;
  }
  if (!create || !engine) return nullptr;
  return engine->MakeObjectTransformController(this);
}

// --- CMeshObject -------------------------------------------------------------------------

CMeshObject::CMeshObject(CSceneEngine* engine) : CTransformObject(engine) {
  flags_ = kObjectTransform | kObjectMesh;
  // Unlike Name and Transform, these can be written by scripts. The setters fill all three values,
  // so a reset returns to what is set here.
  for (const char* name : {"ISBN", "EAN"}) {
    if (CProperty* p =
            AddBuiltIn(*this, MakeValueProperty(kPropertyText), name, kEditableBuiltInFlags))
      p->SetText("");
  }
  if (CProperty* p = AddBuiltIn(*this, MakeValueProperty(kPropertyFloat), "Greenwich price",
                                kEditableBuiltInFlags))
    p->SetFloat(0.0f);
}

CMeshObject::~CMeshObject() = default;

// The copy is made under the lock and shares ownership: the caller's track stays alive even if
// another thread replaces it meanwhile.
std::shared_ptr<CVertexAnimationTrack> CMeshObject::GetVertexTrack() const {
  std::lock_guard<std::mutex> guard(track_mutex_);
  return vertex_track_;
}

// A replaced track that a controller still plays no longer reaches this mesh. A track that
// outlives its mesh reads null there by itself: it holds the mesh by handle.
void CMeshObject::SetVertexTrack(std::shared_ptr<CVertexAnimationTrack> track) {
  // Declared outside the locked block, so the old track is locked, and possibly destroyed, only
  // after track_mutex_ is released. The two locks are not held together here.
  std::shared_ptr<CVertexAnimationTrack> old;
  {
    std::lock_guard<std::mutex> guard(track_mutex_);
    if (track == vertex_track_) return;
    old = std::move(vertex_track_);
    vertex_track_ = std::move(track);
  }
  if (old) {
    old->Lock();
    // The track may have been given to another mesh in the meantime; that link has to stay.
    if (old->GetMesh() == this) old->SetMesh(nullptr);
    old->Unlock();
  }
}

void CMeshObject::AttachNode(CNode* node) {
  // Comes first because InitVertexCache reads the vertices through GetNode. Attaching the same
  // node again still rebuilds the cache, so the vertices as they are then become the rest
  // positions.
  CTransformObject::AttachNode(node);
  auto* mesh = dynamic_cast<CMesh*>(node);
  InitVertexCache(mesh ? mesh->GetVertexCount() : 0);
  if (node) {
    SetVisible(node->IsHidden(), true);
  }
}

// Stores the mesh's current vertices as rest positions, clears the offsets and derives box,
// centroid and extent. With no mesh or no positive count the caches are left empty, while
// extents_, centroid_ and extent_ keep their former values.
void CMeshObject::InitVertexCache(int32_t count) {
  rest_.clear();
  offsets_.clear();
  vertex_count_ = count;
  auto* mesh = dynamic_cast<CMesh*>(GetNode());
  if (count <= 0 || !mesh) {
    vertex_count_ = std::max(count, 0);
    return;
  }
  // The count comes from the caller; never read past the mesh's own vertices.
  if (count > mesh->GetVertexCount()) count = mesh->GetVertexCount();
  vertex_count_ = count;
  if (count == 0) return;
  const CVector3* v = mesh->GetVertices();
  rest_.assign(v, v + count);
  offsets_.assign(count, CVector3{});
  // The first three entries are the minima of x, y and z, the last three the maxima. Starting from
  // the first vertex instead of 0 keeps the origin out of the box when the mesh lies away from it.
  float* e = extents_;
  e[0] = e[3] = v[0].x;
  e[1] = e[4] = v[0].y;
  e[2] = e[5] = v[0].z;
  CVector3 sum;
  for (int32_t i = 0; i < count; ++i) {
    e[0] = std::min(e[0], v[i].x);
    e[1] = std::min(e[1], v[i].y);
    e[2] = std::min(e[2], v[i].z);
    e[3] = std::max(e[3], v[i].x);
    e[4] = std::max(e[4], v[i].y);
    e[5] = std::max(e[5], v[i].z);
    sum = {sum.x + v[i].x, sum.y + v[i].y, sum.z + v[i].z};
  }
  // The mean of the vertices, not the middle of the box: x values 0, 0 and 6 give 2, while the box
  // middle is 3.
  centroid_ = (1.0f / static_cast<float>(count)) * sum;
  // The longest side of the box; sides of 2, 5 and 3 give 5.
  extent_ = std::max({std::fabs(e[3] - e[0]), std::fabs(e[4] - e[1]), std::fabs(e[5] - e[2])});
}

// Gives null for an empty box as well, so callers need a single test.
CBoundingBox* CMeshObject::GetNodeBox() const {
  if (!GetNode()) return nullptr;
  CBoundingBox* box = GetNode()->GetBoundingBox();
  if (!box || box->IsEmpty()) return nullptr;
  return box;
}

void CMeshObject::RestoreVertices() {
  auto* mesh = dynamic_cast<CMesh*>(GetNode());
  // A mesh that now has fewer vertices than were cached is left alone, since writing the rest
  // positions would run past its array.
  if (!mesh || rest_.empty() || mesh->GetVertexCount() < vertex_count_) return;
  CVector3* v = mesh->EditVertices();
  CBoundingBox* box = GetNodeBox();
  for (int32_t i = 0; i < vertex_count_; ++i) {
    v[i] = rest_[i];
    if (box) box->Extend(v[i].x, v[i].y, v[i].z);
  }
  // The normals depend on the positions just written back.
  mesh->BuildNormals();
}

// The line display is built at the first show that finds a box; later calls just hide or show it,
// with the edges it was built from. When there is no node or no box, box_shown_ is still set but
// nothing is displayed.
void CMeshObject::SetBoundingBoxVisible(bool show) {
  box_shown_ = show;
  if (!show) {
    if (box_display_) box_display_->SetHidden(true, true);
    return;
  }
  if (box_display_) {
    box_display_->SetHidden(false, true);
    return;
  }
  CBoundingBox box;
  if (!GetNode() || !GetNode()->CopyBoundingBox(&box)) return;
  // Held until it joins: its edges are allocated.
  std::unique_ptr<CLineSegmentNode> display{new (std::nothrow) CLineSegmentNode()};
  if (!display) return;
  AppendBoxEdges(display.get(), box, 0xFFFFFFFFu);
  // Taken before release gives ownership to the node; box_display_ is just a pointer to it from
  // then on.
  box_display_ = display.get();
  GetNode()->AddChild(display.release());
}

// --- CCameraObject -----------------------------------------------------------------------

CCameraObject::CCameraObject(CSceneEngine* engine) : CTransformObject(engine) {
  flags_ = kObjectTransform | kObjectCamera;
}

void CCameraObject::SetFieldOfView(float angle) {
  // Radians from 0 to pi. Written as a negated range so that a NaN, which fails both comparisons,
  // is refused too.
  if (!(angle >= 0.0f && angle <= 3.1415927f)) return;
  field_of_view_ = angle;
  if (auto* node = dynamic_cast<CCameraNode*>(GetNode())) {
    node->SetFieldOfView(angle);
    node->SetDefaultFieldOfView(false);
  }
}

// Activating an active camera returns early and so keeps previous_slot_. Switching off has no such
// test: from inactive with slot 2, on gives previous inactive and active 2, off gives previous 2,
// and a second off makes previous inactive as well.
void CCameraObject::SetActive(bool on) {
  if (on && active_slot_ == slot_) return;
  previous_slot_ = active_slot_;
  active_slot_ = on ? slot_ : kInactive;
}

void CCameraObject::SetSlot(uint8_t slot) {
  slot_ = slot;
  // An active camera moves to the new slot along with its number; an inactive one stays inactive.
  if (active_slot_ != kInactive) active_slot_ = slot;
}

void CCameraObject::SetCollisionEnabled(bool on) {
  auto* node = dynamic_cast<CCameraNode*>(GetNode());
  if (!node) return;
  node->SetCollisionEnabled(on);
  if (!on) return;
  CMatrix4x4 world;
  // Computed up through the parents instead of read with GetWorldTransform as in RestartWalk, so
  // the start position does not depend on the cached matrix.
  ComputeWorldTransform(&world, this);
  node->GetWalkCollider().SetStartPosition(world.GetTranslation());
  node->GetWalkCollider().Reset();
}

void CCameraObject::SetNavigationTarget(bool on) {
  CCameraNode* node = GetCameraNode();
  if (!node) return;
  node->SetNavigationTarget(on);
  if (!on) return;
  CMatrix4x4 world;
  ComputeWorldTransform(&world, this);
  node->SetWalkPosition(world.GetTranslation());
}

void CCameraObject::StartNavigation(bool reset) {
  SetNavigationTarget(true);
  CCameraNode* node = GetCameraNode();
  if (!node) return;
  if (reset) node->SetResetFlag(true);
  node->ClearMotionState();
}

void CCameraObject::RestartWalk() {
  CCameraNode* node = GetCameraNode();
  if (!node) return;
  node->SetWalkPosition(GetWorldTransform().GetTranslation());
  node->SetTurnValues(0.0f, 0.0f);
  node->ClearMotionState();
}

CCameraNode* CCameraObject::GetCameraNode() const { return dynamic_cast<CCameraNode*>(GetNode()); }

// --- CObjectIndex ------------------------------------------------------------------------

CObjectIndex::CObjectIndex(CPropertyObject* root) : root_(root) {
  if (!root) return;
  engine_ = root->GetEngine();
  // Noted before the walk: if the tree changes during it, the index counts as out of date rather
  // than current.
  if (engine_) generation_ = engine_->GetTreeGeneration();
  for (CPropertyObject* o = root; o; o = o->NextInTree(root)) {
    // try_emplace keeps the first entry, so of several objects with one id, name or node the first
    // in pre-order is found, as with a plain walk.
    ids_.try_emplace(o->GetId(), o);
    if (o->GetName()) names_.try_emplace(o->GetName(), o);
    if (const CNode* node = BoundNode(o)) nodes_.try_emplace(node, static_cast<CTransformObject*>(o));
    ++walked_;
  }
}

const CNode* CObjectIndex::BoundNode(const CPropertyObject* object) {
  if (!object->HasFlags(kObjectTransform)) return nullptr;
  return static_cast<const CTransformObject*>(object)->GetNode();
}

CTransformObject* CObjectIndex::FindByNode(const CNode* node) const {
  const auto it = nodes_.find(node);
  return it == nodes_.end() ? nullptr : it->second;
}

CPropertyObject* CObjectIndex::Find(int32_t id) const {
  const auto it = ids_.find(id);
  return it == ids_.end() ? nullptr : it->second;
}

CPropertyObject* CObjectIndex::FindByName(const char* name) const {
  if (!name) return nullptr;
  const auto it = names_.find(std::string_view(name));
  return it == names_.end() ? nullptr : it->second;
}

// An index of a tree without an engine does not count as current, since no generation tells of
// changes to that tree.
bool CObjectIndex::IsCurrent() const {
  return engine_ && engine_->GetTreeGeneration() == generation_;
}

template <typename Map, typename Key, typename Object>
void CObjectIndex::Take(Map& map, Key&& key, Object* object) {
  const auto [it, added] = map.try_emplace(std::forward<Key>(key), object);
  // On a duplicate key the earlier object in pre-order wins, whichever was linked first. If B
  // holds id 7 and a new A with id 7 is placed ahead of it, A replaces B, just as a rebuild would
  // have it.
  if (!added && object->Precedes(it->second)) it->second = object;
}

void CObjectIndex::NoteLinked(CPropertyObject* object) {
  NoteLinked(object, engine_ ? engine_->GetTreeGeneration() : 0);
}

void CObjectIndex::NoteLinked(CPropertyObject* object, uint64_t generation) {
  // Moves on even for an object linked outside the indexed tree, because that link left the
  // indexed tree unchanged.
  generation_ = generation;
  if (!object || !root_) return;
  const CPropertyObject* o = object;
  while (o && o != root_) o = o->GetParent();
  if (!o) return;  // linked outside the indexed tree
  Take(ids_, object->GetId(), object);
  if (object->GetName()) Take(names_, std::string(object->GetName()), object);
  if (const CNode* node = BoundNode(object))
    Take(nodes_, node, static_cast<CTransformObject*>(object));
}

// The caller must hold index_mutex_ and use the pointer only while holding it, since another call
// may replace the index. The index is rebuilt here when it is missing, outdated or made for
// another root.
CObjectIndex* CSceneEngine::CurrentIndex(CPropertyObject* root) {
  if (!index_ || !index_->IsCurrent() || index_->GetRoot() != root) {
    index_ = std::make_shared<CObjectIndex>(root);
    index_walked_.fetch_add(index_->GetWalked(), std::memory_order_relaxed);
  }
  return index_.get();
}

CPropertyObject* CSceneEngine::FindObjectById(int32_t id) {
  CPropertyObject* root = GetRootNode();
  if (!root) return nullptr;
  std::lock_guard<std::mutex> lock(index_mutex_);
  return CurrentIndex(root)->Find(id);
}

CPropertyObject* CSceneEngine::FindObjectByName(const char* name) {
  CPropertyObject* root = GetRootNode();
  if (!root || !name) return nullptr;
  std::lock_guard<std::mutex> lock(index_mutex_);
  return CurrentIndex(root)->FindByName(name);
}

CTransformObject* CSceneEngine::FindObjectByNode(const CNode* node) {
  CPropertyObject* root = GetRootNode();
  if (!root || !node) return nullptr;
  std::lock_guard<std::mutex> lock(index_mutex_);
  return CurrentIndex(root)->FindByNode(node);
}

// The index takes the link in only when nothing else changed the tree since it was made:
// the generation moves on from the index's own, or the index stays behind.
void CSceneEngine::NoteLinked(CPropertyObject* object) {
  std::lock_guard<std::mutex> lock(index_mutex_);
  uint64_t generation = tree_generation_.load(std::memory_order_relaxed);
  const bool current = index_ && index_->IsCurrent();
  // With the index at generation 5 this moves the tree to 6 and the index with it. If another
  // thread changed the tree after the load, the exchange fails, and the index is left to be
  // rebuilt at the next lookup.
  if (current && tree_generation_.compare_exchange_strong(generation, generation + 1,
                                                          std::memory_order_relaxed))
    index_->NoteLinked(object, generation + 1);
  else
    NoteTreeChanged();
}

// --- CNodeSet ----------------------------------------------------------------------------

CNodeSet::CNodeSet(CSceneEngine* engine) : CPropertyObject(engine) {
  flags_ = kObjectNodeSet;
  // Registered again now that it is a set: the engine keeps its sets apart.
  if (engine) engine->RegisterPropertyObject(this);
}

// Visits the members' subtrees but neither the set itself nor its own children. When one member
// lies below another, its subtree is visited twice. The result is the last member's, or 0 with no
// members.
int32_t CNodeSet::VisitTree(VisitCallback callback, void* argument, intptr_t user) {
  int32_t result = 0;
  for (CPropertyObject* member : members_)
    result = VisitWithoutSets(member, callback, argument, user);
  return result;
}

int32_t CNodeSet::VisitSelf(VisitCallback callback, void* argument, intptr_t user) {
  int32_t result = 0;
  for (CPropertyObject* member : members_) {
    // Passed over because two sets may list each other, and calling into them would then recurse
    // without end.
    if (member->HasFlags(kObjectNodeSet)) continue;
    result = member->VisitSelf(callback, argument, user);
  }
  return result;
}

// Reads a name, an id, a count and that many member ids. It returns true even after a short read;
// the stream's status tells of that. Members are added to those already present.
bool CNodeSet::Read(CSceneEngine* engine, CChunkStream& stream, const CObjectIndex* ids) {
  std::string name;
  stream.ReadString(&name);
  SetName(name.empty() ? nullptr : name.c_str());
  int32_t id = 0;
  stream.ReadInt(&id);
  SetId(id);
  int32_t count = 0;
  stream.ReadInt(&count);
  if (count <= 0) return true;
  CPropertyObject* root = engine ? engine->GetRootNode() : nullptr;
  if (!root) return true;
  // Each id takes 4 bytes, so the bytes left bound the count: 40 bytes hold at most 10 ids,
  // whatever the stored count says.
  const size_t most = stream.Remaining() / 4;
  if (static_cast<size_t>(count) > most) count = static_cast<int32_t>(most);
  std::optional<CObjectIndex> own;
  // Checked after SetName and SetId, which can themselves outdate the given index when this set is
  // linked in the tree. The replacement lives in own until the loop is done.
  if (!ids || !ids->IsCurrent()) ids = &own.emplace(root);
  // Finds duplicates without the linear search of IsMember for every id read.
  std::unordered_set<const CPropertyObject*> members(members_.begin(), members_.end());
  for (int32_t i = 0; i < count && stream.status() == StreamStatus::kOk; ++i) {
    int32_t member_id = 0;
    if (!stream.ReadInt(&member_id)) break;
    CPropertyObject* member = ids->Find(member_id);
    // An id without an object gives null, which Admits refuses, so unknown members are dropped
    // silently.
    if (Admits(member) && members.insert(member).second) members_.push_back(member);
  }
  g_node_set_members.Note();
  return true;
}

// Refuses null, the set itself and a root object. Another node set is admitted, though the visits
// pass over it.
bool CNodeSet::Admits(const CPropertyObject* object) const {
  return object && object != this && !object->HasFlags(kObjectRoot);
}

uint64_t CNodeSet::GetMemberChanges() { return g_node_set_members.Get(); }

void CNodeSet::AddMember(CPropertyObject* object) {
  if (!Admits(object) || IsMember(object)) return;
  members_.push_back(object);
  g_node_set_members.Note();
}

// The pointer is merely compared, not followed. A set does not own its members, so an object has
// to be removed here before it is deleted.
void CNodeSet::RemoveMember(const CPropertyObject* object) {
  if (std::erase(members_, object) != 0) g_node_set_members.Note();
}

void CNodeSet::RemoveMembers(const CLeavingObjects& leaving) {
  if (std::erase_if(members_, [&](const CPropertyObject* m) { return leaving.Contains(m); }) != 0)
    g_node_set_members.Note();
}

bool CNodeSet::IsMember(const CPropertyObject* object) const {
  for (const CPropertyObject* m : members_)
    if (m == object) return true;
  return false;
}

}  // namespace plenar
