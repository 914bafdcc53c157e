// The engine's sounds: a "7403" object of a file decodes its payload, joins the manager,
// opens in the frame's sound pass, and its end reaches the event queue as a code-13 record.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/byte_order.h"
#include "platform/base/clock.h"
#include "platform/media/media_test_files.h"
#include "player/behaviour/posted_event.h"
#include "player/codecs/block/block_container.h"
#include "player/engine/content_root.h"
#include "player/engine/engine_test_util.h"
#include "player/format/class_registry.h"
#include "player/format/decode_budget.h"
#include "player/sound/sound_codecs.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/sound_payload_writer.h"
#include "testing/wav_io/wav_io.h"

namespace plenar {

using platform::base::StoreLE32;
namespace {

using testing::Hex;

TEST(EngineSoundTest, FileSoundsDecodeOpenPlayAndComplete) {
  // Tests that registered the format layer's placeholders after an engine did put them in
  // front again.
  RegisterSoundClasses(CClassRegistry::Instance());
  platform::base::ManualClock clock(0);
  platform::media::MediaControl* media = platform::media::testing::InstallSimulatedMediaControl();

  tools::PcmAudio bell;
  bell.samples.assign(4000, 1000);  // 500 ms at 8000 Hz
  const std::vector<uint8_t> body = tools::SoundEntryBody(
      {.tag = MakeTag("7499"), .name = "bell", .stored_name = "bell.wav", .body = tools::FormatWav(bell)},
      kSoundWave);
  // The kind chunk comes after the payload, so the sound joins the manager then.
  auto engine = testing::LoadEngine(
      "version \"0951\"\nobject HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
      "object \"7403\" { hex " + Hex(body) + " }\n");
  media->SetNotifySink([&](uint32_t w, uint32_t m, uint64_t wp, uint64_t lp) { engine->OnMciNotify(w, m, wp, lp); });
  engine->GetSoundManager()->SetNotifyWindow(3);

  auto* sound = dynamic_cast<CSoundObject*>(engine->FindSoundByName("BELL"));
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(engine->GetTempFiles().size(), 1u);
  engine->ProcessSoundQueues();
  EXPECT_EQ(sound->GetStatus(), SoundStatus::kOpen);
  EXPECT_EQ(sound->GetLength(), 500u);

  engine->GetIncomingQueue().Clear();
  engine->GetSoundManager()->QueueSoundPlay(sound);
  engine->ProcessSoundQueues();
  clock.Advance(500);
  media->Pump();
  engine->ProcessSoundQueues();
  std::unique_ptr<CPostedEvent> record = engine->GetIncomingQueue().Pop();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetCode(), 13);
  EXPECT_EQ(record->GetObject(), sound);

  // The world's stop stops the sound without a record.
  engine->GetSoundManager()->QueueSoundPlay(sound);
  engine->ProcessSoundQueues();
  EXPECT_TRUE(sound->IsPlaying());
  engine->GetSoundManager()->StopAll();
  clock.Advance(1000);
  media->Pump();
  engine->ProcessSoundQueues();
  EXPECT_TRUE(engine->GetIncomingQueue().IsEmpty());

