#include "player/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/behaviour/keyframe_block.h"
#include "player/behaviour/particle_system.h"
#include "player/engine/action_handlers.h"
#include "player/engine/animation_blocks.h"
#include "player/engine/content_root.h"
#include "player/engine/embedded_file.h"
#include "player/engine/engine_link.h"
#include "player/engine/expression_binding.h"
#include "player/engine/java_class_list.h"
#include "player/engine/load_tracker.h"
#include "player/engine/render_layer_services.h"
#include "player/engine/render_view.h"
#include "player/engine/scene_manager.h"
#include "player/engine/world_loader.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/format/java_object_hook.h"
#include "player/render/image_set.h"
#include "player/render/render_classes.h"
#include "player/render/render_layer.h"
#include "player/render/renderer.h"
#include "player/render/sprite_layer.h"
#include "player/render/surface_gfx.h"
#include "player/scene/camera_node.h"
#include "player/scene/material_pool.h"
#include "player/scene/scene_classes.h"
#include "player/scene/scene_header.h"
#include "player/scene/scene_nodes.h"
#include "player/sound/sound_codecs.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"

namespace plenar {
namespace {

// Whether local x pending is local itself, bit for bit, so that a still object's frame
// skips the product: pending is the identity and local holds only finite numbers and no
// negative zero (a product would turn a negative zero into a positive one and spread an
// infinity over its row as NaN).
bool ProductLeavesUnchanged(const CMatrix4x4& local, const CMatrix4x4& pending) {
  CMatrix4x4 identity;
  identity.SetIdentity();
  if (std::memcmp(pending.m, identity.m, sizeof(identity.m)) != 0) return false;
  for (float e : local.m) {
    if (!std::isfinite(e) || (e == 0.0f && std::signbit(e))) return false;
  }
  return true;
}

std::atomic<int> g_fail_allocation{-1};
thread_local int t_allocation_count = 0;

constexpr float kMonitorViewerFieldOfView = 0.475f;
constexpr float kHalfPi = 1.5707964f;

void RegisterClassesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    CClassRegistry& registry = CClassRegistry::Instance();
    RegisterFormatClasses(registry);
    RegisterSceneClasses(registry);
    RegisterRenderClasses(registry);
    RegisterParticleClasses(registry);
    RegisterAnimationClasses(registry);
    RegisterSoundClasses(registry);
    RegisterEngineClasses(registry);
    InstallRenderLayerServices();
  });
}

}  // namespace

// --- CMouseDevice ------------------------------------------------------------------------

CMouseDevice::~CMouseDevice() { ReportJavaObjectGone(this); }

void CMouseDevice::GetOrientation(float out[4]) const {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
}

bool CMouseDevice::GetState(int32_t* x_out, int32_t* y_out, int16_t* buttons_out) const {
  *x_out = x;
  *y_out = y;
  *buttons_out = buttons;
  return true;
}

// --- Construction and destruction ------------------------------------------------------------

void CEngine::FailAllocationForTesting(int n) { g_fail_allocation.store(n); }

template <typename T, typename... Args>
T* CEngine::NewOwned(Args&&... args) {
  if (t_allocation_count++ == g_fail_allocation.load()) return nullptr;
  return new (std::nothrow) T(std::forward<Args>(args)...);
}

CEngine::CEngine() {
  RegisterClassesOnce();
  t_allocation_count = 0;
  screen_matrix_.SetAxisRotation(kHalfPi, 0);

  content_root_ = NewOwned<CContentRoot>();
  if (content_root_) content_root_->SetPageBudgets(&page_budgets_);
  sprite_render_layer_ = NewOwned<CRenderLayer>(kSpriteLayerName, kSpriteLayerOrder, true, 0);
  sprite_layer_ = NewOwned<CSpriteLayer>();
  tooltips_.reset(NewOwned<CTooltipList>(this));
  if (content_root_) material_pool_.reset(NewOwned<CMaterialPool>(content_root_));
  engine_link_ = NewOwned<CEngineLink>(this);
  engine_binder_ = NewOwned<CEngineBinder>(this);
  action_catalogue_.reset(NewOwned<CActionCatalogue>());
  key_map_.reset(NewOwned<CKeyTriggerMap>());
  surfaces_.reset(NewOwned<CSurfaceGfxList>(this));
  image_sets_.reset(NewOwned<CImageSetList>(this));
  sound_manager_.reset(NewOwned<CSoundManager>(this));
  root_node_ = NewOwned<CRootObject>(this);
  if (root_node_) {
    root_node_->SetName("RootNode");
    root_node_->SetId(-1);
  }

  // The sprite layer in its render layer, that under the content root; then the link
  // and the binder, which hear of the objects of the file as they arrive.
  if (sprite_render_layer_) {
    sprite_render_layer_->SetPriority(kSpriteLayerPriority);
    if (sprite_layer_) {
      sprite_render_layer_->AddChild(sprite_layer_);
    }
  } else {
    delete sprite_layer_;
    sprite_layer_ = nullptr;
  }
  if (content_root_) {
    if (sprite_render_layer_) content_root_->AddChild(sprite_render_layer_);
    if (engine_link_) {
      content_root_->AddAttachment(engine_link_);
      engine_link_->SubscribeAll();
    }
    if (engine_binder_) {
      content_root_->AddAttachment(engine_binder_);
      engine_binder_->SubscribeAll();
    }
    InstallLoadLock();
  } else {
    delete sprite_render_layer_;
    delete engine_link_;
    delete engine_binder_;
    sprite_render_layer_ = nullptr;
    sprite_layer_ = nullptr;
    engine_link_ = nullptr;
    engine_binder_ = nullptr;
  }

  world_loader_.reset(new (std::nothrow) CWorldLoader(this));
  expressions_.reset(new (std::nothrow) CExpressionBindingList(this));
  embedded_files_.reset(new (std::nothrow) CEmbeddedFileList(&GetObjectIds()));
  java_classes_.reset(new (std::nothrow) CJavaClassList);

  if (action_catalogue_) RegisterActionTypes(action_catalogue_.get(), &EngineActionHandler);
  RegisterCodecs(codecs_);
  CreateBuiltInObjects();
  // Engine time runs from here, so the first frame advances by the time it really took.
  frame_clock_.Start();
}

