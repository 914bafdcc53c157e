// Worlds served and built by the headless engine's download threads while the engine
// thread runs frames and another thread hides, shows and unloads them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/media/media_test_files.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"

namespace plenar {
namespace {

// The running scene already holds a node "Box" and a material "red", so the world's items of those
// names collide with it from the first load on.
const char kScene[] = R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object MATN parent 2 { material "red" { diffuse 0.8 1 0 0 } }
object "OBJ " { str "scene" }
object DMMY parent 4 { chunk NODE { node "Box" } chunk MMOV { i32 10 0 } end }
)";

// Shares "Box" and "red" with the scene and brings "Cup" and the sound "bell" of its own, which
// collide only with earlier loads of the same world.
const char kWorld[] = R"(
version "0951"
object HEAD { head 1 0 0 0 "w" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object MATN parent 2 { material "red" { diffuse 0.8 0 1 0 } }
object "OBJ " { str "scene" }
object DMMY parent 4 { chunk NODE { node "Box" at 1 0 0 } chunk MMOV { i32 10 0 } end }
object MMES parent 4 { chunk UMES { i32 11 0; mesh "Cup" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
object SMTN {
  chunk 7400 { chunk 7401 {
    chunk 7499 { str "bell" "b.wav"; i32 52; raw "RIFF"; i32 44; raw "WAVE"; raw "fmt "; i32 16
                 u16 1 1; i32 8000 16000; u16 2 16; raw "data"; i32 8; u16 0 1000 0 100 }
    end } end }
  chunk 72EX { chunk 72EN { chunk 7ESB { i32 5; str "Box.Translation*2"; str ""; i32 0 } end } end }
  end
}
)";

// Waits, pacing itself, until the loader has served every request.
void WaitIdle(CWorldLoader* loader) {
  while (loader->IsBusy()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// The world's sound joins the engine with each build while the running world's frames
// open, play and, after the unload, remove the sounds.
TEST(WorldThreadsTest, WorldsBuildWhileFramesRunAndAnotherThreadHidesThem) {
  platform::base::ManualClock clock(0);
  platform::media::testing::InstallSimulatedMediaControl();
  const std::string path = ::testing::TempDir() + "world_threads_test.kvx";
  {
    // The inner scope closes the stream, so the file is complete on disk before the engine opens
    // it.
    const std::vector<uint8_t> file = testing::PackFile(kWorld);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  CHeadlessEngine engine;
  engine.AddDownload("w.kvx", path);
  // No file is ever written at this path, so requests for it fail.
  engine.AddDownload("missing.kvx", path + ".missing");
  // A small, odd block size makes the world arrive in many pieces that do not line up with its
  // chunks.
  engine.SetDownloadBlockSize(37);
  testing::LoadIntoEngine(&engine, kScene);
  engine.SetInteractive(true);
  engine.ResetForStart();
  engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
  CWorldLoader* loader = engine.GetWorldLoader();
  CWorld* world = nullptr;
  CWorld* missing = nullptr;
  engine.LockViewer();
  // Being the loader's first new world it is named World1, the name looked for after the unload.
  world = loader->NewWorld();
  world->SetUrl("w.kvx");
  missing = loader->NewWorld();
  missing->SetUrl("missing.kvx");
  engine.UnlockViewer();

  std::atomic<bool> stop{false};
  std::thread frames([&] {
    while (!stop) {
      engine.LockViewer();
      EngineUpdate(&engine, false, false, true);
      engine.UnlockViewer();
      // Sleeps with the lock released, so that the other threads get a turn between frames.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::thread control([&] {
    for (int round = 0; round < 3; ++round) {
      engine.LockViewer();
      loader->RequestWorld(world, {}, nullptr);
      loader->RequestWorld(missing, {}, nullptr);  // unreadable: aborted, nothing built
      loader->RequestWorld(world, {}, nullptr);
      engine.UnlockViewer();
      // Taking the lock anew lets a frame or a build in between, so hiding and showing meet
      // whatever number of loads is finished by then.
      engine.LockViewer();
      world->HideInstances(false, true);
      world->ShowInstances(true, false);
      // There is no sound until a first build has brought one in.
      if (CSoundObject* bell = engine.GetSoundManager()->GetFirst())
        engine.GetSoundManager()->QueueSoundPlay(bell);
      engine.UnlockViewer();
      // Waits without the viewer lock, which the frames thread needs for every frame.
      WaitIdle(loader);
    }
  });
  control.join();
  engine.LockViewer();
  // Three rounds with two requests each for the readable world make 6 records; the failed requests
  // add none.
  EXPECT_EQ(world->GetInstances().GetCount(), 6);
  EXPECT_EQ(world->GetInstanceCount(), 6);
  EXPECT_EQ(missing->GetInstanceCount(), 0);
  // The scene has no sound, so the first load keeps "bell" and the next five become bell0 to
  // bell4.
  EXPECT_NE(engine.GetSoundManager()->FindByName("bell4"), nullptr);
  // Leaves all six loads hidden, so the unload below has to deal with hidden records.
  world->HideInstances(true, false);
  engine.UnlockViewer();

  // An unload while a load is in flight leaves nothing behind.
  engine.LockViewer();
  // Request and unload share one hold of the lock, so no frame runs between them.
  loader->RequestWorld(world, {}, nullptr);
  loader->UnloadWorld(world);
  engine.UnlockViewer();
  // The loader must be idle before the frames stop, so that frames still run while the overtaken
  // load is dealt with.
  WaitIdle(loader);
  stop = true;
  frames.join();
  engine.LockViewer();
  // The frames thread has ended, so sound work still queued is carried out here before the check.
  engine.ProcessSoundQueues();
  EXPECT_EQ(engine.GetSoundManager()->GetFirst(), nullptr);
  EXPECT_EQ(loader->FindWorld("World1"), nullptr);
  // The scene's own "Box" made the first load's node Box0. That copy must be gone, while the
  // scene's node, checked last, must survive.
  EXPECT_EQ(engine.GetRootNode()->FindByName("Box0"), nullptr);
  EXPECT_EQ(engine.GetRootNode()->FindByName("Cup"), nullptr);
  EXPECT_NE(engine.GetRootNode()->FindByName("Box"), nullptr);
  engine.UnlockViewer();
  std::remove(path.c_str());
  // The media control is set for the whole process, so it is cleared for tests that run later.
  platform::media::SetProcessMediaControl(nullptr);
}

}  // namespace
}  // namespace plenar
