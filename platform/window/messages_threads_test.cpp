#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace platform::window
