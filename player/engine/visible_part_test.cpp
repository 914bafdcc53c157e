// A view of which the window shows only a part (its region) draws that part alone, as the
// same pixels of the whole view.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/window_system.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/render/image32.h"
#include "player/render/render_device_soft.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/render/window_presenter_gdi.h"
#include "player/scene/background.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

namespace win = platform::window;

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;

// Textured, lit cubes seen by a start camera: one in the middle, two across the view's
// edges, so that clips cut through textures, shading and polygon edges.
std::vector<uint8_t> Scene() {
  std::string text = testing::CrateSceneStart("clip", 9, 6);
  const char* kPlaces[] = {"0 0 0", "-2.6 1.3 -1", "2.9 -1.2 -2"};
  for (int id = 10; id < 13; ++id) {
    text += testing::CubeMeshNode("cube" + std::to_string(id), id, kPlaces[id - 10], 0);
  }
  text += "object CMRA parent 8 { cameranode \"camera\" 9 at 0 0 6 }\n";
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(text, &file, &error)) << error.line << ": " << error.message;
  return file;
}

// The scene's engine with a background and the window's region to clip by.
class ClippedView : public testing::WindowEngine {
 public:
  // background_mode: -1 a plain colour, else a small picture tiled (0) or stretched (1).
  ClippedView(const std::vector<uint8_t>& file, int32_t width, int32_t height,
              int background_mode = -1)
      : WindowEngine(file, width, height) {
    if (background_mode < 0) {
      engine().ReplaceBackground(std::make_unique<CBackgroundImage>(0x336699u));
    } else {
      uint32_t pixels[7 * 5];
      for (uint32_t i = 0; i < 7 * 5; ++i) pixels[i] = 0x101010u * (i % 15) + 0x000080u * (i / 15);
      engine().ReplaceBackground(
          std::make_unique<CBackgroundImage>(new CImage32("sky", 7, 5, pixels), background_mode));
    }
  }
  void Clip(const win::Rect* region) { win::SetWindowRgn(window(), region, false); }
  CRenderDeviceSoft* device() {
    CRendererWin* renderer = view()->GetRenderer();
    return renderer ? dynamic_cast<CRenderDeviceSoft*>(renderer->GetDevice()) : nullptr;
  }
};

class VisiblePartTest : public ::testing::Test {
 protected:
  VisiblePartTest() : system_(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime()) {
    system_.Init();
  }
  ~VisiblePartTest() override { system_.Shutdown(); }
  CRenderSystemWin system_;
};

// Colour words that no channel tells apart by more than one step: interpolation started
// at another pixel may round a shade the other way, and nothing else may differ.
bool SamePixel(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1)
      return false;
  }
  return true;
}

