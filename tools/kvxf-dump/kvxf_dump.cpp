// kvxf-dump: loads an object file as the player does and prints what it read.
//
//   kvxf-dump [--json] [--block N] [--engine] FILE
//
// The file is fed to the object-file reader through a data feed by a producer thread in
// blocks of N bytes (default 512, as downloads arrive) and read with the expected version
// "0951" and magic "KVXF". With --engine it loads into an engine as a host loads it (a
// headless engine with one view, BeginLoad, the feed into the engine's content root,
// EndLoad) and the dump ends with the engine's view (engine_dump.h). Without --json the
// outcome is printed as text. Exit status 0
// when the file was loaded (whatever its load status), 1 with a message on standard error
// for bad arguments or an unreadable file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_layer_services.h"
#include "player/engine/scene_manager.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/scene/scene_classes.h"
#include "tools/common/feed_producer.h"
#include "tools/kvxf-dump/engine_dump.h"
#include "tools/kvxf-dump/object_dump.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvxf-dump: %s\n", message.c_str());
  return 1;
}

constexpr const char* kUsage = "usage: kvxf-dump [--json] [--block N] [--engine] FILE";

int Usage() { return Fail(kUsage); }

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool engine = false;
  long block = 512;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--engine") {
      engine = true;
    } else if (arg == "--block" && i + 1 < argc) {
      char* end = nullptr;
      block = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || block < 1 || block > (1L << 24))
        return Fail("--block wants 1 to 16777216");
    } else if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", kUsage);
      return 0;
    } else if (!path && !arg.starts_with("--")) {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (!path) return Usage();
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(std::string("cannot open ") + path);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return Fail(std::string("cannot read ") + path);

  plenar::CClassRegistry& registry = plenar::CClassRegistry::Instance();
  if (!plenar::RegisterFormatClasses(registry) || !plenar::RegisterSceneClasses(registry) ||
      !plenar::RegisterRenderClasses(registry) || !plenar::RegisterEngineClasses(registry)) {
    return Fail("out of memory");
  }
  // The content root, as the engine reads a file: with its main and progress layers and
  // the progress bar's texture.
  plenar::InstallRenderLayerServices();
  std::string text;
  if (engine) {
    plenar::CHeadlessEngine host;
    host.CreateView(1, false, 7);
    host.BeginLoad(0);
    plenar::CContentRoot* root = host.GetContentRoot();
    if (!root) return Fail("out of memory");
    plenar::tools::LoadObjectFile(*root, file, static_cast<size_t>(block));
    host.EndLoad(true);
    text = json ? plenar::tools::DumpJson(*root, file, plenar::tools::DumpEngineJson(host))
                : plenar::tools::DumpText(*root, file, plenar::tools::DumpEngineText(host));
  } else {
    plenar::CContentRoot base;
    plenar::tools::LoadObjectFile(base, file, static_cast<size_t>(block));
    text = json ? plenar::tools::DumpJson(base, file) : plenar::tools::DumpText(base, file);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : Fail("cannot write standard output");
}
