/*
 * Connects a windowed player to its Java main object and turns player notices into messages for
 * the host window. The main object is made on demand by GetJavaMain, which StartJava and the event
 * reports both go through, and java_main_lock_ guards its pointer together with the class loader
 * and the native classes. StartJava puts the player in the live set before Java code runs; a
 * failed start, a final stop or ReleaseJava takes it out. Events arrive under the player's lock,
 * which the outermost report gives up while Java runs.
 */
#include "player/host/java_viewer.h"

#include "player/host/embedded_classes.h"
#include "player/host/engine_server_process.h"
#include "player/host/java_vm.h"
#include "player/host/live_viewer_set.h"
#include "player/host/settings.h"

namespace plenar {
namespace {

// How deep the calling thread is in event reports: only the outermost leaves the player's
// lock, which the thread then holds exactly once.
thread_local int t_report_depth = 0;

// A level without a dialog of its own gives 0, on which GetJavaMain posts nothing.
int32_t DialogForLevel(int32_t level) {
  switch (level) {
    case kJavaStatusTooOld:
      return kJavaDialogTooOld;
    case kJavaStatusEntryMissing:
      return kJavaDialogEntryMissing;
    case kJavaStatusNotFound:
      return kJavaDialogNotFound;
    default:
      return 0;
  }
}

// Unlike DialogForLevel this has no 0 result: a status that is neither of the two named ones falls
// to the general start failure, so a failed start has a dialog to post.
int32_t DialogForStart(int32_t status) {
  switch (status) {
    case kJavaStartNoClassLoader:
      return kJavaDialogNoClassLoader;
    case kJavaStartNotConstructed:
      return kJavaDialogNotConstructed;
    default:
      return kJavaDialogStartFailed;
  }
}

}  // namespace

CJavaViewer::CJavaViewer(CFrameTimer* timer, CWindowHookRegistry* hooks)
    : CWindowViewer(timer, hooks), player_handle_(NewPlayerHandle()) {
  CreateEngine();
}

// The virtual call resolves to this class's ReleaseJava here, because any derived part is already
// destroyed.
CJavaViewer::~CJavaViewer() {
  ReleaseJava();
  // The engine calls back into the player while it goes, so it goes while the player is
  // still whole.
  engine_.reset();
}

// The loader and the engine thread stop first, since the engine thread can ask for the main
// object. The pointer is taken out under the lock and released outside it, so ReleaseObject does
// not run with java_main_lock_ held. The destructor calls this again after an explicit release;
// the pointer is null by then.
void CJavaViewer::ReleaseJava() {
  DeleteLoader();
  StopEngineThread();
  CLiveViewerSet::Get().Remove(this);
  CJavaMainObject* main = nullptr;
  {
    CCriticalSectionLock lock(java_main_lock_);
    main = java_main_;
    java_main_ = nullptr;
  }
  CMicrosoftVM::Get().ReleaseObject(main);
  CCriticalSectionLock lock(java_main_lock_);
  java_loader_.Reset();
}

CJavaMainObject* CJavaViewer::GetJavaMain() {
  switch (java_place_.load()) {
    case JavaPlace::kHere:
      break;
    case JavaPlace::kEngineServer:
      // exchange returns the old value, so of several threads arriving together just one posts.
      // The request must go out before StopPosting, which ends the player's posts.
      if (!java_place_told_.exchange(true)) {
        PostHostMessage(kMsgJavaElsewhere, static_cast<uint32_t>(player_handle_), 0);
        StopPosting();
      }
      return nullptr;
    case JavaPlace::kNowhere:
      // Where the system cannot confine a server, the page learns why its Java does not run.
      if (!java_place_told_.exchange(true)) {
        // The flag is already set by now, so an empty reason shows nothing and is not asked for
        // again.
        if (const std::string why = EngineServerRefusal(); !why.empty())
          ShowStatusText((std::string(kJavaRefusedStatus) + why + ")").c_str());
      }
      return nullptr;
  }
  // Held through the creation as well as the check, so that two threads asking at once cannot each
  // make a main object.
  CCriticalSectionLock lock(java_main_lock_);
  if (java_main_) return java_main_;
  CMicrosoftVM& vm = CMicrosoftVM::Get();
  // A player without a handle skips the creation and ends in the failure path below.
  if (player_handle_ != 0) java_main_ = vm.CreateMainObject(player_handle_, kJavaMainClass);
  if (java_main_) {
    if (!vm.MarkFailureReported(false)) WriteSetting(kSettingJavaFailed, 0);
    return java_main_;
  }
  // java_main_ stays null after a failure, so the next call tries again. The mark belongs to the
  // process, not the player: it limits the dialog and not the attempts.
  if (!vm.MarkFailureReported(true)) {
    const int32_t dialog = DialogForLevel(vm.GetStatusLevel());
    if (dialog != 0) PostHostMessage(kMsgJavaFailure, static_cast<uint64_t>(dialog), 0);
  }
  return nullptr;
}

bool CJavaViewer::StartJava(const char* class_name) {
  CJavaMainObject* main = GetJavaMain();
  if (!main) return false;
  // The natives refuse a player outside the live set, so it goes in before the class starts and
  // may call them. The early return above comes before this and has nothing to undo.
  CLiveViewerSet::Get().Add(this);
  if (main->JavaObjectStart(class_name)) return true;
  CLiveViewerSet::Get().Remove(this);
  if (!CMicrosoftVM::Get().MarkFailureReported(true)) {
    PostHostMessage(kMsgJavaFailure,
                    static_cast<uint64_t>(DialogForStart(main->GetFailureStatus())), 0);
  }
  return false;
}

// The first loader to arrive wins; a later, different one gets false and changes nothing.
// IsSameObject is needed because two JNI references to one object can have different values.
bool CJavaViewer::ClaimJavaLoader(platform::java::JEnv* env, platform::java::JObject loader) {
  CCriticalSectionLock lock(java_main_lock_);
  if (!java_loader_) java_loader_ = platform::java::GlobalRef(env, loader);
  return platform::java::IsSameObject(env, java_loader_.get(), loader);
}

void CJavaViewer::AddNativeClass(platform::java::JEnv* env, platform::java::JClass type) {
  CCriticalSectionLock lock(java_main_lock_);
  native_classes_.emplace_back(env, type);
}

bool CJavaViewer::IsNativeClass(platform::java::JEnv* env, platform::java::JClass type) {
  if (!type) return false;
  CCriticalSectionLock lock(java_main_lock_);
  for (const platform::java::GlobalRef& own : native_classes_)
    if (platform::java::IsSameObject(env, own.get(), type)) return true;
  return false;
}

// A failed exchange reloads held and the loop tests it again. With a count of 1 and two releases
// at once, one swaps 1 for 0 and the other reads 0 and stops, where a plain decrement would reach
// -1.
void CJavaViewer::ReleaseBlitting() {
  int32_t held = blit_hold_.load();
  while (held > 0 && !blit_hold_.compare_exchange_weak(held, held - 1)) {
  }
}

void CJavaViewer::StopJava(bool final) {
  blit_hold_ = 0;
  CJavaMainObject* main = nullptr;
  {
    CCriticalSectionLock lock(java_main_lock_);
    main = java_main_;
  }
  // Destroy runs outside the lock because ClaimJavaLoader and IsNativeClass take it on behalf of
  // Java threads. The loader and classes are cleared only afterwards, so natives called during the
  // stop are still recognised. java_main_ keeps its value, and a later start uses the same main
  // object.
  if (main) main->Destroy(final);
  {
    // The next instance brings its own class loader and classes.
    CCriticalSectionLock lock(java_main_lock_);
    java_loader_.Reset();
    native_classes_.clear();
  }
  if (final) CLiveViewerSet::Get().Remove(this);
}

void CJavaViewer::ReportJavaEvent(const char* first, const char* second, const char* third) {
  ReportJavaEventWith(first, second, nullptr, third);
}

void CJavaViewer::ReportJavaEventRecord(const char* first, const char* second, CEvent* record) {
  ReportJavaEventWith(first, second, record, nullptr);
}

// The caller holds the player's lock. An outer report raises the depth from 0 to 1 and leaves the
// lock; one nested in it goes from 1 to 2 and leaves the lock alone, because the thread no longer
// holds it. Nothing may return between Leave and Enter, or the caller would go on without the lock
// it expects to hold.
void CJavaViewer::ReportJavaEventWith(const char* first, const char* second, CEvent* record,
                                      const char* third) {
  const bool outermost = t_report_depth == 0;
  ++t_report_depth;
  if (outermost) player_lock_.Leave();
  if (CJavaMainObject* main = GetJavaMain()) {
    if (record)
      main->EventFromRecord(first, second, record, third);
    else
      main->Event(first, second, third);
  }
  if (outermost) player_lock_.Enter();
  --t_report_depth;
}

void CJavaViewer::RegisterEmbeddedClasses(CEngine* engine) { RegisterEmbeddedClassRows(engine); }

void CJavaViewer::SetStandardCursor(int kind) {
  PostHostMessage(kMsgStandardCursor, mouse_moved_, kind);
}

void CJavaViewer::SetCustomCursor(int32_t id) {
  PostHostMessage(kMsgImageCursor, mouse_moved_, id);
}

void CJavaViewer::ShowDocument(const char* url, const char* target) {
  PostHostMessageWithTexts(kMsgShowDocument, url, target);
}

void CJavaViewer::OpenObjectUrl(const char* url) {
  PostHostMessageWithText(kMsgOpenObject, 0, url);
}

void CJavaViewer::ShowDocumentTop(const char* url) {
  PostHostMessageWithTexts(kMsgShowDocument, url, "_top");
}

void CJavaViewer::DownloadUrl(const char* url) { PostHostMessageWithText(kMsgDownload, 0, url); }

void CJavaViewer::PostStartRequest() { PostRequest(kRequestStart); }

void CJavaViewer::NotifyLoadFinished() { PostHostMessage(kMsgLoadFinished, 0, 0); }

void CJavaViewer::NotifyLoadAborted() { PostHostMessage(kMsgLoadAborted, 0, 0); }

// Shares its message with NotifyLoadAborted; only the first parameter tells the host that the
// player stays.
void CJavaViewer::NotifyLoadFailed() {
  PostHostMessage(kMsgLoadAborted, kLoadAbortedPlayerStays, 0);
}

void CJavaViewer::SendMessageToHost(const char* text) {
  PostHostMessageWithText(kMsgSendMessage, 0, text);
}

void CJavaViewer::NotifySceneLoaded() { PostHostMessage(kMsgSceneLoaded, 0, 0); }

void CJavaViewer::ShowStatusText(const char* text) {
  PostHostMessageWithText(kMsgStatusText, 0, text);
}

void CJavaViewer::ShowUpgradePage() { PostHostMessage(kMsgUpgradePage, 0, 0); }

void CJavaViewer::RequestReload() { PostHostMessage(kMsgReload, 0, 0); }

void CJavaViewer::ShowContextMenu() { PostHostMessage(kMsgBuiltInNavigation, 0, 0); }

}  // namespace plenar
