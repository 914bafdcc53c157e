// Object handles and the native's hold on its player, without a virtual machine.
#include "player/host/java_handles.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/base/clock.h"
#include "platform/window/window_system.h"
#include "player/host/java_natives.h"
#include "player/host/java_test_support.h"
#include "player/host/live_viewer_set.h"
#include "player/render/image_set.h"
#include "player/scene/property_object.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

using testing::RecordingViewer;

// Follows the numbers through a whole life: the texture gets 1 and the images 2, asking again for
// the texture gives 1 again, and after its end the next texture gets 3.
TEST(JavaHandleTableTest, OneHandlePerObjectNeverReused) {
  CJavaHandleTable table;
  auto texture = std::make_unique<CTextureBitmap>();
  CImageSet images;
  const int32_t t = table.Issue(texture.get(), JavaHandleKind::kTexture);
  const int32_t i = table.Issue(&images, JavaHandleKind::kImageSet);
  EXPECT_GT(t, 0);
  EXPECT_GT(i, t);
  EXPECT_EQ(table.Issue(texture.get(), JavaHandleKind::kTexture), t);
  // The same object asked for as another kind gets no handle.
  EXPECT_EQ(table.Issue(texture.get(), JavaHandleKind::kSurface), 0);
  // Null has no handle and uses up no number.
  EXPECT_EQ(table.Issue(nullptr, JavaHandleKind::kTexture), 0);

  struct Case {
    const char* name;
    int32_t handle;
    JavaHandleKind kind;
    bool found;
  };
  // A lookup needs both the number and the kind to match. Zero and negative numbers are not
  // issued, so they miss like any unknown handle.
  const Case kCases[] = {
      {"right kind", t, JavaHandleKind::kTexture, true},
      {"other kind", t, JavaHandleKind::kSurface, false},
      {"zero", 0, JavaHandleKind::kTexture, false},
      {"negative", -t, JavaHandleKind::kTexture, false},
      {"never issued", i + 1000, JavaHandleKind::kImageSet, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table.Resolve(c.handle, c.kind) != nullptr, c.found);
  }

  // The texture ends: its handle goes stale, and a new object gets a new number even
  // when it lands at the same address.
  texture.reset();
  EXPECT_EQ(table.Resolve(t, JavaHandleKind::kTexture), nullptr);
  // Only the images are left; the ended texture has been dropped from the table and not just
  // hidden.
  EXPECT_EQ(table.size(), 1u);
  auto again = std::make_unique<CTextureBitmap>();
  const int32_t t2 = table.Issue(again.get(), JavaHandleKind::kTexture);
  EXPECT_GT(t2, i);
  EXPECT_EQ(table.Resolve(t, JavaHandleKind::kTexture), nullptr);
  EXPECT_EQ(table.ResolveAs<CTextureBitmap>(t2, JavaHandleKind::kTexture), again.get());
}

TEST(JavaHandleTableTest, NumbersStayPositiveAndRunOut) {
  CJavaHandleTable table;
  CImageSet a, b, c;
  // Leaves two numbers to give out, so the third object finds the table used up.
  table.SetNextHandleForTesting(0x7FFFFFFE);
  EXPECT_EQ(table.Issue(&a, JavaHandleKind::kImageSet), 0x7FFFFFFE);
  EXPECT_EQ(table.Issue(&b, JavaHandleKind::kImageSet), 0x7FFFFFFF);
  EXPECT_EQ(table.Issue(&c, JavaHandleKind::kImageSet), 0);
  // An object that already has a handle keeps getting it after the numbers run out, since the
  // lookup comes before the check for free numbers.
  EXPECT_EQ(table.Issue(&a, JavaHandleKind::kImageSet), 0x7FFFFFFE);
}

