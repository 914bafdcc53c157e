// The record that says how a primitive or a screen batch is drawn: the vertex layout,
// the raster mode, opacity and depth flags, up to eight texture layers and the constant
// colours of the pixel programs. Every producer (the mesh pipeline, overlay items,
// sprites, particle systems) fills one by name after Reset; both devices, the polygon
// clipper and the span pipeline read it. Primitives only point to a record, so it must
// outlive the frame's drawing; records of per-frame producers come from
// CCommandBuffer::AllocRenderState.
//
// Vertex words (see command_buffer.h): six fixed words (x, y, z, 1/w, diffuse, specular),
// then one (u, v) pair per coordinate set, so words_per_vertex = 6 + 2 * pairs.
#pragma once

#include <cstdint>

namespace plenar {

class CTextureBitmap;

inline constexpr int kMaxTextureLayers = 8;
// The index of the first float attribute word in every producer's layout.
inline constexpr uint8_t kFirstAttributeWord = 6;
// Packed colour words per vertex: diffuse and specular.
inline constexpr uint8_t kColourWordCount = 2;
// The most words a vertex can have: the fixed words and eight coordinate pairs.
inline constexpr int kMaxWordsPerVertex = kFirstAttributeWord + 2 * kMaxTextureLayers;

// Raster modes.
inline constexpr uint8_t kRenderModeNone = 0;
inline constexpr uint8_t kRenderModeStandard = 3;
inline constexpr uint8_t kRenderModeLightMap = 4;
inline constexpr uint8_t kRenderModeDot3 = 5;

// Bits of CRenderState::flags.
inline constexpr uint8_t kRenderDepthTest = 1;
inline constexpr uint8_t kRenderDepthWrite = 2;
inline constexpr uint8_t kRenderTextureAlpha = 4;  // blend by the texture's alpha

// Bits of a layer's flags: sampling in bits 0-1, and the reflection layer mark.
inline constexpr uint8_t kLayerSampleMask = 3;
inline constexpr uint8_t kLayerNearest = 0;
inline constexpr uint8_t kLayerBilinear = 1;
inline constexpr uint8_t kLayerRadialLightMap = 3;
inline constexpr uint8_t kLayerReflection = 8;

struct CRenderState {
  uint8_t words_per_vertex;
  uint8_t first_attribute;  // kFirstAttributeWord in every producer
  uint8_t colour_count;     // kColourWordCount
  uint8_t mode;             // kRenderMode*
  uint8_t alpha;            // opacity level, 0 = opaque
  uint8_t reserved;         // 0 in mesh states, 255 in overlay and sprite states
  uint8_t flags;            // kRenderDepthTest | kRenderDepthWrite | kRenderTextureAlpha
  uint8_t layer_count;      // 0 to kMaxTextureLayers
  CTextureBitmap* layer_textures[kMaxTextureLayers];  // not owned; null draws transparent black
  uint32_t constants[kMaxTextureLayers];              // ARGB constant colours of the programs
  uint8_t layer_flags[kMaxTextureLayers];
  uint8_t coordinate_sets[kMaxTextureLayers];  // the coordinate pair each layer reads
  void* pass_cache;  // a device's per-frame record for this state; null after Reset

  // Zeroes every field up to and including coordinate set 0, numbers coordinate sets 1
  // to 7 as 1 to 7 and clears the pass cache. Producers call it before filling a record.
  void Reset() {
    words_per_vertex = first_attribute = colour_count = mode = 0;
    alpha = reserved = flags = layer_count = 0;
    for (int i = 0; i < kMaxTextureLayers; ++i) {
      layer_textures[i] = nullptr;
      constants[i] = 0;
      layer_flags[i] = 0;
      coordinate_sets[i] = static_cast<uint8_t>(i);
    }
    pass_cache = nullptr;
  }

  // The number of (u, v) pairs each vertex carries.
  int CoordinatePairs() const { return (words_per_vertex - kFirstAttributeWord) / 2; }
};

}  // namespace plenar
