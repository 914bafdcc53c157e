// Controls with real players end to end: each downloads the played scene over loopback
// http in 512-byte blocks while its loader parses and its engine thread draws, then closes.
// Run under ThreadSanitizer (label threads).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/com/ole.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/net/testing/queue_pump.h"
#include "platform/base/temp_file.h"
#include "platform/window/backend.h"
#include "platform/window/dialogs.h"
#include "platform/window/messages.h"
#include "platform/window/virtual_parent.h"
#include "player/host/korvex_control.h"
#include "player/host/recording_proxy.h"

namespace plenar {
namespace {

namespace com = platform::com;
using platform::net::testing::LoopbackServer;
using platform::net::testing::PumpUntil;

// Counts the control's events by DISPID.
class CountingSink final : public com::ComObject<CountingSink, com::IDispatch> {
 public:
  int finished = 0;
  int scene = 0;
  int aborted = 0;
  com::HRESULT GetTypeInfoCount(uint32_t*) override { return com::E_NOTIMPL; }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR**, uint32_t, com::LCID,
                             com::DISPID*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS*,
                      com::VARIANT*, com::EXCEPINFO*, uint32_t*) override {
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
    ASSERT_EQ(p.control->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, p.parent,
                                &position),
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

// One control in place in a virtual parent, its events counted.
struct PlacedControl : Player {
  const KvxVirtualParent* table = platform::window::GetVirtualParentTable(KVX_VIRTUAL_PARENT_VERSION);
  explicit PlacedControl(const std::string& url) {
    parent = table->create(160, 120);
    const com::RECT position{0, 0, 96, 64};
    EXPECT_EQ(control->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent,
                              &position),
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
    table->destroy(parent);
  }
  platform::window::WindowId Window() const { return control->GetWindow(); }
};

int64_t Point(int32_t x, int32_t y) { return (x & 0xFFFF) | (int64_t{y & 0xFFFF} << 16); }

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
  const auto previous = platform::window::SetDialogResponder(
      [&](const platform::window::DialogTemplate& dialog) {
        for (const platform::window::DialogControl& c : dialog.controls)
          if (c.id == 223) names_shown.insert(c.text);
        return platform::window::UnattendedAnswer(dialog);
      });
  const std::string snapshot = platform::base::CreateTempFile("snapshot");
  {
    PlacedControl p(server.Url("/scene.kvx"));
    ASSERT_EQ(p.control->GetState(), ControlState::kRunning);
    namespace pw = platform::window;
    int round = 0;
    int32_t frames = 0;
    ASSERT_TRUE(PumpUntil([&] {
      ++round;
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

}  // namespace
}  // namespace plenar
