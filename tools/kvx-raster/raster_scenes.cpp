#include "tools/kvx-raster/raster_scenes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/window/window_system.h"
#include "player/device/polygon_clipper.h"
#include "player/device/render_state.h"
#include "player/render/presenter.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"

namespace plenar::tools {

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kModeSide = 160;

// The view whose frame is being built: screen-space vertices are mapped to its pixels.
SceneView* g_active = nullptr;

// --- Textures -------------------------------------------------------------------------------

template <typename Texel>
std::unique_ptr<CTextureBitmap> MakeTexture(int width, int height, Texel texel) {
  PixelBlock pixels = AllocatePixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[y * width + x] = texel(x, y);
  }
  return std::make_unique<CTextureBitmap>(width, height, std::move(pixels));
}

uint32_t Rgb(int r, int g, int b) {
  auto clamp = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

// A unit vector as a colour: 128 + 127 x component, x red, y green, z blue.
uint32_t DirectionColour(float x, float y, float z) {
  const float r = 1.0f / std::sqrt(x * x + y * y + z * z);
  auto channel = [&](float v) { return static_cast<int>(128.0f + 127.0f * v * r); };
  return Rgb(channel(x), channel(y), channel(z));
}


}  // namespace

// --- Views ----------------------------------------------------------------------------------

SceneView::SceneView(int width, int height, float origin)
    : width_(width), height_(height), origin_(origin) {
  projection_.SetNearPlane(1.0f);
  projection_.SetFarPlane(20.0f);
  SetBaseSize(width, height);
}

void SceneView::SetBaseSize(int width, int height) {
  scale_x_ = width > 0 ? static_cast<float>(width_) / static_cast<float>(width) : 1.0f;
  scale_y_ = height > 0 ? static_cast<float>(height_) / static_cast<float>(height) : 1.0f;
}

SoftSceneView::SoftSceneView(int width, int height, int sampling, int stereo)
    : SceneView(width, height, 0.0f) {
  device_.Init();
  background_.colour = 0x00203040;
  device_.SetBackground(&background_);
  device_.SetSampling(sampling, sampling);
  device_.SetStereoMode(stereo);
  device_.SetSize(width, height);
  device_.SetProjection(&projection_);
}

void SoftSceneView::Begin(int eye) {
  g_active = this;
  if (eye == 0) device_.Clear(0);
  device_.SelectEye(eye);
  device_.SetPixelOffset(0.0f, 0.0f);
  device_.BeginFrame();
  device_.ComputeProjection(&view_);
}

void SoftSceneView::End() { device_.DrawCommandBuffer(); }

PresenterSceneView::PresenterSceneView(std::unique_ptr<CWindowPresenter> presenter, int width,
                                       int height, int sampling, int stereo, float origin)
    : SceneView(width, height, origin), presenter_(std::move(presenter)), background_(0x00203040) {
  window_ = platform::window::CreateWindow(0, 0, width, height);
  presenter_->SetWindow(window_);
  presenter_->SetBackground(&background_);
  presenter_->SetSampling(sampling, sampling);
  presenter_->SetStereoMode(stereo);
  presenter_->SetProjection(&projection_);
  attached_ = presenter_->Attach(width, height) && presenter_->GetDevice();
}

PresenterSceneView::~PresenterSceneView() {
  presenter_.reset();
  if (window_) platform::window::DestroyWindow(window_);
}

CRenderDevice& PresenterSceneView::device() { return *presenter_->GetDevice(); }

void PresenterSceneView::Begin(int eye) {
  g_active = this;
  if (eye == 0) presenter_->Clear();
  presenter_->SelectEye(eye);
  presenter_->BeginFrame();
  presenter_->GetDevice()->ComputeProjection(&view_);
}

void PresenterSceneView::End() { presenter_->EndFrame(); }

bool PresenterSceneView::Present() { return presenter_->Present(); }

std::vector<uint32_t> PresenterSceneView::Picture() const {
  return platform::window::GetPicture(window_);
}