void CEngine::InstallLoadLock() { content_root_->SetLoadLock(&viewer_load_lock_); }

CEngine::~CEngine() {
  StartStop(/*start=*/false, /*release_sound_manager=*/true);
  // Controllers may hold sounds and objects: they go before either.
  motion_scheduler_->Clear();
  node_controllers_.clear();
  object_controllers_.clear();
  // Requests own loader engines; bindings point into the tree.
  world_loader_.reset();
  // No load runs now: the objects about to go need not give their memory back one by one.
  page_budgets_.ForgetLoads();
  expressions_.reset();
  load_tracker_.reset();
  // The sounds leave the content tree and close their files before the files go. Sounds
  // still being read hold the manager without being in its list: they let go of it first,
  // or their destructors would call it once it is gone.
  if (sound_manager_ && content_root_) {
    std::unordered_set<const CSoundObject*> listed;
    for (const CSoundObject* sound : sound_manager_->sounds().Items<CSoundObject>())
      listed.insert(sound);
    std::vector<CChunkObject*> pending{content_root_};
    while (!pending.empty()) {
      CChunkObject* object = pending.back();
      pending.pop_back();
      for (CChunkObject* c = object->GetFirstChild(); c; c = c->GetNextSibling())
        pending.push_back(c);
      auto* sound = dynamic_cast<CSoundObject*>(object);
      if (sound && sound->GetManager() == sound_manager_.get() && listed.count(sound) == 0)
        sound->SetManager(nullptr);
    }
  }
  sound_manager_.reset();
  material_pool_.reset();
  action_catalogue_.reset();
  tooltips_.reset();
  image_sets_.reset();
  surfaces_.reset();
  views_.DeleteAll();
  {
    CCriticalSectionLock lock(teardown_lock_);
    DeleteTempFiles();
    // Everything leaves at once: the holders are walked once, not once per object.
    std::vector<CPropertyObject*> all;
    all.reserve(registry_.size() + 1);
    if (root_node_) all.push_back(root_node_);
    for (const auto& [serial, object] : registry_) all.push_back(object);
    BeginLeavingGroup(all);
    if (root_node_) {
      root_node_->Disconnect();
      delete root_node_;
      root_node_ = nullptr;
    }
    while (!registry_.empty()) {
      CPropertyObject* object = registry_.rbegin()->second;
      object->Disconnect();
      delete object;  // unregisters itself and its subtree
    }
    EndLeavingGroup();
    cameras_.clear();
    screen_object_.Reset();
    monitor_viewer_.Reset();
    key_map_.reset();
  }
  temp_path_.reset();
  delete content_root_;
  content_root_ = nullptr;
  mouse_devices_.DeleteAll();
}

void CEngine::SetTempPath(const char* path) {
  if (path)
    temp_path_ = path;
  else
    temp_path_.reset();
}

// --- Settings -----------------------------------------------------------------------------

void CEngine::SetFrameRate(bool fixed, float rate) {
  fixed_rate_ = fixed;
  if (rate > 0.0f) {
    frame_rate_ = rate;
    frame_time_ = 1000.0f / rate;
  }
}

void CEngine::SetQualityMode(int16_t mode) {
  if (mode == quality_mode_) return;
  CViewerScope viewer(this);
  const int16_t old = quality_mode_;
  quality_mode_ = mode;
  if (mode == 0) {
    hq_when_idle_ = true;
    if (old == 2) {
      idle_ = true;
      redraw_countdown_ = 0;
      idle_timing_ = false;
      SetViewSampling(1);
    } else if (old == 1) {
      idle_ = false;
      redraw_countdown_ = 3;
      idle_timing_ = false;
    }
  } else if (mode == 1 || mode == 2) {
    hq_when_idle_ = false;
    idle_ = false;
    redraw_countdown_ = 3;
    idle_timing_ = false;
    SetViewSampling(mode == 2 ? 2 : 1);
  }
}

