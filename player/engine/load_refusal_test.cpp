// Every allocation of a load refused in turn, as the load's budget refuses one: the object
// being read goes, the objects after it load, and nothing the load leaves behind (the
// content root's tables, the property objects bound to nodes) keeps a pointer to what
// went. The address sanitizer build catches a stale pointer or a leak;
// the files are the fuzz seeds where refusals once left one.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/format/data_feed.h"
#include "player/format/scrambled_read_stream.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/texture_bitmap.h"
#include "testing/common/anim_pack.h"
#include "testing/common/engine_seeds.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"
#include "testing/failing_allocator/failing_allocator.h"

namespace plenar {
namespace {

std::vector<uint8_t> SeedFile(const std::string& name) {
  tools::RegisterScenePackStatements();
  tools::RegisterAnimPackStatements();
  for (const tools::EngineSeed& seed : tools::EngineFileSeeds()) {
    if (seed.name != name) continue;
    std::vector<uint8_t> file;
    tools::PackError error;
    EXPECT_TRUE(tools::PackObjectFile(seed.description, &file, &error)) << error.message;
    return file;
  }
  ADD_FAILURE() << "no seed " << name;
  return {};
}

// Loads the file with the n-th allocation of the read refused (none for n < 0), then does
// what a host does with a loaded world, and ends the engine. Whether the refusal came.
bool LoadRefusing(const std::vector<uint8_t>& file, long n) {
  bool refused = false;
  {
    CHeadlessEngine engine;
    engine.CreateView(1, false, 7);
    engine.BeginLoad(0);
    CContentRoot* root = engine.GetContentRoot();
    CDataFeed feed;
    feed.Append(file.data(), static_cast<int32_t>(file.size()));
    feed.SetEndOfData();
    // The read stream is made before any budget is in force; the refusals start inside.
    CScrambledReadStream reader(&feed, CContentBase::kClearPrefixSize, nullptr);
    kvx_testing::SetThreadAllocationCountdown(n);
    root->ReadObjectFile(reader, kVersion0951, kMagicKvxf);
    refused = kvx_testing::ArmedAllocationFailed();
    kvx_testing::SetThreadAllocationCountdown(-1);
    engine.EndLoad(true);
    CPropertyObject* top = engine.GetRootNode();
    for (CPropertyObject* o = top; o; o = o->NextInTree(top)) {
      // A bound object shows a node of the loaded tree, never one that went.
      if (auto* t = dynamic_cast<CTransformObject*>(o); t && t->GetNode()) {
        EXPECT_EQ(t->GetNode()->GetOwner(), root) << "refusal " << n;
      }
    }
    engine.UpdateTransforms(top, false);
    engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
  }
  return refused;
}

TEST(LoadRefusalTest, EveryAllocationRefusedInTurnLeavesNothingStale) {
  // named-parents: a material registered under its number, its slot's entry refused.
  // sound-claims: mesh nodes bound to their objects, refused after the binding.
  // sound-list-claims: sounds with temporary files, destroyed as their reading unwinds.
  for (const char* name : {"named-parents", "sound-claims", "sound-list-claims"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = SeedFile(name);
    ASSERT_FALSE(file.empty());
    long n = 0;
    while (LoadRefusing(file, n)) ++n;
    EXPECT_GT(n, 100) << "the load allocates; the sweep refused each allocation";
  }
}

// Notes the load's allocation count at each dummy's loaded notice: the last is the count
// before the objects after the dummies (the texture list and the texture) are read.
class LoadedProbe : public CChunkObject {
 public:
  int HandleMessage(int id, MessageArg, MessageArg, CChunkObject* sender) override {
    if (id == kMsgLoaded) at = kvx_testing::ThreadAllocationCount();
    return 0;
  }
  long at = -1;
};

// A node, a mesh, a camera, a node and a texture, each allocation of the load refused in
// turn. A refusal in an object's attach or loaded notice (the engine binds nodes and makes
// their property objects there) costs that object alone: the file is read to its end, the
// texture after them loads, and no object is left reading.
TEST(LoadRefusalTest, ARefusedNoticeCostsOnlyItsObject) {
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  ASSERT_TRUE(tools::PackObjectFile(R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "OBJ " { str "scene" }
object DMMY parent 2 { chunk NODE { node "First" } chunk MMOV { i32 10 0 } end }
object MMES parent 2 { chunk UMES { i32 11 0; mesh "Cup" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
object CMRA parent 2 { chunk NODE { node "Eye" at 0 0 5 } chunk MMOV { i32 12 0 } end }
object DMMY parent 2 { chunk NODE { node "Last" } chunk MMOV { i32 13 0 } end }
object TXTR { }
object CI24 parent 7 { texturebitmap CI24 "crate" 8 8 checker 0xE0A040 0x704818 4 }
)",
                                    &file, &error))
      << error.message;
  // Loads the file with its n-th allocation refused (none for n < 0): whether the refusal
  // came, the status, and whether the texture loaded.
  long texture_from = -1;
  const auto load = [&](long n, int* status, bool* textured, bool* read_any) {
    CHeadlessEngine engine;
    engine.CreateView(1, false, 7);
    engine.BeginLoad(0);
    CContentRoot* root = engine.GetContentRoot();
    LoadedProbe probe;
    root->AddListener(kMsgLoaded, kTagDummyNode, &probe);
    CDataFeed feed;
    feed.Append(file.data(), static_cast<int32_t>(file.size()));
    feed.SetEndOfData();
    CScrambledReadStream reader(&feed, CContentBase::kClearPrefixSize, nullptr);
    const long start = kvx_testing::ThreadAllocationCount();
    kvx_testing::SetThreadAllocationCountdown(n);
    *status = root->ReadObjectFile(reader, kVersion0951, kMagicKvxf);
    const bool refused = n >= 0 && kvx_testing::ArmedAllocationFailed();
    kvx_testing::SetThreadAllocationCountdown(-1);
    if (n < 0) texture_from = probe.at - start;
    root->RemoveListeners(&probe);
    engine.EndLoad(true);
    *textured = engine.FindTextureBitmap("crate") != nullptr;
    *read_any = root->GetHeader() != nullptr;
    std::vector<CChunkObject*> pending{root};
    while (!pending.empty()) {
      CChunkObject* object = pending.back();
      pending.pop_back();
      EXPECT_FALSE(object->IsReading());
      for (CChunkObject* c = object->GetFirstChild(); c; c = c->GetNextSibling())
        pending.push_back(c);
      for (CChunkObject* a = object->GetFirstAttachment(); a; a = a->GetNextSibling())
        pending.push_back(a);
    }
    return refused;
  };
  int status = 0;
  bool textured = false;
  bool read_any = false;
  ASSERT_FALSE(load(-1, &status, &textured, &read_any));
  ASSERT_EQ(status, kLoadOk);
  ASSERT_TRUE(textured);
  ASSERT_GT(texture_from, 50);
  // The loading thread's count up to the last notice differs by one between processes
  // (148 or 149 here), so the sweep stops short of it: its refusals all fall before the
  // texture list is read.
  for (long n = 0; n < texture_from - 2; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(load(n, &status, &textured, &read_any));
    // The first few refusals come while the streams over the file and its index table are
    // made: the file cannot be read at all, and says so.
    if (!read_any && !textured) {
      EXPECT_EQ(status, kLoadError);
      continue;
    }
    EXPECT_EQ(status, kLoadOk);
    EXPECT_TRUE(textured);
  }
}

// Starting and stopping a loaded engine allocate under the viewer lock (events posted,
// worlds dropped, views redrawn). With each allocation refused in turn, whatever of it
// ran, another thread (the window's, the loader's) can take the lock afterwards.
TEST(LoadRefusalTest, ARefusalWhileStartingOrStoppingLetsTheViewerLockGo) {
  const std::vector<uint8_t> file = SeedFile("named-parents");
  ASSERT_FALSE(file.empty());
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    CHeadlessEngine engine;
    engine.CreateView(1, false, 7);
    engine.BeginLoad(0);
    CDataFeed feed;
    feed.Append(file.data(), static_cast<int32_t>(file.size()));
    feed.SetEndOfData();
    CScrambledReadStream reader(&feed, CContentBase::kClearPrefixSize, nullptr);
    ASSERT_EQ(engine.GetContentRoot()->ReadObjectFile(reader, kVersion0951, kMagicKvxf), kLoadOk);
    engine.EndLoad(true);
    engine.SetInteractive(true);
    kvx_testing::SetThreadAllocationCountdown(n);
    try {
      engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
      engine.SetQualityMode(2);
      engine.StartStop(/*start=*/false, /*release_sound_manager=*/false);
    } catch (const std::bad_alloc&) {
    }
    const bool refused = kvx_testing::ArmedAllocationFailed();
    kvx_testing::SetThreadAllocationCountdown(-1);
    bool free = false;
    std::thread([&] { free = engine.ViewerLockIsFree(); }).join();
    ASSERT_TRUE(free) << "a refusal kept the viewer lock";
    if (!refused) {
      EXPECT_GT(n, 0);
      break;
    }
  }
}

}  // namespace
}  // namespace plenar
