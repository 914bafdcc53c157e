// A presenter pairs one render device with one way of showing its frames in a window.
// A renderer (renderer.h) holds one or more and keeps exactly one active.
#pragma once

#include <cstdint>

namespace plenar {

class CBackgroundImage;
class CProjection;
class CRenderDevice;

class CPresenter {
 public:
  // Capability bits; a renderer's mode flags say which may become active.
  static constexpr uint32_t kSoftware = 1;
  static constexpr uint32_t kDirect3D = 2;

  virtual ~CPresenter() = default;

  virtual CRenderDevice* GetDevice() = 0;
  // Takes ownership of the device.
  virtual bool SetDevice(CRenderDevice* device) = 0;
  // The view's background (colour, optional picture; not owned) or null.
  virtual bool SetBackground(const CBackgroundImage* background) = 0;
  // Gives the device its sub-pixel offset and begins a frame; false is a lost surface.
  virtual bool BeginFrame() = 0;
  // Draws the frame's command buffers.
  virtual bool EndFrame() = 0;
  // Clears the frame to the background.
  virtual bool Clear() = 0;
  // Shows the frame in the window.
  virtual bool Present() = 0;
  virtual bool SetTargetRect(int x, int y, int width, int height, int flags) = 0;
  // Sizes the device and the surfaces; (0, 0) detaches.
  virtual bool Attach(int width, int height) = 0;
  // Whether the presenter can show a part of a picture (SetFrameWindow); one that cannot
  // shows whole pictures only.
  virtual bool ShowsParts() const { return false; }
  // The attached size is the part at (left, top) of a width x height picture (the device's
  // frame window), shown at that place in the window; a size of 0 is the whole picture.
  virtual void SetFrameWindow(int width, int height, int left, int top) {}
  // The device's sampling; false without a device.
  virtual bool SetSampling(int x, int y);
  virtual int GetWidth() const { return attached_width_; }
  virtual int GetHeight() const { return attached_height_; }
  // The device's projection; false without a device.
  virtual bool SetProjection(CProjection* projection);
  // Makes the next frame repaint and show everything.
  virtual bool Invalidate() { return true; }
  virtual uint32_t GetCapabilities() const = 0;
  virtual bool SetStereoMode(int mode) = 0;
  virtual bool SelectEye(int eye) = 0;
  // Refines still frames while on; presenters start accumulation over when it goes off.
  virtual bool SetAccumulate(bool on) {
    accumulate_ = on;
    return true;
  }
  virtual bool IsAccumulationDone() const { return false; }

 protected:
  int target_x_ = 0;
  int target_y_ = 0;
  int target_width_ = 0;
  int target_height_ = 0;
  int target_flags_ = 0;
  int attached_width_ = 0;
  int attached_height_ = 0;
  bool accumulate_ = false;
};

// A presenter that shows frames in a window of the window layer.
class CWindowPresenter : public CPresenter {
 public:
  // Asks for the bitmap copy path; presenters without one ignore it.
  virtual void SetUseDib(bool on) {}
  virtual bool SetWindow(uint32_t window) = 0;
  virtual bool RefreshPalette() = 0;
  virtual bool SelectPalette(uintptr_t palette) = 0;
  // Locked: the presenter keeps its own palette instead of following the system's.
  virtual void SetPaletteLocked(bool locked) { palette_locked_ = locked; }
  bool IsPaletteLocked() const { return palette_locked_; }

 protected:
  bool palette_locked_ = false;
};

}  // namespace plenar
