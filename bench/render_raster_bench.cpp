// The software rasteriser beside Mesa's llvmpipe on one thread, both drawing the same
// triangles into a 1024 x 768 frame with equivalent state:
// - pixels: two screen-filling triangles per frame in every raster mode with a pixel
//   program and in the modes without one (depth only), opaque and blended, nearest and
//   bilinear layers; items/s = pixels;
// - triangles: the frame tiled with triangles of 10 to 50 pixels, Gouraud and textured;
//   items/s = triangles.
// Every frame starts from a cleared depth buffer and draws with the depth test on; the
// llvmpipe rows include glFinish. A row without OpenGL says why it was skipped. The
// software rows come in three columns, set through the render system before each rig is
// made: soft (plain drawers), soft-mmx (MMX) and soft-sse (MMX and SSE).
// - geometry: the geometry stage (face test, lighting, projection, and clipping where the
//   mesh crosses the view) on a lit torus, into a device that takes the batches and
//   primitives without drawing them, in the plain, SSE, SSE2 and AVX2 variants (the last
//   skipped on processors without AVX2); items/s = the groups' vertices.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/render_raster_gl_peer.h"
#include "player/device/command_buffer.h"
#include "player/device/fake_render_device.h"
#include "player/device/render_state.h"
#include "player/render/raster_context.h"
#include "player/render/raster_target.h"
#include "player/render/rasterizer_plain.h"
#include "player/render/render_system_win.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/texture_bitmap.h"
#include "testing/common/scene_mesh.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace {

using namespace plenar;
using rasterbench::kVertexWords;
using rasterbench::PeerState;
using rasterbench::PeerTexture;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kTextureSide = 256;
constexpr int kLightMapSide = 32;
constexpr int kWarmFrames = 3;
// Both colours carry the opacity that blended states read.
constexpr uint32_t kAlpha = 0x80000000u;
constexpr uint32_t kConstants[3] = {0x00404040u, 0x00101010u, 0x00C0C0C0u};

// The per-pixel dot product of the dot3 modes, in the peer's names.
#define KVX_DP3 "clamp(dot(t1.rgb - 0.5, d.rgb - 0.5) * 4.0, 0.0, 1.0)"

// A raster mode and what its program computes, written for the GL peer. Layer kinds:
// L light map, N normal map, T base texture, R reflection.
struct Mode {
  int index;
  uint8_t mode;
  const char* kinds;
  const char* expression;
};

constexpr Mode kModes[] = {
    {0, kRenderModeNone, "", "d.rgb"},
    {24, kRenderModeStandard, "", "d.rgb + s.rgb"},
    {25, kRenderModeStandard, "T", "t0.rgb * d.rgb + s.rgb"},
    {26, kRenderModeStandard, "R", "t0.rgb * k0.rgb + d.rgb + s.rgb"},
    {27, kRenderModeStandard, "TR", "t1.rgb * k0.rgb + t0.rgb * d.rgb + s.rgb"},
    {32, kRenderModeLightMap, "L", "t0.rgb + d.rgb + s.rgb"},
    {33, kRenderModeLightMap, "LT", "d.rgb * t1.rgb + t0.rgb + s.rgb"},
    {34, kRenderModeLightMap, "LR", "t1.rgb * k0.rgb + d.rgb + s.rgb + t0.rgb"},
    {35, kRenderModeLightMap, "LTR", "t2.rgb * k0.rgb + t1.rgb * d.rgb + s.rgb + t0.rgb"},
    {40, kRenderModeDot3, "LN", KVX_DP3 " * k2.rgb + t0.rgb + k1.rgb"},
    {41, kRenderModeDot3, "LNT", "t2.rgb * " KVX_DP3 " + t0.rgb + k1.rgb"},
    {42, kRenderModeDot3, "LNR", "t2.rgb * k0.rgb + " KVX_DP3 " * k2.rgb + t0.rgb + k1.rgb"},
    {43, kRenderModeDot3, "LNTR", "t3.rgb * k0.rgb + " KVX_DP3 " * t2.rgb + t0.rgb + k1.rgb"},
};

const Mode& FindMode(int index) {
  for (const Mode& mode : kModes) {
    if (mode.index == index) return mode;
  }
  return kModes[0];
}

