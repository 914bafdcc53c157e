// Shared by the Java side's tests: environment overrides, a player that records its posts,
// and a fixture with the render system and a registry of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/os_platform.h"
#include "platform/settings/registry.h"
#include "player/host/frame_timer.h"
#include "player/host/java_viewer.h"
#include "player/host/java_vm.h"
#include "player/render/render_system_win.h"

namespace plenar::testing {

// Sets or clears an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A player that keeps its posts instead of sending them to a window.
class RecordingViewer : public CJavaViewer {
 public:
  using CJavaViewer::CJavaViewer;
  struct Post {
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
    bool operator==(const Post&) const = default;
  };
  bool PostHostMessage(uint32_t message, uint64_t wparam, int64_t lparam) override {
    posts.push_back({message, wparam, lparam});
    return true;
  }
  bool PostHostMessageWithText(uint32_t message, uint64_t wparam, const char* text) override {
    texts.push_back({message, text ? text : "<null>"});
    return true;
  }
  CCriticalSection& PlayerLock() { return player_lock_; }
  std::vector<Post> posts;
  std::vector<std::pair<uint32_t, std::string>> texts;
};

// A Java int array of any length that holds nothing but counts what is read from it: an
// operation's work on an array shows as the values it copied.
struct CountingInts {
  explicit CountingInts(size_t length) : length(length) {}
  JavaInts Source() {
    return JavaInts(length, [this](size_t offset, size_t count, int32_t* out) {
      if (offset > length || count > length - offset) return false;
      read += count;
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<int32_t>(offset + i);
      return true;
    });
  }
  size_t length;
  size_t read = 0;
};

class JavaPlayerFixture : public ::testing::Test {
 protected:
  JavaPlayerFixture() {
    render_system_.Init();
    previous_ = platform::settings::SetRegistry(&registry_);
    CMicrosoftVM::Get().ClearFailureReported();
  }
  ~JavaPlayerFixture() override {
    CMicrosoftVM::Get().ClearFailureReported();
    platform::settings::SetRegistry(previous_);
    render_system_.Shutdown();
  }

  CRenderSystemWin render_system_{platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime()};
  platform::settings::MemoryRegistry registry_;
  platform::settings::Registry* previous_ = nullptr;
  CFrameTimer timer_{CFrameTimer::Source::kManual};
  CWindowHookRegistry hooks_;
};

}  // namespace plenar::testing
