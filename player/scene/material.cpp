/*
 * Loads, saves and edits surface materials and ties them to the texture bitmaps they name. A
 * material subscribes with its owner to messages about bitmaps of its names; HandleMessage passes
 * an arriving bitmap to BindTexture and a departing one to Forget. The colour texture and the
 * reflection map are bound to pending slots, while the bump texture is put in use directly. Two
 * marks tell others of a change: prepared_ is cleared when the material has to be prepared again,
 * and Touch gives it a new change stamp.
 */
#include "player/scene/material.h"

#include <cstring>

#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/load_lock.h"
#include "player/scene/scene_root.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

int32_t ClampRenderMethod(int32_t method) {
  if (method < CMaterial::kMinRenderMethod) return CMaterial::kMinRenderMethod;
  if (method > CMaterial::kMaxRenderMethod) return CMaterial::kMaxRenderMethod;
  return method;
}

void ReadColour(CChunkStream& stream, float* factor, CVector3* colour) {
  stream.ReadFloat(factor);
  stream.ReadFloat(&colour->x);
  stream.ReadFloat(&colour->y);
  stream.ReadFloat(&colour->z);
}

void WriteColour(CChunkStream& stream, float factor, const CVector3& colour) {
  stream.WriteFloat(factor);
  stream.WriteFloat(colour.x);
  stream.WriteFloat(colour.y);
  stream.WriteFloat(colour.z);
}

// A result of zero or less leaves the name unset rather than empty, so SameName cannot match it
// and ForEachTextureName passes over it.
void ReadName(CChunkStream& stream, std::optional<std::string>* name) {
  std::string text;
  if (stream.ReadString(&text) > 0) {
    *name = std::move(text);
  } else {
    name->reset();
  }
}

bool SameName(const std::optional<std::string>& name, const char* text) {
  return name && std::strcmp(name->c_str(), text) == 0;
}

// Change stamps of all materials; materials are built on the render threads of any
// number of views.
std::atomic<uint64_t> g_material_stamps{0};

