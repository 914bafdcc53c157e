#include "player/engine/content_root.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "player/device/command_buffer.h"
#include "player/device/prefetch.h"
#include "player/device/render_device.h"
#include "player/engine/layer_services.h"
#include "player/format/header.h"
#include "player/scene/background.h"
#include "player/scene/image_object.h"
#include "player/scene/material.h"
#include "player/scene/node.h"
#include "player/scene/object_group.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

// How far ahead of the drawn node each level of its memory is asked for (see
// CNode::PrefetchRender): a level reads what the level before asked for a few nodes'
// drawing earlier.
constexpr int kPrefetchLevels = 4;
constexpr size_t kPrefetchAhead[kPrefetchLevels] = {12, 8, 5, 2};
// How far ahead the nodes' first lines are asked for when they are all that is.
constexpr size_t kFirstLinesAhead = 4;

// The progress bar's texture: a grey ramp, translucent, over the bar's height.
constexpr uint32_t kProgressRamp[8] = {0x60808080, 0x60C0C0C0, 0x60FFFFFF, 0x60C0C0C0,
                                       0x60808080, 0,          0,          0};

bool IsBelowOrSame(const CChunkObject* object, const CChunkObject* ancestor) {
  for (const CChunkObject* o = object; o; o = o->GetParent()) {
    if (o == ancestor) return true;
  }
  return false;
}

// The walk of CChunkObject::NextInTree from root, passing over the subtree of object.
CChunkObject* NextAfterSubtree(const CChunkObject* object, const CChunkObject* root) {
  const CChunkObject* stop = root->GetParent();
  for (const CChunkObject* o = object; o && o != stop; o = o->GetParent()) {
    if (o->GetNextSibling()) return o->GetNextSibling();
  }
  return nullptr;
}

}  // namespace

void SortDepthRecords(DepthRecord* records, size_t count) {
  std::vector<DepthRecord> scratch;
  SortDepthRecords(records, count, &scratch);
}

void SortDepthRecords(DepthRecord* records, size_t count, std::vector<DepthRecord>* scratch_space) {
  if (count < 2) return;
  std::vector<DepthRecord>& scratch = *scratch_space;
  if (scratch.size() < count) scratch.resize(count);
  DepthRecord* from = records;
  DepthRecord* to = scratch.data();
  for (size_t width = 1; width < count; width *= 2) {
    for (size_t start = 0; start < count; start += 2 * width) {
      const size_t middle = std::min(start + width, count);
      const size_t end = std::min(start + 2 * width, count);
      size_t left = start;
      size_t right = middle;
      size_t out = start;
      while (left < middle && right < end) {
        to[out++] = from[left].depth >= from[right].depth ? from[left++] : from[right++];
      }
      while (left < middle) to[out++] = from[left++];
      while (right < end) to[out++] = from[right++];
    }
    std::swap(from, to);
  }
  if (from != records) std::copy(from, from + count, records);
}

CContentRoot::CContentRoot() : CContentRoot(GetLayerServices()) {}

CContentRoot::CContentRoot(CLayerServices* services) : services_(services) {
  SetTag(kTagContentRoot);
  for (uint32_t tag : {kTagTextureList, kTagMaterialList, kTagObjectGroup, kTagBackground}) {
    Subscribe(kMsgAttached, tag);
  }
  // Groups and listed materials that leave the tree are forgotten.
  Subscribe(kMsgDetached, kTagRootClass);
  BuildLayers();
  SetProgressBarColour(0xFFFFFF);
  progress_override_ = false;
  PixelBlock ramp = DuplicatePixels(1, 8, kProgressRamp);
  if (std::unique_ptr<CTextureBitmap> image =
          MakeImageObject(kTagImage24, kProgressBarName, 1, 8, std::move(ramp))) {
    image->SetFlag(0);
    AddAttachment(image.release());
  }
}

CContentRoot::~CContentRoot() {
  // The tree goes while this part of the root still answers its messages.
  RemoveListeners(this);
  replacing_group_ = nullptr;
  DeleteSubtree();
  SettleReplacedGroup();
}

