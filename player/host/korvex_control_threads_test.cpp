// Controls with real players end to end: each downloads the played scene over loopback
// http in 512-byte blocks while its loader parses and its engine thread draws, then closes.
// Run under ThreadSanitizer (label threads).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/temp_file.h"
#include "platform/base/testing/sandbox_check.h"
#include "platform/com/ole.h"
#include "platform/media/media_control.h"
#include "platform/media/simulated_backend.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/net/testing/queue_pump.h"
#include "platform/window/backend.h"
#include "platform/window/dialogs.h"
#include "platform/window/messages.h"
#include "platform/window/virtual_parent.h"
#include "player/engine/render_view.h"
#include "player/engine/viewer_lock.h"
#include "player/host/browser_proxy_in_proc.h"
#include "player/host/browser_proxy_out_of_proc.h"
#include "player/host/frame_timer.h"
#include "player/host/korvex_control.h"
#include "player/host/recording_proxy.h"
#include "player/host/settings.h"
#include "player/host/status_site.h"
#include "player/render/renderer.h"
#include "testing/common/pack_writer.h"

namespace plenar {
namespace {

namespace com = platform::com;
using platform::net::testing::LoopbackServer;
using platform::net::testing::PumpUntil;

// Counts the control's events by DISPID and keeps the messages the object sends the page.
class CountingSink final : public com::ComObject<CountingSink, com::IDispatch> {
 public:
  int finished = 0;
  int scene = 0;
  int aborted = 0;
  std::vector<std::string> messages;
  com::HRESULT GetTypeInfoCount(uint32_t*) override { return com::E_NOTIMPL; }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR**, uint32_t, com::LCID,
                             com::DISPID*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* params,
                      com::VARIANT*, com::EXCEPINFO*, uint32_t*) override {
    if (id == kEventOnSendMessage && params && params->cArgs == 1 &&
        params->rgvarg[0].vt == com::VT_BSTR)
      messages.push_back(com::BstrToUtf8(params->rgvarg[0].bstrVal));
    if (id == kEventOnLoadFinished) ++finished;
    if (id == kEventOnSceneLoaded) ++scene;
    if (id == kEventOnLoadAborted) ++aborted;
    return com::S_OK;
  }
};

struct Player {
  com::ComPtr<CKorvexP> control = com::MakeComObject<CKorvexP>();
  com::ComPtr<CountingSink> sink = com::MakeComObject<CountingSink>();
  com::ComPtr<com::IConnectionPoint> point;
  com::DWORD cookie = 0;
  uint64_t parent = 0;
};

TEST(ControlThreadsTest, TwoControlsDownloadPlayAndClose) {
  ScopedMemorySettings settings;
  std::ifstream file(KVX_SCENE_OBJECT, std::ios::binary);
  const std::string scene((std::istreambuf_iterator<char>(file)), {});
  ASSERT_GT(scene.size(), 512u);
  LoopbackServer server;
  server.Serve("/scene.kvx", LoopbackServer::Slow(scene, 1024, 1));
  const KvxVirtualParent* table =
      platform::window::GetVirtualParentTable(KVX_VIRTUAL_PARENT_VERSION);
  ASSERT_NE(table, nullptr);
  const int before = CKorvexP::OpenPlayerCount();
  Player players[2];
  for (Player& p : players) {
    p.parent = table->create(96, 64);
    const com::RECT position{0, 0, 96, 64};
    ASSERT_EQ(
        p.control->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, p.parent, &position),
        com::S_OK);
    ASSERT_EQ(p.control->FindConnectionPoint(kIidKorvexPEvents, p.point.Put()), com::S_OK);
    ASSERT_EQ(p.point->Advise(p.sink.Get(), &p.cookie), com::S_OK);
    const com::Bstr url(com::Utf8ToUtf16(server.Url("/scene.kvx")).c_str());
    ASSERT_EQ(p.control->put_SRC(url.Get()), com::S_OK);
    p.control->OpenObject(nullptr);
    ASSERT_EQ(p.control->GetState(), ControlState::kRunning);
  }
  EXPECT_EQ(CKorvexP::OpenPlayerCount(), before + 2);
  // Loaded, and the engines keep drawing while the queue turns.
  ASSERT_TRUE(PumpUntil([&] {
    int32_t frames[2] = {};
    players[0].control->get_Frame(&frames[0]);
    players[1].control->get_Frame(&frames[1]);
    return players[0].sink->finished == 1 && players[1].sink->finished == 1 && frames[0] > 2 &&
           frames[1] > 2;
  }));
  for (Player& p : players) {
    EXPECT_EQ(p.sink->scene, 1);
    EXPECT_EQ(p.sink->aborted, 0);
    p.point->Unadvise(p.cookie);
    p.control->InPlaceDeactivate();
    EXPECT_EQ(p.control->GetState(), ControlState::kClosed);
    table->destroy(p.parent);
  }
  EXPECT_EQ(CKorvexP::OpenPlayerCount(), before);
}

