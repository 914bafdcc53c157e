// Worlds loaded into a running engine, served on the test thread the way a host serves
// them: requests, naming, the build stages, hiding, unloading, refusals and aborts.
#include "player/engine/world_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/media/media_test_files.h"
#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/event.h"
#include "player/behaviour/posted_event.h"
#include "player/engine/content_root.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/expression_binding.h"
#include "player/engine/world.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/material.h"
#include "player/scene/node.h"
#include "player/scene/scene_nodes.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/sound_payload_writer.h"
#include "testing/wav_io/wav_io.h"

namespace plenar {
namespace {

std::string Head() {
  return "version \"0951\"\n"
         "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"  // 1
         "object \"MAT \" { }\n"                                             // 2
         "object \"OBJ \" { str \"scene\" }\n";                              // 3
}

// The scene: material red, Box (id 10) at the origin, a mesh Cone.
std::string Scene() {
  return Head() + R"(
object MATN parent 2 { material "red" { diffuse 0.8 1 0 0 } }
object DMMY parent 3 { chunk NODE { node "Box" } chunk MMOV { i32 10 0 } end }
object MMES parent 3 { chunk UMES { i32 20 0; mesh "Cone" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
)";
}

// The world: red (another red unless same_red), blue; Box (id 10) at (2, 0, 0) with a
// child Lid, Lamp (id 12) at (4, 0, 0), a mesh Cup using blue; a binding of Box.
std::string World(bool same_red = false, const std::string& extra = "") {
  return Head() + "object MATN parent 2 { material \"red\" { diffuse 0.8 " +
         (same_red ? "1" : "0.5") + R"( 0 0 } }
object MATN parent 2 { material "blue" { diffuse 0.8 0 0 1 } }
object DMMY parent 3 { chunk NODE { node "Box" at 2 0 0 } chunk MMOV { i32 10 0 } end }
object DMMY parent 6 { chunk NODE { node "Lid" at 0 1 0 } chunk MMOV { i32 11 0 } end }
object DMMY parent 3 { chunk NODE { node "Lamp" at 4 0 0 } chunk MMOV { i32 12 0 } end }
object MMES parent 3 { chunk UMES { i32 13 0; mesh "Cup" { vertex 0 0 0  1 0 0  0 1 0; polygon 1 0 1 2 } } end }
)" + extra;
}

// The speech-shape sets directly under the root.
int CountSpeechShapeSets(CChunkObject* root) {
  int n = 0;
  for (CChunkObject* c = root->GetFirstChild(); c; c = c->GetNextSibling())
    n += c->GetTag() == MakeTag("LPSH");
  return n;
}

// An engine whose host accepts (or refuses) every download and counts the requests.
class HostEngine : public CHeadlessEngine {
 public:
  bool RequestDownload(const char* url, const char* target) override {
    requests.push_back(url ? url : "");
    return accept;
  }
  bool accept = true;
  std::vector<std::string> requests;
};

class WorldLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::LoadIntoEngine(&engine_, Scene());
    loader_ = engine_.GetWorldLoader();
    ASSERT_NE(loader_, nullptr);
  }
  CWorld* NewWorld(const char* url = "w.kvx") {
    CWorld* world = loader_->NewWorld();
    world->SetUrl(url);
    return world;
  }
  // Serves the current request with the file in blocks, as a host does.
  void Serve(const std::vector<uint8_t>& file, bool abort = false) {
    ASSERT_NE(loader_->BeginDownload(), nullptr);
    for (size_t at = 0; at < file.size(); at += 100)
      loader_->AppendData(file.data() + at,
                          static_cast<int32_t>(std::min<size_t>(100, file.size() - at)));
    if (abort) loader_->AbortCurrentDownload();
    loader_->EndOfData();
    loader_->OnDownloadComplete();
  }
  CTransformObject* Find(const char* name) {
    return dynamic_cast<CTransformObject*>(engine_.GetRootNode()->FindByName(name));
  }
  CWorldNameLists* Instance(CWorld* world, int i = 0) {
    CListNode* n = world->GetInstances().GetHead();
    while (n && i-- > 0) n = n->GetNext();
    return static_cast<CWorldNameLists*>(n);
  }

  HostEngine engine_;
  CWorldLoader* loader_ = nullptr;
};

TEST_F(WorldLoaderTest, WorldsAreNamedWithTheSmallestFreeNumber) {
  CWorld* one = loader_->NewWorld();
  CWorld* two = loader_->NewWorld();
  EXPECT_STREQ(one->GetName(), "World1");
  EXPECT_STREQ(two->GetName(), "World2");
  loader_->UnloadWorld(one);
  EXPECT_EQ(loader_->FindWorld("World1"), nullptr);
  EXPECT_STREQ(loader_->NewWorld()->GetName(), "World1");
  EXPECT_EQ(loader_->FindWorld("world2"), nullptr);  // case-sensitive

  // Renames, reads and unloads between new worlds: each takes the smallest number that no
  // world's name carries, as a walk of the worlds finds it.
  const auto walk = [&] {
    for (int n = 1;; ++n)
      if (!loader_->FindWorld(("World" + std::to_string(n)).c_str())) return n;
  };
  const auto read = [](CWorld* world, const char* name) {
    std::vector<uint8_t> bytes;
    tools::PackError error;
    const std::string text = std::string("chunk WRL1 { str \"") + name + "\" \"\" \"\"; i32 0; u8 0; i32 0 }\nend";
    EXPECT_TRUE(tools::PackPayload(text, MakeTag("0951"), &bytes, &error)) << error.message;
    CMemoryStream memory;
    memory.Write(bytes.data(), bytes.size());
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
    return world->Read(*stream);
  };
  struct Edit {
    const char* what;
    std::function<void()> apply;
  };
  const Edit kEdits[] = {
      {"renamed to a higher number", [&] { loader_->FindWorld("World1")->SetName("World4"); }},
      {"renamed away from its number", [&] { loader_->FindWorld("World2")->SetName("Lobby"); }},
      {"two worlds of one name, one renamed",
       [&] {
         loader_->FindWorld("Lobby")->SetName("World3");
         loader_->FindWorld("World3")->SetName("World1");
       }},
      {"a name read from a world record",
       [&] { EXPECT_TRUE(read(loader_->FindWorld("World4"), "World2")); }},
      {"the name cleared", [&] { loader_->FindWorld("World2")->SetName(nullptr); }},
      {"a world unloaded", [&] { loader_->UnloadWorld(loader_->FindWorld("World1")); }},
  };
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.what);
    edit.apply();
    const int expected = walk();
    EXPECT_EQ(loader_->NewWorld()->GetName(), "World" + std::to_string(expected));
  }
}

