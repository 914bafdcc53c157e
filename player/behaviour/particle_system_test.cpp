/*
 * Exercises a particle system through its public calls: emission counts, ageing, drawing, the
 * colour ramp, the falloff texture, box visibility and serialisation. Two clocks drive it. SetNow
 * followed by Update emits particles, while the fake device's clock time followed by Render ages,
 * moves and draws them, or empties the list after a kill. The first Update after a start, like the
 * first Render, sets a starting time, so the helpers take two steps before anything is measured.
 * The drawing tests read triangles back from a command buffer and compare them with projections
 * worked out in the test.
 */
#include "player/behaviour/particle_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "player/behaviour/motion_random.h"
#include "player/behaviour/particle_pool.h"
#include "player/device/fake_render_device.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"

namespace plenar {
namespace {

// Runs body on a new thread, whose shared generator starts from its first value.
template <typename Body>
void OnFreshThread(Body body) {
  // The thread keeps its own copy of body, but a lambda that captures by reference still points
  // into the caller's frame. Joining before the return keeps those variables alive and makes the
  // results readable afterwards.
  std::thread thread(body);
  thread.join();
}

// The generator's sequence from its start, as the test's own reference.
std::vector<int> ReferenceDraws(size_t n) {
  std::vector<int> draws;
  // Unsigned arithmetic wraps modulo 2^32, which the recurrence relies on. From state 1 the first
  // step gives 2745024, and its bits 16 to 30 make the first draw 41.
  uint32_t state = 1;
  for (size_t i = 0; i < n; ++i) {
    state = state * 214013u + 2531011u;
    draws.push_back(static_cast<int>((state >> 16) & 32767));
  }
  return draws;
}

// Emits once for elapsed_ms of clock time after a first update at 1000 ms.
int32_t EmitAfter(CParticleSystem& system, uint32_t elapsed_ms) {
  // The update at 1000 emits nothing; it gives the system a last emission time to measure from.
  // Without it the second update would have no span to fill, and the count returned would not
  // reflect elapsed_ms.
  system.SetNow(1000);
  system.Update();
  system.SetNow(1000 + elapsed_ms);
  system.Update();
  return system.GetParticleCount();
}

TEST(ParticleSystemTest, EmissionCounts) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    uint32_t elapsed_ms;
    float rate;
    float lifetime;
    float time_scale;
    int32_t count;
  };
  // The count is rate times seconds times time scale: 250 * 0.1 * 1 = 25, and 50 at a scale of 2.
  // A gap of 10000 ms is cut to 3000 ms, giving 750, and a lifetime of 1 s cuts it further to 250.
  // Negative, NaN and infinite rates give no particles, while a finite but huge rate fills the
  // system to its cap.
  const Case kCases[] = {
      {"100 ms at the defaults", 100, 250, 14.1f, 1, 25},
      {"clock jump caught up for 3000 ms", 10000, 250, 14.1f, 1, 750},
      {"never more than the lifetime's worth", 10000, 250, 1.0f, 1, 250},
      {"time scale doubles the span", 100, 250, 14.1f, 2, 50},
      {"zero time scale", 100, 250, 14.1f, 0, 0},
      {"negative rate", 100, -250, 14.1f, 1, 0},
      {"rate not a number", 100, kNaN, 14.1f, 1, 0},
      {"infinite rate", 100, kInf, 14.1f, 1, 0},
      {"huge rate stops at the cap", 3000, 1e9f, 14.1f, 1, CParticleSystem::kMaxParticles},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CParticleSystem system;
    // The numbered setters pair with the case fields: 9 is the rate per second, 7 the lifetime in
    // seconds and 14 the time scale. All are set before emission starts, so the first batch
    // already uses them.
    system.SetParam9(c.rate);
    system.SetParam7(c.lifetime);
    system.SetParam14(c.time_scale);
    system.StartEmission();
    EXPECT_EQ(EmitAfter(system, c.elapsed_ms), c.count);
  }
}

