// What the sound layer asks of the engine that owns it. The engine lives above this
// layer and implements the interface; sounds read outside an engine have none and decode
// nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "player/scene/object_id.h"

namespace plenar {

class CChunkObject;
class CCodecList;
class CPageBudgets;
class CPropertyList;
class CSoundManager;

class CSoundEngine {
 public:
  virtual ~CSoundEngine() = default;
  // The host's lock around changes of the sound list made outside the engine thread.
  virtual void LockSounds() = 0;
  virtual void UnlockSounds() = 0;
  // Posts an event record (code 13: a sound completed) to the engine's event queue. Any
  // thread.
  virtual void PostSoundEvent(uint8_t code, CPropertyList* sound) = 0;
  // The sound is about to be deleted: records posted about it are dropped, so that none
  // can match a later sound made at the same address.
  virtual void ForgetSoundEvents(CPropertyList* sound) = 0;
  // The sounds are all about to be deleted: as ForgetSoundEvents for each, which an
  // engine may do in one pass over what holds them.
  virtual void ForgetEventsOfSounds(const std::vector<CPropertyList*>& sounds) {
    for (CPropertyList* sound : sounds) ForgetSoundEvents(sound);
  }
  // Records a temporary file that the engine deletes when it is destroyed.
  virtual void AddSoundTempFile(const char* path) = 0;
  // A sound deleted its temporary file: the engine need not delete it any more.
  virtual void ForgetSoundTempFile(const char* path) {}
  // The root content object that parentless sounds are put under; null while there is none.
  virtual CChunkObject* GetSoundParent() = 0;
  // The codec list that sound readers offer their chunks to; null for none.
  virtual CCodecList* GetSoundCodecList() = 0;
  // The engine's sound manager; null when it has none.
  virtual CSoundManager* GetSoundManager() = 0;
  // A sound was renamed: events and actions that name it follow (case-sensitive).
  virtual void RenameSoundReferences(const char* old_name, const char* new_name) {}
  // The counter that numbers the properties of the engine's sounds; null for the
  // process's.
  virtual CObjectIdCounter* GetSoundObjectIds() { return nullptr; }
  // The budgets of the page the engine shows, which its sounds' players are charged to;
  // null for none (nothing is charged).
  virtual CPageBudgets* GetPageBudgets() { return nullptr; }
};

}  // namespace plenar