TEST_F(WorldLoaderTest, BuildRenamesCollisionsAndHangsTheWorldUnderItsDummy) {
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  EXPECT_EQ(engine_.requests, (std::vector<std::string>{"w.kvx"}));
  Serve(testing::PackFile(World()));
  EXPECT_FALSE(loader_->IsBusy());
  ASSERT_EQ(world->GetInstances().GetCount(), 1);
  CWorldNameLists* lists = Instance(world);
  EXPECT_EQ(world->GetCurrentInstance(), nullptr);

  // Box collides: Box0, and its id 10 becomes 1; Lamp's id is free and stays.
  CWorldItemName* box = lists->FindBySourceName(kWorldNodes, "Box");
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(box->GetCurrentName(), "Box0");
  EXPECT_EQ(box->GetCurrentId(), 1);
  EXPECT_EQ(lists->FindBySourceName(kWorldNodes, "Lamp")->GetCurrentId(), 12);
  CTransformObject* box0 = Find("Box0");
  ASSERT_NE(box0, nullptr);
  EXPECT_EQ(box0->GetId(), 1);
  EXPECT_STREQ(box0->GetNode()->GetName(), "Box0");
  EXPECT_EQ(Find("Box")->GetId(), 10);

  // The dummy sits at the centroid (3, 0, 0) of the top-level nodes; they keep their
  // world positions under it, and only they are marked top-level.
  CTransformObject* dummy = Find("WorldDummy");
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(lists->GetDummy(), dummy);
  EXPECT_EQ(dummy->GetParent(), engine_.GetRootNode());
  EXPECT_FLOAT_EQ(dummy->GetWorldTransform().GetTranslation().x, 2.0f);  // (2 + 4 + 0) / 3
  EXPECT_EQ(box0->GetParent(), dummy);
  EXPECT_FLOAT_EQ(box0->GetWorldTransform().GetTranslation().x, 2.0f);
  EXPECT_FLOAT_EQ(Find("Lid")->GetWorldTransform().GetTranslation().y, 1.0f);
  EXPECT_TRUE(static_cast<CWorldNodeName*>(box)->top_level);
  EXPECT_FALSE(
      static_cast<CWorldNodeName*>(lists->FindBySourceName(kWorldNodes, "Lid"))->top_level);

  // Materials: the other red becomes red0 and the world's mesh faces use the copies.
  CWorldItemName* red = lists->FindBySourceName(kWorldMaterials, "red");
  ASSERT_NE(red, nullptr);
  EXPECT_STREQ(red->GetCurrentName(), "red0");
  ASSERT_NE(engine_.FindMaterial("red0"), nullptr);
  auto* cup = dynamic_cast<CMeshNode*>(Find("Cup")->GetNode());
  ASSERT_NE(cup, nullptr);
  EXPECT_EQ(cup->GetFaces()[0].material, engine_.FindMaterial("blue"));
  EXPECT_TRUE(engine_.FindMeshNode(cup));
  EXPECT_FLOAT_EQ(loader_->GetLastBuildProgress(), 1.0f);

  // Hiding hides the instance's nodes; showing gives back their states.
  world->HideInstances(false, true);
  EXPECT_TRUE(box0->GetNode()->IsHidden());
  EXPECT_TRUE(cup->IsHidden());
  EXPECT_FALSE(Find("Box")->GetNode() && Find("Box")->GetNode()->IsHidden());
  world->ShowInstances(false, true);
  EXPECT_FALSE(box0->GetNode()->IsHidden());

  // Unloading removes the world's nodes, materials and the world.
  const size_t meshes = engine_.GetMeshNodes().size();
  loader_->UnloadWorld(world);
  EXPECT_EQ(loader_->FindWorld("World1"), nullptr);
  EXPECT_EQ(Find("Box0"), nullptr);
  EXPECT_EQ(Find("WorldDummy"), nullptr);
  EXPECT_EQ(Find("Cup"), nullptr);
  EXPECT_EQ(engine_.FindMaterial("red0"), nullptr);
  EXPECT_EQ(engine_.GetMeshNodes().size(), meshes - 1);
  EXPECT_NE(Find("Box"), nullptr);
}

