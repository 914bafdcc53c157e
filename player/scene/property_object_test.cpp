#include "player/scene/property_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/scene/camera_node.h"
#include "player/scene/mesh.h"
#include "player/scene/node_animation.h"
#include "player/scene/scene_test_util.h"
#include "player/scene/stub_scene_engine.h"

namespace plenar {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

// A tree of named objects without an engine: Root, with children built by Add.
struct Tree {
  Tree() { root.SetName("Root"); }
  CPropertyObject* Add(const char* name, CPropertyObject* parent = nullptr) {
    auto* o = new CPropertyObject(nullptr);
    o->SetName(name);
    EXPECT_TRUE(o->AddChild(parent ? parent : &root));
    return o;
  }
  std::string Children(const CPropertyObject* parent) const {
    std::string out;
    for (const CPropertyObject* o = parent->GetFirstChild(); o; o = o->GetNextSibling())
      out += std::string(out.empty() ? "" : " ") + o->GetName();
    return out;
  }
  CPropertyObject root{nullptr};
};

TEST(PropertyObjectTest, TreeOperations) {
  Tree t;
  CPropertyObject* a = t.Add("A");
  CPropertyObject* b = t.Add("B", a);
  t.Add("C", b);
  t.Add("x", a);
  CPropertyObject* same = t.Add("A", b);

  // Pre-order, the object first; names compare exactly.
  EXPECT_EQ(a->FindByName("A"), a);
  EXPECT_EQ(b->FindByName("A"), same);
  EXPECT_EQ(t.root.FindByName("a"), nullptr);
  EXPECT_EQ(t.root.FindByName(nullptr), nullptr);
  EXPECT_EQ(a->GetChildAt(1)->GetName(), std::string("x"));
  EXPECT_EQ(a->GetChildAt(2), nullptr);
  EXPECT_EQ(a->GetChildAt(-1), nullptr);

  // A parent inside the object's own subtree, or the object itself, would close a cycle.
  EXPECT_FALSE(a->AddChild(same));
  EXPECT_FALSE(a->AddChild(a));
  EXPECT_FALSE(a->AddChild(nullptr));
  EXPECT_EQ(a->GetParent(), &t.root);
  EXPECT_EQ(t.Children(a), "B x");

  // The removed object's children go, in order, to the end of its former parent's list.
  b->RemoveFromTree();
  EXPECT_EQ(t.Children(a), "x C A");
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(b->GetChildCount(), 0);
  delete b;
}

TEST(PropertyObjectTest, DeepChainsAreWalkedAndDeletedWithoutRecursion) {
  // Built from the bottom up: each new object becomes the parent of the chain so far.
  CPropertyObject* last = new CPropertyObject(nullptr);
  last->SetId(-1);
  CPropertyObject* top = last;
  for (int i = 0; i < 200000; ++i) {
    auto* o = new CPropertyObject(nullptr);
    o->SetId(i);
    ASSERT_TRUE(top->AddChild(o));
    top = o;
  }
  auto root = std::unique_ptr<CPropertyObject>(top);
  EXPECT_EQ(root->FindById(-1), last);
  EXPECT_EQ(last->GetDepth(), 200000);
  EXPECT_FALSE(root->AddChild(last));
  root.reset();
}

TEST(PropertyObjectTest, TransformPropertiesAreViewsOfTheLocalTransform) {
  CTransformObject o(nullptr);
  EXPECT_EQ(o.GetFlags(), kObjectTransform);
  CMatrix4x4 m;
  m.SetAxisRotation(0.5f, 2);
  m.SetTranslation(1, 2, 3);
  o.SetTransform(m);

  CVector3 t;
  ASSERT_TRUE(o.FindProperty("Translation")->GetCurrentVector(&t));
  EXPECT_EQ(t.x, 1);
  EXPECT_EQ(t.y, 2);
  EXPECT_EQ(t.z, 3);
  ASSERT_TRUE(o.FindProperty("Translation")->SetCurrentVector({4, 5, 6}));
  CMatrix4x4 expected = m;
  expected.SetTranslation(4, 5, 6);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(o.GetTransform().m[i], expected.m[i]) << i;

  // A quaternion is normalised before it replaces the rotation; the translation stays.
  ASSERT_TRUE(o.FindProperty("Rotation")->SetCurrentQuaternion({0, 0, 0, 2}));
  CMatrix4x4 identity_rotation;
  identity_rotation.SetIdentity();
  identity_rotation.SetTranslation(4, 5, 6);
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(o.GetTransform().m[i], identity_rotation.m[i], 1e-6f) << i;
  EXPECT_EQ(o.FindProperty("Name")->flags(), 9);
}

TEST(PropertyObjectTest, WorldTransformMultipliesTransformAncestorsOnly) {
  CPropertyObject root(nullptr);
  auto* a = new CTransformObject(nullptr);
  auto* plain = new CPropertyObject(nullptr);
  auto* b = new CTransformObject(nullptr);
  a->AddChild(&root);
  plain->AddChild(a);
  b->AddChild(plain);
  CMatrix4x4 ma, mb;
  ma.SetAxisRotation(1.5707964f, 2);
  ma.SetTranslation(1, 0, 0);
  mb.SetIdentity();
  mb.SetTranslation(0, 2, 0);
  a->SetTransform(ma);
  b->SetTransform(mb);
  CMatrix4x4 world, expected;
  ComputeWorldTransform(&world, b);
  ma.Multiply(&expected, mb);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(world.m[i], expected.m[i]) << i;
}

TEST(PropertyObjectTest, ReparentKeepsTheWorldTransform) {
  CPropertyObject root(nullptr);
  auto* from = new CTransformObject(nullptr);
  auto* to = new CTransformObject(nullptr);
  auto* o = new CTransformObject(nullptr);
  from->AddChild(&root);
  to->AddChild(&root);
  o->AddChild(from);
  CMatrix4x4 m;
  m.SetAxisRotation(0.7f, 1);
  m.SetTranslation(3, -1, 2);
  to->SetWorldTransform(m);
  CMatrix4x4 world;
  world.SetAxisRotation(0.2f, 0);
  world.SetTranslation(5, 6, 7);
  o->SetWorldTransform(world);

  ASSERT_TRUE(o->Reparent(nullptr, to, true, true));
  EXPECT_EQ(o->GetParent(), to);
  CMatrix4x4 now;
  to->GetWorldTransform().Multiply(&now, o->GetTransform());
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(now.m[i], world.m[i], 1e-5f) << i;
  CMatrix4x4 initial;
  ASSERT_TRUE(o->GetTransformProperty()->GetInitialMatrix(&initial));
  EXPECT_EQ(initial.m[3], o->GetTransform().m[3]);
  // Not under its own child.
  auto* child = new CTransformObject(nullptr);
  child->AddChild(o);
  EXPECT_FALSE(o->Reparent(nullptr, child, false, false));
}

TEST(PropertyObjectTest, MeshObjectCachesTheRestVertices) {
  CMesh mesh;
  mesh.SetVertices({{0, 0, 0}, {2, 4, 6}});
  CMeshObject o(nullptr);
  EXPECT_EQ(o.GetFlags(), kObjectTransform | kObjectMesh);
  o.AttachNode(&mesh);
  ASSERT_EQ(o.GetVertexCount(), 2);
  const float* e = o.GetExtents();
  EXPECT_EQ(std::vector<float>(e, e + 6), (std::vector<float>{0, 0, 0, 2, 4, 6}));
  EXPECT_EQ(o.GetCentroid().x, 1);
  EXPECT_EQ(o.GetCentroid().y, 2);
  EXPECT_EQ(o.GetCentroid().z, 3);
  EXPECT_EQ(o.GetExtent(), 6);
  // A count larger than the mesh's is cut to the mesh's.
  o.InitVertexCache(50);
  EXPECT_EQ(o.GetVertexCount(), 2);
  for (const char* name : {"ISBN", "EAN", "Greenwich price"})
    EXPECT_EQ(o.FindProperty(name)->flags(), 15) << name;
}

TEST(PropertyObjectTest, BoundingBoxDisplayIsMadeOnceAndReused) {
  CMesh mesh;
  mesh.SetVertices({{-1, -2, -3}, {1, 2, 3}});
  mesh.ComputeBoundingBox();
  CMeshObject o(nullptr);
  o.AttachNode(&mesh);
  o.SetBoundingBoxVisible(true);
  CLineSegmentNode* display = o.GetBoxDisplay();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->GetSegmentCount(), 12);
  EXPECT_EQ(display->GetParent(), &mesh);
  CBoundingBox box;
  ASSERT_TRUE(display->CopyBoundingBox(&box));
  EXPECT_EQ(box.x_min, -1);
  EXPECT_EQ(box.z_max, 3);
  o.SetBoundingBoxVisible(false);
  EXPECT_TRUE(display->IsHidden());
  o.SetBoundingBoxVisible(true);
  EXPECT_EQ(o.GetBoxDisplay(), display);
  EXPECT_FALSE(display->IsHidden());
}

