/*
 * Carries out layer and overlay operations on rendering's concrete classes for callers that hold
 * plain CChunkObjects. The Make methods build the concrete object and hand it back as its base.
 * The other operations recover the class by a checked cast, so an object of another class is left
 * alone or answered with false or 0. InstallRenderLayerServices registers the shared instance,
 * which has to happen before a content root makes its layers.
 */
#include "player/engine/render_layer_services.h"

#include <new>

#include "player/render/overlay_item.h"
#include "player/render/render_layer.h"

namespace plenar {
namespace {

// Layers and overlays come from files too: an object of the tag that is not rendering's
// class (a placeholder) is passed over.
CRenderLayer* AsLayer(CChunkObject& object) { return dynamic_cast<CRenderLayer*>(&object); }
COverlayItem* AsOverlay(CChunkObject& object) { return dynamic_cast<COverlayItem*>(&object); }

// Sets the two spec fields that neither overlay constructor below takes, so items and groups get
// them alike.
void ApplyLateFields(COverlayItem& item, const OverlaySpec& params) {
  item.SetOptionBit5(params.option_bit5);
  item.SetTextureBottom(params.texture_bottom);
}

}  // namespace

std::unique_ptr<CChunkObject> CRenderLayerServices::MakeLayer(const char* name, int32_t order,
                                                              bool visible, uint8_t chunk_flag,
                                                              int32_t kind, bool pickable) {
  std::unique_ptr<CRenderLayer> layer(new (std::nothrow)
                                          CRenderLayer(name, order, visible, chunk_flag));
  // The nothrow allocation gives null when memory runs out, which the caller receives as an empty
  // pointer.
  if (!layer) return nullptr;
  layer->SetKind(kind);
  layer->SetPickable(pickable);
  return layer;
}

// The state is written after the cast has succeeded; on false it keeps what the caller had in it.
bool CRenderLayerServices::GetLayerState(const CChunkObject& layer, LayerState* state) const {
  const auto* render_layer = dynamic_cast<const CRenderLayer*>(&layer);
  if (!render_layer) return false;
  state->order = render_layer->GetOrder();
  state->kind = render_layer->GetKind();
  state->visible = render_layer->IsVisible();
  state->pickable = render_layer->IsPickable();
  return true;
}

void CRenderLayerServices::SetLayerVisible(CChunkObject& layer, bool visible) {
  if (CRenderLayer* render_layer = AsLayer(layer)) render_layer->SetVisible(visible);
}

void CRenderLayerServices::RenderLayer(CChunkObject& layer, CRenderDevice& device) {
  if (CRenderLayer* render_layer = AsLayer(layer)) render_layer->Render(&device);
}

// Returns the listener's own answer, so a hit that it refuses with 0 looks the same to the caller
// as a miss.
int CRenderLayerServices::PickLayer(CChunkObject& layer, CRenderDevice& device, float x, float y,
                                    CChunkObject* listener, CChunkObject* sender) {
  CRenderLayer* render_layer = AsLayer(layer);
  if (!render_layer || !listener) return 0;
  COverlayHit hit;
  if (!render_layer->HitTest(&device, x, y, &hit)) return 0;
  // The hit is a local passed by address: a listener that wants it after this call must copy it.
  // The 1 tells the listener that the next argument points to a COverlayHit.
  return listener->HandleMessage(kMsgPickResult, 1, reinterpret_cast<MessageArg>(&hit), sender);
}

std::unique_ptr<CChunkObject> CRenderLayerServices::MakeOverlayItem(const OverlaySpec& params) {
  std::unique_ptr<COverlayItem> item(
      new (std::nothrow) COverlayItem(params.visible, params.weight, params.size, params.unit,
                                      params.colour, params.texture_colour, params.texture_name));
  if (!item) return nullptr;
  ApplyLateFields(*item, params);
  return item;
}

std::unique_ptr<CChunkObject> CRenderLayerServices::MakeOverlayGroup(const OverlaySpec& params,
                                                                     bool vertical) {
  std::unique_ptr<COverlayGroup> group(new (std::nothrow) COverlayGroup(
      params.visible, params.weight, params.size, params.unit, params.colour));
  if (!group) return nullptr;
  ApplyLateFields(*group, params);
  group->SetVertical(vertical);
  return group;
}

void CRenderLayerServices::SetOverlayWeight(CChunkObject& item, float weight) {
  if (COverlayItem* overlay = AsOverlay(item)) overlay->SetWeight(weight);
}

void CRenderLayerServices::SetOverlayColours(CChunkObject& item, uint32_t colour,
                                             uint32_t texture_colour) {
  if (COverlayItem* overlay = AsOverlay(item)) {
    overlay->SetColour(colour);
    overlay->SetTextureColour(texture_colour);
  }
}

CLayerServices* InstallRenderLayerServices() {
  // Built at the first call and kept for the rest of the process, so the registered pointer does
  // not dangle when this function returns.
  static CRenderLayerServices services;
  SetLayerServices(&services);
  return &services;
}

}  // namespace plenar