  // Destroying the engine while a sound plays closes it and deletes its file.
  engine->GetSoundManager()->QueueSoundPlay(sound);
  engine->ProcessSoundQueues();
  const std::string path = sound->GetPath();
  media->SetNotifySink(nullptr);  // the control's last notices would find no engine
  engine.reset();
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  platform::media::SetProcessMediaControl(nullptr);
}

// A world's sound list: "chime" (a bell payload and a property set) and "bell".
std::string SoundListFile() {
  tools::PcmAudio bell;
  bell.samples.assign(4000, 1000);  // 500 ms at 8000 Hz
  auto payload = [&](const char* name) {
    return Hex(tools::WriteToBytes([&](CChunkStream& s) {
      tools::WriteSoundPayload(
          s, {.tag = MakeTag("7499"), .name = name, .stored_name = "b.wav", .body = tools::FormatWav(bell)});
    }));
  };
  return "version \"0951\"\nobject HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
         "object SMTN { chunk 7400 {\n"
         "  chunk 7401 { hex " + payload("chime") + "\n"
         "    chunk 72PS { property float \"Volume\" 0.5 id 7001 } end }\n"
         "  chunk 7401 { hex " + payload("bell") + "\n end }\n"
         "  end } end }\n";
}

// A sound list is read again from a copy of its chunk; the copy's streams charge the load's
// budget like every stream of the load. Twenty payloads of one 12-byte record claiming
// 2^23 samples write no more than the budget allows, refusals spend nothing, and the load
// goes on to the mesh after the list. (While a record's samples are written they are held
// twice, in memory and in the file: a claim of 2^24 samples is refused whole.)
TEST(EngineSoundTest, SoundsOfACopiedListChargeTheLoadsBudget) {
  std::vector<uint8_t> record(12, 0);
  StoreLE32(record.data(), 12);
  StoreLE32(record.data() + 4, kDecompMaxRecordSamples / 2);
  const std::string payload = Hex(tools::WriteToBytes([&](CChunkStream& s) {
    tools::WriteSoundPayload(s, {.tag = MakeTag("7498"), .name = "hush", .body = record});
  }));
  std::string list;
  for (int i = 0; i < 20; ++i) list += "  chunk 7401 { hex " + payload + "\n end }\n";
  const std::string file =
      "version \"0951\"\nobject HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
      "object \"MAT \" { }\n"
      "object MATN parent 2 { material \"red\" { diffuse 0.8 1 0 0 } }\n"
      "object \"OBJ \" { str \"scene\" }\n"
      "object SMTN { chunk 7400 {\n" +
      list +
      "  end } end }\n"
      "object MMES parent 4 { chunk UMES { i32 20 0; mesh \"after\" { vertex 0 0 0  1 0 0  0 1 0; "
      "polygon 0 0 1 2 } } end }\n";
  auto engine = testing::LoadEngine(file, 1 << 16);
  CContentRoot* root = engine->GetContentRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetLoadStatus(), kLoadOk);
  uint64_t written = 0;
  for (CSoundObject* s : engine->GetSoundManager()->sounds().Items<CSoundObject>()) {
    if (s->GetPath()) written += std::filesystem::file_size(s->GetPath());
  }
  EXPECT_GT(written, 0u);
  EXPECT_LE(written, platform::base::DecodeBudget::kBaseBytes +
                         platform::base::DecodeBudget::kBytesPerFileByte * file.size());
  EXPECT_EQ(engine->GetMeshNodes().size(), 1u);
}

TEST(EngineSoundTest, SoundPropertiesAreFoundByIdAndReset) {
  auto engine = testing::LoadEngine(SoundListFile());
  auto* chime = dynamic_cast<CSoundObject*>(engine->FindSoundByName("chime"));
  ASSERT_NE(chime, nullptr);
  CProperty* volume = chime->FindProperty("Volume");
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(engine->FindObjectById(7001), volume);
  EXPECT_EQ(engine->ResolveQualifiedName("sound:CHIME.Volume"), chime);
  volume->SetCurrentFloat(3.0f);
  engine->ResetObjectProperties();
  float value = 0.0f;
  ASSERT_TRUE(volume->GetCurrentFloat(&value));
  EXPECT_EQ(value, 0.5f);
}

// Removing every sound while they play posts their completions, but no record outlives
// its sound: one would match a later sound made at the same address.
TEST(EngineSoundTest, RemoveAllWithdrawsTheRecordsOfTheSoundsItDeletes) {
  platform::base::ManualClock clock(0);
  platform::media::testing::InstallSimulatedMediaControl();
  auto engine = testing::LoadEngine(SoundListFile());
  CSoundManager* sounds = engine->GetSoundManager();
  CSoundObject* chime = sounds->FindByName("chime");
  CSoundObject* bell = sounds->FindByName("bell");
  ASSERT_TRUE(chime && bell);
  engine->ProcessSoundQueues();
  engine->GetIncomingQueue().Clear();
  sounds->QueueSoundPlay(chime);
  engine->ProcessSoundQueues();
  ASSERT_TRUE(chime->IsPlaying());
  // A record about another object stays.
  CSoundObject other;
  engine->PostEvent(13, &other);
  std::vector<std::string> completed;
  sounds->SetCompletionObserver([&](CSoundObject* s) { completed.push_back(s->GetName()); });
  sounds->RemoveAll();
  EXPECT_EQ(completed, std::vector<std::string>{"chime"});
  EXPECT_EQ(sounds->GetFirst(), nullptr);
  std::unique_ptr<CPostedEvent> record = engine->GetIncomingQueue().Pop();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetObject(), &other);
  EXPECT_TRUE(engine->GetIncomingQueue().IsEmpty());
  engine.reset();
  platform::media::SetProcessMediaControl(nullptr);
}

}  // namespace
}  // namespace plenar
