#include "player/behaviour/animation_codecs.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/base/thread.h"
#include "player/behaviour/keyframe_block.h"
#include "player/codecs/keyframe/animation_format.h"
#include "player/codecs/keyframe/sampled_keys.h"
#include "player/codecs/keyframe/vertex_track_decoder.h"
#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"
#include "player/scene/node.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "player/scene/quaternion.h"
#include "player/scene/scene_engine.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/vertex_animation_track.h"

namespace plenar {
namespace {

// Called with the viewer lock held: the tree's index is walked.
CTransformObject* FindTransformObject(CSceneEngine* engine, int32_t id) {
  return engine ? dynamic_cast<CTransformObject*>(engine->FindObjectById(id)) : nullptr;
}

// The animation a sampled chunk fills: the object's first one without a motion name, else
// the one of that name, made (and appended under the viewer lock, as frames walk the list)
// when there is none. *fresh tells that it was made.
CNodeAnimation* ChooseAnimation(CSceneEngine* engine, CTransformObject* object,
                                const std::string& motion_name, bool* fresh) {
  *fresh = false;
  CObjectList& animations = object->GetAnimations();
  CNodeAnimation* animation = motion_name.empty()
                                  ? static_cast<CNodeAnimation*>(animations.GetHead())
                                  : FindAnimationByName(animations, motion_name.c_str());
  if (animation) return animation;
  // Held until it joins: naming it allocates.
  std::unique_ptr<CNodeAnimation> made{new (std::nothrow) CNodeAnimation()};
  if (!made) return nullptr;
  if (!motion_name.empty()) made->SetName(motion_name.c_str());
  made->SetNodeName(object->GetName());
  CViewerScope viewer(engine);
  *fresh = true;
  return animations.Append(std::move(made));
}

// A million keys, over nine hours at 30 frames a second, 64 MB of matrices.
constexpr size_t kMaxUncompressedKeys = size_t{1} << 20;

// What one key holds: the key and its allocation's bookkeeping.
constexpr uint64_t kKeyBytes = sizeof(CAnimationKey) + 16;

// The translation arrays of a wavelet chunk end in four copies of their last sample.
constexpr int32_t kWaveletTail = 4;

// The keys appended in one hold of the viewer lock.
constexpr int32_t kKeysPerHold = 1024;

// "KSUN": key 0 moves the object's rest pose to the first sample, so that the keys are
// relative to it and key 0 is the identity. Nothing when the object has gone since it
// was found.
void AddUncompressedKeys(CSceneEngine* engine, const THandle<CPropertyObject>& target,
                         const THandle<CNodeAnimation>& animation, const std::vector<float>& values,
                         int32_t n) {
  auto sample = [&](int array, int32_t i) { return values[size_t(array) * n + i]; };
  auto key = [&](int32_t i) {
    const CQuaternion q = EulerToQuaternion({sample(3, i), sample(4, i), sample(5, i)});
    return KeyTransform(q, sample(0, i), sample(1, i), sample(2, i));
  };
  CMatrix4x4 first = key(0);
  {
    CViewerScope viewer(engine);
    auto* object = dynamic_cast<CTransformObject*>(target.Get());
    if (!object) return;
    CMatrix4x4 rest;
    object->GetTransform().Multiply(&rest, first);
    object->SetTransform(rest);
    if (CProperty* property = object->GetTransformProperty()) property->SetMatrix(rest);
    CMatrix4x4 world;
    ComputeWorldTransform(&world, object);
    object->SetWorldTransform(world);
    object->SetInitialTransform(world);
    if (CNode* node = object->GetNode()) node->SetTransform(rest);
  }
  CMatrix4x4 base;
  first.Inverse(&base);
  AppendKeysLocked(engine, animation, n, [&](int32_t i, uint32_t* frame, CMatrix4x4* k) {
    *frame = static_cast<uint32_t>(i);
    if (i == 0)
      k->SetIdentity();
    else
      key(i).Multiply(k, base);
    return true;
  });
}

// "KWVS": m samples per array stand for n keys; keys past the samples take the last one.
// The object's own transforms stay as they are.
void AddWaveletKeys(CSceneEngine* engine, const THandle<CNodeAnimation>& animation,
                    const std::vector<float>& values, int32_t m, int32_t n, uint8_t filters) {
  auto array = [&](int a) {
    return std::span<const float>(values.data() + size_t(a) * m, size_t(m));
  };
  const bool smooth = (filters & 0xF0) != 0;
  std::vector<float> t[3];
  for (int a = 0; a < 3; ++a) t[a] = WaveletTranslation(array(a), smooth);
  auto translation = [&](int a, int32_t i) {
    return t[a][std::min<size_t>(size_t(i), t[a].size() - 1)];
  };
  std::vector<CQuaternion> q(size_t(n) + 1);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = std::min(i, m - 1);
    q[i] = s < 0 ? CQuaternion() : EulerToQuaternion({array(3)[s], array(4)[s], array(5)[s]});
  }
  if (n > 0) q[n] = q[n - 1];
  if ((filters & 0x0F) != 0) {
    for (int32_t k = 0; k < n; ++k) {
      CQuaternion half;
      q[k].Slerp(&half, q[k + 1], 0.5f);
      q[k] = half;
    }
  }
  AppendKeysLocked(engine, animation, n, [&](int32_t i, uint32_t* frame, CMatrix4x4* k) {
    *frame = static_cast<uint32_t>(i);
    if (i == 0)
      k->SetIdentity();
    else
      *k = KeyTransform(q[i], translation(0, i), translation(1, i), translation(2, i));
    return true;
  });
}

// The loader thread holds engine objects only by handle between its steps: what it needs
// of them is read under the viewer lock, the samples are decoded while frames run, and the
// keys join the animation under the lock again, only while it is still there.
bool DecodeSampledKeys(CChunkStream& stream, CKeyframeBlock* block, uint32_t codec) {
  CSceneEngine* engine = block->GetEngine();
  if (!engine) return true;
  SampledKeysChunk chunk;
  const bool read = ReadSampledKeysChunk(
      stream, codec, static_cast<uint32_t>(std::max(engine->GetAuthoringVersion(), 0)), &chunk);
  if (chunk.sample_count) block->SetSampleCount(*chunk.sample_count);
  THandle<CPropertyObject> target;
  THandle<CNodeAnimation> animation;
  int32_t n = chunk.key_count;
  {
    CViewerScope viewer(engine);
    CTransformObject* object = nullptr;
    if (chunk.object_id) {
      object = FindTransformObject(engine, *chunk.object_id);
      block->SetTarget(object);
    }
    if (!read) return false;
    block->SetDecoded(true);
    if (!object) return true;
    target = object->GetHandle();
    bool fresh = false;
    CNodeAnimation* chosen = ChooseAnimation(engine, object, chunk.motion_name, &fresh);
    if (!chosen) return true;
    if (!fresh && chosen->GetKeyCount() > 0) {
      if (!block->GetReplaceKeys()) {
        // A later renumbering must not reach keys that this chunk did not make.
        block->SetCurrentAnimation(nullptr);
        block->SetSkipped(true);
        return true;
      }
      if (codec != kTagKSUN || chunk.key_count > 0) {
        COptionalLock lock(engine->GetControllerLock());
        chosen->ClearKeys();
      }
      block->SetKeysReplaced(true);
    }
    block->SetCurrentAnimation(chosen);
    animation = chosen->GetHandle();
    if (n <= 0) n = DefaultKeyCount(object);
  }
  if (n <= 0) return true;

  std::vector<float> values;
  if (codec == kTagKSUN) {
    // Every key is a whole matrix; a count beyond what an animation can hold decodes nothing
    // rather than inflating and converting millions of samples first. The keys stay with
    // the animation: the budget must have room for them before they are made.
    if (size_t(n) > kMaxUncompressedKeys || !stream.AdmitsAllocation(uint64_t(n) * kKeyBytes))
      return true;
    if (!InflateSampleArrays(chunk.packed, kSampleArrays, n, &values, nullptr,
                             stream.decode_budget())) {
      return true;
    }
    AddUncompressedKeys(engine, target, animation, values, n);
  } else {
    if (block->GetSampleCount() <= 0) block->SetSampleCount(n);
    const int32_t m = block->GetSampleCount();
    // Keys past the samples repeat the last one. Only the four the translation arrays are
    // extended by are kept, so that a short chunk cannot ask for millions of whole matrices.
    const int32_t keys = static_cast<int32_t>(
        std::min<int64_t>({n, int64_t{m} + kWaveletTail, int64_t{kMaxUncompressedKeys}}));
    // The keys stay with the animation; the rotations and translations go after this chunk.
    if (keys < 0 || !stream.AdmitsAllocation(
                        uint64_t(keys) * kKeyBytes + (uint64_t(keys) + 1) * sizeof(CQuaternion) +
                        3 * (uint64_t(std::max(m, 0)) + kWaveletTail) * sizeof(float))) {
      return true;
    }
    if (!InflateSampleArrays(chunk.packed, kSampleArrays, m, &values, nullptr,
                             stream.decode_budget())) {
      return true;
    }
    AddWaveletKeys(engine, animation, values, m, keys, chunk.filter_flags);
  }
  return true;
}

bool DecodeSplineChunk(CChunkStream& stream, CKeyframeBlock* block) {
  block->SetCurrentStream(&stream);
  SplineHeader header{};
  for (int32_t& value : header) stream.ReadInt(&value);
  if (stream.status() != StreamStatus::kOk) return false;
  CTransformObject* object = nullptr;
  {
    CViewerScope viewer(block->GetEngine());
    object = FindTransformObject(block->GetEngine(), header[kSplineObjectIdIndex]);
    block->SetTarget(object);
  }
  block->SetDecoded(true);
  // The block resolves its target again under the lock: the object may go meanwhile.
  if (object) block->Decode(header);
  block->SetCurrentStream(nullptr);
  return true;
}

// Raises the calling thread's priority for a scope; a no-op where the system refuses.
class CRaisedPriority {
 public:
  explicit CRaisedPriority(bool raise) : raise_(raise) {
    if (!raise_) return;
    previous_ = platform::base::GetCurrentThreadPriority();
    platform::base::SetCurrentThreadPriority(platform::base::kThreadPriorityHighest);
  }
  ~CRaisedPriority() {
    if (raise_) platform::base::SetCurrentThreadPriority(previous_);
  }