TEST(PropertyObjectTest, CameraObjectSlotsAndFieldOfView) {
  CCameraObject c(nullptr);
  EXPECT_EQ(c.GetFlags(), 0x41);
  EXPECT_EQ(c.GetFarDistance(), 50.0f);
  for (float bad : {-0.1f, 3.2f}) {
    c.SetFieldOfView(bad);
    EXPECT_FLOAT_EQ(c.GetFieldOfView(), 0.78539819f);
  }
  c.SetFieldOfView(3.1415927f);
  EXPECT_EQ(c.GetFieldOfView(), 3.1415927f);

  c.SetSlot(3);
  EXPECT_EQ(c.GetActiveSlot(), 255);
  c.SetActive(true);
  EXPECT_EQ(c.GetActiveSlot(), 3);
  EXPECT_EQ(c.GetPreviousSlot(), 255);
  c.SetActive(true);  // already active in its slot: nothing, the previous slot included
  EXPECT_EQ(c.GetPreviousSlot(), 255);
  c.SetActive(false);
  EXPECT_EQ(c.GetActiveSlot(), 255);
  EXPECT_EQ(c.GetPreviousSlot(), 3);

  // Bound to a node, the field of view is the node's too.
  CCameraNode node;
  c.AttachNode(&node);
  c.SetFieldOfView(0.5f);
  EXPECT_EQ(node.GetFieldOfView(), 0.5f);
  EXPECT_FALSE(node.HasDefaultFieldOfView());
}

