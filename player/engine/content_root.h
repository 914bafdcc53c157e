// The root of an engine's object tree: the content base into which the object file is
// read, specialised to know its groups (the object group "OBJ " with the scene's node
// tree, the material list "MAT ", the texture list "TXTR", the background "BGND"), to
// list materials by number, to draw itself through its render layers, to pick through
// them, and to show a progress bar while the file loads.
//
// Render layers are children of the root: each is an overlay layer of 2D items or a 3D
// layer that shows the scene-node tree. The root makes two of its own: the main 3D layer
// (order 5000, pickable) and a hidden overlay layer (order 9900) with the progress bar.
// Layers and overlays are rendering's classes, reached through CLayerServices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "player/engine/scene_walk_key.h"
#include "player/format/content_base.h"
#include "player/scene/bounding_box.h"
#include "player/scene/node.h"
#include "player/scene/scene_root.h"
#include "player/scene/vector3.h"

namespace plenar {

class CBackgroundImage;
class CLayerServices;
class CNode;
class CCommandBuffer;
class CRenderDevice;

// A node to draw and its depth: the largest view-space z of its box's corners.
struct DepthRecord {
  CNode* node;
  float depth;
};

class CContentRoot : public CContentBase, public CSceneRoot {
 public:
  static constexpr int32_t kMainLayerOrder = 5000;
  static constexpr int32_t kProgressLayerOrder = 9900;
  // A material number is entered only when it lies below the highest one registered
  // plus this, and below kMaxMaterialNumber, so that a file cannot make the table huge.
  static constexpr int32_t kMaterialNumberReach = 100000;
  static constexpr int32_t kMaxMaterialNumber = 1 << 20;
  // The name of the progress bar's texture.
  static constexpr const char* kProgressBarName = ":ProgressBar";

  // Tag "COBJ"; the main and progress layers through the installed layer services
  // (none without them), the progress bar's texture as an attachment.
  CContentRoot();
  // The same with the given services (null: no layers). Not owned; they outlive the root.
  explicit CContentRoot(CLayerServices* services);
  ~CContentRoot() override;

  // The root writes nothing.
  bool Write(CChunkStream& stream) override { return false; }
  // Remembers its groups as they attach (1006); forgets groups and materials that are
  // detached (1007). Returns 0.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override;

  // --- Groups ----------------------------------------------------------------------------------

  // The first child that is a kind of "HEAD", or null.
  CChunkObject* GetHeader() const;
  // The object group's first child when it is a scene node, else null.
  CNode* GetSceneNode() const;
  // The first child of the material, texture or background group when it is a material,
  // a texture bitmap or a background image, else null.
  CMaterial* GetFirstMaterial() const;
  CTextureBitmap* GetFirstTexture() const;
  CBackgroundImage* GetBackgroundImage() const;
  CChunkObject* GetObjectGroup() const { return object_group_; }
  // The load has ended: a group that a group still being read replaced, kept so that
  // a refusal of the new one could give back what it was handed, goes now.
  void SettleReplacedGroup();
  CChunkObject* GetMaterialGroup() const override { return material_group_; }
  CChunkObject* GetTextureGroup() const override { return texture_group_; }
  CChunkObject* GetBackgroundGroup() const { return background_group_; }

  // Append to the object, material or texture group, made (and added to the root) first
  // when missing. The root takes the object, which its caller held until this call, so
  // that a refusal while it was made could not strand it. Returns the object, or null
  // (the object deleted) when the group cannot be made.
  CChunkObject* AddToObjectGroup(std::unique_ptr<CChunkObject> object);
  template <typename T>
  T* AddToObjectGroup(std::unique_ptr<T> object) {
    T* const added = object.get();
    return AddToObjectGroup(std::unique_ptr<CChunkObject>(std::move(object))) ? added : nullptr;
  }
  CMaterial* AddMaterial(std::unique_ptr<CMaterial> material) override;
  CTextureBitmap* AddTexture(std::unique_ptr<CTextureBitmap> texture) override;
  // Moves an object that another tree owns to the end of the object group. The group is
  // made first and nothing runs between the object's leaving its parent and its joining
  // the group, so that it is never in no tree. False, the object left where it was, when
  // the group cannot be made.
  bool MoveToObjectGroup(CChunkObject* object);
  // Replaces the background group's current image (deleted) by image, which the root
  // takes; the group is made first, as the root's first child, when missing. Null deletes
  // the background group. Returns the image, or null (the image deleted) when the group
  // cannot be made.
  CBackgroundImage* SetBackgroundImage(std::unique_ptr<CBackgroundImage> image);

