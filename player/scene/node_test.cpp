/*
 * Tests scene nodes on their own and in small trees: reading and writing their bytes, names and
 * flags, bounding boxes, world transforms, picking, companions and change counters. Byte tests
 * build a body with NodeBody or a whole object file and load it back. Tree tests hang BoxNode
 * objects, whose box and pick result are fixed, under a plain root, so the expected values can be
 * worked out by hand. The render system pointer and the change counters are shared by the whole
 * process, so tests restore the one and compare the other before and after.
 */
#include "player/scene/node.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "player/device/render_system.h"
#include "player/format/decode_budget.h"
#include "player/format/format_classes.h"
#include "player/scene/camera_node.h"
#include "player/scene/scene_classes.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/scene_test_util.h"
#include "testing/common/feed_producer.h"
#include "testing/common/object_file_builder.h"

namespace plenar {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

// Writes the fields in the order a node reads them: name, matrix, flags word. The three
// translation parts differ, so a mixed-up axis would show.
std::vector<uint8_t> NodeBody(const char* name, uint32_t flags) {
  return WriteBytes(kVersion0300, [&](CChunkStream& out) {
    out.WriteString(name);
    CMatrix4x4 m;
    m.SetIdentity();
    m.SetTranslation(1, 2, 3);
    m.Write(&out);
    out.WriteInt(flags);
  });
}

// Bit 0 alone decides both properties: set means hidden and not pickable, clear means the reverse.
// Value 2 therefore reads like 0 and is written back as 0, and 0xFFFFFFFF is written back as 1.
TEST(NodeTest, FlagsWordSetsHiddenAndPickable) {
  struct Case {
    uint32_t flags;
    bool hidden;
    bool pickable;
  };
  for (const Case& c : {Case{1, true, false}, Case{0, false, true}, Case{2, false, true},
                        Case{0xFFFFFFFF, true, false}}) {
    SCOPED_TRACE(c.flags);
    CNode node;
    ASSERT_TRUE(ReadBytes(NodeBody("box", c.flags), kVersion0300,
                          [&](CChunkStream& in) { return node.Read(in); }));
    EXPECT_EQ(node.IsHidden(), c.hidden);
    EXPECT_EQ(node.IsPickable(), c.pickable);
    EXPECT_STREQ(node.GetName(), "box");
    EXPECT_EQ(node.GetTransform().GetTranslation().y, 2.0f);
    // Written back, only bit 0 survives.
    const auto written = WriteBytes(kVersion0300, [&](CChunkStream& out) { node.Write(out); });
    EXPECT_EQ(written, NodeBody("box", c.hidden ? 1 : 0));
  }
}

TEST(NodeTest, ShortBodyFailsAndNoNameReadsAsNull) {
  CNode node;
  const std::vector<uint8_t> body = NodeBody(nullptr, 0);
  EXPECT_TRUE(ReadBytes(body, kVersion0300, [&](CChunkStream& in) { return node.Read(in); }));
  EXPECT_EQ(node.GetName(), nullptr);
  // Two bytes less cuts the flags word, the last field, in half; the name and matrix are still
  // complete.
  EXPECT_FALSE(ReadBytes(std::span(body).first(body.size() - 2), kVersion0300,
                         [&](CChunkStream& in) { return node.Read(in); }));
}

TEST(NodeTest, ANameThatDecodesToHundredsOfMegabytesFailsTheLoad) {
  // A function-local static, so the classes are registered once even if the test is repeated in
  // one process.
  static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                 RegisterSceneClasses(CClassRegistry::Instance());
  ASSERT_TRUE(registered);
  // A 2 MB file: one node coded with method 2, whose name claims 400 MB and decodes to
  // them, 964 bytes from every 5-byte run token.
  constexpr uint32_t kNameLength = 400'000'000;
  constexpr uint32_t kRunBytes = 241 * 4;
  // Length prefix, name, 16 matrix floats and flags word: 400,000,072 bytes in all.
  tools::Bytes coded = tools::Le32(4 + kNameLength + 16 * 4 + 4);  // decoded length
  coded.push_back(0);  // one literal group: the name's length
  tools::Append(coded, tools::Le32(kNameLength));
  const tools::Bytes run = {0xFF, 'n', 'n', 'n', 'n'};
  // The literal group already covers the 4-byte prefix, so the runs have to fill 400,000,068
  // bytes. That takes 414,938 tokens of 5 bytes, about 2.07 MB, which stays under the size
  // asserted below.
  for (uint32_t done = 0; done < kNameLength + 16 * 4 + 4; done += kRunBytes) {
    tools::Append(coded, run);
  }
  tools::Bytes payload = tools::Le32(0);  // parent: the content base
  payload.push_back(2);
  tools::Append(payload, coded);
  const tools::Bytes file = tools::ObjectFileBuilder().Add(tools::Chunk(kTagNode, payload)).Build();
  ASSERT_LT(file.size(), 2'100'000u);

  CContentBase base;
  EXPECT_EQ(tools::LoadObjectFile(base, file, 512), kLoadError);
  // The peak is bounded: the decoders stopped at the budget the file's length allows,
  // and the name kept only its head.
  const uint64_t allowance = platform::base::DecodeBudget::kBaseBytes +
                             platform::base::DecodeBudget::kBytesPerFileByte * file.size();
  // Decoding may pass the allowance by up to one stream block.
  EXPECT_LE(base.GetDecodedBytes(), allowance + CChunkStream::kBlockSize);
  // Keeps the bound above meaningful: an allowance as large as the name would let the whole name
  // be decoded.
  EXPECT_LT(allowance, kNameLength);
  // The failed load leaves the partly read node in the content base, where its name can be
  // inspected.
  const auto* node = dynamic_cast<const CNode*>(base.GetIndexedObject(1));
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->GetName(), nullptr);
  EXPECT_EQ(std::strlen(node->GetName()), CChunkStream::kMaxStringLength);
}

