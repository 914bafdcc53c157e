#include "player/host/object_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/ole_bases.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/net/testing/queue_pump.h"
#include "platform/net/url_moniker.h"
#include "platform/window/messages.h"
#include "player/host/korvex_control.h"
#include "player/host/recording_proxy.h"
#include "player/host/status_site.h"
#include "player/host/window_viewer.h"

namespace plenar {
namespace {

namespace com = platform::com;
using com::ComPtr;
using com::S_OK;
using platform::net::testing::LoopbackServer;
using platform::net::testing::PatternBytes;
using platform::net::testing::PumpUntil;
using platform::net::testing::WriteTempFile;

// Stands in for the control: records the blocks and the end, and sets its stop flag after
// stop_after blocks (a close, or a player refusing a block).
class FakeControl : public ObjectDownloadOwner {
 public:
  int stop_after = -1;
  bool stop = false;
  std::string data;
  std::vector<uint32_t> blocks;
  int ends = 0;
  int failures = 0;
  com::HRESULT failure = S_OK;
  int calls_after_end = 0;

  bool StopDownloadRequested() const override { return stop; }
  int32_t OnObjectData(CObjectDownloadCallback*, const uint8_t* bytes, uint32_t size) override {
    calls_after_end += finished();
    if (!bytes || size == 0) {
      ++ends;
      return 0;
    }
    data.append(reinterpret_cast<const char*>(bytes), size);
    blocks.push_back(size);
    if (static_cast<int>(blocks.size()) == stop_after) stop = true;
    return 1;
  }
  void OnObjectDownloadFailed(CObjectDownloadCallback*, com::HRESULT result) override {
    calls_after_end += finished();
    ++failures;
    failure = result;
  }
  bool finished() const { return ends + failures > 0; }
};

// The container's site as a browser gives it: the bind host service of a page.
class Site final : public com::ComObject<Site, com::IServiceProviderBase> {
 public:
  explicit Site(ComPtr<com::IBindHost> host) : host_(std::move(host)) {}
  com::HRESULT QueryService(com::REFGUID service, com::REFIID iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (!(service == com::SID_IBindHost) || !host_) return com::E_NOINTERFACE;
    return host_->QueryInterface(iid, out);
  }

 private:
  ComPtr<com::IBindHost> host_;
};

struct Job {
  std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>();
  com::HRESULT started = S_OK;
  bool Finish() {
    return PumpUntil([&] { return control->finished(); });
  }
};

void StartDownload(Job& run, const std::string& url, com::IUnknown* site = nullptr,
                   bool relative = false) {
  ComPtr<CObjectDownloadCallback> callback =
      com::MakeComObject<CObjectDownloadCallback>(run.control, false);
  const std::u16string wide = com::Utf8ToUtf16(url);
  run.started = callback->Start(wide.c_str(), site, relative);
}

TEST(ObjectDownloadTest, DownloadsFromTheLoopbackServer) {
  LoopbackServer server;
  LoopbackServer tls(LoopbackServer::Transport::kHttps);
  ASSERT_TRUE(server.ok() && tls.ok());
  const std::string body = PatternBytes(1300, 31);
  const std::string big = PatternBytes(200000, 32);
  server.Serve("/1300.kvx", LoopbackServer::Body(body));
  server.Serve("/midway.kvx", LoopbackServer::CloseMidway(big, 60000));
  server.Serve("/truncated.kvx", LoopbackServer::Truncated(body, 2600));
  server.Serve("/404.kvx", LoopbackServer::Status(404, "missing page"));
  server.Serve("/slow.kvx", LoopbackServer::Slow(body, 100, 1));
  server.Serve("/old.kvx", LoopbackServer::Redirect("/older.kvx", 301));
  server.Serve("/older.kvx", LoopbackServer::Redirect("/1300.kvx"));
  tls.Serve("/1300.kvx", LoopbackServer::Body(body));
  struct Case {
    std::string url;
    bool ok;
    com::HRESULT failure;
  };
  const Case kCases[] = {
      {server.Url("/1300.kvx"), true, S_OK},
      {server.Url("/slow.kvx"), true, S_OK},
      {server.Url("/old.kvx"), true, S_OK},
      {server.Url("/midway.kvx"), false, com::INET_E_DOWNLOAD_FAILURE},
      {server.Url("/truncated.kvx"), false, com::INET_E_DOWNLOAD_FAILURE},
      {server.Url("/404.kvx"), false, com::INET_E_RESOURCE_NOT_FOUND},
      {tls.Url("/1300.kvx"), false, com::INET_E_SECURITY_PROBLEM},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    Job run;
    StartDownload(run, c.url);
    ASSERT_EQ(run.started, com::MK_S_ASYNCHRONOUS);
    ASSERT_TRUE(run.Finish());
    const FakeControl& control = *run.control;
    // Only a binding that ended well ends the data; a failed one never passes for whole.
    EXPECT_EQ(control.ends, c.ok ? 1 : 0);
    EXPECT_EQ(control.failures, c.ok ? 0 : 1);
    EXPECT_EQ(control.failure, c.failure);
    for (uint32_t n : control.blocks) EXPECT_LE(n, CObjectDownloadCallback::kBlockBytes);
    if (c.ok) {
      EXPECT_EQ(control.data, body);
    } else {
      EXPECT_EQ(control.data.find("missing page"), std::string::npos);
    }
    PumpUntil([] { return true; });
    EXPECT_EQ(control.calls_after_end, 0);
  }
}

// A player with room for 64 KiB: it takes bytes while it has room and says when it has
// room again, from another thread, as the loader does.
class SlowPlayer : public FakeControl {
 public:
  static constexpr size_t kRoom = 64 * 1024;
  size_t held = 0;
  size_t max_held = 0;
  int room_notices = 0;
  std::function<void()> on_room;

