// Mesh, dummy, bone and camera nodes read into an engine from packed files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/load_tracker.h"
#include "player/engine/render_view.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/camera_node.h"
#include "player/scene/node_animation.h"
#include "player/scene/scene_nodes.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

using testing::LoadEngine;

std::string Header(const char* version) {
  return std::string("version \"") + version + "\"\n" +
         "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"   // 1
         "object \"MAT \" { }\n"                                              // 2
         "object MATN parent 2 { material \"red\" { diffuse 0.8 1 0 0 } }\n"  // 3
         "object \"OBJ \" { str \"scene\" }\n";                               // 4
}

// 5 A (1, 0, 0) under the group, 6 B (0, 2, 0) under A, 7 the mesh M under B, 8 a bone
// under A, 9 a camera Cam under the group.
const char kNestedNodes[] = R"(
object DMMY parent 4 { chunk NODE { node "A" at 1 0 0 } chunk MMOV { i32 10 3 } end }
object DMMY parent 5 { chunk NODE { node "B" at 0 2 0 } chunk MMOV { i32 11 0 } end }
object MMES parent 6 {
  chunk UMES { i32 12 5; mesh "M" { vertex 0 0 0  2 4 6  0 4 0; polygon 0 0 1 2 } }
  chunk SKIN { u8 1; i32 3; i32 3 -1 0 }
  end
}
object BNEY parent 5 { chunk NODE { node "Bone" hidden } chunk MMOV { i32 13 0 } end }
object CMRA parent 4 {
  chunk NODE { node "Cam" at 0 0 -10 }
  chunk CFOV { f32 0.5 }
  chunk CFCT { u8 1 }
  chunk MMOV { i32 6 0 }
  end
}
)";

CTransformObject* Find(CEngine& engine, const char* name) {
  return dynamic_cast<CTransformObject*>(engine.GetRootNode()->FindByName(name));
}