 private:
  bool raise_;
  int previous_ = platform::base::kThreadPriorityNormal;
};

}  // namespace

CMatrix4x4 KeyTransform(const CQuaternion& rotation, float x, float y, float z) {
  CMatrix4x4 matrix;
  CMatrix4x4 key;
  rotation.ToMatrix(&matrix);
  matrix.Transposed(&key);
  key.SetTranslation(x, y, z);
  return key;
}

int32_t DefaultKeyCount(const CTransformObject* object) {
  CNode* node = object ? object->GetNode() : nullptr;
  const CNodeLink* link = node ? AsNodeLink(node) : nullptr;
  return link ? std::max(link->GetFrameCount(), 0) : 0;
}

bool CKeyframeCodec::Decode(CChunkStream& stream, CChunkObject* target, int) {
  auto* block = dynamic_cast<CKeyframeBlock*>(target);
  if (!block) return false;
  if (GetId() == kTagKSPS) return DecodeSplineChunk(stream, block);
  return DecodeSampledKeys(stream, block, GetId());
}

bool AppendKeysLocked(CSceneEngine* engine, const THandle<CNodeAnimation>& animation, int32_t count,
                      const std::function<bool(int32_t, uint32_t*, CMatrix4x4*)>& key) {
  for (int32_t first = 0; first < count; first += kKeysPerHold) {
    CViewerScope viewer(engine);
    CNodeAnimation* held = animation.Get();
    if (!held) return false;
    COptionalLock lock(engine->GetControllerLock());
    const int32_t end = std::min(count, first + kKeysPerHold);
    for (int32_t i = first; i < end; ++i) {
      uint32_t frame = 0;
      CMatrix4x4 transform;
      if (key(i, &frame, &transform)) held->AddKey(frame, transform, true);
    }
  }
  return true;
}

