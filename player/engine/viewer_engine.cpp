/*
 * Passes the engine's callbacks on to the viewer given at construction, and switches a pair of
 * stereo glasses through a driver library found by name. Most callbacks return quietly when there
 * is no viewer, so an engine can run without one. The glasses half is separate from the engine
 * class: free functions share one process-wide record, and each takes its mutex before touching
 * it. A switch request may load the driver first, then calls the entries that were found and
 * records the new state.
 */
#include "player/engine/viewer_engine.h"

#include <memory>
#include <mutex>

#include "platform/base/library.h"
#include "platform/base/os_platform.h"
#include "platform/base/temp_file.h"
#include "platform/window/window_system.h"
#include "player/engine/java_class_list.h"
#include "player/engine/render_view.h"
#include "player/render/image_set.h"

namespace plenar {

CViewerEngine::CViewerEngine(CEngineViewer* viewer) : viewer_(viewer) {
  SetTempPath(platform::base::TempDirectory().c_str());
  // Comes last because the viewer gets this engine while it is still being constructed; by now
  // viewer_ and the temporary path are set.
  if (viewer_) viewer_->RegisterEmbeddedClasses(this);
}

CViewerEngine::~CViewerEngine() {
  if (CJavaClassList* classes = GetJavaClasses()) classes->DeleteAll();
}

void CViewerEngine::ReportScriptEvent(CEvent* event, CEventManager*, const char* first,
                                      const char* second, const char* third) {
  if (!viewer_) return;
  if (third) {
    viewer_->ReportJavaEvent(first, second, third);
  } else {
    viewer_->ReportJavaEventRecord(first, second, event);
  }
}

bool CViewerEngine::GetViewRect(CRenderView* view, CViewRect* out) {
  if (!view || !out || view->GetWindow() == 0) return false;
  // Size and place in one read: the page moves and resizes the window on its own thread,
  // and corners read apart would make a size it never had.
  platform::window::Rect rect;
  if (!platform::window::GetWindowRect(view->GetWindow(), &rect)) return false;
  *out = {rect.left, rect.top, rect.right, rect.bottom};
  return true;
}

void CViewerEngine::OnLoadComplete() {
  if (viewer_) viewer_->OnLoadComplete();
}

void CViewerEngine::OnSceneReset() {
  if (!viewer_) return;
  if (CImageSetList* sets = GetSpriteList()) {
    // The image sets go out before the reset itself, so the viewer has been handed every one of
    // them by the time OnSceneReset arrives.
    for (CImageSet* set = sets->First(); set; set = static_cast<CImageSet*>(set->GetNext())) {
      viewer_->OnImageSet(set);
    }
  }
  viewer_->OnSceneReset();
}

void CViewerEngine::SetMousePointer(CImageSet* image_set) {
  if (viewer_) viewer_->SetMousePointer(image_set);
}

void CViewerEngine::SendMessageToHost(const char* text) {
  if (viewer_) viewer_->SendMessageToHost(text);
}

void CViewerEngine::LockViewer() {
  if (viewer_) viewer_->LockPlayer();
}

void CViewerEngine::UnlockViewer() {
  if (viewer_) viewer_->UnlockPlayer();
}

bool CViewerEngine::RequestDownload(const char* url, const char*) {
  // The null test keeps the promise of CEngineViewer that DownloadUrl never gets a null URL. The
  // second argument is not used.
  if (url && viewer_) viewer_->DownloadUrl(url);
  return true;
}

bool CViewerEngine::BeginMouseCapture() { return viewer_ && viewer_->BeginMouseCapture(); }

bool CViewerEngine::EndMouseCapture() {
  if (viewer_) viewer_->EndMouseCapture();
  return true;
}

namespace {

// The driver's entries take nothing; the check answers a 16-bit value.
using DriverCheck = uint16_t();
using DriverCall = void();
constexpr uint16_t kDriverPresent = 0x3344;

// The mutex guards all the other fields. The four entries point into the loaded driver library, so
// they may be called only while driver is held.
struct Glasses {
  std::mutex mutex;
  std::string driver_name = "3dmaxt32.dll";
  std::unique_ptr<platform::base::Library> driver;
  bool on = false;
  DriverCall* screen_off = nullptr;
  DriverCall* screen_on = nullptr;
  DriverCall* glasses_off = nullptr;
  DriverCall* glasses_on = nullptr;
};

Glasses& GetGlasses() {
  static Glasses glasses;
  return glasses;
}

// The caller must hold g.mutex; it is not recursive, so this function cannot take it itself.
void LoadDriverLocked(Glasses& g) {
  g.driver = platform::base::Library::Open(g.driver_name);
  if (!g.driver) return;
  DriverCheck* check = g.driver->GetFunction<DriverCheck>("MaxCheck3DDriver32");
  const bool present = check && check() == kDriverPresent;
  // A library without the check entry leaves the recorded state alone, while one that answers
  // wrongly sets it to off. Both are then unloaded.
  if (check) g.on = present;
  if (!present) {
    g.driver.reset();
    return;
  }
  g.screen_off = g.driver->GetFunction<DriverCall>("Max3DScreenOff32");
  g.screen_on = g.driver->GetFunction<DriverCall>("Max3DScreenOn32");
  g.glasses_off = g.driver->GetFunction<DriverCall>("Max3DGlassesOff32");
  g.glasses_on = g.driver->GetFunction<DriverCall>("Max3DGlassesOn32");
}

}  // namespace

void LoadStereoDriver() {
  Glasses& g = GetGlasses();
  std::lock_guard lock(g.mutex);
  LoadDriverLocked(g);
}

void SetStereoGlasses(bool on) {
  Glasses& g = GetGlasses();
  std::lock_guard lock(g.mutex);
  // Compared before any load, because a successful load sets the state to on: a first request for
  // "on" still reaches the driver's entries below.
  if (on == g.on) return;
  if (!g.driver) {
    if (platform::base::GetOsPlatform() == platform::base::kOsPlatformWindows9x) {
      LoadDriverLocked(g);
    }
    // A failed load is not remembered, so the next change of state tries again.
    if (!g.driver) {
      g.on = on;
      return;
    }
  }
  // A driver missing an entry is called for the entries it has.
  DriverCall* first = on ? g.screen_on : g.screen_off;
  DriverCall* second = on ? g.glasses_on : g.glasses_off;
  if (first) first();
  if (second) second();
  g.on = on;
}

bool GetStereoGlasses() {
  Glasses& g = GetGlasses();
  std::lock_guard lock(g.mutex);
  return g.on;
}

void SetStereoDriverName(const std::string& name) {
  Glasses& g = GetGlasses();
  std::lock_guard lock(g.mutex);
  // A driver already loaded stays in use; the name counts at the next load.
  g.driver_name = name;
}

void ResetStereoGlasses() {
  Glasses& g = GetGlasses();
  std::lock_guard lock(g.mutex);
  // Unloads the driver without calling its off entries. The driver name is kept.
  g.driver.reset();
  g.on = false;
  g.screen_off = g.screen_on = g.glasses_off = g.glasses_on = nullptr;
}

}  // namespace plenar
