// The accelerated pair used from two threads as a player uses it: the engine thread
// draws frames and the window thread resizes, each under the player's lock, so the
// device and its GL context pass from thread to thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/window/window_system.h"
#include "player/device/render_device.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/scene/background.h"
#include "player/scene/projection.h"

namespace plenar {
namespace {

namespace win = platform::window;

TEST(AcceleratedThreadsTest, AWindowThreadResizesWhileTheEngineThreadDraws) {
  platform::gl::RuntimeOptions options;
  options.allow_software = true;
  CRenderSystemWin system(platform::base::QueryCpuFeatures, options);
  system.Init();
  ASSERT_TRUE(system.HasDirect3D()) << system.GetRuntimeFailure();
  std::unique_ptr<CRendererWin> renderer(system.CreateRenderer(7));
  ASSERT_NE(renderer, nullptr);
  const win::WindowId window = win::CreateWindow(0, 0, 40, 30);
  CProjection projection;
  CBackgroundImage background(0x00204060);
  renderer->SetWindow(window);
  renderer->SetProjection(&projection);
  renderer->SetBackground(&background);
  std::mutex player_lock;
  {
    std::lock_guard<std::mutex> lock(player_lock);
    ASSERT_TRUE(renderer->Attach(40, 30));
    ASSERT_EQ(renderer->GetActivePresenter()->GetCapabilities(), CPresenter::kDirect3D);
  }

  constexpr int kResizes = 6;
  std::atomic<int> resizes{0};
  std::atomic<int> presented{0};
  std::thread window_thread([&] {
    for (int i = 0; i < kResizes; ++i) {
      std::lock_guard<std::mutex> lock(player_lock);
      const int width = 40 + 8 * (i % 3), height = 30 + 4 * (i % 2);
      win::ResizeWindow(window, width, height);
      renderer->Attach(width, height);
      resizes.fetch_add(1);
    }
  });
  std::thread engine_thread([&] {
    // Frames go on until the resizes are over, and a few after.
    for (int frame = 0; frame < 400 && (resizes.load() < kResizes || frame < 20); ++frame) {
      std::lock_guard<std::mutex> lock(player_lock);
      renderer->Clear();
      renderer->SelectEye(0);
      if (renderer->BeginFrame()) {
        renderer->EndFrame();
        if (renderer->Present()) presented.fetch_add(1);
      }
    }
  });
  window_thread.join();
  engine_thread.join();
  EXPECT_GT(presented.load(), 0);
  {
    std::lock_guard<std::mutex> lock(player_lock);
    ASSERT_TRUE(renderer->Attach(40, 30));
    win::ResizeWindow(window, 40, 30);
    renderer->Clear();
    renderer->SelectEye(0);
    ASSERT_TRUE(renderer->BeginFrame());
    renderer->EndFrame();
    EXPECT_TRUE(renderer->Present());
    EXPECT_EQ(win::GetPicture(window)[0] & 0xFFFFFF, 0x204060u);
  }
  renderer.reset();
  win::DestroyWindow(window);
}

}  // namespace
}  // namespace plenar
