/*
 * Drives the Direct3D subset through its public interfaces and judges it by the pixels that reach
 * a memory window. A fixture opens a runtime, makes the root object, a window and a device, and
 * sets the pipeline to show plain vertex colours; helpers then turn vertex lists into draws and a
 * presented frame into a vector of 0x00RRGGBB words. Expected pixels are either worked out by hand
 * or computed by small scalar models of the stage operations and the light spot. Render states
 * last as long as the device, so a test that loops over cases has to set again whatever the
 * previous case changed. Where OpenGL 3.3 through EGL cannot be opened, the tests that need it are
 * skipped.
 */
#include "platform/gl/direct3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace platform::gl {
namespace {

using platform::window::Rect;

// Copied byte for byte into vertex buffers, with its size as the stride, so the field order has to
// match kScreenFvf: 16 bytes of position, two 4-byte colours and one 8-byte coordinate pair, 32
// bytes without padding.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  uint32_t specular;
  float u, v;
};
// Comes to 0x1C4; the 1 in bits 8-11 announces one texture coordinate set, which is the u, v pair.
constexpr uint32_t kScreenFvf = kFvfXyzRhw | kFvfDiffuse | kFvfSpecular | kFvfTex1;

// Allows software renderers whatever the caller asked, so the tests also run on machines without a
// GPU. The reason for a failure is dropped and null is returned, which callers turn into a skip.
// The options are taken by value, so the caller's copy stays as it was.
std::unique_ptr<Runtime> OpenRuntime(RuntimeOptions options = {}) {
  options.allow_software = true;
  std::string reason;
  return Runtime::Open(options, &reason);
}

// A device of the given size presenting into a memory window of the same size.
class DeviceTest : public ::testing::Test {
 protected:
  // A skip or fatal failure in here keeps the test body from running, so bodies that stay with
  // this 16 x 16 device need not check device_.
  void SetUp() override { Make(16, 16); }

  // Replaces the whole set of objects. It returns void because ASSERT and GTEST_SKIP leave the
  // function by a plain return; called from a test body they end this function but not the test,
  // which is why tests that call it again look at device_ afterwards.
  void Make(int width, int height, RuntimeOptions options = {}, Format back = kFormatX8R8G8B8,
            uint32_t samples = 0) {
    // Releases the objects SetUp made and nulls the pointers, so that after an early return below
    // device_ is null and not the earlier device.
    Clean();
    runtime_ = OpenRuntime(options);
    if (!runtime_) GTEST_SKIP() << "no EGL display with OpenGL 3.3";
    root_ = runtime_->CreateDirect3D(kSdkVersion);
    ASSERT_NE(root_, nullptr);
    window_ = platform::window::CreateWindow(0, 0, width, height);
    PresentParameters p;
    p.back_buffer_width = width;
    p.back_buffer_height = height;
    p.back_buffer_format = back;
    p.multisample_type = samples;
    // A lockable back buffer is requested for single-sampled frames alone; the resolve test
    // expects a lock of a multisampled one to be refused.
    p.flags = samples ? 0u : uint32_t{kPresentFlagLockableBackBuffer};
    ASSERT_EQ(
        root_->CreateDevice(0, kDeviceHal, window_, kCreateSoftwareVertexProcessing, &p, &device_),
        kOk);
    width_ = width;
    height_ = height;
    // Untextured, unblended, no depth test: the vertex colour as it stands.
    device_->SetRenderState(kRsZEnable, kZbFalse);
    // With culling off, tests may list their vertices in either turn.
    device_->SetRenderState(kRsCullMode, kCullNone);
    // SelectArg1 passes its first argument through unchanged, so the second arguments need no
    // setting here. Tests that want the texture instead often change nothing but the first
    // argument.
    device_->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
    device_->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    device_->SetTextureStageState(0, kTssAlphaArg1, kTaDiffuse);
  }

  // GoogleTest calls this even when SetUp skipped or failed, so it has to cope with objects that
  // were never made.
  void TearDown() override { Clean(); }

  // Goes from the dependent objects to their makers: the device first, then the root, then the
  // window the device presents into, and last the runtime that everything came from. The null
  // checks and the resetting of the pointers make it harmless on a half-built fixture and when
  // called twice, as happens when a test calls Make again.
  void Clean() {
    if (device_) device_->Release();
    if (root_) root_->Release();
    if (window_) platform::window::DestroyWindow(window_);
    device_ = nullptr;
    root_ = nullptr;
    window_ = 0;
    runtime_.reset();
  }

  // Draws the vertices as a triangle list from a fresh vertex buffer.
  void DrawScreen(const std::vector<ScreenVertex>& vertices) {
    // The ASSERTs leave just this helper, so after a failed creation or lock the calling test
    // carries on with nothing drawn.
    VertexBuffer* buffer = nullptr;
    const uint32_t bytes = static_cast<uint32_t>(vertices.size() * sizeof(ScreenVertex));
    ASSERT_EQ(device_->CreateVertexBuffer(bytes, kUsageWriteOnly | kUsageDynamic, kScreenFvf,
                                          kPoolDefault, &buffer),
              kOk);
    uint8_t* data = nullptr;
    // Size 0 locks to the end of the buffer.
    ASSERT_EQ(buffer->Lock(0, 0, &data, kLockDiscard), kOk);
    std::memcpy(data, vertices.data(), bytes);
    buffer->Unlock();
    device_->SetStreamSource(0, buffer, sizeof(ScreenVertex));
    device_->SetVertexShader(kScreenFvf);
    // The count is in triangles, rounded down: six vertices give two, and vertices beyond a
    // multiple of three are uploaded but not drawn.
    EXPECT_EQ(device_->DrawPrimitive(kTriangleList, 0, static_cast<uint32_t>(vertices.size() / 3)),
              kOk);
    // Unbound before the reference held here is given up, so the device is not left with a stream
    // source that points at a finished buffer.
    device_->SetStreamSource(0, nullptr, 0);
    buffer->Release();
  }

  // Two triangles over the whole frame in one colour.
  void FillScreen(uint32_t diffuse, float z = 0.5f, uint32_t specular = 0) {
    // Corners are given in pixel edges from 0 to the frame's size and moved by half a pixel,
    // because pixel centres lie at integers: a 16-wide frame spans -0.5 to 15.5 and the centres 0
    // to 15 fall inside. Pixel x then samples u = (x + 0.5) / width. The two triangles share their
    // diagonal's end points exactly, so a centre on it (x + y = 15) is drawn once, which matters
    // when blending.
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    auto v = [&](float x, float y, float u, float t) {
      return ScreenVertex{x - 0.5f, y - 0.5f, z, 1.0f, diffuse, specular, u, t};
    };
    DrawScreen(
        {v(0, 0, 0, 0), v(w, 0, 1, 0), v(0, h, 0, 1), v(w, 0, 1, 0), v(w, h, 1, 1), v(0, h, 0, 1)});
  }

  // Presents the whole frame to the focus window and returns its rows from the top, pixel (x, y)
  // at y * width + x. It uses EXPECT because ASSERT cannot leave a function that returns a value;
  // after a failed Present the result is what the window held before.
  std::vector<uint32_t> Picture() {
    EXPECT_EQ(device_->Present(nullptr, nullptr, 0), kOk);
    return platform::window::GetPicture(window_);
  }