void CContentRoot::BuildLayers() {
  if (!services_) return;
  std::unique_ptr<CChunkObject> main =
      services_->MakeLayer(nullptr, kMainLayerOrder, true, 0, 0, true);
  if (main) {
    main_layer_ = main.get();
    AddChild(main.release());
  }
  std::unique_ptr<CChunkObject> progress =
      services_->MakeLayer(nullptr, kProgressLayerOrder, false, 0, 1, false);
  if (!progress) return;
  progress_layer_ = progress.get();
  AddChild(progress.release());

  CLayerServices& s = *services_;
  // A column: space above, the bar's row of 5 pixels, 5 pixels below.
  std::unique_ptr<CChunkObject> column = s.MakeOverlayGroup(OverlaySpec{}, true);
  if (!column) return;
  CChunkObject* outer = column.get();
  const auto item = [&s](bool visible, float weight, float size, int32_t unit, uint32_t colour,
                         uint32_t texture_colour) {
    return s.MakeOverlayItem({.visible = visible,
                              .weight = weight,
                              .size = size,
                              .unit = unit,
                              .colour = colour,
                              .texture_colour = texture_colour});
  };
  std::unique_ptr<CChunkObject> row = s.MakeOverlayGroup(
      {.visible = true, .weight = 0.0f, .size = 5.0f, .unit = 0, .colour = 0}, false);
  if (!row) return;
  CChunkObject* inner = row.get();
  // The row: a margin of a tenth of the view, the bar, the remainder, the other margin.
  std::unique_ptr<CChunkObject> bar = s.MakeOverlayItem({.visible = true,
                                                         .weight = 0.0f,
                                                         .size = 0.0f,
                                                         .unit = 0,
                                                         .colour = 0xFFFFFFFFu,
                                                         .texture_colour = 0xFFFFFFFFu,
                                                         .texture_name = kProgressBarName,
                                                         .option_bit5 = true,
                                                         .texture_bottom = 0.625f});
  std::unique_ptr<CChunkObject> rest = item(true, 1.0f, 0.0f, 0, 0x60606060, 0xFF000000u);
  progress_bar_item_ = bar.get();
  progress_remainder_item_ = rest.get();
  std::unique_ptr<CChunkObject> in_row[] = {item(false, 0.0f, 0.1f, 1, 0, 0xFF000000u),
                                            std::move(bar), std::move(rest),
                                            item(false, 0.0f, 0.1f, 1, 0, 0xFF000000u)};
  for (std::unique_ptr<CChunkObject>& child : in_row) {
    if (child) inner->AddChild(child.release());
  }
  std::unique_ptr<CChunkObject> in_column[] = {item(false, 0.95f, 0.0f, 0, 0, 0xFF000000u),
                                               std::move(row),
                                               item(false, 0.0f, 5.0f, 0, 0xFF0000, 0xFF000000u)};
  for (std::unique_ptr<CChunkObject>& child : in_column) {
    if (child) outer->AddChild(child.release());
  }
  progress_layer_->AddChild(column.release());
}

int CContentRoot::HandleMessage(int id, MessageArg, MessageArg, CChunkObject* sender) {
  if (!sender || sender == this) return 0;
  if (id == kMsgAttached) {
    const uint32_t tag = sender->GetTag();
    if (tag == kTagObjectGroup && sender != object_group_) {
      ReplaceObjectGroup(sender);
    } else if (tag == kTagMaterialList) {
      material_group_ = sender;
    } else if (tag == kTagBackground) {
      background_group_ = sender;
    } else if (tag == kTagTextureList) {
      texture_group_ = sender;
    }
    return 0;
  }
  if (id == kMsgDetached) {
    // A group that leaves before it was read whole gives back what it was handed.
    const bool give_back = replacing_group_ && IsBelowOrSame(replacing_group_, sender) &&
                           (replacing_group_->IsReading() || replacing_group_->ReadRefused());
    if (replacing_group_ && !give_back && IsBelowOrSame(replacing_group_, sender))
      SettleReplacedGroup();
    for (CChunkObject** group :
         {&object_group_, &material_group_, &texture_group_, &background_group_, &main_layer_,
          &progress_layer_, &progress_bar_item_, &progress_remainder_item_}) {
      if (*group && IsBelowOrSame(*group, sender)) *group = nullptr;
    }
    if (give_back) GiveBackReplacedGroup();
    // Only a material, or an object with children, can take listed materials along.
    // A material alone is found through its entry: a world's thousands of materials
    // leave without a walk of the table each.
    if (!sender->GetFirstChild()) {
      const auto [first, last] = material_slots_.equal_range(sender);
      for (auto at = first; at != last; ++at) materials_[at->second] = nullptr;
      material_slots_.erase(first, last);
    } else {
      for (CMaterial*& material : materials_) {
        if (material && IsBelowOrSame(material, sender)) {
          material_slots_.erase(material);
          material = nullptr;
        }
      }
    }
  }
  return 0;
}

