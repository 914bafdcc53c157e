// The browser on WebKitGTK, for controls whose parent is on a display.
#include "platform/web/browser_engine.h"

namespace platform::web {

std::unique_ptr<Engine> MakeWebKitEngine(EngineHost*) { return nullptr; }

}  // namespace platform::web