  // Goes through two textures because a default-pool texture does not lock: the pixels are written
  // into a system-memory one and copied across by UpdateTexture. The caller passes at least width
  // * height A8R8G8B8 words, row by row, and owns the returned reference, which the tests release
  // after unbinding the texture.
  Texture* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
    Texture* staging = nullptr;
    Texture* texture = nullptr;
    EXPECT_EQ(
        device_->CreateTexture(width, height, 1, 0, kFormatA8R8G8B8, kPoolSystemMem, &staging),
        kOk);
    EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, kFormatA8R8G8B8, kPoolDefault, &texture),
              kOk);
    LockedRect locked;
    EXPECT_EQ(staging->LockRect(0, &locked, nullptr, 0), kOk);
    for (uint32_t y = 0; y < height; ++y) {
      // Copied row by row because the pitch is the texture's to choose and may be more than width
      // * 4.
      std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &pixels[y * width],
                  width * 4);
    }
    staging->UnlockRect(0);
    EXPECT_EQ(device_->UpdateTexture(staging, texture), kOk);
    // The copy has been made by now, so the staging texture is no longer needed.
    staging->Release();
    return texture;
  }

  std::unique_ptr<Runtime> runtime_;
  // Holds the one reference from creation, as device_ does; Clean gives both up.
  Direct3D* root_ = nullptr;
  // Null means that Make did not get as far as a device.
  Device* device_ = nullptr;
  platform::window::WindowId window_ = 0;
  // The frame's size, set once the device exists; FillScreen spans it and the tests index pictures
  // with it.
  int width_ = 0;
  int height_ = 0;
};

// Compares blue, green and red apart and ignores the top byte. Whole words would mislead: 0x000100
// and 0x0000FF differ by 1 as numbers, but by 255 in blue. The tolerance leaves room for the
// rounding of the GL implementation.
void ExpectNear(uint32_t actual, uint32_t expected, int tolerance, const std::string& what) {
  for (int shift : {0, 8, 16}) {
    const int a = (actual >> shift) & 0xFF, e = (expected >> shift) & 0xFF;
    EXPECT_LE(std::abs(a - e), tolerance)
        << what << ": 0x" << std::hex << actual << " against 0x" << expected;
  }
}

// Parameters for tests that create devices without the fixture. The flags stay 0 and no window is
// named, so such a device has to be told where to present.
PresentParameters SmallFrame() {
  PresentParameters p;
  p.back_buffer_width = 4;
  p.back_buffer_height = 4;
  p.back_buffer_format = kFormatX8R8G8B8;
  return p;
}

TEST(RuntimeTest, MissingLibraryGivesAReason) {
  RuntimeOptions options;
  options.library = "libnone.so.1";
  std::string reason;
  EXPECT_EQ(Runtime::Open(options, &reason), nullptr);
  // The one-line reason has to name the library that could not be loaded, not just report a
  // failure.
  EXPECT_NE(reason.find("libnone.so.1"), std::string::npos) << reason;
}

TEST(RuntimeTest, CapabilitiesMeetTheRenderersChecks) {
  auto runtime = OpenRuntime();
  if (!runtime) GTEST_SKIP() << "no EGL display with OpenGL 3.3";
  // Any SDK version other than kSdkVersion yields null.
  EXPECT_EQ(runtime->CreateDirect3D(119), nullptr);
  Direct3D* root = runtime->CreateDirect3D(kSdkVersion);
  ASSERT_NE(root, nullptr);
  Caps caps;
  ASSERT_EQ(root->GetDeviceCaps(0, kDeviceHal, &caps), kOk);
  EXPECT_TRUE(caps.caps2 & kCaps2CanRenderWindowed);
  EXPECT_TRUE(caps.dev_caps & kDevCapsHwRasterization);
  // Function n has bit n - 1, so 0xCC asks for equal (3), less-equal (4), greater-equal (7) and
  // always (8).
  EXPECT_EQ(caps.z_cmp_caps & 0xCC, 0xCCu);
  // The four shade bits together: 0x8, 0x200, 0x4000 and 0x80000.
  EXPECT_EQ(caps.shade_caps & 0x84208, 0x84208u);
  // The mask takes in the square-only bit 0x20 and the expected value leaves it out: perspective
  // and alpha must be offered, and textures must not have to be square.
  EXPECT_EQ(caps.texture_caps & 0x25, 0x5u);
  EXPECT_EQ(caps.texture_filter_caps & 0x3000300, 0x3000300u);
  EXPECT_EQ(caps.texture_address_caps & 0x15, 0x15u);
  EXPECT_GE(caps.max_texture_width, 2048u);
  EXPECT_GE(caps.max_texture_height, 2048u);
  // Operation n has bit n - 1, so 0x4B stands for disable (1), select argument 1 (2), modulate (4)
  // and add (7). The 0x800000 below is bit 23, the dot product (24).
  EXPECT_EQ(caps.texture_op_caps & 0x4B, 0x4Bu);
  EXPECT_TRUE(caps.texture_op_caps & 0x800000);
  EXPECT_TRUE(caps.raster_caps & kRasterCapsWBuffer);
  EXPECT_GE(caps.max_simultaneous_textures, 2u);
  EXPECT_GE(caps.max_texture_blend_stages, 2u);

  DisplayMode mode;
  ASSERT_EQ(root->GetAdapterDisplayMode(0, &mode), kOk);
  EXPECT_EQ(mode.format, kFormatX8R8G8B8);
  EXPECT_EQ(
      root->CheckDeviceFormat(0, kDeviceHal, mode.format, 0, kResourceTexture, kFormatA8R8G8B8),
      kOk);
  EXPECT_EQ(root->CheckDeviceFormat(0, kDeviceHal, mode.format, kUsageDepthStencil,
                                    kResourceSurface, kFormatD24X8),
            kOk);
  // With an 8-bit screen's mode as the adapter format, even a texture format that was just
  // accepted is turned down.
  EXPECT_EQ(
      root->CheckDeviceFormat(0, kDeviceHal, kFormatPalette8, 0, kResourceTexture, kFormatA8R8G8B8),
      kNotAvailable);
  EXPECT_EQ(root->CheckDeviceMultiSampleType(0, kDeviceHal, mode.format, true, 4), kOk);
  root->Release();

  // A limit in the options has to be reported exactly, though the driver may offer more. The first
  // runtime is still open here, so two exist side by side.
  RuntimeOptions limited;
  limited.simultaneous_textures = 2;
  auto two = OpenRuntime(limited);
  ASSERT_NE(two, nullptr);
  root = two->CreateDirect3D(kSdkVersion);
  root->GetDeviceCaps(0, kDeviceHal, &caps);
  EXPECT_EQ(caps.max_simultaneous_textures, 2u);
  root->Release();
}

TEST(RuntimeTest, SoftwareRenderersAreRefusedUnlessAllowed) {
  std::string reason;
  // Opened directly because OpenRuntime would allow software renderers. Open itself still succeeds
  // on one; the refusal shows in the capabilities, where the hardware rasterisation bit is
  // withheld exactly when the adapter reports itself as software.
  auto runtime = Runtime::Open(RuntimeOptions{}, &reason);
  if (!runtime) GTEST_SKIP() << reason;
  Direct3D* root = runtime->CreateDirect3D(kSdkVersion);
  AdapterIdentifier id;
  ASSERT_EQ(root->GetAdapterIdentifier(0, 0, &id), kOk);
  Caps caps;
  root->GetDeviceCaps(0, kDeviceHal, &caps);
  EXPECT_EQ((caps.dev_caps & kDevCapsHwRasterization) != 0, !id.software) << id.description;
  root->Release();
}

TEST_F(DeviceTest, ClearsToTheColourAndPresents) {
  ASSERT_EQ(device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF336699, 1.0f, 0), kOk);
  for (uint32_t pixel : Picture()) ASSERT_EQ(pixel, 0x336699u);
  // Rectangles clear only their part.
  const Rect r{2, 3, 5, 4};
  // Nothing redraws the rest of the frame, so the check below also relies on Present having left
  // the first clear's 0x336699 in the back buffer.
  device_->Clear(1, &r, kClearTarget, 0x00FF0000, 1.0f, 0);
  const auto picture = Picture();
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // A rectangle's right and bottom edges are exclusive: {2, 3, 5, 4} covers columns 2 to 4 of
      // row 3.
      const bool inside = x >= 2 && x < 5 && y == 3;
      ASSERT_EQ(picture[y * width_ + x], inside ? 0xFF0000u : 0x336699u) << x << "," << y;
    }
  }
}

