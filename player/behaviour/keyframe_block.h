// The animation containers of an object file. A keyframe block ("MEBK") holds the
// transform animation of the scene's objects, a vertex keyframe block ("VEBK") the
// per-vertex animation of meshes; every chunk inside is offered to the engine's codec
// list, whose keyframe and vertex codecs (animation_codecs.h) decode it into the objects.
// The blocks keep what those codecs share between the chunks of one block.
//
//   MEBK body:  chunks until "END ": codec chunks ("KSUN", "KSPS", "KWVS"), "KSTI" track
//               index tables (renumbering the keys of the animation the last codec chunk
//               filled); anything else is skipped
//   VEBK body:  chunks until "END ": codec chunks ("VSUC", "VSUN", "VSWV", "VSWO", "VSCK")
//
// Blocks are read on the loader thread while the engine thread may play what they fill:
// keys are added, cleared and renumbered under the engine's controller lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/codecs/keyframe/animation_format.h"
#include "player/format/chunk_object.h"
#include "player/format/tag.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"

namespace plenar {

class CMeshObject;
class CNodeAnimation;
class CSceneEngine;
class CTransformObject;

inline constexpr uint32_t kTagKeyframeBlock = MakeTag("MEBK");
inline constexpr uint32_t kTagVertexKeyframeBlock = MakeTag("VEBK");

class CKeyframeBlock : public CChunkObject {
 public:
  static constexpr int kPriority = 150;

  CKeyframeBlock();
  ~CKeyframeBlock() override;

  // Reads the body above. False when the stream fails after a codec chunk; true at "END ".
  // Without an engine the codec chunks are skipped like unknown ones.
  bool Read(CChunkStream& stream) override;
  // Writes nothing; true.
  bool Write(CChunkStream& stream) override { return true; }

  // Decodes the spline key stream that follows a "KSPS" header in the current stream into
  // the target's first animation (see spline_key_decoder.h): only into an animation without
  // keys (else the block is marked skipped), over the frame count of the target's node.
  void Decode(const SplineHeader& header);

  // The engine the block decodes for; set when the block is attached to an engine.
  CSceneEngine* GetEngine() const { return engine_.load(std::memory_order_acquire); }
  void SetEngine(CSceneEngine* engine) { engine_.store(engine, std::memory_order_release); }
  // The stream of the chunk being decoded; set by the spline codec.
  CChunkStream* GetCurrentStream() const { return current_stream_; }
  void SetCurrentStream(CChunkStream* stream) { current_stream_ = stream; }
  // The object the last codec chunk named; the block is deleted with it. Held by handle:
  // an object deleted while the block is still being read reads null.
  CTransformObject* GetTarget() const { return target_.Get(); }
  void SetTarget(CTransformObject* target) { target_.Set(target); }
  // The animation the last codec chunk filled; what "KSTI" renumbers. Null once deleted.
  CNodeAnimation* GetCurrentAnimation() const { return current_animation_.Get(); }
  void SetCurrentAnimation(CNodeAnimation* animation) { current_animation_.Set(animation); }
  // Set when a chunk's keys were not decoded because its animation held keys already.
  bool IsSkipped() const { return skipped_; }
  void SetSkipped(bool skipped) { skipped_ = skipped; }
  // The "KWVS" sample count, kept between the chunks of the block.
  int32_t GetSampleCount() const { return sample_count_; }
  void SetSampleCount(int32_t count) { sample_count_ = count; }
  // Whether chunks replace the keys of animations that hold some; nothing sets it.
  bool GetReplaceKeys() const { return replace_keys_; }
  void SetReplaceKeys(bool replace) { replace_keys_ = replace; }
  bool GetKeysReplaced() const { return keys_replaced_; }
  void SetKeysReplaced(bool replaced) { keys_replaced_ = replaced; }
  // Set by a keyframe codec that consumed a chunk: the block's data now live in the
  // animations, and the block may go once its Read has returned.
  bool IsDecoded() const { return decoded_.load(std::memory_order_acquire); }
  void SetDecoded(bool decoded) { decoded_.store(decoded, std::memory_order_release); }

 private:
  std::atomic<CSceneEngine*> engine_{nullptr};
  CChunkStream* current_stream_ = nullptr;
  CSharedObjectRef<CTransformObject> target_;
  THeld<CNodeAnimation> current_animation_;  // the reading thread's alone
  bool skipped_ = false;
  int32_t sample_count_ = 0;
  bool replace_keys_ = false;
  bool keys_replaced_ = false;
  std::atomic<bool> decoded_{false};
};

class CVertexKeyframeBlock : public CChunkObject {
 public:
  static constexpr int kPriority = 125;

  CVertexKeyframeBlock();
  ~CVertexKeyframeBlock() override;

  // Reads the body above. False when the stream fails after a codec chunk; true at "END ".
  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream& stream) override { return true; }

  CSceneEngine* GetEngine() const { return engine_.load(std::memory_order_acquire); }
  void SetEngine(CSceneEngine* engine) { engine_.store(engine, std::memory_order_release); }
  // The mesh object the last vertex chunk animates; the block is deleted with it.
  CMeshObject* GetTarget() const { return target_.Get(); }
  void SetTarget(CMeshObject* target) { target_.Set(target); }

 private:
  std::atomic<CSceneEngine*> engine_{nullptr};
  CSharedObjectRef<CMeshObject> target_;
};

// Registers the two block classes and the keyframe and vertex codecs' factories.
bool RegisterAnimationClasses(CClassRegistry& registry);

}  // namespace plenar
