// Notices of the system that concern every window: display changes and power events. The
// backends deliver them (the memory backend when a test scripts one); whoever needs to
// hear them subscribes. Handlers run on the delivering thread, outside every lock of this
// layer, and may unsubscribe.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window/window_system.h"

namespace platform::window {

inline constexpr uint32_t kWmDisplayChange = 0x007E;  // wparam bits per pixel, lparam size
inline constexpr uint32_t kWmPowerBroadcast = 0x0218;  // wparam one of kPbt*
inline constexpr uint64_t kPbtApmQuerySuspendFailed = 2;
inline constexpr uint64_t kPbtApmSuspend = 4;
inline constexpr uint64_t kPbtApmResumeSuspend = 7;

// window 0: the notice concerns every window.
using NoticeHandler =
    std::function<void(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam)>;

// A subscription id (never 0).
uint32_t SubscribeNotices(NoticeHandler handler);
// False for an unknown id. A delivery already under way may still call the handler once.
bool UnsubscribeNotices(uint32_t subscription);
// Calls every handler subscribed now, in subscription order.
void DeliverNotice(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam);

}  // namespace platform::window
