#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/messages.h"

namespace platform::window {
namespace {

// Worker threads post while the GUI thread peeks and dispatches: every post arrives once,
// in order per thread, and posts to a window that dies on the way fail harmlessly.
TEST(MessagesThreadsTest, PostsFromWorkersArriveInOrder) {
  const WindowId w = CreateWindow(0, 0, 1, 1);
  constexpr int kThreads = 4, kPosts = 500;
  std::vector<int> last(kThreads, -1);
  int received = 0;
  SetWindowProc(w, MakeWndProc([&](WindowId, uint32_t msg, uint64_t wp, int64_t lp) -> int64_t {
                  if (msg != kWmUser) return 0;
                  EXPECT_EQ(static_cast<int>(lp), last[wp] + 1);
                  last[wp] = static_cast<int>(lp);
                  ++received;
                  return 0;
                }));
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) PostMessage(w, kWmUser, static_cast<uint64_t>(t), i);
      ++done;
    });
  Message m;
  while (done < kThreads || PeekMessage(&m, w, kWmUser, kWmUser, kPmNoRemove)) {
    if (PeekMessage(&m, w, kWmUser, kWmUser, kPmRemove)) DispatchMessage(m);
  }
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(received, kThreads * kPosts);

  std::thread late([&] {
    for (int i = 0; i < 200; ++i) PostMessage(w, kWmUser + 1, 0, 0);
  });
  DestroyWindow(w);
  late.join();
  EXPECT_FALSE(PeekMessage(&m, w, 0, 0, kPmRemove) && IsWindow(m.window));
  while (PeekMessage(&m, 0, 0, 0, kPmRemove)) {
  }
}

// Texts posted from workers reach the handler intact while the window lives; once it dies,
// posts fail or are dropped with their texts, and nothing is left queued for it.
TEST(MessagesThreadsTest, PayloadPostsToADyingWindow) {
  const WindowId w = CreateWindow(0, 0, 1, 1);
  std::atomic<int> bad{0};
  SetWindowProc(w, MakeWndProc([&](WindowId, uint32_t, uint64_t wp, int64_t) -> int64_t {
                  const Payload* payload = CurrentPayload();
                  if (!payload || payload->first != "text " + std::to_string(wp)) ++bad;
                  return 0;
                }));
  constexpr int kThreads = 3, kPosts = 300;
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < kPosts; ++i) {
        PostMessageWithPayload(w, kWmUser + 2, static_cast<uint64_t>(i), 0,
                               {"text " + std::to_string(i), std::nullopt, {}});
      }
      ++done;
    });
  }
  Message m;
  int dispatched = 0;
  while (dispatched < kPosts) {
    if (PeekMessage(&m, w, kWmUser + 2, kWmUser + 2, kPmRemove)) {
      DispatchMessage(m);
      ++dispatched;
    }
  }
  DestroyWindow(w);
  for (std::thread& t : workers) t.join();
  while (PeekMessage(&m, 0, 0, 0, kPmRemove)) DispatchMessage(m);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_FALSE(PeekMessage(&m, w, 0, 0, kPmNoRemove));
}

// A notification is a call on the window's own thread and a post from any other; one
// posted to a window that dies before it is handled is dropped with the window.
TEST(MessagesThreadsTest, SendNotifyMessageCallsOnItsThreadAndPostsFromOthers) {
  const WindowId w = CreateWindow(0, 0, 1, 1);
  std::vector<int64_t> seen;
  SetWindowProc(w, MakeWndProc([&](WindowId, uint32_t msg, uint64_t, int64_t lp) -> int64_t {
                  if (msg == kWmUser) seen.push_back(lp);
                  return 0;
                }));
  EXPECT_TRUE(IsWindowThread(w));
  EXPECT_TRUE(SendNotifyMessage(w, kWmUser, 0, 1));
  EXPECT_EQ(seen, (std::vector<int64_t>{1}));
  bool posted = false, other_thread = true;
  std::thread worker([&] {
    other_thread = IsWindowThread(w);
    posted = SendNotifyMessage(w, kWmUser, 0, 2);
  });
  worker.join();
  EXPECT_TRUE(posted);
  EXPECT_FALSE(other_thread);
  EXPECT_EQ(seen.size(), 1u);  // not handled before the queue runs
  Message m;
  while (PeekMessage(&m, w, 0, 0, kPmRemove)) DispatchMessage(m);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));

  std::thread late([&] { SendNotifyMessage(w, kWmUser, 0, 3); });
  late.join();
  DestroyWindow(w);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, kPmRemove) && m.window == w);
  EXPECT_FALSE(SendNotifyMessage(w, kWmUser, 0, 4));
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
}

// Threads replacing and reading the process's clipboard see whole contents only: a
// format's bytes or the text from one setting, never a mix.
TEST(MessagesThreadsTest, ClipboardContentsChangeWhole) {
  SetClipboardService(nullptr);
  std::atomic<int> torn{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([t, &torn] {
      for (int i = 0; i < 500; ++i) {
        const uint8_t mark = static_cast<uint8_t>(t * 50 + i % 50);
        if (i % 3 == 0) {
          SetClipboardText(std::string(64, static_cast<char>('a' + t)));
        } else {
          SetClipboardFormats({{kCfBitmap, std::vector<uint8_t>(64, mark)},
                               {kCfJpeg, std::vector<uint8_t>(32, mark)}});
        }
        const std::optional<std::vector<uint8_t>> bmp = GetClipboardFormat(kCfBitmap);
        if (bmp && (bmp->size() != 64 || std::count(bmp->begin(), bmp->end(), (*bmp)[0]) != 64))
          ++torn;
        const std::optional<std::string> text = GetClipboardText();
        if (text && text->size() != 64) ++torn;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(torn.load(), 0);
  SetClipboardService(nullptr);
}

}  // namespace
}  // namespace platform::window
