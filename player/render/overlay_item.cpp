/*
 * Lays out, draws and hit-tests flat boxes over the view, single ones or groups that divide their
 * box among their children along one axis. Layout runs from the outer group inwards and stores a
 * box in each item; Render and HitTest work from those stored boxes, so Layout has to come first.
 * An item with a texture name finds its bitmap through its owner and follows later changes through
 * messages, drawing as a plain coloured box while none is bound. Read and Write keep the same
 * field order, and a group nests its item part as a chunk of its own.
 */
#include "player/render/overlay_item.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "player/device/float_bits.h"
#include "player/device/render_device.h"
#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/memory_stream.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

// Any result that is not positive clears the target, so reading into a used item does not leave an
// old string behind.
void ReadOptionalString(CChunkStream& stream, std::optional<std::string>* out) {
  std::string text;
  if (stream.ReadString(&text) > 0) {
    *out = std::move(text);
  } else {
    out->reset();
  }
}

// The pointer belongs to the optional and is only good until that string is changed or reset.
const char* OptionalText(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// The "STRI" children of an object that are overlay items, in child order; items still
// being read are left out.
std::vector<COverlayItem*> ItemChildren(const CChunkObject& parent) {
  std::vector<COverlayItem*> items;
  for (CChunkObject* child = parent.FirstChildOfKind(kTagOverlayItem); child;
       child = child->NextSiblingOfKind(kTagOverlayItem)) {
    // Matching the tag is not enough: the cast also drops objects of another class. The returned
    // pointers are borrowed, and callers build the list afresh for each pass.
    auto* item = dynamic_cast<COverlayItem*>(child);
    if (item && !item->IsReading()) items.push_back(item);
  }
  return items;
}

}  // namespace

// Returns a pointer into path, not a copy. Both separators count, so "a\b/c.png" gives "c.png"; a
// path ending in a separator gives an empty string.
const char* GetFileNamePart(const char* path) {
  if (!path) return nullptr;
  const char* part = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/') part = p + 1;
  }
  return part;
}

// --- COverlayItem ------------------------------------------------------------------------

COverlayItem::COverlayItem() { SetTag(kTagOverlayItem); }

COverlayItem::COverlayItem(bool visible, float weight, float size, int unit, uint32_t colour,
                           uint32_t texture_colour, const char* texture_name)
    : COverlayItem() {
  weight_ = weight;
  size_ = size;
  // The unit is masked so that a stray value cannot disturb the other flag bits.
  flags_ = kOverlayKept4 | (visible ? kOverlayVisible : 0) |
           (static_cast<uint32_t>(unit) & kOverlayUnitMask);
  colour_ = colour;
  texture_colour_ = texture_colour;
  if (texture_name) texture_name_ = texture_name;
}

// Single reads are not checked; the stream's status at the end decides. Size comes before weight
// here, the reverse of the constructor's parameters.
bool COverlayItem::Read(CChunkStream& stream) {
  stream.ReadInt(&flags_);
  stream.ReadInt(&colour_);
  stream.ReadFloat(&size_);
  stream.ReadFloat(&weight_);
  // The fourth string comes before the third.
  for (int k : {0, 1, 3, 2}) ReadOptionalString(stream, &strings_[k]);
  stream.ReadFloat(&top_v_);
  stream.ReadFloat(&bottom_v_);
  stream.ReadFloat(&left_u_);
  stream.ReadFloat(&right_u_);
  ReadOptionalString(stream, &texture_name_);
  stream.ReadInt(&texture_colour_);
  return stream.status() == StreamStatus::kOk;
}

bool COverlayItem::Write(CChunkStream& stream) {
  stream.WriteInt(flags_);
  stream.WriteInt(colour_);
  stream.WriteFloat(size_);
  stream.WriteFloat(weight_);
  // Must use the same swapped order as Read, or the third and fourth strings change places on a
  // round trip. Unset strings are passed as null.
  for (int k : {0, 1, 3, 2}) stream.WriteString(OptionalText(strings_[k]));
  stream.WriteFloat(top_v_);
  stream.WriteFloat(bottom_v_);
  stream.WriteFloat(left_u_);
  stream.WriteFloat(right_u_);
  stream.WriteString(OptionalText(texture_name_));
  stream.WriteInt(texture_colour_);
  return stream.status() == StreamStatus::kOk;
}