TEST_F(VisiblePartTest, APartIsDrawnAsTheSamePixelsOfTheWholeView) {
  struct Case {
    const char* name;
    win::Rect region;
    win::Rect seen;  // what of the view it leaves, empty when nothing
  } cases[] = {
      {"left edge", {0, 0, 30, kHeight}, {0, 0, 30, kHeight}},
      {"right edge", {70, 0, kWidth, kHeight}, {70, 0, kWidth, kHeight}},
      {"top edge", {0, 0, kWidth, 17}, {0, 0, kWidth, 17}},
      {"bottom edge", {0, 41, kWidth, kHeight}, {0, 41, kWidth, kHeight}},
      {"middle", {23, 11, 71, 50}, {23, 11, 71, 50}},
      {"one pixel", {40, 30, 41, 31}, {40, 30, 41, 31}},
      {"over a corner", {-20, 50, 20, 100}, {0, 50, 20, kHeight}},
      {"whole", {0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight}},
      {"empty", {30, 30, 30, 40}, {}},
      {"outside the box", {200, 10, 300, 40}, {}},
      {"inverted", {50, 40, 20, 10}, {}},
  };
  const std::vector<uint8_t> file = Scene();
  // A plain background, and a picture tiled and stretched over the whole view.
  for (int background : {-1, 0, 1}) {
    SCOPED_TRACE("background " + std::to_string(background));
    ClippedView whole(file, kWidth, kHeight, background);
    const std::vector<uint32_t> reference = whole.Draw();
    ASSERT_EQ(reference.size(), static_cast<size_t>(kWidth) * kHeight);
    size_t lit = 0;
    for (uint32_t p : reference) lit += p != reference[0];
    ASSERT_GT(lit, reference.size() / 8) << "the scene must show something to compare";

    // One view goes through every clip, so each case also shows that the picture
    // follows a change of the region.
    ClippedView clipped(file, kWidth, kHeight, background);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      clipped.Clip(&c.region);
      // What an earlier case drew must not pass for this one's.
      win::FillClosedLook(clipped.window(), {0, 0, kWidth, kHeight});
      const std::vector<uint32_t> marked = win::GetPicture(clipped.window());
      const std::vector<uint32_t> picture = clipped.Draw();
      ASSERT_EQ(picture.size(), reference.size());
      const win::Rect& s = c.seen;
      const int32_t seen_w = s.right - s.left, seen_h = s.bottom - s.top;
      const CRenderer* renderer = clipped.view()->GetRenderer();
      EXPECT_EQ(renderer->GetAttachedWidth(), seen_w);
      EXPECT_EQ(renderer->GetAttachedHeight(), seen_h);
      if (seen_w > 0) {
        ASSERT_NE(clipped.device(), nullptr);
        EXPECT_EQ(clipped.device()->GetMainTarget().GetWidth(), seen_w);
        EXPECT_EQ(clipped.device()->GetMainTarget().GetHeight(), seen_h);
      }
      int wrong = 0, stray = 0;
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          const size_t i = static_cast<size_t>(y) * kWidth + x;
          if (x >= s.left && x < s.right && y >= s.top && y < s.bottom) {
            wrong += !SamePixel(picture[i], reference[i]);
          } else {
            stray += picture[i] != marked[i];
          }
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(stray, 0) << "pixels drawn outside what is seen";
    }
  }
}

// A page may make a control of the largest size a window may have and show a corner of
// it: the renderer keeps that corner only.
TEST_F(VisiblePartTest, SurfacesFollowTheVisibleAreaNotTheBox) {
  const std::vector<uint8_t> file = Scene();
  ClippedView big(file, win::kMaxWindowSide, win::kMaxWindowSide);
  const win::Rect corner{5000, 7000, 5100, 7100};
  big.Clip(&corner);
  big.Draw();
  CRenderDeviceSoft* device = big.device();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetMainTarget().GetWidth(), 100);
  EXPECT_EQ(device->GetMainTarget().GetHeight(), 100);
  EXPECT_EQ(device->GetFrameWidth(), win::kMaxWindowSide);
  EXPECT_EQ(device->GetFrameLeft(), 5000);
  EXPECT_EQ(big.view()->GetViewport()->GetWidth(), win::kMaxWindowSide);
}

// An accelerated presenter as the renderer sees one: it shows whole pictures only. It
// keeps the sizes it was attached at.
class WholePicturesPresenter : public CWindowPresenter {
 public:
  explicit WholePicturesPresenter(std::vector<std::pair<int, int>>* attached)
      : attached_(attached) {}
  CRenderDevice* GetDevice() override { return nullptr; }
  bool SetDevice(CRenderDevice* device) override {
    delete device;
    return false;
  }
  bool SetBackground(const CBackgroundImage*) override { return true; }
  bool BeginFrame() override { return true; }
  bool EndFrame() override { return true; }
  bool Clear() override { return true; }
  bool Present() override { return true; }
  bool SetTargetRect(int, int, int, int, int) override { return true; }
  bool Attach(int width, int height) override {
    if (width > 0) attached_->push_back({width, height});
    return true;
  }
  uint32_t GetCapabilities() const override { return kDirect3D; }
  bool SetStereoMode(int) override { return true; }
  bool SelectEye(int) override { return true; }
  bool SetWindow(uint32_t) override { return true; }
  bool RefreshPalette() override { return true; }
  bool SelectPalette(uintptr_t) override { return true; }

 private:
  std::vector<std::pair<int, int>>* attached_;
};

