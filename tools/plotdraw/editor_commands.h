// plotdraw's editor lines: the plot's run-time editor opened as the user opens it, the
// lines after `editor open` run while it is shown (inside its modal loop when it is
// modal), formdraw's input lines acting on it, and the answers its file, font and colour
// dialogs get. See plotdraw.cpp for the language.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_editor_form.h"

namespace plotdraw {

namespace pf = platform::forms;

class EditorCommands {
 public:
  EditorCommands(brindle::TgPlotComponent* plot, bool on_display, std::ostream& out);
  ~EditorCommands();
  EditorCommands(const EditorCommands&) = delete;
  EditorCommands& operator=(const EditorCommands&) = delete;

  // The work of an `editor` line, read first (throws std::invalid_argument
  // for a malformed one); empty for any other line.
  std::function<void()> Parse(const std::vector<std::string>& words, bool check_only);
  // The form input lines act on: the editor while it is open, else null. While a script
  // is checked, a stand-in editor answers for its names.
  pf::TCustomForm* Target() const;
  // The script runs now (it was only checked before): the stand-in goes.
  void Running();

 private:
  std::function<void()> Open(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Set(const std::string& name, const std::string& value);
  std::function<void()> Get(const std::string& name);
  // The open editor (throws pf::Exception when there is none).
  brindle::TgPlotEditorForm& Editor() const;
  // The named control of the form input acts on; throws std::invalid_argument when the
  // form has no control of that name.
  pf::TControl* Control(const std::string& name) const;

  brindle::TgPlotComponent* plot_;
  bool on_display_;
  std::ostream& out_;
  // Between `editor open` (or `edit`) and `editor close`.
  bool open_ = false;
  std::unique_ptr<brindle::TgPlotEditorForm> stand_in_;
  // The plot's paints since the last `editor repaints`.
  int paints_ = 0;
};

}  // namespace plotdraw
