// The SSE forms of the pixel runs (see player/render/pixel_runs.h). x86-64 only.
#pragma once

#if defined(__SSE2__)

#include <cstdint>

namespace plenar {

// The streaming copy of count > 0 pixels.
void CopyPixelsStreaming(uint32_t* destination, const uint32_t* source, int count);
// The 16-byte solid fill of count > 0 pixels.
void FillPixelsWide(uint32_t* destination, int count, uint32_t colour);

}  // namespace plenar

#endif  // __SSE2__
