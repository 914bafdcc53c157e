// What a walk over a scene last ran for, so that a still scene's frame can keep what the
// walk worked out instead of walking again.
#pragma once

#include <cstdint>
#include <cstring>

#include "player/format/chunk_object.h"
#include "player/scene/matrix4x4.h"

namespace plenar {

// The scene's change count read before the walk started (CChunkObject::SceneChangeCount),
// the tree it walked and the matrix it worked with. A walk whose three are the same again
// would give what it gave then.
struct SceneWalkKey {
  uint64_t changes = 0;
  const CChunkObject* tree = nullptr;
  CMatrix4x4 matrix;
  bool valid = false;

  bool Matches(uint64_t count, const CChunkObject* walked, const CMatrix4x4& m) const {
    return valid && changes == count && tree == walked &&
           std::memcmp(matrix.m, m.m, sizeof matrix.m) == 0;
  }
};

}  // namespace plenar
