/*
 * Plays the part of an embedding host: it takes the function table from GetVirtualParentTable,
 * creates an offscreen parent and checks what the host sees while windows, dialogs and menus run
 * inside it. The fixture gives each of its tests a fresh 100 x 60 parent. Tests put windows into
 * that parent, act through the table, and then read composed pixels, a message log or values that
 * a handler stored in a local Host. Handlers belong to the table, not to a parent, so they must be
 * taken out before their contexts die. Input and posts wait in queues until the GLib context or
 * dispatch() runs.
 */
#include "platform/window/virtual_parent.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/backend.h"
#include "platform/window/dialogs.h"
#include "platform/window/input.h"
#include "platform/window/menus.h"
#include "platform/window/messages.h"

namespace platform::window {
namespace {

// One message as a window procedure received it. For mouse messages lparam packs the client point,
// y in the high 16 bits and x in the low ones.
struct Seen {
  WindowId window;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
};

// Records what reaches a window's procedure.
void Record(WindowId window, std::vector<Seen>* log) {
  // The lambda keeps the pointer, not a copy, so the caller's vector fills while messages are
  // being delivered.
  SetWindowProc(window, MakeWndProc([log](WindowId w, uint32_t msg, uint64_t wp, int64_t lp) {
                  // Cursor and paint messages are left out because they would shift the indices
                  // that tests check. They still go on to DefWindowProc like the rest.
                  if (msg != kWmSetCursor && msg != kWmPaint) log->push_back({w, msg, wp, lp});
                  return DefWindowProc(w, msg, wp, lp);
                }));
}

// Runs the thread's default GLib context until nothing is ready.
void RunPending() {
  // A null context means the default one, and FALSE means do not block. The call returns true
  // while it dispatches something, so the loop ends at the first idle pass.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class VirtualParentTest : public testing::Test {
 protected:
  void SetUp() override {
    table_ = GetVirtualParentTable(KVX_VIRTUAL_PARENT_VERSION);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests use table_ and parent_
    // without checking them again.
    ASSERT_NE(table_, nullptr);
    parent_ = table_->create(100, 60);
    ASSERT_NE(parent_, 0u);
  }
  void TearDown() override {
    // These setters take no parent id, so a handler left in place would outlive the parent and
    // reach the next test with a context that was a local of this one.
    table_->set_file_handler(nullptr, nullptr);
    table_->set_dialog_handler(nullptr, nullptr);
    table_->set_menu_handler(nullptr, nullptr);
    // Zero means that the test has already destroyed the parent itself.
    if (parent_) table_->destroy(parent_);
    // Runs what is still pending in the default context, so that it does not spill into the next
    // test.
    RunPending();
  }
  const KvxVirtualParent* table_ = nullptr;
  uint64_t parent_ = 0;
};

TEST_F(VirtualParentTest, TableVersionKindsAndSizes) {
  // A version one higher than the header's yields no table at all, rather than the nearest one.
  EXPECT_EQ(GetVirtualParentTable(KVX_VIRTUAL_PARENT_VERSION + 1), nullptr);
  EXPECT_EQ(table_->version, KVX_VIRTUAL_PARENT_VERSION);
  EXPECT_EQ(table_->size, sizeof(KvxVirtualParent));
  struct Case {
    const char* name;
    uint64_t parent;
    ParentKind kind;
  };
  // The kind follows from the number alone for 0 and for an X11 id, but an id in the virtual range
  // must also belong to a live parent: parent_ + 1000 counts as no parent.
  const Case kCases[] = {
      {"none", 0, ParentKind::kNone},
      {"x11 id", 0x3a00007, ParentKind::kSocket},
      {"virtual", parent_, ParentKind::kVirtual},
      {"unknown virtual", parent_ + 1000, ParentKind::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NativeParentKind(c.parent), c.kind);
  }
  // Creation reports failure as id 0, here for a zero side and for a side of 16385.
  EXPECT_EQ(table_->create(0, 10), 0u);
  EXPECT_EQ(table_->create(10, 16385), 0u);
  EXPECT_EQ(CreateWindowInParent(0, 0, 0, 10, 10), 0u);
  EXPECT_EQ(CreateWindowInParent(parent_ + 1000, 0, 0, 10, 10), 0u);
  int32_t w = 0, h = 0;
  ASSERT_EQ(table_->resize(parent_, 120, 30), 1);
  ASSERT_EQ(table_->get_size(parent_, &w, &h), 1);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 30);
  // The other table calls report failure as 0: here a negative side, then an id that is no parent.
  EXPECT_EQ(table_->resize(parent_, -1, 30), 0);
  EXPECT_EQ(table_->get_size(parent_ + 1000, &w, &h), 0);
}

TEST_F(VirtualParentTest, PixelsComposeWindowsInsideTheirRegions) {
  const WindowId below = CreateWindowInParent(parent_, 0, 0, 100, 60);
  // Created later, so it is stacked above the first window. At y = -5 its top five rows fall
  // outside the parent.
  const WindowId above = CreateWindowInParent(parent_, 10, -5, 40, 40);
  ASSERT_NE(below, 0u);
  ASSERT_NE(above, 0u);
  ASSERT_TRUE(FillClosedLook(below, Rect{0, 0, 100, 60}));
  // The window above shows only its region's rectangle; it starts above the parent.
  const std::vector<uint32_t> red(40 * 40, 0xFF0000);
  const DcHandle dc = GetDC(above);
  // The negative height makes the bitmap top-down, so red[0] is the top left pixel.
  BitmapHeader header{40, -40, 32};
  SetDIBitsToDevice(dc, 0, 0, 40, 40, 0, 0, 0, 40, red.data(), header);
  ReleaseDC(above, dc);
  // In client coordinates. With the window at (10, -5) this leaves parent columns 10 to 29 and
  // rows -5 to 24, of which rows 0 to 24 can be seen.
  const Rect region{0, 0, 20, 30};
  SetWindowRgn(above, &region, true);
  std::vector<uint32_t> pixels(100 * 60);
  // The capacity counts pixels, not bytes. One short of 100 * 60 is refused as a whole instead of
  // being filled in part.
  ASSERT_EQ(table_->read_pixels(parent_, pixels.data(), pixels.size() - 1), 0);
  ASSERT_EQ(table_->read_pixels(parent_, pixels.data(), pixels.size()), 1);
  struct Case {
    int32_t x, y;
    uint32_t colour;
  };
  // Outside the red part the lower window shows its closed look, black where x - y is a multiple
  // of 8. (30, 24) gives 6 and is white, (9, 1) gives 8 and is black, (51, 2) gives 49 and is
  // white, (50, 2) gives 48 and is black.
  const Case kCases[] = {
      {10, 0, 0xFF0000},  {29, 24, 0xFF0000}, {30, 24, 0xFFFFFF},  // region's right edge
      {10, 25, 0xFFFFFF}, {0, 0, 0x000000},   {9, 1, 0x000000},    // below the region
      {51, 2, 0xFFFFFF},  {50, 2, 0x000000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(pixels[static_cast<size_t>(c.y) * 100 + c.x], c.colour);
  }
  // Where the windows lie, their black pixels included: here everywhere.
  std::vector<uint32_t> area(100 * 60);
  ASSERT_EQ(table_->read_coverage(parent_, area.data(), area.size() - 1), 0);
  ASSERT_EQ(table_->read_coverage(parent_, area.data(), area.size()), 1);
  // Coverage is all ones for a covered pixel and 0 for a bare one, whatever its colour. The lower
  // window spans the whole parent, so all 6000 words are set although its diagonals are black.
  EXPECT_EQ(std::count(area.begin(), area.end(), 0xFFFFFFFFu), 100 * 60);
  // Moved and hidden, it no longer covers what it covered.
  ASSERT_TRUE(PlaceInParent(above, 60, 0, 40, 40));
  ASSERT_EQ(table_->read_pixels(parent_, pixels.data(), pixels.size()), 1);
  EXPECT_EQ(pixels[10], 0xFFFFFFu);
  EXPECT_EQ(pixels[60], 0xFF0000u);
  ShowWindow(above, false);
  ASSERT_EQ(table_->read_pixels(parent_, pixels.data(), pixels.size()), 1);
  // Column 61 was red a moment ago. It is off the diagonals (61 = 7 * 8 + 5), so white proves that
  // the lower window shows through.
  EXPECT_EQ(pixels[61], 0xFFFFFFu);
  ShowWindow(below, false);
  ASSERT_EQ(table_->read_coverage(parent_, area.data(), area.size()), 1);
  EXPECT_EQ(std::count(area.begin(), area.end(), 0u), 100 * 60);
  // The parent takes its windows with it.
  ASSERT_EQ(table_->destroy(parent_), 1);
  // Keeps TearDown from destroying the parent a second time.
  parent_ = 0;
  EXPECT_FALSE(IsWindow(below));
  EXPECT_FALSE(IsWindow(above));
}

TEST_F(VirtualParentTest, InputReachesTheWindowUnderThePointThroughTheMainContext) {
  std::vector<Seen> log;
  const WindowId left = CreateWindowInParent(parent_, 0, 0, 50, 60);
  const WindowId right = CreateWindowInParent(parent_, 50, 0, 50, 60);
  Record(left, &log);
  Record(right, &log);
  // The region also limits the mouse. The right window starts at column 50, so it takes points in
  // columns 50 to 79, and x = 85 hits neither window.
  const Rect region{0, 0, 30, 60};  // the right window's last 20 columns are not its
  SetWindowRgn(right, &region, false);
  EXPECT_EQ(table_->mouse_move(parent_, 60, 7), 1);
  EXPECT_EQ(table_->mouse_move(parent_, 85, 7), 0);  // nothing there
  EXPECT_EQ(table_->mouse_button(parent_, 1, 1, 10, 20), 1);
  EXPECT_EQ(table_->mouse_button(parent_, 4, 1, 10, 20), 0);
  // Keys go to the focused window, not to the one under the mouse, so the key below must reach the
  // right window although the button went down over the left one.
  SetFocus(right);
  // Drops whatever the steps so far, such as the focus change, may have recorded, so that the log
  // starts empty for the queued input.
  log.clear();
  EXPECT_EQ(table_->key(parent_, 'A', 1), 1);
  EXPECT_EQ(table_->key(parent_, 0, 1), 0);
  EXPECT_TRUE(log.empty()) << "input is queued, not sent";
  RunPending();
  // A lower bound, since further messages may follow the three that are checked. Their order is
  // the order in which the host sent the input.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].window, right);
  EXPECT_EQ(log[0].message, kWmMouseMove);
  // The point arrives in client coordinates: 60 - 50 = 10 across and 7 down.
  EXPECT_EQ(log[0].lparam, (7 << 16) | 10);
  EXPECT_EQ(log[1].window, left);
  EXPECT_EQ(log[1].message, kWmLButtonDown);
  EXPECT_EQ(log[1].lparam, (20 << 16) | 10);
  EXPECT_EQ(log[2].window, right);
  EXPECT_EQ(log[2].message, kWmKeyDown);
  EXPECT_EQ(log[2].wparam, uint64_t{'A'});
  // Releases the key and the button pressed above, so that neither is left held down.
  table_->key(parent_, 'A', 0);
  table_->mouse_button(parent_, 1, 0, 10, 20);
  RunPending();
}

// A handler sets check boxes, radios and edits in order; ids the dialog lacks, or of
// another kind, are refused, as is every call outside a handler.
TEST_F(VirtualParentTest, HandlersSetCheckBoxesEditsAndFiles) {
  // The size must reach past the set_file_handler member, which is how a host can tell that a
  // table has it.
  ASSERT_GE(table_->size, offsetof(KvxVirtualParent, set_file_handler) + sizeof(void*));
  // Collects what the handlers see. file_parent starts at 1 so that the 0 expected later can only
  // have been written by the handler.
  struct Host {
    const KvxVirtualParent* table;
    std::vector<int32_t> refused{};
    uint64_t file_parent = 1;
    std::string filter{};
  } host{table_};
  table_->set_dialog_handler(
      [](void* context, uint64_t, const KvxDialog*, KvxDialogAnswer* answer) {
        auto* h = static_cast<Host*>(context);
        // 219 is cleared, 249 and radio 12 are set. 1 is a button and 77 is not in the dialog, so
        // both are refused.
        const std::pair<int32_t, int32_t> checks[] = {{219, 0}, {249, 1}, {12, 1}, {1, 1}, {77, 1}};
        for (const auto& [id, on] : checks) {
          if (!h->table->set_dialog_check(id, on)) h->refused.push_back(id);
        }
        if (!h->table->set_dialog_text(205, "x.kvx")) h->refused.push_back(205);
        // 219 is a check box and takes no text. The refusal is stored as -219 to tell it from a
        // refused check.
        if (!h->table->set_dialog_text(219, "no")) h->refused.push_back(-219);
        answer->button = 1;
      },
      &host);
  DialogTemplate dialog;
  dialog.controls = {{DialogControl::Kind::kCheckBox, 219, "a", true},
                     {DialogControl::Kind::kCheckBox, 249, "b", false},
                     {DialogControl::Kind::kRadio, 11, "c", true},
                     {DialogControl::Kind::kRadio, 12, "d", false},
                     {DialogControl::Kind::kEdit, 205, "start", false},
                     {DialogControl::Kind::kButton, 1, "OK", false}};
  const DialogResult result = RunModalDialog(0, dialog);
  EXPECT_EQ(result.button, 1);
  // Radio 11 started on but is missing here: setting radio 12 cleared it. Check box 249 and radio
  // 12 come in the order of the controls.
  EXPECT_EQ(result.checked, (std::vector<int>{249, 12}));
  EXPECT_EQ(result.Text(205), "x.kvx");
  EXPECT_EQ(host.refused, (std::vector<int32_t>{1, 77, -219}));
  EXPECT_EQ(table_->set_dialog_check(249, 1), 0) << "outside a handler";

  table_->set_file_handler(
      [](void* context, uint64_t parent, const char*, const char* filter, const char* initial,
         char* path, size_t capacity) -> int32_t {
        auto* h = static_cast<Host*>(context);
        h->file_parent = parent;
        h->filter = filter;
        // Returning 0 cancels. Returning 1 accepts the path written into the buffer, which must
        // fit in capacity.
        if (std::string(initial) == "cancel") return 0;
        std::snprintf(path, capacity, "/objects/%s", initial);
        return 1;
      },
      &host);
  OpenFileRequest request{"Select Korvex Object", "Korvex Object File", "*.kvx", "a.kvx"};
  EXPECT_EQ(RunOpenFileDialog(0, request), std::optional<std::string>("/objects/a.kvx"));
  EXPECT_EQ(host.file_parent, 0u);
  // The handler gets the description and the pattern joined by a bar.
  EXPECT_EQ(host.filter, "Korvex Object File|*.kvx");
  request.initial = "cancel";
  EXPECT_FALSE(RunOpenFileDialog(0, request).has_value());
  table_->set_file_handler(nullptr, nullptr);
  request.initial = "a.kvx";
  EXPECT_FALSE(RunOpenFileDialog(0, request).has_value()) << "the default cancels";
}

TEST_F(VirtualParentTest, DialogsAndMenusGoToTheHostsHandlers) {
  const WindowId window = CreateWindowInParent(parent_, 5, 6, 50, 50);
  struct Host {
    uint64_t parent = 0;
    int32_t template_id = 0;
    std::string message;
    std::vector<int32_t> radios;
    KvxDialogAnswer unattended{};
    std::vector<std::string> items;
    int32_t x = 0, y = 0;
  } host;
  table_->set_dialog_handler(
      [](void* context, uint64_t parent, const KvxDialog* dialog, KvxDialogAnswer* answer) {
        auto* h = static_cast<Host*>(context);
        h->parent = parent;
        h->template_id = dialog->template_id;
        // The answer arrives already filled with what the dialog would give unattended: button 2,
        // its sole button, and radio 11, which starts on.
        h->unattended = *answer;
        for (uint32_t i = 0; i < dialog->control_count; ++i) {
          const KvxDialogControl& c = dialog->controls[i];
          if (c.kind == KVX_DIALOG_STATIC) h->message = c.text;
          if (c.kind == KVX_DIALOG_RADIO) h->radios.push_back(c.id);
        }
        // Changes the radio alone. The button keeps its filled-in value, which is why
        // result.button is 2 below.
        answer->checked = h->radios.back();
      },
      &host);
  DialogTemplate dialog;
  dialog.template_id = 223;
  dialog.controls = {{DialogControl::Kind::kStatic, 1, "Trouble", false},
                     {DialogControl::Kind::kRadio, 11, "Retry", true},
                     {DialogControl::Kind::kRadio, 12, "Ignore", false},
                     {DialogControl::Kind::kButton, 2, "Continue", false}};
  DialogResult result = RunModalDialog(window, dialog);
  // The dialog's owner is the window, yet the handler is told the parent that contains it.
  EXPECT_EQ(host.parent, parent_);
  EXPECT_EQ(host.template_id, 223);
  EXPECT_EQ(host.message, "Trouble");
  EXPECT_EQ(host.unattended.button, 2);
  EXPECT_EQ(host.unattended.checked, 11);
  EXPECT_EQ(result.button, 2);
  EXPECT_EQ(result.checked, std::vector<int>{12});
  // A dialog without an owner in a parent still reaches the handler.
  RunModalDialog(0, dialog);
  EXPECT_EQ(host.parent, 0u);

  table_->set_menu_handler(
      [](void* context, uint64_t parent, const KvxMenuItem* items, uint32_t count, int32_t x,
         int32_t y) -> uint32_t {
        auto* h = static_cast<Host*>(context);
        h->parent = parent;
        h->x = x;
        h->y = y;
        for (uint32_t i = 0; i < count; ++i) {
          std::string item = std::to_string(items[i].id);
          // A suffix records the state, so "40014+" is a checked item and "40020-" a grayed one.
          // The separator has id 0 and shows up as plain "0".
          if (items[i].flags & KVX_MENU_CHECKED) item += "+";
          if (items[i].flags & KVX_MENU_GRAYED) item += "-";
          h->items.push_back(item);
        }
        return 40005;
      },
      &host);
  PopupMenu menu;
  menu.items = {{40014, "Rotate XY", true, false, false},
                {0, "", false, false, true},
                {40005, "Rotate Z", false, false, false},
                {40020, "View Object", false, true, false}};
  // A client point turned into a screen point, as menus expect. The handler gets it relative to
  // the parent: 3 + 5 = 8 and 4 + 6 = 10, the window being at (5, 6).
  int32_t sx = 3, sy = 4;
  ClientToScreen(window, &sx, &sy);
  // With kTpmReturnCmd the id the handler chose comes back as the return value.
  EXPECT_EQ(TrackPopupMenu(menu, kTpmReturnCmd, sx, sy, window), 40005u);
  EXPECT_EQ(host.parent, parent_);
  EXPECT_EQ(host.x, 8);  // the point in the parent
  EXPECT_EQ(host.y, 10);
  EXPECT_EQ(host.items, (std::vector<std::string>{"40014+", "0", "40005", "40020-"}));
  // Without handlers: the unattended answers.
  table_->set_dialog_handler(nullptr, nullptr);
  table_->set_menu_handler(nullptr, nullptr);
  result = RunModalDialog(window, dialog);
  EXPECT_EQ(result.checked, std::vector<int>{11});
  EXPECT_EQ(TrackPopupMenu(menu, kTpmReturnCmd, sx, sy, window), 0u);
}

TEST_F(VirtualParentTest, QueuedStepsPlayDialogsAndReportTheirEnds) {
  const WindowId window = CreateWindowInParent(parent_, 0, 0, 50, 50);
  struct Host {
    std::vector<std::string> reports;
  } host;
  // Called at the end of each dialog. The result means something only when answered is nonzero,
  // and a parent of 0 marks a dialog without one.
  table_->set_dialog_report_handler(
      [](void* context, uint64_t parent, const char* caption, int32_t result, int32_t answered) {
        static_cast<Host*>(context)->reports.push_back(
            std::string(caption) + (parent ? " in parent" : "") + " -> " +
            (answered ? std::to_string(result) : "unanswered"));
      },
      &host);
  DialogTemplate entry;
  entry.caption = "Add Entry";
  entry.width = 280;
  entry.height = 41;
  entry.controls.resize(3);
  entry.controls[0] = {DialogControl::Kind::kEdit, 1013, "New Entry", false, {3, 5, 215, 12}};
  entry.controls[1] = {
      DialogControl::Kind::kButton, kIdOk, "OK", false, {225, 4, 50, 14}, kDialogDefault};
  entry.controls[2] = {DialogControl::Kind::kButton, kIdCancel, "Cancel", false, {225, 21, 50, 14}};
  std::string text;
  // The edit is read when OK is pressed, whose id is the low 16 bits of wparam. Returning true for
  // kWmClose claims the message, which keeps the dialog from closing on it.
  const auto proc = [&](Dialog& d, uint32_t message, uint64_t wparam, int64_t) {
    if (message == kWmCommand && (wparam & 0xFFFF) == kIdOk) text = *d.ItemText(1013);
    return message == kWmClose && text == "stubborn";
  };
  // Drawing goes to the picture handler, which the host has not given: the play stops there.
  const char* first[] = {"text:1013=ads", "key:RETURN", "png:entry.png"};
  // Here the png step comes first and stops the play, so "ok" is never pressed.
  const char* second[] = {"text:1013=stubborn", "png:entry.png", "ok"};
  const char* bad[] = {"ok", nullptr};
  // Each queued array serves one dialog, in the order queued. An array with a null step is refused
  // whole, so it leaves nothing for the third dialog.
  ASSERT_EQ(table_->queue_dialog_steps(first, 3), 1);
  ASSERT_EQ(table_->queue_dialog_steps(second, 3), 1);
  EXPECT_EQ(table_->queue_dialog_steps(bad, 2), 0);
  EXPECT_EQ(DialogBox(window, entry, proc), kIdOk);
  EXPECT_EQ(text, "ads");
  // The second refuses WM_CLOSE once its steps ran out; the third finds the queue empty.
  text = "stubborn";
  EXPECT_EQ(DialogBox(window, entry, proc), kIdCancel);
  text.clear();
  // With nothing queued the dialog answers itself with its default button, and the edit keeps its
  // initial text.
  EXPECT_EQ(DialogBox(0, entry, proc), kIdOk);
  EXPECT_EQ(text, "New Entry");
  EXPECT_EQ(host.reports,
            (std::vector<std::string>{"Add Entry in parent -> 1",
                                      "Add Entry in parent -> unanswered", "Add Entry -> 1"}));
  // TearDown does not clear this handler, and its context is a local of this test.
  table_->set_dialog_report_handler(nullptr, nullptr);
}

TEST_F(VirtualParentTest, AWaitStepFiresEveryTimerTickOnTheWay) {
  DialogTemplate t;
  t.caption = "Held";
  t.owner_drawn = true;
  t.width = 20;
  t.height = 10;
  int ticks = 0;
  const auto proc = [&](Dialog& d, uint32_t message, uint64_t, int64_t) {
    // The timer starts with the dialog, before the first step plays, so the waits are counted
    // against it from the beginning.
    if (message == kWmInitDialog) SetTimer(d.Window(), 1, 200);
    if (message == kWmTimer) ++ticks;
    // Once the steps run out the dialog is sent kWmClose, and the tick count becomes its result.
    if (message == kWmClose) d.End(ticks);
    return message == kWmInitDialog || message == kWmTimer || message == kWmClose;
  };
  // A 200 ms timer fires at 200, 400, 600, 800 and 1000 ms. The second wait ends at 1100 ms,
  // before the tick due at 1200, so the count stays at 5.
  const char* steps[] = {"wait:1000", "wait:100"};
  ASSERT_EQ(table_->queue_dialog_steps(steps, 2), 1);
  // Five ticks in the second, none in the next 100 ms.
  EXPECT_EQ(DialogBox(0, t, proc), 5);
}

TEST_F(VirtualParentTest, QueuedFileAnswersServeSaveAndOpenDialogsInTurn) {
  SaveFileRequest request;
  request.title = "Save";
  // Save and open dialogs draw on the same queue, one answer each. A null entry is an answer too:
  // it cancels the dialog that takes it.
  ASSERT_EQ(table_->queue_file_answer("/tmp/page.mht"), 1);
  ASSERT_EQ(table_->queue_file_answer(nullptr), 1);
  ASSERT_EQ(table_->queue_file_answer("/tmp/open.kvx"), 1);
  EXPECT_EQ(RunSaveFileDialog(0, request), "/tmp/page.mht");
  EXPECT_EQ(RunSaveFileDialog(0, request), std::nullopt);
  EXPECT_EQ(RunOpenFileDialog(0, request), "/tmp/open.kvx");
  // Drained: the open dialog's handler answers again, save dialogs are cancelled.
  table_->set_file_handler(
      [](void*, uint64_t, const char*, const char*, const char*, char* path, size_t capacity) {
        std::snprintf(path, capacity, "/handler");
        return int32_t{1};
      },
      nullptr);
  EXPECT_EQ(RunOpenFileDialog(0, request), "/handler");
  EXPECT_EQ(RunSaveFileDialog(0, request), std::nullopt);
}

TEST_F(VirtualParentTest, PostsAndFocusAddressedToTheParentReachTheHost) {
  const WindowId a = CreateWindowInParent(parent_, 0, 0, 20, 20);
  const WindowId b = CreateWindowInParent(parent_, 20, 0, 20, 20);
  struct Host {
    std::vector<std::string> seen;
  } host;
  table_->set_parent_message_handler(
      [](void* context, uint64_t, uint32_t message, uint64_t wparam, int64_t lparam) {
        static_cast<Host*>(context)->seen.push_back(
            std::to_string(message) + "," + std::to_string(wparam) + "," + std::to_string(lparam));
      },
      &host);
  table_->set_parent_focus_handler(
      [](void* context, uint64_t) { static_cast<Host*>(context)->seen.push_back("focus"); }, &host);
  // The post waits until the host calls dispatch(), which returns the number of messages it
  // delivered: 1, then 0.
  EXPECT_TRUE(PostToNativeParent(parent_, kWmUser + 1, 2, -3));
  EXPECT_FALSE(PostToNativeParent(0x3a00007, kWmUser, 0, 0));  // an X11 window
  EXPECT_FALSE(PostToNativeParent(0, kWmUser, 0, 0));
  EXPECT_TRUE(host.seen.empty());  // not before the host dispatches
  EXPECT_EQ(table_->dispatch(), 1u);
  EXPECT_EQ(table_->dispatch(), 0u);

  // No window of the parent has had the focus yet, so it goes to the first one, a.
  ASSERT_EQ(table_->focus(parent_, 1), 1);
  EXPECT_EQ(GetFocus(), a);
  SetFocus(b);
  // The opposite direction: a window hands the focus to the host. The focus handler runs within
  // this call, as no dispatch() follows.
  EXPECT_TRUE(FocusNativeParent(parent_));
  EXPECT_EQ(GetFocus(), 0u);
  ASSERT_EQ(table_->focus(parent_, 1), 1);
  EXPECT_EQ(GetFocus(), b);  // the window that gave the focus away gets it back
  ASSERT_EQ(table_->focus(parent_, 0), 1);
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(table_->focus(parent_ + 1000, 1), 0);
  // One "focus" in all: the host's own focus() calls are not reported back to it.
  EXPECT_EQ(host.seen, (std::vector<std::string>{std::to_string(kWmUser + 1) + ",2,-3", "focus"}));
  // TearDown leaves these two handlers alone, so they are removed here while host is still alive.
  table_->set_parent_message_handler(nullptr, nullptr);
  table_->set_parent_focus_handler(nullptr, nullptr);
}

TEST_F(VirtualParentTest, PixelsIncludeChildWindowsClippedToTheirParents) {
  const WindowId window = CreateWindowInParent(parent_, 10, 10, 30, 30);
  // In the parent the child starts at (10 + 20, 10 + 5) = (30, 15) and would reach column 49, but
  // its window ends at column 39.
  const WindowId child = CreateChildWindow(window, 20, 5, 20, 10);  // past the right edge
  ASSERT_NE(child, 0u);
  EXPECT_EQ(ChildWindows(window), std::vector<WindowId>{child});
  ASSERT_TRUE(FillClosedLook(window, Rect{0, 0, 30, 30}));
  const std::vector<uint32_t> red(20 * 10, 0xFF0000);
  const DcHandle dc = GetDC(child);
  SetDIBitsToDevice(dc, 0, 0, 20, 10, 0, 0, 0, 10, red.data(), BitmapHeader{20, -10, 32});
  ReleaseDC(child, dc);
  std::vector<uint32_t> pixels(100 * 60);
  ASSERT_EQ(table_->read_pixels(parent_, pixels.data(), pixels.size()), 1);
  // Rows are 100 pixels wide, so a point lies at y * 100 + x.
  const auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * 100 + x]; };
  EXPECT_EQ(at(30, 15), 0xFF0000u);  // the child's first pixel
  EXPECT_EQ(at(39, 24), 0xFF0000u);
  EXPECT_EQ(at(40, 15), 0x000000u);  // beyond its parent: cut off
  // In the window's own coordinates this is (19, 5). The difference 14 is no multiple of 8, so the
  // closed look is white there.
  EXPECT_EQ(at(29, 15), 0xFFFFFFu);  // its parent's own
}

