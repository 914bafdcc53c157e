#include "player/core/scene/scene_classes.h"

#include "player/core/format/class_registry.h"
#include "player/core/scene/scene_header.h"
#include "player/core/scene/texture_bitmap.h"

namespace plenar {

bool RegisterSceneClasses(CClassRegistry& registry) {
  bool ok = registry.Register(kTagSceneHeader, MakeChunkObject<CSceneHeader>);
  ok = registry.Register(kTagTextureList, MakeChunkObject<CTextureList>) && ok;
  return ok;
}

}  // namespace plenar