enum class Blend { kOpaque, kAlpha, kTextureAlpha };
const char* BlendName(Blend blend) {
  switch (blend) {
    case Blend::kOpaque:
      return "opaque";
    case Blend::kAlpha:
      return "alpha";
    case Blend::kTextureAlpha:
      return "texture_alpha";
  }
  return "";
}

int Layers(const Mode& mode) { return static_cast<int>(std::string(mode.kinds).size()); }
// The layer that texture-alpha blending reads: the base texture, where there is one.
int BaseLayer(const Mode& mode) {
  const std::string kinds = mode.kinds;
  const size_t at = kinds.find('T');
  return at == std::string::npos ? -1 : static_cast<int>(at);
}
// Whether the sampling choice matters: the light map always samples its own way.
bool SamplesTextures(const Mode& mode) {
  return std::string(mode.kinds).find_first_of("TNR") != std::string::npos;
}

// Textures in the software renderer's form and the peer's.
struct Textures {
  std::unique_ptr<CTextureBitmap> base, normal, reflection, light_map;
  std::vector<uint32_t> light_spot;  // the light map's spot as a plain image, for GL
  PeerTexture peer_base, peer_normal, peer_reflection, peer_light;

  static std::unique_ptr<CTextureBitmap> Make(int width, int height, uint32_t seed) {
    PixelBlock pixels = AllocatePixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t a = static_cast<uint32_t>((x ^ y) & 255);
        const uint32_t r = static_cast<uint32_t>(x * 255 / width);
        const uint32_t g = static_cast<uint32_t>(y * 255 / height);
        pixels[y * width + x] = (a << 24) | (r << 16) | (g << 8) | ((seed + x + y) & 255);
      }
    }
    return std::make_unique<CTextureBitmap>(width, height, std::move(pixels));
  }

  Textures() {
    base = Make(kTextureSide, kTextureSide, 0);
    normal = Make(kTextureSide, kTextureSide, 128);
    reflection = Make(kTextureSide, kTextureSide, 64);
    // 32 x 32 texels (the spot's colour at texel 15, 15) and the 512-byte intensity table.
    PixelBlock pixels = AllocatePixels(kLightMapSide * (kLightMapSide + 4));
    pixels[15 * kLightMapSide + 15] = 0x00FFC080u;
    auto* table = reinterpret_cast<uint8_t*>(pixels.get() + kLightMapSide * kLightMapSide);
    for (int i = 0; i < 512; ++i) table[i] = static_cast<uint8_t>(255 - i / 2);
    light_map =
        std::make_unique<CTextureBitmap>(kLightMapSide, kLightMapSide + 4, std::move(pixels));
    light_spot.resize(kLightMapSide * kLightMapSide);
    for (int y = 0; y < kLightMapSide; ++y) {
      for (int x = 0; x < kLightMapSide; ++x) {
        const float r = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
        const uint32_t k = r < 1.0f ? static_cast<uint32_t>(255 * (1.0f - r * r)) : 0;
        light_spot[y * kLightMapSide + x] =
            ((255 * k >> 8) << 16) | ((192 * k >> 8) << 8) | (128 * k >> 8);
      }
    }
    peer_base = Peer(*base);
    peer_normal = Peer(*normal);
    peer_reflection = Peer(*reflection);
    peer_light = {kLightMapSide, kLightMapSide, light_spot.data()};
  }

  static PeerTexture Peer(CTextureBitmap& bitmap) {
    return {bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetPixels()};
  }
};

Textures& GetTextures() {
  static Textures textures;
  return textures;
}