  int32_t OnObjectData(CObjectDownloadCallback* callback, const uint8_t* bytes,
                       uint32_t size) override {
    held += size;
    max_held = std::max(max_held, held);
    return FakeControl::OnObjectData(callback, bytes, size);
  }
  bool HasDataRoom(CObjectDownloadCallback*, std::function<void()> notice) override {
    if (held < kRoom) return true;
    on_room = std::move(notice);
    return false;
  }
};

// A server that sends far more than the player takes at once: the download stops reading
// while the player has no room (the transfer then holds back), resumes when told, and the
// whole body arrives. What the player holds stays within its room plus what the transfer
// had buffered when it ended.
TEST(ObjectDownloadTest, APlayerWithoutRoomHoldsTheDownloadBack) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  const std::string body = PatternBytes(3 << 20, 41);
  server.Serve("/big.kvx", LoopbackServer::Body(body));
  auto player = std::make_shared<SlowPlayer>();
  Job run;
  run.control = player;
  StartDownload(run, server.Url("/big.kvx"));
  ASSERT_EQ(run.started, com::MK_S_ASYNCHRONOUS);
  while (!player->finished()) {
    ASSERT_TRUE(PumpUntil([&] { return player->finished() || player->on_room != nullptr; }));
    if (!player->on_room) continue;
    EXPECT_LE(player->held, SlowPlayer::kRoom + CObjectDownloadCallback::kBlockBytes);
    ++player->room_notices;
    player->held = 0;
    std::thread([notice = std::exchange(player->on_room, nullptr)] { notice(); }).join();
  }
  EXPECT_EQ(player->ends, 1);
  EXPECT_EQ(player->data, body);
  EXPECT_GT(player->room_notices, 10);
  EXPECT_LE(player->max_held, SlowPlayer::kRoom + platform::net::kPauseBytes + 256 * 1024);
}

// A file that is there whole at the first notification arrives as 512, 512 and 276 bytes.
TEST(ObjectDownloadTest, BlocksOf512) {
  const std::string body = PatternBytes(1300, 33);
  const std::string path = WriteTempFile(body);
  ASSERT_FALSE(path.empty());
  Job run;
  StartDownload(run, path);
  ASSERT_EQ(run.started, com::MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(run.Finish());
  EXPECT_EQ(run.control->blocks, (std::vector<uint32_t>{512, 512, 276}));
  EXPECT_EQ(run.control->data, body);
  EXPECT_EQ(run.control->ends, 1);
}

// The stop flag, set by the control between notifications or by its handler, aborts the
// binding: nothing more is read, and the owner's own stop is no failure to report.
TEST(ObjectDownloadTest, StopFlagAbortsTheBinding) {
  LoopbackServer server;
  const std::string body = PatternBytes(40000, 34);
  server.Serve("/slow.kvx", LoopbackServer::Slow(body, 1000, 2));
  for (int stop_after : {0, 1, 3}) {
    SCOPED_TRACE(stop_after);
    Job run;
    run.control->stop_after = stop_after;
    run.control->stop = stop_after == 0;  // closed before the first notification
    StartDownload(run, server.Url("/slow.kvx"));
    ASSERT_EQ(run.started, com::MK_S_ASYNCHRONOUS);
    // Neither an end nor a failure comes: wait for the binding to let the callback go.
    ASSERT_TRUE(PumpUntil([&] { return server.Requests("/slow.kvx") > 0; }));
    ASSERT_TRUE(PumpUntil([&] { return com::ModuleObjectCount() == 0; }));
    EXPECT_EQ(static_cast<int>(run.control->blocks.size()), stop_after);
    EXPECT_EQ(run.control->ends, 0);
    EXPECT_EQ(run.control->failures, 0);
  }
}

TEST(ObjectDownloadTest, StartsThroughTheBindHost) {
  LoopbackServer server;
  const std::string body = PatternBytes(5000, 35);
  server.Serve("/objects/scene.kvx", LoopbackServer::Body(body));
  ComPtr<Site> site =
      com::MakeComObject<Site>(platform::net::CreatePageBindHost(server.Url("/objects/p.html")));

  Job relative;
  StartDownload(relative, "scene.kvx", site.Get(), true);
  ASSERT_EQ(relative.started, com::MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(relative.Finish());
  EXPECT_EQ(relative.control->data, body);

  Job absolute;
  StartDownload(absolute, server.Url("/objects/scene.kvx"), site.Get(), false);
  ASSERT_EQ(absolute.started, com::MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(absolute.Finish());
  EXPECT_EQ(absolute.control->data, body);

  // Without a bind host a relative start has nothing to resolve against.
  Job lost;
  StartDownload(lost, "scene.kvx", nullptr, true);
  EXPECT_EQ(lost.started, com::E_NOINTERFACE);
  // A URL that cannot be bound fails the start itself; the callback is let go at once.
  Job unbound;
  StartDownload(unbound, "ftp://127.0.0.1/scene.kvx");
  EXPECT_EQ(unbound.started, com::INET_E_UNKNOWN_PROTOCOL);
  site.Reset();
  EXPECT_EQ(com::ModuleObjectCount(), 0);
  EXPECT_FALSE(lost.control->finished() || unbound.control->finished());
}

TEST(ObjectDownloadTest, BindInfo) {
  ComPtr<CObjectDownloadCallback> cb =
      com::MakeComObject<CObjectDownloadCallback>(std::make_shared<FakeControl>(), true);
  struct Case {
    bool flags_given;
    bool info_given;
    com::ULONG size;
    com::DWORD flags_in;
    com::HRESULT result;
    com::DWORD flags_out;
  };
  const Case kCases[] = {
      {true, true, com::kBindInfoSize, 0xFFFFFFFF, S_OK, 0x80301},
      {true, true, com::kBindInfoSize, 0, S_OK, 0x80201},
      {true, true, 0, 0, com::E_INVALIDARG, 0},
      {false, true, com::kBindInfoSize, 0, com::E_INVALIDARG, 0},
      {true, false, com::kBindInfoSize, 0, com::E_INVALIDARG, 0},
  };
  for (const Case& c : kCases) {
    com::DWORD flags = c.flags_in;
    com::BINDINFO info;
    info.cbSize = c.size;
    info.dwBindVerb = 7;
    info.grfBindInfoF = 3;
    EXPECT_EQ(cb->GetBindInfo(c.flags_given ? &flags : nullptr, c.info_given ? &info : nullptr),
              c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(flags, c.flags_out);
      EXPECT_EQ(info.cbSize, c.size);
      EXPECT_EQ(info.dwBindVerb, com::BINDVERB_GET);
      EXPECT_EQ(info.grfBindInfoF, 0u);
    }
  }
  EXPECT_TRUE(cb->world());
}

// --- The control's downloads ----------------------------------------------------------------

// A bind host that counts the bindings it makes for a page.
class CountingBindHost final : public com::ComObject<CountingBindHost, com::IBindHostBase> {
 public:
  explicit CountingBindHost(const std::string& page)
      : page_(platform::net::CreatePageBindHost(page)) {}
  int binds = 0;
  com::HRESULT CreateMoniker(com::OLECHAR* name, com::IBindCtx* context, com::IMoniker** out,
                             com::DWORD reserved) override {
    return page_->CreateMoniker(name, context, out, reserved);
  }
  com::HRESULT MonikerBindToStorage(com::IMoniker* moniker, com::IBindCtx* context,
                                    com::IBindStatusCallback* callback, com::REFIID iid,
                                    void** out) override {
    ++binds;
    return page_->MonikerBindToStorage(moniker, context, callback, iid, out);
  }

 private:
  ComPtr<com::IBindHost> page_;
};

// The page's browser: what the control asks of it is only its status bar.
using Browser = StatusBrowser;

// A browser's client site: the browser and the page's bind host as services.
class BrowserSite final
    : public com::ComObject<BrowserSite, com::IOleClientSiteBase, com::IServiceProviderBase> {
 public:
  ComPtr<Browser> browser = com::MakeComObject<Browser>();
  ComPtr<CountingBindHost> host;
  com::HRESULT QueryService(com::REFGUID service, com::REFIID iid, void** out) override {
    *out = nullptr;
    if (service == com::SID_SWebBrowserApp) return browser->QueryInterface(iid, out);
    if (service == com::SID_IBindHost && host) return host->QueryInterface(iid, out);
    return com::E_NOINTERFACE;
  }
};

// A running control with a recording player and a window that records message 2125.
struct ControlDownloadFixture : ::testing::Test {
  ScopedMemorySettings settings;
  ControlDownloadFixture() {
    control->SetPlayerFactory([this] {
      auto proxy = std::make_unique<CRecordingProxy>();
      player = proxy.get();
      return proxy;
    });
    window = platform::window::CreateWindow(0, 0, 1, 1);
    platform::window::SetWindowProc(
        window, platform::window::MakeWndProc([this](platform::window::WindowId w, uint32_t message,
                                                     uint64_t wparam, int64_t lparam) -> int64_t {
          if (message == kMsgLoadAborted) aborted_posts.push_back(wparam);
          // A closed control repaints its window: the default validates it.
          return platform::window::DefWindowProc(w, message, wparam, lparam);
        }));
    control->SetWindow(window);
    GiveEmbeddedBytes(*control.Get(), 1);
    control->OpenObject(nullptr);
    control->SetData(0, nullptr);
    player->calls.clear();
  }
  ~ControlDownloadFixture() override {
    control->ClosePlayer();
    platform::window::DestroyWindow(window);
  }
  // Lines of the player from the loader on, without the repeated block sizes.
  std::vector<std::string> Calls(size_t* appended) const {
    std::vector<std::string> out;
    *appended = 0;
    for (const std::string& line : player->calls) {
      if (line.rfind("AppendObjectData ", 0) == 0) {
        *appended += std::stoul(line.substr(17));
        if (!out.empty() && out.back() == "AppendObjectData") continue;
        out.push_back("AppendObjectData");
      } else {
        out.push_back(line);
      }
    }
    return out;
  }
  // Turns the queue until the binding let its callback and the control's reference go.
  bool WaitForBindingEnd(int64_t objects_before) {
    return PumpUntil([&] { return com::ModuleObjectCount() == objects_before; });
  }

  ComPtr<CKorvexP> control = com::MakeComObject<CKorvexP>();
  CRecordingProxy* player = nullptr;
  platform::window::WindowId window = 0;
  std::vector<uint64_t> aborted_posts;
};

TEST_F(ControlDownloadFixture, OnlyAWholeDownloadEndsTheData) {
  LoopbackServer server;
  LoopbackServer tls(LoopbackServer::Transport::kHttps);
  ASSERT_TRUE(server.ok() && tls.ok());
  const std::string body = PatternBytes(1300, 41);
  server.Serve("/1300.kvx", LoopbackServer::Body(body));
  server.Serve("/midway.kvx", LoopbackServer::CloseMidway(PatternBytes(100000, 42), 30000));
  server.Serve("/truncated.kvx", LoopbackServer::Truncated(body, 9000));
  server.Serve("/404.kvx", LoopbackServer::Status(404, "gone"));
  server.Serve("/slow.kvx", LoopbackServer::Slow(body, 64, 1));
  server.Serve("/moved.kvx", LoopbackServer::Redirect("/1300.kvx"));
  tls.Serve("/1300.kvx", LoopbackServer::Body(body));
  using Lines = std::vector<std::string>;
  const Lines kWhole = {"CreateLoader false", "AppendObjectData", "EndObjectData"};
  const Lines kCut = {"CreateLoader false", "AppendObjectData", "AbortObjectData"};
  const Lines kRefused = {"CreateLoader false", "AbortObjectData"};
  struct Case {
    std::string url;
    bool world;
    Lines calls;
    size_t appended;
    std::vector<uint64_t> posts;
  };
  const Case kCases[] = {
      {server.Url("/1300.kvx"), false, kWhole, 1300, {}},
      {server.Url("/slow.kvx"), false, kWhole, 1300, {}},
      {server.Url("/moved.kvx"), false, kWhole, 1300, {}},
      {server.Url("/midway.kvx"), false, kCut, 30000, {1}},
      {server.Url("/truncated.kvx"), false, kCut, 1300, {1}},
      {server.Url("/404.kvx"), false, kRefused, 0, {1}},
      {tls.Url("/1300.kvx"), false, kRefused, 0, {1}},
      // A world file that fails aborts the world's load only.
      {server.Url("/404.kvx"), true, {"CreateLoader true", "AbortObjectData"}, 0, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    player->calls.clear();
    aborted_posts.clear();
    const int64_t objects = com::ModuleObjectCount();
    ASSERT_TRUE(StartObjectDownload(control.Get(), c.world, c.url.c_str()));
    ASSERT_TRUE(WaitForBindingEnd(objects));
    platform::net::testing::PumpPending();
    size_t appended = 0;
    const Lines calls = Calls(&appended);
    // A cut-short body may or may not have delivered a block before the failure was known.
    if (c.calls == kCut && appended == 0) {
      EXPECT_EQ(calls, kRefused);
    } else {
      EXPECT_EQ(calls, c.calls);
      EXPECT_LE(appended, c.appended);
      if (c.calls == kWhole) {
        EXPECT_EQ(appended, c.appended);
      }
    }
    EXPECT_EQ(aborted_posts, c.posts);
  }
}

TEST_F(ControlDownloadFixture, AFileInBlocksOf512) {
  const std::string path = WriteTempFile(PatternBytes(1300, 43));
  ASSERT_FALSE(path.empty());
  const int64_t objects = com::ModuleObjectCount();
  ASSERT_TRUE(StartObjectDownload(control.Get(), false, path.c_str()));
  ASSERT_TRUE(WaitForBindingEnd(objects));
  EXPECT_EQ(player->calls, (std::vector<std::string>{"CreateLoader false", "AppendObjectData 512",
                                                     "AppendObjectData 512", "AppendObjectData 276",
                                                     "EndObjectData"}));
}

// A block the player refuses stops the download: one abort, no end, nothing reported, no
// further block.
TEST_F(ControlDownloadFixture, RefusedBlockStopsTheDownload) {
  LoopbackServer server;
  server.Serve("/o.kvx", LoopbackServer::Slow(PatternBytes(20000, 44), 1000, 1));
  player->append_answer = false;
  const int64_t objects = com::ModuleObjectCount();
  ASSERT_TRUE(StartObjectDownload(control.Get(), false, server.Url("/o.kvx").c_str()));
  ASSERT_TRUE(WaitForBindingEnd(objects));
  platform::net::testing::PumpPending();
  EXPECT_EQ(player->calls, (std::vector<std::string>{"CreateLoader false", "AppendObjectData 512",
                                                     "AbortObjectData"}));
  EXPECT_TRUE(aborted_posts.empty());
  EXPECT_TRUE(control->IsStopDownload());
}

// ClosePlayer during a download: the binding stops at its next notification and calls
// nothing of the closed control; the control outlives it.
TEST_F(ControlDownloadFixture, ClosingStopsTheBinding) {
  LoopbackServer server;
  server.Serve("/o.kvx", LoopbackServer::Slow(PatternBytes(50000, 45), 1000, 2));
  const int64_t objects = com::ModuleObjectCount();
  ASSERT_TRUE(StartObjectDownload(control.Get(), false, server.Url("/o.kvx").c_str()));
  ASSERT_TRUE(PumpUntil([&] { return player->calls.size() > 1; }));
  control->ClosePlayer();
  EXPECT_EQ(control->GetState(), ControlState::kClosed);
  ASSERT_TRUE(WaitForBindingEnd(objects));
  EXPECT_TRUE(aborted_posts.empty());
}

// A server that sends nothing more does not keep a closed control's binding alive: closing
// aborts it at once, without a failure to report.
TEST_F(ControlDownloadFixture, ClosingAbortsAStalledBinding) {
  LoopbackServer server;
  server.Serve("/stalled.kvx", LoopbackServer::Slow(PatternBytes(5000, 47), 1000, 600000));
  const int64_t objects = com::ModuleObjectCount();
  ASSERT_TRUE(StartObjectDownload(control.Get(), false, server.Url("/stalled.kvx").c_str()));
  ASSERT_TRUE(PumpUntil([&] { return server.Requests("/stalled.kvx") > 0; }));
  control->ClosePlayer();
  ASSERT_TRUE(WaitForBindingEnd(objects));
  platform::net::testing::PumpPending();
  EXPECT_TRUE(aborted_posts.empty());
}

// A binding still running when the control starts another download, or closes and opens
// again (a reload after the engine server died, LoadKorvex), feeds nothing of the new
// load: not its blocks, not its end, and its abort is no failure of the new load.
TEST_F(ControlDownloadFixture, AnEarlierBindingFeedsNoLaterLoad) {
  LoopbackServer server;
  const std::string later = PatternBytes(1300, 48);
  server.Serve("/earlier.kvx", LoopbackServer::Slow(PatternBytes(60000, 49), 512, 2));
  server.Serve("/later.kvx", LoopbackServer::Body(later));
  struct Case {
    const char* name;
    bool reopen;
    std::vector<std::string> calls;
  };
  const Case kCases[] = {
      // The loader the earlier binding fed is aborted, not waited for.
      {"another download", false,
       {"AbortObjectData", "CreateLoader", "AppendObjectData", "EndObjectData"}},
      {"closed and opened again", true,
       {"AttachWindow", "SetTimeEnabled", "SetAntiAliasingAndDelay", "SetProgressBarColour",
        "SetProgressBarEnabled", "StartEngine", "CreateLoader", "SetObjectUrl",
        "AppendObjectData", "EndObjectData"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (control->GetState() != ControlState::kRunning) {
      GiveEmbeddedBytes(*control.Get(), 1);
      control->OpenObject(nullptr);
      control->SetData(0, nullptr);
    }
    aborted_posts.clear();
    const int64_t objects = com::ModuleObjectCount();
    ASSERT_TRUE(StartObjectDownload(control.Get(), false, server.Url("/earlier.kvx").c_str()));
    ASSERT_TRUE(PumpUntil([&] { return player->calls.size() > 2; }));
    player->calls.clear();
    const std::string url = server.Url("/later.kvx");
    if (c.reopen) {
      control->ClosePlayer();
      control->OpenObject(com::Utf8ToUtf16(url).c_str());
    } else {
      ASSERT_TRUE(StartObjectDownload(control.Get(), false, url.c_str()));
    }
    ASSERT_TRUE(WaitForBindingEnd(objects));
    platform::net::testing::PumpPending();
    size_t appended = 0;
    std::vector<std::string> calls = Calls(&appended);
    // Only the calls' names: the arguments of the opening calls are not at issue here.
    for (std::string& line : calls) line = line.substr(0, line.find(' '));
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(appended, later.size());
    EXPECT_TRUE(aborted_posts.empty());
    EXPECT_EQ(control->GetState(), ControlState::kRunning);
  }
}

// A world the object asks for before the object's first bytes came does not take the
// object's loader: the object loads to its end (the page hears of it as of any load), then
// the world. An object that did not arrive whole is reported aborted; its world is not
// fetched.
TEST_F(ControlDownloadFixture, AWorldAskedForBeforeTheObjectsBytesWaitsForThem) {
  LoopbackServer server;
  const std::string object = PatternBytes(1300, 50), world = PatternBytes(700, 51);
  LoopbackServer::Response refused = LoopbackServer::Status(404, "gone");
  refused.held = true;
  server.Serve("/page/world.kvx", LoopbackServer::Body(world));
  struct Case {
    const char* path;
    LoopbackServer::Response response;
    std::vector<std::string> calls;
    size_t appended;
    std::vector<uint64_t> posts;
  };
  const Case kCases[] = {
      {"/page/scene.kvx",
       LoopbackServer::Held(object),
       {"CreateLoader false", "AppendObjectData", "EndObjectData", "CreateLoader true",
        "AppendObjectData", "EndObjectData"},
       object.size() + world.size(),
       {}},
      {"/page/gone.kvx", refused, {"CreateLoader false", "AbortObjectData"}, 0, {1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    server.Serve(c.path, c.response);
    const std::string object_url = server.Url(c.path);
    player->object_url = object_url.c_str();
    player->calls.clear();
    aborted_posts.clear();
    const size_t worlds_before = server.Requests("/page/world.kvx");
    const int64_t objects = com::ModuleObjectCount();
    ASSERT_TRUE(StartObjectDownload(control.Get(), false, object_url.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return server.Requests(c.path) > 0; }));
    ASSERT_TRUE(StartWorldDownload(control.Get(), "world.kvx"));
    server.Release(c.path);
    ASSERT_TRUE(WaitForBindingEnd(objects));
    platform::net::testing::PumpPending();
    size_t appended = 0;
    EXPECT_EQ(Calls(&appended), c.calls);
    EXPECT_EQ(appended, c.appended);
    EXPECT_EQ(aborted_posts, c.posts);
    EXPECT_EQ(server.Requests("/page/world.kvx") - worlds_before, c.posts.empty() ? 1u : 0u);
  }
}

TEST_F(ControlDownloadFixture, StartsAndStartFailures) {
  LoopbackServer server;
  const std::string body = PatternBytes(2000, 46);
  server.Serve("/page/scene.kvx", LoopbackServer::Body(body));
  server.Serve("/page/world.kvx", LoopbackServer::Body(body));

  // In a browser the binding goes through the page's bind host.
  ComPtr<BrowserSite> site = com::MakeComObject<BrowserSite>();
  site->host = com::MakeComObject<CountingBindHost>(server.Url("/page/index.html"));
  control->SetClientSite(site.Get());
  int64_t objects = com::ModuleObjectCount();
  ASSERT_TRUE(StartObjectDownload(control.Get(), false, server.Url("/page/scene.kvx").c_str()));
  ASSERT_TRUE(WaitForBindingEnd(objects));
  EXPECT_EQ(site->host->binds, 1);
  EXPECT_EQ(player->calls.back(), "EndObjectData");

  // A world file resolves against the object's URL.
  const std::string object_url = server.Url("/page/scene.kvx");
  player->object_url = object_url.c_str();
  player->calls.clear();
  ASSERT_TRUE(StartWorldDownload(control.Get(), "world.kvx"));
  ASSERT_TRUE(WaitForBindingEnd(objects));
  EXPECT_EQ(player->calls.front(), "CreateLoader true");
  EXPECT_EQ(player->calls.back(), "EndObjectData");
  control->SetClientSite(nullptr);

  // What cannot be bound posts 2125 with wParam 1 at once.
  for (const char* url : {"/nonexistent/x.kvx", "ftp://127.0.0.1/x.kvx"}) {
    SCOPED_TRACE(url);
    aborted_posts.clear();
    EXPECT_FALSE(StartObjectDownload(control.Get(), false, url));
    platform::net::testing::PumpPending();
    EXPECT_EQ(aborted_posts, std::vector<uint64_t>{1});
  }
  EXPECT_FALSE(StartObjectDownload(control.Get(), false, nullptr));
  EXPECT_EQ(com::ModuleObjectCount(), objects);
}

// Which world names an object may have fetched: its origin's (same scheme, host and port; for
// a local object its folder and below), never another's, however the name is spelled.
TEST(ObjectDownloadTest, WorldsComeOnlyFromTheObjectsOrigin) {
  struct Case {
    const char* object;
    const char* target;
    bool within;
  };
  const Case kCases[] = {
      {"http://127.0.0.1:8080/page/scene.kvx", "http://127.0.0.1:8080/page/world.kvx", true},
      {"http://127.0.0.1:8080/page/scene.kvx", "http://127.0.0.1:8080/elsewhere/w.kvx", true},
      {"http://Example.COM/scene.kvx", "http://example.com:80/w.kvx", true},
      {"https://example.com/scene.kvx", "https://example.com:0443/w.kvx", true},
      {"http://127.0.0.1:8080/page/scene.kvx", "http://127.0.0.1:8081/secret2", false},
      {"http://127.0.0.1:8080/page/scene.kvx", "https://127.0.0.1:8080/secret2", false},
      {"http://127.0.0.1:8080/page/scene.kvx", "http://localhost:8080/secret2", false},
      {"http://example.com/scene.kvx", "http://example.com@127.0.0.1/secret2", false},
      {"http://example.com/scene.kvx", "http://127.0.0.1/secret2", false},
      {"http://example.com/scene.kvx", "file:///etc/hostname", false},
      {"http://example.com/scene.kvx", "ftp://example.com/w.kvx", false},
      {"file:///srv/page/scene.kvx", "file:///srv/page/world.kvx", true},
      {"file:///srv/page/scene.kvx", "file:///srv/page/worlds/w.kvx", true},
      {"file:///srv/page/scene.kvx", "file://localhost/srv/page/w.kvx", true},
      {"/srv/page/scene.kvx", "/srv/page/world.kvx", true},
      {"file:///srv/page/scene.kvx", "file:///srv/secret2", false},
      {"file:///srv/page/scene.kvx", "file:///srv/page/../secret2", false},
      {"file:///srv/page/scene.kvx", "file:///srv/page/%2e%2e/secret2", false},
      {"file:///srv/page/scene.kvx", "file:///srv/page2/w.kvx", false},
      {"file:///srv/page/scene.kvx", "file:///srv/page/", false},
      {"file:///srv/page/scene.kvx", "/srv/secret2", false},
      {"file:///srv/page/scene.kvx", "http://127.0.0.1/w.kvx", false},
      {"/srv/page/scene.kvx", "/srv/page/../secret2", false},
      {"", "http://127.0.0.1/w.kvx", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.object) + " -> " + c.target);
    EXPECT_EQ(WithinObjectOrigin(c.object, c.target), c.within);
  }
  EXPECT_FALSE(WithinObjectOrigin(nullptr, "http://127.0.0.1/w.kvx"));
}

// The control fetches a world of the object's origin; one of another origin (a port of the
// loopback, a local file) is never asked for and the page's status says so; a redirect from
// the origin to elsewhere is not followed.
TEST_F(ControlDownloadFixture, AWorldOfAnotherOriginIsNeverFetched) {
  LoopbackServer server, other;
  ASSERT_TRUE(server.ok() && other.ok());
  const std::string body = PatternBytes(700, 47);
  server.Serve("/page/world.kvx", LoopbackServer::Body(body));
  server.Serve("/page/away.kvx", LoopbackServer::Redirect(other.Url("/secret2")));
  other.Serve("/secret2", LoopbackServer::Body("SECRET"));
  ComPtr<BrowserSite> site = com::MakeComObject<BrowserSite>();
  site->host = com::MakeComObject<CountingBindHost>(server.Url("/page/index.html"));
  control->SetClientSite(site.Get());
  const std::string object_url = server.Url("/page/scene.kvx");
  player->object_url = object_url.c_str();
  const int64_t objects = com::ModuleObjectCount();

  for (const std::string& refused :
       {other.Url("/secret2"), std::string("file:///etc/hostname"),
        std::string("//127.0.0.1:") + std::to_string(other.port()) + "/secret2"}) {
    SCOPED_TRACE(refused);
    player->calls.clear();
    EXPECT_FALSE(StartWorldDownload(control.Get(), refused.c_str()));
    EXPECT_TRUE(player->calls.empty());
  }
  EXPECT_EQ(site->host->binds, 0);
  EXPECT_EQ(site->browser->status.back(), com::Utf16ToUtf8(kWorldRefusedStatus));

  player->calls.clear();
  ASSERT_TRUE(StartWorldDownload(control.Get(), "away.kvx"));
  ASSERT_TRUE(WaitForBindingEnd(objects));
  EXPECT_EQ(player->calls.back(), "AbortObjectData");

  size_t appended = 0;
  player->calls.clear();
  ASSERT_TRUE(StartWorldDownload(control.Get(), "world.kvx"));
  ASSERT_TRUE(WaitForBindingEnd(objects));
  EXPECT_EQ(Calls(&appended).back(), "EndObjectData");
  EXPECT_EQ(appended, body.size());
  EXPECT_EQ(other.Requests("/secret2"), 0u);
  control->SetClientSite(nullptr);
}

}  // namespace
}  // namespace plenar