  // --- Materials ---------------------------------------------------------------------------

  // Enters the material under its number, whatever the order numbers arrive in; numbers
  // that are negative, out of reach (see kMaterialNumberReach) or already taken are not
  // entered.
  void RegisterMaterial(CMaterial* material) override;
  // The material entered under n, or null.
  CMaterial* GetMaterialByNumber(int32_t n) const override;
  // The highest number entered, -1 for none.
  int32_t GetHighestMaterialNumber() const { return highest_material_; }
  // Message 1001 (changed) to the subscribers.
  void NotifyChanged();

  // --- Progress bar ----------------------------------------------------------------------------

  // While set (and not loading), the bar shows value.
  void SetProgressOverride(bool on, float value);
  float GetProgressOverride() const { return progress_override_value_; }
  void SetProgressBarEnabled(bool enabled) { progress_bar_enabled_ = enabled; }
  // 0xRRGGBB: the bar in the colour, the remainder in a darker, translucent shade.
  void SetProgressBarColour(uint32_t colour);

  // --- Scene -----------------------------------------------------------------------------------

  // The transform walk over the scene's node tree from the given root transform.
  void UpdateSceneTransforms(const CMatrix4x4& root);
  // The box of the scene's node tree in its own space; empty without one.
  void GetSceneBox(CBoundingBox* out);
  void SetMainLayerVisible(bool visible);
  // The nodes of the last scene drawn, in the order they were drawn.
  const std::vector<DepthRecord>& GetDrawRecords() const { return draw_records_; }
  // Draw the bounding box of every node.
  void SetShowBounds(bool show) { show_bounds_ = show; }
  bool GetShowBounds() const { return show_bounds_; }
  // Read by the particle systems; (0, -1, 0).
  CVector3 GetParticleDirection() const { return particle_direction_; }
  CVector3 GetDownVector() const override { return particle_direction_; }

  // --- Drawing and picking -----------------------------------------------------------------

  // Shows or hides the progress bar, then draws every visible layer in ascending order
  // (equal orders in child order): overlay layers draw themselves; a 3D layer draws the
  // scene's nodes nearest first into one opaque and one back-to-front buffer. The view
  // matrix is the device's projection, computed once per call.
  void Draw(CRenderDevice& device);
  // Picks through the pickable layers in descending order until the listener accepts a
  // hit (message 1010: a = 1 and the overlay hit record, or a = 0 and the CPickHit of the
  // scene). (u, v) runs from -1 to 1 across the view, v up. Returns whether a hit was
  // accepted.
  bool PickThroughLayers(CRenderDevice& device, CChunkObject* listener, const CMatrix4x4& view,
                         float u, float v, float near_limit);

  CChunkObject* GetMainLayer() const { return main_layer_; }
  CChunkObject* GetProgressLayer() const { return progress_layer_; }
  CChunkObject* GetProgressBarItem() const { return progress_bar_item_; }
  CChunkObject* GetProgressRemainderItem() const { return progress_remainder_item_; }

