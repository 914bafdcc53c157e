#include "player/core/scene/scene_classes.h"

#include "player/core/format/class_registry.h"
#include "player/core/scene/scene_header.h"

namespace plenar {

bool RegisterSceneClasses(CClassRegistry& registry) {
  return registry.Register(kTagSceneHeader, MakeChunkObject<CSceneHeader>);
}

}  // namespace plenar
