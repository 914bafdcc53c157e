// Picking, click-event look-ups, drag navigation and the scene radius.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "player/behaviour/event.h"
#include "player/behaviour/texture_hotspot.h"
#include "player/behaviour/tooltip.h"
#include "player/device/render_device.h"
#include "player/engine/content_root.h"
#include "player/engine/embedded_file.h"
#include "player/engine/engine.h"
#include "player/engine/render_view.h"
#include "player/engine/viewer_lock.h"
#include "player/format/chunk_stream.h"
#include "player/render/overlay_item.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/scene/material.h"
#include "player/scene/node.h"
#include "player/scene/property_set_format.h"
#include "player/scene/texture_bitmap.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"

namespace plenar {
namespace {

// Made on the stack for one pick: takes the first hit the layers offer.
class PickListener : public CChunkObject {
 public:
  PickListener(CEngine* engine) : engine_(engine) {}

  // Returning 1 ends the walk and 0 lets it go on to the next hit. Argument a tells what b points
  // at: 1 for an overlay hit, 0 for a hit on geometry. Any other value, like any other message, is
  // passed over.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject*) override {
    if (id != kMsgPickResult) return 0;
    if (a == 1) {
      // An overlay item ends the walk whatever it belongs to.
      const auto* hit = reinterpret_cast<const COverlayHit*>(b);
      if (hit && hit->item) result = FindOverlayObject(hit->item);
      return 1;
    }
    if (a != 0) return 0;
    const auto* hit = reinterpret_cast<const CPickHit*>(b);
    // A hit without a node has nothing to map to an object, so it does not use up the pick and
    // later hits may still answer.
    if (!hit || !hit->node) return 0;
    // A hotspot on the hit face's texture that holds the hit point is picked instead.
    CTextureBitmap* texture = nullptr;
    // A material may have no current texture and still hold a pending one, and the hotspot search
    // then runs on the pending one.
    if (hit->material)
      texture = hit->material->GetTexture() ? hit->material->GetTexture()
                                            : hit->material->GetPendingTexture();
    if (texture) result = engine_->FindHotspot(texture, hit->u, hit->v);
    // If no object owns the node, result stays null but the walk still ends: geometry that belongs
    // to nothing hides what lies behind it.
    if (!result) result = engine_->FindPropertyObjectForNode(engine_->GetRootNode(), hit->node);
    return 1;
  }

  CPropertyObject* result = nullptr;

 private:
  // In the root's overlay groups (flag 0x100) in order: the first object of the first
  // group that holds one showing the item.
  CPropertyObject* FindOverlayObject(const void* item) const {
    CPropertyObject* root = engine_->GetRootNode();
    for (CPropertyObject* group = root ? root->GetFirstChild() : nullptr; group;
         group = group->GetNextSibling()) {
      if (!group->HasFlags(kObjectOverlayItem)) continue;
      for (CPropertyObject* c = group->GetFirstChild(); c; c = c->GetNextSibling()) {
        // Items are compared by address, so the item has to be the very one the object is bound
        // to, not an equal one.
        if (c->GetBoundItem() == item) return c;
      }
    }
    return nullptr;
  }

  CEngine* engine_;
};

// The angle in radians for one unit of drag, so that a drag of 250 units gives a quarter turn.
constexpr float kStepAngle = 0.0062831854f;  // 2 pi / 1000

// Tree visitor for GetSceneRadius: argument points at a float that gathers half the extent of each
// mesh object. Returning 0 keeps the visit going through the whole tree.
int32_t AddMeshExtent(CPropertyObject* object, void* argument, intptr_t) {
  if (object->GetFlags() & kObjectMesh) {
    *static_cast<float*>(argument) += 0.5f * static_cast<CMeshObject*>(object)->GetExtent();
  }
  return 0;
}

}  // namespace

CRendererWin* CEngine::CreateRenderer(uint32_t mode_flags) {
  // The cast gives null both when no render system is set and when the current one is of another
  // class, and either way the caller gets no renderer.
  auto* system = dynamic_cast<CRenderSystemWin*>(g_renderSystem.load());
  return system ? system->CreateRenderer(mode_flags) : nullptr;
}

