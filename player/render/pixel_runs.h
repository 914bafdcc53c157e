// Runs of 32-bit pixels copied or filled, in the plain form or in the SSE form that the
// render system's SSE switch selects at every call. Both forms leave the same words.
#pragma once

#include <cstdint>

namespace plenar {

// Whether the render system enables SSE now (false without a render system).
bool IsSseEnabledNow();

// Copies `count` pixels. With `sse`, runs of 64 and more stream out in blocks of 16 with
// the source prefetched 256 bytes ahead (the last three blocks without), whole blocks of
// 16 stream out, the last pixels go one by one, and a fence ends the run; stores are
// 16 bytes wide where the destination is 16-byte aligned.
void CopyPixels32(uint32_t* destination, const uint32_t* source, int count, bool sse);

// Writes `colour` to `count` pixels; with `sse`, 16 bytes at a time where aligned.
void FillPixels32(uint32_t* destination, int count, uint32_t colour, bool sse);

}  // namespace plenar