// Last in this binary: the table's clock stands in for the real one from now on.
TEST_F(VirtualParentTest, AdvancedTimeRunsTimersAtDispatch) {
  const WindowId window = CreateWindowInParent(parent_, 0, 0, 10, 10);
  std::vector<Seen> log;
  Record(window, &log);
  // Advancing by 0 switches to the table's clock without moving it. It comes before SetTimer so
  // that the 50 ms count from that clock.
  ASSERT_EQ(table_->advance_time(0), 1);
  ASSERT_EQ(SetTimer(window, 7, 50), 7u);
  // At 49 ms the timer is not yet due. The next millisecond makes it due, and the dispatch() after
  // it delivers a single kWmTimer.
  ASSERT_EQ(table_->advance_time(49), 1);
  table_->dispatch();
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(table_->advance_time(1), 1);
  table_->dispatch();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].message, kWmTimer);
  EXPECT_EQ(log[0].wparam, 7u);
  KillTimer(window, 7);
}

TEST(MainContextTest, PostsFromAnotherThreadWakeTheLoop) {
  ASSERT_TRUE(AttachMainContext());
  // Attaching again must succeed too, so callers need not know whether it has been done.
  ASSERT_TRUE(AttachMainContext());
  const WindowId window = CreateWindow(0, 0, 10, 10);
  std::vector<Seen> log;
  Record(window, &log);
  // The message is posted on the other thread but recorded on this one, inside the loop's
  // iteration, so the log needs no lock.
  std::thread poster([window] { PostMessage(window, kWmUser + 5, 42, 0); });
  // Blocks until the post arrives: the source is woken from the posting thread.
  while (log.empty()) g_main_context_iteration(nullptr, TRUE);
  poster.join();
  EXPECT_EQ(log[0].message, kWmUser + 5);
  EXPECT_EQ(log[0].wparam, 42u);
  // Thread messages stay for the application's own loop.
  PostMessage(0, kWmUser + 6, 0, 0);
  RunPending();
  Message m;
  EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, kPmRemove));
  EXPECT_EQ(m.message, kWmUser + 6);
  DestroyWindow(window);
}


