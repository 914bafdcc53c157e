// The player as the control holds it: the windowed player with its host notices posted to
// the control's window, and its Java side: the main object (made on first need), the
// start and stop of the page's start-up class, engine events delivered to Java on the
// engine thread without the player's lock, and the classes the player carries itself.
//
// Java failures are posted once per process as 2136 with the dialog to show: 210, 218,
// 222 for a binding too old, missing an entry point or not found; 219, 220, 221 for a
// start without class loader, without main instance, or failing later.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/java/java_vm.h"
#include "platform/window/messages.h"
#include "player/host/java_handles.h"
#include "player/host/window_viewer.h"

namespace plenar {

class CJavaMainObject;

inline constexpr int32_t kJavaDialogTooOld = 210;
inline constexpr int32_t kJavaDialogEntryMissing = 218;
inline constexpr int32_t kJavaDialogNoClassLoader = 219;
inline constexpr int32_t kJavaDialogNotConstructed = 220;
inline constexpr int32_t kJavaDialogStartFailed = 221;
inline constexpr int32_t kJavaDialogNotFound = 222;

// Where a player's Java may run. A browser's own players never run it: the first time one
// would, it asks its control (kMsgJavaElsewhere) to play the object in an engine server
// instead and posts nothing more; or, where no server could start, it plays without Java.
enum class JavaPlace { kHere, kEngineServer, kNowhere };

// The status a player without Java shows when the system could not confine a server for
// it, followed by what the system lacks and ")".
inline constexpr char kJavaRefusedStatus[] = "Korvex Java refused: this system cannot confine it (";

// Posted once by a player whose object needs Java that may not run in its process.
inline constexpr uint32_t kMsgJavaElsewhere = platform::window::kWmUser + 1130;  // 2154

class CJavaViewer : public CWindowViewer {
 public:
  // Makes the engine; IsValid tells whether that worked.
  explicit CJavaViewer(CFrameTimer* timer = nullptr, CWindowHookRegistry* hooks = nullptr);
  ~CJavaViewer() override;
  bool IsValid() const { return engine_ != nullptr; }

  // The loader (aborted) and the engine thread (quit) go; then the main object goes back
  // to the binding (the last one unbinds it).
  virtual void ReleaseJava();

  // The handle Java holds for this player (0: none could be given; no Java then).
  int32_t GetPlayerHandle() const { return player_handle_; }
  // The handles of the engine objects this player gave Java.
  CJavaHandleTable& GetHandles() { return handles_; }

  // Makes the loader this player's class loader when it has none yet; true when the loader
  // is (now) the player's.
  bool ClaimJavaLoader(platform::java::JEnv* env, platform::java::JObject loader);
  // The classes whose natives were registered for this player (its loader's library
  // classes). A native acts on this player only when called through one of them.
  void AddNativeClass(platform::java::JEnv* env, platform::java::JClass type);
  bool IsNativeClass(platform::java::JEnv* env, platform::java::JClass type);

  // Java's hold on drawing: while the count is above 0 the engine thread draws no frame.
  // A release never takes it below 0; a stop of the Java side clears it, so a Java thread
  // that ends between the two cannot freeze the player.
  void HoldBlitting() { ++blit_hold_; }
  void ReleaseBlitting();
  bool IsBlitHeld() override { return blit_hold_.load() > 0; }

  // The main object, made on first need; null when Java is unusable (the failure posted
  // once per process) or may not run here (the player's place says what then happens).
  CJavaMainObject* GetJavaMain();
  void SetJavaPlace(JavaPlace place) { java_place_ = place; }
  JavaPlace GetJavaPlace() const { return java_place_; }

  // --- Notices, posted to the window --------------------------------------------------------

  void SetStandardCursor(int kind) override;
  void SetCustomCursor(int32_t id) override;
  void ShowDocument(const char* url, const char* target) override;
  void OpenObjectUrl(const char* url) override;
  void ShowDocumentTop(const char* url) override;
  void DownloadUrl(const char* url) override;
  void PostStartRequest() override;
  void NotifyLoadFinished() override;
  void NotifyLoadAborted() override;
  void NotifyLoadFailed() override;
  void SendMessageToHost(const char* text) override;
  void NotifySceneLoaded() override;
  void ShowStatusText(const char* text) override;
  void ShowUpgradePage() override;
  void RequestReload() override;
  void ShowContextMenu() override;

  // --- The script side ----------------------------------------------------------------------

  // Puts the player in the live set and starts the class; on failure takes it out again.
  bool StartJava(const char* class_name) override;
  // Ends the Java instance; final also withdraws the player handle.
  void StopJava(bool final) override;
  // Called by the engine under the player's lock; the outermost report on a thread leaves
  // the lock around Java so that the natives Java calls can take it.
  void ReportJavaEvent(const char* first, const char* second, const char* third) override;
  void ReportJavaEventRecord(const char* first, const char* second, CEvent* record) override;
  void RegisterEmbeddedClasses(CEngine* engine) override;

 private:
  void ReportJavaEventWith(const char* first, const char* second, CEvent* record,
                           const char* third);

  const int32_t player_handle_;
  CJavaHandleTable handles_;
  std::atomic<int32_t> blit_hold_{0};
  platform::java::GlobalRef java_loader_;
  std::vector<platform::java::GlobalRef> native_classes_;
  CJavaMainObject* java_main_ = nullptr;
  std::atomic<JavaPlace> java_place_{JavaPlace::kHere};
  // The control was told once where the Java goes (elsewhere), or why it does not run.
  std::atomic<bool> java_place_told_{false};
  // Guards java_main_: the engine thread and the control's thread both make it on demand.
  CCriticalSection java_main_lock_;
};

}  // namespace plenar
