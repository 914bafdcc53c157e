// Modal dialogs made from templates: static texts, radio buttons, push buttons, read-only
// and editable edits, check boxes and group boxes, each with a control id. RunModalDialog
// shows one and runs a nested loop until a push button ends it. Under GTK that is a real
// dialog; in memory (and whenever a responder is installed) the responder answers, so that
// tests and headless hosts script the user. The open-file dialog works the same way.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/window_system.h"

namespace platform::window {

struct DialogControl {
  enum class Kind { kStatic, kRadio, kButton, kReadOnlyEdit, kCheckBox, kGroupBox, kEdit };
  Kind kind = Kind::kStatic;
  int id = 0;            // 0 (or -1) for a control nothing refers to
  std::string text;      // an edit's first text; a group box's title
  bool checked = false;  // radios: the one checked at first; check boxes: checked at first
};

struct DialogTemplate {
  int template_id = 0;  // the resource the dialog was made from (0: none)
  std::string caption;
  std::vector<DialogControl> controls;  // in tab order
};

struct DialogResult {
  int button = 0;            // the push button that ended the dialog; 0 when closed otherwise
  std::vector<int> checked;  // the radios and check boxes checked at the end, in tab order
  std::vector<std::pair<int, std::string>> texts;  // each editable edit's text at the end

  bool IsChecked(int id) const;
  // The edit's text at the end; `fallback` when the result has none for it.
  std::string Text(int id, const std::string& fallback = {}) const;
};

// Answers a dialog instead of the user.
using DialogResponder = std::function<DialogResult(const DialogTemplate&)>;
// Installs the process's responder (null: a window system that shows windows asks the
// user; the memory one answers with the first push button and the radios as they were).
// Returns the one installed before.
DialogResponder SetDialogResponder(DialogResponder responder);

// What an unattended dialog answers: its first push button, radios and check boxes as they
// were, edits with their first texts. A responder may start from it.
DialogResult UnattendedAnswer(const DialogTemplate& dialog);

// Inside a responder: the owner RunModalDialog was given (0 there, or outside a dialog).
WindowId DialogOwner();

// Shows the dialog over the owner (0: none) and returns how it ended. The window holding
// the capture gets WM_CANCELMODE first and loses the capture. UI thread.
DialogResult RunModalDialog(WindowId owner, const DialogTemplate& dialog);

// An open-file dialog: one filter, an initial file name (may be empty). The answer is the
// chosen path, or none when cancelled.
struct OpenFileRequest {
  std::string title;
  std::string filter_name;     // "Korvex Object File"
  std::string filter_pattern;  // "*.kvx"
  std::string initial;
  bool must_exist = true;  // the file (and its folder) must exist
};
using FileResponder = std::function<std::optional<std::string>(const OpenFileRequest&)>;
// Installs the process's answerer of open-file dialogs (null: a window system that shows
// windows asks the user; the memory one cancels). Returns the one installed before.
FileResponder SetFileResponder(FileResponder responder);
// Shows the dialog over the owner and returns the chosen path. UI thread.
std::optional<std::string> RunOpenFileDialog(WindowId owner, const OpenFileRequest& request);

}  // namespace platform::window