RasterTextures::RasterTextures() {
  // Two by two squares, warm and pale, each with a faint gradient so orientation shows.
  checker = MakeTexture(64, 64, [](int x, int y) {
    const bool dark = (x / 32 + y / 32) % 2 != 0;
    return 0xFF000000u | (dark ? Rgb(150 + x, 50 + y, 40) : Rgb(235, 225 - y / 2, 200 + x / 2));
  });
  odd_checker = MakeTexture(96, 96, [](int x, int y) {
    return 0xFF000000u | ((x / 24 + y / 24) % 2 != 0 ? Rgb(40, 60, 160) : Rgb(240, 220, 120));
  });
  odd_small = MakeTexture(3, 5, [](int x, int y) {
    return 0xFF000000u | Rgb(40 + 100 * x, 40 + 50 * y, 200 - 40 * y);
  });
  cut_out = MakeTexture(40, 24, [](int x, int y) {
    const int dx = 2 * x - 39, dy = 2 * y - 23;
    if (dx * dx + dy * dy < 18 * 18) return 0u;
    if (y >= 18) return 0x80404000u;  // half-clear yellow, premultiplied
    return 0xFFC02020u;
  });
  fine_checker = MakeTexture(64, 64, [](int x, int y) {
    const bool warm = (x / 16 + y / 16) % 2 != 0, bright = (x + y) % 2 != 0;
    const int k = bright ? 5 : 2;
    return 0xFF000000u | (warm ? Rgb(60 * k, 30 * k, 12 * k) : Rgb(12 * k, 30 * k, 50 * k));
  });
  // An environment: sky fading to a bright horizon above a dark ground.
  sky = MakeTexture(64, 64, [](int x, int y) {
    if (y < 40) return Rgb(60 + 4 * y, 110 + 3 * y, 250 - y);
    return Rgb(70 + (x % 16), 60, 40);
  });
  // Four domes: the normal tilts away from each dome's centre.
  bumps = MakeTexture(64, 64, [](int x, int y) {
    const float dx = (static_cast<float>(x % 32) - 15.5f) / 14.0f;
    const float dy = (static_cast<float>(y % 32) - 15.5f) / 14.0f;
    const float r2 = dx * dx + dy * dy;
    if (r2 >= 1.0f) return DirectionColour(0, 0, 1);
    return DirectionColour(dx, dy, std::sqrt(1.0f - r2));
  });
  // The light spot of a shiny material: its 32 x 32 image and the 512-byte intensity
  // table after it, as one 32 x 36 texture.
  CMaterial shiny;
  shiny.SetSpecular(1.0f, {0.9f, 0.85f, 0.7f});
  shiny.SetSmoothness(8.0f);
  shiny.BuildLightingTables();
  CTextureBitmap* spot = shiny.GetHighlightImage();
  PixelBlock pixels = AllocatePixels(CMaterial::kHighlightWords);
  std::memcpy(pixels.get(), spot->GetPixels(), CMaterial::kHighlightWords * sizeof(uint32_t));
  light_map = std::make_unique<CTextureBitmap>(
      CMaterial::kHighlightSide,
      static_cast<int32_t>(CMaterial::kHighlightWords / CMaterial::kHighlightSide),
      std::move(pixels));
}


