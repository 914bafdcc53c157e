#include "platform/window/dialogs.h"

#include <utility>

#include "platform/window/cursors.h"
#include "platform/window/messages.h"
#include "platform/window/native.h"

namespace platform::window {
namespace {

native::Installed<DialogResponder>& GetResponder() {
  static native::Installed<DialogResponder> responder;
  return responder;
}

// What an unattended dialog answers: its first push button, the radios untouched.
DialogResult Unattended(const DialogTemplate& dialog) {
  DialogResult result;
  for (const DialogControl& c : dialog.controls) {
    if (c.kind == DialogControl::Kind::kButton && result.button == 0) result.button = c.id;
    if (c.kind == DialogControl::Kind::kRadio && c.checked) result.checked.push_back(c.id);
  }
  return result;
}

thread_local WindowId current_owner = 0;

}  // namespace

WindowId DialogOwner() { return current_owner; }

DialogResponder SetDialogResponder(DialogResponder responder) {
  return GetResponder().Swap(std::move(responder));
}

namespace native {
void CancelCaptureForModal() {
  if (const WindowId holder = GetCapture(); holder != 0) {
    SendMessage(holder, kWmCancelMode, 0, 0);
    ReleaseCapture();
  }
}
}  // namespace native

DialogResult RunModalDialog(WindowId owner, const DialogTemplate& dialog) {
  native::CancelCaptureForModal();
  const DialogResponder responder = GetResponder().Get();
  if (responder) {
    // Dialogs nest (a dialog's handler may open another): the outer owner comes back.
    const WindowId outer = current_owner;
    current_owner = owner;
    DialogResult result = responder(dialog);
    current_owner = outer;
    return result;
  }
  DialogResult result;
  if (native::Hooks* hooks = native::Current(); hooks && hooks->RunDialog(owner, dialog, &result))
    return result;
  return Unattended(dialog);
}

}  // namespace platform::window
