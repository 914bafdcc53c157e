// What controllers and blocks keep of the scene goes with it: each holder is made to hold an
// object (or an animation, a particle node), run once, the thing is deleted, and the holder
// is run again. It must read null and do nothing, whoever deleted the thing and whether or
// not anyone told the holder.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/animation_test_engine.h"
#include "player/behaviour/event.h"
#include "player/behaviour/keyframe_block.h"
#include "player/behaviour/look_at_controller.h"
#include "player/behaviour/object_transform_controller.h"
#include "player/behaviour/particle_node.h"
#include "player/behaviour/posted_event.h"
#include "player/behaviour/test_engine.h"
#include "player/format/memory_stream.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "player/scene/speech_shape_set.h"
#include "player/scene/vertex_animation_track.h"
#include "player/sound/sound_object.h"

namespace plenar {
namespace {

using testing::AnimationTestEngine;

// Walker (30 keyed frames, one animation), the mesh Flag, a particle node, a speech-shape
// set and a sound that plays.
struct Scene {
  Scene() {
    walker = engine.AddDummy(5, "Walker", 30);
    walk = static_cast<CNodeAnimation*>(walker->GetAnimations().GetHead());
    for (uint32_t f = 0; f < 30; ++f) {
      CMatrix4x4 m;
      m.SetIdentity();
      m.SetTranslation(static_cast<float>(f), 0, 0);
      walk->AddKey(f, m, true);
    }
    flag = engine.AddMesh(6, "Flag", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    sparks = new CParticleNode();
    shapes = new CSpeechShapeSet();
    auto head_turn = std::make_unique<CSpeechShape>();
    head_turn->SetId(19);
    head_turn->Values() = {0.1f, 0.2f, 0.3f};
    shapes->AddShape(std::move(head_turn));
    hum = new CSoundObject();
    hum->SetNameDirect("Hum");
    hum->SetPlaying(true);
  }
  ~Scene() {
    delete sparks;
    delete shapes;
    delete hum;
  }

  // As the engine deletes an object: out of the tree, then freed with its animations.
  static void Delete(CPropertyObject* object) {
    object->Disconnect();
    delete object;
  }

  AnimationTestEngine engine;
  CTransformObject* walker = nullptr;
  CNodeAnimation* walk = nullptr;
  CMeshObject* flag = nullptr;
  CParticleNode* sparks = nullptr;
  CSpeechShapeSet* shapes = nullptr;
  CSoundObject* hum = nullptr;
};

// A track of the flag's three vertices over 10 frames.
std::shared_ptr<CVertexAnimationTrack> FlagTrack() {
  auto track = std::make_shared<CVertexAnimationTrack>();
  std::vector<std::vector<float>> frames;
  for (int f = 0; f < 10; ++f)
    frames.push_back({0.0f, 0.0f, float(f), 1.0f, 0.0f, float(f), 0.0f, 1.0f, float(f)});
  track->SetVertexCount(3);
  track->SetFrames(10, std::nullopt, std::move(frames));
  return track;
}

struct Holder {
  const char* name;
  // Makes the holder hold something of the scene and runs it once; returns what runs it
  // again and checks what it holds then.
  std::function<std::function<void()>(Scene&)> hold;
  // Deletes what it holds.
  std::function<void(Scene&)> remove;
};

// Deletes the scene's thing of that member, as its owner would.
template <auto member>
void DeleteOwned(Scene& s) {
  delete (s.*member);
  s.*member = nullptr;
}

void RunMotion(CMotionController& c, float now) {
  c.Update(now);
  c.Apply();
  c.ResetTime(false);
  c.Update(now + 10.0f);
}

// A controller that moves the walker itself.
template <class Controller>
std::function<void()> HoldWalker(Scene& s) {
  auto c = std::make_shared<Controller>();
  c->SetObject(s.walker);
  c->Start();
  RunMotion(*c, 0.0f);
  return [c] {
    RunMotion(*c, 50.0f);
    EXPECT_EQ(c->GetObject(), nullptr);
  };
}

TEST(HeldObjectsTest, HoldersReadNullOnceTheirThingIsDeleted) {
  const auto delete_walker = [](Scene& s) {
    Scene::Delete(s.walker);
    s.walker = nullptr;
  };
  const auto delete_flag = [](Scene& s) {
    Scene::Delete(s.flag);
    s.flag = nullptr;
  };
  const std::vector<Holder> holders = {
      {"play controller, object deleted",
       [](Scene& s) {
         auto play = std::make_shared<CAnimationPlayController>();
         play->SetTarget(s.walker);
         play->SetAnimation(s.walk);
         play->SetLeadIn(100.0f);
         play->SetFrames(0, 20);
         play->Start();
         RunMotion(*play, 0.0f);
         return [play] {
           RunMotion(*play, 200.0f);
           play->MarkFinished();
           EXPECT_EQ(play->GetTarget(), nullptr);
           EXPECT_EQ(play->GetAnimation(), nullptr);
         };
       },
       delete_walker},
      {"play controller, animation deleted from a living object",
       [](Scene& s) {
         auto play = std::make_shared<CAnimationPlayController>();
         play->SetTarget(s.walker);
         play->SetAnimation(s.walk);
         play->SetFrames(0, 20);
         play->Start();
         RunMotion(*play, 0.0f);
         CTransformObject* walker = s.walker;
         return [play, walker] {
           RunMotion(*play, 300.0f);
           EXPECT_EQ(play->GetTarget(), walker);
           EXPECT_EQ(play->GetAnimation(), nullptr);
         };
       },
       [](Scene& s) {
         s.walker->GetAnimations().Remove(s.walk);
         delete s.walk;
       }},
      {"jump controller, object deleted",
       [](Scene& s) {
         auto jump = std::make_shared<CAnimationJumpController>();
         jump->SetTarget(s.walker);
         jump->SetAnimation(s.walk);
         jump->SetTargetFrame(3);
         jump->SetTransitionTime(100.0f);
         jump->Start();
         RunMotion(*jump, 0.0f);
         return [jump] {
           jump->SetTransitionTime(200.0f);
           RunMotion(*jump, 50.0f);
           EXPECT_EQ(jump->GetAnimation(), nullptr);
         };
       },
       delete_walker},
      {"object transform controller, object deleted", HoldWalker<CObjectTransformController>,
       delete_walker},
      {"look-at controller, object deleted", HoldWalker<CLookAtController>, delete_walker},
      {"vertex animation controller, mesh deleted",
       [](Scene& s) {
         auto play = std::make_shared<CVertexAnimationController>();
         play->SetMesh(s.flag);
         play->SetTrack(FlagTrack());
         play->SetBlendTime(100.0f);
         play->SetFrames(0, 9);
         play->Start();
         RunMotion(*play, 0.0f);
         return [play] {
           RunMotion(*play, 50.0f);
           EXPECT_EQ(play->GetMesh(), nullptr);
         };
       },
       delete_flag},
      {"particle emission controller, node deleted",
       [](Scene& s) {
         // No engine: nothing could find the controller to tell it the node went.
         auto emit = std::make_shared<CParticleEmissionController>(nullptr);
         emit->SetTarget(s.sparks);
         emit->Start();
         RunMotion(*emit, 0.0f);
         return [emit] {
           RunMotion(*emit, 20.0f);
           EXPECT_EQ(emit->GetTarget(), nullptr);
         };
       },
       DeleteOwned<&Scene::sparks>},
      {"keyframe block, target deleted between two chunks",
       [](Scene& s) {
         auto block = std::make_shared<CKeyframeBlock>();
         block->SetEngine(&s.engine);
         block->SetTarget(s.walker);
         block->SetCurrentAnimation(s.walk);
         return [block] {
           EXPECT_EQ(block->GetTarget(), nullptr);
           EXPECT_EQ(block->GetCurrentAnimation(), nullptr);
           // The next spline chunk decodes into the target's first animation.
           CMemoryStream memory;
           auto stream = CChunkStream::InitOverMemory(memory, false);
           block->SetCurrentStream(stream.get());
           block->Decode(SplineHeader{});
           block->SetCurrentStream(nullptr);
           EXPECT_FALSE(block->IsSkipped());
         };
       },
       delete_walker},
      {"vertex keyframe block, mesh deleted",
       [](Scene& s) {
         auto block = std::make_shared<CVertexKeyframeBlock>();
         block->SetEngine(&s.engine);
         block->SetTarget(s.flag);
         return [block] { EXPECT_EQ(block->GetTarget(), nullptr); };
       },
       delete_flag},
      {"click event's matched object, object deleted",
       [](Scene& s) {
         auto click = std::make_shared<CEvent>(kEventLeftClickOnObject);
         click->SetMatchedObject(s.walker);
         EXPECT_EQ(click->GetMatchedObject(), s.walker);
         return [click] { EXPECT_EQ(click->GetMatchedObject(), nullptr); };
       },
       delete_walker},
      {"vertex track's mesh, mesh deleted before it took the track",
       [](Scene& s) {
         // A track without frames reads the mesh's own vertices. The decoder gives a track
         // its mesh before the mesh takes it: the mesh never knew this one.
         auto track = std::make_shared<CVertexAnimationTrack>();
         track->SetVertexCount(3);
         track->SetMesh(s.flag);
         float p[3] = {};
         track->GetVertexPosition(0, 1, p);
         EXPECT_EQ(p[0], 1.0f);
         return [track] {
           float q[3] = {9.0f, 9.0f, 9.0f};
           track->Lock();
           track->GetVertexPosition(0, 1, q);
           EXPECT_TRUE(track->GetFramePositions(0).empty());
           EXPECT_EQ(track->GetMesh(), nullptr);
           track->Unlock();
           EXPECT_EQ(q[0], 0.0f);
         };
       },
       delete_flag},
      {"speech controller, shape set deleted",
       [](Scene& s) {
         auto speech = std::make_shared<CSpeechScriptController>();
         speech->SetShapeSet(s.shapes);
         speech->SetMesh(s.flag);
         speech->SetHeadNode(s.walker);
         speech->Start();
         RunMotion(*speech, 0.0f);
         return [speech] {
           RunMotion(*speech, 50.0f);
           EXPECT_EQ(speech->GetShapeSet(), nullptr);
           const auto copy = speech->Clone();
           EXPECT_EQ(static_cast<CSpeechScriptController&>(*copy).GetShapeSet(), nullptr);
         };
       },
       DeleteOwned<&Scene::shapes>},
      {"motion following a sound, sound deleted while it plays",
       [](Scene& s) {
         // Looping: a sound without a player has no length, which would end it at once.
         auto motion = std::make_shared<CAnimationPlayController>();
         motion->SetTarget(s.walker);
         motion->SetAnimation(s.walk);
         motion->SetLooping(1);
         motion->SetSound(s.hum);
         motion->Start();
         RunMotion(*motion, 0.0f);
         EXPECT_FALSE(motion->IsDone());
         return [motion] {
           // It ends as with its sound, keeps the name to bind again, and starts without it.
           EXPECT_FALSE(motion->Update(100.0f));
           EXPECT_TRUE(motion->IsDone());
           EXPECT_EQ(motion->GetSound(), nullptr);
           EXPECT_STREQ(motion->GetSoundName(), "Hum");
           motion->Stop();
           motion->Start();
           EXPECT_EQ(motion->GetSound(), nullptr);
         };
       },
       DeleteOwned<&Scene::hum>},
      {"queued click on an object, object deleted before the record comes up",
       [](Scene&) {
         auto events = std::make_shared<CTestEngine>();
         CEvent* click = events->AddEvent(kEventLeftClickOnObject);
         click->AddObjectName("Box");
         events->Watch(click);
         auto box = std::make_unique<CTestNode>("Box");
         auto record = CPostedEvent::FromMouse(nullptr, kButtonLeft, 0, 0, kPostedPointerDown, 0);
         record->MakeObjectClick(box.get(), box->GetName());
         events->GetFrameQueue().Push(std::move(record));
         events->GetFrameQueue().Push(CPostedEvent::FromCode(kPostedPropertyChanged, 0, box.get()));
         box.reset();
         return [events, click] {
           events->ProcessFrame();
           EXPECT_TRUE(events->firings.empty());
           EXPECT_EQ(click->GetMatchedObject(), nullptr);
         };
       },
       [](Scene&) {}},
      {"motion's completion event and a trigger record of it, event deleted",
       [](Scene&) {
         auto events = std::make_shared<CTestEngine>();
         CEvent* done = events->AddEvent(kEventManual);
         auto motion = std::make_shared<CAnimationPlayController>(events.get());
         motion->SetCompletionEvent(done);
         std::shared_ptr<CPostedEvent> trigger = CPostedEvent::FromEvent(done, nullptr, 0);
         // Unlinked and deleted without the walk over controllers that removing events makes.
         events->RemoveEventLink(done).reset();
         return [events, motion, trigger] {
           EXPECT_EQ(motion->GetCompletionEvent(), nullptr);
           EXPECT_EQ(trigger->GetEvent(), nullptr);
         };
       },
       [](Scene&) {}},
      {"property-change event's watched object, object deleted",
       [](Scene&) {
         // The watched object is looked up by name again once the one held has gone.
         auto events = std::make_shared<CTestEngine>();
         CEvent* watch = events->AddEvent(kEventPropertyChange);
         watch->SetWatchedObjectName("RootNode");
         EXPECT_EQ(watch->WatchedObject(), events->root_node.get());
         events->root_node.reset();
         return [events, watch] { EXPECT_EQ(watch->WatchedObject(), nullptr); };
       },
       [](Scene&) {}},
  };
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.name);
    Scene scene;
    const std::function<void()> run = holder.hold(scene);
    holder.remove(scene);
    run();
  }
}

// A thing made later at the same address is not the one held, by a holder of either kind.
TEST(HeldObjectsTest, ANewObjectAtTheSameAddressIsNotTheHeldOne) {
  struct Kind {
    const char* name;
    std::function<void(CTransformObject*)> set;
    std::function<CTransformObject*()> get;
  };
  CAnimationPlayController play;
  CSharedHeldObject<CTransformObject> shared;
  const Kind kKinds[] = {
      {"one reader at a time (a controller's target)",
       [&](CTransformObject* o) { play.SetTarget(o); }, [&] { return play.GetTarget(); }},
      {"several readers (a view's camera)", [&](CTransformObject* o) { shared.Set(o); },
       [&] { return shared.Get(); }},
  };
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    AnimationTestEngine engine;
    for (int round = 0; round < 64; ++round) {
      CTransformObject* walker = engine.AddDummy(5, "Walker", 30);
      if (round == 0) kind.set(walker);
      EXPECT_EQ(kind.get(), round == 0 ? walker : nullptr) << round;
      Scene::Delete(walker);
    }
    kind.set(nullptr);
  }
}

}  // namespace
}  // namespace plenar
