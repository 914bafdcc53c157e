// Particle systems: a scene node ("PSYS") that emits small camera-facing textured squares
// from its position, moves them under gravity, damping and a swirl, and draws them into
// the render device's blended command buffer. Fourteen float parameters steer it; the
// file sets them, the emission controller pushes them every frame, scripts read and
// write them.
//
// Time is the render device's clock, not engine time. Update emits particles for the
// time that passed since the last drawing and refreshes the box; Render ages, draws and
// then moves every particle (also while the node is hidden), so a second view drawn in
// the same frame steps the particles by 0.
//
// Stored form (inside the object's own chunk, sub-chunks until "END "):
//
//   NODE   the node body (node.h); any number before PSYS, the writer writes one
//   PSYS   64 x u32 colour ramp (0x00RRGGBB, entry 0 at birth), then f32 parameters
//          7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, the texture name (string), f32
//          parameter 14. Reading stops after it.
//   END    before PSYS: the read succeeds with the defaults
//   other chunks before PSYS are skipped
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "player/scene/bounding_box.h"
#include "player/scene/node.h"
#include "player/scene/texture_bitmap.h"
#include "player/scene/vector3.h"

namespace plenar {

class CClassRegistry;
class CParticlePool;

inline constexpr uint32_t kTagParticleChunk = MakeTag("PSYS");

// One particle.
struct CParticle {
  CVector3 position;  // world space
  float size = 0;     // half the side of its square
  float age = 0;      // seconds
  CParticle* next = nullptr;
  CVector3 velocity;        // units per second
  CVector3 swirl_axis;      // added to the velocity scaled by the swirl's cosine change
  int32_t swirl_angle = 0;  // 2^25 units per turn
  int32_t swirl_speed = 0;  // the same units per second
  float lifetime = 0;
  bool swirling = false;
};

class CParticleSystem : public CNode {
 public:
  // Parameter numbers (1-based, in the order the emission controller pushes them).
  enum Param : int {
    kSwirlSpeed = 1,
    kSwirlRadius,
    kConeMin,
    kConeMax,
    kSpeedSpread,
    kSpeed,
    kLifetime,
    kSize,
    kRate,
    kGravity,
    kJitter,
    kDamping,
    kTextureIntensity,
    kTimeScale,
  };
  static constexpr int kParamCount = 14;
  static constexpr int kRampSize = 64;
  // The side of the built-in texture.
  static constexpr int32_t kFalloffSide = 128;
  // No system keeps more particles alive; emission stops at this many, or earlier when the
  // pool it takes them from (the engine's) is at its bound.
  static constexpr int32_t kMaxParticles = 100000;
  // Time caught up at most by one emission, in clock milliseconds.
  static constexpr uint32_t kMaxCatchUpMs = 3000;

  // Tag "PSYS", chunk flag 1, default parameters and ramp, not emitting, texture dirty.
  CParticleSystem();
  // Frees the particles, the built-in texture and the name.
  ~CParticleSystem() override;

  bool Read(CChunkStream& stream) override;
  // Writes one NODE chunk, the PSYS chunk and "END ". True while the stream is ok.
  bool Write(CChunkStream& stream) override;
  bool ReadData(CChunkStream&, size_t, size_t, bool) override { return false; }
  // Binds the texture by name (see particle_system.cpp). Always 0.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override;

  CBoundingBox* GetBoundingBox() override { return &box_; }
  bool CopyBoundingBox(CBoundingBox* out) override;

  // The per-frame update: down vector from the owner, emission, box.
  virtual void Update();
  // The transform walk's step after the world transform changed: the per-frame update.
  void UpdateBoundingBox() override { Update(); }
  // Ages, draws (unless hidden) and moves the particles; view maps world space to the
  // device's camera space. The opaque buffer is not used. True.
  bool Render(CRenderDevice* device, CCommandBuffer* opaque, CCommandBuffer* blended,
              const CMatrix4x4& view) override;

  // Outcode tests of the box's eight own corners under matrix (rows 0-2): visible unless
  // all corners share an outside bit; inside when no corner has any.
  bool IsBoxVisible(const CMatrix4x4& matrix, float near_limit) const;
  bool IsBoxInside(const CMatrix4x4& matrix, float near_limit) const;

  // Emission on, from the node's current world transform.
  void StartEmission();
  void StopEmission() { emitting_ = false; }
  bool IsEmitting() const { return emitting_; }
  // Every particle goes at the next drawing; emission stays as it is.
  void Kill() { kill_ = true; }
  const char* GetTextureName() const { return texture_name_ ? texture_name_->c_str() : nullptr; }
  // Null is ignored; otherwise the name is stored and the texture bound anew.
  void SetTextureName(const char* name);

