// plenar-host: the browser that loads the control's library (see host.h).
#include <iostream>
#include <string>
#include <vector>

#include "platform/base/program.h"
#include "platform/plenar_host/host.h"

namespace {

int Main(int argc, char** argv) {
  // Drops the program's name, which ParseOptions does not expect.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // std::endl flushes each line, so a program reading through a pipe sees it at once.
  return platform::plenar_host::RunPlenarHost(
      args, [](const std::string& line) { std::cout << line << std::endl; },
      [](const std::string& line) { std::cerr << line << std::endl; });
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("plenar-host", argc, argv, Main);
}
