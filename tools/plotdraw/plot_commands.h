// plotdraw's additions to formdraw's script language: commands that add, delete and set
// plot objects, feed channels, fill tables and print what the plot holds, and the output
// lines for the plot's events. Each command is one line of words; see plotdraw.cpp for
// the language.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/plot/plot_component.h"
#include "platform/base/output_file.h"
#include "platform/window/common_dialogs.h"
#include "tools/formdraw/script.h"

namespace brindle {
class TgPlotChannelCustom;
}  // namespace brindle

namespace plotdraw {

namespace pf = platform::forms;
namespace pw = platform::window;

class EditorCommands;

// The paths and pictures of one run: the plot, the form it sits in (at the form's client
// origin, the client its size) and where output lines go.
class PlotCommands {
 public:
  // axis_events prints the axes' range changes too: axis tracking fires them for every point.
  PlotCommands(brindle::TgPlotComponent* plot, pf::TCustomForm* form, bool on_display,
               std::ostream& out, bool axis_events = false);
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
  // True once a line that writes a file wrote nothing: refused under the output rule, or
  // failed (its error line says why).
  bool OutputMissing() const { return output_missing_; }
  // The usage's list of the commands that write files, made from the command table:
  // "script commands that write files: png OUT.png, ...", its lines indented by two.
  static std::string FileCommandsUsage();

 private:
  struct CommandRule;
  static const CommandRule kCommands[];

  // Runs (or with check_only, only reads) a line of one of the table's commands; false
  // when the line is none of them.
  bool Command(const std::vector<std::string>& w, bool check_only);
  // The commands' handlers, one a command or a family read alike: each reads the line's
  // words (their count already checked where the table gives it), throwing Malformed for
  // a bad line, and returns the line's work.
  std::function<void()> Add(const std::vector<std::string>& w, bool check_only);
  std::function<void()> DeleteAll(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Delete(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Set(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Get(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Point(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Series(const std::vector<std::string>& w, bool check_only);  // ramp, sine
  std::function<void()> Null(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Clear(const std::vector<std::string>& w, bool check_only);
  // load, save.
  std::function<void()> ChannelFile(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Band(const std::vector<std::string>& w, bool check_only);
  // column, row.
  std::function<void()> TableText(const std::vector<std::string>& w, bool check_only);
  std::function<void()> State(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Dump(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Png(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Repaint(const std::vector<std::string>& w, bool check_only);
  // config, data, annotations.
  std::function<void()> PlotFile(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Log(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Editor(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Copy(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Clipboard(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Export(const std::vector<std::string>& w, bool check_only);
  std::function<void()> PrintPlot(const std::vector<std::string>& w, bool check_only);
  std::function<void()> Answer(const std::vector<std::string>& w, bool check_only);
  // Channel C; throws pf::Exception when it holds no points.
  brindle::TgPlotChannelCustom* Channel(int32_t index) const;
  // The object a PATH names and, in *rest, the property path within it.
  pf::TPersistent* Target(const std::string& path, std::string* rest) const;
  // Queues an answer line (see platform/window/common_dialogs.h) for a dialog of kind,
  // first of all when front; the first answer installs the responder that takes them.
  void QueueDialogAnswer(pw::CommonDialogKind kind, std::string line, bool front);
  // The work of a line that writes the file path() names: refused before it starts where
  // the output rule forbids a file of kind there (kind null: the writer applies it), and
  // any failure marks the run's output as missing besides its error line.
  std::function<void()> Writing(std::function<std::string()> path,
                                const platform::base::OutputKind* kind, std::function<void()> work);
  void HookEvents();

  brindle::TgPlotComponent* plot_;
  pf::TCustomForm* form_;
  bool on_display_;
  bool axis_events_;
  std::ostream& out_;
  formdraw::ScriptHooks hooks_;
  int line_ = 0;
  // Each clears one event HookEvents set.
  std::vector<std::function<void()>> unhooks_;
  // Dialog answers not yet taken, each with the kind of dialog it answers: a dialog takes
  // the first of its kind and leaves the others; with none of its kind it is cancelled.
  struct DialogAnswer {
    pw::CommonDialogKind kind;
    std::string line;
  };
  std::deque<DialogAnswer> dialog_answers_;
  bool responder_installed_ = false;
  bool output_missing_ = false;
  bool cancel_answered_ = false;  // the last dialog took an `answer ... cancel` line
  // The editor lines.
  std::unique_ptr<EditorCommands> editor_;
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

// The object KIND I names (KIND a kind's name in any case, I an index or a reference
// such as Channel0); throws std::invalid_argument for words that name none.
std::pair<brindle::TgPlotKind, int32_t> ObjectOf(const std::string& kind,
                                                 const std::string& index);

// Dispatches until no paint is pending and nothing is left to do.
void SettlePaints(bool on_display);
// Writes form's client as its window shows it (headless: the memory backend's picture)
// as a PNG; throws std::runtime_error when it cannot.
void WriteFormPicture(pf::TCustomForm& form, bool on_display, const std::string& path);

// The shortest text that reads back as value ('.' as the decimal point).
std::string NumberText(double value);

}  // namespace plotdraw
