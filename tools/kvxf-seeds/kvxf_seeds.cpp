// kvxf-seeds DIR: writes the object-file seed corpus into DIR: files built in code
// (testing/common/object_file_seeds.h), files packed from descriptions
// (testing/common/object_seeds.h) and whole scenes (scene_seeds.h). Exit status 0, or 1
// with a message when a file cannot be written.
#include <cstdio>

#include "platform/base/program.h"
#include "testing/common/object_file_seeds.h"
#include "testing/common/object_seeds.h"
#include "tools/kvxf-seeds/scene_seeds.h"

namespace {

int Main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvxf-seeds DIR\n");
    return 1;
  }
  if (!plenar::tools::WriteObjectFileSeeds(argv[1]) ||
      !plenar::tools::WriteDescribedObjectFileSeeds(argv[1]) ||
      !plenar::tools::WriteSceneSeeds(argv[1])) {
    std::fprintf(stderr, "kvxf-seeds: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvxf-seeds", argc, argv, Main);
}
