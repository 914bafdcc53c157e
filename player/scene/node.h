// The base of every object that stands in the 3D scene: meshes, mesh, dummy and bone
// nodes, cameras, particle systems, line segments. A node has a name, a local transform
// relative to its parent node and a world transform that the transform walk computes
// (world = parent world x local), four state flags, and the virtual operations through
// which the engine prepares, bounds, draws and picks scene objects.
//
// Nodes form trees through the chunk-object child links. Other chunk objects may stand
// among them (objects whose classes are not built, property objects); the walks below
// pass over them and their subtrees, and over nodes that are still being read (with
// their subtrees: a loader thread may be writing them, load_lock.h).
//
// NODE body (what Read reads after the caller entered the "NODE" chunk):
//
//   string     name (the stream's string form)
//   16 x f32   local transform, elements 0 to 15 (translation in 3, 7 and 11)
//   u32        flags: bit 0 hidden; other bits ignored on reading, written as 0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/format/chunk_object.h"
#include "player/scene/bounding_box.h"
#include "player/scene/matrix4x4.h"

namespace plenar {

class CCommandBuffer;
class CMaterial;
class CNode;
class CNodeCompanion;
class CRenderDevice;
struct CMeshFace;

inline constexpr uint32_t kTagNode = MakeTag("NODE");

// The most negative float: the depth of a pick record that hit nothing.
inline constexpr float kNoHitDepth = -3.4028235e38f;

// What a pick found. Only a record with hit set carries meaning in its other fields.
struct CPickHit {
  bool hit = false;
  // The view-space z of the hit point: larger is nearer to the viewer.
  float depth = kNoHitDepth;
  // Texture coordinates at the hit point; 0, 0 when the mesh has none.
  float u = 0.0f;
  float v = 0.0f;
  int32_t face_index = 0;
  const CMeshFace* face = nullptr;
  CNode* node = nullptr;
  CMaterial* material = nullptr;
};

class CMeshNode;

class CNode : public CChunkObject {
 public:
  // Tag "NODE", chunk flag 1, identity transforms, shown, pickable and collidable. When
  // the render system exists and its node hook gives a companion, the companion is told
  // this node.
  CNode();
  // Releases the companion; the chunk-object destructor then deletes the subtree.
  ~CNode() override;

  // Reads the NODE body; hidden from flags bit 0 through SetHidden(bit, true). True when
  // the stream's status is still ok.
  bool Read(CChunkStream& stream) override;
  // A node bound to its property object while it read is unbound again.
  void OnReadRefused() override;
  // Writes the NODE body (flags 1 when hidden, else 0). True when the status is ok.
  bool Write(CChunkStream& stream) override;

  // The node as a mesh node, or null: the transform update asks it of every mesh object
  // each frame, where a run-time type look-up costs more than the rest of the step.
  virtual CMeshNode* AsMeshNode() { return nullptr; }

  // --- Scene operations that subclasses override ------------------------------------------

  // Builds derived render data (a mesh's normals); nothing here.
  virtual void PrepareGeometry() {}
  // The node's box in its own space, or null when it has none (as here).
  virtual CBoundingBox* GetBoundingBox() { return nullptr; }
  // Copies the box into out and returns true; false when the node has none (as here).
  virtual bool CopyBoundingBox(CBoundingBox* out) { return false; }
  // Recomputes the box from the node's own geometry.
  virtual void ComputeBoundingBox() {}
  // Refreshes world-dependent bounds after the world transform changed.
  virtual void UpdateBoundingBox() {}
  // Draws the node into the device's command buffers; view maps world space to the
  // device's normalised view space. Returns whether it drew; false here.
  virtual bool Render(CRenderDevice* device, CCommandBuffer* opaque, CCommandBuffer* blended,
                      const CMatrix4x4& view);
  // Asks for the memory Render reads, one step of pointers at a time. Level 0 is the
  // node's first kRenderBytes, which the caller asks for without reading the node; level
  // 1 what those lead to, each further level what the level before leads to. A caller
  // drawing many nodes asks for the next nodes' levels while it draws this one, level 0
  // first. Changes nothing; nothing here.
  virtual void PrefetchRender(int level) const {}
  static constexpr size_t kRenderBytes = 512;
  // The nearest hit of the ray through (x, y, -1) in view space; see PickNodes. A record
  // with hit false here.
  virtual CPickHit Pick(const CMatrix4x4& view, float x, float y, float near_limit);
  // Whether the node is a viewpoint with no box, drawing and picking nothing itself: a
  // move of its own counts as a camera move, not as a change of the scene's shapes.
  virtual bool IsViewpoint() const { return false; }

