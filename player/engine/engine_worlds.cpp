// The engine's side of worlds and interactivity: the load tracker's polling, Java classes,
// qualified names and the object property sets of the interactivity container.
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
namespace {

constexpr uint32_t kTagObjectPropertySet = MakeTag("OPSB");

}  // namespace

CPropertyList* CEngine::ResolveQualifiedName(const char* name) {
  int code = 0;
  CProperty* property = plenar::ResolveQualifiedName(this, name, &code);
  return property ? property->owner() : nullptr;
}

void CEngine::OnMeshNodeRead(CMeshNode* node) {
  if (!node || !load_tracker_) return;
  load_tracker_->AddMesh(node);
  if (node->GetCloneSource() != -1) load_tracker_->AddPendingClone(node);
}

void CEngine::PollLoadTracker() {
  if (!load_tracker_ || !content_root_) return;
  const bool finished = load_tracker_->IsLoadFinished();
  if (load_tracker_->TakeInteractivityRead() || finished) {
    CChunkObject* group = content_root_->GetObjectGroup();
    LockViewer();
    if (load_tracker_->ResolvePendingClones(group ? group->GetFirstChild() : nullptr) > 0)
      content_root_->NotifyChanged();
    UnlockViewer();
  }
  if (finished) load_tracker_.reset();
}

CJavaClassEntry* CEngine::FindJavaClass(const char* name) const {
  return java_classes_ ? java_classes_->Find(name) : nullptr;
}

const char* CEngine::GetJavaStartClass() const {
  if (!java_classes_) return nullptr;
  CJavaClassEntry* main = java_classes_->Find(java_classes_->GetMainClass());
  return main && main->className ? main->className->c_str() : nullptr;
}

void CEngine::QueueSoundRemove(CPropertyList*) {
  // Sounds come with the sound manager; until then the engine holds none to remove.
}

void CEngine::OnMciNotify(uint32_t, uint32_t message, uint64_t wparam, uint64_t lparam) {
  if (message != kMciNotifyMessage) return;
  CCriticalSectionLock lock(mci_lock_);
  mci_notices_.push_back({static_cast<uint32_t>(lparam & 0xFFFFFFFFu),
                          static_cast<uint32_t>(lparam >> 32), static_cast<uint32_t>(wparam)});
}

void CEngine::ProcessMciNotices() { TakeMciNotices(); }

std::vector<CEngine::CMciNotice> CEngine::TakeMciNotices() {
  CCriticalSectionLock lock(mci_lock_);
  std::vector<CMciNotice> taken;
  taken.swap(mci_notices_);
  return taken;
}

bool CEngine::ReadObjectPropertySets(CChunkStream& stream) {
  return ReadChunksOfTag(stream, kTagObjectPropertySet, [this](CChunkStream& chunk) {
    std::string name;
    int32_t length = 0;
    chunk.ReadString(&name);
    chunk.ReadInt(&length);
    if (length > 0 && chunk.status() == StreamStatus::kOk) {
      CPropertyObject* object = root_node_ ? root_node_->FindByName(name.c_str()) : nullptr;
      if (object) {
        object->ReadPropertySet(chunk);
      } else {
        uint8_t scratch[4096];
        for (size_t left = static_cast<size_t>(length); left > 0;) {
          const size_t n = left < sizeof scratch ? left : sizeof scratch;
          if (chunk.Read(scratch, n) < n) break;
          left -= n;
        }
      }
    }
    return chunk.status() != StreamStatus::kError;
  });
}

}  // namespace plenar