void CEngine::Invalidate(bool one_frame) {
  if (one_frame) {
    redraw_countdown_ = 1;
    return;
  }
  if (idle_ && hq_when_idle_) SetViewSampling(1);
  idle_ = false;
  redraw_countdown_ = 3;
  idle_timing_ = false;
}

// --- Loading ----------------------------------------------------------------------------------

void CEngine::BeginLoad(int32_t word) {
  interactive_ = false;
  load_complete_reported_ = false;
  load_word_ = word;
  std::unique_ptr<CLoadTracker> tracker(new (std::nothrow) CLoadTracker);
  // The frame polls the tracker under the viewer lock while the loading thread begins.
  CViewerScope viewer(this);
  load_tracker_ = std::move(tracker);
  file_version_ = 0;
  material_flag_sync_ = true;
  radius_dirty_ = true;
}

void CEngine::EndLoad(bool notify) {
  if (content_root_) {
    {
      CViewerScope viewer(this);
      content_root_->SettleReplacedGroup();
      radius_dirty_ = true;
      loaded_ = true;
      DeleteDecodedKeyframeBlocks(content_root_);
    }
    if (load_tracker_) load_tracker_->SetLoadFinished();
    // No build record is kept yet, so the load is complete as soon as its data is.
    if (notify) NotifyLoadComplete();
  }
  OnSceneReset();
}

void CEngine::NotifyLoadComplete() {
  CCriticalSectionLock lock(load_lock_);
  if (load_complete_reported_) return;
  OnLoadComplete();
  load_complete_reported_ = true;
}

int32_t CEngine::GetFileVersion() {
  if (file_version_ == 0 && content_root_)
    file_version_ = DecimalFileVersion(content_root_->GetFormatVersion());
  return file_version_;
}

void CEngine::OnSceneHeaderLoaded(CSceneHeader* header) {
  if (!header) return;
  CViewerScope viewer(this);
  authoring_version_ = header->GetAuthoringVersion();
  if (GetFileVersion() < kLegacyCameraBelow && legacy_camera_allowed_)
    legacy_camera_ = header->GetCameraCompatibility() != 0;
  scene_header_ = header;
  CRenderView* view = GetFirstView();
  if (header->GetStartCameraId() >= 0 && view && view->GetCamera())
    view->GetCamera()->SetTransform(header->GetStartCameraMatrix());
}

// --- Property objects, cameras, mesh nodes ----------------------------------------------------

void CEngine::RegisterPropertyObject(CPropertyObject* object) {
  if (!object) return;
  // A set is seen as one once its own constructor has run, which registers it again.
  if (object->HasFlags(kObjectNodeSet) &&
      std::find(node_sets_.begin(), node_sets_.end(), object) == node_sets_.end())
    node_sets_.push_back(object);
  if (IsRegistered(object)) return;
  const uint64_t serial = next_registry_serial_++;
  registry_serials_.emplace(object, serial);
  registry_.emplace(serial, object);
}

void CEngine::UnregisterPropertyObject(CPropertyObject* object) {
  if (auto it = registry_serials_.find(object); it != registry_serials_.end()) {
    registry_.erase(it->second);
    registry_serials_.erase(it);
  }
  // A leaving group's sets and holders were let go of when the group began to leave.
  if (leaving_group_.count(object)) return;
  std::erase(node_sets_, object);
  ForgetLeavingObject(object);
}

bool CEngine::IsRegistered(const CPropertyObject* object) const {
  return registry_serials_.count(object) != 0;
}

void CEngine::AddCamera(CCameraObject* camera) {
  if (!camera || std::find(cameras_.begin(), cameras_.end(), camera) != cameras_.end()) return;
  cameras_.push_back(camera);
}

void CEngine::AddCameraToTree(CCameraObject* camera, CPropertyObject* parent) {
  if (!camera) return;
  AddCamera(camera);
  if (!parent || !camera->AddChild(parent)) {
    if (root_node_) camera->AddChild(root_node_);
  }
}

void CEngine::RemoveCamera(CCameraObject* camera) {
  if (!camera) return;
  if (CNode* node = camera->GetNode()) {
    node->Detach();
    delete node;
  }
  // Views and the monitor viewer hold cameras by handle: they read null from here on.
  cameras_.erase(std::remove(cameras_.begin(), cameras_.end(), camera), cameras_.end());
  camera->RemoveFromTree();
  delete camera;
}

CCameraObject* CEngine::GetFirstCamera() const {
  return cameras_.empty() ? nullptr : cameras_.front();
}

CCameraObject* CEngine::GetNextCamera(const CCameraObject* camera) const {
  auto it = std::find(cameras_.begin(), cameras_.end(), camera);
  if (it == cameras_.end() || ++it == cameras_.end()) return nullptr;
  return *it;
}

CCameraObject* CEngine::GetPreviousCamera(const CCameraObject* camera) const {
  auto it = std::find(cameras_.begin(), cameras_.end(), camera);
  if (it == cameras_.end() || it == cameras_.begin()) return nullptr;
  return *std::prev(it);
}

