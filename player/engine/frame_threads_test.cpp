#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window_system.h"
#include "player/behaviour/event.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/examine_record.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/render/render_system_win.h"
#include "player/scene/property_object.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

namespace win = platform::window;

// The window thread resizes the window and the view under the player lock while the
// engine thread draws frames under the same lock, as a host does.
TEST(FrameThreadsTest, ResizeWhileTheEngineDraws) {
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  system.Init();
  const win::WindowId window = win::CreateWindow(0, 0, 64, 48);
  {
    CHeadlessEngine engine;
    CRenderView* view = engine.CreateView(window, true, 1);
    ASSERT_NE(view->GetRenderer(), nullptr);
    CExamineRecord record;
    engine.SetExamineRecord(&record);
    std::atomic<bool> done{false};
    std::thread host([&] {
      for (int i = 0; i < 200; ++i) {
        const int w = 32 + i % 40, h = 24 + i % 30;
        win::ResizeWindow(window, w, h);
        engine.LockViewer();
        engine.ResizeView(view, w, h, false);
        engine.UnlockViewer();
      }
      done = true;
    });
    int frames = 0;
    while (!done) {
      engine.LockViewer();
      if (EngineUpdate(&engine, true, false, true)) ++frames;
      engine.UnlockViewer();
      // Frames come on a timer pulse; spinning on the viewer lock would starve the host.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    host.join();
    engine.LockViewer();
    EXPECT_TRUE(EngineUpdate(&engine, true, false, true));
    engine.UnlockViewer();
    win::Rect client;
    ASSERT_TRUE(win::GetClientRect(window, &client));
    EXPECT_EQ(view->GetViewport()->GetWidth(), client.right);
    EXPECT_EQ(view->GetViewport()->GetHeight(), client.bottom);
  }
  win::DestroyWindow(window);
  system.Shutdown();
}

// Forty cubes in a row and a camera looking at them.
std::vector<uint8_t> Cubes() {
  std::string text =
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
      "object \"OBJ \" { str \"scene\" }\n"
      "object NODE parent 2 { node \"root\" }\n";
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    text += "object MMES parent 3 { meshnode \"M" + n + "\" " + std::to_string(10 + i) + " at " +
            std::to_string(i % 8 - 4) + " " + std::to_string(i / 8 - 2) +
            " 0 { vertex 0 0 0 1 0 0 0 1 0; polygon 0 0 1 2 } }\n";
  }
  text += "object CMRA parent 3 { cameranode \"camera\" 6 at 0 0 8 }\n";
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(text, &file, &error)) << error.message;
  return file;
}

// The window thread picks, holding no lock of its own, while the engine thread moves a
// node and draws frames with their hover picks: the meshes' kept pick matrices are shared
// by both, and the pick takes the viewer lock around them.
TEST(FrameThreadsTest, PicksWhileTheEngineMovesAndDraws) {
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  system.Init();
  {
    std::string text = testing::CrateSceneStart("picks", 13, 9);
    text += testing::CubeMeshNode("left", 10, "-2 0.5 -1", 0);
    text += testing::CubeMeshNode("moved", 11, "1.5 -0.5 -2", 0);
    text += testing::CubeMeshNode("behind", 12, "-0.5 0 -4", 0);
    text += "object CMRA parent 8 { cameranode \"camera\" 13 at 0 0 9 }\n";
    testing::WindowEngine running(testing::PackFile(text), 80, 60);
    CHeadlessEngine& engine = running.engine();
    auto* moved = dynamic_cast<CTransformObject*>(engine.GetRootNode()->FindByName("moved"));
    ASSERT_NE(moved, nullptr);
    const CMatrix4x4 place = moved->GetTransform();
    engine.HoverPosition().Store(40, 30);
    // Something takes a click on an object, so that every hover step of a frame picks.
    engine.AddEvent(kEventLeftClickOnObject);
    running.Draw();  // sizes the view: picks before it find nothing
    std::atomic<bool> done{false};
    std::atomic<int> hits{0};
    std::thread host([&] {
      for (int i = 0; i < 1000; ++i) {
        if (engine.PickNode(running.view(), static_cast<int16_t>(i % 80),
                            static_cast<int16_t>(i * 7 % 60))) {
          ++hits;
        }
      }
      done = true;
    });
    int frame = 0;
    while (!done) {
      engine.LockViewer();
      CMatrix4x4 m = place;
      m.m[3] += (++frame & 1) ? 0.25f : 0.0f;
      moved->SetTransform(m);
      EngineUpdate(&engine, true, true, true);
      engine.UnlockViewer();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    host.join();
    EXPECT_GT(hits.load(), 0);
  }
  system.Shutdown();
}

// A loader thread reads the file while the engine thread draws frames under the viewer
// lock: examine frames first, interactive ones once half the updates have run.
TEST(FrameThreadsTest, LoadingWhileFramesRun) {
  const std::vector<uint8_t> file = Cubes();
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  system.Init();
  const win::WindowId window = win::CreateWindow(0, 0, 48, 32);
  {
    CHeadlessEngine engine;
    engine.CreateView(window, true, 1);
    CExamineRecord record;
    engine.SetExamineRecord(&record);
    engine.BeginLoad(0);
    std::atomic<bool> done{false};
    std::thread loader([&] {
      tools::LoadObjectFile(*engine.GetContentRoot(), file, 61);
      engine.EndLoad(true);
      done = true;
    });
    int updates = 0;
    while (!done || updates < 4) {
      engine.LockViewer();
      if (updates == 2) engine.SetInteractive(true);
      EngineUpdate(&engine, true, true, true);
      engine.UnlockViewer();
      ++updates;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    loader.join();
    engine.LockViewer();
    EXPECT_TRUE(EngineUpdate(&engine, true, true, true));
    engine.UnlockViewer();
    EXPECT_EQ(engine.GetMeshNodes().size(), 40u);
  }
  win::DestroyWindow(window);
  system.Shutdown();
}

}  // namespace
}  // namespace plenar
