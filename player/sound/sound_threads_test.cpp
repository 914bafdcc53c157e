// The sound layer's shared state under threads: notices pushed from another thread while
// the engine thread runs its passes, and two engines decoding payloads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/base/clock.h"
#include "platform/media/media_test_files.h"
#include "player/codecs/block/block_format.h"
#include "player/sound/sound_test_engine.h"
#include "testing/codecs/block/block_encoder.h"
#include "testing/common/sound_payload_writer.h"

namespace plenar {
namespace {

TEST(SoundThreadsTest, NoticesFromAnotherThreadWhilePassesRun) {
  platform::base::ManualClock clock(0);
  platform::media::MediaControl* media = platform::media::testing::InstallSimulatedMediaControl();
  {
    testing::SoundTestEngine engine;
    engine.manager->SetNotifyWindow(1);
    // Notices reach the manager from the thread that pumps the media control.
    media->SetNotifySink([&](uint32_t w, uint32_t m, uint64_t wp, uint64_t lp) {
      engine.manager->OnMciNotify(w, m, wp, lp);
    });
    const std::string wave = platform::media::testing::MakeWaveFile(100);
    auto* sound = new CSoundObject;
    sound->SetNameDirect("s");
    sound->SetFile(wave.c_str());
    engine.manager->AddSound(sound);
    engine.manager->QueueSoundReady(sound);
    engine.manager->ProcessSoundQueues();
    ASSERT_TRUE(sound->IsOpen());
    sound->SetLooping(true);
    engine.manager->QueueSoundPlay(sound);
    engine.manager->ProcessSoundQueues();

    std::atomic<bool> done{false}, passing{false};
    std::thread pump([&] {
      // Notices start once passes run, so that the two overlap however threads are
      // scheduled.
      while (!passing.load()) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        clock.Advance(7);
        media->Pump();
        // Unknown devices and stale serials are ignored.
        engine.manager->OnMciNotify(1, platform::media::kMciNotifyMessage, 1, 999);
      }
      done = true;
    });
    int passes = 0;
    while (!done.load()) {
      engine.manager->ProcessSoundQueues();
      ++passes;
      passing = true;
      std::this_thread::yield();
    }
    pump.join();
    engine.manager->ProcessSoundQueues();
    EXPECT_GT(passes, 0);
    EXPECT_TRUE(sound->IsPlaying());  // a looping sound only replays
    engine.manager->QueueSoundStop(sound);
    engine.manager->ProcessSoundQueues();
    EXPECT_EQ(engine.TakePosted(), std::vector<std::string>{"13 s"});
    media->SetNotifySink(nullptr);
  }
  platform::media::SetProcessMediaControl(nullptr);
}

TEST(SoundThreadsTest, TwoEnginesDecodeAtOnce) {
  std::vector<int16_t> pcm(30000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(5000 * std::sin(i * 0.03));
  const std::vector<uint8_t> body = tools::SoundEntryBody(
      {.tag = MakeTag("7498"), .name = "b", .body = tools::EncodeBlockStream(pcm, {.kind = kDecompCosine, .bytes = tools::ByteCoding::kArithmetic}, 4096)});
  std::vector<uint8_t> music(140 * 20, 0x6B);
  const std::vector<uint8_t> coded = tools::SoundEntryBody({.tag = MakeTag("7495"), .name = "m", .rate = 22050, .body = music});
  auto decode = [&](SoundStatus* status) {
    testing::SoundTestEngine engine;
    for (int i = 0; i < 4; ++i) {
      CSoundObject* a = engine.ReadSound(body);
      CSoundObject* b = engine.ReadSound(coded);
      if (a->GetStatus() != SoundStatus::kDecoded) *status = a->GetStatus();
      if (b->GetStatus() != SoundStatus::kDecoded) *status = b->GetStatus();
    }
  };
  SoundStatus first = SoundStatus::kDecoded, second = SoundStatus::kDecoded;
  std::thread other(decode, &second);
  decode(&first);
  other.join();
  EXPECT_EQ(first, SoundStatus::kDecoded);
  EXPECT_EQ(second, SoundStatus::kDecoded);
}

}  // namespace
}  // namespace plenar
