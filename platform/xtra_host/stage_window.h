// The stage as a window on the display (xtra-host --window): the framebuffer shown in a GTK
// 3 window whose X11 window plug-ins place their child windows in. The only part of xtra-host
// that knows GTK.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::xtra_host {

class StageWindow {
 public:
  virtual ~StageWindow() = default;
  // The X11 window of the stage's area.
  virtual uint64_t native_window() const = 0;
  // Shows the pixels (0x00RRGGBB, the stage's size, row by row) at the next draw.
  virtual void Present(const std::vector<uint32_t>& pixels) = 0;
  // Runs the main loop for ms of real time.
  virtual void RunFor(int64_t ms) = 0;
  // The stage as the display shows it, child windows included; empty on failure.
  virtual std::vector<uint32_t> ReadBack() = 0;
};

// A shown stage of that size, or null when no display can be opened.
std::unique_ptr<StageWindow> OpenStageWindow(int32_t width, int32_t height);

}  // namespace platform::xtra_host