// The world's sounds: new sounds on the same files under names free in the engine
// (ignoring case), their properties (and the bindings over them) moved with them; they
// open in the next sound pass and an unload stops and removes them there.
TEST_F(WorldLoaderTest, SoundsMoveUnderFreeNamesAndLeaveWithTheirWorld) {
  platform::base::ManualClock clock(0);
  platform::media::testing::InstallSimulatedMediaControl();
  auto* own = new CSoundObject;
  own->SetNameDirect("bell");
  engine_.GetSoundManager()->AddSound(own);

  tools::PcmAudio tone;
  tone.samples.assign(4000, 1000);  // 500 ms at 8000 Hz
  auto entry = [&](const char* name, const std::string& rest) {
    return "chunk 7401 { hex " + testing::Hex(tools::WriteToBytes([&](CChunkStream& s) {
             tools::WriteSoundPayload(s, {.tag = MakeTag("7499"),
                                          .name = name,
                                          .stored_name = "t.wav",
                                          .body = tools::FormatWav(tone)});
           })) +
           "\n" + rest + " end }\n";
  };
  const std::string extra =
      "object SMTN {\n chunk 7400 {\n" + entry("Bell", "") +
      entry("chime",
            "chunk 72PS { property float \"Volume\" 0.5; property float \"Level\" 0 id 7002 }") +
      " end }\n"
      " chunk 72EX { chunk 72EN { chunk 7ESB { i32 78; str \"sound:chime.Volume*2\" \"\"; i32 7002 "
      "} end } end }\n"
      " end }\n";
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(World(false, extra)));
  CWorldNameLists* lists = Instance(world);
  ASSERT_NE(lists, nullptr);
  CWorldItemName* bell = lists->FindBySourceName(kWorldSounds, "Bell");
  CWorldItemName* chime = lists->FindBySourceName(kWorldSounds, "chime");
  ASSERT_TRUE(bell && chime);
  EXPECT_STREQ(bell->GetCurrentName(), "Bell0");
  EXPECT_STREQ(chime->GetCurrentName(), "chime");
  CSoundManager* sounds = engine_.GetSoundManager();
  auto* imported = static_cast<CSoundObject*>(chime->GetItem());
  EXPECT_EQ(sounds->FindByName("CHIME"), imported);
  EXPECT_EQ(sounds->FindByName("bell0"), bell->GetItem());
  EXPECT_EQ(imported->GetKind(), kSoundWave);
  // The files now belong to the engine: they outlive the loader engine.
  ASSERT_NE(imported->GetPath(), nullptr);
  const std::vector<std::string> temp_files = engine_.GetTempFiles();
  EXPECT_EQ(std::count(temp_files.begin(), temp_files.end(), std::string(imported->GetPath())), 1);
  FILE* file = std::fopen(imported->GetPath(), "rb");
  EXPECT_NE(file, nullptr);
  if (file) std::fclose(file);

  // The binding reads and writes the imported sound's properties.
  CExpressionBinding* binding = engine_.GetExpressions()->FindById(
      lists->FindBySourceId(kWorldExpressions, 78)->GetCurrentId());
  ASSERT_NE(binding, nullptr);
  EXPECT_TRUE(binding->Execute());
  float level = 0.0f;
  ASSERT_TRUE(imported->FindProperty("Level")->GetCurrentFloat(&level));
  EXPECT_EQ(level, 1.0f);
  EXPECT_EQ(engine_.FindObjectById(7002), imported->FindProperty("Level"));

  engine_.ProcessSoundQueues();
  EXPECT_EQ(imported->GetLength(), 500u);
  sounds->QueueSoundPlay(imported);
  engine_.ProcessSoundQueues();
  ASSERT_TRUE(imported->IsPlaying());

  loader_->UnloadWorld(world);
  engine_.ProcessSoundQueues();
  EXPECT_EQ(sounds->FindByName("chime"), nullptr);
  EXPECT_EQ(sounds->FindByName("Bell0"), nullptr);
  EXPECT_EQ(sounds->FindByName("bell"), own);
  // The chime's completion went with it.
  while (std::unique_ptr<CPostedEvent> record = engine_.GetIncomingQueue().Pop())
    EXPECT_NE(record->GetCode(), 13);
  platform::media::SetProcessMediaControl(nullptr);
}

TEST_F(WorldLoaderTest, SharingKeepsIdenticalMaterialsAndAttachNodesNameTheParent) {
  CWorld* world = NewWorld();
  CLoadWorldParams params;
  params.attach_node = "Box";
  ASSERT_TRUE(loader_->RequestWorld(world, params, nullptr));
  Serve(testing::PackFile(World(/*same_red=*/true)));
  CWorldNameLists* lists = Instance(world);
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(lists->FindBySourceName(kWorldMaterials, "red"), nullptr);
  EXPECT_NE(lists->FindBySourceName(kWorldMaterials, "blue"), nullptr);
  EXPECT_EQ(Find("WorldDummy")->GetParent(), Find("Box"));

  loader_->SetMaterialSharing(false);
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(World(/*same_red=*/true)));
  EXPECT_STREQ(Instance(world, 1)->FindBySourceName(kWorldMaterials, "red")->GetCurrentName(),
               "red0");
  // The second dummy's name collides with the first.
  EXPECT_STREQ(Instance(world, 1)->GetDummy()->GetName(), "WorldDummy0");
}

TEST_F(WorldLoaderTest, QueuedLoadsGiveOneRecordEachAndHideFromTheNewest) {
  CWorld* world = NewWorld();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  EXPECT_EQ(world->GetInstanceCount(), 3);
  EXPECT_EQ(engine_.requests.size(), 1u);  // the others wait
  const std::vector<uint8_t> file = testing::PackFile(World());
  for (int i = 0; i < 3; ++i) Serve(file);
  EXPECT_EQ(engine_.requests.size(), 3u);
  ASSERT_EQ(world->GetInstances().GetCount(), 3);
  EXPECT_NE(Find("Box1"), nullptr);
  EXPECT_NE(Find("Box2"), nullptr);
  world->HideInstances(false, true);
  EXPECT_TRUE(Instance(world, 2)->IsHidden());
  EXPECT_FALSE(Instance(world, 1)->IsHidden());
  world->HideInstances(false, true);
  EXPECT_TRUE(Instance(world, 1)->IsHidden());
  EXPECT_FALSE(Instance(world, 0)->IsHidden());
  loader_->RemoveWorldObjects(world, nullptr, false, true);
  EXPECT_EQ(world->GetInstanceCount(), 2);
  EXPECT_EQ(Find("Box2"), nullptr);
  EXPECT_NE(Find("Box1"), nullptr);
}

