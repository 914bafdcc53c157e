// formdraw: renders a form into a PNG.
//
//   formdraw [--size WxH] [--show] [--seconds S] [--input SCRIPT] [--print] FORM OUT.png
//   formdraw --write-gallery DIR     write the gallery forms into DIR
//
// FORM is a form file whose root is a TForm. The client size is --size (sides 1 to 4096)
// or the form's ClientWidth x ClientHeight. Headless, the form is shown, messages are
// dispatched until nothing is left to paint, and the client area is written as 8-bit RGB.
// --show draws in a window on the display for S seconds (default 1) and writes what the
// display shows. --input runs a script of input once the form shows (see script.h; one
// command a line):
//   click|down|up|dblclick POS [left|right|middle] [MODS]   move POS [MODS]
//   wheel POS up|down [N]   key|keydown|keyup KEY [MODS]   type "TEXT"   focus NAME
//   clipboard "TEXT"   wait MS   menu "CAPTION"|cancel
// POS is X Y in the form's client area, or NAME[/K] [DX DY] (the component, or its child
// control K counted from 0 in creation order; DX DY from its top-left corner, else its
// centre); MODS any of shift, ctrl, alt. KEY is Left, Right, Up, Down, Home, End, PageUp,
// PageDown, Insert, Delete, Backspace, Tab, Enter, Escape, F1 to F12, one printable
// character, or a virtual-key code of two or more digits. Each popup menu takes the next
// menu answer (by caption without '&', any case; none or cancel dismisses it; "A/B" opens
// the sub-menu of A and chooses B in it) and prints
// {"popup": [[CAPTION, ENABLED], ...], "chosen": CAPTION or null}.
// --print then writes one JSON line per component the form owns (see DescribeComponent),
// and a last line {"clipboard": TEXT}.
//
// Exit status: 0 done; 1 bad arguments, an unreadable form, an unknown class or a script
// line that cannot run (named on standard error); 2 when --show has no display.
#include <clocale>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "platform/base/output_file.h"
#include "platform/base/png_io.h"
#include "platform/base/program.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/menus.h"
#include "platform/forms/stream.h"
#include "platform/window/backend.h"
#include "tools/common/usage.h"
#include "tools/formdraw/control_swatches.h"
#include "tools/formdraw/edit_swatches.h"
#include "tools/formdraw/face_swatches.h"
#include "tools/formdraw/gallery.h"
#include "tools/formdraw/script.h"
#include "tools/formdraw/swatches.h"

