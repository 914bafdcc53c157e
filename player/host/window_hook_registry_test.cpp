/*
 * Checks the registry on its own, with clients that write down the calls they get. The tests cover
 * refused arguments, the subscription's life from first Add to last Remove, and which player hears
 * which notice. They read the recorded calls straight after DeliverNotice, so they count on the
 * handlers having run by the time it returns.
 */
#include "player/host/window_hook_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/messages.h"
#include "platform/window/notices.h"

namespace plenar {
namespace {

namespace pw = platform::window;

// Records each call as text in order, so Pause(1) becomes "pause 1". It has no lock, so its
// notices must come from the test's own thread.
class RecordingClient : public CHookClient {
 public:
  void OnDisplayChange() override { calls.push_back("display"); }
  void Pause(uint32_t bits) override { calls.push_back("pause " + std::to_string(bits)); }
  void Resume(uint32_t bits) override { calls.push_back("resume " + std::to_string(bits)); }
  std::vector<std::string> calls;
};

TEST(WindowHookRegistryTest, RefusesNullsAndAddsBeforeSetup) {
  CWindowHookRegistry registry;
  RecordingClient player;
  // Window and player are both valid here; only the missing Setup makes Add fail.
  EXPECT_FALSE(registry.Add(5, &player));
  registry.Setup();
  EXPECT_FALSE(registry.Add(0, &player));
  EXPECT_FALSE(registry.Add(5, nullptr));
  EXPECT_FALSE(registry.Remove(0));
  EXPECT_FALSE(registry.Remove(5));
  EXPECT_EQ(registry.Find(0), nullptr);
  // None of the refused adds may leave a subscription behind.
  EXPECT_FALSE(registry.IsInstalled());
}

TEST(WindowHookRegistryTest, SubscribesWhileWindowsAreRegistered) {
  CWindowHookRegistry registry;
  registry.Setup();
  RecordingClient a, b;
  ASSERT_TRUE(registry.Add(7, &a));
  ASSERT_TRUE(registry.Add(7, &b));
  EXPECT_TRUE(registry.IsInstalled());
  EXPECT_EQ(registry.Find(7), &b);
  EXPECT_TRUE(registry.Remove(7));
  // Removing b uncovers the earlier registration of the same window, and the subscription stays
  // for it.
  EXPECT_EQ(registry.Find(7), &a);
  EXPECT_TRUE(registry.IsInstalled());
  EXPECT_TRUE(registry.Remove(7));
  EXPECT_EQ(registry.Find(7), nullptr);
  EXPECT_FALSE(registry.IsInstalled());
  pw::DeliverNotice(7, pw::kWmDisplayChange, 32, 0);
  EXPECT_TRUE(a.calls.empty());

  // The subscription was dropped with the last window, so this Add has to make a new one.
  ASSERT_TRUE(registry.Add(9, &a));
  EXPECT_TRUE(registry.IsInstalled());
  pw::DeliverNotice(9, pw::kWmDisplayChange, 32, 0);
  EXPECT_EQ(a.calls, std::vector<std::string>{"display"});
}

TEST(WindowHookRegistryTest, NoticesReachTheWindowsPlayers) {
  struct Case {
    const char* name;
    pw::WindowId window;
    uint32_t message;
    uint64_t wparam;
    std::vector<std::string> first, second;
  };
  // An empty list means the client must hear nothing. Window 0 reaches both clients, window 3
  // neither, and a power event other than the suspend and resume ones is ignored.
  const Case kCases[] = {
      {"display change", 1, pw::kWmDisplayChange, 16, {"display"}, {}},
      {"suspend", 2, pw::kWmPowerBroadcast, pw::kPbtApmSuspend, {}, {"pause 1"}},
      {"resume", 1, pw::kWmPowerBroadcast, pw::kPbtApmResumeSuspend, {"resume 1"}, {}},
      {"suspend failed", 1, pw::kWmPowerBroadcast, pw::kPbtApmQuerySuspendFailed, {"resume 1"}, {}},
      {"other power event", 1, pw::kWmPowerBroadcast, 10, {}, {}},
      {"other message", 1, pw::kWmPaint, 0, {}, {}},
      {"unregistered window", 3, pw::kWmDisplayChange, 32, {}, {}},
      {"every window", 0, pw::kWmPowerBroadcast, pw::kPbtApmSuspend, {"pause 1"}, {"pause 1"}},
  };
  CWindowHookRegistry registry;
  registry.Setup();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Fresh clients keep one case's calls out of the next. Both are removed at the end of the
    // round because the registry outlives them.
    RecordingClient first, second;
    ASSERT_TRUE(registry.Add(1, &first));
    ASSERT_TRUE(registry.Add(2, &second));
    pw::DeliverNotice(c.window, c.message, c.wparam, 0);
    EXPECT_EQ(first.calls, c.first);
    EXPECT_EQ(second.calls, c.second);
    EXPECT_TRUE(registry.Remove(1));
    EXPECT_TRUE(registry.Remove(2));
  }
}

}  // namespace
}  // namespace plenar