void CEngine::OnCameraRead(CCameraObject* camera) {
  CRenderView* view = GetFirstView();
  if (!camera || !view) return;
  const bool by_header = scene_header_ && scene_header_->GetStartCameraId() >= 0;
  if (by_header && scene_header_->GetStartCameraId() != camera->GetId()) return;
  view->SetCamera(camera);
  IncrementViewCounters();
}

void CEngine::AddMeshNode(CNode* node) {
  if (node && mesh_node_set_.insert(node).second) mesh_nodes_.push_back(node);
}

void CEngine::RemoveMeshNode(CNode* node) {
  if (!mesh_node_set_.erase(node)) return;
  mesh_nodes_.erase(std::remove(mesh_nodes_.begin(), mesh_nodes_.end(), node), mesh_nodes_.end());
}

size_t CEngine::RemoveMeshNodes(const std::unordered_set<const CNode*>& nodes) {
  const size_t walked = mesh_nodes_.size();
  if (nodes.empty()) return walked;
  std::erase_if(mesh_nodes_, [&](const CNode* node) { return nodes.count(node) != 0; });
  for (const CNode* node : nodes) mesh_node_set_.erase(node);
  return walked;
}

bool CEngine::FindMeshNode(const CNode* node) const { return mesh_node_set_.count(node) != 0; }

bool CEngine::MoveToObjectGroup(CNode* node) {
  return content_root_ && content_root_->MoveToObjectGroup(node);
}

CTransformObject* CEngine::FindPropertyObjectForNode(CPropertyObject* root, const CNode* node) {
  // Picks ask this on every hover step: the whole tree goes through its index.
  if (root && root == root_node_) return FindObjectByNode(node);
  for (CPropertyObject* o = root; o; o = o->NextInTree(root)) {
    if (!o->HasFlags(kObjectTransform)) continue;
    auto* t = static_cast<CTransformObject*>(o);
    if (t->GetNode() == node) return t;
  }
  return nullptr;
}

CPropertyList* CEngine::FindNodeByName(const char* name) {
  return root_node_ ? root_node_->FindNamed(name) : nullptr;
}

const char* CEngine::GetObjectName(const CPropertyList* object) const {
  const auto* o = dynamic_cast<const CPropertyObject*>(object);
  return o ? o->GetName() : nullptr;
}

// --- Transform update -------------------------------------------------------------------------

void CEngine::UpdateTransforms(CPropertyObject* object, bool apply) {
  // Pre-order: every parent is updated before its children, siblings in child order.
  for (CPropertyObject* o = object; o; o = o->NextInTree(object)) {
    if (o->HasFlags(kObjectTransform)) {
      if (!apply) NoteLiveParticles(static_cast<CTransformObject*>(o));
      UpdateObject(static_cast<CTransformObject*>(o), apply);
    }
    PrepareLoadedNode(o);
  }
}

void CEngine::PrepareLoadedNode(CPropertyObject* o) {
  // The bound node lies cold in memory: it is read only while a loaded mark waits.
  if (!o->HasFlags(kObjectMesh) || loaded_mesh_nodes_.load(std::memory_order_relaxed) == 0) return;
  CNode* bound = static_cast<CTransformObject*>(o)->GetNode();
  CMeshNode* node = bound ? bound->AsMeshNode() : nullptr;
  if (node && node->IsLoaded()) {
    if (!node->IsPrepared()) node->PrepareGeometry();
    node->SetLoaded(false);
    loaded_mesh_nodes_.fetch_sub(1, std::memory_order_relaxed);
  }
}

bool CEngine::UpdateObject(CTransformObject* object, bool apply) {
  // The object's own writes below leave it unmarked; once done it is up to date.
  object->SetWritten(true);
  CMotionController* controller = object->GetMotionController(this, false);
  // With an object-transform controller the pending increment waits for an update with
  // the apply flag, and the controller writes the transforms (it comes with the motions).
  if ((apply || !controller) &&
      !ProductLeavesUnchanged(object->GetTransform(), object->GetPendingTransform())) {
    CMatrix4x4 local = object->GetTransform();
    local.MultiplyBy(object->GetPendingTransform());
    object->SetTransform(local);
    object->PendingTransform().SetIdentity();
  }
  if (controller) {
    // The controller takes the drag itself, in its own update.
    static_cast<CObjectTransformController*>(controller)->ApplyToNode();
    object->SetWritten(false);
    return true;
  }
  if (!apply && object->IsDragPending()) DragStep(object);

  const CMatrix4x4& t = object->GetTransform();
  object->SetPreviousWorldTransform(t);
  CPropertyObject* parent = object->GetParent();
  if (parent && parent->HasFlags(kObjectTransform)) {
    auto* p = static_cast<CTransformObject*>(parent);
    CMatrix4x4 world;
    p->GetWorldTransform().Multiply(&world, t);
    object->SetWorldTransform(world);
    p->GetLocalChain().Multiply(&object->LocalChain(), t);
  } else {
    object->SetWorldTransform(t);
    object->LocalChain() = t;
  }
  object->SetWritten(false);
  return false;
}

