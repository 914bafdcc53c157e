/*
 * Runs the software presenter against windows of the platform layer and reads the shown pixels
 * back. Shown sets up the window, device and background and draws the first frame; the tests then
 * look at the picture, the copied bands or the accumulator. Two further tests cover the presenter
 * without a device and the choice of presenters when a renderer is created.
 */
#include "player/render/window_presenter_gdi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/window/window_system.h"
#include "player/render/render_device_soft.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/scene/background.h"
#include "player/scene/projection.h"

namespace plenar {
namespace {

namespace win = platform::window;

// One frame of background only, shown in a fresh window of the size.
struct Shown {
  // The device goes in first, since Attach fails without one. The background is a local that is
  // gone before later Frame calls, which works because the presenter copies its values.
  Shown(int width, int height, uint32_t colour) {
    window = win::CreateWindow(0, 0, width, height);
    presenter.SetDevice(new CRenderDeviceSoft);
    presenter.GetDevice()->Init();
    presenter.GetDevice()->SetProjection(&projection);
    presenter.SetWindow(window);
    CBackgroundImage background(colour);
    presenter.SetBackground(&background);
    EXPECT_TRUE(presenter.Attach(width, height));
    Frame();
  }
  ~Shown() { win::DestroyWindow(window); }
  // A separate void method because ASSERT_TRUE returns from the function it is in, which a
  // constructor does not allow.
  void Frame() {
    presenter.Clear();
    presenter.SelectEye(0);
    ASSERT_TRUE(presenter.BeginFrame());
    presenter.EndFrame();
    ASSERT_TRUE(presenter.Present());
  }
  CProjection projection;
  CWindowPresenterGdi presenter;
  win::WindowId window;
};

TEST(WindowPresenterGdiTest, FramesReachTheWindowAtEveryDepth) {
  struct Case {
    int depth;
    // The channels 51, 102 and 153 are multiples of 51, so the colour lies exactly on the 8-bit
    // cube.
    uint32_t want;
  } cases[] = {{32, 0x336699}, {24, 0x336699}, {16, 0x336699}, {8, 0x336699}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    ASSERT_TRUE(win::SetDisplayDepth(c.depth));
    // An odd width makes row padding matter: 101, 202 and 303 bytes per row become 104, 204 and
    // 304.
    Shown shown(101, 7, 0x336699);
    const std::vector<uint32_t> picture = win::GetPicture(shown.window);
    ASSERT_EQ(picture.size(), 101u * 7u);
    if (c.depth <= 16) {
      // Dithered: within one step of the wanted colour in every channel, on the cube for
      // 8 bits.
      const int step = c.depth == 8 ? 51 : 8;
      for (uint32_t p : picture) {
        for (int shift : {0, 8, 16}) {
          const int got = (p >> shift) & 0xFF, want = (c.want >> shift) & 0xFF;
          if (c.depth == 8) {
            EXPECT_EQ(got % 51, 0);
          }
          EXPECT_LE(std::abs(got - want), step);
        }
      }
    } else {
      for (uint32_t p : picture) EXPECT_EQ(p, c.want);
    }
  }
  // The depth is shared by all windows, so it is put back for the tests that follow.
  win::SetDisplayDepth(32);
}

TEST(WindowPresenterGdiTest, CopiesInBandsOf32Rows) {
  struct Case {
    int height;
    std::vector<std::pair<int, int>> bands;
  } cases[] = {{70, {{0, 31}, {32, 63}, {64, 69}}}, {40, {{0, 31}, {32, 39}}}, {20, {{0, 19}}}};
  for (const Case& c : cases) {
    Shown shown(16, c.height, 0xFF);
    EXPECT_EQ(shown.presenter.GetLastBands(), c.bands) << c.height;
    // The last pixel belongs to the last band, so this shows that a band shorter than 32 rows
    // reaches the window too.
    EXPECT_EQ(win::GetPicture(shown.window).back(), 0xFFu);
  }
}

TEST(WindowPresenterGdiTest, AccumulationRestartsWhenSwitchedOff) {
  Shown shown(8, 8, 0x808080);
  shown.presenter.SetAccumulate(true);
  // Enough frames to complete the refinement; switching it off must then bring the count back to
  // 0.
  for (int i = 0; i < 25; ++i) shown.Frame();
  EXPECT_TRUE(shown.presenter.IsAccumulationDone());
  shown.presenter.SetAccumulate(false);
  EXPECT_FALSE(shown.presenter.IsAccumulationDone());
  EXPECT_EQ(shown.presenter.GetAccumulator().GetFrames(), 0);
}

TEST(WindowPresenterGdiTest, BackgroundCountsEveryCall) {
  CWindowPresenterGdi presenter;
  CBackgroundImage background(0xFF102030);
  presenter.SetBackground(&background);
  // Null sets colour 0 and still counts as a change, which makes two.
  presenter.SetBackground(nullptr);
  EXPECT_EQ(presenter.GetRasterBackground().colour, 0u);
  EXPECT_EQ(presenter.GetRasterBackground().change_count, 2);
  presenter.SetUseDib(false);
  EXPECT_FALSE(presenter.GetUseDib());
}

TEST(CreateRendererTest, SoftwarePairOnlyWhenInitialised) {
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  EXPECT_EQ(system.CreateRenderer(1), nullptr);
  system.Init();
  std::unique_ptr<CRendererWin> software(system.CreateRenderer(1));
  ASSERT_NE(software, nullptr);
  EXPECT_EQ(software->GetPresenterCount(), 1);
  EXPECT_EQ(software->GetActivePresenter()->GetCapabilities(), CPresenter::kSoftware);
  // With no runtime supplied, asking for 2 alone yields nothing, while 7, which includes 1, still
  // yields a renderer with one presenter.
  EXPECT_EQ(system.CreateRenderer(2), nullptr);
  std::unique_ptr<CRendererWin> any(system.CreateRenderer(7));
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(any->GetPresenterCount(), 1);
  system.Shutdown();
}

}  // namespace
}  // namespace plenar
