#include "player/sound/sound_manager.h"

#include <gtest/gtest.h>
#include <strings.h>

#include "platform/base/clock.h"
#include "platform/media/media_test_files.h"
#include "player/format/page_budgets.h"
#include "player/sound/sound_player.h"
#include "player/sound/sound_test_engine.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/sound_payload_writer.h"

namespace plenar {
namespace {

using platform::media::MediaControl;

// The sound manager of a test engine over the simulated media control on a manual clock;
// each Step moves the clock, pumps the notices to the manager and runs its pass.
class SoundManagerTest : public ::testing::Test {
 protected:
  SoundManagerTest() : clock_(0) {
    control_ = platform::media::testing::InstallSimulatedMediaControl();
    control_->SetNotifySink([this](uint32_t window, uint32_t message, uint64_t wparam, uint64_t lparam) {
      engine_.manager->OnMciNotify(window, message, wparam, lparam);
    });
    engine_.manager->SetNotifyWindow(7);
  }
  ~SoundManagerTest() override {
    // The control's last notices go nowhere: the manager goes first.
    control_->SetNotifySink(nullptr);
    engine_.manager.reset();
    platform::media::SetProcessMediaControl(nullptr);
  }

  CSoundObject* AddSound(const char* name, const std::string& path) {
    auto* sound = new CSoundObject;
    sound->SetNameDirect(name);
    sound->SetFile(path.c_str());
    engine_.manager->AddSound(sound);
    engine_.manager->QueueSoundReady(sound);
    return sound;
  }
  void Step(uint32_t ms) {
    clock_.Advance(ms);
    control_->Pump();
    engine_.manager->ProcessSoundQueues();
  }
  std::vector<std::string> Posted() { return engine_.TakePosted(); }

