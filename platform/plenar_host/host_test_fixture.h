// The fixture of plenar-host's run tests: plenar-host on a control library (PLENAR_TEST_LIBRARY,
// the fake one or the real one), run in a folder of its own, its lines and exit status kept.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plenar_host/host.h"

namespace platform::plenar_host {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::vector<std::string> lines;
  std::vector<std::string> errors;
  bool Has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Index of the line, lines.size() when absent.
  size_t At(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  }
};

std::string Dump(const Result& r) {
  std::string out = "status " + std::to_string(r.status) + "\n";
  for (const auto& l : r.lines) out += l + "\n";
  for (const auto& l : r.errors) out += "! " + l + "\n";
  return out;
}

// Every one of the lines is among the run's.
void ExpectLines(const Result& r, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) EXPECT_TRUE(r.Has(line)) << line << "\n" << Dump(r);
}

// Runs plenar-host (headless unless told otherwise) on the test's control library in a
// folder of its own.
class HostTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("plenar_host_test_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "objects");
    Write("objects/scene.kvx", "scene bytes");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }

  Result Run(std::vector<std::string> args, const std::string& script = "", bool headless = true,
             bool library = true) {
    if (!script.empty()) {
      // A window stays after its script until closed: the tests' scripts end the run.
      Write("script.txt", headless || !end_window_scripts_ ? script : script + "\nend\n");
      args.insert(args.begin(), {"--script", Path("script.txt")});
    }
    if (headless) args.insert(args.begin(), "--headless");
    if (library) args.insert(args.begin(), {"--library", PLENAR_TEST_LIBRARY});
    Result r;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_);
    r.status = RunPlenarHost(
        args, [&](const std::string& line) { r.lines.push_back(line); },
        [&](const std::string& line) { r.errors.push_back(line); });
    fs::current_path(cwd);
    return r;
  }

#ifdef PLENAR_HOST_PROGRAM
  // A window run at a display scale (GDK_SCALE), which is a whole process's: plenar-host in
  // a process of its own, its output and errors read as lines, the script ended with `end`.
  Result RunAtDisplayScale(int scale, const std::vector<std::string>& args,
                           const std::string& script) {
    Write("script.txt", script + "\nend\n");
    std::string command = "cd '" + dir_.string() + "' && GDK_SCALE=" + std::to_string(scale) +
                          " '" + PLENAR_HOST_PROGRAM + "' --library '" + PLENAR_TEST_LIBRARY +
                          "' --script script.txt";
    for (const std::string& arg : args) command += " '" + arg + "'";
    Result r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    r.status = WEXITSTATUS(pclose(pipe));
    for (size_t start = 0, end; start < out.size(); start = end + 1) {
      end = std::min(out.find('\n', start), out.size());
      r.lines.push_back(out.substr(start, end - start));
    }
    return r;
  }
#endif

  fs::path dir_;
  bool end_window_scripts_ = true;
};

}  // namespace
}  // namespace platform::plenar_host