void CEngine::NoteTransformWritten(CTransformObject* object) {
  std::lock_guard<std::mutex> lock(written_mutex_);
  if (written_overflow_) return;
  if (written_transforms_.size() >= kMaxWrittenTransforms) {
    written_overflow_ = true;
    written_transforms_.clear();
    return;
  }
  written_transforms_.push_back(object);
}

void CEngine::ForgetWrittenTransforms(const CLeavingObjects& leaving) {
  {
    std::lock_guard<std::mutex> lock(written_mutex_);
    std::erase_if(written_transforms_,
                  [&](const CTransformObject* o) { return leaving.Contains(o); });
  }
  std::erase_if(every_frame_objects_, [&](const CTransformObject* o) {
    if (!leaving.Contains(o)) return false;
    walk_known_ = false;
    return true;
  });
  std::erase_if(walked_objects_, [&](const CTransformObject* o) { return leaving.Contains(o); });
  walk_roots_.clear();
  walk_tops_.clear();
}

void CEngine::UpdateFrameTransforms() {
  if (!root_node_) return;
  if (WalkWrittenTransforms()) {
    ++partial_transform_walks_;
    return;
  }
  WalkAllTransforms();
  ++full_transform_walks_;
}

void CEngine::WalkAllTransforms() {
  {
    std::lock_guard<std::mutex> lock(written_mutex_);
    written_transforms_.clear();
    written_overflow_ = false;
  }
  // Taken before the walk: a change made during it makes the next frame walk all again.
  walk_tree_generation_ = GetTreeGeneration();
  walk_motions_generation_ = GetMotionsGeneration();
  walk_root_ = root_node_;
  walk_known_ = true;
  every_frame_objects_.clear();
  walked_objects_.clear();
  walked_all_ = true;
  CPropertyObject* root = root_node_;
  // The same walk as UpdateTransforms, noting the objects to update every frame.
  for (CPropertyObject* o = root; o; o = o->NextInTree(root)) {
    if (o->HasFlags(kObjectTransform)) {
      auto* t = static_cast<CTransformObject*>(o);
      const bool particles = NoteLiveParticles(t);
      if (UpdateObject(t, false) || particles) every_frame_objects_.push_back(t);
    }
    PrepareLoadedNode(o);
  }
}

bool CEngine::WalkWrittenTransforms() {
  if (full_transform_walk_ || !walk_known_ || walk_root_ != root_node_ ||
      walk_tree_generation_ != GetTreeGeneration() ||
      walk_motions_generation_ != GetMotionsGeneration() ||
      loaded_mesh_nodes_.load(std::memory_order_relaxed) != 0)
    return false;
  // The lists are members so that a frame reuses their memory.
  std::vector<CTransformObject*>& roots = walk_roots_;
  roots.clear();
  {
    std::lock_guard<std::mutex> lock(written_mutex_);
    if (written_overflow_) return false;
    roots.swap(written_transforms_);
  }
  // Many roots cost more in finding their order than the walk of every object.
  if (roots.size() + every_frame_objects_.size() > kMaxWrittenTransforms) return false;
  roots.insert(roots.end(), every_frame_objects_.begin(), every_frame_objects_.end());
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  // A subtree root is an object of the tree none of whose ancestors is one: that
  // ancestor's walk covers it. Objects outside the tree are not walked, as in a whole walk.
  std::vector<CTransformObject*>& tops = walk_tops_;
  tops.clear();
  for (CTransformObject* r : roots) {
    bool under_root = static_cast<const CPropertyObject*>(r) == root_node_;
    bool covered = false;
    for (const CPropertyObject* p = r->GetParent(); p && !covered; p = p->GetParent()) {
      if (p == root_node_) under_root = true;
      covered = std::binary_search(roots.begin(), roots.end(), p);
    }
    if (under_root && !covered) tops.push_back(r);
  }
  std::sort(tops.begin(), tops.end(),
            [](const CTransformObject* a, const CTransformObject* b) { return a->Precedes(b); });
  walked_objects_.clear();
  walked_all_ = false;
  for (CTransformObject* top : tops) {
    for (CPropertyObject* o = top; o; o = o->NextInTree(top)) {
      if (!o->HasFlags(kObjectTransform)) continue;
      auto* t = static_cast<CTransformObject*>(o);
      NoteLiveParticles(t);
      UpdateObject(t, false);
      walked_objects_.push_back(t);
    }
  }
  return true;
}

