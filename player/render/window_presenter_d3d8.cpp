/*
 * Draws and shows frames through a Direct3D 8 device that is held only while a size is attached.
 * Attach passes the size to the render device and then keeps a reference to the card device;
 * without it the background picture is not drawn and Present returns false. Within a frame the
 * accumulator supplies the pixel offset before drawing and takes in the back buffer just before it
 * is shown. A change of size or sampling restarts the accumulator, because the frames gathered so
 * far no longer match.
 */
#include "player/render/window_presenter_d3d8.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gl/direct3d.h"
#include "platform/window/window_system.h"
#include "player/render/render_device_d3d8.h"
#include "player/scene/background.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

namespace gl = platform::gl;
namespace win = platform::window;

namespace {

// Must match kQuadFvf field for field: a screen-space position with rhw, then one texture
// coordinate pair, 24 bytes in all.
struct QuadVertex {
  float x, y, z, rhw, u, v;
};
constexpr uint32_t kQuadFvf = gl::kFvfXyzRhw | gl::kFvfTex1;

// Adds two triangles, (a, b, c) and (b, d, c), both clockwise on the screen and sharing the edge
// b-c. With rhw at 1 the texture coordinates run linearly from (0, 0) to (u1, v1).
void AppendQuad(std::vector<QuadVertex>* out, float x0, float y0, float x1, float y1, float u1,
                float v1) {
  const QuadVertex a{x0, y0, 0, 1, 0, 0}, b{x1, y0, 0, 1, u1, 0}, c{x0, y1, 0, 1, 0, v1},
      d{x1, y1, 0, 1, u1, v1};
  out->insert(out->end(), {a, b, c, b, d, c});
}

}  // namespace

CWindowPresenterD3D8::CWindowPresenterD3D8() = default;

CWindowPresenterD3D8::~CWindowPresenterD3D8() {
  // Runs before the members are destroyed, so this reference goes before device_ does.
  if (direct3d_) direct3d_->Release();
}

CRenderDevice* CWindowPresenterD3D8::GetDevice() { return device_.get(); }

// Takes ownership in either case: a refused device is already deleted when false comes back, so
// the caller must not use it again.
bool CWindowPresenterD3D8::SetDevice(CRenderDevice* device) {
  auto* own = dynamic_cast<CRenderDeviceD3D8*>(device);
  if (!own) {
    delete device;
    return false;
  }
  device_.reset(own);
  device_->SetWindow(window_);
  return true;
}

bool CWindowPresenterD3D8::SetBackground(const CBackgroundImage* background) {
  // Only the colour is copied. Clear reads the picture and the mode through this pointer on each
  // frame, so the background has to stay alive while it is set.
  background_ = background;
  background_colour_ = background ? background->GetColour() : 0;
  return true;
}

bool CWindowPresenterD3D8::BeginFrame() {
  if (!device_) return false;
  float x = 0.0f, y = 0.0f;
  // The number of frames gathered so far picks the offset, which the device has to know before it
  // begins the frame.
  accumulator_.JitterFor(accumulator_.GetFrames(), &x, &y);
  device_->SetPixelOffset(x, y);
  return device_->BeginFrame();
}

bool CWindowPresenterD3D8::EndFrame() { return device_ && device_->DrawCommandBuffer(); }

bool CWindowPresenterD3D8::Clear() {
  if (!device_) return false;
  CTextureBitmap* picture = background_ ? background_->GetPicture() : nullptr;
  // A picture that cannot be drawn, for instance because nothing is attached or it has no device
  // texture, falls through to the plain colour.
  if (picture && DrawBackgroundPicture(picture, background_->GetMode() & 1)) return true;
  device_->Clear(background_colour_);
  return true;
}

