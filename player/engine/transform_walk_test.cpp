// The frame's transform update visits only the subtrees of written objects once it has
// walked every object. Each test runs two engines built alike through the same frames and
// changes, one made to walk every object in every frame, and compares every object's
// matrices and every bound node's transform bit for bit after each frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/object_transform_controller.h"
#include "player/behaviour/particle_system.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/format/chunk_object.h"
#include "player/render/renderer.h"
#include "player/scene/node.h"
#include "player/scene/property.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_nodes.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

// A cube and a start camera, both below the scene node.
const char kScene[] = R"(version "0951"
object AHEA method 1 {
  chunk AHSB {
    i32 951 6
    matrix 1 0 0 0  0 1 0 0  0 0 1 6  0 0 0 1
  }
  end
}
object "OBJ " { str "scene" }
object NODE parent 2 { node "root" }
object MMES parent 3 {
  meshnode "cube" 7 {
    vertex -1 -1 -1  1 -1 -1  -1 1 -1  1 1 -1
    vertex -1 -1 1  1 -1 1  -1 1 1  1 1 1
    polygon 0 6 7 5 4
    polygon 0 3 2 0 1
  }
}
object CMRA parent 3 { cameranode "camera" 6 at 0 0 6 }
)";

// AddDummy's callers use parent (k - 3) / 3, so 0 to 6 have three children each and 7 to 23 are
// leaves: 23 gives 20 / 3 = 6. The changes below count on this: 1 is the parent of 6, 7 and 8,
// while 15, 17 and 20 have nothing below them.
constexpr int kDummies = 24;

// A fixed, distinct placement for each index, so that both engines get the same bits. Placement(4)
// turns by 0.5 about axis 4 % 3 = 1 and moves to (2, -1, 0.5). The + 1 keeps the angle of index 0
// from being zero.
CMatrix4x4 Placement(int k) {
  CMatrix4x4 m;
  m.SetAxisRotation(0.1f * static_cast<float>(k + 1), static_cast<int16_t>(k % 3));
  m.SetTranslation(0.5f * k, -0.25f * k, 0.125f * k);
  return m;
}

// A headless engine whose views draw nowhere.
class ViewEngine : public CHeadlessEngine {
 public:
  // Ends when GetFirstView gives null, so it relies on DeleteView taking the view off the engine's
  // list. It runs before the base destructor, while this class's part of the engine still exists.
  ~ViewEngine() override {
    while (CRenderView* view = GetFirstView()) DeleteView(view);
  }
  CRendererWin* CreateRenderer(uint32_t mode_flags) override {
    auto* renderer = new CRendererWin;
    renderer->SetModeFlags(mode_flags);
    return renderer;
  }
};

// One engine with the scene seen by a view (the frame drags objects in its camera's
// frame), a tree of dummy objects (three below the root, three below each of the others,
// by creation order) and a rotation record for controllers.
class World {
 public:
  explicit World(bool full) {
    // Chosen before the view and the scene exist, so that each frame of this world runs under the
    // same kind of walk.
    engine_.SetFullTransformWalk(full);
    CRenderView* view = engine_.CreateView(1, false, 7);
    engine_.SetLastMoveView(view);
    tools::RegisterScenePackStatements();
    std::vector<uint8_t> file;
    tools::PackError error;
    EXPECT_TRUE(tools::PackObjectFile(kScene, &file, &error)) << error.message;
    engine_.BeginLoad(0);
    tools::LoadObjectFile(*engine_.GetContentRoot(), file, 64);
    engine_.EndLoad(true);
    // The view was made before the load, so this checks that the loaded scene gave it its camera.
    // The drag cases need one.
    EXPECT_NE(view->GetCamera(), nullptr);
    engine_.SetInteractive(true);
    // The first three go below the root; after that 3, 4 and 5 go below 0, then 6, 7 and 8 below
    // 1. A parent's index is lower than its child's, so the parent is already in the list.
    for (int k = 0; k < kDummies; ++k) AddDummy(k < 3 ? -1 : (k - 3) / 3);
    // The two numbers are the sine and cosine of 22.5 degrees, so the quaternion has unit length.
    rotation_.params.rotation = CQuaternion(0.0f, 0.0f, 0.38268343f, 0.92387953f);
    rotation_.params.time_ms = 700;
    rotation_.params.loop = 1;
  }

