// Objects the engine makes and hands to its trees and lists, with every allocation of the
// making and handing-over refused in turn, as a load's budget refuses one: whatever
// unwinds, each object made is owned by exactly one place. The leak sanitizer build
// reports an object that no tree or list took; the checks here find an object left in
// no tree, or in one while the other points at it gone.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "player/behaviour/tooltip.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/engine/world_name_lists.h"
#include "player/format/data_feed.h"
#include "player/scene/background.h"
#include "player/scene/node.h"
#include "player/scene/property_object.h"
#include "testing/common/extras_pack.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"
#include "testing/failing_allocator/failing_allocator.h"

namespace plenar {
namespace {

constexpr uint32_t kFileVersion = MakeTag("0951");
constexpr uint32_t kFileMagic = MakeTag("KVXF");

std::vector<uint8_t> Pack(const std::string& description) {
  tools::RegisterScenePackStatements();
  tools::RegisterExtrasPackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(description, &file, &error)) << error.message;
  return file;
}

void Read(CEngine& engine, const std::vector<uint8_t>& file) {
  CDataFeed feed;
  feed.Append(file.data(), static_cast<int32_t>(file.size()));
  feed.SetEndOfData();
  engine.GetContentRoot()->OpenObjectFile(&feed, kFileVersion, kFileMagic);
}

// Runs body with the n-th allocation from its start refused, for n = 0, 1, ... until a
// run meets no refusal; a refusal that escapes body is caught. Returns the runs refused.
template <typename Setup, typename Body, typename Check>
long RefuseInTurn(Setup setup, Body body, Check check) {
  for (long n = 0;; ++n) {
    auto state = setup();
    kvx_testing::SetAllocationCountdown(n);
    try {
      body(*state);
    } catch (const std::bad_alloc&) {
    }
    const bool refused = kvx_testing::ArmedAllocationFailed();
    kvx_testing::SetAllocationCountdown(-1);
    SCOPED_TRACE("refusal " + std::to_string(n));
    check(*state);
    if (!refused) return n;
  }
}

// Every transform object below top shows a node that stands in a tree of one of the
// content roots, and that node shows it back.
void ExpectNodesInTrees(CPropertyObject* top, const CContentRoot* a, const CContentRoot* b) {
  for (CPropertyObject* o = top; o; o = o->NextInTree(top)) {
    auto* t = dynamic_cast<CTransformObject*>(o);
    CNode* node = t ? t->GetNode() : nullptr;
    if (!node) continue;
    EXPECT_TRUE(node->GetOwner() == a || node->GetOwner() == b) << o->GetName();
    EXPECT_NE(node->GetParent(), nullptr) << o->GetName();
    if (CNodeLink* link = AsNodeLink(node); link && link->GetPropertyObject()) {
      EXPECT_EQ(link->GetPropertyObject(), o) << o->GetName();
    }
  }
}

// The engine's scene has no material or texture group: the build makes them, and a
// refusal there meets the copy being handed over. The world brings a texture, a
// material, top-level nodes (one with a child, one a mesh) that move under the world's
// dummy, keeping their places, so their nodes move between the trees, and a tooltip
// whose copy is targeted before its list takes it.
constexpr const char kScene[] = R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "OBJ " { str "scene" }
object DMMY parent 2 { chunk NODE { node "Box" } chunk MMOV { i32 10 0 } end }
)";

