#include "platform/window/backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/cursors.h"
#include "platform/window/dialogs.h"
#include "platform/window/input.h"
#include "platform/window/messages.h"

namespace platform::window {
namespace {

// Without a chosen backend the layer is its memory tables: shown windows are records.
TEST(MemoryBackendTest, ShownWindowsAreRecords) {
  ASSERT_TRUE(SelectBackend(Backend::kMemory));
  EXPECT_EQ(CurrentBackend(), Backend::kMemory);
  const WindowId top = CreateTopLevelWindow(100, 50, 40, 30, "top");
  ASSERT_NE(top, 0u);
  const WindowId child = CreateChildWindow(top, 5, 6, 10, 10);
  ASSERT_NE(child, 0u);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(ClientToScreen(child, &x, &y));
  EXPECT_EQ(x, 105);
  EXPECT_EQ(y, 56);
  const WindowId plug = CreateEmbeddedWindow(0x2a00007, 8, 8);
  EXPECT_EQ(GetNativeParent(plug), 0x2a00007u);
  EXPECT_EQ(GetNativeParent(top), 0u);
  EXPECT_TRUE(IsPresented(top));
  EXPECT_EQ(ReadBackWindow(top), GetPicture(top));
  EXPECT_FALSE(PumpEvents(false));
  EXPECT_FALSE(IsWindowTopmost(top));
  EXPECT_TRUE(SetWindowTopmost(top, true));
  EXPECT_TRUE(IsWindowTopmost(top));
  EXPECT_FALSE(IsWindowTopmost(child));

  DestroyWindow(top);
  EXPECT_FALSE(IsWindowTopmost(top));
  EXPECT_FALSE(SetWindowTopmost(top, true));
  EXPECT_EQ(CreateChildWindow(top, 0, 0, 1, 1), 0u);  // dead parent
  EXPECT_EQ(CreateEmbeddedWindow(0, 1, 1), 0u);
  EXPECT_EQ(CreateTopLevelWindow(0, 0, -1, 1, nullptr), 0u);
  EXPECT_EQ(GetNativeParent(plug + 1000), 0u);
  EXPECT_FALSE(IsPresented(top));
  DestroyWindow(child);
  DestroyWindow(plug);
}

// The backend's loop sleeps until the first timer is due.
TEST(MemoryBackendTest, NextTimerDelay) {
  EXPECT_EQ(NextTimerDelay(), -1);
  const WindowId w = CreateWindow(0, 0, 1, 1);
  SetTimer(w, 1, 500);
  SetTimer(w, 2, 40);
  const int32_t delay = NextTimerDelay();
  EXPECT_GT(delay, 0);
  EXPECT_LE(delay, 40);
  KillTimer(w, 2);
  EXPECT_GT(NextTimerDelay(), 40);
  DestroyWindow(w);  // takes its timers along
  EXPECT_EQ(NextTimerDelay(), -1);
}

// The backend's loop takes window messages in the queue's order in one step, and stops
// at a thread message, which stays for the application.
TEST(MemoryBackendTest, PeekWindowMessageStopsAtThreadMessages) {
  const WindowId w = CreateWindow(0, 0, 4, 4);
  PostMessage(w, kWmUser, 1, 0);
  PostQuitMessage(5);
  PostMessage(w, kWmUser, 2, 0);
  Message m;
  ASSERT_TRUE(PeekWindowMessage(&m, kPmRemove));
  EXPECT_EQ(m.wparam, 1u);
  EXPECT_FALSE(PeekWindowMessage(&m, kPmRemove));
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, kPmRemove));
  EXPECT_EQ(m.message, kWmQuit);
  ASSERT_TRUE(PeekWindowMessage(&m, kPmNoRemove));
  ASSERT_TRUE(PeekWindowMessage(&m, kPmRemove));
  EXPECT_EQ(m.wparam, 2u);
  InvalidateRect(w, nullptr, false);
  ASSERT_TRUE(PeekWindowMessage(&m, kPmRemove));
  EXPECT_EQ(m.message, kWmPaint);  // painting validates: it stays until then
  ValidateRect(w, nullptr);
  EXPECT_FALSE(PeekWindowMessage(&m, kPmRemove));
  DestroyWindow(w);
}