 private:
  struct Layer {
    CChunkObject* object;
    int32_t order;
    int32_t kind;
    bool visible;
    bool pickable;
  };
  void BuildLayers();
  // The render layers among the children, sorted by order (stably; ascending or not).
  std::vector<Layer> CollectLayers(bool ascending) const;
  // The object group's first child when it is a kind of "NODE": the start of the walks
  // over the scene's nodes (objects that are no nodes are passed over).
  CChunkObject* GetSceneChain() const;
  void DrawScene(CRenderDevice& device, const CMatrix4x4& view);
  // Builds the depth records of the chain's nodes for the view, sorted.
  void CollectDepthRecords(CChunkObject* chain, const CMatrix4x4& view,
                           std::vector<DepthRecord>* records, std::vector<DepthRecord>* scratch);
  // Draws the records' nodes in order, asking for the first prefetch_levels levels of
  // the next nodes' memory ahead (see CNode::PrefetchRender).
  void RenderRecords(CRenderDevice& device, const std::vector<DepthRecord>& records,
                     CCommandBuffer* opaque, CCommandBuffer* blended, const CMatrix4x4& view,
                     int prefetch_levels);
  void UpdateProgressBar();
  // The new object group takes the earlier one's children (kept aside while it is read).
  void ReplaceObjectGroup(CChunkObject* group);
  // The group being read leaves before it was read whole: what it was handed goes back
  // to the earlier group, which is the object group again.
  void GiveBackReplacedGroup();

  CLayerServices* services_;
  bool show_bounds_ = false;
  CChunkObject* progress_layer_ = nullptr;
  CChunkObject* progress_bar_item_ = nullptr;
  CChunkObject* progress_remainder_item_ = nullptr;
  CChunkObject* object_group_ = nullptr;
  // The group a group still being read replaced (detached, owned here) and that group,
  // with the children the one handed to the other; none once settled.
  CChunkObject* replaced_group_ = nullptr;
  CChunkObject* replacing_group_ = nullptr;
  std::vector<CChunkObject*> handed_;
  CChunkObject* material_group_ = nullptr;
  std::vector<CMaterial*> materials_;                                    // by material number
  std::unordered_multimap<const CChunkObject*, size_t> material_slots_;  // entries of materials_
  int32_t highest_material_ = -1;
  CChunkObject* texture_group_ = nullptr;
  CChunkObject* background_group_ = nullptr;
  CChunkObject* main_layer_ = nullptr;
  float progress_override_value_ = 0.0f;
  bool progress_override_ = false;
  bool progress_bar_enabled_ = true;
  CVector3 particle_direction_ = {0.0f, -1.0f, 0.0f};
  // The drawing's node list and its sort space, kept from frame to frame.
  std::vector<DepthRecord> draw_records_;
  std::vector<DepthRecord> draw_scratch_;
  // What the world transforms were last worked out for.
  SceneWalkKey transforms_key_;
  // The shape change count read before the last full transform walk, and the viewpoint
  // nodes it reached.
  uint64_t transforms_shapes_ = 0;
  std::vector<ViewpointPlace> viewpoints_;
  // The scene's box, worked out at the tree change count and for the scene node below.
  CBoundingBox scene_box_;
  uint64_t scene_box_changes_ = 0;
  const CNode* scene_box_tree_ = nullptr;
  bool scene_box_valid_ = false;
  // draw_records_ holds the sorted list for this key while it is valid.
  SceneWalkKey records_key_;
  // The chain's nodes in walk order, listed at the tree change count, with their boxes'
  // world corners, copied at the shape change count, for the chain below: a camera move
  // works the depths out from them without walking the nodes, a turn without the walk.
  struct DepthShape {
    CNode* node;
    bool boxed;
    CVector3 corners[8];
  };
  std::vector<DepthShape> depth_shapes_;
  uint64_t depth_shapes_changes_ = 0;
  uint64_t depth_shapes_tree_ = 0;
  const CChunkObject* depth_shapes_chain_ = nullptr;
  // The scene's nearest hit for the last ray picked (the hover asks the same one again
  // and again while the pointer rests).
  CPickHit PickScene(CChunkObject* chain, const CMatrix4x4& view, float u, float v,
                     float near_limit);
  SceneWalkKey pick_key_;
  float pick_ray_[3] = {};
  CPickHit pick_hit_;
};

// Sorts by depth, largest first, with a stable bottom-up merge sort: runs of 1, 2, 4, ...
// merged pairwise, the left run's record taken while its depth is not below the right's.
void SortDepthRecords(DepthRecord* records, size_t count);
// The same with the caller's scratch space, grown as needed.
void SortDepthRecords(DepthRecord* records, size_t count, std::vector<DepthRecord>* scratch);

}  // namespace plenar
