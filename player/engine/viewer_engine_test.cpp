/*
 * Tests the viewer-bound engine against a viewer that writes down its calls, and the stereo
 * glasses against a fake driver library that keeps a log. The engine tests compare the recorded
 * calls in order and check the view rectangle, also while another thread moves the window. The
 * glasses tests read the driver's log after each switch to see which entries ran. Glasses state,
 * driver name and platform probe are process-wide, so the fixture sets up the first two before
 * each test and cleans up all three afterwards.
 */
#include "player/engine/viewer_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/library.h"
#include "platform/base/os_platform.h"
#include "platform/base/temp_file.h"
#include "platform/window/window_system.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"

namespace plenar {
namespace {

// Turns each call into one line of text, so that a test can compare both the order and the
// arguments with a plain list.
class RecordingViewer : public CEngineViewer {
 public:
  void ReportJavaEvent(const char* a, const char* b, const char* c) override {
    calls.push_back(std::string("event ") + a + " " + b + " " + c);
  }
  void ReportJavaEventRecord(const char* a, const char* b, CEvent* record) override {
    calls.push_back(std::string("record ") + a + " " + b + (record ? " set" : " null"));
  }
  void OnLoadComplete() override { calls.push_back("load complete"); }
  void OnImageSet(CImageSet*) override { calls.push_back("image set"); }
  void OnSceneReset() override { calls.push_back("scene reset"); }
  void SetMousePointer(CImageSet* set) override {
    calls.push_back(set ? "pointer set" : "pointer none");
  }
  void SendMessageToHost(const char* text) override { calls.push_back(std::string("send ") + text); }
  void LockPlayer() override { calls.push_back("lock"); }
  void UnlockPlayer() override { calls.push_back("unlock"); }
  void DownloadUrl(const char* url) override { calls.push_back(std::string("download ") + url); }
  bool BeginMouseCapture() override {
    // Recorded before answering, so a refused capture leaves an entry too.
    calls.push_back("capture");
    return capture_ok;
  }
  void EndMouseCapture() override { calls.push_back("release"); }
  void RegisterEmbeddedClasses(CEngine*) override { calls.push_back("register"); }

  std::vector<std::string> calls;
  bool capture_ok = true;
};

TEST(ViewerEngineTest, CallbacksReachTheViewer) {
  RecordingViewer viewer;
  CViewerEngine engine(&viewer);
  // The viewer is called from within the engine's constructor, so the entry is there before the
  // test does anything.
  EXPECT_EQ(viewer.calls, std::vector<std::string>{"register"});
  EXPECT_EQ(std::string(engine.GetTempPath()), platform::base::TempDirectory());
  viewer.calls.clear();

  // The third text alone decides the route: with "c" the event record is left out, and with null
  // the record is passed on, here as a null event.
  engine.ReportScriptEvent(nullptr, &engine, "a", "b", "c");
  engine.ReportScriptEvent(nullptr, &engine, "a", "b", nullptr);
  engine.OnLoadComplete();
  // This engine has no image sets, so the reset is expected to leave "scene reset" with no "image
  // set" before it.
  engine.OnSceneReset();
  engine.SetMousePointer(nullptr);
  engine.SendMessageToHost("hi");
  engine.LockViewer();
  engine.UnlockViewer();
  // A null URL still gives true but must not reach the viewer, so the expected list holds one
  // download only.
  EXPECT_TRUE(engine.RequestDownload(nullptr, "t"));
  EXPECT_TRUE(engine.RequestDownload("w.kvx", nullptr));
  EXPECT_TRUE(engine.BeginMouseCapture());
  viewer.capture_ok = false;
  EXPECT_FALSE(engine.BeginMouseCapture());
  EXPECT_TRUE(engine.EndMouseCapture());
  const std::vector<std::string> expected = {
      "event a b c", "record a b null", "load complete", "scene reset", "pointer none",
      "send hi",     "lock",            "unlock",        "download w.kvx", "capture",
      "capture",     "release"};
  EXPECT_EQ(viewer.calls, expected);
}

TEST(ViewerEngineTest, ViewRectIsTheClientAreaOnScreen) {
  RecordingViewer viewer;
  CViewerEngine engine(&viewer);
  const platform::window::WindowId window = platform::window::CreateWindow(10, 20, 30, 40);
  CRenderView with_window(&engine, window, false, nullptr);
  CRenderView without_window(&engine, 0, false, nullptr);
  CViewRect rect;
  ASSERT_TRUE(engine.GetViewRect(&with_window, &rect));
  // The window is made from a place and a size, the rectangle holds corners: 10 + 30 = 40 and 20 +
  // 40 = 60.
  EXPECT_EQ(rect, (CViewRect{10, 20, 40, 60}));
  EXPECT_FALSE(engine.GetViewRect(&without_window, &rect));
  EXPECT_FALSE(engine.GetViewRect(nullptr, &rect));
  platform::window::DestroyWindow(window);
  // The view object outlives its window here, and asking for its rectangle must fail rather than
  // return the old one.
  EXPECT_FALSE(engine.GetViewRect(&with_window, &rect));
}

// The page moves the control's window on its own thread while the engine thread reads the
// view's rectangle: each read is the window's size at one of its places, never corners
// taken at two places (a size the window never had). For either engine a host may use.
TEST(ViewerEngineTest, ViewRectIsReadWholeWhileTheWindowMoves) {
  namespace win = platform::window;
  RecordingViewer viewer;
  CViewerEngine viewer_engine(&viewer);
  CHeadlessEngine headless;
  for (CEngine* engine : std::vector<CEngine*>{&viewer_engine, &headless}) {
    const win::WindowId window = win::CreateWindow(0, 0, 30, 40);
    CRenderView view(engine, window, false, nullptr);
    std::atomic<bool> done{false};
    std::thread page([&] {
      // Steps through four places: (0, 0), (1000, 0), (0, 1000) and (1000, 1000). A left edge read
      // at 0 with a right edge read at 1030 would give a width of 1030 instead of 30, which the
      // loop below counts as torn.
      for (int32_t i = 0; !done.load(); ++i) win::MoveWindow(window, (i & 1) * 1000, (i & 2) * 500);
    });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
      CViewRect rect;
      ASSERT_TRUE(engine->GetViewRect(&view, &rect));
      if (rect.right - rect.left != 30 || rect.bottom - rect.top != 40) ++torn;
    }
    done = true;
    // The mover must have ended before the window it uses is destroyed.
    page.join();
    EXPECT_EQ(torn, 0);
    win::DestroyWindow(window);
  }
}

// The fake driver logs its calls; the test reaches the log through the same library.
class StereoGlassesTest : public testing::Test {
 protected:
  StereoGlassesTest() {
    ResetStereoGlasses();
    SetStereoDriverName(KVX_FAKE_GLASSES_DRIVER);
    // The test's own hold on the library keeps it loaded when the code under test drops its
    // driver, so the log can still be read after a failed check.
    library_ = platform::base::Library::Open(KVX_FAKE_GLASSES_DRIVER);
    if (library_) library_->GetFunction<void()>("FakeDriverClearLog")();
  }
  ~StereoGlassesTest() override {
    // Undoes the process-wide settings a test may have made, so that the next one starts without
    // the probe, the environment variable or the fake driver's name.
    platform::base::SetOsPlatformProbe(nullptr);
    unsetenv("FAKE_GLASSES_CHECK");
    ResetStereoGlasses();
    SetStereoDriverName("3dmaxt32.dll");
  }
  std::string TakeLog() {
    // Copied into a string before the clearing call, since the returned pointer leads to text the
    // driver owns.
    std::string log = library_->GetFunction<const char*()>("FakeDriverLog")();
    library_->GetFunction<void()>("FakeDriverClearLog")();
    return log;
  }
  static int Windows9x() { return platform::base::kOsPlatformWindows9x; }

