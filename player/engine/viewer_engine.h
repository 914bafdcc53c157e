// The engine a player makes for itself: it answers the engine's host callbacks by calling
// its viewer (the player), which posts to the control's window, takes the player lock or
// calls into the script side. Also the process-wide binding of the stereo shutter-glasses
// driver, a library loaded by name on first use and switched with the control's stereo
// property.
#pragma once

#include <cstdint>
#include <string>

#include "player/engine/engine.h"

namespace plenar {

class CEvent;
class CImageSet;

// What the viewer-bound engine needs of its player.
class CEngineViewer {
 public:
  virtual ~CEngineViewer() = default;
  // A script event with three texts, and one that carries the event record instead.
  virtual void ReportJavaEvent(const char* first, const char* second, const char* third) = 0;
  virtual void ReportJavaEventRecord(const char* first, const char* second, CEvent* record) = 0;
  virtual void OnLoadComplete() = 0;
  // Once per image set of the engine on a scene reset, in list order, then OnSceneReset.
  virtual void OnImageSet(CImageSet* image_set) = 0;
  virtual void OnSceneReset() = 0;
  // The object's pointer image, or null for the standard cursors.
  virtual void SetMousePointer(CImageSet* image_set) = 0;
  virtual void SendMessageToHost(const char* text) = 0;
  virtual void LockPlayer() = 0;
  virtual void UnlockPlayer() = 0;
  // A URL the script wants downloaded (never null).
  virtual void DownloadUrl(const char* url) = 0;
  virtual bool BeginMouseCapture() = 0;
  virtual void EndMouseCapture() = 0;
  // Adds the script classes the player embeds to the engine's class list.
  virtual void RegisterEmbeddedClasses(CEngine* engine) = 0;
};

class CViewerEngine : public CEngine {
 public:
  // Stores the viewer, takes the system's temporary directory as the temporary path and
  // lets the viewer register its embedded classes.
  explicit CViewerEngine(CEngineViewer* viewer);
  // Empties the class list before the engine goes.
  ~CViewerEngine() override;

  CEngineViewer* GetViewer() const { return viewer_; }

  // With the third text: ReportJavaEvent; without: ReportJavaEventRecord with the event.
  void ReportScriptEvent(CEvent* event, CEventManager* manager, const char* first,
                         const char* second, const char* third) override;
  // The window's client area in screen coordinates; false for a view without a window or
  // when the window system cannot answer.
  bool GetViewRect(CRenderView* view, CViewRect* out) override;
  void OnLoadComplete() override;
  void OnSceneReset() override;
  void SetMousePointer(CImageSet* image_set) override;
  // The player sets its cursor from its own pick.
  void ShowClickableCursor(bool) override {}
  void SendMessageToHost(const char* text) override;
  void LockViewer() override;
  void UnlockViewer() override;
  // Hands a non-null URL to the viewer; true in any case.
  bool RequestDownload(const char* url, const char* target) override;
  bool BeginMouseCapture() override;
  bool EndMouseCapture() override;

 private:
  CEngineViewer* viewer_;
};

// Switches the glasses. The driver is tried only on a Windows 9x platform (GetOsPlatform 1);
// without it the state is only recorded. A request for the state already recorded does
// nothing.
void SetStereoGlasses(bool on);
bool GetStereoGlasses();
// Loads the driver and keeps it when its check answers 0x3344 (the state then becomes
// "on"); otherwise frees it again.
void LoadStereoDriver();
// The driver library's name ("3dmaxt32.dll" at start; tests give a path of their own).
void SetStereoDriverName(const std::string& name);
// Forgets the driver and the state (for tests).
void ResetStereoGlasses();

}  // namespace plenar
