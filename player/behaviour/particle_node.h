// Particle nodes ("PSDY"): a particle system placed in the scene with a property object
// and fourteen parameter tracks, one per particle parameter, and the emission controller
// that advances those tracks every frame and writes their values into the parameters.
//
// "PSDY" body, sub-chunks until "END " (others skipped):
//
//   PSYS               a particle system body (particle_system.h); afterwards every
//                      linear track's amount becomes its parameter again
//   7451 ... 7488      one parameter track; its channel n (0 to 13) replaces track n,
//                      another channel is dropped
//   MMOV               node link: i32 id, i32 frame count
//
// The tracks start as constant linear tracks (untimed, looping) holding the parameters.
// Particle nodes are read only: Write writes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "player/behaviour/motion_controller.h"
#include "player/behaviour/motion_track.h"
#include "player/behaviour/particle_system.h"
#include "player/scene/scene_nodes.h"

namespace plenar {

class CParticleNode : public CParticleSystem, public CNodeLink {
 public:
  static constexpr int kTrackCount = kParamCount;

  // Tag "PSDY", fourteen constant tracks without an engine.
  CParticleNode();
  // Controllers that drive the node hold it by handle and read null from now on.
  ~CParticleNode() override;

  THandle<CParticleNode> GetHandle() const {
    return handle_slot_.HandleOf(const_cast<CParticleNode*>(this), nullptr);
  }

  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream&) override { return true; }

  // Track k (0 to 13) drives parameter k + 1; null outside that range.
  CMotionTrack* GetTrack(int k) const {
    return k >= 0 && k < kTrackCount ? tracks_[static_cast<size_t>(k)].get() : nullptr;
  }
  // Replaces track k (the old one is deleted); null or k out of range changes nothing.
  void SetTrack(int k, std::unique_ptr<CMotionTrack> track);
  // Every linear track's amount becomes its parameter.
  void SetTrackAmountsFromParams();

 protected:
  // The pool of the engine the node is attached to.
  std::shared_ptr<CParticlePool> EnginePool() const override;

 private:
  std::array<std::unique_ptr<CMotionTrack>, kTrackCount> tracks_;
  mutable CHandleSlot handle_slot_;
};

// Kind 9: pushes the values of its particle node's tracks into the node's parameters.
// It runs on its own time (external time), so it never finishes and never rewinds its
// tracks on a wrap.
class CParticleEmissionController : public CMotionController {
 public:
  explicit CParticleEmissionController(CEventManager* engine);

  std::unique_ptr<CMotionController> Clone() const override;
  // The object being deleted is the node's property object: the target is dropped.
  void ForgetObjects(const CLeavingObjects& leaving) override;

  // CMotion: the tracks advance first, then the controller, which applies.
  bool Update(float now) override;
  // Rewinds (or not) the tracks; the controller's own time is left alone.
  void ResetTime(bool keep) override;
  // The tracks' values into parameters 1 to 14; nothing without a target.
  void Apply() override;

  // Null once the node has been deleted.
  CParticleNode* GetTarget() const { return target_.Get(); }
  void SetTarget(CParticleNode* node) { target_.Set(node); }

 private:
  // The track moves to this controller's engine.
  void AdoptTrack(CMotionTrack* track) const;

  THeld<CParticleNode> target_;
};

// Registers "PSDY". False when the registration fails.
bool RegisterParticleNodeClass(CClassRegistry& registry);

}  // namespace plenar
