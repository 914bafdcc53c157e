// kvx-engine-seeds files|chunks|interactivity|events|worlds|expressions DIR: writes the seed
// corpus of the engine's fuzz targets into DIR: whole object files (files, worlds), chunk
// bodies behind the byte that chooses their reader (chunks, interactivity, events) or expression
// texts (expressions). Exit status 0, or 1 with a message.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "player/format/chunk_stream.h"
#include "tools/common/chunk_writer.h"
#include "tools/common/engine_seeds.h"
#include "tools/common/pack_writer.h"
#include "tools/common/scene_pack.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-engine-seeds: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace tools = plenar::tools;
  constexpr const char* kUsage =
      "usage: kvx-engine-seeds files|chunks|interactivity|events|worlds|expressions DIR";
  if (argc != 3) return Fail(kUsage);
  const std::string_view kind = argv[1];
  const std::filesystem::path dir = argv[2];
  tools::RegisterScenePackStatements();
  tools::PackError error;
  if (kind == "expressions") {
    int n = 0;
    for (const std::string& text : tools::ExpressionSeeds()) {
      const std::string name = "expression-" + std::to_string(n++);
      if (!tools::WriteFile(dir / name, std::vector<uint8_t>(text.begin(), text.end())))
        return Fail("cannot write " + name);
    }
    return 0;
  }
  if (kind == "files" || kind == "worlds") {
    for (const tools::EngineSeed& seed :
         kind == "files" ? tools::EngineFileSeeds() : tools::WorldFileSeeds()) {
      std::vector<uint8_t> file;
      if (!tools::PackObjectFile(seed.description, &file, &error))
        return Fail(seed.name + ":" + std::to_string(error.line) + ": " + error.message);
      if (!tools::WriteFile(dir / seed.name, file)) return Fail("cannot write " + seed.name);
    }
    return 0;
  }
  if (kind != "chunks" && kind != "interactivity" && kind != "events") return Fail(kUsage);
  for (const tools::EngineChunkSeed& seed : kind == "chunks"          ? tools::EngineChunkSeeds()
                                            : kind == "interactivity" ? tools::InteractivitySeeds()
                                                                      : tools::EventSeeds()) {
    std::vector<uint8_t> body;
    if (!tools::PackPayload(seed.description, plenar::MakeTag("0951"), &body, &error))
      return Fail(seed.name + ":" + std::to_string(error.line) + ": " + error.message);
    body.insert(body.begin(), seed.reader);
    if (!tools::WriteFile(dir / seed.name, body)) return Fail("cannot write " + seed.name);
  }
  return 0;
}