TEST_F(WorldLoaderTest, RefusedAbortedAndLimitedRequestsLeaveNothing) {
  CWorld* world = NewWorld();
  engine_.accept = false;
  EXPECT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  EXPECT_EQ(world->GetInstanceCount(), 0);
  EXPECT_FALSE(loader_->IsBusy());

  engine_.accept = true;
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(World()), /*abort=*/true);
  EXPECT_EQ(world->GetInstanceCount(), 0);
  EXPECT_TRUE(world->GetInstances().IsEmpty());
  EXPECT_EQ(Find("Box0"), nullptr);

  // Abort all while two wait: the current one is dropped and the queue emptied.
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  ASSERT_NE(loader_->BeginDownload(), nullptr);
  loader_->AbortAllDownloads();
  loader_->OnDownloadComplete();
  EXPECT_FALSE(loader_->IsBusy());
  EXPECT_EQ(world->GetInstanceCount(), 0);

  world->SetInstanceLimit(true, 1);
  EXPECT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  EXPECT_FALSE(loader_->RequestWorld(world, {}, nullptr));
  EXPECT_FALSE(loader_->RequestWorld(nullptr, {}, nullptr));
}

// A server that keeps sending after a valid world is cut off at the world's bound: the
// bytes past it are refused, the download is aborted and leaves nothing, and the next
// queued world loads whole.
TEST_F(WorldLoaderTest, AWorldDownloadStopsAtItsBound) {
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  ASSERT_NE(loader_->BeginDownload(), nullptr);
  const std::vector<uint8_t> file = testing::PackFile(World());
  ASSERT_TRUE(loader_->AppendData(file.data(), static_cast<int32_t>(file.size())));
  int64_t kept = static_cast<int64_t>(file.size());
  const std::vector<uint8_t> block(1 << 20, 0x55);
  bool refused = false;
  for (int i = 0; i < 2 * (CWorldLoader::kMaxWorldFileBytes >> 20) && !refused; ++i) {
    if (loader_->AppendData(block.data(), static_cast<int32_t>(block.size())))
      kept += static_cast<int64_t>(block.size());
    else
      refused = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_LE(kept, CWorldLoader::kMaxWorldFileBytes);
  EXPECT_FALSE(loader_->AppendData(block.data(), 16));
  loader_->EndOfData();
  loader_->OnDownloadComplete();
  EXPECT_TRUE(world->GetInstances().IsEmpty());
  EXPECT_EQ(world->GetInstanceCount(), 1);  // the queued request
  EXPECT_EQ(Find("Box0"), nullptr);

  Serve(testing::PackFile(World()));
  EXPECT_EQ(world->GetInstances().GetCount(), 1);
  EXPECT_EQ(world->GetInstanceCount(), 1);
  EXPECT_NE(Find("Box0"), nullptr);
}

TEST_F(WorldLoaderTest, StoppingTheWorldDropsTheDownloads) {
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  ASSERT_NE(loader_->BeginDownload(), nullptr);
  engine_.StartStop(/*start=*/false, /*release_sound_manager=*/false);
  loader_->OnDownloadComplete();
  EXPECT_FALSE(loader_->IsBusy());
  EXPECT_EQ(world->GetInstanceCount(), 0);
  EXPECT_EQ(Find("Box0"), nullptr);
  // A later request loads as usual.
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(World()));
  EXPECT_NE(Find("Box0"), nullptr);
}

TEST_F(WorldLoaderTest, SpeechShapeSetsJoinTheEngine) {
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(World(false, "object LPSH { }\n")));
  EXPECT_EQ(CountSpeechShapeSets(engine_.GetContentRoot()), 1);
}

// A world's speech-shape set leaves with the world: the speech action that found it and
// the speech it started, still playing, drop it before it goes, frames after the unload
// read nothing of it, and a later run finds no set of that name.
TEST_F(WorldLoaderTest, SpeechShapeSetsLeaveWithTheirWorld) {
  engine_.SetInteractive(true);
  engine_.StartStop(/*start=*/true, /*release_sound_manager=*/false);
  CEvent* go = engine_.AddEvent(kEventManual);
  CAction* action = go->AddAction(engine_.FindActionType(kActionSpeechScript));
  ASSERT_NE(action, nullptr);
  action->AddArgument("Box", kArgumentText, true);
  auto* speech =
      dynamic_cast<CSpeechScriptController*>(static_cast<CMotionAction*>(action)->controller.get());
  ASSERT_NE(speech, nullptr);
  speech->SetShapeSetName("Hello");
  speech->SetDuration(100000.0f);
  const std::string set = R"(
object LPSH {
  chunk LPSH { str "Hello"; str "Cup"; str ""; i32 30; i32 2
               i32 2 0; f32 0.5 0
               i32 1 19; f32 0.25 }
  end
}
)";
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(World(false, set)));
  ASSERT_EQ(CountSpeechShapeSets(engine_.GetContentRoot()), 1);
  engine_.RunAction(go, action, nullptr, nullptr, false);
  ASSERT_NE(speech->GetShapeSet(), nullptr);
  for (int i = 0; i < 2; ++i) EngineUpdate(&engine_, true, true, true);

  loader_->UnloadWorld(world);
  EXPECT_EQ(CountSpeechShapeSets(engine_.GetContentRoot()), 0);
  EXPECT_EQ(speech->GetShapeSet(), nullptr);
  for (int i = 0; i < 3; ++i) EngineUpdate(&engine_, true, true, true);
  engine_.RunAction(go, action, nullptr, nullptr, false);
  EXPECT_EQ(speech->GetShapeSet(), nullptr);
  EngineUpdate(&engine_, true, true, true);
}

