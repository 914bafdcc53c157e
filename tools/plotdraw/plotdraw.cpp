// plotdraw: renders a plot from a script into a PNG and prints what the plot holds.
//
//   plotdraw [--size WxH] [--form FORM] [--config FILE] [--data FILE]
//            [--annotations FILE] [--script FILE] [--axis-events] [--show [--seconds S]]
//            OUT.png
//
// The plot is the first TgPlot of FORM (a form file whose root is a TForm), else a new
// one. --config, --data and --annotations load the plot's configuration, data and
// annotation files into it, in this order, before the script runs. It is then moved to
// the origin of the form's client, which takes its size. --size (sides 1 to 4096) sets
// its Width and Height. The script is formdraw's (input lines,
// `wait MS` on the manual clock, `menu` answers, which may be paths "Style/Period"; POS
// X Y in the plot's pixels) and adds, KIND being one of Channel, XAxis, YAxis, ToolBar,
// Legend, Table, Label, DataView, DataCursor, Limit, Annotation (any case), VALUE, TITLE,
// FILE a word or a JSON string, and C, L, T an index or a reference such as Channel0:
//   add KIND                 prints "KIND INDEX"
//   delete KIND I            deleteall KIND
//   set PATH VALUE           get PATH, printing "get PATH = VALUE"
//     PATH is the plot's property path (TitleFont.Size) or KIND INDEX "." a path within
//     that object (Channel0.MarkersVisible); values are property-file text, in the locale
//   point C X Y              ramp C N X0 DX Y0 DY      (X0 + k DX, Y0 + k DY), k < N
//   sine C N X0 DX AMP PERIOD                          (X0 + k DX, AMP sin(2 pi k / PERIOD))
//   null C I                 clear C                   load C FILE      save C FILE
//   band L POS E1 E2         column T TITLE            row T "A|B|C"
//   state                    dump C                    png FILE         repaint N
//   config save|load FILE    the plot's configuration (every object but annotations)
//   data save|load FILE      the points of every channel (loading appends)
//   annotations save|load FILE
//   log start|append|stop|flush
//     start writes a new log with its header, append adds to an existing one; the log's
//     file and buffer are the plot's LogFileName and LogBufferSize (set them first)
// The plot away from the screen, and the common dialogs' answers:
//   copy                     CopyToClipboard, in the plot's CopyToClipBoardFormat
//   clipboard F FILE         writes the clipboard's format F as a file: 2 BMP, 14 EMF, 87 JPEG
//   export FILE              SaveImageDialog, its save dialog answered FILE
//   printplot FILE           PrintPlot, the document written as PDF to FILE
//   answer file PATH|cancel  answer font FACE HEIGHT WEIGHT [italic]|cancel
//   answer color 0xBBGGRR|cancel                        answer print PRINTER|cancel
//     queued for the dialogs that follow, in turn; a dialog with no answer left, or one
//     the answer does not fit, is cancelled.
// The plot's editor (its pickers' dialogs take the answers above):
//   editor open              the Properties button's editor; editor edit KIND I opens it on
//                            object I's page. The lines up to `editor close` (as the close
//                            button) run while it is shown, inside its modal loop (a
//                            stay-on-top editor returns at once and they follow); the end of
//                            the script closes it too. Meanwhile input lines, their POS
//                            NAME[/K] [DX DY] and `menu` act on the editor; the plot's own
//                            commands still act on the plot.
//   editor set NAME VALUE    types VALUE over an edit or combo box, then Enter; on|off clicks
//                            a check box that differs; #N chooses item N of a radio group,
//                            combo box, list box or page control (its N-th page)
//   editor get NAME          prints "control NAME VALUE": an edit's text, a combo's "#N TEXT",
//                            on|off, #N, a picker's colour, font or file, else the caption;
//                            " disabled" follows for a disabled control
//   editor png FILE          the editor's client area
//   editor repaints          prints "repaints N", the plot's paints since the last such line
// A '#' starting a word begins a comment unless a digit follows it.
// Script numbers and printed numbers use '.'; floats print as the shortest text that
// reads back, texts as JSON strings. Before each input line, get, state, dump, png,
// repaint and the end, the plot paints at once.
//
// Output lines: "event NAME ARGS" as a plot event fires (its integer and double
// arguments; the axes' range changes only with --axis-events, as tracking fires them for
// every point); formdraw's popup line with items [PATH, ENABLED, CHECKED]; "error N
// MESSAGE" when line N's plot operation raises (the script goes on); for state
// "channel I COUNT FIRST LAST XMIN XMAX XMEAN YMIN YMAX YMEAN", "cursor I STATUS X Y
// TEXT" and "selected [NAMES]", also printed at the end; for dump "point C I X Y
// null|empty|-"; for repaint "repaint N MS", the mean of N full paints.
//
// --show puts the form on the display for S seconds (default 1) after a script without
// input lines and writes what the display shows; printplot then goes through GTK's print
// operation.
//
// OUT.png must end in .png; an existing file there is replaced only when it is a PNG
// image, and its folder must exist. The script's writes keep the same rule: a file there
// is replaced only by one of its kind (the plot's texts and logs only a text, a printed
// PDF only a PDF, a picture only its kind), in a folder that exists; a line refused or
// failing writes nothing and prints its error line, and the run ends with status 4.
//
// Exit status: 0 done; 1 bad arguments, an output that may not be written, an unreadable
// form or script, no TgPlot, or a malformed line (named on standard error); 2 when --show has no
// display; 3 when a file of --config, --data or --annotations does not load (the message on
// standard error); 4 when a line that writes a file wrote nothing.
#include <clocale>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "desktop/plot/plot_component.h"
#include "platform/base/clock.h"
#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "platform/forms/class_info.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/window/backend.h"
#include "platform/window/messages.h"
#include "tools/common/usage.h"
#include "tools/formdraw/face_swatches.h"
#include "tools/formdraw/script.h"
#include "tools/formdraw/swatches.h"
#include "tools/plotdraw/plot_commands.h"

