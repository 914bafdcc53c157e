// The sprite layer: an overlay item that draws a list of free-standing textured
// parallelograms positioned in view pixels. Tooltips and similar pop-ups are sprites.
//
// A sprite's corners: 0 = (x, y), 1 = corner 0 + A, 2 = corner 1 + B, 3 = corner 0 + B;
// the usual sprite has A = (width, 0) and B = (0, height). Pixel (px, py) lies at layout
// coordinates (2 px / W - 1, 2 py / H - 1) for a view of W x H pixels, so sprites and
// overlay items agree.
//
// Sprites are kept newest first. A sprite does not own its texture, which may belong to
// any content or to none; it holds it by a CTextureRef, so that a texture deleted by
// whoever owns it reads null, and such a sprite is neither drawn nor hit.
#pragma once

#include <cstdint>

#include "player/render/overlay_item.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

class CSpriteLayer;

inline constexpr uint32_t kTagSpriteLayer = MakeTag("LSPR");
// The render layer that the engine makes to hold its sprite layer.
inline constexpr char kSpriteRenderLayerName[] = "Korvex Sprite Layer";
inline constexpr int32_t kSpriteRenderLayerOrder = 5500;

class CSpriteItem {
 public:
  virtual ~CSpriteItem() = default;
  CSpriteItem(const CSpriteItem&) = delete;
  CSpriteItem& operator=(const CSpriteItem&) = delete;

  void SetPosition(float x, float y) {
    x_ = x;
    y_ = y;
  }
  // Draws with the texture's alpha when set.
  void SetDrawFlag(bool on) { draw_flag_ = on ? 1 : 0; }
  void SetVisible(bool on) { visible_ = on ? 1 : 0; }
  // Shows the width x height pixels of the texture from (sx, sy) at their size: A =
  // (width, 0), B = (0, height) and the corners' texture coordinates accordingly. Nothing
  // without a texture or when its width or height is not positive.
  void SetSourceRect(float width, float height, float sx, float sy);
  void SetEdges(float ax, float ay, float bx, float by);
  void SetColour(uint32_t colour) { colour_ = colour; }
  // Unlinks the sprite from its layer and deletes it.
  void Remove();

  float GetX() const { return x_; }
  float GetY() const { return y_; }
  bool IsVisible() const { return visible_ != 0; }
  // Null once the texture is destroyed.
  CTextureBitmap* GetTexture() const { return texture_.Get(); }
  void SetTexture(CTextureBitmap* texture) { texture_.Reset(texture); }
  float GetU(int corner) const { return uv_[corner & 3][0]; }
  float GetV(int corner) const { return uv_[corner & 3][1]; }
  CSpriteItem* GetNext() const { return next_; }

 private:
  friend class CSpriteLayer;
  CSpriteItem() = default;

  float x_ = 0, y_ = 0;
  float ax_ = 0.1f, ay_ = 0;
  float bx_ = 0, by_ = 0.1f;
  float uv_[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  CTextureRef texture_;
  uint32_t colour_ = 0xFFFFFFFF;
  uint8_t draw_flag_ = 0;
  uint8_t visible_ = 0;
  CSpriteItem* next_ = nullptr;
  CSpriteItem* prev_ = nullptr;
};

class CSpriteLayer : public COverlayItem {
 public:
  // An overlay item of tag "LSPR" with no sprites, positioned in pixels.
  CSpriteLayer();
  // Deletes every sprite.
  ~CSpriteLayer() override;

  // A hidden sprite at (x, y) at the head of the list, showing the whole texture at its
  // size when there is one. Null when memory runs out.
  CSpriteItem* AddSprite(float x, float y, CTextureBitmap* texture);
  // The newest sprite, or null.
  CSpriteItem* GetFirstSprite() const { return sentinel_.next_; }

  // Two clipped triangles per visible sprite with a texture, in list order.
  void Render(CRenderDevice* device, CCommandBuffer* buffer) override;
  // The last sprite in list order (the one drawn last) whose parallelogram, corners
  // counter-clockwise, holds the point (edges included); hit gets the layer, the sprite,
  // the texture coordinates there and the texel. Mirrored sprites are never hit.
  bool HitTest(CRenderDevice* device, float x, float y, COverlayHit* hit) override;

 private:
  CSpriteItem sentinel_;  // its next is the head of the list
};

}  // namespace plenar
