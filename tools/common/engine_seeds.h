// Object files and chunk bodies of the engine's objects (mesh, dummy, bone and camera
// nodes, node sets, motion banks, image sets) as kvxf-pack descriptions, for the seed
// corpora of the engine's fuzz targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plenar::tools {

struct EngineSeed {
  std::string name;
  std::string description;
};

// Whole files.
const std::vector<EngineSeed>& EngineFileSeeds();
// Chunk bodies: the first byte chooses the reader (0 image sets "72SS", 1 node set
// "NSCN", 2 motion bank "SMBK"), the rest is the description of the body.
struct EngineChunkSeed {
  std::string name;
  uint8_t reader;
  std::string description;
};
const std::vector<EngineChunkSeed>& EngineChunkSeeds();

}  // namespace plenar::tools
