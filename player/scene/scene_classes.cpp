/*
 * Ties chunk tags of the scene layer to the MakeChunkObject instances for their classes, then
 * passes the same registry to the scene node and speech shape set functions, folding every result
 * into one success flag.
 */
#include "player/scene/scene_classes.h"

#include "player/format/class_registry.h"
#include "player/scene/background.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/node.h"
#include "player/scene/object_group.h"
#include "player/scene/scene_header.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/speech_shape_set.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

bool RegisterSceneClasses(CClassRegistry& registry) {
  bool ok = registry.Register(kTagSceneHeader, MakeChunkObject<CSceneHeader>);
  // The call stands left of && so that it runs even after an earlier failure; with ok first, one
  // false would skip all later registrations. Once false, ok stays false.
  ok = registry.Register(kTagTextureList, MakeChunkObject<CTextureList>) && ok;
  ok = registry.Register(kTagNode, MakeChunkObject<CNode>) && ok;
  ok = registry.Register(kTagMesh, MakeChunkObject<CMesh>) && ok;
  ok = registry.Register(kTagMaterialList, MakeChunkObject<CMaterialList>) && ok;
  ok = registry.Register(kTagMaterial, MakeChunkObject<CMaterial>) && ok;
  ok = registry.Register(kTagBackground, MakeChunkObject<CBackground>) && ok;
  ok = registry.Register(kTagBackgroundImage, MakeChunkObject<CBackgroundImage>) && ok;
  ok = registry.Register(kTagObjectGroup, MakeChunkObject<CObjectGroup>) && ok;
  ok = RegisterSceneNodeClasses(registry) && ok;
  ok = RegisterSpeechShapeSetClass(registry) && ok;
  return ok;
}

}  // namespace plenar
