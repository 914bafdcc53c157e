// kvx-raster [OUTDIR]: draws a few built-in scenes of flat, Gouraud-shaded, depth-tested
// and textured triangles through the software rasteriser, its plain span drawers and a
// raster target, and writes one PNG per scene into OUTDIR (the current folder by
// default).
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "player/core/scene/texture_bitmap.h"
#include "player/render/interface/render_state.h"
#include "player/render/raster_target.h"
#include "player/render/span_drawers.h"
#include "player/render/triangle_rasterizer.h"
#include "tools/png-io/png_io.h"

namespace {

using namespace plenar;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr float kNear = 1.0f;
constexpr float kFar = 20.0f;

// x, y, unused, 1/w, diffuse, specular, s, t.
using Vertex = std::array<float, 8>;

Vertex V(float x, float y, float reciprocal_depth, uint32_t colour, float s = 0, float t = 0) {
  return {x, y, 0, reciprocal_depth, std::bit_cast<float>(colour), 0, s, t};
}

class Scene {
 public:
  explicit Scene(bool textured, int sampling = kLayerNearest, CTextureBitmap* texture = nullptr) {
    target_.Resize(kWidth, kHeight);
    background_.colour = 0x00203040;
    target_.SetBackground(&background_);
    target_.Clear(true);
    for (int r = 0; r < kPixelRegisterCount; ++r) array_[r] = nullptr;
    CSpanPipeline& pipeline = rasterizer_.GetPipeline();
    pipeline.SetDrawerTable(&drawers_.GetTable());
    pipeline.BindRegisters(array_, registers_.data());
    state_.Reset();
    state_.words_per_vertex = 8;
    state_.first_attribute = kFirstAttributeWord;
    state_.colour_count = 1;
    state_.mode = kRenderModeStandard;
    if (textured) {
      state_.layer_count = 1;
      state_.layer_textures[0] = texture;
      state_.layer_flags[0] = static_cast<uint8_t>(sampling);
      pipeline.AddInstruction(kTextureOp, kTextureRegister, 0, 0, 0);
      pipeline.AddInstruction(0, 0, kTextureRegister, 1, 0);  // result = texel + zero
    } else {
      pipeline.AddInstruction(0, 0, kColourRegister, 1, 0);  // result = colour + zero
    }
    rasterizer_.SetRenderState(&state_);
    rasterizer_.SetTarget(target_.View());
    rasterizer_.SetDepthRange(kNear, kFar);
  }

  void Begin(bool depth) {
    state_.flags = depth ? kRenderDepthTest | kRenderDepthWrite : 0;
    rasterizer_.SetDepthTest(depth);
    rasterizer_.SetDepthWrite(depth);
    rasterizer_.BeginBatch();
  }
  void Draw(const Vertex& a, const Vertex& b, const Vertex& c) {
    rasterizer_.DrawTriangle(a.data(), b.data(), c.data());
  }
  bool Write(const std::string& path) {
    std::string error;
    if (!tools::WritePng(path, tools::PngFromPixels(target_.GetPixels(), kWidth, kHeight),
                         &error)) {
      std::fprintf(stderr, "kvx-raster: %s: %s\n", path.c_str(), error.c_str());
      return false;
    }
    return true;
  }