// k counts from 1, so 3 returns strings_[2], which is the last of the four in the stream.
const char* COverlayItem::GetString(int k) const {
  return k >= 1 && k <= 4 ? OptionalText(strings_[k - 1]) : nullptr;
}

void COverlayItem::SetTextureRect(float left, float right, float top, float bottom) {
  left_u_ = left;
  right_u_ = right;
  top_v_ = top;
  bottom_v_ = bottom;
}

// Drops the old bitmap first, so a name that is not found leaves the item untextured. It then
// sends itself a loaded message, which looks the name up and renews the subscriptions; without an
// owner only the name is kept until the item is attached.
void COverlayItem::SetTextureName(const char* name) {
  if (!name) return;
  texture_name_ = name;
  texture_.Reset();
  HandleMessage(kMsgLoaded, 0, 0, this);
}

// A bitmap of the right name but without pixels is passed over and the current binding stays; a
// later loaded or content message brings it here again.
void COverlayItem::TryBind(CChunkObject* object) {
  if (!texture_name_) return;
  auto* bitmap = dynamic_cast<CTextureBitmap*>(object);
  if (!bitmap || !bitmap->GetName() || *texture_name_ != bitmap->GetName()) return;
  if (bitmap->GetPixels()) texture_.Reset(bitmap);
}

// Needs an owner; the caller checks. A failed lookup arrives in TryBind as null, which the cast
// there turns away.
void COverlayItem::BindFromOwner() {
  if (texture_name_) TryBind(GetOwner()->FindNamed(texture_name_->c_str()));
}

// Subscriptions are tied to the name at the time of the call, so this must run again whenever the
// name changes.
void COverlayItem::SubscribeToOwner() {
  CContentBase* owner = GetOwner();
  // Attaching again (after a detach removed them) must not double the records.
  owner->RemoveListeners(this);
  // Only bitmaps of its name: a notice visits the items waiting on the bitmap's name.
  if (texture_name_) {
    for (int id : {kMsgLoaded, kMsgAttached, kMsgContentChanged, kMsgDetached}) {
      SubscribeByName(id, kTagTextureBitmap, texture_name_->c_str());
    }
  }
  subscribed_to_ = owner;
}

int COverlayItem::HandleMessage(int id, MessageArg, MessageArg, CChunkObject* sender) {
  if (sender == this) {
    if ((id == kMsgLoaded || id == kMsgAttached) && GetOwner()) {
      // Looking up first catches a bitmap that is already there; the subscriptions then cover
      // those that arrive later.
      if (texture_name_) BindFromOwner();
      // The name may have come with the item's body, after its attaching.
      SubscribeToOwner();
    }
    return 0;
  }
  if (!sender || !sender->IsKindOf(kTagTextureBitmap)) return 0;
  switch (id) {
    case kMsgLoaded:
    case kMsgAttached:
    case kMsgContentChanged:
      TryBind(sender);
      break;
    case kMsgDetached:
      // Another bitmap with the same name may leave without unbinding the one in use.
      if (sender == texture_.Get()) texture_.Reset();
      break;
    default:
      break;
  }
  return 0;
}

void COverlayItem::Layout(CRenderDevice*, const OverlayBox& box) { box_ = box; }

void COverlayItem::Render(CRenderDevice* device, CCommandBuffer* buffer) {
  if (IsVisible()) RenderBox(device, buffer);
}