namespace {

namespace pf = platform::forms;

constexpr char kUsage[] =
    "usage: formdraw [--size WxH] [--show] [--seconds S] [--input SCRIPT] [--print] "
    "FORM OUT.png\n"
    "       formdraw --write-gallery DIR\n";

int Usage(const std::string& why) { return plenar::tools::UsageError("formdraw", why, kUsage); }

int Main(int argc, char** argv) {
  // Text follows the environment's locale (LC_ALL and the like).
  std::setlocale(LC_ALL, "");
  formdraw::RegisterFormdrawClasses();
  std::string size_arg, form_path, out_path, input_path;
  bool show = false;
  bool print = false;
  double seconds = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (plenar::tools::IsHelpOption(a)) return plenar::tools::PrintUsage(kUsage);
    if (a == "--write-gallery") {
      if (i + 1 >= argc) return Usage("--write-gallery needs a folder");
      // Every form's place is checked before any is written: a refused one leaves the
      // folder as it was.
      const auto forms = formdraw::GalleryForms();
      const std::filesystem::path folder = argv[i + 1];
      if (!std::filesystem::is_directory(folder)) {
        std::cerr << "formdraw: " << folder.string() << ": no folder\n";
        return 1;
      }
      for (const auto& form : forms) {
        std::string refusal =
            platform::base::OutputRefusal(folder / form.first, platform::base::kTextOutput);
        if (refusal.empty()) continue;
        std::cerr << "formdraw: " << refusal << "\n";
        return 1;
      }
      for (const auto& [name, text] : forms) {
        std::string error;
        if (platform::base::WriteOutputFile(folder / name, platform::base::kTextOutput, text,
                                            &error))
          continue;
        std::cerr << "formdraw: " << error << "\n";
        return 1;
      }
      return 0;
    }
    if (a == "--size" && i + 1 < argc) {
      size_arg = argv[++i];
    } else if (a == "--show") {
      show = true;
    } else if (a == "--print") {
      print = true;
    } else if (a == "--input" && i + 1 < argc) {
      input_path = argv[++i];
    } else if (a == "--seconds" && i + 1 < argc) {
      if (!formdraw::ParseSeconds(argv[++i], &seconds)) return Usage("bad --seconds");
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (form_path.empty()) {
      form_path = a;
    } else if (out_path.empty()) {
      out_path = a;
    } else {
      return Usage("too many arguments");
    }
  }
  if (form_path.empty() || out_path.empty()) return Usage("FORM and OUT.png are needed");
  if (const std::string refusal =
          platform::base::NamedOutputRefusal(out_path, platform::base::kPngOutput);
      !refusal.empty()) {
    std::cerr << "formdraw: " << refusal << "\n";
    return 1;
  }
  int width = 0, height = 0;
  if (!size_arg.empty() && !formdraw::ParseSize(size_arg, &width, &height))
    return Usage("bad --size " + size_arg + " (WxH, sides 1 to 4096)");
  if (show && !platform::window::SelectBackend(platform::window::Backend::kGtk)) {
    std::cerr << "formdraw: --show: no display\n";
    return 2;
  }

  std::string script;
  if (!input_path.empty()) {
    try {
      script = formdraw::ReadTextFile(input_path);
    } catch (const std::exception& e) {
      std::cerr << "formdraw: " << input_path << ": " << e.what() << "\n";
      return 1;
    }
  }
  // Headless input runs on a clock that only the script's waits move on.
  std::unique_ptr<platform::base::ManualClock> clock;
  if (!input_path.empty() && !show) clock = std::make_unique<platform::base::ManualClock>(1000);

  std::unique_ptr<pf::TComponent> root;
  try {
    const std::string text = formdraw::ReadTextFile(form_path);
    root.reset(pf::TextToComponent(text));
  } catch (const std::exception& e) {
    std::cerr << "formdraw: " << form_path << ": " << e.what() << "\n";
    return 1;
  }
  auto* form = dynamic_cast<pf::TForm*>(root.get());
  if (form == nullptr) {
    std::cerr << "formdraw: " << form_path << ": the root is a " << root->ClassName()
              << ", not a TForm\n";
    return 1;
  }
  if (width == 0) {
    width = form->ClientWidth();
    height = form->ClientHeight();
    if (width < 1 || height < 1 || width > 4096 || height > 4096) {
      std::cerr << "formdraw: " << form_path << ": client size " << width << "x" << height
                << " outside 1 to 4096\n";
      return 1;
    }
  }
  form->SetBounds(0, 0, width, height);
  formdraw::CountClicks(form);
  formdraw::CountValidationErrors(form);
  form->Show();
  pf::Application().OnException = [](pf::TObject*, const std::exception& e) {
    std::cerr << "formdraw: " << e.what() << "\n";
  };
  while (platform::window::PaintPending()) pf::Application().ProcessMessages();
  pf::Application().ProcessMessages();
  const platform::window::WindowId shown = form->Handle();
  if (!input_path.empty()) {
    if (show) {
      // The window must be on the display before GDK takes events for it.
      for (int turn = 0; turn < 500 && !platform::window::IsPresented(shown); ++turn)
        platform::window::RunEventsFor(10);
    }
    std::string error;
    if (!formdraw::RunScript(script, form, clock.get(), std::cout, &error)) {
      std::cerr << "formdraw: " << input_path << ":" << error << "\n";
      return 1;
    }
    formdraw::Settle(show);
    // What is written is the form painted after the input, without the caret.
    form->Invalidate();
    pf::Application().ProcessMessages();
    pf::DestroyCaret();
  }
  if (show) {
    platform::window::RunEventsFor(static_cast<uint32_t>(seconds * 1000));
    // However short the time, what is written is what the display shows.
    for (int turn = 0; turn < 500 && !platform::window::IsPresented(shown); ++turn) {
      platform::window::RunEventsFor(10);
    }
    while (platform::window::PumpEvents(false)) {
    }
  }
  const std::vector<uint32_t> picture =
      show ? platform::window::ReadBackWindow(shown) : platform::window::GetPicture(shown);
  if (picture.size() != static_cast<size_t>(width) * height) {
    std::cerr << "formdraw: the form's picture is missing\n";
    return 1;
  }
  std::string error;
  if (!platform::base::WritePng(
          out_path, platform::base::PngFromPixels(picture.data(), width, height), &error)) {
    std::cerr << "formdraw: " << error << "\n";  // it names the file
    return 1;
  }
  if (print) {
    for (int i = 0; i < form->ComponentCount(); ++i) {
      pf::TComponent* c = form->Components(i);
      std::string line = formdraw::DescribeComponent(c, form);
      if (auto* control = dynamic_cast<pf::TControl*>(c))
        line.insert(line.size() - 1, formdraw::FrameworkFields(control, form));
      std::cout << line << "\n";
    }
    std::cout << "{\"clipboard\": " << formdraw::Json(pf::Clipboard().AsText()) << "}\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("formdraw", argc, argv, Main); }
