// Materials: how the faces of a mesh are lit and textured. A material holds the colours,
// factors and texture names read from the object file, binds itself to the texture
// bitmaps of those names as they load, and turns its parameters into shading data that
// render devices look up per pixel: two 256-entry colour tables indexed by a lighting
// parameter, a 32 x 32 highlight image with a 512-entry falloff table, packed colours, a
// render key, a normal map made from the bump texture and a pre-lit copy of the texture.
// The data is rebuilt lazily: every change that needs a rebuild clears prepared, and the
// devices rebuild before the next draw.
//
// Colours are three floats red, green, blue in 0..1; a packed colour is 0xAARRGGBB.
//
// MATN body (4-byte little-endian values):
//
//   i32        render method (read: values outside 2..5 are clamped into it)
//   i32        flags (bits 0x20 and 0x40: blend mode)
//   i32        material number (the writer writes the running number, see Write)
//   4 x f32    kAmbient, ambient r, g, b
//   4 x f32    kDiffuse, diffuse r, g, b
//   4 x f32    kSpecular, specular r, g, b
//   f32        smoothness (read: above 100 becomes 100)
//   f32        transparency (0 opaque ... 1 fully transparent)
//   f32        texture opacity (weight of the texture against the diffuse colour)
//   6 x f32    bump, reflection, self-illumination, refraction, two further values
//   4 strings  name, texture name, bump texture name, reflection texture name
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "player/format/chunk_object.h"
#include "player/scene/texture_bitmap.h"
#include "player/scene/vector3.h"

namespace plenar {

inline constexpr uint32_t kTagMaterial = MakeTag("MATN");
inline constexpr uint32_t kTagMaterialList = MakeTag("MAT ");

// The container under which a file's materials stand ("MAT ", priority 300, chunk flag
// 1). Before "0200" its body is a child list; it writes nothing.
class CMaterialList : public CChunkObject {
 public:
  CMaterialList();
  bool Read(CChunkStream& stream) override;
};

class CMaterial : public CChunkObject {
 public:
  static constexpr int kTableSize = 256;
  static constexpr int kHighlightSide = 32;
  static constexpr int kFalloffSize = 512;
  // The highlight image's block: 32 x 32 pixels, then the falloff bytes.
  static constexpr size_t kHighlightWords = kHighlightSide * kHighlightSide + kFalloffSize / 4;
  static constexpr float kHighlightOffset = 0.484375f;
  // Render methods: 3 shades faces flat, 5 switches the specular term off.
  static constexpr int32_t kMinRenderMethod = 2;
  static constexpr int32_t kMaxRenderMethod = 5;
  static constexpr int32_t kFlatRenderMethod = 3;
  static constexpr int32_t kUnlitSpecularMethod = 5;

  CMaterial();
  ~CMaterial() override;

  // Reads the MATN body; under a content root the material is listed there by its
  // number. Clears prepared. False when the stream is not ok afterwards.
  bool Read(CChunkStream& stream) override;
  // Takes the owner's running count of written materials as the material number (the
  // first written gets 0), then writes the body. True when the stream is ok.
  bool Write(CChunkStream& stream) override;
  // Binds texture bitmaps as they load, attach and change (1000, 1006, 1002), drops a
  // bitmap that goes away (1007), builds the tables on 1001. Returns 0.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override;

  // --- Settings ----------------------------------------------------------------------------

  const char* GetName() const { return Text(name_); }
  void SetName(const char* name);
  const char* GetTextureName() const { return Text(texture_name_); }
  const char* GetBumpTextureName() const { return Text(bump_name_); }
  const char* GetReflectionTextureName() const { return Text(reflection_name_); }
  // Store a copy of the name. Null removes the name and the texture bound by it.
  void SetTextureName(const char* name);
  void SetBumpTextureName(const char* name);
  void SetReflectionTextureName(const char* name);

  int32_t GetRenderMethod() const { return render_method_; }
  // Clamps to 2..5; clears prepared.
  void SetRenderMethod(int32_t method);
  // The method the last table build took; what render devices read.
  int32_t GetActiveRenderMethod() const { return active_method_; }
  int32_t GetFlags() const { return flags_; }
  void SetFlags(int32_t flags) {
    flags_ = flags;
    Touch();
  }
  // 2 when flag 0x20 is set and 0x40 clear, 1 for the opposite, else 0.
  int GetBlendMode() const;
  int32_t GetMaterialNumber() const { return material_number_; }
  void SetMaterialNumber(int32_t number) {
    material_number_ = number;
    Touch();
  }