constexpr const char kWorld[] = R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object "OBJ " { str "scene" }
object TXTR { }
object CI32 parent 4 { str "wood"; i32 2 1; fill 8 7 }
object MATN parent 2 { material "blue" { diffuse 0.8 0 0 1 } }
object DMMY parent 3 { chunk NODE { node "Box" at 2 0 0 } chunk MMOV { i32 10 0 } end }
object DMMY parent 7 { chunk NODE { node "Lid" at 0 1 0 } chunk MMOV { i32 11 0 } end }
object DMMY parent 3 { chunk NODE { node "Lamp" at 4 0 0 } chunk MMOV { i32 12 0 } end }
object MMES parent 3 { chunk UMES { i32 13 0; mesh "Cup" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
object SMTN { chunk TTIP { tooltip "Tip" 4 2 fade 200 100 target "Lamp" } end }
)";

// A world read into a loader engine, ready to be built into an engine.
struct WorldBuild {
  WorldBuild(const std::vector<uint8_t>& scene, const std::vector<uint8_t>& world_file) {
    engine.CreateView(1, false, 7);
    engine.BeginLoad(0);
    Read(engine, scene);
    engine.EndLoad(true);
    loader.BeginLoad(0);
    Read(loader, world_file);
    loader.EndLoad(false);
    CPropertyObject* from = loader.GetRootNode();
    for (CPropertyObject* o = from->GetFirstChild(); o; o = o->NextInTree(from))
      objects.push_back(o);
    world = engine.GetWorldLoader()->NewWorld();
  }
  // Destroyed after the engines, as a finished load's record is.
  CWorldNameLists lists;
  CHeadlessEngine engine;
  CLoaderEngine loader;
  CWorld* world = nullptr;
  // The world's objects: each stays in the loader's tree or joins the engine's.
  std::vector<CPropertyObject*> objects;
};

TEST(HandoverRefusalTest, WorldBuildRefusedInTurnLeavesEachObjectInOneTree) {
  const std::vector<uint8_t> scene = Pack(kScene);
  const std::vector<uint8_t> world_file = Pack(kWorld);
  ASSERT_FALSE(scene.empty());
  ASSERT_FALSE(world_file.empty());
  ASSERT_EQ(WorldBuild(scene, world_file).objects.size(), 4u);
  const long runs = RefuseInTurn(
      [&] { return std::make_unique<WorldBuild>(scene, world_file); },
      [](WorldBuild& b) {
        b.engine.GetWorldLoader()->BuildWorld(&b.loader, b.world, &b.lists, nullptr, true);
      },
      [](WorldBuild& b) {
        CPropertyObject* from = b.loader.GetRootNode();
        CPropertyObject* to = b.engine.GetRootNode();
        std::unordered_set<const CPropertyObject*> in_trees;
        for (CPropertyObject* top : {from, to})
          for (CPropertyObject* o = top; o; o = o->NextInTree(top)) in_trees.insert(o);
        for (const CPropertyObject* o : b.objects)
          EXPECT_TRUE(in_trees.count(o)) << o->GetName() << " is in no tree";
        if (CPropertyObject* dummy = b.lists.GetDummy()) {
          EXPECT_TRUE(in_trees.count(dummy));
        }
        ExpectNodesInTrees(to, b.engine.GetContentRoot(), b.loader.GetContentRoot());
        ExpectNodesInTrees(from, b.engine.GetContentRoot(), b.loader.GetContentRoot());
        // The engine runs on with what the build moved, then ends.
        b.engine.UpdateTransforms(to, false);
        b.engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
      });
  EXPECT_GT(runs, 100) << "the build allocates; the sweep refused each allocation";

  // Unrefused, every object the engine keeps stands in its tree: the dummy's node named
  // its object before it joined, so the engine made none of its own for it.
  WorldBuild b(scene, world_file);
  b.engine.GetWorldLoader()->BuildWorld(&b.loader, b.world, &b.lists, nullptr, true);
  ASSERT_NE(b.lists.GetDummy(), nullptr);
  EXPECT_NE(b.engine.GetTooltipList()->FindByName("Tip"), nullptr);
  size_t in_tree = 0;
  for (CPropertyObject* o = b.engine.GetRootNode(); o; o = o->NextInTree(b.engine.GetRootNode()))
    ++in_tree;
  EXPECT_EQ(b.engine.GetRegisteredCount(), in_tree);
}

TEST(HandoverRefusalTest, SceneBackgroundRefusedInTurnIsOwnedByTheRoot) {
  const long runs = RefuseInTurn(
      [] {
        auto engine = std::make_unique<CHeadlessEngine>();
        engine->CreateView(1, false, 7);
        engine->SetSceneBackgroundEnabled(true);
        return engine;
      },
      // The root has no background group yet: the image meets its making.
      [](CHeadlessEngine& engine) { engine.RestoreSceneBackground(); },
      [](CHeadlessEngine& engine) {
        CContentRoot* root = engine.GetContentRoot();
        if (CBackgroundImage* image = root->GetBackgroundImage()) {
          EXPECT_EQ(image->GetParent(), root->GetBackgroundGroup());
        }
      });
  EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace plenar
