#include "player/render/render_system_win.h"

#include <new>

#include "platform/base/library.h"
#include "player/render/render_device_soft.h"
#include "player/render/renderer.h"
#include "player/render/window_presenter_gdi.h"

namespace plenar {

CCpuInfo::CCpuInfo() { DetectCpuFeatures(this); }

void DetectCpuFeatures(CCpuInfo* info) {
  const platform::base::CpuFeatures features = platform::base::QueryCpuFeatures();
  info->mmx = features.mmx;
  info->sse = features.sse;
  info->sse2 = features.sse2;
}

CRenderSystemWin::CRenderSystemWin(CpuFeatureSource features, std::string library)
    : features_(features ? features : platform::base::QueryCpuFeatures),
      library_name_(std::move(library)) {}

CRenderSystemWin::~CRenderSystemWin() = default;

bool CRenderSystemWin::Init() {
  g_renderSystem.store(this, std::memory_order_release);
  CRenderSystem::Init();
  direct3d_create_ = nullptr;
  library_ = platform::base::Library::Open(library_name_);
  if (library_) direct3d_create_ = library_->GetFunction<Direct3DCreate>(kDirect3DCreateEntry);
  return true;
}

bool CRenderSystemWin::Shutdown() {
  direct3d_create_ = nullptr;
  library_.reset();
  return CRenderSystem::Shutdown();
}

void CRenderSystemWin::EnableMmx(bool on) { SetMmxEnabled(on && features_().mmx); }
void CRenderSystemWin::EnableSse(bool on) { SetSseEnabled(on && features_().sse); }
void CRenderSystemWin::EnableSse2(bool on) { SetSse2Enabled(on && features_().sse2); }

void* CRenderSystemWin::CreateDirect3D(uint32_t sdk_version) {
  return direct3d_create_ ? direct3d_create_(sdk_version) : nullptr;
}

CRendererWin* CRenderSystemWin::CreateRenderer(uint32_t mode_flags) {
  if (!IsInitialised()) return nullptr;
  auto* renderer = new (std::nothrow) CRendererWin;
  if (!renderer) return nullptr;
  renderer->SetModeFlags(mode_flags);
  if (mode_flags & 1) {
    auto* presenter = new (std::nothrow) CWindowPresenterGdi;
    auto* device = new (std::nothrow) CRenderDeviceSoft;
    if (presenter && device) {
      device->Init();
      presenter->SetDevice(device);
      renderer->AddPresenter(presenter);
    } else {
      delete presenter;
      delete device;
    }
  }
  if (renderer->GetPresenterCount() == 0) {
    delete renderer;
    return nullptr;
  }
  return renderer;
}

}  // namespace plenar
