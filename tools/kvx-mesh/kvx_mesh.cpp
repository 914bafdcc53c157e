// kvx-mesh: encodes meshes with the compressed-mesh codec, decodes them to OBJ and prints
// the sizes of their bitstreams (see --help).
#include <iostream>
#include <string>
#include <vector>

#include "platform/base/program.h"
#include "tools/common/decoder_input.h"
#include "tools/kvx-mesh/kvx_mesh_command.h"

namespace {

int Main(int argc, char** argv) {
  return plenar::tools::RunWithinBudget("kvx-mesh", [&] {
    return plenar::tools::RunKvxMesh(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                     std::cerr);
  });
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("kvx-mesh", argc, argv, Main); }
