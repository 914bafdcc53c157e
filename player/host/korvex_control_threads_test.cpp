// Controls with real players end to end: each downloads the played scene over loopback
// http in 512-byte blocks while its loader parses and its engine thread draws, then closes.
// Run under ThreadSanitizer (label threads).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/com/ole.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/net/testing/queue_pump.h"
#include "platform/window/backend.h"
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

}  // namespace
}  // namespace plenar
