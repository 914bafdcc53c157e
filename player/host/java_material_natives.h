// The material and texture natives of NodeUtil and KorvUtil: the materials of mesh objects,
// texture pixels, colour replacement and the background. Each operation takes the player
// handle and the handles Java holds and returns a value or the error the glue raises.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/java/java_vm.h"
#include "player/host/java_handles.h"
#include "player/scene/vector3.h"

namespace plenar {

// The value of a MaterialData field that setMaterialAt leaves alone (-1 for the render
// method), compared bit for bit.
inline constexpr float kJavaUnchanged = 1000.0f;

// A MaterialData as plain values: colours as red, green and blue in x, y, z.
struct JavaMaterialData {
  int32_t render_method = -1;
  float k_ambient = kJavaUnchanged, k_diffuse = kJavaUnchanged, k_specular = kJavaUnchanged;
  float smoothness = kJavaUnchanged, transparency = kJavaUnchanged,
        texture_opacity = kJavaUnchanged, bump = kJavaUnchanged, reflection = kJavaUnchanged,
        self_illumination = kJavaUnchanged, refraction = kJavaUnchanged,
        smooth_angle = kJavaUnchanged;
  int32_t texture = 0, bump_texture = 0, reflection_texture = 0;
  CVector3 ambient{kJavaUnchanged, kJavaUnchanged, kJavaUnchanged};
  CVector3 diffuse{kJavaUnchanged, kJavaUnchanged, kJavaUnchanged};
  CVector3 specular{kJavaUnchanged, kJavaUnchanged, kJavaUnchanged};
};

// --- Materials --------------------------------------------------------------------------------

// Mesh objects only (0, null or false for others, without an error). A negative index is
// IllegalArgument.
JavaResult<int32_t> JavaGetMaterialCount(int32_t player, int32_t object);
JavaResult<std::optional<JavaMaterialData>> JavaGetMaterialAt(int32_t player, int32_t object,
                                                              int32_t index);
// Applies the fields that are not unchanged to the object's own copy of the material; true
// when a material was found. Bit 0 of refresh is the invalidation's one-frame flag.
JavaResult<bool> JavaSetMaterialAt(int32_t player, int32_t object, int32_t index,
                                   const JavaMaterialData& data, bool with_children,
                                   bool whole_object, int8_t refresh);
// The name of the pool's index-th material (null past the end or without a name); the pool
// position of the first material of that exact name (-1 for none).
JavaResult<std::optional<std::string>> JavaGetMaterialName(int32_t player, int32_t index);
JavaResult<int32_t> JavaGetMaterialIndex(int32_t player, const std::optional<std::string>& name);
// Replaces, in the textures of the object's own copies of its materials, every pixel within
// the tolerance (0 to 200) of from's colour by to's (top byte 0).
JavaResult<bool> JavaReplaceTextureColor(int32_t player, int32_t object, const CVector3& from,
                                         const CVector3& to, bool with_children,
                                         int32_t tolerance);
// The colour byte of an RGB component.
uint8_t JavaColourByte(float component);

// --- Textures ---------------------------------------------------------------------------------

JavaResult<int32_t> JavaGetTextureReference(int32_t player,
                                            const std::optional<std::string>& name);
JavaResult<std::optional<std::string>> JavaGetTextureName(int32_t player, int32_t texture);
JavaResult<int32_t> JavaGetTextureWidth(int32_t player, int32_t texture);
JavaResult<int32_t> JavaGetTextureHeight(int32_t player, int32_t texture);
JavaResult<std::vector<int32_t>> JavaGetTexture(int32_t player, int32_t texture);
// Copies at most width x height values over the first pixels.
JavaResult<bool> JavaSetTexture(int32_t player, int32_t texture, const JavaInts& pixels);
JavaResult<bool> JavaSetBackground(int32_t player, int32_t texture, int32_t mode);

// --- Binding ----------------------------------------------------------------------------------

std::span<const platform::java::NativeMethod> JavaMaterialNativesOfKorvUtil();
std::span<const platform::java::NativeMethod> JavaMaterialNativesOfNodeUtil();

}  // namespace plenar