TEST(NodeTest, HiddenPickableAndNames) {
  CNode node;
  node.SetPickable(true);
  // With false as second argument pickable stays as it was; with true, as below, it becomes the
  // opposite of hidden.
  node.SetHidden(true, false);
  EXPECT_TRUE(node.IsPickable());
  node.SetHidden(true, true);
  EXPECT_FALSE(node.IsPickable());
  node.SetHidden(false, true);
  EXPECT_TRUE(node.IsPickable());

  EXPECT_EQ(node.MatchName("Box"), nullptr);  // no name never matches
  node.SetName("box");
  // Null leaves the name in place, as the match on the next line shows. Matching is
  // case-sensitive, and a null text matches nothing.
  node.SetName(nullptr);
  EXPECT_EQ(node.MatchName("box"), &node);
  EXPECT_EQ(node.MatchName("Box"), nullptr);
  EXPECT_EQ(node.MatchName(nullptr), nullptr);
}

// A node with a fixed box and a fixed pick result, for the tree walks.
class BoxNode : public CNode {
 public:
  BoxNode(float lo, float hi, bool with_box = true)
      : box_(lo, hi, lo, hi, lo, hi), has_(with_box) {}
  // Without a box the output is left untouched, so a caller must go by the return value.
  bool CopyBoundingBox(CBoundingBox* out) override {
    if (has_) *out = box_;
    return has_;
  }
  // Reports itself as the node even on a miss, so hit has to be checked before node is used. An
  // empty pick_depth means a miss.
  CPickHit Pick(const CMatrix4x4&, float, float, float) override {
    CPickHit hit;
    hit.hit = pick_depth.has_value();
    if (hit.hit) hit.depth = *pick_depth;
    hit.node = this;
    return hit;
  }
  void UpdateBoundingBox() override { ++updates; }

  std::optional<float> pick_depth;
  int updates = 0;

 private:
  CBoundingBox box_;
  bool has_;
};

// The child's box lands at 10..11 through its parent's shift. The sibling is beside the parent, so
// that shift does not apply and its box stays at -1..0; together they span -1..11. The parent has
// no box of its own, yet its subtree still counts.
TEST(NodeTest, TreeBoxTakesChildrenInTheirParentsSpace) {
  // parent (no box) -> child (box 0..1, moved by 10 in x) ; sibling box -1..0.
  auto* parent = new BoxNode(0, 0, false);
  CMatrix4x4 shift;
  shift.SetIdentity();
  shift.SetTranslation(10, 0, 0);
  parent->SetTransform(shift);
  auto* child = new BoxNode(0, 1);
  parent->AddChild(child);
  auto* sibling = new BoxNode(-1, 0);
  parent->SetNextSibling(sibling);
  CChunkObject root;
  root.AddChild(parent);

  CMatrix4x4 identity;
  identity.SetIdentity();
  CBoundingBox box;
  ASSERT_TRUE(parent->GetTreeBoundingBox(&box, identity));
  EXPECT_EQ(box.x_min, -1.0f);
  EXPECT_EQ(box.x_max, 11.0f);
  EXPECT_EQ(box.y_max, 1.0f);

  CNode lonely;
  // The box still holds the result from above, so finding it empty proves that a failed call
  // resets it.
  EXPECT_FALSE(lonely.GetTreeBoundingBox(&box, identity));
  EXPECT_TRUE(box.IsEmpty());
}