bool CVertexAnimationCodec::Decode(CChunkStream& stream, CChunkObject* target, int) {
  auto* block = dynamic_cast<CVertexKeyframeBlock*>(target);
  if (!block) return false;
  VertexChunk chunk;
  if (!ReadVertexChunk(stream, GetId(), &chunk)) return false;
  CSceneEngine* engine = block->GetEngine();
  if (!engine) return true;
  // The mesh is found, and its rest positions copied, under the viewer lock; the frames
  // are decoded from the copy while frames run; the track joins the mesh under the lock
  // again, and is dropped when the mesh has gone meanwhile.
  THandle<CPropertyObject> held_mesh;
  std::vector<float> rest;
  {
    CViewerScope viewer(engine);
    CPropertyObject* root = engine->GetRootNode();
    auto* mesh = root ? dynamic_cast<CMeshObject*>(root->FindNamed(chunk.name.c_str())) : nullptr;
    if (!mesh || mesh->GetVertexCount() <= 0 || !mesh->GetRestVertices()) return true;
    const auto* positions = reinterpret_cast<const float*>(mesh->GetRestVertices());
    rest.assign(positions, positions + size_t(mesh->GetVertexCount()) * 3);
    held_mesh = mesh->GetHandle();
  }

  auto track = std::make_shared<CVertexAnimationTrack>();
  track->SetCodec(this);
  track->SetName(chunk.name.c_str());
  VertexFrames frames;
  bool decoded;
  {
    CRaisedPriority priority(GetId() == kTagVSWV || GetId() == kTagVSWO);
    decoded = DecodeVertexFrames(chunk, rest, &frames, stream.decode_budget());
  }
  if (!decoded) return true;
  track->SetVertexCount(frames.vertex_count);
  std::optional<std::vector<int32_t>> stored;
  if (GetId() == kTagVSWO) stored = std::move(frames.stored_frames);
  track->SetFrames(frames.frame_count, std::move(stored), std::move(frames.frames));
  // The track is complete before any reader can see it.
  CViewerScope viewer(engine);
  auto* mesh = dynamic_cast<CMeshObject*>(held_mesh.Get());
  if (!mesh) return true;
  track->SetMesh(mesh);
  block->SetTarget(mesh);
  COptionalLock lock(engine->GetTeardownLock());
  mesh->SetVertexTrack(std::move(track));
  return true;
}

bool RegisterAnimationCodecs(CCodecFactories& factories) {
  bool ok = true;
  for (uint32_t id : {kTagKSUN, kTagKSPS, kTagKWVS}) {
    ok = factories.Register(id, [](uint32_t) -> std::unique_ptr<CCodecEntry> {
      return std::unique_ptr<CCodecEntry>(new (std::nothrow) CKeyframeCodec());
    }) && ok;
  }
  for (uint32_t id : {kTagVSUC, kTagVSUN, kTagVSWV, kTagVSWO, kTagVSCK}) {
    ok = factories.Register(id, [](uint32_t) -> std::unique_ptr<CCodecEntry> {
      return std::unique_ptr<CCodecEntry>(new (std::nothrow) CVertexAnimationCodec());
    }) && ok;
  }
  return ok;
}

}  // namespace plenar
