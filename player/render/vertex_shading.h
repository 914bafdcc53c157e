// What the vertex work of the geometry stage needs of one group, worked out once per
// group and shared by the plain and the SIMD variants.
#pragma once

#include <cstdint>

#include "player/render/primitive_group.h"
#include "player/scene/material.h"
#include "player/scene/vector3.h"

namespace plenar {

// N·L in 0..1 to an entry of the arc-sine table.
inline constexpr float kArcSineScale = 16383.0f;
// Keeps the light-map radius of a vertex facing straight away from the light above 0.
inline constexpr float kLightMapBias = 1e-9f;
// Reflection coordinates: the centre of the reflection map and the reach of a unit H.
inline constexpr float kReflectionCentre = 0.5f;
inline constexpr float kReflectionScale = 0.375f;

// Stands in for the ramps of a material that has none yet.
inline constexpr uint32_t kNoRamp[CMaterial::kTableSize] = {};

struct VertexShading {
  const CGroupVertex* vertices = nullptr;
  const CGroupTexCoord* tex_coords = nullptr;
  const uint32_t* diffuse_ramp = kNoRamp;
  const uint32_t* specular_ramp = kNoRamp;
  bool lit = false;
  bool flat = false;
  bool light_map = false;
  uint32_t flat_diffuse = 0;
  uint32_t flat_specular = 0;
  float light_map_scale = 0;
  float light_map_offset = 0;
  CVector3 light;  // normalised
  CVector3 axis_a, axis_b, eye, reflection_x, reflection_y;
  // Word index of each coordinate pair; -1 when the pair is absent.
  int light_map_word = -1;
  int texture_word = -1;
  int reflection_word = -1;
};

// The shading of a group whose vertices take `words` words; the light is normalised here.
VertexShading MakeShading(const CPrimitiveGroup& group, int words, bool dot3, const CVector3& light,
                          const CVector3& axis_a, const CVector3& axis_b, const CVector3& eye,
                          const CVector3& reflection_x, const CVector3& reflection_y);

}  // namespace plenar
