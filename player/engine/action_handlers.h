// The handlers of the engine's action types: what each catalogued action does to the
// views, the scene, the events, the worlds and the host. Types whose targets come with
// later parts of the player have stand-ins that change nothing and report their area as
// not available.
#pragma once

#include <cstdint>

#include "player/behaviour/action_catalogue.h"

namespace plenar {

// The handler of the type id; null for types without one (the script callback, which
// RunAction hands to the host, and ids outside the catalogue).
ActionHandler EngineActionHandler(int32_t type_id);

}  // namespace plenar
