// The two browser settings every browser of the process shares: whether the browser shows
// its own context menu, and the host-information flags a browser receives when its window
// is made (4: scroll bars shown; 12: no 3D border, no scroll bars). The member that set
// them last wins.
#pragma once

#include <cstdint>

namespace netpane {

inline constexpr int32_t kHostFlagsScrollBars = 4;
inline constexpr int32_t kHostFlagsNoScrollBars = 12;

int32_t ContextMenuFlag();
void SetContextMenuFlag(int32_t value);
int32_t HostInfoFlags();
// 4 when show is not 0, else 12.
void SetShowScrollBars(int32_t show);

// What the browser's control site answers when the control asks (taken anew each time):
// ShowContextMenu: S_OK (0, the menu is suppressed) while the context-menu flag is 0, else
// E_NOTIMPL (0x80004001, the control shows its own menu).
int32_t ShowContextMenuAnswer();
// GetHostInfo: the flags are the host-information flags, the double-click behaviour 0.
struct HostInfoAnswer {
  uint32_t flags;
  uint32_t double_click;
};
HostInfoAnswer GetHostInfoAnswer();

}  // namespace netpane
