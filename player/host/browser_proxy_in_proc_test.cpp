/*
 * Checks the in-process proxy from the control's side, and the factory's fallback to it. One test
 * swaps in a recording player to see what is forwarded; others use a real player and compare its
 * state with the proxy's answers, or pass no player at all. The fixture supplies the render
 * system, settings registry, window, timer and hooks, and must outlive the proxies, which hold
 * pointers into it. Snapshot tests count deletions to show who owns a request.
 */
#include "player/host/browser_proxy_in_proc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/os_platform.h"
#include "platform/settings/registry.h"
#include "platform/window/window_system.h"
#include "player/host/browser_proxy_factory.h"
#include "player/host/browser_proxy_out_of_proc.h"
#include "player/host/error_dialog.h"
#include "player/host/frame_timer.h"
#include "player/host/java_vm.h"
#include "player/host/view_state.h"
#include "player/host/window_hook_registry.h"
#include "player/render/render_system_win.h"

namespace plenar {
namespace {

namespace pw = platform::window;
namespace ps = platform::settings;

// Building a std::string from a null pointer is undefined, so null gets a visible text of its own.
// This also keeps a missing argument distinct from an empty one in the log.
std::string Text(const char* s) { return s ? s : "(null)"; }

// A player that records the virtual operations the proxy forwards, without doing them.
class RecordingViewer : public CJavaViewer {
 public:
  // The log is borrowed, not owned; it must outlive the viewer.
  RecordingViewer(CFrameTimer* timer, CWindowHookRegistry* hooks, std::vector<std::string>* log)
      : CJavaViewer(timer, hooks), log_(log) {}
  void OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override {
    // to_string promotes the uint8_t to int, so buttons 2 is logged as the digit 2 and not as a
    // control character.
    Log("move " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(buttons) +
        " " + std::to_string(navigation));
  }
  void OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override {
    Log("down " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(buttons) +
        " " + std::to_string(navigation));
  }
  void OnMouseUp(int32_t x, int32_t y, uint8_t held) override {
    Log("up " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(held));
  }
  void TriggerEvent(const char* name) override { Log("event " + Text(name)); }
  void TriggerAction(const char* name, const char* argument) override {
    Log("action " + Text(name) + " " + Text(argument));
  }
  int32_t GetActionStatus(const char* name) override {
    Log("status " + Text(name));
    // 1 differs from the -1 of a proxy without a player, so the test can tell that the player's
    // own answer came back.
    return 1;
  }
  void Pause(uint32_t bits) override { Log("pause " + std::to_string(bits)); }
  void Resume(uint32_t bits) override { Log("resume " + std::to_string(bits)); }

 private:
  void Log(std::string line) { log_->push_back(std::move(line)); }
  std::vector<std::string>* log_;
};

// A snapshot request that tells when it is deleted.
class CountingEncoder : public CSnapshotEncoder {
 public:
  explicit CountingEncoder(int* deleted) : deleted_(deleted) {}
  // The request owns its encoder, so deleting the request runs this destructor and raises the
  // count by one.
  ~CountingEncoder() override { ++*deleted_; }
  bool Encode(const CFrameImage&, std::vector<uint8_t>*) override { return false; }

 private:
  int* deleted_;
};

class ProxyTest : public testing::Test {
 protected:
  ProxyTest() {
    render_system_.Init();
    // The previous registry is kept because registry_ dies with the fixture; left installed, it
    // would be a dangling pointer for the next test.
    previous_ = ps::SetRegistry(&registry_);
    window_ = pw::CreateWindow(0, 0, 160, 120);
  }
  // Teardown runs in the reverse of the constructor's order: the window goes while the render
  // system is still up, and the registry is put back before the shutdown.
  ~ProxyTest() override {
    pw::DestroyWindow(window_);
    ps::SetRegistry(previous_);
    render_system_.Shutdown();
  }

