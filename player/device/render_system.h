// The process-wide render system as every layer sees it: the processor features the
// renderer may use, the arcsine table of the lighting code, and the hooks through which a
// scene node may get a render-side companion. The platform implementation (feature
// detection, the accelerated device's runtime, renderers) derives from it in
// player/render; scene types include only this header.
//
// g_renderSystem is null until the platform render system's Init; nodes ask for a companion only
// when it is set. Nothing installs a hook by default, so nodes get none.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace plenar {

class CNode;
class CRenderSystem;

// What a node hook makes for a node: told the node once at the end of the node's
// construction, released once by the node's destructor.
class CNodeCompanion {
 public:
  virtual ~CNodeCompanion() = default;
  virtual void Attach(CNode* node) = 0;
  virtual void Release() = 0;
};

// A hook: called with the render system, returns a companion or null.
using NodeHook = CNodeCompanion* (*)(CRenderSystem* system);

// Entries of ArcSineTable.
inline constexpr int kArcSineEntries = 16384;

// Entry i = 65535 - trunc(acos(i * 6.1038882e-05) * 41720.875), the product rounded to
// single precision: about 65535 * (2 / pi) * asin(i / 16383), entry 0 is 1. The geometry
// stage indexes it with a cosine scaled to 0-16383. Built on first use.
const std::array<uint16_t, kArcSineEntries>& ArcSineTable();

class CRenderSystem {
 public:
  CRenderSystem() = default;
  // Clears g_renderSystem when it points here.
  virtual ~CRenderSystem();
  CRenderSystem(const CRenderSystem&) = delete;
  CRenderSystem& operator=(const CRenderSystem&) = delete;

  // Every enabled and requested flag off, the arcsine table built, initialised; true.
  virtual bool Init();
  // Not initialised any more; true.
  virtual bool Shutdown();
  // The base can enable nothing: each sets its flag false.
  virtual void EnableMmx(bool on);
  virtual void EnableFeature4(bool on);
  virtual void EnableSse(bool on);
  virtual void EnableSse2(bool on);
  virtual void EnableAvx2(bool on);
  // The hook's result, or null without a hook.
  virtual CNodeCompanion* CallNodeHook();
  virtual void SetNodeHook(NodeHook hook);
  virtual CNodeCompanion* CallSecondHook();
  virtual void SetSecondHook(NodeHook hook);

  // Record the host's request, then enable accordingly.
  void RequestMmx(bool on);
  void RequestSse(bool on);
  void RequestSse2(bool on);
  void RequestAvx2(bool on);

  // Read by engine threads without a lock; they change only through the requests.
  bool IsMmxEnabled() const { return mmx_enabled_.load(std::memory_order_relaxed); }
  bool IsSseEnabled() const { return sse_enabled_.load(std::memory_order_relaxed); }
  bool IsSse2Enabled() const { return sse2_enabled_.load(std::memory_order_relaxed); }
  bool IsAvx2Enabled() const { return avx2_enabled_.load(std::memory_order_relaxed); }
  bool IsFeature4Enabled() const { return feature4_enabled_.load(std::memory_order_relaxed); }
  bool IsMmxRequested() const { return mmx_requested_.load(std::memory_order_relaxed); }
  bool IsSseRequested() const { return sse_requested_.load(std::memory_order_relaxed); }
  bool IsSse2Requested() const { return sse2_requested_.load(std::memory_order_relaxed); }
  bool IsAvx2Requested() const { return avx2_requested_.load(std::memory_order_relaxed); }
  bool IsInitialised() const { return initialised_.load(std::memory_order_acquire); }

 protected:
  void SetMmxEnabled(bool on) { mmx_enabled_.store(on, std::memory_order_relaxed); }
  void SetSseEnabled(bool on) { sse_enabled_.store(on, std::memory_order_relaxed); }
  void SetSse2Enabled(bool on) { sse2_enabled_.store(on, std::memory_order_relaxed); }
  void SetAvx2Enabled(bool on) { avx2_enabled_.store(on, std::memory_order_relaxed); }
  void SetFeature4Enabled(bool on) { feature4_enabled_.store(on, std::memory_order_relaxed); }

 private:
  std::atomic<NodeHook> node_hook_{nullptr};
  std::atomic<NodeHook> second_hook_{nullptr};
  std::atomic<bool> initialised_{false};
  std::atomic<bool> sse2_enabled_{false};
  std::atomic<bool> sse_enabled_{false};
  std::atomic<bool> mmx_enabled_{false};
  std::atomic<bool> feature4_enabled_{false};
  std::atomic<bool> sse2_requested_{false};
  std::atomic<bool> sse_requested_{false};
  std::atomic<bool> mmx_requested_{false};
  std::atomic<bool> feature4_requested_{false};
  std::atomic<bool> avx2_enabled_{false};
  std::atomic<bool> avx2_requested_{false};
};

// The render system that rendering code and scene nodes reach; null until the platform
// render system's Init sets it.
extern std::atomic<CRenderSystem*> g_renderSystem;

}  // namespace plenar
