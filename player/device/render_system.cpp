/*
 * Holds the base render system, which keeps processor feature flags and two hooks in atomics so
 * that threads can read them without a lock. A request records what the host wants and then calls
 * the matching virtual Enable method, where a derived class decides what is really switched on.
 * Init clears all flags, so requests have to come after it.
 */
#include "player/device/render_system.h"

#include <cmath>

namespace plenar {

std::atomic<CRenderSystem*> g_renderSystem{nullptr};

const std::array<uint16_t, kArcSineEntries>& ArcSineTable() {
  // The language runs a local static's initialiser once, even when several threads make the first
  // call together.
  static const std::array<uint16_t, kArcSineEntries> table = [] {
    std::array<uint16_t, kArcSineEntries> entries{};
    for (int i = 0; i < kArcSineEntries; ++i) {
      const float x = static_cast<float>(i) * 6.1038882e-05f;
      const float f = static_cast<float>(std::acos(static_cast<double>(x)) * 41720.875);
      // For i = 0 the product is about 65534.997, which truncates to 65534 and gives entry 1.
      entries[i] = static_cast<uint16_t>(65535 - static_cast<int32_t>(f));
    }
    return entries;
  }();
  return table;
}

CRenderSystem::~CRenderSystem() {
  // The exchange needs a variable it can overwrite with the pointer it found, so this is copied.
  // If another system is installed, the global stays as it is.
  CRenderSystem* self = this;
  g_renderSystem.compare_exchange_strong(self, nullptr);
}

bool CRenderSystem::Init() {
  for (auto* flag : {&sse2_enabled_, &sse_enabled_, &mmx_enabled_, &feature4_enabled_,
                     &sse2_requested_, &sse_requested_, &mmx_requested_, &feature4_requested_,
                     &avx2_enabled_, &avx2_requested_}) {
    flag->store(false, std::memory_order_relaxed);
  }
  // Building the table here spares the first lookup the cost.
  ArcSineTable();
  // Stored last with release order: a thread that sees true through IsInitialised also sees the
  // cleared flags and the finished table.
  initialised_.store(true, std::memory_order_release);
  return true;
}

// Flags, hooks and g_renderSystem keep their values.
bool CRenderSystem::Shutdown() {
  initialised_.store(false, std::memory_order_release);
  return true;
}

void CRenderSystem::EnableMmx(bool) { SetMmxEnabled(false); }
void CRenderSystem::EnableFeature4(bool) { SetFeature4Enabled(false); }
void CRenderSystem::EnableSse(bool) { SetSseEnabled(false); }
void CRenderSystem::EnableSse2(bool) { SetSse2Enabled(false); }
void CRenderSystem::EnableAvx2(bool) { SetAvx2Enabled(false); }

CNodeCompanion* CRenderSystem::CallNodeHook() {
  // The hook is loaded once, so a change by another thread cannot come between the null test and
  // the call.
  const NodeHook hook = node_hook_.load(std::memory_order_acquire);
  return hook ? hook(this) : nullptr;
}

void CRenderSystem::SetNodeHook(NodeHook hook) {
  node_hook_.store(hook, std::memory_order_release);
}

CNodeCompanion* CRenderSystem::CallSecondHook() {
  const NodeHook hook = second_hook_.load(std::memory_order_acquire);
  return hook ? hook(this) : nullptr;
}

void CRenderSystem::SetSecondHook(NodeHook hook) {
  second_hook_.store(hook, std::memory_order_release);
}

// The wish is stored before the virtual call, so an override can already read it. With this base,
// a request of true leaves requested true and enabled false.
void CRenderSystem::RequestMmx(bool on) {
  mmx_requested_.store(on, std::memory_order_relaxed);
  EnableMmx(on);
}

void CRenderSystem::RequestSse(bool on) {
  sse_requested_.store(on, std::memory_order_relaxed);
  EnableSse(on);
}

void CRenderSystem::RequestSse2(bool on) {
  sse2_requested_.store(on, std::memory_order_relaxed);
  EnableSse2(on);
}

void CRenderSystem::RequestAvx2(bool on) {
  avx2_requested_.store(on, std::memory_order_relaxed);
  EnableAvx2(on);
}

}  // namespace plenar
