#include "player/host/error_dialog.h"

#include <mutex>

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

}  // namespace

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
    const std::string text = ids[i] ? ModuleString(ids[i]) : "";
    if (!text.empty()) model.options.push_back({kDialogFirstOption + i, ids[i], text});
  }
  ErrorDialogResponder responder;
  {
    Responder& r = GetResponder();
    std::lock_guard lock(r.mutex);
    responder = r.responder;
  }
  const int checked = responder ? responder(model) : model.checked_control;
  if (checked < kDialogFirstOption || checked > kDialogFirstOption + 2) return 0;
  return ids[checked - kDialogFirstOption];
}

}  // namespace plenar
