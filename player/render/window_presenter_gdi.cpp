/*
 * Turns the software device's current raster target into bitmaps in the window's pixel format. The
 * device draws into the target, the accumulator may refine it, the output surface converts it into
 * buffer_, and Present copies the dirty rectangles from there. Whatever replaces the targets
 * (size, sampling, stereo mode) is followed by UpdateOutput, so that the surface reads the new
 * one, and then by an invalidation and a clear. The attached size, the sampling and the stereo
 * mode kept here have to agree with what the device was told.
 */
#include "player/render/window_presenter_gdi.h"

#include "player/render/render_device_soft.h"
#include "player/scene/background.h"

namespace plenar {

namespace win = platform::window;

CWindowPresenterGdi::CWindowPresenterGdi() {
  output_.SetDither(2, 1);
  // The bitmap colour table (blue, green, red, unused) and the palette (red, green, blue) are
  // filled from the same cube, so index i means the same colour in both.
  win::PaletteEntry entries[COutputSurface::kCubeSize];
  for (int i = 0; i < COutputSurface::kCubeSize; ++i) {
    const CPaletteEntry& c = output_.GetCube()[i];
    colour_table_[4 * i] = c.blue;
    colour_table_[4 * i + 1] = c.green;
    colour_table_[4 * i + 2] = c.red;
    entries[i] = {c.red, c.green, c.blue, 0};
  }
  own_palette_ = win::CreatePalette(entries, COutputSurface::kCubeSize);
}

CWindowPresenterGdi::~CWindowPresenterGdi() {
  if (own_palette_) win::DeletePalette(own_palette_);
}

CRenderDevice* CWindowPresenterGdi::GetDevice() { return device_.get(); }

// The presenter owns the device from here on, or has already deleted it when false is returned.
// The device is given the address of background_, so later changes to that member reach it.
bool CWindowPresenterGdi::SetDevice(CRenderDevice* device) {
  auto* soft = dynamic_cast<CRenderDeviceSoft*>(device);
  if (!soft) {
    delete device;
    return false;
  }
  device_.reset(soft);
  device_->SetBackground(&background_);
  CRenderDeviceSoft::InvalidateTargets(device_.get());
  return true;
}

// Copies out what is needed, so the background object itself may go away after the call. The top
// byte of the colour is dropped: 0xFF102030 becomes 0x102030. The change count rises on each call,
// even when the values stay the same.
bool CWindowPresenterGdi::SetBackground(const CBackgroundImage* background) {
  background_.colour = background ? background->GetColour() & 0xFFFFFFu : 0;
  background_.image = background ? background->GetPicture() : nullptr;
  background_.stretch = background && (background->GetMode() & 1);
  ++background_.change_count;
  if (device_) device_->SetBackground(&background_);
  return true;
}

bool CWindowPresenterGdi::BeginFrame() {
  if (!device_) return false;
  float x = 0.0f, y = 0.0f;
  accumulator_.JitterFor(accumulator_.GetFrames(), &x, &y);
  device_->SetPixelOffset(x, y);
  return device_->BeginFrame();
}

bool CWindowPresenterGdi::EndFrame() { return device_ && device_->DrawCommandBuffer(); }

bool CWindowPresenterGdi::Clear() {
  if (device_) device_->Clear(0);
  return true;
}

bool CWindowPresenterGdi::SetTargetRect(int x, int y, int width, int height, int flags) {
  target_x_ = x;
  target_y_ = y;
  target_width_ = width;
  target_height_ = attached_height_;
  target_flags_ = flags;
  (void)height;
  output_.SetSampling(sampling_x_, sampling_y_);
  output_.SetSize(width, height);
  return true;
}

void CWindowPresenterGdi::UpdateOutput() {
  output_.SetSampling(sampling_x_, sampling_y_);
  output_.SetSize(attached_width_, attached_height_);
  output_.SetStereoLayout(stereo_mode_ == 1);
  // Asked for again each time, because a resize or a new sampling may have replaced the target.
  output_.SetSource(device_ ? device_->GetCurrentTarget() : nullptr);
}

bool CWindowPresenterGdi::Attach(int width, int height) {
  if (!device_) return false;
  const bool ok = device_->SetSize(width, height);
  // Has to be worked out before the attached size is overwritten. A failure counts as a change
  // only if something was attached. Attaching the same size again keeps the refinement but still
  // repaints everything.
  const bool changed = ok ? (width != attached_width_ || height != attached_height_)
                          : (attached_width_ != 0 || attached_height_ != 0);
  attached_width_ = ok ? width : 0;
  attached_height_ = ok ? height : 0;
  UpdateOutput();
  if (changed) accumulator_.Restart();
  CRenderDeviceSoft::InvalidateTargets(device_.get());
  device_->Clear(0);
  return ok;
}

void CWindowPresenterGdi::SetFrameWindow(int width, int height, int left, int top) {
  // A width or height of 0 or less means the whole view, whose offset is taken as 0 whatever left
  // and top say.
  const bool whole = width <= 0 || height <= 0;
  // A frame that moved shows other pixels: refinement starts over.
  if ((whole ? 0 : left) != frame_left_ || (whole ? 0 : top) != frame_top_) accumulator_.Restart();
  frame_left_ = whole ? 0 : left;
  frame_top_ = whole ? 0 : top;
  if (device_) device_->SetFrameWindow(width, height, left, top);
}

bool CWindowPresenterGdi::SetSampling(int x, int y) {
  if (!device_) return false;
  if (x == sampling_x_ && y == sampling_y_) return true;
  // A refusal here leaves the presenter as it was. After this the device has the new sampling, so
  // it is recorded even if SetSize fails.
  if (!device_->SetSampling(x, y)) return false;
  accumulator_.Restart();
  const bool ok = device_->SetSize(attached_width_, attached_height_);
  sampling_x_ = x;
  sampling_y_ = y;
  UpdateOutput();
  CRenderDeviceSoft::InvalidateTargets(device_.get());
  device_->Clear(0);
  return ok;
}

bool CWindowPresenterGdi::Invalidate() {
  CRenderDeviceSoft::InvalidateTargets(device_.get());
  return true;
}

bool CWindowPresenterGdi::SetStereoMode(int mode) {
  if (!device_) return false;
  if (mode == stereo_mode_) return true;
  stereo_mode_ = mode;
  if (!device_->SetStereoMode(mode)) return false;
  const bool ok = device_->SetSize(attached_width_, attached_height_);
  UpdateOutput();
  CRenderDeviceSoft::InvalidateTargets(device_.get());
  device_->Clear(0);
  return ok;
}

bool CWindowPresenterGdi::SelectEye(int eye) { return device_ && device_->SelectEye(eye); }

bool CWindowPresenterGdi::SetAccumulate(bool on) {
  accumulate_ = on;
  if (!on) accumulator_.Restart();
  return true;
}

bool CWindowPresenterGdi::SetWindow(uint32_t window) {
  window_ = window;
  // A palette chosen for the former window is forgotten; 8-bit frames go back to the cube palette.
  selected_palette_ = 0;
  RefreshPalette();
  return window != 0;
}

bool CWindowPresenterGdi::SelectPalette(uintptr_t palette) {
  const win::PaletteHandle chosen = palette ? palette : own_palette_;
  if (!chosen) return false;
  if (palette) selected_palette_ = palette;
  const win::DcHandle dc = win::GetDC(window_);
  if (dc) {
    win::SelectPalette(dc, chosen, true);
    win::RealizePalette(dc);
    win::ReleaseDC(window_, dc);
  }
  return true;
}

// Joins the block masks of the rows into one rectangle, with inclusive edges in display pixels.
// The outputs mean something only when true is returned.
bool CWindowPresenterGdi::DirtyRect(const CRasterTarget& target, int first, int last, int* left,
                                    int* top, int* right, int* bottom) const {
  const uint32_t* touched = target.GetTouchedMasks();
  const uint32_t* previous = target.GetPreviousMasks();
  const int height = attached_height_;
  const int half = (height + 1) / 2;
  uint32_t columns = 0;
  *top = -1;
  for (int row = first; row <= last; ++row) {
    int source = row;
    // Maps a display row back to the stacked eye images: at height 7, half is 4 and display row 5
    // comes from row 2 + 4 = 6.
    if (stereo_mode_ == 1) source = (row & 1) ? row / 2 + half : row / 2;
    if (source < 0 || source >= target.GetHeight()) continue;
    // Blocks touched in the previous frame count as well, since what was drawn there may be gone
    // now. Without masks the whole row is dirty.
    const uint32_t mask = touched ? (touched[source] | (previous ? previous[source] : 0)) : ~0u;
    if (!mask) continue;
    columns |= mask;
    if (*top < 0) *top = row;
    *bottom = row;
  }
  if (!columns || *top < 0) return false;
  // Each bit covers 1 << shift pixels: with a shift of 2, bits 3 to 5 give pixels 12 to 23. The
  // last block can reach past the frame, hence the cut to the attached width.
  const int shift = target.GetBlockShift();
  int first_block = 0;
  while (!(columns & (1u << first_block))) ++first_block;
  int last_block = 31;
  while (!(columns & (1u << last_block))) --last_block;
  *left = first_block << shift;
  *right = ((last_block + 1) << shift) - 1;
  if (*right >= attached_width_) *right = attached_width_ - 1;
  return *left <= *right;
}

bool CWindowPresenterGdi::Present() {
  last_bands_.clear();
  CRasterTarget* target = device_ ? device_->GetCurrentTarget() : nullptr;
  if (!target) return false;
  if (accumulate_) {
    accumulator_.SetSize(target->GetWidth(), target->GetHeight());
    accumulator_.SetFrame(target->GetPixels(), target->GetPitch(), false);
    accumulator_.Accumulate();
    // Refinement can change pixels that the masks do not show as touched, so the whole frame is
    // copied. The branch below does this once more after refinement ends, to replace the refined
    // picture.
    Invalidate();
    was_accumulating_ = true;
  } else if (was_accumulating_) {
    Invalidate();
    was_accumulating_ = false;
  }
  output_.SetSource(target);

  const int width = attached_width_;
  const int height = attached_height_;
  if (width <= 0 || height <= 0) return false;
  const win::DcHandle dc = win::GetDC(window_);
  if (!dc) return false;
  int bits = win::GetDeviceCaps(dc, win::kBitsPixel);
  if (bits != 8 && bits != 16 && bits != 24) bits = 32;
  // Bitmap rows are padded to a multiple of 4 bytes: 101 pixels at 24 bits take 303 bytes, rounded
  // up to 304.
  const size_t pitch = bits == 32 ? 4 * static_cast<size_t>(width)
                                  : ((static_cast<size_t>(bits / 8) * width + 3) & ~size_t{3});
  const size_t size = pitch * static_cast<size_t>(height);
  if (buffer_.size() != size) buffer_.resize(size);
  // The negative height marks the bitmap as top-down.
  win::BitmapHeader header{width, -height, static_cast<uint16_t>(bits), nullptr, 0};
  switch (bits) {
    case 8:
      output_.SetFormat(8, 0, 0, 0, buffer_.data(), static_cast<int>(pitch), 0, 0);
      header.colours = colour_table_;
      header.colour_count = COutputSurface::kCubeSize;
      win::SelectPalette(dc, selected_palette_ ? selected_palette_ : own_palette_, true);
      break;
    case 16:
      // Uncompressed 16-bit bitmaps hold 5 bits per channel and leave the top bit unused, hence
      // these masks.
      output_.SetFormat(16, 0x7C00, 0x03E0, 0x001F, buffer_.data(), static_cast<int>(pitch), 0, 0);
      break;
    default:
      output_.SetFormat(bits, 0xFF0000, 0x00FF00, 0x0000FF, buffer_.data(), static_cast<int>(pitch),
                        0, 0);
      break;
  }
  output_.Convert(0, 0, width, height);
  int start = 0;
  while (true) {
    // Height 70 gives rows 0-31, 32-63 and 64-69. Height 64 ends with 32-63 and adds no empty
    // band.
    const bool last_band = !(start < height - kBandRows);
    const int end = last_band ? height - 1 : start + kBandRows - 1;
    int left, top, right, bottom;
    if (DirtyRect(*target, start, end, &left, &top, &right, &bottom)) {
      last_bands_.push_back({start, end});
      // The source row is counted from the bottom edge: for a rectangle ending at row 63 of 70 it
      // is 70 - 63 - 1 = 6.
      win::SetDIBitsToDevice(dc, frame_left_ + left, frame_top_ + top, right - left + 1,
                             bottom - top + 1, left, height - bottom - 1, 0,
                             static_cast<uint32_t>(height), buffer_.data(), header);
    }
    if (last_band) break;
    start += kBandRows;
  }
  win::ReleaseDC(window_, dc);
  return true;
}

}  // namespace plenar
