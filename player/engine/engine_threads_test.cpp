// A loader thread reads a file into an engine while the engine thread updates the
// transforms, writes the bound nodes and looks names up under the viewer lock, as a
// host's frames do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player/behaviour/key_trigger_map.h"
#include "player/behaviour/posted_event.h"
#include "player/engine/content_root.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/scene/object_id.h"
#include "player/scene/property_object.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

std::vector<uint8_t> ManyNodes() {
  std::string text =
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
      "object \"OBJ \" { str \"scene\" }\n";
  // 100 chains of three: a dummy, a bone under it and a camera under the bone.
  for (int i = 0; i < 100; ++i) {
    const int dummy = 3 + 3 * i;
    const std::string n = std::to_string(i);
    text += "object DMMY parent 2 { dummynode \"D" + n + "\" " + std::to_string(dummy) +
            " at 1 0 0 }\n";
    text += "object BNEY parent " + std::to_string(dummy) + " { bonenode \"B" + n + "\" " +
            std::to_string(dummy + 1) + " }\n";
    text += "object CMRA parent " + std::to_string(dummy + 1) + " { cameranode \"C" + n + "\" " +
            std::to_string(dummy + 2) + " }\n";
  }
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(text, &file, &error)) << error.message;
  return file;
}

TEST(EngineThreadsTest, FramesRunWhileALoaderBindsNodes) {
  const std::vector<uint8_t> file = ManyNodes();
  CHeadlessEngine engine;
  CRenderView* view = engine.CreateView(1, false, 7);
  engine.BeginLoad(0);
  std::atomic<bool> done{false};
  std::thread loader([&] {
    tools::LoadObjectFile(*engine.GetContentRoot(), file, 97);
    engine.EndLoad(true);
    done = true;
  });
  int frames = 0;
  while (!done || frames == 0) {
    engine.LockViewer();
    engine.UpdateTransforms(engine.GetRootNode(), false);
    engine.UpdateBoundNodes(engine.GetRootNode());
    engine.FindNodeByName("C99");
    (void)view->GetCamera();
    engine.UnlockViewer();
    ++frames;
    // Frames come on a timer pulse; spinning on the viewer lock would starve the loader.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  loader.join();
  EXPECT_TRUE(engine.IsLoaded());
  EXPECT_EQ(engine.GetCameras().size(), 101u);
  EXPECT_NE(engine.FindNodeByName("C99"), nullptr);
  EXPECT_EQ(std::string(view->GetCamera()->GetName()), "C99");
}

// Two window threads press and release one key at once: each post tests and sets (or
// clears) the key's pressed flag and pushes its record in one step under the queue's
// lock, so the queued records alternate press, release, press, ... whoever posted them,
// and each posted press or release has its record.
TEST(EngineThreadsTest, KeysPostedFromTwoThreadsAlternate) {
  CHeadlessEngine engine;
  CKeyEntry* key = engine.GetKeyMap()->FindByName("Space");
  ASSERT_NE(key, nullptr);
  std::atomic<int> posted{0};
  const auto hammer = [&] {
    for (int i = 0; i < 5000; ++i) {
      if (engine.PostKeyDown(key)) posted.fetch_add(1, std::memory_order_relaxed);
      if (engine.PostKeyUp(key)) posted.fetch_add(1, std::memory_order_relaxed);
    }
  };
  std::thread first(hammer), second(hammer);
  first.join();
  second.join();
  int records = 0;
  uint8_t expected = kPostedKeyPressed;
  while (std::unique_ptr<CPostedEvent> r = engine.GetIncomingQueue().Pop()) {
    if (r->GetKey() != key) continue;
    ASSERT_EQ(r->GetCode(), expected) << "record " << records;
    expected = expected == kPostedKeyPressed ? kPostedKeyReleased : kPostedKeyPressed;
    ++records;
  }
  EXPECT_EQ(records, posted.load());
  EXPECT_EQ(records % 2, 0);  // the last release follows the last press
  EXPECT_GE(records, 2);
}

}  // namespace
}  // namespace plenar

namespace plenar {
namespace {

// Two engines load their files on two threads at once, one of them storing a counter
// below zero: each keeps the id its file stored, and new ids stay above both counters.
TEST(EngineThreadsTest, TwoEnginesLoadingIdCountersAtOnce) {
  const auto file = [](int32_t counter, int32_t id) {
    return "version \"0951\"\n"
           "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
           "object \"OBJ \" { str \"scene\" }\n"
           "object SMTN { chunk SMNH { i32 " +
           std::to_string(counter) +
           " }\n chunk 7400 { chunk 7401 { chunk 72PS { property float \"Volume\" 0.5 id " +
           std::to_string(id) + " } end } end } end }\n";
  };
  const std::string files[2] = {file(-5, 20), file(30, 21)};
  // Engines made earlier in the process have handed out ids already.
  SetObjectIdCounter(1000);
  std::unique_ptr<CHeadlessEngine> engines[2];
  for (int round = 0; round < 20; ++round) {
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
      threads[i] = std::thread([&, i] {
        engines[i] = testing::LoadEngine(files[i]);
        for (int n = 0; n < 20; ++n) {
          auto* object = new CTransformObject(engines[i].get());
          object->AddChild(engines[i]->GetRootNode());
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
      CProperty* stored = engines[i]->FindObjectById(20 + i);
      ASSERT_NE(stored, nullptr) << i;
      EXPECT_EQ(stored->name(), PropertyText("Volume")) << i;
    }
  }
  EXPECT_GT(NextObjectId(), 1000);
}

}  // namespace
}  // namespace plenar
