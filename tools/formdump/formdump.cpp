// formdump: reads a form file through the class registry into components of the
// registered classes and writes it back.
//
//   formdump IN [OUT]        read IN, write the form to OUT (standard output without OUT)
//   formdump --sample OUT    write the test form with the desktop program's gain spin edits
//   formdump --seeds DIR     write sample forms into DIR (the form reader's fuzz corpus)
//
// Exit status: 0 done, 1 the form could not be read or written, 2 wrong arguments.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "desktop/instruments/registration.h"
#include "desktop/plot/registration.h"
#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "platform/forms/component.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/stream.h"
#include "tools/common/usage.h"
#include "tools/formdump/sample_classes.h"

namespace {

namespace pf = platform::forms;

// Form text goes only where it was asked for: a .txt name, never over a file of another
// kind.
void WriteFile(const std::string& path, const std::string& text) {
  std::string error;
  if (!platform::base::WriteOutputFile(path, platform::base::kTextOutput, text, &error,
                                       /*named=*/true))
    throw pf::Exception(error);
}

constexpr char kUsage[] = "usage: formdump IN [OUT] | --sample OUT | --seeds DIR\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

int WriteSeeds(const std::filesystem::path& dir) {
  WriteFile((dir / "spin_edits.txt").string(),
            pf::ComponentToText(formdump::BuildSpinEditForm().get()));
  WriteFile((dir / "sample_widgets.txt").string(),
            pf::ComponentToText(formdump::BuildSampleWidgetForm().get()));
  auto empty = std::make_unique<formdump::GenericForm>(nullptr);
  WriteFile((dir / "empty.txt").string(), pf::ComponentToText(empty.get()));
  return 0;
}

int Main(int argc, char** argv) {
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) return plenar::tools::PrintUsage(kUsage);
  formdump::RegisterSampleClasses();
  brindle::RegisterInstrumentClasses();
  brindle::RegisterPlotClasses();
  const std::string first = argc > 1 ? argv[1] : "";
  try {
    if (first == "--sample") {
      if (argc != 3) return Usage();
      WriteFile(argv[2], pf::ComponentToText(formdump::BuildSpinEditForm().get()));
      return 0;
    }
    if (first == "--seeds") {
      if (argc != 3) return Usage();
      return WriteSeeds(argv[2]);
    }
    if (argc < 2 || argc > 3 || first.empty() || first[0] == '-') return Usage();
    pf::TFileStream in(first, pf::fmOpenRead);
    std::unique_ptr<pf::TComponent> root(pf::ReadComponentFromStream(in));
    const std::string text = pf::ComponentToText(root.get());
    if (argc == 3) {
      WriteFile(argv[2], text);
    } else {
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return 0;
  } catch (const pf::Exception& e) {
    std::cerr << "formdump: " << e.Message() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("formdump", argc, argv, Main); }
