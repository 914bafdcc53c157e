// kvx-image: PNG pictures to image chunks of the system's own formats and back.
//
//   kvx-image to-chunk --format CIMG|CIG8|CI24|CI32 IN.png OUT.chunk
//       writes the picture as one whole chunk (tag, length, body) with the format's own
//       writer: CIMG with the picture's colours as palette when it has at most 256, else
//       a quantised palette; CIG8 with the luminance (exact for a grey picture); CI32
//       keeps the picture's alpha (255 where it has none). The image is named after IN.
//   kvx-image to-png [--progressive N] IN OUT.png
//       reads such a chunk, whole or (CI24, CI32) fed N bytes at a time as a download
//       delivers it, and writes the pixels: RGB, or RGBA with the stored alpha for CI32.
//   kvx-image seeds DIR
//       writes the fuzz seeds of the image chunk reader: a mode byte (bit 0 progressive,
//       bit 1 version "0100" strings), the piece size (u16) and a chunk.
//
// Exit status 0 on success, 1 with a message on standard error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "player/format/chunk_stream.h"
#include "player/scene/texture_bitmap.h"
#include "testing/common/chunk_writer.h"
#include "testing/render/image_chunks.h"
#include "tools/common/decoder_input.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-image: %s\n", message.c_str());
  return 1;
}

int Usage() {
  return Fail(
      "usage: kvx-image to-chunk --format CIMG|CIG8|CI24|CI32 IN.png OUT.chunk\n"
      "       kvx-image to-png [--progressive N] IN OUT.png\n"
      "       kvx-image seeds DIR");
}

int ToChunk(int argc, char** argv) {
  uint32_t tag = 0;
  std::vector<std::string> paths;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--format" && i + 1 < argc) {
      tag = plenar::tools::WritableImageTag(argv[++i]);
      if (tag == 0) return Fail(std::string("not a writable format: ") + argv[i]);
    } else if (arg.starts_with("--")) {
      return Usage();
    } else {
      paths.emplace_back(arg);
    }
  }
  if (tag == 0 || paths.size() != 2) return Usage();
  if (std::string refusal =
          platform::base::NamedOutputRefusal(paths[1], platform::base::kChunkOutput);
      !refusal.empty())
    return Fail(refusal);
  platform::base::PngImage png;
  std::string error;
  if (!platform::base::ReadPng(paths[0], &png, &error, /*keep_alpha=*/true)) return Fail(error);
  const std::string name = std::filesystem::path(paths[0]).stem().string();
  auto image = plenar::tools::ImageFromPng(png, tag, name.c_str());
  if (!image) return Fail("the picture is empty or larger than 16384 pixels a side");
  const std::vector<uint8_t> chunk = plenar::tools::WriteImageChunk(*image);
  if (chunk.empty()) return Fail("the image could not be written");
  if (!platform::base::WriteOutputFile(paths[1], platform::base::kChunkOutput, chunk, &error,
                                       /*named=*/true))
    return Fail(error);
  return 0;
}

int ToPng(int argc, char** argv) {
  long piece = 0;
  std::vector<std::string> paths;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--progressive" && i + 1 < argc) {
      char* end = nullptr;
      piece = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || piece < 1 || piece > (1L << 24)) {
        return Fail("--progressive wants 1 to 16777216");
      }
    } else if (arg.starts_with("--")) {
      return Usage();
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) return Usage();
  if (std::string refusal =
          platform::base::NamedOutputRefusal(paths[1], platform::base::kPngOutput);
      !refusal.empty())
    return Fail(refusal);
  // Read as a load reads it: the sizes the chunk claims are charged to its bytes' budget.
  const plenar::tools::DecoderInput input(paths[0]);
  if (!input.ok()) return Fail(input.error());
  const std::vector<uint8_t>& chunk = input.vector();
  if (chunk.size() < 8) return Fail("not an image chunk: " + paths[0]);
  const uint32_t tag = platform::base::LoadLE32(chunk.data());
  if (plenar::tools::WritableImageTag(plenar::TagName(tag)) == 0) {
    return Fail("not an image chunk of a readable format: " + paths[0]);
  }
  if (piece > 0 && !plenar::tools::ReadsProgressively(tag)) {
    return Fail(plenar::TagName(tag) + " images read only whole");
  }
  auto result =
      plenar::tools::ReadImageChunk(chunk, static_cast<size_t>(piece), plenar::kVersion0300);
  if (!result.image || !result.read_ok || !result.image->GetPixels()) {
    return Fail("the image chunk could not be read: " + paths[0]);
  }
  const bool alpha = tag == plenar::kTagImage32;
  const platform::base::PngImage png = plenar::tools::PngFromImage(*result.image, alpha);
  std::string error;
  if (!platform::base::WritePng(paths[1], png, &error)) return Fail(error);
  return 0;
}

int Seeds(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::filesystem::path dir = argv[2];
  struct Mode {
    const char* suffix;
    uint8_t mode;
    uint16_t piece;
  };
  const Mode kModes[] = {{"whole", 0, 0}, {"bytes", 1, 0}, {"pieces", 1, 99}, {"v0100", 2, 0}};
  for (const auto& [name, chunk] : plenar::tools::MakeImageChunkSeeds()) {
    for (const Mode& mode : kModes) {
      std::vector<uint8_t> seed(3 + chunk.size());
      seed[0] = mode.mode;
      seed[1] = static_cast<uint8_t>(mode.piece);
      seed[2] = static_cast<uint8_t>(mode.piece >> 8);
      std::copy(chunk.begin(), chunk.end(), seed.begin() + 3);
      const std::filesystem::path path = dir / (name + "-" + mode.suffix);
      // Seeds are bare bytes: they replace only bytes of no kind.
      std::string error;
      if (!platform::base::WriteOutputFile(path, platform::base::kBareOutput, seed, &error))
        return Fail(error);
    }
  }
  return 0;
}

int Main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (!plenar::tools::RegisterPlayerClasses()) return Fail("out of memory");
  const std::string_view command = argv[1];
  if (command == "to-chunk") return ToChunk(argc, argv);
  if (command == "to-png")
    return plenar::tools::RunWithinBudget("kvx-image", [&] { return ToPng(argc, argv); });
  if (command == "seeds") return Seeds(argc, argv);
  if (command == "--help" || command == "-h") {
    std::printf(
        "usage: kvx-image to-chunk --format CIMG|CIG8|CI24|CI32 IN.png OUT.chunk\n"
        "       kvx-image to-png [--progressive N] IN OUT.png\n"
        "       kvx-image seeds DIR\n");
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-image", argc, argv, Main);
}
