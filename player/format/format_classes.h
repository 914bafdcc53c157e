// The registration function of this layer: the stored classes it builds ("HEAD", "MSTR")
// and the placeholders of the classes whose layers come later. The engine and the tools
// call it at start-up before the registration functions of the layers above.
#pragma once

namespace plenar {

class CClassRegistry;

// False when a registration fails (out of memory).
bool RegisterFormatClasses(CClassRegistry& registry);

}  // namespace plenar
