// The lock under which a loader changes what other threads see. A file is read on a
// loader thread while other threads draw, pick, update transforms and look names up in
// the same tree; the engine installs its viewer lock in the content base
// (CContentBase::SetLoadLock) and holds it whenever it walks the tree.
//
// The reader takes the lock for every step that changes the live tree (attaching, with
// its attach broadcast; detaching, deleting and replacing objects), for the load
// messages, and for the steps that change fields of an attached object that others read.
// It never holds the lock while it waits for data from a feed, so drawing goes on while
// a download stalls.
//
// An object carries the reading flag (CChunkObject::IsReading) from before it is
// attached until its read ends, when the flag is cleared under the lock. Drawing, the
// depth walk, picking, name lookups and the transform update pass over objects that are
// reading (scene nodes with what hangs below them), so a reader may fill such an object
// without the lock. Payloads that show progressively (image rows, wavelet passes) are
// not passed over: they publish what they decoded under the lock in short steps.
//
// Other threads leave objects that are reading, and their ancestors, in place: the
// loader holds them between its steps.
#pragma once

namespace plenar {

class CChunkObject;
class CContentBase;

// The lock a content base's loader takes. It must be re-entrant: handlers that run under
// it (the attach and load broadcasts) may take it again.
class CLoadLock {
 public:
  virtual ~CLoadLock() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// Holds the load lock of a content base (of an object's owner) while it lives; holds
// nothing when there is no content base or it has no lock installed.
class CLoadLockScope {
 public:
  explicit CLoadLockScope(const CContentBase* base);
  explicit CLoadLockScope(const CChunkObject& object);
  ~CLoadLockScope();
  CLoadLockScope(const CLoadLockScope&) = delete;
  CLoadLockScope& operator=(const CLoadLockScope&) = delete;

 private:
  CLoadLock* lock_;
};

// Ends the read of an object: clears its reading flag under its owner's load lock, so
// that what the reader wrote is seen by whoever takes the lock next.
void EndObjectRead(CChunkObject& object);

}  // namespace plenar