 private:
  CRasterTarget target_;
  CRasterBackground background_;
  CPlainSpanDrawers drawers_;
  std::vector<uint32_t> registers_ = std::vector<uint32_t>(256 * kPixelRegisterCount);
  uint32_t* array_[kPixelRegisterCount];
  CRenderState state_{};
  CTriangleRasterizer rasterizer_;
};

uint32_t Hue(int i) {
  static const uint32_t kColours[] = {0xE04040, 0x40C040, 0x4060E0, 0xE0C040, 0xC040C0, 0x40C0C0};
  return kColours[i % 6];
}

// Triangles of a fan and a strip in alternating colours: gaps would show as background,
// overlaps cannot (each pixel is written once), so the picture shows the fill rule.
void FillRule(Scene& scene) {
  scene.Begin(false);
  const float cx = 80.5f, cy = 120.5f;
  for (int i = 0; i < 12; ++i) {
    const float a0 = 2.0f * static_cast<float>(M_PI) * i / 12,
                a1 = 2.0f * static_cast<float>(M_PI) * (i + 1) / 12;
    scene.Draw(V(cx, cy, 0.5f, Hue(i)),
               V(cx + 70 * std::cos(a0), cy + 70 * std::sin(a0), 0.5f, Hue(i)),
               V(cx + 70 * std::cos(a1), cy + 70 * std::sin(a1), 0.5f, Hue(i)));
  }
  for (int i = 0; i < 10; ++i) {
    const float x0 = 170.0f + i * 14.5f, x1 = x0 + 14.5f;
    const float top0 = 40.0f + (i % 2) * 9.5f, top1 = 40.0f + ((i + 1) % 2) * 9.5f;
    scene.Draw(V(x0, top0, 0.5f, Hue(2 * i)), V(x1, top1, 0.5f, Hue(2 * i)),
               V(x1, 200, 0.5f, Hue(2 * i)));
    scene.Draw(V(x0, top0, 0.5f, Hue(2 * i + 1)), V(x1, 200, 0.5f, Hue(2 * i + 1)),
               V(x0, 200, 0.5f, Hue(2 * i + 1)));
  }
}

void Flat(Scene& scene) {
  scene.Begin(false);
  scene.Draw(V(20, 20, 0.5f, 0xFFFFFF), V(300, 60, 0.5f, 0xFFFFFF), V(60, 220, 0.5f, 0xFFFFFF));
  scene.Draw(V(200, 100, 0.5f, 0xE08020), V(310, 230, 0.5f, 0xE08020), V(150, 200, 0.5f, 0xE08020));
}

void Gouraud(Scene& scene) {
  scene.Begin(false);
  const Vertex a = V(20, 20, 0.5f, 0xFF0000), b = V(300, 20, 0.5f, 0x00FF00),
               c = V(300, 220, 0.5f, 0x0000FF), d = V(20, 220, 0.5f, 0xFFFFFF);
  scene.Draw(a, b, c);
  scene.Draw(a, c, d);
}

// Two quads crossing in depth: each hides the other on one side of the crossing.
void Depth(Scene& scene) {
  scene.Begin(true);
  auto quad = [&](float left_w, float right_w, uint32_t colour, float y0, float y1) {
    const Vertex a = V(20, y0, left_w, colour), b = V(300, y0, right_w, colour),
                 c = V(300, y1, right_w, colour), d = V(20, y1, left_w, colour);
    scene.Draw(a, b, c);
    scene.Draw(a, c, d);
  };
  quad(0.8f, 0.1f, 0xE04040, 30, 170);
  quad(0.1f, 0.8f, 0x4060E0, 70, 210);
}

// A floor plane from near to far in perspective, tiled with a checkerboard.
void Checker(Scene& scene) {
  scene.Begin(true);
  const float focal = 200.0f;
  auto project = [&](float x, float z, float s, float t) {
    return V(kWidth / 2.0f + focal * x / z, kHeight / 3.0f + focal * 1.5f / z, 1.0f / z, 0xFFFFFF,
             s, t);
  };
  const float z0 = 1.5f, z1 = 19.0f, half = 12.0f;
  const int tiles = 4;
  for (int j = 0; j < tiles; ++j) {
    for (int i = 0; i < tiles; ++i) {
      const float xa = -half + 2 * half * i / tiles, xb = -half + 2 * half * (i + 1) / tiles;
      const float za = z0 + (z1 - z0) * j / tiles, zb = z0 + (z1 - z0) * (j + 1) / tiles;
      const float sa = 4.0f * i / tiles, sb = 4.0f * (i + 1) / tiles;
      const float ta = 8.0f * j / tiles, tb = 8.0f * (j + 1) / tiles;
      const Vertex near_left = project(xa, za, sa, ta), near_right = project(xb, za, sb, ta),
                   far_right = project(xb, zb, sb, tb), far_left = project(xa, zb, sa, tb);
      scene.Draw(far_left, far_right, near_right);
      scene.Draw(far_left, near_right, near_left);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: kvx-raster [OUTDIR]\n");
    return 2;
  }
  const std::string dir = argc == 2 ? std::string(argv[1]) + "/" : std::string();
  PixelBlock pixels = AllocatePixels(64 * 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      pixels[y * 64 + x] = ((x / 8 + y / 8) % 2) ? 0xFFF0F0F0u : 0xFF303080u;
    }
  }
  CTextureBitmap checker(64, 64, std::move(pixels));

  bool ok = true;
  struct Entry {
    const char* name;
    void (*draw)(Scene&);
    bool textured;
    int sampling;
  } scenes[] = {{"flat", Flat, false, 0},
                {"fill-rule", FillRule, false, 0},
                {"gouraud", Gouraud, false, 0},
                {"depth", Depth, false, 0},
                {"checker-nearest", Checker, true, kLayerNearest},
                {"checker-bilinear", Checker, true, kLayerBilinear}};
  for (const Entry& entry : scenes) {
    Scene scene(entry.textured, entry.sampling, &checker);
    entry.draw(scene);
    ok = scene.Write(dir + entry.name + ".png") && ok;
  }
  return ok ? 0 : 1;
}