TEST_F(DeviceTest, ScreenVerticesHavePixelCentresAtIntegers) {
  device_->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  device_->BeginScene();
  // Covers the centre (5, 7) only.
  DrawScreen({{4.6f, 6.6f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
              {5.6f, 6.6f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
              {4.6f, 7.6f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}});
  device_->EndScene();
  // The slanted side is x + y = 12.2, so the centre (5, 7) with sum 12 is inside, and no other
  // integer point lies within 4.6 to 5.6 by 6.6 to 7.6. If the centres lay at half-integers the
  // candidate would be (5.5, 7.5), sum 13, and nothing would be drawn.
  const auto picture = Picture();
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      ASSERT_EQ(picture[y * width_ + x], x == 5 && y == 7 ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
}

TEST_F(DeviceTest, ScreenVertexColoursArePerspectiveCorrect) {
  device_->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  device_->BeginScene();
  // The right-hand corner lies four times as far: half-way along the top edge on screen
  // is a fifth of the way in depth-corrected terms (0.5 * 0.25 / (0.5 + 0.5 * 0.25)).
  DrawScreen({{0, 0, 0.5f, 1.0f, 0xFF000000, 0, 0, 0},
              {16, 0, 0.5f, 0.25f, 0xFFFF0000, 0, 0, 0},
              {0, 16, 0.5f, 1.0f, 0xFF000000, 0, 0, 0}});
  device_->EndScene();
  // A fifth of 255 is 51, or 0x33. Interpolation without perspective would give about 0x80, far
  // outside the tolerance.
  ExpectNear(Picture()[8], 0x330000, 2, "half-way along the top edge");
}

TEST_F(DeviceTest, CullingFollowsTheScreensTurn) {
  // Clockwise on screen (y down).
  const std::vector<ScreenVertex> clockwise = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0, 0},
                                               {15, 0, 0.5f, 1, 0xFFFF0000, 0, 0, 0},
                                               {0, 15, 0.5f, 1, 0xFFFF0000, 0, 0, 0}};
  // The same corners with the last two swapped, so the area is unchanged and just the turn
  // differs.
  const std::vector<ScreenVertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    uint32_t cull;
    const std::vector<ScreenVertex>* triangle;
    bool drawn;
  } cases[] = {{kCullCcw, &clockwise, true},
               {kCullCcw, &counter, false},
               {kCullCw, &clockwise, false},
               {kCullCw, &counter, true},
               {kCullNone, &counter, true}};
  for (const Case& c : cases) {
    device_->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    device_->SetRenderState(kRsCullMode, c.cull);
    device_->BeginScene();
    DrawScreen(*c.triangle);
    device_->EndScene();
    // Pixel (2, 2) lies well inside the triangle, away from its edges, so the result depends on
    // culling and not on coverage. Each cull mode names the turn that it removes.
    EXPECT_EQ(Picture()[2 * width_ + 2], c.drawn ? 0xFF0000u : 0u) << "cull " << c.cull;
  }
}

TEST_F(DeviceTest, DepthFunctionsCompareWithTheStoredDepth) {
  struct Case {
    uint32_t func;
    float z;
    bool passes;
  } cases[] = {{kCmpLess, 0.3f, true},          {kCmpLess, 0.5f, false},
               {kCmpLessEqual, 0.5f, true},     {kCmpLessEqual, 0.7f, false},
               {kCmpEqual, 0.5f, true},         {kCmpGreater, 0.7f, true},
               {kCmpGreaterEqual, 0.3f, false}, {kCmpNotEqual, 0.5f, false},
               {kCmpAlways, 0.9f, true},        {kCmpNever, 0.1f, false}};
  // The fixture turned the depth test off.
  device_->SetRenderState(kRsZEnable, kZbTrue);
  for (const Case& c : cases) {
    device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
    device_->BeginScene();
    // Set afresh in each round because the previous case left its own function behind. With it the
    // blue quad stores depth 0.5 unconditionally, and the green quad's z is then compared with
    // that: 0.3 is less than 0.5 and shows green, while 0.7 fails less-equal and leaves blue.
    device_->SetRenderState(kRsZFunc, kCmpAlways);
    FillScreen(0xFF0000FF, 0.5f);
    device_->SetRenderState(kRsZFunc, c.func);
    FillScreen(0xFF00FF00, c.z);
    device_->EndScene();
    EXPECT_EQ(Picture()[8 * width_ + 8], c.passes ? 0x00FF00u : 0x0000FFu)
        << "function " << c.func << " at z " << c.z;
  }
  // Without depth writes the second quad leaves the stored depth alone.
  device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
  device_->BeginScene();
  device_->SetRenderState(kRsZFunc, kCmpLessEqual);
  // The blue quad at 0.2 passes and is seen, but the stored depth stays at the clear's 1.0, so
  // green at 0.6 passes as well. Had 0.2 been stored, green would have failed and the pixel would
  // be blue.
  device_->SetRenderState(kRsZWriteEnable, 0);
  FillScreen(0xFF0000FF, 0.2f);
  device_->SetRenderState(kRsZWriteEnable, 1);
  FillScreen(0xFF00FF00, 0.6f);
  device_->EndScene();
  EXPECT_EQ(Picture()[8 * width_ + 8], 0x00FF00u);
}

// Quad A recedes from the top row to the bottom one; quad B stands at one depth. With
// w-buffering the depth is w, interpolated with perspective and divided by the far
// plane's w; with a z-buffer it is the vertices' z, interpolated across the screen.
TEST_F(DeviceTest, WBufferingComparesWWithPerspective) {
  // z' = -2z - 2 and w' = -z: z'/w' reaches 1 at w' = 2.
  Matrix far_at_two;
  // With row vectors, m[2][2] and m[3][2] make z' and m[2][3] makes w'. The quotient is 2 - 2 /
  // w', which is 0 at w' = 1 and 1 at w' = 2. Screen vertices are not transformed by this matrix;
  // it is set because the device takes the far plane's w from it to scale the depth.
  far_at_two.m[2][2] = -2.0f;
  far_at_two.m[2][3] = -1.0f;
  far_at_two.m[3][2] = -2.0f;
  far_at_two.m[3][3] = 0.0f;
  struct Case {
    uint32_t kind;
    float a_top, a_bottom, b;  // w (for kZbUseW) or z (for kZbTrue)
    // The first row in which B passes less-equal against A, and B shows from there to the bottom.
    // For w, row 13 has its centre 13.5 / 16 of the way down: rhw is 2 - 1.5 * 0.844 = 0.734, A's
    // w is 1.36 and B's 1.5 fails. Row 14 has rhw 0.641 and w 1.56, so B passes.
    int first_b_row;
  } cases[] = {
      // w 1.5 is reached at rhw 2/3, 8/9 of the way down (row 14); across the screen it
      // would be 2/3 of the way (row 11), as it would unscaled (every w from 1 on is 1).
      {kZbUseW, 0.5f, 2.0f, 1.5f, 14},
      // z 0.5 is a third of the way down: row 5.
      {kZbTrue, 0.25f, 1.0f, 0.5f, 5},
  };
  for (const Case& c : cases) {
    // The z case puts the identity back in place of the projection left by the w case.
    device_->SetTransform(kTransformProjection, c.kind == kZbUseW ? far_at_two : Matrix{});
    device_->SetRenderState(kRsZEnable, c.kind);
    device_->SetRenderState(kRsZFunc, kCmpLessEqual);
    device_->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
    device_->BeginScene();
    auto v = [&](float x, float y, float depth, uint32_t colour) {
      // In the w case the depth goes in as rhw, and z carries the same number. Values such as 1.5
      // and 2 lie outside 0 to 1, so the quads are drawn in full only if z is really ignored and
      // not clipped.
      const float rhw = c.kind == kZbUseW ? 1.0f / depth : 1.0f;
      return ScreenVertex{x - 0.5f, y - 0.5f, depth, rhw, colour, 0, 0, 0};
    };
    const uint32_t a = 0xFFFF0000, b = 0xFF0000FF;
    DrawScreen({v(0, 0, c.a_top, a), v(16, 0, c.a_top, a), v(0, 16, c.a_bottom, a),
                v(16, 0, c.a_top, a), v(16, 16, c.a_bottom, a), v(0, 16, c.a_bottom, a)});
    DrawScreen({v(0, 0, c.b, b), v(16, 0, c.b, b), v(0, 16, c.b, b), v(16, 0, c.b, b),
                v(16, 16, c.b, b), v(0, 16, c.b, b)});
    device_->EndScene();
    const auto picture = Picture();
    for (int y = 0; y < 16; ++y) {
      EXPECT_EQ(picture[y * 16 + 3], y >= c.first_b_row ? 0x0000FFu : 0xFF0000u)
          << "row " << y << ", depth kind " << c.kind;
    }
  }
}

