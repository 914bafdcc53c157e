// Helpers for the codec's own files only.
#pragma once

#include <new>
#include <stdexcept>

#include "player/codecs/mesh/mesh_codec_result.h"

// Bails out of a function that returns a result code.
#define QC_RETURN_IF(condition, code) \
  do {                                \
    if (condition) return (code);     \
  } while (0)

// Propagates a non-zero result code.
#define QC_RETURN_IF_ERROR(expression)      \
  do {                                      \
    const int qc_result_ = (expression);    \
    if (qc_result_ != 0) return qc_result_; \
  } while (0)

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