// Systems sharing an engine's pool stop emitting together at its bound, however many
// there are; the particles come from blocks that are reused once systems go.
TEST(ParticleSystemTest, SystemsSharingAPoolStayWithinItsBound) {
  auto pool = std::make_shared<CParticlePool>();
  constexpr int kSystems = 40;
  // The systems stay in this vector until the bound has been checked. If each were destroyed at
  // the end of its turn, its particles would go back to the pool and the total could run past the
  // bound.
  std::vector<std::unique_ptr<CParticleSystem>> systems;
  int64_t total = 0;
  for (int i = 0; i < kSystems; ++i) {
    systems.push_back(std::make_unique<CParticleSystem>());
    CParticleSystem& system = *systems.back();
    system.SetParticlePool(pool);
    system.SetParam9(1e9f);
    system.StartEmission();
    total += EmitAfter(system, 3000);
  }
  EXPECT_EQ(total, CParticlePool::kMaxLiveParticles);
  EXPECT_EQ(pool->live(), CParticlePool::kMaxLiveParticles);
  // Storage grows by whole blocks, so the allocation may exceed the live bound by up to one block.
  // The figure is kept to compare with the pool after reuse.
  const size_t allocated = pool->allocated();
  EXPECT_LE(allocated, size_t(CParticlePool::kMaxLiveParticles) + CParticlePool::kBlockParticles);
  systems.clear();
  EXPECT_EQ(pool->live(), 0);
  // A new system filled to its own cap must find its particles in the blocks the destroyed systems
  // gave back, so allocated() has to stay exactly where it was.
  CParticleSystem again;
  again.SetParticlePool(pool);
  again.SetParam9(1e9f);
  again.StartEmission();
  EXPECT_EQ(EmitAfter(again, 3000), CParticleSystem::kMaxParticles);
  EXPECT_EQ(pool->allocated(), allocated);
}

TEST(ParticleSystemTest, AgesSpreadOverTheEmittedSpan) {
  CParticleSystem system;
  system.StartEmission();
  ASSERT_EQ(EmitAfter(system, 100), 25);
  // Newest first: the list starts with the oldest-aged particle of the batch (i = 24).
  std::vector<float> ages;
  for (const CParticle* p = system.GetParticles(); p; p = p->next) ages.push_back(p->age);
  ASSERT_EQ(ages.size(), 25u);
  // Particle i gets the age 0.1 s * i / 25, so the batch looks emitted evenly over the span
  // instead of in one burst. The head of the list, i = 24, is 0.096 s old and the tail, i = 0, has
  // age 0.
  for (int i = 0; i < 25; ++i) EXPECT_FLOAT_EQ(ages[24 - i], 0.1f * (i / 25.0f)) << i;
  // The last emission moves to the time of the update, 1100, so the next span begins where this
  // one ended.
  EXPECT_EQ(system.GetLastEmission(), 1100u);
}

TEST(ParticleSystemTest, StopRestartAndKill) {
  CParticleSystem system;
  system.StartEmission();
  ASSERT_EQ(EmitAfter(system, 100), 25);

  // Stopped: the last emission is forgotten, so a restart does not catch up the pause.
  system.StopEmission();
  system.SetNow(2000);
  system.Update();
  EXPECT_EQ(system.GetLastEmission(), 0u);
  system.StartEmission();
  // The update at 2100 counts as a first one again: the total stays at 25 and just the time is
  // noted. The next 40 ms then add 250 * 0.04 = 10 particles, making 35.
  system.SetNow(2100);
  system.Update();
  EXPECT_EQ(system.GetParticleCount(), 25);
  system.SetNow(2140);
  system.Update();
  EXPECT_EQ(system.GetParticleCount(), 35);

  // A kill empties the list at the next drawing although emission goes on.
  testing::BufferCounts counts;
  testing::FakeRenderDevice device(&counts);
  ASSERT_TRUE(device.Init());
  CCommandBuffer blended(kSortBackToFront);
  CMatrix4x4 view;
  view.SetIdentity();
  // Kill takes effect in Render, not here, and leaves both the emitting state and the last
  // emission time alone. The update at 2180 therefore measures 40 ms from 2140 and adds 10
  // particles to an empty list.
  system.Kill();
  device.SetClockTime(2140);
  system.Render(&device, nullptr, &blended, view);
  EXPECT_EQ(system.GetParticleCount(), 0);
  EXPECT_TRUE(system.IsEmitting());
  system.SetNow(2180);
  system.Update();
  EXPECT_EQ(system.GetParticleCount(), 10);
}