TEST_F(DeviceTest, BlendsWithTheFrame) {
  struct Case {
    uint32_t source, destination;
    uint32_t expected;
  } cases[] = {
      {kBlendOne, kBlendZero, 0x406080},
      {kBlendOne, kBlendOne, 0x50A0C0},
      // 0x80 alpha: the frame keeps 127/255 of itself.
      {kBlendOne, kBlendInvSrcAlpha, 0x4880A0},
      {kBlendSrcAlpha, kBlendInvSrcAlpha, 0x285060},
  };
  for (const Case& c : cases) {
    device_->Clear(0, nullptr, kClearTarget, 0x00104040, 1.0f, 0);
    device_->SetRenderState(kRsAlphaBlendEnable, 1);
    device_->SetRenderState(kRsSrcBlend, c.source);
    device_->SetRenderState(kRsDestBlend, c.destination);
    device_->BeginScene();
    FillScreen(0x80406080);
    device_->EndScene();
    // The source is 0x406080 at alpha 128/255 over 0x104040. In the last case red is 64 * 128/255
    // + 16 * 127/255, about 40 or 0x28. In the second the channels simply add: 0x10 + 0x40 = 0x50.
    // The tolerance of 1 absorbs rounding.
    ExpectNear(Picture()[0], c.expected, 1, "blend");
  }
}

// Scalar model of one stage over one pixel.
struct Colour {
  // Fractions where 1 is a full byte. Sums may pass 1 until ToRgb clamps them.
  float r, g, b, a;
};

// Divides by 255 and not 256, so that 0xFF becomes exactly 1 and modulating with white changes
// nothing.
Colour FromArgb(uint32_t c) {
  return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
          (c >> 24) / 255.0f};
}