// Turns a window point into view coordinates and sends it through the layers. The listener gets
// its messages during that call and keeps the object found. Null means either that nothing was hit
// or that the view was not ready for a pick.
CPropertyObject* CEngine::PickNode(CRenderView* view, int16_t x, int16_t y) {
  if (!view || !content_root_) return nullptr;
  // The meshes keep their pick matrices from one pick to the next; the lock keeps two
  // threads' picks apart, as it keeps them from the frame.
  CViewerLockScope lock(this);
  CViewport* viewport = view->GetViewport();
  CRendererWin* renderer = view->GetRenderer();
  CProjection* projection = view->GetProjection();
  if (!viewport || !renderer || !projection) return nullptr;
  // Without a size or a device the window point has no place in the view.
  const int32_t width = viewport->GetWidth();
  const int32_t height = viewport->GetHeight();
  CRenderDevice* device = renderer->GetDevice();
  if (width <= 0 || height <= 0 || !device) return nullptr;
  CMatrix4x4 view_matrix;
  projection->GetViewMatrix(&view_matrix);
  PickListener listener(this);
  // Window pixels become a range of -1 to 1 with v pointing up, while y counts down from the top.
  // In a view of 200 by 100, the point (50, 25) gives u = 100/200 - 1 = -0.5 and v = 1 - 50/100 =
  // 0.5.
  const float u = 2.0f * x / static_cast<float>(width) - 1.0f;
  const float v = 1.0f - 2.0f * y / static_cast<float>(height);
  content_root_->PickThroughLayers(*device, &listener, view_matrix, u, v, device->GetNearLimit());
  return listener.result;
}

namespace {

// An active click-on-object event for one of the buttons (bit 0 right, 1 left, 2 middle).
bool IsClickEventFor(const CEvent& event, uint8_t bits) {
  if (!event.IsActive()) return false;
  const int32_t kind = event.GetKind();
  return (kind == kEventLeftClickOnObject && (bits & 2)) ||
         (kind == kEventRightClickOnObject && (bits & 1)) ||
         (kind == kEventMiddleClickOnObject && (bits & 4));
}

}  // namespace

// Tells whether any object at all could respond to the pointer, without picking: one tooltip or
// one active click event is enough.
bool CEngine::HoverCanReact() {
  if (tooltips_ && !tooltips_->GetTooltips().IsEmpty()) return true;
  for (CEvent* event : GetEvents().Items<CEvent>()) {
    // 15 covers the three button bits that IsClickEventFor tests; its bit 3 matches no kind there.
    if (IsClickEventFor(*event, 15)) return true;
  }
  return false;
}

// An event without a name list applies to any object, even one without a name. An event with a
// list applies only to the names in it, compared with case, so an empty list matches nothing.
bool CEngine::HasObjectClickEvent(const CPropertyObject* object, uint8_t bits) {
  if (!object) return false;
  const char* name = object->GetName();
  for (CEvent* event : GetEvents().Items<CEvent>()) {
    if (!IsClickEventFor(*event, bits)) continue;
    const CObjectList* names = event->GetObjectNames();
    if (!names) return true;
    for (const CNameEntry* entry : names->Items<CNameEntry>()) {
      if (name && std::strcmp(entry->GetText(), name) == 0) return true;
    }
  }
  return false;
}

void CEngine::SetMaterialFlagBit3(bool on) {
  CChunkObject* group = content_root_ ? content_root_->GetMaterialGroup() : nullptr;
  if (!group) return;
  for (CChunkObject* child = group->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (!child->IsKindOf(kTagMaterial)) continue;
    auto* material = static_cast<CMaterial*>(child);
    // Only the bit of value 8 changes and the other flags are kept: flags of 5 become 13 when on,
    // and 13 goes back to 5 when off.
    material->SetFlags(on ? (material->GetFlags() | 8) : (material->GetFlags() & ~8));
  }
}

// --- Look-ups ---------------------------------------------------------------------------------