  void SetAmbient(float factor, const CVector3& colour);
  void SetDiffuse(float factor, const CVector3& colour);
  void SetSpecular(float factor, const CVector3& colour);
  float GetAmbientFactor() const { return k_ambient_; }
  const CVector3& GetAmbientColour() const { return ambient_; }
  float GetDiffuseFactor() const { return k_diffuse_; }
  const CVector3& GetDiffuseColour() const { return diffuse_; }
  float GetSpecularFactor() const { return k_specular_; }
  const CVector3& GetSpecularColour() const { return specular_; }
  float GetSmoothness() const { return smoothness_; }
  void SetSmoothness(float smoothness) {
    smoothness_ = smoothness;
    Touch();
  }
  float GetTransparency() const { return transparency_; }
  // Clears prepared.
  void SetTransparency(float transparency);
  float GetTextureOpacity() const { return texture_opacity_; }
  void SetTextureOpacity(float opacity) {
    texture_opacity_ = opacity;
    Touch();
  }
  float GetBump() const { return bump_; }
  // Clears prepared when the value changes.
  void SetBump(float bump);
  float GetReflection() const { return reflection_; }
  void SetReflection(float reflection) {
    reflection_ = reflection;
    Touch();
  }
  float GetSelfIllumination() const { return self_illumination_; }
  void SetSelfIllumination(float value) {
    self_illumination_ = value;
    Touch();
  }
  float GetRefraction() const { return refraction_; }
  void SetRefraction(float value) {
    refraction_ = value;
    Touch();
  }
  // The two further stored values.
  float GetExtra(int i) const { return extra_[i & 1]; }
  void SetExtra(int i, float value) {
    extra_[i & 1] = value;
    Touch();
  }
  float GetSmoothAngle() const { return smooth_angle_; }
  void SetSmoothAngle(float angle) {
    smooth_angle_ = angle;
    Touch();
  }

  bool IsPrepared() const { return prepared_; }
  void ResetPrepared() {
    prepared_ = false;
    Touch();
  }

  // --- Textures ----------------------------------------------------------------------------

  // Binds the bitmap where its name equals the texture, bump or reflection texture name
  // (byte for byte) and it has pixels; the texture and reflection map wait as pending
  // until the next table build. Each binding clears prepared.
  void BindTexture(CTextureBitmap* texture);
  CTextureBitmap* GetTexture() const { return texture_.Get(); }
  CTextureBitmap* GetPendingTexture() const { return pending_texture_.Get(); }
  CTextureBitmap* GetReflectionMap() const { return reflection_map_.Get(); }
  CTextureBitmap* GetPendingReflectionMap() const { return pending_reflection_.Get(); }
  CTextureBitmap* GetBumpTexture() const { return bump_texture_.Get(); }
  // Bit 0 texture, bit 1 reflection map (both active), bit 2 bump texture.
  int32_t GetTextureMask() const { return texture_mask_; }

  // --- Shading data (material_tables.cpp) -----------------------------------------------

  // Activates the pending texture, reflection map and render method and builds the
  // tables, the highlight image, the packed colours and the render key; sets prepared.
  void BuildLightingTables();
  // The normal map from the bump texture (nothing without one).
  void BuildNormalMap();
  // The texture lit by the packed colours (nothing without texture pixels).
  void BuildPrelitTexture();
  // Low 16 bits: bit 0 texture, bit 1 reflection map, bit 2 bump texture, bits 4-6 the
  // active render method (3 counted as 4), bit 7 transparent. Bit 19 reflection map;
  // bits 16-18: 2 for method 4, 6 for method 5.
  void ComputeRenderKey();
  int32_t GetRenderKey() const { return render_key_; }

  // Null until the first build.
  const uint32_t* GetFirstTable() const { return first_table_.get(); }
  const uint32_t* GetSecondTable() const { return second_table_.get(); }
  // Which build made the tables, packed colours and highlight values: a number no other
  // build of any material had, so that a renderer keeping lit vertices can tell that
  // they are stale by comparing it. 0 before the first build.
  uint64_t GetTablesBuild() const { return tables_build_; }
  CTextureBitmap* GetHighlightImage() const { return highlight_.get(); }
  // The 512 falloff bytes that follow the highlight pixels; null until the first build.
  const uint8_t* GetHighlightFalloff() const;
  float GetHighlightSizeFactor() const { return highlight_size_; }
  float GetHighlightOffset() const { return highlight_offset_; }
  uint32_t GetReflectionColour() const { return reflection_colour_; }
  uint32_t GetPackedDiffuse() const { return packed_diffuse_; }
  uint32_t GetPackedAmbient() const { return packed_ambient_; }
  uint32_t GetPackedModulation() const { return packed_modulation_; }
  uint32_t GetPackedReflection() const { return packed_reflection_; }
  uint32_t GetPackedBase() const { return packed_base_; }
  CTextureBitmap* GetNormalMap() const { return normal_map_.get(); }
  CTextureBitmap* GetPrelitTexture() const { return prelit_.get(); }
  // The bump amount the normal map was last built with.
  float GetBumpWork() const { return bump_work_; }

