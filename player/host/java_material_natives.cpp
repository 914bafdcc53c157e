/*
 * Gives Java code access to a scene's materials and textures, in two layers. Functions that take
 * plain C++ types resolve a player and an object or texture handle through WithMesh, WithTexture
 * or WithPlayer, work on the material pool or a bitmap, and return a JavaResult. The extern "C"
 * entry points above them first pass the player number through JavaCallerPlayer, then convert Java
 * objects, strings and arrays, and hand failures to Finish or RaiseMissing. Material data crosses
 * the boundary through tables pairing Java field names with struct members, and two method tables
 * at the end expose the entry points. Edits finish by calling Invalidate on the engine; pixel
 * edits also mark the bitmap and the engine's textures as changed.
 */
#include "player/host/java_material_natives.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/host/java_native_frame.h"
#include "player/host/java_natives.h"
#include "player/host/java_viewer.h"
#include "player/scene/material.h"
#include "player/scene/material_pool.h"
#include "player/scene/node.h"
#include "player/scene/property_object.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

namespace pj = platform::java;
using namespace java_native;
using pj::JArray;
using pj::JBoolean;
using pj::JByte;
using pj::JClass;
using pj::JEnv;
using pj::JInt;
using pj::JObject;
using pj::JString;

// Runs f (scope, engine, mesh object or null) for a scene object handle.
template <typename T, typename F>
JavaResult<T> WithMesh(int32_t player, int32_t handle, F&& f) {
  // Two kinds of miss are kept apart: a handle that resolves to nothing fails with
  // kIllegalArgument before f runs, while an object that is no mesh, or a mesh without a node,
  // still reaches f as null. Each f therefore has to test mesh, but may call GetNode() on a
  // non-null one without a further check.
  return WithPlayer<T>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    CPropertyObject* object = JavaSceneObjectOf(scope, handle);
    if (!object) return Fail<T>(JavaError::kIllegalArgument);
    auto* mesh = object->HasFlags(kObjectMesh) ? dynamic_cast<CMeshObject*>(object) : nullptr;
    return f(scope, engine, mesh && mesh->GetNode() ? mesh : nullptr);
  });
}

// Texture counterpart of WithMesh: a handle that does not resolve as kTexture fails with
// kIllegalArgument, so f runs only with a non-null bitmap and needs no test of its own.
template <typename T, typename F>
JavaResult<T> WithTexture(int32_t player, int32_t handle, F&& f) {
  return WithPlayer<T>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    auto* texture = scope.Resolve<CTextureBitmap>(handle, JavaHandleKind::kTexture);
    if (!texture) return Fail<T>(JavaError::kIllegalArgument);
    return f(engine, texture);
  });
}

// Handle 0 stands for "no texture" towards Java, so a null bitmap is not passed to Issue.
int32_t TextureHandle(const CPlayerScope& scope, const CTextureBitmap* texture) {
  return texture ? scope.Issue(texture, JavaHandleKind::kTexture) : 0;
}

// Compares bit patterns instead of using ==, so a marker that is a NaN would still be recognised,
// though a NaN is unequal to itself. Only the exact bits of kJavaUnchanged count; 0.0 and -0.0 are
// different values here.
bool Unchanged(float value) {
  uint32_t a, b;
  std::memcpy(&a, &value, 4);
  std::memcpy(&b, &kJavaUnchanged, 4);
  return a == b;
}

// A field holding the marker leaves the material's value alone: the setter is not called at all.
void Apply(float value, CMaterial* material, void (CMaterial::*set)(float)) {
  if (!Unchanged(value)) (material->*set)(value);
}

// The colour with its unchanged components taken from the current one.
CVector3 Merge(const CVector3& wanted, const CVector3& current) {
  // Each component is decided separately. Wanted (unchanged, 0.5, unchanged) over current (1, 0,
  // 0) gives (1, 0.5, 0).
  return {Unchanged(wanted.x) ? current.x : wanted.x, Unchanged(wanted.y) ? current.y : wanted.y,
          Unchanged(wanted.z) ? current.z : wanted.z};
}

