// plenar-regsvr: registers a control library through its own exports.
//   plenar-regsvr [--unregister | --install | --uninstall] LIBRARY
// calls DllRegisterServer, DllUnregisterServer, or DllInstall with TRUE or FALSE and an
// empty command line, and prints "HRESULT 0xHHHHHHHH"; --help prints the usage on standard
// output. Exit 0 for S_OK and --help, 1 for any other result or bad arguments, 2 when the
// library or the export is missing.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/library.h"
#include "platform/base/program.h"
#include "platform/com/types.h"
#include "tools/common/usage.h"

namespace {

using platform::com::HRESULT;
using RegisterFn = HRESULT();
using InstallFn = HRESULT(platform::com::BOOL, const platform::com::OLECHAR*);

// Asked for, on standard output with success; otherwise on standard error with failure.
int Usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: plenar-regsvr [--unregister | --install | --uninstall] LIBRARY\n");
  return asked ? 0 : 1;
}

int Main(int argc, char** argv) {
  std::string_view mode;
  const char* path = nullptr;
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) return Usage(true);
  if (argc == 2 && argv[1][0] != '-') {
    path = argv[1];
  } else if (argc == 3) {
    mode = argv[1];
    path = argv[2];
    if (mode != "--unregister" && mode != "--install" && mode != "--uninstall") return Usage();
  } else {
    return Usage();
  }
  std::string error;
  // A name without a slash would be searched for on the library path, not taken from here.
  std::string name = path;
  if (name.find('/') == std::string::npos) name = "./" + name;
  std::unique_ptr<platform::base::Library> library = platform::base::Library::Open(name, &error);
  if (!library) {
    std::fprintf(stderr, "plenar-regsvr: cannot load %s: %s\n", path, error.c_str());
    return 2;
  }
  HRESULT result = 0;
  if (mode == "--install" || mode == "--uninstall") {
    auto* install = library->GetFunction<InstallFn>("DllInstall");
    if (!install) {
      std::fprintf(stderr, "plenar-regsvr: %s has no DllInstall\n", path);
      return 2;
    }
    static const platform::com::OLECHAR kEmpty[] = {0};
    result = install(mode == "--install" ? 1 : 0, kEmpty);
  } else {
    const char* export_name = mode.empty() ? "DllRegisterServer" : "DllUnregisterServer";
    auto* entry = library->GetFunction<RegisterFn>(export_name);
    if (!entry) {
      std::fprintf(stderr, "plenar-regsvr: %s has no %s\n", path, export_name);
      return 2;
    }
    result = entry();
  }
  std::printf("HRESULT 0x%08X\n", static_cast<unsigned>(result));
  return result == platform::com::S_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("plenar-regsvr", argc, argv, Main);
}