// Clamps before scaling, so a sum over 1 gives 0xFF and does not spill into the next channel. It
// rounds to the nearest byte and drops alpha.
uint32_t ToRgb(const Colour& c) {
  auto byte = [](float v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  };
  return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Works on a single channel, so the dot product, which mixes three, is not handled here: it would
// fall to the 0 of the default, and the caller computes it itself.
float Op(uint32_t op, float a, float b) {
  switch (op) {
    case kTopSelectArg1:
      return a;
    case kTopSelectArg2:
      return b;
    case kTopModulate:
      return a * b;
    case kTopAdd:
      return std::min(a + b, 1.0f);
    default:
      return 0;
  }
}

TEST_F(DeviceTest, StageOperationsMatchTheScalarModel) {
  const uint32_t diffuse = 0xC0A06020, texel = 0x60C04090, factor = 0x40208060,
                 specular = 0x00204060;
  // A single texel gives the same value at any coordinates, so filtering and addressing play no
  // part.
  Texture* texture = MakeTexture(1, 1, {texel});
  device_->SetTexture(0, texture);
  device_->SetRenderState(kRsTextureFactor, factor);
  const uint32_t args[] = {kTaDiffuse, kTaCurrent, kTaTexture, kTaTFactor};
  // Gives what the stage should read for an argument, as a model of the device's own selection.
  auto value = [&](uint32_t arg) {
    switch (arg) {
      case kTaTexture:
        return FromArgb(texel);
      case kTaTFactor:
        return FromArgb(factor);
      default:
        return FromArgb(diffuse);  // CURRENT at stage 0 is the diffuse colour
    }
  };
  // Five operations, sixteen argument pairs and specular off or on make 160 combinations, each
  // drawn and compared. The inputs differ from channel to channel, so a swapped channel or
  // argument is likely to show.
  for (uint32_t op : {kTopSelectArg1, kTopSelectArg2, kTopModulate, kTopAdd, kTopDotProduct3}) {
    for (uint32_t a : args) {
      for (uint32_t b : args) {
        for (bool with_specular : {false, true}) {
          device_->SetTextureStageState(0, kTssColorOp, op);
          device_->SetTextureStageState(0, kTssColorArg1, a);
          device_->SetTextureStageState(0, kTssColorArg2, b);
          // For the dot product the alpha operation is deliberately a different one, yet the
          // expected alpha below is the dot product: it has to overwrite alpha too.
          device_->SetTextureStageState(0, kTssAlphaOp,
                                        op == kTopDotProduct3 ? kTopSelectArg1 : op);
          device_->SetTextureStageState(0, kTssAlphaArg1, a);
          device_->SetTextureStageState(0, kTssAlphaArg2, b);
          device_->SetRenderState(kRsSpecularEnable, with_specular);
          const Colour x = value(a), y = value(b);
          Colour expected{};
          if (op == kTopDotProduct3) {
            // The factor 4 turns each pair of (c - 0.5) into (2c - 1), so bytes stand for -1 to 1.
            // The diffuse colour with itself gives 4 * (0.0162 + 0.0153 + 0.1403) = 0.687, about
            // 175 in each channel; negative results become 0.
            const float dot =
                std::clamp(4 * ((x.r - 0.5f) * (y.r - 0.5f) + (x.g - 0.5f) * (y.g - 0.5f) +
                                (x.b - 0.5f) * (y.b - 0.5f)),
                           0.0f, 1.0f);
            expected = {dot, dot, dot, dot};
          } else {
            expected = {Op(op, x.r, y.r), Op(op, x.g, y.g), Op(op, x.b, y.b), Op(op, x.a, y.a)};
          }
          // Specular is added after the stage's result and to the colours alone, so alpha keeps
          // its value.
          if (with_specular) {
            const Colour s = FromArgb(specular);
            expected.r += s.r;
            expected.g += s.g;
            expected.b += s.b;
          }
          // No clear is needed: blending is off and the quad covers the whole frame, so nothing of
          // the previous combination remains.
          device_->BeginScene();
          FillScreen(diffuse, 0.5f, specular);
          device_->EndScene();
          const std::string what = "op " + std::to_string(op) + " args " + std::to_string(a) + "," +
                                   std::to_string(b) + (with_specular ? " specular" : "");
          ExpectNear(Picture()[0], ToRgb(expected), 1, what);

          // The alpha shows by scaling a white frame with it.
          if (with_specular) continue;
          device_->Clear(0, nullptr, kClearTarget, 0x00FFFFFF, 1.0f, 0);
          device_->SetRenderState(kRsAlphaBlendEnable, 1);
          device_->SetRenderState(kRsSrcBlend, kBlendZero);
          // The source factor of zero removes the quad's own colour and leaves 255 * alpha in each
          // channel: an alpha of 0xC0 shows as 0xC0C0C0.
          device_->SetRenderState(kRsDestBlend, kBlendSrcAlpha);
          device_->BeginScene();
          FillScreen(diffuse);
          device_->EndScene();
          // Without this the next combination would be blended into the frame and its colour check
          // would fail.
          device_->SetRenderState(kRsAlphaBlendEnable, 0);
          ExpectNear(Picture()[0], ToRgb({expected.a, expected.a, expected.a, 1}), 1,
                     what + " alpha");
        }
      }
    }
  }
  device_->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(DeviceTest, TexturesSampleWithTheirAddressAndFilter) {
  // 2 x 2 texture stretched over 16 x 16 with point sampling: quadrants.
  Texture* texture = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  device_->SetTexture(0, texture);
  device_->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
  device_->SetTextureStageState(0, kTssColorArg1, kTaTexture);
  device_->BeginScene();
  FillScreen(0xFFFFFFFF);
  device_->EndScene();
  // No filter has been set yet, so this part relies on the device starting with point sampling.
  // Pixel 0 samples u = 0.5 / 16 in the first texel, pixel 15 samples 15.5 / 16 in the second.
  auto picture = Picture();
  EXPECT_EQ(picture[0], 0xFF0000u);
  EXPECT_EQ(picture[15], 0x00FF00u);
  EXPECT_EQ(picture[15 * 16], 0x0000FFu);
  EXPECT_EQ(picture[15 * 16 + 15], 0xFFFFFFu);
  // Linear filtering blends neighbours in the middle.
  device_->SetTextureStageState(0, kTssMinFilter, kFilterLinear);
  device_->SetTextureStageState(0, kTssMagFilter, kFilterLinear);
  // Pixel 0 lies at texel -0.4375. Wrapping would blend in the opposite column and row there;
  // clamping keeps the corner pure red.
  device_->SetTextureStageState(0, kTssAddressU, kAddressClamp);
  device_->SetTextureStageState(0, kTssAddressV, kAddressClamp);
  device_->BeginScene();
  FillScreen(0xFFFFFFFF);
  device_->EndScene();
  // With a fraction of 0.5625 both ways, red comes from the red texel (0.4375 squared) and the
  // white one (0.5625 squared), together 0.508 or about 0x81. Green and blue each get 0.246 +
  // 0.316 = 0.5625, or 0x8F.
  picture = Picture();
  EXPECT_EQ(picture[0], 0xFF0000u);
  // Pixel 8's centre lies at texel 0.5625 of 0-1 in both directions.
  ExpectNear(picture[8 * 16 + 8], 0x818F8F, 1, "bilinear centre");
  device_->SetTexture(0, nullptr);
  texture->Release();
}

// The light spot of a radial stage in whole numbers: the texel at coordinates (s, t) of
// a w-wide map whose w x w words are followed by the intensity bytes. near_step is set
// where a rounding of the coordinates could move the pixel to the next intensity entry.
uint32_t SpotModel(const std::vector<uint32_t>& map, int w, double s, double t, bool* near_step) {
  *near_step = false;
  // Both coordinates are scaled by the width, even though the map is taller than it is wide: t = 1
  // is the end of the picture, not of the table behind it.
  const double x = s * w - 0.5, y = t * w - 0.5;
  if (x < 0 || y < 0 || x >= w - 1 || y >= w - 1) return 0;
  // Floor and not a cast, because a cast would round negative offsets towards zero.
  const auto dx = static_cast<int64_t>(std::floor((x - 15) * 1024));
  const auto dy = static_cast<int64_t>(std::floor((y - 15) * 1024));
  // The added 2^20 means that the centre itself reads entry 2 (2^20 >> 19). At the far limit
  // 268402689 >> 19 is 511, so the index stays within the 512 bytes.
  const int64_t q = dx * dx + dy * dy + (int64_t{1} << 20);
  // How far q is into its entry's step of 2^19. Moving both offsets by one unit changes q by at
  // most about 2 * 1.414 * 16351, or 46000, near the rim, so a band of 2^16 on either side of a
  // step catches the pixels that a rounding difference could move.
  const int64_t within = q & ((1 << 19) - 1);
  *near_step = within < (1 << 16) || within > (1 << 19) - (1 << 16) ||
               std::abs(q - 268402689) < (1 << 16);
  if (q > 268402689) return 0;
  const auto j = static_cast<uint32_t>(q >> 19);
  // Entries are packed four to a word, lowest byte first: entry 5 is bits 8-15 of the second word
  // after the picture.
  const uint32_t k = (map[w * w + j / 4] >> (8 * (j % 4))) & 0xFF;
  const uint32_t c = map[(w / 2 - 1) * w + w / 2 - 1];
  // The shift by 8 divides by 256, so even the entry 255 darkens slightly: 0xC0 * 255 >> 8 is
  // 0xBF. The top byte stays 0, the spot's alpha.
  return (((c >> 16 & 0xFF) * k >> 8) << 16) | (((c >> 8 & 0xFF) * k >> 8) << 8) |
         ((c & 0xFF) * k >> 8);
}

// A radial stage computes the spot per pixel: centred on texel 15.5 of a 32-wide map, its
// colour the map's centre texel scaled by the table entry of the squared distance, dark
// beyond the radius and outside [0, 31) texels, transparent (alpha 0, so the frame below
// shows through a blend). A map without room for the table is transparent black.
TEST_F(DeviceTest, RadialStagesComputeTheLightSpotPerPixel) {
  Make(32, 32);
  constexpr int kSide = 32;
  std::vector<uint32_t> map(kSide * 64, 0xFF5A6B7Cu);  // junk that a wrong fetch would show
  map[15 * kSide + 15] = 0xFFC08040u;
  // Entries that differ within every word, so that a byte taken from the wrong place shows.
  for (uint32_t j = 0; j < 512; ++j) {
    // Entries run from 56 to 255 and are never 0, so with the centre colour below a pixel within
    // the radius never comes out black and the count of lit pixels is the count of pixels inside
    // the spot.
    const uint32_t k = 255 - ((j * 37) % 200);
    uint32_t& word = map[kSide * kSide + j / 4];
    // Replaces one byte of the word and keeps its neighbours. The table fills 128 words, four of
    // the 32 rows that follow the picture; the rest stay junk.
    word = (word & ~(0xFFu << (8 * (j % 4)))) | (k << (8 * (j % 4)));
  }
  Texture* texture = MakeTexture(kSide, 64, map);
  // Just the picture's rows, so there is nowhere to read a table from.
  Texture* small = MakeTexture(kSide, kSide, std::vector<uint32_t>(map.begin(), map.begin() + kSide * kSide));
  // Texel coordinates -3 to 35 across the frame, rows a little coarser than columns.
  const float s0 = -2.5f / kSide, s1 = 35.5f / kSide, t0 = -1.5f / kSide, t1 = 33.0f / kSide;
  // Takes pixel edges from 0 to 32 and spreads the coordinates evenly over them, with the same
  // half-pixel shift as FillScreen.
  auto v = [&](float x, float y) {
    return ScreenVertex{x - 0.5f, y - 0.5f, 0.5f, 1.0f, 0xFFFFFFFF, 0,
                        s0 + (s1 - s0) * x / 32, t0 + (t1 - t0) * y / 32};
  };
  device_->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
  device_->SetTextureStageState(0, kTssColorArg1, kTaTexture);
  device_->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
  device_->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
  // Linear filtering is on while the comparison below is exact, so a centre colour or table entry
  // blended with its neighbours would be noticed.
  device_->SetTextureStageState(0, kTssMinFilter, kFilterLinear);
  device_->SetTextureStageState(0, kTssMagFilter, kFilterLinear);
  device_->SetTextureStageState(0, kTssRadialSpot, 1);
  device_->SetRenderState(kRsAlphaBlendEnable, 1);
  // With alpha 0 the frame is kept whole and the spot is added to it, hence spot + 0x101010 below.
  // The brightest channel is 0xBF + 0x10, so nothing carries into the next one.
  device_->SetRenderState(kRsSrcBlend, kBlendOne);
  device_->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
  for (Texture* map_texture : {texture, small}) {
    device_->SetTexture(0, map_texture);
    device_->Clear(0, nullptr, kClearTarget, 0x00101010, 1.0f, 0);
    device_->BeginScene();
    DrawScreen({v(0, 0), v(32, 0), v(0, 32), v(32, 0), v(32, 32), v(0, 32)});
    device_->EndScene();
    const auto picture = Picture();
    int compared = 0, lit = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        bool near_step = false;
        // The vertices were moved by half a pixel, so pixel x lies half a pixel beyond edge x.
        const double s = s0 + (s1 - s0) * (x + 0.5) / 32, t = t0 + (t1 - t0) * (y + 0.5) / 32;
        const uint32_t spot = map_texture == small ? 0 : SpotModel(map, kSide, s, t, &near_step);
        if (near_step) continue;
        ++compared;
        lit += spot != 0;
        ASSERT_EQ(picture[y * 32 + x], spot + 0x101010u) << x << "," << y;
      }
    }
    // Guards against a test that passes by skipping. The bands take a quarter of the q values
    // inside the spot and the pixels outside the picture are never skipped, so well over three
    // quarters of the frame should be compared.
    EXPECT_GT(compared, 32 * 32 * 3 / 4);
    if (map_texture == texture) {
      EXPECT_GT(lit, 32 * 32 / 3);
    }
  }
  // Off again, the stage samples the map as a picture.
  device_->SetTexture(0, texture);
  // The filters, coordinates and arguments stay as they were, so this one state decides between
  // spot and picture. Pixel (10, 10) falls on junk texels away from the centre, and t now spans
  // all 64 rows.
  device_->SetTextureStageState(0, kTssRadialSpot, 0);
  device_->SetRenderState(kRsAlphaBlendEnable, 0);
  device_->BeginScene();
  DrawScreen({v(0, 0), v(32, 0), v(0, 32), v(32, 0), v(32, 32), v(0, 32)});
  device_->EndScene();
  EXPECT_EQ(Picture()[10 * 32 + 10], 0x5A6B7Cu);
  device_->SetTexture(0, nullptr);
  texture->Release();
  small->Release();
}

