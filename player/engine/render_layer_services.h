// The layer services on rendering's own classes: CRenderLayer for layers, COverlayItem and
// COverlayGroup for the progress bar's overlays. The engine installs them once at start-up,
// before it makes a content root.
#pragma once

#include "player/engine/layer_services.h"

namespace plenar {

class CRenderLayerServices : public CLayerServices {
 public:
  std::unique_ptr<CChunkObject> MakeLayer(const char* name, int32_t order, bool visible,
                                          uint8_t chunk_flag, int32_t kind, bool pickable) override;
  bool GetLayerState(const CChunkObject& layer, LayerState* state) const override;
  void SetLayerVisible(CChunkObject& layer, bool visible) override;
  void RenderLayer(CChunkObject& layer, CRenderDevice& device) override;
  int PickLayer(CChunkObject& layer, CRenderDevice& device, float x, float y,
                CChunkObject* listener, CChunkObject* sender) override;
  std::unique_ptr<CChunkObject> MakeOverlayItem(const OverlaySpec& params) override;
  std::unique_ptr<CChunkObject> MakeOverlayGroup(const OverlaySpec& params, bool vertical) override;
  void SetOverlayWeight(CChunkObject& item, float weight) override;
  void SetOverlayColours(CChunkObject& item, uint32_t colour, uint32_t texture_colour) override;
};

// Makes rendering's services the ones new content roots use (one instance for the
// process; calling again changes nothing) and returns them.
CLayerServices* InstallRenderLayerServices();

}  // namespace plenar
