// kvx-engine-seeds files|chunks|interactivity|events|worlds|expressions DIR: writes the seed
// corpus of the engine's fuzz targets into DIR: whole object files (files, worlds), chunk
// bodies behind the byte that chooses their reader (chunks, interactivity, events) or expression
// texts (expressions). Exit status 0, or 1 with a message.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/program.h"
#include "player/codecs/block/block_format.h"
#include "player/format/chunk_stream.h"
#include "testing/codecs/block/block_encoder.h"
#include "testing/codecs/image/cis_encoder.h"
#include "testing/common/anim_pack.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/engine_seeds.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-engine-seeds: %s\n", message.c_str());
  return 1;
}

// The bytes as a description's hex statement.
std::string HexStatement(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "hex ";
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// Files whose payloads the test-side encoders code, each with a small image after it that
// still loads: a flat 2880 x 2880 wavelet image in a few hundred bytes, whose decoder's
// planes are charged, and a block-coded sound of one Haar record of 3 500 000 samples
// whose merged bands stay within their reservation.
bool CodedFileSeeds(std::vector<plenar::tools::EngineSeed>* seeds, std::string* message) {
  namespace tools = plenar::tools;
  // An image under the texture list of the given object number.
  const auto after = [](int list) {
    return "object CI24 parent " + std::to_string(list) +
           " { texturebitmap CI24 \"after\" 8 8 fill 0x336699 }\n";
  };
  tools::CisImage flat;
  flat.width = flat.height = 2880;
  flat.colour = false;
  flat.samples.assign(size_t{flat.width} * flat.height, 0x80);
  tools::CisEncodeOptions options;
  options.type = plenar::kCisTypeAdaptiveBytes;
  std::vector<uint8_t> coded;
  if (!tools::EncodeCis(flat, options, &coded, message)) return false;
  seeds->push_back(
      {"flat-wavelet-image", tools::EngineSeedHeader() + "object TXTR { }\n" +
                                 "object WAVL parent 5 { str \"flat\"; i32 2880 2880; i32 " +
                                 std::to_string(coded.size()) + "; " + HexStatement(coded) +
                                 " }\n" + after(5)});
  const std::vector<int16_t> silence(3'500'000, 0);
  const std::vector<uint8_t> stream = tools::EncodeBlockStream(
      silence, {.kind = plenar::kDecompHaar, .bytes = tools::ByteCoding::kZlib, .bands = 2},
      silence.size());
  seeds->push_back({"haar-record", tools::EngineSeedHeader() +
                                       "object 7403 { chunk 7498 { str \"haar\" nostr; u16 1 0; "
                                       "i32 8000; " +
                                       HexStatement(stream) +
                                       " } chunk 7404 { u8 1 } end }\nobject TXTR { }\n" +
                                       after(6)});
  return true;
}

int Main(int argc, char** argv) {
  namespace tools = plenar::tools;
  constexpr const char* kUsage =
      "usage: kvx-engine-seeds files|chunks|interactivity|events|worlds|expressions DIR";
  if (argc != 3) return Fail(kUsage);
  const std::string_view kind = argv[1];
  const std::filesystem::path dir = argv[2];
  tools::RegisterScenePackStatements();
  tools::RegisterAnimPackStatements();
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
    std::vector<tools::EngineSeed> seeds =
        kind == "files" ? tools::EngineFileSeeds() : tools::WorldFileSeeds();
    std::string message;
    if (kind == "files" && !CodedFileSeeds(&seeds, &message)) return Fail(message);
    for (const tools::EngineSeed& seed : seeds) {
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

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-engine-seeds", argc, argv, Main);
}