// One object may be held by several tables, each with its own number for it. Its end must clear
// them all, or a second player would be left with a handle to freed memory.
TEST(JavaHandleTableTest, AnEndReachesEveryTable) {
  CJavaHandleTable first, second;
  auto texture = std::make_unique<CTextureBitmap>();
  const int32_t h1 = first.Issue(texture.get(), JavaHandleKind::kTexture);
  const int32_t h2 = second.Issue(texture.get(), JavaHandleKind::kTexture);
  texture.reset();
  EXPECT_EQ(first.Resolve(h1, JavaHandleKind::kTexture), nullptr);
  EXPECT_EQ(second.Resolve(h2, JavaHandleKind::kTexture), nullptr);
  EXPECT_EQ(first.size() + second.size(), 0u);
}

class PlayerScopeTest : public testing::JavaPlayerFixture {};

// Runs two live players side by side to show that a handle counts only in the table of the player
// that issued it, and that a player out of the live set cannot be reached.
TEST_F(PlayerScopeTest, NativesFindOnlyLivePlayersAndTheirOwnHandles) {
  RecordingViewer a(&timer_, &hooks_);
  RecordingViewer b(&timer_, &hooks_);
  CLiveViewerSet::Get().Add(&a);
  CLiveViewerSet::Get().Add(&b);
  CImageSet images;
  auto node = std::make_unique<CPropertyObject>(nullptr);
  int32_t image_handle = 0, node_handle = 0;
  {
    CPlayerScope scope(a.GetPlayerHandle());
    ASSERT_EQ(scope.player(), &a);
    image_handle = scope.Issue(&images, JavaHandleKind::kImageSet);
    // The node is entered here so that its end, between two scopes, can be seen to make the handle
    // stale.
    node_handle = scope.Issue(node.get(), JavaHandleKind::kSceneObject);
    EXPECT_EQ(scope.Resolve<CImageSet>(image_handle, JavaHandleKind::kImageSet), &images);
    EXPECT_EQ(scope.Resolve<CImageSet>(image_handle, JavaHandleKind::kSurface), nullptr);
  }
  {
    // Another player's handle means nothing here.
    CPlayerScope scope(b.GetPlayerHandle());
    ASSERT_EQ(scope.player(), &b);
    EXPECT_EQ(scope.ResolveObject(image_handle, JavaHandleKind::kImageSet), nullptr);
  }
  node.reset();
  {
    // Looking up a handle needs no player lock, because the table has its own mutex.
    CPlayerScope scope(a.GetPlayerHandle(), /*take_lock=*/false);
    EXPECT_EQ(scope.ResolveObject(node_handle, JavaHandleKind::kSceneObject), nullptr);
  }
  for (int32_t unknown : {0, -1, a.GetPlayerHandle() + 100000}) {
    CPlayerScope scope(unknown);
    EXPECT_EQ(scope.player(), nullptr);
    // Without a player there is no table, so issuing gives 0 instead of failing.
    EXPECT_EQ(scope.Issue(&images, JavaHandleKind::kImageSet), 0);
  }
  // This stop also takes b out of the live set, which is why only a is removed at the end.
  b.StopJava(true);
  CPlayerScope stopped(b.GetPlayerHandle());
  EXPECT_EQ(stopped.player(), nullptr);
  CLiveViewerSet::Get().Remove(&a);
  EXPECT_STREQ(JavaErrorClass(JavaError::kIllegalState), "java/lang/IllegalStateException");
  EXPECT_EQ(JavaErrorClass(JavaError::kNone), nullptr);
}

