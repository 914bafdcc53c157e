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

}  // namespace netpane