// Builds the quads in memory, copies them into a temporary vertex buffer and draws them in a scene
// of their own. False means the picture is not fully drawn, and Clear then paints the colour
// instead.
bool CWindowPresenterD3D8::DrawBackgroundPicture(CTextureBitmap* picture, bool stretch) {
  if (!direct3d_) return false;
  auto* texture =
      dynamic_cast<CDeviceTextureD3D8*>(device_->GetTextureManager().Lookup(picture));
  if (!texture || !texture->GetTexture()) return false;
  const int sw = picture->GetWidth(), sh = picture->GetHeight();
  const float tw = static_cast<float>(texture->GetWidth());
  const float th = static_cast<float>(texture->GetHeight());
  const int width = attached_width_, height = attached_height_;
  if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0) return false;

  // Every tile of the frame goes into one buffer: they all show the same pixels.
  std::vector<QuadVertex> vertices;
  if (stretch) {
    // Direct3D 8 puts pixel centres at whole coordinates, so the half-pixel shift lines texels up
    // with pixels. The texture may be larger than the picture: 100 texels in a texture 128 wide
    // end at u = 0.78125.
    AppendQuad(&vertices, -0.5f, -0.5f, width - 0.5f, height - 0.5f, sw / tw, sh / th);
  } else {
    // Rounds up so that cut-off tiles count too: a width of 100 with a 64-wide picture gives 163 /
    // 64 = 2 columns, the second one 36 pixels wide. The limit of 2^20 tiles keeps the buffer at
    // no more than 150,994,944 bytes, which fits the 32-bit size below.
    const size_t tiles = static_cast<size_t>((width + sw - 1) / sw) * ((height + sh - 1) / sh);
    if (tiles > (1u << 20)) return false;
    vertices.reserve(6 * tiles);
    for (int y = 0; y < height; y += sh) {
      const int h = std::min(sh, height - y);
      for (int x = 0; x < width; x += sw) {
        const int w = std::min(sw, width - x);
        AppendQuad(&vertices, x - 0.5f, y - 0.5f, x + w - 0.5f, y + h - 0.5f, w / tw, h / th);
      }
    }
  }
  const uint32_t bytes = static_cast<uint32_t>(vertices.size() * sizeof(QuadVertex));
  gl::VertexBuffer* buffer = nullptr;
  if (!gl::Succeeded(direct3d_->CreateVertexBuffer(
          bytes, gl::kUsageDynamic | gl::kUsageSoftwareProcessing | gl::kUsageDoNotClip |
                     gl::kUsageWriteOnly,
          kQuadFvf, gl::kPoolDefault, &buffer))) {
    return false;
  }
  uint8_t* data = nullptr;
  bool ok = gl::Succeeded(buffer->Lock(0, 0, &data, gl::kLockDiscard)) && data;
  if (ok) {
    std::memcpy(data, vertices.data(), bytes);
    buffer->Unlock();
  }
  ok = ok && gl::Succeeded(direct3d_->BeginScene());
  if (ok) {
    gl::Device* d = direct3d_;
    d->SetRenderState(gl::kRsSpecularEnable, 0);
    // The test passes whatever depth the last frame left, and with writes on the quads put their
    // own z of 0 in its place.
    d->SetRenderState(gl::kRsZFunc, gl::kCmpAlways);
    d->SetRenderState(gl::kRsZWriteEnable, 1);
    d->SetRenderState(gl::kRsSrcBlend, gl::kBlendOne);
    d->SetRenderState(gl::kRsDestBlend, gl::kBlendZero);
    d->SetRenderState(gl::kRsWrap0, 0);
    d->SetTextureStageState(0, gl::kTssMinFilter, gl::kFilterPoint);
    d->SetTextureStageState(0, gl::kTssMagFilter, gl::kFilterPoint);
    d->SetTextureStageState(0, gl::kTssMipFilter, gl::kFilterNone);
    d->SetTextureStageState(0, gl::kTssTexCoordIndex, 0);
    d->SetTextureStageState(0, gl::kTssAddressU, gl::kAddressClamp);
    d->SetTextureStageState(0, gl::kTssAddressV, gl::kAddressClamp);
    d->SetTextureStageState(0, gl::kTssColorOp, gl::kTopSelectArg1);
    d->SetTextureStageState(0, gl::kTssColorArg1, gl::kTaTexture);
    d->SetTextureStageState(0, gl::kTssAlphaOp, gl::kTopSelectArg1);
    d->SetTextureStageState(0, gl::kTssAlphaArg1, gl::kTaTexture);
    d->SetTextureStageState(1, gl::kTssColorOp, gl::kTopDisable);
    d->SetTextureStageState(1, gl::kTssAlphaOp, gl::kTopDisable);
    d->SetTexture(0, texture->GetTexture());
    d->SetStreamSource(0, buffer, sizeof(QuadVertex));
    d->SetVertexShader(kQuadFvf);
    // One call per quad of six vertices. The call stands before "&& ok" so that a failed quad does
    // not stop the rest from being drawn.
    for (uint32_t first = 0; first < vertices.size(); first += 6) {
      ok = gl::Succeeded(d->DrawPrimitive(gl::kTriangleList, first, 2)) && ok;
    }
    // Unbinds the buffer so that the device does not hold on to it after the Release below.
    d->SetStreamSource(0, nullptr, 0);
    ok = gl::Succeeded(d->EndScene()) && ok;
  }
  buffer->Release();
  return ok;
}

