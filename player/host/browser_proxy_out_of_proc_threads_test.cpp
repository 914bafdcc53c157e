// A real engine server killed from another thread while the control's thread is inside a
// call of each kind: the call returns, the proxy is dead and the server reaped.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>
#include <thread>

#include "player/host/browser_proxy_out_of_proc.h"

namespace plenar {
namespace {

TEST(OutOfProcProxyThreadsTest, AKillDuringEachKindOfCallLeavesADeadReapedProxy) {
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
      CP3DBrowserProxyWinIEOutOfProc proxy(KVX_TEST_ENGINE_SERVER, false);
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
  EXPECT_TRUE(EngineServerFailed());
  ResetEngineServerFailed();
}

}  // namespace
}  // namespace plenar