// Shows that a stop on one thread cannot complete while a native on another still holds the
// player.
TEST_F(PlayerScopeTest, AStopWaitsForTheNativesInside) {
  RecordingViewer player(&timer_, &hooks_);
  CLiveViewerSet::Get().Add(&player);
  // Made without the player's lock, so it is the hold on the live set, and not the lock, that
  // keeps the stopper waiting.
  auto scope = std::make_unique<CPlayerScope>(player.GetPlayerHandle(), false);
  ASSERT_EQ(scope->player(), &player);
  std::atomic<bool> removed{false};
  std::thread stopper([&] {
    player.StopJava(true);
    removed = true;
  });
  // The player leaves the set at once: no new native finds it.
  while (CLiveViewerSet::Get().FindPlayerHandle(player.GetPlayerHandle()))
    std::this_thread::yield();
  EXPECT_EQ(CPlayerScope(player.GetPlayerHandle()).player(), nullptr);
  // The flag is set only after StopJava returns, so false here means that the stop is still
  // waiting for the scope above.
  EXPECT_FALSE(removed);
  // Ending the scope releases the player and lets the stopper finish; joining before the last
  // check makes its result certain.
  scope.reset();
  stopper.join();
  EXPECT_TRUE(removed);
}

// A player that counts the frames its engine thread runs.
class CountingViewer : public RecordingViewer {
 public:
  using RecordingViewer::RecordingViewer;
  // Counts before running the real frame, so the count includes a frame that is still being drawn.
  void UpdateFrame() override {
    ++frames;
    RecordingViewer::UpdateFrame();
  }
  // Atomic because the engine thread writes it while the test thread reads it.
  std::atomic<int> frames{0};
};

// Drives a real engine thread with a clock and pulses under the test's control. That way, a count
// that stays the same means the frames were held and not merely late.
TEST_F(PlayerScopeTest, BlitHoldStopsFramesAndNeverOutlivesQuit) {
  platform::base::ManualClock clock(0);
  hooks_.Setup();
  const platform::window::WindowId window = platform::window::CreateWindow(0, 0, 32, 24);
  CountingViewer player(&timer_, &hooks_);
  player.AttachWindow(window, false, true);
  ASSERT_TRUE(player.StartEngine());
  // The thread draws its first frame before it first waits on the pulse.
  while (timer_.RefCount() == 0) std::this_thread::yield();
  timer_.WaitUntilAllWaiting();
  // Each round moves the clock on by one frame period before the pulse, then waits for the threads
  // to settle, so the frame count can be compared straight after.
  const auto pulses = [&](int n) {
    for (int k = 0; k < n; ++k) {
      clock.Advance(kFramePeriodMs);
      timer_.PulseAndSettle();
    }
  };
  pulses(3);
  EXPECT_GT(player.frames.load(), 0);

  // The player runs but is not in the live set yet, so the native cannot find it and nothing is
  // held.
  EXPECT_EQ(JavaStopBlitting(player.GetPlayerHandle()).error, JavaError::kIllegalState);
  CLiveViewerSet::Get().Add(&player);
  ASSERT_TRUE(JavaStopBlitting(player.GetPlayerHandle()).ok());
  ASSERT_TRUE(JavaStopBlitting(player.GetPlayerHandle()).ok());
  const int held_at = player.frames.load();
  pulses(5);
  EXPECT_EQ(player.frames.load(), held_at);
  // Two holds need two releases; extra releases do not go below zero.
  JavaResumeBlitting(player.GetPlayerHandle());
  pulses(3);
  EXPECT_EQ(player.frames.load(), held_at);
  // One of the two holds is still there. The first release ends it and the other two must do
  // nothing; a count below zero would swallow a later hold.
  for (int k = 0; k < 3; ++k) JavaResumeBlitting(player.GetPlayerHandle());
  EXPECT_FALSE(player.IsBlitHeld());
  pulses(3);
  EXPECT_GT(player.frames.load(), held_at);

  // Held when the player closes: quit still ends the engine thread, and a stop clears it.
  JavaStopBlitting(player.GetPlayerHandle());
  player.StopJava(true);
  EXPECT_FALSE(player.IsBlitHeld());
  // Held again after the stop, this time directly on the player, so ReleaseJava too has to end the
  // engine thread in spite of a hold.
  player.HoldBlitting();
  player.ReleaseJava();
  EXPECT_EQ(player.GetEngineThread(), nullptr);
  platform::window::DestroyWindow(window);
}

}  // namespace
}  // namespace plenar
