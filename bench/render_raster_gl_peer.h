// The OpenGL side of the rasteriser figures: Mesa's llvmpipe on one thread, an EGL
// surfaceless context drawing into a framebuffer object, fed with the very vertex words
// the software rasteriser reads. Only the benchmark program uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rasterbench {

// Vertex words shared by both sides: x, y (pixels, y down), z (GL only; the software
// rasteriser ignores the word), 1/w, diffuse and specular (0xAARRGGBB), then two
// coordinate pairs.
inline constexpr int kVertexWords = 10;

// A texture as the software side holds it: width x height words 0xAARRGGBB.
struct PeerTexture {
  int width = 0;
  int height = 0;
  const uint32_t* pixels = nullptr;
};

inline constexpr int kPeerLayers = 4;

// What one benchmark draws with. The fragment shader sees the interpolated colours
// `d` and `s`, the samples `t0`..`t3` of the layers, the constants `k0`..`k2`, and
// `expression` gives its colour (vec3).
struct PeerState {
  int layer_count = 0;
  const PeerTexture* textures[kPeerLayers] = {};
  int coordinate_sets[kPeerLayers] = {};
  bool bilinear[kPeerLayers] = {};
  bool clamp[kPeerLayers] = {};  // clamp to edge instead of repeating
  uint32_t constants[3] = {};
  std::string expression = "d.rgb";
  // The alpha the blend reads: "" draws opaque, otherwise a GLSL float expression
  // (premultiplied blend: colour + destination x (1 - alpha)).
  std::string blend_alpha;
  bool colour_write = true;
  bool depth_write = true;
};

class GlPeer {
 public:
  ~GlPeer();
  GlPeer(const GlPeer&) = delete;
  GlPeer& operator=(const GlPeer&) = delete;

  // One thread of llvmpipe at width x height. Null, with the reason, when EGL, the
  // driver or a context is not to be had.
  static std::unique_ptr<GlPeer> Create(int width, int height, std::string* error);

  // Compiles the state's program, uploads its textures and the vertices (triangle list).
  bool Prepare(const PeerState& state, const uint32_t* vertices, int vertex_count,
               std::string* error);
  // Clears the depth buffer, draws the triangles and waits until they are done.
  void DrawFrame();
  // 0xAARRGGBB of a pixel (row 0 at the top), for checking that something was drawn.
  uint32_t ReadPixel(int x, int y);
  std::string Renderer() const;

 private:
  struct Impl;
  explicit GlPeer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rasterbench
