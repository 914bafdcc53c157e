// plenar-host: the browser that loads the control's library (see host.h).
#include <iostream>
#include <string>
#include <vector>

#include "platform/plenar_host/host.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return platform::plenar_host::RunPlenarHost(
      args, [](const std::string& line) { std::cout << line << std::endl; },
      [](const std::string& line) { std::cerr << line << std::endl; });
}
