/*
 * Holds one process-wide services pointer; the release store and acquire load let a reading thread
 * see the object fully set up.
 */
#include "player/engine/layer_services.h"

#include <atomic>

namespace plenar {
namespace {

std::atomic<CLayerServices*> g_layer_services{nullptr};

}  // namespace

CLayerServices* GetLayerServices() { return g_layer_services.load(std::memory_order_acquire); }

void SetLayerServices(CLayerServices* services) {
  g_layer_services.store(services, std::memory_order_release);
}

}  // namespace plenar
