/*
 * Simulates a system of particles and turns them into screen-facing quads. The stages share one
 * particle list, the clock value now_ and the step length step_. Update emits up to the now_ that
 * the last Render stored and then rebuilds the box, so emission trails the device clock by one
 * drawing. Render moves the clock on, derives step_, removes dead particles, draws, and only then
 * moves the rest. The particles are owned by the pool: whatever leaves the list must go back to
 * the pool it was taken from.
 */
#include "player/behaviour/particle_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

#include "player/behaviour/motion_random.h"
#include "player/behaviour/particle_node.h"
#include "player/behaviour/particle_pool.h"
#include "player/device/command_buffer.h"
#include "player/device/polygon_clipper.h"
#include "player/device/render_device.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/content_base.h"
#include "player/format/memory_stream.h"
#include "player/format/sub_chunk_writer.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/scene_root.h"

namespace plenar {
namespace {

// 2*pi / 32767 and 2^25 / (2*pi), as the single-precision constants the angles use.
constexpr float kAngleUnit = 1.9175389e-4f;
constexpr float kSwirlUnit = 5340354.0f;
constexpr float kInvRandMax = 1.0f / 32767.0f;

// One turn in 512 steps, matching the swirl angles: 2^25 units per turn shifted right by 16 leave
// 9 bits of index.
const std::array<float, 512>& CosineTable() {
  static const std::array<float, 512> table = [] {
    std::array<float, 512> t{};
    for (int i = 0; i < 512; ++i)
      t[i] = static_cast<float>(std::cos(2.0 * 3.14159265358979323846 * i / 512.0));
    return t;
  }();
  return table;
}

// A finite value's integer part clamped to [lo, hi]; 0 for NaN, the bound for infinities.
int64_t ClampedInt(float value, int64_t lo, int64_t hi) {
  // NaN needs its own test: both comparisons below are false for it, and the cast would then be
  // undefined.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<float>(lo)) return lo;
  // The bound is compared as a float. The int32 maximum rounds up to 2^31, and the next float
  // below, 2147483520, still fits the cast.
  if (value >= static_cast<float>(hi)) return hi;
  return static_cast<int64_t>(value);
}

int32_t ClampedInt32(float value) {
  return static_cast<int32_t>(
      ClampedInt(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Leaves out m[3], m[7] and m[11], so a direction is turned and scaled by the matrix but never
// shifted.
CVector3 Rotate(const CMatrix4x4& m, const CVector3& v) {
  return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[4] * v.x + m.m[5] * v.y + m.m[6] * v.z,
          m.m[8] * v.x + m.m[9] * v.y + m.m[10] * v.z};
}

// In front of the camera z is negative, so the side planes are x = z and x = -z. At z = -5, x = -6
// sets bit 1 and x = 6 sets bit 2. The depth range runs from -1 to near_limit, and a point on a
// plane sets no bit.
uint8_t BoxOutcode(const CVector3& c, float near_limit) {
  uint8_t code = 0;
  if (c.x < c.z) code |= 1;
  if (c.x > -c.z) code |= 2;
  if (c.y < c.z) code |= 4;
  if (c.y > -c.z) code |= 8;
  if (c.z > near_limit) code |= 16;
  if (c.z < -1.0f) code |= 32;
  return code;
}

// The side planes only: the caller has kept the point between the near and far planes.
uint8_t SideOutcode(float x, float y, float z) {
  // Points exactly on a side plane count as inside, and a point with no side bit gets kOutInside
  // instead of 0, unlike in BoxOutcode.
  uint8_t code = 0;
  if (std::fabs(x) > std::fabs(z)) code |= x < 0 ? kOutLeft : kOutRight;
  if (std::fabs(y) > std::fabs(z)) code |= y < 0 ? kOutBelow : kOutAbove;
  return code ? code : kOutInside;
}

// The order in which the PSYS body stores the first thirteen parameters.
constexpr int kStoredOrder[13] = {7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13};

// Entry 0 is filler, so that a parameter number is its own index. With these values a system
// releases 250 particles a second that live 14.1 seconds, so about 3525 are alive once it has
// settled, well under kMaxParticles. A swirl radius of 0 leaves the swirl off.
constexpr float kDefaultParams[CParticleSystem::kParamCount + 1] = {
    0,      1.25664f, 0,    0,     0.26166669f, 0.05f, 0.5f, 14.1f,
    0.015f, 250.0f,   0.0f, 0.07f, 0.7f,        1.0f,  1.0f};

}  // namespace

CParticleSystem::CParticleSystem() : pool_(std::make_shared<CParticlePool>()) {
  SetTag(kTagParticleSystem);
  SetFlag(1);
  emission_origin_.SetIdentity();
  for (int n = 1; n <= kParamCount; ++n) params_[n] = kDefaultParams[n];
  // Red fades out by entry 26, while green and blue peak at entries 21 and 42 with 30 percent
  // strength. Entry 0 has red 255 and green 0.3 * 45 = 13, giving 0x00FF0D00; entry 21 has red 45
  // and green 76.
  for (int k = 0; k < kRampSize; ++k) {
    const uint32_t red = static_cast<uint32_t>(std::max(0, 255 - 10 * k));
    const uint32_t green = static_cast<uint32_t>(0.3 * std::max(0, 255 - 10 * std::abs(21 - k)));
    const uint32_t blue = static_cast<uint32_t>(0.3 * std::max(0, 255 - 10 * std::abs(42 - k)));
    ramp_[k] = red << 16 | green << 8 | blue;
  }
}

CParticleSystem::~CParticleSystem() { FreeParticles(); }

void CParticleSystem::FreeParticles() {
  if (pool_) pool_->Give(particles_);
  particles_ = nullptr;
  count_ = 0;
}

// The particles lie in the old pool's blocks, so they must go back before the reference to that
// pool is replaced.
void CParticleSystem::SetParticlePool(std::shared_ptr<CParticlePool> pool) {
  FreeParticles();
  pool_ = pool ? std::move(pool) : std::make_shared<CParticlePool>();
}

float CParticleSystem::GetParam(int n) const {
  return n >= 1 && n <= kParamCount ? params_[n] : 0.0f;
}

void CParticleSystem::SetParam(int n, float value) {
  if (n < 1 || n > kParamCount) return;
  // The comparison keeps a controller that pushes the same value every frame from having the
  // texture rebuilt at each drawing.
  if (n == kTextureIntensity && params_[n] != value) texture_dirty_ = true;
  params_[n] = value;
}

bool CParticleSystem::Read(CChunkStream& stream) {
  for (;;) {
    // The tag is only peeked here. SkipChunk therefore starts at the tag itself, and an end tag is
    // still in the stream when the loop breaks.
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd || stream.status() != StreamStatus::kOk) break;
    if (tag == kTagNode) {
      stream.TakeTag();
      auto chunk = CChunkStream::InitOverChunk(stream);
      if (chunk) CNode::Read(*chunk);
      continue;
    }
    if (tag != kTagParticleChunk) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(stream);
    if (!chunk) return false;
    for (uint32_t& entry : ramp_) chunk->ReadInt(&entry);
    for (int n : kStoredOrder) chunk->ReadFloat(&params_[n]);
    std::string name;
    // An empty stored name leaves the present name alone. Nothing is bound here; that waits for
    // the loaded or attached message in HandleMessage.
    if (chunk->ReadString(&name) > 0 && !name.empty()) texture_name_ = name;
    chunk->ReadFloat(&params_[kTimeScale]);
    // The intensity was read straight into params_, past the check in SetParam, so the rebuild has
    // to be requested here.
    texture_dirty_ = true;
    break;
  }
  return stream.status() == StreamStatus::kOk;
}

// The node chunk must come first: Read stops after the particle chunk and would not reach a node
// chunk behind it. The fields follow the order in which Read takes them.
bool CParticleSystem::Write(CChunkStream& stream) {
  WriteSubChunk(stream, kTagNode, false, [this](CChunkStream& out) { CNode::Write(out); });
  WriteSubChunk(stream, kTagParticleChunk, false, [this](CChunkStream& out) {
    for (uint32_t entry : ramp_) out.WriteInt(entry);
    for (int n : kStoredOrder) out.WriteFloat(params_[n]);
    out.WriteString(GetTextureName());
    out.WriteFloat(params_[kTimeScale]);
  });
  stream.WriteInt(kTagEnd);
  return stream.status() == StreamStatus::kOk;
}

// A candidate that fails any test leaves the present binding as it is. A bitmap of the right name
// without pixels is not bound yet; a later content-changed notice brings it back here.
void CParticleSystem::BindTexture(CChunkObject* candidate) {
  if (!texture_name_ || !candidate || !candidate->IsKindOf(kTagTextureBitmap)) return;
  auto* bitmap = dynamic_cast<CTextureBitmap*>(candidate);
  if (!bitmap || !bitmap->GetName() || *texture_name_ != bitmap->GetName()) return;
  if (bitmap->GetPixels()) bound_texture_.Reset(bitmap);
}

// Messages about the system itself renew the lookup and the subscriptions; the same messages from
// another sender offer that sender as a texture. Without an owner there is nothing to search, and
// only the stored name remains.
int CParticleSystem::HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) {
  if ((id == kMsgLoaded || id == kMsgAttached) && sender == this) {
    CContentBase* owner = GetOwner();
    if (!owner) return 0;
    // The bitmap of its name that came before it, then notices about bitmaps of its name
    // only; the records are replaced, not added to, on each attach and load.
    owner->RemoveListeners(this);
    if (texture_name_) {
      BindTexture(owner->FindNamed(texture_name_->c_str()));
      for (int message : {kMsgLoaded, kMsgAttached, kMsgContentChanged})
        SubscribeByName(message, kTagTextureBitmap, texture_name_->c_str());
    }
  } else if (id == kMsgLoaded || id == kMsgAttached || id == kMsgContentChanged) {
    BindTexture(sender);
  } else if (id == kMsgDetached && sender && sender == bound_texture_.Get()) {
    // A texture taken out of the tree may be destroyed by whoever holds it now.
    bound_texture_.Reset();
  }
  (void)a;
  (void)b;
  return 0;
}

bool CParticleSystem::CopyBoundingBox(CBoundingBox* out) {
  *out = box_;
  return true;
}

void CParticleSystem::StartEmission() {
  emitting_ = true;
  // Gives the first batch a starting point at the node's present place. Otherwise its particles
  // would be strung out from wherever the node stood at the last emission.
  emission_origin_ = GetWorldTransform();
}

void CParticleSystem::SetTextureName(const char* name) {
  if (!name) return;
  texture_name_ = name;
  // Poses as the system's own loaded message, so that the lookup and the subscriptions are redone
  // for the new name.
  HandleMessage(kMsgLoaded, 0, 0, this);
}

CTextureBitmap* CParticleSystem::GetDrawTexture() const {
  CTextureBitmap* bound = bound_texture_.Get();
  return bound ? bound : builtin_texture_.get();
}

void CParticleSystem::BuildRadialFalloffTexture() {
  // Cleared before the allocation, so a failure is not retried at every drawing; the next change
  // of intensity or a read asks again.
  texture_dirty_ = false;
  const bool fresh = !builtin_texture_;
  if (fresh) {
    PixelBlock block = AllocatePixels(size_t{kFalloffSide} * kFalloffSide);
    if (!block) return;
    builtin_texture_.reset(new (std::nothrow)
                               CTextureBitmap(kFalloffSide, kFalloffSide, std::move(block)));
    if (!builtin_texture_) return;
  }
  uint32_t* pixels = builtin_texture_->GetPixels();
  const float intensity = params_[kTextureIntensity];
  for (int i = 0; i < kFalloffSide; ++i) {
    for (int j = 0; j < kFalloffSide; ++j) {
      const float a = static_cast<float>(j - 64) / 64.0f;
      const float b = static_cast<float>(i - 64) / 64.0f;
      // The brightness is 1 minus the squared distance from pixel (64, 64), in units of 64 pixels.
      // At j = 96, i = 64 it is 0.75, so grey is 191, and alpha is too at intensity 1. At
      // intensity 1.5 the centre's alpha is 382, which wraps to 126.
      const float f = std::max(0.0f, 1.0f - a * a - b * b);
      // Only the low byte of the alpha counts: an intensity above 1 wraps.
      const uint32_t alpha = static_cast<uint32_t>(ClampedInt32(f * intensity * 255.0f)) & 0xFF;
      const uint32_t grey = static_cast<uint32_t>(f * 255.0f);
      pixels[i * kFalloffSide + j] = alpha << 24 | grey << 16 | grey << 8 | grey;
    }
  }
  builtin_texture_->MarkChanged();
}

uint32_t CParticleSystem::RampColour(float age, float lifetime) const {
  // 16128 is 63 * 256: the 63 gaps between ramp entries, each with an 8-bit fraction. At half the
  // lifetime t is 8064, so n is 31 and f is 128, midway between entries 31 and 32.
  const int64_t t = ClampedInt(age / lifetime * 16128.0f, 0, 16383);
  // Held at 62 so that n + 1 stays within the ramp when age reaches or passes the lifetime.
  const int64_t n = std::min<int64_t>(t >> 8, 62);
  const uint32_t f = static_cast<uint32_t>(t & 255);
  const uint32_t c0 = ramp_[n];
  const uint32_t c1 = ramp_[n + 1];
  uint32_t colour = 0xFF000000u;
  for (int shift = 16; shift >= 0; shift -= 8) {
    // The two weights sum to 256, so the shift brings the mix back to at most 255.
    const uint32_t channel = (((c0 >> shift) & 255) * (256 - f) + ((c1 >> shift) & 255) * f) >> 8;
    colour |= (channel & 255) << shift;
  }
  return colour;
}

void CParticleSystem::Update() {
  // Fetched before the emission because new particles already fall along down_. Without a scene
  // root, down is negative y.
  CSceneRoot* root = SceneRootOf(*this);
  down_ = root ? root->GetDownVector() : CVector3{0, -1, 0};
  const CBoundingBox before = box_;
  const int32_t count_before = count_;
  EmitParticles();

  // A square's corner lies about 1.41 sizes from its centre, so three sizes cover one of the
  // present size whichever way it faces.
  const float margin = 3.0f * params_[kSize];
  box_.Reset();
  for (const CParticle* p = particles_; p; p = p->next)
    box_.Extend(p->position.x, p->position.y, p->position.z);
  if (!box_.IsEmpty()) {
    box_.x_min -= margin;
    box_.x_max += margin;
    box_.y_min -= margin;
    box_.y_max += margin;
    box_.z_min -= margin;
    box_.z_max += margin;
  } else {
    box_.x_min = box_.y_min = box_.z_min = -margin;
    box_.x_max = box_.y_max = box_.z_max = margin;
  }
  box_.UpdateCorners();
  // Particle positions are in world space, but the visibility tests multiply the corners by view
  // and world transform together. The box is therefore taken back into the node's own space before
  // its corners are set.
  CMatrix4x4 inverse;
  GetWorldTransform().Inverse(&inverse);
  CBoundingBox local;
  box_.TransformedBounds(&local, inverse);
  box_ = local;
  box_.UpdateCorners();
  box_.Transform(GetWorldTransform());
  // An idle system (not emitting, no particles, the same box where it was) leaves a still
  // scene still. One that emits must be drawn for its clock to move on, and live particles
  // move every frame. The box's world corners follow the transform.
  if (emitting_ || particles_ || kill_ || count_ != count_before ||
      std::memcmp(&before, &box_, sizeof box_) != 0)
    NoteSceneChange();
}

void CParticleSystem::EmitParticles() {
  const uint32_t now = now_;
  // Zero stands for no earlier emission. That case and a clock that ran backwards both restart the
  // interval at now, so this pass emits nothing.
  if (last_emission_ == 0) {
    last_emission_ = now;
  } else if (last_emission_ > now) {
    // Testing now against the limit first keeps the unsigned subtraction from wrapping. With now
    // at 10000 and the last emission at 2000, the interval starts at 7000.
    last_emission_ = now;
  } else if (now > kMaxCatchUpMs && last_emission_ < now - kMaxCatchUpMs) {
    last_emission_ = now - kMaxCatchUpMs;
  }
  float span = static_cast<float>(now - last_emission_) * params_[kTimeScale] * 0.001f;
  int64_t d = 0;
  if (emitting_) {
    // Anything released longer ago than one lifetime would be dead already, so that part of the
    // interval is dropped.
    span = std::min(span, params_[kLifetime]);
    // A count that is not finite or negative emits nothing; the cap bounds the rest.
    const float wanted = span * params_[kRate];
    if (std::isfinite(wanted) && wanted > 0)
      d = ClampedInt(wanted, 0, std::max<int64_t>(0, kMaxParticles - count_));
  } else {
    last_emission_ = 0;
  }
  const CMatrix4x4& world = GetWorldTransform();
  // With no time to fill, the start of the path moves along with the node, so a later batch is not
  // spread over this movement.
  if (last_emission_ == now) emission_origin_ = world;
  // Returning without touching last_emission_ lets short intervals add up. At 10 particles a
  // second and 16 ms per update, the count stays below 1 until 112 ms have passed, and then one
  // particle is released.
  if (d == 0) return;
  // The switch must come before Take, since the chain has to be given back to the pool that
  // supplied it. It also discards the particles of the former pool.
  if (std::shared_ptr<CParticlePool> engine_pool = EnginePool();
      engine_pool && engine_pool != pool_)
    SetParticlePool(std::move(engine_pool));
  // Take may supply fewer than asked, and d then holds the real number. The spacing and the loop
  // below depend on that number.
  CParticle* fresh = pool_->Take(d, &d);
  if (d == 0) return;

  const CVector3 t_new = world.GetTranslation();
  const CVector3 t_old = emission_origin_.GetTranslation();
  const float inv_d = 1.0f / static_cast<float>(d);
  // The offset from one particle to the next, back along the node's path. If the node moved from x
  // = 0 to x = 1 and d is 4, the offsets are 0, -0.25, -0.5 and -0.75, the youngest being nearest
  // the node.
  const CVector3 drift{(t_old.x - t_new.x) * inv_d, (t_old.y - t_new.y) * inv_d,
                       (t_old.z - t_new.z) * inv_d};
  if (emitting_) last_emission_ = now;

  const float p1 = params_[kSwirlSpeed], p2 = params_[kSwirlRadius];
  const float p3 = params_[kConeMin], p4 = params_[kConeMax];
  const float p5 = params_[kSpeedSpread], p6 = params_[kSpeed];
  const float p10 = params_[kGravity], p11 = params_[kJitter];
  for (int64_t i = 0; i < d; ++i) {
    CParticle* p = fresh;
    fresh = fresh->next;
    // Spreads the batch over the interval as if it had been released evenly: with a span of 0.4
    // and d of 4 the ages are 0, 0.1, 0.2 and 0.3.
    const float w = static_cast<float>(i) / static_cast<float>(d);
    p->age = span * w;
    // The order and number of draws are part of the result: azimuth, cone angle, speed, three for
    // jitter, one discarded, the swirl phase, and one more only when swirling. The cone opens
    // around the node's y axis.
    const float phi = static_cast<float>(MotionRandom()) * kAngleUnit;
    const float theta = p3 + static_cast<float>(MotionRandom()) * kInvRandMax * (p4 - p3);
    // Gives the speed plus or minus the spread: with the defaults, draws of 0 and 32767 give 0.45
    // and 0.55.
    const float speed = static_cast<float>(MotionRandom()) * kInvRandMax * 2.0f * p5 - p5 + p6;
    CVector3 jitter;
    jitter.x = static_cast<float>(MotionRandom()) * kInvRandMax * 2.0f * p11 - p11;
    jitter.y = static_cast<float>(MotionRandom()) * kInvRandMax * 2.0f * p11 - p11;
    jitter.z = static_cast<float>(MotionRandom()) * kInvRandMax * 2.0f * p11 - p11;
    const float sin_theta = std::sin(theta);
    const CVector3 dir{speed * sin_theta * std::sin(phi), speed * std::cos(theta),
                       speed * sin_theta * std::cos(phi)};
    const CVector3 v_new = Rotate(world, dir);
    const CVector3 v_old = Rotate(emission_origin_, dir);
    // Older particles lean towards the orientation the node had at the last emission, so a turning
    // node sprays an arc instead of jumping between directions.
    p->velocity = (1.0f - w) * v_new + w * v_old;
    const float fi = static_cast<float>(i);
    p->position =
        TransformPoint(world, jitter) + CVector3{fi * drift.x, fi * drift.y, fi * drift.z};
    // Half the gravity gain is added so that the next line moves the particle by g * age^2 / 2.
    // With gravity 10 and age 0.2 the velocity gains 1 and the position 0.2.
    p->velocity = p->velocity + (0.5f * p10 * p->age) * down_;
    p->position = p->position + p->age * p->velocity;
    MotionRandom();  // drawn and not used, so that sequences stay those of stored worlds
    p->swirling = p2 != 0.0f;
    const float psi = static_cast<float>(MotionRandom()) * kAngleUnit;
    if (p->swirling) {
      p->swirl_axis = {std::cos(psi) * p2, 0.0f, std::sin(psi) * p2};
      p->swirl_angle = ClampedInt32(psi * kSwirlUnit);
      // The factor runs from half of parameter 1 to all of it, in radians per second. The default
      // of 1.25664 is at most a fifth of a turn per second.
      p->swirl_speed = ClampedInt32((static_cast<float>(MotionRandom()) * kInvRandMax + 1.0f) * p1 *
                                    0.5f * kSwirlUnit);
    }
    // Size and lifetime are copied, so later parameter changes affect new particles only.
    p->size = params_[kSize];
    p->lifetime = params_[kLifetime];
    p->next = particles_;
    particles_ = p;
    ++count_;
  }
  emission_origin_ = world;
}

void CParticleSystem::AdvanceParticles() {
  // link points at the pointer that leads to the current particle, so the head is unlinked like
  // any other. After a removal it stays put, because it already leads to the next particle.
  CParticle** link = &particles_;
  CParticle* dead = nullptr;
  while (CParticle* p = *link) {
    p->age += step_;
    // The age can fall below 0 when the clock runs backwards or the time scale is negative; such a
    // particle is dropped as well.
    if (kill_ || p->age >= p->lifetime || p->age < 0) {
      *link = p->next;
      p->next = dead;
      dead = p;
      --count_;
    } else {
      link = &p->next;
    }
  }
  pool_->Give(dead);
  // A kill empties the list in this one pass, including particles emitted since Kill was called,
  // and is then used up.
  if (!particles_) kill_ = false;
}

void CParticleSystem::MoveParticles(float damping) {
  const float gravity = params_[kGravity];
  const std::array<float, 512>& cosine = CosineTable();
  for (CParticle* p = particles_; p; p = p->next) {
    // The position advances with the old velocity; damping, gravity and swirl take effect on the
    // next step.
    p->position = p->position + step_ * p->velocity;
    p->velocity = damping * p->velocity + (gravity * step_) * down_;
    if (!p->swirling) continue;
    const float delta = static_cast<float>(p->swirl_speed) * step_;
    const uint32_t angle = static_cast<uint32_t>(p->swirl_angle);
    const uint32_t before =
        static_cast<uint32_t>(ClampedInt32(static_cast<float>(p->swirl_angle) - delta));
    // The push is the change of the cosine over this step. Masking with 511 drops whole turns, so
    // wrapped and negative angles still index the table: 2^23 units, a quarter turn, give entry
    // 128.
    const float g = cosine[(angle >> 16) & 511] - cosine[(before >> 16) & 511];
    // The angle wraps around as an unsigned count instead of overflowing.
    p->swirl_angle = static_cast<int32_t>(angle + static_cast<uint32_t>(ClampedInt32(delta)));
    p->velocity = p->velocity + g * p->swirl_axis;
  }
}

// The test is cautious: a box near an edge of the view may pass although none of it can be seen,
// but one wholly beyond a single plane is refused.
bool CParticleSystem::IsBoxVisible(const CMatrix4x4& matrix, float near_limit) const {
  uint8_t shared = 0xFF;
  for (const CVector3& corner : box_.corners)
    shared &= BoxOutcode(TransformPoint(matrix, corner), near_limit);
  return shared == 0;
}

// The view volume is convex, so eight corners inside mean the whole box is inside, and
// DrawParticles can skip clipping.
bool CParticleSystem::IsBoxInside(const CMatrix4x4& matrix, float near_limit) const {
  for (const CVector3& corner : box_.corners)
    if (BoxOutcode(TransformPoint(matrix, corner), near_limit) != 0) return false;
  return true;
}

bool CParticleSystem::Render(CRenderDevice* device, CCommandBuffer*, CCommandBuffer* blended,
                             const CMatrix4x4& view) {
  if (texture_dirty_) BuildRadialFalloffTexture();
  previous_ = now_;
  now_ = static_cast<uint32_t>(device->GetClockTime());
  // The first drawing gets a step of 0 instead of the whole clock value.
  if (previous_ == 0) previous_ = now_;
  // The signed cast turns a clock that went back into a small negative step, not a huge positive
  // one.
  step_ = static_cast<float>(static_cast<int32_t>(now_ - previous_)) * params_[kTimeScale] * 0.001f;
  // Raising to the step makes damping independent of the frame rate: with 0.7, two steps of 0.5
  // seconds give 0.837 * 0.837, the same 0.7 as one step of a second.
  const float damping = powf(params_[kDamping], step_);

  CMatrix4x4 inverse;
  view.Inverse(&inverse);
  // Subtracting the transformed origin takes out the translation and leaves pure directions.
  // Normalising them in world space removes the camera's scale, and mapping them back through view
  // gives the quad's axes in camera space.
  const CVector3 origin = TransformPoint(inverse, {0, 0, 0});
  const CVector3 right_world = Normalised(TransformPoint(inverse, {1, 0, 0}) - origin);
  const CVector3 up_world = Normalised(TransformPoint(inverse, {0, 1, 0}) - origin);
  const CVector3 view_origin = TransformPoint(view, {0, 0, 0});
  const CVector3 right = TransformPoint(view, right_world) - view_origin;
  const CVector3 up = TransformPoint(view, up_world) - view_origin;

  // Ageing comes first so that dead particles are not drawn, and moving comes last so that new
  // ones appear where Update placed them.
  AdvanceParticles();
  CTextureBitmap* texture = GetDrawTexture();
  if (!IsHidden() && blended) DrawParticles(device, blended, view, right, up, texture);
  MoveParticles(damping);
  return true;
}

void CParticleSystem::DrawParticles(CRenderDevice* device, CCommandBuffer* blended,
                                    const CMatrix4x4& view, const CVector3& right,
                                    const CVector3& up, CTextureBitmap* texture) {
  if (!particles_) return;
  // This matrix is for the box corners alone, which are in the node's space; the particles
  // themselves need only view.
  CMatrix4x4 m;
  view.Multiply(&m, GetWorldTransform());
  const float near_limit = device->GetNearLimit();
  if (!IsBoxVisible(m, near_limit)) return;
  const bool inside = IsBoxInside(m, near_limit);

  CRenderState* state = blended->AllocRenderState();
  if (!state) return;
  state->Reset();
  state->words_per_vertex = 8;
  state->first_attribute = kFirstAttributeWord;
  state->colour_count = kColourWordCount;
  state->mode = kRenderModeStandard;
  state->alpha = 255;
  state->reserved = 255;
  state->flags = kRenderDepthTest | kRenderTextureAlpha;
  state->layer_count = 1;
  state->layer_textures[0] = texture;

  const CProjectionParams& proj = device->GetProjectionParams();
  CPolygonClipper* clipper = device->GetClipper();
  static constexpr float kU[4] = {0, 1, 1, 0};
  static constexpr float kV[4] = {0, 0, 1, 1};
  static constexpr int kCorners[2][3] = {{0, 1, 2}, {2, 3, 0}};
  // A frame draws at most kMaxOverdraw screens' worth of particles; the rest are left out
  // of that frame. A file may ask for any number of particles of any size, and each one
  // costs its area in pixels.
  static constexpr double kMaxOverdraw = 64.0;
  const double half_w = std::fabs(proj.x_scale), half_h = std::fabs(proj.y_scale);
  // Projection scales of 320 and 240 mean a screen of 307200 pixels and a budget of 64 times that.
  // The floor of 1 keeps the budget above zero.
  const double budget = kMaxOverdraw * std::max(4.0 * half_w * half_h, 1.0);
  double area = 0.0;

  for (const CParticle* p = particles_; p; p = p->next) {
    const CVector3 c = TransformPoint(view, p->position);
    // A particle whose centre is outside the depth range is dropped whole, which leaves only the
    // side planes to the clipper.
    if (!inside && !(c.z > -1.0f && c.z < near_limit)) continue;
    // The quad's extent on the screen, no larger than the screen.
    const double reach = std::fabs(p->size) / std::max(std::fabs(c.z), 1e-6f);
    area +=
        std::min(2.0 * reach * half_w, 2.0 * half_w) * std::min(2.0 * reach * half_h, 2.0 * half_h);
    // Written as a negation so that a NaN area also ends the loop. New batches go to the head of
    // the list, so the older ones are left out first.
    if (!(area <= budget)) break;
    const CVector3 a = p->size * right;
    const CVector3 b = p->size * up;
    const CVector3 corners[4] = {c - a + b, c + a + b, c + a - b, c - a - b};
    const uint32_t colour = RampColour(p->age, p->lifetime);

    CPrimitive* first = blended->NewPrimitives(2);
    if (!first) return;
    uint32_t* words = blended->AllocWords(2 * 3 * 8);
    if (!words) return;
    CPrimitive* records[2] = {first, first->next};
    // The quad's axes have no z component in camera space, so all four corners share one depth and
    // one reciprocal.
    const float inv_z = 1.0f / corners[0].z;
    for (int t = 0; t < 2; ++t) {
      records[t]->state = state;
      records[t]->vertices = words + t * 24;
      for (int k = 0; k < 3; ++k) {
        const int corner = kCorners[t][k];
        const CVector3& q = corners[corner];
        uint32_t* v = records[t]->Vertex(k);
        if (inside) {
          v[kVertexX] = FloatToWord(q.x * inv_z * proj.x_scale + proj.x_offset);
          v[kVertexY] = FloatToWord(q.y * inv_z * proj.y_scale + proj.y_offset);
          v[kVertexZ] = FloatToWord(c.z * proj.z_scale + proj.z_offset);
          v[kVertexRhw] = FloatToWord(std::fabs(inv_z));
        } else {
          // Left in camera space with a weight of 1, because clipping has to happen before the
          // projection.
          v[kVertexX] = FloatToWord(q.x);
          v[kVertexY] = FloatToWord(q.y);
          v[kVertexZ] = FloatToWord(q.z);
          v[kVertexRhw] = FloatToWord(1.0f);
        }
        v[kVertexDiffuse] = colour;
        v[kVertexSpecular] = 0;
        v[6] = FloatToWord(kU[corner]);
        v[7] = FloatToWord(kV[corner]);
      }
    }
    blended->Submit(first);
    // From here the vertices are still unprojected, and the pair has already been submitted. The
    // clipper must see them before ProjectVertex overwrites them, and each code must match vertex
    // k of its triangle.
    if (inside) continue;
    for (int t = 0; t < 2; ++t) {
      uint8_t codes[3];
      for (int k = 0; k < 3; ++k) {
        const CVector3& q = corners[kCorners[t][k]];
        codes[k] = SideOutcode(q.x, q.y, q.z);
      }
      if (clipper) clipper->ClipTriangle(records[t], codes, blended);
      for (int k = 0; k < 3; ++k) ProjectVertex(records[t]->Vertex(k), proj);
    }
  }
}

void StopParticleSystems(CChunkObject* first) {
  // Started at the first object, the walk goes on into its following siblings.
  for (CChunkObject* o = first; o; o = o->NextInTree(first)) {
    if (!o->IsKindOf(kTagParticleSystem)) continue;
    if (auto* system = dynamic_cast<CParticleSystem*>(o)) {
      // Both calls only set flags, so the walk changes nothing in the tree; the particles go at
      // each system's next drawing.
      system->StopEmission();
      system->Kill();
    }
  }
}

bool RegisterParticleClasses(CClassRegistry& registry) {
  const bool ok = registry.Register(kTagParticleSystem, MakeChunkObject<CParticleSystem>);
  // The call stands to the left of the && so that the second class is registered even when the
  // first registration failed.
  return RegisterParticleNodeClass(registry) && ok;
}

}  // namespace plenar
