/*
 * Places scene nodes in the world, finds their bounds, picks them, and reads and writes their
 * stored body. The walks loop over siblings and recurse into children; the transform and box walks
 * multiply each local transform onto the parent's on the way down. A full transform walk can list
 * the viewpoints it meets, and the viewpoint walk later reuses that list, relying on the parents'
 * world transforms being current. Changed transforms are reported separately for viewpoints and
 * for other nodes, and a write of identical bits reports nothing.
 */
#include "player/scene/node.h"

#include <cstring>

#include "player/device/render_system.h"
#include "player/format/chunk_stream.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_nodes.h"

namespace plenar {
namespace {

// The tree box of a sibling chain (see CNode::GetTreeBoundingBox). Siblings are walked in
// a loop, children by recursion, so long chains cost no stack.
bool ChainTreeBox(CChunkObject* first, const CMatrix4x4& parent, CBoundingBox* out) {
  bool found = false;
  out->Reset();
  for (CChunkObject* object = first; object; object = object->GetNextSibling()) {
    CNode* node = AsNode(object);
    if (!node || node->IsReading()) continue;
    CMatrix4x4 placed;
    // Built from the local transforms, not the stored world ones, so the result does not depend on
    // an earlier transform walk.
    parent.Multiply(&placed, node->GetTransform());
    CBoundingBox own;
    if (node->CopyBoundingBox(&own)) {
      CBoundingBox moved;
      own.TransformedBounds(&moved, placed);
      // The first box found replaces the empty one instead of being merged with it, so the reset
      // value never enters a union.
      if (found) {
        CBoundingBox merged;
        out->Union(&merged, moved);
        *out = merged;
      } else {
        *out = moved;
      }
      found = true;
    }
    CBoundingBox below;
    if (node->GetFirstChild() && ChainTreeBox(node->GetFirstChild(), placed, &below)) {
      if (found) {
        CBoundingBox merged;
        out->Union(&merged, below);
        *out = merged;
      } else {
        *out = below;
      }
      found = true;
    }
  }
  if (!found) out->Reset();
  return found;
}

}  // namespace

CNode::CNode() {
  SetTag(kTagNode);
  SetSceneNode(true);
  SetFlag(1);
  local_.SetIdentity();
  world_.SetIdentity();
  // Nodes are made on loader threads and as prototypes before the render system starts.
  if (CRenderSystem* system = g_renderSystem.load(std::memory_order_acquire)) {
    companion_ = system->CallNodeHook();
    // This runs before any subclass constructor, so a virtual call on the node from here reaches
    // CNode's own version.
    if (companion_) companion_->Attach(this);
  }
}

void CNode::OnReadRefused() {
  if (CNodeLink* link = AsNodeLink(this)) link->Unbind(this);
}

CNode::~CNode() {
  if (companion_) companion_->Release();
  // What the chunk-object part does next no longer sees a node, as a type look-up would not.
  SetSceneNode(false);
}

bool CNode::Read(CChunkStream& stream) {
  std::string name;
  if (stream.ReadString(&name) > 0) {
    name_ = std::move(name);
  } else {
    name_.reset();
  }
  local_.Read(&stream);
  uint32_t flags = 0;
  stream.ReadInt(&flags);
  // Pickable follows from the same bit: flags 1 gives a hidden node that cannot be picked, flags 2
  // a shown one that can.
  SetHidden((flags & 1) != 0, true);
  return stream.status() == StreamStatus::kOk;
}

bool CNode::Write(CChunkStream& stream) {
  stream.WriteString(GetName());
  local_.Write(&stream);
  // Only hidden is stored. A shown node that was made unpickable is pickable again after reading.
  stream.WriteInt(static_cast<uint32_t>(IsHidden() ? 1 : 0));
  return stream.status() == StreamStatus::kOk;
}

bool CNode::Render(CRenderDevice*, CCommandBuffer*, CCommandBuffer*, const CMatrix4x4&) {
  return false;
}

CPickHit CNode::Pick(const CMatrix4x4&, float, float, float) { return CPickHit{}; }

CNode* CNode::MatchName(const char* text) {
  // The reading test comes before the name is touched, because a loader thread may be writing it.
  if (!text || IsReading() || !name_) return nullptr;
  return std::strcmp(name_->c_str(), text) == 0 ? this : nullptr;
}

void CNode::SetName(const char* name) {
  if (name) name_ = name;
}

void CNode::SetTransform(const float elements[16]) {
  // Bits are compared, not values: 0 and -0 count as a change, while a NaN with the same bits does
  // not.
  if (std::memcmp(local_.m, elements, sizeof local_.m) == 0) return;
  std::memcpy(local_.m, elements, sizeof local_.m);
  if (IsViewpoint()) {
    NoteCameraPlaced();
  } else {
    NoteSceneChange();
  }
}

bool CNode::WriteWorldTransform(const CMatrix4x4& world) {
  if (std::memcmp(world_.m, world.m, sizeof world_.m) == 0) return false;
  world_ = world;
  return true;
}

void CNode::SetWorldTransform(const CMatrix4x4& world) {
  if (!WriteWorldTransform(world)) return;
  if (IsViewpoint()) {
    NoteCameraMove();
  } else {
    NoteWorldMove();
  }
}

bool CNode::GetTreeBoundingBox(CBoundingBox* out, const CMatrix4x4& parent) {
  return ChainTreeBox(this, parent, out);
}

void CNode::SetHidden(bool hidden, bool also_pickable) {
  hidden_ = hidden;
  if (also_pickable) SetPickable(!hidden);
}

void CNode::SetPickable(bool pickable) {
  if (pickable_ == pickable) return;
  pickable_ = pickable;
  // Picks of a still scene are kept.
  NoteSceneChange();
}

// The transform walk. A change is noted once, when the walk ends, for all the nodes it
// moved rather than as each node moves: a turned scene moves every node every frame.
class WorldTransformWalk {
 public:
  WorldTransformWalk() = default;
  // A copy would report the same moves a second time from its own destructor.
  WorldTransformWalk(const WorldTransformWalk&) = delete;
  WorldTransformWalk& operator=(const WorldTransformWalk&) = delete;
  ~WorldTransformWalk() {
    // When both kinds moved, only the scene move is reported.
    if (scene_moved_) {
      CChunkObject::NoteWorldMove();
    } else if (viewpoint_moved_) {
      CChunkObject::NoteCameraMove();
    }
  }

