// Writes the seed inputs of scene_property_set_fuzzer into the folder given.
#include <cstdio>

#include "testing/common/property_set_writer.h"

int main(int argc, char** argv) {
  if (argc != 2 || !plenar::tools::WritePropertySetSeeds(argv[1])) {
    std::fprintf(stderr, "usage: scene_property_set_seeds DIR (which must be writable)\n");
    return 1;
  }
  return 0;
}
