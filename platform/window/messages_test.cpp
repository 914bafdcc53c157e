/*
 * Exercises the message layer through its public calls: queue filtering and order, procedure
 * chaining, paint and timer messages, the clipboard, and payloads that travel with a message. The
 * usual path is to post, peek into a local Message, then dispatch it to the lambda given to
 * SetWindowProc. Queue, clipboard and exception handler outlive a single test, so tests that
 * depend on them empty or reset them. The procedures capture locals by reference, so a test
 * destroys its window before those locals go.
 */
#include "platform/window/messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/clock.h"

namespace platform::window {
namespace {

// Drains the queue so that each test starts empty.
void Drain() {
  Message m;
  while (PeekMessage(&m, 0, 0, 0, kPmRemove)) {
    // Removing a paint message does not validate the window, so without this the same paint would
    // be found again and the loop would not end.
    if (m.message == kWmPaint) ValidateRect(m.window, nullptr);
  }
}

TEST(MessagesTest, PeekHonoursWindowRangeAndRemoval) {
  Drain();
  const WindowId a = CreateWindow(0, 0, 10, 10), b = CreateWindow(0, 0, 10, 10);
  PostMessage(a, kWmUser + 1, 1, 0);
  PostMessage(b, kWmUser + 2, 2, 0);
  PostMessage(a, kWmUser + 3, 3, 0);
  Message m;
  struct Case {
    WindowId window;
    uint32_t min, max, remove;
    bool found;
    uint64_t wparam;
  };
  // The cases run in order on one queue holding wparams 1, 2, 3. The first peek leaves 2 in place,
  // the next takes 3 from behind 1, and its repeat finds nothing. Window 0 then matches either
  // window and takes 2, then 1, until the queue is empty. A range of 0 to 0 filters nothing.
  const Case kCases[] = {
      {b, 0, 0, kPmNoRemove, true, 2},
      {a, kWmUser + 3, kWmUser + 3, kPmRemove, true, 3},
      {a, kWmUser + 3, kWmUser + 3, kPmRemove, false, 0},
      {0, kWmUser + 2, kWmUser + 9, kPmRemove, true, 2},
      {0, 0, 0, kPmRemove, true, 1},
      {0, 0, 0, kPmRemove, false, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PeekMessage(&m, c.window, c.min, c.max, c.remove), c.found);
    // After a failed peek nothing is expected of m, which may still hold an earlier case's
    // message.
    if (c.found) {
      EXPECT_EQ(m.wparam, c.wparam);
    }
  }
  // A post to an id that names no window is refused, not queued.
  EXPECT_FALSE(PostMessage(0xFFFFFF, kWmUser, 0, 0));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(MessagesTest, SubclassingChainsAndRestores) {
  const WindowId w = CreateWindow(0, 0, 10, 10);
  std::vector<std::string> log;
  WndProcRef base = MakeWndProc([&](WindowId, uint32_t msg, uint64_t, int64_t) -> int64_t {
    log.push_back("base " + std::to_string(msg));
    return 7;
  });
  EXPECT_EQ(SetWindowProc(w, base), nullptr);
  // Declared before the hook, which captures it by reference and reads it only when called. It is
  // filled when the hook is installed, so no message may be sent between the two.
  WndProcRef old;
  WndProcRef hook = MakeWndProc([&](WindowId id, uint32_t msg, uint64_t wp, int64_t lp) {
    log.push_back("hook " + std::to_string(msg));
    return CallWindowProc(old, id, msg, wp, lp) + 1;
  });
  old = SetWindowProc(w, hook);
  EXPECT_EQ(old, base);
  // The hook adds 1 to the 7 that the base procedure returns.
  EXPECT_EQ(SendMessage(w, kWmUser, 0, 0), 8);
  // Putting the old procedure back returns the one it replaces, here the hook.
  EXPECT_EQ(SetWindowProc(w, old), hook);
  EXPECT_EQ(SendMessage(w, kWmUser, 0, 0), 7);
  EXPECT_EQ(log, (std::vector<std::string>{"hook 1024", "base 1024", "base 1024"}));
  DestroyWindow(w);
  // A destroyed window answers 0 without reaching its former procedure.
  EXPECT_EQ(SendMessage(w, kWmUser, 0, 0), 0);
  EXPECT_EQ(GetWindowProc(w), nullptr);
}

TEST(MessagesTest, PaintComesAfterPostsAndTimersOnTheManualClock) {
  Drain();
  base::ManualClock clock(1000);
  const WindowId w = CreateWindow(0, 0, 20, 20);
  // The clock stands at 1000, so this timer is first due at 1100 and the peeks before the advance
  // cannot see it.
  SetTimer(w, 5, 100);
  const Rect r{2, 2, 4, 4};
  InvalidateRect(w, &r, true);
  // Posted after the invalidation, yet peeked first: a paint waits until no posted message is
  // left.
  PostMessage(w, kWmUser, 0, 0);
  Message m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, kPmRemove));
  EXPECT_EQ(m.message, kWmUser);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, kPmRemove));
  EXPECT_EQ(m.message, kWmPaint);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, kPmRemove));  // painting has not validated
  EXPECT_EQ(m.message, kWmPaint);
  Rect box;
  bool erase = false;
  ASSERT_TRUE(GetUpdateRect(w, &box, &erase));
  EXPECT_EQ(box.right, 4);
  EXPECT_TRUE(erase);
  DispatchMessage(m);  // no procedure: DefWindowProc validates
  EXPECT_FALSE(PaintPending());
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, kPmRemove));
  // From 1000 to 1350 the due times 1100, 1200 and 1300 all pass, yet a single message comes out.
  clock.Advance(350);  // one WM_TIMER however late
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, kPmRemove));
  EXPECT_EQ(m.message, kWmTimer);
  EXPECT_EQ(m.wparam, 5u);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, kPmRemove));
  // Without this, the next 1000 ms would make the timer due again and the last peek would find it.
  KillTimer(w, 5);
  clock.Advance(1000);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, kPmRemove));
  DestroyWindow(w);
}

