// Every allocation of a load refused in turn, as the load's budget refuses one: the object
// being read goes, the objects after it load, and nothing the load leaves behind (the
// content root's tables, the property objects bound to nodes) keeps a pointer to what
// went. The address sanitizer build catches a stale pointer or a leak;
// the files are the fuzz seeds where refusals once left one.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/format/data_feed.h"
#include "player/format/scrambled_read_stream.h"
#include "player/scene/scene_nodes.h"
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
    kvx_testing::SetAllocationCountdown(n);
    root->ReadObjectFile(reader, kVersion0951, kMagicKvxf);
    refused = kvx_testing::ArmedAllocationFailed();
    kvx_testing::SetAllocationCountdown(-1);
    engine.EndLoad(true);
    CPropertyObject* top = engine.GetRootNode();
    for (CPropertyObject* o = top; o; o = o->NextInTree(top)) {
      // A bound object shows a node of the loaded tree, never one that went.
      if (auto* t = dynamic_cast<CTransformObject*>(o); t && t->GetNode()) {
        EXPECT_EQ(t->GetNode()->GetOwner(), root) << "refusal " << n;
      }
    }
    engine.UpdateTransforms(top, false);
    engine.StartStop(true, false);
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

}  // namespace
}  // namespace plenar