namespace {

namespace pf = platform::forms;
using brindle::TgPlotComponent;
using brindle::TgPlotKind;

const std::string& UsageText() {
  static const std::string text =
      "usage: plotdraw [--size WxH] [--form FORM] [--config FILE] [--data FILE] "
      "[--annotations FILE] [--script FILE|-] [--axis-events] [--show [--seconds S]] OUT.png\n" +
      plotdraw::PlotCommands::FileCommandsUsage() + "\n";
  return text;
}

int Usage(const std::string& why) { return plenar::tools::UsageError("plotdraw", why, UsageText()); }

// The first component of root whose class is TgPlot or derives from it.
TgPlotComponent* FirstPlot(pf::TComponent* root) {
  const pf::ClassInfo* plot_class = pf::GetClass("TgPlot");
  if (plot_class == nullptr) return nullptr;
  for (int i = 0; i < root->ComponentCount(); ++i) {
    pf::TComponent* c = root->Components(i);
    if (!c->ClassType().InheritsFrom(*plot_class)) continue;
    return dynamic_cast<TgPlotComponent*>(c);
  }
  return nullptr;
}

int Main(int argc, char** argv) {
  // Property values follow the environment's locale, as property files do.
  std::setlocale(LC_ALL, "");
  formdraw::RegisterFormdrawClasses();
  std::string size_arg, form_path, script_path, out_path;
  plotdraw::PlotFiles files;
  bool show = false, axis_events = false;
  double seconds = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (plenar::tools::IsHelpOption(a)) return plenar::tools::PrintUsage(UsageText());
    if (a == "--size" && i + 1 < argc) {
      size_arg = argv[++i];
    } else if (a == "--form" && i + 1 < argc) {
      form_path = argv[++i];
    } else if (a == "--config" && i + 1 < argc) {
      files.config = argv[++i];
    } else if (a == "--data" && i + 1 < argc) {
      files.data = argv[++i];
    } else if (a == "--annotations" && i + 1 < argc) {
      files.annotations = argv[++i];
    } else if (a == "--script" && i + 1 < argc) {
      script_path = argv[++i];
    } else if (a == "--show") {
      show = true;
    } else if (a == "--axis-events") {
      axis_events = true;
    } else if (a == "--seconds" && i + 1 < argc) {
      if (!formdraw::ParseSeconds(argv[++i], &seconds)) return Usage("bad --seconds");
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (out_path.empty()) {
      out_path = a;
    } else {
      return Usage("too many arguments");
    }
  }
  if (out_path.empty()) return Usage("OUT.png is needed");
  // The picture goes only where it was asked for, checked before the plot is made.
  if (const std::string refusal =
          platform::base::NamedOutputRefusal(out_path, platform::base::kPngOutput);
      !refusal.empty()) {
    std::cerr << "plotdraw: " << refusal << "\n";
    return 1;
  }
  int width = 0, height = 0;
  if (!size_arg.empty() && !formdraw::ParseSize(size_arg, &width, &height))
    return Usage("bad --size " + size_arg + " (WxH, sides 1 to 4096)");

  std::string script;
  if (!script_path.empty()) {
    try {
      script = formdraw::ReadTextFile(script_path);
    } catch (const std::exception& e) {
      std::cerr << "plotdraw: " << script_path << ": " << e.what() << "\n";
      return 1;
    }
  }
  if (show) {
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string first;
      if (words >> first && plotdraw::PlotCommands::IsInputLine({first})) {
        std::cerr << "plotdraw: --show takes a script without input lines\n";
        return 1;
      }
    }
  }
  if (show && !platform::window::SelectBackend(platform::window::Backend::kGtk)) {
    std::cerr << "plotdraw: --show: no display\n";
    return 2;
  }
  // Headless, time moves only on the script's waits.
  std::unique_ptr<platform::base::ManualClock> clock;
  if (!show) clock = std::make_unique<platform::base::ManualClock>(1000);

