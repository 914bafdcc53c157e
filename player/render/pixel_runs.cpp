/*
 * Copies and fills 32-bit pixel runs with the SSE2 routines when both the build and the caller's
 * flag allow them, otherwise with the standard algorithms.
 */
#include "player/render/pixel_runs.h"

#include <algorithm>

#include "player/device/render_system.h"

#if defined(__SSE2__)
#include "player/render/x86/pixel_runs_sse.h"
#endif

namespace plenar {

bool IsSseEnabledNow() {
  // One load serves both the null test and the call, so a concurrent change of the global cannot
  // come between them.
  const CRenderSystem* system = g_renderSystem.load(std::memory_order_acquire);
  return system != nullptr && system->IsSseEnabled();
}

void CopyPixels32(uint32_t* destination, const uint32_t* source, int count, bool sse) {
  if (count <= 0) return;
#if defined(__SSE2__)
  if (sse) {
    CopyPixelsStreaming(destination, source, count);
    return;
  }
#endif
  (void)sse;
  std::copy(source, source + count, destination);
}

void FillPixels32(uint32_t* destination, int count, uint32_t colour, bool sse) {
  // A negative count would otherwise give std::fill an end before its start.
  if (count <= 0) return;
#if defined(__SSE2__)
  if (sse) {
    FillPixelsWide(destination, count, colour);
    return;
  }
#endif
  (void)sse;
  std::fill(destination, destination + count, colour);
}

}  // namespace plenar