// Locks the back buffer and lets the accumulator work on its pixels directly. An unreadable
// format, or a failed GetDesc, sets cannot_accumulate_; a failed lock alone does not, so the next
// frame tries again.
void CWindowPresenterD3D8::Accumulate() {
  gl::Surface* surface = nullptr;
  if (!gl::Succeeded(direct3d_->GetBackBuffer(0, gl::kBackBufferMono, &surface)) || !surface) {
    return;
  }
  gl::SurfaceDesc desc;
  bool refinable = false;
  if (gl::Succeeded(surface->GetDesc(&desc))) {
    const bool sixteen = desc.format == gl::kFormatR5G6B5;
    refinable = sixteen || desc.format == gl::kFormatA8R8G8B8 || desc.format == gl::kFormatX8R8G8B8;
    gl::LockedRect locked;
    if (refinable && gl::Succeeded(surface->LockRect(&locked, nullptr, gl::kLockNoSysLock))) {
      accumulator_.SetSize(static_cast<int>(desc.width), static_cast<int>(desc.height));
      accumulator_.SetFrame(locked.bits, locked.pitch, sixteen);
      accumulator_.Accumulate();
      surface->UnlockRect();
    }
  }
  cannot_accumulate_ = !refinable;
  surface->Release();
}

bool CWindowPresenterD3D8::Present() {
  if (!direct3d_) return false;
  if (accumulate_ && sampling_ == 1) Accumulate();
  const int width = attached_width_, height = attached_height_;
  if (stereo_mode_ != 1) {
    // The window may have been resized since Attach. Such a frame is refused, but the device stays
    // attached until the caller attaches the new size.
    win::Rect client;
    if (!win::GetClientRect(window_, &client) || client.right - client.left != width ||
        client.bottom - client.top != height) {
      return false;
    }
    if (!gl::Succeeded(direct3d_->Present(nullptr, nullptr, window_))) {
      // Dropping to size 0 makes the next Attach with a real size build the device again instead
      // of returning early.
      Attach(0, 0);
      return false;
    }
    return true;
  }
  // Rounds up so that the first eye gets the extra row. At height 7, half is 4: source rows 0, 4,
  // 1, 5, 2, 6, 3 go to window rows 0 to 6, one Present call per row.
  const int half = (height + 1) / 2;
  for (int k = 0; 2 * k < height; ++k) {
    for (int eye = 0; eye < 2 && 2 * k + eye < height; ++eye) {
      const int source = eye == 0 ? k : half + k;
      const win::Rect from{0, source, width, source + 1};
      const win::Rect to{0, 2 * k + eye, width, 2 * k + eye + 1};
      if (!gl::Succeeded(direct3d_->Present(&from, &to, window_))) {
        Attach(0, 0);
        return false;
      }
    }
  }
  return true;
}

bool CWindowPresenterD3D8::SetTargetRect(int x, int y, int width, int, int flags) {
  target_x_ = x;
  target_y_ = y;
  target_width_ = width;
  target_height_ = attached_height_;
  target_flags_ = flags;
  return true;
}

bool CWindowPresenterD3D8::Attach(int width, int height) {
  if (!device_) return false;
  if (width == attached_width_ && height == attached_height_) return true;
  // The presenter's reference to the old card device is given up before SetSize replaces that
  // device.
  if (direct3d_) direct3d_->Release();
  direct3d_ = nullptr;
  const bool ok = device_->SetSize(width, height);
  if (ok && width > 0 && height > 0) {
    direct3d_ = device_->GetDirect3DDevice();
    attached_width_ = width;
    attached_height_ = height;
  } else {
    attached_width_ = attached_height_ = 0;
  }
  accumulator_.Restart();
  cannot_accumulate_ = false;
  return ok;
}

bool CWindowPresenterD3D8::SetSampling(int x, int y) {
  if (!device_) return false;
  if (x == sampling_) return true;
  sampling_ = x;
  accumulator_.Restart();
  const int width = attached_width_, height = attached_height_;
  // Attach returns early for an unchanged size, so detaching first is what makes the second Attach
  // build the device with the new sampling.
  bool ok = Attach(0, 0);
  ok = device_->SetSampling(x, y) && ok;
  return Attach(width, height) && ok;
}

bool CWindowPresenterD3D8::SetStereoMode(int mode) {
  if (!device_) return false;
  if (mode == stereo_mode_) return true;
  stereo_mode_ = mode;
  return device_->SetStereoMode(mode);
}

bool CWindowPresenterD3D8::SelectEye(int eye) { return device_ && device_->SelectEye(eye); }

bool CWindowPresenterD3D8::SetAccumulate(bool on) {
  accumulate_ = on;
  if (!on) accumulator_.Restart();
  return true;
}

bool CWindowPresenterD3D8::IsAccumulationDone() const {
  if (sampling_ != 1 || cannot_accumulate_) return true;
  return accumulator_.IsDone();
}

bool CWindowPresenterD3D8::SetWindow(uint32_t window) {
  window_ = window;
  if (device_) device_->SetWindow(window);
  return window != 0;
}

}  // namespace plenar