TEST_F(DeviceTest, WorldVerticesGoThroughTheTransforms) {
  // Three floats and a colour, 16 bytes, to match the format word used below.
  struct WorldVertex {
    float x, y, z;
    uint32_t diffuse;
  };
  const uint32_t fvf = kFvfXyz | kFvfDiffuse;
  // A quad in world space, x and y in [0, 1], shifted by the world matrix to [-1, 0] and
  // scaled by the projection to the left half: with D3D's pixel centres it covers
  // columns 0-7 exactly.
  const WorldVertex quad[] = {{0, 0, 0.5f, 0xFFFF00FF}, {1, 0, 0.5f, 0xFFFF00FF},
                              {0, 1, 0.5f, 0xFFFF00FF}, {1, 0, 0.5f, 0xFFFF00FF},
                              {1, 1, 0.5f, 0xFFFF00FF}, {0, 1, 0.5f, 0xFFFF00FF}};
  VertexBuffer* buffer = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof(quad), 0, fvf, kPoolDefault, &buffer), kOk);
  uint8_t* data = nullptr;
  buffer->Lock(0, 0, &data, 0);
  std::memcpy(data, quad, sizeof(quad));
  buffer->Unlock();
  Matrix world;
  // Row vectors put the translation in the fourth row. In y the quad moves to -0.5 to 0.5, and the
  // projection's factor 2 stretches that to -1 to 1; in x it moves to -1 to 0 and is not scaled.
  world.m[3][0] = -1.0f;
  world.m[3][1] = -0.5f;
  Matrix projection;
  projection.m[1][1] = 2.0f;
  device_->SetTransform(kTransformWorld, world);
  device_->SetTransform(kTransformProjection, projection);
  device_->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  device_->BeginScene();
  device_->SetStreamSource(0, buffer, sizeof(WorldVertex));
  device_->SetVertexShader(fvf);
  ASSERT_EQ(device_->DrawPrimitive(kTriangleList, 0, 2), kOk);
  device_->EndScene();
  const auto picture = Picture();
  // y from -1 to 1 covers every row; x from -1 to 0 the left half (pixel centres 0-7.5).
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(picture[y * 16 + x], x <= 7 ? 0xFF00FFu : 0u) << x << "," << y;
    }
  }
  device_->SetStreamSource(0, nullptr, 0);
  buffer->Release();
}

TEST_F(DeviceTest, IndexedDrawsCheckEveryIndex) {
  ScreenVertex vertices[4] = {{0, 0, 0.5f, 1, 0xFF00FF00, 0, 0, 0},
                              {16, 0, 0.5f, 1, 0xFF00FF00, 0, 0, 0},
                              {0, 16, 0.5f, 1, 0xFF00FF00, 0, 0, 0},
                              {16, 16, 0.5f, 1, 0xFF00FF00, 0, 0, 0}};
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof(vertices), 0, kScreenFvf, kPoolDefault, &vb), kOk);
  ASSERT_EQ(device_->CreateIndexBuffer(16, 0, kFormatIndex16, kPoolDefault, &ib), kOk);
  uint8_t* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, vertices, sizeof(vertices));
  vb->Unlock();
  // The first six indices are two triangles over the whole frame.
  const uint16_t indices[8] = {0, 1, 2, 1, 3, 2, 4, 0};  // 4 is past the buffer
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  device_->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  device_->BeginScene();
  device_->SetStreamSource(0, vb, sizeof(ScreenVertex));
  device_->SetVertexShader(kScreenFvf);
  device_->SetIndices(ib, 0);
  EXPECT_EQ(device_->DrawIndexedPrimitive(kTriangleList, 0, 4, 0, 2), kOk);
  // Two triangles from index 3 need positions 3 to 8: that takes in the 4 at position 6 and goes
  // one past the eight indices in the buffer.
  EXPECT_EQ(device_->DrawIndexedPrimitive(kTriangleList, 0, 4, 3, 2), kInvalidCall);
  EXPECT_EQ(device_->DrawIndexedPrimitive(kTriangleList, 0, 4, 6, 1), kInvalidCall);  // too few
  // The base is added to each index before the check, so 3 becomes 4 while the vertices end at 3.
  device_->SetIndices(ib, 1);  // base 1 moves index 3 past the vertices
  EXPECT_EQ(device_->DrawIndexedPrimitive(kTriangleList, 0, 4, 3, 1), kInvalidCall);
  // Needs vertices 2 to 4 of a buffer that holds four.
  EXPECT_EQ(device_->DrawPrimitive(kTriangleList, 2, 1), kInvalidCall);
  device_->EndScene();
  // The refused calls must have drawn nothing, and the accepted one must have covered the frame.
  for (uint32_t pixel : Picture()) ASSERT_EQ(pixel, 0x00FF00u);
  device_->SetStreamSource(0, nullptr, 0);
  device_->SetIndices(nullptr, 0);
  vb->Release();
  ib->Release();
}

TEST_F(DeviceTest, DiscardAndNoOverwriteLocksKeepEarlierDraws) {
  VertexBuffer* buffer = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(12 * sizeof(ScreenVertex), kUsageDynamic, kScreenFvf,
                                        kPoolDefault, &buffer),
            kOk);
  // Six vertices for a block eight pixels wide over the frame's full height, starting at column
  // x0.
  auto half = [](float x0, uint32_t colour) {
    std::vector<ScreenVertex> v = {
        {x0, 0, 0.5f, 1, colour, 0, 0, 0},      {x0 + 8, 0, 0.5f, 1, colour, 0, 0, 0},
        {x0, 16, 0.5f, 1, colour, 0, 0, 0},     {x0 + 8, 0, 0.5f, 1, colour, 0, 0, 0},
        {x0 + 8, 16, 0.5f, 1, colour, 0, 0, 0}, {x0, 16, 0.5f, 1, colour, 0, 0, 0}};
    for (auto& p : v) p.x -= 0.5f, p.y -= 0.5f;
    return v;
  };
  device_->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  device_->BeginScene();
  device_->SetStreamSource(0, buffer, sizeof(ScreenVertex));
  device_->SetVertexShader(kScreenFvf);
  uint8_t* data = nullptr;
  // Fills and draws vertices 0 to 5; the next lock then adds 6 to 11 while promising to leave
  // these untouched.
  ASSERT_EQ(buffer->Lock(0, 6 * sizeof(ScreenVertex), &data, kLockDiscard), kOk);
  std::memcpy(data, half(0, 0xFFFF0000).data(), 6 * sizeof(ScreenVertex));
  buffer->Unlock();
  device_->DrawPrimitive(kTriangleList, 0, 2);
  ASSERT_EQ(
      buffer->Lock(6 * sizeof(ScreenVertex), 6 * sizeof(ScreenVertex), &data, kLockNoOverwrite),
      kOk);
  std::memcpy(data, half(8, 0xFF0000FF).data(), 6 * sizeof(ScreenVertex));
  buffer->Unlock();
  device_->DrawPrimitive(kTriangleList, 6, 2);
  // Rewriting the first half after its draw changes nothing already drawn.
  ASSERT_EQ(buffer->Lock(0, 0, &data, kLockDiscard), kOk);
  // The picture is taken after this, so a draw that read the buffer late, or storage shared with
  // the discarded contents, would lose the triangles.
  std::memset(data, 0, 12 * sizeof(ScreenVertex));
  buffer->Unlock();
  device_->EndScene();
  const auto picture = Picture();
  EXPECT_EQ(picture[4 * 16 + 3], 0xFF0000u);
  EXPECT_EQ(picture[4 * 16 + 12], 0x0000FFu);
  // Thirteen vertices reach past the end of a buffer made for twelve.
  EXPECT_EQ(buffer->Lock(0, 13 * sizeof(ScreenVertex), &data, 0), kInvalidCall);
  device_->SetStreamSource(0, nullptr, 0);
  buffer->Release();
}