std::string ReadScene() {
  std::ifstream file(KVX_SCENE_OBJECT, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// One control in place in a virtual parent, its events counted; with a site, the status
// texts it shows are kept.
struct PlacedControl : Player {
  const KvxVirtualParent* table =
      platform::window::GetVirtualParentTable(KVX_VIRTUAL_PARENT_VERSION);
  explicit PlacedControl(const std::string& url, StatusSite* site = nullptr) {
    if (site) control->SetClientSite(site);
    parent = table->create(160, 120);
    const com::RECT position{0, 0, 96, 64};
    EXPECT_EQ(
        control->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, &position),
        com::S_OK);
    EXPECT_EQ(control->FindConnectionPoint(kIidKorvexPEvents, point.Put()), com::S_OK);
    EXPECT_EQ(point->Advise(sink.Get(), &cookie), com::S_OK);
    const com::Bstr src(com::Utf8ToUtf16(url).c_str());
    EXPECT_EQ(control->put_SRC(src.Get()), com::S_OK);
    control->OpenObject(nullptr);
  }
  ~PlacedControl() {
    point->Unadvise(cookie);
    control->InPlaceDeactivate();
    control->SetClientSite(nullptr);
    table->destroy(parent);
  }
  platform::window::WindowId Window() const { return control->GetWindow(); }
};

int64_t Point(int32_t x, int32_t y) { return (x & 0xFFFF) | (int64_t{y & 0xFFFF} << 16); }

// One turn of what a user and a page do to a playing control: the pointer enters and leaves
// (each first move reads the header for the status text), every eighth turn the right
// button and F12 open the object information, the page lays the control out anew and a
// snapshot of the picture is taken.
void Disturb(PlacedControl& p, int round, const std::string& snapshot) {
  namespace pw = platform::window;
  const pw::WindowId window = p.Window();
  pw::SendMessage(window, pw::kWmMouseLeave, 0, 0);
  pw::SendMessage(window, pw::kWmMouseMove, 0, Point(round % 90, round % 60));
  if (round % 8 == 0) {
    pw::SendMessage(window, pw::kWmRButtonDown, pw::kMkRButton, Point(5, 5));
    pw::SendMessage(window, pw::kWmKeyDown, 123, 0);
    pw::SendMessage(window, pw::kWmRButtonUp, 0, Point(5, 5));
  }
  const int32_t w = 16 + round * 37 % 150, h = 8 + round * 23 % 110;
  const com::RECT position{0, 0, w, h}, clip{0, 0, 160, 120};
  p.control->SetObjectRects(&position, &clip);
  if (CP3DBrowserProxy* proxy = p.control->GetProxy()) proxy->SaveSnapshotPng(snapshot.c_str());
}

// What a user and a page do while the object still arrives: the pointer enters and leaves
// (each first move reads the header for the status text), right button and F12 open the
// object information, the page lays the control out again and again while a snapshot is
// taken every frame. The engine thread, the loader and the download run meanwhile.
TEST(ControlThreadsTest, InputLayoutAndSnapshotsWhileTheObjectArrives) {
  ScopedMemorySettings settings;
  const std::string scene = ReadScene();
  ASSERT_GT(scene.size(), 512u);
  LoopbackServer server;
  server.Serve("/scene.kvx", LoopbackServer::Slow(scene, 256, 2));
  std::set<std::string> names_shown;
  const auto previous =
      platform::window::SetDialogResponder([&](const platform::window::DialogTemplate& dialog) {
        for (const platform::window::DialogControl& c : dialog.controls)
          if (c.id == 223) names_shown.insert(c.text);
        return platform::window::UnattendedAnswer(dialog);
      });
  const std::string snapshot = platform::base::CreateTempFile("snapshot");
  {
    PlacedControl p(server.Url("/scene.kvx"));
    ASSERT_EQ(p.control->GetState(), ControlState::kRunning);
    int round = 0;
    int32_t frames = 0;
    ASSERT_TRUE(PumpUntil([&] {
      Disturb(p, ++round, snapshot);
      p.control->get_Frame(&frames);
      return p.sink->finished == 1 && frames > 20 && round > 200;
    }));
    EXPECT_EQ(p.sink->aborted, 0);
  }
  platform::window::SetDialogResponder(previous);
  // The dialog showed no name yet, or the whole one.
  for (const std::string& name : names_shown) EXPECT_TRUE(name == "-" || name.size() > 1) << name;
  std::remove(snapshot.c_str());
}

// Page script loads another object while the first still arrives, then closes the control
// in the middle of that one: each load is heard alone, and nothing of the first reaches the
// second.
TEST(ControlThreadsTest, AnotherObjectAndACloseWhileDownloading) {
  ScopedMemorySettings settings;
  const std::string scene = ReadScene();
  LoopbackServer server;
  server.Serve("/scene.kvx", LoopbackServer::Slow(scene, 256, 3));
  PlacedControl p(server.Url("/scene.kvx"));
  ASSERT_TRUE(PumpUntil([&] { return server.Requests("/scene.kvx") > 0; }));
  platform::net::testing::PumpPending();
  const com::Bstr other(com::Utf8ToUtf16(KVX_SCENE_OBJECT).c_str());
  ASSERT_EQ(p.control->LoadKorvex(other.Get()), com::S_OK);
  ASSERT_TRUE(PumpUntil([&] { return p.sink->finished == 1; }));
  EXPECT_EQ(p.control->GetState(), ControlState::kRunning);
  EXPECT_EQ(p.sink->aborted, 0);
  // Again from the slow server, closed half way.
  const com::Bstr slow(com::Utf8ToUtf16(server.Url("/scene.kvx")).c_str());
  p.control->ClosePlayer();
  p.control->OpenObject(slow.Get());
  ASSERT_TRUE(PumpUntil([&] { return server.Requests("/scene.kvx") > 1; }));
  p.control->ClosePlayer();
  platform::net::testing::PumpPending();
  EXPECT_EQ(p.control->GetState(), ControlState::kClosed);
  EXPECT_EQ(p.sink->aborted, 0);
  EXPECT_EQ(p.sink->finished, 1);
}

// Turns the window's queue, then `turn`, until done() holds; false when 30 s pass first (a
// guard against hangs, not a timing check). Unlike PumpUntil it gives up also when the
// queue never runs dry, as it need not while a control is disturbed at every turn.
bool TurnUntil(const std::function<void()>& turn, const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    platform::net::testing::PumpPending();
    turn();
  }
  return true;
}