TEST_F(WorldLoaderTest, UnloadDuringDownloadLeavesNoBuild) {
  CWorld* world = NewWorld();
  CWorld* other = NewWorld("o.kvx");
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  ASSERT_TRUE(loader_->RequestWorld(other, {}, nullptr));
  const std::vector<uint8_t> file = testing::PackFile(World());
  ASSERT_NE(loader_->BeginDownload(), nullptr);
  loader_->AppendData(file.data(), 40);
  loader_->UnloadWorld(world);  // drops the waiting request, stops the current one
  loader_->AppendData(file.data() + 40, static_cast<int32_t>(file.size() - 40));
  loader_->EndOfData();
  loader_->OnDownloadComplete();
  EXPECT_EQ(Find("Box0"), nullptr);
  // The other world's request is next, and builds.
  EXPECT_EQ(engine_.requests.back(), "o.kvx");
  Serve(file);
  EXPECT_EQ(other->GetInstances().GetCount(), 1);
  EXPECT_NE(Find("Box0"), nullptr);
}

TEST_F(WorldLoaderTest, MarkerGroupFlattensAndExpressionsMove) {
  // A marker at (10, 0, 0) holding Pin at (1, 0, 0) and a node set without a transform.
  const std::string extra = R"(
object DMMY parent 3 { chunk NODE { node "27Set03Tripping72" at 10 0 0 } chunk MMOV { i32 30 0 } end }
object DMMY parent 10 { chunk NODE { node "Pin" at 1 0 0 } chunk MMOV { i32 31 0 } end }
object SMTN { chunk 72EX { chunk 72EN { chunk 7ESB { i32 77; str "Lamp.Translation*2" ""; i32 0 } end } end } end }
)";
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(World(false, extra)));
  EXPECT_EQ(Find("27Set03Tripping72"), nullptr);
  CTransformObject* pin = Find("Pin");
  ASSERT_NE(pin, nullptr);
  EXPECT_FLOAT_EQ(pin->GetWorldTransform().GetTranslation().x, 11.0f);
  CWorldNameLists* lists = Instance(world);
  CWorldItemName* binding = lists->FindBySourceId(kWorldExpressions, 77);
  ASSERT_NE(binding, nullptr);
  CExpressionBinding* moved = engine_.GetExpressions()->FindById(binding->GetCurrentId());
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(moved->GetExpression(), nullptr);
  EXPECT_EQ(moved->GetExpression()->GetEngine(), &engine_);
  const int32_t id = binding->GetCurrentId();
  loader_->UnloadWorld(world);
  EXPECT_EQ(engine_.GetExpressions()->FindById(id), nullptr);
}

// An action of the engine that runs a world's expression holds the binding, which the
// world's unload deletes: run again, it finds nothing and does nothing.
TEST_F(WorldLoaderTest, ExpressionActionsLetGoOfAnUnloadedWorldsBindings) {
  const std::string extra = R"(
object SMTN { chunk 72EX { chunk 72EN { chunk 7ESB { i32 77; str "Lamp.Translation*2" ""; i32 0 } end } end } end }
)";
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(World(false, extra)));
  CWorldItemName* entry = Instance(world)->FindBySourceId(kWorldExpressions, 77);
  ASSERT_NE(entry, nullptr);
  CExpressionBinding* binding = engine_.GetExpressions()->FindById(entry->GetCurrentId());
  ASSERT_NE(binding, nullptr);
  CEvent* go = engine_.AddEvent(kEventManual);
  CAction* run = go->AddAction(engine_.FindActionType(kActionExecuteExpression));
  ASSERT_NE(run, nullptr);
  run->AddHeldArgument(engine_.FindExpressionBinding(entry->GetCurrentId()));
  const auto* argument = static_cast<const CActionArgument*>(run->GetArguments().GetHead());
  ASSERT_NE(argument, nullptr);
  EXPECT_EQ(argument->GetValue(), binding);
  engine_.RunAction(go, run, nullptr, nullptr, false);

  loader_->UnloadWorld(world);
  ASSERT_EQ(Find("Lamp"), nullptr);
  EXPECT_EQ(argument->GetValue(), nullptr);
  engine_.RunAction(go, run, nullptr, nullptr, false);
  EngineUpdate(&engine_, true, true, true);
}

// The engine's expressions over a downloaded world's objects, as operands and as target:
// once the world is unloaded they give nothing and write nothing.
TEST_F(WorldLoaderTest, ExpressionsOverAnUnloadedWorldGiveNothing) {
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(World()));
  CTransformObject* lamp = Find("Lamp");
  ASSERT_NE(lamp, nullptr);
  CProperty* box = engine_.GetRootNode()->FindByName("Box")->FindProperty("Translation");
  CExpressionBindingList* list = engine_.GetExpressions();
  int error = -1;
  CExpressionBinding* into_box =
      list->Add(ExpressionParser(&engine_, "Lamp.Translation*2", &error));
  CExpressionBinding* into_lamp =
      list->Add(ExpressionParser(&engine_, "2*Box.Translation", &error));
  ASSERT_TRUE(into_box->GetExpression() && into_lamp->GetExpression());
  into_box->GetExpression()->SetTarget(box);
  into_lamp->GetExpression()->SetTarget(lamp->FindProperty("Translation"));
  CVector3 v;
  ASSERT_TRUE(lamp->FindProperty("Translation")->GetCurrentVector(&v));
  const float twice = 2.0f * v.x;
  ASSERT_NE(twice, 0.0f);
  ASSERT_TRUE(into_box->Execute());
  ASSERT_TRUE(into_lamp->Execute());
  ASSERT_TRUE(box->GetCurrentVector(&v));
  EXPECT_EQ(v.x, twice);
  ASSERT_TRUE(box->SetCurrentVector({1.0f, 1.0f, 1.0f}));

  loader_->UnloadWorld(world);
  ASSERT_EQ(Find("Lamp"), nullptr);
  EXPECT_EQ(into_box->GetExpression()->Evaluate(), nullptr);
  EXPECT_FALSE(into_box->Execute());
  EXPECT_EQ(into_lamp->GetExpression()->GetTarget(), nullptr);
  EXPECT_FALSE(into_lamp->Execute());
  ASSERT_TRUE(box->GetCurrentVector(&v));
  EXPECT_EQ(v.x, 1.0f);
  EngineUpdate(&engine_, true, true, true);
}