// An idle system (not emitting, no particles) leaves a still scene still however many
// updates run; emitting, or a move of the node, changes the scene.
TEST(ParticleSystemTest, AnIdleSystemNotesNoSceneChange) {
  CParticleSystem system;
  system.SetNow(1000);
  system.Update();
  // The baseline is read after the first update, so whatever that update notes does not count. The
  // nine updates that follow, from 1010 to 1090, must leave the counter as it is.
  const uint64_t still = CChunkObject::SceneChangeCount();
  for (uint32_t t = 1010; t < 1100; t += 10) {
    system.SetNow(t);
    system.Update();
  }
  EXPECT_EQ(CChunkObject::SceneChangeCount(), still);

  CMatrix4x4 moved;
  moved.SetIdentity();
  moved.SetTranslation(1, 0, 0);
  system.SetTransform(moved);
  system.SetWorldTransform(moved);
  // Read after both setters, so a change noted by either of them cannot satisfy the check; the
  // update itself has to notice that the node moved.
  const uint64_t before_update = CChunkObject::SceneChangeCount();
  system.Update();
  EXPECT_NE(CChunkObject::SceneChangeCount(), before_update);

  system.StartEmission();
  system.SetNow(1200);
  system.Update();
  // The update at 1200 gives the emission its starting time. The next 10 ms are worth 2.5
  // particles at the default rate, enough for the count to be above zero and for the scene to
  // change.
  const uint64_t running = CChunkObject::SceneChangeCount();
  system.SetNow(1210);
  system.Update();
  EXPECT_GT(system.GetParticleCount(), 0);
  EXPECT_NE(CChunkObject::SceneChangeCount(), running);
}

