// Mouse look ended by the host (under the player lock) while frames run navigation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "player/behaviour/compound_controller.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/engine/engine.h"
#include "player/engine/headless_engine.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

// The key walk and the mouse look are started and released by the frames on this thread, while a
// second thread stops them under the same lock that the frames take.
TEST(EngineMotionsThreadsTest, NavigationStopsUnderThePlayerLockWhileFramesRun) {
  CHeadlessEngine engine;
  engine.SetInteractive(true);
  engine.SetFrameRate(true, 60.0f);
  auto* camera = new CTransformObject(&engine);
  camera->AddChild(engine.GetRootNode());
  engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
  CMatrix4x4 level;
  level.SetIdentity();
  level.SetAxisRotation(1.5707964f, 0);  // looking along +Y
  camera->SetTransform(level);
  auto* navigation = new CNavigationController(&engine);
  engine.GetMotionScheduler()->Add(navigation);
  navigation->GetReferenceMatrix(camera, camera->AddAttachment(navigation->GetHandle()));
  navigation->Start();
  CKeyEntry* up = engine.GetKeyMap()->FindByCode(kKeyCodeArrowUp);

  constexpr int kFrames = 400;
  std::atomic<bool> done{false};
  std::thread host([&] {
    int stops = 0;
    // The test on stops makes the host stop navigation at least once, even when the frames have
    // all run before this thread gets going.
    while (!done.load() || stops == 0) {
      engine.LockViewer();
      engine.StopNavigationMotions();
      engine.UnlockViewer();
      ++stops;
    }
  });
  for (int i = 0; i < kFrames; ++i) {
    // Even frames press the arrow and the right button and odd frames release them, so 400 frames
    // make 200 pairs. The posts go out before the lock is taken, so a stop can fall between a post
    // and the update after it.
    if (i % 2 == 0) {
      engine.PostKeyDown(up);
      engine.PostMouseDown(nullptr, 10, 10, kButtonRight, kButtonRight);
    } else {
      engine.PostKeyUp(up);
      engine.PostMouseUp(nullptr, 10, 10, kButtonRight, kButtonRight);
    }
    engine.LockViewer();
    EngineUpdate(&engine, false, false, true);
    engine.UnlockViewer();
  }
  // Set before the join, or the host loop would never end.
  done.store(true);
  host.join();
  engine.LockViewer();
  // One more stop with no frame after it, so the check does not depend on where the host's last
  // stop fell.
  engine.StopNavigationMotions();
  EXPECT_FALSE(navigation->IsCaptured());
  // The walk went forward on every other frame: the camera moved along +Y.
  EXPECT_GT(camera->GetTransform().m[7], 0.0f);
  engine.UnlockViewer();
}

}  // namespace
}  // namespace plenar
