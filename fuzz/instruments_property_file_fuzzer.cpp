// Any text as a property file of the instrument specimen: only the load's own error may
// escape ("Error Loading Properties - " and the cause). A file that loads saves, and what
// is saved loads into a fresh specimen and saves the same text again.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/instruments/testing/property_swatch.h"
#include "platform/base/temp_file.h"
#include "platform/forms/exceptions.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pf = platform::forms;
  using brindle::testing::TgPropertySpecimen;
  static const std::string in_path = platform::base::CreateTempFile("pfi");
  static const std::string out_path = platform::base::CreateTempFile("pfo");
  std::ofstream(in_path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  TgPropertySpecimen loaded(nullptr);
  try {
    loaded.LoadPropertiesFromFile(in_path);
  } catch (const pf::Exception& e) {
    if (e.Message().rfind("Error Loading Properties - ", 0) != 0) std::abort();
    return 0;
  }
  loaded.SetOptionSaveAllProperties(true);
  loaded.SavePropertiesToFile(out_path);
  const std::string written = ReadFile(out_path);
  TgPropertySpecimen again(nullptr);
  again.LoadPropertiesFromFile(out_path);
  again.SetOptionSaveAllProperties(true);
  again.SavePropertiesToFile(out_path);
  if (ReadFile(out_path) != written) std::abort();
  return 0;
}
