// The render state of a primitive group, made from its material and the device's dot3
// support. Checked every frame so that material changes show at the next frame.
#include <cstdint>

#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/texture_bitmap.h"
#include "player/device/float_bits.h"
#include "player/render/primitive_group.h"

namespace plenar {
namespace {

// Above this transparency (one step of 256) the group goes to the blended buffer.
constexpr float kBlendThreshold = 0.00390625f;

// Render methods as the tables were built for them, and the dot3 method the group turns
// into when the device can draw it.
constexpr int32_t kMethodFlat = 2;
constexpr int32_t kMethodLit = 3;
constexpr int32_t kMethodLitSmooth = 4;
constexpr int32_t kMethodLightMap = 5;
constexpr int32_t kMethodDot3 = 6;

// Bits of the material's texture flags byte.
constexpr uint32_t kTextureBase = 1;
constexpr uint32_t kTextureReflection = 2;
constexpr uint32_t kTextureBump = 4;

uint32_t GroupFlags(const CMaterial& m, bool dot3) {
  const int32_t option = m.GetFlags();
  const uint32_t texture_flags = static_cast<uint32_t>(m.GetTextureMask()) & 0xFF;
  const int32_t method = m.GetActiveRenderMethod();
  uint32_t flags = 0;
  if (m.GetTransparency() > kBlendThreshold || m.GetBlendMode() >= 1) flags = kGroupBlended;
  if (!dot3) {
    if (method == kMethodFlat) flags += kGroupFlatColours;
    if (method == kMethodLightMap) flags += kGroupLightMapped;
    if (method == kMethodLit || method == kMethodLitSmooth) flags += kGroupLit;
  }
  flags += static_cast<uint32_t>(option) & kGroupOption;
  flags += texture_flags & kGroupReflection;
  // The texture flags byte goes into bits 8-15 as a sign-extended 16-bit value.
  const uint32_t high = (static_cast<uint32_t>(option) & 1) * kGroupOptionCopy +
                        (texture_flags << kGroupTextureFlagsShift);
  flags += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(high & 0xFFFF)));
  return flags;
}

// Where the reflection pair would sit among the vertex words of the group's own layout.
int32_t ReflectionWord(const CPrimitiveGroup& group) {
  if ((group.flags & kGroupReflection) == 0) return 0;
  int32_t w = (group.flags & kGroupLit) ? 6 : 4;
  if (group.flags & kGroupFlatColours) w += 2;
  if (group.flags & kGroupLightMapped) w += 4;
  return group.texture_mode + w;
}

// The opacity level: the low byte of the truncated transparency × 255.
uint8_t AlphaByte(float transparency) {
  return static_cast<uint8_t>(TruncateToInt32(transparency * 255.0f) & 0xFF);
}

// Rebuilds the dot3 normal map when the bump texture or the bump amount moved since it
// was made.
void RefreshNormalMap(CMaterial& m) {
  CTextureBitmap* bump = m.GetBumpTexture();
  const int32_t version = bump ? bump->GetChangeCount() : -1;
  if (version != m.GetDot3BumpStamp() || m.GetBump() != m.GetBumpWork()) {
    m.SetDot3BumpStamp(version);
    m.BuildNormalMap();
  }
}

// Rebuilds the pre-lit base texture when the base texture changed since it was made.
void RefreshPrelitTexture(CMaterial& m) {
  CTextureBitmap* base = m.GetTexture();
  const int32_t version = base ? base->GetChangeCount() : -1;
  if (version != m.GetDot3BaseStamp()) {
    m.SetDot3BaseStamp(version);
    m.BuildPrelitTexture();
  }
}

}  // namespace

