/*
 * Drives a player through its steps by hand and checks what comes out: messages posted to its
 * window, mouse records queued in its engine, registry values and the view state. Reading messages
 * or records also empties their queue, so each check sees only what happened since the last one,
 * and the order of reads within a test matters. The tests cover attaching, mouse input, built-in
 * navigation, requests, loading and capture. The last one builds a small scene and deletes an
 * object while it is pressed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/base/os_platform.h"
#include "platform/settings/registry.h"
#include "platform/window/cursors.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "player/behaviour/event.h"
#include "player/behaviour/posted_event.h"
#include "player/engine/content_root.h"
#include "player/engine/render_view.h"
#include "player/format/data_feed.h"
#include "player/host/browser_proxy.h"
#include "player/host/error_dialog.h"
#include "player/host/frame_timer.h"
#include "player/host/java_viewer.h"
#include "player/host/settings.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/scene/projection.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_nodes.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

namespace pw = platform::window;
namespace ps = platform::settings;

// A copy of one window message that keeps the payload's texts after the message itself is gone.
// Members left out of a braced list take their defaults, so a case can give just the message and
// wparam.
struct Post {
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  std::string first = {};
  std::string second = {};
};

// A player on a memory window, its settings in a registry of its own, its engine thread
// not started: the tests run its steps by hand.
class ViewerTest : public testing::Test {
 protected:
  ViewerTest() {
    render_system_.Init();
    // The test's registry is in place before the player is made, so settings are read from and
    // written to it and not the user's own.
    previous_ = ps::SetRegistry(&registry_);
    window_ = pw::CreateWindow(100, 50, 160, 120);
    viewer_ = std::make_unique<CJavaViewer>(&timer_, &hooks_);
  }
  ~ViewerTest() override {
    // The player goes first, while its window, the registry and the render system still exist; the
    // rest is then undone in reverse order.
    viewer_.reset();
    pw::DestroyWindow(window_);
    ps::SetRegistry(previous_);
    render_system_.Shutdown();
  }

  // Every message posted to the window so far, in order.
  std::vector<Post> Posts() {
    std::vector<Post> posts;
    pw::Message m;
    // The final 1 takes each message off the queue, which is what ends the loop. Tests also call
    // this just to discard earlier messages.
    while (pw::PeekMessage(&m, window_, 0, 0, 1)) {
      Post p{m.message, m.wparam, m.lparam, "", ""};
      if (m.payload && m.payload->first) p.first = *m.payload->first;
      if (m.payload && m.payload->second) p.second = *m.payload->second;
      posts.push_back(p);
    }
    return posts;
  }
  std::vector<uint32_t> Numbers() {
    std::vector<uint32_t> numbers;
    for (const Post& p : Posts()) numbers.push_back(p.message);
    return numbers;
  }
  // The mouse records queued in the engine: (code, buttons) pairs.
  std::vector<std::pair<int, int>> MouseRecords() {
    std::vector<std::pair<int, int>> out;
    CEventQueue& queue = viewer_->GetEngine()->GetIncomingQueue();
    // Popping passes ownership to r, so each record is freed after its turn and the queue is left
    // empty.
    while (std::unique_ptr<CPostedEvent> r = queue.Pop())
      out.push_back({r->GetCode(), r->GetButtons()});
    return out;
  }
  std::string Text(std::string_view key, std::string_view name) {
    ps::RegistryValue value;
    // A missing value gets a text of its own, so that it cannot be mistaken for a stored empty
    // string.
    if (registry_.GetValue(ps::Root::kCurrentUser, key, name, &value) != ps::kErrorSuccess)
      return "<missing>";
    std::string text(value.data.begin(), value.data.end());
    // Stored text can carry its terminating zero, so everything from the first zero on is cut.
    return text.substr(0, text.find('\0'));
  }

  CRenderSystemWin render_system_{platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime()};
  ps::MemoryRegistry registry_;
  ps::Registry* previous_ = nullptr;
  CFrameTimer timer_{CFrameTimer::Source::kManual};
  CWindowHookRegistry hooks_;
  pw::WindowId window_ = 0;
  std::unique_ptr<CJavaViewer> viewer_;
};

TEST_F(ViewerTest, AttachChoosesTheRenderModeFromTheSettings) {
  struct Case {
    const char* name;
    uint32_t force_soft;
    bool disable_hardware;
    uint32_t modes;
  };
  // Either the control or the user can rule out hardware, and either one alone brings the modes
  // from 7 down to 1.
  const Case kCases[] = {
      {"hardware allowed", 0, false, 7},
      {"hardware disabled by the control", 0, true, 1},
      {"software forced by the user", 1, false, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The registry is shared by the cases, so each one writes the setting, also when it is 0,
    // before its own player attaches.
    WriteSetting(kSettingForceSoft, c.force_soft);
    CJavaViewer viewer(&timer_, &hooks_);
    viewer.AttachWindow(window_, c.disable_hardware, true);
    ASSERT_NE(viewer.GetView(), nullptr);
    ASSERT_NE(viewer.GetView()->GetRenderer(), nullptr);
    EXPECT_EQ(viewer.GetView()->GetRenderer()->GetModeFlags(), c.modes);
    EXPECT_FALSE(viewer.GetEngine()->IsFixedRate());
  }
}

TEST_F(ViewerTest, AttachMirrorsTheViewingConfigurationUnlessFrozen) {
  viewer_->AttachWindow(window_, false, true);
  CEngine* engine = viewer_->GetEngine();
  // Unfrozen: the engine's values are written, the eye height from the monitor's bottom.
  EXPECT_EQ(Text(kViewingConfigurationKey, "monitor width"), "0.4");
  EXPECT_EQ(Text(kViewingConfigurationKey, "user vertical offset from monitor bottom"), "0.28");
  EXPECT_EQ(Text(kNavigationKey, "invert mouselook"), "0");
  // The width of 0.4 is divided by 1024 pixels, the horizontal resolution this expectation
  // assumes.
  EXPECT_FLOAT_EQ(engine->GetMonitorPixelWidth(), 0.4f / 1024.0f);

  CJavaViewer frozen(&timer_, &hooks_);
  // These values are written before the second player attaches, because the attach reads them.
  // With the freeze set they flow from the registry to the engine, the reverse of the case above.
  registry_.SetDword(ps::Root::kCurrentUser, kViewingConfigurationKey, kFreezeConfiguration, 1);
  registry_.SetString(ps::Root::kCurrentUser, kViewingConfigurationKey, "monitor height", "0.5");
  registry_.SetString(ps::Root::kCurrentUser, kViewingConfigurationKey,
                      "user vertical offset from monitor bottom", "0.35");
  registry_.SetString(ps::Root::kCurrentUser, kNavigationKey, "invert mouselook", "1");
  frozen.AttachWindow(window_, false, true);
  CVector3 eye;
  frozen.GetEngine()->GetUserEyePosition(&eye);
  EXPECT_FLOAT_EQ(frozen.GetEngine()->GetMonitorHeight(), 0.5f);
  // The eye height is relative to the middle of the monitor: 0.35 above the bottom less half of
  // the height 0.5 leaves 0.1.
  EXPECT_FLOAT_EQ(eye.y, 0.1f);
  EXPECT_EQ(frozen.GetEngine()->GetMouseLookSign(), -1.0f);

  // A second attach to the same window only applies the size again.
  CRenderView* view = viewer_->GetView();
  // Both flags differ from the first attach, yet the view object remains and the rate is still not
  // fixed.
  viewer_->AttachWindow(window_, true, false);
  EXPECT_EQ(viewer_->GetView(), view);
  EXPECT_FALSE(engine->IsFixedRate());
}

TEST_F(ViewerTest, MouseButtonsPostOnlyWhatChanged) {
  viewer_->AttachWindow(window_, false, true);
  viewer_->OnMouseDown(10, 10, kButtonLeft, 0);
  EXPECT_EQ(viewer_->GetButtons(), kButtonLeft);
  // This read also empties the queue, so the next check counts only the second press.
  EXPECT_EQ(MouseRecords().size(), 1u);
  // Left already held: nothing new.
  viewer_->OnMouseDown(11, 10, kButtonLeft, 0);
  EXPECT_TRUE(MouseRecords().empty());
  // Left and middle: one press, for the middle button.
  viewer_->OnMouseDown(12, 10, kButtonLeft | kButtonMiddle, 0);
  const auto downs = MouseRecords();
  ASSERT_EQ(downs.size(), 1u);
  // The engine got one new record, but the player's mask has to hold both buttons for the release
  // below to report two.
  EXPECT_EQ(viewer_->GetButtons(), kButtonLeft | kButtonMiddle);
  // Everything let go: left first, then middle.
  viewer_->OnMouseUp(12, 10, 0);
  const auto ups = MouseRecords();
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(viewer_->GetButtons(), 0);
  // An up that keeps every held button does nothing.
  viewer_->OnMouseUp(12, 10, 0);
  EXPECT_TRUE(MouseRecords().empty());
  // Moves leave their raw position in the engine for the script side.
  viewer_->OnMouseMove(33, 44, 0, 0);
  EXPECT_EQ(viewer_->GetEngine()->GetLastMouseX(), 33);
  EXPECT_EQ(viewer_->GetEngine()->GetLastMouseY(), 44);
}

TEST_F(ViewerTest, BuiltInNavigationDrags) {
  viewer_->AttachWindow(window_, false, true);
  viewer_->StartBuiltInNavigation();
  CViewState& state = viewer_->GetViewState();
  // Comparing addresses shows that the engine draws from the player's own record, so the drags
  // below need no copying.
  EXPECT_EQ(viewer_->GetEngine()->GetExamineRecord(), &state);

  // One pixel to the left with the left button turns about -y.
  viewer_->OnMouseMove(10, 10, 0, 0);
  // The move before, without a button, only set the starting point. This one gives dx = 10 - 9 = 1
  // and dy = 0.
  viewer_->OnMouseMove(9, 10, kButtonLeft, 0);
  EXPECT_NEAR(state.axis.x, 0.0f, 1e-6f);
  EXPECT_NEAR(state.axis.y, -1.0f, 1e-6f);
  // 1048577 is 1024 x 1024 + 1, so the angle is that of one pixel against 1024, about 0.00098, and
  // four times that is about 0.0039.
  EXPECT_FLOAT_EQ(state.spin_speed, 4.0f * std::asin(1.0f / std::sqrt(1048577.0f)));

  // The right button turns nothing.
  state.spin_speed = 0.0f;
  viewer_->OnMouseMove(30, 40, kButtonRight, 0);
  EXPECT_EQ(state.spin_speed, 0.0f);

  // Shift zooms; the zoom distance stops at 0.01.
  viewer_->OnMouseDown(30, 40, kButtonLeft, 4);
  EXPECT_EQ(viewer_->GetCurrentNavigation(), kNavigateZoom);
  // The mouse goes up 2000 pixels, so dy is +2000, which is far enough to run into the lower
  // limit.
  viewer_->OnMouseMove(30, 40 - 2000, kButtonLeft, 4);
  EXPECT_FLOAT_EQ(state.zoom, 0.01f);
  viewer_->OnMouseUp(30, 40, 0);
  // The release brings back the fallback kind, which StartBuiltInNavigation set to turning.
  EXPECT_EQ(viewer_->GetCurrentNavigation(), kNavigateRotateXY);

  // The spin advances by the elapsed tenths of milliseconds times the speed.
  state.spin_speed = 0.5f;
  // The angle accumulates, so it starts at 0 here to make the expected 1.7 x 0.5 = 0.85 exact.
  state.pending_angle = 0.0f;
  viewer_->AdvanceSpin(1.7f);
  EXPECT_FLOAT_EQ(state.pending_angle, 0.85f);

  const std::vector<uint32_t> numbers = Numbers();
  ASSERT_FALSE(numbers.empty());
  // Only the first message is pinned down, so others may follow it without failing the test.
  EXPECT_EQ(numbers.front(), kMsgBuiltInNavigation);
}

TEST_F(ViewerTest, ALinkInNavigationOpensOnAClick) {
  viewer_->AttachWindow(window_, false, true);
  viewer_->StartBuiltInNavigation();
  viewer_->GetViewState().SetString(kViewLinkUrl, "http://example.invalid/");
  // Discards what the attach and the start posted, so that exactly one message is left for the
  // click.
  Posts();
  viewer_->OnMouseDown(5, 5, kButtonLeft, 0);
  const std::vector<Post> posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].message, kMsgShowDocument);
  EXPECT_EQ(posts[0].first, "http://example.invalid/");
  // No link target was set, so the player falls back to the page's own frame.
  EXPECT_EQ(posts[0].second, "_self");
}

TEST_F(ViewerTest, ZoomAndResetWorkFromTheViewState) {
  viewer_->AttachWindow(window_, false, true);
  const CViewState& state = viewer_->GetViewState();
  // Without a reference distance the zoom matrix stays as it is.
  viewer_->ApplyZoomLocked();
  EXPECT_EQ(*state.scale.ElementAt(0, 0), 1.0f);
  // Both values are needed: 3 / 2 gives the factor of 1.5 expected below.
  const float reference = 2.0f, zoom = 3.0f;
  ASSERT_TRUE(viewer_->WriteViewState(kViewReferenceZoom, 4, &reference));
  ASSERT_TRUE(viewer_->WriteViewState(kViewZoomDistance, 4, &zoom));
  viewer_->ApplyZoomLocked();
  const float extent = viewer_->GetView()->GetProjection()->GetHorizontalExtent();
  // Looking at row 1, column 1 here, after row 0, column 0 above, also shows that the scale is not
  // limited to x.
  EXPECT_FLOAT_EQ(*state.scale.ElementAt(1, 1), extent * 1.5f);

  // The axis has length 5, so the reset must shorten it to (0, 0.6, 0.8).
  const float axis[3] = {0.0f, 3.0f, 4.0f}, speed = 0.25f, start_zoom = 2.0f;
  ASSERT_TRUE(viewer_->WriteViewState(kViewStartAxis, 12, axis));
  ASSERT_TRUE(viewer_->WriteViewState(kViewStartSpeed, 4, &speed));
  ASSERT_TRUE(viewer_->WriteViewState(kViewStartZoom, 4, &start_zoom));
  const float pan = 5.0f;
  // Byte 12 is the x offset of the pan; a value of 5 there proves that the reset clears it.
  ASSERT_TRUE(viewer_->WriteViewState(kViewPan + 12, 4, &pan));
  viewer_->ResetViewLocked();
  EXPECT_FLOAT_EQ(state.axis.y, 0.6f);
  EXPECT_FLOAT_EQ(state.axis.z, 0.8f);
  EXPECT_EQ(state.spin_speed, 0.25f);
  // The reset view uses three quarters of the start zoom: 2 x 0.75.
  EXPECT_EQ(state.zoom, 1.5f);
  EXPECT_EQ(*state.centring.ElementAt(0, 3), 0.0f);
  // Eight bytes from byte 60 would run past the 64-byte matrix, so the player refuses them as the
  // view state does.
  EXPECT_FALSE(viewer_->WriteViewState(kViewPan + 60, 8, &pan));
}

TEST_F(ViewerTest, RequestsRunInTheirOrder) {
  viewer_->AttachWindow(window_, false, true);
  // Load finished before the start: the notice waits for the start.
  viewer_->OnLoadComplete();
  // Turned off first, so that finding it on afterwards can only come from the request just carried
  // out.
  viewer_->SetTimeEnabled(false);
  EXPECT_TRUE(viewer_->ViewerDispatchAction());
  EXPECT_TRUE(viewer_->IsTimeEnabled());
  viewer_->OnSceneReset();
  // The second step carries out the start and the third releases the held notice, which is why the
  // scene message precedes the load message.
  EXPECT_TRUE(viewer_->ViewerDispatchAction());
  EXPECT_TRUE(viewer_->IsRunning());
  EXPECT_TRUE(viewer_->ViewerDispatchAction());
  EXPECT_EQ(Numbers(), (std::vector<uint32_t>{kMsgSceneLoaded, kMsgLoadFinished}));
  // A start while textures changed asks for a reload instead.
  viewer_->GetEngine()->SetTexturesChanged(true);
  viewer_->PostRequest(kRequestStart);
  EXPECT_TRUE(viewer_->ViewerDispatchAction());
  // The queue was emptied by the check above, so this also shows that no second scene-loaded
  // message was posted.
  EXPECT_EQ(Numbers(), (std::vector<uint32_t>{kMsgReload}));
  // Quit stays.
  viewer_->PostRequest(kRequestQuit);
  EXPECT_FALSE(viewer_->ViewerDispatchAction());
  // Nothing was posted in between: taking the quit request does not use it up, so a loop that asks
  // again is still told to end.
  EXPECT_FALSE(viewer_->ViewerDispatchAction());
  EXPECT_FALSE(viewer_->IsRunning());
}

// Only an object that loaded is announced as loaded; one that did not ends its load as
// aborted, with the player kept to show why.
TEST_F(ViewerTest, AFailedLoadIsAnnouncedAsAborted) {
  // Builds the shortest file for each case: four letters, four version digits and, when asked for,
  // twelve more bytes. That makes 20 bytes with the key header and 8 without.
  const auto file = [](const char* version, bool key_header) {
    std::string bytes = std::string("KVXF") + version;
    if (key_header) bytes.append(12, '\0');  // no total length: the data's end is the file's
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Post> posts;  // message and wParam
  };
  const Case kCases[] = {
      {"loaded", file("0951", true), {{kMsgSceneLoaded, 0}, {kMsgLoadFinished, 0}}},
      {"newer minor version", file("0960", true), {{kMsgSceneLoaded, 0}, {kMsgLoadFinished, 0}}},
      {"empty", "", {{kMsgLoadAborted, kLoadAbortedPlayerStays}}},
      {"no key header", file("0951", false), {{kMsgLoadAborted, kLoadAbortedPlayerStays}}},
      {"newer major version", file("1000", true), {{kMsgLoadAborted, kLoadAbortedPlayerStays}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The old player is deleted before the next is made; assigning the new one directly would have
    // both alive for a moment.
    viewer_.reset();
    viewer_ = std::make_unique<CJavaViewer>(&timer_, &hooks_);
    viewer_->AttachWindow(window_, false, true);
    // Removes the messages of the attach, since the comparison below is for the full list.
    Posts();
    CDataFeed feed;
    feed.Append(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    // The end is marked before the file is opened, so the empty and the 8-byte case are read as
    // complete but too short.
    feed.SetEndOfData();
    viewer_->GetEngine()->GetContentRoot()->OpenObjectFile(&feed, kVersion0951, kMagicKvxf);
    viewer_->OnLoadComplete();
    viewer_->OnSceneReset();
    // The load's notice waits for the start: three steps take both.
    for (int step = 0; step < 3; ++step) viewer_->ViewerDispatchAction();
    // Only the message and wparam are compared, as the cases fill in nothing else.
    std::vector<std::pair<uint32_t, uint64_t>> posts;
    for (const Post& p : Posts()) posts.push_back({p.message, p.wparam});
    std::vector<std::pair<uint32_t, uint64_t>> expected;
    for (const Post& p : c.posts) expected.push_back({p.message, p.wparam});
    EXPECT_EQ(posts, expected);
  }
}

TEST_F(ViewerTest, CaptureAnchorsTheCursorAndPostsBothEnds) {
  viewer_->AttachWindow(window_, false, true);
  // The window was made at (100, 50), so this screen position is (30, 20) inside it, the values
  // expected in the first message.
  pw::SetCursorPos(130, 70);
  EXPECT_TRUE(viewer_->BeginMouseCapture());
  // Beginning again succeeds but posts nothing, which the total of three messages below confirms.
  EXPECT_TRUE(viewer_->BeginMouseCapture());
  EXPECT_EQ(pw::GetCapture(), window_);
  // The position is relative to the window: (40, 30) lies (10, 10) from the anchor at (30, 20).
  viewer_->OnMouseMove(40, 30, 0, 0);
  pw::Point at;
  pw::GetCursorPos(&at);
  // The move put the cursor back on its anchor, in screen coordinates, so the next one is again
  // measured from there.
  EXPECT_EQ(at, (pw::Point{130, 70}));
  viewer_->EndMouseCapture();
  EXPECT_EQ(pw::GetCapture(), 0u);
  const std::vector<Post> posts = Posts();
  // The window system's own notice of the lost capture comes between the player's two.
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].message, kMsgCaptureBegins);
  EXPECT_EQ(posts[0].wparam, 30u);
  EXPECT_EQ(posts[0].lparam, 20);
  EXPECT_EQ(posts[1].message, pw::kWmCaptureChanged);
  EXPECT_EQ(posts[2].message, kMsgCaptureEnds);
  // The move under the capture went to the engine as an offset from the anchor.
  bool offset_seen = false;
  CEventQueue& queue = viewer_->GetEngine()->GetIncomingQueue();
  // Other records may be queued too, so one with the offset (10, 10) is enough.
  while (std::unique_ptr<CPostedEvent> r = queue.Pop())
    offset_seen |= r->GetX() == 10 && r->GetY() == 10;
  EXPECT_TRUE(offset_seen);
}

TEST_F(ViewerTest, PostsToADeadWindowFail) {
  viewer_->AttachWindow(window_, false, true);
  EXPECT_TRUE(viewer_->PostHostMessage(kMsgLoadFinished, 0, 0));
  // The window goes while the player is still attached; from then on a post has to report failure
  // through its result.
  pw::DestroyWindow(window_);
  EXPECT_FALSE(viewer_->PostHostMessage(kMsgLoadFinished, 0, 0));
  EXPECT_FALSE(viewer_->PostHostMessageWithText(kMsgStatusText, 0, "lost"));
  // A player that was never attached has no window to post to and must fail in the same way.
  CJavaViewer unbound(&timer_, &hooks_);
  EXPECT_FALSE(unbound.PostHostMessage(kMsgLoadFinished, 0, 0));
  // Gives the fixture a live window again, because its destructor destroys whatever window_ names.
  window_ = pw::CreateWindow(0, 0, 10, 10);
}

TEST_F(ViewerTest, ARefusedStreamReportsItsLoadError) {
  struct Case {
    const char* name;
    const char* header;
    int choice;
    int32_t status;
  };
  const Case kCases[] = {
      {"wrong magic", "KVXZ0951", 0, -14},
      {"newer major, stopped", "KVXF1000", kStringStopLoading, -13},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Answers the dialog with the option whose string matches the case, or with the preselected
    // one when none matches.
    SetErrorDialogResponder([&](const ErrorDialogModel& model) {
      for (const auto& o : model.options)
        if (o.string_id == c.choice) return o.control;
      return model.checked_control;
    });
    CJavaViewer viewer(&timer_, &hooks_);
    viewer.AttachWindow(window_, false, true);
    ASSERT_TRUE(viewer.CreateLoader(false));
    // The call that brings the refused header still succeeds; the refusal shows in the result of
    // the next one.
    EXPECT_TRUE(viewer.AppendObjectData(c.header, 8));
    EXPECT_FALSE(viewer.AppendObjectData("more", 4));
    viewer.AbortObjectData();
    EXPECT_EQ(viewer.GetLoadResult(), c.status);
    viewer.DeleteLoader();
    // The same status after the loader is deleted shows that the player keeps the outcome itself.
    EXPECT_EQ(viewer.GetLoadResult(), c.status);
    // The responder refers to this round's case, so it is removed before the round ends.
    SetErrorDialogResponder(nullptr);
  }
}

// The viewer's object under a press goes with the object: a world unloaded after the press
// takes it along, and neither script nor the cursor feedback reads it again.
class HeldObjectsTest : public ViewerTest {};

TEST_F(HeldObjectsTest, TheViewersPressedObjectReadsNullOnceItIsDeleted) {
  tools::RegisterScenePackStatements();
  // A cube M filling the middle of the view of the camera Cam.
  const char* description = R"(version "0951"
object HEAD { head 24 36 1 1 "t" "Plenar" "t.kvx" nostr 951 0 nostr }
object AHEA method 1 {
  chunk AHSB { i32 951 14; matrix 1 0 0 0   0 1 0 0   0 0 1 9   0 0 0 1 }
  end
}
object "MAT " { }
object MATN parent 3 { material "red" { diffuse 0.8 1 0 0 } }
object "OBJ " { str "scene" }
object NODE parent 5 { node "root" }
object MMES parent 6 { meshnode "M" 10 at 0 0 0 {
    vertex -1 -1 -1   1 -1 -1   -1 1 -1   1 1 -1
    vertex -1 -1 1    1 -1 1    -1 1 1    1 1 1
    polygon 0 6 7 5 4; polygon 0 3 2 0 1; polygon 0 2 6 4 0
    polygon 0 7 3 1 5; polygon 0 2 3 7 6; polygon 0 4 5 1 0
} }
object CMRA parent 6 { cameranode "Cam" 14 at 0 0 9 }
)";
  std::vector<uint8_t> file;
  tools::PackError error;
  ASSERT_TRUE(tools::PackObjectFile(description, &file, &error)) << error.message;
  viewer_->AttachWindow(window_, false, true);
  CViewerEngine* engine = viewer_->GetEngine();
  // The load is bracketed by BeginLoad and EndLoad, and the scene goes into the content root the
  // engine already has.
  engine->BeginLoad(0);
  tools::LoadObjectFile(*engine->GetContentRoot(), file, 64);
  engine->EndLoad(true);
  engine->SetInteractive(true);
  // The start also turns hover feedback on; without it ViewerRenderFrame would skip the pick that
  // this test wants to reach at the end.
  viewer_->PostRequest(kRequestStart);
  EXPECT_TRUE(viewer_->ViewerDispatchAction());
  // The view needs its size and one update before the press, so that picking has a current scene
  // and camera to work with.
  engine->ResizeView(viewer_->GetView(), 160, 120, true);
  EngineUpdate(engine, true, true, true);
  auto* cube = dynamic_cast<CMeshObject*>(engine->GetRootNode()->FindByName("M"));
  ASSERT_NE(cube, nullptr);
  CEvent* click = engine->AddEvent(kEventLeftClickOnObject);
  click->AddObjectName("M");
  // A mesh counts as clickable only with an active click event, and only a clickable object is
  // remembered by a press.
  click->SetActive(true);

  // (80, 60) is the middle of the 160 x 120 view, where the cube is.
  viewer_->OnMouseDown(80, 60, kButtonLeft, 0);
  ASSERT_EQ(viewer_->GetMouseOverObject(), cube);

  // As a world's unload deletes its objects.
  engine->BeginLeavingGroup({cube});
  // The node is fetched first because the cube is about to let go of it. It leaves the engine's
  // list and the cube before it is deleted, so neither is left pointing at it.
  CNode* node = cube->GetNode();
  engine->RemoveMeshNodes({node});
  cube->AttachNode(nullptr);
  node->Detach();
  delete node;
  cube->Disconnect();
  delete cube;
  engine->EndLeavingGroup();

  // Nobody told the player of the deletion; the handle it holds turns null by itself.
  EXPECT_EQ(viewer_->GetMouseOverObject(), nullptr);
  // The move sets the flag that makes the render step compare the pressed object again, and the
  // release then clears it. All three steps have to work with the object gone.
  viewer_->OnMouseMove(81, 60, kButtonLeft, 0);
  viewer_->ViewerRenderFrame();
  viewer_->OnMouseUp(81, 60, 0);
}

}  // namespace
}  // namespace plenar
