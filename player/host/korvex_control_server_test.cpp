// Controls whose players run in real engine servers (the settings force them out of
// process; this binary sits beside kvxe, where the control looks for it), with the
// control's window lent to each server. A server that is killed is restarted once for its
// control, in a new server; a second failure leaves the object closed with the failure in
// the status. A server that stopped answering is not restarted (the page would stop the next
// one too). Other and later controls still get servers of their own.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/png_io.h"
#include "platform/base/temp_file.h"
#include "platform/base/testing/sandbox_check.h"
#include "platform/com/memory.h"
#include "platform/window/backend.h"
#include "platform/window/lender.h"
#include "platform/window/virtual_parent.h"
#include "player/host/browser_proxy_out_of_proc.h"
#include "player/host/korvex_control.h"
#include "player/host/recording_proxy.h"
#include "player/host/settings.h"
#include "player/host/snapshot_sinks.h"
#include "player/host/status_site.h"

namespace plenar {
namespace {

namespace com = platform::com;
namespace pw = platform::window;

// The played scene as the control's embedded object.
void GiveScene(CKorvexP& control) {
  const std::vector<uint8_t> scene =
      platform::base::ReadFileBytes(KVX_SCENE_OBJECT).value_or(std::vector<uint8_t>{});
  ASSERT_FALSE(scene.empty());
  auto* block = static_cast<uint8_t*>(com::CoTaskMemAlloc(scene.size()));
  std::copy(scene.begin(), scene.end(), block);
  control.SetData(static_cast<int32_t>(scene.size()), block);
}

bool Pump(const std::function<bool()>& done) {
  for (int k = 0; k < 2000000; ++k) {
    pw::Message m;
    while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
    if (done()) return true;
    std::this_thread::yield();
  }
  return done();
}

struct ServedControl {
  ServedControl() {
    control->SetClientSite(site.Get());
    parent = pw::GetVirtualParentTable(KVX_VIRTUAL_PARENT_VERSION)->create(96, 64);
    const com::RECT position{0, 0, 96, 64};
    EXPECT_EQ(
        control->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, &position),
        com::S_OK);
  }
  ~ServedControl() {
    control->InPlaceDeactivate();
    control->SetClientSite(nullptr);
    pw::GetVirtualParentTable(KVX_VIRTUAL_PARENT_VERSION)->destroy(parent);
  }
  // The running player's server, null when the player runs in process or not at all.
  CP3DBrowserProxyWinIEOutOfProc* Server() const {
    return control->GetState() == ControlState::kRunning
               ? dynamic_cast<CP3DBrowserProxyWinIEOutOfProc*>(control->GetProxy())
               : nullptr;
  }
  void Open() {
    GiveScene(*control.Get());
    control->OpenObject(nullptr);
    ASSERT_NE(Server(), nullptr);
    ASSERT_TRUE(Server()->IsStarted());
    EXPECT_TRUE(pw::IsWindowLent(control->GetWindow()));
  }
  bool HasStatus(const std::string& text) const { return site->browser->Showed(text); }

  com::ComPtr<StatusSite> site = com::MakeComObject<StatusSite>();
  com::ComPtr<CKorvexP> control = com::MakeComObject<CKorvexP>();
  uint64_t parent = 0;
};

// How a server is made to fail while its control runs, and whether it is started again.
struct Failure {
  const char* name;
  std::function<void(ServedControl&)> cause;
  bool restarted;
};

std::vector<Failure> Failures() {
  return {
      {"killed",
       [](ServedControl& c) {
         kill(c.Server()->ServerPid(), SIGKILL);
         int32_t frame = 0;
         c.control->get_Frame(&frame);
       },
       true},
      // Stopped, not killed: the control's next call waits no longer than the time-out.
      {"stopped",
       [](ServedControl& c) {
         c.Server()->SetTimeout(300);
         kill(c.Server()->ServerPid(), SIGSTOP);
         int32_t frame = 0;
         c.control->get_Frame(&frame);
       },
       false},
  };
}

TEST(ControlServerTest, AnEndedServerIsRestartedOnceAStuckOneNeverThenTheObjectStaysClosed) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  ScopedMemorySettings settings;
  WriteSetting(kSettingForceOoPEngine, 1);
  for (const Failure& failure : Failures()) {
    SCOPED_TRACE(failure.name);
    ServedControl served;
    served.Open();
    const pid_t first = served.Server()->ServerPid();

    failure.cause(served);
    if (failure.restarted) {
      // Restarted in a new server, with the window lent to it.
      ASSERT_TRUE(Pump([&] { return served.Server() && served.Server()->ServerPid() != first; }));
      EXPECT_TRUE(served.Server()->IsStarted());
      EXPECT_FALSE(served.Server()->IsDead());
      EXPECT_TRUE(pw::IsWindowLent(served.control->GetWindow()));
      EXPECT_TRUE(served.HasStatus(kEngineServerFailedText));
      int32_t frame = 0;
      EXPECT_EQ(served.control->get_Frame(&frame), com::S_OK);
      // A second failure of the object.
      failure.cause(served);
    }
    // Closed, the failure shown, no player in process.
    ASSERT_TRUE(Pump([&] { return served.control->GetState() == ControlState::kClosed; }));
    EXPECT_EQ(served.control->GetProxy(), nullptr);
    EXPECT_EQ(served.site->browser->status.back(), kEngineServerFailedText);
    EXPECT_FALSE(pw::IsWindowLent(served.control->GetWindow()));

    // Another control, and this one opening anew, each get their own server.
    ServedControl other;
    other.Open();
    served.Open();
    EXPECT_NE(served.Server()->ServerPid(), other.Server()->ServerPid());
    EXPECT_FALSE(served.Server()->IsDead());
  }
  EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

// A large box of which the page shows a small corner: the engine server draws only that
// corner, the framebuffer shared with it is the corner's size, and the control shows the
// pixels a player in process shows there.
TEST(ControlServerTest, AClippedBoxSharesOnlyItsSeenPart) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  ScopedMemorySettings settings;
  // The box's far corner, 60 x 50, is what the 96 x 64 page shows.
  const com::RECT position{-3940, -2950, 60, 50};
  const com::RECT clip{0, 0, 96, 64};
  const pw::Rect seen{3940, 2950, 4000, 3000};
  const auto place_and_play = [&](ServedControl& c) {
    c.control->SetObjectRects(&position, &clip);
    int32_t frames = 0;
    EXPECT_TRUE(Pump([&] {
      c.control->get_Frame(&frames);
      return frames > 5;
    }));
  };
  WriteSetting(kSettingForceOoPEngine, 1);
  ServedControl served;
  served.Open();
  place_and_play(served);
  const pw::WindowId window = served.control->GetWindow();
  pw::Rect part;
  ASSERT_TRUE(pw::GetLentFramebufferPart(window, &part));
  EXPECT_EQ(part.left, seen.left);
  EXPECT_EQ(part.top, seen.top);
  EXPECT_EQ(part.right, seen.right);
  EXPECT_EQ(part.bottom, seen.bottom);

