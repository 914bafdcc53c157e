// The engine of one player instance. It owns everything one loaded object consists of
// while it is shown: the content tree (the object file read into the content root), the
// property-object tree from the root object, the views, the codec list, the action
// catalogue and key map, the image sets and the built-in screen and monitor viewer. It
// talks to its host only through the virtual host callbacks below; a host engine
// supplies the required ones (CHeadlessEngine for tests and tools).
//
// Owned members may be null: an allocation that fails at construction leaves its member
// null, and every use tests for it.
//
// Threads: a loader thread reads the object file into the content root while the engine
// thread runs frames. Changes of shared state made outside the engine thread's frame are
// bracketed by LockViewer and UnlockViewer, which the host maps to its player lock.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "player/behaviour/event_manager.h"
#include "player/behaviour/motion_controller.h"
#include "player/behaviour/object_transform_controller.h"
#include "player/behaviour/pointer_position.h"
#include "player/behaviour/tooltip.h"
#include "player/behaviour/transform_controller.h"
#include "player/engine/scene_walk_key.h"
#include "player/format/clock.h"
#include "player/format/codec_list.h"
#include "player/format/critical_section.h"
#include "player/format/load_lock.h"
#include "player/format/object_list.h"
#include "player/format/page_budgets.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_engine.h"
#include "player/sound/sound_engine.h"

namespace plenar {

class CActionCatalogue;
class CBackgroundImage;
class CExamineRecord;
class CMaterial;
class CProperty;
class CRendererWin;
class CTextureBitmap;
class CCameraNode;
class CChunkStream;
class CContentRoot;
class CDummyNode;
class CEmbeddedFileList;
class CExpressionBindingList;
class CJavaClassEntry;
class CJavaClassList;
class CLoadTracker;
class CWorldLoader;
class CEngineBinder;
class CEngineLink;
class CImageSet;
class CImageSetList;
class CKeyTriggerMap;
class CMaterialPool;
class CNode;
class CRenderLayer;
class CRenderView;
class CSceneHeader;
class CSoundManager;
class CSpriteLayer;
class CSurfaceGfxList;
class CTextureHotspot;

// The root of the property-object tree: flag 0x10, owned by the engine.
class CRootObject : public CPropertyObject {
 public:
  explicit CRootObject(CSceneEngine* engine) : CPropertyObject(engine) {
    flags_ = kObjectRoot;
    SetName("Root");
  }
};

// An input-device handle that scripts obtain: the engine writes the mouse position and
// buttons into every listed device as mouse events are dispatched.
class CMouseDevice : public CListNode {
 public:
  static constexpr int16_t kMouse = 1;

  // Reports its end to the Java handle tables.
  ~CMouseDevice() override;

  // (x, y, 0).
  virtual CVector3 GetPosition() const {
    return {static_cast<float>(x), static_cast<float>(y), 0.0f};
  }
  // The identity quaternion (0, 0, 0, 1) as x, y, z, w.
  virtual void GetOrientation(float out[4]) const;
  // Copies x, y and buttons; true.
  virtual bool GetState(int32_t* x_out, int32_t* y_out, int16_t* buttons_out) const;
  virtual int16_t GetDeviceType() const { return kMouse; }

