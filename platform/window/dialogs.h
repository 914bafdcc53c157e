// Modal dialogs made from templates: static texts, radio buttons, push buttons and
// read-only edits, each with a control id. RunModalDialog shows one and runs a nested loop
// until a push button ends it. Under GTK that is a real dialog; in memory (and whenever a
// responder is installed) the responder answers, so that tests and headless hosts script
// the user.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window/window_system.h"

namespace platform::window {

struct DialogControl {
  enum class Kind { kStatic, kRadio, kButton, kReadOnlyEdit };
  Kind kind = Kind::kStatic;
  int id = 0;
  std::string text;
  bool checked = false;  // radios: the one checked at first
};

struct DialogTemplate {
  int template_id = 0;  // the resource the dialog was made from (0: none)
  std::string caption;
  std::vector<DialogControl> controls;  // in tab order
};

struct DialogResult {
  int button = 0;            // the push button that ended the dialog; 0 when closed otherwise
  std::vector<int> checked;  // the radios checked at the end
};

// Answers a dialog instead of the user.
using DialogResponder = std::function<DialogResult(const DialogTemplate&)>;
// Installs the process's responder (null: a window system that shows windows asks the
// user; the memory one answers with the first push button and the radios as they were).
// Returns the one installed before.
DialogResponder SetDialogResponder(DialogResponder responder);

// Inside a responder: the owner RunModalDialog was given (0 there, or outside a dialog).
WindowId DialogOwner();

// Shows the dialog over the owner (0: none) and returns how it ended. The window holding
// the capture gets WM_CANCELMODE first and loses the capture. UI thread.
DialogResult RunModalDialog(WindowId owner, const DialogTemplate& dialog);

}  // namespace platform::window