void CContentRoot::ReplaceObjectGroup(CChunkObject* group) {
  CChunkObject* old = object_group_;
  // An earlier group hands its children to the new one and goes, unless the new group
  // stands inside it. A group still being read may yet be refused, and must not take
  // with it what it did not read (the engine's screen node, earlier worlds' nodes): the
  // earlier group is kept aside until the load ends, with the record of what it handed
  // over, room for which is made before anything moves.
  const bool hands_over = old && !IsBelowOrSame(group, old);
  const bool keep = hands_over && group->IsReading();
  if (hands_over) SettleReplacedGroup();
  if (keep) {
    size_t children = 0;
    for (CChunkObject* c = old->GetFirstChild(); c; c = c->GetNextSibling()) ++children;
    handed_.reserve(children);
    replaced_group_ = old;
    replacing_group_ = group;
  }
  object_group_ = group;
  if (!hands_over) return;
  while (CChunkObject* child = old->GetFirstChild()) {
    child->Detach();
    if (keep) handed_.push_back(child);
    group->AddChild(child);
  }
  old->Detach();
  if (!keep) {
    delete old;
  } else if (GetIndexedObject(old->GetIndex()) == old) {
    // Kept aside, it can no longer be named as a parent, as if it had gone.
    SetIndexedObject(old->GetIndex(), nullptr);
  }
}

void CContentRoot::GiveBackReplacedGroup() {
  CChunkObject* const old = replaced_group_;
  CChunkObject* const group = replacing_group_;
  std::vector<CChunkObject*> handed = std::move(handed_);
  handed_.clear();
  replaced_group_ = nullptr;
  replacing_group_ = nullptr;
  // What was handed over and is still in the leaving group goes back, in its order. The
  // record is only compared, never followed: a handed node may have gone since.
  std::sort(handed.begin(), handed.end());
  CChunkObject* next = nullptr;
  for (CChunkObject* c = group->GetFirstChild(); c; c = next) {
    next = c->GetNextSibling();
    if (!std::binary_search(handed.begin(), handed.end(), c)) continue;
    c->Detach();
    old->AddChild(c);
  }
  if (old->GetParent()) {
    object_group_ = old;
  } else {
    if (old->GetIndex() > 0 && !GetIndexedObject(old->GetIndex()))
      SetIndexedObject(old->GetIndex(), old);
    AddChild(old);
  }
}

void CContentRoot::SettleReplacedGroup() {
  CChunkObject* const old = replaced_group_;
  replaced_group_ = nullptr;
  replacing_group_ = nullptr;
  handed_.clear();
  if (old && !old->GetParent()) delete old;
}

CChunkObject* CContentRoot::GetHeader() const { return FirstChildOfKind(kTagHeader); }

CChunkObject* CContentRoot::GetSceneChain() const {
  CChunkObject* first = object_group_ ? object_group_->GetFirstChild() : nullptr;
  return first && first->IsKindOf(kTagNode) ? first : nullptr;
}

CNode* CContentRoot::GetSceneNode() const { return AsNode(GetSceneChain()); }

CMaterial* CContentRoot::GetFirstMaterial() const {
  return material_group_ ? dynamic_cast<CMaterial*>(material_group_->GetFirstChild()) : nullptr;
}

CTextureBitmap* CContentRoot::GetFirstTexture() const {
  return texture_group_ ? dynamic_cast<CTextureBitmap*>(texture_group_->GetFirstChild()) : nullptr;
}

CBackgroundImage* CContentRoot::GetBackgroundImage() const {
  return background_group_ ? dynamic_cast<CBackgroundImage*>(background_group_->GetFirstChild())
                           : nullptr;
}

namespace {

// The group takes the object; null (the object deleted) without a group.
CChunkObject* AppendTo(CChunkObject* group, std::unique_ptr<CChunkObject> object) {
  if (!group || !object) return nullptr;
  CChunkObject* const added = object.release();
  group->AddChild(added);
  return added;
}

}  // namespace

CChunkObject* CContentRoot::AddToObjectGroup(std::unique_ptr<CChunkObject> object) {
  if (!object) return nullptr;
  if (!object_group_) AddChild(new (std::nothrow) CObjectGroup());
  return AppendTo(object_group_, std::move(object));
}