  int32_t x = 0;
  int32_t y = 0;
  int16_t buttons = 0;  // 2 left, 1 right, 4 middle
};

class CEngine : public CEventManager,
                public CSceneEngine,
                public CSoundEngine,
                public CTooltipHost {
 public:
  static constexpr int32_t kScreenId = 727275;
  static constexpr int32_t kMonitorViewerId = 727276;
  static constexpr const char* kScreenName = "Korvex Screen";
  static constexpr const char* kMonitorViewerName = "Monitor viewer";
  static constexpr const char* kSpriteLayerName = "Korvex Sprite Layer";
  static constexpr int32_t kSpriteLayerOrder = 5500;
  static constexpr int32_t kSpriteLayerPriority = 229;
  // Scene headers of files below this decimal version may ask for the legacy camera.
  static constexpr int32_t kLegacyCameraBelow = 900;

  // Builds everything, registers the action types and the codecs, makes the built-in
  // objects last. Registers the stored classes of the layers once per process.
  CEngine();
  // Stops the world and deletes everything it owns (see engine.cpp for the order).
  ~CEngine() override;

  // --- Motions (engine_motions.cpp) ------------------------------------------------------

  CMotionScheduler* GetMotionScheduler() override { return motion_scheduler_.get(); }
  CTransformObject* GetCurrentCamera() override;
  float GetVerticalLookFactor() const override { return vertical_look_factor_; }
  void SetVerticalLookFactor(float factor) { vertical_look_factor_ = factor; }
  bool GetFirstViewClientSize(int32_t* width, int32_t* height) override;
  CKeyList* GetKeyList() override;
  // Ends the mouse look of every navigation controller (the host lost the mouse). The
  // host calls it under the player lock.
  void StopNavigationMotions();
  // The script calls that move or turn an object over a time through its own translation
  // or rotation controller; completion is triggered when the motion ends. False when the
  // world start has not given the object its controllers.
  bool TranslateOverTime(CTransformObject* object, float x, float y, float z, uint32_t ms,
                         bool loop, CEvent* completion);
  bool RotateOverTime(CTransformObject* object, float x, float y, float z, uint32_t ms, bool loop,
                      CEvent* completion);
  void StopTranslation(CTransformObject* object);
  void StopRotation(CTransformObject* object);
  // The object's own controller of the kind (2 rotation, 3 translation); null for none.
  CTransformController* GetNodeController(const CTransformObject* object, uint8_t kind) const;
  void ForgetActionHolders(const ActionSet& actions) override;
  // The object's own kind-12 controller: the one it had, else a new one; attached,
  // scheduled and started.
  CMotionController* MakeObjectTransformController(CTransformObject* object) override;
  bool IsObjectTransformController(const CMotionController* motion) const override;
  // Controllers (scheduled, the objects' own, prototypes) stop waiting on the sequence.
  void OnSequenceDeleted(CRunningSequence* sequence) override;

  // --- Host callbacks -------------------------------------------------------------------

  // The size of the view's window; false or an empty rectangle skips the view.
  bool GetViewRect(CRenderView* view, CViewRect* out) override = 0;
  virtual void OnLoadComplete() {}
  virtual void OnSceneReset() {}
  virtual void SetMousePointer(CImageSet* image_set) = 0;
  virtual void ShowClickableCursor(bool clickable) = 0;
  virtual void SendMessageToHost(const char* text) = 0;
  void LockViewer() override {}
  void UnlockViewer() override {}
  virtual bool RequestDownload(const char* url, const char* target) = 0;
  virtual void OnObjectPressed(CNode* node, int button) {}
  bool BeginMouseCapture() override = 0;
  bool EndMouseCapture() override = 0;

  // --- Accessors --------------------------------------------------------------------------

  CContentRoot* GetContentRoot() const { return content_root_; }
  // The budgets of the page's loads: its object's and its worlds'.
  CPageBudgets* GetPageBudgets() override { return &page_budgets_; }
  CPropertyObject* GetRootNode() const override { return root_node_; }
  CActionCatalogue* GetActionCategories() const { return action_catalogue_.get(); }
  CImageSetList* GetSpriteList() const { return image_sets_.get(); }
  CKeyTriggerMap* GetKeyMap() const { return key_map_.get(); }
  // The scripts' drawing surfaces, or null.
  CSurfaceGfxList* GetSurfaceList() const { return surfaces_.get(); }
  CMaterialPool* GetMaterialPool() const { return material_pool_.get(); }
  CCodecList* GetCodecList() override { return &codecs_; }
  CRenderLayer* GetSpriteRenderLayer() const { return sprite_render_layer_; }
  CSpriteLayer* GetSpriteLayer() const { return sprite_layer_; }
  CEngineLink* GetEngineLink() const { return engine_link_; }
  const char* GetTempPath() const { return temp_path_ ? temp_path_->c_str() : nullptr; }
  void SetTempPath(const char* path);

  // --- Settings ---------------------------------------------------------------------------

  void SetFrameRate(bool fixed, float rate);
  bool IsFixedRate() const { return fixed_rate_; }
  float GetFrameRate() const { return frame_rate_; }
  float GetFrameTime() const { return frame_time_; }
  void SetIdleDelay(float ms) { idle_delay_ = ms < 250.0f ? 250.0f : ms; }
  float GetIdleDelay() const { return idle_delay_; }
  void SetQualityMode(int16_t mode);
  int16_t GetQualityMode() const { return quality_mode_; }
  bool IsIdle() const { return idle_; }
  int16_t GetRedrawCountdown() const { return redraw_countdown_; }
  void Invalidate(bool one_frame) override;

  // --- Loading ------------------------------------------------------------------------------

  void BeginLoad(int32_t word);
  void EndLoad(bool notify);
  void NotifyLoadComplete();
  bool IsLoaded() const { return loaded_; }
  bool IsInteractive() const { return interactive_; }
  void SetInteractive(bool on) { interactive_ = on; }
  int32_t GetFileVersion() override;
  bool IsLegacyCameraMode() const override { return legacy_camera_; }
  void SetLegacyCameraMode(bool on) { legacy_camera_ = on; }
  // The scene header the engine link kept, or null.
  CSceneHeader* GetSceneHeader() const { return scene_header_; }
  int32_t GetAuthoringVersion() const override { return authoring_version_; }
  CCriticalSection* GetControllerLock() override { return &controller_lock_; }
  CCriticalSection* GetTeardownLock() override { return &teardown_lock_; }
  // The option that lets a scene header choose the legacy camera.
  bool AllowsLegacyCamera() const { return legacy_camera_allowed_; }

  // What the engine link does for the loaded header.
  void OnSceneHeaderLoaded(CSceneHeader* header);

  // --- Property objects, cameras and mesh nodes ----------------------------------------------

  // One table for the objects and the controllers.
  CHandleTable* GetHandleTable() override { return CSceneEngine::GetHandleTable(); }
  CObjectIdCounter& GetObjectIds() override { return CSceneEngine::GetObjectIds(); }
  void RegisterPropertyObject(CPropertyObject* object) override;
  void UnregisterPropertyObject(CPropertyObject* object) override;
  bool IsRegistered(const CPropertyObject* object) const;
  // Rule: what keeps an object, a sound, an event or a motion controller across frames
  // holds a handle to it (THandle and the holders over it: the motion attachments and
  // their controllers, every controller's objects, sound and completion event, tooltip
  // targets, the posted records' objects and events, the events' matched and watched
  // objects, the views' cameras, the arcball) or a name or an id, and resolves it at each
  // use; a handle is empty once the thing was deleted, so removing things never depends
  // on finding those holders. Letting go here of an object (a property object or a sound)
  // leaving the engine then only frees memory sooner (the queued records about it, its
  // own controllers), ends the motions timed by a sound in the frame it goes, and takes it
  // out of the engine's own lists (written transforms, node sets), which its destructor
  // reaches through UnregisterPropertyObject whoever deletes it.
  void ForgetLeavingObject(CPropertyList* object);
  // The same for a group of this engine's objects that leave together (a world's): one
  // pass over each kind of holder for the whole group. Until EndLeavingGroup, what the
  // members do as they go (ForgetLeavingObject, UnregisterPropertyObject) costs no walk
  // over the holders: they were let go of here.
  void BeginLeavingGroup(const std::vector<CPropertyObject*>& objects);
  void EndLeavingGroup();
  // Content that leaves (a world's mesh nodes and materials, a node deleted on its own):
  // the holders that keep pointers to such objects (the material pool) drop them, in one
  // pass for the whole set, before they are deleted.
  void ForgetLeavingContent(const std::unordered_set<const CChunkObject*>& objects);
  // Holders and group members visited while objects left, since the engine was made:
  // what the bound on a world's unload is measured by.
  uint64_t GetLeavingWork() const { return leaving_work_; }
  size_t GetRegisteredCount() const { return registry_.size(); }

  void AddCamera(CCameraObject* camera);
  void AddCameraToTree(CCameraObject* camera, CPropertyObject* parent) override;
  // Deletes the camera's node, its list cell and the camera object (out of the tree).
  void RemoveCamera(CCameraObject* camera);
  CCameraObject* GetFirstCamera() const;
  CCameraObject* GetNextCamera(const CCameraObject* camera) const;
  CCameraObject* GetPreviousCamera(const CCameraObject* camera) const;
  const std::vector<CCameraObject*>& GetCameras() const { return cameras_; }
  void OnCameraRead(CCameraObject* camera) override;

  void AddMeshNode(CNode* node);
  // A mesh node was marked loaded: the transform update prepares it. Until then the
  // update asks the bound nodes of mesh objects whether they wait; otherwise it leaves
  // them untouched.
  void NoteMeshNodeLoaded() { loaded_mesh_nodes_.fetch_add(1, std::memory_order_relaxed); }
  void RemoveMeshNode(CNode* node);
  // Removes every node of the set with one walk of the list; returns the entries walked.
  size_t RemoveMeshNodes(const std::unordered_set<const CNode*>& nodes);
  bool FindMeshNode(const CNode* node) const;
  const std::vector<CNode*>& GetMeshNodes() const { return mesh_nodes_; }

  bool MoveToObjectGroup(CNode* node) override;
  // The first transform object of the subtree whose bound node is the node.
  CTransformObject* FindPropertyObjectForNode(CPropertyObject* root, const CNode* node);

  // --- Transforms ---------------------------------------------------------------------------

  void UpdateTransforms(CPropertyObject* object, bool apply) override;
  void UpdateBoundNodes(CPropertyObject* object);
  // A frame's transform update of the whole tree, and then the bound nodes taking the
  // objects' transforms. After a walk of every object, a frame updates only the subtrees of
  // the objects written since (their marks come through NoteTransformWritten) and of those
  // a motion or live particles move every frame, parents first, in tree order: what it
  // leaves alone would come out of the update as it is. Anything else (the tree or the
  // motion attachments changed, too many written objects, a loaded mesh node waiting)
  // walks every object again. Either way every object and node ends as a walk of every
  // object leaves it.
  void UpdateFrameTransforms();
  void UpdateFrameBoundNodes();
  void NoteTransformWritten(CTransformObject* object) override;
  // Every frame walks every object (for comparing the two updates).
  void SetFullTransformWalk(bool on) { full_transform_walk_ = on; }
  // Frames whose transform update walked every object, and those that walked only the
  // written subtrees.
  uint64_t GetFullTransformWalks() const { return full_transform_walks_; }
  uint64_t GetPartialTransformWalks() const { return partial_transform_walks_; }
  bool IsNothingMoved() const { return nothing_moved_; }
  void SetNothingMoved(bool on) { nothing_moved_ = on; }
  CRenderView* GetLastMoveView() const { return last_move_view_.Get(); }
  void SetLastMoveView(CRenderView* view);

  // --- World start and stop -----------------------------------------------------------------

  void StartStop(bool start, bool release_sound_manager);
  void ResetForStart();
  void ResetObjectProperties();
  bool IsWorldRunning() const { return world_running_; }
  bool IsPrepared() const { return prepared_; }

  // --- Views ------------------------------------------------------------------------------

  // A view with a renderer for the mode flags (1 software only, 7 any presenter), bound
  // to the content root and appended to the view list; sampling 2 x 2 in quality mode 2.
  CRenderView* CreateView(uint32_t window, bool keep_palette, uint32_t mode_flags);
  // The renderer of a new view; null leaves the view undrawn. Tests put recording
  // renderers here.
  virtual CRendererWin* CreateRenderer(uint32_t mode_flags);
  // Resizes the viewport; when it changed, invalidates and moves a fixed rectangle's
  // right and bottom edges.
  void ResizeView(CRenderView* view, int32_t width, int32_t height, bool force);
  void DeleteView(CRenderView* view);
  CRenderView* GetFirstView() const;
  const CObjectList& GetViews() const { return views_; }
  void IncrementViewCounters();
  // A view's camera went from inactive to active (or back): stereo cameras draw with the
  // software presenter only, then the view is resized with force.
  virtual void OnViewCameraChanged(CRenderView* view, bool active);

  // --- Frames --------------------------------------------------------------------------------

  // The host's navigation record for objects without interactivity (not owned), or null.
  void SetExamineRecord(CExamineRecord* record) { examine_ = record; }
  CExamineRecord* GetExamineRecord() const { return examine_; }
  // Switches the examine frame's stereo pair at its next frame.
  void RequestStereoToggle() { stereo_toggle_ = true; }
  bool IsStereoOn() const { return stereo_on_; }
  void RequestRefit() { refit_ = true; }
  using ViewCallback = void (*)(CRenderView* view, void* user);
  using UserCallback = void (*)(void* user);
  // Called after drawing for every view that got that far, drawn or not.
  void SetAfterDrawCallback(ViewCallback callback, void* user);
  void SetFrameCallback(UserCallback callback, void* user);
  void SetArcballCallback(UserCallback callback, void* user);
  // Advances the adaptive-quality state from whether anything moved.
  void UpdateIdleState();
  int16_t GetButtonsHeld() const { return buttons_held_; }
  int32_t GetFramesInLastSecond() const { return frames_last_second_; }

  // --- Picking and backgrounds -------------------------------------------------------------

  // The property object under the window point, or null (also without a positive
  // viewport size or a device).
  CPropertyObject* PickNode(CRenderView* view, int16_t x, int16_t y);
  // Whether an active click-on-object event for one of the buttons names the object (or
  // names no objects at all).
  bool HasObjectClickEvent(const CPropertyObject* object, uint8_t bits);
  // Whether what lies under the pointer can change anything: a tooltip exists or an active
  // click-on-object event does (the cursor shows it). Without either the hover step needs
  // no pick.
  bool HoverCanReact();
  // The frame's hover step: the object under the hover point of the view goes to the
  // tooltips, and the cursor shows whether a click on it would be taken.
  void HoverStep(CRenderView* view);
  // The next drawn frame shows the picture (null: black) in the mode.
  void SetBackground(CTextureBitmap* picture, int32_t mode);
  // Replaces the content root's background image (taking it; null removes it) and hands
  // it to every view's renderer, all under the viewer lock.
  void ReplaceBackground(std::unique_ptr<CBackgroundImage> image);
  CBackgroundImage* GetPendingBackground() const { return pending_background_.get(); }
  // A new image showing what the given one shows: a picture that copies as an image
  // becomes a texture bitmap "bgtexture" of the copy, else the copy is of the colour. It
  // counts as changed. Null when the image is null or memory runs out.
  std::unique_ptr<CBackgroundImage> CopyBackgroundImage(const CBackgroundImage* image);
  // With the scene background enabled: the kept scene background becomes a copy of the
  // image, under the viewer lock.
  void RebuildBackground(const CBackgroundImage* image);
  // World start: keeps a copy of the content root's background unless one is kept.
  void SaveSceneBackground();
  // World stop: the content root gets a copy of the kept background (black without one),
  // every view receives it and the engine is invalidated.
  void RestoreSceneBackground();
  void SetSceneBackgroundEnabled(bool on) { scene_background_enabled_ = on; }
  bool IsSceneBackgroundEnabled() const { return scene_background_enabled_; }
  CBackgroundImage* GetSceneBackground() const { return scene_background_.get(); }

  // --- Drag navigation ----------------------------------------------------------------------

  struct ArcballBinding {
    uint8_t left_mode = 3;
    uint8_t right_mode = 6;
    uint8_t middle_mode = 7;
    float scales[3] = {100.0f, 100.0f, 100.0f};
  };
  // The binding in force; null restores the default.
  void SetArcballBinding(const ArcballBinding* binding);
  // A copy of the binding (an action's settings) becomes the one in force.
  void UseArcballBinding(const ArcballBinding& binding) {
    action_binding_ = binding;
    binding_ = &action_binding_;
  }
  const ArcballBinding& GetArcballBinding() const { return *binding_; }
  bool HasArcballMoved() const { return arcball_moved_; }
  // Accumulates one drag step (button 2 left, 1 right, 4 middle) in the target.
  void DragArcball(uint8_t button, float dx, float dy);
  // One navigation step of the mode into out (translation modes set only the translation).
  void ComputeNavigationMatrix(int mode, float dx, float dy, CMatrix4x4* out);
  // Half the summed extents of the mesh objects, computed once per load.
  float GetSceneRadius() override;
  void MarkSceneRadiusDirty() { radius_dirty_ = true; }
  // Sets or clears bit 3 of every material's flags.
  void SetMaterialFlagBit3(bool on);

  // --- Look-ups ------------------------------------------------------------------------------

  // The property with the id: among the property objects of the tree (the last one
  // visited wins), else the first among the events, the sounds and the embedded files in
  // list order; null when none has it. Answered from an index made with one walk and made
  // anew only once the tree, a node set, a property list or one of those lists changed, so
  // a conditional that runs every frame costs a look-up rather than a walk.
  CProperty* FindObjectById(int32_t id);
  // Properties visited to make that index, all makings together.
  uint64_t GetPropertyIndexVisited() const;
  // The first texture bitmap (material) of the content root's group with exactly this
  // name; null without group or match.
  CTextureBitmap* FindTextureBitmap(const char* name) const override;
  CMaterial* FindMaterial(const char* name) const;
  // The first child of the object whose index is the id; null without object or match.
  static CChunkObject* FindChildById(const CChunkObject* object, int32_t id);
  // Reads "OPSB" chunks up to "END " (other chunks are skipped): each names a property
  // object of the tree, whose property set it holds. False at the first stream error;
  // the objects read before keep their values.
  bool ReadObjectPropertySets(CChunkStream& stream);

  // --- The physical set-up and the built-in objects --------------------------------------------

  float GetMonitorPixelWidth() const override { return monitor_pixel_width_; }
  float GetMonitorPixelHeight() const override { return monitor_pixel_height_; }
  void SetMonitorPixelWidth(float w) { monitor_pixel_width_ = w; }
  void SetMonitorPixelHeight(float h) { monitor_pixel_height_ = h; }
  float GetMonitorWidth() const override { return monitor_width_; }
  float GetMonitorHeight() const override { return monitor_height_; }
  void SetMonitorWidth(float w) { monitor_width_ = w; }
  void SetMonitorHeight(float h) { monitor_height_ = h; }
  float GetUserEyesDistance() const override { return eyes_distance_; }
  void SetUserEyesDistance(float d) { eyes_distance_ = d; }
  void GetUserEyePosition(CVector3* out) const override;
  void SetUserEyePosition(float x, float y, float z);
  void GetScreenTransform(CMatrix4x4* out) const override;
  CTransformObject* GetScreenObject() const { return screen_object_.Get(); }
  CCameraObject* GetMonitorViewer() const { return monitor_viewer_.Get(); }
  void CreateBuiltInObjects();
  void DeleteBuiltInObjects();

  // --- Mouse devices and the hover position ---------------------------------------------------

  void AddMouseDevice(CMouseDevice* device) { mouse_devices_.Append(device); }
  // Unlinks and deletes a device of the list.
  void DeleteMouseDevice(CMouseDevice* device) { mouse_devices_.Delete(device); }
  const CObjectList& GetMouseDevices() const { return mouse_devices_; }
  // Written by the host's window thread on every move, read by the frame.
  CPointerPosition& HoverPosition() { return hover_; }

  // --- Arcball, capture, pending URLs ---------------------------------------------------------

  void SetArcballBound(bool bound) { arcball_bound_ = bound; }
  bool IsArcballBound() const { return arcball_bound_; }
  // Keeps the object only when it is a transform object; otherwise null.
  void SetArcballTarget(CPropertyObject* object);
  CTransformObject* GetArcballTarget() const { return arcball_target_.Get(); }
  void NoteMouseCapture() override { capture_move_ = true; }
  bool IsCaptureMove() const { return capture_move_; }
  // Store a copy (null clears); Take hands over the stored copy and clears it. The host's
  // render step polls them.
  void SetPendingUrl(const char* url) { Store(&pending_url_, url); }
  void SetPendingUrlTarget(const char* target) { Store(&pending_url_target_, target); }
  void SetPendingObjectUrl(const char* url) { Store(&pending_object_url_, url); }
  std::optional<std::string> TakePendingUrl() { return Take(&pending_url_); }
  std::optional<std::string> TakePendingUrlTarget() { return Take(&pending_url_target_); }
  std::optional<std::string> TakePendingObjectUrl() { return Take(&pending_object_url_); }

  // --- What the player keeps in its engine ---------------------------------------------------

  // Set by the script side's texture edits: a start request is then refused, as the object
  // must be reloaded to show them.
  bool AreTexturesChanged() const { return textures_changed_.load(std::memory_order_acquire); }
  void SetTexturesChanged(bool on) { textures_changed_.store(on, std::memory_order_release); }
  // The control switched the stereo glasses.
  void MarkStereoChanged() { stereo_changed_.store(true, std::memory_order_release); }
  bool IsStereoChanged() const { return stereo_changed_.load(std::memory_order_acquire); }
  // The raw position of the last mouse move, in client coordinates (read by the script side).
  void SetLastMousePosition(int32_t x, int32_t y) {
    last_mouse_x_.store(x, std::memory_order_relaxed);
    last_mouse_y_.store(y, std::memory_order_relaxed);
  }
  int32_t GetLastMouseX() const { return last_mouse_x_.load(std::memory_order_relaxed); }
  int32_t GetLastMouseY() const { return last_mouse_y_.load(std::memory_order_relaxed); }
  // 1 normally, -1 when the user inverted the mouse look.
  float GetMouseLookSign() const { return mouse_look_sign_; }
  void SetMouseLookSign(float sign) { mouse_look_sign_ = sign; }
  // The object file's URL, the base of the files the object names: a copy is stored (null
  // clears it). The answer is null when none is stored and stays valid until the next set.
  void SetObjectUrl(const char* url) {
    std::lock_guard lock(object_url_lock_);
    Store(&object_url_, url);
  }
  const char* GetObjectUrl() const {
    std::lock_guard lock(object_url_lock_);
    return object_url_ ? object_url_->c_str() : nullptr;
  }

  // --- Temporary files, lookups --------------------------------------------------------------

  // Lists a file to delete when the engine goes. Any thread.
  void AddTempFile(const char* path);
  // Removes the first entry of the path (case-sensitive), in logarithmic time: sounds
  // give their files back one by one, thousands of them in a large world.
  void RemoveTempFile(const char* path);
  // Deletes every listed file from disk; the entries stay.
  void DeleteTempFiles();
  // The listed files in the order they were added.
  std::vector<std::string> GetTempFiles() const;

  // --- CEventManager ---------------------------------------------------------------------------

  float GetWorldTime() const override { return time_.load(std::memory_order_relaxed); }
  void SetWorldTime(float ms) { time_.store(ms, std::memory_order_relaxed); }
  bool IsWorldStartPending() const override { return world_start_pending_; }
  void ClearWorldStartPending() override { world_start_pending_ = false; }
  bool IsStopPending() const override { return stop_pending_; }
  CPropertyList* FindNodeByName(const char* name) override;
  const char* GetObjectName(const CPropertyList* object) const override;
  CPropertyList* FindSoundByName(const char* name) override;
  // The property a qualified name designates, for the tracks that follow one.
  CProperty* ResolveQualifiedProperty(const char* name) override;
  // The owner of the property the qualified name resolves to, or null.
  CPropertyList* ResolveQualifiedName(const char* name) override;
  // What the event reader needs (action_handlers.cpp): the scene header's build number
  // (0 without a header), the key table's key of a code, the expression binding of an
  // id and the catalogue's descriptor of a type.
  int32_t GetHeaderBuildNumber() override;
  CKeyEntry* FindKeyByCode(int32_t code) override;
  THandle<void> FindExpressionBinding(int32_t id) override;
  const CActionType* FindActionType(int32_t type_id) override;

  // --- Worlds and interactivity (engine_worlds.cpp) ------------------------------------------

  // Each may be null when its allocation failed.
  CWorldLoader* GetWorldLoader() const { return world_loader_.get(); }
  CExpressionBindingList* GetExpressions() const { return expressions_.get(); }
  CEmbeddedFileList* GetEmbeddedFiles() const { return embedded_files_.get(); }
  CJavaClassList* GetJavaClasses() const { return java_classes_.get(); }
  // The tracker of the object load in progress (made by BeginLoad), or null.
  CLoadTracker* GetLoadTracker() const { return load_tracker_.get(); }
  void OnMeshNodeRead(CMeshNode* node) override;
  void OnMeshNodeGone(CMeshNode* node) override;
  // Resolves pending clones when the container was read and when the load finished, then
  // drops the tracker. The frame update calls it.
  void PollLoadTracker();
  // The prefix of Java class file names: none (no setter).
  const char* GetJavaClassPath() const { return nullptr; }
  // The first class whose name matches byte for byte, or null.
  CJavaClassEntry* FindJavaClass(const char* name) const;
  // The main class named by "SMJC", or null.
  const char* GetJavaStartClass() const;

  // --- Tooltips, hotspots, particles and walking (engine_extras.cpp) ---------------------------

  // Null when its allocation failed.
  CTooltipList* GetTooltipList() const { return tooltips_.get(); }
  // The interactivity container's "TTIP" body: a tooltip for the list (false when it
  // cannot be read), and "TXHS": a hotspot under the root node.
  bool ReadTooltip(CChunkStream& body);
  bool ReadHotspot(CChunkStream& body);
  CPropertyObject* GetTooltipRoot() override { return root_node_; }
  CSpriteLayer* GetTooltipSpriteLayer() override { return sprite_layer_; }
  void GetTooltipPointer(float* x, float* y) override;
  // The first hotspot among the root node's children that lies on the texture and holds
  // (u, v); null for none.
  CTextureHotspot* FindHotspot(const CTextureBitmap* texture, float u, float v) const;
  // The hover step's tooltips for the object under the pointer (null: none).
  void HoverTooltips(const CPropertyObject* object);
  // Every frame of a running world: the fades; a fading tooltip redraws.
  void StepTooltips();
  // World stop: particle objects stop emitting and hotspots take back their alter egos.
  void StopParticleObjectsAndHotspots();
  // The transform update: a particle object with live particles keeps the scene drawn.
  // Whether the object is a particle object.
  bool NoteLiveParticles(const CTransformObject* object);
  // Cameras with collision switched on walk to where their motions put them.
  void StepWalkCollision();

  // --- CSoundEngine (engine_sound.cpp) ------------------------------------------------------

  void LockSounds() override { LockViewer(); }
  void UnlockSounds() override { UnlockViewer(); }
  void PostSoundEvent(uint8_t code, CPropertyList* sound) override { PostEvent(code, sound); }
  // The sound is being deleted: posted records and motions let go of it.
  void ForgetSoundEvents(CPropertyList* sound) override;
  void ForgetEventsOfSounds(const std::vector<CPropertyList*>& sounds) override;
  void AddSoundTempFile(const char* path) override { AddTempFile(path); }
  void ForgetSoundTempFile(const char* path) override { RemoveTempFile(path); }
  CChunkObject* GetSoundParent() override;
  CCodecList* GetSoundCodecList() override { return &codecs_; }
  CSoundManager* GetSoundManager() override { return sound_manager_.get(); }
  CObjectIdCounter* GetSoundObjectIds() override { return &GetObjectIds(); }
  // A media-control notice for the sound manager (message 953); any thread.
  void OnMciNotify(uint32_t window, uint32_t message, uint64_t wparam, uint64_t lparam);
  // The frame's sound pass: notices, removals, opens, plays, stops, positions; then the
  // manager's release when a shut-down asked for it.
  void ProcessSoundQueues();

  // --- Testing ------------------------------------------------------------------------------

  // Makes the n-th owned allocation of the next engine constructions fail (counted from
  // 0); -1 switches it off. For tests of construction under memory shortage.
  static void FailAllocationForTesting(int n);

 private:
  // What the page's loads and its sounds' players hold (declared first: it outlives
  // everything it counts).
  CPageBudgets page_budgets_;
  friend bool EngineUpdate(CEngine* engine, bool draw, bool force_redraw, bool advance);
  bool DrawViews(bool force);
  bool DrawView(CRenderView* view, bool force);
  bool ExamineFrame();
  void FitDepth(CRenderView* view, const CMatrix4x4& m, int32_t width, int32_t height,
                CMatrix4x4* m2);
  // The depth range of the content tree's node boxes along the camera matrix's view.
  struct DepthSpan {
    float maximum, minimum, nearest_front;
  };
  DepthSpan MeasureDepth(const CMatrix4x4& m);
  // Hands the content root's background to the view's renderer when it changed.
  void SendBackground(CRenderView* view);
  // The view when it is one of the engine's; null otherwise (a view deleted since).
  CRenderView* ListedView(CRenderView* view) const;
  void ProcessInput();
  void StepMotions();
  // Pointer and key records to the running interactive controllers.
  void RouteMotionInput(const CPostedEvent& record, int16_t dx, int16_t dy);
  // The controllers' updates, their deltas into the objects, the finished ones reaped.
  void UpdateMotions(float now);
  // Gives every transform object its own rotation and translation controllers (made the
  // first time, reset later); forgets those of objects that left the tree.
  void PrepareNodeControllers();
  bool MoveOverTime(CTransformObject* object, uint8_t kind, float x, float y, float z, uint32_t ms,
                    bool loop, CEvent* completion);
  void StopNodeController(CTransformObject* object, uint8_t kind);
  // An object is being deleted: running controllers drop their pointers to it and its
  // own controllers go.
  void ForgetMotionObject(CPropertyObject* object);
  // The object's own rotation, translation and transform controllers go.
  void DropOwnControllers(CPropertyObject* object);
  // What ForgetLeavingObject does, for the objects of leaving: the walks over the
  // holders once, the look-ups per object. Node sets keep members of other engines
  // unless ours says all objects are this engine's.
  void ForgetLeaving(const std::vector<CPropertyList*>& objects, const CLeavingObjects& leaving,
                     bool ours);
  // Calls f on every controller the engine knows: scheduled ones, the objects' own and
  // the actions' prototypes (a controller may come twice).
  template <typename F>
  void ForEachMotionController(F f);

  void SetViewSampling(int factor);
  template <typename T, typename... Args>
  T* NewOwned(Args&&... args);
  static void Store(std::optional<std::string>* slot, const char* text) {
    if (text)
      *slot = text;
    else
      slot->reset();
  }
  static std::optional<std::string> Take(std::optional<std::string>* slot) {
    std::optional<std::string> taken = std::move(*slot);
    slot->reset();
    return taken;
  }
  // The content root's loads take the viewer lock.
  class CViewerLoadLock : public CLoadLock {
   public:
    explicit CViewerLoadLock(CEngine* engine) : engine_(engine) {}
    void Lock() override { engine_->LockViewer(); }
    void Unlock() override { engine_->UnlockViewer(); }

   private:
    CEngine* engine_;
  };
  void InstallLoadLock();
  // The common step of the transform update and its drag step. UpdateObject returns
  // whether a motion controller moves the object (it is then updated every frame).
  bool UpdateObject(CTransformObject* object, bool apply);
  // UpdateFrameTransforms' two ways; the second gives up (false, nothing done) when it
  // cannot tell what changed.
  void WalkAllTransforms();
  bool WalkWrittenTransforms();
  // Prepares the mesh node bound to o when it was loaded since the last frame.
  void PrepareLoadedNode(CPropertyObject* o);
  // Written objects and objects moved every frame that leave the engine.
  void ForgetWrittenTransforms(const CLeavingObjects& leaving);
  void DragStep(CTransformObject* object);
  // One "OPSB" record, its tag taken; false on a stream error inside it.
  bool ReadObjectPropertySet(CChunkStream& stream);

  CViewerLoadLock viewer_load_lock_{this};
  CMatrix4x4 screen_matrix_;
  // Registered objects by registration serial, and the serial of each.
  std::map<uint64_t, CPropertyObject*> registry_;
  std::unordered_map<const CPropertyObject*, uint64_t> registry_serials_;
  uint64_t next_registry_serial_ = 0;
  // The group that is leaving (BeginLeavingGroup), empty otherwise.
  CLeavingObjects::Set leaving_group_;
  uint64_t leaving_work_ = 0;
  CObjectList views_;
  CCriticalSection load_lock_;
  CCriticalSection teardown_lock_;
  mutable std::mutex temp_files_mutex_;
  std::map<uint64_t, std::string> temp_files_;  // by order of addition
  // Looked up by the caller's text without a copy: a sound forgets its file as it is
  // destroyed, where nothing may allocate.
  struct TempPathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>()(path); }
  };
  std::unordered_multimap<std::string, uint64_t, TempPathHash, std::equal_to<>> temp_file_keys_;
  uint64_t temp_file_serial_ = 0;
  CCodecList codecs_;
  std::vector<CNode*> mesh_nodes_;
  // The members of mesh_nodes_, so that a load of many meshes checks each in one look-up.
  std::unordered_set<const CNode*> mesh_node_set_;
  // Loaded marks set less those the transform update cleared (see NoteMeshNodeLoaded).
  std::atomic<int64_t> loaded_mesh_nodes_{0};
  CCriticalSection controller_lock_;
  CObjectList mouse_devices_;

  int16_t quality_mode_ = 0;
  bool hq_when_idle_ = true;
  bool idle_ = false;
  int16_t redraw_countdown_ = 3;
  bool idle_timing_ = false;
  bool nothing_moved_ = false;
  // The frame's transform update (UpdateFrameTransforms). Written objects as they were
  // told, up to a bound past which the next frame walks every object.
  static constexpr size_t kMaxWrittenTransforms = 256;
  std::mutex written_mutex_;
  std::vector<CTransformObject*> written_transforms_;  // guarded by written_mutex_
  bool written_overflow_ = false;                      // guarded by written_mutex_
  // As of the last walk of every object: the objects updated every frame, and the tree and
  // motion generations and the root it saw (walk_known_ false: none since).
  std::vector<CTransformObject*> every_frame_objects_;
  uint64_t walk_tree_generation_ = 0;
  uint64_t walk_motions_generation_ = 0;
  const CPropertyObject* walk_root_ = nullptr;
  bool walk_known_ = false;
  // The objects the last partial update visited; walked_all_ after a walk of every object.
  std::vector<CTransformObject*> walked_objects_;
  // Work lists of the partial update, kept for their memory.
  std::vector<CTransformObject*> walk_roots_;
  std::vector<CTransformObject*> walk_tops_;
  bool walked_all_ = true;
  bool full_transform_walk_ = false;
  uint64_t full_transform_walks_ = 0;
  uint64_t partial_transform_walks_ = 0;
  float idle_delay_ = 1000.0f;
  std::atomic<bool> loaded_{false};
  bool load_complete_reported_ = false;
  bool fixed_rate_ = false;
  float monitor_pixel_width_ = 0.001f * 0.25f;
  float monitor_pixel_height_ = 0.001f * 0.23f;
  float monitor_width_ = 0.4f;
  float monitor_height_ = 0.3f;
  CVector3 user_eye_ = {0.0f, 0.13f, 0.5f};
  float eyes_distance_ = 0.015f;
  // Built in, but in the tree: a script may delete them.
  CObjectRef<CTransformObject> screen_object_;
  CObjectRef<CCameraObject> monitor_viewer_;
  int32_t load_word_ = 0;
  CRootObject* root_node_ = nullptr;
  CContentRoot* content_root_ = nullptr;
  std::vector<CCameraObject*> cameras_;
  std::atomic<bool> interactive_{false};
  bool world_running_ = false;
  bool world_start_pending_ = false;
  bool stop_pending_ = false;
  bool prepared_ = false;
  bool release_sound_manager_ = false;
  std::unique_ptr<CSoundManager> sound_manager_;
  // The registered node sets, whose members are let go of when they leave.
  std::vector<CPropertyObject*> node_sets_;
  std::unique_ptr<CActionCatalogue> action_catalogue_;
  std::unique_ptr<CImageSetList> image_sets_;
  std::unique_ptr<CKeyTriggerMap> key_map_;
  std::unique_ptr<CMotionScheduler> motion_scheduler_ = std::make_unique<CMotionScheduler>();
  struct NodeControllers {
    std::unique_ptr<CTransformController> rotation;
    std::unique_ptr<CTransformController> translation;
  };
  // Keyed by the property object, so that an object being destroyed (no longer a transform
  // object by then) is found without a downcast.
  std::unordered_map<const CPropertyObject*, NodeControllers> node_controllers_;
  // A rotation and a translation controller that the scheduler does not own.
  NodeControllers MakeNodeControllers();
  // The objects' kind-12 controllers, kept while their objects live (attached or not).
  std::unordered_map<const CPropertyObject*, std::unique_ptr<CObjectTransformController>>
      object_controllers_;
  float vertical_look_factor_ = 1.0f;
  std::unique_ptr<CSurfaceGfxList> surfaces_;
  std::atomic<float> time_{0.0f};
  float frame_delta_ = 0.0f;
  float frame_rate_ = 30.0f;
  float frame_time_ = 1000.0f / 30.0f;
  std::optional<std::string> temp_path_;
  CRenderLayer* sprite_render_layer_ = nullptr;  // owned by the content root
  CSpriteLayer* sprite_layer_ = nullptr;         // owned by the sprite render layer
  CEngineLink* engine_link_ = nullptr;           // owned by the content root
  CEngineBinder* engine_binder_ = nullptr;       // owned by the content root
  bool radius_dirty_ = true;
  bool material_flag_sync_ = false;
  std::atomic<bool> legacy_camera_{false};
  bool legacy_camera_allowed_ = true;
  CSceneHeader* scene_header_ = nullptr;  // in the content tree
  int32_t authoring_version_ = 0;
  std::atomic<int32_t> file_version_{0};  // computed by whichever thread asks first
  THeld<CRenderView> last_move_view_;  // the frame thread's; null once the view is deleted
  std::unique_ptr<CMaterialPool> material_pool_;
  CPointerPosition hover_;
  bool arcball_bound_ = false;
  CObjectRef<CTransformObject> arcball_target_;
  bool capture_move_ = false;
  std::optional<std::string> pending_url_;
  std::optional<std::string> pending_url_target_;
  std::optional<std::string> pending_object_url_;
  float hover_interval_ = 66.0f;
  std::atomic<bool> textures_changed_{false};
  std::atomic<bool> stereo_changed_{false};
  std::atomic<int32_t> last_mouse_x_{0};
  std::atomic<int32_t> last_mouse_y_{0};
  float mouse_look_sign_ = 1.0f;
  mutable std::mutex object_url_lock_;
  std::optional<std::string> object_url_;

  CExamineRecord* examine_ = nullptr;
  bool stereo_toggle_ = false;
  bool stereo_on_ = false;
  bool refit_ = false;
  // The last measured depth span and the content root and camera matrix it was measured
  // for.
  SceneWalkKey depth_key_;
  DepthSpan depth_span_{};
  // The world corners of the boxes that span is measured over, eight a box in tree order,
  // and the shape change count and content root they were copied at: a camera move
  // measures from them without walking the tree.
  std::vector<CVector3> depth_corners_;
  uint64_t depth_corners_changes_ = 0;
  const CChunkObject* depth_corners_tree_ = nullptr;
  ViewCallback after_draw_ = nullptr;
  void* after_draw_user_ = nullptr;
  UserCallback frame_callback_ = nullptr;
  void* frame_user_ = nullptr;
  UserCallback arcball_callback_ = nullptr;
  void* arcball_user_ = nullptr;
  // Deleted in frame.cpp, where the background type is known.
  struct BackgroundDeleter {
    void operator()(CBackgroundImage* image) const;
  };
  std::unique_ptr<CBackgroundImage, BackgroundDeleter> pending_background_;
  std::unique_ptr<CBackgroundImage, BackgroundDeleter> scene_background_;
  bool scene_background_enabled_ = true;
  int64_t background_generation_ = 0;
  int16_t buttons_held_ = 0;
  int16_t last_x_ = 0;
  int16_t last_y_ = 0;
  bool restart_meter_ = true;
  int32_t frames_counted_ = 0;
  int32_t frames_last_second_ = 0;
  float meter_start_ = 0.0f;
  CMultimediaClock frame_clock_;
  CMultimediaClock hover_clock_;
  CMultimediaClock idle_clock_;
  ArcballBinding default_binding_;
  ArcballBinding action_binding_;
  const ArcballBinding* binding_ = &default_binding_;
  bool arcball_moved_ = false;
  float scene_radius_ = 0.0f;

  std::unique_ptr<CWorldLoader> world_loader_;
  std::unique_ptr<CExpressionBindingList> expressions_;
  std::unique_ptr<CEmbeddedFileList> embedded_files_;
  std::unique_ptr<CJavaClassList> java_classes_;
  std::unique_ptr<CLoadTracker> load_tracker_;
  std::unique_ptr<CTooltipList> tooltips_;

  // What the index of properties by id was made from: it is current while all are equal.
  struct PropertyIndexState {
    const CPropertyObject* root = nullptr;
    uint64_t tree = 0;
    uint64_t property_ids = 0;
    uint64_t set_members = 0;
    const CObjectList* events = nullptr;
    uint64_t events_changes = 0;
    const CObjectList* sounds = nullptr;
    uint64_t sounds_changes = 0;
    const CObjectList* files = nullptr;
    uint64_t files_changes = 0;
    bool operator==(const PropertyIndexState&) const = default;
  };
  PropertyIndexState GetPropertyIndexState() const;
  void MakePropertyIndex();
  mutable std::mutex property_index_mutex_;
  std::optional<PropertyIndexState> property_index_state_;
  std::unordered_map<int32_t, CProperty*> property_index_;
  uint64_t property_index_visited_ = 0;
};

// One frame of the engine (see frame.cpp); true when a view was drawn and presented.
bool EngineUpdate(CEngine* engine, bool draw, bool force_redraw, bool advance);

}  // namespace plenar
