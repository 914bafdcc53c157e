// propfile: writes (and optionally first reads) the property file of one instrument.
//
//   propfile [--all] CLASS [IN] OUT
//
// Makes a component of the registered CLASS on a hidden form, loads IN when given, turns
// on OptionSaveAllProperties with --all, and saves OUT. Numbers follow the environment's
// locale (LC_ALL), as the instruments' property files do.
//
// Exit status: 0 done; 1 bad arguments or an unknown class; 2 the load or the save failed
// (the message on standard error).
#include <clocale>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/instruments/component.h"
#include "desktop/instruments/registration.h"
#include "desktop/plot/registration.h"
#include "desktop/instruments/testing/property_swatch.h"
#include "platform/forms/class_info.h"
#include "platform/forms/exceptions.h"
#include "tools/common/usage.h"

namespace {

namespace pf = platform::forms;

constexpr char kUsage[] = "usage: propfile [--all] CLASS [IN] OUT\n";

int Usage(const std::string& why) { return plenar::tools::UsageError("propfile", why, kUsage); }

// Whether the file holds a "NAME = VALUE" line. The component reads any file leniently
// and keeps its defaults for what it does not find; the tool refuses a file with nothing
// it could read (an empty one, or one of another kind), which would be saved as defaults.
bool IsPropertyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find(" = ");
    if (equals != std::string::npos && equals > 0 && line.find('\0') == std::string::npos)
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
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
    if (args.size() == 3 && !IsPropertyFile(args[1])) {
      std::cerr << "propfile: " << args[1]
                << (std::ifstream(args[1]) ? " is no property file" : " cannot be read") << "\n";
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
