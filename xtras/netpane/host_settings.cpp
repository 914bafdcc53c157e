#include "xtras/netpane/host_settings.h"

#include <atomic>

namespace netpane {
namespace {

// Read by browser windows when they are made, possibly after the host moved a member to
// another thread: atomics cost nothing here.
std::atomic<int32_t> context_menu_flag{0};
std::atomic<int32_t> host_info_flags{kHostFlagsScrollBars};

}  // namespace

int32_t ContextMenuFlag() { return context_menu_flag.load(); }
void SetContextMenuFlag(int32_t value) { context_menu_flag.store(value); }
int32_t HostInfoFlags() { return host_info_flags.load(); }
void SetShowScrollBars(int32_t show) {
  host_info_flags.store(show != 0 ? kHostFlagsScrollBars : kHostFlagsNoScrollBars);
}

int32_t ShowContextMenuAnswer() {
  constexpr int32_t kSOk = 0;
  constexpr auto kENotImpl = static_cast<int32_t>(0x80004001u);
  return ContextMenuFlag() == 0 ? kSOk : kENotImpl;
}

HostInfoAnswer GetHostInfoAnswer() {
  return HostInfoAnswer{static_cast<uint32_t>(HostInfoFlags()), 0};
}

}  // namespace netpane