  // A dummy object and node below the dummy of that index (the root for -1); its index.
  int AddDummy(int parent) {
    auto* node = new CDummyNode();
    CTransformObject* parent_object = parent < 0 ? nullptr : dummies_[parent];
    // Nodes are nested as their objects are, as long as the parent object has a node. Otherwise
    // the node goes into the object group, which takes it over through the unique_ptr.
    if (parent_object && parent_object->GetNode())
      parent_object->GetNode()->AddChild(node);
    else
      engine_.GetContentRoot()->AddToObjectGroup(std::unique_ptr<CChunkObject>(node));
    // The object is not made here but taken from the node, once the node has its place in the
    // tree. The cast is unchecked.
    auto* object = static_cast<CTransformObject*>(node->GetPropertyObject());
    const int k = static_cast<int>(dummies_.size());
    // An object's AddChild takes the parent as its argument, the other way round from the node's
    // AddChild above.
    object->AddChild(parent_object ? parent_object : engine_.GetRootNode());
    object->AttachNode(node);
    object->SetName(("d" + std::to_string(k)).c_str());
    object->SetTransform(Placement(k));
    dummies_.push_back(object);
    return k;
  }

  CEngine& engine() { return engine_; }
  // Entries are not taken out when a change deletes an object, so after "object removed" index 17
  // must not be used again. Objects added later get indices from 24 up.
  CTransformObject* dummy(int k) { return dummies_[static_cast<size_t>(k)]; }
  // The cast is unchecked, so the name must be that of a transform object. The tree is searched
  // anew at each call.
  CTransformObject* Named(const char* name) {
    return static_cast<CTransformObject*>(engine_.GetRootNode()->FindByName(name));
  }
  CTransformObject* camera() { return Named("camera"); }
  COldRotationAction* rotation() { return &rotation_; }

  // One frame without drawing; the change counts the nodes raised in it.
  void Frame(uint64_t* scene_changes, uint64_t* shape_changes) {
    // The counters are static, shared by both worlds. Only the difference across this one update
    // belongs to this world, so the two engines must run their frames one after the other.
    const uint64_t scene = CChunkObject::SceneChangeCount();
    const uint64_t shape = CChunkObject::ShapeChangeCount();
    EngineUpdate(&engine_, false, false, true);
    *scene_changes = CChunkObject::SceneChangeCount() - scene;
    *shape_changes = CChunkObject::ShapeChangeCount() - shape;
  }

 private:
  ViewEngine engine_;
  std::vector<CTransformObject*> dummies_;
  COldRotationAction rotation_;
};