  platform::base::ManualClock clock_;
  MediaControl* control_ = nullptr;
  testing::SoundTestEngine engine_;
  const std::string wave_ = platform::media::testing::MakeWaveFile(1000);
  const std::string midi_ = platform::media::testing::WriteTempFile(
      platform::media::testing::MidiFile(0, 480, {platform::media::testing::MidiTrack().Note(0, 60, 960).End()}),
      ".mid");
};

TEST_F(SoundManagerTest, OneWaveAndOneMidiSoundAtATime) {
  CSoundObject* a = AddSound("A", wave_);
  CSoundObject* b = AddSound("B", wave_);
  CSoundObject* m = AddSound("M", midi_);
  Step(0);
  ASSERT_TRUE(a->IsOpen() && b->IsOpen() && m->IsOpen());
  EXPECT_EQ(a->GetPlayTo(), 1000u);
  EXPECT_EQ(m->GetKind(), kSoundMidi);
  EXPECT_EQ(m->GetChannels(), 0);
  EXPECT_EQ(a->GetChannels(), 1);
  EXPECT_EQ(a->GetSampleRate(), 8000u);

  engine_.manager->QueueSoundPlay(a);
  engine_.manager->QueueSoundPlay(m);
  Step(0);
  EXPECT_TRUE(a->IsPlaying() && m->IsPlaying());
  // B replaces A; A's completion comes with the notice its stop produced.
  engine_.manager->QueueSoundPlay(b);
  Step(200);
  EXPECT_TRUE(a->IsPlaying());
  Step(0);
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_EQ(Posted(), (std::vector<std::string>{"13 A"}));
  Step(900);  // M ends at 1000 ms
  EXPECT_EQ(Posted(), (std::vector<std::string>{"13 M"}));
  Step(300);  // B ends at 1200 ms
  EXPECT_EQ(Posted(), (std::vector<std::string>{"13 B"}));
  EXPECT_TRUE(engine_.manager->FindByName("m") == m);
}

// The engine's player of each kind costs its page from its first play while the engine
// lives, once however many sounds of the kind play; a page with no room left for one
// plays no sound of that kind, and the other kind still plays.
TEST_F(SoundManagerTest, PlayersAreChargedToThePageOncePerKind) {
  CPageBudgets page;
  engine_.page = &page;
  CSoundObject* a = AddSound("A", wave_);
  CSoundObject* b = AddSound("B", wave_);
  CSoundObject* m = AddSound("M", midi_);
  Step(0);
  EXPECT_EQ(page.Held(), 0u);  // opening costs nothing
  engine_.manager->QueueSoundPlay(a);
  Step(0);
  ASSERT_TRUE(a->IsPlaying());
  const uint64_t wave_player = page.Held();
  EXPECT_GT(wave_player, 0u);
  engine_.manager->QueueSoundPlay(b);
  Step(0);
  EXPECT_TRUE(b->IsPlaying());
  EXPECT_EQ(page.Held(), wave_player);
  // Fill the page up to its allowance, less a byte.
  platform::base::DecodeCharge fill;
  ASSERT_TRUE(page.Charge(page.Allowance() - page.Held() - 1, &fill));
  engine_.manager->QueueSoundPlay(m);
  Step(0);
  EXPECT_FALSE(m->IsPlaying());
  fill.Clear();
  engine_.manager->QueueSoundPlay(m);
  Step(0);
  EXPECT_TRUE(m->IsPlaying());
  EXPECT_GT(page.Held(), wave_player);
  engine_.manager.reset();
  EXPECT_EQ(page.Held(), 0u);
}

// Sounds found by name ignoring case as a walk of the list finds them, through renames,
// removals and additions; look-ups between changes walk the list once.
TEST_F(SoundManagerTest, FindByNameFollowsTheList) {
  CSoundObject* door = AddSound("Door", wave_);
  CSoundObject* upper = AddSound("DOOR", wave_);
  AddSound("bell", midi_);
  Step(0);
  const auto walk = [&](const char* name) -> CSoundObject* {
    for (CSoundObject* s : engine_.manager->sounds().Items<CSoundObject>())
      if (s->GetName() && strcasecmp(s->GetName(), name) == 0) return s;
    return nullptr;
  };
  const auto agrees = [&] {
    for (const char* name : {"door", "DOOR", "Bell", "gong", "d\xC3\xB6r", ""})
      EXPECT_EQ(engine_.manager->FindByName(name), walk(name)) << name;
  };
  agrees();
  const size_t walked = engine_.manager->GetNameIndexWalked();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(engine_.manager->FindByName("dOoR"), door);
  EXPECT_EQ(engine_.manager->GetNameIndexWalked(), walked);
  door->SetName("Gong");
  agrees();
  EXPECT_EQ(engine_.manager->FindByName("door"), upper);
  upper->SetNameDirect("d\xC3\xB6r");
  agrees();
  engine_.manager->QueueSoundRemove(door);
  Step(0);
  AddSound("gong", wave_);
  Step(0);
  agrees();
}

TEST_F(SoundManagerTest, ReplaysStopsAndRepeats) {
  CSoundObject* a = AddSound("A", wave_);
  Step(0);
  // A replay while playing posts nothing for the old play.
  engine_.manager->QueueSoundPlay(a);
  Step(0);
  engine_.manager->QueueSoundPlay(a);
  Step(500);
  Step(0);
  EXPECT_TRUE(Posted().empty());
  EXPECT_TRUE(a->IsPlaying());
  // Stop posts once; its late notice nothing more.
  engine_.manager->QueueSoundStop(a);
  Step(0);
  Step(2000);
  EXPECT_EQ(Posted(), (std::vector<std::string>{"13 A"}));

  // Three plays of the range, one completion.
  a->SetRepeatCount(3);
  a->SetPlayRange(0, 100);
  engine_.manager->QueueSoundPlay(a);
  Step(0);
  for (int i = 0; i < 2; ++i) {
    Step(100);
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(a->IsPlaying());
  }
  Step(100);
  EXPECT_EQ(Posted(), (std::vector<std::string>{"13 A"}));
  EXPECT_FALSE(a->IsPlaying());

  // A repeat count of 0 plays once.
  a->SetRepeatCount(0);
  engine_.manager->QueueSoundPlay(a);
  Step(0);
  Step(100);
  EXPECT_EQ(Posted(), (std::vector<std::string>{"13 A"}));
}

TEST_F(SoundManagerTest, AFailingOpenIsDroppedAndTheOthersOpen) {
  const std::string junk = platform::media::testing::WriteTempFile({'n', 'o', 'p', 'e'}, ".wav");
  CSoundObject* a = AddSound("A", wave_);
  CSoundObject* bad = AddSound("Bad", junk);
  CSoundObject* c = AddSound("C", wave_);
  Step(0);
  EXPECT_TRUE(a->IsOpen());
  EXPECT_FALSE(bad->IsOpen());
  EXPECT_EQ(bad->GetStatus(), SoundStatus::kOpenFailed);
  EXPECT_TRUE(c->IsOpen());
  EXPECT_FALSE(engine_.manager->Play(bad));
  // The players of one manager are "sws" 1, 2, ...; a second manager's numbers stay apart.
  EXPECT_EQ(static_cast<CMciSoundPlayer*>(a->GetPlayer())->alias(), "sws1");
  EXPECT_EQ(static_cast<CMciSoundPlayer*>(c->GetPlayer())->alias(), "sws3");
  testing::SoundTestEngine other;
  EXPECT_NE(other.manager->NextAlias(), "sws1");
}

TEST_F(SoundManagerTest, RemovingAPlayingQueuedSoundAndRemoveAll) {
  CSoundObject* a = AddSound("A", wave_);
  CSoundObject* b = AddSound("B", midi_);
  Step(0);
  engine_.manager->QueueSoundPlay(a);
  engine_.manager->QueueSoundPlay(b);
  Step(0);
  engine_.manager->QueueSoundPlay(a);
  engine_.manager->QueueSoundRemove(a);
  Step(10);
  EXPECT_EQ(Posted(), (std::vector<std::string>{"13 A"}));
  EXPECT_EQ(engine_.manager->FindByName("A"), nullptr);
  Step(5000);  // the stopped device's notice finds no sound
  EXPECT_EQ(Posted(), (std::vector<std::string>{"13 B"}));

  CSoundObject* c = AddSound("C", wave_);
  Step(0);
  engine_.manager->QueueSoundPlay(c);
  Step(0);
  engine_.manager->StopAll();  // posts nothing
  EXPECT_TRUE(Posted().empty());
  engine_.manager->QueueSoundPlay(c);
  Step(0);
  engine_.manager->RemoveAll();
  EXPECT_EQ(Posted(), (std::vector<std::string>{"13 C"}));
  // No record still points at a removed sound (A was removed while it played too).
  EXPECT_TRUE(engine_.queued.empty());
  EXPECT_EQ(engine_.manager->GetFirst(), nullptr);
  EXPECT_EQ(engine_.root.GetFirstChild(), nullptr);
}

TEST_F(SoundManagerTest, KindsFollowTheLastThreeCharacters) {
  struct Case {
    const char* path;
    uint8_t kind;
  };
  const Case kCases[] = {{"a.wav", kSoundWave}, {"B.MID", kSoundMidi}, {"c.wave", kSoundNone},
                         {"wa", kSoundNone},    {nullptr, kSoundNone}};
  CSoundObject sound;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path ? c.path : "null");
    sound.SetFile(c.path);
    EXPECT_EQ(sound.GetKind(), c.kind);
  }
  EXPECT_FALSE(sound.OpenPlayer());
}

