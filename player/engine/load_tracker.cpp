#include "player/engine/load_tracker.h"

#include "player/scene/scene_nodes.h"

namespace plenar {

void CLoadTracker::SetLoadFinished() {
  CCriticalSectionLock lock(lock_);
  load_finished_ = true;
}

bool CLoadTracker::IsLoadFinished() const {
  CCriticalSectionLock lock(lock_);
  return load_finished_;
}

void CLoadTracker::SetInteractivityRead() {
  CCriticalSectionLock lock(lock_);
  interactivity_read_ = true;
}

bool CLoadTracker::TakeInteractivityRead() {
  CCriticalSectionLock lock(lock_);
  const bool was = interactivity_read_;
  interactivity_read_ = false;
  return was;
}

void CLoadTracker::AddMesh(CMeshNode* node) {
  CCriticalSectionLock lock(lock_);
  meshes_.push_back(node);
}

void CLoadTracker::AddPendingClone(CMeshNode* node) {
  CCriticalSectionLock lock(lock_);
  pending_.push_back(node);
}

int CLoadTracker::ResolvePendingClones(CChunkObject* first) {
  CCriticalSectionLock lock(lock_);
  int resolved = 0;
  for (bool progress = true; progress;) {
    progress = false;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if ((*it)->ResolveClone(first)) {
        pending_.erase(it);
        ++resolved;
        progress = true;
        break;
      }
    }
  }
  return resolved;
}

size_t CLoadTracker::GetPendingCount() const {
  CCriticalSectionLock lock(lock_);
  return pending_.size();
}

}  // namespace plenar
