// propfile: writes (and optionally first reads) the property file of one instrument.
//
//   propfile [--all] CLASS [IN] OUT
//
// Makes a component of the registered CLASS on a hidden form, loads IN when given, turns
// on OptionSaveAllProperties with --all, and saves OUT. Numbers follow the environment's
// locale (LC_ALL), as the instruments' property files do.
//
// Exit status: 0 done; 1 bad arguments or an unknown class; 2 the load or the save failed,
// IN is no property file of CLASS (its "File Type" names another class), or OUT is a file
// of another kind or in a folder that does not exist (the message on standard error).
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/instruments/component.h"
#include "desktop/instruments/registration.h"
#include "desktop/instruments/testing/property_swatch.h"
#include "desktop/plot/registration.h"
#include "platform/base/file_bytes.h"
#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "platform/forms/class_info.h"
#include "platform/forms/exceptions.h"
#include "tools/common/usage.h"

namespace {

namespace pf = platform::forms;

constexpr char kUsage[] = "usage: propfile [--all] CLASS [IN] OUT\n";

int Usage(const std::string& why) { return plenar::tools::UsageError("propfile", why, kUsage); }

// The "File Type" a fresh component of the class writes (the plot's is "Plot Config"), or
// empty when it writes none: saved to a temporary file that is removed at once.
std::string WrittenFileType(brindle::TgComponent* component) {
  std::string dir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  std::string path = dir + "/propfile-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return "";
  close(fd);
  std::string type;
  try {
    component->SavePropertiesToFile(path);
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (type.empty() && std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("File Type = ", 0) == 0) type = line.substr(12);
    }
  } catch (const pf::Exception&) {
  }
  std::remove(path.c_str());
  return type;
}

// Why IN is not a property file of the class, or empty when it is: it must hold a
// "NAME = VALUE" line, and its "File Type" line, when it has one, must name the class or
// the type the class writes (written_type). The
// component reads any file leniently and keeps its defaults for what it does not find; the
// tool refuses a file with nothing it could read (an empty one, or one of another kind)
// and another class's file, which would be saved as this class's defaults.
std::string PropertyFileRefusal(const std::string& path, const std::string& class_name,
                                const std::string& written_type) {
  std::string text, why;
  if (!platform::base::ReadInputText(path, &text, &why)) return "cannot be read: " + why;
  std::istringstream in(text);
  const auto same = [](std::string a, std::string b) {
    for (std::string* text : {&a, &b})
      for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a == b;
  };
  bool any = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find(" = ");
    if (equals == std::string::npos || equals == 0 || line.find('\0') != std::string::npos)
      continue;
    const std::string value = line.substr(equals + 3);
    if (same(line.substr(0, equals), "File Type") && !same(value, class_name) &&
        (written_type.empty() || !same(value, written_type)))
      return "is a property file of " + value + ", not of " + class_name;
    any = true;
  }
  return any ? "" : "is no property file";
}

int Main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  brindle::RegisterInstrumentClasses();
  brindle::RegisterPlotClasses();
  brindle::testing::RegisterPropertySpecimen();
  bool all = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (plenar::tools::IsHelpOption(a)) return plenar::tools::PrintUsage(kUsage);
    if (a == "--all") {
      all = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 2 || args.size() > 3) return Usage("wrong number of arguments");
  const pf::ClassInfo* info = pf::GetClass(args[0]);
  if (info == nullptr) return Usage("unknown class " + args[0]);
  pf::TForm form(nullptr);
  std::unique_ptr<pf::TComponent> made;
  try {
    made.reset(info->CreateComponent(&form));
  } catch (const pf::Exception& e) {
    std::cerr << "propfile: " << e.Message() << "\n";
    return 1;
  }
  auto* component = dynamic_cast<brindle::TgComponent*>(made.get());
  if (component == nullptr) return Usage(args[0] + " is no instrument component");
  component->SetParent(&form);
  try {
    if (args.size() == 3) {
      if (const std::string refusal =
              PropertyFileRefusal(args[1], args[0], WrittenFileType(component));
          !refusal.empty()) {
        std::cerr << "propfile: " << args[1] << " " << refusal << "\n";
        return 2;
      }
    }
    // The text goes only where it was asked for: never over a file of another kind.
    if (const std::string refusal = platform::base::OutputRefusal(
            args.back(), platform::base::OutputKind{"a property file", "", ""});
        !refusal.empty()) {
      std::cerr << "propfile: " << refusal << "\n";
      return 2;
    }
    if (args.size() == 3) component->LoadPropertiesFromFile(args[1]);
    if (all) component->SetOptionSaveAllProperties(true);
    component->SavePropertiesToFile(args.back());
  } catch (const pf::Exception& e) {
    std::cerr << "propfile: " << e.Message() << "\n";
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("propfile", argc, argv, Main); }