TEST_F(WorldLoaderTest, EventsTakeFreeNamesAndIdsAndWatchTheRenamedNodes) {
  CEvent* existing = engine_.AddEvent(kEventManual);
  existing->SetName("Go");
  const int32_t taken_id = existing->GetId();
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  ASSERT_NE(loader_->BeginDownload(), nullptr);
  // The world's event, as its event set would bring it: a click on Box under the same
  // name and id as the engine's.
  CLoaderEngine* world_engine = loader_->GetQueue().Current()->loader.get();
  CEvent* click = world_engine->AddEvent(kEventLeftClickOnObject);
  click->SetName("Go");
  click->SetId(taken_id);
  click->AddObjectName("Box");
  click->AddObjectName("Elsewhere");
  const std::vector<uint8_t> file = testing::PackFile(World());
  loader_->AppendData(file.data(), static_cast<int32_t>(file.size()));
  loader_->EndOfData();
  loader_->OnDownloadComplete();

  CWorldNameLists* lists = Instance(world);
  ASSERT_NE(lists, nullptr);
  CWorldItemName* entry = lists->FindBySourceName(kWorldEvents, "Go");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->GetCurrentName(), "Go0");
  EXPECT_EQ(entry->GetCurrentId(), taken_id == 1 ? 2 : 1);
  CEvent* moved = engine_.FindEvent("Go0");
  ASSERT_EQ(moved, click);
  std::vector<std::string> names;
  for (CNameEntry* name : moved->GetObjectNames()->Items<CNameEntry>())
    names.push_back(name->GetText());
  EXPECT_EQ(names, (std::vector<std::string>{"Box0", "Elsewhere"}));
  loader_->UnloadWorld(world);
  EXPECT_EQ(engine_.FindEvent("Go0"), nullptr);
  EXPECT_EQ(engine_.FindEvent("Go"), existing);
}

// The world's actions take ids free in the engine and in this load (two of them meet
// taken ids), their links follow, and their names follow the renamed nodes.
TEST_F(WorldLoaderTest, ActionsTakeFreeIdsAndFollowRenamedNodes) {
  CEvent* existing = engine_.AddEvent(kEventManual);
  const CActionType* trigger = engine_.FindActionType(kActionTriggerEvent);
  existing->AddAction(trigger)->SetId(5);
  existing->AddAction(trigger)->SetId(6);
  const std::string events = R"(
object SMTN {
  chunk 72ES {
    i32 10
    chunk 7303 {
      chunk 7399 { i32 300; u8 1 1; str "Act" }
      chunk 72AS {
        chunk 7420 { u8 0; i32 5 -1 -1 -1; u8 0; i32 2; str "Box" "Nowhere"; u8 0 }
        chunk 7429 { u8 0; i32 6 -1 -1 -1; u8 0; u8 0 }
        chunk 7421 { u8 0; i32 7 -1 -1 6; u8 1; i32 1; str "Lamp"; u8 0 }
        end
      }
      end
    }
    end
  }
  end
}
)";
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(World(false, events)));
  CEvent* act = engine_.FindEvent("Act");
  ASSERT_NE(act, nullptr);
  std::vector<std::string> lines;
  for (CAction* a : act->GetActions().Items<CAction>()) {
    std::string line = std::to_string(a->GetId()) + " " + std::to_string(a->GetSequenceParentId());
    for (CActionArgument* argument : a->GetArguments().Items<CActionArgument>())
      line += std::string(" ") + argument->GetText();
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"1 -1 Box0 Nowhere", "2 -1", "7 2 Lamp"}));
  EXPECT_EQ(act->GetActions().GetHead()
                ? static_cast<CAction*>(act->GetActions().GetHead())->GetType()
                : nullptr,
            engine_.FindActionType(kActionHideObject));
  loader_->UnloadWorld(world);
  EXPECT_EQ(engine_.FindEvent("Act"), nullptr);
  EXPECT_EQ(engine_.FindActionById(5), static_cast<CAction*>(existing->GetActions().GetHead()));
}

// The engine's file stores id 900 on Box.Speed; a world of eight dummies, read in an engine
// of its own, numbers its properties from its own counter (ids the engine's objects hold)
// and stores id 900 on w8.Speed, which its conditional tests. Built, every property of the
// engine has an id of its own, 900 still finds Box.Speed, and the world's conditional
// tests w8.Speed under its new id.
class WorldLoaderIdsTest : public WorldLoaderTest {
 protected:
  void SetUp() override {
    testing::LoadIntoEngine(&engine_, Scene() + R"(
object SMTN {
  chunk SMNH { i32 900 }
  chunk SMOP { chunk OPSB { str "Box"; i32 1; property float "Speed" 2 id 900; end } end }
  end
}
)");
    loader_ = engine_.GetWorldLoader();
    ASSERT_NE(loader_, nullptr);
  }
};

