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

native::Installed<FileResponder>& GetFileResponder() {
  static native::Installed<FileResponder> responder;
  return responder;
}

thread_local WindowId current_owner = 0;

}  // namespace

bool DialogResult::IsChecked(int id) const {
  for (int checked_id : checked) {
    if (checked_id == id) return true;
  }
  return false;
}

std::string DialogResult::Text(int id, const std::string& fallback) const {
  for (const auto& [edit, text] : texts) {
    if (edit == id) return text;
  }
  return fallback;
}

DialogResult UnattendedAnswer(const DialogTemplate& dialog) {
  DialogResult result;
  for (const DialogControl& c : dialog.controls) {
    using Kind = DialogControl::Kind;
    if (c.kind == Kind::kButton && result.button == 0) result.button = c.id;
    if ((c.kind == Kind::kRadio || c.kind == Kind::kCheckBox) && c.checked)
      result.checked.push_back(c.id);
    if (c.kind == Kind::kEdit) result.texts.emplace_back(c.id, c.text);
  }
  return result;
}

FileResponder SetFileResponder(FileResponder responder) {
  return GetFileResponder().Swap(std::move(responder));
}

std::optional<std::string> RunOpenFileDialog(WindowId owner, const OpenFileRequest& request) {
  native::CancelCaptureForModal();
  if (const FileResponder responder = GetFileResponder().Get()) {
    const WindowId outer = current_owner;
    current_owner = owner;
    std::optional<std::string> chosen = responder(request);
    current_owner = outer;
    return chosen;
  }
  std::optional<std::string> chosen;
  if (native::Hooks* hooks = native::Current(); hooks && hooks->RunFileDialog(owner, request, &chosen))
    return chosen;
  return std::nullopt;
}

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
  return UnattendedAnswer(dialog);
}

}  // namespace platform::window
