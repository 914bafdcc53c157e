/*
 * Ties the render layer's chunk tags to factories made from MakeChunkObject, so that the registry
 * can build these objects from their tags. All registrations are attempted, and the result says
 * whether every one succeeded.
 */
#include "player/render/render_classes.h"

#include "player/format/class_registry.h"
#include "player/render/image24.h"
#include "player/render/image32.h"
#include "player/render/image8.h"
#include "player/render/image_grey8.h"
#include "player/render/image_wavelet.h"
#include "player/render/overlay_item.h"
#include "player/render/picture_object.h"
#include "player/render/render_layer.h"

namespace plenar {

bool RegisterRenderClasses(CClassRegistry& registry) {
  bool ok = registry.Register(kTagImage8, MakeChunkObject<CImage8>);
  // The call stands left of && so that it runs even when ok is already false.
  ok = registry.Register(kTagImageGrey8, MakeChunkObject<CImageGrey8>) && ok;
  ok = registry.Register(kTagImage24, MakeChunkObject<CImage24>) && ok;
  ok = registry.Register(kTagImage32, MakeChunkObject<CImage32>) && ok;
  ok = registry.Register(kTagImageWavelet, MakeChunkObject<CImageWavelet>) && ok;
  ok = registry.Register(kTagRenderLayer, MakeChunkObject<CRenderLayer>) && ok;
  ok = registry.Register(kTagOverlayItem, MakeChunkObject<COverlayItem>) && ok;
  ok = registry.Register(kTagOverlayGroup, MakeChunkObject<COverlayGroup>) && ok;
  ok = RegisterPictureClass(registry) && ok;
  return ok;
}

}  // namespace plenar
