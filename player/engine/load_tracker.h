// Follows one object load while it arrives: the mesh nodes read so far, the clones that
// wait for their source, and two flags for the frame update (the interactivity was read,
// the load has finished). The mesh reader runs on the loader thread and the frame update
// on the engine thread, so every operation takes the tracker's own lock; the player lock,
// when held, is always taken first.
#pragma once

#include <vector>

#include "player/format/critical_section.h"

namespace plenar {

class CChunkObject;
class CMeshNode;

class CLoadTracker {
 public:
  CLoadTracker() = default;
  CLoadTracker(const CLoadTracker&) = delete;
  CLoadTracker& operator=(const CLoadTracker&) = delete;

  void SetLoadFinished();
  bool IsLoadFinished() const;
  void SetInteractivityRead();
  // Reads and clears the flag.
  bool TakeInteractivityRead();
  void AddPendingClone(CMeshNode* node);
  // The node is being destroyed: it is no longer pending.
  void Forget(const CMeshNode* node);
  // Repeatedly resolves the first pending clone whose source (found from first, the
  // first scene node of the object group) is ready, until none qualifies. Returns how
  // many were resolved; the caller broadcasts the change when any was. One walk of the
  // tree indexes the mesh nodes by link id, and a clone is tried only once its source
  // is ready, so chains of clones cost O(tree + clones log clones).
  int ResolvePendingClones(CChunkObject* first);
  size_t GetPendingCount() const;
  // The tree nodes visited and clones tried by the last ResolvePendingClones: the work it
  // did, for tests that bound it.
  size_t GetLastResolveWork() const;

 private:
  mutable CCriticalSection lock_;
  bool load_finished_ = false;
  bool interactivity_read_ = false;
  std::vector<CMeshNode*> pending_;
  size_t last_resolve_work_ = 0;
};

}  // namespace plenar
