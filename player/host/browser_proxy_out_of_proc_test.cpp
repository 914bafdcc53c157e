#include "player/host/browser_proxy_out_of_proc.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/file_bytes.h"
#include "platform/base/testing/kernel_without.h"
#include "platform/base/testing/sandbox_check.h"
#include "platform/window/lender.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "player/host/closing_together.h"
#include "player/host/cursor_set.h"
#include "player/host/engine_wire.h"
#include "player/host/korvex_control.h"
#include "player/host/window_viewer.h"
#include "player/render/image_set.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

namespace pw = platform::window;
using Bytes = std::vector<uint8_t>;

Bytes Wire(const CWireBuffer& buffer) { return buffer.Bytes(); }
CWireBuffer Op(uint32_t opcode) {
  CWireBuffer b;
  b.U32(opcode);
  return b;
}

// A proxy over two socket pairs whose far ends the test holds: the test reads what the
// proxy sent and writes the answers beforehand.
struct ScriptedServer {
  explicit ScriptedServer(uint32_t timeout_ms = kEngineServerTimeoutMs) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, command), 0);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, reply), 0);
    CEngineServerProcess server;
    server.command = command[0];
    server.reply = reply[0];
    proxy = std::make_unique<CP3DBrowserProxyWinIEOutOfProc>(server, timeout_ms);
  }
  ~ScriptedServer() {
    proxy.reset();
    close(command[1]);
    if (reply[1] >= 0) close(reply[1]);
  }
  void Answer(const Bytes& bytes) {
    if (bytes.empty()) return;
    ASSERT_EQ(write(reply[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void EndReplies() {
    close(reply[1]);
    reply[1] = -1;
  }
  Bytes Sent() {
    Bytes out;
    uint8_t buffer[4096];
    ssize_t n;
    while ((n = recv(command[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      out.insert(out.end(), buffer, buffer + n);
    return out;
  }

  int command[2] = {-1, -1};
  int reply[2] = {-1, -1};
  std::unique_ptr<CP3DBrowserProxyWinIEOutOfProc> proxy;
};

using Call = std::function<std::string(CP3DBrowserProxy&)>;
std::string Str(bool v) { return v ? "true" : "false"; }
std::string Str(int32_t v) { return std::to_string(v); }

struct Operation {
  const char* name;
  Call call;
  Bytes request;
  Bytes answer;         // written before the call
  std::string result;   // with that answer
  std::string failure;  // when the answer never comes
};

const Bytes kAck = {42, 0, 0, 0};

std::vector<Operation> Operations() {
  static uint8_t block[4] = {1, 2, 3, 4};
  return {
      {"GetFrameCount", [](CP3DBrowserProxy& p) { return Str(p.GetFrameCount()); },
       Wire(Op(9)), {7, 0, 0, 0}, "7", "0"},
      {"SetTimeEnabled", [](CP3DBrowserProxy& p) { p.SetTimeEnabled(false); return std::string(); },
       Wire(Op(10).Bool(false)), {}, "", ""},
      {"IsTimeEnabled", [](CP3DBrowserProxy& p) { return Str(p.IsTimeEnabled()); }, Wire(Op(11)),
       {0}, "false", "true"},
      {"ClearMouseMoved", [](CP3DBrowserProxy& p) { p.ClearMouseMoved(); return Str(p.HasMouseMoved()); },
       Wire(Op(12)), {}, "false", "false"},
      {"OnMouseMove",
       [](CP3DBrowserProxy& p) {
         p.OnMouseMove(10, -2, 2, 1);
         return Str(p.GetMouseX()) + "," + Str(p.GetMouseY()) + "," + Str(p.HasMouseMoved());
       },
       Wire(Op(13).I32(10).I32(-2).U8(2).I32(1)), {}, "10,-2,true", "10,-2,true"},
      {"OnMouseDown then Up",
       [](CP3DBrowserProxy& p) {
         p.OnMouseDown(1, 2, 6, 0);
         p.OnMouseUp(3, 4, 4);
         return Str(p.GetMouseButtons()) + "," + Str(p.GetMouseX());
       },
       Wire(Op(14).I32(1).I32(2).U8(6).I32(0).U32(15).I32(3).I32(4).U8(4)), {}, "4,3", "4,3"},
      {"TriggerEvent(null)", [](CP3DBrowserProxy& p) { p.TriggerEvent(nullptr); return std::string(); },
       Bytes{19, 0, 0, 0, 0, 0, 0, 0}, {}, "", ""},
      {"TriggerAction",
       [](CP3DBrowserProxy& p) { p.TriggerAction("Go", "x"); return std::string(); },
       Bytes{20, 0, 0, 0, 3, 0, 0, 0, 'G', 'o', 0, 2, 0, 0, 0, 'x', 0}, {}, "", ""},
      {"GetActionStatus", [](CP3DBrowserProxy& p) { return Str(p.GetActionStatus("Spin")); },
       Wire(Op(21).Text("Spin")), {1, 0, 0, 0}, "1", "-1"},
      {"SaveSnapshotPng", [](CP3DBrowserProxy& p) { return Str(p.SaveSnapshotPng("/t/a.png")); },
       Wire(Op(49).Text("/t/a.png")), {1}, "true", "false"},
      {"SaveSnapshotPng(null)", [](CP3DBrowserProxy& p) { return Str(p.SaveSnapshotPng(nullptr)); },
       {}, {}, "false", "false"},
      {"PostSnapshotPng", [](CP3DBrowserProxy& p) { return Str(p.PostSnapshotPng("http://h", "_self")); },
       Wire(Op(50).Text("http://h").Text("_self")), {1}, "true", "false"},
      {"PostSnapshotPng(null target)",
       [](CP3DBrowserProxy& p) { return Str(p.PostSnapshotPng("http://h", nullptr)); }, {}, {},
       "false", "false"},
      {"GetDefaultNavigation", [](CP3DBrowserProxy& p) { return Str(p.GetDefaultNavigation()); },
       Wire(Op(39)), {3, 0, 0, 0}, "3", "0"},
      {"SetDefaultNavigation", [](CP3DBrowserProxy& p) { p.SetDefaultNavigation(2); return std::string(); },
       Wire(Op(40).I32(2)), kAck, "", ""},
      {"ApplyZoom", [](CP3DBrowserProxy& p) { p.ApplyZoom(); return std::string(); }, Wire(Op(41)),
       kAck, "", ""},
      {"ResetView", [](CP3DBrowserProxy& p) { p.ResetView(); return std::string(); }, Wire(Op(42)),
       kAck, "", ""},
      {"SetNavigation", [](CP3DBrowserProxy& p) { return Str(p.SetNavigation(4)); },
       Wire(Op(43).I32(4)), {1}, "true", "false"},
      {"ApplyNavigationCursor", [](CP3DBrowserProxy& p) { p.ApplyNavigationCursor(); return std::string(); },
       Wire(Op(44)), kAck, "", ""},
      {"SetProgressBarColour", [](CP3DBrowserProxy& p) { p.SetProgressBarColour(0x123456); return std::string(); },
       Wire(Op(22).U32(0x123456)), {}, "", ""},
      {"SetProgressBarEnabled", [](CP3DBrowserProxy& p) { p.SetProgressBarEnabled(true); return std::string(); },
       Wire(Op(23).Bool(true)), {}, "", ""},
      {"GetLoadResult and GetHeaderObject",
       [](CP3DBrowserProxy& p) { return Str(p.GetLoadResult()) + Str(!p.GetHeaderObject()); },
       {}, {}, "0true", "0true"},
      {"MarkStereoChanged", [](CP3DBrowserProxy& p) { p.MarkStereoChanged(); return std::string(); },
       Wire(Op(34)), {}, "", ""},
      {"StopNavigationMotions", [](CP3DBrowserProxy& p) { p.StopNavigationMotions(); return std::string(); },
       Wire(Op(7)), kAck, "", ""},
      {"SetObjectUrl",
       [](CP3DBrowserProxy& p) { p.SetObjectUrl("u"); return std::string(p.GetObjectUrl()); },
       Wire(Op(8).Text("u")), {}, "u", "u"},
      {"AttachWindow", [](CP3DBrowserProxy& p) { p.AttachWindow(0, true, false); return std::string(); },
       Wire(Op(24).U32(0).Bool(true).Bool(false)), {}, "", ""},
      {"CreateLoader", [](CP3DBrowserProxy& p) { return Str(p.CreateLoader(true)); },
       Wire(Op(30).Bool(true)), {1}, "true", "false"},
      {"ResizeView", [](CP3DBrowserProxy& p) { p.ResizeView(640, 480); return std::string(); },
       Wire(Op(28).I32(640).I32(480)), {}, "", ""},
      {"InvalidateView", [](CP3DBrowserProxy& p) { p.InvalidateView(true); return std::string(); },
       Wire(Op(29).Bool(true)), {}, "", ""},
      {"RefreshPalette", [](CP3DBrowserProxy& p) { p.RefreshPalette(); return std::string(); },
       Wire(Op(25)), kAck, "", ""},
      {"RefreshPaletteAgain", [](CP3DBrowserProxy& p) { p.RefreshPaletteAgain(); return std::string(); },
       Wire(Op(26)), kAck, "", ""},
      {"SetAntiAliasing", [](CP3DBrowserProxy& p) { p.SetAntiAliasing(2); return std::string(); },
       Wire(Op(35).I32(2)), {}, "", ""},
      {"SetAntiAliasingAndDelay",
       [](CP3DBrowserProxy& p) { p.SetAntiAliasingAndDelay(1, 2.5f); return std::string(); },
       Wire(Op(36).I32(1).Float(2.5f)), {}, "", ""},
      {"SetAntiAliasingDelay", [](CP3DBrowserProxy& p) { p.SetAntiAliasingDelay(1.0f); return std::string(); },
       Wire(Op(37).Float(1.0f)), {}, "", ""},
      {"AppendObjectData", [](CP3DBrowserProxy& p) { return Str(p.AppendObjectData(block, 4)); },
       Wire(Op(31).Block(block, 4, 4)), {1}, "true", "false"},
      {"EndObjectData", [](CP3DBrowserProxy& p) { p.EndObjectData(); return std::string(); },
       Wire(Op(32)), {}, "", ""},
      {"AbortObjectData", [](CP3DBrowserProxy& p) { p.AbortObjectData(); return std::string(); },
       Wire(Op(33)), {}, "", ""},
      {"Pause", [](CP3DBrowserProxy& p) { p.Pause(8); return std::string(); }, Wire(Op(5).U8(8)),
       kAck, "", ""},
      {"Resume", [](CP3DBrowserProxy& p) { p.Resume(8); return std::string(); }, Wire(Op(6).U8(8)),
       kAck, "", ""},
      {"StartEngine", [](CP3DBrowserProxy& p) { return Str(p.StartEngine()); }, Wire(Op(27)), {1},
       "true", "false"},
      {"OnKeyDown", [](CP3DBrowserProxy& p) { p.OnKeyDown(37, 1); return std::string(); },
       Wire(Op(16).I32(37).I32(1)), {}, "", ""},
      {"OnKeyUp", [](CP3DBrowserProxy& p) { p.OnKeyUp(38, 0); return std::string(); },
       Wire(Op(17).I32(38).I32(0)), {}, "", ""},
      {"OnWindowMessage",
       [](CP3DBrowserProxy& p) {
         p.OnWindowMessage(9, 953, 1, int64_t{0x0000000500000003});
         return std::string();
       },
       Wire(Op(18).U32(9).U32(953).U32(1).U32(3).U32(5)), {}, "", ""},
      {"IsMouseCaptured", [](CP3DBrowserProxy& p) { return Str(p.IsMouseCaptured()); }, Wire(Op(2)),
       {1}, "true", "false"},
      {"ClearMouseCaptured", [](CP3DBrowserProxy& p) { p.ClearMouseCaptured(); return std::string(); },
       Wire(Op(3)), kAck, "", ""},
      {"GetCaptureAnchor",
       [](CP3DBrowserProxy& p) {
         const ProxyPoint a = p.GetCaptureAnchor();
         return Str(a.x) + "," + Str(a.y);
       },
       Wire(Op(4)), {5, 0, 0, 0, 0xFA, 0xFF, 0xFF, 0xFF}, "5,-6", "0,0"},
      {"ReleasePlayer", [](CP3DBrowserProxy& p) { p.ReleasePlayer(); return std::string(); },
       Wire(Op(38)), {}, "", ""},
      {"SetViewStateString",
       [](CP3DBrowserProxy& p) { p.SetViewStateString(8, "a.htm"); return std::string(); },
       Wire(Op(47).I32(8).Text("a.htm")), kAck, "", ""},
      {"WriteViewState",
       [](CP3DBrowserProxy& p) { p.WriteViewState(28, 4, block); return std::string(); },
       Wire(Op(45).I32(28).Block(block, 4, 4)), kAck, "", ""},
      {"WriteViewState beyond a field",
       [](CP3DBrowserProxy& p) {
         static const uint8_t big[65] = {};
         p.WriteViewState(60, 65, big);
         return std::string();
       },
       {}, {}, "", ""},
      {"GetViewStateString",
       [](CP3DBrowserProxy& p) { return p.GetViewStateString(16).value_or("<null>"); },
       Wire(Op(48).I32(16)), {4, 0, 0, 0, 't', 'o', 'p', 0}, "top", "<null>"},
      {"GetViewStateString empty",
       [](CP3DBrowserProxy& p) { return p.GetViewStateString(16).value_or("<null>"); },
       Wire(Op(48).I32(16)), {0, 0, 0, 0}, "<null>", "<null>"},
      {"ReadViewState 8 against 4",
       [](CP3DBrowserProxy& p) {
         uint8_t out[8];
         std::memset(out, 0xEE, sizeof out);
         p.ReadViewState(28, 8, out);
         std::string s;
         for (uint8_t b : out) s += std::to_string(b) + " ";
         return s;
       },
       Wire(Op(46).I32(28).I32(8)), {4, 0, 0, 0, 1, 2, 3, 4}, "1 2 3 4 238 238 238 238 ",
       "238 238 238 238 238 238 238 238 "},
  };
}

TEST(OutOfProcProxyTest, SendsEachOperationAndReadsItsAnswer) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    ScriptedServer server;
    server.Answer(op.answer);
    EXPECT_EQ(op.call(*server.proxy), op.result);
    EXPECT_EQ(server.Sent(), op.request);
    EXPECT_FALSE(server.proxy->IsDead());
  }
}

TEST(OutOfProcProxyTest, AnEarlyEndGivesFailureValuesAndKillsTheProxy) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    ScriptedServer server;
    server.EndReplies();
    EXPECT_EQ(op.call(*server.proxy), op.failure);
    // Only an answered operation can find the server gone; a dead proxy sends nothing more.
    const bool answered = !op.answer.empty();
    EXPECT_EQ(server.proxy->IsDead(), answered);
    if (answered) {
      server.Sent();
      EXPECT_EQ(op.call(*server.proxy), op.failure);
      EXPECT_TRUE(server.Sent().empty());
    }
  }
}

TEST(OutOfProcProxyTest, MalformedAnswersKillTheProxy) {
  struct Case {
    const char* name;
    Bytes answer;
    Call call;
    std::string failure;
  };
  const Case kCases[] = {
      {"ack 41", {41, 0, 0, 0}, [](CP3DBrowserProxy& p) { p.ApplyZoom(); return std::string(); }, ""},
      {"bool 2", {2}, [](CP3DBrowserProxy& p) { return Str(p.StartEngine()); }, "false"},
      {"short int", {7, 0}, [](CP3DBrowserProxy& p) { return Str(p.GetFrameCount()); }, "0"},
      {"short point", {1, 0, 0, 0}, [](CP3DBrowserProxy& p) {
         const ProxyPoint a = p.GetCaptureAnchor();
         return Str(a.x) + "," + Str(a.y);
       }, "0,0"},
      {"view-state block of 65", {65, 0, 0, 0},
       [](CP3DBrowserProxy& p) {
         uint8_t out[4] = {9, 9, 9, 9};
         p.ReadViewState(28, 4, out);
         return Str(out[0]);
       },
       "9"},
      {"text without NUL", {2, 0, 0, 0, 'a', 'b'},
       [](CP3DBrowserProxy& p) { return p.GetViewStateString(8).value_or("<null>"); }, "<null>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.Answer(c.answer);
    server.EndReplies();
    EXPECT_EQ(c.call(*server.proxy), c.failure);
    EXPECT_TRUE(server.proxy->IsDead());
  }
}

TEST(OutOfProcProxyTest, ObjectDataGoesInMebibyteRequestsUntilOneIsRefused) {
  const uint32_t size = kWireObjectLimit + 5;
  std::vector<uint8_t> data(size);
  for (uint32_t k = 0; k < size; ++k) data[k] = static_cast<uint8_t>(k * 7);
  for (const bool second_taken : {true, false}) {
    SCOPED_TRACE(second_taken);
    ScriptedServer server;
    server.Answer({1, static_cast<uint8_t>(second_taken)});
    Bytes sent;
    std::thread drain([&] {
      uint8_t buffer[65536];
      ssize_t n;
      while ((n = recv(server.command[1], buffer, sizeof buffer, 0)) > 0)
        sent.insert(sent.end(), buffer, buffer + n);
    });
    EXPECT_EQ(server.proxy->AppendObjectData(data.data(), static_cast<int32_t>(size)), second_taken);
    server.proxy.reset();  // ends the command channel
    drain.join();
    Bytes expected = Wire(Op(31).Block(data.data(), kWireObjectLimit, kWireObjectLimit));
    const Bytes tail = Wire(Op(31).Block(data.data() + kWireObjectLimit, 5, 5));
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(sent, expected);
  }

  // The first refusal ends the feed.
  ScriptedServer server;
  server.Answer({0});
  std::thread drain([&] {
    uint8_t buffer[65536];
    while (recv(server.command[1], buffer, sizeof buffer, 0) > 0) {
    }
  });
  EXPECT_FALSE(server.proxy->AppendObjectData(data.data(), static_cast<int32_t>(size)));
  EXPECT_FALSE(server.proxy->IsDead());  // a refusal is no failure
  server.proxy.reset();
  drain.join();
}

// Object bytes go against the credit the server's loader grants: the proxy asks only when
// it is spent, and at none keeps the producer's notice until the server's notice comes.
TEST(OutOfProcProxyTest, ObjectBytesGoAgainstTheLoadersCredit) {
  ScriptedServer server;
  server.Answer(Wire(CWireBuffer().I32(1000)));
  server.Answer({1, 1});
  server.Answer(Wire(CWireBuffer().I32(0)));
  int notices = 0;
  const auto notice = [&] { ++notices; };
  const std::vector<uint8_t> block(600, 9);
  EXPECT_EQ(server.proxy->ObjectDataRoom(notice), 1000);
  ASSERT_TRUE(server.proxy->AppendObjectData(block.data(), 600));
  EXPECT_EQ(server.proxy->ObjectDataRoom(notice), 400);
  ASSERT_TRUE(server.proxy->AppendObjectData(block.data(), 400));
  // The feed held 4 MiB - 1000 unread when it granted 1000.
  EXPECT_EQ(server.proxy->ObjectBytesInFlight(), kWireObjectCreditLimit);
  EXPECT_FALSE(server.proxy->HasObjectDataRoom(notice));
  Bytes expected = Wire(Op(kOpObjectDataRoom));
  for (const Bytes& b : {Wire(Op(kOpAppendObjectData).Block(block.data(), 600, kWireObjectLimit)),
                         Wire(Op(kOpAppendObjectData).Block(block.data(), 400, kWireObjectLimit)),
                         Wire(Op(kOpObjectDataRoom))})
    expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(server.Sent(), expected);
  EXPECT_EQ(notices, 0);
  // Notices beyond the one the producer waits for do nothing.
  for (int k = 0; k < 3; ++k) server.proxy->OnObjectDataRoomNotice();
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(server.proxy->IsDead());
}

// A credit outside what a feed holds is a malformed answer; the producer is let go and
// finds its bytes refused.
TEST(OutOfProcProxyTest, ACreditBeyondAFeedKillsTheProxy) {
  const uint8_t byte = 1;
  for (const int32_t credit : {-1, kWireObjectCreditLimit + 1, INT32_MAX}) {
    SCOPED_TRACE(credit);
    ScriptedServer server;
    server.Answer(Wire(CWireBuffer().I32(credit)));
    EXPECT_TRUE(server.proxy->HasObjectDataRoom([] {}));
    EXPECT_TRUE(server.proxy->IsDead());
    EXPECT_FALSE(server.proxy->AppendObjectData(&byte, 1));
  }
}

// A server that grants nothing and then stops answering: after the time-out the producer
// asks again, the ask fails within the read time-out, and its bytes are refused. A server
// that fails while the producer waits lets it go at once.
TEST(OutOfProcProxyTest, AProducerWaitingForRoomIsNeverLeftWaiting) {
  const uint8_t byte = 1;
  {
    platform::base::ManualClock clock;
    ScriptedServer server(50);
    server.Answer(Wire(CWireBuffer().I32(0)));
    int notices = 0;
    ASSERT_FALSE(server.proxy->HasObjectDataRoom([&] { ++notices; }));
    const auto pump = [] {
      pw::Message m;
      while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
    };
    clock.Advance(49);
    pump();
    EXPECT_EQ(notices, 0);
    clock.Advance(1);
    pump();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(server.proxy->HasObjectDataRoom([&] { ++notices; }));
    EXPECT_TRUE(server.proxy->IsDead());
    EXPECT_FALSE(server.proxy->AppendObjectData(&byte, 1));
    clock.Advance(1000);
    pump();
    EXPECT_EQ(notices, 1);
  }
  {
    ScriptedServer server;
    server.Answer(Wire(CWireBuffer().I32(0)));
    int notices = 0;
    ASSERT_FALSE(server.proxy->HasObjectDataRoom([&] { ++notices; }));
    server.EndReplies();
    server.proxy->GetFrameCount();  // finds the server gone
    EXPECT_TRUE(server.proxy->IsDead());
    EXPECT_EQ(notices, 1);
  }
}

// Messages posted to a window on the memory backend, in order.
std::vector<std::string> TakePosts(pw::WindowId window) {
  std::vector<std::string> out;
  pw::Message m;
  while (pw::PeekMessage(&m, window, 0, 0, pw::kPmRemove)) {
    std::string line = std::to_string(m.message);
    if (m.payload && m.payload->second) line += " " + *m.payload->second;
    out.push_back(line);
  }
  return out;
}

TEST(OutOfProcProxyTest, ATimeOutReportsTheFailureOnceToTheControlsWindow) {
  const pw::WindowId window = pw::CreateWindow(0, 0, 10, 10);
  {
    ScriptedServer server(1);
    server.proxy->AttachWindow(window, false, true);
    EXPECT_EQ(server.proxy->GetFrameCount(), 0);  // the server never answers
    EXPECT_TRUE(server.proxy->IsDead());
    server.proxy->Pause(1);
    EXPECT_EQ(server.proxy->GetActionStatus("x"), -1);
  }
  EXPECT_EQ(TakePosts(window), (std::vector<std::string>{
                                   std::to_string(kMsgStatusText) + " Korvex engine server failed",
                                   std::to_string(kMsgReload)}));
  pw::DestroyWindow(window);
}

// A page's servers that stopped answering fail together: while one call waits, the thread's
// other servers are asked for a frame count, and those that did not answer when the call
// times out fail with it, without a call of their own. A server that answered stays, its
// probe's answer read before its next one; a fast answer asks no other server.
TEST(OutOfProcProxyTest, StuckServersOfAThreadFailTogetherWithinOneTimeOut) {
  ScriptedServer first(200), second(200), third(200), healthy(200);
  healthy.Answer(Wire(CWireBuffer().I32(7)));  // its answer to the probe is there at once
  first.Answer(Wire(CWireBuffer().I32(3)));
  EXPECT_EQ(first.proxy->GetActionStatus("quick"), 3);
  EXPECT_TRUE(second.Sent().empty());
  EXPECT_TRUE(healthy.Sent().empty());

  first.Sent();
  EXPECT_EQ(first.proxy->GetActionStatus("Spin"), -1);
  for (ScriptedServer* server : {&first, &second, &third}) {
    EXPECT_TRUE(server->proxy->IsDead());
    EXPECT_TRUE(server->proxy->IsStuck());
  }
  EXPECT_EQ(second.Sent(), Wire(CWireBuffer().U32(kOpGetFrameCount)));
  EXPECT_FALSE(healthy.proxy->IsDead());
  EXPECT_EQ(healthy.Sent(), Wire(CWireBuffer().U32(kOpGetFrameCount)));
  healthy.Answer(Wire(CWireBuffer().I32(5)));
  EXPECT_EQ(healthy.proxy->GetActionStatus("Spin"), 5);
  EXPECT_FALSE(healthy.proxy->IsDead());
}

// A server that ends is not stuck: its control may start it once more.
TEST(OutOfProcProxyTest, AnEndedServerIsNotStuck) {
  ScriptedServer server;
  server.EndReplies();
  EXPECT_EQ(server.proxy->GetFrameCount(), 0);
  EXPECT_TRUE(server.proxy->IsDead());
  EXPECT_FALSE(server.proxy->IsStuck());
}

// Runs body on its own thread; false when it is still running after a bound far beyond what
// any run needs (a call blocked for ever), after unblock() let it finish.
bool FinishesWithinBound(const std::function<void()>& body, const std::function<void()>& unblock) {
  std::packaged_task<void()> task(body);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool finished = done.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  if (!finished) unblock();
  runner.join();
  return finished;
}

// A server that stops reading (hung or stopped) fills the command channel: the writes wait
// no longer than the time-out, and then the server counts as failed.
TEST(OutOfProcProxyTest, AServerThatStopsReadingFailsWithinTheTimeOut) {
  ScriptedServer server(50);
  int moves = 0;
  EXPECT_TRUE(FinishesWithinBound(
      [&] {
        for (; moves < 1000000 && !server.proxy->IsDead(); ++moves)
          server.proxy->OnMouseMove(moves % 100, 1, 0, 0);
      },
      [&] { shutdown(server.command[1], SHUT_RDWR); }));
  EXPECT_TRUE(server.proxy->IsDead());
  EXPECT_LT(moves, 1000000);
}

// Scripted server programs: shell scripts that answer the handshake as told.
class ServerScript {
 public:
  explicit ServerScript(const std::string& body) {
    char dir[] = "/tmp/kvxe-script-XXXXXX";
    path_ = std::string(mkdtemp(dir)) + "/server";
    FILE* f = std::fopen(path_.c_str(), "w");
    std::fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
    std::fclose(f);
    // The server runs as another user where the browser is root.
    chmod(path_.c_str(), 0755);
  }
  ~ServerScript() {
    std::remove(path_.c_str());
    rmdir(path_.substr(0, path_.rfind('/')).c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(OutOfProcProxyTest, StartsTheServerThroughTheHandshake) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  // The handshake bytes are checked by the script itself: 3, 4, then 1 (no Java log).
  // The console byte is 1 without the Java log, 0 with it.
  for (const bool java_log : {false, true}) {
    SCOPED_TRACE(java_log);
    ServerScript serving(std::string("[ \"$(head -c 9 | od -An -tx1 | tr -d ' \\n')\" = ") +
                         "03000000040000000" + (java_log ? "0" : "1") +
                         " ] || exit 1\n"
                         "printf '*\\000\\000\\000'\n"
                         "head -c 4 <&3 >/dev/null\n"
                         "printf '\\007\\000\\000\\000' >&4\n"
                         "exec cat <&3 >/dev/null");
    {
      CP3DBrowserProxyWinIEOutOfProc proxy(serving.path(), java_log);
      ASSERT_TRUE(proxy.IsStarted());
      EXPECT_GT(proxy.ServerPid(), 0);
      EXPECT_EQ(proxy.GetFrameCount(), 7);
      EXPECT_FALSE(proxy.IsDead());
    }
    EXPECT_TRUE(NoChildLeft());
  }

  struct Case {
    const char* name;
    const char* body;
  };
  const Case kRefused[] = {
      {"answer 41", "head -c 9 >/dev/null; printf ')\\000\\000\\000'; exec sleep 100"},
      {"short answer", "head -c 9 >/dev/null; printf '*\\000'; exec sleep 100"},
      {"no answer, exits", "exit 0"},
      {"no answer, hangs", "exec sleep 100"},
  };
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.name);
    ServerScript script(c.body);
    CP3DBrowserProxyWinIEOutOfProc proxy(script.path(), false, 200);
    EXPECT_FALSE(proxy.IsStarted());
    EXPECT_TRUE(NoChildLeft());
  }
  CP3DBrowserProxyWinIEOutOfProc missing("/nonexistent/kvxe", false);
  EXPECT_FALSE(missing.IsStarted());
  EXPECT_FALSE(missing.IsDead());
}

// The server holds its standard descriptors, the two channels, when given the window
// connection at 5 and its settings at 6; nothing else of the browser's, not even a
// descriptor the browser itself inherited without close-on-exec.
TEST(OutOfProcProxyTest, TheServerGetsOnlyItsDescriptors) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  ServerScript script(
      "head -c 9 >/dev/null\n"
      "[ -e /proc/$$/fd/6 ] || exit 1\n"
      "for f in 7 8 9; do [ -e /proc/$$/fd/$f ] && exit 1; done\n"
      "printf 'w' >&5\n"
      "printf '*\\000\\000\\000'\n"
      "exec cat <&3 >/dev/null");
  const std::string inherited = script.path() + ".inherited";
  const int leaked = open(inherited.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_EQ(dup2(leaked, 9), 9);
  int window[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, window), 0);
  CEngineServerProcess server;
  const bool started =
      StartEngineServer(script.path(), false, kEngineServerTimeoutMs, &server, window[1]);
  close(9);
  close(leaked);
  std::remove(inherited.c_str());
  ASSERT_TRUE(started);
  close(window[1]);
  char byte = 0;
  EXPECT_EQ(read(window[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'w');
  EndEngineServer(&server, false, kEngineServerTimeoutMs);
  EXPECT_TRUE(NoChildLeft());
  close(window[0]);
}

// Where the system cannot make a sandbox (here Landlock is hidden from a child of the
// test), no server starts, not even one less confined: the script would answer the
// handshake, and the refusal says what is missing.
TEST(OutOfProcProxyTest, WithoutASandboxNoServerStarts) {
  ServerScript script("head -c 9 >/dev/null; printf '*\\000\\000\\000'; exec cat <&3 >/dev/null");
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    std::string text;
    if (platform::base::testing::HideKernelFeatures({"landlock"}, &text)) {
      CEngineServerProcess server;
      const bool started = StartEngineServer(script.path(), false, 2000, &server);
      CP3DBrowserProxyWinIEOutOfProc proxy(script.path(), false, 2000);
      text = std::string(started ? "started" : "refused") +
             (proxy.IsStarted() ? " started" : " refused") + ": " + EngineServerRefusal();
      if (started) EndEngineServer(&server, true, 0);
    }
    const bool sent = write(report[1], text.data(), text.size()) == ssize_t(text.size());
    _exit(sent ? 0 : 1);
  }
  close(report[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(report[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(report[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(text.rfind("refused refused: ", 0), 0u) << text;
  EXPECT_NE(text.find("Landlock"), std::string::npos) << text;
}

// Whether a scripted server took the release request: it then runs sleep, or has ended.
bool TookRequest(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
    return true;  // reaped
  return stat[close + 2] == 'Z' || stat.substr(open + 1, close - open - 1) == "sleep";
}

// Servers whose player never ends (they ignore the release, the end of their commands and
// SIGTERM) closed together: each is asked without waiting (all six take the release request
// before any close waits), the bracket's end kills them all, and none is left behind. A
// server that ends when released is reaped the same way, and so is one released alone.
TEST(OutOfProcProxyTest, ServersClosingTogetherAreAskedAtOnceAndNoneOutlivesTheBound) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  ServerScript stuck(
      "trap '' TERM\n"
      "head -c 9 >/dev/null; printf '*\\000\\000\\000'\n"
      "head -c 4 <&3 >/dev/null\n"
      "exec sleep 1000");
  ServerScript ending(
      "head -c 9 >/dev/null; printf '*\\000\\000\\000'\n"
      "head -c 4 <&3 >/dev/null; exit 0");
  {
    std::vector<std::unique_ptr<CP3DBrowserProxyWinIEOutOfProc>> proxies;
    std::vector<pid_t> pids;
    for (int k = 0; k < 7; ++k) {
      proxies.push_back(std::make_unique<CP3DBrowserProxyWinIEOutOfProc>(
          (k < 6 ? stuck : ending).path(), false));
      ASSERT_TRUE(proxies.back()->IsStarted());
      pids.push_back(proxies.back()->ServerPid());
    }
    BeginClosingTogether();
    for (auto& proxy : proxies) {
      proxy->AskToEnd();
      EXPECT_EQ(KeepUntilClosedTogether(std::move(proxy)), nullptr);
    }
    // Every server has its request while the bracket is still open: nothing waited yet.
    const auto asked = [&] { return std::all_of(pids.begin(), pids.end(), TookRequest); };
    for (int polls = 0; !asked() && polls < 100000; ++polls) usleep(1000);
    EXPECT_TRUE(asked());
    EndClosingTogether();
  }
  EXPECT_TRUE(NoChildLeft());
  {
    CP3DBrowserProxyWinIEOutOfProc alone(stuck.path(), false);
    ASSERT_TRUE(alone.IsStarted());
    alone.ReleasePlayer();
    EXPECT_FALSE(alone.IsDead());
    EXPECT_EQ(alone.ServerPid(), -1);
    // Released, it sends nothing more and never reports a failure.
    EXPECT_EQ(alone.GetFrameCount(), 0);
    EXPECT_FALSE(alone.IsDead());
  }
  EXPECT_TRUE(NoChildLeft());
  // Outside a bracket a proxy is handed back, for its close to wait for.
  EXPECT_EQ(KeepUntilClosedTogether(nullptr), nullptr);
}

TEST(OutOfProcProxyTest, AKilledServerIsReportedAndReaped) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  ServerScript idle("head -c 9 >/dev/null; printf '*\\000\\000\\000'; exec cat <&3 >/dev/null");
  const pw::WindowId window = pw::CreateWindow(0, 0, 10, 10);
  {
    CP3DBrowserProxyWinIEOutOfProc proxy(idle.path(), false);
    ASSERT_TRUE(proxy.IsStarted());
    proxy.SetControlWindow(window);
    kill(proxy.ServerPid(), SIGKILL);
    proxy.Pause(1);
    EXPECT_TRUE(proxy.IsDead());
    EXPECT_EQ(proxy.ServerPid(), -1);
  }
  EXPECT_TRUE(NoChildLeft());
  EXPECT_EQ(TakePosts(window).size(), 2u);
  pw::DestroyWindow(window);
}

// The server drops the window connection; the next sync of the lent window fails to write,
// and the proxy is deleted before the lender's end is handled. Nothing may then run on the
// deleted proxy: no failure report, no reload.
TEST(OutOfProcProxyTest, AFailedWindowSyncThenDeletionLeavesNothingBehind) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  ServerScript script(
      "head -c 9 >/dev/null; printf '*\\000\\000\\000'\n"
      "head -c 10 <&3 >/dev/null\n"  // AttachWindow
      "exec 5>&-\n"
      "head -c 4 <&3 >/dev/null; printf '\\007\\000\\000\\000' >&4\n"
      "exec cat <&3 >/dev/null");
  const pw::WindowId window = pw::CreateWindow(0, 0, 40, 30);
  std::vector<uint32_t> told;
  pw::SetWindowProc(window, pw::MakeWndProc([&](pw::WindowId w, uint32_t m, uint64_t wp,
                                                int64_t lp) {
                      if (m == kMsgStatusText || m == kMsgReload) told.push_back(m);
                      return pw::DefWindowProc(w, m, wp, lp);
                    }));
  {
    CP3DBrowserProxyWinIEOutOfProc proxy(script.path(), false);
    ASSERT_TRUE(proxy.IsStarted());
    proxy.AttachWindow(window, false, false);
    ASSERT_TRUE(pw::IsWindowLent(window));
    EXPECT_EQ(proxy.GetFrameCount(), 7);  // the window connection is closed by now
    pw::ResizeWindow(window, 50, 30);
    proxy.ResizeView(50, 30);  // the sync's write fails
  }
  // The lender is gone once another lending of the window is taken.
  bool lent_again = false;
  for (int k = 0; k < 1000000 && !lent_again; ++k) {
    pw::Message m;
    while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    lent_again = pw::LendWindow(window, pair[0]);
    close(pair[1]);
    if (!lent_again) std::this_thread::yield();
  }
  EXPECT_TRUE(lent_again);
  pw::EndLending(window);
  pw::Message m;
  while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(NoChildLeft());
  pw::DestroyWindow(window);
}

// A server that floods the lent window with forwarded records the window does not take:
// past the cap on what waits undelivered the connection ends and the server counts as
// failed, instead of the browser's memory growing with every record.
TEST(OutOfProcProxyTest, AServerFloodingForwardsIsCutOff) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  const pw::WindowId window = pw::CreateWindow(0, 0, 40, 30);
  std::string id;
  for (int k = 0; k < 4; ++k) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", (window >> (8 * k)) & 0xFF);
    id += octal;
  }
  // 200 forwards of 1 MiB each (type 17, length 4 + 1 MiB, the window, the record: a
  // notification, message WM_USER, then zeros).
  ServerScript flooding(
      "head -c 9 >/dev/null; printf '*\\000\\000\\000'\n"
      "head -c 10 <&3 >/dev/null\n"  // AttachWindow
      "i=0; while [ $i -lt 200 ]; do printf '\\021\\000\\000\\000\\004\\000\\020\\000" +
      id +
      "\\000\\004\\000\\000'; head -c 1048572 /dev/zero; i=$((i + 1)); done >&5\n"
      "exec cat <&3 >/dev/null");
  int forwarded = 0;
  pw::SetWindowProc(window, pw::MakeWndProc([&](pw::WindowId w, uint32_t m, uint64_t wp,
                                                int64_t lp) {
                      if (m == pw::kWmCopyData) ++forwarded;
                      return pw::DefWindowProc(w, m, wp, lp);
                    }));
  {
    CP3DBrowserProxyWinIEOutOfProc proxy(flooding.path(), false);
    ASSERT_TRUE(proxy.IsStarted());
    proxy.AttachWindow(window, false, false);
    ASSERT_TRUE(pw::IsWindowLent(window));
    // Nothing is taken from the queue until the lending ended; a hang bound only.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (pw::IsWindowLent(window) && std::chrono::steady_clock::now() < bound)
      std::this_thread::yield();
    EXPECT_FALSE(pw::IsWindowLent(window));
    pw::Message m;
    while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
    EXPECT_TRUE(proxy.IsDead());
    EXPECT_LT(forwarded, 200);
  }
  EXPECT_TRUE(NoChildLeft());
  pw::DestroyWindow(window);
}

#ifdef KVX_TEST_ENGINE_SERVER
TEST(OutOfProcProxyTest, SpeaksToTheRealServer) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  {
    CP3DBrowserProxyWinIEOutOfProc proxy(KVX_TEST_ENGINE_SERVER, false);
    ASSERT_TRUE(proxy.IsStarted());
    EXPECT_EQ(proxy.GetFrameCount(), 0);
    EXPECT_TRUE(proxy.IsTimeEnabled());
    proxy.TriggerEvent(nullptr);
    proxy.SetViewStateString(kViewLinkTarget, "_blank");
    EXPECT_EQ(proxy.GetViewStateString(kViewLinkTarget), "_blank");
    const uint32_t colour = 0x00A0B0C0;
    proxy.WriteViewState(kViewBackgroundColour, 4, &colour);
    uint32_t back = 0;
    proxy.ReadViewState(kViewBackgroundColour, 4, &back);
    EXPECT_EQ(back, colour);
    EXPECT_EQ(proxy.GetActionStatus("NoSuchEvent"), -1);
    proxy.ReleasePlayer();
    EXPECT_FALSE(proxy.IsDead());
  }
  EXPECT_TRUE(NoChildLeft());
}
#endif

#ifdef KVX_SCENE_OBJECT
TEST(OutOfProcProxyTest, TheRealServerPlaysALoadedSceneFrameByFrame) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  namespace pw = platform::window;
  const std::vector<uint8_t> object =
      platform::base::ReadFileBytes(KVX_SCENE_OBJECT).value_or(std::vector<uint8_t>{});
  ASSERT_FALSE(object.empty());
  const pw::WindowId window = pw::CreateWindow(0, 0, 160, 120);
  pw::ShowWindow(window, true);
  const std::vector<uint32_t> blank = pw::GetPicture(window);
  {
    CP3DBrowserProxyWinIEOutOfProc proxy(KVX_TEST_ENGINE_SERVER, false);
    ASSERT_TRUE(proxy.IsStarted());
    proxy.AttachWindow(window, true, false);
    ASSERT_TRUE(proxy.StartEngine());
    ASSERT_TRUE(proxy.CreateLoader(false));
    ASSERT_TRUE(proxy.AppendObjectData(object.data(), static_cast<int32_t>(object.size())));
    proxy.EndObjectData();
    // The served player advances frames and they reach the lent window.
    int32_t frames = 0;
    bool shown = false;
    for (int k = 0; k < 1000000 && (frames < 3 || !shown) && !proxy.IsDead(); ++k) {
      pw::Message m;
      while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
      frames = proxy.GetFrameCount();
      shown = shown || (k % 16 == 0 && pw::GetPicture(window) != blank);
    }
    EXPECT_GE(frames, 3);
    EXPECT_TRUE(shown);
    proxy.ReleasePlayer();
    EXPECT_FALSE(proxy.IsDead());
  }
  EXPECT_TRUE(NoChildLeft());
  pw::DestroyWindow(window);
}
#endif

#ifdef KVX_SCENE_SOURCE
// The played scene's description, for tests that change it before packing.
std::string SceneSource() {
  std::string description;
  if (FILE* file = std::fopen(KVX_SCENE_SOURCE, "rb")) {
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
      description.append(chunk, n);
    std::fclose(file);
  }
  return description;
}

// A shown window that hands each forwarded record it gets to on_record.
pw::WindowId RecordWindow(std::function<void(const CForwardedMessage&)> on_record) {
  const pw::WindowId window = pw::CreateWindow(0, 0, 160, 120);
  pw::ShowWindow(window, true);
  pw::SetWindowProc(window, pw::MakeWndProc([on_record = std::move(on_record)](
                                                pw::WindowId w, uint32_t message, uint64_t wparam,
                                                int64_t lparam) {
                      const pw::Payload* payload = pw::CurrentPayload();
                      if (message == pw::kWmCopyData && payload) {
                        auto m = CForwardedMessage::Decode(payload->bytes.data(),
                                                           payload->bytes.size());
                        if (m) on_record(*m);
                      }
                      return pw::DefWindowProc(w, message, wparam, lparam);
                    }));
  return window;
}

// The object file of a description; empty (and the error reported) when it does not pack.
std::vector<uint8_t> PackScene(const std::string& description) {
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> object;
  tools::PackError error;
  if (!tools::PackObjectFile(description, &object, &error)) {
    ADD_FAILURE() << error.message;
    return {};
  }
  return object;
}

TEST(OutOfProcProxyTest, TheRealServerHandsTheObjectsImageCursorsToTheControl) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  // The played scene with an image set in its interactivity container.
  std::string description = SceneSource();
  const std::string container = "  chunk SMNH { i32 1000 }\n";
  const size_t at = description.find(container);
  ASSERT_NE(at, std::string::npos);
  description.insert(at + container.size(),
                     "  chunk 72SS { imagesets { imageset \"hand\" 7 {\n"
                     "    image 48 48 2 hotspot 20 6 colour 0x00FF00\n"
                     "  } } }\n");
  const std::vector<uint8_t> object = PackScene(description);
  ASSERT_FALSE(object.empty());

  std::vector<std::vector<uint8_t>> cursor_data;
  const pw::WindowId window = RecordWindow([&](const CForwardedMessage& m) {
    if (m.message == kMsgImageCursorData) cursor_data.push_back(m.block);
  });
  {
    CP3DBrowserProxyWinIEOutOfProc proxy(KVX_TEST_ENGINE_SERVER, false);
    ASSERT_TRUE(proxy.IsStarted());
    proxy.AttachWindow(window, true, false);
    ASSERT_TRUE(proxy.StartEngine());
    ASSERT_TRUE(proxy.CreateLoader(false));
    ASSERT_TRUE(proxy.AppendObjectData(object.data(), static_cast<int32_t>(object.size())));
    proxy.EndObjectData();
    for (int k = 0; k < 1000000 && cursor_data.empty() && !proxy.IsDead(); ++k) {
      pw::Message m;
      while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
      proxy.GetFrameCount();
    }
    ASSERT_EQ(cursor_data.size(), 1u);
    // The set as the object holds it, not fitted to the server's cursor size.
    int32_t id = 0;
    std::unique_ptr<CImageSet> set = ReadImageCursorData(cursor_data[0], &id);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(id, 7);
    EXPECT_STREQ(set->GetName(), "hand");
    const auto* image = static_cast<CCursorImage*>(set->GetHead());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 48);
    EXPECT_EQ(image->GetHotspotX(), 20);
    EXPECT_EQ(static_cast<CRgbBitmap*>(image->GetColourImage())->GetPixel(1, 1), 0x00FF00u);
    proxy.ReleasePlayer();
    EXPECT_FALSE(proxy.IsDead());
  }
  EXPECT_TRUE(NoChildLeft());
  pw::DestroyWindow(window);
}

// An object of many times a feed's bytes, coming as fast as the server takes them: the
// producer asks for room before each block as a download does, and takes the server's room
// notices from the control's window. The server's feed never holds more than it granted,
// and the load still finishes.
TEST(OutOfProcProxyTest, TheRealServersFeedStaysBoundedWhileBytesKeepComing) {
  if (std::string why; !platform::base::testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  // The played scene with a texture of 12 MiB, three times what a feed holds.
  std::string description = SceneSource();
  const std::string texture = "\"crate\" 64 64 checker";
  const size_t at = description.find(texture);
  ASSERT_NE(at, std::string::npos);
  description.replace(at, texture.size(), "\"crate\" 2048 2048 checker");
  const std::vector<uint8_t> object = PackScene(description);
  ASSERT_FALSE(object.empty());
  ASSERT_GT(object.size(), 2u * kWireObjectCreditLimit);
  CP3DBrowserProxyWinIEOutOfProc* served = nullptr;
  std::vector<uint32_t> forwarded;
  const pw::WindowId window = RecordWindow([&](const CForwardedMessage& m) {
    forwarded.push_back(m.message);
    // As the control's window does.
    if (m.message == kMsgObjectDataRoom && served) served->OnObjectDataRoomNotice();
  });
  const auto pump = [] {
    pw::Message m;
    while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
  };
  {
    CP3DBrowserProxyWinIEOutOfProc proxy(KVX_TEST_ENGINE_SERVER, false);
    served = &proxy;
    ASSERT_TRUE(proxy.IsStarted());
    proxy.AttachWindow(window, true, false);
    ASSERT_TRUE(proxy.StartEngine());
    ASSERT_TRUE(proxy.CreateLoader(false));
    constexpr int64_t kBlock = 64 * 1024;
    const int64_t total = static_cast<int64_t>(object.size());
    int64_t sent = 0, most_in_flight = 0;
    const auto hang_bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (sent < total && !proxy.IsDead() && std::chrono::steady_clock::now() < hang_bound) {
      bool room = false;
      const int64_t credit = proxy.ObjectDataRoom([&room] { room = true; });
      if (credit == 0) {
        while (!room && std::chrono::steady_clock::now() < hang_bound) pump();
        continue;
      }
      const int64_t n = std::min({credit, kBlock, total - sent});
      ASSERT_TRUE(proxy.AppendObjectData(object.data() + sent, static_cast<int32_t>(n)));
      sent += n;
      most_in_flight = std::max(most_in_flight, proxy.ObjectBytesInFlight());
      pump();
    }
    EXPECT_FALSE(proxy.IsDead());
    EXPECT_EQ(sent, total);
    EXPECT_LE(most_in_flight, kWireObjectCreditLimit);
    proxy.EndObjectData();
    // The load ends: its end comes through the window.
    while (std::find(forwarded.begin(), forwarded.end(), kMsgLoadFinished) == forwarded.end() &&
           std::find(forwarded.begin(), forwarded.end(), kMsgLoadAborted) == forwarded.end() &&
           std::chrono::steady_clock::now() < hang_bound) {
      pump();
      proxy.GetFrameCount();
    }
    EXPECT_NE(std::find(forwarded.begin(), forwarded.end(), kMsgLoadFinished), forwarded.end());
    proxy.ReleasePlayer();
    served = nullptr;
  }
  EXPECT_TRUE(NoChildLeft());
  pw::DestroyWindow(window);
}
#endif

}  // namespace
}  // namespace plenar
