/*
 * Holds one atomic counter, so objects made and released on different threads keep it exact.
 */
#include "platform/com/unknown.h"

namespace platform::com {
namespace {
std::atomic<int64_t> g_module_objects{0};
}  // namespace

void ModuleAddRef() { ++g_module_objects; }
void ModuleRelease() { --g_module_objects; }
int64_t ModuleObjectCount() { return g_module_objects.load(); }

}  // namespace platform::com