TEST_F(WorldLoaderIdsTest, WorldPropertiesTakeIdsFreeInTheEngine) {
  CProperty* speed = Find("Box") ? Find("Box")->FindProperty("Speed") : nullptr;
  ASSERT_NE(speed, nullptr);
  ASSERT_EQ(speed->id(), 900);
  std::string world = Head();
  for (int i = 1; i <= 8; ++i) {
    world += "object DMMY parent 3 { chunk NODE { node \"w" + std::to_string(i) +
             "\" } chunk MMOV { i32 " + std::to_string(100 + i) + " 0 } end }\n";
  }
  world += R"(
object SMTN {
  chunk SMNH { i32 900 }
  chunk SMOP { chunk OPSB { str "w8"; i32 1; property float "Speed" 2 id 900; end } end }
  chunk 72ES {
    i32 10
    chunk 7303 {
      chunk 7399 { i32 300; u8 1 1; str "Test" }
      chunk 72AS { chunk 7424 { u8 0; i32 9 -1 -1 -1; u8 0; i32 900 0; f32 2; u8 1 0 } end }
      end
    }
    end
  }
  end
}
)";
  CWorld* loaded = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(loaded, {}, nullptr));
  Serve(testing::PackFile(world));
  CTransformObject* w8 = Find("w8");
  ASSERT_NE(w8, nullptr);
  CProperty* w8_speed = w8->FindProperty("Speed");
  ASSERT_NE(w8_speed, nullptr);
  // No id is held twice among the engine's properties.
  std::map<int32_t, std::string> held;
  size_t twice = 0;
  CPropertyObject* root = engine_.GetRootNode();
  for (CPropertyObject* o = root; o; o = o->NextInTree(root)) {
    for (CProperty* p = o->CPropertyList::first(); p; p = p->next()) {
      const std::string name = std::string(o->GetName() ? o->GetName() : "") + "." +
                               (p->name() ? p->name()->c_str() : "");
      if (!held.emplace(p->id(), name).second) {
        ++twice;
        ADD_FAILURE() << "id " << p->id() << " held by " << held[p->id()] << " and " << name;
      }
    }
  }
  EXPECT_EQ(twice, 0u);
  EXPECT_EQ(engine_.FindObjectById(900), speed);
  EXPECT_NE(w8_speed->id(), 900);
  EXPECT_EQ(engine_.FindObjectById(w8_speed->id()), w8_speed);
  // The world's conditional follows its property.
  CEvent* test = engine_.FindEvent("Test");
  ASSERT_NE(test, nullptr);
  auto* conditional =
      dynamic_cast<CConditionalAction*>(static_cast<CAction*>(test->GetActions().GetHead()));
  ASSERT_NE(conditional, nullptr);
  EXPECT_EQ(conditional->first_operand_id, w8_speed->id());
  // New properties of the engine take ids none of these holds.
  auto* later = new CTransformObject(&engine_);
  later->AddChild(root);
  for (CProperty* p = later->CPropertyList::first(); p; p = p->next())
    EXPECT_EQ(held.count(p->id()), 0u) << p->id();
}

// A world's event that unloads its own world while it fires, and a delayed action of the
// world that is still waiting when the world goes: neither outlives its world.
TEST_F(WorldLoaderTest, AWorldsEventUnloadingItsWorldEndsItsRun) {
  CWorld* world = NewWorld();
  const std::string name = world->GetName();
  const std::string events = R"(
object SMTN {
  chunk 72ES {
    i32 10
    chunk 7303 {
      chunk 7399 { i32 300; u8 1 1; str "Bye" }
      chunk 72AS {
        chunk 7442 { u8 0; i32 1 -1 -1 -1; u8 0; i32 1; str "before" }
        chunk 7473 { u8 0; i32 2 -1 -1 -1; u8 0; i32 1; str ")" +
                             name + R"("; u8 1 1 }
        chunk 7442 { u8 0; i32 3 -1 -1 -1; u8 0; i32 1; str "after" }
        end
      }
      end
    }
    chunk 7303 {
      chunk 7399 { i32 301; u8 1 1; str "Later" }
      chunk 72AS {
        chunk 7442 { u8 0; i32 4 -1 -1 -1; u8 0; i32 1; str "late" }
        chunk 7457 { chunk 7458 { f64 100 } end }
        end
      }
      end
    }
    end
  }
  end
}
)";
  for (const char* fired : {"Later", "Bye"}) {
    SCOPED_TRACE(fired);
    platform::base::ManualClock clock(1000);
    ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
    Serve(testing::PackFile(World(false, events)));
    ASSERT_NE(engine_.FindEvent(fired), nullptr);
    engine_.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    engine_.PostTriggerEvent(engine_.FindEvent(fired), nullptr);
    engine_.GetIncomingQueue().MoveAllTo(engine_.GetFrameQueue());
    engine_.ProcessFrame();
    if (std::string(fired) == "Later") {
      EXPECT_EQ(engine_.GetDeferredCount(), 1u);
      loader_->RemoveWorldObjects(world, nullptr, true, true);
      EXPECT_EQ(engine_.GetDeferredCount(), 0u);
    }
    clock.Advance(500);
    engine_.ProcessFrame();
    engine_.StartStop(/*start=*/false, /*release_sound_manager=*/false);
    EXPECT_EQ(engine_.FindEvent("Bye"), nullptr);
    EXPECT_EQ(engine_.FindEvent("Later"), nullptr);
  }
  std::vector<std::string> messages;
  for (const std::string& call : engine_.GetCalls())
    if (call.starts_with("message ")) messages.push_back(call);
  EXPECT_EQ(messages, std::vector<std::string>{"message before"});
}

// A mesh under a plain node that is named like a dummy before it: the binder hangs the
// mesh's object under the dummy, so its scene node must follow it out of the loader, and
// hiding, unloading and drawing after never reach the loader's freed tree.
TEST_F(WorldLoaderTest, NodesFollowTheirObjectsOutOfTheLoader) {
  const std::string file = Head() + R"(
object DMMY parent 3 { chunk NODE { node "D" at 1 0 0 } chunk MMOV { i32 30 0 } end }
object NODE parent 3 { node "D" }
object MMES parent 5 { chunk UMES { i32 31 0; mesh "Mug" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
)";
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(file));
  CTransformObject* mug = Find("Mug");
  ASSERT_NE(mug, nullptr);
  ASSERT_NE(mug->GetNode(), nullptr);
  EXPECT_TRUE(engine_.FindMeshNode(mug->GetNode()));
  bool in_engine = false;
  for (const CChunkObject* o = mug->GetNode(); o; o = o->GetParent())
    in_engine = in_engine || o == engine_.GetContentRoot()->GetObjectGroup();
  EXPECT_TRUE(in_engine);
  world->HideInstances(false, true);
  EXPECT_TRUE(mug->GetNode()->IsHidden());
  EngineUpdate(&engine_, true, true, true);
  loader_->UnloadWorld(world);
  EXPECT_EQ(Find("Mug"), nullptr);
  EngineUpdate(&engine_, true, true, true);
}