  // Change counts of the bump texture and of the texture that the dot3 normal map and
  // pre-lit texture were last made from, kept by the renderer to rebuild them only when
  // their source changed. -1 until the first use, and again whenever another bitmap is
  // bound in the slot, so that a new source is always rebuilt from.
  int32_t GetDot3BumpStamp() const { return dot3_bump_stamp_; }
  void SetDot3BumpStamp(int32_t stamp) {
    dot3_bump_stamp_ = stamp;
    Touch();
  }
  int32_t GetDot3BaseStamp() const { return dot3_base_stamp_; }
  void SetDot3BaseStamp(int32_t stamp) {
    dot3_base_stamp_ = stamp;
    Touch();
  }

  // A number no other state of any material had, taken anew by every write to the
  // material: a renderer that keeps what it drew tells by one compare that nothing moved.
  uint64_t GetChangeStamp() const { return change_stamp_.load(std::memory_order_relaxed); }

 private:
  static const char* Text(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
  }
  void UpdateTextureMask();
  // Takes a new change stamp.
  void Touch();
  // Subscribes to the texture messages of the owner about bitmaps of the material's
  // names, replacing the material's records there: on every attach (a detach removed
  // them), on loading under a new owner and whenever a name changes.
  void SubscribeToTextures();
  // A texture, bump or reflection name changed: the material waits on the new names.
  void NamesChanged() {
    if (subscribed_owner_) SubscribeToTextures();
  }
  // Calls f with each distinct texture, bump and reflection name.
  template <typename F>
  void ForEachTextureName(F f) const;
  // Drops every binding to a bitmap that goes away.
  void Forget(const CChunkObject* texture);

  int32_t render_method_ = 4;
  int32_t active_method_ = 4;
  int32_t flags_ = 0;
  int32_t material_number_ = 0;
  float k_ambient_ = 0.0f;
  CVector3 ambient_;
  float k_diffuse_ = 0.0f;
  CVector3 diffuse_;
  float k_specular_ = 0.0f;
  CVector3 specular_;
  float smoothness_ = 1.0f;
  float transparency_ = 0.0f;
  float texture_opacity_ = 0.0f;
  float bump_work_ = 0.0f;
  float bump_ = 0.0f;
  float reflection_ = 0.0f;
  float self_illumination_ = 0.0f;
  float refraction_ = 0.0f;
  std::array<float, 2> extra_{};
  int32_t render_key_ = 0;
  std::optional<std::string> name_;
  std::optional<std::string> texture_name_;
  std::optional<std::string> bump_name_;
  std::optional<std::string> reflection_name_;
  float smooth_angle_ = 0.0f;
  // Bitmaps are held by reference: one renamed and then destroyed reads null here.
  CTextureRef texture_;
  CTextureRef pending_texture_;
  std::unique_ptr<CTextureBitmap> normal_map_;
  CTextureRef reflection_map_;
  CTextureRef pending_reflection_;
  CTextureRef bump_texture_;
  std::unique_ptr<CTextureBitmap> prelit_;
  int32_t texture_mask_ = 0;
  uint32_t reflection_colour_ = 0;
  std::unique_ptr<uint32_t[]> second_table_;
  std::unique_ptr<uint32_t[]> first_table_;
  bool prepared_ = false;
  uint64_t tables_build_ = 0;
  std::unique_ptr<CTextureBitmap> highlight_;
  float highlight_size_ = 0.0f;
  float highlight_offset_ = 0.0f;
  uint32_t packed_ambient_ = 0;
  uint32_t packed_diffuse_ = 0;
  uint32_t packed_modulation_ = 0;
  uint32_t packed_reflection_ = 0;
  uint32_t packed_base_ = 0;
  const CContentBase* subscribed_owner_ = nullptr;
  int32_t dot3_bump_stamp_ = -1;
  int32_t dot3_base_stamp_ = -1;
  // Written under the player lock or on a render thread; read by render threads.
  std::atomic<uint64_t> change_stamp_;
};

}  // namespace plenar