// A frame draws particles up to a bounded overdraw of the screen: small ones all, screen-
// filling ones only until that bound, however many the system holds.
TEST(ParticleSystemTest, AFrameDrawsABoundedOverdraw) {
  struct Case {
    const char* name;
    float size;
    bool all_drawn;
  };
  const Case kCases[] = {{"small", 0.0001f, true}, {"screen-filling", 50.0f, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CParticleSystem system;
    system.SetParam(CParticleSystem::kSize, c.size);
    system.SetParam(CParticleSystem::kRate, 1e9f);
    // With no speed and no spread the particles stay near z = -0.5, so their size on the screen
    // follows from the size parameter alone. A half-size of 0.0001 spans 0.0001 / 0.5 * 32 =
    // 0.0064 pixels, one of 50 spans 3200, far more than the 64 x 48 screen.
    system.SetParam(CParticleSystem::kSpeed, 0.0f);
    system.SetParam(CParticleSystem::kSpeedSpread, 0.0f);
    CMatrix4x4 world;
    world.SetIdentity();
    world.SetTranslation(0, 0, -0.5f);
    system.SetWorldTransform(world);
    system.StartEmission();
    ASSERT_GT(EmitAfter(system, 1000), 10000);
    testing::BufferCounts counts;
    testing::FakeRenderDevice device(&counts);
    ASSERT_TRUE(device.Init());
    device.SetSize(64, 48);
    CProjectionParams params;
    // Visible points have negative z, so the negative x scale sends positive x to the right: x =
    // 0.25 at z = -0.5 gives -0.5 * -32 + 32 = 48.
    params.x_scale = -32;  // a 64 x 48 screen
    params.y_scale = 24;
    params.x_offset = 32;
    params.y_offset = 24;
    params.z_scale = 1;
    device.SetParams(params);
    CCommandBuffer blended(kSortBackToFront);
    CMatrix4x4 view;
    view.SetIdentity();
    device.SetClockTime(2000);
    // Taken before drawing, because Render may change the list. Each small particle must give two
    // triangles, hence twice this number of records.
    const size_t particles = static_cast<size_t>(system.GetParticleCount());
    system.Render(&device, nullptr, &blended, view);
    if (c.all_drawn) {
      EXPECT_EQ(blended.Count(), 2 * particles);
    } else {
      // 64 screens' worth: 65 particles at most, two triangles each, clipped into at most
      // twice as many.
      EXPECT_GT(blended.Count(), 0u);
      // The bound is 65 particles times two triangles times two for clipping, 260 records,
      // whatever number of particles the system holds.
      EXPECT_LE(blended.Count(), 2 * 2 * 65u);
    }
  }
}

TEST(ParticleSystemTest, TransformWalkEmitsAndWorldStopKills) {
  // Systems anywhere in the chain: a sibling of the first node and a child of it.
  CNode first;
  auto* sibling = new CParticleSystem();
  auto* child = new CParticleSystem();
  first.SetNextSibling(sibling);
  first.AddChild(child);
  for (CParticleSystem* s : {sibling, child}) {
    s->StartEmission();
    s->SetNow(1000);
  }
  CMatrix4x4 identity;
  identity.SetIdentity();
  // The first walk stands in for the first Update of both systems and the second, 100 ms later,
  // emits 25 in each. This shows that the walk reaches the sibling as well as the child and
  // updates them.
  UpdateWorldTransforms(&first, identity);
  for (CParticleSystem* s : {sibling, child}) s->SetNow(1100);
  UpdateWorldTransforms(&first, identity);
  EXPECT_EQ(sibling->GetParticleCount(), 25);
  EXPECT_EQ(child->GetParticleCount(), 25);

  // Stopping through the node both ends emission and requests a kill, and the kill empties the
  // lists at the next drawing. That is why each system is rendered before its count is checked.
  StopParticleSystems(&first);
  testing::BufferCounts counts;
  testing::FakeRenderDevice device(&counts);
  ASSERT_TRUE(device.Init());
  CCommandBuffer blended(kSortBackToFront);
  for (CParticleSystem* s : {sibling, child}) {
    EXPECT_FALSE(s->IsEmitting());
    device.SetClockTime(1100);
    s->Render(&device, nullptr, &blended, identity);
    EXPECT_EQ(s->GetParticleCount(), 0);
  }
  // The sibling is unlinked before it is deleted, so that the first node holds no pointer to freed
  // memory when it is destroyed itself.
  first.SetNextSibling(nullptr);
  delete sibling;
}

TEST(ParticleSystemTest, RampColours) {
  CParticleSystem system;
  const auto& ramp = system.GetRamp();
  // Ramp entries hold red, green and blue with a zero top byte; RampColour adds the opaque alpha.
  // The fraction is cut, not rounded: 0.3 * 45 = 13.5 becomes 13, so the entry is 0x00FF0D00.
  EXPECT_EQ(ramp[0], 0x00FF0000u | (static_cast<uint32_t>(0.3 * 45) << 8));
  EXPECT_EQ(ramp[21], (45u << 16) | (76u << 8) | 13u);
  EXPECT_EQ(ramp[42], (0u << 16) | (13u << 8) | 76u);

  // Mixes entries n and n + 1 for each colour channel with weights 256 - f and f, in integers, so
  // that the result can be compared bit for bit. Since n + 1 is read as well, the largest usable n
  // is one below the last entry.
  auto blend = [&](int n, uint32_t f) {
    uint32_t out = 0xFF000000u;
    for (int shift = 16; shift >= 0; shift -= 8) {
      const uint32_t a = (ramp[n] >> shift) & 255, b = (ramp[n + 1] >> shift) & 255;
      out |= ((a * (256 - f) + b * f) >> 8) << shift;
    }
    return out;
  };
  struct Case {
    float age;
    uint32_t colour;
  };
  // Half of the lifetime gives t = 8064, which splits into index 8064 / 256 = 31 and remainder
  // 8064 - 7936 = 128, an even mix of entries 31 and 32.
  const Case kCases[] = {
      {0.0f, 0xFF000000u | ramp[0]},
      {5.0f, blend(31, 128)},          // t = 8064
      {9.99f, blend(62, 255)},         // the index stops at 62
      {-1.0f, 0xFF000000u | ramp[0]},  // not yet born: the first entry
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.age);
    EXPECT_EQ(system.RampColour(c.age, 10.0f), c.colour);
  }
  // A zero lifetime gives an infinite or undefined ratio; either stays in the ramp.
  EXPECT_EQ(system.RampColour(0.0f, 0.0f), 0xFF000000u | ramp[0]);
  // Here the ratio is infinite and has to land on the last pair of entries, while the 0 / 0 above
  // lands on the first.
  EXPECT_EQ(system.RampColour(1.0f, 0.0f), blend(62, 255));
}

