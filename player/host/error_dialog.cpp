/*
 * Builds a dialog model from a message and up to three option ids, has it shown, and turns the
 * checked radio back into the option's string id. The process-wide responder shows it when one is
 * installed, otherwise the window system's modal template does. Any other ending gives 0.
 */
#include "player/host/error_dialog.h"

#include <mutex>

#include "platform/window/dialogs.h"
#include "player/host/loader_thread.h"

namespace plenar {
namespace {

struct Responder {
  std::mutex mutex;
  ErrorDialogResponder responder;
};

Responder& GetResponder() {
  static Responder responder;
  return responder;
}

// Dialog template 223: the message, the options' radios, the details and "Continue".
// Answers the radio checked at "Continue", 0 when the dialog ended another way.
int RunTemplate(const ErrorDialogModel& model) {
  namespace pw = platform::window;
  using Kind = pw::DialogControl::Kind;
  pw::DialogTemplate dialog;
  dialog.template_id = 223;
  dialog.caption = model.caption;
  dialog.controls.push_back({Kind::kStatic, kDialogMessageText, model.message, false});
  for (const ErrorDialogModel::Option& option : model.options) {
    dialog.controls.push_back(
        {Kind::kRadio, option.control, option.text, option.control == model.checked_control});
  }
  if (model.details)
    dialog.controls.push_back({Kind::kReadOnlyEdit, kDialogDetailsText, *model.details, false});
  dialog.controls.push_back({Kind::kButton, kDialogContinue, "Continue", false});
  const pw::DialogResult result = pw::RunModalDialog(0, dialog);
  if (result.button != kDialogContinue || result.checked.empty()) return 0;
  return result.checked.front();
}

}  // namespace

// The swap under the lock makes installing and fetching the old responder one step. A Show already
// past its copy keeps using the old one.
ErrorDialogResponder SetErrorDialogResponder(ErrorDialogResponder responder) {
  Responder& r = GetResponder();
  std::lock_guard lock(r.mutex);
  std::swap(r.responder, responder);
  return responder;
}

int CErrorDialog::ShowString(int message_id, int option1, int option2, int option3) {
  return Show(ModuleString(message_id), std::nullopt, option1, option2, option3);
}

int CErrorDialog::Show(const std::string& message, const std::optional<std::string>& details,
                       int option1, int option2, int option3) {
  ErrorDialogModel model;
  model.message = message;
  model.details = details;
  const int ids[3] = {option1, option2, option3};
  for (int i = 0; i < 3; ++i) {
    // An option without text gets no radio, but the others keep their slots: if only the third has
    // text, its radio is 241, not 239.
    const std::string text = ids[i] ? ModuleString(ids[i]) : "";
    if (!text.empty()) model.options.push_back({kDialogFirstOption + i, ids[i], text});
  }
  ErrorDialogResponder responder;
  {
    Responder& r = GetResponder();
    std::lock_guard lock(r.mutex);
    // Copied so that the call runs unlocked: a modal dialog can stay open long, and a responder
    // that installs another would lock this mutex twice.
    responder = r.responder;
  }
  const int checked = responder ? responder(model) : RunTemplate(model);
  if (checked < kDialogFirstOption || checked > kDialogFirstOption + 2) return 0;
  return ids[checked - kDialogFirstOption];
}

}  // namespace plenar
