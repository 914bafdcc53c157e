// The presenter that shows the software device's frames in a window: it refines still
// frames by accumulation, converts the 32-bit frame into the screen's pixel format with
// its output surface and copies only the dirty parts into the window as top-down
// bitmaps, in bands of 32 rows. 8-bit screens get indices into a 6 x 6 x 6 colour cube,
// shown through the presenter's own cube palette.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/window/window_system.h"
#include "player/render/frame_accumulator.h"
#include "player/render/output_surface.h"
#include "player/render/presenter.h"
#include "player/render/raster_target.h"

namespace plenar {

class CRenderDeviceSoft;

class CWindowPresenterGdi : public CWindowPresenter {
 public:
  static constexpr int kBandRows = 32;

  CWindowPresenterGdi();
  ~CWindowPresenterGdi() override;

  CRenderDevice* GetDevice() override;
  // Takes a software device (anything else is deleted and refused).
  bool SetDevice(CRenderDevice* device) override;
  // Colour, picture and stretch (mode bit 0) into the presenter's own background; null
  // is colour 0. The targets repaint it.
  bool SetBackground(const CBackgroundImage* background) override;
  bool BeginFrame() override;
  bool EndFrame() override;
  bool Clear() override;
  bool Present() override;
  bool SetTargetRect(int x, int y, int width, int height, int flags) override;
  bool Attach(int width, int height) override;
  bool ShowsParts() const override { return true; }
  void SetFrameWindow(int width, int height, int left, int top) override;
  bool SetSampling(int x, int y) override;
  bool Invalidate() override;
  uint32_t GetCapabilities() const override { return kSoftware; }
  bool SetStereoMode(int mode) override;
  bool SelectEye(int eye) override;
  bool SetAccumulate(bool on) override;
  bool IsAccumulationDone() const override { return accumulator_.IsDone(); }
  // Frames always go through bitmaps here; the flag is only recorded.
  void SetUseDib(bool on) override { use_dib_ = on; }
  bool SetWindow(uint32_t window) override;
  bool RefreshPalette() override { return true; }
  bool SelectPalette(uintptr_t palette) override;

  bool GetUseDib() const { return use_dib_; }
  const CRasterBackground& GetRasterBackground() const { return background_; }
  const CFrameAccumulator& GetAccumulator() const { return accumulator_; }
  // The rows [first, last] of each copied band of the last Present, for tests.
  const std::vector<std::pair<int, int>>& GetLastBands() const { return last_bands_; }

 private:
  // The output surface follows the attached size, the sampling and the current target.
  void UpdateOutput();
  // The dirty rectangle of display rows [first, last]; false when nothing is dirty.
  bool DirtyRect(const CRasterTarget& target, int first, int last, int* left, int* top, int* right,
                 int* bottom) const;

  CFrameAccumulator accumulator_;
  COutputSurface output_;
  std::unique_ptr<CRenderDeviceSoft> device_;
  uint32_t window_ = 0;
  bool use_dib_ = true;
  uint8_t colour_table_[4 * COutputSurface::kCubeSize] = {};
  std::vector<uint8_t> buffer_;
  platform::window::PaletteHandle own_palette_ = 0;
  platform::window::PaletteHandle selected_palette_ = 0;
  bool was_accumulating_ = false;
  int sampling_x_ = 1;
  int sampling_y_ = 1;
  int stereo_mode_ = 0;
  // Where the attached part lies in the window.
  int frame_left_ = 0;
  int frame_top_ = 0;
  CRasterBackground background_;
  std::vector<std::pair<int, int>> last_bands_;
};

}  // namespace plenar
