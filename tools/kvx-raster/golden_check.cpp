// kvx-raster-golden-check [--partial] OUTDIR GOLDENDIR: compares every PNG of GOLDENDIR
// pixel by pixel with the PNG of the same name in OUTDIR, and fails as well when OUTDIR
// holds a PNG without a golden. With --partial, goldens missing from OUTDIR are skipped. Pixels,
// not bytes, are compared, so that another zlib may pack the files differently.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "tools/png-io/png_io.h"

namespace {

std::set<std::string> PngNames(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".png") names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  const bool partial = argc == 4 && std::string(argv[1]) == "--partial";
  if (argc != 3 && !partial) {
    std::fprintf(stderr, "usage: kvx-raster-golden-check [--partial] OUTDIR GOLDENDIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[argc - 2], golden = argv[argc - 1];
  const std::set<std::string> goldens = PngNames(golden), outputs = PngNames(out);
  int failures = 0;
  if (goldens.empty()) {
    std::fprintf(stderr, "no golden PNG in %s\n", golden.c_str());
    return 1;
  }
  for (const std::string& name : outputs) {
    if (!goldens.count(name)) {
      std::fprintf(stderr, "%s: no golden\n", name.c_str());
      ++failures;
    }
  }
  size_t compared = 0;
  for (const std::string& name : goldens) {
    if (partial && !outputs.count(name)) continue;
    ++compared;
    plenar::tools::PngImage expected, actual;
    std::string error;
    if (!plenar::tools::ReadPng((golden / name).string(), &expected, &error) ||
        !plenar::tools::ReadPng((out / name).string(), &actual, &error)) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
      ++failures;
      continue;
    }
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.Channels() != actual.Channels()) {
      std::fprintf(stderr, "%s: %ux%u, golden %ux%u\n", name.c_str(), actual.width, actual.height,
                   expected.width, expected.height);
      ++failures;
      continue;
    }
    size_t differing = 0, first = 0;
    const uint32_t channels = expected.Channels();
    for (size_t i = 0; i < expected.samples.size(); i += channels) {
      for (uint32_t k = 0; k < channels; ++k) {
        if (expected.samples[i + k] != actual.samples[i + k]) {
          if (differing++ == 0) first = i / channels;
          break;
        }
      }
    }
    if (differing != 0) {
      std::fprintf(stderr, "%s: %zu pixels differ, the first at (%zu, %zu)\n", name.c_str(),
                   differing, first % expected.width, first / expected.width);
      ++failures;
    }
  }
  if (failures == 0) std::printf("%zu pictures match their goldens\n", compared);
  return failures == 0 ? 0 : 1;
}
