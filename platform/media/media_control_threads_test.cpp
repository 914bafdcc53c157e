#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/media/media_control.h"
#include "platform/media/media_test_files.h"
#include "platform/media/simulated_backend.h"

namespace platform::media {
namespace {

// Clearing the sink from another thread while a notice is in the sink returns only after
// that call: the sink keeps looking (a bounded number of times) and never sees the clear.
TEST(MediaControlThreadsTest, ClearingTheSinkWaitsForTheCallUnderWay) {
  MediaControl control(
      std::make_unique<SimulatedBackend>([](const std::string&, uint32_t, uint64_t, uint64_t,
                                            std::vector<int16_t>*) { return true; }));
  const std::string wave = testing::MakeWaveFile(1000);
  ASSERT_EQ(control.SendString("open \"" + wave + "\" alias w", nullptr, 0, 0), 0u);
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> in_sink{false}, cleared{false};
    bool saw_cleared = false;
    int calls = 0;
    control.SetNotifySink([&](NotifyWindow, uint32_t, uint64_t, uint64_t) {
      ++calls;
      in_sink = true;
      for (int i = 0; i < 20000 && !cleared; ++i) std::this_thread::yield();
      saw_cleared = cleared;
    });
    ASSERT_EQ(control.SendString("play w from 0 to 500 notify", nullptr, 0, 7), 0u);
    ASSERT_EQ(control.SendString("stop w", nullptr, 0, 0), 0u);
    std::thread clearer([&] {
      while (!in_sink) std::this_thread::yield();
      control.SetNotifySink(nullptr);
      cleared = true;
    });
    control.Pump();
    clearer.join();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(saw_cleared) << "round " << round;
  }
}

// A backend whose plays of device 1 hold until the test lets them go, as a preroll or a far
// seek may.
class SlowBackend : public SimulatedBackend {
 public:
  SlowBackend()
      : SimulatedBackend([](const std::string&, uint32_t, uint64_t, uint64_t,
                            std::vector<int16_t>*) { return true; }) {}
  bool Play(uint32_t device, uint32_t play, uint32_t from_ms, uint32_t to_ms,
            NotifyWindow owner) override {
    if (device == 1) {
      std::unique_lock<std::mutex> lock(mutex);
      inside = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    return SimulatedBackend::Play(device, play, from_ms, to_ms, owner);
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, released = false;
};

// While one device's backend work holds, every command on the other devices (opens
// included) answers: the control's lock is never held across a backend call. A command
// on the held device itself waits its turn.
TEST(MediaControlThreadsTest, ASlowDeviceHoldsUpNoOther) {
  auto owned = std::make_unique<SlowBackend>();
  SlowBackend* backend = owned.get();
  MediaControl control(std::move(owned));
  const std::string wave = testing::MakeWaveFile(1000);
  ASSERT_EQ(control.SendString("open \"" + wave + "\" alias slow", nullptr, 0, 0), 0u);
  ASSERT_EQ(control.SendString("open \"" + wave + "\" alias quick", nullptr, 0, 0), 0u);
  std::thread player([&] { control.SendString("play slow from 0 to 1000", nullptr, 0, 0); });
  {
    std::unique_lock<std::mutex> lock(backend->mutex);
    backend->changed.wait(lock, [&] { return backend->inside; });
  }
  char ret[64];
  EXPECT_EQ(control.SendString("play quick from 0 to 1000", nullptr, 0, 0), 0u);
  EXPECT_EQ(control.SendString("status quick mode", ret, sizeof ret, 0), 0u);
  EXPECT_STREQ(ret, "playing");
  EXPECT_EQ(control.SendString("open \"" + wave + "\" alias third", ret, sizeof ret, 0), 0u);
  EXPECT_EQ(control.SendString("close third", nullptr, 0, 0), 0u);
  {
    std::lock_guard<std::mutex> lock(backend->mutex);
    backend->released = true;
  }
  backend->changed.notify_all();
  player.join();
  EXPECT_EQ(control.SendString("status slow mode", ret, sizeof ret, 0), 0u);
  EXPECT_STREQ(ret, "playing");
}

}  // namespace
}  // namespace platform::media