// Draws the stored box as two triangles that share one render state. Visibility is left to the
// callers.
void COverlayItem::RenderBox(CRenderDevice* device, CCommandBuffer* buffer) {
  if (!device || !buffer) return;
  CTextureBitmap* texture = texture_.Get();
  const bool textured = texture != nullptr;
  // Six words for position, rhw and the two colours, plus u and v when textured.
  const int words = textured ? 8 : 6;
  // Each allocation is tried only if the one before succeeded, so the single test of vertices
  // covers all three, and nothing is submitted on failure.
  CPrimitive* chain = buffer->NewPrimitives(2);
  CRenderState* state = chain ? buffer->AllocRenderState() : nullptr;
  uint32_t* vertices = state ? buffer->AllocWords(6 * words) : nullptr;
  if (!vertices) return;
  state->words_per_vertex = static_cast<uint8_t>(words);
  state->first_attribute = kFirstAttributeWord;
  state->colour_count = kColourWordCount;
  state->mode = kRenderModeStandard;
  state->alpha = 255;
  state->reserved = 255;
  state->flags = kRenderTextureAlpha;
  state->layer_count = textured ? 1 : 0;
  state->layer_textures[0] = texture;
  state->layer_flags[0] = GetPrimitiveFlag() ? kLayerBilinear : kLayerNearest;

  // The right and lower edges are pulled in slightly, by 1 / (8 W) and 1 / (8 H) layout
  // units, so that boxes that meet do not share a pixel column or row.
  const float width = static_cast<float>(device->GetFrameWidth());
  const float height = static_cast<float>(device->GetFrameHeight());
  const float x0 = box_.x0, y0 = box_.y0;
  float x1 = box_.x1, y1 = box_.y1;
  // The view is 2 layout units wide, so at 800 pixels this takes off 1 / 6400 unit, a sixteenth of
  // a pixel. Boxes without width are left alone so they do not turn inside out.
  if (x0 != x1 && width > 0) x1 -= 1.0f / (8 * width);
  if (y0 != y1 && height > 0) y1 -= 1.0f / (8 * height);

  const CProjectionParams& projection = device->GetProjectionParams();
  // All corners get the same depth, midway between -1 and the near limit, so rhw is constant and
  // the texture is mapped without perspective.
  const float z = (device->GetNearLimit() - 1.0f) * 0.5f;
  const float rhw = std::fabs(1.0f / z);
  // A box cut short by its group shows less of the texture instead of squeezing it: with u from 0
  // to 1 and su 0.5, only the left half is drawn.
  const float right_u = right_u_ * box_.su, bottom_v = bottom_v_ * box_.sv;
  struct Corner {
    float x, y, u, v;
  };
  const Corner top_left{x0, y0, left_u_, top_v_}, top_right{x1, y0, right_u, top_v_};
  const Corner bottom_right{x1, y1, right_u, bottom_v}, bottom_left{x0, y1, left_u_, bottom_v};
  const Corner triangles[2][3] = {{top_left, top_right, bottom_right},
                                  {bottom_right, bottom_left, top_left}};
  CPrimitive* record = chain;
  for (int t = 0; t < 2; ++t, record = record->next) {
    record->state = state;
    // The second triangle starts 3 * words further on, at word 24 when textured and 18 when not.
    record->vertices = vertices + t * 3 * words;
    for (int k = 0; k < 3; ++k) {
      const Corner& c = triangles[t][k];
      uint32_t* v = record->Vertex(k);
      v[kVertexX] = FloatToWord(projection.x_offset - projection.x_scale * c.x);
      v[kVertexY] = FloatToWord(projection.y_offset + projection.y_scale * c.y);
      v[kVertexZ] = FloatToWord(z);
      v[kVertexRhw] = FloatToWord(rhw);
      // colour_ has no effect on a textured box, nor texture_colour_ on a plain one.
      v[kVertexDiffuse] = textured ? texture_colour_ : 0;
      v[kVertexSpecular] = textured ? 0 : colour_;
      if (textured) {
        v[6] = FloatToWord(c.u);
        v[7] = FloatToWord(c.v);
      }
    }
  }
  buffer->Submit(chain);
}

