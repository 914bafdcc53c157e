// The accelerated pair on the real runtime (Mesa's llvmpipe where there is no GPU):
// which presenter a renderer chooses and how it falls back, and what the frames show.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/log.h"
#include "platform/window/window_system.h"
#include "player/device/command_buffer.h"
#include "player/device/render_state.h"
#include "player/render/fake_direct3d.h"
#include "player/render/render_device_d3d8.h"
#include "player/render/render_device_soft.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/render/window_presenter_d3d8.h"
#include "player/render/window_presenter_gdi.h"
#include "player/scene/background.h"
#include "player/scene/projection.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

namespace gl = platform::gl;
namespace win = platform::window;

// Lets software renderers count as a runtime, so the accelerated pair can be chosen on a machine
// without a GPU. RefusedSoftwareRenderersLeaveTheSoftwarePair opens with default options instead
// to see the opposite.
gl::RuntimeOptions Allowed() {
  gl::RuntimeOptions options;
  options.allow_software = true;
  return options;
}

// A render system with the runtime options and a window for its renderers.
class AcceleratedTest : public ::testing::Test {
 protected:
  void Open(gl::RuntimeOptions options) {
    system_ = std::make_unique<CRenderSystemWin>(platform::base::QueryCpuFeatures, options);
    system_->Init();
    // A missing runtime fails here only if the options name libEGL.so.1. With any other library
    // name the test goes on, and it must ask HasDirect3D itself or expect the software pair.
    if (!options.library.empty() && options.library == "libEGL.so.1" && !system_->HasDirect3D()) {
      FAIL() << "no accelerated runtime: " << system_->GetRuntimeFailure();
    }
  }
  // The renderer goes first, while its window and the render system that made it still exist. Left
  // to the member destructors, it would outlive projection_ and background_, whose addresses it
  // was given, because members are destroyed in reverse order.
  void TearDown() override {
    renderer_.reset();
    if (window_) win::DestroyWindow(window_);
    if (system_) system_->Shutdown();
  }
  // A renderer for the flags in a fresh window of the size, set up as a view does.
  CRendererWin* Make(uint32_t flags, int width = 32, int height = 24) {
    // CreateRenderer runs before reset deletes the previous renderer, so on a second call the two
    // exist together for a moment.
    renderer_.reset(system_->CreateRenderer(flags));
    if (!renderer_) return nullptr;
    // The window is made once per test. A later Make reuses it, and its width and height then have
    // no effect.
    if (!window_) window_ = win::CreateWindow(0, 0, width, height);
    renderer_->SetWindow(window_);
    renderer_->SetProjection(&projection_);
    renderer_->SetBackground(&background_);
    return renderer_.get();
  }
  // Gives 0 when there is no renderer or no active presenter, so a test can ask before or after a
  // failed attach.
  uint32_t ActiveCapabilities() const {
    return renderer_ && renderer_->GetActivePresenter()
               ? renderer_->GetActivePresenter()->GetCapabilities()
               : 0;
  }
  // One frame of background; Present's answer.
  bool Frame() {
    renderer_->Clear();
    renderer_->SelectEye(0);
    // Without a device ready to draw, the frame ends here and Present is not called; false
    // therefore means either a refused begin or a failed present.
    if (!renderer_->BeginFrame()) return false;
    renderer_->EndFrame();
    return renderer_->Present();
  }

  std::unique_ptr<CRenderSystemWin> system_;
  std::unique_ptr<CRendererWin> renderer_;
  CProjection projection_;
  CBackgroundImage background_{0x00336699};
  win::WindowId window_ = 0;
};

