// kvx-raster-golden-check [--partial] [--tolerance N] [--reach R] [--share P] OUTDIR
// GOLDENDIR: compares every PNG of GOLDENDIR pixel by pixel with the PNG of the same name
// in OUTDIR, and fails as well when OUTDIR holds a PNG without a golden. With --partial,
// goldens missing from OUTDIR are skipped. Pixels, not bytes, are compared, so that
// another zlib may pack the files differently.
//
// A pixel matches when some golden pixel at most R pixels away on both axes (inside the
// picture) is within N in every channel; a picture passes when at most P percent of its
// pixels fail and its size is the golden's. N (0-255), R (0-4) and P (a decimal 0-100)
// default to 0: every pixel exactly as in the golden.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/base/png_io.h"
#include "platform/base/program.h"
#include "tools/common/usage.h"

namespace {

struct Options {
  bool partial = false;
  long tolerance = 0;
  long reach = 0;
  double share = 0.0;
};

std::set<std::string> PngNames(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".png") names.insert(entry.path().filename().string());
  }
  return names;
}

bool ParseLong(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

bool ParseShare(const char* text, double* out) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0.0 && value <= 100.0)) return false;
  *out = value;
  return true;
}

// Whether pixel (x, y) of `actual` has a golden pixel within reach and tolerance.
bool Matches(const platform::base::PngImage& golden, const platform::base::PngImage& actual,
             uint32_t x, uint32_t y, const Options& o) {
  const uint32_t channels = golden.Channels();
  const uint8_t* pixel = &actual.samples[(static_cast<size_t>(y) * actual.width + x) * channels];
  const long x0 = std::max<long>(0, long(x) - o.reach),
             x1 = std::min<long>(golden.width - 1, long(x) + o.reach);
  const long y0 = std::max<long>(0, long(y) - o.reach),
             y1 = std::min<long>(golden.height - 1, long(y) + o.reach);
  for (long gy = y0; gy <= y1; ++gy) {
    for (long gx = x0; gx <= x1; ++gx) {
      const uint8_t* g = &golden.samples[(static_cast<size_t>(gy) * golden.width + gx) * channels];
      bool close = true;
      for (uint32_t k = 0; k < channels && close; ++k)
        close = std::abs(g[k] - pixel[k]) <= o.tolerance;
      if (close) return true;
    }
  }
  return false;
}

constexpr char kUsage[] =
    "usage: kvx-raster-golden-check [--partial] [--tolerance N] [--reach R] "
    "[--share P] OUTDIR GOLDENDIR\n";

int Usage(const std::string& why = "OUTDIR and GOLDENDIR are needed") {
  return plenar::tools::UsageError("kvx-raster-golden-check", why, kUsage, 2);
}

int Main(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string arg = argv[i];
    if (plenar::tools::IsHelpOption(arg)) return plenar::tools::PrintUsage(kUsage);
    if (arg == "--partial") {
      o.partial = true;
    } else if (arg == "--tolerance" && i + 1 < argc) {
      if (!ParseLong(argv[++i], 0, 255, &o.tolerance)) return Usage();
    } else if (arg == "--reach" && i + 1 < argc) {
      if (!ParseLong(argv[++i], 0, 4, &o.reach)) return Usage();
    } else if (arg == "--share" && i + 1 < argc) {
      if (!ParseShare(argv[++i], &o.share)) return Usage();
    } else {
      return Usage("bad or unknown option " + arg);
    }
  }
  if (argc - i != 2) return Usage();
  const std::filesystem::path out = argv[i], golden = argv[i + 1];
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
    if (o.partial && !outputs.count(name)) continue;
    ++compared;
    platform::base::PngImage expected, actual;
    std::string error;
    if (!platform::base::ReadPng((golden / name).string(), &expected, &error) ||
        !platform::base::ReadPng((out / name).string(), &actual, &error)) {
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
    size_t failing = 0, first_x = 0, first_y = 0;
    for (uint32_t y = 0; y < actual.height; ++y) {
      for (uint32_t x = 0; x < actual.width; ++x) {
        if (Matches(expected, actual, x, y, o)) continue;
        if (failing++ == 0) first_x = x, first_y = y;
      }
    }
    const size_t pixels = static_cast<size_t>(actual.width) * actual.height;
    const double percent = pixels ? 100.0 * static_cast<double>(failing) / pixels : 0.0;
    if (failing != 0 && percent > o.share) {
      std::fprintf(stderr, "%s: %zu pixels (%.2f%%) beyond tolerance, the first at (%zu, %zu)\n",
                   name.c_str(), failing, percent, first_x, first_y);
      ++failures;
    }
  }
  if (failures == 0) std::printf("%zu pictures match their goldens\n", compared);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-raster-golden-check", argc, argv, Main);
}
