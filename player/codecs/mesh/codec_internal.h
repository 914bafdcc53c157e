// Helpers for the codec's own files only.
#pragma once

#include <new>
#include <stdexcept>

#include "platform/base/return_if.h"
#include "player/codecs/mesh/mesh_codec_result.h"

namespace plenar::qc::internal {

// Runs the body of a public entry point. Working arrays are standard containers; when
// one cannot grow, the allocation failure ends here as a result code instead of leaving
// the codec.
template <typename Body>
int GuardAllocation(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return kQcErrOutOfMemory;
  } catch (const std::length_error&) {
    return kQcErrOutOfMemory;
  }
}

}  // namespace plenar::qc::internal