TEST(MessagesTest, ClipboardFormatsAreNumberedOncePerName) {
  const uint32_t data = RegisterClipboardFormat("KvxTestFormatData");
  // The first name is a prefix of this one, so the differing numbers show that whole names are
  // compared.
  const uint32_t time = RegisterClipboardFormat("KvxTestFormatDataTime");
  EXPECT_GE(data, 0xC000u);
  EXPECT_LE(data, 0xFFFFu);
  EXPECT_NE(data, time);
  // The same name in another letter case is the same format; the first spelling is kept.
  EXPECT_EQ(RegisterClipboardFormat("kvxtestformatdata"), data);
  EXPECT_EQ(GetClipboardFormatName(data), "KvxTestFormatData");
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  // Neither number has a registered name: kCfText is predefined, and 0xFFFF lies in the registered
  // range but was not handed out.
  EXPECT_FALSE(GetClipboardFormatName(kCfText).has_value());
  EXPECT_FALSE(GetClipboardFormatName(0xFFFF).has_value());
}

TEST(MessagesTest, ClipboardKeepsTextInTheProcess) {
  // Leaves the clipboard empty, as the next check relies on. The same call at the end keeps this
  // test's text from the next one.
  SetClipboardService(nullptr);
  EXPECT_FALSE(IsClipboardFormatAvailable(kCfText));
  EXPECT_TRUE(SetClipboardText("Grüße"));
  EXPECT_TRUE(IsClipboardFormatAvailable(kCfText));
  EXPECT_FALSE(IsClipboardFormatAvailable(2));
  EXPECT_EQ(GetClipboardText(), "Grüße");
  SetClipboardService(nullptr);
}

// Binary formats are kept by number; each setting replaces the whole content, text
// included, as emptying the clipboard first does.
TEST(MessagesTest, ClipboardKeepsBinaryFormatsByNumber) {
  SetClipboardService(nullptr);
  const std::vector<uint8_t> bmp = {'B', 'M', 0, 1}, emf = {1, 0, 0, 0, 0x20};
  ASSERT_TRUE(SetClipboardText("before"));
  // An empty list is refused and leaves the earlier content untouched.
  EXPECT_FALSE(SetClipboardFormats({}));
  EXPECT_EQ(GetClipboardText(), "before");

  // The kCfText entry is dropped while the call still succeeds, so text is set through
  // SetClipboardText alone. The earlier text goes too.
  ASSERT_TRUE(SetClipboardFormats({{kCfBitmap, bmp}, {kCfEnhMetafile, emf}, {kCfText, {'x'}}}));
  EXPECT_FALSE(IsClipboardFormatAvailable(kCfText));
  EXPECT_EQ(GetClipboardText(), std::nullopt);
  EXPECT_EQ(GetClipboardFormat(kCfText), std::nullopt);
  EXPECT_TRUE(IsClipboardFormatAvailable(kCfBitmap));
  EXPECT_TRUE(IsClipboardFormatAvailable(kCfEnhMetafile));
  EXPECT_FALSE(IsClipboardFormatAvailable(kCfJpeg));
  EXPECT_EQ(GetClipboardFormat(kCfBitmap), bmp);
  EXPECT_EQ(GetClipboardFormat(kCfEnhMetafile), emf);
  EXPECT_EQ(GetClipboardFormat(kCfJpeg), std::nullopt);

  ASSERT_TRUE(SetClipboardFormats({{kCfJpeg, {0xFF, 0xD8}}}));
  EXPECT_FALSE(IsClipboardFormatAvailable(kCfBitmap));
  EXPECT_EQ(GetClipboardFormat(kCfJpeg), (std::vector<uint8_t>{0xFF, 0xD8}));

  ASSERT_TRUE(SetClipboardText("after"));
  EXPECT_FALSE(IsClipboardFormatAvailable(kCfJpeg));
  EXPECT_EQ(GetClipboardText(), "after");
  SetClipboardService(nullptr);
}