TEST(ParticleSystemTest, RandomDrawsPerParticle) {
  struct Case {
    float swirl_radius;
    int draws;
  };
  for (const Case c : {Case{0.0f, 8}, Case{0.5f, 9}}) {
    SCOPED_TRACE(c.draws);
    int next = -1;
    int32_t swirl_angle = 0;
    // The generator belongs to the thread, so a fresh one makes the draws independent of the tests
    // that ran earlier. A rate of 10 over 100 ms makes exactly one particle, and the MotionRandom
    // call straight after it returns the first value the particle did not use.
    OnFreshThread([&] {
      CParticleSystem system;
      system.SetParam2(c.swirl_radius);
      system.SetParam9(10);
      system.StartEmission();
      EmitAfter(system, 100);  // one particle
      next = MotionRandom();
      swirl_angle = system.GetParticles()->swirl_angle;
    });
    const std::vector<int> reference = ReferenceDraws(10);
    // The reference counts from zero: after 8 draws, entries 0 to 7 are used and entry 8 comes
    // next. With a swirl radius there is one draw more, so entry 9 is the last one needed and ten
    // values suffice.
    EXPECT_EQ(next, reference[c.draws]);
    // The swirl angle comes from the eighth draw.
    if (c.swirl_radius != 0) {
      EXPECT_EQ(swirl_angle, static_cast<int32_t>(reference[7] * 1.9175389e-4f * 5340354.0f));
    }
  }
}

TEST(ParticleSystemTest, SwirlWithHugeSpeedStaysDefined) {
  // Out-of-range speeds are clamped and the angle wraps; nothing here may overflow.
  CParticleSystem system;
  // 3e38 is still a finite float but far outside the int32_t range, where a plain conversion would
  // be undefined. The stored speed must be the largest int32_t instead. The radius set next is
  // nonzero so that the swirl is in use.
  system.SetParam1(3e38f);
  system.SetParam2(1.0f);
  system.StartEmission();
  EmitAfter(system, 100);
  ASSERT_GT(system.GetParticleCount(), 0);
  EXPECT_EQ(system.GetParticles()->swirl_speed, std::numeric_limits<int32_t>::max());
  testing::BufferCounts counts;
  testing::FakeRenderDevice device(&counts);
  ASSERT_TRUE(device.Init());
  CCommandBuffer blended(kSortBackToFront);
  CMatrix4x4 view;
  view.SetIdentity();
  // Several drawings at rising times let the angle advance by the clamped speed again and again,
  // which is where an unwrapped sum would leave the integer range.
  for (int32_t t : {1100, 1150, 1200}) {
    device.SetClockTime(t);
    system.Render(&device, nullptr, &blended, view);
  }
  for (const CParticle* p = system.GetParticles(); p; p = p->next)
    EXPECT_TRUE(std::isfinite(p->velocity.x));
}

TEST(ParticleSystemTest, FalloffPixels) {
  struct Case {
    float intensity;
    int i, j;
    uint32_t pixel;
  };
  // Full intensity gives alpha 255 at the centre, (64, 64), and 0.5 gives 127, or 0x7F, with the
  // colour bytes unchanged. Twice the intensity gives 510 = 0x1FE, of which 0xFE is kept. At 32
  // pixels from the centre, half of the radius, f = 1 - 0.5 * 0.5 = 0.75 and 255 * 0.75 = 191 =
  // 0xBF in all four bytes.
  const Case kCases[] = {
      {1.0f, 64, 64, 0xFFFFFFFFu}, {0.5f, 64, 64, 0x7FFFFFFFu},
      {2.0f, 64, 64, 0xFEFFFFFFu},  // 510: only the low byte of the alpha stays
      {1.0f, 0, 0, 0x00000000u},    // outside the circle
      {1.0f, 64, 96, 0xBFBFBFBFu},  // f = 0.75
      {1.0f, 32, 64, 0xBFBFBFBFu},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.intensity) + " " + std::to_string(c.i) + "," +
                 std::to_string(c.j));
    CParticleSystem system;
    system.SetParam13(c.intensity);
    // A new system starts with its texture marked dirty, even when the intensity set is the one it
    // already has. Building the texture clears the mark.
    EXPECT_TRUE(system.IsTextureDirty());
    system.BuildRadialFalloffTexture();
    EXPECT_FALSE(system.IsTextureDirty());
    CTextureBitmap* texture = system.GetDrawTexture();
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetWidth(), 128);
    EXPECT_EQ(texture->GetPixels()[c.i * 128 + c.j], c.pixel);
  }
  // Setting the intensity to its present value, 1 by default, keeps the built texture; a different
  // value marks it dirty again.
  CParticleSystem system;
  system.BuildRadialFalloffTexture();
  system.SetParam13(1.0f);
  EXPECT_FALSE(system.IsTextureDirty());
  system.SetParam13(0.9f);
  EXPECT_TRUE(system.IsTextureDirty());
}