// What the build deletes or leaves behind is dropped from what moves: a binding over the
// marker group (deleted when the group flattens), node-set members naming the loader's
// root or the marker group. The rest keeps working after the build and the unload.
TEST_F(WorldLoaderTest, BindingsAndNodeSetsKeepOnlyTheEnginesObjects) {
  const std::string extra = R"(
object DMMY parent 3 { chunk NODE { node "27Set03Tripping72" at 10 0 0 } chunk MMOV { i32 30 0 } end }
object SMTN {
  chunk 72EX { chunk 72EN { chunk 7ESB { i32 78; str "27Set03Tripping72.Translation*2" ""; i32 0 } end } end }
  chunk 72EX { chunk 72EN { chunk 7ESB { i32 79; str "Lamp.Translation*2" ""; i32 0 } end } end }
  chunk NSCN { nodeset "Set" 40 -1 30 12 }
  end
}
)";
  CWorld* world = NewWorld();
  ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
  Serve(testing::PackFile(World(false, extra)));
  CWorldNameLists* lists = Instance(world);
  ASSERT_NE(lists, nullptr);
  const auto moved = [&](int32_t source_id) {
    CWorldItemName* entry = lists->FindBySourceId(kWorldExpressions, source_id);
    return entry ? engine_.GetExpressions()->FindById(entry->GetCurrentId()) : nullptr;
  };
  ASSERT_NE(moved(78), nullptr);
  ASSERT_NE(moved(79), nullptr);
  EXPECT_EQ(moved(78)->GetExpression(), nullptr);
  EXPECT_NE(moved(79)->GetExpression(), nullptr);
  auto* set = dynamic_cast<CNodeSet*>(engine_.GetRootNode()->FindByName("Set"));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetMembers(), std::vector<CPropertyObject*>{Find("Lamp")});
  moved(78)->Execute();
  moved(79)->Execute();
  EngineUpdate(&engine_, true, true, true);
  loader_->UnloadWorld(world);
  EngineUpdate(&engine_, true, true, true);
}

}  // namespace
}  // namespace plenar

namespace plenar {
namespace {

// A world of n each of materials, nodes, meshes, events with two actions, expressions and
// node sets, every name and id repeated, so that every engine list and holder the unload
// visits is large.
std::string LargeWorld(int n) {
  std::string objects, events, sets;
  for (int i = 0; i < n; ++i) {
    objects += "object MATN parent 2 { material \"M\" { diffuse 0.5 0 1 0 } }\n";
    objects += "object DMMY parent 3 { chunk NODE { node \"N\" } chunk MMOV { i32 " +
               std::to_string(1000 + i) + " 0 } end }\n";
    objects += "object MMES parent 3 { chunk UMES { i32 " + std::to_string(100000 + i) +
               " 0; mesh \"Cup\" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }\n";
    const std::string id = std::to_string(1000 + i);
    events += "chunk 7303 { chunk 7399 { i32 " + id + "; u8 1 1; str \"E\" } chunk 72AS { " +
              "chunk 7423 { u8 0; i32 " + id + " -1 -1 -1; u8 0 } chunk 7423 { u8 0; i32 " + id +
              " -1 " + id + " -1; u8 0 } end } end }\n";
    sets += "chunk NSCN { nodeset \"S\" " + std::to_string(200000 + i) + " -1 " + id + " }\n";
  }
  return Head() + objects + "object SMTN { chunk 72ES { i32 1\n" + events + "end }\n" + sets +
         "end }\n";
}

// Unloading a world walks each engine list and holder once for the whole world, whether
// the world is the newest load or an older one: the work counted grows with the items, not
// with their square, and the engine's own items and a later world stay whole.
TEST_F(WorldLoaderTest, UnloadWorkIsLinearInTheWorld) {
  struct Case {
    int items;
    bool older;  // a second world loaded after the one unloaded
  };
  for (const Case& c : {Case{200, false}, Case{2000, false}, Case{2000, true}}) {
    SCOPED_TRACE(::testing::Message() << c.items << (c.older ? " older" : " newest"));
    CWorld* world = NewWorld();
    ASSERT_TRUE(loader_->RequestWorld(world, {}, nullptr));
    Serve(testing::PackFile(LargeWorld(c.items)));
    CWorld* later = nullptr;
    if (c.older) {
      later = NewWorld("later.kvx");
      ASSERT_TRUE(loader_->RequestWorld(later, {}, nullptr));
      Serve(testing::PackFile(World()));
    }
    const size_t objects = engine_.GetRegisteredCount();
    const int events = engine_.GetEvents().GetCount();
    ASSERT_GE(objects, size_t(3 * c.items));
    ASSERT_GE(events, c.items);
    EngineUpdate(&engine_, true, true, true);

    const uint64_t before = loader_->GetRemoveWork();
    loader_->UnloadWorld(world);
    const uint64_t work = loader_->GetRemoveWork() - before;
    EXPECT_LE(work, uint64_t{40} * static_cast<uint64_t>(c.items));
    EXPECT_EQ(engine_.GetEvents().GetCount(), events - c.items);
    EXPECT_LE(engine_.GetRegisteredCount(), objects - 3 * c.items);
    EXPECT_NE(Find("Box"), nullptr);
    EXPECT_NE(engine_.GetContentRoot()->GetMaterialByNumber(0), nullptr);
    if (later) {
      EXPECT_NE(Find("Lamp"), nullptr);
      loader_->UnloadWorld(later);
    }
    EngineUpdate(&engine_, true, true, true);
    EXPECT_EQ(Find("Lamp"), nullptr);
  }
}

}  // namespace
}  // namespace plenar
