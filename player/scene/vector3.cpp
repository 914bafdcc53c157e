#include "player/scene/vector3.h"

#include "player/format/chunk_stream.h"
#include "player/scene/stored_floats.h"

namespace plenar {

bool CVector3::Write(CChunkStream* stream) const {
  const float values[3] = {x, y, z};
  return WriteStoredFloats(stream, values);
}

bool CVector3::Read(CChunkStream* stream) {
  float values[3] = {x, y, z};
  const bool ok = ReadStoredFloats(stream, values);
  *this = {values[0], values[1], values[2]};
  return ok;
}

bool ReadVector3(CChunkStream* stream, CVector3* vector) {
  // Callers read vectors in the middle of longer records and go on whatever happens: the
  // stream's status tells them about a short read.
  vector->Read(stream);
  return true;
}

}  // namespace plenar