void CEngine::UpdateFrameBoundNodes() {
  if (!root_node_) return;
  if (walked_all_) {
    UpdateBoundNodes(root_node_);
    return;
  }
  for (CTransformObject* t : walked_objects_)
    if (CNode* node = t->GetNode()) node->SetTransform(t->GetPreviousWorldTransform());
  // Objects written since the update (the arcball's callback runs in between) hand their
  // nodes what they hold now, as a walk of every node would.
  std::vector<CTransformObject*>& since = walk_roots_;
  {
    std::lock_guard<std::mutex> lock(written_mutex_);
    since = written_transforms_;
  }
  for (CTransformObject* t : since) {
    bool under_root = static_cast<const CPropertyObject*>(t) == root_node_;
    for (const CPropertyObject* p = t->GetParent(); p && !under_root; p = p->GetParent())
      under_root = p == root_node_;
    if (!under_root) continue;
    if (CNode* node = t->GetNode()) node->SetTransform(t->GetPreviousWorldTransform());
  }
}

void CEngine::DragStep(CTransformObject* object) {
  object->SetDragPending(false);
  CMatrix4x4& drag = object->DragMatrix();
  if (object->HasFlags(kObjectCamera)) {
    CMatrix4x4 local = object->GetTransform();
    local.MultiplyBy(drag);
    object->SetTransform(local);
    drag.SetIdentity();
    return;
  }
  CRenderView* view = last_move_view_.Get();
  CCameraObject* camera = view ? view->GetCamera() : nullptr;
  if (!camera) {
    // Without a camera there is no frame to express the drag in: it is dropped.
    drag.SetIdentity();
    return;
  }
  CMatrix4x4 inverse, frame;
  object->GetLocalChain().Inverse(&inverse);
  inverse.Multiply(&frame, camera->GetLocalChain());
  if (CCameraNode* node = camera->GetCameraNode()) node->MoveAlongEyeLine(&drag);
  CMatrix4x4 conjugated;
  drag.ConjugateByRotation(&conjugated, frame);
  CMatrix4x4 local = object->GetTransform();
  local.MultiplyBy(conjugated);
  object->SetTransform(local);
  drag.SetIdentity();
}

void CEngine::UpdateBoundNodes(CPropertyObject* object) {
  for (CPropertyObject* o = object; o; o = o->NextInTree(object)) {
    if (!o->HasFlags(kObjectTransform)) continue;
    auto* t = static_cast<CTransformObject*>(o);
    if (CNode* node = t->GetNode()) node->SetTransform(t->GetPreviousWorldTransform());
  }
}

// --- World start and stop ---------------------------------------------------------------------

namespace {

// The object's own kind-12 controller while it is attached; null for none.
CObjectTransformController* OwnController(CTransformObject* t) {
  for (CTransformAttachment* a : t->GetAttachments().Items<CTransformAttachment>())
    if (auto* c = dynamic_cast<CObjectTransformController*>(a->GetMotion())) return c;
  return nullptr;
}

int32_t ResetAnimationFrameVisitor(CPropertyObject* object, void*, intptr_t) {
  if (!object->HasFlags(kObjectTransform)) return 0;
  auto* t = static_cast<CTransformObject*>(object);
  if (t->GetAnimations().IsEmpty()) return 0;
  if (CObjectTransformController* c = OwnController(t)) c->SetCurrentFrame(0);
  return 0;
}

int32_t ReleaseMotionsVisitor(CPropertyObject* object, void*, intptr_t) {
  if (!object->HasFlags(kObjectTransform)) return 0;
  auto* t = static_cast<CTransformObject*>(object);
  if (CObjectTransformController* c = OwnController(t)) {
    c->ReleaseRotation();
    c->ReleaseTranslation();
    c->ReleaseAnimation();
    c->ReleaseJump();
  }
  while (CTransformAttachment* a = t->GetFirstAttachment()) t->DeleteAttachment(a);
  return 0;
}

int32_t RestoreVisibilityVisitor(CPropertyObject* object, void*, intptr_t) {
  if (object->HasFlags(kObjectMesh)) static_cast<CTransformObject*>(object)->RestoreVisibility();
  return 0;
}

int32_t ResetPropertiesVisitor(CPropertyObject* object, void*, intptr_t) {
  object->ResetAll();
  return 0;
}

}  // namespace

void CEngine::ResetObjectProperties() {
  if (root_node_) root_node_->VisitTree(ResetPropertiesVisitor, nullptr, 0);
  if (sound_manager_)
    for (CSoundObject* sound : sound_manager_->sounds().Items<CSoundObject>()) sound->ResetAll();
  if (embedded_files_)
    for (CEmbeddedFile* file : embedded_files_->Items<CEmbeddedFile>()) file->ResetAll();
  for (CEvent* event : GetEvents().Items<CEvent>()) event->ResetAll();
}

void CEngine::ResetForStart() {
  if (prepared_) return;
  prepared_ = true;
  ResetEvents();
  if (root_node_) {
    root_node_->VisitTree(ResetAnimationFrameVisitor, nullptr, 0);
    root_node_->VisitTree(ReleaseMotionsVisitor, nullptr, 0);
    root_node_->VisitTree(RestoreVisibilityVisitor, nullptr, 0);
  }
  if (tooltips_) tooltips_->PrepareAll();
  PrepareNodeControllers();
  ResetObjectProperties();
  ClearQueues();
}

