/*
 * Pairs each lock with its unlock through a pointer fetched once at construction, so the same lock
 * is released even if the content base gets another meanwhile.
 */
#include "player/format/load_lock.h"

#include "player/format/chunk_object.h"
#include "player/format/content_base.h"

namespace plenar {

CLoadLockScope::CLoadLockScope(const CContentBase* base)
    : lock_(base ? base->GetLoadLock() : nullptr) {
  if (lock_) lock_->Lock();
}

CLoadLockScope::CLoadLockScope(const CChunkObject& object) : CLoadLockScope(object.GetOwner()) {}

CLoadLockScope::~CLoadLockScope() {
  if (lock_) lock_->Unlock();
}

void EndObjectRead(CChunkObject& object) {
  CLoadLockScope lock(object);
  object.SetReading(false);
}

}  // namespace plenar