  WriteSetting(kSettingForceOoPEngine, 0);
  ServedControl local;
  GiveScene(*local.control.Get());
  local.control->OpenObject(nullptr);
  ASSERT_EQ(local.control->GetState(), ControlState::kRunning);
  ASSERT_EQ(local.Server(), nullptr);
  place_and_play(local);
  const pw::SizedPicture expected = pw::GetSizedPicture(local.control->GetWindow());
  ASSERT_EQ(expected.left, seen.left);
  ASSERT_EQ(expected.width, seen.right - seen.left);
  // The player drew there: a match cannot be two empty pictures.
  ASSERT_NE(std::count(expected.pixels.begin(), expected.pixels.end(), 0u),
            static_cast<std::ptrdiff_t>(expected.pixels.size()));
  // The server's frames arrive in their own time: wait until the corner shows what the
  // player in process shows.
  pw::SizedPicture shown;
  EXPECT_TRUE(Pump([&] {
    shown = pw::GetSizedPicture(window);
    return shown.pixels == expected.pixels;
  }));
  EXPECT_EQ(shown.left, expected.left);
  EXPECT_EQ(shown.top, expected.top);
  EXPECT_EQ(shown.width, expected.width);
  EXPECT_EQ(shown.height, expected.height);
}

// A snapshot taken through the engine server of a box the page shows a corner of: the
// whole box while it is no larger than a snapshot may be, else the corner that is seen
// (the server keeps surfaces of that corner only, whatever its snapshots draw).
TEST(ControlServerTest, ASnapshotOfAClippedBoxIsTheWholeBoxUpToTheBound) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  ScopedMemorySettings settings;
  WriteSetting(kSettingForceOoPEngine, 1);
  struct Case {
    com::RECT position;  // the far 60 x 50 corner of each box is what the page shows
    uint32_t width, height;
  };
  const Case cases[] = {
      {{-340, -250, 60, 50}, 400, 300},
      {{-1988, -1998, 60, 50}, 2048, 2048},
      {{-3940, -2950, 60, 50}, 60, 50},
  };
  const com::RECT clip{0, 0, 96, 64};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ServedControl served;
    served.Open();
    served.control->SetObjectRects(&c.position, &clip);
    int32_t frames = 0;
    ASSERT_TRUE(Pump([&] {
      served.control->get_Frame(&frames);
      return frames > 5;
    }));
    const std::string path = platform::base::CreateTempFile("snapshot");
    ASSERT_TRUE(served.Server()->SaveSnapshotPng(path.c_str()));
    // Written by the server on a later frame: read once it ends with its last chunk.
    const auto whole = [&] {
      const std::vector<uint8_t> bytes =
          platform::base::ReadFileBytes(path).value_or(std::vector<uint8_t>{});
      return bytes.size() > 12 && std::equal(bytes.end() - 8, bytes.end() - 4, "IEND");
    };
    ASSERT_TRUE(Pump(whole));
    platform::base::PngImage png;
    std::string error;
    ASSERT_TRUE(platform::base::ReadPng(path, &png, &error)) << error;
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    // The server hands its snapshots to the browser to write, which writes only the paths
    // it asked for, once each: the server cannot name another file, nor the same one again.
    const std::string other = platform::base::CreateTempFile("other");
    for (const std::string& named : {path, other}) {
      const std::vector<uint8_t> packet = MakeNavigationPacket({named, "", {'x'}});
      EXPECT_EQ(served.control->OnSnapshotFilePacket(packet), 0) << named;
    }
    EXPECT_TRUE(platform::base::ReadPng(path, &png, &error)) << error;
    EXPECT_EQ(platform::base::ReadFileBytes(other).value_or(std::vector<uint8_t>{'?'}).size(), 0u);
    std::remove(path.c_str());
    std::remove(other.c_str());
  }
}

}  // namespace
}  // namespace plenar