int32_t CountVisit(CPropertyObject* o, void* argument, intptr_t) {
  static_cast<std::vector<std::string>*>(argument)->push_back(o->GetName());
  return 1;
}

TEST(PropertyObjectTest, NodeSetVisitsItsMembersOnce) {
  Tree t;
  CPropertyObject* a = t.Add("A");
  t.Add("A1", a);
  CPropertyObject* b = t.Add("B");
  auto* set = new CNodeSet(nullptr);
  set->SetName("Set");
  set->AddChild(&t.root);
  set->AddMember(a);
  set->AddMember(b);
  set->AddMember(a);
  set->AddMember(set);
  EXPECT_EQ(set->GetFlags(), kObjectNodeSet);
  EXPECT_EQ(set->GetMembers().size(), 2u);
  std::vector<std::string> seen;
  set->VisitTree(CountVisit, &seen, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "A1", "B"}));
  seen.clear();
  set->VisitSelf(CountVisit, &seen, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));

  // A set that lists its own ancestor: the tree's walk expands it once and ends.
  set->AddMember(&t.root);
  seen.clear();
  t.root.VisitTree(CountVisit, &seen, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"Root", "A", "A1", "B", "A", "A1", "B", "Root", "A",
                                            "A1", "B"}));
}

// An engine whose root is the test's.
struct RootedEngine : testing::StubSceneEngine {
  CPropertyObject* root = nullptr;
  CPropertyObject* GetRootNode() const override { return root; }
};