  std::unique_ptr<pf::TComponent> root;
  TgPlotComponent* plot = nullptr;
  if (!form_path.empty()) {
    try {
      root.reset(pf::TextToComponent(formdraw::ReadTextFile(form_path)));
    } catch (const std::exception& e) {
      std::cerr << "plotdraw: " << form_path << ": " << e.what() << "\n";
      return 1;
    }
    if (dynamic_cast<pf::TForm*>(root.get()) == nullptr) {
      std::cerr << "plotdraw: " << form_path << ": the root is a " << root->ClassName()
                << ", not a TForm\n";
      return 1;
    }
    plot = FirstPlot(root.get());
    if (plot == nullptr) {
      std::cerr << "plotdraw: " << form_path << ": no TgPlot plot control\n";
      return 1;
    }
  } else {
    root = std::make_unique<pf::TForm>(nullptr);
    plot = plotdraw::NewPlot(root.get());
    plot->SetParent(static_cast<pf::TForm*>(root.get()));
  }
  try {
    plotdraw::LoadPlotFiles(plot, files);
  } catch (const pf::Exception& e) {
    std::cerr << "plotdraw: " << e.Message() << "\n";
    return 3;
  }
  auto* form = static_cast<pf::TForm*>(root.get());
  if (width == 0) {
    width = plot->Width();
    height = plot->Height();
    if (width < 1 || height < 1 || width > 4096 || height > 4096) {
      std::cerr << "plotdraw: the plot's size " << width << "x" << height
                << " is outside 1 to 4096\n";
      return 1;
    }
  }
  form->SetBounds(0, 0, width, height);
  plot->SetBounds(0, 0, width, height);

  plotdraw::PlotCommands commands(plot, form, show, std::cout, axis_events);
  std::string error;
  if (!formdraw::CheckScript(script, form, &error, &commands.Hooks())) {
    std::cerr << "plotdraw: " << script_path << ":" << error << "\n";
    return 1;
  }
  form->Show();
  pf::Application().OnException = [&commands](pf::TObject*, const std::exception& e) {
    std::cout << "error " << commands.Line() << " " << formdraw::Json(e.what()) << "\n";
  };
  while (platform::window::PaintPending()) pf::Application().ProcessMessages();
  pf::Application().ProcessMessages();
  const platform::window::WindowId shown = form->Handle();
  if (show) {
    for (int turn = 0; turn < 500 && !platform::window::IsPresented(shown); ++turn)
      platform::window::RunEventsFor(10);
  }
  if (!formdraw::RunScript(script, form, clock.get(), std::cout, &error, &commands.Hooks())) {
    std::cerr << "plotdraw: " << script_path << ":" << error << "\n";
    return 1;
  }
  commands.PaintNow();
  if (show) {
    platform::window::RunEventsFor(static_cast<uint32_t>(seconds * 1000));
    commands.PaintNow();
    // However short the time, what is written is what the display shows.
    for (int turn = 0; turn < 500 && !platform::window::IsPresented(shown); ++turn)
      platform::window::RunEventsFor(10);
    while (platform::window::PumpEvents(false)) {
    }
  }
  commands.PrintState();
  try {
    commands.WritePicture(out_path);
  } catch (const std::exception& e) {
    std::cerr << "plotdraw: " << e.what() << "\n";
    return 1;
  }
  if (commands.OutputMissing()) {
    std::cerr << "plotdraw: a line that writes a file wrote nothing (see its error line)\n";
    return 4;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("plotdraw", argc, argv, Main); }