// Points on an edge do not count, so a border shared by two boxes hits neither, and an empty box
// is rejected before the divisions below. u and v are fractions of the box: x = 0.25 in a box from
// -1 to 1 gives 0.625. hit may be null.
bool COverlayItem::HitBox(float x, float y, COverlayHit* hit) {
  if (!(box_.x0 < x && x < box_.x1 && box_.y0 < y && y < box_.y1)) return false;
  if (!hit) return true;
  hit->item = this;
  hit->sprite = nullptr;
  hit->textured = 0;
  hit->colour = colour_;
  hit->u = (x - box_.x0) / (box_.x1 - box_.x0);
  hit->v = (y - box_.y0) / (box_.y1 - box_.y0);
  if (CTextureBitmap* texture = texture_.Get()) {
    hit->colour = texture->SampleTexel(hit->u, hit->v);
    hit->textured = 1;
  }
  return true;
}

// Tests the box alone; COverlayGroup::HitTest asks IsPickable before it calls this on a child.
bool COverlayItem::HitTest(CRenderDevice*, float x, float y, COverlayHit* hit) {
  return HitBox(x, y, hit);
}

// --- COverlayGroup -----------------------------------------------------------------------

COverlayGroup::COverlayGroup() { SetTag(kTagOverlayGroup); }

COverlayGroup::COverlayGroup(bool visible, float weight, float size, int unit, uint32_t colour)
    : COverlayItem(visible, weight, size, unit, colour) {
  SetTag(kTagOverlayGroup);
}

bool COverlayGroup::Read(CChunkStream& stream) {
  uint32_t flags = 0;
  stream.ReadInt(&flags);
  vertical_ = (flags & 1) != 0;
  // Sixteen values are read into four slots, each overwritten three times, so the last four
  // remain. Write repeats the four to fill the same space.
  for (int i = 0; i < 16; ++i) stream.ReadInt(&values_[i & 3]);
  uint32_t tag = 0;
  stream.ReadInt(&tag);
  bool ok;
  {
    auto item = CChunkStream::InitOverChunk(stream);
    ok = COverlayItem::Read(*item);
  }
  return ok && stream.status() == StreamStatus::kOk;
}

bool COverlayGroup::Write(CChunkStream& stream) {
  stream.WriteInt(uint32_t{vertical_ ? 1u : 0u});
  for (int i = 0; i < 16; ++i) stream.WriteInt(values_[i & 3]);
  stream.WriteInt(kTagOverlayItem);
  // The nested chunk's length goes first, so its body is gathered apart.
  CMemoryStream body;
  bool ok;
  {
    auto out = CChunkStream::InitOverMemory(body, /*write=*/true);
    // The nested body has to be written for the same stream version as its surroundings.
    out->set_version(stream.version());
    ok = COverlayItem::Write(*out);
  }
  stream.WriteInt(static_cast<uint32_t>(body.total_size()));
  body.FlushTo(stream);
  return ok && stream.status() == StreamStatus::kOk;
}

// Hiding a group hides its children too. A group with children does not draw its own box; one
// without acts as a plain item.
void COverlayGroup::Render(CRenderDevice* device, CCommandBuffer* buffer) {
  if (!IsVisible()) return;
  const std::vector<COverlayItem*> children = ItemChildren(*this);
  if (children.empty()) {
    RenderBox(device, buffer);
    return;
  }
  for (COverlayItem* child : children) child->Render(device, buffer);
}