// Node sets of thousands of members read through one index of the tree, each set joining
// the tree after its read: each set's members are what a walk of the tree per id finds (the
// first object of an id in tree order; unknown ids, repeats, the root and the set itself
// passed over; an earlier set found by its id), and the tree is walked once for all of
// them. Any other change of the tree puts the index out of date, and a read looks again.
TEST(PropertyObjectTest, NodeSetsReadThroughOneIndexOfTheTree) {
  constexpr int kObjects = 3000;
  RootedEngine engine;
  auto* root = new CPropertyObject(&engine);
  std::unique_ptr<CPropertyObject> owner(root);
  engine.root = root;
  root->SetFlags(kObjectRoot);
  root->SetId(-7);
  // Chains of eight, ids repeating every 2000 objects.
  CPropertyObject* parent = root;
  for (int i = 0; i < kObjects; ++i) {
    auto* o = new CPropertyObject(&engine);
    o->SetId(i % 2000 + 1);
    ASSERT_TRUE(o->AddChild(i % 8 == 0 ? root : parent));
    parent = o;
  }
  const auto members_of = [&](const std::vector<int32_t>& ids, const CNodeSet* set) {
    std::vector<CPropertyObject*> out;
    for (const int32_t id : ids) {
      CPropertyObject* o = root->FindById(id);
      if (o && o != set && !o->HasFlags(kObjectRoot) &&
          std::find(out.begin(), out.end(), o) == out.end())
        out.push_back(o);
    }
    return out;
  };
  CObjectIndex index(root);
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const int32_t set_id = 5000 + s;
    std::vector<int32_t> ids;
    for (int i = 0; i < kObjects; ++i) ids.push_back((i * 7 + s) % 2600);
    ids.insert(ids.end(), {-7, set_id, 4999 + s, 3, 3});
    const auto body = WriteBytes(kVersion0300, [&](CChunkStream& out) {
      out.WriteString("Set");
      out.WriteInt(set_id);
      out.WriteInt(static_cast<int32_t>(ids.size()));
      for (const int32_t id : ids) out.WriteInt(id);
    });
    auto* set = new CNodeSet(&engine);
    ASSERT_TRUE(index.IsCurrent());
    ASSERT_TRUE(ReadBytes(body, kVersion0300,
                          [&](CChunkStream& in) { return set->Read(&engine, in, &index); }));
    EXPECT_EQ(set->GetMembers(), members_of(ids, set));
    ASSERT_TRUE(set->AddChild(root));
    index.NoteLinked(set);
  }
  EXPECT_EQ(index.GetWalked(), size_t{kObjects + 1});
  EXPECT_TRUE(index.IsCurrent());

  // The first object of id 1 leaves: the index is out of date, and a read finds the next.
  CPropertyObject* first = root->FindById(1);
  first->RemoveFromTree();
  std::unique_ptr<CPropertyObject> gone(first);
  EXPECT_FALSE(index.IsCurrent());
  const auto body = WriteBytes(kVersion0300, [](CChunkStream& out) {
    out.WriteString("Late");
    out.WriteInt(6000);
    out.WriteInt(1);
    out.WriteInt(1);
  });
  CNodeSet late(&engine);
  ASSERT_TRUE(ReadBytes(body, kVersion0300,
                        [&](CChunkStream& in) { return late.Read(&engine, in, &index); }));
  EXPECT_EQ(late.GetMembers(), std::vector<CPropertyObject*>{root->FindById(1)});
  EXPECT_NE(late.GetMembers()[0], first);
}

// The engine's look-up by id answers what a walk of its tree answers, through every kind
// of change of the tree: a link, an unlink, a deletion, a new id, a new root.
TEST(PropertyObjectTest, EngineLookUpsByIdFollowTheTree) {
  RootedEngine engine;
  auto root = std::make_unique<CPropertyObject>(&engine);
  engine.root = root.get();
  std::vector<CPropertyObject*> objects;
  for (int i = 0; i < 40; ++i) {
    auto* o = new CPropertyObject(&engine);
    o->SetId(i % 10);
    o->AddChild(i % 4 == 0 ? root.get() : objects.back());
    objects.push_back(o);
  }
  const auto agrees = [&] {
    for (int32_t id = -1; id < 12; ++id)
      if (engine.FindObjectById(id) != (engine.root ? engine.root->FindById(id) : nullptr))
        return false;
    return true;
  };
  EXPECT_TRUE(agrees());
  auto* late = new CPropertyObject(&engine);
  late->SetId(11);
  late->AddChild(root.get());
  EXPECT_TRUE(agrees());
  objects[0]->RemoveFromTree();
  std::unique_ptr<CPropertyObject> gone(objects[0]);
  EXPECT_TRUE(agrees());
  objects[5]->SetId(-1);
  EXPECT_TRUE(agrees());
  objects[9]->Disconnect();
  delete objects[9];  // deletes its subtree with it
  EXPECT_TRUE(agrees());
  auto other = std::make_unique<CPropertyObject>(&engine);
  engine.root = other.get();
  EXPECT_TRUE(agrees());
  engine.root = nullptr;
  EXPECT_EQ(engine.FindObjectById(0), nullptr);
}