  // Parameter n (1 to 14); 0 for another n. Setting parameter 13 to another value marks
  // the built-in texture for rebuilding; another n changes nothing.
  float GetParam(int n) const;
  void SetParam(int n, float value);
  float GetParam1() const { return GetParam(1); }
  float GetParam2() const { return GetParam(2); }
  float GetParam3() const { return GetParam(3); }
  float GetParam4() const { return GetParam(4); }
  float GetParam5() const { return GetParam(5); }
  float GetParam6() const { return GetParam(6); }
  float GetParam7() const { return GetParam(7); }
  float GetParam8() const { return GetParam(8); }
  float GetParam9() const { return GetParam(9); }
  float GetParam10() const { return GetParam(10); }
  float GetParam11() const { return GetParam(11); }
  float GetParam12() const { return GetParam(12); }
  float GetParam13() const { return GetParam(13); }
  float GetParam14() const { return GetParam(14); }
  void SetParam1(float v) { SetParam(1, v); }
  void SetParam2(float v) { SetParam(2, v); }
  void SetParam3(float v) { SetParam(3, v); }
  void SetParam4(float v) { SetParam(4, v); }
  void SetParam5(float v) { SetParam(5, v); }
  void SetParam6(float v) { SetParam(6, v); }
  void SetParam7(float v) { SetParam(7, v); }
  void SetParam8(float v) { SetParam(8, v); }
  void SetParam9(float v) { SetParam(9, v); }
  void SetParam10(float v) { SetParam(10, v); }
  void SetParam11(float v) { SetParam(11, v); }
  void SetParam12(float v) { SetParam(12, v); }
  void SetParam13(float v) { SetParam(13, v); }
  void SetParam14(float v) { SetParam(14, v); }

  const std::array<uint32_t, kRampSize>& GetRamp() const { return ramp_; }
  void SetRampEntry(int index, uint32_t rgb) {
    if (index >= 0 && index < kRampSize) ramp_[index] = rgb;
  }
  // The ramp colour of a particle at age / lifetime, with alpha 255.
  uint32_t RampColour(float age, float lifetime) const;

  // Rebuilds the 128 x 128 soft spot from parameter 13 and clears the dirty flag.
  void BuildRadialFalloffTexture();
  bool IsTextureDirty() const { return texture_dirty_; }
  // The texture drawn with: the bound one, else the built-in one (null before the first
  // drawing).
  CTextureBitmap* GetDrawTexture() const;
  CTextureBitmap* GetBoundTexture() const { return bound_texture_.Get(); }

  // The pool the particles come from: the engine's for nodes of an engine, else the
  // system's own. Setting another one (null: a new own one) frees the particles first.
  void SetParticlePool(std::shared_ptr<CParticlePool> pool);
  const std::shared_ptr<CParticlePool>& GetParticlePool() const { return pool_; }

  // State for tests and the dump.
  int32_t GetParticleCount() const { return count_; }
  const CParticle* GetParticles() const { return particles_; }
  uint32_t GetLastEmission() const { return last_emission_; }
  uint32_t GetNow() const { return now_; }
  // The clock time emission works from; Render sets it from the device.
  void SetNow(uint32_t now) { now_ = now; }
  const CVector3& GetDown() const { return down_; }

 protected:
  // The engine's particle pool, or null when the system belongs to none.
  virtual std::shared_ptr<CParticlePool> EnginePool() const { return nullptr; }
  // Emits particles for the time since the last emission (at most kMaxCatchUpMs and
  // parameter 7 seconds' worth).
  void EmitParticles();
  // Ages every particle by the step and removes the dead ones (all of them on a kill).
  void AdvanceParticles();
  // Moves every particle by the step.
  void MoveParticles(float damping);

 private:
  void DrawParticles(CRenderDevice* device, CCommandBuffer* blended, const CMatrix4x4& view,
                     const CVector3& right, const CVector3& up, CTextureBitmap* texture);
  void BindTexture(CChunkObject* candidate);
  void FreeParticles();

  CBoundingBox box_;
  CMatrix4x4 emission_origin_;
  CParticle* particles_ = nullptr;
  std::shared_ptr<CParticlePool> pool_;
  CVector3 down_{0, -1, 0};
  bool emitting_ = false;
  bool kill_ = false;
  int32_t count_ = 0;
  uint32_t previous_ = 0;
  uint32_t now_ = 0;
  uint32_t last_emission_ = 0;
  float step_ = 0;
  std::array<float, kParamCount + 1> params_{};  // index 0 unused
  std::array<uint32_t, kRampSize> ramp_{};
  bool texture_dirty_ = true;
  std::unique_ptr<CTextureBitmap> builtin_texture_;
  CTextureRef bound_texture_;
  std::optional<std::string> texture_name_;
};

// Stops the emission of every particle system of the sibling chain that starts at first
// and of all their descendants, and kills their particles (the world stop).
void StopParticleSystems(CChunkObject* first);

// Registers "PSYS" and "PSDY". False when a registration fails.
bool RegisterParticleClasses(CClassRegistry& registry);

}  // namespace plenar