// A box from -1 to 1 on every axis, moved by the matrix's translation.
struct OutcodeCase {
  const char* name;
  float tx, ty, tz;
  bool visible;
  bool inside;
};

TEST(ParticleSystemTest, BoxOutcodes) {
  const OutcodeCase kCases[] = {
      {"straddling the near plane", 0, 0, -0.5f, true, false},
      {"around the viewer", 0, 0, 0, true, false},
      {"left of the volume", -100, 0, -10, false, false},
      {"right of the volume", 100, 0, -10, false, false},
      {"straddling the far plane", 0, 0, -1, true, false},
      {"all beyond far", 0, 0, -100, false, false},
      {"all in front of the near limit", 0, 0, 10, false, false},
  };
  CParticleSystem system;
  // Without particles the box is the margin alone: -3s .. 3s, here -1 .. 1.
  system.SetParam8(1.0f / 3.0f);
  // The box is rebuilt in Update, so a new size has no effect on the two checks until it has run.
  // The same holds after the size is changed below.
  system.Update();
  for (const OutcodeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CMatrix4x4 m;
    m.SetIdentity();
    m.SetTranslation(c.tx, c.ty, c.tz);
    // Visible means that some of the box may lie in the volume, inside means that all of it does.
    // With tz = -0.5 the box covers z from -1.5 to 0.5, so it is visible but not inside.
    EXPECT_EQ(system.IsBoxVisible(m, -0.001f), c.visible);
    EXPECT_EQ(system.IsBoxInside(m, -0.001f), c.inside);
  }
  // A small box wholly inside the volume.
  system.SetParam8(0.01f);
  system.Update();
  CMatrix4x4 m;
  m.SetIdentity();
  m.SetTranslation(0, 0, -0.5f);
  EXPECT_TRUE(system.IsBoxVisible(m, -0.001f));
  EXPECT_TRUE(system.IsBoxInside(m, -0.001f));
}

std::vector<uint8_t> WriteSystem(CParticleSystem& system) {
  CMemoryStream memory;
  {
    // The inner scope destroys the chunk stream before the memory is measured, so anything it
    // writes on its way out is included. EXPECT_TRUE is used because the ASSERT macros need a
    // function that returns void.
    auto out = CChunkStream::InitOverMemory(memory, /*write=*/true);
    EXPECT_TRUE(system.Write(*out));
  }
  std::vector<uint8_t> bytes(memory.total_size());
  memory.CopyOut(bytes);
  return bytes;
}

bool ReadSystem(const std::vector<uint8_t>& bytes, CParticleSystem* system) {
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto in = CChunkStream::InitOverMemory(memory, /*write=*/false);
  return system->Read(*in);
}

