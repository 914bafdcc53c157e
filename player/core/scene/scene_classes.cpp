/*
 * Binds each scene tag to the factory for its class, which lets the registry create scene objects
 * from the tags met while loading. The result is true only if every registration succeeded.
 */
#include "player/core/scene/scene_classes.h"

#include "player/core/format/class_registry.h"
#include "player/core/scene/background.h"
#include "player/core/scene/material.h"
#include "player/core/scene/mesh.h"
#include "player/core/scene/node.h"
#include "player/core/scene/object_group.h"
#include "player/core/scene/scene_header.h"
#include "player/core/scene/texture_bitmap.h"

namespace plenar {

bool RegisterSceneClasses(CClassRegistry& registry) {
  bool ok = registry.Register(kTagSceneHeader, MakeChunkObject<CSceneHeader>);
  // Register stands before && ok so that it is called even after an earlier failure; the other way
  // round, one refused tag would leave all later ones unregistered.
  ok = registry.Register(kTagTextureList, MakeChunkObject<CTextureList>) && ok;
  ok = registry.Register(kTagNode, MakeChunkObject<CNode>) && ok;
  ok = registry.Register(kTagMesh, MakeChunkObject<CMesh>) && ok;
  ok = registry.Register(kTagMaterialList, MakeChunkObject<CMaterialList>) && ok;
  ok = registry.Register(kTagMaterial, MakeChunkObject<CMaterial>) && ok;
  ok = registry.Register(kTagBackground, MakeChunkObject<CBackground>) && ok;
  ok = registry.Register(kTagBackgroundImage, MakeChunkObject<CBackgroundImage>) && ok;
  ok = registry.Register(kTagObjectGroup, MakeChunkObject<CObjectGroup>) && ok;
  return ok;
}

}  // namespace plenar