TEST_F(SoundManagerTest, SoundListReadsItsEntriesAndSkipsOthers) {
  const std::vector<uint8_t> list = tools::WriteToBytes([&](CChunkStream& s) {
    tools::WriteChunk(s, MakeTag("7401"), [&](CChunkStream& e) {
      tools::WriteSoundPayload(e, {.tag = MakeTag("7499"), .name = "one", .body = {1, 2, 3}});
      e.WriteInt(kTagEnd);
    });
    tools::WriteChunk(s, MakeTag("7409"), [](CChunkStream& e) { e.WriteInt(5); });
    tools::WriteChunk(s, MakeTag("7402"), [&](CChunkStream& e) {
      tools::WriteSoundPayload(e, {.tag = MakeTag("7499"), .name = "two", .body = {4}});
    });
    s.WriteInt(kTagEnd);
  });
  CMemoryStream memory;
  memory.Write(list.data(), list.size());
  auto stream = CChunkStream::InitOverMemory(memory, false);
  ASSERT_TRUE(engine_.manager->ReadSoundList(*stream));
  CSoundObject* one = engine_.manager->FindByName("ONE");
  CSoundObject* two = engine_.manager->FindByName("two");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->GetKind(), kSoundWave);
  EXPECT_EQ(two->GetKind(), kSoundMidi);
  EXPECT_EQ(one->GetParent(), &engine_.root);
  EXPECT_EQ(engine_.temp_files.size(), 2u);
}

// A list of many entries, each announcing itself twice ("7404" adds the sound again), reads
// and queues in linear time: membership and queues are kept in hash sets. The same work
// through list walks took quadratic time (80 000 entries: 36 s).
TEST_F(SoundManagerTest, LargeSoundListsReadAndQueueInLinearTime) {
  constexpr int kEntries = 60000;
  const std::vector<uint8_t> list = tools::WriteToBytes([&](CChunkStream& s) {
    for (int i = 0; i < kEntries; ++i) {
      tools::WriteChunk(s, MakeTag("7401"), [&](CChunkStream& e) {
        tools::WriteChunk(e, MakeTag("7404"), [](CChunkStream& k) { k.WriteByte(kSoundWave); });
        tools::WriteChunk(e, MakeTag("7404"), [](CChunkStream& k) { k.WriteByte(kSoundWave); });
        e.WriteInt(kTagEnd);
      });
    }
    s.WriteInt(kTagEnd);
  });
  CMemoryStream memory;
  memory.Write(list.data(), list.size());
  auto stream = CChunkStream::InitOverMemory(memory, false);
  ASSERT_TRUE(engine_.manager->ReadSoundList(*stream));
  EXPECT_EQ(engine_.manager->sounds().GetCount(), kEntries);
  // Every sound queued twice for each request, then the whole list removed.
  std::vector<CSoundObject*> all;
  for (CSoundObject* sound : engine_.manager->sounds().Items<CSoundObject>()) all.push_back(sound);
  for (int pass = 0; pass < 2; ++pass) {
    for (CSoundObject* sound : all) {
      engine_.manager->QueueSoundReady(sound);
      engine_.manager->QueueSoundStop(sound);
    }
  }
  for (size_t i = all.size(); i-- > 0;) engine_.manager->QueueSoundRemove(all[i]);
  engine_.manager->ProcessSoundQueues();
  EXPECT_EQ(engine_.manager->sounds().GetCount(), 0);
  EXPECT_EQ(engine_.root.GetFirstChild(), nullptr);
}

}  // namespace
}  // namespace plenar