// Without a window system that shows dialogs, a dialog ends unattended: its first push
// button, the radios as they were; a responder answers in the user's place.
TEST(DialogsTest, UnattendedAndScriptedAnswers) {
  DialogTemplate dialog;
  dialog.caption = "Korvx";
  dialog.controls = {{DialogControl::Kind::kStatic, 246, "message", false},
                     {DialogControl::Kind::kRadio, 239, "first", false},
                     {DialogControl::Kind::kRadio, 240, "second", true},
                     {DialogControl::Kind::kReadOnlyEdit, 244, "details", false},
                     {DialogControl::Kind::kButton, 245, "Continue", false},
                     {DialogControl::Kind::kButton, 2, "Cancel", false}};
  DialogResult result = RunModalDialog(0, dialog);
  EXPECT_EQ(result.button, 245);
  EXPECT_EQ(result.checked, (std::vector<int>{240}));

  // The capture's holder is told to cancel what it was doing and loses the capture.
  const WindowId holder = CreateWindow(0, 0, 8, 8);
  int cancels = 0;
  SetWindowProc(holder, MakeWndProc([&](WindowId, uint32_t message, uint64_t, int64_t) {
                  cancels += message == kWmCancelMode;
                  return int64_t{0};
                }));
  SetCapture(holder);
  RunModalDialog(holder, dialog);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(GetCapture(), 0u);
  DestroyWindow(holder);

  std::string seen;
  DialogResponder previous = SetDialogResponder([&](const DialogTemplate& d) {
    seen = d.caption;
    return DialogResult{2, {239}};
  });
  result = RunModalDialog(0, dialog);
  EXPECT_EQ(seen, "Korvx");
  EXPECT_EQ(result.button, 2);
  EXPECT_EQ(result.checked, (std::vector<int>{239}));
  SetDialogResponder(previous);
}

// Check boxes and edits end unattended as they began; a group box is no answer of its own.
TEST(DialogsTest, CheckBoxesAndEditsKeepTheirFirstStatesUnattended) {
  DialogTemplate dialog;
  dialog.controls = {{DialogControl::Kind::kGroupBox, -1, "Settings", false},
                     {DialogControl::Kind::kCheckBox, 219, "first", true},
                     {DialogControl::Kind::kCheckBox, 218, "second", false},
                     {DialogControl::Kind::kEdit, 205, "start.kvx", false},
                     {DialogControl::Kind::kRadio, 211, "radio", true},
                     {DialogControl::Kind::kButton, 1, "OK", false}};
  const DialogResult result = RunModalDialog(0, dialog);
  EXPECT_EQ(result.button, 1);
  EXPECT_EQ(result.checked, (std::vector<int>{219, 211}));
  EXPECT_TRUE(result.IsChecked(219));
  EXPECT_FALSE(result.IsChecked(218));
  EXPECT_EQ(result.Text(205), "start.kvx");
  EXPECT_EQ(result.Text(206, "none"), "none");
}

// Unattended, an open-file dialog is cancelled; a responder answers it with the owner known.
TEST(DialogsTest, OpenFileDialogsAreAnsweredByTheResponder) {
  OpenFileRequest request{"Select Korvex Object", "Korvex Object File", "*.kvx", "a.kvx"};
  EXPECT_FALSE(RunOpenFileDialog(0, request).has_value());
  OpenFileRequest seen;
  WindowId owner = 0;
  FileResponder previous = SetFileResponder([&](const OpenFileRequest& r) {
    seen = r;
    owner = DialogOwner();
    return std::optional<std::string>("/tmp/b.kvx");
  });
  EXPECT_EQ(RunOpenFileDialog(7, request), std::optional<std::string>("/tmp/b.kvx"));
  EXPECT_EQ(seen.title, "Select Korvex Object");
  EXPECT_EQ(seen.filter_pattern, "*.kvx");
  EXPECT_EQ(seen.initial, "a.kvx");
  EXPECT_EQ(owner, 7u);
  EXPECT_EQ(DialogOwner(), 0u);
  SetFileResponder(previous);
}

// The focus moves with WM_KILLFOCUS to the window losing it, then WM_SETFOCUS, each
// naming the other; a dead window neither takes nor keeps it.
TEST(MemoryBackendTest, FocusMovesWithItsMessages) {
  const WindowId a = CreateWindow(0, 0, 8, 8), b = CreateWindow(0, 0, 8, 8);
  std::vector<std::string> log;
  for (WindowId w : {a, b}) {
    SetWindowProc(w, MakeWndProc([&log, a](WindowId self, uint32_t message, uint64_t wparam,
                                           int64_t) -> int64_t {
      const std::string who = self == a ? "a" : "b";
      if (message == kWmSetFocus) log.push_back(who + " set " + std::to_string(wparam));
      if (message == kWmKillFocus) log.push_back(who + " kill " + std::to_string(wparam));
      return 0;
    }));
  }
  SetFocus(0);
  EXPECT_EQ(SetFocus(a), 0u);
  EXPECT_EQ(SetFocus(a), a);  // no change, no messages
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(GetFocus(), b);
  EXPECT_EQ(log, (std::vector<std::string>{"a set 0", "a kill " + std::to_string(b),
                                            "b set " + std::to_string(a)}));
  EXPECT_EQ(SetFocus(0xFFFFFF), 0u);
  EXPECT_EQ(GetFocus(), b);
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), 0u);
  DestroyWindow(a);
}

}  // namespace
}  // namespace platform::window