TEST_F(DeviceTest, StateBlocksReplayWhatWasRecorded) {
  uint32_t token = 0;
  // Until EndStateBlock, the state calls go into the block and not to the device.
  ASSERT_EQ(device_->BeginStateBlock(), kOk);
  device_->SetRenderState(kRsTextureFactor, 0xFF0080FF);
  device_->SetTextureStageState(0, kTssColorArg1, kTaTFactor);
  ASSERT_EQ(device_->EndStateBlock(&token), kOk);
  // Recording applies nothing.
  uint32_t value = 0;
  device_->GetRenderState(kRsTextureFactor, &value);
  // White is the texture factor a new device starts with.
  EXPECT_EQ(value, 0xFFFFFFFFu);
  device_->BeginScene();
  FillScreen(0xFF00FF00);
  device_->EndScene();
  EXPECT_EQ(Picture()[0], 0x00FF00u);
  // The operation is still SelectArg1 from Make, so switching its argument to the recorded factor
  // is enough to replace green with 0x0080FF.
  ASSERT_EQ(device_->ApplyStateBlock(token), kOk);
  device_->BeginScene();
  FillScreen(0xFF00FF00);
  device_->EndScene();
  EXPECT_EQ(Picture()[0], 0x0080FFu);
  EXPECT_EQ(device_->DeleteStateBlock(token), kOk);
  // A deleted token is refused instead of replaying its old states.
  EXPECT_EQ(device_->ApplyStateBlock(token), kInvalidCall);
}

TEST_F(DeviceTest, BackBufferLocksRoundTrip) {
  device_->Clear(0, nullptr, kClearTarget, 0x00102030, 1.0f, 0);
  Surface* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, kBackBufferMono, &back), kOk);
  SurfaceDesc desc;
  back->GetDesc(&desc);
  EXPECT_EQ(desc.format, kFormatX8R8G8B8);
  LockedRect locked;
  const Rect r{1, 2, 4, 6};
  ASSERT_EQ(back->LockRect(&locked, &r, kLockNoSysLock), kOk);
  // The lock covers columns 1 to 3 and rows 2 to 5, and the pitch is that of the locked part: 3
  // pixels of 4 bytes, not the frame's 64. The pointer stands at the rectangle's corner, so pixel
  // (3, 5) is row 3, column 2 from it.
  EXPECT_EQ(locked.pitch, 12);
  auto* row = static_cast<uint32_t*>(locked.bits);
  // Masked because the format gives its top byte no meaning.
  EXPECT_EQ(row[0] & 0xFFFFFF, 0x102030u);
  row[0] = 0x00ABCDEF;  // (1, 2)
  reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + 3 * locked.pitch)[2] =
      0x00FEDCBA;  // (3, 5)
  // A second lock is refused while the first is still held.
  EXPECT_EQ(back->LockRect(&locked, nullptr, 0), kInvalidCall);
  // The writes have to be in the frame after this, since it is presented next; the pixel beside
  // the first one checks that the rest of the locked area came back unchanged.
  ASSERT_EQ(back->UnlockRect(), kOk);
  back->Release();
  const auto picture = Picture();
  EXPECT_EQ(picture[2 * 16 + 1], 0xABCDEFu);
  EXPECT_EQ(picture[5 * 16 + 3], 0xFEDCBAu);
  EXPECT_EQ(picture[2 * 16 + 2], 0x102030u);
}

TEST_F(DeviceTest, PresentsByRectangles) {
  device_->Clear(0, nullptr, kClearTarget, 0x000000FF, 1.0f, 0);
  const Rect top{0, 0, 16, 1};
  device_->Clear(1, &top, kClearTarget, 0x00FF0000, 1.0f, 0);
  platform::window::WindowId other = platform::window::CreateWindow(0, 0, 16, 16);
  // Row 0 to row 5 and row 9 to row 6 of the other window.
  const Rect row0{0, 0, 16, 1}, to5{0, 5, 16, 6}, row9{0, 9, 16, 10}, to6{0, 6, 16, 7};
  // Row 0 is red and row 9 blue, so the two presents show that source and destination are placed
  // independently.
  EXPECT_EQ(device_->Present(&row0, &to5, other), kOk);
  EXPECT_EQ(device_->Present(&row9, &to6, other), kOk);
  const Rect wide{0, 0, 17, 1};
  // Seventeen columns do not fit a frame of sixteen.
  EXPECT_EQ(device_->Present(&wide, nullptr, other), kInvalidCall);
  EXPECT_EQ(device_->Present(&row0, &to6 /* same size */, 0), kOk);
  const auto picture = platform::window::GetPicture(other);
  EXPECT_EQ(picture[5 * 16 + 7], 0xFF0000u);
  EXPECT_EQ(picture[6 * 16 + 7], 0x0000FFu);
  // Rows that no destination rectangle names keep what the new window started with.
  EXPECT_EQ(picture[0], 0u);
  EXPECT_EQ(platform::window::GetPicture(window_)[6 * 16], 0xFF0000u);
  platform::window::DestroyWindow(other);
}

TEST_F(DeviceTest, SixteenBitFramesWidenWhenPresented) {
  Make(8, 8, {}, kFormatR5G6B5);
  // Make may have skipped, which does not stop this body, so the missing device is what ends it.
  if (!device_) return;
  device_->Clear(0, nullptr, kClearTarget, 0x00FF8000, 1.0f, 0);
  // 5-6-5 keeps 31, 32, 0: widened to 0xFF, 0x82, 0x00.
  EXPECT_EQ(Picture()[0], 0xFF8200u);
}