// The setter takes factor and colour together, so changing one means passing the current value of
// the other. Unlike Apply, this calls the setter even when nothing changes, in which case it
// writes back the current values.
void ApplyColour(float factor, const CVector3& colour, float current_factor,
                 const CVector3& current, CMaterial* material,
                 void (CMaterial::*set)(float, const CVector3&)) {
  (material->*set)(Unchanged(factor) ? current_factor : factor, Merge(colour, current));
}

// Packs x, y and z into bits 16-23, 8-15 and 0-7, leaving the top byte 0. For example (1, 0.5, 0)
// becomes bytes 255, 127 and 0, so 0xFF7F00; 0.5 gives 127.5, which is cut to 127.
uint32_t ColourBytes(const CVector3& c) {
  return static_cast<uint32_t>(JavaColourByte(c.x)) << 16 |
         static_cast<uint32_t>(JavaColourByte(c.y)) << 8 | JavaColourByte(c.z);
}

// The texture a material shows: one bound since the last table build takes over then.
CTextureBitmap* ShownTexture(const CMaterial* m) {
  return m->GetPendingTexture() ? m->GetPendingTexture() : m->GetTexture();
}

// Returns a signed int so that callers can subtract two channels and take the absolute value;
// unsigned operands would wrap around below zero.
int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

}  // namespace

// Out-of-range components wrap instead of saturating, because only the low byte is kept: 1.0 gives
// 255, 2.0 gives 510 and so 254, and -1.0 gives -255 and so 1. Clamping here would change the
// colours Java code gets for such values.
uint8_t JavaColourByte(float component) {
  // The range test is written as a negated "inside" check so that NaN, which fails both
  // comparisons, also ends at 0. It has to come before the cast, since converting a float outside
  // the range of int32_t is undefined behaviour.
  const float scaled = component * 255.0f;
  // Truncated toward zero; values no integer holds count as 0.
  if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
  return static_cast<uint8_t>(static_cast<int32_t>(scaled) & 0xFF);
}

// --- Materials --------------------------------------------------------------------------------

JavaResult<int32_t> JavaGetMaterialCount(int32_t player, int32_t object) {
  // An object without a usable mesh, or an engine without a pool, counts as having 0 materials;
  // only a handle that does not resolve is an error.
  return WithMesh<int32_t>(player, object, [](const CPlayerScope&, CEngine& engine,
                                              CMeshObject* mesh) {
    CMaterialPool* pool = engine.GetMaterialPool();
    return Ok(mesh && pool ? pool->CountMaterialsOf(mesh->GetNode()) : 0);
  });
}

JavaResult<std::optional<JavaMaterialData>> JavaGetMaterialAt(int32_t player, int32_t object,
                                                              int32_t index) {
  using Data = std::optional<JavaMaterialData>;
  // Three outcomes: a negative index is an error, even for an object that is not a mesh; a null
  // mesh, pool or material succeeds with an empty optional; otherwise a filled copy comes back.
  // Later changes to the copy do not touch the material.
  return WithMesh<Data>(player, object, [&](const CPlayerScope& scope, CEngine& engine,
                                            CMeshObject* mesh) {
    if (index < 0) return Fail<Data>(JavaError::kIllegalArgument);
    CMaterialPool* pool = engine.GetMaterialPool();
    CMaterial* m = mesh && pool ? pool->GetMaterialOf(mesh->GetNode(), index) : nullptr;
    if (!m) return Ok(Data());
    JavaMaterialData d;
    d.render_method = m->GetRenderMethod();
    d.k_ambient = m->GetAmbientFactor();
    d.k_diffuse = m->GetDiffuseFactor();
    d.k_specular = m->GetSpecularFactor();
    d.ambient = m->GetAmbientColour();
    d.diffuse = m->GetDiffuseColour();
    d.specular = m->GetSpecularColour();
    d.smoothness = m->GetSmoothness();
    d.transparency = m->GetTransparency();
    d.texture_opacity = m->GetTextureOpacity();
    d.bump = m->GetBump();
    d.reflection = m->GetReflection();
    d.self_illumination = m->GetSelfIllumination();
    d.refraction = m->GetRefraction();
    d.smooth_angle = m->GetSmoothAngle();
    // Takes the pending texture in preference to the built one, so Java sees a newly bound texture
    // at once. All three references become handles, with 0 where the material has none.
    d.texture = TextureHandle(scope, ShownTexture(m));
    d.bump_texture = TextureHandle(scope, m->GetBumpTexture());
    d.reflection_texture = TextureHandle(scope, m->GetReflectionMap());
    return Ok(Data(d));
  });
}