// Both sides' state for a mode, sampling and blend.
void MakeStates(const Mode& mode, bool bilinear, Blend blend, CRenderState* state,
                PeerState* peer) {
  Textures& textures = GetTextures();
  state->Reset();
  state->words_per_vertex = kVertexWords;
  state->first_attribute = kFirstAttributeWord;
  state->colour_count = kColourWordCount;
  state->mode = mode.mode;
  state->alpha = blend == Blend::kAlpha ? 128 : 0;
  state->flags = kRenderDepthTest;
  if (blend == Blend::kOpaque) state->flags |= kRenderDepthWrite;
  if (blend == Blend::kTextureAlpha) state->flags |= kRenderTextureAlpha;
  const int layers = Layers(mode);
  state->layer_count = static_cast<uint8_t>(layers);
  const uint8_t sampling = bilinear ? kLayerBilinear : kLayerNearest;
  *peer = PeerState();
  peer->layer_count = layers;
  for (int i = 0; i < layers; ++i) {
    CTextureBitmap* bitmap = textures.base.get();
    const PeerTexture* peer_texture = &textures.peer_base;
    uint8_t flags = sampling;
    // The light map reads coordinate set 0 (its spot spans the frame), the rest set 1.
    uint8_t set = 1;
    switch (mode.kinds[i]) {
      case 'L':
        bitmap = textures.light_map.get();
        peer_texture = &textures.peer_light;
        flags = kLayerRadialLightMap;
        set = 0;
        break;
      case 'N':
        bitmap = textures.normal.get();
        peer_texture = &textures.peer_normal;
        break;
      case 'R':
        bitmap = textures.reflection.get();
        peer_texture = &textures.peer_reflection;
        flags |= kLayerReflection;
        break;
      default:
        break;
    }
    state->layer_textures[i] = bitmap;
    state->layer_flags[i] = flags;
    state->coordinate_sets[i] = set;
    peer->textures[i] = peer_texture;
    peer->coordinate_sets[i] = set;
    peer->bilinear[i] = set == 0 || bilinear;
    peer->clamp[i] = set == 0;
  }
  for (int k = 0; k < 3; ++k) state->constants[k] = peer->constants[k] = kConstants[k];
  peer->expression = mode.expression;
  // Without a program the software side only tests and writes depth.
  peer->colour_write = mode.mode != kRenderModeNone;
  peer->depth_write = blend == Blend::kOpaque;
  if (blend == Blend::kAlpha) {
    // Dot3 modes take the opacity from the second colour, whose diffuse word is a
    // light direction.
    peer->blend_alpha = mode.mode == kRenderModeDot3 ? "s.a" : "d.a";
  } else if (blend == Blend::kTextureAlpha) {
    peer->blend_alpha = "t" + std::to_string(BaseLayer(mode)) + ".a";
  }
}

void Put(uint32_t* v, float x, float y, uint32_t diffuse, uint32_t specular) {
  // Coordinate set 0 spans [0, 1] over the frame; set 1 magnifies the texture a little,
  // so that texel centres do not line up with pixel centres.
  const float words[] = {x,
                         y,
                         0.0f,
                         0.5f,
                         0.0f,
                         0.0f,
                         x / kWidth,
                         y / kHeight,
                         x / (kTextureSide * 0.9f),
                         y / (kTextureSide * 0.9f)};
  static_assert(sizeof(words) / sizeof(words[0]) == kVertexWords);
  for (int i = 0; i < kVertexWords; ++i) v[i] = std::bit_cast<uint32_t>(words[i]);
  v[4] = diffuse;
  v[5] = specular;
}

// A triangle list, kVertexWords words per vertex, wound clockwise on the y-down screen.
struct Mesh {
  std::vector<uint32_t> words;
  int vertices = 0;
  void Add(float x, float y, uint32_t diffuse, uint32_t specular) {
    words.resize(words.size() + kVertexWords);
    Put(words.data() + words.size() - kVertexWords, x, y, diffuse, specular);
    ++vertices;
  }
  int Triangles() const { return vertices / 3; }
};

// Gouraud colours that differ at every vertex, so no triangle takes the flat path.
uint32_t Diffuse(float x, float y) {
  const auto r = static_cast<uint32_t>(x * 255 / kWidth);
  const auto g = static_cast<uint32_t>(y * 255 / kHeight);
  return kAlpha | (r << 16) | (g << 8) | 0x60u;
}
uint32_t Specular(float x, float y) {
  return kAlpha | ((static_cast<uint32_t>(x + y) & 31) << 16) | 0x0810u;
}

Mesh ScreenQuad() {
  Mesh mesh;
  const float w = kWidth, h = kHeight;
  for (const auto& [x, y] : {std::pair{0.0f, 0.0f},
                             {w, 0.0f},
                             {0.0f, h},  //
                             {w, 0.0f},
                             {w, h},
                             {0.0f, h}}) {
    mesh.Add(x, y, Diffuse(x, y), Specular(x, y));
  }
  return mesh;
}

