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

namespace {

namespace pf = platform::forms;

int Usage(const std::string& why) {
  std::cerr << "propfile: " << why << "\nusage: propfile [--all] CLASS [IN] OUT\n";
  return 1;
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
    if (args.size() == 3) component->LoadPropertiesFromFile(args[1]);
    if (all) component->SetOptionSaveAllProperties(true);
    component->SavePropertiesToFile(args.back());
  } catch (const pf::Exception& e) {
    std::cerr << "propfile: " << e.Message() << "\n";
    return 2;
  }
  return 0;
}
