#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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

}  // namespace
}  // namespace platform::media