void SetupRenderState(CPrimitiveGroup& group, const CMesh& mesh, bool device_supports_dot3) {
  CRenderState& state = group.render_state;
  state.Reset();
  CMaterial* m = group.material;
  group.flags = 0;
  group.texture_mode = 0;
  group.reflection_word = 0;
  // Groups are only made from faces with a material; one without draws nothing.
  if (m == nullptr) {
    state.first_attribute = kFirstAttributeWord;
    state.colour_count = kColourWordCount;
    state.words_per_vertex = kFirstAttributeWord;
    return;
  }

  // The group's own coordinates decide, so that nothing reads an array it does not have
  // while the mesh changed since the groups were built.
  const bool with_tex = group.HasTexCoords();
  group.texture_mode = with_tex && m->GetTexture() != nullptr ? 2 : 0;
  const bool dot3 = with_tex && m->GetBumpTexture() != nullptr && device_supports_dot3;
  if (dot3) BuildTangentFrames(group, mesh.GetGeometryVersion());
  if (!m->IsPrepared()) m->BuildLightingTables();

  group.flags = GroupFlags(*m, dot3);
  group.reflection_word = ReflectionWord(group);

  uint32_t layer_bits = (group.flags >> kGroupTextureFlagsShift) & 0xFF;
  if (!with_tex) layer_bits &= ~(kTextureBase | kTextureBump);
  int pairs = ((layer_bits & kTextureReflection) ? 1 : 0) + ((layer_bits & kTextureBase) ? 1 : 0);
  int32_t method = m->GetActiveRenderMethod();
  if (layer_bits & kTextureBump) {
    if (device_supports_dot3) {
      method = kMethodDot3;
    } else {
      layer_bits &= ~kTextureBump;
    }
  }

  const int blend_mode = m->GetBlendMode();
  state.alpha = AlphaByte(m->GetTransparency());
  state.flags = kRenderDepthTest;
  if (blend_mode >= 1) state.flags |= kRenderTextureAlpha;
  if (state.alpha == 0 && blend_mode == 0) state.flags |= kRenderDepthWrite;
  state.first_attribute = kFirstAttributeWord;
  state.colour_count = kColourWordCount;
  int shared_words = 0;

  const uint8_t filter = (m->GetFlags() & 8) ? kLayerBilinear : kLayerNearest;
  // The reflection layer follows the others and reads the last coordinate pair.
  auto add_reflection = [&](int layer) {
    if ((layer_bits & kTextureReflection) == 0) return;
    state.constants[0] = m->GetReflectionColour();
    state.layer_textures[layer] = m->GetReflectionMap();
    state.layer_flags[layer] = static_cast<uint8_t>(filter + kLayerReflection);
  };
  switch (method) {
    case kMethodFlat:
    case kMethodLit:
    case kMethodLitSmooth:
    case kMethodLightMap: {
      int layer = 0;
      state.mode = kRenderModeStandard;
      if (method == kMethodLightMap) {
        // The light map comes first and reads a pair of its own.
        state.mode = kRenderModeLightMap;
        state.layer_textures[0] = m->GetHighlightImage();
        state.layer_flags[0] = kLayerRadialLightMap;
        ++pairs;
        layer = 1;
      }
      if (layer_bits & kTextureBase) {
        state.layer_textures[layer] = m->GetTexture();
        state.layer_flags[layer] = filter;
        ++layer;
      }
      add_reflection(layer);
      break;
    }
    case kMethodDot3: {
      state.mode = kRenderModeDot3;
      RefreshNormalMap(*m);
      state.layer_textures[1] = m->GetNormalMap();
      state.layer_flags[1] = filter;
      state.layer_textures[0] = m->GetHighlightImage();
      state.layer_flags[0] = kLayerRadialLightMap;
      state.constants[1] = m->GetPackedAmbient();
      state.constants[2] = m->GetPackedDiffuse();
      state.constants[3] = m->GetPackedModulation();
      pairs += 2;
      int layer = 2;
      if (layer_bits & kTextureBase) {
        state.layer_flags[2] = filter;
        RefreshPrelitTexture(*m);
        state.layer_textures[2] = m->GetPrelitTexture();
        // The base texture reads the normal map's pair, so one pair less is stored.
        state.coordinate_sets[2] = 1;
        state.coordinate_sets[3] = 2;
        shared_words = 2;
        layer = 3;
      }
      add_reflection(layer);
      break;
    }
    default:
      break;
  }
  state.layer_count = static_cast<uint8_t>(pairs);
  state.words_per_vertex = static_cast<uint8_t>((pairs + 3) * 2 - shared_words);
}

void RefreshRenderState(CPrimitiveGroup& group, const CMesh& mesh, const void* device,
                        bool device_supports_dot3) {
  CMaterial* m = group.material;
  const auto inputs_now = [&] {
    CPrimitiveGroup::StateInputs in;
    in.material = m;
    in.material_stamp = m->GetChangeStamp();
    in.textures[0] = m->GetTexture();
    in.textures[1] = m->GetReflectionMap();
    in.textures[2] = m->GetBumpTexture();
    in.device = device;
    in.dot3_device = device_supports_dot3;
    in.valid = true;
    return in;
  };
  if (m != nullptr && group.state_inputs.valid && group.state_inputs == inputs_now()) {
    group.render_state.pass_cache = nullptr;
    return;
  }
  SetupRenderState(group, mesh, device_supports_dot3);
  // Read after the fill, which may build the material's tables (a write).
  group.state_inputs = {};
  if (m != nullptr && !(device_supports_dot3 && m->GetBumpTexture() != nullptr)) {
    group.state_inputs = inputs_now();
  }
}

}  // namespace plenar