// Edits a mesh's material in two steps: first get the material to write to from the pool, then
// apply just those fields that do not carry an "unchanged" marker. The result is false, without an
// error, when there is no mesh, pool or material.
JavaResult<bool> JavaSetMaterialAt(int32_t player, int32_t object, int32_t index,
                                   const JavaMaterialData& data, bool with_children,
                                   bool whole_object, int8_t refresh) {
  return WithMesh<bool>(player, object, [&](const CPlayerScope&, CEngine& engine,
                                            CMeshObject* mesh) {
    if (index < 0) return Fail<bool>(JavaError::kIllegalArgument);
    CMaterialPool* pool = engine.GetMaterialPool();
    if (!mesh || !pool) return Ok(false);
    CNode* node = mesh->GetNode();
    CMaterial* m = nullptr;
    // With whole_object set, the pool assigns a material to the node and index plays no part
    // beyond the check for negative values. Otherwise index picks an existing material, and the
    // setters run on what MakeMaterialUnique returns for it, not on the shared one that was found.
    if (whole_object) {
      m = pool->AssignMaterial(node, with_children);
    } else if (CMaterial* shared = pool->GetMaterialOf(node, index)) {
      m = pool->MakeMaterialUnique(shared, node, with_children);
    }
    if (m) {
      // The render method is an integer and so has its own marker, -1, instead of kJavaUnchanged.
      if (data.render_method != -1) m->SetRenderMethod(data.render_method);
      Apply(data.smoothness, m, &CMaterial::SetSmoothness);
      Apply(data.transparency, m, &CMaterial::SetTransparency);
      Apply(data.texture_opacity, m, &CMaterial::SetTextureOpacity);
      Apply(data.bump, m, &CMaterial::SetBump);
      Apply(data.reflection, m, &CMaterial::SetReflection);
      Apply(data.self_illumination, m, &CMaterial::SetSelfIllumination);
      Apply(data.refraction, m, &CMaterial::SetRefraction);
      Apply(data.smooth_angle, m, &CMaterial::SetSmoothAngle);
      // The current factor and colour are read from m itself, after the material has been chosen,
      // so unchanged parts keep the values of the material being edited.
      ApplyColour(data.k_ambient, data.ambient, m->GetAmbientFactor(), m->GetAmbientColour(), m,
                  &CMaterial::SetAmbient);
      ApplyColour(data.k_diffuse, data.diffuse, m->GetDiffuseFactor(), m->GetDiffuseColour(), m,
                  &CMaterial::SetDiffuse);
      ApplyColour(data.k_specular, data.specular, m->GetSpecularFactor(),
                  m->GetSpecularColour(), m, &CMaterial::SetSpecular);
      m->ResetPrepared();
    }
    // Only the lowest bit of refresh counts: 1 and 3 pass true, 0 and 2 pass false. The call is
    // made even when no material was obtained, but not after the early returns above.
    engine.Invalidate((refresh & 1) != 0);
    return Ok(m != nullptr);
  });
}

JavaResult<std::optional<std::string>> JavaGetMaterialName(int32_t player, int32_t index) {
  using Name = std::optional<std::string>;
  // Here index goes straight to the pool's GetMaterialAt, with no node involved, so it is not the
  // per-object index that JavaGetMaterialAt takes. A missing pool, a missing material and an
  // unnamed material all give an empty name; a negative index is an error.
  return WithPlayer<Name>(player, [&](const CPlayerScope&, CEngine& engine) {
    if (index < 0) return Fail<Name>(JavaError::kIllegalArgument);
    CMaterialPool* pool = engine.GetMaterialPool();
    CMaterial* m = pool ? pool->GetMaterialAt(static_cast<size_t>(index)) : nullptr;
    return Ok(m && m->GetName() ? Name(m->GetName()) : Name());
  });
}

JavaResult<int32_t> JavaGetMaterialIndex(int32_t player, const std::optional<std::string>& name) {
  // A missing name is an error, whereas a missing pool gives -1. The name is handed on as a C
  // string, so it ends at its first null character.
  return WithPlayer<int32_t>(player, [&](const CPlayerScope&, CEngine& engine) {
    if (!name) return Fail<int32_t>(JavaError::kIllegalArgument);
    CMaterialPool* pool = engine.GetMaterialPool();
    return Ok(pool ? pool->FindMaterialIndex(name->c_str()) : -1);
  });
}