  std::unique_ptr<platform::base::Library> library_;
};

TEST_F(StereoGlassesTest, OnNtOnlyTheStateIsRecorded) {
  ASSERT_TRUE(library_);
  SetStereoGlasses(false);
  EXPECT_FALSE(GetStereoGlasses());
  SetStereoGlasses(true);
  EXPECT_TRUE(GetStereoGlasses());
  SetStereoGlasses(true);
  // An empty log shows that not even the driver's check was called: without the Windows 9x probe
  // the library is never opened by the switch.
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(StereoGlassesTest, OnWindows9xTheDriverSwitchesScreenThenGlasses) {
  ASSERT_TRUE(library_);
  platform::base::SetOsPlatformProbe(&Windows9x);
  SetStereoGlasses(true);
  // One request covers the whole sequence: the load runs the check, then the screen entry is
  // called before the glasses entry.
  EXPECT_EQ(TakeLog(), "check screen-on glasses-on");
  SetStereoGlasses(true);
  EXPECT_EQ(TakeLog(), "");
  SetStereoGlasses(false);
  // No second "check" here, because the driver loaded by the first switch is kept.
  EXPECT_EQ(TakeLog(), "screen-off glasses-off");
  EXPECT_FALSE(GetStereoGlasses());
}

TEST_F(StereoGlassesTest, ADriverThatFailsItsCheckIsDroppedAndTriedAgain) {
  ASSERT_TRUE(library_);
  platform::base::SetOsPlatformProbe(&Windows9x);
  // Makes the fake driver's check give a wrong answer, so each load ends with the library being
  // dropped.
  setenv("FAKE_GLASSES_CHECK", "bad", 1);
  SetStereoGlasses(true);
  EXPECT_EQ(TakeLog(), "check");
  EXPECT_TRUE(GetStereoGlasses());
  SetStereoGlasses(false);
  // The driver was not kept, so this change of state opens it and checks it once more. The state
  // follows the request all the same.
  EXPECT_EQ(TakeLog(), "check");
  EXPECT_FALSE(GetStereoGlasses());

  SetStereoDriverName("/nonexistent/3dmaxt32.so");
  SetStereoGlasses(true);
  EXPECT_TRUE(GetStereoGlasses());
  // With a path that cannot be opened there is no library to check, so nothing is logged, yet the
  // state has still turned on.
  EXPECT_EQ(TakeLog(), "");
}

}  // namespace
}  // namespace plenar
