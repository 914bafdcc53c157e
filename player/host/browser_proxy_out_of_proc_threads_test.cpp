// A real engine server killed from another thread while the control's thread is inside a
// call of each kind: the call returns, the proxy is dead and the server reaped. A real
// server drawing into the lent window while the control's thread moves the pointer,
// resizes the window and asks for frames; and the same with a loaded scene, whose frames the
// server draws while requests of every kind come in.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/testing/sandbox_check.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "player/host/browser_proxy_out_of_proc.h"

namespace plenar {
namespace {

// The server under ThreadSanitizer on a busy machine can take longer than a user's ten
// seconds to answer its first request.
constexpr uint32_t kStartMs = 60000;

TEST(OutOfProcProxyThreadsTest, AKillDuringEachKindOfCallLeavesADeadReapedProxy) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  struct Case {
    const char* kind;
    std::function<void(CP3DBrowserProxy&)> call;
  };
  const uint8_t block[4] = {1, 2, 3, 4};
  const Case kCases[] = {
      {"no answer", [](CP3DBrowserProxy& p) { p.SetTimeEnabled(true); }},
      {"ack", [](CP3DBrowserProxy& p) { p.Pause(1); }},
      {"bool", [](CP3DBrowserProxy& p) { p.IsTimeEnabled(); }},
      {"int", [](CP3DBrowserProxy& p) { p.GetFrameCount(); }},
      {"block", [&](CP3DBrowserProxy& p) { p.AppendObjectData(block, 4); }},
      {"text", [](CP3DBrowserProxy& p) { p.GetViewStateString(8); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    {
      CP3DBrowserProxyWinIEOutOfProc proxy(KVX_TEST_ENGINE_SERVER, false, kStartMs);
      ASSERT_TRUE(proxy.IsStarted());
      const pid_t pid = proxy.ServerPid();
      std::thread killer([pid] { kill(pid, SIGKILL); });
      // The calls keep going until one finds the server gone.
      for (int k = 0; k < 1000000 && !proxy.IsDead(); ++k) c.call(proxy);
      killer.join();
      EXPECT_TRUE(proxy.IsDead());
      EXPECT_EQ(proxy.ServerPid(), -1);
    }
    EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
  }
}

TEST(OutOfProcProxyThreadsTest, TheServerDrawsIntoTheLentWindowThroughInputAndResizes) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  namespace pw = platform::window;
  const pw::WindowId window = pw::CreateWindow(0, 0, 160, 120);
  pw::ShowWindow(window, true);
  int forwarded = 0;
  pw::SetWindowProc(window, pw::MakeWndProc([&forwarded](pw::WindowId w, uint32_t message,
                                                         uint64_t wparam, int64_t lparam) {
                      if (message == pw::kWmCopyData) ++forwarded;
                      return pw::DefWindowProc(w, message, wparam, lparam);
                    }));
  const std::vector<uint32_t> blank = pw::GetPicture(window);
  {
    CP3DBrowserProxyWinIEOutOfProc proxy(KVX_TEST_ENGINE_SERVER, false, kStartMs);
    ASSERT_TRUE(proxy.IsStarted());
    proxy.AttachWindow(window, true, false);
    proxy.SetProgressBarEnabled(true);
    ASSERT_TRUE(proxy.StartEngine());
    ASSERT_TRUE(proxy.CreateLoader(false));
    // Bytes that are no object: the player draws its window all the same.
    const char object[] = "KVX, but no object";
    proxy.AppendObjectData(object, sizeof(object));
    bool drawn = false;
    for (int k = 0; k < 20000 && !proxy.IsDead(); ++k) {
      pw::Message m;
      while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
      proxy.OnMouseMove(k % 160, k % 120, 0, 0);
      if (k % 64 == 0) {
        // A new framebuffer while the server may be drawing into the old one.
        const int32_t width = 120 + (k / 64) % 3 * 20, height = 100 + (k / 64) % 2 * 20;
        pw::ResizeWindow(window, width, height);
        proxy.ResizeView(width, height);
        drawn = drawn || pw::GetPicture(window) != blank;
      }
      proxy.GetFrameCount();
    }
    EXPECT_FALSE(proxy.IsDead());
    EXPECT_TRUE(drawn);
    EXPECT_GT(forwarded, 0);
    proxy.AbortObjectData();
    proxy.ReleasePlayer();
  }
  EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
  pw::DestroyWindow(window);
}

#ifdef KVX_SCENE_OBJECT
TEST(OutOfProcProxyThreadsTest, TheServerDrawsALoadedSceneThroughRequestsInputAndResizes) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  namespace pw = platform::window;
  const std::vector<uint8_t> object =
      platform::base::ReadFileBytes(KVX_SCENE_OBJECT).value_or(std::vector<uint8_t>{});
  ASSERT_FALSE(object.empty());
  const pw::WindowId window = pw::CreateWindow(0, 0, 160, 120);
  pw::ShowWindow(window, true);
  {
    CP3DBrowserProxyWinIEOutOfProc proxy(KVX_TEST_ENGINE_SERVER, false, kStartMs);
    ASSERT_TRUE(proxy.IsStarted());
    proxy.AttachWindow(window, true, false);
    ASSERT_TRUE(proxy.StartEngine());
    ASSERT_TRUE(proxy.CreateLoader(false));
    ASSERT_TRUE(proxy.AppendObjectData(object.data(), static_cast<int32_t>(object.size())));
    proxy.EndObjectData();
    int32_t first = -1, frames = 0;
    bool shown = false;
    for (int k = 0; k < 4000 && !proxy.IsDead(); ++k) {
      pw::Message m;
      while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
      frames = proxy.GetFrameCount();
      if (first < 0 && frames > 0) first = frames;
      switch (k % 8) {
        case 0:
          proxy.OnMouseMove(k % 160, k % 120, 0, 0);
          break;
        case 1:
          proxy.TriggerEvent("Spin");
          break;
        case 2:
          proxy.GetActionStatus("Spin");
          break;
        case 3: {
          const float axis[3] = {0, 1, static_cast<float>(k)};
          proxy.WriteViewState(kViewSpinAxis, sizeof axis, axis);
          float back[3] = {};
          proxy.ReadViewState(kViewSpinAxis, sizeof back, back);
          EXPECT_EQ(std::memcmp(axis, back, sizeof back), 0);
          break;
        }
        case 4:
          proxy.SetViewStateString(kViewLinkUrl, "next.htm");
          break;
        case 5:
          EXPECT_EQ(proxy.GetViewStateString(kViewLinkUrl), "next.htm");
          break;
        case 6:
          proxy.InvalidateView(true);
          break;
        default: {
          // A new framebuffer while the server may be drawing into the old one.
          const int32_t width = 120 + (k / 8) % 3 * 20, height = 100 + (k / 8) % 2 * 20;
          pw::ResizeWindow(window, width, height);
          proxy.ResizeView(width, height);
          // The lit, textured cube has many colours; a blank or a progress bar few.
          std::vector<uint32_t> picture = pw::GetPicture(window);
          std::sort(picture.begin(), picture.end());
          shown = shown || std::unique(picture.begin(), picture.end()) - picture.begin() > 16;
        }
      }
    }
    EXPECT_FALSE(proxy.IsDead());
    EXPECT_GT(first, 0);
    EXPECT_GT(frames, first);  // frames kept coming through it all
    EXPECT_TRUE(shown);
    proxy.ReleasePlayer();
  }
  EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
  pw::DestroyWindow(window);
}
#endif

}  // namespace
}  // namespace plenar
