// What the engine's views keep of the scene, and what the engine keeps of its views, goes
// with it: each holder is made to hold its thing, the thing is deleted (by whoever deletes
// it, told or not) and the holder is read and drawn with again. It must read null.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "player/behaviour/posted_event.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/render_view.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

// A file with one camera, C7, which the first view takes.
constexpr char kCameraScene[] = R"(version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object "OBJ " { str "scene" }
object CMRA parent 3 { chunk NODE { node "C7" } chunk MMOV { i32 7 0 } end }
)";

struct Holder {
  const char* name;
  // Makes the view hold a camera; returns it.
  std::function<CCameraObject*(CHeadlessEngine&, CRenderView&)> hold;
  // Deletes it.
  std::function<void(CHeadlessEngine&, CCameraObject*)> remove;
};

TEST(HeldObjectsTest, AViewReadsNoCameraOnceItIsDeleted) {
  const Holder holders[] = {
      {"the file's camera, removed by the engine",
       [](CHeadlessEngine&, CRenderView& view) { return view.GetCamera(); },
       [](CHeadlessEngine& engine, CCameraObject* camera) { engine.RemoveCamera(camera); }},
      {"a camera the engine does not list, deleted as an object",
       [](CHeadlessEngine& engine, CRenderView& view) {
         auto* camera = new CCameraObject(&engine);
         camera->SetName("Spare");
         camera->AddChild(engine.GetRootNode());
         view.SetCamera(camera);
         return camera;
       },
       [](CHeadlessEngine&, CCameraObject* camera) {
         camera->Disconnect();
         delete camera;
       }},
  };
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.name);
    auto engine = testing::LoadEngine(kCameraScene);
    engine->SetInteractive(true);
    CRenderView* view = engine->GetFirstView();
    ASSERT_NE(view, nullptr);
    CCameraObject* camera = holder.hold(*engine, *view);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(view->GetCamera(), camera);
    EngineUpdate(engine.get(), true, true, true);
    holder.remove(*engine, camera);
    EXPECT_EQ(view->GetCamera(), nullptr);
    EXPECT_EQ(engine->GetCurrentCamera(), nullptr);
    EngineUpdate(engine.get(), true, true, true);
  }
}

// The view a drag moves in (the last that got a move with a button held) goes with the view,
// whether it is deleted after the move was taken or while the move waits in the queue.
TEST(HeldObjectsTest, TheDragViewReadsNullOnceItIsDeleted) {
  struct Case {
    const char* name;
    bool delete_before_the_frame;
  };
  const Case kCases[] = {
      {"deleted after its move was taken", false},
      {"deleted while its move waits", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto engine = testing::LoadEngine(kCameraScene);
    engine->SetInteractive(true);
    engine->StartStop(/*start=*/true, /*release_sound_manager=*/false);
    CRenderView* second = engine->CreateView(2, false, 7);
    ASSERT_NE(second, nullptr);
    engine->PostMouseMove(second, 4, 4, kButtonLeft);
    if (!c.delete_before_the_frame) {
      EngineUpdate(engine.get(), true, true, true);
      ASSERT_EQ(engine->GetLastMoveView(), second);
    }
    engine->DeleteView(second);
    EngineUpdate(engine.get(), true, true, true);
    EXPECT_EQ(engine->GetLastMoveView(), nullptr);
    engine->StartStop(/*start=*/false, /*release_sound_manager=*/false);
  }
}

}  // namespace
}  // namespace plenar
