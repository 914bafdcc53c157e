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
// The start of a version-0951 file the whole-file seeds share: the header, materials
// (object 2), a group (object 4) and what follows them as objects 5 on.
std::string EngineSeedHeader();
// Chunk bodies: the first byte chooses the reader (0 image sets "72SS", 1 node set
// "NSCN", 2 motion bank "SMBK"), the rest is the description of the body.
struct EngineChunkSeed {
  std::string name;
  uint8_t reader;
  std::string description;
};
const std::vector<EngineChunkSeed>& EngineChunkSeeds();
// Interactivity bodies: the first byte chooses the reader (0 an "SMTN" body into an
// engine, 1 a world "WRLD", 2 named arrays "MMMS", 3 expression bindings "72EX").
const std::vector<EngineChunkSeed>& InteractivitySeeds();
// Event list bodies ("72ES"): the first byte chooses the file version and build number
// (version 900, 930, 950, 951 by the byte modulo 4; build 3999 when bit 2 is set, else 4000).
const std::vector<EngineChunkSeed>& EventSeeds();
// Whole files loaded as worlds: one with colliding names, a marker group, expressions
// and a nested world.
const std::vector<EngineSeed>& WorldFileSeeds();
// Expression texts.
const std::vector<std::string>& ExpressionSeeds();

}  // namespace plenar::tools