bool CContentRoot::MoveToObjectGroup(CChunkObject* object) {
  if (!object) return false;
  if (!object_group_) AddChild(new (std::nothrow) CObjectGroup());
  if (!object_group_) return false;
  object->MoveTo(object_group_);
  return true;
}

CMaterial* CContentRoot::AddMaterial(std::unique_ptr<CMaterial> material) {
  if (!material) return nullptr;
  if (!material_group_) AddChild(new (std::nothrow) CMaterialList());
  CMaterial* const added = material.get();
  return AppendTo(material_group_, std::move(material)) ? added : nullptr;
}

CTextureBitmap* CContentRoot::AddTexture(std::unique_ptr<CTextureBitmap> texture) {
  if (!texture) return nullptr;
  if (!texture_group_) AddChild(new (std::nothrow) CTextureList());
  CTextureBitmap* const added = texture.get();
  return AppendTo(texture_group_, std::move(texture)) ? added : nullptr;
}

CBackgroundImage* CContentRoot::SetBackgroundImage(std::unique_ptr<CBackgroundImage> image) {
  if (background_group_) {
    CChunkObject* current = background_group_->GetFirstChild();
    if (current && current->IsKindOf(kTagBackgroundImage)) {
      current->Detach();
      delete current;
    }
  }
  if (!image) {
    if (CChunkObject* group = background_group_) {
      group->Detach();
      delete group;
    }
    return nullptr;
  }
  if (!background_group_) InsertChild(new (std::nothrow) CBackground(), 0);
  CBackgroundImage* const added = image.get();
  return AppendTo(background_group_, std::move(image)) ? added : nullptr;
}

void CContentRoot::RegisterMaterial(CMaterial* material) {
  if (!material) return;
  const int32_t n = material->GetMaterialNumber();
  if (n < 0 || n >= kMaxMaterialNumber ||
      int64_t{n} >= int64_t{highest_material_} + kMaterialNumberReach) {
    return;
  }
  if (n > highest_material_) {
    materials_.resize(static_cast<size_t>(n) + 11, nullptr);
    highest_material_ = n;
  }
  // A number already taken keeps the material that took it first.
  if (materials_[static_cast<size_t>(n)]) return;
  // The entry that finds the slot again when the material leaves is made first: a refused
  // allocation there leaves no slot that its leaving would not clear.
  material_slots_.emplace(material, static_cast<size_t>(n));
  materials_[static_cast<size_t>(n)] = material;
}

CMaterial* CContentRoot::GetMaterialByNumber(int32_t n) const {
  if (n < 0 || n > highest_material_) return nullptr;
  return materials_[static_cast<size_t>(n)];
}

void CContentRoot::NotifyChanged() { NotifySubscribers(kMsgChanged, 0, 0); }

void CContentRoot::SetProgressOverride(bool on, float value) {
  progress_override_ = on;
  progress_override_value_ = value;
}

void CContentRoot::SetProgressBarColour(uint32_t colour) {
  if (!services_) return;
  const uint32_t rgb = colour & 0xFFFFFF;
  if (progress_bar_item_) {
    services_->SetOverlayColours(*progress_bar_item_, 0xFF000000u | rgb, 0xFF000000u | rgb);
  }
  if (progress_remainder_item_) {
    uint32_t shade = 0x60000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      const uint32_t channel = (rgb >> shift) & 0xFF;
      shade |= (channel * 771 / 2048) << shift;
    }
    services_->SetOverlayColours(*progress_remainder_item_, shade, 0xFF000000u);
  }
}

void CContentRoot::UpdateSceneTransforms(const CMatrix4x4& root) {
  CChunkObject* chain = GetSceneChain();
  if (!chain) return;
  // The count is read before the walk, so that a change made while it runs (its own
  // writes of moved nodes included) has the next frame walk again.
  const uint64_t count = SceneChangeCount();
  const uint64_t shapes = ShapeChangeCount();
  if (transforms_key_.Matches(count, chain, root)) return;
  // When only viewpoints moved since the last walk, every other node's world transform
  // and box are what that walk left.
  const bool viewpoints_alone =
      transforms_key_.Matches(transforms_key_.changes, chain, root) && transforms_shapes_ == shapes;
  transforms_key_ = {count, chain, root, true};
  if (viewpoints_alone) {
    UpdateViewpointTransforms(viewpoints_, root);
    return;
  }
  transforms_shapes_ = shapes;
  viewpoints_.clear();
  UpdateWorldTransforms(chain, root, &viewpoints_);
}

