#include "player/format/header.h"

#include "player/format/chunk_stream.h"

namespace plenar {

CHeader::CHeader() {
  SetTag(kTagHeader);
  SetPriority(kPriority);
  SetFlag(1);
}

bool CHeader::Read(CChunkStream& stream) {
  for (int i = 0; i < 4; ++i) stream.ReadInt(&ints_[i]);
  for (int i = 0; i < 4; ++i) stream.ReadString(&strings_[i]);
  stream.ReadInt(&ints_[4]);
  if (stream.status() != StreamStatus::kOk) return false;
  stream.ReadInt(&ints_[5]);
  stream.ReadString(&strings_[4]);
  return true;
}

}  // namespace plenar
