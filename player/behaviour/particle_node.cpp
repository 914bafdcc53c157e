#include "player/behaviour/particle_node.h"

#include <new>
#include <string>

#include "player/behaviour/event_manager.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_engine.h"

namespace plenar {
namespace {

constexpr uint32_t kTagLinear = MakeTag("7452");
constexpr uint32_t kTagMotionLink = MakeTag("MMOV");

// A parameter's constant track: linear, untimed (it holds its amount) and looping, so
// that it never finishes.
std::unique_ptr<CMotionTrack> ConstantTrack(CEventManager* engine, float value) {
  auto track = std::make_unique<CTrack7452>(engine);
  track->SetTimed(false);
  track->SetLooping(1);
  track->SetAmount(value);
  return track;
}

// The event manager behind a node's engine; null outside an engine.
CEventManager* EventEngine(const CNodeLink& link) {
  return dynamic_cast<CEventManager*>(link.GetEngine());
}

}  // namespace

// --- CParticleNode -------------------------------------------------------------------------

CParticleNode::CParticleNode() {
  SetTag(kTagParticleNode);
  SetFlag(1);
  for (int k = 0; k < kTrackCount; ++k)
    tracks_[static_cast<size_t>(k)] = ConstantTrack(nullptr, GetParam(k + 1));
}

CParticleNode::~CParticleNode() {
  // Before the tracks go: a controller reads the node through its handle.
  handle_slot_.Free();
}

void CParticleNode::SetTrack(int k, std::unique_ptr<CMotionTrack> track) {
  if (!track || k < 0 || k >= kTrackCount) return;
  tracks_[static_cast<size_t>(k)] = std::move(track);
}

void CParticleNode::SetTrackAmountsFromParams() {
  for (int k = 0; k < kTrackCount; ++k) {
    // Only linear tracks have an amount; other kinds read from the file keep theirs.
    if (auto* linear = dynamic_cast<CTrack7452*>(tracks_[static_cast<size_t>(k)].get()))
      linear->SetAmount(GetParam(k + 1));
  }
}

bool CParticleNode::Read(CChunkStream& stream) {
  CEventManager* engine = EventEngine(*this);
  for (auto& track : tracks_) track->SetEngine(engine);
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd || stream.status() != StreamStatus::kOk) break;
    if (tag == kTagParticleChunk) {
      stream.TakeTag();
      auto chunk = CChunkStream::InitOverChunk(stream);
      if (chunk) CParticleSystem::Read(*chunk);
      SetTrackAmountsFromParams();
    } else if (CMotionTrack::IsTrackTag(tag)) {
      stream.TakeTag();
      auto chunk = CChunkStream::InitOverChunk(stream);
      if (!chunk) continue;
      std::unique_ptr<CMotionTrack> track;
      if (tag == kTagLinear) {
        // As at construction, a linear track holds its amount.
        auto linear = std::make_unique<CTrack7452>(engine);
        linear->SetTimed(false);
        if (linear->Read(*chunk)) track = std::move(linear);
      } else {
        track = CMotionTrack::ReadTrack(engine, tag, *chunk);
      }
      if (!track) continue;
      const int32_t channel = track->GetChannel();
      SetTrack(channel, std::move(track));
    } else if (tag == kTagMotionLink) {
      stream.TakeTag();
      auto chunk = CChunkStream::InitOverChunk(stream);
      if (chunk) ReadLink(*chunk);
    } else {
      stream.SkipChunk();
    }
  }
  // The loaded transform stays the object's initial one.
  Bind(this, false, false);
  return stream.status() == StreamStatus::kOk;
}

// --- CParticleEmissionController -----------------------------------------------------------

CParticleEmissionController::CParticleEmissionController(CEventManager* engine)
    : CMotionController(engine) {
  SetKind(kKindParticleEmission);
  SetExternalTime(true);
}

std::unique_ptr<CMotionController> CParticleEmissionController::Clone() const {
  auto clone = std::make_unique<CParticleEmissionController>(GetEngine());
  CopyTo(*clone);
  return clone;
}

void CParticleEmissionController::ForgetObjects(const CLeavingObjects& leaving) {
  CMotionController::ForgetObjects(leaving);
  CParticleNode* target = target_.Get();
  if (target && leaving.Contains(target->GetPropertyObject())) target_.Reset();
}

bool CParticleEmissionController::Update(float now) {
  if (CParticleNode* target = target_.Get()) {
    for (int k = 0; k < CParticleNode::kTrackCount; ++k) {
      CMotionTrack* track = target->GetTrack(k);
      if (!track) continue;
      // A node read by a world's loader engine keeps that engine in its tracks after the
      // world joined this one; the loader engine is gone by then.
      if (track->GetEngine() != GetEngine()) AdoptTrack(track);
      track->Update(now);
    }
  }
  return CMotionController::Update(now);
}

void CParticleEmissionController::AdoptTrack(CMotionTrack* track) const {
  track->SetEngine(GetEngine());
  if (auto* property = dynamic_cast<CTrack7454*>(track)) {
    // The property is looked up again in this engine.
    const char* name = property->GetPropertyName();
    const std::string copy = name ? name : "";
    property->SetPropertyName(name ? copy.c_str() : nullptr);
  }
}

void CParticleEmissionController::ResetTime(bool keep) {
  CParticleNode* target = target_.Get();
  if (!target) return;
  for (int k = 0; k < CParticleNode::kTrackCount; ++k)
    if (CMotionTrack* track = target->GetTrack(k)) track->ResetTime(keep);
}

void CParticleEmissionController::Apply() {
  CParticleNode* target = target_.Get();
  if (!target) return;
  for (int k = 0; k < CParticleNode::kTrackCount; ++k)
    if (CMotionTrack* track = target->GetTrack(k)) target->SetParam(k + 1, track->GetValue());
}

bool RegisterParticleNodeClass(CClassRegistry& registry) {
  return registry.Register(kTagParticleNode, MakeChunkObject<CParticleNode>);
}

std::shared_ptr<CParticlePool> CParticleNode::EnginePool() const {
  auto* manager = dynamic_cast<CEventManager*>(GetEngine());
  return manager ? manager->GetParticlePool() : nullptr;
}

}  // namespace plenar
