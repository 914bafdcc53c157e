// What every player of a process draws with, set up by its first player: the window hook
// registry, the process's render system and the processor feature switches it follows.
// The control does it for its first player, kvxe for the one it serves.
#pragma once

namespace plenar {

class CRenderSystemWin;

// Sets up the hook registry, starts the process's render system and applies the processor
// feature settings to it. The render system lives as long as the process (players' threads
// may still use it while the process exits); its owner shuts it down after the last player.
CRenderSystemWin& SetUpProcessRendering();

}  // namespace plenar
