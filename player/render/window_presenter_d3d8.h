// The presenter paired with the accelerated device: it sizes the device to the window,
// draws the view's background (a colour, or a picture stretched or tiled) at the start of
// each frame, refines still frames from the back buffer and presents the frame into the
// window. In stereo mode 1 the two stacked eye images are shown interleaved by rows.
#pragma once

#include <cstdint>
#include <memory>

#include "player/render/frame_accumulator.h"
#include "player/render/presenter.h"

namespace platform::gl {
class Device;
}

namespace plenar {

class CRenderDeviceD3D8;
class CTextureBitmap;

class CWindowPresenterD3D8 : public CWindowPresenter {
 public:
  CWindowPresenterD3D8();
  ~CWindowPresenterD3D8() override;

  CRenderDevice* GetDevice() override;
  // Takes an accelerated device (anything else is deleted and refused).
  bool SetDevice(CRenderDevice* device) override;
  bool SetBackground(const CBackgroundImage* background) override;
  bool BeginFrame() override;
  bool EndFrame() override;
  // The background picture when there is one and it draws, else the background colour.
  bool Clear() override;
  // Refines the frame when accumulating, then shows it; a failure detaches.
  bool Present() override;
  bool SetTargetRect(int x, int y, int width, int height, int flags) override;
  // Recreates the card device when the size changes; (0, 0) detaches.
  bool Attach(int width, int height) override;
  bool SetSampling(int x, int y) override;
  uint32_t GetCapabilities() const override { return kDirect3D; }
  bool SetStereoMode(int mode) override;
  bool SelectEye(int eye) override;
  bool SetAccumulate(bool on) override;
  // The accumulator's answer; true where frames cannot be refined (sampling above 1, or
  // a back buffer of a format the accumulator does not read), so a still view is not
  // redrawn for ever waiting for it.
  bool IsAccumulationDone() const override;
  bool SetWindow(uint32_t window) override;
  bool RefreshPalette() override { return true; }
  bool SelectPalette(uintptr_t) override { return true; }

  CRenderDeviceD3D8* GetD3D8Device() const { return device_.get(); }
  const CFrameAccumulator& GetAccumulator() const { return accumulator_; }
  uint32_t GetWindow() const { return window_; }

 private:
  bool DrawBackgroundPicture(CTextureBitmap* picture, bool stretch);
  void Accumulate();

  std::unique_ptr<CRenderDeviceD3D8> device_;
  uint32_t window_ = 0;
  const CBackgroundImage* background_ = nullptr;
  platform::gl::Device* direct3d_ = nullptr;
  uint32_t background_colour_ = 0;
  int stereo_mode_ = 0;
  int sampling_ = 1;
  bool cannot_accumulate_ = false;
  CFrameAccumulator accumulator_;
};

}  // namespace plenar
