// An engine without a host, for tests and tools: views have a set size at the origin,
// the viewer lock is a re-entrant lock of its own, downloads are refused, mouse capture
// is granted, and every other required callback is recorded.
#pragma once

#include <string>
#include <vector>

#include "player/engine/engine.h"
#include "player/format/critical_section.h"

namespace plenar {

class CHeadlessEngine : public CEngine {
 public:
  CHeadlessEngine() = default;
  // Stop the world while this engine's lock still exists.
  ~CHeadlessEngine() override;

  void SetViewSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }

  bool GetViewRect(CRenderView* view, CViewRect* out) override;
  void OnLoadComplete() override { Record("load complete"); }
  void SetMousePointer(CImageSet* image_set) override;
  void ShowClickableCursor(bool clickable) override;
  void SendMessageToHost(const char* text) override;
  void LockViewer() override { lock_.Enter(); }
  void UnlockViewer() override { lock_.Leave(); }
  bool RequestDownload(const char* url, const char* target) override;
  bool BeginMouseCapture() override;
  bool EndMouseCapture() override;

  // The recorded callbacks, one line each, in order.
  std::vector<std::string> GetCalls() const;

 private:
  void Record(std::string call);

  int32_t width_ = 320;
  int32_t height_ = 240;
  CCriticalSection lock_;
  mutable CCriticalSection calls_lock_;
  std::vector<std::string> calls_;
};

}  // namespace plenar
