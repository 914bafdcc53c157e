/*
 * Runs a popup menu for a live owner window and reports the choice. An installed responder takes
 * precedence over the native hooks; with neither, nothing is chosen.
 */
#include "platform/window/menus.h"

#include <utility>

#include "platform/window/messages.h"
#include "platform/window/native.h"

namespace platform::window {
namespace {

native::Installed<MenuResponder>& GetResponder() {
  static native::Installed<MenuResponder> responder;
  return responder;
}

// The first non-separator item with the id decides, so a grayed one hides a later duplicate.
bool Choosable(const PopupMenu& menu, uint32_t id) {
  if (id == 0) return false;
  for (const MenuItem& item : menu.items) {
    if (item.id == id && !item.separator) return !item.grayed;
  }
  return false;
}

}  // namespace

MenuResponder SetMenuResponder(MenuResponder responder) {
  return GetResponder().Swap(std::move(responder));
}

uint32_t TrackPopupMenu(const PopupMenu& menu, uint32_t flags, int32_t x, int32_t y,
                        WindowId owner) {
  if (!IsWindow(owner)) return 0;
  native::CancelCaptureForModal();
  const MenuResponder responder = GetResponder().Get();
  uint32_t chosen = 0;
  if (responder) {
    chosen = responder(owner, menu, x, y);
  } else if (native::Hooks* hooks = native::Current()) {
    hooks->RunMenu(owner, menu, flags, x, y, &chosen);
  }
  if (!Choosable(menu, chosen)) chosen = 0;
  if (flags & kTpmReturnCmd) return chosen;
  if (chosen == 0) return 0;
  // Only the low 16 bits are posted, while kTpmReturnCmd returns the whole id: 0x10001 is posted
  // as 1.
  PostMessage(owner, kWmCommand, chosen & 0xFFFF, 0);
  return 1;
}

}  // namespace platform::window
