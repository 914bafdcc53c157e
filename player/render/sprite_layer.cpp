/*
 * Keeps a doubly linked list of sprites, turns them into triangles and finds the sprite under a
 * point. Sprites are inserted at the head and drawn from the head, so the oldest lies on top, and
 * the hit test keeps the last match to agree with that. Drawing computes corners in clip space,
 * classifies, submits and clips them, then projects. Hit testing works in layout coordinates,
 * where the view runs from -1 to 1 on both axes.
 */
#include "player/render/sprite_layer.h"

#include <cmath>
#include <new>

#include "player/device/polygon_clipper.h"
#include "player/device/render_device.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

struct Point {
  float x, y;
};

Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
float Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }

}  // namespace

void CSpriteItem::SetSourceRect(float width, float height, float sx, float sy) {
  const CTextureBitmap* texture = texture_.Get();
  if (!texture || texture->GetWidth() <= 0 || texture->GetHeight() <= 0) return;
  ax_ = width;
  ay_ = 0;
  bx_ = 0;
  by_ = height;
  const float tw = static_cast<float>(texture->GetWidth());
  const float th = static_cast<float>(texture->GetHeight());
  // On a 64 x 32 texture, width 16, height 8, sx 32 and sy 16 give 0.5 to 0.75 for both u and v.
  const float u0 = sx / tw, u1 = (sx + width) / tw;
  const float v0 = sy / th, v1 = (sy + height) / th;
  const float corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  for (int c = 0; c < 4; ++c) {
    uv_[c][0] = corners[c][0];
    uv_[c][1] = corners[c][1];
  }
}

void CSpriteItem::SetEdges(float ax, float ay, float bx, float by) {
  ax_ = ax;
  ay_ = ay;
  bx_ = bx;
  by_ = by;
}

// The head's prev_ is the layer's sentinel, so removing the head moves the start of the list
// without a special case. The object is gone on return: a caller walking the list must fetch
// GetNext first.
void CSpriteItem::Remove() {
  if (prev_) prev_->next_ = next_;
  if (next_) next_->prev_ = prev_;
  delete this;
}

CSpriteLayer::CSpriteLayer() { SetTag(kTagSpriteLayer); }

// Remove moves sentinel_.next_ on each time, which ends the loop. The sentinel is a member and so
// outlives this body.
CSpriteLayer::~CSpriteLayer() {
  while (CSpriteItem* sprite = sentinel_.next_) sprite->Remove();
}

CSpriteItem* CSpriteLayer::AddSprite(float x, float y, CTextureBitmap* texture) {
  auto* sprite = new (std::nothrow) CSpriteItem;
  if (!sprite) return nullptr;
  sprite->x_ = x;
  sprite->y_ = y;
  sprite->texture_.Reset(texture);
  sprite->prev_ = &sentinel_;
  sprite->next_ = sentinel_.next_;
  if (sentinel_.next_) sentinel_.next_->prev_ = sprite;
  sentinel_.next_ = sprite;
  // Without a texture the default edges of 0.1 pixel stay. A later SetTexture does not resize the
  // sprite, so SetSourceRect or SetEdges has to follow it.
  if (texture) {
    sprite->SetSourceRect(static_cast<float>(texture->GetWidth()),
                          static_cast<float>(texture->GetHeight()), 0, 0);
  }
  return sprite;
}

void CSpriteLayer::Render(CRenderDevice* device, CCommandBuffer* buffer) {
  if (!device || !buffer) return;
  const float width = static_cast<float>(device->GetFrameWidth());
  const float height = static_cast<float>(device->GetFrameHeight());
  if (!(width > 0) || !(height > 0)) return;
  const float kx = -2 / width, ky = 2 / height;
  // One w for all corners keeps perspective out of the texture mapping. It is negative while the
  // near limit is below 1, which the out codes below rely on.
  const float w = (device->GetNearLimit() - 1.0f) * 0.5f;
  const CProjectionParams& p = device->GetProjectionParams();
  CPolygonClipper* clipper = device->GetClipper();
  constexpr int kWords = 8;
  for (CSpriteItem* sprite = sentinel_.next_; sprite; sprite = sprite->next_) {
    CTextureBitmap* texture = sprite->texture_.Get();
    if (!sprite->visible_ || !texture) continue;
    CPrimitive* chain = buffer->NewPrimitives(2);
    CRenderState* state = chain ? buffer->AllocRenderState() : nullptr;
    uint32_t* vertices = state ? buffer->AllocWords(6 * kWords) : nullptr;
    // When the buffer runs out, sprites already submitted stay and the rest of the list is left
    // out.
    if (!vertices) return;
    state->words_per_vertex = kWords;
    state->first_attribute = kFirstAttributeWord;
    state->colour_count = kColourWordCount;
    state->mode = kRenderModeStandard;
    state->alpha = 255;
    state->reserved = 255;
    state->flags = sprite->draw_flag_ ? kRenderTextureAlpha : 0;
    state->layer_count = 1;
    state->layer_textures[0] = texture;
    state->layer_flags[0] = GetPrimitiveFlag() ? kLayerBilinear : kLayerNearest;

    const Point c0{sprite->x_, sprite->y_};
    const Point c1{c0.x + sprite->ax_, c0.y + sprite->ay_};
    const Point c2{c1.x + sprite->bx_, c1.y + sprite->by_};
    const Point c3{c0.x + sprite->bx_, c0.y + sprite->by_};
    const Point corners[4] = {c0, c1, c2, c3};
    static constexpr int kTriangles[2][3] = {{0, 1, 2}, {2, 3, 0}};
    CPrimitive* records[2] = {chain, chain->next};
    uint8_t codes[2][3];
    for (int t = 0; t < 2; ++t) {
      records[t]->state = state;
      records[t]->vertices = vertices + t * 3 * kWords;
      for (int k = 0; k < 3; ++k) {
        const int c = kTriangles[t][k];
        // Clip space: x = w (1 - 2 px / W), y = w (2 py / H - 1), z = w.
        const float x = w + kx * w * corners[c].x;
        const float y = -w + ky * w * corners[c].y;
        uint32_t* v = records[t]->Vertex(k);
        v[kVertexX] = FloatToWord(x);
        v[kVertexY] = FloatToWord(y);
        v[kVertexZ] = FloatToWord(w);
        v[kVertexRhw] = FloatToWord(w);
        v[kVertexDiffuse] = sprite->colour_;
        v[kVertexSpecular] = 0;
        v[6] = FloatToWord(sprite->uv_[c][0]);
        v[7] = FloatToWord(sprite->uv_[c][1]);
        // A point exactly on the view's edge counts as inside. The sides hold for a negative w: px
        // = -10 with W = 200 gives x = 1.1 w, which is below zero, hence left.
        uint8_t code = kOutInside;
        if (std::fabs(x) > std::fabs(w)) code = x < 0 ? kOutLeft : kOutRight;
        if (std::fabs(y) > std::fabs(w)) {
          code = static_cast<uint8_t>((code & ~kOutInside) | (y < 0 ? kOutBelow : kOutAbove));
        }
        codes[t][k] = code;
      }
    }
    // Unlink below takes a record back out of the list, so the records have to be in it first.
    buffer->Submit(chain);
    for (int t = 0; t < 2; ++t) {
      CPrimitive* record = records[t];
      if (clipper) {
        clipper->ClipTriangle(record, codes[t], buffer);
      } else if (((codes[t][0] | codes[t][1] | codes[t][2]) & kOutPlanes) != 0) {
        record->Unlink();  // nothing to clip with: a crossing triangle is left out
      }
      // Projection comes last because the codes and the clipping work on clip-space coordinates.
      for (int k = 0; k < 3; ++k) ProjectVertex(record->Vertex(k), p);
    }
  }
}

