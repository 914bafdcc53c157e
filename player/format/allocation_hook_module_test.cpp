// The allocation hook inside a library that hides it, as the control's library does: the
// standard library's code there must allocate and free through the same hook.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "player/format/decode_budget.h"

namespace plenar {
namespace {

struct HookModule {
  HookModule() : handle(dlopen(HOOK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    name_files = reinterpret_cast<uint64_t (*)(int)>(dlsym(handle, "HookModuleNameFiles"));
    churn = reinterpret_cast<uint64_t (*)(int)>(dlsym(handle, "HookModuleChurn"));
  }
  ~HookModule() {
    if (handle != nullptr) dlclose(handle);
  }
  void* handle;
  uint64_t (*name_files)(int) = nullptr;
  uint64_t (*churn)(int) = nullptr;
};

// Loads in the library that name files and write text count exactly: each ends with nothing
// charged once its blocks are freed, however many come before it, and thousands of them
// leave a later load all of its allowance to make and free again.
TEST(AllocationHookModule, LoadsInAHidingLibraryCountExactlyTimeAfterTime) {
  const HookModule module;
  ASSERT_NE(module.handle, nullptr) << dlerror();
  ASSERT_NE(module.name_files, nullptr);
  ASSERT_NE(module.churn, nullptr);
  EXPECT_EQ(module.name_files(200), 0u);
  for (int load = 0; load < 6000; ++load) ASSERT_EQ(module.name_files(1), 0u) << "load " << load;
  const uint64_t allowance = platform::base::DecodeBudget().Allowance();
  EXPECT_EQ(module.churn(4), 4 * allowance);
}

}  // namespace
}  // namespace plenar