// The engine's look-ups by name, by id and by bound node answer what walks of its tree
// answer (the first object in tree order), each edit of a table made between look-ups: links
// that the index takes in, links and moves that put it out of date, removals, deletions,
// renames by every way a name is written, nodes bound and flags changed.
TEST(PropertyObjectTest, EngineLookUpsByNameFollowEveryEdit) {
  RootedEngine engine;
  auto root = std::make_unique<CPropertyObject>(&engine);
  root->SetFlags(kObjectRoot);
  engine.root = root.get();
  const char* const kNames[] = {"a", "b", "c", "A", ""};
  CNode nodes[3];
  // Two chains of four under the root: a0 b1 c2 A3 / a4 b5 c6 A7, ids 0 to 7, bound to
  // nodes 0 1 2 0 / 1 2 0 1.
  std::vector<CTransformObject*> o;
  int bound = 0;
  const auto make = [&](const char* name, int32_t id) {
    auto* x = new CTransformObject(&engine);
    x->SetName(name);
    x->SetId(id);
    x->AttachNode(&nodes[bound++ % 3]);
    return x;
  };
  for (int i = 0; i < 8; ++i) {
    CTransformObject* x = make(kNames[i % 4], i);
    x->AddChild(i % 4 == 0 ? root.get() : o.back());
    o.push_back(x);
  }
  std::unique_ptr<CProperty> alias;
  std::vector<std::unique_ptr<CPropertyObject>> gone;
  struct Edit {
    const char* what;
    std::function<void()> apply;
  };
  const Edit kEdits[] = {
      {"a leaf named like an earlier object, linked last", [&] { make("a", 3)->AddChild(o[7]); }},
      {"a leaf linked before the first of its name",
       [&] { make("c", 6)->AddChild(o[1]); }},  // after b1's subtree, before c2 and c6
      {"a leaf linked under the root, after everything", [&] { make("b", 1)->AddChild(root.get()); }},
      {"a leaf of a fresh name and an empty one",
       [&] {
         make("A", 8)->AddChild(o[0]);
         make("", 9)->AddChild(o[4]);
       }},
      {"a subtree linked whole",
       [&] {
         CPropertyObject* top = make("b", 2);
         make("a", 0)->AddChild(top);
         top->AddChild(o[0]);
       }},
      {"an object moved before its namesakes", [&] { o[6]->AddChild(o[0]); }},
      {"an object taken out, its children given up",
       [&] {
         o[1]->RemoveFromTree();
         gone.emplace_back(o[1]);
       }},
      {"an object deleted with its subtree",
       [&] {
         o[4]->Disconnect();
         delete o[4];
       }},
      {"renamed by SetName", [&] { o[0]->SetName("c"); }},
      {"renamed through the Name property", [&] { o[2]->FindProperty("Name")->SetCurrentText("a"); }},
      {"renamed through an alias of the Name property",
       [&] {
         alias = CProperty::InitAlias(kPropertyText, o[3]->FindProperty("Name"), -1);
         alias->SetCurrentText("b");
       }},
      {"a name cleared", [&] { o[2]->SetName(nullptr); }},
      {"an id changed", [&] { o[0]->SetId(9); }},
      {"a node bound", [&] { o[6]->AttachNode(&nodes[2]); }},
      {"a node let go", [&] { o[0]->AttachNode(nullptr); }},
      {"the transform flag dropped", [&] { o[7]->SetFlags(0); }},
  };
  const auto agrees = [&] {
    for (const char* name : {"a", "b", "c", "A", "", "z"})
      EXPECT_EQ(engine.FindObjectByName(name), root->FindByName(name)) << '"' << name << '"';
    EXPECT_EQ(engine.FindObjectByName(nullptr), nullptr);
    for (int32_t id = -1; id < 11; ++id)
      EXPECT_EQ(engine.FindObjectById(id), root->FindById(id)) << id;
    for (const CNode& node : nodes) {
      CPropertyObject* first = nullptr;
      for (CPropertyObject* x = root.get(); x && !first; x = x->NextInTree(root.get()))
        if (x->HasFlags(kObjectTransform) && static_cast<CTransformObject*>(x)->GetNode() == &node)
          first = x;
      EXPECT_EQ(engine.FindObjectByNode(&node), first) << &node - nodes;
    }
  };
  agrees();
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.what);
    edit.apply();
    agrees();
  }
}

