#include "player/behaviour/keyframe_block.h"

#include <vector>

#include "player/behaviour/animation_codecs.h"
#include "player/codecs/keyframe/keyframe_track_index.h"
#include "player/codecs/keyframe/spline_key_decoder.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/codec_list.h"
#include "player/format/decode_budget.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "player/scene/quaternion.h"
#include "player/scene/scene_engine.h"

namespace plenar {
namespace {

// The codec-chunk loop both blocks share; on_other handles a tag no codec took and
// returns false when the stream failed.
template <typename Other>
bool ReadCodecChunks(CChunkObject* block, CSceneEngine* engine, CChunkStream& stream,
                     Other on_other) {
  CCodecList* codecs = engine ? engine->GetCodecList() : nullptr;
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) return stream.status() == StreamStatus::kOk;
    if (stream.status() != StreamStatus::kOk) return false;
    if (codecs && codecs->HandleChunk(tag, stream, block, 0)) {
      if (stream.status() != StreamStatus::kOk) return false;
      continue;
    }
    if (!on_other(tag)) return false;
  }
}

}  // namespace

CKeyframeBlock::CKeyframeBlock() {
  SetTag(kTagKeyframeBlock);
  SetFlag(0);
  SetPriority(kPriority);
}

CKeyframeBlock::~CKeyframeBlock() = default;

bool CKeyframeBlock::Read(CChunkStream& stream) {
  CSceneEngine* engine = GetEngine();
  return ReadCodecChunks(this, engine, stream, [&](uint32_t tag) {
    if (tag != kTagKSTI) {
      stream.SkipChunk();
      return stream.status() == StreamStatus::kOk;
    }
    stream.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(stream);
    if (!chunk) return false;
    CKeyframeTrackIndex index;
    if (!index.Read(*chunk)) return true;
    // The animation is looked for once the table is read, under the viewer lock: it may
    // have gone with its object meanwhile.
    CViewerScope viewer(engine);
    if (CNodeAnimation* animation = current_animation_.Get()) {
      COptionalLock lock(engine ? engine->GetControllerLock() : nullptr);
      index.Apply(animation);
    }
    return true;
  });
}

void CKeyframeBlock::Decode(const SplineHeader& header) {
  CSceneEngine* engine = GetEngine();
  if (!engine || !current_stream_) return;
  // The target and its animation are read under the viewer lock and held by handle while
  // the keys decode; the keys join the animation under the lock, while it is still there.
  THandle<CNodeAnimation> held;
  int32_t frame_count = 0;
  {
    CViewerScope viewer(engine);
    CTransformObject* object = GetTarget();
    if (!object) return;
    auto* animation = static_cast<CNodeAnimation*>(object->GetAnimations().GetHead());
    if (!animation) return;
    int32_t keys;
    {
      COptionalLock lock(engine->GetControllerLock());
      keys = animation->GetKeyCount();
    }
    if (keys > 0) {
      skipped_ = true;
      return;
    }
    current_animation_.Set(animation);
    held = animation->GetHandle();
    frame_count = DefaultKeyCount(object);
  }
  // Frames complete out of order. Placing each in the key list as it comes would walk the
  // list (a few keys far apart make every insertion walk half of it), so they are gathered
  // by frame and become keys in one ordered pass. The frame count comes from the file: what
  // the gathered frames and the keys hold is charged to the load's budget.
  std::vector<SplineFrameValues> frames;
  std::vector<uint8_t> complete;
  const uint64_t bytes =
      uint64_t(frame_count) * (sizeof(SplineFrameValues) + 1 + sizeof(CAnimationKey));
  bool refused = false;
  // The decoder has refused counts it cannot hold before any frame; the budget is asked at
  // the first one.
  auto gather = [&](int32_t frame, const SplineFrameValues& v) {
    if (frames.empty() && !refused) {
      refused = !current_stream_->AdmitsAllocation(bytes);
      if (!refused) {
        frames.resize(size_t(frame_count));
        complete.resize(size_t(frame_count));
      }
    }
    if (refused) return;
    frames[size_t(frame)] = v;
    complete[size_t(frame)] = 1;
  };
  const int32_t decoded = DecodeSplineKeys(*current_stream_, header, frame_count, gather);
  if (refused || decoded <= 0) return;
  AppendKeysLocked(engine, held, frame_count, [&](int32_t frame, uint32_t* at, CMatrix4x4* key) {
    if (!complete[size_t(frame)]) return false;
    const SplineFrameValues& v = frames[size_t(frame)];
    *at = static_cast<uint32_t>(frame);
    *key = KeyTransform(CQuaternion(v[3], v[4], v[5], v[6]), v[0], v[1], v[2]);
    return true;
  });
}

CVertexKeyframeBlock::CVertexKeyframeBlock() {
  SetTag(kTagVertexKeyframeBlock);
  SetFlag(0);
  SetPriority(kPriority);
}

CVertexKeyframeBlock::~CVertexKeyframeBlock() = default;

bool CVertexKeyframeBlock::Read(CChunkStream& stream) {
  return ReadCodecChunks(this, GetEngine(), stream, [&](uint32_t) {
    stream.SkipChunk();
    return stream.status() == StreamStatus::kOk;
  });
}

bool RegisterAnimationClasses(CClassRegistry& registry) {
  bool ok = registry.Register(kTagKeyframeBlock, MakeChunkObject<CKeyframeBlock>);
  ok = registry.Register(kTagVertexKeyframeBlock, MakeChunkObject<CVertexKeyframeBlock>) && ok;
  ok = RegisterAnimationCodecs() && ok;
  return ok;
}

}  // namespace plenar