// The frame tiled by squares of side sqrt(2 area), each cut into two triangles.
Mesh TriangleGrid(int area) {
  Mesh mesh;
  const float side = std::sqrt(2.0f * area);
  const int columns = static_cast<int>(kWidth / side);
  const int rows = static_cast<int>(kHeight / side);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const float x0 = c * side, y0 = r * side, x1 = x0 + side, y1 = y0 + side;
      for (const auto& [x, y] : {std::pair{x0, y0},
                                 {x1, y0},
                                 {x0, y1},  //
                                 {x1, y0},
                                 {x1, y1},
                                 {x0, y1}}) {
        mesh.Add(x, y, Diffuse(x, y), Specular(x * 7, y * 3));
      }
    }
  }
  return mesh;
}

// The processor features a software column may use.
struct Features {
  bool mmx = false, sse = false, sse2 = false, avx2 = false;
};

// Sets the render system's switches; false when the processor lacks a wanted feature.
bool SetFeatures(const Features& wanted) {
  static CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  static const bool initialised = system.Init();
  (void)initialised;
  system.RequestMmx(wanted.mmx);
  system.RequestSse(wanted.sse);
  system.RequestSse2(wanted.sse2);
  system.RequestAvx2(wanted.avx2);
  return system.IsMmxEnabled() == wanted.mmx && system.IsSseEnabled() == wanted.sse &&
         system.IsSse2Enabled() == wanted.sse2 && system.IsAvx2Enabled() == wanted.avx2;
}

// The software rasteriser with its own target, drawing one render state.
class SoftRig {
 public:
  bool Init() { return context_.Init() && target_.Resize(kWidth, kHeight) && target_.Clear(true); }
  bool Begin(CRenderState* state) {
    rasterizer_ = context_.GetRasterizer(CRasterContext::ModeIndex(*state));
    if (!rasterizer_) return false;
    rasterizer_->SetDepthTest((state->flags & kRenderDepthTest) != 0);
    rasterizer_->SetDepthWrite((state->flags & kRenderDepthWrite) != 0);
    rasterizer_->SetRenderState(state);
    rasterizer_->SetTarget(target_.View());
    rasterizer_->SetDepthRange(1.0f, 10.0f);
    rasterizer_->BeginBatch();
    return true;
  }
  void DrawFrame(const Mesh& mesh) {
    // The depth buffer clears lazily, block by block, as the triangles reach it.
    target_.GetSpanBuffer().MarkAllRowsDirty();
    const auto* v = reinterpret_cast<const float*>(mesh.words.data());
    for (int t = 0; t < mesh.Triangles(); ++t, v += 3 * kVertexWords) {
      rasterizer_->DrawTriangle(v, v + kVertexWords, v + 2 * kVertexWords);
    }
  }
  uint32_t Pixel(int x, int y) const { return target_.GetPixels()[y * kWidth + x]; }

 private:
  CRasterContext context_;
  CRasterTarget target_;
  CTriangleRasterizer* rasterizer_ = nullptr;
};

// The one llvmpipe context of the run, or why there is none.
rasterbench::GlPeer* GetGlPeer(std::string* error) {
#ifdef KVX_HAVE_GL_PEER
  static std::string reason;
  static std::unique_ptr<rasterbench::GlPeer> peer =
      rasterbench::GlPeer::Create(kWidth, kHeight, &reason);
  *error = reason;
  return peer.get();
#else
  *error = "built without EGL and OpenGL";
  return nullptr;
#endif
}

// A device that keeps one scratch vertex and one index buffer and takes what it is handed
// without drawing it, so that only the geometry stage is timed.
class GeometryDevice : public testing::FakeRenderDevice {
 public:
  GeometryDevice() : FakeRenderDevice(&counts_) {
    Init();
    // x / z and y / z in [-1, 1] fill the frame.
    SetParams({-kWidth / 2.0f, kWidth / 2.0f, kHeight / 2.0f, kHeight / 2.0f, 1.0f, 0.0f, -0.01f});
  }
  ~GeometryDevice() override {
    if (vertices_) vertices_->Release();
    if (indices_) indices_->Release();
  }
  bool Draw(CWorldBatch*, CScreenBatch*, CCommandBuffer*) override { return true; }
  CVertexBuffer* GetScratchVertexBuffer(int stages, int count) override {
    const int stride = ScreenVertexStride(stages);
    if (!vertices_ || vertices_->GetCount() < count || vertices_->GetStride() != stride) {
      if (vertices_) vertices_->Release();
      vertices_ = new CSoftVertexBuffer(count, stride);
    }
    vertices_->AddRef();
    return vertices_;
  }
  CIndexBuffer* GetScratchIndexBuffer(int count) override {
    if (!indices_ || indices_->GetCount() < count) {
      if (indices_) indices_->Release();
      indices_ = new CSoftIndexBuffer(count);
    }
    indices_->AddRef();
    return indices_;
  }