namespace {

// --- Screen-space primitives ----------------------------------------------------------------

struct ScreenVertex {
  float x, y, rhw;
  uint32_t diffuse, specular;
  float uv[4][2];
};

CRenderState* NewState(CCommandBuffer* buffer, uint8_t mode, int pairs) {
  CRenderState* state = buffer->AllocRenderState();
  state->Reset();
  state->words_per_vertex = static_cast<uint8_t>(kFirstAttributeWord + 2 * pairs);
  state->first_attribute = kFirstAttributeWord;
  state->colour_count = kColourWordCount;
  state->mode = mode;
  return state;
}

void PutVertex(uint32_t* words, const CRenderState& state, const ScreenVertex& v) {
  words[kVertexX] = FloatToWord(g_active->MapX(v.x));
  words[kVertexY] = FloatToWord(g_active->MapY(v.y));
  // Depth as the geometry stage would give it for this 1/w, where the device tests depth
  // by z; the software device tests 1/w.
  const CProjectionParams& p = g_active->device_params();
  words[kVertexZ] = g_active->depth_from_rhw() && v.rhw != 0.0f
                        ? FloatToWord(p.z_scale * (-1.0f / v.rhw) + p.z_offset)
                        : 0;
  words[kVertexRhw] = FloatToWord(v.rhw);
  words[kVertexDiffuse] = v.diffuse;
  words[kVertexSpecular] = v.specular;
  for (int k = 0; k < state.CoordinatePairs() && k < 4; ++k) {
    words[kFirstAttributeWord + 2 * k] = FloatToWord(v.uv[k][0]);
    words[kFirstAttributeWord + 2 * k + 1] = FloatToWord(v.uv[k][1]);
  }
}

// Triangles draw when wound clockwise on the screen (y down).
void AddTriangle(CCommandBuffer* buffer, CRenderState* state, const ScreenVertex& a,
                 const ScreenVertex& b, const ScreenVertex& c) {
  CPrimitive* p = buffer->NewPrimitives(1);
  p->state = state;
  p->vertices = buffer->AllocWords(3 * state->words_per_vertex);
  PutVertex(p->Vertex(0), *state, a);
  PutVertex(p->Vertex(1), *state, b);
  PutVertex(p->Vertex(2), *state, c);
  buffer->Submit(p);
}

// Corners clockwise from the top left.
void AddQuad(CCommandBuffer* buffer, CRenderState* state, const ScreenVertex& a,
             const ScreenVertex& b, const ScreenVertex& c, const ScreenVertex& d) {
  AddTriangle(buffer, state, a, b, c);
  AddTriangle(buffer, state, a, c, d);
}

// A colour without alpha is opaque, as producers write it.
ScreenVertex Flat(float x, float y, float rhw, uint32_t colour) {
  return {x, y, rhw, (colour >> 24) ? colour : colour | 0xFF000000u, 0, {}};
}

// A rectangle of one colour.
void AddRect(CCommandBuffer* buffer, CRenderState* state, float x0, float y0, float x1, float y1,
             float rhw, uint32_t colour) {
  AddQuad(buffer, state, Flat(x0, y0, rhw, colour), Flat(x1, y0, rhw, colour),
          Flat(x1, y1, rhw, colour), Flat(x0, y1, rhw, colour));
}

uint32_t Hue(int i) {
  static const uint32_t kColours[] = {0xE04040, 0x40C040, 0x4060E0, 0xE0C040, 0xC040C0, 0x40C0C0};
  return kColours[i % 6];
}

// --- Scenes ---------------------------------------------------------------------------------

// A fan and a strip in alternating colours: a gap would show the background, and every
// pixel is written once, so the picture shows the fill rule.
void FillRule(SceneView& view, const RasterTextures&) {
  view.Begin();
  CCommandBuffer* buffer = view.NewBuffer(kSortNone);
  CRenderState* state = NewState(buffer, kRenderModeStandard, 0);
  const float cx = 80.5f, cy = 120.5f;
  for (int i = 0; i < 12; ++i) {
    const float a0 = 2 * kPi * static_cast<float>(i) / 12;
    const float a1 = 2 * kPi * static_cast<float>(i + 1) / 12;
    AddTriangle(buffer, state, Flat(cx, cy, 2, Hue(i)),
                Flat(cx + 70 * std::cos(a0), cy + 70 * std::sin(a0), 2, Hue(i)),
                Flat(cx + 70 * std::cos(a1), cy + 70 * std::sin(a1), 2, Hue(i)));
  }
  for (int i = 0; i < 10; ++i) {
    const float x0 = 170.0f + static_cast<float>(i) * 14.5f, x1 = x0 + 14.5f;
    const float top0 = 40.0f + static_cast<float>(i % 2) * 9.5f;
    const float top1 = 40.0f + static_cast<float>((i + 1) % 2) * 9.5f;
    AddTriangle(buffer, state, Flat(x0, top0, 2, Hue(2 * i)), Flat(x1, top1, 2, Hue(2 * i)),
                Flat(x1, 200, 2, Hue(2 * i)));
    AddTriangle(buffer, state, Flat(x0, top0, 2, Hue(2 * i + 1)), Flat(x1, 200, 2, Hue(2 * i + 1)),
                Flat(x0, 200, 2, Hue(2 * i + 1)));
  }
  view.End();
}

// Two quads crossing in depth: each hides the other on one side of the crossing.
void Depth(SceneView& view, const RasterTextures&) {
  view.Begin();
  CCommandBuffer* buffer = view.NewBuffer(kSortNone);
  CRenderState* state = NewState(buffer, kRenderModeStandard, 0);
  state->flags = kRenderDepthTest | kRenderDepthWrite;
  auto quad = [&](float left_rhw, float right_rhw, uint32_t left, uint32_t right, float y0,
                  float y1) {
    AddQuad(buffer, state, Flat(20, y0, left_rhw, left), Flat(300, y0, right_rhw, right),
            Flat(300, y1, right_rhw, right), Flat(20, y1, left_rhw, left));
  };
  quad(16.0f, 1.5f, 0xF06040, 0x803020, 30, 170);
  quad(1.5f, 16.0f, 0x204080, 0x40A0F0, 70, 210);
  view.End();
}

// Opaque bars behind three translucent quads. The blended buffer sorts back to front, so
// the quads are listed front first to show the sort.
void Transparent(SceneView& view, const RasterTextures&) {
  view.Begin();
  CCommandBuffer* opaque = view.NewBuffer(kSortNone);
  CCommandBuffer* blended = view.NewBuffer(kSortBackToFront);
  CRenderState* bars = NewState(opaque, kRenderModeStandard, 0);
  bars->flags = kRenderDepthTest | kRenderDepthWrite;
  for (int i = 0; i < 8; ++i) {
    const float x = 10.0f + 40.0f * static_cast<float>(i);
    AddRect(opaque, bars, x, 10, x + 20, 230, 2.0f, i % 2 ? 0xE0E0E0 : 0x404040);
  }
  struct Quad {
    float x, y, rhw;
    uint32_t colour;
    uint8_t opacity;
  } quads[] = {{150, 100, 8.0f, 0x2060FF, 160},
               {100, 70, 6.0f, 0x20E020, 128},
               {50, 40, 4.0f, 0xFF3020, 96}};
  for (const Quad& q : quads) {
    CRenderState* state = NewState(blended, kRenderModeStandard, 0);
    state->flags = kRenderDepthTest;
    state->alpha = q.opacity;
    // Blending keeps (256 - alpha) / 256 of the picture and adds the colour, so the
    // colour is premultiplied by its opacity.
    const uint32_t premultiplied =
        (static_cast<uint32_t>(q.opacity) << 24) |
        Rgb(((q.colour >> 16) & 0xFF) * q.opacity / 255, ((q.colour >> 8) & 0xFF) * q.opacity / 255,
            (q.colour & 0xFF) * q.opacity / 255);
    AddRect(blended, state, q.x, q.y, q.x + 130, q.y + 110, q.rhw, premultiplied);
  }
  view.End();
}

// A camera at eye looking along -backward, y up, whose window at distance 1 spans
// half_width to the left and right and half_height up and down.
void SetCamera(CProjection& projection, const CVector3& eye, const CVector3& backward,
               float near_plane, float far_plane, float half_width, float half_height) {
  projection.SetEye(eye.x, eye.y, eye.z);
  projection.SetDirection(backward.x, backward.y, backward.z);
  projection.SetUp(0.0f, 1.0f, 0.0f);
  projection.SetReference(0.0f, 0.0f, 1.0f);
  projection.SetNearPlane(near_plane);
  projection.SetFarPlane(far_plane);
  projection.SetHorizontalRange(-half_width, half_width);
  projection.SetVerticalRange(-half_height, half_height);
}

// A point in world space with its texture coordinates and colour.
struct WorldPoint {
  float x, y, z, u, v;
  uint32_t colour;
};

// A triangle in world space, moved into camera space by the view's matrix and handed to
// the device's clipper and projection as the geometry stage does; nothing when it lies
// wholly outside.
void AddWorldTriangle(SceneView& view, CCommandBuffer* buffer, CRenderState* state,
                      const std::array<WorldPoint, 3>& points) {
  const float* e = view.view_matrix().m;
  const CProjectionParams& params = view.device().GetProjectionParams();
  CPrimitive* p = buffer->NewPrimitives(1);
  p->state = state;
  p->vertices = buffer->AllocWords(3 * state->words_per_vertex);
  uint8_t codes[3];
  for (int k = 0; k < 3; ++k) {
    const WorldPoint& w = points[k];
    uint32_t* words = p->Vertex(k);
    const float cx = e[0] * w.x + e[1] * w.y + e[2] * w.z + e[3];
    const float cy = e[4] * w.x + e[5] * w.y + e[6] * w.z + e[7];
    const float cz = e[8] * w.x + e[9] * w.y + e[10] * w.z + e[11];
    words[kVertexX] = FloatToWord(cx);
    words[kVertexY] = FloatToWord(cy);
    words[kVertexZ] = FloatToWord(cz);
    words[kVertexRhw] = 0;
    words[kVertexDiffuse] = w.colour;
    words[kVertexSpecular] = 0;
    if (state->CoordinatePairs() > 0) {
      words[kFirstAttributeWord] = FloatToWord(w.u);
      words[kFirstAttributeWord + 1] = FloatToWord(w.v);
    }
    codes[k] = CPolygonClipper::ComputeOutcode(cx, cy, cz, params.near_limit);
  }
  if ((codes[0] & codes[1] & codes[2] & kOutPlanes) != 0) return;
  buffer->Submit(p);
  view.device().GetClipper()->ClipTriangle(p, codes, buffer);
  for (int k = 0; k < 3; ++k) ProjectVertex(p->Vertex(k), params);
}

// A ground plane of 80 x 80 units under a camera 2 units above it, in camera space: the
// device's projection and clipper do the rest.
void DrawGround(SceneView& view, const RasterTextures& textures, int eye) {
  SetCamera(view.projection(), {eye == 0 ? 0.0f : 0.25f, 2.0f, 6.0f}, {0.0f, 0.3f, 1.0f}, 0.5f,
            60.0f, 0.6f, 0.45f);
  view.Begin(eye);
  CCommandBuffer* buffer = view.NewBuffer(kSortNone);
  CRenderState* state = NewState(buffer, kRenderModeStandard, 1);
  state->flags = kRenderDepthTest | kRenderDepthWrite;
  state->layer_count = 1;
  state->layer_textures[0] = textures.checker.get();
  state->layer_flags[0] = kLayerBilinear;

  constexpr int kTiles = 16;
  constexpr float kStep = 5.0f;
  auto point = [](float x, float z) {
    return WorldPoint{x, 0.0f, z, x / 2.5f + 32.0f, z / 2.5f + 32.0f, 0xFFFFFFFF};
  };
  for (int j = 0; j < kTiles; ++j) {
    for (int i = 0; i < kTiles; ++i) {
      const float x0 = -40.0f + kStep * static_cast<float>(i), x1 = x0 + kStep;
      const float z0 = -40.0f + kStep * static_cast<float>(j), z1 = z0 + kStep;
      AddWorldTriangle(view, buffer, state, {point(x0, z0), point(x1, z0), point(x1, z1)});
      AddWorldTriangle(view, buffer, state, {point(x0, z0), point(x1, z1), point(x0, z1)});
    }
  }
  view.End();
}

void Checker(SceneView& view, const RasterTextures& textures) { DrawGround(view, textures, 0); }

// Two planes that cross along a line at y = 0 receding to the right, seen from the
// origin: the crossing lies on the middle row whatever its depth, and each plane hides
// the other on one side of it only where depth is compared with perspective.
void Crossing(SceneView& view, const RasterTextures&) {
  SetCamera(view.projection(), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, 20.0f, 0.5f, 0.375f);
  view.Begin();
  CCommandBuffer* buffer = view.NewBuffer(kSortNone);
  CRenderState* state = NewState(buffer, kRenderModeStandard, 0);
  state->flags = kRenderDepthTest | kRenderDepthWrite;
  for (const float slope : {0.4f, -0.4f}) {
    auto point = [&](float x, float distance, uint32_t colour) {
      return WorldPoint{x, slope * (distance - 6.0f - 0.3f * x), -distance, 0, 0, colour};
    };
    const uint32_t near = slope > 0 ? 0xFFF08040 : 0xFF4080F0;
    const uint32_t far = slope > 0 ? 0xFF803010 : 0xFF103080;
    const WorldPoint a = point(-4, 3, near), b = point(4, 3, near), c = point(4, 9, far),
                     d = point(-4, 9, far);
    // Clockwise on the screen as seen from the camera, whichever side is up.
    if (slope > 0) {
      AddWorldTriangle(view, buffer, state, {d, c, b});
      AddWorldTriangle(view, buffer, state, {d, b, a});
    } else {
      AddWorldTriangle(view, buffer, state, {a, b, c});
      AddWorldTriangle(view, buffer, state, {a, c, d});
    }
  }
  view.End();
}

// The pictures whose sides are not powers of two, each on a quad facing the camera that
// its texture coordinates 0 to 1 cover: each fills its quad whole.
void OddSizes(SceneView& view, const RasterTextures& textures) {
  SetCamera(view.projection(), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, 20.0f, 0.5f, 0.375f);
  view.Begin();
  CCommandBuffer* buffer = view.NewBuffer(kSortNone);
  for (const CTextureBitmap* texture : {textures.odd_checker.get(), textures.odd_small.get()}) {
    CRenderState* state = NewState(buffer, kRenderModeStandard, 1);
    state->flags = kRenderDepthTest | kRenderDepthWrite;
    state->layer_count = 1;
    state->layer_textures[0] = const_cast<CTextureBitmap*>(texture);
    state->layer_flags[0] = kLayerNearest;
    const float left = texture == textures.odd_checker.get() ? -2.2f : 0.2f, right = left + 2.0f;
    auto point = [](float x, float y, float u, float v) {
      return WorldPoint{x, y, -5.0f, u, v, 0xFFFFFFFF};
    };
    const WorldPoint a = point(left, 1, 0, 0), b = point(right, 1, 1, 0),
                     c = point(right, -1, 1, 1), d = point(left, -1, 0, 1);
    AddWorldTriangle(view, buffer, state, {a, b, c});
    AddWorldTriangle(view, buffer, state, {a, c, d});
  }
  view.End();
}

// A cut-out picture over bars: the bars show through its clear hole and, darkened,
// through its half-clear band, as its alpha says.
void CutOut(SceneView& view, const RasterTextures& textures) {
  SetCamera(view.projection(), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, 20.0f, 0.5f, 0.375f);
  view.Begin();
  CCommandBuffer* opaque = view.NewBuffer(kSortNone);
  CCommandBuffer* blended = view.NewBuffer(kSortBackToFront);
  auto point = [](float x, float y, float z, float u, float v, uint32_t colour) {
    return WorldPoint{x, y, z, u, v, colour};
  };
  CRenderState* bars = NewState(opaque, kRenderModeStandard, 0);
  bars->flags = kRenderDepthTest | kRenderDepthWrite;
  for (int i = 0; i < 6; ++i) {
    const float x0 = -3.0f + static_cast<float>(i), x1 = x0 + 0.5f;
    const uint32_t colour = i % 2 ? 0xFFE0E0E0 : 0xFF40C040;
    const WorldPoint a = point(x0, 2, -6, 0, 0, colour), b = point(x1, 2, -6, 0, 0, colour),
                     c = point(x1, -2, -6, 0, 0, colour), d = point(x0, -2, -6, 0, 0, colour);
    AddWorldTriangle(view, opaque, bars, {a, b, c});
    AddWorldTriangle(view, opaque, bars, {a, c, d});
  }
  CRenderState* state = NewState(blended, kRenderModeStandard, 1);
  state->flags = kRenderDepthTest | kRenderTextureAlpha;
  state->layer_count = 1;
  state->layer_textures[0] = textures.cut_out.get();
  state->layer_flags[0] = kLayerNearest;
  const WorldPoint a = point(-2.5f, 1.5f, -5, 0, 0, 0xFFFFFFFF),
                   b = point(2.5f, 1.5f, -5, 1, 0, 0xFFFFFFFF),
                   c = point(2.5f, -1.5f, -5, 1, 1, 0xFFFFFFFF),
                   d = point(-2.5f, -1.5f, -5, 0, 1, 0xFFFFFFFF);
  AddWorldTriangle(view, blended, state, {a, b, c});
  AddWorldTriangle(view, blended, state, {a, c, d});
  view.End();
}

// One flat quad, two triangles, receding far below the camera under a fine checker
// repeated many times: most pixels cover many texels, so the picture is the checker's
// average there. Cut along its other diagonal, the quad must look the same: neither
// triangle may sample the surface differently from the other.
void Distant(SceneView& view, const RasterTextures& textures, bool other_diagonal) {
  SetCamera(view.projection(), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, 60.0f, 0.5f, 0.375f);
  view.Begin();
  CCommandBuffer* buffer = view.NewBuffer(kSortNone);
  CRenderState* state = NewState(buffer, kRenderModeStandard, 1);
  state->flags = kRenderDepthTest | kRenderDepthWrite;
  state->layer_count = 1;
  state->layer_textures[0] = textures.fine_checker.get();
  state->layer_flags[0] = kLayerNearest;
  auto point = [](float x, float z, float u, float v) {
    return WorldPoint{x, -1.5f, z, u, v, 0xFFFFFFFF};
  };
  const WorldPoint a = point(-6, -40, 0, 0), b = point(6, -40, 6, 0), c = point(6, -3, 6, 18.5f),
                   d = point(-6, -3, 0, 18.5f);
  if (other_diagonal) {
    AddWorldTriangle(view, buffer, state, {a, b, d});
    AddWorldTriangle(view, buffer, state, {b, c, d});
  } else {
    AddWorldTriangle(view, buffer, state, {a, b, c});
    AddWorldTriangle(view, buffer, state, {a, c, d});
  }
  view.End();
}

void CheckerStereo(SceneView& view, const RasterTextures& textures) {
  DrawGround(view, textures, 0);
  DrawGround(view, textures, 1);
}

// The mesh scenes look at the origin from 5 units away.
void RenderMesh(SceneView& view, CMesh& mesh) {
  SetCamera(view.projection(), {0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, 20.0f, 0.5f, 0.375f);
  view.Begin();
  CCommandBuffer* opaque = view.NewBuffer(kSortNone);
  CCommandBuffer* blended = view.NewBuffer(kSortBackToFront);
  mesh.Render(&view.device(), opaque, blended, view.view_matrix());
  view.End();
}

CMatrix4x4 Turned(float about_y, float about_x) {
  CMatrix4x4 a, b;
  a.SetAxisRotation(about_x, 0);
  b.SetAxisRotation(about_y, 1);
  a.MultiplyBy(b);
  return a;
}

void Cube(SceneView& view, const RasterTextures& textures) {
  CTextureBitmap& texture = *textures.checker;
  texture.SetName("checker");
  CMaterial material;
  material.SetTextureName("checker");
  material.SetAmbient(0.3f, {1.0f, 1.0f, 1.0f});
  material.SetDiffuse(0.8f, {1.0f, 1.0f, 1.0f});
  material.SetSpecular(0.4f, {1.0f, 1.0f, 1.0f});
  material.SetSmoothness(12.0f);
  material.SetTextureOpacity(1.0f);
  material.BindTexture(&texture);
  material.BuildLightingTables();

  CMesh mesh;
  std::vector<CVector3> vertices;
  for (int i = 0; i < 8; ++i) {
    vertices.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
  }
  mesh.SetVertices(std::move(vertices));
  mesh.SetTexCoords({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  // A face's front is the side its corners run clockwise on; sharp edges.
  const int32_t faces[6][4] = {{6, 7, 5, 4}, {3, 2, 0, 1}, {7, 3, 1, 5},
                               {2, 6, 4, 0}, {2, 3, 7, 6}, {4, 5, 1, 0}};
  const int32_t corners[4] = {3, 2, 1, 0};
  CPolygonList polygons;
  for (const auto& face : faces) polygons.Add(face, corners, 0, &material);
  mesh.BuildFaces(polygons);
  mesh.ComputeBoundingBox();
  mesh.SetWorldTransform(Turned(0.6f, 0.45f));
  RenderMesh(view, mesh);
}

void Sphere(SceneView& view, const RasterTextures&) {
  CMaterial material;
  material.SetAmbient(0.2f, {0.9f, 0.4f, 0.2f});
  material.SetDiffuse(0.9f, {0.9f, 0.4f, 0.2f});
  material.SetSpecular(0.7f, {1.0f, 1.0f, 1.0f});
  material.SetSmoothness(20.0f);
  material.BuildLightingTables();

  constexpr int kRings = 16, kSegments = 24;
  // The two poles, then the rings between them.
  std::vector<CVector3> vertices = {{0.0f, 1.6f, 0.0f}, {0.0f, -1.6f, 0.0f}};
  for (int r = 1; r < kRings; ++r) {
    const float theta = kPi * static_cast<float>(r) / kRings;
    for (int s = 0; s < kSegments; ++s) {
      const float phi = 2 * kPi * static_cast<float>(s) / kSegments;
      vertices.push_back({1.6f * std::sin(theta) * std::cos(phi), 1.6f * std::cos(theta),
                          1.6f * std::sin(theta) * std::sin(phi)});
    }
  }
  auto index = [](int r, int s) {
    return r == 0 ? 0 : r == kRings ? 1 : 2 + (r - 1) * kSegments + s % kSegments;
  };
  // Clockwise seen from outside; every edge smooth.
  CPolygonList polygons;
  for (int r = 0; r < kRings; ++r) {
    for (int s = 0; s < kSegments; ++s) {
      const int32_t quad[4] = {index(r + 1, s), index(r + 1, s + 1), index(r, s + 1), index(r, s)};
      if (r == 0) {
        polygons.Add(std::span<const int32_t>(quad, 3), {}, 0xFFFFFFFFu, &material);
      } else if (r == kRings - 1) {
        const int32_t cap[3] = {quad[0], quad[2], quad[3]};
        polygons.Add(cap, {}, 0xFFFFFFFFu, &material);
      } else {
        polygons.Add(quad, {}, 0xFFFFFFFFu, &material);
      }
    }
  }
  CMesh mesh;
  mesh.SetVertices(std::move(vertices));
  mesh.BuildFaces(polygons);
  mesh.ValidateFaces();
  mesh.ComputeBoundingBox();
  mesh.SetWorldTransform(Turned(0.3f, 0.2f));
  RenderMesh(view, mesh);
}

// --- One quad per raster mode -------------------------------------------------------------------


// What a layer of a mode quad shows; each layer reads its own coordinate pair.
enum class Role { kLightMap, kNormalMap, kBase, kReflection };

// The layers of a mode index: light map first (light-mapped and dot3), then the normal
// map (dot3), then base texture and reflection as the texture class says. Each layer
// reads a pair of its own, but a dot3 base texture shares the normal map's, as the mesh
// pipeline lays them out. Returns the layer count and sets the pair count.
int FillModeState(CRenderState* state, int index, const RasterTextures& t, Role roles[4],
                  int* pairs) {
  const int mode = index >> 3, texture_class = index & 7;
  int layer = 0;
  *pairs = 0;
  auto add = [&](Role role, CTextureBitmap* texture, uint8_t flags, bool shared_pair = false) {
    roles[layer] = role;
    state->layer_textures[layer] = texture;
    state->layer_flags[layer] = flags;
    state->coordinate_sets[layer] = static_cast<uint8_t>(shared_pair ? *pairs - 1 : (*pairs)++);
    ++layer;
  };
  const bool dot3 = mode == kRenderModeDot3;
  if (mode >= kRenderModeLightMap) add(Role::kLightMap, t.light_map.get(), kLayerRadialLightMap);
  if (dot3) add(Role::kNormalMap, t.bumps.get(), kLayerBilinear);
  if (texture_class & 1) {
    add(Role::kBase, t.checker.get(), index % 4 == 1 ? kLayerNearest : kLayerBilinear, dot3);
  }
  if (texture_class & 2) add(Role::kReflection, t.sky.get(), kLayerReflection | kLayerNearest);
  state->layer_count = static_cast<uint8_t>(layer);
  // Opaque, as materials make them.
  state->constants[0] = 0xFF606060;  // reflection strength
  state->constants[1] = 0xFF181818;  // dot3: ambient
  state->constants[2] = 0xFFF0C090;  // dot3 without texture: surface colour
  return layer;
}

void ModeQuad(SceneView& view, const RasterTextures& textures, int index) {
  view.Begin();
  CCommandBuffer* buffer = view.NewBuffer(kSortNone);
  Role roles[4] = {};
  CRenderState probe;
  probe.Reset();
  int pairs = 0;
  const int layers = FillModeState(&probe, index, textures, roles, &pairs);
  CRenderState* state = NewState(buffer, static_cast<uint8_t>(index >> 3), pairs);
  FillModeState(state, index, textures, roles, &pairs);
  state->flags = kRenderDepthTest | kRenderDepthWrite;

  const float x0 = 16, y0 = 16, x1 = kModeSide - 16, y1 = kModeSide - 16;
  const float corner_x[4] = {x0, x1, x1, x0}, corner_y[4] = {y0, y0, y1, y1};
  // Unit-square corners, clockwise from the top left.
  const float unit_u[4] = {0, 1, 1, 0}, unit_v[4] = {0, 0, 1, 1};
  const uint32_t colours[4] = {0xFFC06048, 0xFF50C060, 0xFF6070D0, 0xFFD0D0D0};
  // For dot3 the diffuse colour carries the direction to the light, swinging across.
  const uint32_t light[4] = {
      0xFF000000u | DirectionColour(-0.6f, -0.6f, 0.5f),
      0xFF000000u | DirectionColour(0.6f, -0.6f, 0.5f),
      0xFF000000u | DirectionColour(0.6f, 0.6f, 0.5f),
      0xFF000000u | DirectionColour(-0.6f, 0.6f, 0.5f)};
  const bool dot3 = (index >> 3) == kRenderModeDot3;
  ScreenVertex corners[4];
  for (int c = 0; c < 4; ++c) {
    ScreenVertex& v = corners[c];
    // A dot3 vertex carries the ambient colour (constant 1) as its specular word, as the
    // mesh pipeline writes it.
    const uint32_t specular =
        dot3 ? (light[c] & 0xFF000000u) | (state->constants[1] & 0xFFFFFFu)
             : c == 2 ? 0x00404040u : 0u;
    v = {corner_x[c], corner_y[c], 2, dot3 ? light[c] : colours[c], specular, {}};
    for (int k = 0; k < layers; ++k) {
      // The light spot centred on the quad; textures repeated twice; the reflection once.
      float scale = 2, offset = 0;
      if (roles[k] == Role::kLightMap) scale = 1, offset = CMaterial::kHighlightOffset - 0.5f;
      if (roles[k] == Role::kReflection) scale = 1;
      const int pair = state->coordinate_sets[k];
      v.uv[pair][0] = offset + scale * unit_u[c];
      v.uv[pair][1] = offset + scale * unit_v[c];
    }
  }
  AddQuad(buffer, state, corners[0], corners[1], corners[2], corners[3]);
  view.End();
}

}  // namespace

const std::vector<int>& RasterProgramModes() {
  static const std::vector<int> modes = {24, 25, 26, 27, 32, 33, 34, 35, 40, 41, 42, 43};
  return modes;
}

const std::vector<RasterScene>& RasterScenes() {
  static const std::vector<RasterScene> scenes = [] {
    using Draw = void (*)(SceneView&, const RasterTextures&, int);
    const Draw cube = [](SceneView& v, const RasterTextures& t, int) { Cube(v, t); };
    const Draw sphere = [](SceneView& v, const RasterTextures& t, int) { Sphere(v, t); };
    const Draw transparent = [](SceneView& v, const RasterTextures& t, int) { Transparent(v, t); };
    const Draw checker = [](SceneView& v, const RasterTextures& t, int) { Checker(v, t); };
    const Draw stereo = [](SceneView& v, const RasterTextures& t, int) { CheckerStereo(v, t); };
    const Draw fill = [](SceneView& v, const RasterTextures& t, int) { FillRule(v, t); };
    const Draw depth = [](SceneView& v, const RasterTextures& t, int) { Depth(v, t); };
    const Draw crossing = [](SceneView& v, const RasterTextures& t, int) { Crossing(v, t); };
    const Draw odd = [](SceneView& v, const RasterTextures& t, int) { OddSizes(v, t); };
    const Draw cut_out = [](SceneView& v, const RasterTextures& t, int) { CutOut(v, t); };
    const Draw distant = [](SceneView& v, const RasterTextures& t, int) { Distant(v, t, false); };
    const Draw distant_cut = [](SceneView& v, const RasterTextures& t, int) {
      Distant(v, t, true);
    };
    std::vector<RasterScene> list = {
        {"cube", cube, 1, 0, kWidth, kHeight, 0},
        {"sphere", sphere, 1, 0, kWidth, kHeight, 0},
        {"transparent", transparent, 1, 0, kWidth, kHeight, 0},
        {"checker", checker, 1, 0, kWidth, kHeight, 0},
        {"checker-x2", checker, 2, 0, kWidth, kHeight, 0},
        {"checker-stereo", stereo, 1, 2, kWidth, kHeight, 0},
        {"fill-rule", fill, 1, 0, kWidth, kHeight, 0},
        {"depth", depth, 1, 0, kWidth, kHeight, 0},
        {"crossing", crossing, 1, 0, kWidth, kHeight, 0},
        {"odd-sizes", odd, 1, 0, kWidth, kHeight, 0},
        {"cut-out", cut_out, 1, 0, kWidth, kHeight, 0},
        {"distant", distant, 1, 0, kWidth, kHeight, 0},
        {"distant-other-cut", distant_cut, 1, 0, kWidth, kHeight, 0},
    };
    for (int mode : RasterProgramModes()) {
      list.push_back({"mode-" + std::to_string(mode),
                      [](SceneView& v, const RasterTextures& t, int m) { ModeQuad(v, t, m); }, 1,
                      0, kModeSide, kModeSide, mode});
    }
    return list;
  }();
  return scenes;
}

}  // namespace plenar::tools
