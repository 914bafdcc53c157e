// Holds an engine's viewer lock (the host's player lock) for a scope.
#pragma once

#include "player/engine/engine.h"

namespace plenar {

class CViewerLockScope {
 public:
  explicit CViewerLockScope(CEngine* engine) : engine_(engine) { engine_->LockViewer(); }
  ~CViewerLockScope() { engine_->UnlockViewer(); }
  CViewerLockScope(const CViewerLockScope&) = delete;
  CViewerLockScope& operator=(const CViewerLockScope&) = delete;

 private:
  CEngine* engine_;
};

}  // namespace plenar