// A payload lives while its message is queued and dispatched, and only then.
TEST(MessagesTest, PayloadsAreLentToTheHandlerAndFreedAfterwards) {
  Drain();
  const WindowId w = CreateWindow(0, 0, 10, 10);
  std::vector<std::string> seen;
  SetWindowProc(w, MakeWndProc([&](WindowId, uint32_t msg, uint64_t, int64_t) -> int64_t {
    // The payload is only lent for the call, so the procedure copies what it needs into strings. A
    // missing string is told apart from an empty one.
    const Payload* payload = CurrentPayload();
    if (!payload) {
      seen.push_back(std::to_string(msg) + " none");
    } else {
      seen.push_back(std::to_string(msg) + " " + payload->first.value_or("(null)") + " " +
                     payload->second.value_or("(null)") + " " +
                     std::to_string(payload->bytes.size()));
    }
    return 0;
  }));
  EXPECT_TRUE(PostMessageWithPayload(w, kWmUser + 1, 0, 0, {"url", std::nullopt, {}}));
  EXPECT_TRUE(PostMessage(w, kWmUser + 2, 0, 0));
  EXPECT_TRUE(PostMessageWithPayload(w, kWmUser + 3, 0, 0, {std::nullopt, "t", {1, 2, 3}}));
  EXPECT_FALSE(PostMessageWithPayload(0xFFFFFF, kWmUser, 0, 0, {"x", "y", {}}));
  std::weak_ptr<const Payload> watched;
  Message m;
  while (PeekMessage(&m, w, 0, 0, kPmRemove)) {
    // A weak pointer watches the payload without keeping it alive. It takes the first payload,
    // which is freed once the next peek overwrites m, and then moves on to the payload of the
    // third message.
    if (!watched.lock() && m.payload) watched = m.payload;
    DispatchMessage(m);
  }
  // m may still share the last payload, so it has to let go before the expiry check.
  m = {};
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(CurrentPayload(), nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"1025 url (null) 0", "1026 none", "1027 (null) t 3"}));

  // A window that dies drops its queued payloads.
  PostMessageWithPayload(w, kWmUser, 0, 0, {"dropped", std::nullopt, {}});
  // Peeking without removal leaves the message queued. Once m is cleared, destroying the window
  // must free the payload.
  ASSERT_TRUE(PeekMessage(&m, w, 0, 0, kPmNoRemove));
  watched = m.payload;
  m = {};
  DestroyWindow(w);
  EXPECT_TRUE(watched.expired());
}

// A loop with no caller to raise to hands the exception on; the dispatch state of an
// outer message survives a nested procedure that raised.
TEST(MessagesTest, DispatchFromLoopHandsExceptionsOnAndRestoresThePayload) {
  Drain();
  const WindowId w = CreateWindow(0, 0, 10, 10);
  std::vector<std::string> seen;
  SetWindowProc(w, MakeWndProc([&](WindowId, uint32_t msg, uint64_t, int64_t) -> int64_t {
                  if (msg == kWmUser + 1) throw std::runtime_error("inner");
                  if (msg != kWmUser) return 0;
                  // Built by hand with no payload, so the nested dispatch replaces the outer
                  // message's payload while it runs.
                  Message inner{w, kWmUser + 1, 0, 0, 0, nullptr};
                  try {
                    // DispatchMessage lets the exception through to its caller, unlike
                    // DispatchFromLoop below.
                    DispatchMessage(inner);
                  } catch (const std::runtime_error& e) {
                    seen.push_back(e.what());
                  }
                  // The outer payload must be current again although the nested call was left by
                  // an exception; otherwise "lost" is recorded.
                  const Payload* payload = CurrentPayload();
                  seen.push_back(payload ? payload->first.value_or("") : "lost");
                  throw std::runtime_error("outer");
                }));
  std::vector<std::string> told;
  SetProcedureExceptionHandler([&](const std::exception& e) { told.push_back(e.what()); });
  ASSERT_TRUE(PostMessageWithPayload(w, kWmUser, 0, 0, {"kept", std::nullopt, {}}));
  Message m;
  ASSERT_TRUE(PeekMessage(&m, w, 0, 0, kPmRemove));
  // The procedure's "outer" exception goes to the installed handler, and the result is 0.
  EXPECT_EQ(DispatchFromLoop(m), 0);
  // The handler refers to the local vector told, so it is removed before the test returns.
  SetProcedureExceptionHandler(nullptr);
  DestroyWindow(w);
  EXPECT_EQ(seen, (std::vector<std::string>{"inner", "kept"}));
  EXPECT_EQ(told, std::vector<std::string>{"outer"});
  EXPECT_EQ(CurrentPayload(), nullptr);
}

}  // namespace
}  // namespace platform::window
