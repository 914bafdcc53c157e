// kvx_sandbox_check: exits 0 when this machine can make a sandbox; otherwise says what it
// lacks and exits 1. Shell tests ask it which behaviour must hold here.
//
// Usage: kvx_sandbox_check
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/testing/sandbox_check.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0;
    std::fprintf(help ? stdout : stderr, "usage: kvx_sandbox_check\n");
    return help ? 0 : 2;
  }
  std::string why;
  if (platform::base::testing::SandboxWorks(&why)) return 0;
  std::printf("%s\n", why.c_str());
  return 1;
}
