// Holds an engine's viewer lock (the host's player lock) for a scope: the scene layer's
// scope, so that the engine's code and the scene's take the lock one way.
#pragma once

#include "player/engine/engine.h"
#include "player/scene/scene_engine.h"

namespace plenar {

using CViewerLockScope = CViewerScope;

}  // namespace plenar
