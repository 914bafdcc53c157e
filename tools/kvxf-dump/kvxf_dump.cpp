// kvxf-dump: loads an object file as the player does and prints what it read.
//
//   kvxf-dump [--json] [--block N] [--engine] [--serve URL=PATH]... [--world OP NAME]... FILE
//
// The file is fed to the object-file reader through a data feed by a producer thread in
// blocks of N bytes (default 512, as downloads arrive) and read with the expected version
// "0951" and magic "KVXF". With --engine it loads into an engine as a host loads it (a
// headless engine with one view, BeginLoad, the feed into the engine's content root,
// EndLoad) and the dump ends with the engine's view (engine_dump.h). Without --json the
// outcome is printed as text.
//
// With --engine, worlds are served and loaded as a host does: --serve makes the URL text
// download the local file; each --world operation runs in order after FILE has loaded,
// under the engine's lock: "load NAME[@NODE]" requests the world (attached under NODE)
// and waits until the loader is idle, "unload NAME", "hide NAME" and "show NAME" act on
// its newest instance.
//
// Exit status 0 when the file was loaded (whatever its load status), 1 with a message on
// standard error for bad arguments or an unreadable file, 3 when a world load did not
// finish within 20 seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/program.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_layer_services.h"
#include "player/engine/scene_manager.h"
#include "player/engine/world_loader.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/scene/scene_classes.h"
#include "testing/common/feed_producer.h"
#include "tools/kvxf-dump/engine_dump.h"
#include "tools/kvxf-dump/object_dump.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvxf-dump: %s\n", message.c_str());
  return 1;
}

constexpr const char* kUsage =
    "usage: kvxf-dump [--json] [--block N] [--engine] [--serve URL=PATH]... "
    "[--world load|unload|hide|show NAME]... FILE";

int Usage() { return Fail(kUsage); }

// Runs one --world operation; 0, or the exit status of a failure.
int RunWorldOperation(plenar::CHeadlessEngine& host, const std::string& op, std::string name) {
  plenar::CWorldLoader* loader = host.GetWorldLoader();
  if (!loader) return Fail("out of memory");
  plenar::CLoadWorldParams params;
  if (op == "load") {
    if (const size_t at = name.find('@'); at != std::string::npos) {
      params.attach_node = name.substr(at + 1);
      name.resize(at);
    }
  }
  host.LockViewer();
  plenar::CWorld* world = loader->FindWorld(name.c_str());
  bool ok = world != nullptr;
  if (ok) {
    if (op == "load")
      ok = loader->RequestWorld(world, params, nullptr);
    else if (op == "unload")
      loader->UnloadWorld(world);
    else if (op == "hide")
      world->HideInstances(false, true);
    else if (op == "show")
      world->ShowInstances(false, true);
  }
  host.UnlockViewer();
  if (!ok) return Fail("cannot " + op + " world " + name);
  if (op != "load") return 0;
  // The download and the build run on the host's threads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (loader->IsBusy()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "kvxf-dump: world %s did not load in time\n", name.c_str());
      return 3;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

int Main(int argc, char** argv) {
  bool json = false;
  bool engine = false;
  long block = 512;
  const char* path = nullptr;
  std::vector<std::pair<std::string, std::string>> serves;
  std::vector<std::pair<std::string, std::string>> world_ops;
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
    } else if (arg == "--serve" && i + 1 < argc) {
      const std::string_view serve = argv[++i];
      const size_t eq = serve.find('=');
      if (eq == std::string_view::npos || eq == 0) return Fail("--serve wants URL=PATH");
      serves.emplace_back(serve.substr(0, eq), serve.substr(eq + 1));
    } else if (arg == "--world" && i + 2 < argc) {
      const std::string op = argv[++i];
      if (op != "load" && op != "unload" && op != "hide" && op != "show")
        return Fail("--world wants load, unload, hide or show");
      world_ops.emplace_back(op, argv[++i]);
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
  if (!engine && (!serves.empty() || !world_ops.empty())) return Fail("--serve and --world want --engine");
  std::vector<uint8_t> file;
  if (std::string why; !platform::base::ReadInputBytes(path, &file, &why)) return Fail(why);

  plenar::CClassRegistry& registry = plenar::CClassRegistry::Instance();
  if (!plenar::RegisterFormatClasses(registry) || !plenar::RegisterSceneClasses(registry) ||
      !plenar::RegisterRenderClasses(registry) || !plenar::RegisterEngineClasses(registry)) {
    return Fail("out of memory");
  }
  // The content root, as the engine reads a file: with its main and progress layers and
  // the progress bar's texture.
  plenar::InstallRenderLayerServices();
  std::string text;
  int load_status = 0;
  if (engine) {
    plenar::CHeadlessEngine host;
    for (const auto& [url, local] : serves) host.AddDownload(url, local);
    host.SetDownloadBlockSize(static_cast<size_t>(block));
    if (!plenar::tools::LoadEngineFile(host, file, static_cast<size_t>(block)))
      return Fail("out of memory");
    for (const auto& [op, name] : world_ops)
      if (const int status = RunWorldOperation(host, op, name); status != 0) return status;
    plenar::CContentRoot* root = host.GetContentRoot();
    load_status = root->GetLoadStatus();
    text = json ? plenar::tools::DumpJson(*root, file, plenar::tools::DumpEngineJson(host))
                : plenar::tools::DumpText(*root, file, plenar::tools::DumpEngineText(host));
  } else {
    plenar::CContentRoot base;
    load_status = plenar::tools::LoadObjectFile(base, file, static_cast<size_t>(block));
    text = json ? plenar::tools::DumpJson(base, file) : plenar::tools::DumpText(base, file);
  }
  // The dump of a failed load still shows how far it came; the run fails all the same.
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0) return Fail("cannot write standard output");
  if (!plenar::tools::LoadSucceeded(load_status))
    return Fail(std::string(path) + ": " + plenar::tools::DescribeLoadStatus(load_status));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvxf-dump", argc, argv, Main);
}
