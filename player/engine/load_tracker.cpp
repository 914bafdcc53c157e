/*
 * Keeps a list of clone mesh nodes that still lack their source's data, and fills them in when
 * asked, given a scene tree to search. Nodes enter the list as they are added and leave it by
 * being resolved or forgotten; the list does not own them. A clone that cannot be resolved yet
 * stays listed for a later call.
 */
#include "player/engine/load_tracker.h"

#include <functional>
#include <queue>
#include <unordered_map>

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
  // Test and clear share one lock, so a set from another thread is either returned now or kept for
  // the next call.
  CCriticalSectionLock lock(lock_);
  const bool was = interactivity_read_;
  interactivity_read_ = false;
  return was;
}

void CLoadTracker::Forget(const CMeshNode* node) {
  CCriticalSectionLock lock(lock_);
  // Drops every entry for the node; one that was never listed is no error.
  std::erase(pending_, node);
}

void CLoadTracker::AddPendingClone(CMeshNode* node) {
  CCriticalSectionLock lock(lock_);
  pending_.push_back(node);
}

int CLoadTracker::ResolvePendingClones(CChunkObject* first) {
  CCriticalSectionLock lock(lock_);
  last_resolve_work_ = 0;
  if (pending_.empty()) return 0;
  // The first mesh node of each link id in tree order: the source a clone names.
  std::unordered_map<int32_t, CMeshNode*> by_link_id;
  for (CChunkObject* o = first; o; o = o->NextInTree(first)) {
    ++last_resolve_work_;
    if (!o->IsKindOf(kTagMeshNode)) continue;
    // try_emplace keeps the earlier node when a link id repeats.
    if (auto* node = dynamic_cast<CMeshNode*>(o)) by_link_id.try_emplace(node->GetLinkId(), node);
  }
  auto source_of = [&](const CMeshNode* clone) -> CMeshNode* {
    const auto it = by_link_id.find(clone->GetCloneSource());
    return it == by_link_id.end() ? nullptr : it->second;
  };
  // Clones whose source is ready, tried in pending order (as a scan from the front would
  // find them); the others wait on their source and become ready when it is resolved.
  std::priority_queue<size_t, std::vector<size_t>, std::greater<>> ready;
  std::unordered_map<const CMeshNode*, std::vector<size_t>> waiting;
  for (size_t i = 0; i < pending_.size(); ++i) {
    const CMeshNode* source = source_of(pending_[i]);
    // A missing source or a self-reference joins neither container, so the clone stays pending.
    if (!source || source == pending_[i]) continue;
    if (source->GetCloneSource() == -1) {
      ready.push(i);
    } else {
      // Two clones naming each other both land here and are never woken.
      waiting[source].push_back(i);
    }
  }
  std::vector<bool> done(pending_.size(), false);
  int resolved = 0;
  while (!ready.empty()) {
    const size_t i = ready.top();
    ready.pop();
    ++last_resolve_work_;
    if (!pending_[i]->ResolveCloneFrom(source_of(pending_[i]))) continue;
    done[i] = true;
    ++resolved;
    // With pending 0 naming 1, 1 naming 2 and 2 naming a finished mesh, only 2 starts ready;
    // resolving it pushes 1, which then pushes 0.
    if (const auto it = waiting.find(pending_[i]); it != waiting.end()) {
      for (const size_t j : it->second) ready.push(j);
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < pending_.size(); ++i) {
    // Compacts in place, keeping the order that sets the next call's priorities.
    if (!done[i]) pending_[kept++] = pending_[i];
  }
  pending_.resize(kept);
  return resolved;
}

size_t CLoadTracker::GetLastResolveWork() const {
  CCriticalSectionLock lock(lock_);
  return last_resolve_work_;
}

size_t CLoadTracker::GetPendingCount() const {
  CCriticalSectionLock lock(lock_);
  return pending_.size();
}

}  // namespace plenar