// Recolours the shown textures of the node's materials, rewriting matching pixels in place. A
// pixel matches when red, green and blue each lie within the tolerance of the wanted colour. The
// result is false only when there is no mesh or pool; true does not mean that a pixel matched.
JavaResult<bool> JavaReplaceTextureColor(int32_t player, int32_t object, const CVector3& from,
                                         const CVector3& to, bool with_children,
                                         int32_t tolerance) {
  return WithMesh<bool>(player, object, [&](const CPlayerScope&, CEngine& engine,
                                            CMeshObject* mesh) {
    CMaterialPool* pool = engine.GetMaterialPool();
    if (!mesh || !pool) return Ok(false);
    // Negative tolerances become 0, which demands an exact match of the three channels, and
    // anything above 200 becomes 200.
    const int limit = std::clamp(tolerance, 0, 200);
    const uint32_t key = ColourBytes(from);
    const uint32_t replacement = ColourBytes(to);
    CNode* node = mesh->GetNode();
    for (CMaterial* shared : pool->CollectMaterials(node, with_children)) {
      // The texture is taken from the material returned here, not from the collected one; where
      // the pool returns null, that material is skipped and the loop goes on.
      CMaterial* m = pool->MakeMaterialUnique(shared, node, with_children);
      if (!m) continue;
      if (CTextureBitmap* texture = ShownTexture(m)) {
        uint32_t* pixels = texture->GetPixels();
        const size_t count = pixels ? static_cast<size_t>(texture->GetWidth()) *
                                          static_cast<size_t>(texture->GetHeight())
                                    : 0;
        for (size_t i = 0; i < count; ++i) {
          // Each channel is tested separately, not as a summed distance. With key 0xFF7F00 and
          // limit 10, pixel 0xF87800 matches (differences 7, 7, 0), while 0xFF7F0B does not, since
          // its blue is off by 11. The top byte takes no part in the match and is 0 in a replaced
          // pixel.
          const uint32_t p = pixels[i];
          if (std::abs(Channel(p, 16) - Channel(key, 16)) <= limit &&
              std::abs(Channel(p, 8) - Channel(key, 8)) <= limit &&
              std::abs(Channel(p, 0) - Channel(key, 0)) <= limit)
            pixels[i] = replacement;
        }
        // Both notices are given for any shown texture, whether or not a pixel matched: one on the
        // bitmap, one on the engine.
        texture->MarkChanged();
        engine.SetTexturesChanged(true);
      }
      m->ResetPrepared();
    }
    engine.Invalidate(false);
    return Ok(true);
  });
}

// --- Textures ---------------------------------------------------------------------------------

JavaResult<int32_t> JavaGetTextureReference(int32_t player,
                                            const std::optional<std::string>& name) {
  // Walks the content root's texture list in sibling order and returns a handle for the first
  // exact, case-sensitive match, so with duplicate names the earlier one wins. No match, or no
  // content root, gives 0; only a missing name is an error.
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    if (!name) return Fail<int32_t>(JavaError::kIllegalArgument);
    CContentRoot* root = engine.GetContentRoot();
    for (CChunkObject* o = root ? root->GetFirstTexture() : nullptr; o; o = o->GetNextSibling()) {
      auto* texture = dynamic_cast<CTextureBitmap*>(o);
      // Entries of another type and unnamed textures are passed over; the null test is needed
      // because comparing a std::string with a null char pointer is undefined.
      if (texture && texture->GetName() && *name == texture->GetName())
        return Ok(TextureHandle(scope, texture));
    }
    return Ok(0);
  });
}

JavaResult<std::optional<std::string>> JavaGetTextureName(int32_t player, int32_t texture) {
  using Name = std::optional<std::string>;
  // An unnamed texture gives an empty optional, not an empty string, which the Java side receives
  // as null.
  return WithTexture<Name>(player, texture, [](CEngine&, CTextureBitmap* t) {
    return Ok(t->GetName() ? Name(t->GetName()) : Name());
  });
}