  void Place(CNode* node, const CMatrix4x4& world) {
    if (!node->WriteWorldTransform(world)) return;
    (node->IsViewpoint() ? viewpoint_moved_ : scene_moved_) = true;
  }

  void Chain(CChunkObject* first, const CMatrix4x4& parent, const CNode* parent_node,
             std::vector<ViewpointPlace>* viewpoints) {
    for (CChunkObject* object = first; object; object = object->GetNextSibling()) {
      CNode* node = AsNode(object);
      if (!node || node->IsReading()) continue;
      CMatrix4x4 world;
      // With pure translations, a parent at x = 5 and a local offset of 2 put the node at x = 7.
      parent.Multiply(&world, node->GetTransform());
      Place(node, world);
      // Must follow Place, since the refreshed bounds depend on the new world transform.
      node->UpdateBoundingBox();
      if (viewpoints && node->IsViewpoint()) viewpoints->push_back({node, parent_node});
      // Children are walked even when this node did not move, as their own local transforms may
      // have changed.
      if (node->GetFirstChild()) Chain(node->GetFirstChild(), world, node, viewpoints);
    }
  }

 private:
  bool scene_moved_ = false;
  bool viewpoint_moved_ = false;
};

void UpdateWorldTransforms(CChunkObject* first, const CMatrix4x4& parent,
                           std::vector<ViewpointPlace>* viewpoints) {
  WorldTransformWalk walk;
  walk.Chain(first, parent, nullptr, viewpoints);
}

void UpdateViewpointTransforms(const std::vector<ViewpointPlace>& viewpoints,
                               const CMatrix4x4& root) {
  WorldTransformWalk walk;
  // The list holds plain pointers, so its nodes and their parents must still be alive. A viewpoint
  // below another is listed after it and is placed twice, but the second pass gives the same bits
  // and reports nothing more.
  for (const ViewpointPlace& place : viewpoints) {
    CNode* node = place.node;
    CMatrix4x4 world;
    (place.parent ? place.parent->GetWorldTransform() : root)
        .Multiply(&world, node->GetTransform());
    walk.Place(node, world);
    node->UpdateBoundingBox();
    // No list is passed on, because the one being walked must not grow here.
    if (node->GetFirstChild()) walk.Chain(node->GetFirstChild(), world, node, nullptr);
  }
}

CPickHit PickNodes(CChunkObject* first, const CMatrix4x4& view, float x, float y,
                   float near_limit) {
  CPickHit best;
  for (CChunkObject* object = first; object; object = object->GetNextSibling()) {
    CNode* node = AsNode(object);
    if (!node || node->IsReading()) continue;
    const CPickHit own = node->Pick(view, x, y, near_limit);
    // Strictly greater keeps the first hit on ties. Depths are negative, so -0.2 beats -0.5 as the
    // nearer one.
    if (own.hit && own.depth > best.depth) best = own;
    // The subtree is searched whether or not the node itself was hit.
    if (node->GetFirstChild()) {
      const CPickHit below = PickNodes(node->GetFirstChild(), view, x, y, near_limit);
      if (below.hit && below.depth > best.depth) best = below;
    }
  }
  return best;
}

}  // namespace plenar