bool CSpriteLayer::HitTest(CRenderDevice* device, float x, float y, COverlayHit* hit) {
  if (!device) return false;
  const float width = static_cast<float>(device->GetFrameWidth());
  const float height = static_cast<float>(device->GetFrameHeight());
  if (!(width > 0) || !(height > 0)) return false;
  const float kx = 2 / width, ky = 2 / height;
  const Point m{x, y};
  CSpriteItem* winner = nullptr;
  Point p[4] = {};
  for (CSpriteItem* sprite = sentinel_.next_; sprite; sprite = sprite->next_) {
    if (!sprite->visible_ || !sprite->texture_.Get()) continue;
    const Point p0{kx * sprite->x_ - 1, ky * sprite->y_ - 1};
    const Point p1{p0.x + kx * sprite->ax_, p0.y + ky * sprite->ay_};
    const Point p2{p1.x + kx * sprite->bx_, p1.y + ky * sprite->by_};
    const Point p3{p0.x + kx * sprite->bx_, p0.y + ky * sprite->by_};
    if (Cross(p1 - p0, m - p0) >= 0 && Cross(p2 - p1, m - p1) >= 0 && Cross(p3 - p2, m - p2) >= 0 &&
        Cross(p0 - p3, m - p3) >= 0) {
      winner = sprite;
      p[0] = p0;
      p[1] = p1;
      p[2] = p2;
      p[3] = p3;
    }
  }
  if (!winner) return false;
  // M - P0 = s (C - P0) + q (L - P0) in the triangle (P0, L, C) that holds the point.
  int l = 2, c = 3;
  // Corner 1 lies to the right of the diagonal from 0 to 2, so a negative product picks triangle
  // 0, 1, 2; points on the diagonal stay with 0, 2, 3.
  if (Cross(p[2] - p[0], m - p[0]) < 0) {
    l = 1;
    c = 2;
  }
  const Point dm = m - p[0], dl = p[l] - p[0], dc = p[c] - p[0];
  float s = 0, q = 0;
  // Usual for triangle 0, 1, 2, whose edge A is level: s then follows from y alone. On a 64 x 32
  // sprite, a point 48 along x and 8 along y from corner 0 has s = 8 / 32 = 0.25 and q = (48 -
  // 0.25 * 64) / 64 = 0.5, so u = 0.75 and v = 0.25.
  if (dl.y == 0) {
    s = dc.y != 0 ? dm.y / dc.y : 0;
    q = dl.x != 0 ? (dm.x - s * dc.x) / dl.x : 0;
  } else {
    // Cramer's rule. A zero determinant leaves s and q at 0, which yields the texture coordinates
    // of corner 0.
    const float det = Cross(dc, dl);
    if (det != 0) {
      s = Cross(dm, dl) / det;
      q = Cross(dc, dm) / det;
    }
  }
  const float* t0 = winner->uv_[0];
  const float* tl = winner->uv_[l];
  const float* tc = winner->uv_[c];
  const float u = t0[0] + q * (tl[0] - t0[0]) + s * (tc[0] - t0[0]);
  const float v = t0[1] + q * (tl[1] - t0[1]) + s * (tc[1] - t0[1]);
  if (hit) {
    hit->item = this;
    hit->sprite = winner;
    hit->textured = 1;
    hit->u = u;
    hit->v = v;
    hit->colour = winner->texture_.Get()->SampleTexel(u, v);
  }
  return true;
}

}  // namespace plenar
