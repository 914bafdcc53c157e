// The process's render system: it reads the processor's MMX, SSE and SSE2 support and
// keeps which of them the renderer may use, and opens the accelerated device's runtime
// (platform/gl) when it is present (without it the software device works alone).
//
// The feature switches are what the host's settings and the tests turn on and off: a
// feature is enabled only when it was requested and the processor has it, so every code
// path can be tried on one machine by requesting less. Which processor maker it is plays
// no part.
//
// Init runs when the first player opens and Shutdown when the last one closes; engine
// threads read the switches without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/cpu.h"
#include "platform/gl/direct3d.h"
#include "player/device/render_system.h"

namespace plenar {

class CRendererWin;

// The processor's features: MMX, SSE and SSE2 usable. Construction detects them.
struct CCpuInfo {
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  CCpuInfo();
};

// Fills info from the processor; every flag false where detection does not reach.
void DetectCpuFeatures(CCpuInfo* info);

// Where the render system learns the processor's features (tests pretend to have fewer).
using CpuFeatureSource = platform::base::CpuFeatures (*)();

class CRenderSystemWin : public CRenderSystem {
 public:
  static constexpr uint32_t kDirect3DSdkVersion = platform::gl::kSdkVersion;

  // features: asked afresh on every Enable call. runtime: how the accelerated runtime
  // opens (its EGL library, whether software renderers count, test faults); an empty
  // library name opens none.
  explicit CRenderSystemWin(CpuFeatureSource features = platform::base::QueryCpuFeatures,
                            platform::gl::RuntimeOptions runtime = {});
  ~CRenderSystemWin() override;

  // Options that open no runtime, for programs that draw with the software pair only.
  static platform::gl::RuntimeOptions NoRuntime() {
    platform::gl::RuntimeOptions options;
    options.library.clear();
    return options;
  }

  // Becomes g_renderSystem, runs the base Init (every switch off) and opens the runtime
  // when it is there; one that does not open is logged with its reason. True.
  bool Init() override;
  // Closes the runtime, then the base Shutdown. True.
  bool Shutdown() override;
  // Each enables its feature when on and the processor has it.
  void EnableMmx(bool on) override;
  void EnableSse(bool on) override;
  void EnableSse2(bool on) override;
  void EnableAvx2(bool on) override;

  // The runtime's root object for the SDK version (one reference for the caller), or
  // null without the runtime or for another version.
  platform::gl::Direct3D* CreateDirect3D(uint32_t sdk_version);
  bool HasDirect3D() const { return runtime_ != nullptr; }
  // Why the runtime did not open at the last Init; empty when it did.
  const std::string& GetRuntimeFailure() const { return runtime_failure_; }
  // A renderer with the presenter and device pairs the mode flags ask for: 2 the
  // accelerated pair when its device initialises, then 1 the software pair; null when
  // the system is not initialised or no pair was added.
  CRendererWin* CreateRenderer(uint32_t mode_flags);

 private:
  CpuFeatureSource features_;
  platform::gl::RuntimeOptions runtime_options_;
  std::unique_ptr<platform::gl::Runtime> runtime_;
  std::string runtime_failure_;
};

}  // namespace plenar
