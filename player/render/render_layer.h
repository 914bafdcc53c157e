// Render layers: the strata of what a view shows, either the 3D scene itself (kind 0) or
// a stratum of 2D overlays drawn over it. The content root draws its visible layers in
// ascending order and sends picks through the pickable ones from the highest order down;
// layers of equal order keep their child order.
//
// Chunk "RLYR" (integers little-endian):
//
//   order i32, name (string), kind i32, flags u32 (bit 0 visible, bit 1 pickable; other
//   bits are ignored when read and written as 0)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/format/chunk_object.h"

namespace plenar {

class CRenderDevice;
struct COverlayHit;

inline constexpr uint32_t kTagRenderLayer = MakeTag("RLYR");
inline constexpr int32_t kRenderLayerPriority = 229;
inline constexpr int32_t kDefaultLayerOrder = 8234;
// Layer kinds: the 3D scene, or overlays.
inline constexpr int32_t kLayerScene = 0;
inline constexpr int32_t kLayerOverlay = 1;

class CRenderLayer : public CChunkObject {
 public:
  // Order 8234, visible, not pickable, kind 1, no name; priority 229, chunk flag 1.
  CRenderLayer();
  // A layer with a copy of the name (null: none), the drawing order, visibility and
  // chunk flag; not pickable, kind 1, priority 229.
  CRenderLayer(const char* name, int32_t order, bool visible, uint8_t chunk_flag);

  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream& stream) override;

  // Draws the overlay children: for each "STRI" child in order a new command buffer of
  // the device, the child's layout over the whole view (-1 to 1 on both axes) and its
  // drawing; then the device's pending batches.
  void Render(CRenderDevice* device);
  // False when the layer is not pickable; otherwise its "STRI" children in order until
  // one is hit. x and y are layout coordinates (the content root negates the point's y).
  bool HitTest(CRenderDevice* device, float x, float y, COverlayHit* hit);

  void SetVisible(bool visible) { visible_ = visible; }
  bool IsVisible() const { return visible_; }
  void SetPickable(bool pickable) { pickable_ = pickable; }
  bool IsPickable() const { return pickable_; }
  // Replaces the name with a copy; null changes nothing.
  void SetName(const char* name);
  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  void SetOrder(int32_t order) { order_ = order; }
  int32_t GetOrder() const { return order_; }
  void SetKind(int32_t kind) { kind_ = kind; }
  int32_t GetKind() const { return kind_; }

 private:
  int32_t order_ = kDefaultLayerOrder;
  bool visible_ = true;
  bool pickable_ = false;
  int32_t kind_ = kLayerOverlay;
  std::optional<std::string> name_;
};

// The render layers among parent's children in ascending order; equal orders keep their
// child order.
std::vector<CRenderLayer*> OrderedRenderLayers(const CChunkObject& parent);

}  // namespace plenar
