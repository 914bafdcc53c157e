/*
 * Loads, saves, draws and picks one layer of overlays, and collects a parent's layers in drawing
 * order. Read and Write pass the same four values through the stream in the same sequence, so a
 * change to one needs its match in the other. Render and HitTest walk the same children and pass
 * over those still being read. Render does not look at visible_, so leaving out a hidden layer is
 * up to the caller.
 */
#include "player/render/render_layer.h"

#include <algorithm>

#include "player/format/chunk_stream.h"
#include "player/device/render_device.h"
#include "player/render/overlay_item.h"

namespace plenar {

CRenderLayer::CRenderLayer() {
  SetTag(kTagRenderLayer);
  SetPriority(kRenderLayerPriority);
  SetFlag(1);
}

CRenderLayer::CRenderLayer(const char* name, int32_t order, bool visible, uint8_t chunk_flag)
    : CRenderLayer() {
  SetName(name);
  order_ = order;
  visible_ = visible;
  SetFlag(chunk_flag);
}

void CRenderLayer::SetName(const char* name) {
  if (name) name_ = name;
}

bool CRenderLayer::Read(CChunkStream& stream) {
  stream.ReadInt(&order_);
  std::string name;
  // A result of 0 or less leaves name_ as it was, so a new layer read without a name still returns
  // null from GetName.
  if (stream.ReadString(&name) > 0) name_ = std::move(name);
  stream.ReadInt(&kind_);
  uint32_t flags = 0;
  stream.ReadInt(&flags);
  visible_ = (flags & 1) != 0;
  pickable_ = (flags & 2) != 0;
  // The status is checked once, after every field has been assigned, so a false return can leave
  // the layer partly overwritten.
  return stream.status() == StreamStatus::kOk;
}

bool CRenderLayer::Write(CChunkStream& stream) {
  stream.WriteInt(order_);
  stream.WriteString(GetName());
  stream.WriteInt(kind_);
  // A visible and pickable layer writes 3, a hidden pickable one 2.
  stream.WriteInt(uint32_t{(visible_ ? 1u : 0u) | (pickable_ ? 2u : 0u)});
  return stream.status() == StreamStatus::kOk;
}

void CRenderLayer::Render(CRenderDevice* device) {
  if (!device) return;
  for (CChunkObject* child = FirstChildOfKind(kTagOverlayItem); child;
       child = child->NextSiblingOfKind(kTagOverlayItem)) {
    auto* item = dynamic_cast<COverlayItem*>(child);
    if (!item || item->IsReading()) continue;
    CCommandBuffer* buffer = device->NewCommandBuffer(kSortNone);
    // The layout runs even when no command buffer was obtained; only the drawing depends on the
    // buffer.
    item->Layout(device, OverlayBox{-1, 1, -1, 1, 1, 1});
    if (buffer) item->Render(device, buffer);
  }
  device->DrawPendingLists();
}

bool CRenderLayer::HitTest(CRenderDevice* device, float x, float y, COverlayHit* hit) {
  if (!pickable_) return false;
  for (CChunkObject* child = FirstChildOfKind(kTagOverlayItem); child;
       child = child->NextSiblingOfKind(kTagOverlayItem)) {
    auto* item = dynamic_cast<COverlayItem*>(child);
    if (item && !item->IsReading() && item->HitTest(device, x, y, hit)) return true;
  }
  return false;
}

std::vector<CRenderLayer*> OrderedRenderLayers(const CChunkObject& parent) {
  std::vector<CRenderLayer*> layers;
  for (CChunkObject* child = parent.FirstChildOfKind(kTagRenderLayer); child;
       child = child->NextSiblingOfKind(kTagRenderLayer)) {
    if (auto* layer = dynamic_cast<CRenderLayer*>(child)) layers.push_back(layer);
  }
  // The sort must be stable to keep child order among equals: orders 5, 3, 5 become 3, then the
  // first 5, then the last.
  std::stable_sort(layers.begin(), layers.end(), [](const CRenderLayer* a, const CRenderLayer* b) {
    return a->GetOrder() < b->GetOrder();
  });
  return layers;
}

}  // namespace plenar
