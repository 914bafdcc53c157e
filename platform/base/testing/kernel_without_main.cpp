// kvx_kernel_without: runs a command on what looks like a kernel without some features
// (see kernel_without.h), so that tests see what a program does where they are missing.
//
// Usage: kvx_kernel_without FEATURE[,FEATURE...] COMMAND [ARGUMENT...]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/testing/kernel_without.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: kvx_kernel_without userns|landlock|seccomp[,...] COMMAND [ARGUMENT...]\n");
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: kvx_kernel_without FEATURES COMMAND [ARGUMENT...]\n");
    return 2;
  }
  std::vector<std::string> features;
  std::stringstream list(argv[1]);
  for (std::string feature; std::getline(list, feature, ',');) features.push_back(feature);
  std::string error;
  if (!platform::base::testing::HideKernelFeatures(features, &error)) {
    std::fprintf(stderr, "kvx_kernel_without: %s\n", error.c_str());
    return 2;
  }
  ::execvp(argv[2], argv + 2);
  std::perror("kvx_kernel_without");
  return 127;
}