void CContentRoot::GetSceneBox(CBoundingBox* out) {
  CNode* scene = GetSceneNode();
  // The box depends on the tree, its local transforms and boxes alone: an examined scene
  // that turns every frame keeps it.
  const uint64_t count = TreeChangeCount();
  if (scene_box_valid_ && scene_box_changes_ == count && scene_box_tree_ == scene) {
    *out = scene_box_;
    return;
  }
  out->Reset();
  if (scene) {
    CMatrix4x4 identity;
    identity.SetIdentity();
    scene->GetTreeBoundingBox(out, identity);
  }
  scene_box_ = *out;
  scene_box_changes_ = count;
  scene_box_tree_ = scene;
  scene_box_valid_ = true;
}

void CContentRoot::SetMainLayerVisible(bool visible) {
  if (services_ && main_layer_) services_->SetLayerVisible(*main_layer_, visible);
}

std::vector<CContentRoot::Layer> CContentRoot::CollectLayers(bool ascending) const {
  std::vector<Layer> layers;
  if (!services_) return layers;
  for (CChunkObject* o = FirstChildOfKind(kTagRenderLayer); o;
       o = o->NextSiblingOfKind(kTagRenderLayer)) {
    LayerState state;
    if (!o->IsReading() && services_->GetLayerState(*o, &state)) {
      layers.push_back({o, state.order, state.kind, state.visible, state.pickable});
    }
  }
  std::stable_sort(layers.begin(), layers.end(), [ascending](const Layer& a, const Layer& b) {
    return ascending ? a.order < b.order : a.order > b.order;
  });
  return layers;
}

void CContentRoot::UpdateProgressBar() {
  if (!services_ || !progress_layer_) return;
  float fill = 0.0f;
  bool shown = true;
  if (IsLoading() && progress_bar_enabled_) {
    fill = GetLoadProgress();
  } else if (progress_override_) {
    fill = progress_override_value_;
  } else {
    shown = false;
  }
  services_->SetLayerVisible(*progress_layer_, shown);
  if (!shown) return;
  if (progress_bar_item_) services_->SetOverlayWeight(*progress_bar_item_, fill);
  if (progress_remainder_item_) services_->SetOverlayWeight(*progress_remainder_item_, 1.0f - fill);
}

void CContentRoot::Draw(CRenderDevice& device) {
  UpdateProgressBar();
  CMatrix4x4 view;
  device.ComputeProjection(&view);
  for (const Layer& layer : CollectLayers(true)) {
    if (!layer.visible) continue;
    if (layer.kind != 0) {
      services_->RenderLayer(*layer.object, device);
    } else {
      DrawScene(device, view);
    }
  }
}

void CContentRoot::DrawScene(CRenderDevice& device, const CMatrix4x4& view) {
  CChunkObject* chain = GetSceneChain();
  if (!chain) return;
  // Records in reverse tree order: nodes of equal depth are drawn last-in-tree first.
  // The lists of the frame before are reused (taken, so that a nested draw makes its own).
  const uint64_t count = SceneChangeCount();
  const bool kept = records_key_.Matches(count, chain, view);
  std::vector<DepthRecord> records = std::move(draw_records_);
  std::vector<DepthRecord> scratch = std::move(draw_scratch_);
  records_key_.valid = false;
  // With the scene and the view as when the list was sorted, it is what a new sort gives.
  if (!kept) CollectDepthRecords(chain, view, &records, &scratch);
  CCommandBuffer* opaque = device.NewCommandBuffer(kSortNone);
  CCommandBuffer* blended = device.NewCommandBuffer(kSortBackToFront);
  // Under a view and scene as in the frame before, nodes draw again what they kept, which
  // reads little past their first lines; otherwise they read their whole way down.
  if (opaque && blended) {
    RenderRecords(device, records, opaque, blended, view, kept ? 1 : kPrefetchLevels);
  }
  draw_records_ = std::move(records);
  draw_scratch_ = std::move(scratch);
  records_key_ = {count, chain, view, true};
}