TEST(ParticleSystemTest, WriteReadRoundTrip) {
  CParticleSystem written;
  // Each parameter gets a value of its own, so two swapped in the file would show. Multiples of
  // 0.25 this small are exact in a float, which allows the comparison with EXPECT_EQ.
  for (int n = 1; n <= CParticleSystem::kParamCount; ++n) written.SetParam(n, 0.25f * n);
  written.SetRampEntry(5, 0x123456);
  written.SetName("fountain");
  written.SetTextureName("spark");
  const std::vector<uint8_t> bytes = WriteSystem(written);

  CParticleSystem read;
  ASSERT_TRUE(ReadSystem(bytes, &read));
  for (int n = 1; n <= CParticleSystem::kParamCount; ++n) EXPECT_EQ(read.GetParam(n), 0.25f * n);
  EXPECT_EQ(read.GetRamp(), written.GetRamp());
  EXPECT_STREQ(read.GetName(), "fountain");
  EXPECT_STREQ(read.GetTextureName(), "spark");

  // Without a texture name the built-in texture stays; "END " first keeps the defaults.
  CParticleSystem unnamed;
  CParticleSystem again;
  ASSERT_TRUE(ReadSystem(WriteSystem(unnamed), &again));
  EXPECT_EQ(again.GetTextureName(), nullptr);
  CParticleSystem defaults;
  ASSERT_TRUE(ReadSystem({'E', 'N', 'D', ' '}, &defaults));
  EXPECT_FLOAT_EQ(defaults.GetParam9(), 250.0f);
}

// Draws the system once at clock time 'now' into a fresh buffer; returns its records.
std::vector<testing::FakeRenderDevice::Recorded> DrawOnce(CParticleSystem& system,
                                                          testing::FakeRenderDevice& device,
                                                          const CMatrix4x4& view, int32_t now) {
  CCommandBuffer blended(kSortBackToFront);
  device.SetClockTime(now);
  system.Render(&device, nullptr, &blended, view);
  std::vector<testing::FakeRenderDevice::Recorded> out;
  // States and vertices are copied because the command buffer that holds them ends with this
  // function. The 24 words are three vertices of eight words each.
  for (CPrimitive* p = blended.First(); p != blended.End(); p = p->next)
    out.push_back({*p->state, std::vector<uint32_t>(p->vertices, p->vertices + 24)});
  return out;
}

class ParticleDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.Init());
    CProjectionParams p;
    p.x_scale = 320;
    p.x_offset = 320;
    p.y_scale = -240;
    p.y_offset = 240;
    p.z_scale = 0.5f;
    p.z_offset = 0.5f;
    p.near_limit = -0.01f;
    device_.SetParams(p);
    view_.SetIdentity();
  }
  // One particle of half-size s at camera-space (x, y, z), nothing moving.
  static void Place(CParticleSystem& system, float x, float y, float z, float s) {
    system.SetParam5(0);
    system.SetParam6(0);
    system.SetParam11(0);
    system.SetParam12(1);
    system.SetParam8(s);
    // A rate of 10 over the 100 ms between the two updates gives the single particle. The other
    // parameters have to be set first, since the particle is made in the second update.
    system.SetParam9(10);
    CMatrix4x4 world;
    world.SetIdentity();
    world.SetTranslation(x, y, z);
    system.SetWorldTransform(world);
    system.StartEmission();
    system.SetNow(1000);
    system.Update();
    system.SetNow(1100);
    system.Update();
    // A failed ASSERT returns from Place alone; the calling test carries on.
    ASSERT_EQ(system.GetParticleCount(), 1);
  }

  // Declared before the device, which keeps a pointer to it: members are destroyed in reverse
  // order, so the counts outlive the device.
  testing::BufferCounts counts_;
  testing::FakeRenderDevice device_{&counts_};
  CParticleSystem system_;
  CMatrix4x4 view_;
};