// Each of the four samples is shaded: a texture of columns half a pixel wide averages to
// grey, where shading once per pixel would show one of its colours.
TEST_F(DeviceTest, MultisampledFramesAverageShadedSamples) {
  Make(8, 8, {}, kFormatX8R8G8B8, 4);
  if (!device_) return;
  std::vector<uint32_t> columns(16);
  // Sixteen columns over eight pixels give each pixel one black and one white column. Four samples
  // form a 2 x 2 grid, so two land on each, and the average of 127.5 comes out as 0x7F.
  for (size_t x = 0; x < columns.size(); ++x) columns[x] = x % 2 ? 0xFFFFFFFF : 0xFF000000;
  Texture* texture = MakeTexture(16, 1, columns);
  device_->SetTexture(0, texture);
  device_->SetTextureStageState(0, kTssColorArg1, kTaTexture);
  device_->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  device_->BeginScene();
  FillScreen(0xFFFFFFFF);
  device_->EndScene();
  for (uint32_t pixel : Picture()) ASSERT_EQ(pixel, 0x7F7F7Fu);
  device_->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(DeviceTest, MultisampledFramesAreResolved) {
  Make(8, 8, {}, kFormatX8R8G8B8, 4);
  if (!device_) return;
  device_->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  device_->BeginScene();
  // A diagonal edge: pixels on it are partly covered.
  DrawScreen({{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
              {7.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
              {-0.5f, 7.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}});
  device_->EndScene();
  const auto picture = Picture();
  EXPECT_EQ(picture[0], 0xFFFFFFu);
  EXPECT_EQ(picture[7 * 8 + 7], 0u);
  // The slanted edge is x + y = 7 and passes through the centre of pixel (4, 3), so some of its
  // samples are covered and others are not, and the average lies between black and white.
  const uint32_t edge = picture[3 * 8 + 4] & 0xFF;
  EXPECT_GT(edge, 0u);
  EXPECT_LT(edge, 0xFFu);
  Surface* back = nullptr;
  device_->GetBackBuffer(0, kBackBufferMono, &back);
  LockedRect locked;
  EXPECT_EQ(back->LockRect(&locked, nullptr, 0), kInvalidCall);
  back->Release();
}

TEST_F(DeviceTest, ALostDeviceAcceptsCallsAndDrawsNothing) {
  RuntimeOptions options;
  // Make's six state calls, the Clear and the Present come to eight, so the twelfth call falls
  // among the six dummy ones below, which leave some room on either side.
  options.lose_device_at_call = 12;
  Make(8, 8, options);
  if (!device_) return;
  device_->Clear(0, nullptr, kClearTarget, 0x00FF0000, 1.0f, 0);
  EXPECT_EQ(Picture()[0], 0xFF0000u);
  for (int i = 0; i < 6; ++i) device_->SetRenderState(kRsDitherEnable, 0);
  EXPECT_EQ(device_->TestCooperativeLevel(), kDeviceLost);
  // Calls after the loss still report success, so a caller that ignores the loss keeps running;
  // TestCooperativeLevel and Present are where it is told.
  EXPECT_EQ(device_->Clear(0, nullptr, kClearTarget, 0x0000FF00, 1.0f, 0), kOk);
  EXPECT_EQ(device_->BeginScene(), kOk);
  VertexBuffer* buffer = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(64, 0, kScreenFvf, kPoolDefault, &buffer), kOk);
  uint8_t* data = nullptr;
  EXPECT_EQ(buffer->Lock(0, 0, &data, kLockDiscard), kOk);
  // Even on a lost device a lock has to hand out memory, because callers write through the pointer
  // without asking about the device.
  EXPECT_NE(data, nullptr);
  buffer->Unlock();
  buffer->Release();
  EXPECT_EQ(device_->EndScene(), kOk);
  EXPECT_EQ(device_->Present(nullptr, nullptr, 0), kDeviceLost);
  // The red frame from before the loss is still there: the green clear was not drawn and the
  // failed Present wrote nothing.
  EXPECT_EQ(platform::window::GetPicture(window_)[0], 0xFF0000u);
}

TEST_F(DeviceTest, TheDisplayModeFollowsTheScreensDepth) {
  // The depth belongs to the window layer and not to this device, so it is remembered and put back
  // for the tests that follow.
  const int depth = platform::window::GetDisplayDepth();
  struct Case {
    int bits;
    Format format;
  } cases[] = {
      {32, kFormatX8R8G8B8}, {24, kFormatX8R8G8B8}, {16, kFormatR5G6B5}, {8, kFormatPalette8}};
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::window::SetDisplayDepth(c.bits));
    DisplayMode mode;
    ASSERT_EQ(root_->GetAdapterDisplayMode(0, &mode), kOk);
    EXPECT_EQ(mode.format, c.format) << c.bits;
    // Textures must be accepted at each depth except 8, whose mode is the palette format.
    EXPECT_EQ(root_->CheckDeviceFormat(0, kDeviceHal, mode.format, 0, kResourceTexture,
                                       kFormatA8R8G8B8) == kOk,
              c.bits != 8);
  }
  platform::window::SetDisplayDepth(depth);
}

// One thread at a time, but not always the same one: each call binds the context and
// lets it go again.
TEST_F(DeviceTest, AnotherThreadMayCarryOn) {
  device_->Clear(0, nullptr, kClearTarget, 0x00FF0000, 1.0f, 0);
  std::thread other([&] {
    device_->BeginScene();
    FillScreen(0xFF00FF00);
    device_->EndScene();
  });
  // Joined before the picture is taken, so the two threads never use the device at the same
  // moment.
  other.join();
  EXPECT_EQ(Picture()[0], 0x00FF00u);
}

TEST(RuntimeTest, InjectedCreationFailure) {
  RuntimeOptions options;
  options.fail_device_creation = true;
  auto runtime = OpenRuntime(options);
  if (!runtime) GTEST_SKIP() << "no EGL display with OpenGL 3.3";
  Direct3D* root = runtime->CreateDirect3D(kSdkVersion);
  PresentParameters p = SmallFrame();
  // A non-null filler, so that the null check below shows that a failed creation clears the
  // pointer itself.
  Device* device = reinterpret_cast<Device*>(1);
  EXPECT_FALSE(Succeeded(root->CreateDevice(0, kDeviceHal, 0, 0, &p, &device)));
  EXPECT_EQ(device, nullptr);
  root->Release();
}

TEST(RuntimeTest, TexturesOfOneDeviceDrawOnAnother) {
  auto runtime = OpenRuntime();
  if (!runtime) GTEST_SKIP() << "no EGL display with OpenGL 3.3";
  Direct3D* root = runtime->CreateDirect3D(kSdkVersion);
  PresentParameters p = SmallFrame();
  Device* first = nullptr;
  Device* second = nullptr;
  ASSERT_EQ(root->CreateDevice(0, kDeviceHal, 0, 0, &p, &first), kOk);
  ASSERT_EQ(root->CreateDevice(0, kDeviceHal, 0, 0, &p, &second), kOk);
  Texture* staging = nullptr;
  Texture* texture = nullptr;
  ASSERT_EQ(first->CreateTexture(1, 1, 1, 0, kFormatA8R8G8B8, kPoolSystemMem, &staging), kOk);
  ASSERT_EQ(first->CreateTexture(1, 1, 1, 0, kFormatA8R8G8B8, kPoolDefault, &texture), kOk);
  LockedRect locked;
  staging->LockRect(0, &locked, nullptr, 0);
  *static_cast<uint32_t*>(locked.bits) = 0xFF123456;
  staging->UnlockRect(0);
  ASSERT_EQ(first->UpdateTexture(staging, texture), kOk);
  staging->Release();
  // The first device goes away before its texture is drawn, so the texture has to outlive its
  // maker and still work on the second device.
  first->Release();

  platform::window::WindowId window = platform::window::CreateWindow(0, 0, 4, 4);
  // The slanted side is x + y = 7.5 and the farthest centre of the 4 x 4 frame is (3, 3), so this
  // one triangle covers all of it. The coordinates are the middle of the single texel throughout.
  ScreenVertex v[3] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0.5f, 0.5f},
                       {8, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0.5f, 0.5f},
                       {-0.5f, 8, 0, 1, 0xFFFFFFFF, 0, 0.5f, 0.5f}};
  VertexBuffer* vb = nullptr;
  second->CreateVertexBuffer(sizeof(v), 0, kScreenFvf, kPoolDefault, &vb);
  uint8_t* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, v, sizeof(v));
  vb->Unlock();
  second->SetRenderState(kRsCullMode, kCullNone);
  second->SetTexture(0, texture);
  // The first argument is left alone, so this relies on a new device having the texture there.
  second->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
  second->BeginScene();
  second->SetStreamSource(0, vb, sizeof(ScreenVertex));
  second->SetVertexShader(kScreenFvf);
  second->DrawPrimitive(kTriangleList, 0, 1);
  second->EndScene();
  // The device was created without a focus window, so the window has to be named here.
  ASSERT_EQ(second->Present(nullptr, nullptr, window), kOk);
  EXPECT_EQ(platform::window::GetPicture(window)[0], 0x123456u);
  // Unbound before the references are released, and the device goes before the root, as in the
  // fixture's Clean.
  second->SetTexture(0, nullptr);
  second->SetStreamSource(0, nullptr, 0);
  texture->Release();
  vb->Release();
  second->Release();
  root->Release();
  platform::window::DestroyWindow(window);
}

}  // namespace
}  // namespace platform::gl