void CEngine::StartStop(bool start, bool release_sound_manager) {
  // A scope: posting events and dropping worlds allocate, and a refusal must let it go.
  CViewerScope viewer(this);
  if (start) {
    // World time restarts with its clock: the next frame advances by the milliseconds
    // since this start, so a timer's first interval counts from here.
    SetWorldTime(0.0f);
    frame_delta_ = 0.0f;
    frame_clock_.Start();
    hover_clock_.Start();
    ResetForStart();
    // A preparation before this start stamped the timers with the old clock's time.
    for (CEvent* event : GetEvents().Items<CEvent>()) event->SetTimerStart(0.0f);
    SaveSceneBackground();
    world_running_ = true;
    world_start_pending_ = true;
    stop_pending_ = false;
    PostEvent(8);
  } else {
    // Worlds still downloading are dropped unbuilt.
    if (world_loader_) world_loader_->AbortAllDownloads();
    prepared_ = false;
    world_start_pending_ = false;
    stop_pending_ = true;
    PostEvent(9);
    if (tooltips_) tooltips_->HideAll(true);
    for (CRenderView* view : views_.Items<CRenderView>()) {
      CCameraObject* camera = view->GetCamera();
      if (camera && camera->GetActiveSlot() != CCameraObject::kInactive) camera->SetActive(false);
      if (camera) camera->SetNavigationTarget(false);
    }
    DropDeferredActions();
    if (root_node_) {
      root_node_->VisitTree(ResetAnimationFrameVisitor, nullptr, 0);
      root_node_->VisitTree(ReleaseMotionsVisitor, nullptr, 0);
      root_node_->VisitTree(RestoreVisibilityVisitor, nullptr, 0);
      StopParticleObjectsAndHotspots();
    }
    motion_scheduler_->Clear();
    ResetObjectProperties();
    DropSequences();
    RestoreSceneBackground();
    if (content_root_) StopParticleSystems(content_root_->GetSceneNode());
  }
  if (release_sound_manager) release_sound_manager_ = true;
  Invalidate(false);
}

// --- Views ------------------------------------------------------------------------------------

CRenderView* CEngine::CreateView(uint32_t window, bool keep_palette, uint32_t mode_flags) {
  auto* view =
      new (std::nothrow) CRenderView(this, window, keep_palette, CreateRenderer(mode_flags));
  if (!view) return nullptr;
  if (quality_mode_ == 2 && view->GetRenderer()) view->GetRenderer()->SetSampling(2, 2);
  view->SetScene(content_root_);
  views_.Append(view);
  return view;
}

void CEngine::SetViewSampling(int factor) {
  for (CRenderView* view : views_.Items<CRenderView>()) {
    if (CRendererWin* renderer = view->GetRenderer()) renderer->SetSampling(factor, factor);
  }
}

void CEngine::DeleteView(CRenderView* view) {
  if (!view) return;
  CViewerScope viewer(this);
  views_.Remove(view);
  delete view;
}

void CEngine::SetLastMoveView(CRenderView* view) { last_move_view_.Set(view); }

CRenderView* CEngine::GetFirstView() const { return static_cast<CRenderView*>(views_.GetHead()); }

void CEngine::IncrementViewCounters() {
  for (CRenderView* view : views_.Items<CRenderView>()) view->IncrementCameraChangeCounter();
}

// --- The physical set-up and the built-in objects ------------------------------------------------

void CEngine::GetUserEyePosition(CVector3* out) const {
  const CCameraObject* viewer = monitor_viewer_.Get();
  *out = viewer ? viewer->GetTransform().GetTranslation() : user_eye_;
}

void CEngine::SetUserEyePosition(float x, float y, float z) {
  user_eye_ = {x, y, z};
  CCameraObject* viewer = monitor_viewer_.Get();
  if (!viewer) return;
  CViewerScope scope(this);
  CMatrix4x4 local = viewer->GetTransform();
  local.SetTranslation(x, y, z);
  viewer->SetTransform(local);
  CMatrix4x4 world;
  ComputeWorldTransform(&world, viewer);
  viewer->SetWorldTransform(world);
  viewer->SetPreviousWorldTransform(world);
  if (CProperty* p = viewer->GetTransformProperty()) p->SetMatrix(local);
  Invalidate(false);
}

void CEngine::GetScreenTransform(CMatrix4x4* out) const {
  const CTransformObject* screen = screen_object_.Get();
  *out = screen ? screen->GetTransform() : screen_matrix_;
}

namespace {

// The transforms of a built-in object and its node from the local matrix.
void PlaceBuiltIn(CTransformObject* object, CNode* node, const CMatrix4x4& local) {
  object->SetTransform(local);
  CMatrix4x4 world;
  ComputeWorldTransform(&world, object);
  object->SetWorldTransform(world);
  object->SetPreviousWorldTransform(world);
  if (CProperty* p = object->GetTransformProperty()) p->SetMatrix(local);
  if (node) node->SetTransform(local);
}

}  // namespace