TEST(NodesTest, NestedNodesBindToTheirPropertyObjects) {
  auto engine = LoadEngine(Header("0951") + kNestedNodes);
  CTransformObject* a = Find(*engine, "A");
  CTransformObject* b = Find(*engine, "B");
  auto* m = dynamic_cast<CMeshObject*>(Find(*engine, "M"));
  CTransformObject* bone = Find(*engine, "Bone");
  auto* cam = dynamic_cast<CCameraObject*>(Find(*engine, "Cam"));
  ASSERT_TRUE(a && b && m && bone && cam);

  // The tree follows the nodes' parents; the group is no node, so A is under the root.
  EXPECT_EQ(a->GetParent(), engine->GetRootNode());
  EXPECT_EQ(b->GetParent(), a);
  EXPECT_EQ(m->GetParent(), b);
  EXPECT_EQ(bone->GetParent(), a);
  EXPECT_EQ(cam->GetParent(), engine->GetRootNode());
  EXPECT_EQ(b->GetInitialParent(), a);
  EXPECT_EQ(a->GetId(), 10);
  EXPECT_EQ(m->GetId(), 12);
  EXPECT_EQ(cam->GetId(), 6);

  // World = parent's world x local; the initial transform of nodes is their world.
  EXPECT_EQ(m->GetWorldTransform().GetTranslation().x, 1);
  EXPECT_EQ(m->GetWorldTransform().GetTranslation().y, 2);
  EXPECT_EQ(m->GetInitialTransform().GetTranslation().y, 2);
  EXPECT_EQ(b->GetTransform().GetTranslation().y, 2);

  // Each node has an animation named after it.
  auto* animation = static_cast<CNodeAnimation*>(m->GetAnimations().GetHead());
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(std::string(animation->GetNodeName()), "M");
  EXPECT_EQ(std::string(animation->GetName()), "Default motion");

  // The mesh: its caches, the mesh-node list, the skin of mode 1 with bones 3, -1, 0.
  ASSERT_EQ(m->GetVertexCount(), 3);
  EXPECT_EQ(m->GetExtent(), 6);
  auto* node = dynamic_cast<CMeshNode*>(m->GetNode());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetFrameCount(), 5);
  EXPECT_TRUE(engine->FindMeshNode(node));
  EXPECT_TRUE(node->IsLoaded());
  CSkin* skin = node->GetSkin(false);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->GetMode(), 1);
  ASSERT_NE(skin->GetBone(0), nullptr);
  EXPECT_EQ(skin->GetBone(0)->bone, 3);
  EXPECT_EQ(skin->GetBone(1), nullptr);
  EXPECT_EQ(skin->GetBone(2)->bone, 0);
  EXPECT_EQ(skin->GetBone(3), nullptr);

  // The next update prepares the loaded mesh and clears its loaded byte.
  engine->UpdateTransforms(engine->GetRootNode(), false);
  EXPECT_TRUE(node->IsPrepared());
  EXPECT_FALSE(node->IsLoaded());
  // Marked again once nothing waited (as when the node is read again): the next update
  // still finds the mark and takes it off, also from a mesh already prepared.
  for (int round = 0; round < 2; ++round) {
    engine->GetContentRoot()->NotifyListeners(node, kMsgLoaded, 0, 0);
    EXPECT_TRUE(node->IsLoaded());
    engine->UpdateTransforms(engine->GetRootNode(), false);
    EXPECT_FALSE(node->IsLoaded());
  }

  // A bone is shown and pickable after reading, whatever its node body said.
  EXPECT_FALSE(bone->GetNode()->IsHidden());
  EXPECT_TRUE(bone->GetNode()->IsPickable());

  // The camera: its field of view from the file, far 9e9, first view's camera.
  auto* cam_node = dynamic_cast<CCameraNode*>(cam->GetNode());
  ASSERT_NE(cam_node, nullptr);
  EXPECT_EQ(cam->GetFieldOfView(), 0.5f);
  EXPECT_EQ(cam->GetFarDistance(), 9.0e9f);
  EXPECT_EQ(cam_node->GetProjectionKind(), 1);
  EXPECT_EQ(cam_node->GetWalkPosition().z, -10);
  EXPECT_EQ(engine->GetFirstView()->GetCamera(), cam);
  EXPECT_EQ(engine->GetFirstView()->GetProjection()->GetFarPlane(), 9.0e9f);
}

TEST(NodesTest, StartCameraChoosesTheViewCamera) {
  const char kCameras[] = R"(
object CMRA parent 4 { chunk NODE { node "C6" } chunk MMOV { i32 6 0 } end }
object CMRA parent 4 { chunk NODE { node "C7" } chunk MMOV { i32 7 0 } end }
)";
  struct Case {
    const char* header;  // the AHEA object, or empty for none
    const char* expected;
  };
  const Case kCases[] = {
      {"object AHEA { chunk AHSB { i32 951 6; matrix identity } end }\n", "C6"},
      {"object AHEA { chunk AHSB { i32 951 7; matrix identity } end }\n", "C7"},
      {"object AHEA { chunk AHSB { i32 951 99; matrix identity } end }\n", nullptr},
      {"object AHEA { chunk AHSB { i32 951 -1; matrix identity } end }\n", "C7"},
      {"", "C7"},  // no header: the last camera read wins
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.header);
    auto engine = LoadEngine(Header("0951") + c.header + kCameras);
    CCameraObject* camera = engine->GetFirstView()->GetCamera();
    if (!c.expected) {
      EXPECT_EQ(camera, nullptr);
      continue;
    }
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(std::string(camera->GetName()), c.expected);
  }
}