  // --- Name and transforms -----------------------------------------------------------------

  // This node when its name equals text byte for byte, else null (also without a name
  // and while the node is being read).
  CNode* MatchName(const char* text);
  // The name, or null when there is none.
  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  // Stores a copy; null changes nothing.
  void SetName(const char* name);

  // The setters count a change for the frame's scene walks only when a bit differs: the
  // engine writes every bound node's transform every frame.
  void SetTransform(const float elements[16]);
  void SetTransform(const CMatrix4x4& local) { SetTransform(local.m); }
  const CMatrix4x4& GetTransform() const { return local_; }
  const CMatrix4x4& GetWorldTransform() const { return world_; }
  void SetWorldTransform(const CMatrix4x4& world);

  // The box of this node, its following siblings and all their descendants, in the
  // space of the parent whose transform is given. Nodes without a box add nothing; false
  // (and an empty box) when none has one.
  bool GetTreeBoundingBox(CBoundingBox* out, const CMatrix4x4& parent);

  // --- State flags ---------------------------------------------------------------------------

  // Sets hidden; with also_pickable, pickable becomes the opposite of hidden.
  void SetHidden(bool hidden, bool also_pickable);
  bool IsHidden() const { return hidden_; }
  void SetPickable(bool pickable);
  bool IsPickable() const { return pickable_; }
  void SetCollidable(bool collidable) { collidable_ = collidable; }
  bool IsCollidable() const { return collidable_; }
  // When set, the render layers draw the node's bounding box.
  void SetBoundsShown(bool shown) { bounds_shown_ = shown; }
  bool IsBoundsShown() const { return bounds_shown_; }

  CNodeCompanion* GetCompanion() const { return companion_; }

 private:
  friend class WorldTransformWalk;
  // The world transform written without a change noted: the transform walk notes once for
  // every node it moved. True when a bit differs.
  bool WriteWorldTransform(const CMatrix4x4& world);

  std::optional<std::string> name_;
  CMatrix4x4 local_;
  CMatrix4x4 world_;
  bool hidden_ = false;
  bool bounds_shown_ = false;
  bool pickable_ = true;
  bool collidable_ = true;
  CNodeCompanion* companion_ = nullptr;
};

// The object as a scene node, or null when it is none (objects of classes still kept as
// placeholders are kinds of "NODE" without being nodes).
inline CNode* AsNode(CChunkObject* object) {
  return object && object->IsSceneNode() ? static_cast<CNode*>(object) : nullptr;
}
inline const CNode* AsNode(const CChunkObject* object) {
  return object && object->IsSceneNode() ? static_cast<const CNode*>(object) : nullptr;
}

// The transform walk: for each node of the sibling chain that starts at first, world =
// parent x local, then UpdateBoundingBox, then the same for its children with its new
// world transform. Objects of the chain that are not nodes are passed over with their
// subtrees. With viewpoints, appends each viewpoint node the walk reached (see
// CNode::IsViewpoint), in walk order, with its parent node (null for the chain's level).
struct ViewpointPlace {
  CNode* node;
  const CNode* parent;
};
void UpdateWorldTransforms(CChunkObject* first, const CMatrix4x4& parent,
                           std::vector<ViewpointPlace>* viewpoints = nullptr);
// The same walk for the viewpoints alone, from their parents' present world transforms (the
// root matrix for those without a parent node), and for what hangs below them: what a full
// walk gives when nothing but viewpoints moved since the walk that found them.
void UpdateViewpointTransforms(const std::vector<ViewpointPlace>& viewpoints,
                               const CMatrix4x4& root);

// The nearest hit over the sibling chain that starts at first and all descendants: the
// record with the largest depth, the first found on ties (a node before its subtree, a
// subtree before later siblings). A record with hit false and depth kNoHitDepth when
// nothing is hit.
//
// The view matrix maps world space into normalised view space: the viewer at the origin
// looking along -z, the visible region |x| <= -z, |y| <= -z, the far plane at z = -1. The
// ray starts at the viewer and passes through (x, y, -1). A hit counts only when
// -1 <= depth <= near_limit (the near plane's z, a negative number).
CPickHit PickNodes(CChunkObject* first, const CMatrix4x4& view, float x, float y, float near_limit);

}  // namespace plenar
