// The player as the control holds it: the windowed player with its host notices posted to
// the control's window. The script side is not present in this build: starting it answers
// false, its event reports and stops do nothing, and no classes are embedded.
#pragma once

#include <cstdint>

#include "player/host/window_viewer.h"

namespace plenar {

class CJavaViewer : public CWindowViewer {
 public:
  // Makes the engine; IsValid tells whether that worked.
  explicit CJavaViewer(CFrameTimer* timer = nullptr, CWindowHookRegistry* hooks = nullptr);
  ~CJavaViewer() override;
  bool IsValid() const { return engine_ != nullptr; }

  // The loader (aborted) and the engine thread (quit) go; then the script side.
  void ReleaseJava();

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
  void SendMessageToHost(const char* text) override;
  void NotifySceneLoaded() override;
  void ShowStatusText(const char* text) override;
  void ShowUpgradePage() override;
  void RequestReload() override;
  void ShowContextMenu() override;

  // --- The script side ----------------------------------------------------------------------

  bool StartJava(const char* class_name) override;
  void StopJava(bool final) override {}
  void ReportJavaEvent(const char* first, const char* second, const char* third) override {}
  void ReportJavaEventRecord(const char* first, const char* second, CEvent* record) override {}
  void RegisterEmbeddedClasses(CEngine* engine) override {}
};

}  // namespace plenar