// The size a PNG file's header gives, or (0, 0) while the file is not (yet) whole enough.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  uint8_t header[24] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
  const auto be32 = [&](int at) {
    return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) |
           (uint32_t{header[at + 2]} << 8) | header[at + 3];
  };
  return {be32(16), be32(20)};
}

// The page scrolls a control larger than what shows of it and lays it out anew while
// snapshots are taken every frame and the object still arrives: the player keeps surfaces
// for the part that is seen, each snapshot is of a whole box the page gave the control,
// never of the part, and once the page rests the player holds exactly the seen part.
TEST(ControlThreadsTest, ScrollsAndLayoutsWhileSnapshotsAreTaken) {
  ScopedMemorySettings settings;
  const std::string scene = ReadScene();
  LoopbackServer server;
  server.Serve("/scene.kvx", LoopbackServer::Slow(scene, 256, 2));
  const std::string snapshot = platform::base::CreateTempFile("snapshot");
  PlacedControl p(server.Url("/scene.kvx"));
  ASSERT_EQ(p.control->GetState(), ControlState::kRunning);
  auto* in_process = dynamic_cast<CP3DBrowserProxyWinIEInProc*>(p.control->GetProxy());
  ASSERT_NE(in_process, nullptr);
  CJavaViewer* player = in_process->GetPlayer();
  // The part of the view the player's renderer holds, read under the player's lock.
  const auto attached = [&] {
    CViewerLockScope lock(player->GetEngine());
    CRenderView* view = player->GetView();
    const CRendererWin* renderer = view ? view->GetRenderer() : nullptr;
    return renderer ? std::pair{renderer->GetAttachedWidth(), renderer->GetAttachedHeight()}
                    : std::pair{-1, -1};
  };
  // Boxes are always wider and taller than the 160 x 120 page shows, so a snapshot of the
  // seen part cannot pass for one of a box.
  std::set<std::pair<uint32_t, uint32_t>> boxes;
  int round = 0, snapshots = 0;
  int32_t frames = 0;
  com::RECT position{};
  ASSERT_TRUE(TurnUntil(
      [&] {
        ++round;
        const int32_t w = 170 + round * 37 % 130, h = 130 + round * 23 % 110;
        const int32_t dx = round * 7 % 50, dy = round * 11 % 50;
        position = {-dx, -dy, w - dx, h - dy};
        const com::RECT clip{0, 0, 160, 120};
        boxes.insert({static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
        p.control->SetObjectRects(&position, &clip);
        if (p.control->GetProxy()->SaveSnapshotPng(snapshot.c_str())) ++snapshots;
        const std::pair<uint32_t, uint32_t> taken = PngSize(snapshot);
        if (taken.first != 0) {
          EXPECT_TRUE(boxes.count(taken)) << taken.first << "x" << taken.second;
        }
        const auto [aw, ah] = attached();
        // The seen part, or the whole box during a snapshot's frame.
        EXPECT_TRUE((aw <= 160 && ah <= 120) || boxes.count({aw, ah})) << aw << "x" << ah;
      },
      [&] {
        p.control->get_Frame(&frames);
        return p.sink->finished == 1 && frames > 20 && round > 200 && snapshots > 5;
      }));
  EXPECT_EQ(p.sink->aborted, 0);
  const std::pair<int, int> seen{std::min<int32_t>(160, position.right),
                                 std::min<int32_t>(120, position.bottom)};
  EXPECT_TRUE(TurnUntil([] {}, [&] { return attached() == seen; }));
  std::remove(snapshot.c_str());
}

// An 8-bit mono WAVE file at 8000 Hz lasting `ms`, silent, as pack statements.
std::string WaveStatements(uint32_t ms) {
  const uint32_t samples = ms * 8;
  const auto u32 = [](uint32_t v) { return std::to_string(v); };
  return "hex 52494646; u32 " + u32(36 + samples) + "; hex 57415645666d7420; u32 16; " +
         "hex 0100 0100; u32 8000 8000; hex 0100 0800 64617461; u32 " + u32(samples) + "; fill " +
         u32(samples) + " 128";
}

// An object of two sounds, one wave playing at a time: its world start plays "bell"
// (100 ms) three times over; the bell's end sends the page a message and plays "drone"
// (60 ms) looping, whose end would send another.
std::string SoundObject() {
  const auto sound = [](const std::string& name, uint32_t ms) {
    return "object \"7403\" { chunk 7499 { str \"" + name + "\"; str \"" + name + ".wav\"; u32 " +
           std::to_string(44 + ms * 8) + "; " + WaveStatements(ms) +
           " } chunk 7404 { u8 1 } end }\n";
  };
  const auto send = [](int action, const std::string& message) {
    return "chunk 7487 { u8 0; i32 " + std::to_string(action) + " -1 -1 -1; u8 0; i32 1; str \"" +
           message + "\"; u8 0 }\n";
  };
  const auto play = [](int action, const std::string& name, int loop, int repeat) {
    return "chunk 7407 { u8 0; i32 " + std::to_string(action) + " -1 -1 -1; u8 0; i32 1; str \"" +
           name + "\"; u8 " + std::to_string(loop) + "; i32 " + std::to_string(repeat) + " 0 0 }\n";
  };
  const auto done = [](int event, const std::string& name, const std::string& actions) {
    return "chunk 7309 { chunk 7399 { i32 " + std::to_string(event) + "; i32 1; str \"" + name +
           "\"; u8 1 1; str \"" + name + " done\" } chunk 72AS { " + actions + " end } end }\n";
  };
  const std::string description =
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"sounds\" nostr nostr nostr 0 0 nostr }\n" +
      sound("bell", 100) + sound("drone", 60) +
      "object SMTN { chunk SMNH { i32 1000 } chunk 72ES { i32 10\n"
      "chunk 7300 { chunk 7399 { i32 701; u8 1 1; str \"Start\" } chunk 72AS {\n" +
      play(1, "bell", 0, 3) + "end } end }\n" +
      done(702, "bell", send(2, "bell done") + play(3, "drone", 1, 1)) +
      done(703, "drone", send(4, "drone done")) + "end } end }\nend\n";
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(description, &file, &error)) << error.message;
  return std::string(file.begin(), file.end());
}

// Plays the media control was asked for, by their range's end.
class PlayCounter {
 public:
  void Watch(platform::media::MediaControl& control) {
    control.SetCommandObserver([this](std::string_view command, uint32_t error, std::string_view) {
      if (error != 0 || !command.starts_with("play ")) return;
      std::lock_guard lock(mutex_);
      if (command.find(" to 100 ") != std::string_view::npos) ++bell_;
      if (command.find(" to 60 ") != std::string_view::npos) ++drone_;
    });
  }
  int Bell() const {
    std::lock_guard lock(mutex_);
    return bell_;
  }
  int Drone() const {
    std::lock_guard lock(mutex_);
    return drone_;
  }

 private:
  mutable std::mutex mutex_;
  int bell_ = 0;
  int drone_ = 0;
};

// An object with sounds arrives slowly and plays them while the user and the page go on as
// above: each play's end comes back through the media control to the control's window and
// on to the player, so the bell is played three times and then sends its message, and the
// drone it starts replays until the control closes without ever being done. On the manual clock the
// window's thread moves time and delivers the notices; on the real clock they come from a
// thread of their own, as a real-time backend's do.
TEST(ControlThreadsTest, SoundsPlayToTheirEndWhileInputLayoutAndSnapshotsGoOn) {
  namespace media = platform::media;
  const std::string object = SoundObject();
  ASSERT_FALSE(object.empty());
  const std::string snapshot = platform::base::CreateTempFile("snapshot");
  for (const bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual clock" : "real clock");
    ScopedMemorySettings settings;
    std::optional<platform::base::ManualClock> clock;
    if (manual) clock.emplace(0);
    media::SetProcessMediaControl(
        std::make_unique<media::MediaControl>(std::make_unique<media::SimulatedBackend>()));
    PlayCounter plays;
    plays.Watch(media::ProcessMediaControl());
    std::jthread notices;
    if (!manual) {
      notices = std::jthread([](std::stop_token stop) {
        while (!stop.stop_requested()) {
          media::ProcessMediaControl().Pump();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    }
    LoopbackServer server;
    server.Serve("/sounds.kvx", LoopbackServer::Slow(object, 256, 2));
    {
      PlacedControl p(server.Url("/sounds.kvx"));
      ASSERT_EQ(p.control->GetState(), ControlState::kRunning);
      int round = 0;
      ASSERT_TRUE(TurnUntil(
          [&] {
            Disturb(p, ++round, snapshot);
            if (clock) {
              clock->Advance(kFramePeriodMs);
              media::ProcessMediaControl().Pump();
            }
          },
          [&] { return !p.sink->messages.empty() && plays.Drone() > 3; }));
      EXPECT_EQ(p.sink->finished, 1);
      EXPECT_EQ(p.sink->aborted, 0);
      EXPECT_EQ(p.sink->messages, std::vector<std::string>{"bell done"});
      EXPECT_EQ(plays.Bell(), 3);
    }
    if (notices.joinable()) {
      notices.request_stop();
      notices.join();
    }
    media::ProcessMediaControl().SetCommandObserver(nullptr);
    media::SetProcessMediaControl(nullptr);
  }
  std::remove(snapshot.c_str());
}

// The engine server dies while the object still arrives: the control shows the failure,
// opens the object again in a new server, whose load a new download feeds to its end, and
// frames are drawn there; nothing of the dead player's download reaches the new one.
TEST(ControlThreadsTest, AnEngineServerKilledWhileTheObjectArrives) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  ScopedMemorySettings settings;
  WriteSetting(kSettingForceOoPEngine, 1);
  const std::string scene = ReadScene();
  LoopbackServer server;
  server.Serve("/scene.kvx", LoopbackServer::Slow(scene, 256, 3));
  const com::ComPtr<StatusSite> site = com::MakeComObject<StatusSite>();
  PlacedControl p(server.Url("/scene.kvx"), site.Get());
  const auto engine_server = [&]() -> CP3DBrowserProxyWinIEOutOfProc* {
    return p.control->GetState() == ControlState::kRunning
               ? dynamic_cast<CP3DBrowserProxyWinIEOutOfProc*>(p.control->GetProxy())
               : nullptr;
  };
  ASSERT_NE(engine_server(), nullptr);
  ASSERT_TRUE(engine_server()->IsStarted());
  const pid_t first = engine_server()->ServerPid();
  ASSERT_TRUE(PumpUntil([&] { return server.Requests("/scene.kvx") > 0; }));
  ASSERT_EQ(p.sink->finished, 0);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  int32_t frames = 0;
  int round = 0;
  ASSERT_TRUE(TurnUntil(
      [&] {
        ++round;
        platform::window::SendMessage(p.Window(), platform::window::kWmMouseMove, 0,
                                      Point(round % 90, round % 60));
        p.control->get_Frame(&frames);
      },
      [&] {
        return engine_server() && engine_server()->ServerPid() != first && p.sink->finished == 1 &&
               frames > 5;
      }));
  EXPECT_TRUE(site->browser->Showed(kEngineServerFailedText));
  EXPECT_EQ(p.sink->aborted, 0);
  EXPECT_EQ(p.sink->scene, 1);
  EXPECT_EQ(server.Requests("/scene.kvx"), 2u);
}

// A server that keeps sending zeros after the object, having announced its size or 8 GiB:
// the load finishes at the object's end, in process and in an engine server, and the
// control drops the rest of the transfer (the server's sending ends with the connection).
TEST(ControlThreadsTest, ALoadFinishesAtTheObjectsEndAndTheRestOfTheTransferIsDropped) {
  const std::string scene = ReadScene();
  LoopbackServer server;
  struct Case {
    const char* path;
    int64_t announced;
    bool engine_server;
  };
  const Case kCases[] = {
      {"/zeros.kvx", -1, false},
      {"/huge.kvx", int64_t{8} << 30, false},
      {"/served-zeros.kvx", -1, true},
      {"/served-huge.kvx", int64_t{8} << 30, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    ScopedMemorySettings settings;
    WriteSetting(kSettingForceOoPEngine, c.engine_server ? 1 : 0);
    server.Serve(c.path, LoopbackServer::EndlessZeros(scene, c.announced));
    PlacedControl p(server.Url(c.path));
    ASSERT_EQ(p.control->GetState(), ControlState::kRunning);
    // Where no sandbox can be made the object plays in process all the same.
    EXPECT_EQ(dynamic_cast<CP3DBrowserProxyWinIEOutOfProc*>(p.control->GetProxy()) != nullptr,
              c.engine_server && platform::base::testing::SandboxWorks());
    ASSERT_TRUE(PumpUntil([&] { return p.sink->finished == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return server.ResponsesEnded(c.path) == 1; }));
    EXPECT_EQ(p.sink->aborted, 0);
    EXPECT_EQ(p.sink->scene, 1);
    // What the transfer held back in buffers, not a stream's worth of zeros.
    EXPECT_LT(server.BytesSent(c.path), scene.size() + (uint64_t{64} << 20));
  }
}

}  // namespace
}  // namespace plenar
