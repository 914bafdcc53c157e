// The engine's side of worlds and interactivity: the load tracker's polling, Java classes,
// and qualified names.
#include <string>

#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/expression.h"
#include "player/engine/java_class_list.h"
#include "player/engine/load_tracker.h"
#include "player/format/chunk_loop.h"
#include "player/format/chunk_stream.h"
#include "player/scene/scene_nodes.h"

namespace plenar {

// An object without the named property gives null here too, because the object is reached only as
// the owner of the resolved property.
CPropertyList* CEngine::ResolveQualifiedName(const char* name) {
  CProperty* property = ResolveQualifiedProperty(name);
  return property ? property->owner() : nullptr;
}

CProperty* CEngine::ResolveQualifiedProperty(const char* name) {
  int code = 0;
  // The plenar:: prefix picks the free function; without it the lookup would stop at the member
  // ResolveQualifiedName. The error code is dropped, so each failure reaches the caller as a plain
  // null.
  return plenar::ResolveQualifiedName(this, name, &code);
}

void CEngine::OnMeshNodeRead(CMeshNode* node) {
  if (!node || !load_tracker_) return;
  if (node->GetCloneSource() != -1) load_tracker_->AddPendingClone(node);
}

void CEngine::OnMeshNodeGone(CMeshNode* node) {
  CViewerScope viewer(this);
  RemoveMeshNode(node);
  if (load_tracker_) load_tracker_->Forget(node);
}

void CEngine::PollLoadTracker() {
  if (!load_tracker_ || !content_root_) return;
  // Sampled once, before the clones are resolved, so a load that ends during that work keeps its
  // tracker until the next poll. TakeInteractivityRead stands first in the test below so that it
  // runs even when the load has finished.
  const bool finished = load_tracker_->IsLoadFinished();
  if (load_tracker_->TakeInteractivityRead() || finished) {
    CChunkObject* group = content_root_->GetObjectGroup();
    // Resolving clones copies meshes: held as a scope, so a refusal lets the lock go.
    CViewerScope viewer(this);
    if (load_tracker_->ResolvePendingClones(group ? group->GetFirstChild() : nullptr) > 0)
      content_root_->NotifyChanged();
  }
  if (finished) load_tracker_.reset();
}

CJavaClassEntry* CEngine::FindJavaClass(const char* name) const {
  return java_classes_ ? java_classes_->Find(name) : nullptr;
}

// The pointer leads into the class entry's own text, so it must not be used after that entry is
// gone.
const char* CEngine::GetJavaStartClass() const {
  if (!java_classes_) return nullptr;
  CJavaClassEntry* main = java_classes_->Find(java_classes_->GetMainClass());
  return main && main->className ? main->className->c_str() : nullptr;
}

}  // namespace plenar