void COverlayGroup::Layout(CRenderDevice* device, const OverlayBox& box) {
  COverlayItem::Layout(device, box);
  const std::vector<COverlayItem*> children = ItemChildren(*this);
  if (children.empty()) return;
  const float width = device ? static_cast<float>(device->GetFrameWidth()) : 0.0f;
  const float height = device ? static_cast<float>(device->GetFrameHeight()) : 0.0f;
  const float axis_px = vertical_ ? height : width;
  const float extent = vertical_ ? box.y1 - box.y0 : box.x1 - box.x0;
  // Two layout units span the view, so a box of extent 2 in an 800 pixel view is 800 pixels long.
  const float extent_px = extent * 0.5f * axis_px;

  // pos and end run along the group's axis from the start of the box. Across it the child gets the
  // full box and the inherited texture scale.
  const auto place = [&](COverlayItem* child, float pos, float end, float scale) {
    if (vertical_) {
      child->Layout(device, {box.x0, box.x1, box.y0 + pos, box.y0 + end, box.su, scale});
    } else {
      child->Layout(device, {box.x0 + pos, box.x0 + end, box.y0, box.y1, scale, box.sv});
    }
  };
  // A box without length, or a view without pixels, has no room to share: every child
  // gets an empty box at the start instead of a division by zero.
  if (!(extent_px > 0) || !(axis_px > 0)) {
    for (COverlayItem* child : children) place(child, 0, 0, 1);
    return;
  }

  std::vector<float> size_px(children.size());
  float sum_size = 0, sum_weight = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    const COverlayItem* child = children[i];
    switch (child->GetSizeUnit()) {
      case kOverlayViewWidths:
        // The unit names the view side to measure by, whatever the group's direction: 0.25 view
        // widths at 800 pixels is 200 pixels, also in a vertical group.
        size_px[i] = child->GetSize() * width;
        break;
      case kOverlayViewHeights:
        size_px[i] = child->GetSize() * height;
        break;
      default:
        size_px[i] = child->GetSize();
        break;
    }
    sum_size += size_px[i];
    sum_weight += child->GetWeight();
  }
  // What the fixed sizes leave over is shared by weight. With extent 2, 800 pixels and sizes
  // adding up to 200 pixels, 1.5 units are free. Without the clamp, oversized content would give
  // weighted children negative lengths.
  float free = extent - 2 * sum_size / axis_px;
  if (free < 0) free = 0;
  const float inverse_weight = sum_weight == 0 ? 0.0f : 1.0f / sum_weight;
  float pos = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    // The natural length is measured against the box's own length in pixels, the leftover
    // space against the whole view; they agree for boxes that span the view.
    const float natural = size_px[i] * 2 / extent_px;
    const float length = children[i]->GetWeight() * inverse_weight * free + natural;
    // Whole pixels; the rounding remainder goes on to the following children.
    const int32_t pixels = TruncateToInt32((length * axis_px + 1) / 2);
    float snapped = static_cast<float>(pixels) * 2 / axis_px;
    // Keeps the sum exact: two children of equal weight in 101 pixels first get 51, which lowers
    // free by 1 / 101 unit, and the second then gets 50.
    free = free + (length - snapped);
    // Children that no longer fit are cut at the end of the box, and those after them become
    // empty.
    if (pos + snapped > extent) snapped = extent - pos;
    // Only a cut child gets a scale below 1: natural length 0.5 with 0.25 left gives 0.5. A child
    // stretched by its weight keeps 1 and shows its whole texture.
    const float scale = natural > 0 && natural >= snapped ? snapped / natural : 1.0f;
    const float end = pos + snapped;
    place(children[i], pos, end, scale);
    pos = end;
  }
}

// HitBox fills hit with the group itself before the children are asked, so the contents of hit
// mean something only when true is returned. A point inside the group that no child takes is a
// miss.
bool COverlayGroup::HitTest(CRenderDevice* device, float x, float y, COverlayHit* hit) {
  if (!HitBox(x, y, hit)) return false;
  const std::vector<COverlayItem*> children = ItemChildren(*this);
  if (children.empty()) return IsVisible() && IsPickable();
  for (COverlayItem* child : children) {
    // Nested groups are entered even when not pickable, because their own children decide. The
    // first child in order that reports a hit wins.
    if (!child->IsKindOf(kTagOverlayGroup) && !child->IsPickable()) continue;
    if (child->HitTest(device, x, y, hit)) return true;
  }
  return false;
}

}  // namespace plenar
