#include "player/render/rasterizer_plain.h"

#include "player/render/interface/render_system.h"

namespace plenar {

CRasterizerPlain::CRasterizerPlain() : CRasterizer(kRasterizerPlain) {
  eye_matrix_.SetIdentity();
  inverse_world_.SetIdentity();
}

CRasterizerPlain::~CRasterizerPlain() = default;

bool CRasterizerPlain::Render(CRenderDevice*, CCommandBuffer*, CCommandBuffer*,
                              const CMatrix4x4&) {
  return false;
}

bool CRasterizerPlain::RefreshGroupFlags() { return false; }

bool CRasterizerPlain::BuildGroups() { return false; }

int WantedRasterizerVariant() {
  const CRenderSystem* system = g_renderSystem.load(std::memory_order_acquire);
  if (system == nullptr) return kRasterizerPlain;
  if (system->IsSse2Enabled()) return kRasterizerSse2;
  if (system->IsSseEnabled()) return kRasterizerSse;
  return kRasterizerPlain;
}

CRasterizer* ReplaceRasterizer(CRasterizer* current) {
  if (current != nullptr && current->GetVariantId() == kRasterizerPlain) return current;
  delete current;
  return new CRasterizerPlain();
}

}  // namespace plenar