// The first stamp is 1. Relaxed order is enough because only the distinctness of the numbers
// matters; a stamp publishes no other data.
uint64_t NextChangeStamp() { return g_material_stamps.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

CMaterialList::CMaterialList() {
  SetTag(kTagMaterialList);
  SetPriority(300);
  SetFlag(1);
}

bool CMaterialList::Read(CChunkStream& stream) {
  // Only streams older than version 0200 have their children read at this point.
  if (!VersionAtLeast(stream.version(), kVersion0200)) ReadChildren(stream);
  return stream.status() == StreamStatus::kOk;
}

CMaterial::CMaterial() : change_stamp_(NextChangeStamp()) {
  SetTag(kTagMaterial);
  SetFlag(1);
}

CMaterial::~CMaterial() = default;

// The stamp comes from the counter shared by all materials, so a material built later at the same
// address does not repeat one a reader may have kept.
void CMaterial::Touch() { change_stamp_.store(NextChangeStamp(), std::memory_order_relaxed); }

bool CMaterial::Read(CChunkStream& stream) {
  // The body is read into a copy and published under the load lock: the material is in
  // the tree while its bytes arrive, and the material pool and renderers read it.
  int32_t method = 0;
  int32_t flags = flags_;
  int32_t number = material_number_;
  float k_ambient = k_ambient_, k_diffuse = k_diffuse_, k_specular = k_specular_;
  CVector3 ambient = ambient_, diffuse = diffuse_, specular = specular_;
  // The order is that of the stream and of Write; the indices used under the lock below depend on
  // it too.
  float values[] = {smoothness_,        transparency_, texture_opacity_, bump_,    reflection_,
                    self_illumination_, refraction_,   extra_[0],        extra_[1]};
  std::optional<std::string> names[4];
  stream.ReadInt(&method);
  stream.ReadInt(&flags);
  stream.ReadInt(&number);
  ReadColour(stream, &k_ambient, &ambient);
  ReadColour(stream, &k_diffuse, &diffuse);
  ReadColour(stream, &k_specular, &specular);
  for (float& value : values) stream.ReadFloat(&value);
  for (std::optional<std::string>& name : names) ReadName(stream, &name);
  // Taken after the last read, so the lock is not held while the stream waits for bytes.
  CLoadLockScope lock(*this);
  render_method_ = ClampRenderMethod(method);
  flags_ = flags;
  material_number_ = number;
  k_ambient_ = k_ambient;
  ambient_ = ambient;
  k_diffuse_ = k_diffuse;
  diffuse_ = diffuse;
  k_specular_ = k_specular;
  specular_ = specular;
  // Capped above only; a negative value passes through.
  smoothness_ = values[0] > 100.0f ? 100.0f : values[0];
  transparency_ = values[1];
  texture_opacity_ = values[2];
  bump_ = values[3];
  reflection_ = values[4];
  self_illumination_ = values[5];
  refraction_ = values[6];
  extra_ = {values[7], values[8]};
  name_ = std::move(names[0]);
  texture_name_ = std::move(names[1]);
  bump_name_ = std::move(names[2]);
  reflection_name_ = std::move(names[3]);
  Touch();
  // The names may just have changed, so the old subscriptions are replaced. A material not yet
  // subscribed is left to its loaded or attached message.
  if (subscribed_owner_) SubscribeToTextures();
  // The values read are already published at this point; a bad stream only keeps the material from
  // being registered.
  if (stream.status() != StreamStatus::kOk) return false;
  if (CSceneRoot* root = SceneRootOf(*this)) root->RegisterMaterial(this);
  prepared_ = false;
  Touch();
  return true;
}

bool CMaterial::Write(CChunkStream& stream) {
  // Saving changes the material: it takes a fresh serial, and the number it was loaded with is
  // lost.
  material_number_ = NextTagSerial();
  stream.WriteInt(render_method_);
  stream.WriteInt(flags_);
  stream.WriteInt(material_number_);
  WriteColour(stream, k_ambient_, ambient_);
  WriteColour(stream, k_diffuse_, diffuse_);
  WriteColour(stream, k_specular_, specular_);
  for (float value : {smoothness_, transparency_, texture_opacity_, bump_, reflection_,
                      self_illumination_, refraction_, extra_[0], extra_[1]}) {
    stream.WriteFloat(value);
  }
  stream.WriteString(GetName());
  stream.WriteString(GetTextureName());
  stream.WriteString(GetBumpTextureName());
  stream.WriteString(GetReflectionTextureName());
  return stream.status() == StreamStatus::kOk;
}

// Calls f once per distinct name: with "a", "a" and "b" it runs for "a" and "b". Once is enough,
// because BindTexture compares a bitmap with all three names itself.
template <typename F>
void CMaterial::ForEachTextureName(F f) const {
  const char* names[] = {GetTextureName(), GetBumpTextureName(), GetReflectionTextureName()};
  for (size_t i = 0; i < std::size(names); ++i) {
    if (!names[i]) continue;
    bool seen = false;
    for (size_t j = 0; j < i; ++j)
      seen = seen || (names[j] && std::strcmp(names[i], names[j]) == 0);
    if (!seen) f(names[i]);
  }
}

void CMaterial::SubscribeToTextures() {
  CContentBase* owner = GetOwner();
  if (!owner) return;
  // A detach removed the records; attaching again must not double those still there.
  owner->RemoveListeners(this);
  // Only bitmaps of the material's names: a notice about a bitmap visits the materials
  // waiting on its name, not every material.
  ForEachTextureName([&](const char* name) {
    for (int id : {kMsgLoaded, kMsgAttached, kMsgContentChanged, kMsgDetached}) {
      SubscribeByName(id, kTagTextureBitmap, name);
    }
  });
  // Remembered so that the loaded message subscribes again only under a different owner, and so
  // that Read knows there are subscriptions to renew.
  subscribed_owner_ = owner;
}

// The material hears its own messages and those of bitmaps, told apart by sender. Its own loaded
// and attached messages set up the subscriptions; the same messages from a bitmap, and a change of
// its content, fall through to BindTexture at the end. The result is 0 in every case.
int CMaterial::HandleMessage(int id, MessageArg, MessageArg, CChunkObject* sender) {
  switch (id) {
    case kMsgLoaded:
      if (sender == this) {
        if (GetOwner() != subscribed_owner_) SubscribeToTextures();
        // Bitmaps that came before the material: the last of each name.
        if (CContentBase* owner = GetOwner()) {
          ForEachTextureName([&](const char* name) {
            // BindTexture ignores the null that results when nothing is found or the object found
            // is no texture bitmap.
            BindTexture(dynamic_cast<CTextureBitmap*>(owner->FindNamed(name)));
          });
        }
        return 0;
      }
      break;
    case kMsgAttached:
      if (sender == this) {
        SubscribeToTextures();
        return 0;
      }
      break;
    case kMsgContentChanged:
      break;
    case kMsgDetached:
      if (sender && sender != this) Forget(sender);
      return 0;
    case kMsgChanged:
      BuildLightingTables();
      return 0;
    default:
      return 0;
  }
  if (sender && sender != this) BindTexture(dynamic_cast<CTextureBitmap*>(sender));
  return 0;
}

// One bitmap can sit in several slots, for example both pending and in use, so all five are
// checked. If none held it, the stamp stays as it was and nothing needs preparing again.
void CMaterial::Forget(const CChunkObject* texture) {
  bool dropped = false;
  for (CTextureRef* slot :
       {&texture_, &pending_texture_, &reflection_map_, &pending_reflection_, &bump_texture_}) {
    if (slot->Get() == texture) {
      slot->Reset();
      dropped = true;
    }
  }
  if (!dropped) return;
  prepared_ = false;
  Touch();
  UpdateTextureMask();
}

void CMaterial::SetName(const char* name) {
  // Null keeps the present name, whereas the texture name setters take null as a request to clear.
  if (name) name_ = name;
  Touch();
}

void CMaterial::SetTextureName(const char* name) {
  Touch();
  if (name) {
    texture_name_ = name;
    NamesChanged();
    return;
  }
  texture_name_.reset();
  // Only the pending bitmap goes here; texture_ stays in its slot, and clearing prepared_ marks
  // the material for another preparation.
  pending_texture_.Reset();
  prepared_ = false;
  NamesChanged();
}

void CMaterial::SetBumpTextureName(const char* name) {
  Touch();
  if (name) {
    bump_name_ = name;
    NamesChanged();
    return;
  }
  bump_name_.reset();
  // The bump texture has no pending slot, so it leaves use at once and the mask has to be brought
  // up to date here.
  bump_texture_.Reset();
  prepared_ = false;
  UpdateTextureMask();
  NamesChanged();
}

void CMaterial::SetReflectionTextureName(const char* name) {
  Touch();
  if (name) {
    reflection_name_ = name;
    NamesChanged();
    return;
  }
  reflection_name_.reset();
  pending_reflection_.Reset();
  prepared_ = false;
  NamesChanged();
}

void CMaterial::SetRenderMethod(int32_t method) {
  render_method_ = ClampRenderMethod(method);
  prepared_ = false;
  Touch();
}

// The two bits count only when exactly one is set: 0x20 gives 2, 0x40 gives 1, and both or neither
// give 0.
int CMaterial::GetBlendMode() const {
  const bool low = (flags_ & 0x20) != 0;
  const bool high = (flags_ & 0x40) != 0;
  if (low && !high) return 2;
  if (high && !low) return 1;
  return 0;
}

void CMaterial::SetAmbient(float factor, const CVector3& colour) {
  k_ambient_ = factor;
  ambient_ = colour;
  Touch();
}

void CMaterial::SetDiffuse(float factor, const CVector3& colour) {
  k_diffuse_ = factor;
  diffuse_ = colour;
  Touch();
}

void CMaterial::SetSpecular(float factor, const CVector3& colour) {
  k_specular_ = factor;
  specular_ = colour;
  Touch();
}

void CMaterial::SetTransparency(float transparency) {
  transparency_ = transparency;
  prepared_ = false;
  Touch();
}

void CMaterial::SetBump(float bump) {
  // Compared before the store; an equal value still gets a new stamp but does not force another
  // preparation.
  if (bump != bump_) prepared_ = false;
  bump_ = bump;
  Touch();
}

void CMaterial::BindTexture(CTextureBitmap* texture) {
  if (!texture) return;
  const char* name = texture->GetName();
  if (!name) return;
  const bool texture_match = SameName(texture_name_, name);
  const bool bump_match = SameName(bump_name_, name);
  const bool reflection_match = SameName(reflection_name_, name);
  // A bitmap without pixels is not bound even if its name matches; a later loaded or content
  // message can bring it back here.
  if ((texture_match || bump_match || reflection_match) && texture->GetPixels()) {
    if (texture_match) pending_texture_.Reset(texture);
    // Only a different bitmap resets dot3_bump_stamp_; the same one announced again leaves it
    // alone.
    if (bump_match && bump_texture_.Get() != texture) {
      bump_texture_.Reset(texture);
      dot3_bump_stamp_ = -1;
    }
    if (reflection_match) pending_reflection_.Reset(texture);
    // Cleared even when the same bitmap is bound again, since its content may be what changed.
    prepared_ = false;
    Touch();
  }
  UpdateTextureMask();
}

void CMaterial::UpdateTextureMask() {
  // Only slots in use count, not pending ones: a texture and a bump texture give 5.
  const int32_t mask =
      (texture_.Get() ? 1 : 0) | (reflection_map_.Get() ? 2 : 0) | (bump_texture_.Get() ? 4 : 0);
  // A material hears of every change of its bitmaps: only a real change is one.
  if (mask == texture_mask_) return;
  texture_mask_ = mask;
  Touch();
}

void CMaterial::ComputeRenderKey() {
  // The flat method shares the key of method 4. An opaque-textured example: method 4 with a
  // texture, no other maps and transparency 0.5 gives 0x1 | 0x40 | 0x80 | 0x20000 = 0x200C1.
  const int32_t method = active_method_ == kFlatRenderMethod ? 4 : active_method_;
  int32_t key =
      (texture_.Get() ? 1 : 0) | (reflection_map_.Get() ? 2 : 0) | (bump_texture_.Get() ? 4 : 0);
  key |= (method & 7) << 4;
  // The threshold is 1/255, so 0.003 leaves the bit clear and 0.004 sets it.
  if (transparency_ >= 0.003921569f) key |= 0x80;
  if (reflection_map_.Get()) key |= 1 << 19;
  if (method == 4) key |= 2 << 16;
  if (method == 5) key |= 6 << 16;
  render_key_ = key;
  Touch();
}

const uint8_t* CMaterial::GetHighlightFalloff() const {
  if (!highlight_) return nullptr;
  const uint32_t* pixels = highlight_->GetPixels();
  if (!pixels) return nullptr;
  // The falloff bytes follow the square of highlight pixels in the same block, so the block must
  // be larger than the square, and the pointer is good only as long as those pixels are.
  return reinterpret_cast<const uint8_t*>(pixels + kHighlightSide * kHighlightSide);
}

}  // namespace plenar
