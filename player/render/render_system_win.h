// The process's render system: it reads the processor's MMX, SSE and SSE2 support and
// keeps which of them the renderer may use, and binds the accelerated device's runtime
// by name when it is present (without it the software device works alone).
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
#include "player/device/render_system.h"

namespace platform::base {
class Library;
}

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
  // The accelerated device's runtime and the entry that makes its root object.
  static constexpr const char* kDirect3DLibrary = "d3d8.dll";
  static constexpr const char* kDirect3DCreateEntry = "Direct3DCreate8";
  static constexpr uint32_t kDirect3DSdkVersion = 120;

  // features: asked afresh on every Enable call. library: the runtime's name or path.
  explicit CRenderSystemWin(CpuFeatureSource features = platform::base::QueryCpuFeatures,
                            std::string library = kDirect3DLibrary);
  ~CRenderSystemWin() override;

  // Becomes g_renderSystem, runs the base Init (every switch off) and loads the runtime
  // when it is there. True.
  bool Init() override;
  // Unloads the runtime, then the base Shutdown. True.
  bool Shutdown() override;
  // Each enables its feature when on and the processor has it.
  void EnableMmx(bool on) override;
  void EnableSse(bool on) override;
  void EnableSse2(bool on) override;

  // The runtime's root object for the SDK version, or null without the runtime.
  void* CreateDirect3D(uint32_t sdk_version);
  bool HasDirect3D() const { return direct3d_create_ != nullptr; }
  // A renderer with the presenter and device pairs the mode flags ask for (1 the
  // software pair; 2, the hardware pair, adds nothing in this build); null when the
  // system is not initialised or no pair was added.
  CRendererWin* CreateRenderer(uint32_t mode_flags);

 private:
  using Direct3DCreate = void*(uint32_t sdk_version);

  CpuFeatureSource features_;
  std::string library_name_;
  std::unique_ptr<platform::base::Library> library_;
  Direct3DCreate* direct3d_create_ = nullptr;
};

}  // namespace plenar
