// The engine's side of the sound layer: what CSoundEngine asks for, the frame's sound pass
// and the lookups by name.
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"

namespace plenar {

CChunkObject* CEngine::GetSoundParent() { return content_root_; }

CPropertyList* CEngine::FindSoundByName(const char* name) {
  return sound_manager_ ? sound_manager_->FindByName(name) : nullptr;
}

void CEngine::OnMciNotify(uint32_t window, uint32_t message, uint64_t wparam, uint64_t lparam) {
  if (sound_manager_) sound_manager_->OnMciNotify(window, message, wparam, lparam);
}

void CEngine::ProcessSoundQueues() {
  if (!sound_manager_) return;
  sound_manager_->ProcessSoundQueues();
  if (release_sound_manager_) {
    release_sound_manager_ = false;
    sound_manager_->RemoveAll();
  }
}

}  // namespace plenar
