// kvx_sandbox_probe: tries what hostile code in a sandbox would try and prints one line per
// attempt, "ATTEMPT RESULT" (see sandbox_probe.h). Tests start it in a sandbox and compare
// the lines with what must hold.
//
// Usage: kvx_sandbox_probe ATTEMPT...
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/testing/sandbox_probe.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: kvx_sandbox_probe ATTEMPT...\n");
    return argc < 2 ? 2 : 0;
  }
  // The descriptors as the program got them, before an attempt opens one.
  const std::string descriptors = platform::base::testing::OpenDescriptors();
  for (int k = 1; k < argc; ++k) {
    const std::string attempt = argv[k];
    const std::string result =
        attempt == "fds" ? descriptors : platform::base::testing::TryAttempt(attempt);
    std::printf("%s %s\n", argv[k], result.c_str());
    std::fflush(stdout);
  }
  return 0;
}