JavaResult<int32_t> JavaGetTextureWidth(int32_t player, int32_t texture) {
  return WithTexture<int32_t>(player, texture,
                              [](CEngine&, CTextureBitmap* t) { return Ok(t->GetWidth()); });
}

JavaResult<int32_t> JavaGetTextureHeight(int32_t player, int32_t texture) {
  return WithTexture<int32_t>(player, texture,
                              [](CEngine&, CTextureBitmap* t) { return Ok(t->GetHeight()); });
}

namespace {

// Sizes are tested before the casts, because a negative width cast to size_t would become a huge
// number. Multiplying as size_t also keeps the product out of int arithmetic; 256 by 128 gives
// 32768.
size_t PixelCount(const CTextureBitmap* t) {
  if (t->GetWidth() <= 0 || t->GetHeight() <= 0) return 0;
  return static_cast<size_t>(t->GetWidth()) * static_cast<size_t>(t->GetHeight());
}

}  // namespace

JavaResult<std::vector<int32_t>> JavaGetTexture(int32_t player, int32_t texture) {
  // Hands out a copy of the pixels with their bits unchanged, so 0xFFFFFFFF reaches Java as -1. A
  // bitmap without pixel memory gives an empty vector, not an error.
  return WithTexture<std::vector<int32_t>>(player, texture, [](CEngine&, CTextureBitmap* t) {
    const uint32_t* pixels = t->GetPixels();
    std::vector<int32_t> out(pixels ? PixelCount(t) : 0);
    // The emptiness test keeps null pointers away from memcpy, which does not allow them even for
    // a length of 0.
    if (!out.empty()) std::memcpy(out.data(), pixels, out.size() * sizeof(int32_t));
    return Ok(std::move(out));
  });
}

// Overwrites the bitmap from its first pixel on. For a 16 by 16 bitmap, 100 values replace the
// first 100 pixels and leave the other 156 as they are, while of 300 values only 256 are used.
JavaResult<bool> JavaSetTexture(int32_t player, int32_t texture, const JavaInts& pixels) {
  return WithTexture<bool>(player, texture, [&](CEngine& engine, CTextureBitmap* t) {
    uint32_t* target = t->GetPixels();
    if (!target) return Ok(false);
    // Never past the bitmap, whatever the array's length: only that much is read.
    const size_t count = std::min(pixels.size(), PixelCount(t));
    // Reads straight into the bitmap's memory, which works because int32_t and uint32_t share size
    // and representation. A failed read returns before anything is marked as changed; a count of 0
    // skips the read but still counts as success.
    if (count && !pixels.Read(0, count, reinterpret_cast<int32_t*>(target))) return Ok(false);
    t->MarkChanged();
    engine.SetTexturesChanged(true);
    engine.Invalidate(false);
    return Ok(true);
  });
}

// Makes a copy of a texture the engine's background. If no copy can be made, the result is false
// and the current background is not touched.
JavaResult<bool> JavaSetBackground(int32_t player, int32_t texture, int32_t mode) {
  return WithTexture<bool>(player, texture, [&](CEngine& engine, CTextureBitmap* t) {
    // The background owns its picture: it gets a copy, so that the texture stays the scene's
    // (and Java's handle to it valid).
    std::unique_ptr<CTextureBitmap> copy = CopyImageObject(t);
    if (!copy) return Ok(false);
    copy->SetName("bgtexture");
    // The unique_ptr gives up the copy here, so anything still to be done to it, such as naming
    // it, has to happen before this line.
    engine.SetBackground(copy.release(), mode);
    engine.Invalidate(false);
    return Ok(true);
  });
}

// --- Glue -------------------------------------------------------------------------------------