  // A snapshot factory that records what it was asked and counts deleted requests.
  CSnapshotRequestFactory RecordingFactory() {
    CSnapshotRequestFactory f;
    // The lambdas capture the fixture itself, and the encoders point at deleted_, so neither the
    // factory nor a request may outlive the test.
    f.file = [this](const char* path) {
      log_.push_back("file " + Text(path));
      return std::make_unique<CSnapshotRequest>(std::make_unique<CountingEncoder>(&deleted_),
                                                nullptr);
    };
    f.post = [this](const char* url, const char* target) {
      log_.push_back("post " + Text(url) + " " + Text(target));
      return std::make_unique<CSnapshotRequest>(std::make_unique<CountingEncoder>(&deleted_),
                                                nullptr);
    };
    return f;
  }

  CRenderSystemWin render_system_{platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime()};
  ps::MemoryRegistry registry_;
  ps::Registry* previous_ = nullptr;
  // Players receive the addresses of the timer and the hooks. The proxies are locals of the test
  // bodies, so they are gone before these members are destroyed.
  CFrameTimer timer_{CFrameTimer::Source::kManual};
  CWindowHookRegistry hooks_;
  pw::WindowId window_ = 0;
  std::vector<std::string> log_;
  int deleted_ = 0;
};

TEST_F(ProxyTest, ForwardsInputAndEventsToThePlayer) {
  struct Case {
    const char* name;
    std::function<void(CP3DBrowserProxy&)> call;
    std::vector<std::string> log;
  };
  // Each row makes one call and lists the whole log expected from it. An empty list means that the
  // player must see nothing.
  const Case kCases[] = {
      {"move", [](CP3DBrowserProxy& p) { p.OnMouseMove(3, 4, 2, 1); }, {"move 3 4 2 1"}},
      {"down", [](CP3DBrowserProxy& p) { p.OnMouseDown(-1, 9, 4, 0); }, {"down -1 9 4 0"}},
      {"up", [](CP3DBrowserProxy& p) { p.OnMouseUp(5, 6, 1); }, {"up 5 6 1"}},
      {"event", [](CP3DBrowserProxy& p) { p.TriggerEvent("Go"); }, {"event Go"}},
      {"action", [](CP3DBrowserProxy& p) { p.TriggerAction("Go", "fast"); }, {"action Go fast"}},
      {"action without argument",
       [](CP3DBrowserProxy& p) { p.TriggerAction("Go", nullptr); },
       {"action Go (null)"}},
      {"status",
       [](CP3DBrowserProxy& p) { EXPECT_EQ(p.GetActionStatus("Spin"), 1); },
       {"status Spin"}},
      {"pause", [](CP3DBrowserProxy& p) { p.Pause(3); }, {"pause 3"}},
      {"resume", [](CP3DBrowserProxy& p) { p.Resume(1); }, {"resume 1"}},
      // In process the player's cursor set is not given image cursors from outside.
      {"image cursor", [](CP3DBrowserProxy& p) { EXPECT_FALSE(p.AddImageCursor(nullptr, 7)); }, {}},
  };
  CP3DBrowserProxyWinIEInProc proxy(std::make_unique<RecordingViewer>(&timer_, &hooks_, &log_), {});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same proxy and log serve all rows, so the log is emptied to keep an earlier row's entry
    // out of the comparison.
    log_.clear();
    c.call(proxy);
    // Comparing the whole vector catches an extra or repeated call as well as a wrong one.
    EXPECT_EQ(log_, c.log);
  }
}

TEST_F(ProxyTest, ReadsAndWritesThePlayersState) {
  CP3DBrowserProxyWinIEInProc proxy(RecordingFactory(), &timer_, &hooks_);
  CJavaViewer* player = proxy.GetPlayer();
  ASSERT_NE(player, nullptr);
  proxy.AttachWindow(window_, false, true);
  EXPECT_EQ(player->GetWindowId(), window_);

  EXPECT_TRUE(proxy.IsTimeEnabled());
  proxy.SetTimeEnabled(false);
  // Reading both the player and the proxy checks the setter and the getter separately; a proxy
  // that merely remembered the value itself would fail on the player.
  EXPECT_FALSE(player->IsTimeEnabled());
  EXPECT_FALSE(proxy.IsTimeEnabled());
  proxy.SetDefaultNavigation(3);
  EXPECT_EQ(player->GetDefaultNavigation(), 3);
  EXPECT_EQ(proxy.GetDefaultNavigation(), 3);

  // The view state goes both ways, by field id.
  const float speed = -0.5f;
  // The size is that of a float, 4 bytes. -0.5 has an exact binary form and the bytes are only
  // copied, so the exact comparison below is sound.
  proxy.WriteViewState(kViewStartSpeed, 4, &speed);
  float back = 0;
  proxy.ReadViewState(kViewStartSpeed, 4, &back);
  EXPECT_EQ(back, -0.5f);
  proxy.SetViewStateString(kViewLinkUrl, "http://example.invalid/");
  EXPECT_EQ(proxy.GetViewStateString(kViewLinkUrl), "http://example.invalid/");
  proxy.SetViewStateString(kViewLinkUrl, nullptr);
  // A cleared string is nullopt, which an empty string would not equal.
  EXPECT_EQ(proxy.GetViewStateString(kViewLinkUrl), std::nullopt);

  // The object URL is a copy; the answer lasts until the next set.
  std::string url = "http://example.invalid/a.kvx";
  proxy.SetObjectUrl(url.c_str());
  // Had the engine kept the caller's pointer, the URL would now begin with X.
  url[0] = 'X';
  ASSERT_NE(proxy.GetObjectUrl(), nullptr);
  EXPECT_STREQ(proxy.GetObjectUrl(), "http://example.invalid/a.kvx");
  proxy.SetObjectUrl(nullptr);
  EXPECT_EQ(proxy.GetObjectUrl(), nullptr);

  EXPECT_FALSE(proxy.IsMouseCaptured());
  EXPECT_EQ(proxy.GetCaptureAnchor().x, 0);
  // No loader has been created, so there is no header to publish.
  EXPECT_FALSE(proxy.GetHeaderObject());
  EXPECT_EQ(proxy.GetLoadResult(), 0);
  // Both palette operations are the one refresh; neither needs more than a view.
  proxy.RefreshPalette();
  proxy.RefreshPaletteAgain();
}

TEST_F(ProxyTest, KeepsTheQueuedSnapshotAndDeletesARefusedOne) {
  CP3DBrowserProxyWinIEInProc proxy(RecordingFactory(), &timer_, &hooks_);
  // Nothing in this test takes the pending request, so it stays queued and the next two calls are
  // refused.
  EXPECT_TRUE(proxy.SaveSnapshotPng("a.png"));
  EXPECT_FALSE(proxy.SaveSnapshotPng("b.png"));
  EXPECT_EQ(deleted_, 1);  // the second request, refused
  EXPECT_FALSE(proxy.PostSnapshotPng("http://plenar-host.invalid/snapshot", "_self"));
  // File and post requests share the one pending place: the post is refused because of the first
  // file request, which takes the count from 1 to 2.
  EXPECT_EQ(deleted_, 2);
  // All three calls are logged because the factory builds a request before the player decides
  // whether to keep it.
  EXPECT_EQ(log_, (std::vector<std::string>{"file a.png", "file b.png",
                                            "post http://plenar-host.invalid/snapshot _self"}));

  // Without the control's encoders and sinks nothing is queued.
  CP3DBrowserProxyWinIEInProc bare({}, &timer_, &hooks_);
  EXPECT_FALSE(bare.SaveSnapshotPng("a.png"));
  EXPECT_FALSE(bare.PostSnapshotPng("http://x/", "_self"));
}

TEST_F(ProxyTest, FeedsObjectDataOnlyToALoader) {
  CP3DBrowserProxyWinIEInProc proxy({}, &timer_, &hooks_);
  proxy.AttachWindow(window_, false, true);
  EXPECT_FALSE(proxy.AppendObjectData("KVXZ0951", 8));  // no loader yet
  proxy.EndObjectData();
  proxy.AbortObjectData();
  // Installed before the loader exists, so that an error dialog raised by the bad data is answered
  // at once with the control the model has checked.
  SetErrorDialogResponder([](const ErrorDialogModel& model) { return model.checked_control; });
  ASSERT_TRUE(proxy.CreateLoader(false));
  // These bytes are taken although their magic is wrong; the failure shows only in the answer to
  // the next append.
  EXPECT_TRUE(proxy.AppendObjectData("KVXZ0951", 8));
  EXPECT_FALSE(proxy.AppendObjectData("more", 4));  // the wrong magic stops the feed
  proxy.AbortObjectData();
  EXPECT_EQ(proxy.GetLoadResult(), -14);
  proxy.ReleasePlayer();
  // The result outlives both the abort and the release, since ReleasePlayer leaves the player
  // object in place.
  EXPECT_EQ(proxy.GetLoadResult(), -14);
  // The responder is not part of the fixture, so it is removed here before other tests run.
  SetErrorDialogResponder(nullptr);
}

TEST_F(ProxyTest, WithoutAPlayerEveryOperationIsNeutral) {
  // The factory works, so a refused snapshot can only come from the missing player; the empty log
  // further down shows that it was not even asked.
  CP3DBrowserProxyWinIEInProc proxy(nullptr, RecordingFactory());
  proxy.AttachWindow(window_, false, true);
  proxy.OnMouseMove(1, 2, 2, 0);
  proxy.TriggerEvent("Go");
  proxy.SetObjectUrl("http://x/");
  proxy.MarkStereoChanged();
  proxy.WriteViewState(kViewStartSpeed, 4, "abcd");
  // Filled with known values so that a write would show: the first byte must still be 1 after the
  // read.
  char bytes[4] = {1, 2, 3, 4};
  proxy.ReadViewState(kViewStartSpeed, 4, bytes);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(proxy.GetActionStatus("Go"), -1);
  EXPECT_EQ(proxy.GetObjectUrl(), nullptr);
  EXPECT_FALSE(proxy.CreateLoader(false));
  EXPECT_FALSE(proxy.AppendObjectData("x", 1));
  EXPECT_FALSE(proxy.StartEngine());
  EXPECT_FALSE(proxy.SaveSnapshotPng("a.png"));
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(proxy.GetViewStateString(kViewLinkUrl).has_value());
  proxy.ReleasePlayer();
}

TEST_F(ProxyTest, PlayersRunInProcessAsTheEngineServerNeverStarts) {
  // With force set, the out-of-process proxy is always tried first, so an in-process result shows
  // the fallback after a server that did not start.
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    std::unique_ptr<CP3DBrowserProxy> proxy = CreateBrowserProxy(force, {}, &timer_, &hooks_);
    auto* local = dynamic_cast<CP3DBrowserProxyWinIEInProc*>(proxy.get());
    ASSERT_NE(local, nullptr);
    EXPECT_NE(local->GetPlayer(), nullptr);
  }
  // Used anyway, the unstarted proxy answers as after a broken pipe.
  CP3DBrowserProxyWinIEOutOfProc remote;
  EXPECT_FALSE(remote.IsStarted());
  // True is the proxy's fallback when the question cannot be sent, not something a server said.
  EXPECT_TRUE(remote.IsTimeEnabled());
  EXPECT_EQ(remote.GetActionStatus("Go"), -1);
  EXPECT_FALSE(remote.StartEngine());
  EXPECT_FALSE(remote.AppendObjectData("x", 1));
  remote.SetObjectUrl("http://example.invalid/a.kvx");
  // The proxy stores the URL on its own side before sending, so it can answer without a server.
  EXPECT_STREQ(remote.GetObjectUrl(), "http://example.invalid/a.kvx");
  remote.OnMouseDown(4, 5, 2, 0);
  remote.OnMouseUp(6, 7, 0);
  // Mouse state is also kept on this side: down sets bit 2, up with held 0 gives 2 & 0 = 0, and x
  // is the 6 of the last event.
  EXPECT_EQ(remote.GetMouseButtons(), 0);
  EXPECT_EQ(remote.GetMouseX(), 6);
}

}  // namespace
}  // namespace plenar