namespace {

// Makes the index of the tree stage: the last object visited that holds an id gives it,
// and within one object its first property of that id (as a list's FindById finds it).
struct TreeIdIndexer {
  std::unordered_map<int32_t, std::pair<CProperty*, uint64_t>> found;  // property, visit
  uint64_t visit = 0;
  uint64_t visited = 0;
};

// The visit number tells a repeat within one object from a holder in a later object. If the first
// object has id 7 on p1 and then p2, p1 stays because both carry visit 1. If the second object has
// id 7 on p3, its visit 2 differs and p3 replaces p1.
int32_t IndexIdsVisitor(CPropertyObject* object, void* argument, intptr_t) {
  auto* indexer = static_cast<TreeIdIndexer*>(argument);
  ++indexer->visit;
  for (CProperty* p = object->CPropertyList::first(); p; p = p->next()) {
    ++indexer->visited;
    auto [it, inserted] = indexer->found.try_emplace(p->id(), p, indexer->visit);
    if (!inserted && it->second.second != indexer->visit) it->second = {p, indexer->visit};
  }
  return 0;
}

// Two null names do not count as the same, so a look-up for null never finds an unnamed object.
bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

// A snapshot of what the index depends on. It holds addresses as well as change counts, so that a
// list replaced by another with an equal count still shows as a change. FindObjectById compares it
// with the snapshot of the last build.
CEngine::PropertyIndexState CEngine::GetPropertyIndexState() const {
  PropertyIndexState state;
  state.root = root_node_;
  state.tree = GetTreeGeneration();
  state.property_ids = CPropertyList::GetIdChanges();
  state.set_members = CNodeSet::GetMemberChanges();
  state.events = &GetEvents();
  state.events_changes = GetEvents().GetChanges();
  if (sound_manager_) {
    state.sounds = &sound_manager_->sounds();
    state.sounds_changes = sound_manager_->sounds().GetChanges();
  }
  if (embedded_files_) {
    state.files = embedded_files_.get();
    state.files_changes = embedded_files_->GetChanges();
  }
  return state;
}

// Rebuilds the whole index from scratch. The caller must hold property_index_mutex_, as
// FindObjectById does, because the map and the visit count are changed here without locking.
void CEngine::MakePropertyIndex() {
  TreeIdIndexer tree;
  if (root_node_) root_node_->VisitTree(IndexIdsVisitor, &tree, 0);
  property_index_.clear();
  for (const auto& [id, entry] : tree.found) property_index_.emplace(id, entry.first);
  property_index_visited_ += tree.visited;
  // The later stages answer only ids the tree does not hold, each the first holder in
  // list order.
  auto take = [&](const CPropertyList* list) {
    for (CProperty* p = list->first(); p; p = p->next()) {
      ++property_index_visited_;
      // try_emplace leaves an id that is already present alone, which is what gives earlier stages
      // precedence: an id held by both an event and a sound resolves to the event.
      property_index_.try_emplace(p->id(), p);
    }
  };
  for (CEvent* event : GetEvents().Items<CEvent>()) take(event);
  if (sound_manager_)
    for (CSoundObject* sound : sound_manager_->sounds().Items<CSoundObject>()) take(sound);
  if (embedded_files_)
    for (CEmbeddedFile* file : embedded_files_->Items<CEmbeddedFile>()) take(file);
}

// Rebuilds the index only when the snapshot has changed; otherwise a look-up costs one hash
// search. Returns null for an id that nothing holds.
CProperty* CEngine::FindObjectById(int32_t id) {
  std::lock_guard<std::mutex> lock(property_index_mutex_);
  const PropertyIndexState state = GetPropertyIndexState();
  if (property_index_state_ != state) {
    MakePropertyIndex();
    // Recorded only after the build has finished. If the build throws, the old snapshot stays, and
    // the next look-up sees the difference and builds again instead of trusting a half-filled map.
    property_index_state_ = state;
  }
  const auto it = property_index_.find(id);
  return it == property_index_.end() ? nullptr : it->second;
}

uint64_t CEngine::GetPropertyIndexVisited() const {
  std::lock_guard<std::mutex> lock(property_index_mutex_);
  return property_index_visited_;
}

// Searches the direct children of the texture group and returns the first match in list order, so
// of two textures with one name the later is not reachable here.
CTextureBitmap* CEngine::FindTextureBitmap(const char* name) const {
  CChunkObject* group = content_root_ ? content_root_->GetTextureGroup() : nullptr;
  for (CChunkObject* c = group ? group->GetFirstChild() : nullptr; c; c = c->GetNextSibling()) {
    // A stand-in object of the texture classes claims their kind without being one.
    auto* bitmap = c->IsKindOf(kTagTextureBitmap) ? dynamic_cast<CTextureBitmap*>(c) : nullptr;
    if (bitmap && SameName(bitmap->GetName(), name)) return bitmap;
  }
  return nullptr;
}

CMaterial* CEngine::FindMaterial(const char* name) const {
  CChunkObject* group = content_root_ ? content_root_->GetMaterialGroup() : nullptr;
  for (CChunkObject* c = group ? group->GetFirstChild() : nullptr; c; c = c->GetNextSibling()) {
    if (c->IsKindOf(kTagMaterial) && SameName(static_cast<CMaterial*>(c)->GetName(), name)) {
      return static_cast<CMaterial*>(c);
    }
  }
  return nullptr;
}

// Looks at direct children only, not deeper, and compares GetIndex; the first match wins.
CChunkObject* CEngine::FindChildById(const CChunkObject* object, int32_t id) {
  for (CChunkObject* c = object ? object->GetFirstChild() : nullptr; c; c = c->GetNextSibling()) {
    if (c->GetIndex() == id) return c;
  }
  return nullptr;
}

// Reads records up to the end tag, which is only peeked at and so left in the stream. Chunks of
// other kinds between the records are skipped. False means that the stream or a record failed.
bool CEngine::ReadObjectPropertySets(CChunkStream& stream) {
  for (uint32_t tag = stream.PeekTag(); tag != kTagEnd; tag = stream.PeekTag()) {
    if (tag != kTagObjectPropertySet) {
      stream.SkipChunk();
      // Checked before the next peek, so that a failed stream ends the loop instead of being asked
      // for more tags.
      if (stream.status() == StreamStatus::kError) return false;
      continue;
    }
    stream.TakeTag();
    if (!ReadObjectPropertySet(stream)) return false;
    // Closing the record drops what it did not read, which may come up short too.
    if (stream.status() == StreamStatus::kError) return false;
  }
  return true;
}

// Reads one record: an object's name, a length, then the property data. The sub-stream bounds the
// reads to this chunk, and the caller must have taken the tag already. A name that no object has
// is not an error.
bool CEngine::ReadObjectPropertySet(CChunkStream& stream) {
  std::unique_ptr<CChunkStream> sub = CChunkStream::InitOverChunk(stream);
  if (!sub) return false;
  std::string name;
  sub->ReadString(&name);
  int32_t length = 0;
  sub->ReadInt(&length);
  if (length > 0) {
    CPropertyObject* object = root_node_ ? root_node_->FindNamed(name.c_str()) : nullptr;
    if (object) {
      object->ReadPropertySet(*sub);
    } else {
      // Dropped in blocks: the length is the file's word, not a size to allocate.
      uint8_t block[CChunkStream::kBlockSize];
      for (size_t left = static_cast<uint32_t>(length); left > 0;) {
        const size_t n = left < sizeof block ? left : sizeof block;
        // A short read means the data ended before the stated length. Leaving the loop keeps a
        // huge length from spinning on an exhausted stream, and the status below decides the
        // result.
        if (sub->Read(block, n) != n) break;
        left -= n;
      }
    }
  }
  return sub->status() != StreamStatus::kError;
}

// --- Drag navigation ----------------------------------------------------------------------

void CEngine::SetArcballBinding(const ArcballBinding* binding) {
  // Null goes back to the default binding. The pointer itself is kept, so a caller's binding has
  // to stay alive until another is set.
  binding_ = binding ? binding : &default_binding_;
}

// Adds one mouse step to the target's drag matrix. The button codes are 1 right, 2 left and 4
// middle; a combination such as 3 falls to the default and does nothing.
void CEngine::DragArcball(uint8_t button, float dx, float dy) {
  CTransformObject* const target = arcball_target_.Get();
  if (!target) return;
  int mode;
  switch (button) {
    case 2:
      mode = binding_->left_mode;
      break;
    case 1:
      mode = binding_->right_mode;
      break;
    case 4:
      mode = binding_->middle_mode;
      break;
    default:
      return;
  }
  CMatrix4x4 step;
  // Needed because ComputeNavigationMatrix leaves its output untouched for modes it does not
  // handle; the step then changes nothing in the drag matrix.
  step.SetIdentity();
  ComputeNavigationMatrix(mode, dx, dy, &step);
  target->SetDragPending(true);
  CMatrix4x4& drag = target->DragMatrix();
  // The drag matrix is both operand and result, so successive steps accumulate in it. Multiply has
  // to cope with that overlap.
  step.Multiply(&drag, drag);
  arcball_moved_ = true;
}

// Modes 0 to 2 turn about one axis, 3 turns freely and 4 to 9 move. Adding 11 to a mode gives the
// same motion reversed, so 14 is the reverse of 3 and 15 to 20 are the reverse of 4 to 9. Mode 10
// and values outside 0 to 20 leave out as it was.
void CEngine::ComputeNavigationMatrix(int mode, float dx, float dy, CMatrix4x4* out) {
  const CVector3 x_axis = {1, 0, 0}, y_axis = {0, 1, 0}, z_axis = {0, 0, 1};
  switch (mode) {
    case 0:
      out->SetRotation(x_axis, dy * kStepAngle);
      return;
    case 1:
      out->SetRotation(y_axis, dx * kStepAngle);
      return;
    case 2:
      out->SetRotation(z_axis, dx * kStepAngle);
      return;
    case 11:
      out->SetRotation(x_axis, -dy * kStepAngle);
      return;
    case 12:
      out->SetRotation(y_axis, -dx * kStepAngle);
      return;
    case 13:
      out->SetRotation(z_axis, -dx * kStepAngle);
      return;
    case 3:
    case 14: {
      // Without movement the axis below would have zero length and could not be normalised, so a
      // turn by zero is set instead.
      if (dx == 0.0f && dy == 0.0f) {
        out->SetRotation(z_axis, 0.0f);
        return;
      }
      // The drag mapped onto a unit sphere seen from 1024 pixels away.
      const float k = 1.0f / std::sqrt(dx * dx + dy * dy + 1048576.0f);
      const float sense = mode == 3 ? -1.0f : 1.0f;
      const CVector3 w = {sense * k * dy, sense * k * dx, 0.0f};
      const float length = std::sqrt(Dot(w, w));
      // The length stays below 1 because of the constant under the root, which keeps asin in its
      // domain. For dx = 1024 and dy = 0 it is 1024/1448.2 = 0.707, asin gives pi/4, and the turn
      // is pi, half a revolution.
      out->SetRotation(Normalised(w), 4.0f * std::asin(length));
      return;
    }
    default:
      break;
  }
  if (mode < 4 || mode > 20 || mode == 10) return;
  // Moves scale with the scene, so a drag feels alike in small and large ones. With a scale of
  // 100, which becomes 1 below, 500 units of drag move by one scene radius.
  const float r = 0.002f * GetSceneRadius();
  const float sx = 0.01f * binding_->scales[0];
  const float sy = 0.01f * binding_->scales[1];
  const float sz = 0.01f * binding_->scales[2];
  const bool opposite = mode > 10;
  const float f = opposite ? -1.0f : 1.0f;
  float t[3] = {0, 0, 0};
  // Folds the reversed modes onto the plain ones, for example 17 onto 6; f carries the sign that
  // is applied at the end.
  switch (opposite ? mode - 11 : mode) {
    case 4:
      t[0] = -r * dx * sx;
      break;
    case 5:
      t[1] = r * dy * sy;
      break;
    case 6:
      t[2] = -r * dy * sz;
      break;
    case 7:
      t[0] = -r * dx * sx;
      t[1] = r * dy * sy;
      break;
    case 8:
      t[0] = -r * dx * sx * sz;
      t[2] = -r * dy * sz;
      break;
    case 9:
      t[1] = r * dy * sy * sz;
      t[2] = -r * dx * sz;
      break;
    default:
      return;
  }
  out->SetTranslation(f * t[0], f * t[1], f * t[2]);
}

// The radius is a sum of half extents, not a bounding sphere: meshes with extents 4 and 6 give 5
// wherever they stand. It is kept until radius_dirty_ is set again, so a change of meshes must set
// that flag. Without a root or meshes it is 0, and the moving modes then do not move.
float CEngine::GetSceneRadius() {
  if (radius_dirty_) {
    radius_dirty_ = false;
    scene_radius_ = 0.0f;
    if (root_node_) root_node_->VisitTree(AddMeshExtent, &scene_radius_, 0);
  }
  return scene_radius_;
}

}  // namespace plenar
