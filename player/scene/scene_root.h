// The content root as the scene objects see it. The content root lives with the engine,
// above this layer; meshes, materials and the material pool reach it through this
// interface, which the content root implements. An object finds it through its owner:
// the owner is the content root when its class is "COBJ" (SceneRootOf).
#pragma once

#include <cstdint>
#include <memory>

#include "player/format/chunk_object.h"
#include "player/format/content_base.h"
#include "player/scene/vector3.h"

namespace plenar {

class CMaterial;
class CTextureBitmap;

inline constexpr uint32_t kTagContentRoot = MakeTag("COBJ");

class CSceneRoot {
 public:
  virtual ~CSceneRoot() = default;

  // The material registered under the number, or null.
  virtual CMaterial* GetMaterialByNumber(int32_t number) const = 0;
  // Lists the material under its material number (the number mesh chunks refer to it by).
  virtual void RegisterMaterial(CMaterial* material) = 0;
  // The "MAT " and "TXTR" children the root keeps, or null.
  virtual CChunkObject* GetMaterialGroup() const = 0;
  virtual CChunkObject* GetTextureGroup() const = 0;
  // Append to the material or texture group, made first when missing. The root takes the
  // object, which its caller held until this call, so that a refusal while it was made
  // could not strand it. Returns the object, or null (the object deleted) when the group
  // cannot be made.
  virtual CMaterial* AddMaterial(std::unique_ptr<CMaterial> material) = 0;
  virtual CTextureBitmap* AddTexture(std::unique_ptr<CTextureBitmap> texture) = 0;
  // The direction gravity pulls along (particle systems read it).
  virtual CVector3 GetDownVector() const { return {0, -1, 0}; }
};

// The scene root of an object's owner: the owner when it is a content root, else null.
inline CSceneRoot* SceneRootOf(const CChunkObject& object) {
  CContentBase* owner = object.GetOwner();
  if (!owner || !owner->IsKindOf(kTagContentRoot)) return nullptr;
  return dynamic_cast<CSceneRoot*>(owner);
}

}  // namespace plenar
