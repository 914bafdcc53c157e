/*
 * The tests drive TrackPopupMenu with a responder in place of the user. Each run shows the same
 * four-item menu, and the responder's answer stands for the click. One test checks which answers
 * count as a choice. The other checks what the owner and the window holding the capture receive.
 * The responder and the message queue are shared by the whole process, so a test removes its
 * responder before it returns.
 */
#include "platform/window/menus.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/window/cursors.h"
#include "platform/window/messages.h"

namespace platform::window {
namespace {

PopupMenu SampleMenu() {
  PopupMenu menu;
  menu.items = {{10, "One", true, false, false},
                {0, "", false, false, true},
                {20, "Two", false, true, false},
                {30, "Three", false, false, false}};
  return menu;
}

void Drain() {
  Message m;
  while (PeekMessage(&m, 0, 0, 0, kPmRemove)) {
    // A peek does not remove WM_PAINT, so without validating here the same paint would come back
    // and the loop would not end.
    if (m.message == kWmPaint) ValidateRect(m.window, nullptr);
  }
}

TEST(MenusTest, OnlyEnabledItemsCanBeChosen) {
  const WindowId owner = CreateWindow(0, 0, 50, 50);
  struct Case {
    const char* name;
    uint32_t answer;
    uint32_t chosen;
  };
  const Case kCases[] = {
      {"enabled", 30, 30}, {"checked", 10, 10}, {"grayed", 20, 0},
      {"separator", 0, 0}, {"unknown", 99, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The lambda holds c by reference, so it is replaced on each pass and removed after the loop.
    SetMenuResponder([&](WindowId, const PopupMenu&, int32_t, int32_t) { return c.answer; });
    EXPECT_EQ(TrackPopupMenu(SampleMenu(), kTpmReturnCmd, 5, 5, owner), c.chosen);
  }
  SetMenuResponder(nullptr);
  // Unanswered, the memory window system chooses nothing.
  EXPECT_EQ(TrackPopupMenu(SampleMenu(), kTpmReturnCmd, 5, 5, owner), 0u);
  DestroyWindow(owner);
}

TEST(MenusTest, ChoicePostedAsCommandAndCaptureCancelled) {
  Drain();
  const WindowId owner = CreateWindow(0, 0, 50, 50);
  const WindowId holder = CreateWindow(0, 0, 50, 50);
  std::vector<uint32_t> holder_messages;
  SetWindowProc(holder, MakeWndProc([&](WindowId w, uint32_t msg, uint64_t wp, int64_t lp) {
                  holder_messages.push_back(msg);
                  return DefWindowProc(w, msg, wp, lp);
                }));
  SetCapture(holder);
  PopupMenu seen;
  int32_t seen_x = 0, seen_y = 0;
  WindowId seen_owner = 0;
  SetMenuResponder([&](WindowId w, const PopupMenu& menu, int32_t x, int32_t y) -> uint32_t {
    seen = menu;
    seen_owner = w;
    seen_x = x;
    seen_y = y;
    return 10;
  });
  // Without kTpmReturnCmd the result only says that something was chosen: the answer is 10, yet 1
  // comes back.
  EXPECT_EQ(TrackPopupMenu(SampleMenu(), kTpmCenterAlign, 7, 9, owner), 1u);
  EXPECT_EQ(GetCapture(), 0u);
  ASSERT_FALSE(holder_messages.empty());
  // Only the first message is pinned down; others may follow it.
  EXPECT_EQ(holder_messages.front(), kWmCancelMode);
  EXPECT_EQ(seen_owner, owner);
  EXPECT_EQ(seen_x, 7);
  EXPECT_EQ(seen_y, 9);
  ASSERT_EQ(seen.items.size(), 4u);
  EXPECT_TRUE(seen.items[0].checked);
  EXPECT_TRUE(seen.items[2].grayed);
  Message m;
  ASSERT_TRUE(PeekMessage(&m, owner, 0, 0, kPmRemove));
  EXPECT_EQ(m.message, kWmCommand);
  EXPECT_EQ(m.wparam, 10u);
  // Nothing chosen: nothing posted.
  SetMenuResponder([](WindowId, const PopupMenu&, int32_t, int32_t) { return 0u; });
  EXPECT_EQ(TrackPopupMenu(SampleMenu(), 0, 7, 9, owner), 0u);
  // False also shows that the command peeked above was really removed.
  EXPECT_FALSE(PeekMessage(&m, owner, 0, 0, kPmRemove));
  SetMenuResponder(nullptr);
  EXPECT_EQ(TrackPopupMenu(SampleMenu(), 0, 7, 9, 0xFFFFFF), 0u);
  DestroyWindow(owner);
  DestroyWindow(holder);
}

}  // namespace
}  // namespace platform::window