 private:
  testing::BufferCounts counts_;
  CSoftVertexBuffer* vertices_ = nullptr;
  CSoftIndexBuffer* indices_ = nullptr;
};

// The torus of radius 3 (tube radius 1) tilted towards the eye, 7 units in front of it
// and moved right by dx, then scaled into the unit view volume.
CMatrix4x4 TorusView(float dx) {
  CMatrix4x4 tilt;
  tilt.SetRotation({1.0f, 0.0f, 0.0f}, 0.6f);
  CMatrix4x4 move;
  move.SetIdentity();
  move.SetTranslation(dx, 0.0f, -7.0f);
  CMatrix4x4 scale;
  scale.SetScale({0.1f, 0.1f, 0.1f});
  CMatrix4x4 moved, view;
  scale.Multiply(&moved, move);
  moved.Multiply(&view, tilt);
  return view;
}

// range(0) x range(1) cells of two triangles; range(2) = 1 moves the torus across the
// right edge of the view, so that its faces there are clipped.
void BM_Geometry(benchmark::State& state, Features features) {
  if (!SetFeatures(features)) {
    state.SkipWithError("the processor lacks the variant's features");
    return;
  }
  CMaterial material;
  CMesh mesh;
  std::string error;
  const auto u = static_cast<int>(state.range(0)), v = static_cast<int>(state.range(1));
  if (!tools::FillMesh(tools::TorusMesh(u, v, /*quads=*/false), &material, &mesh, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  material.SetDiffuse(0.8f, {1.0f, 0.5f, 0.25f});
  CMatrix4x4 world;
  world.SetIdentity();
  mesh.SetWorldTransform(world);
  mesh.PrepareGeometry();
  mesh.ComputeBoundingBox();
  GeometryDevice device;
  std::unique_ptr<CRasterizer> made(ReplaceRasterizer(nullptr));
  auto* variant = dynamic_cast<CRasterizerPlain*>(made.get());
  if (variant == nullptr) {
    state.SkipWithError("no rasteriser");
    return;
  }
  CRasterizerPlain& rasterizer = *variant;
  rasterizer.SetMesh(&mesh);
  CCommandBuffer opaque{kSortNone};
  CCommandBuffer blended{kSortBackToFront};
  const CMatrix4x4 view = TorusView(state.range(2) ? 6.0f : 0.0f);
  const auto frame = [&] {
    device.BeginFrame();
    const bool visible = rasterizer.Render(&device, &opaque, &blended, view);
    device.DrawCommandBuffer();
    opaque.Reset();
    blended.Reset();
    return visible;
  };
  // The first frame builds the groups; the timed ones only render them.
  if (!frame() || device.GetFaceCount() == 0) {
    state.SkipWithError("the torus is not in view");
    return;
  }
  int64_t vertices = 0;
  for (const auto& group : rasterizer.GetGroups()) vertices += group->VertexCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame());
  }
  state.SetItemsProcessed(state.iterations() * vertices);
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["faces"] = mesh.GetFaceCount();
  state.counters["groups"] = static_cast<double>(rasterizer.GetGroups().size());
}
void RegisterGeometry() {
  const std::pair<const char*, Features> kVariants[] = {
      {"plain", {}},
      {"sse", {false, true, false}},
      {"sse2", {false, true, true}},
      {"avx2", {false, true, true, true}}};
  for (const auto& [name, features] : kVariants) {
    benchmark::RegisterBenchmark((std::string("geometry/torus/") + name).c_str(), BM_Geometry,
                                 features)
        ->Args({64, 32, 0})
        ->Args({64, 32, 1})
        ->Args({240, 120, 0})
        ->Args({240, 120, 1})
        ->ArgNames({"u", "v", "crossing"})
        ->Unit(benchmark::kMicrosecond);
  }
}

