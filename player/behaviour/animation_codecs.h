// The keyframe codecs ("KSUN" none, "KSPS" spline, "KWVS" wavelet) and the vertex-animation
// codecs ("VSUC", "VSUN", "VSWV", "VSWO", "VSCK") as codec entries of the engine's codec
// list. Each decodes one chunk of a keyframe or vertex keyframe block (keyframe_block.h)
// into the scene: node-animation keys of the object the chunk names, or a vertex track
// attached to the mesh object of the chunk's name. The chunk formats and the plain decoding
// live in player/codecs/keyframe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "player/format/codec_list.h"
#include "player/format/critical_section.h"
#include "player/scene/handle_table.h"
#include "player/scene/matrix4x4.h"

namespace plenar {

struct CQuaternion;
class CNodeAnimation;
class CSceneEngine;
class CTransformObject;

// Enters a lock the engine may not have (null: nothing) for a scope.
class COptionalLock {
 public:
  explicit COptionalLock(CCriticalSection* section) : section_(section) {
    if (section_) section_->Enter();
  }
  ~COptionalLock() {
    if (section_) section_->Leave();
  }
  COptionalLock(const COptionalLock&) = delete;
  COptionalLock& operator=(const COptionalLock&) = delete;

 private:
  CCriticalSection* section_;
};

class CKeyframeCodec : public CCodecEntry {
 public:
  // target is a CKeyframeBlock; false when the chunk's fixed fields cannot be read.
  bool Decode(CChunkStream& stream, CChunkObject* target, int argument) override;
  bool IsAvailable() const override { return true; }
};

class CVertexAnimationCodec : public CCodecEntry {
 public:
  // target is a CVertexKeyframeBlock; false when the fixed fields or the packed bytes
  // cannot be read.
  bool Decode(CChunkStream& stream, CChunkObject* target, int argument) override;
  bool IsAvailable() const override { return true; }
};

// Registers the factories of the eight codecs.
bool RegisterAnimationCodecs(CCodecFactories& factories = CCodecFactories::Instance());

// The key transform of a rotation and a translation: the transpose of the quaternion's
// rotation matrix, with the translation in elements 3, 7 and 11.
CMatrix4x4 KeyTransform(const CQuaternion& rotation, float x, float y, float z);

// The number of keys an object's chunks give when they give none: the frame count of the
// object's scene node (mesh, camera, dummy, bone or particle node); 0 for others.
int32_t DefaultKeyCount(const CTransformObject* object);

// Appends keys to an animation the loader thread holds by handle: key(i, &frame,
// &transform) gives key i for i = 0 .. count - 1 (false: none for that i). A batch at a
// time under the engine's viewer lock and controller lock, the animation resolved anew for
// each batch, so that frames run between batches and an animation that has gone (its
// object left the engine) takes no more keys. Whether the animation took them all.
bool AppendKeysLocked(CSceneEngine* engine, const THandle<CNodeAnimation>& animation, int32_t count,
                      const std::function<bool(int32_t, uint32_t*, CMatrix4x4*)>& key);

}  // namespace plenar