namespace {

// JNI type descriptors, kept as macros so that the compiler can join them with neighbouring string
// literals in the method tables below.
#define KVX_RGB "Lcom/korvex/world/RGB;"
#define KVX_MATERIAL_DATA "Lcom/korvex/world/MaterialData;"

// A null object fails before any field lookup, and the first failing field stops the rest.
// Components read before that stay in out, so callers must not use it after false.
bool ReadRgb(JEnv* env, JObject rgb, CVector3* out) {
  return rgb && pj::GetFloatField(env, rgb, "R", &out->x) &&
         pj::GetFloatField(env, rgb, "G", &out->y) && pj::GetFloatField(env, rgb, "B", &out->z);
}

// Writes into an existing RGB object; on a failure partway, the components already written stay
// written.
bool WriteRgb(JEnv* env, JObject rgb, const CVector3& in) {
  return rgb && pj::SetFloatField(env, rgb, "R", in.x) && pj::SetFloatField(env, rgb, "G", in.y) &&
         pj::SetFloatField(env, rgb, "B", in.z);
}

// Pairs a Java field name with a pointer to the struct member holding its value. Reading and
// writing loop over the same tables, so one new row covers both directions.
struct FloatField {
  const char* name;
  float JavaMaterialData::*member;
};
// The strings are the names used for field lookup at run time, so they must match the Java class
// letter for letter; respelling "transparancy" here would look up a different field.
const FloatField kFloatFields[] = {
    {"kAmbient", &JavaMaterialData::k_ambient},
    {"kDiffuse", &JavaMaterialData::k_diffuse},
    {"kSpecular", &JavaMaterialData::k_specular},
    {"smoothness", &JavaMaterialData::smoothness},
    {"transparancy", &JavaMaterialData::transparency},
    {"texOpacity", &JavaMaterialData::texture_opacity},
    {"bump", &JavaMaterialData::bump},
    {"reflection", &JavaMaterialData::reflection},
    {"selfIllum", &JavaMaterialData::self_illumination},
    {"refraction", &JavaMaterialData::refraction},
    {"smoothAngle", &JavaMaterialData::smooth_angle},
};
struct IntField {
  const char* name;
  int32_t JavaMaterialData::*member;
};
// The three reference fields carry texture handles as issued by TextureHandle, with 0 for none.
const IntField kIntFields[] = {
    {"renderMethod", &JavaMaterialData::render_method},
    {"textureRef", &JavaMaterialData::texture},
    {"bumpRef", &JavaMaterialData::bump_texture},
    {"reflectRef", &JavaMaterialData::reflection_texture},
};
// Colours need a table of their own because each is a nested RGB object that must be fetched
// first, not a plain number.
struct ColourField {
  const char* name;
  CVector3 JavaMaterialData::*member;
};
const ColourField kColourFields[] = {
    {"ambient", &JavaMaterialData::ambient},
    {"diffuse", &JavaMaterialData::diffuse},
    {"specular", &JavaMaterialData::specular},
};

// A MaterialData object's fields; false when the object, a field or a colour is missing.
bool ReadMaterialData(JEnv* env, JObject in, JavaMaterialData* out) {
  if (!in) return false;
  // Stops at the first field that cannot be read, leaving out partly filled. A null colour object
  // is caught inside ReadRgb.
  for (const FloatField& f : kFloatFields)
    if (!pj::GetFloatField(env, in, f.name, &(out->*f.member))) return false;
  for (const IntField& f : kIntFields)
    if (!pj::GetIntField(env, in, f.name, &(out->*f.member))) return false;
  for (const ColourField& f : kColourFields)
    if (!ReadRgb(env, pj::GetObjectField(env, in, f.name, KVX_RGB), &(out->*f.member)))
      return false;
  return true;
}

// Reports no failures, so the caller should check with HasColours first; a null colour would
// otherwise just be skipped by WriteRgb.
void WriteMaterialData(JEnv* env, JObject out, const JavaMaterialData& in) {
  for (const FloatField& f : kFloatFields) pj::SetFloatField(env, out, f.name, in.*f.member);
  for (const IntField& f : kIntFields) pj::SetIntField(env, out, f.name, in.*f.member);
  // The RGB objects already in the MaterialData are filled in, not replaced, so Java code holding
  // a reference to one sees the new values.
  for (const ColourField& f : kColourFields)
    WriteRgb(env, pj::GetObjectField(env, out, f.name, KVX_RGB), in.*f.member);
}

// Whether every colour a MaterialData holds is there to be written into.
bool HasColours(JEnv* env, JObject data) {
  for (const ColourField& f : kColourFields)
    if (!pj::GetObjectField(env, data, f.name, KVX_RGB)) return false;
  return true;
}

extern "C" JInt NodeUtilGetMaterialCount(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetMaterialCount(player, object));
}