struct Case {
  const Mode* mode;
  bool bilinear;
  Blend blend;
  const Mesh* mesh;
  // Pixels per frame, or 0 to count triangles.
  int64_t pixels;
};

void SetItems(benchmark::State& state, const Case& c) {
  state.SetItemsProcessed(state.iterations() *
                          (c.pixels ? c.pixels : int64_t{c.mesh->Triangles()}));
  state.counters["triangles"] = c.mesh->Triangles();
}

void RunSoft(benchmark::State& state, Case c, Features features) {
  CRenderState render_state;
  PeerState unused;
  MakeStates(*c.mode, c.bilinear, c.blend, &render_state, &unused);
  // The rig's raster context reads the switches when it is made.
  if (!SetFeatures(features)) {
    state.SkipWithError("the processor lacks the column's features");
    return;
  }
  SoftRig rig;
  if (!rig.Init() || !rig.Begin(&render_state)) {
    state.SkipWithError("the software rasteriser could not be set up");
    return;
  }
  // A few frames first, so that neither side pays for first touches in the timing.
  for (int i = 0; i < kWarmFrames; ++i) rig.DrawFrame(*c.mesh);
  if (c.mode->mode != kRenderModeNone && rig.Pixel(kWidth / 2, kHeight / 2) == 0) {
    state.SkipWithError("the software rasteriser drew nothing");
    return;
  }
  for (auto _ : state) {
    rig.DrawFrame(*c.mesh);
    benchmark::ClobberMemory();
  }
  SetItems(state, c);
}

void RunGl(benchmark::State& state, Case c) {
  std::string error;
  rasterbench::GlPeer* peer = GetGlPeer(&error);
  if (!peer) {
    state.SkipWithError(error.c_str());
    return;
  }
  CRenderState unused;
  PeerState peer_state;
  MakeStates(*c.mode, c.bilinear, c.blend, &unused, &peer_state);
  if (!peer->Prepare(peer_state, c.mesh->words.data(), c.mesh->vertices, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (int i = 0; i < kWarmFrames; ++i) peer->DrawFrame();
  if (peer_state.colour_write && peer->ReadPixel(kWidth / 2, kHeight / 2) == 0) {
    state.SkipWithError("llvmpipe drew nothing");
    return;
  }
  for (auto _ : state) peer->DrawFrame();
  SetItems(state, c);
}

void Register(const std::string& name, const Case& c) {
  const std::pair<const char*, Features> kColumns[] = {
      {"/soft", {}}, {"/soft-mmx", {true, false, false}}, {"/soft-sse", {true, true, false}}};
  for (const auto& [column, features] : kColumns) {
    benchmark::RegisterBenchmark((name + column).c_str(), RunSoft, c, features)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark((name + "/llvmpipe").c_str(), RunGl, c)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

void RegisterAll() {
  RegisterGeometry();
  static const Mesh quad = ScreenQuad();
  for (const Mode& mode : kModes) {
    for (const bool bilinear : {false, true}) {
      if (bilinear && !SamplesTextures(mode)) continue;
      for (const Blend blend : {Blend::kOpaque, Blend::kAlpha, Blend::kTextureAlpha}) {
        if (blend == Blend::kTextureAlpha && BaseLayer(mode) < 0) continue;
        const std::string name = "pixels/mode" + std::to_string(mode.index) + "/" +
                                 (bilinear ? "bilinear" : "nearest") + "/" + BlendName(blend);
        Register(name, {&mode, bilinear, blend, &quad, int64_t{kWidth} * kHeight});
      }
    }
  }
  const Mode& gouraud = FindMode(24);
  const Mode& textured = FindMode(25);
  static std::vector<std::unique_ptr<Mesh>> grids;
  for (const int area : {10, 20, 30, 40, 50}) {
    grids.push_back(std::make_unique<Mesh>(TriangleGrid(area)));
    const Mesh* grid = grids.back().get();
    const std::string size = std::to_string(area) + "px";
    Register("triangles/gouraud/" + size, {&gouraud, false, Blend::kOpaque, grid, 0});
    Register("triangles/textured_nearest/" + size, {&textured, false, Blend::kOpaque, grid, 0});
    Register("triangles/textured_bilinear/" + size, {&textured, true, Blend::kOpaque, grid, 0});
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
