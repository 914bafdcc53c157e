/*
 * Checks how the server takes requests apart and answers them, with byte streams in memory in
 * place of its channels. ServeRequests runs a stream against a player that logs its calls, and the
 * tests compare why serving ended, what the player was asked and which bytes were written back.
 * Serve holds that path; the credit test builds its own context because it needs a real window to
 * receive a message. The handlers must be registered before anything is served.
 */
#include "player/host/engine_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "player/host/call_log_player.h"

namespace plenar {
namespace {

// The caller chains the arguments after the opcode in the order the handler reads them, since
// nothing in the bytes names or separates them.
CWireBuffer Request(uint32_t opcode) {
  CWireBuffer buffer;
  buffer.U32(opcode);
  return buffer;
}

// The acknowledgement of an operation that has no value to return: 42 as a 4-byte little-endian
// number.
const std::vector<uint8_t> kAck = {42, 0, 0, 0};

struct Served {
  ServeEnd end;
  std::vector<std::string> calls;
  std::vector<uint8_t> answer;
};

// The context pairs window number 77, as requests carry it, with the local window 5: a message for
// 77 reaches the player with window 5, one for 78 with window 0.
Served Serve(const std::vector<uint8_t>& requests, CCallLogPlayer& player) {
  RegisterServerHandlers();
  CBufferPipeReader reader(requests);
  CBufferPipeWriter writer;
  CServerContext context{&player, &reader, &writer, 77, 5};
  const ServeEnd end = ServeRequests(context);
  return {end, player.calls, writer.bytes};
}

// Registering twice must leave the same table as registering once, because the other tests
// register again in the same process. An index from 52 up, as far as 2^32-1, has to give null
// instead of a read past the end.
TEST(EngineServerTest, TableHoldsEachHandlerOnce) {
  RegisterServerHandlers();
  RegisterServerHandlers();
  const CServerHandlerTable& table = CServerHandlerTable::Instance();
  ASSERT_EQ(table.Size(), 52u);
  EXPECT_EQ(table.At(0), nullptr);
  EXPECT_EQ(table.At(52), nullptr);
  EXPECT_EQ(table.At(0xFFFFFFFFu), nullptr);
  for (uint32_t k = 1; k <= 51; ++k) {
    EXPECT_NE(table.At(k), nullptr) << k;
    // Compares neighbours, which catches one handler entered for two opcodes in a row.
    if (k > 1) {
      EXPECT_NE(table.At(k), table.At(k - 1)) << k;
    }
  }
}

TEST(EngineServerTest, EachRequestRunsItsOperationAndAnswers) {
  struct Case {
    CWireBuffer request;
    std::string call;  // empty: none
    // Empty for a request without an answer: nothing may be written then, or the browser would
    // take those bytes for the next answer.
    std::vector<uint8_t> answer;
  };
  const uint8_t block[] = {0xAB, 0xCD, 0xEF};
  const std::vector<uint8_t> yes = {1};
  const std::vector<uint8_t> seven = {7, 0, 0, 0};
  // Some values change form on the way. The window message's last two numbers join to 3 * 2^32 + 9
  // = 12884901897, and the anchor's -4 leaves as FC FF FF FF. Texts keep null and empty apart, as
  // <null> and as nothing after the space. The fill request causes no player call, yet its 20
  // argument bytes must be read, or they would be taken for the next opcodes.
  const Case kCases[] = {
      {Request(kOpFillBackground).I32(1).I32(2).I32(3).I32(4).I32(0xFF), "", {}},
      {Request(kOpIsMouseCaptured), "IsMouseCaptured", yes},
      {Request(kOpObjectDataRoom), "ObjectDataRoom", seven},
      {Request(kOpClearMouseCaptured), "ClearMouseCaptured", kAck},
      {Request(kOpGetCaptureAnchor), "GetCaptureAnchor", {3, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF}},
      {Request(kOpPause).U8(4), "Pause 4", kAck},
      {Request(kOpResume).U8(2), "Resume 2", kAck},
      {Request(kOpStopNavigationMotions), "StopNavigationMotions", kAck},
      {Request(kOpSetObjectUrl).Text("http://h/a.kvx"), "SetObjectUrl http://h/a.kvx", {}},
      {Request(kOpGetFrameCount), "GetFrameCount", seven},
      {Request(kOpSetTimeEnabled).Bool(false), "SetTimeEnabled false", {}},
      {Request(kOpIsTimeEnabled), "IsTimeEnabled", yes},
      {Request(kOpClearMouseMoved), "ClearMouseMoved", {}},
      {Request(kOpOnMouseMove).I32(10).I32(-20).U8(2).I32(3), "OnMouseMove 10 -20 2 3", {}},
      {Request(kOpOnMouseDown).I32(1).I32(2).U8(1).I32(0), "OnMouseDown 1 2 1 0", {}},
      {Request(kOpOnMouseUp).I32(5).I32(6).U8(4), "OnMouseUp 5 6 4", {}},
      {Request(kOpOnKeyDown).I32(37).I32(1), "OnKeyDown 37 1", {}},
      {Request(kOpOnKeyUp).I32(38).I32(0), "OnKeyUp 38 0", {}},
      // lParam whole: the device in its low half, the play serial in its high half.
      {Request(kOpOnWindowMessage).U32(77).U32(953).U32(1).U32(9).U32(3),
       "OnWindowMessage 5 953 1 12884901897", {}},
      {Request(kOpOnWindowMessage).U32(78).U32(953).U32(1).U32(2).U32(0),
       "OnWindowMessage 0 953 1 2", {}},
      {Request(kOpTriggerEvent).Text(nullptr), "TriggerEvent <null>", {}},
      {Request(kOpTriggerAction).Text("Go").Text(""), "TriggerAction Go ", {}},
      {Request(kOpGetActionStatus).Text("Spin"), "GetActionStatus Spin", seven},
      {Request(kOpSetProgressBarColour).U32(0xFF8000), "SetProgressBarColour 16744448", {}},
      {Request(kOpSetProgressBarEnabled).Bool(true), "SetProgressBarEnabled true", {}},
      {Request(kOpAttachWindow).U32(77).Bool(true).Bool(false), "AttachWindow 5 true false",
       {}},
      {Request(kOpRefreshPalette), "RefreshPalette", kAck},
      {Request(kOpRefreshPaletteAgain), "RefreshPaletteAgain", kAck},
      {Request(kOpStartEngine), "StartEngine", yes},
      {Request(kOpResizeView).I32(640).I32(480), "ResizeView 640 480", {}},
      {Request(kOpInvalidateView).Bool(true), "InvalidateView true", {}},
      {Request(kOpCreateLoader).Bool(true), "CreateLoader true", yes},
      {Request(kOpAppendObjectData).Block(block, 3, kWireObjectLimit), "AppendObjectData 3 abcdef",
       yes},
      {Request(kOpEndObjectData), "EndObjectData", {}},
      {Request(kOpAbortObjectData), "AbortObjectData", {}},
      {Request(kOpMarkStereoChanged), "MarkStereoChanged", {}},
      {Request(kOpSetAntiAliasing).I32(2), "SetAntiAliasing 2", {}},
      {Request(kOpSetAntiAliasingAndDelay).I32(1).Float(250.0f),
       "SetAntiAliasingAndDelay 1 250.000000", {}},
      {Request(kOpSetAntiAliasingDelay).Float(0.5f), "SetAntiAliasingDelay 0.500000", {}},
      {Request(kOpReleasePlayer), "ReleasePlayer", kAck},
      {Request(kOpGetDefaultNavigation), "GetDefaultNavigation", seven},
      {Request(kOpSetDefaultNavigation).I32(3), "SetDefaultNavigation 3", kAck},
      {Request(kOpApplyZoom), "ApplyZoom", kAck},
      {Request(kOpResetView), "ResetView", kAck},
      {Request(kOpSetNavigation).I32(2), "SetNavigation 2", yes},
      {Request(kOpApplyNavigationCursor), "ApplyNavigationCursor", kAck},
      {Request(kOpWriteViewState).I32(kViewWord).Block(block, 3, 64), "WriteViewState 4 3 abcdef",
       kAck},
      {Request(kOpReadViewState).I32(kViewBackgroundColour).I32(4), "ReadViewState 28 4",
       {4, 0, 0, 0, 0x11, 0x22, 0x33, 0}},
      {Request(kOpSetViewStateString).I32(kViewLinkUrl).Text(nullptr),
       "SetViewStateString 8 <null>", kAck},
      {Request(kOpGetViewStateString).I32(kViewLinkTarget), "GetViewStateString 16",
       {5, 0, 0, 0, '_', 't', 'o', 'p', 0}},
      {Request(kOpGetViewStateString).I32(kViewLinkUrl), "GetViewStateString 8", {0, 0, 0, 0}},
      {Request(kOpSaveSnapshotPng).Text("/tmp/a.png"), "SaveSnapshotPng /tmp/a.png", yes},
      {Request(kOpPostSnapshotPng).Text("http://h/p").Text(nullptr),
       "PostSnapshotPng http://h/p <null>", yes},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call.empty() ? "fill" : c.call);
    CCallLogPlayer player;
    // The expected answers come from these values. The colour 0x332211 lies in memory low byte
    // first, so reading it gives the size 4 and then 11 22 33 00; _top gives length 5 with its NUL
    // counted, and the link URL, left unset, gives length 0.
    player.number = 7;
    player.flag = true;
    player.point = {3, -4};
    player.view.background_colour = 0x332211;
    player.view.SetString(kViewLinkTarget, "_top");
    const Served served = Serve(c.request.Bytes(), player);
    // With a single request in the stream, this end shows that the handler left no argument bytes
    // behind to be read as another opcode.
    EXPECT_EQ(served.end, ServeEnd::kChannelEnded);
    EXPECT_EQ(served.calls,
              c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    EXPECT_EQ(served.answer, c.answer);
  }
}

// The loader's room goes out as a credit the browser may rely on: never negative, never
// beyond what a feed holds; at none, the lent window hears once the loader takes more.
TEST(EngineServerTest, ObjectDataRoomIsABoundedCreditWithANoticeAtNone) {
  namespace pw = platform::window;
  struct Case {
    const char* name;
    // Wider than the 32-bit credit, so the bound has to be applied before narrowing: 2^40 cut to
    // 32 bits would be 0, which means no room.
    int64_t room;
    int32_t credit;
  };
  const Case kCases[] = {
      {"some", 1000, 1000},
      {"a full feed", kWireObjectCreditLimit, kWireObjectCreditLimit},
      {"beyond a feed", int64_t{1} << 40, kWireObjectCreditLimit},
      {"none", 0, 0},
      {"negative", -5, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case has its own window, so a message left by one cannot be counted in the next.
    const pw::WindowId local = pw::CreateWindow(0, 0, 10, 10);
    CCallLogPlayer player;
    player.room = c.room;
    RegisterServerHandlers();
    const std::vector<uint8_t> request = Request(kOpObjectDataRoom).Bytes();
    CBufferPipeReader reader(request);
    CBufferPipeWriter writer;
    CServerContext context{&player, &reader, &writer, 77, local};
    EXPECT_EQ(ServeRequests(context), ServeEnd::kChannelEnded);
    EXPECT_EQ(writer.bytes, CWireBuffer().I32(c.credit).Bytes());
    pw::Message m;
    EXPECT_EQ(player.room_notice != nullptr, c.room <= 0);
    // Calling the notice here plays the part of a loader that takes more data.
    if (player.room_notice) player.room_notice();
    // Emptying the queue shows a doubled or stray message as well as a missing one.
    std::vector<uint32_t> posted;
    while (pw::PeekMessage(&m, local, 0, 0, pw::kPmRemove)) posted.push_back(m.message);
    EXPECT_EQ(posted, c.room <= 0 ? std::vector<uint32_t>{kMsgObjectDataRoom}
                                  : std::vector<uint32_t>{});
    pw::DestroyWindow(local);
  }
}

// Serving must stop at the broken request, because after a wrong length or opcode the start of the
// next request is no longer known.
TEST(EngineServerTest, MalformedRequestsEndServing) {
  const std::string long_text(kWireTextLimit, 'x');
  struct Case {
    const char* name;
    std::vector<uint8_t> request;
    ServeEnd end;
    bool short_request = false;
  };
  const auto bytes = [](const CWireBuffer& b) { return b.Bytes(); };
  // The texts and blocks over a limit send just their length, without the bytes it announces. The
  // read of -1 checks the lower bound, which a signed comparison with the upper limit alone would
  // let through. Where the second text is missing, the opcode of the request added below is read
  // as its length, with no bytes behind it.
  const Case kCases[] = {
      {"opcode 0", bytes(Request(0)), ServeEnd::kUnknownOpcode},
      {"opcode 52", bytes(Request(52)), ServeEnd::kUnknownOpcode},
      {"opcode 2^32-1", bytes(Request(0xFFFFFFFFu)), ServeEnd::kUnknownOpcode},
      {"short arguments", bytes(Request(kOpResizeView).I32(640)), ServeEnd::kBadRequest, true},
      {"text without NUL", bytes(Request(kOpTriggerEvent).U32(2).U8('h').U8('i')),
       ServeEnd::kBadRequest},
      {"text of 64 KiB + 1", bytes(Request(kOpTriggerEvent).U32(kWireTextLimit + 1)),
       ServeEnd::kBadRequest},
      {"second text missing", bytes(Request(kOpTriggerAction).Text("a")), ServeEnd::kBadRequest},
      {"object block of 1 MiB + 1", bytes(Request(kOpAppendObjectData).U32(kWireObjectLimit + 1)),
       ServeEnd::kBadRequest},
      {"view-state block of 65", bytes(Request(kOpWriteViewState).I32(136).U32(65)),
       ServeEnd::kBadRequest},
      {"view-state read of 65", bytes(Request(kOpReadViewState).I32(136).I32(65)),
       ServeEnd::kBadRequest},
      {"view-state read of -1", bytes(Request(kOpReadViewState).I32(136).I32(-1)),
       ServeEnd::kBadRequest},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream = c.request;
    // A request after the broken one must never run; a short request would take it as
    // its arguments, so it ends the stream instead.
    if (!c.short_request) {
      const auto next = Request(kOpEndObjectData).Bytes();
      stream.insert(stream.end(), next.begin(), next.end());
    }
    CCallLogPlayer player;
    const Served served = Serve(stream, player);
    EXPECT_EQ(served.end, c.end);
    // Even the arguments that could be read must not lead to a call or a partial answer.
    EXPECT_TRUE(served.calls.empty());
    EXPECT_TRUE(served.answer.empty());
  }
}

TEST(EngineServerTest, RequestsRunInOrderUntilTheChannelEnds) {
  CWireBuffer stream;
  stream.U32(kOpPause).U8(1).U32(kOpGetFrameCount).U32(kOpTriggerEvent).Text("Boom");
  CCallLogPlayer player;
  // An answer of -1 is four FF bytes, easy to tell from the acknowledgement before it.
  // TriggerEvent answers nothing, so the expected stream ends after these two.
  player.number = -1;
  const Served served = Serve(stream.Bytes(), player);
  EXPECT_EQ(served.end, ServeEnd::kChannelEnded);
  EXPECT_EQ(served.calls,
            (std::vector<std::string>{"Pause 1", "GetFrameCount", "TriggerEvent Boom"}));
  EXPECT_EQ(served.answer, (std::vector<uint8_t>{42, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace plenar