TEST(NodesTest, OldBodiesAndTheLegacyCamera) {
  const char kOld[] = R"(
object AHEA { chunk AHSB { i32 400 -1; matrix identity } end }
object DMMY parent 4 { chunk NODE { node "D" at 0 0 5 } chunk MMOV { i32 3 0 } end }
object MMES parent 6 { i32 12 0; mesh "M" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
object CMRA parent 6 { i32 8 0; str "Old"; matrix 1 0 0 0  0 1 0 0  0 0 1 3  0 0 0 1 }
)";
  auto engine = LoadEngine(Header("0400") + kOld);
  EXPECT_EQ(engine->GetFileVersion(), 400);
  EXPECT_TRUE(engine->IsLegacyCameraMode());
  auto* m = dynamic_cast<CMeshObject*>(Find(*engine, "M"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetId(), 12);
  EXPECT_EQ(m->GetVertexCount(), 3);
  EXPECT_EQ(m->GetParent(), Find(*engine, "D"));
  auto* cam = dynamic_cast<CCameraObject*>(Find(*engine, "Old"));
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->GetParent(), Find(*engine, "D"));
  EXPECT_EQ(cam->GetWorldTransform().GetTranslation().z, 8);
  // Legacy mode narrows the node's field of view and sets the eye offset.
  auto* node = dynamic_cast<CCameraNode*>(cam->GetNode());
  const float t = std::tan(CCameraNode::kDefaultFieldOfView);
  EXPECT_FLOAT_EQ(node->GetFieldOfView(), 2.0f * std::atan(t / 2.0f));
  EXPECT_FLOAT_EQ(node->GetLegacyEyeOffset(), 1.0f / t);

  // The same header in a 0951 file leaves the legacy camera off.
  auto current = LoadEngine(Header("0951") +
                            "object AHEA { chunk AHSB { i32 400 -1; matrix identity } end }\n");
  EXPECT_FALSE(current->IsLegacyCameraMode());
}

