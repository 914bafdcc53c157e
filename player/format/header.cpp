/*
 * Reads the header payload in file order into local fields, then stores them under the load lock
 * and, if the fifth integer was reached, publishes them to the owner.
 */
#include "player/format/header.h"

#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/load_lock.h"

namespace plenar {

CHeader::CHeader() {
  SetTag(kTagHeader);
  SetPriority(kPriority);
  SetFlag(1);
}

bool CHeader::Read(CChunkStream& stream) {
  // Read aside, then stored under the lock: the strings grow while they are read.
  CHeaderFields read;
  for (int i = 0; i < 4; ++i) stream.ReadInt(&read.ints[i]);
  for (int i = 0; i < 4; ++i) stream.ReadString(&read.strings[i]);
  stream.ReadInt(&read.ints[4]);
  // Sampled before the last integer and string, so a payload that ends there still counts as read.
  const bool whole = stream.status() == StreamStatus::kOk;
  if (whole) {
    stream.ReadInt(&read.ints[5]);
    stream.ReadString(&read.strings[4]);
  }
  CLoadLockScope lock(*this);
  fields_ = std::move(read);
  if (!whole) return false;
  if (CContentBase* owner = GetOwner()) owner->PublishHeader(fields_);
  return true;
}

}  // namespace plenar
