// xtra-host: the authoring host that loads plug-in libraries (see session.h).
#include <iostream>
#include <string>
#include <vector>

#include "platform/base/program.h"
#include "platform/xtra_host/session.h"

namespace {

int Main(int argc, char** argv) {
  // Skips the program name, leaving only options and operands.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // std::endl flushes after each line, so a reader on a pipe sees progress at once and an abrupt
  // end loses no finished line.
  return platform::xtra_host::RunXtraHost(
      args, [](const std::string& line) { std::cout << line << std::endl; },
      [](const std::string& line) { std::cerr << line << std::endl; });
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("xtra-host", argc, argv, Main);
}