// Bit 0 of the flags asks for the software pair and bit 1 for the accelerated one: 2 gives one
// presenter, 3 gives both, and 7 adds bit 2, which adds no presenter. Where both exist, Attach
// must still pick the accelerated one.
TEST_F(AcceleratedTest, FlagsWithTheAcceleratedBitChooseTheAcceleratedPair) {
  Open(Allowed());
  const struct {
    uint32_t flags;
    int presenters;
  } cases[] = {{2, 1}, {3, 2}, {7, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_NE(Make(c.flags), nullptr);
    EXPECT_EQ(renderer_->GetPresenterCount(), c.presenters);
    ASSERT_TRUE(renderer_->Attach(32, 24));
    EXPECT_EQ(ActiveCapabilities(), CPresenter::kDirect3D);
    EXPECT_EQ(renderer_->GetDevice()->GetTypeId(), kDeviceTypeAccelerated);
    // This device clears to the background colour.
    ASSERT_TRUE(Frame());
    const std::vector<uint32_t> picture = win::GetPicture(window_);
    ASSERT_EQ(picture.size(), 32u * 24u);
    // The mask drops the top byte, leaving the 24 colour bits to compare. The first and last of
    // the 768 pixels are opposite corners, so a clear that covers only part of the window is
    // noticed.
    EXPECT_EQ(picture[0] & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(picture.back() & 0xFFFFFF, 0x336699u);
  }
}

TEST_F(AcceleratedTest, WithoutTheRuntimeOnlyTheSoftwarePairIsMade) {
  std::vector<std::string> lines;
  // The sink must be in place before Open, since the failure is logged while the system starts. It
  // holds a reference to the local lines, so it is taken out again before that vector goes away.
  platform::base::SetLogSink(
      [&lines](platform::base::LogLevel, std::string_view line) { lines.emplace_back(line); });
  gl::RuntimeOptions missing = Allowed();
  missing.library = "libkvx-none.so.1";
  Open(missing);
  platform::base::SetLogSink({});
  EXPECT_EQ(lines.size(), 1u);
  // Flags 2 ask for the accelerated pair alone, which leaves nothing to build a renderer from;
  // flags 3 still have the software pair.
  EXPECT_EQ(system_->CreateRenderer(2), nullptr);
  ASSERT_NE(Make(3), nullptr);
  EXPECT_EQ(renderer_->GetPresenterCount(), 1);
  ASSERT_TRUE(renderer_->Attach(32, 24));
  EXPECT_EQ(ActiveCapabilities(), CPresenter::kSoftware);
}

TEST_F(AcceleratedTest, RefusedSoftwareRenderersLeaveTheSoftwarePair) {
  Open({});
  if (!system_->HasDirect3D()) GTEST_SKIP() << system_->GetRuntimeFailure();
  gl::Direct3D* root = system_->CreateDirect3D(CRenderSystemWin::kDirect3DSdkVersion);
  ASSERT_NE(root, nullptr);
  gl::AdapterIdentifier id;
  root->GetAdapterIdentifier(0, 0, &id);
  // The identifier was filled into a local, so it stays usable after the root is released.
  root->Release();
  // On real hardware the accelerated pair would be made as well, and the count of one presenter
  // below would not hold.
  if (!id.software) GTEST_SKIP() << "a hardware renderer: " << id.description;
  ASSERT_NE(Make(7), nullptr);
  EXPECT_EQ(renderer_->GetPresenterCount(), 1);
  ASSERT_TRUE(renderer_->Attach(32, 24));
  EXPECT_EQ(ActiveCapabilities(), CPresenter::kSoftware);
}

// The failure shows only at Attach: both presenters are counted first, then Attach passes over the
// one without a device and still returns true with the software one active.
TEST_F(AcceleratedTest, ADeviceThatCannotBeMadeFallsBackAtAttach) {
  gl::RuntimeOptions failing = Allowed();
  failing.fail_device_creation = true;
  Open(failing);
  ASSERT_NE(Make(7), nullptr);
  EXPECT_EQ(renderer_->GetPresenterCount(), 2);  // Init makes no device
  ASSERT_TRUE(renderer_->Attach(32, 24));
  EXPECT_EQ(ActiveCapabilities(), CPresenter::kSoftware);
  EXPECT_TRUE(Frame());
}

// A lost device: Present fails and detaches, the next frame cannot begin, the view's
// attach makes a new device, and frames go on with the background picture uploaded anew.
TEST_F(AcceleratedTest, ALostDeviceIsRecreatedByTheNextAttach) {
  gl::RuntimeOptions losing = Allowed();
  // The loss is set by a count of runtime calls, not of frames, so the test cannot know which
  // frame will fail. It draws until one does, with 100 frames as the limit.
  losing.lose_device_at_call = 150;
  Open(losing);
  PixelBlock pixels = AllocatePixels(16);
  for (int i = 0; i < 16; ++i) pixels[i] = 0xFF00FF00u;
  auto* picture = new CTextureBitmap(4, 4, std::move(pixels));
  CBackgroundImage background(picture, 1);
  ASSERT_NE(Make(7), nullptr);
  renderer_->SetBackground(&background);
  ASSERT_TRUE(renderer_->Attach(32, 24));
  ASSERT_EQ(ActiveCapabilities(), CPresenter::kDirect3D);
  CDeviceTexture* first_texture = nullptr;
  int frames = 0;
  while (frames < 100 && Frame()) {
    // The texture is read after a successful frame, because drawing the background is what uploads
    // the picture.
    if (!first_texture) first_texture = picture->GetDeviceTexture();
    ++frames;
  }
  // Reaching 100 would mean that the device was never lost and the rest of the test proved
  // nothing.
  ASSERT_LT(frames, 100);
  ASSERT_NE(first_texture, nullptr);
  EXPECT_FALSE(renderer_->BeginFrame());
  ASSERT_TRUE(renderer_->Attach(32, 24));
  EXPECT_EQ(ActiveCapabilities(), CPresenter::kDirect3D);
  ASSERT_TRUE(Frame());
  CDeviceTexture* second = picture->GetDeviceTexture();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->IsValid());
  // All 16 pixels are 0xFF00FF00, so whichever one lands in the corner gives 0x00FF00 once the top
  // byte is masked off.
  EXPECT_EQ(win::GetPicture(window_)[0] & 0xFFFFFF, 0x00FF00u);
}

// The mode flags steer the choice at every attach: interactive stereo and a snapshot's
// frame take the software pair, the examine toggle's stacked eyes stay accelerated.
TEST_F(AcceleratedTest, ModeFlagsChooseAtEveryAttach) {
  Open(Allowed());
  ASSERT_NE(Make(7), nullptr);
  ASSERT_TRUE(renderer_->Attach(32, 24));
  ASSERT_EQ(ActiveCapabilities(), CPresenter::kDirect3D);

  renderer_->SetModeFlags(1);  // a snapshot's one frame, or interactive stereo
  // New mode flags take effect at the next Attach. Flags 1 keep only the software bit, so the
  // renderer changes pairs although it still holds both presenters.
  ASSERT_TRUE(renderer_->Attach(32, 24));
  EXPECT_EQ(ActiveCapabilities(), CPresenter::kSoftware);
  EXPECT_EQ(renderer_->GetDevice()->GetTypeId(), kDeviceTypeSoftware);
  EXPECT_TRUE(Frame());
  renderer_->SetModeFlags(7);
  ASSERT_TRUE(renderer_->Attach(32, 24));
  EXPECT_EQ(ActiveCapabilities(), CPresenter::kDirect3D);

  ASSERT_TRUE(renderer_->SetStereoMode(1));
  ASSERT_TRUE(renderer_->Attach(32, 24));
  EXPECT_EQ(ActiveCapabilities(), CPresenter::kDirect3D);
  for (int eye = 0; eye < 2; ++eye) {
    // One Clear and one Present serve both eyes, while each eye has its own begin and end.
    if (eye == 0) renderer_->Clear();
    ASSERT_TRUE(renderer_->SelectEye(eye));
    ASSERT_TRUE(renderer_->BeginFrame());
    ASSERT_TRUE(renderer_->EndFrame());
  }
  EXPECT_TRUE(renderer_->Present());
}

// A recreated device that cannot be made again leaves the software pair active.
TEST(AcceleratedFallbackTest, ALostDeviceThatCannotBeRecreatedFallsBackToSoftware) {
  fake::Journal journal;
  auto* root = new fake::Direct3D(&journal);
  auto* device = new CRenderDeviceD3D8([root] { return root; });
  device->SetReleaseDelayMs(0);
  ASSERT_TRUE(device->Init());
  auto* accelerated = new CWindowPresenterD3D8;
  accelerated->SetDevice(device);
  auto* soft = new CWindowPresenterGdi;
  soft->SetDevice(new CRenderDeviceSoft);
  soft->GetDevice()->Init();
  const win::WindowId window = win::CreateWindow(0, 0, 16, 16);
  {
    // The inner scope destroys the renderer before its window is destroyed.
    CRendererWin renderer;
    renderer.SetModeFlags(7);
    renderer.AddPresenter(accelerated);
    renderer.AddPresenter(soft);
    renderer.SetWindow(window);
    ASSERT_TRUE(renderer.Attach(16, 16));
    ASSERT_EQ(renderer.GetActivePresenter(), accelerated);
    // The two switches act in turn: lost makes Present fail, then fail_devices makes the root
    // refuse a replacement, so the second Attach has only the software presenter to fall back on.
    journal.lost = true;
    EXPECT_FALSE(renderer.Present());
    root->fail_devices = true;
    ASSERT_TRUE(renderer.Attach(16, 16));
    EXPECT_EQ(renderer.GetActivePresenter(), soft);
  }
  win::DestroyWindow(window);
}

}  // namespace
}  // namespace plenar