TEST(NodesTest, ClonesResolveFromTheirSource) {
  // 5 the source (id 20), 6 a clone of it, 7 a clone of itself, 8 and 9 clones of each
  // other, 10 a clone of a missing id.
  const char kClones[] = R"(
object MMES parent 4 { chunk IMES { i32 20 0; mesh "S" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
object MMES parent 4 { chunk CMES { i32 21 0; node "C"; i32 20 } end }
object MMES parent 4 { chunk CMES { i32 22 0; node "Self"; i32 22 } end }
object MMES parent 4 { chunk CMES { i32 23 0; node "X"; i32 24 } end }
object MMES parent 4 { chunk CMES { i32 24 0; node "Y"; i32 23 } end }
object MMES parent 4 { chunk CMES { i32 25 0; node "Lost"; i32 99 } end }
)";
  auto engine = LoadEngine(Header("0951") + kClones);
  CChunkObject* first = engine->GetContentRoot()->GetObjectGroup()->GetFirstChild();
  auto node = [&](const char* name) {
    return dynamic_cast<CMeshNode*>(Find(*engine, name)->GetNode());
  };
  ASSERT_EQ(node("C")->GetCloneSource(), 20);
  EXPECT_TRUE(node("C")->ResolveClone(first));
  EXPECT_EQ(node("C")->GetCloneSource(), -1);
  EXPECT_EQ(node("C")->GetVertexCount(), 3);
  EXPECT_EQ(node("C")->GetFaceCount(), 1);
  EXPECT_EQ(dynamic_cast<CMeshObject*>(Find(*engine, "C"))->GetVertexCount(), 3);
  for (const char* pending : {"Self", "X", "Y", "Lost"}) {
    SCOPED_TRACE(pending);
    EXPECT_FALSE(node(pending)->ResolveClone(first));
    EXPECT_NE(node(pending)->GetCloneSource(), -1);
    EXPECT_EQ(node(pending)->GetVertexCount(), 0);
  }
}

// A long chain of clones, each naming the next and the last naming the source, listed so
// that a scan from the front finds one ready clone per pass at the far end: it resolves
// whole with one walk of the tree and each clone tried once; the clone of a missing id
// stays pending.
TEST(NodesTest, ClonesChainsResolveInDependencyOrder) {
  constexpr int kChain = 2000;
  std::string text = Header("0951") +
                     "object MMES parent 4 { chunk IMES { i32 20 0; mesh \"S\" { vertex 0 0 0  1 "
                     "0 0  0 1 0; polygon 0 0 1 2 } } end }\n";
  for (int i = 0; i < kChain; ++i) {
    const int source = i + 1 < kChain ? 101 + i : 20;
    text += "object MMES parent 4 { chunk CMES { i32 " + std::to_string(100 + i) + " 0; node \"C" +
            std::to_string(i) + "\"; i32 " + std::to_string(source) + " } end }\n";
  }
  text += "object MMES parent 4 { chunk CMES { i32 99 0; node \"Lost\"; i32 98 } end }\n";
  auto engine = LoadEngine(text);
  CChunkObject* first = engine->GetContentRoot()->GetObjectGroup()->GetFirstChild();
  auto node = [&](const std::string& name) {
    return dynamic_cast<CMeshNode*>(Find(*engine, name.c_str())->GetNode());
  };
  CLoadTracker tracker;
  for (int i = 0; i < kChain; ++i) tracker.AddPendingClone(node("C" + std::to_string(i)));
  tracker.AddPendingClone(node("Lost"));
  size_t tree = 0;
  for (CChunkObject* o = first; o; o = o->NextInTree(first)) ++tree;

  EXPECT_EQ(tracker.ResolvePendingClones(first), kChain);
  EXPECT_LE(tracker.GetLastResolveWork(), tree + kChain);
  EXPECT_EQ(tracker.GetPendingCount(), 1u);
  for (const int i : {0, kChain / 2, kChain - 1}) {
    EXPECT_EQ(node("C" + std::to_string(i))->GetCloneSource(), -1) << i;
    EXPECT_EQ(node("C" + std::to_string(i))->GetFaceCount(), 1) << i;
  }
  EXPECT_NE(node("Lost")->GetCloneSource(), -1);
  EXPECT_EQ(tracker.ResolvePendingClones(first), 0);
}

// A scene of many clones under named parents, as props are repeated: each node looks its
// parent's name up through one index of the tree that takes each new object in, so the
// load walks the tree a bounded number of times, not once per node. A second object of the
// parent's name, read later, never wins over the first; a plain node's name, which no object
// carries (a look-up that once walked the whole tree), leaves its clones under the root.
TEST(NodesTest, ManyClonesFindTheirParentByNameThroughOneIndex) {
  constexpr int kClones = 10000;
  std::string text = Header("0951") +
                     "object DMMY parent 4 { chunk NODE { node \"P\" } chunk MMOV { i32 10 0 } "
                     "end }\n"  // 5
                     "object MMES parent 5 { chunk IMES { i32 20 0; mesh \"S\" { vertex 0 0 0  1 "
                     "0 0  0 1 0; polygon 0 0 1 2 } } end }\n"  // 6
                     "object DMMY parent 4 { chunk NODE { node \"P\" } chunk MMOV { i32 11 0 } "
                     "end }\n"  // 7
                     "object NODE parent 4 { node \"G\" }\n";  // 8
  for (int i = 0; i < kClones; ++i) {
    const char* parent = i % 3 == 0 ? "5" : i % 3 == 1 ? "7" : "8";
    text += "object MMES parent " + std::string(parent) + " { chunk CMES { i32 " +
            std::to_string(100 + i) + " 0; node \"C" + std::to_string(i) + "\"; i32 20 } end }\n";
  }
  auto engine = LoadEngine(text, 1 << 16);
  CPropertyObject* root = engine->GetRootNode();
  CPropertyObject* first_p = root->FindByName("P");
  ASSERT_NE(first_p, nullptr);
  EXPECT_EQ(first_p->GetId(), 10);
  size_t objects = 0;
  for (CPropertyObject* o = root; o; o = o->NextInTree(root)) ++objects;
  EXPECT_GT(objects, size_t{kClones});
  EXPECT_EQ(root->FindByName("G"), nullptr);
  for (const int i : {0, 1, 2, kClones / 2, kClones - 1}) {
    SCOPED_TRACE(i);
    CTransformObject* clone = Find(*engine, ("C" + std::to_string(i)).c_str());
    ASSERT_NE(clone, nullptr);
    // Both dummies are named "P": the first object of the name takes their clones.
    EXPECT_EQ(clone->GetParent(), i % 3 == 2 ? root : first_p);
  }
  EXPECT_LE(engine->GetIndexWalked(), 4 * objects);
}

TEST(NodesTest, NodesReadOutsideAnEngineWithoutBinding) {
  tools::RegisterScenePackStatements();
  { CHeadlessEngine registers_the_classes; }
  // A bare content root: the owner's version decides the body; no property objects.
  CContentRoot root;
  std::vector<uint8_t> file;
  tools::PackError error;
  ASSERT_TRUE(tools::PackObjectFile(Header("0951") + kNestedNodes, &file, &error));
  ASSERT_EQ(tools::LoadObjectFile(root, file, 100), kLoadOk);
  CChunkObject* a = root.GetObjectGroup()->GetFirstChild();
  ASSERT_NE(a, nullptr);
  auto* b = dynamic_cast<CDummyNode*>(a->GetFirstChild());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetLinkId(), 11);
  EXPECT_EQ(b->GetPropertyObject(), nullptr);
  auto* m = dynamic_cast<CMeshNode*>(b->GetFirstChild());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetVertexCount(), 3);
}

