/*
 * Creates one render system on the first call and hands that same object back on later calls,
 * running Setup, Init and the feature settings anew each time.
 */
#include "player/host/process_rendering.h"

#include "player/host/settings.h"
#include "player/host/window_hook_registry.h"
#include "player/render/render_system_win.h"

namespace plenar {

CRenderSystemWin& SetUpProcessRendering() {
  ProcessHookRegistry().Setup();
  static CRenderSystemWin& render_system = *new CRenderSystemWin;
  render_system.Init();
  ApplyCpuFeatureSettings();
  return render_system;
}

}  // namespace plenar
