// plotdraw's additions to formdraw's script language: commands that add, delete and set
// plot objects, feed channels, fill tables and print what the plot holds, and the output
// lines for the plot's events. Each command is one line of words; see plotdraw.cpp for
// the language.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "desktop/plot/plot_component.h"
#include "tools/formdraw/script.h"

namespace plotdraw {

namespace pf = platform::forms;

// The paths and pictures of one run: the plot, the form it sits in (at the form's client
// origin, the client its size) and where output lines go.
class PlotCommands {
 public:
  PlotCommands(brindle::TgPlotComponent* plot, pf::TCustomForm* form, bool on_display,
               std::ostream& out);
  ~PlotCommands();
  PlotCommands(const PlotCommands&) = delete;
  PlotCommands& operator=(const PlotCommands&) = delete;

  // The hooks to pass to formdraw's RunScript and CheckScript: the commands above, a paint
  // before each input line, and popup lines with paths.
  const formdraw::ScriptHooks& Hooks() const { return hooks_; }

  // Paints the plot at once and dispatches until nothing is left to do.
  void PaintNow();
  // The `state` lines.
  void PrintState();
  // The form's client as the window shows it (headless: the memory backend's picture).
  std::vector<uint32_t> Picture() const;
  // Writes Picture as a PNG; throws std::runtime_error when it cannot.
  void WritePicture(const std::string& path) const;
  // True when the words are an input line (one that moves the mouse or presses keys).
  static bool IsInputLine(const std::vector<std::string>& words);
  // The number of the line running now (0 before the first).
  int Line() const { return line_; }

 private:
  bool Command(const std::vector<std::string>& w, bool check_only);
  // The file and log commands: `config`, `data`, `annotations` and `log`.
  static bool IsFileCommand(const std::string& cmd);
  std::function<void()> FileCommand(const std::vector<std::string>& w);
  void HookEvents();

  brindle::TgPlotComponent* plot_;
  pf::TCustomForm* form_;
  bool on_display_;
  std::ostream& out_;
  formdraw::ScriptHooks hooks_;
  int line_ = 0;
  // Each clears one event HookEvents set.
  std::vector<std::function<void()>> unhooks_;
};

// A new TgPlot owned by owner, with the objects a new plot starts with. Where the
// registered TgPlot is no plot control (the light plot), a plot control set up the same
// way stands in.
brindle::TgPlotComponent* NewPlot(pf::TComponent* owner);

// The files --config, --data and --annotations name (empty: none).
struct PlotFiles {
  std::string config, data, annotations;
};
// Loads the files given, in that order; throws the loaders' pf::Exception.
void LoadPlotFiles(brindle::TgPlotComponent* plot, const PlotFiles& files);

// The shortest text that reads back as value ('.' as the decimal point).
std::string NumberText(double value);

}  // namespace plotdraw
