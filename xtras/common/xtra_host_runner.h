// Runs xtra-host as a program (it finds the plug-ins beside itself) and keeps its lines. The
// test defines XTRA_HOST_PROGRAM.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "platform/base/temp_file.h"

namespace xtras::testing {

struct RunResult {
  int status = -1;
  std::vector<std::string> out;
  std::string text;  // every line, for failure messages
};

inline RunResult RunArgs(const std::vector<std::string>& args) {
  RunResult run;
  const std::string errors = platform::base::CreateTempFile("npe");
  std::string command = XTRA_HOST_PROGRAM;
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " 2>'" + errors + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::string line;
  for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    run.out.push_back(line);
    run.text += line + "\n";
    line.clear();
  }
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errors);
  for (std::string l; std::getline(err, l);) run.text += "! " + l + "\n";
  std::remove(errors.c_str());
  return run;
}

inline bool Has(const RunResult& run, const std::string& line) {
  for (const std::string& l : run.out) {
    if (l == line) return true;
  }
  return false;
}

// Runs the script text with the options before it.
inline RunResult RunScript(const std::string& script, std::vector<std::string> options = {}) {
  const std::string path = platform::base::CreateTempFile("npx");
  std::ofstream(path) << script;
  options.push_back(path);
  RunResult run = RunArgs(options);
  std::remove(path.c_str());
  return run;
}

}  // namespace xtras::testing
