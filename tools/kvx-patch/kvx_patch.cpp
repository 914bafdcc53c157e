// kvx-patch: makes and applies the binary patches the engine server is built from.
//   kvx-patch make SOURCE TARGET OUT     prints "blocks N literals M bytes B"
//   kvx-patch apply SOURCE PATCH OUT     prints "bytes L"
// --help (or -h) prints this usage on standard output. Exit 0; 1 for bad arguments, unreadable
// input, a patch that does not apply or an output that may not be written; 2 for a file
// larger than a patch can describe. A patch replaces only a patch; the patched file only a
// file of no kind the tools write (a program, bare bytes).
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "player/host/engine_server_build.h"
#include "tools/common/usage.h"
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
  std::string error;
  if (!platform::base::ReadInputBytes(path, bytes, &error, plenar::kPatchMaxFileSize)) {
    std::fprintf(stderr, "kvx-patch: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// Writes the output under the output rule; 0 written, 1 with a message otherwise.
int Write(const char* path, const platform::base::OutputKind& kind,
          const std::vector<uint8_t>& bytes) {
  std::string error;
  if (!platform::base::WriteOutputFile(path, kind, bytes, &error)) {
    std::fprintf(stderr, "kvx-patch: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Main(int argc, char** argv) {
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) return Usage(true);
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
    if (const int status = Write(argv[4], platform::base::kPatchOutput, patch)) return status;
    std::printf("blocks %u literals %u bytes %llu\n", figures.blocks, figures.literals,
                static_cast<unsigned long long>(figures.bytes));
    return 0;
  }
  std::vector<uint8_t> out;
  if (!plenar::ApplyBinaryPatch(source, second, &out)) {
    std::fprintf(stderr, "kvx-patch: %s does not apply to %s\n", argv[3], argv[2]);
    return 1;
  }
  if (const int status = Write(argv[4], platform::base::kBareOutput, out)) return status;
  // The patched file is a program as its target was.
  std::error_code ignored;
  std::filesystem::permissions(argv[4],
                               std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add, ignored);
  std::printf("bytes %zu\n", out.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-patch", argc, argv, Main);
}