void CEngine::CreateBuiltInObjects() {
  if (!root_node_) return;
  // Each object and its node are held until their trees take them: the object first,
  // then the node, which names its object before it joins (or the engine would make it
  // one of its own), and the object takes its node once the node is in. A refusal on the
  // way strands neither, nor leaves one pointing at the other gone.
  std::unique_ptr<CDummyNode> held_screen_node(NewOwned<CDummyNode>());
  std::unique_ptr<CTransformObject> held_screen(held_screen_node ? NewOwned<CTransformObject>(this)
                                                                 : nullptr);
  if (!held_screen) return;
  held_screen_node->SetFlag(0);
  held_screen_node->SetEngine(this);
  held_screen_node->SetLinkId(kScreenId);
  held_screen_node->SetName(kScreenName);
  held_screen->SetId(kScreenId);
  held_screen->SetName(kScreenName);
  CTransformObject* const screen = held_screen.release();
  screen->AddChild(root_node_);
  held_screen_node->SetPropertyObject(screen);
  CDummyNode* const screen_node =
      content_root_ ? content_root_->AddToObjectGroup(std::move(held_screen_node)) : nullptr;
  if (screen_node) screen->AttachNode(screen_node);
  PlaceBuiltIn(screen, screen_node, screen_matrix_);
  screen_object_.Set(screen);

  std::unique_ptr<CCameraNode> held_viewer_node(NewOwned<CCameraNode>());
  std::unique_ptr<CCameraObject> held_viewer(held_viewer_node ? NewOwned<CCameraObject>(this)
                                                              : nullptr);
  if (!held_viewer) return;
  held_viewer_node->SetFlag(0);
  held_viewer_node->SetProjectionKind(4);
  held_viewer_node->SetFieldOfView(kMonitorViewerFieldOfView);
  held_viewer_node->SetEngine(this);
  held_viewer_node->SetLinkId(kMonitorViewerId);
  held_viewer_node->SetName(kMonitorViewerName);
  held_viewer->SetFieldOfView(kMonitorViewerFieldOfView);
  held_viewer->SetFarDistance(CCameraObject::kLoadedFarDistance);
  held_viewer->SetId(kMonitorViewerId);
  held_viewer->SetName(kMonitorViewerName);
  CCameraObject* const viewer = held_viewer.release();
  AddCameraToTree(viewer, screen);
  CCameraNode* viewer_node = nullptr;
  if (screen_node) {
    held_viewer_node->SetPropertyObject(viewer);
    viewer_node = held_viewer_node.release();
    screen_node->AddChild(viewer_node);
    viewer->AttachNode(viewer_node);
  }
  CMatrix4x4 local;
  local.SetIdentity();
  local.SetTranslation(user_eye_.x, user_eye_.y, user_eye_.z);
  PlaceBuiltIn(viewer, viewer_node, local);
  monitor_viewer_.Set(viewer);
}

void CEngine::DeleteBuiltInObjects() {
  if (CCameraObject* viewer = monitor_viewer_.Get()) {
    monitor_viewer_.Reset();
    RemoveCamera(viewer);
  }
  if (CTransformObject* screen = screen_object_.Get()) {
    if (CNode* node = screen->GetNode()) {
      ForgetLeavingContent({node});
      node->Detach();
      delete node;
    }
    screen_object_.Reset();
    screen->RemoveFromTree();
    delete screen;
  }
}

// --- Arcball ---------------------------------------------------------------------------------

void CEngine::SetArcballTarget(CPropertyObject* object) {
  arcball_target_.Set(object && object->HasFlags(kObjectTransform)
                          ? static_cast<CTransformObject*>(object)
                          : nullptr);
}

// --- Temporary files --------------------------------------------------------------------------

void CEngine::AddTempFile(const char* path) {
  if (!path) return;
  std::lock_guard<std::mutex> lock(temp_files_mutex_);
  const uint64_t key = ++temp_file_serial_;
  // Both entries or neither: a file listed without its key could not be forgotten.
  const auto key_entry = temp_file_keys_.emplace(path, key);
  try {
    temp_files_.emplace(key, path);
  } catch (...) {
    temp_file_keys_.erase(key_entry);
    throw;
  }
}

void CEngine::DeleteTempFiles() {
  std::lock_guard<std::mutex> lock(temp_files_mutex_);
  for (const auto& [key, path] : temp_files_) std::remove(path.c_str());
}

void CEngine::RemoveTempFile(const char* path) {
  if (!path) return;
  std::lock_guard<std::mutex> lock(temp_files_mutex_);
  auto [begin, end] = temp_file_keys_.equal_range(std::string_view(path));
  if (begin == end) return;
  auto first = begin;
  for (auto it = begin; it != end; ++it)
    if (it->second < first->second) first = it;
  temp_files_.erase(first->second);
  temp_file_keys_.erase(first);
}

std::vector<std::string> CEngine::GetTempFiles() const {
  std::lock_guard<std::mutex> lock(temp_files_mutex_);
  std::vector<std::string> paths;
  paths.reserve(temp_files_.size());
  for (const auto& [key, path] : temp_files_) paths.push_back(path);
  return paths;
}

}  // namespace plenar
