// Overlay items and groups: flat boxes drawn over the 3D scene, a coloured rectangle or
// a rectangle showing (part of) a texture. A group lays its children out in a row or a
// column, sharing its box by fixed sizes and weights, the way a progress bar or a simple
// panel is built. Items and groups are chunk objects ("STRI", "STRG") and children of a
// render layer, which lays them out over the whole view, draws them and hit-tests them.
//
// Layout coordinates run from -1 to 1 across the view on both axes. A box is (x0, x1, y0,
// y1) plus two texture scales (su, sv) that crop a texture whose box came out shorter
// than its natural size.
//
// Chunk "STRI" (integers little-endian, floats 32-bit IEEE, strings u32 length and bytes):
//
//   flags u32, colour u32, size f32, weight f32, string 1, string 2, string 4, string 3,
//   top v f32, bottom v f32, left u f32, right u f32, texture name, texture colour u32
//
// Chunk "STRG": flags u32 (bit 0 vertical), sixteen u32 (the group's four values written
// four times; the last four read count), the tag "STRI" (not checked), then a nested
// chunk (u32 length and an "STRI" body) with the group's own item fields.
//
// Textures are bound by name from the owner's bitmaps and not owned: an item drops its
// binding when kMsgDetached arrives about the bitmap (which every bitmap announces before
// it is destroyed; a bitmap renamed first still reads null once it goes), and binds again
// when a bitmap of its texture name is loaded, attached or changed. Only the notices
// about bitmaps of its name reach it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/format/chunk_object.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

class CCommandBuffer;
class CContentBase;
class CRenderDevice;
class CSpriteItem;

inline constexpr uint32_t kTagOverlayItem = MakeTag("STRI");
inline constexpr uint32_t kTagOverlayGroup = MakeTag("STRG");

// Bits of an overlay item's flags.
inline constexpr uint32_t kOverlayUnitMask = 3;  // size unit, below
inline constexpr uint32_t kOverlayVisible = 4;
inline constexpr uint32_t kOverlayKept4 = 16;    // kept and written back
inline constexpr uint32_t kOverlayOption5 = 32;  // kept and written back
inline constexpr uint32_t kOverlayFilter = 64;   // bilinear texture filtering
inline constexpr uint32_t kOverlayPickable = 128;

// Size units: what an item's size counts.
inline constexpr int kOverlayPixels = 0;
inline constexpr int kOverlayViewWidths = 1;   // fractions of the view's width in pixels
inline constexpr int kOverlayViewHeights = 2;  // fractions of the view's height in pixels
inline constexpr int kOverlayPixelsToo = 3;

// What a hit test found; the content root passes it on with kMsgPickResult.
struct COverlayHit {
  class COverlayItem* item = nullptr;  // the item, or the sprite layer
  CSpriteItem* sprite = nullptr;       // the sprite hit, else null
  uint8_t textured = 0;                // 1 when colour is a texel
  uint32_t colour = 0;                 // the texel under the point, or the item's colour
  float u = 0;                         // where the point lies, 0 to 1 across the box
  float v = 0;                         // (sprites: texture coordinates)
};

struct OverlayBox {
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  float su = 1, sv = 1;
};

class COverlayItem : public CChunkObject {
 public:
  // Size 0.2, weight 1, flags 21 (unit 1, visible, bit 4), colours -1, texture rectangle
  // 0 to 1, no strings.
  COverlayItem();
  // Flags 16, plus kOverlayVisible when visible, plus the unit; the texture name copied
  // when given.
  COverlayItem(bool visible, float weight, float size, int unit, uint32_t colour,
               uint32_t texture_colour = 0xFFFFFFFF, const char* texture_name = nullptr);

