// Threads of one process share a registry object, and two objects share one file.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/settings/registry.h"
#include "platform/settings/settings_test_support.h"

namespace platform::settings {
namespace {

constexpr Root kCU = Root::kCurrentUser;

// Each thread writes its own values and reads the others' key as it goes; at the end every
// value of every thread is there, read through either object.
void WriteFromThreads(Registry& shared, Registry& other) {
  constexpr int kThreads = 4;
  constexpr int kValues = 25;
  for (int t = 0; t < kThreads; ++t) ASSERT_EQ(shared.CreateKey(kCU, "T" + std::to_string(t)), kErrorSuccess);
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Registry& registry = t % 2 ? other : shared;
      const std::string key = "T" + std::to_string(t);
      const std::string neighbour = "T" + std::to_string((t + 1) % kThreads);
      for (int i = 0; i < kValues; ++i) {
        failures[t] += registry.SetDword(kCU, key, "v" + std::to_string(i), i) != kErrorSuccess;
        KeyInfo info;
        failures[t] += registry.QueryInfoKey(kCU, neighbour, &info) != kErrorSuccess;
        RegistryValue value;
        failures[t] += registry.GetValue(kCU, key, "V" + std::to_string(i), &value) != kErrorSuccess;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << t;
    for (Registry* registry : {&shared, &other}) {
      KeyInfo info;
      ASSERT_EQ(registry->QueryInfoKey(kCU, "T" + std::to_string(t), &info), kErrorSuccess);
      EXPECT_EQ(info.value_count, uint32_t{kValues}) << t;
    }
  }
}

TEST(SettingsThreadsTest, ThreadsShareAFileRegistry) {
  ScratchDirectory scratch;
  FileRegistry shared(scratch.File("registry"));
  FileRegistry other(scratch.File("registry"));
  WriteFromThreads(shared, other);
}

TEST(SettingsThreadsTest, ThreadsShareAMemoryRegistry) {
  MemoryRegistry shared;
  WriteFromThreads(shared, shared);
}

}  // namespace
}  // namespace platform::settings
