#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/window/window_system.h"
#include "player/engine/engine.h"
#include "player/engine/examine_record.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/render/render_system_win.h"

namespace plenar {
namespace {

namespace win = platform::window;

// The window thread resizes the window and the view under the player lock while the
// engine thread draws frames under the same lock, as a host does.
TEST(FrameThreadsTest, ResizeWhileTheEngineDraws) {
  CRenderSystemWin system;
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

}  // namespace
}  // namespace plenar
