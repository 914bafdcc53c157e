// kvx-patch: makes and applies the binary patches the engine server is built from.
//   kvx-patch make SOURCE TARGET OUT     prints "blocks N literals M bytes B"
//   kvx-patch apply SOURCE PATCH OUT     prints "bytes L"
// --help prints this usage on standard output. Exit 0; 1 for bad arguments, unreadable input or a
// patch that does not apply; 2 for a file larger than a patch can describe.
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "player/host/engine_server_build.h"
#include "tools/kvx-patch/patch_maker.h"

namespace {

// Asked for, on standard output with success; otherwise on standard error with failure.
int Usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: kvx-patch make SOURCE TARGET OUT\n"
               "       kvx-patch apply SOURCE PATCH OUT\n");
  return asked ? 0 : 1;
}

// 0 read, 1 unreadable, 2 too large.
int Read(const char* path, std::vector<uint8_t>* bytes) {
  struct stat info {};
  if (stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) > plenar::kPatchMaxFileSize) {
    std::fprintf(stderr, "kvx-patch: %s is larger than %u bytes\n", path,
                 plenar::kPatchMaxFileSize);
    return 2;
  }
  if (!plenar::ReadWholeFile(path, bytes)) {
    std::fprintf(stderr, "kvx-patch: cannot read %s\n", path);
    return 1;
  }
  if (bytes->size() > plenar::kPatchMaxFileSize) {
    std::fprintf(stderr, "kvx-patch: %s is larger than %u bytes\n", path,
                 plenar::kPatchMaxFileSize);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") return Usage(true);
  if (argc != 5) return Usage();
  const std::string_view command = argv[1];
  std::vector<uint8_t> source;
  std::vector<uint8_t> second;
  if (command != "make" && command != "apply") return Usage();
  if (const int status = Read(argv[2], &source)) return status;
  if (const int status = Read(argv[3], &second)) return status;
  if (command == "make") {
    std::vector<uint8_t> patch;
    plenar::tools::PatchFigures figures;
    if (!plenar::tools::MakeBinaryPatch(source, second, &patch, &figures)) return 2;
    if (!plenar::WriteWholeFile(argv[4], patch)) {
      std::fprintf(stderr, "kvx-patch: cannot write %s\n", argv[4]);
      return 1;
    }
    std::printf("blocks %u literals %u bytes %llu\n", figures.blocks, figures.literals,
                static_cast<unsigned long long>(figures.bytes));
    return 0;
  }
  std::vector<uint8_t> out;
  if (!plenar::ApplyBinaryPatch(source, second, &out)) {
    std::fprintf(stderr, "kvx-patch: %s does not apply to %s\n", argv[3], argv[2]);
    return 1;
  }
  if (!plenar::WriteWholeFile(argv[4], out, 0755)) {
    std::fprintf(stderr, "kvx-patch: cannot write %s\n", argv[4]);
    return 1;
  }
  std::printf("bytes %zu\n", out.size());
  return 0;
}
