// Input posted from a window thread while the frame thread runs frames: the incoming
// queue, the keys' pressed flags, the hover position and the world time are shared.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "platform/base/thread.h"
#include "player/behaviour/event_manager.h"
#include "player/behaviour/test_engine.h"

namespace plenar {
namespace {

TEST(EventThreadsTest, WindowThreadPostsWhileTheFrameThreadDispatches) {
  constexpr int kRounds = 2000;
  CTestEngine engine;
  engine.AddNode("Box")->SetPickRect(0, 0, 9, 9);
  CEvent* click = engine.AddEvent(kEventLeftClickOnObject);
  click->SetName("Click");
  CEvent* press = engine.AddEvent(kEventKeyPress);
  press->SetName("Press");
  CEvent* release = engine.AddEvent(kEventKeyRelease);
  release->SetName("Release");
  engine.WatchAll();
  engine.StartStop(/*start=*/true);

  CKeyEntry* key = engine.key_table.FindByName("Space");
  std::atomic<bool> done{false};
  std::atomic<int> presses{0};
  auto window = platform::base::Thread::Create([&](std::stop_token) -> uint32_t {
    for (int i = 0; i < kRounds; ++i) {
      engine.current_pointer.Store(i, -i);
      engine.PostMouseMove(nullptr, 5, 5, 0);
      engine.PostMouseDown(nullptr, 5, 5, kButtonLeft, 1);
      engine.PostMouseUp(nullptr, 5, 5, kButtonLeft, 1);
      engine.PostMouseDown(nullptr, 50, 50, kButtonLeft, 1);  // misses
      // Held keys repeat: only the first down and the first up of each round post.
      for (int repeat = 0; repeat < 3; ++repeat) {
        if (engine.PostKeyDown(key)) presses.fetch_add(1, std::memory_order_relaxed);
      }
      engine.PostKeyUp(key);
      engine.PostKeyUp(key);
    }
    done.store(true, std::memory_order_release);
    return 0;
  });
  ASSERT_NE(window, nullptr);
  window->Resume();

  int hovered_x = 0;
  int hovered_y = 0;
  while (!done.load(std::memory_order_acquire)) {
    engine.FrameStep(17.0f);
    engine.current_pointer.Load(&hovered_x, &hovered_y);
    EXPECT_EQ(hovered_x, -hovered_y);  // both halves of one store
  }
  ASSERT_TRUE(window->Join(platform::base::kWaitInfinite));
  engine.FrameStep(17.0f);

  int clicks = 0;
  int key_presses = 0;
  int key_releases = 0;
  for (const CFiring& firing : engine.firings) {
    clicks += firing.kind == kEventLeftClickOnObject;
    key_presses += firing.kind == kEventKeyPress;
    key_releases += firing.kind == kEventKeyRelease;
  }
  EXPECT_EQ(presses.load(), kRounds);
  EXPECT_EQ(clicks, kRounds);
  EXPECT_EQ(key_presses, kRounds);
  EXPECT_EQ(key_releases, kRounds);
  EXPECT_TRUE(engine.GetIncomingQueue().IsEmpty());
  EXPECT_TRUE(engine.GetFrameQueue().IsEmpty());
}

}  // namespace
}  // namespace plenar
