/*
 * Checks that two devices created from one Direct3D root can render at the same time on separate
 * threads. Each thread runs the same loop with its own window, device and colour, creating and
 * releasing resources in each frame and reading a pixel back after presenting. The loop returns a
 * count of bad frames, and the test expects zero from both threads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/gl/direct3d.h"

namespace platform::gl {
namespace {

// The field order must match kFvf, and sizeof(Vertex) is also the stream stride.
struct Vertex {
  float x, y, z, rhw;
  uint32_t diffuse;
};
constexpr uint32_t kFvf = kFvfXyzRhw | kFvfDiffuse;

// Draws frames of one colour on its own device while the other thread does the same;
// every frame makes and releases a buffer and a texture, whose GL names either device
// may delete. Returns the number of frames that came out wrong.
int DrawFrames(Direct3D* root, uint32_t colour, int frames) {
  const platform::window::WindowId window = platform::window::CreateWindow(0, 0, 8, 8);
  PresentParameters p;
  p.back_buffer_width = 8;
  p.back_buffer_height = 8;
  p.back_buffer_format = kFormatX8R8G8B8;
  Device* device = nullptr;
  if (root->CreateDevice(0, kDeviceHal, window, 0, &p, &device) != kOk) {
    // Counts every frame as wrong, so a failed device creation fails the test.
    platform::window::DestroyWindow(window);
    return frames;
  }
  device->SetRenderState(kRsCullMode, kCullNone);
  device->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
  device->SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
  int wrong = 0;
  for (int frame = 0; frame < frames; ++frame) {
    Texture* texture = nullptr;
    device->CreateTexture(4, 4, 1, 0, kFormatA8R8G8B8, kPoolDefault, &texture);
    VertexBuffer* buffer = nullptr;
    device->CreateVertexBuffer(3 * sizeof(Vertex), kUsageDynamic, kFvf, kPoolDefault, &buffer);
    // The long edge lies on x + y = 19.5, and the far pixel (7, 7) sums to 14, so the triangle
    // covers the whole 8x8 target.
    const Vertex triangle[3] = {{-0.5f, -0.5f, 0.5f, 1, colour},
                                {20, -0.5f, 0.5f, 1, colour},
                                {-0.5f, 20, 0.5f, 1, colour}};
    uint8_t* data = nullptr;
    buffer->Lock(0, 0, &data, kLockDiscard);
    std::memcpy(data, triangle, sizeof(triangle));
    buffer->Unlock();
    device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
    device->BeginScene();
    device->SetStreamSource(0, buffer, sizeof(Vertex));
    device->SetVertexShader(kFvf);
    device->DrawPrimitive(kTriangleList, 0, 1);
    // Unbinds the buffer before its release below.
    device->SetStreamSource(0, nullptr, 0);
    device->EndScene();
    buffer->Release();
    texture->Release();
    // The clear colour is 0, so a lost draw fails the comparison; the mask drops alpha, turning
    // 0xFFFF0000 into 0xFF0000.
    if (device->Present(nullptr, nullptr, 0) != kOk ||
        platform::window::GetPicture(window)[0] != (colour & 0xFFFFFF)) {
      ++wrong;
    }
  }
  device->Release();
  platform::window::DestroyWindow(window);
  return wrong;
}

TEST(DeviceThreadsTest, DevicesOfOneRuntimeDrawOnTwoThreads) {
  RuntimeOptions options;
  options.allow_software = true;
  std::string reason;
  auto runtime = Runtime::Open(options, &reason);
  if (!runtime) GTEST_SKIP() << reason;
  Direct3D* root = runtime->CreateDirect3D(kSdkVersion);
  // Each thread writes only its own element, and both are read after the joins, so no lock is
  // needed.
  int wrong[2] = {};
  std::thread red([&] { wrong[0] = DrawFrames(root, 0xFFFF0000, 20); });
  std::thread blue([&] { wrong[1] = DrawFrames(root, 0xFF0000FF, 20); });
  red.join();
  blue.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
  root->Release();
}

}  // namespace
}  // namespace platform::gl