TEST(NodeTest, TransformWalkComposesAndPassesOverOtherObjects) {
  CChunkObject root;
  auto* a = new BoxNode(0, 1);
  CMatrix4x4 move;
  move.SetIdentity();
  move.SetTranslation(1, 0, 0);
  a->SetTransform(move);
  auto* other = new CChunkObject();  // not a node: its subtree is passed over
  auto* hidden_below = new BoxNode(0, 1);
  other->AddChild(hidden_below);
  auto* b = new BoxNode(0, 1);
  b->SetTransform(move);
  a->AddChild(b);
  root.AddChild(a);
  root.AddChild(other);
  CMatrix4x4 start;
  start.SetIdentity();
  start.SetTranslation(0, 5, 0);
  // Starting at a, the walk also goes on to its siblings. For b it adds up 1 from a and 1 from b
  // itself in x, and keeps 5 from the start transform in y.
  UpdateWorldTransforms(a, start);
  EXPECT_EQ(b->GetWorldTransform().GetTranslation().x, 2.0f);
  EXPECT_EQ(b->GetWorldTransform().GetTranslation().y, 5.0f);
  EXPECT_EQ(a->updates, 1);
  EXPECT_EQ(b->updates, 1);
  EXPECT_EQ(hidden_below->updates, 0);
}

// After a full walk, moving the viewpoints and walking them alone gives every node the
// world transform a second full walk gives, wherever the viewpoints hang.
TEST(NodeTest, ViewpointWalkEqualsAFullWalkAfterViewpointMoves) {
  // Nodes are listed parents first, because build looks up a parent among the nodes already made.
  struct Case {
    const char* name;
    // Parent of each node by index (-1: the chain's level) and whether it is a viewpoint.
    std::vector<std::pair<int, bool>> nodes;
  };
  const Case kCases[] = {
      {"viewpoint beside boxes", {{-1, false}, {-1, true}, {-1, false}}},
      {"viewpoint under a box", {{-1, false}, {0, true}, {-1, false}}},
      {"box under a viewpoint", {{-1, true}, {0, false}, {1, false}}},
      {"viewpoint under a viewpoint", {{-1, true}, {0, true}, {1, false}}},
  };
  auto build = [](const Case& c, std::vector<CNode*>* nodes) {
    auto root = std::make_unique<CChunkObject>();
    for (size_t i = 0; i < c.nodes.size(); ++i) {
      CNode* node = c.nodes[i].second ? static_cast<CNode*>(new CCameraNode())
                                      : static_cast<CNode*>(new BoxNode(0, 1));
      CMatrix4x4 local;
      local.SetIdentity();
      // Gives each node a different x offset, so a transform composed with the wrong parent shows
      // up in the result.
      local.SetTranslation(static_cast<float>(i) + 0.5f, 1.0f, -2.0f);
      node->SetTransform(local);
      const int parent = c.nodes[i].first;
      if (parent < 0) {
        root->AddChild(node);
      } else {
        (*nodes)[parent]->AddChild(node);
      }
      nodes->push_back(node);
    }
    return root;
  };
  CMatrix4x4 start;
  start.SetIdentity();
  start.SetTranslation(0.25f, 5.0f, 0.0f);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<CNode*> partial_nodes, full_nodes;
    // Two equal trees get the same moves; one is then updated through its viewpoints alone, the
    // other by a full walk as the reference.
    auto partial_root = build(c, &partial_nodes);
    auto full_root = build(c, &full_nodes);
    std::vector<ViewpointPlace> viewpoints;
    // Besides updating the transforms, this walk records the viewpoints that the partial walk
    // needs later.
    UpdateWorldTransforms(partial_root->GetFirstChild(), start, &viewpoints);
    UpdateWorldTransforms(full_root->GetFirstChild(), start);
    size_t viewpoint_count = 0;
    for (const auto& [parent, viewpoint] : c.nodes) viewpoint_count += viewpoint;
    EXPECT_EQ(viewpoints.size(), viewpoint_count);
    for (size_t i = 0; i < c.nodes.size(); ++i) {
      if (!c.nodes[i].second) continue;
      for (CNode* node : {partial_nodes[i], full_nodes[i]}) {
        // Replaces the upper-left part with a quarter turn and shifts x by 0.3, so rotation and
        // translation both have to reach the nodes below a viewpoint.
        CMatrix4x4 turned = node->GetTransform();
        turned.m[0] = 0.0f;
        turned.m[1] = -1.0f;
        turned.m[4] = 1.0f;
        turned.m[5] = 0.0f;
        turned.m[3] += 0.3f;
        node->SetTransform(turned);
      }
    }
    UpdateViewpointTransforms(viewpoints, start);
    UpdateWorldTransforms(full_root->GetFirstChild(), start);
    for (size_t i = 0; i < c.nodes.size(); ++i) {
      // Compares bits, not values within a tolerance: the partial walk has to round exactly as the
      // full one does.
      EXPECT_EQ(std::memcmp(partial_nodes[i]->GetWorldTransform().m,
                            full_nodes[i]->GetWorldTransform().m, sizeof(CMatrix4x4::m)),
                0)
          << "node " << i;
    }
  }
}

