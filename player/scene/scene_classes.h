// The registration function of the scene layer: the stored classes it builds. The
// engine and the tools call it at start-up after RegisterFormatClasses.
#pragma once

namespace plenar {

class CClassRegistry;

// False when a registration fails (out of memory).
bool RegisterSceneClasses(CClassRegistry& registry);

}  // namespace plenar
