/*
 * Decides which processor features may be used, opens the accelerated runtime and builds renderers
 * from presenter and device pairs. Init has to come first, because CreateRenderer returns null
 * before it and the accelerated pair needs the runtime it opens. A runtime that fails to open is
 * not an error here: the reason is kept and logged, and the software pair can still be created.
 */
#include "player/render/render_system_win.h"

#include <new>

#include "platform/base/log.h"
#include "player/render/render_device_d3d8.h"
#include "player/render/render_device_soft.h"
#include "player/render/renderer.h"
#include "player/render/window_presenter_d3d8.h"
#include "player/render/window_presenter_gdi.h"

namespace plenar {

CCpuInfo::CCpuInfo() { DetectCpuFeatures(this); }

void DetectCpuFeatures(CCpuInfo* info) {
  const platform::base::CpuFeatures features = platform::base::QueryCpuFeatures();
  info->mmx = features.mmx;
  info->sse = features.sse;
  info->sse2 = features.sse2;
}

// A null feature source is replaced by the real query, so the Enable methods can call features_
// without a check.
CRenderSystemWin::CRenderSystemWin(CpuFeatureSource features,
                                   platform::gl::RuntimeOptions runtime)
    : features_(features ? features : platform::base::QueryCpuFeatures),
      runtime_options_(std::move(runtime)) {}

CRenderSystemWin::~CRenderSystemWin() = default;

bool CRenderSystemWin::Init() {
  g_renderSystem.store(this, std::memory_order_release);
  CRenderSystem::Init();
  // Init can run again on the same object, so the former runtime is closed and its failure text
  // cleared before a new attempt.
  runtime_.reset();
  runtime_failure_.clear();
  // An empty library name asks for no runtime at all (programs that draw in software only).
  if (runtime_options_.library.empty()) return true;
  runtime_ = platform::gl::Runtime::Open(runtime_options_, &runtime_failure_);
  if (!runtime_) {
    // A failure without a text gets a general one, so that an empty reason never stands for a
    // runtime that was tried and did not open.
    if (runtime_failure_.empty()) runtime_failure_ = "the runtime did not open";
    platform::base::Log(platform::base::LogLevel::kInfo,
                        "accelerated device unavailable: " + runtime_failure_);
  }
  return true;
}

bool CRenderSystemWin::Shutdown() {
  runtime_.reset();
  return CRenderSystem::Shutdown();
}

// The processor is asked only when on is true; switching a feature off needs no query.
void CRenderSystemWin::EnableMmx(bool on) { SetMmxEnabled(on && features_().mmx); }
void CRenderSystemWin::EnableSse(bool on) { SetSseEnabled(on && features_().sse); }
void CRenderSystemWin::EnableSse2(bool on) { SetSse2Enabled(on && features_().sse2); }
void CRenderSystemWin::EnableAvx2(bool on) { SetAvx2Enabled(on && features_().avx2); }

platform::gl::Direct3D* CRenderSystemWin::CreateDirect3D(uint32_t sdk_version) {
  return runtime_ ? runtime_->CreateDirect3D(sdk_version) : nullptr;
}

CRendererWin* CRenderSystemWin::CreateRenderer(uint32_t mode_flags) {
  if (!IsInitialised()) return nullptr;
  auto* renderer = new (std::nothrow) CRendererWin;
  if (!renderer) return nullptr;
  renderer->SetModeFlags(mode_flags);
  // The accelerated pair is added before the software one because the order counts: the first
  // presenter added becomes active, and Attach tries them in that order. Mode flags 3 with a
  // working runtime give both pairs, and 2 without a runtime gives none, hence null.
  if ((mode_flags & 2) && runtime_) {
    auto* presenter = new (std::nothrow) CWindowPresenterD3D8;
    auto* device = new (std::nothrow) CRenderDeviceD3D8(
        [this] { return CreateDirect3D(kDirect3DSdkVersion); });
    if (presenter && device && device->Init()) {
      presenter->SetDevice(device);
      renderer->AddPresenter(presenter);
    } else {
      // Either pointer may be null here, which delete accepts, so one path covers a failed
      // allocation and a failed device Init.
      delete presenter;
      delete device;
    }
  }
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