void CContentRoot::CollectDepthRecords(CChunkObject* chain, const CMatrix4x4& view,
                                       std::vector<DepthRecord>* out,
                                       std::vector<DepthRecord>* scratch) {
  // Read before the walk, as the scene change count is.
  const uint64_t changes = ShapeChangeCount();
  const uint64_t tree = TreeChangeCount();
  if (depth_shapes_chain_ != chain || depth_shapes_changes_ != changes) {
    // The nodes and their order hold while only world transforms moved (a turning
    // examined scene): then their boxes alone are read again, without the walk.
    if (depth_shapes_chain_ != chain || depth_shapes_tree_ != tree) {
      depth_shapes_.clear();
      for (CChunkObject* o = chain; o;) {
        CNode* node = AsNode(o);
        // A node still being read goes with what hangs below it: its children's world
        // transforms wait for its own.
        if (node && node->IsReading()) {
          o = NextAfterSubtree(o, chain);
          continue;
        }
        o = o->NextInTree(chain);
        if (node) depth_shapes_.emplace_back().node = node;
      }
    }
    for (DepthShape& shape : depth_shapes_) {
      const CBoundingBox* box = shape.node->GetBoundingBox();
      shape.boxed = box && !(box->x_min > box->x_max);
      if (shape.boxed) std::copy(box->world_corners, box->world_corners + 8, shape.corners);
    }
    depth_shapes_changes_ = changes;
    depth_shapes_tree_ = tree;
    depth_shapes_chain_ = chain;
  }
  std::vector<DepthRecord>& records = *out;
  records.clear();
  for (const DepthShape& shape : depth_shapes_) {
    float depth = kNoHitDepth;
    if (shape.boxed) {
      for (const CVector3& corner : shape.corners) {
        const float z =
            view.m[8] * corner.x + view.m[9] * corner.y + view.m[10] * corner.z + view.m[11];
        if (z > depth) depth = z;
      }
    }
    records.push_back({shape.node, depth});
  }
  std::reverse(records.begin(), records.end());
  SortDepthRecords(records.data(), records.size(), scratch);
}

void CContentRoot::RenderRecords(CRenderDevice& device, const std::vector<DepthRecord>& records,
                                 CCommandBuffer* opaque, CCommandBuffer* blended,
                                 const CMatrix4x4& view, int prefetch_levels) {
  const size_t count = records.size();
  for (size_t i = 0; i < count; ++i) {
    const DepthRecord& record = records[i];
    // Nodes and what they lead to lie scattered over the heap: the next ones are asked
    // for while this one draws, each level of pointers once the level before arrived.
    const size_t first = prefetch_levels > 1 ? kPrefetchAhead[0] : kFirstLinesAhead;
    if (i + first < count) PrefetchLines(records[i + first].node, CNode::kRenderBytes);
    for (int level = 1; level < prefetch_levels; ++level) {
      const size_t ahead = kPrefetchAhead[level];
      if (i + ahead < count) records[i + ahead].node->PrefetchRender(level);
    }
    record.node->Render(&device, opaque, blended, view);
    if (!show_bounds_ && !record.node->IsBoundsShown()) continue;
    const CBoundingBox* box = record.node->GetBoundingBox();
    if (!box || box->x_min > box->x_max) continue;
    // The edges are taken from the world corners, so the segments stand untransformed.
    CLineSegmentNode edges;
    box->AppendEdges(&edges);
    edges.Render(&device, opaque, blended, view);
  }
}

CPickHit CContentRoot::PickScene(CChunkObject* chain, const CMatrix4x4& view, float u, float v,
                                  float near_limit) {
  const uint64_t count = SceneChangeCount();
  const float ray[3] = {u, v, near_limit};
  if (pick_key_.Matches(count, chain, view) && std::memcmp(pick_ray_, ray, sizeof ray) == 0) {
    return pick_hit_;
  }
  pick_hit_ = PickNodes(chain, view, u, v, near_limit);
  pick_key_ = {count, chain, view, true};
  std::memcpy(pick_ray_, ray, sizeof ray);
  return pick_hit_;
}

bool CContentRoot::PickThroughLayers(CRenderDevice& device, CChunkObject* listener,
                                     const CMatrix4x4& view, float u, float v, float near_limit) {
  for (const Layer& layer : CollectLayers(false)) {
    if (!layer.pickable) continue;
    if (layer.kind != 0) {
      if (services_->PickLayer(*layer.object, device, u, -v, listener, this) != 0) return true;
      continue;
    }
    CChunkObject* chain = GetSceneChain();
    if (!chain) continue;
    CPickHit hit = PickScene(chain, view, u, v, near_limit);
    if (hit.hit && listener &&
        listener->HandleMessage(kMsgPickResult, 0, reinterpret_cast<MessageArg>(&hit), this) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace plenar