// Depths are negative and the larger one is nearer, so -0.2 beats -0.5 and -0.5 beats -0.7. On
// equal depths the earlier node in walk order stays: a node, then its subtree, then its later
// siblings.
TEST(NodeTest, PickNodesTakesTheNearestAndTheFirstOnTies) {
  CChunkObject root;
  auto* a = new BoxNode(0, 1);
  auto* a_child = new BoxNode(0, 1);
  auto* b = new BoxNode(0, 1);
  a->AddChild(a_child);
  root.AddChild(a);
  root.AddChild(b);
  CMatrix4x4 view;
  view.SetIdentity();

  CPickHit none = PickNodes(a, view, 0, 0, -0.001f);
  EXPECT_FALSE(none.hit);
  // The lowest finite float, below the depth of any hit used here.
  EXPECT_EQ(none.depth, -3.4028235e38f);

  a->pick_depth = -0.5f;
  a_child->pick_depth = -0.5f;  // tie: the node before its subtree
  b->pick_depth = -0.7f;
  EXPECT_EQ(PickNodes(a, view, 0, 0, -0.001f).node, a);
  b->pick_depth = -0.2f;
  EXPECT_EQ(PickNodes(a, view, 0, 0, -0.001f).node, b);
  // A miss on a does not cut off its subtree: a_child is still tested and wins the tie with b.
  a->pick_depth.reset();
  b->pick_depth = -0.5f;  // tie: the subtree before later siblings
  EXPECT_EQ(PickNodes(a, view, 0, 0, -0.001f).node, a_child);
}

// Release counts and deletes nothing, because the one instance is a global that outlives the
// nodes.
struct CountingCompanion : CNodeCompanion {
  void Attach(CNode* node) override { attached = node; }
  void Release() override { ++released; }
  CNode* attached = nullptr;
  int released = 0;
};

CountingCompanion g_companion;
CNodeCompanion* MakeCompanion(CRenderSystem*) { return &g_companion; }

// A node takes its companion while it is constructed, so the render system and the hook must be in
// place before that. The inner blocks end each node's life before the next step.
TEST(NodeTest, CompanionOnlyWithARenderSystemAndAHook) {
  {
    CNode without_system;
    EXPECT_EQ(without_system.GetCompanion(), nullptr);
  }
  CRenderSystem system;
  g_renderSystem.store(&system);
  {
    CNode without_hook;
    EXPECT_EQ(without_hook.GetCompanion(), nullptr);
  }
  system.SetNodeHook(MakeCompanion);
  {
    CNode node;
    EXPECT_EQ(node.GetCompanion(), &g_companion);
    EXPECT_EQ(g_companion.attached, &node);
  }
  // The node above has been destroyed by now. A count of one also shows that the two nodes without
  // a companion released nothing.
  EXPECT_EQ(g_companion.released, 1);
  // The pointer refers to a local object; left set, it would dangle for nodes made by later tests.
  g_renderSystem.store(nullptr);
}

// A camera node's own move changes the viewpoint only; any other node's move changes the
// shapes the scene's walks keep across camera moves.
TEST(NodeTest, OnlyACameraNodesOwnMoveLeavesTheShapesAlone) {
  CMatrix4x4 moved;
  moved.SetIdentity();
  moved.m[3] = 2.0f;
  struct Case {
    const char* name;
    bool camera;
    bool world;  // the world transform written, else the local one
    bool shapes_change;
  };
  const Case kCases[] = {
      {"camera local", true, false, false},
      {"camera world", true, true, false},
      {"mesh local", false, false, true},
      {"mesh world", false, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CNode> node;
    if (c.camera) {
      node = std::make_unique<CCameraNode>();
    } else {
      node = std::make_unique<CMeshNode>();
    }
    // These counters are static and other tests raise them too, so the checks compare with the
    // values before the move.
    const uint64_t scene = CChunkObject::SceneChangeCount();
    const uint64_t shapes = CChunkObject::ShapeChangeCount();
    if (c.world) {
      node->SetWorldTransform(moved);
    } else {
      node->SetTransform(moved);
    }
    EXPECT_GT(CChunkObject::SceneChangeCount(), scene);
    // A camera's move must still raise the scene count checked above, while the shape count stays
    // put.
    EXPECT_EQ(CChunkObject::ShapeChangeCount() > shapes, c.shapes_change);
    // The same bits again are no change at all.
    const uint64_t after = CChunkObject::SceneChangeCount();
    // Repeats the same write through the same setter, so a setter that counted every call would
    // fail here.
    if (c.world) {
      node->SetWorldTransform(moved);
    } else {
      node->SetTransform(moved);
    }
    EXPECT_EQ(CChunkObject::SceneChangeCount(), after);
  }
}

}  // namespace
}  // namespace plenar