extern "C" JBoolean NodeUtilGetMaterialAt(JEnv* env, JClass caller, JInt player, JInt object,
                                          JInt index, JObject out) {
  player = JavaCallerPlayer(env, caller, player);
  // Checked before the material is looked up, so that out is not left half written because a
  // colour object is missing.
  if (!out || !HasColours(env, out)) {
    RaiseMissing(env, player);
    return 0;
  }
  const std::optional<JavaMaterialData> data =
      Finish(env, JavaGetMaterialAt(player, object, index));
  // Empty also when the object simply has no material at that index; Java then gets false and out
  // stays as it was.
  if (!data) return 0;
  WriteMaterialData(env, out, *data);
  return 1;
}

extern "C" JBoolean NodeUtilSetMaterialAt(JEnv* env, JClass caller, JInt player, JInt object,
                                          JInt index, JObject in, JBoolean with_children,
                                          JBoolean whole_object, JByte refresh) {
  player = JavaCallerPlayer(env, caller, player);
  JavaMaterialData data;
  // All fields are read before the material is touched, so a missing one changes nothing in the
  // scene. Java code that wants to keep a value must still supply the field, holding its
  // "unchanged" marker.
  if (!ReadMaterialData(env, in, &data)) {
    RaiseMissing(env, player);
    return 0;
  }
  return Finish(env, JavaSetMaterialAt(player, object, index, data, with_children != 0,
                                       whole_object != 0, refresh))
             ? 1
             : 0;
}

extern "C" JString NodeUtilGetMaterialName(JEnv* env, JClass caller, JInt player, JInt index) {
  player = JavaCallerPlayer(env, caller, player);
  const std::optional<std::string> name = Finish(env, JavaGetMaterialName(player, index));
  return name ? pj::NewString(env, name->c_str()) : nullptr;
}

extern "C" JInt NodeUtilGetMaterialIndex(JEnv* env, JClass caller, JInt player, JString name) {
  player = JavaCallerPlayer(env, caller, player);
  const std::optional<std::string> text = pj::GetString(env, name);
  // With an exception pending, most JNI calls are not allowed, so the method returns at once and
  // lets Java see that exception; the -1 is only a filler.
  if (pj::ExceptionPending(env)) return -1;
  return Finish(env, JavaGetMaterialIndex(player, text));
}

// Shared by both replaceTextureColor entry points. Both colours must be readable before any pixel
// is changed, and the bool from Finish is dropped because the Java methods return void.
void ReplaceColour(JEnv* env, JInt player, JInt object, JObject from, JObject to,
                   bool with_children, JInt tolerance) {
  CVector3 f, t;
  if (!ReadRgb(env, from, &f) || !ReadRgb(env, to, &t)) return RaiseMissing(env, player);
  Finish(env, JavaReplaceTextureColor(player, object, f, t, with_children, tolerance));
}

extern "C" void NodeUtilReplaceTextureColor(JEnv* env, JClass caller, JInt player, JInt object,
                                            JObject from, JObject to, JBoolean with_children,
                                            JInt tolerance) {
  player = JavaCallerPlayer(env, caller, player);
  ReplaceColour(env, player, object, from, to, with_children != 0, tolerance);
}

// Takes no flag for children and passes false, so only the object's own node is asked for.
extern "C" void KorvUtilReplaceTextureColor(JEnv* env, JClass caller, JInt player, JInt object,
                                            JObject from, JObject to, JInt tolerance) {
  player = JavaCallerPlayer(env, caller, player);
  ReplaceColour(env, player, object, from, to, false, tolerance);
}

extern "C" JInt KorvUtilGetTextureReference(JEnv* env, JClass caller, JInt player, JString name) {
  player = JavaCallerPlayer(env, caller, player);
  const std::optional<std::string> text = pj::GetString(env, name);
  // Leaves the pending exception to Java; the 0 returned is the same value as for a name that is
  // not found.
  if (pj::ExceptionPending(env)) return 0;
  return Finish(env, JavaGetTextureReference(player, text));
}

extern "C" JString KorvUtilGetTextureName(JEnv* env, JClass caller, JInt player, JInt texture) {
  player = JavaCallerPlayer(env, caller, player);
  const std::optional<std::string> name = Finish(env, JavaGetTextureName(player, texture));
  return name ? pj::NewString(env, name->c_str()) : nullptr;
}

