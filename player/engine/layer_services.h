// What the content root needs of render layers ("RLYR") and overlay items and groups
// ("STRI", "STRG"), which rendering builds. The content root draws and picks through
// layers and builds its progress bar from overlays, but holds them only as chunk
// objects; these services make, read, draw and hit-test them. The engine installs the
// rendering implementation at start-up (SetLayerServices); a content root made without
// services has no layers of its own and draws nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "player/format/chunk_object.h"
#include "player/render/render_layer.h"

namespace plenar {

class CRenderDevice;

// A layer's drawing order (drawn ascending, picked descending), kind (0: the layer that
// shows the 3D scene; otherwise an overlay layer) and flags.
struct LayerState {
  int32_t order = 0;
  int32_t kind = 0;
  bool visible = false;
  bool pickable = false;
};

// The constructor arguments of an overlay item or group: visible, weight (the share of
// the space left in its group), size and its unit (0 pixels, 1 fraction of the view's
// width, 2 of its height), colour; items also a texture colour and texture name. The
// last two fields are set after construction: flag bit 5, and the texture's bottom v.
struct OverlaySpec {
  bool visible = true;
  float weight = 1.0f;
  float size = 0.2f;
  int32_t unit = 1;
  uint32_t colour = 0xFFFFFFFFu;
  uint32_t texture_colour = 0xFFFFFFFFu;
  const char* texture_name = nullptr;
  bool option_bit5 = false;
  float texture_bottom = 1.0f;
};

class CLayerServices {
 public:
  virtual ~CLayerServices() = default;

  // A render layer (name, order, visible, chunk flag), then of the kind and pickable;
  // null when memory runs out.
  virtual std::unique_ptr<CChunkObject> MakeLayer(const char* name, int32_t order, bool visible,
                                                  uint8_t chunk_flag, int32_t kind,
                                                  bool pickable) = 0;
  // The state of a render layer; false for an object that is no render layer of
  // rendering (a layer class still kept as a placeholder).
  virtual bool GetLayerState(const CChunkObject& layer, LayerState* state) const = 0;
  virtual void SetLayerVisible(CChunkObject& layer, bool visible) = 0;
  // Draws an overlay layer's items into the device.
  virtual void RenderLayer(CChunkObject& layer, CRenderDevice& device) = 0;
  // Hit-tests an overlay layer at (x, y) in layout coordinates (y up). On a hit the
  // listener gets message 1010 with a = 1 and b = the hit record, from sender; returns
  // its answer (non-zero: accepted). 0 without a hit or a listener.
  virtual int PickLayer(CChunkObject& layer, CRenderDevice& device, float x, float y,
                        CChunkObject* listener, CChunkObject* sender) = 0;

  // An overlay item or group; a group lays its children out in a column when vertical,
  // else in a row. Null when memory runs out.
  virtual std::unique_ptr<CChunkObject> MakeOverlayItem(const OverlaySpec& params) = 0;
  virtual std::unique_ptr<CChunkObject> MakeOverlayGroup(const OverlaySpec& params,
                                                         bool vertical) = 0;
  // The item's weight; its colour and texture colour.
  virtual void SetOverlayWeight(CChunkObject& item, float weight) = 0;
  virtual void SetOverlayColours(CChunkObject& item, uint32_t colour, uint32_t texture_colour) = 0;
};

// The services new content roots use; null until the engine installs them. Not owned.
CLayerServices* GetLayerServices();
void SetLayerServices(CLayerServices* services);

}  // namespace plenar
