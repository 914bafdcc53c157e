// Popup menus, as a window shows them on a right click: the items with their check marks
// and grayed state, tracked at a point until the user picks one or none. A window system
// that shows windows pops up a real menu; the memory one asks the process's responder
// (none: nothing chosen), so tests and headless hosts answer menus as they answer dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/window_system.h"

namespace platform::window {

struct MenuItem {
  uint32_t id = 0;  // 0 for a separator
  std::string text;
  bool checked = false;
  bool grayed = false;
  bool separator = false;
};

struct PopupMenu {
  std::vector<MenuItem> items;
};

// Flags of TrackPopupMenu: where the menu lies against the point, and whether the choice
// is returned instead of posted.
inline constexpr uint32_t kTpmLeftAlign = 0x0000;
inline constexpr uint32_t kTpmCenterAlign = 0x0004;
inline constexpr uint32_t kTpmRightAlign = 0x0008;
inline constexpr uint32_t kTpmTopAlign = 0x0000;
inline constexpr uint32_t kTpmVCenterAlign = 0x0010;
inline constexpr uint32_t kTpmBottomAlign = 0x0020;
inline constexpr uint32_t kTpmReturnCmd = 0x0100;

// Answers a menu instead of the user: the chosen item's id, 0 for none. (x, y) is the
// point on screen.
using MenuResponder =
    std::function<uint32_t(WindowId owner, const PopupMenu& menu, int32_t x, int32_t y)>;
// Installs the process's responder (null: a window system that shows windows asks the
// user; the memory one chooses nothing). Returns the one installed before.
MenuResponder SetMenuResponder(MenuResponder responder);

// Shows the menu at (x, y) on screen, owned by the window, and waits until it closes
// (UI thread). Only an enabled item that is not a separator can be chosen: any other
// answer counts as none. With kTpmReturnCmd the chosen id is returned (0: none);
// otherwise WM_COMMAND with the id is posted to the owner and the result is 1 when an
// item was chosen, 0 when not. The window holding the capture gets WM_CANCELMODE first
// and loses the capture. 0 for a dead owner.
uint32_t TrackPopupMenu(const PopupMenu& menu, uint32_t flags, int32_t x, int32_t y,
                        WindowId owner);

}  // namespace platform::window