  // The item fields; true when the stream is still ok.
  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream& stream) override;
  // Texture binding (see above). Returns 0.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override;

  // Two textured or plain triangles of the box into buffer, nothing when not visible.
  virtual void Render(CRenderDevice* device, CCommandBuffer* buffer);
  // Stores the box (groups also lay out their children).
  virtual void Layout(CRenderDevice* device, const OverlayBox& box);
  // Whether the layout point (x, y) lies strictly inside the box; fills hit when it does.
  virtual bool HitTest(CRenderDevice* device, float x, float y, COverlayHit* hit);

  // Replaces the texture name (null changes nothing) and binds at once when a bitmap of
  // that name exists.
  void SetTextureName(const char* name);
  const char* GetTextureName() const { return texture_name_ ? texture_name_->c_str() : nullptr; }
  CTextureBitmap* GetTexture() const { return texture_.Get(); }

  void SetSize(float size) { size_ = size; }
  float GetSize() const { return size_; }
  void SetWeight(float weight) { weight_ = weight; }
  float GetWeight() const { return weight_; }
  void SetColour(uint32_t colour) { colour_ = colour; }
  uint32_t GetColour() const { return colour_; }
  void SetTextureColour(uint32_t colour) { texture_colour_ = colour; }
  uint32_t GetTextureColour() const { return texture_colour_; }
  void SetTextureRect(float left, float right, float top, float bottom);
  void SetTextureRight(float u) { right_u_ = u; }
  void SetTextureBottom(float v) { bottom_v_ = v; }
  float GetTextureBottom() const { return bottom_v_; }
  void SetVisible(bool visible) { SetBit(kOverlayVisible, visible); }
  bool IsVisible() const { return (flags_ & kOverlayVisible) != 0; }
  void SetSizeUnit(int unit) {
    flags_ = (flags_ & ~kOverlayUnitMask) | (static_cast<uint32_t>(unit) & kOverlayUnitMask);
  }
  int GetSizeUnit() const { return static_cast<int>(flags_ & kOverlayUnitMask); }
  void SetOptionBit5(bool on) { SetBit(kOverlayOption5, on); }
  bool GetPrimitiveFlag() const { return (flags_ & kOverlayFilter) != 0; }
  bool IsPickable() const { return (flags_ & kOverlayPickable) != 0; }
  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  const OverlayBox& GetBox() const { return box_; }
  // String k (1 to 4) of the chunk, or null.
  const char* GetString(int k) const;

 protected:
  // Draws the item's own box.
  void RenderBox(CRenderDevice* device, CCommandBuffer* buffer);
  // The box test and hit record of an item.
  bool HitBox(float x, float y, COverlayHit* hit);

 private:
  void SetBit(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
  // Binds the bitmap of the texture name that came last to the owner, when it has pixels.
  void BindFromOwner();
  // Binds the bitmap when it has the texture name and pixels.
  void TryBind(CChunkObject* object);
  void SubscribeToOwner();

  OverlayBox box_;
  float size_ = 0.2f;
  float weight_ = 1.0f;
  uint32_t flags_ = 21;
  std::optional<std::string> strings_[4];
  std::optional<std::string> texture_name_;
  float left_u_ = 0, right_u_ = 1, top_v_ = 0, bottom_v_ = 1;
  uint32_t colour_ = 0xFFFFFFFF;
  uint32_t texture_colour_ = 0xFFFFFFFF;
  CTextureRef texture_;                    // not owned; reads null once it goes
  CContentBase* subscribed_to_ = nullptr;  // the owner that holds this item's listener records
};

class COverlayGroup : public COverlayItem {
 public:
  // An item with vertical set and four zero values.
  COverlayGroup();
  COverlayGroup(bool visible, float weight, float size, int unit, uint32_t colour);

  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream& stream) override;
  // The children in order, or the group's own box when it has none; nothing when hidden.
  void Render(CRenderDevice* device, CCommandBuffer* buffer) override;
  // Stores the box and shares it among the children along the group's axis.
  void Layout(CRenderDevice* device, const OverlayBox& box) override;
  // The group's box first; then its children in order (groups always, items only when
  // pickable); without children, a hit when the group is visible and pickable.
  bool HitTest(CRenderDevice* device, float x, float y, COverlayHit* hit) override;

  void SetVertical(bool vertical) { vertical_ = vertical; }
  bool IsVertical() const { return vertical_; }
  uint32_t GetValue(int k) const { return values_[k & 3]; }
  void SetValue(int k, uint32_t value) { values_[k & 3] = value; }

 private:
  bool vertical_ = true;
  uint32_t values_[4] = {};
};

// The part of a path after its last backslash or slash; the whole path without either.
const char* GetFileNamePart(const char* path);

}  // namespace plenar