extern "C" JInt KorvUtilGetTextureWidth(JEnv* env, JClass caller, JInt player, JInt texture) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetTextureWidth(player, texture));
}

extern "C" JInt KorvUtilGetTextureHeight(JEnv* env, JClass caller, JInt player, JInt texture) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetTextureHeight(player, texture));
}

extern "C" JArray KorvUtilGetTexture(JEnv* env, JClass caller, JInt player, JInt texture) {
  player = JavaCallerPlayer(env, caller, player);
  const JavaResult<std::vector<int32_t>> pixels = JavaGetTexture(player, texture);
  // Finish needs a result of the type this function returns, so the error is moved from the vector
  // result into a JArray one. Success bypasses it and builds a new Java array from the copied
  // pixels.
  if (!pixels.ok()) return Finish(env, JavaResult<JArray>::Fail(pixels.error));
  return pj::NewIntArray(env, pixels.value);
}

extern "C" void KorvUtilSetTexture(JEnv* env, JClass caller, JInt player, JInt texture,
                                   JArray pixels) {
  player = JavaCallerPlayer(env, caller, player);
  // A null array is reported here, before JavaIntsOf wraps it; an empty array is valid and goes
  // through.
  if (!pixels) return RaiseMissing(env, player);
  Finish(env, JavaSetTexture(player, texture, JavaIntsOf(env, pixels)));
}

extern "C" void KorvUtilSetBackground(JEnv* env, JClass caller, JInt player, JInt texture,
                                      JInt mode) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetBackground(player, texture, mode));
}

// Each row gives the Java name, the descriptor and the function. Descriptors omit the leading JEnv
// and JClass but must otherwise follow the parameters in order: "(III", MaterialData, "ZZB)Z"
// stands for three ints, the object, two booleans and a byte, returning a boolean. The compiler
// does not check the text against the function, so change both together.
const pj::NativeMethod kNodeUtilMaterial[] = {
    {"getMaterialCount", "(II)I", Fn(&NodeUtilGetMaterialCount)},
    {"getMaterialAt", "(III" KVX_MATERIAL_DATA ")Z", Fn(&NodeUtilGetMaterialAt)},
    {"setMaterialAt", "(III" KVX_MATERIAL_DATA "ZZB)Z", Fn(&NodeUtilSetMaterialAt)},
    {"getMaterialName", "(II)Ljava/lang/String;", Fn(&NodeUtilGetMaterialName)},
    {"getMaterialIndex", "(ILjava/lang/String;)I", Fn(&NodeUtilGetMaterialIndex)},
    {"replaceTextureColor", "(II" KVX_RGB KVX_RGB "ZI)V", Fn(&NodeUtilReplaceTextureColor)},
};

// Here replaceTextureColor has no Z in its descriptor, as its function takes no flag for children;
// pointing this row at the NodeUtil function would mismatch the arguments.
const pj::NativeMethod kKorvUtilMaterial[] = {
    {"replaceTextureColor", "(II" KVX_RGB KVX_RGB "I)V", Fn(&KorvUtilReplaceTextureColor)},
    {"getTextureReference", "(ILjava/lang/String;)I", Fn(&KorvUtilGetTextureReference)},
    {"getTextureName", "(II)Ljava/lang/String;", Fn(&KorvUtilGetTextureName)},
    {"getTextureWidth", "(II)I", Fn(&KorvUtilGetTextureWidth)},
    {"getTextureHeight", "(II)I", Fn(&KorvUtilGetTextureHeight)},
    {"getTexture", "(II)[I", Fn(&KorvUtilGetTexture)},
    {"setTexture", "(II[I)V", Fn(&KorvUtilSetTexture)},
    {"setBackground", "(III)V", Fn(&KorvUtilSetBackground)},
};

#undef KVX_RGB
#undef KVX_MATERIAL_DATA

}  // namespace

// Both spans refer to constant arrays with static storage, so they stay valid for the whole run
// and the caller has nothing to free.
std::span<const pj::NativeMethod> JavaMaterialNativesOfKorvUtil() { return kKorvUtilMaterial; }
std::span<const pj::NativeMethod> JavaMaterialNativesOfNodeUtil() { return kNodeUtilMaterial; }

}  // namespace plenar
