/*
 * Loads and stores a group's name, and reads children only from streams older than 0200.
 */
#include "player/scene/object_group.h"

#include "player/format/chunk_stream.h"
#include "player/format/load_lock.h"

namespace plenar {

CObjectGroup::CObjectGroup() {
  SetTag(kTagObjectGroup);
  SetPriority(200);
  SetFlag(1);
}

bool CObjectGroup::Read(CChunkStream& stream) {
  // The string is read into a local first, so the lock is held only while name_ changes.
  std::string name;
  const bool named = stream.ReadString(&name) > 0;
  {
    CLoadLockScope lock(*this);
    if (named) {
      name_ = std::move(name);
    } else {
      name_.reset();
    }
  }
  if (!VersionAtLeast(stream.version(), kVersion0200)) ReadChildren(stream);
  return stream.status() == StreamStatus::kOk;
}

bool CObjectGroup::Write(CChunkStream& stream) {
  stream.WriteString(GetName());
  return true;
}

void CObjectGroup::SetName(const char* name) {
  if (name) name_ = name;
}

}  // namespace plenar
