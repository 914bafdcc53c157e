// Whole players with their engine and loader threads on one manual frame timer: feeding
// while the reader reads, input, display changes and suspends while the engine threads
// draw, pause and quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/settings/registry.h"
#include "platform/window/messages.h"
#include "platform/window/notices.h"
#include "platform/window/window_system.h"
#include "player/host/frame_timer.h"
#include "player/host/java_viewer.h"
#include "player/render/render_system_win.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

namespace pw = platform::window;

// A "0100" object: a cube in the object group over a coloured background.
std::vector<uint8_t> ClassicObject() {
  tools::RegisterScenePackStatements();
  const char* description = R"(version "0100"
object HEAD { head 8 12 1 0 "cube" "" nostr nostr 100 1 nostr }
object "MAT " { chunk MATN { material "m" { diffuse 1 1 0.5 0.1 } }; end }
object BGND { chunk BGDI { backgroundimage 0 0x203040 }; end }
object "OBJ " {
  str "g"
  chunk MMES {
    meshnode "cube" 7 {
      vertex -1 -1 -1   1 -1 -1   -1 1 -1   1 1 -1   -1 -1 1   1 -1 1   -1 1 1   1 1 1
      polygon 0 6 7 5 4; polygon 0 3 2 0 1; polygon 0 2 6 4 0
      polygon 0 7 3 1 5; polygon 0 2 3 7 6; polygon 0 4 5 1 0
    }
  }
  end
}
)";
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(description, &file, &error)) << error.message;
  return file;
}

std::vector<uint32_t> TakePosts(pw::WindowId window) {
  std::vector<uint32_t> out;
  pw::Message m;
  while (pw::PeekMessage(&m, window, 0, 0, 1)) out.push_back(m.message);
  return out;
}

TEST(ViewerThreadsTest, TwoPlayersLoadAndRunOnOnePulseWhileInputArrives) {
  platform::settings::MemoryRegistry registry;
  platform::settings::Registry* previous = platform::settings::SetRegistry(&registry);
  CRenderSystemWin render_system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  render_system.Init();
  platform::base::ManualClock clock(0);
  CFrameTimer timer(CFrameTimer::Source::kManual);
  CWindowHookRegistry hooks;
  hooks.Setup();
  const std::vector<uint8_t> file = ClassicObject();
  ASSERT_FALSE(file.empty());

  struct Player {
    pw::WindowId window;
    std::unique_ptr<CJavaViewer> viewer;
    std::vector<uint32_t> posts;
  };
  std::vector<Player> players(2);
  for (Player& p : players) {
    p.window = pw::CreateWindow(0, 0, 64, 48);
    p.viewer = std::make_unique<CJavaViewer>(&timer, &hooks);
    p.viewer->AttachWindow(p.window, false, true);
    p.viewer->SetAntiAliasingAndDelay(0, 1000.0f);
    ASSERT_TRUE(p.viewer->StartEngine());
    ASSERT_TRUE(p.viewer->CreateLoader(false));
  }
  // The second player is fed from another thread in small blocks while the pulses run.
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    for (size_t at = 0; at < file.size(); at += 7) {
      const size_t n = std::min<size_t>(7, file.size() - at);
      players[1].viewer->AppendObjectData(file.data() + at, static_cast<int32_t>(n));
    }
    players[1].viewer->EndObjectData();
    fed = true;
  });
  players[0].viewer->AppendObjectData(file.data(), static_cast<int32_t>(file.size()));
  players[0].viewer->EndObjectData();

  const auto loaded = [&](Player& p) {
    return std::count(p.posts.begin(), p.posts.end(), kMsgLoadFinished) > 0;
  };
  // Input to the first player while its engine thread draws; a bounded stream, so that the
  // cursor notices it makes never outrun the test's reading of them.
  std::atomic<bool> stop_input{false};
  std::thread input([&] {
    for (int i = 0; !stop_input && i < 3000; ++i) {
      std::this_thread::yield();
      players[0].viewer->OnMouseMove(i % 64, i % 48, i % 3 == 0 ? kButtonLeft : 0, i % 5);
      if (i % 17 == 0) players[0].viewer->OnMouseDown(i % 64, 5, kButtonLeft, 0);
      if (i % 17 == 8) players[0].viewer->OnMouseUp(i % 64, 5, 0);
      if (i % 50 == 0) players[0].viewer->Pause(2);
      if (i % 50 == 25) players[0].viewer->Resume(2);
      // Display changes and a suspend with its resume, as the system announces them.
      if (i % 300 == 100) pw::DeliverNotice(0, pw::kWmDisplayChange, 32, 0);
      if (i % 300 == 200)
        pw::DeliverNotice(players[1].window, pw::kWmPowerBroadcast, pw::kPbtApmSuspend, 0);
      if (i % 300 == 250)
        pw::DeliverNotice(players[1].window, pw::kWmPowerBroadcast, pw::kPbtApmResumeSuspend, 0);
    }
  });
  // The loaders and the feeder run on their own threads, at whatever pace the machine
  // gives them: the pulses go on until both players have loaded, a count of pulses being
  // no bound for them. The deadline only bounds a hang.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!(fed && loaded(players[0]) && loaded(players[1])) &&
         std::chrono::steady_clock::now() < give_up) {
    clock.Advance(kFramePeriodMs);
    timer.PulseAndSettle();
    for (Player& p : players) {
      const std::vector<uint32_t> posts = TakePosts(p.window);
      p.posts.insert(p.posts.end(), posts.begin(), posts.end());
    }
  }
  stop_input = true;
  input.join();
  feeder.join();
  // The input may have left the players paused.
  players[0].viewer->Resume(2);
  players[1].viewer->Resume(kPausePower);
  for (int pulse = 0; pulse < 10; ++pulse) {
    clock.Advance(kFramePeriodMs);
    timer.PulseAndSettle();
  }
  for (Player& p : players) {
    SCOPED_TRACE(p.window);
    EXPECT_TRUE(loaded(p));
    // Built-in navigation, then the scene, then the load.
    const auto at = [&](uint32_t m) { return std::find(p.posts.begin(), p.posts.end(), m); };
    EXPECT_LT(at(kMsgBuiltInNavigation), at(kMsgSceneLoaded));
    EXPECT_LT(at(kMsgSceneLoaded), at(kMsgLoadFinished));
    EXPECT_GT(p.viewer->GetFrameCount(), 0);
    EXPECT_EQ(p.viewer->GetLoadResult(), 0);
    // Quit while the engine thread waits for a pulse that never comes.
    p.viewer->ReleaseJava();
    EXPECT_EQ(p.viewer->GetEngineThread(), nullptr);
  }
  for (Player& p : players) {
    p.viewer.reset();
    pw::DestroyWindow(p.window);
  }
  EXPECT_FALSE(timer.IsRunning());
  platform::settings::SetRegistry(previous);
  render_system.Shutdown();
}

}  // namespace
}  // namespace plenar