bool SameBits(const CMatrix4x4& a, const CMatrix4x4& b) {
  // Comparing bytes lets a NaN equal a NaN of the same bits, which a float comparison would not,
  // and tells 0.0 from -0.0.
  return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

// Every object of both trees in tree order, with everything the update reads or makes.
void ExpectSameTrees(World& partial, World& full, const std::string& where) {
  CPropertyObject* a_root = partial.engine().GetRootNode();
  CPropertyObject* b_root = full.engine().GetRootNode();
  CPropertyObject* a = a_root;
  CPropertyObject* b = b_root;
  // Both trees are walked in step until either ends. If one is shorter, the other pointer is left
  // non-null and the checks after the loop report it.
  for (; a && b; a = a->NextInTree(a_root), b = b->NextInTree(b_root)) {
    const std::string name = where + " " + (a->GetName() ? a->GetName() : "?");
    // This must stop the comparison rather than just report: the cast of b below rests on a's
    // flags, which is sound only when both have the same.
    ASSERT_EQ(a->GetFlags(), b->GetFlags()) << name;
    if (!a->HasFlags(kObjectTransform)) continue;
    const auto* s = static_cast<const CTransformObject*>(a);
    const auto* t = static_cast<const CTransformObject*>(b);
    EXPECT_TRUE(SameBits(s->GetTransform(), t->GetTransform())) << name << ": local";
    EXPECT_TRUE(SameBits(s->GetPreviousWorldTransform(), t->GetPreviousWorldTransform()))
        << name << ": previous world";
    EXPECT_TRUE(SameBits(s->GetWorldTransform(), t->GetWorldTransform())) << name << ": world";
    EXPECT_TRUE(SameBits(s->GetLocalChain(), t->GetLocalChain())) << name << ": chain";
    EXPECT_TRUE(SameBits(s->GetPendingTransform(), t->GetPendingTransform()))
        << name << ": pending";
    EXPECT_TRUE(SameBits(s->GetDragMatrix(), t->GetDragMatrix())) << name << ": drag";
    EXPECT_EQ(s->IsDragPending(), t->IsDragPending()) << name;
    // Fatal, because the next lines read through both node pointers after testing only one. An
    // ASSERT here leaves this function, not the test that called it.
    ASSERT_EQ(s->GetNode() != nullptr, t->GetNode() != nullptr) << name;
    if (s->GetNode()) {
      EXPECT_TRUE(SameBits(s->GetNode()->GetTransform(), t->GetNode()->GetTransform()))
          << name << ": node";
    }
  }
  EXPECT_EQ(a, nullptr) << where << ": the trees differ in size";
  EXPECT_EQ(b, nullptr) << where << ": the trees differ in size";
  EXPECT_EQ(partial.engine().IsNothingMoved(), full.engine().IsNothingMoved()) << where;
}

// Frames on both engines, compared after each.
void RunFrames(World& partial, World& full, int frames, const std::string& where) {
  for (int i = 0; i < frames; ++i) {
    uint64_t scene_a = 0, shape_a = 0, scene_b = 0, shape_b = 0;
    partial.Frame(&scene_a, &shape_a);
    full.Frame(&scene_b, &shape_b);
    const std::string at = where + ", frame " + std::to_string(i);
    // Equal matrices are not enough: a partial walk that wrote a node needlessly, or left out a
    // write, could show only in these counts.
    EXPECT_EQ(scene_a, scene_b) << at << ": scene changes";
    EXPECT_EQ(shape_a, shape_b) << at << ": shape changes";
    ExpectSameTrees(partial, full, at);
  }
}

void Translate(CTransformObject* o, float x, float y, float z) {
  // Works on a copy and hands it back through SetTransform, so the write goes through the object's
  // setter and not straight into its matrix.
  CMatrix4x4 m = o->GetTransform();
  m.SetTranslation(x, y, z);
  o->SetTransform(m);
}

using Change = std::function<void(World&)>;

// A change runs once for each world, so it may depend only on that world and on constants.
// Anything shared between the two calls could make the trees differ for reasons other than the
// walk.
struct ChangeCase {
  const char* name;
  Change change;
  Change prepare = [](World&) {};  // before the first frame
};

// Every way an object's transforms are written, each applied once to both engines.
std::vector<ChangeCase> Changes() {
  // The random test picks entries by index and skips three by name. Adding or reordering entries
  // alters its seeded run, and renaming one of those three would let it in.
  return {
      {"nothing", [](World&) {}},
      {"camera moved", [](World& w) { Translate(w.camera(), 0.25f, -0.5f, 6.5f); }},
      {"leaf set", [](World& w) { Translate(w.dummy(20), 3.0f, 1.0f, -2.0f); }},
      {"parent with children set", [](World& w) { Translate(w.dummy(1), -1.0f, 2.0f, 0.5f); }},
      {"mesh object set", [](World& w) { Translate(w.Named("cube"), 0.0f, 0.5f, 0.0f); }},
      {"pending increment",
       [](World& w) { w.dummy(5)->PendingTransform().SetTranslation(0.5f, 0.0f, 0.0f); }},
      {"applied at once", [](World& w) { w.dummy(7)->TranslateNow(0.0f, 1.0f, 0.0f); }},
      {"rotated at once", [](World& w) { w.dummy(2)->RotateNow(1, 0.3f); }},
      {"transform property",
       [](World& w) { w.dummy(9)->GetTransformProperty()->SetCurrentMatrix(Placement(40)); }},
      {"translation property",
       [](World& w) {
         w.dummy(10)->FindProperty("Translation")->SetCurrentVector(CVector3{1.0f, 2.0f, 3.0f});
       }},
      {"rotation property",
       [](World& w) {
         w.dummy(4)
             ->FindProperty("Rotation")
             ->SetCurrentQuaternion(CQuaternion(0.0f, 0.70710677f, 0.0f, 0.70710677f));
       }},
      {"rotation controller started",
       [](World& w) {
         auto* c = static_cast<CObjectTransformController*>(
             w.dummy(3)->GetMotionController(&w.engine(), true));
         ASSERT_NE(c, nullptr);
         // Each world has its own rotation record, so the two controllers share no state. The case
         // is about motion that goes on in later frames without another write from the test.
         c->SetRotationSource(w.rotation());
       }},
      {"camera dragged",
       [](World& w) {
         // A drag takes two writes, the matrix and the pending flag. A later case sets them frames
         // apart.
         w.camera()->DragMatrix().SetTranslation(0.0f, 0.0f, 0.5f);
         w.camera()->SetDragPending(true);
       }},
      {"object dragged",
       [](World& w) {
         w.dummy(8)->DragMatrix().SetTranslation(0.25f, 0.0f, 0.0f);
         w.dummy(8)->SetDragPending(true);
       }},
      {"camera turned while an object is dragged",
       [](World& w) {
         // Objects are dragged in the camera's frame, so object 19's result depends on a camera
         // written in the same frame, though neither is below the other.
         CMatrix4x4 turned;
         turned.SetAxisRotation(0.4f, 1);
         turned.SetTranslation(0.0f, 0.0f, 6.0f);
         w.camera()->SetTransform(turned);
         w.dummy(19)->DragMatrix().SetTranslation(0.25f, 0.5f, 0.0f);
         w.dummy(19)->SetDragPending(true);
       }},
      {"particles alive",
       [](World& w) {
         auto* system = dynamic_cast<CParticleSystem*>(w.Named("sparks")->GetNode());
         ASSERT_NE(system, nullptr);
         // The system's time is set by hand, 400 apart, so both worlds see the same interval. The
         // count check keeps the case from passing with no particles.
         system->SetNow(1000);
         system->Update();
         system->SetNow(1400);
         system->Update();
         EXPECT_GT(system->GetParticleCount(), 0);
       },
       [](World& w) {
         auto* system = new CParticleSystem();
         w.engine().GetContentRoot()->AddToObjectGroup(std::unique_ptr<CChunkObject>(system));
         auto* object = new CTransformObject(&w.engine());
         object->SetName("sparks");
         object->AddChild(w.engine().GetRootNode());
         object->AttachNode(system);
         system->SetParticlePool(w.engine().GetParticlePool());
         system->StartEmission();
       }},
      {"drag flag set on a drag matrix written frames before",
       [](World& w) { w.dummy(8)->SetDragPending(true); },
       [](World& w) { w.dummy(8)->DragMatrix().SetTranslation(0.0f, 0.5f, 0.0f); }},
      {"previous world written",
       [](World& w) { w.dummy(11)->SetPreviousWorldTransform(Placement(50)); }},
      {"world written", [](World& w) { w.dummy(12)->SetWorldTransform(Placement(51)); }},
      {"chain written", [](World& w) { w.dummy(13)->LocalChain() = Placement(52); }},
      {"re-parented keeping the world",
       [](World& w) { w.dummy(14)->Reparent(&w.engine(), w.dummy(2), true, false); }},
      {"re-parented to the root",
       [](World& w) { w.dummy(6)->Reparent(&w.engine(), nullptr, false, false); }},
      {"node detached",
       [](World& w) {
         // Both links between object and node are cleared and the node leaves its tree before it
         // is deleted. Otherwise object 15 would keep a pointer to a freed node, which the next
         // comparison would read.
         CTransformObject* o = w.dummy(15);
         auto* node = static_cast<CDummyNode*>(o->GetNode());
         o->AttachNode(nullptr);
         node->Detach();
         node->SetPropertyObject(nullptr);
         delete node;
       }},
      {"node attached",
       [](World& w) {
         // Object 16 already has the node AddDummy gave it, so this binds an already bound object
         // to a second node.
         auto* node = new CDummyNode();
         node->SetPropertyObject(w.dummy(16));
         w.engine().GetContentRoot()->AddToObjectGroup(std::unique_ptr<CChunkObject>(node));
         w.dummy(16)->AttachNode(node);
       }},
      {"object added", [](World& w) { w.AddDummy(4); }},
      {"object removed",
       [](World& w) {
         CTransformObject* o = w.dummy(17);
         // Written first, so that the object is both written and gone when the next frame looks
         // for written objects. A leaf is used so that no other dummy goes with it.
         Translate(o, 1.0f, 1.0f, 1.0f);
         auto* node = static_cast<CDummyNode*>(o->GetNode());
         o->RemoveFromTree();
         o->AttachNode(nullptr);
         node->Detach();
         node->SetPropertyObject(nullptr);
         delete node;
         delete o;
       }},
      {"written object deleted unlinked",
       [](World& w) {
         // This object never joins the tree, so the tree comparison cannot show it. The case is
         // that a write is followed by deletion before any update has run.
         auto* o = new CTransformObject(&w.engine());
         Translate(o, 1.0f, 2.0f, 3.0f);
         delete o;
       }},
      {"NaN",
       [](World& w) {
         CMatrix4x4 m = w.dummy(18)->GetTransform();
         // Element 3 is the x translation. The comparison still works on the result because it
         // goes by bits.
         m.m[3] = std::numeric_limits<float>::quiet_NaN();
         w.dummy(18)->SetTransform(m);
       }},
      {"1e30", [](World& w) { Translate(w.dummy(0), 1e30f, -1e30f, 1e30f); }},
      {"every object moved",
       [](World& w) {
         for (int k = 0; k < kDummies; ++k) w.dummy(k)->PendingTransform().SetTranslation(0, 0, 1);
       }},
  };
}

TEST(TransformWalkTest, EachChangeEqualsTheWholeWalk) {
  platform::base::ManualClock clock(0);
  for (const ChangeCase& c : Changes()) {
    SCOPED_TRACE(c.name);
    // Each case gets a new pair of worlds, so no change carries over into the next one.
    World partial(false);
    World full(true);
    c.prepare(partial);
    c.prepare(full);
    RunFrames(partial, full, 3, "before");
    // Read after the warm-up frames, so that the later check counts only partial walks made after
    // the change.
    const uint64_t partial_walks = partial.engine().GetPartialTransformWalks();
    // A still world walks every object once, then only what changed.
    EXPECT_GT(partial_walks, 0u);
    c.change(partial);
    c.change(full);
    // Several frames, because a change can have effects beyond its first frame, such as in the
    // previous world transform or through a running controller. The clock is stepped once for both
    // engines, so they see the same time.
    for (int i = 0; i < 4; ++i) {
      clock.Step(40);
      RunFrames(partial, full, 1, "after");
    }
    EXPECT_GT(partial.engine().GetPartialTransformWalks(), partial_walks)
        << "no frame after the change updated only the written objects";
    // Shows that the reference engine did walk everything; otherwise two partial walks with the
    // same error would agree.
    EXPECT_EQ(full.engine().GetPartialTransformWalks(), 0u);
  }
}

// A seeded run of changes of every kind, several in some frames and none in others, with
// controllers running, well past the frames where the update keeps to written subtrees.
TEST(TransformWalkTest, RandomChangesEqualTheWholeWalk) {
  platform::base::ManualClock clock(0);
  const std::vector<ChangeCase> changes = Changes();
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing frame
  // comes back on the next run. One more or one fewer draw shifts everything after it.
  std::mt19937 random(20261215);
  World partial(false);
  World full(true);
  // Objects whose transforms are set at random, by index into the dummies and named ones.
  const auto random_object = [](World& w, uint32_t pick) -> CTransformObject* {
    // As 24 is a multiple of 8, the dummies 0, 1, 8, 9, 16 and 17 are never reached below: a pick
    // of 9 gives 9 % 8 = 1, the cube, while 10 gives dummy 10. Added dummies are not picked
    // either.
    if (pick % 8 == 0) return w.camera();
    if (pick % 8 == 1) return w.Named("cube");
    return w.dummy(static_cast<int>(pick % kDummies));
  };
  for (int frame = 0; frame < 300; ++frame) {
    // Of 16 rolls, 0 to 5 write objects, 6 and 7 take a change from the table, and 8 to 15 write
    // nothing, so about half the frames have no new change.
    const uint32_t roll = random() % 16;
    if (roll < 6) {
      // A plain write to a random object, sometimes of many objects at once.
      const int count = roll == 0 ? 40 : 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < count; ++i) {
        const uint32_t pick = random();
        // Sixteenths from -6 to 199 / 16 - 6 = 6.4375, which floats hold exactly.
        const float x = static_cast<float>(random() % 200) / 16.0f - 6.0f;
        const uint32_t how = random() % 3;
        // The draws are made before this loop, so both worlds get the same object, value and kind
        // of write. A draw inside it would make them differ.
        for (World* w : {&partial, &full}) {
          CTransformObject* o = random_object(*w, pick);
          if (how == 0) Translate(o, x, 0.5f * x, 1.0f);
          if (how == 1) o->PendingTransform().SetTranslation(0.0f, x * 0.01f, 0.0f);
          if (how == 2) o->GetTransformProperty()->SetCurrentMatrix(Placement(pick % 64));
        }
      }
    } else if (roll < 8) {
      // One of the table's changes (those that delete or re-bind only once).
      const ChangeCase& c = changes[random() % changes.size()];
      const std::string name = c.name;
      // These three are left out of the run altogether. A second detach would find no node on
      // object 15, and after a removal index 17 would point at a deleted object.
      if (name != "node detached" && name != "node attached" && name != "object removed") {
        c.change(partial);
        c.change(full);
      }
    }
    clock.Step(static_cast<uint32_t>(10 + random() % 40));
    RunFrames(partial, full, 1, "frame " + std::to_string(frame));
    // An ASSERT in a helper returns only from that helper, so the loop has to look for failures
    // itself. Stopping here keeps the first differing frame from being buried under the ones that
    // follow from it.
    if (HasFatalFailure() || HasFailure()) break;
  }
  // More than 100 of the 300 frames must have been partial, or the run would mostly have compared
  // one whole walk with another.
  EXPECT_GT(partial.engine().GetPartialTransformWalks(), 100u);
}

}  // namespace
}  // namespace plenar