// Its engine's renderers put that presenter before the software one, as the render system
// puts the accelerated one.
class AcceleratedEngine : public CHeadlessEngine {
 public:
  CRendererWin* CreateRenderer(uint32_t) override {
    auto* renderer = new CRendererWin;
    renderer->SetModeFlags(CPresenter::kSoftware | CPresenter::kDirect3D);
    renderer->AddPresenter(new WholePicturesPresenter(&attached));
    auto* software = new CWindowPresenterGdi;
    auto* device = new CRenderDeviceSoft;
    device->Init();
    software->SetDevice(device);
    renderer->AddPresenter(software);
    return renderer;
  }
  std::vector<std::pair<int, int>> attached;
};

// A renderer whose first presenter shows whole pictures keeps it for a view of common size
// whatever is seen of it; the seen part of a larger view goes to the software presenter,
// so that a page cannot make the player keep surfaces of a huge box it hardly shows.
TEST_F(VisiblePartTest, AWholePicturePresenterKeepsOnlyViewsOfCommonSize) {
  struct Case {
    const char* name;
    int32_t width, height;
    win::Rect region;
    bool software;  // the part goes to the software presenter
  } cases[] = {
      {"common size, partly seen", 640, 480, {0, 0, 100, 100}, false},
      {"as large as kept whole", 2048, 2048, {0, 0, 100, 100}, false},
      {"huge, partly seen",
       win::kMaxWindowSide,
       win::kMaxWindowSide,
       {5000, 7000, 5100, 7100},
       true},
      {"huge, hardly seen", 4096, 1025, {4000, 1000, 4096, 1025}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const win::WindowId window = win::CreateWindow(0, 0, c.width, c.height);
    {
      AcceleratedEngine engine;
      engine.SetInteractive(true);
      CRenderView* view = engine.CreateView(window, true, 3);
      ASSERT_NE(view->GetRenderer(), nullptr);
      win::SetWindowRgn(window, &c.region, false);
      engine.LockViewer();
      EngineUpdate(&engine, true, true, true);
      engine.UnlockViewer();
      CRendererWin* renderer = view->GetRenderer();
      const CViewRect& part = view->GetViewport()->GetAttachedPart();
      if (c.software) {
        EXPECT_EQ(renderer->GetActivePresenter(), renderer->GetPresenter(1));
        EXPECT_EQ(part, (CViewRect{c.region.left, c.region.top, c.region.right, c.region.bottom}));
        EXPECT_EQ(renderer->GetAttachedWidth(), c.region.right - c.region.left);
        EXPECT_TRUE(engine.attached.empty());
      } else {
        EXPECT_EQ(renderer->GetActivePresenter(), renderer->GetPresenter(0));
        EXPECT_EQ(part, (CViewRect{0, 0, c.width, c.height}));
        EXPECT_EQ(engine.attached.back(), (std::pair{c.width, c.height}));
      }
      while (CRenderView* v = engine.GetFirstView()) engine.DeleteView(v);
    }
    win::DestroyWindow(window);
  }
}

// Picking works in the view's own coordinates whatever part is drawn.
TEST_F(VisiblePartTest, PickingThroughAPartHitsWhatTheWholeViewHits) {
  const std::vector<uint8_t> file = Scene();
  ClippedView whole(file, kWidth, kHeight);
  ClippedView clipped(file, kWidth, kHeight);
  const win::Rect part{23, 11, 71, 50};
  clipped.Clip(&part);
  whole.Draw();
  clipped.Draw();
  int hits = 0;
  for (int32_t y = 0; y < kHeight; y += 3) {
    for (int32_t x = 0; x < kWidth; x += 3) {
      whole.engine().LockViewer();
      CPropertyObject* a = whole.engine().PickNode(whole.view(), x, y);
      const std::string want = a && a->GetName() ? a->GetName() : "";
      whole.engine().UnlockViewer();
      clipped.engine().LockViewer();
      CPropertyObject* b = clipped.engine().PickNode(clipped.view(), x, y);
      const std::string got = b && b->GetName() ? b->GetName() : "";
      clipped.engine().UnlockViewer();
      EXPECT_EQ(got, want) << "at " << x << ", " << y;
      hits += !want.empty();
    }
  }
  EXPECT_GT(hits, 10);
}

}  // namespace
}  // namespace plenar