// The host runs a property page of the library over the control's window; without a
// runner, or for a parent that is not one, the member answers -1.
TEST_F(VirtualParentTest, PropertyFramesRunOverTheControlsWindow) {
  int object = 0, page = 0;
  EXPECT_EQ(table_->run_property_frame(parent_, &object, &page), -1);
  const WindowId control = CreateWindowInParent(parent_, 0, 0, 40, 30);
  ASSERT_NE(control, 0u);
  std::vector<WindowId> owners;
  // The runner holds references to locals of this test, so it is removed before they go out of
  // scope.
  SetPropertyFrameRunner([&](WindowId owner, void* o, void* p) {
    owners.push_back(owner);
    // Returns 1 only if both pointers come through unchanged, and run_property_frame passes that
    // result on.
    return o == &object && p == &page ? 1 : 0;
  });
  EXPECT_EQ(table_->run_property_frame(parent_, &object, &page), 1);
  EXPECT_EQ(table_->run_property_frame(parent_ + 1000, &object, &page), -1);
  EXPECT_EQ(table_->run_property_frame(parent_, nullptr, &page), -1);
  SetPropertyFrameRunner(nullptr);
  // One entry: the calls answered with -1 never reached the runner. The owner is the window inside
  // the parent, not the parent's id.
  EXPECT_EQ(owners, std::vector<WindowId>{control});
  DestroyWindow(control);
}

}  // namespace
}  // namespace platform::window