TEST_F(ParticleDrawTest, UnclippedSquareMatchesReference) {
  Place(system_, 0.1f, -0.05f, -0.5f, 0.02f);
  DrawOnce(system_, device_, view_, 1100);  // the first drawing starts the clock
  const auto records = DrawOnce(system_, device_, view_, 1100);
  ASSERT_EQ(records.size(), 2u);
  const CRenderState& s = records[0].state;
  EXPECT_EQ(s.words_per_vertex, 8);
  EXPECT_EQ(s.mode, kRenderModeStandard);
  EXPECT_EQ(s.alpha, 255);
  EXPECT_EQ(s.reserved, 255);
  EXPECT_EQ(s.flags, kRenderDepthTest | kRenderTextureAlpha);
  EXPECT_EQ(s.layer_count, 1);
  EXPECT_EQ(s.layer_textures[0], system_.GetDrawTexture());

  const CParticle* p = system_.GetParticles();
  const double px = p->position.x, py = p->position.y, pz = p->position.z, size = 0.02;
  // For the centre (0.1, -0.05, -0.5) the first corner is (0.08, -0.03) and projects to x = 0.08 /
  // -0.5 * 320 + 320 = 268.8 and y = 0.06 * -240 + 240 = 225.6, with depth 0.25 and reciprocal w
  // 2.
  const double corners[4][2] = {{px - size, py + size},
                                {px + size, py + size},
                                {px + size, py - size},
                                {px - size, py - size}};
  const int order[2][3] = {{0, 1, 2}, {2, 3, 0}};
  const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Drawing moved the particle after the records were made; its step was 0 here.
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 3; ++k) {
      const int c = order[t][k];
      EXPECT_NEAR(records[t].Float(k, kVertexX), corners[c][0] / pz * 320 + 320, 1e-3);
      EXPECT_NEAR(records[t].Float(k, kVertexY), corners[c][1] / pz * -240 + 240, 1e-3);
      EXPECT_NEAR(records[t].Float(k, kVertexZ), pz * 0.5 + 0.5, 1e-6);
      EXPECT_NEAR(records[t].Float(k, kVertexRhw), 1 / std::fabs(pz), 1e-5);
      EXPECT_EQ(records[t].words[k * 8 + kVertexDiffuse], system_.RampColour(p->age, p->lifetime));
      EXPECT_EQ(records[t].Float(k, 6), uv[c][0]);
      EXPECT_EQ(records[t].Float(k, 7), uv[c][1]);
    }
  }
}

TEST_F(ParticleDrawTest, ClippedSquares) {
  struct Case {
    const char* name;
    float x, y, z, size;
    size_t min_records;  // 0: nothing drawn
  };
  // The first square has corners at x = 0.45 and 0.55, which project to 32 and -32, so part of it
  // is cut away. The second keeps all corners at z = -0.999, since a particle is flat towards the
  // viewer, and is not cut. The last lies at z = -0.001, nearer than the limit of -0.01.
  const Case kCases[] = {
      {"across the right plane", 0.5f, 0.0f, -0.5f, 0.05f, 2},
      {"across the far plane stays whole", 0.0f, 0.0f, -0.999f, 0.05f, 2},
      {"beyond the far plane", 0.0f, 0.0f, -1.5f, 0.05f, 0},
      {"in front of the near limit", 0.0f, 0.0f, -0.001f, 0.05f, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CParticleSystem system;
    Place(system, c.x, c.y, c.z, c.size);
    DrawOnce(system, device_, view_, 1100);
    const auto records = DrawOnce(system, device_, view_, 1100);
    if (c.min_records == 0) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_GE(records.size(), c.min_records);
    const CParticle* p = system.GetParticles();
    const uint32_t colour = system.RampColour(p->age, p->lifetime);
    for (const auto& r : records) {
      for (int k = 0; k < 3; ++k) {
        // Every vertex is projected and on screen; the colour word survives the clipper.
        EXPECT_LE(r.Float(k, kVertexX), 640.01f);
        EXPECT_GE(r.Float(k, kVertexX), -0.01f);
        EXPECT_GT(r.Float(k, kVertexRhw), 0.0f);
        EXPECT_EQ(r.words[k * 8 + kVertexDiffuse], colour);
      }
    }
  }
}

TEST_F(ParticleDrawTest, HiddenSystemStillAgesAndMoves) {
  Place(system_, 0.0f, 0.0f, -0.5f, 0.02f);
  system_.SetParam6(1.0f);
  system_.SetHidden(true, true);
  // Starts the drawing clock at 1100, so that the next drawing covers exactly 100 ms. That one
  // must yield no triangles, yet add 0.1 s to the age.
  DrawOnce(system_, device_, view_, 1100);
  const float age = system_.GetParticles()->age;
  EXPECT_TRUE(DrawOnce(system_, device_, view_, 1200).empty());
  EXPECT_FLOAT_EQ(system_.GetParticles()->age, age + 0.1f);
}

}  // namespace
}  // namespace plenar