// Objects linked one by one anywhere in the tree, names and ids repeating: the index takes
// each in and never needs making again, and every look-up still answers what a walk does.
TEST(PropertyObjectTest, LinkedObjectsKeepTheIndexCurrent) {
  RootedEngine engine;
  auto root = std::make_unique<CPropertyObject>(&engine);
  engine.root = root.get();
  std::vector<CPropertyObject*> objects{root.get()};
  uint32_t seed = 12345;
  const auto next = [&](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  engine.FindObjectByName("n0");
  const uint64_t walked = engine.GetIndexWalked();
  for (int i = 0; i < 400; ++i) {
    auto* o = new CPropertyObject(&engine);
    o->SetName(("n" + std::to_string(next(7))).c_str());
    o->SetId(static_cast<int32_t>(next(9)));
    o->AddChild(objects[next(static_cast<uint32_t>(objects.size()))]);
    objects.push_back(o);
    for (int k = 0; k < 7; ++k) {
      const std::string name = "n" + std::to_string(k);
      ASSERT_EQ(engine.FindObjectByName(name.c_str()), root->FindByName(name.c_str())) << i;
    }
    for (int32_t id = 0; id < 9; ++id)
      ASSERT_EQ(engine.FindObjectById(id), root->FindById(id)) << i;
  }
  EXPECT_EQ(engine.GetIndexWalked(), walked);
}

TEST(PropertyObjectTest, MotionBankAddsMotionsToTheFirstAnimation) {
  CPropertyObject root(nullptr);
  auto* walker = new CTransformObject(nullptr);
  walker->SetName("Walker");
  walker->AddChild(&root);
  walker->GetAnimations().Append(new CNodeAnimation());
  auto* plain = new CTransformObject(nullptr);  // no animation: its motions are dropped
  plain->SetName("Plain");
  plain->AddChild(&root);

  const auto bank = WriteBytes(kVersion0300, [](CChunkStream& out) {
    out.WriteInt(3);
    out.WriteString("Walker");
    out.WriteInt(2);
    out.WriteInt(4), out.WriteString("walk"), out.WriteInt(0), out.WriteInt(30);
    out.WriteInt(4), out.WriteString("again"), out.WriteInt(31), out.WriteInt(60);
    out.WriteString("Plain");
    out.WriteInt(1);
    out.WriteInt(9), out.WriteString("lost"), out.WriteInt(1), out.WriteInt(2);
    out.WriteString("Missing");
    out.WriteInt(0);
  });
  ASSERT_TRUE(
      ReadBytes(bank, kVersion0300, [&](CChunkStream& in) { return root.ReadMotionBank(in); }));
  auto* animation = static_cast<CNodeAnimation*>(walker->GetAnimations().GetHead());
  ASSERT_EQ(animation->GetMotions().GetCount(), 3);  // "Default motion" and the two
  CNamedMotion* walk = FindNamedMotion(animation, 4);
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(std::string(walk->GetName()), "walk");  // the first of the id
  EXPECT_EQ(walk->GetSecond(), 30);
  EXPECT_EQ(FindAnimationByName(walker->GetAnimations(), "Default motion"), animation);
  EXPECT_EQ(FindAnimationByName(walker->GetAnimations(), "default motion"), nullptr);

  // Cut short: false, what was read stays.
  const std::vector<uint8_t> cut(bank.begin(), bank.begin() + 20);
  EXPECT_FALSE(
      ReadBytes(cut, kVersion0300, [&](CChunkStream& in) { return root.ReadMotionBank(in); }));
}

// Handles of deleted objects resolve empty, also once the slot is taken again; an object
// of no engine takes its handle in the loose table; a table outlives its engine while
// handles into it are held.
TEST(PropertyObjectTest, HandlesOfDeletedObjectsResolveEmpty) {
  auto engine = std::make_unique<testing::StubSceneEngine>();
  CHandleTable* table = engine->GetHandleTable();
  const size_t live = table->GetLiveCount();
  auto* first = new CPropertyObject(engine.get());
  const THandle<CPropertyObject> a = first->GetHandle();
  EXPECT_EQ(a.Get(), first);
  EXPECT_EQ(first->GetHandle(), a);  // one slot per object
  EXPECT_EQ(table->GetLiveCount(), live + 1);
  delete first;
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_EQ(table->GetLiveCount(), live);
  // The freed slot serves the next object under a new generation.
  auto* second = new CPropertyObject(engine.get());
  const THandle<CPropertyObject> b = second->GetHandle();
  EXPECT_EQ(b.Get(), second);
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_FALSE(a == b);

  CPropertyObject loose(nullptr);
  const THandle<CPropertyObject> c = loose.GetHandle();
  EXPECT_EQ(c.Get(), &loose);

  delete second;
  engine.reset();
  EXPECT_EQ(b.Get(), nullptr);
  EXPECT_FALSE(THandle<CPropertyObject>().IsSet());
  EXPECT_EQ(THandle<CPropertyObject>().Get(), nullptr);
}

}  // namespace
}  // namespace plenar
