// brindle: the demo program (see brindle_run.h).
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "platform/base/program.h"
#include "tools/brindle/brindle_run.h"

namespace {

int Main(int argc, char** argv) {
  // Text follows the environment's locale (LC_ALL and the like).
  std::setlocale(LC_ALL, "");
  const std::vector<std::string> args(argv + 1, argv + argc);
  return brindle::tool::RunBrindle(args, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("brindle", argc, argv, Main); }