// Reads a packed body with the reader.
template <typename Read>
bool ReadPayload(const std::string& description, Read read) {
  std::vector<uint8_t> body;
  tools::PackError error;
  EXPECT_TRUE(tools::PackPayload(description, MakeTag("0951"), &body, &error)) << error.message;
  CMemoryStream memory;
  memory.Write(body.data(), body.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  stream->set_version(MakeTag("0951"));
  return read(*stream);
}

TEST(NodesTest, NodeSetsAndMotionBanksFindTheLoadedObjects) {
  auto engine = LoadEngine(Header("0951") + kNestedNodes);
  struct Case {
    const char* body;
    std::vector<const char*> members;
  };
  const Case kCases[] = {
      {R"(nodeset "Both" 40 10 13 10 99)", {"A", "Bone"}},  // twice and unknown: once, none
      {R"(nodeset "Empty" 41)", {}},
      {R"(str "Cut"; i32 42; i32 1000000; i32 12)", {"M"}},  // a count past the bytes
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    CNodeSet set(engine.get());
    EXPECT_TRUE(ReadPayload(c.body, [&](CChunkStream& in) { return set.Read(engine.get(), in); }));
    std::vector<std::string> names;
    for (const CPropertyObject* m : set.GetMembers()) names.push_back(m->GetName());
    EXPECT_EQ(names, std::vector<std::string>(c.members.begin(), c.members.end()));
    EXPECT_NE(set.GetName(), nullptr);
  }

  ASSERT_TRUE(
      ReadPayload(R"(motionbank {
    object "M" { motion 4 "walk" 0 30; motion 5 "run" 31 60 }
    object "Nobody" { motion 6 "lost" 1 2 }
  })",
                  [&](CChunkStream& in) { return engine->GetRootNode()->ReadMotionBank(in); }));
  auto* animation = static_cast<CNodeAnimation*>(Find(*engine, "M")->GetAnimations().GetHead());
  ASSERT_NE(FindNamedMotion(animation, 5), nullptr);
  EXPECT_EQ(std::string(FindNamedMotion(animation, 5)->GetName()), "run");
  EXPECT_EQ(FindNamedMotion(animation, 5)->GetFirst(), 31);
  EXPECT_EQ(FindNamedMotion(animation, 6), nullptr);
}

}  // namespace
}  // namespace plenar
