// Java threads draw on a surface while another deletes it: every call answers or refuses,
// and none touches a deleted surface.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "player/host/java_surface_natives.h"
#include "player/host/java_test_support.h"
#include "player/host/live_viewer_set.h"

namespace plenar {
namespace {

using testing::RecordingViewer;

using SurfaceThreadsTest = testing::JavaPlayerFixture;

// Two threads draw while a third deletes their surface. The player must be in the live set first,
// since the natives answer kIllegalState for a player that is not.
TEST_F(SurfaceThreadsTest, DrawingRacesTheSurfacesEnd) {
  RecordingViewer player(&timer_, &hooks_);
  CLiveViewerSet::Get().Add(&player);
  const int32_t p = player.GetPlayerHandle();
  const int32_t surface = JavaAddSurface(p, 16, 16).value;
  const int32_t other = JavaAddSurface(p, 8, 8).value;
  ASSERT_GT(surface, 0);
  std::atomic<int> drawn{0};
  std::atomic<int> refused{0};

  // A round counts as drawn when all five calls answer. The && stops at the first refusal, so each
  // round adds one to exactly one counter: 2 threads of 400 rounds make 800.
  const auto draw = [&] {
    const int32_t g = JavaGetSurfaceGraphics(p, surface).value;
    const std::vector<int32_t> pixels(16 * 16, 0x00FF00);
    for (int i = 0; i < 400; ++i) {
      const bool ok = JavaDrawSurfaceLine(p, g, 0, i % 16, 15, 15).ok() &&
                      JavaFillSurfaceRect(p, g, 1, 1, 4, 4).ok() &&
                      JavaDrawSurfaceImage(p, g, other, 2, 2).ok() &&
                      JavaSetSurfaceContent(p, surface, pixels).ok() &&
                      JavaGetSurfaceContent(p, surface).value.size() == pixels.size();
      ++(ok ? drawn : refused);
    }
  };
  std::thread a(draw), b(draw);
  // Waiting for 50 whole rounds puts the deletion in the middle of the drawing. The second
  // condition ends the wait once all 800 rounds are over, or a run with fewer than 50 drawn would
  // spin forever.
  std::thread deleter([&] {
    while (drawn.load() < 50 && drawn.load() + refused.load() < 800) std::this_thread::yield();
    EXPECT_TRUE(JavaDelSurface(p, surface).ok());
  });
  a.join();
  b.join();
  deleter.join();
  EXPECT_GT(drawn.load(), 0);
  EXPECT_EQ(drawn.load() + refused.load(), 800);
  // The deleted handle is refused as a bad argument, while the 8 by 8 surface still has its 64
  // pixels.
  EXPECT_EQ(JavaGetSurfaceContent(p, surface).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaGetSurfaceContent(p, other).value.size(), 64u);
  CLiveViewerSet::Get().Remove(&player);
}

}  // namespace
}  // namespace plenar
