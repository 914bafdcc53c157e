// A loader thread reads objects with sounds into an engine while the engine thread draws
// frames (its sound pass among them) and looks the sounds up and reads them under the
// viewer lock, as a host's frames do: a sound is only found once its read has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/media_test_files.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/sound/sound_object.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

constexpr int kSounds = 40;

// Sounds "S0" ... whose payloads name them and their files as they decode.
std::vector<uint8_t> ManySounds() {
  std::string text =
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
      "object \"OBJ \" { str \"scene\" }\n"
      "object SMTN {\n chunk 7400 {\n";
  for (int i = 0; i < kSounds; ++i) {
    const std::string n = std::to_string(i);
    text += "  chunk 7401 { chunk 7499 { str \"S" + n + "\" \"s" + n +
            ".wav\"; i32 52; raw \"RIFF\"; i32 44; raw \"WAVE\"; raw \"fmt \"; i32 16; u16 1 1;"
            " i32 8000 16000; u16 2 16; raw \"data\"; i32 8; u16 0 1000 0 100 }"
            " chunk 72PS { property float \"Volume\" 0.5 } end }\n";
  }
  text += " end }\n end }\n";
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(text, &file, &error)) << error.message;
  return file;
}

TEST(ObjectLifetimesThreadsTest, SoundsAreFoundOnlyOnceRead) {
  platform::media::testing::InstallSimulatedMediaControl();
  const std::vector<uint8_t> file = ManySounds();
  CHeadlessEngine engine;
  engine.CreateView(1, false, 7);
  engine.SetInteractive(true);
  engine.BeginLoad(0);
  engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
  std::atomic<bool> done{false};
  std::thread loader([&] {
    tools::LoadObjectFile(*engine.GetContentRoot(), file, 61);
    engine.EndLoad(true);
    done = true;
  });
  int frames = 0;
  while (!done || frames == 0) {
    EngineUpdate(&engine, true, false, true);
    engine.LockViewer();
    for (int i = 0; i < kSounds; i += 7) {
      const std::string name = "S" + std::to_string(i);
      if (auto* sound = dynamic_cast<CSoundObject*>(engine.FindSoundByName(name.c_str()))) {
        // A sound that can be found is whole: its name and file are its payload's.
        EXPECT_STREQ(sound->GetName(), name.c_str());
        EXPECT_NE(sound->GetPath(), nullptr);
      }
    }
    engine.UnlockViewer();
    ++frames;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  loader.join();
  for (int i = 0; i < kSounds; ++i) {
    const std::string name = "S" + std::to_string(i);
    EXPECT_NE(engine.FindSoundByName(name.c_str()), nullptr) << name;
  }
  engine.StartStop(/*start=*/false, /*release_sound_manager=*/false);
}

// The host serves every download itself.
class HostEngine : public CHeadlessEngine {
 public:
  bool RequestDownload(const char*, const char*) override { return true; }
};

// A world unloaded by script while the loader thread finishes it: the unload reaches that
// world's request or none, never the next world's, which is always built once.
TEST(ObjectLifetimesThreadsTest, AnUnloadRacingTheLoadersLastStepSparesTheNextWorld) {
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  ASSERT_TRUE(tools::PackObjectFile(
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
      "object \"OBJ \" { str \"scene\" }\n"
      "object DMMY parent 2 { chunk NODE { node \"Lamp\" } chunk MMOV { i32 12 0 } end }\n",
      &file, &error))
      << error.message;
  HostEngine engine;
  engine.CreateView(1, false, 7);
  engine.BeginLoad(0);
  engine.EndLoad(true);
  CWorldLoader* loader = engine.GetWorldLoader();
  const auto serve = [&] {
    if (!loader->BeginDownload()) return;
    loader->AppendData(file.data(), static_cast<int32_t>(file.size()));
    loader->EndOfData();
    loader->OnDownloadComplete();
  };
  for (int round = 0; round < 40; ++round) {
    CWorld* gone = loader->NewWorld();
    CWorld* next = loader->NewWorld();
    const std::string next_name = next->GetName();
    ASSERT_TRUE(loader->RequestWorld(gone, {}, nullptr));
    ASSERT_TRUE(loader->RequestWorld(next, {}, nullptr));
    std::thread host([&] {
      serve();  // the first world, then the next one
      serve();
    });
    // Yielding a varying number of times spreads the unload over the loader's steps.
    for (int i = 0; i < round % 17; ++i) std::this_thread::yield();
    loader->UnloadWorld(gone);
    host.join();
    ASSERT_FALSE(loader->IsBusy());
    CWorld* built = loader->FindWorld(next_name.c_str());
    ASSERT_EQ(built, next);
    EXPECT_EQ(built->GetInstances().GetCount(), 1) << "round " << round;
    loader->UnloadWorld(next);
  }
}

}  // namespace
}  // namespace plenar
