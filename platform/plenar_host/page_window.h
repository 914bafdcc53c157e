// The window of plenar-host's window mode: a scrolled page holding one XEmbed socket per
// control, stacked at x = 0 in page order, each the control's size. A control's window
// plugs into its socket, which is the native parent plenar-host hands it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::plenar_host {

class PageWindow {
 public:
  // Shows the window with a socket per size; null when no display can be opened. UI
  // thread, which then runs the GLib main loop.
  static std::unique_ptr<PageWindow> Open(const std::string& title,
                                          const std::vector<std::pair<int32_t, int32_t>>& sizes);
  virtual ~PageWindow() = default;
  // The X11 id of the index'th socket (0 for none).
  virtual uint64_t SocketId(size_t index) const = 0;
  // Whether the user closed the window.
  virtual bool Closed() const = 0;
};

}  // namespace platform::plenar_host
