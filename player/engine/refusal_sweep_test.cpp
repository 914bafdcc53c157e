// Every sample and every whole-file seed read on a loader thread, as a host reads a page's
// object, with one allocation of that thread refused in turn. After each load the engine
// thread takes the viewer lock, every object still resolves through its own handle, no
// object is left reading, and frames run; the sanitizer build catches a freed object read.
//
// A full sweep refuses every allocation of every file (KVX_REFUSAL_SWEEP=full; some 18 000
// loads, minutes). By default each file is swept with a stride that keeps the whole run to
// seconds, the starting allocation moving from file to file. To look into one refusal:
// KVX_REFUSAL_SWEEP_ONLY="sample:304" loads that file with that refusal alone;
// KVX_REFUSAL_SWEEP_TRACE=1 names each load as it starts; KVX_REFUSAL_SWEEP_SHARD="i/n"
// sweeps every n-th file from the i-th, for runs side by side.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/temp_file.h"
#include "platform/media/media_test_files.h"
#include "platform/window/window_system.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/format/data_feed.h"
#include "player/scene/node.h"
#include "player/scene/property_object.h"
#include "testing/common/anim_pack.h"
#include "testing/common/engine_seeds.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"
#include "testing/failing_allocator/failing_allocator.h"

namespace plenar {
namespace {

struct SweptFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Pack(const std::string& description) {
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(description, &file, &error)) << error.message;
  return file;
}

std::vector<SweptFile> SweptFiles() {
  tools::RegisterScenePackStatements();
  tools::RegisterAnimPackStatements();
  std::vector<SweptFile> files;
  for (const char* sample : {"sample", "annex", "particles", "tooltip", "classic", "animated",
                             "scene", "sound", "applet"}) {
    std::ifstream in(std::string(KVX_SAMPLES_DIR) + "/" + sample + ".kvx", std::ios::binary);
    // The applet sample needs a Java compiler at build time.
    if (!in && std::strcmp(sample, "applet") == 0) continue;
    EXPECT_TRUE(in) << "no sample " << sample;
    files.push_back({sample, {std::istreambuf_iterator<char>(in), {}}});
  }
  for (const auto* seeds : {&tools::EngineFileSeeds(), &tools::WorldFileSeeds()})
    for (const tools::EngineSeed& seed : *seeds)
      files.push_back({"seed " + seed.name, Pack(seed.description)});
  return files;
}

// What one load left behind, checked on the engine thread.
struct Outcome {
  bool refused = false;  // the armed allocation came
  long allocations = 0;  // the loader thread's, for an unrefused load
};

// The engine's objects, walked on the engine thread: each resolves through its own handle.
void ExpectHandlesResolve(CHeadlessEngine& engine, const std::string& where) {
  CPropertyObject* root = engine.GetRootNode();
  for (CPropertyObject* o = root; o; o = o->NextInTree(root)) {
    EXPECT_EQ(o->GetHandle().Get(), o)
        << where << ": object " << (o->GetName() ? o->GetName() : "");
    for (CProperty* p = o->CPropertyList::first(); p; p = p->next())
      EXPECT_EQ(p->GetHandle().Get(), p) << where << ": a property of " << o->GetName();
  }
  for (CRenderView* view : engine.GetViews().Items<CRenderView>()) {
    EXPECT_EQ(view->GetHandle().Get(), view) << where;
    if (CCameraObject* camera = view->GetCamera()) {
      EXPECT_TRUE(engine.IsRegistered(camera)) << where << ": the view's camera has gone";
    }
  }
}

// The engine's own screen and monitor-viewer objects keep nodes that are in the content
// tree: a refused group must not take them along.
void ExpectBuiltInNodesInTheTree(CHeadlessEngine& engine, const std::string& where) {
  for (CTransformObject* object :
       {engine.GetScreenObject(), static_cast<CTransformObject*>(engine.GetMonitorViewer())}) {
    ASSERT_NE(object, nullptr) << where;
    const CNode* node = object->GetNode();
    ASSERT_NE(node, nullptr) << where << ": " << object->GetName() << " lost its node";
    const CChunkObject* top = node;
    while (top->GetParent()) top = top->GetParent();
    EXPECT_EQ(top, engine.GetContentRoot())
        << where << ": " << object->GetName() << "'s node is not in the content tree";
  }
}

// No object of the content tree, attachments included, is left reading.
void ExpectNoneReading(CChunkObject* root, const std::string& where) {
  std::vector<CChunkObject*> pending{root};
  while (!pending.empty()) {
    CChunkObject* object = pending.back();
    pending.pop_back();
    char tag[5];
    TagToString(object->GetTag(), tag);
    EXPECT_FALSE(object->IsReading()) << where << ": a " << tag << " is still reading";
    for (CChunkObject* c = object->GetFirstChild(); c; c = c->GetNextSibling())
      pending.push_back(c);
    for (CChunkObject* a = object->GetFirstAttachment(); a; a = a->GetNextSibling())
      pending.push_back(a);
  }
}

// Reads the file on a loader thread with its n-th allocation refused (none for n < 0),
// as a host's loader thread does (begin, read from the feed, end), then checks what is
// left from the engine thread and runs frames.
Outcome LoadOnLoaderThread(const SweptFile& file, long n) {
  Outcome outcome;
  const std::string where = file.name + ", refusal " + std::to_string(n);
  const platform::window::WindowId window = platform::window::CreateWindow(0, 0, 32, 24);
  auto engine = std::make_unique<CHeadlessEngine>();
  engine->CreateView(window, true, 1);
  std::thread loader([&] {
    CDataFeed feed;
    feed.Append(file.bytes.data(), static_cast<int32_t>(file.bytes.size()));
    feed.SetEndOfData();
    engine->BeginLoad(0);
    // Only the read runs under a load's budget, which is what refuses.
    const long before = kvx_testing::ThreadAllocationCount();
    kvx_testing::SetThreadAllocationCountdown(n);
    engine->GetContentRoot()->OpenObjectFile(&feed, kVersion0951, kMagicKvxf);
    outcome.refused = n >= 0 && kvx_testing::ArmedAllocationFailed();
    kvx_testing::SetThreadAllocationCountdown(-1);
    outcome.allocations = kvx_testing::ThreadAllocationCount() - before;
    engine->EndLoad(true);
  });
  loader.join();
  if (!engine->ViewerLockIsFree()) {
    ADD_FAILURE() << where << ": the loader thread kept the viewer lock";
    // Its destructor would wait for the lock for ever.
    (void)engine.release();
    return outcome;
  }
  ExpectHandlesResolve(*engine, where);
  ExpectNoneReading(engine->GetContentRoot(), where);
  ExpectBuiltInNodesInTheTree(*engine, where);
  engine->SetInteractive(true);
  engine->StartStop(/*start=*/true, /*release_sound_manager=*/false);
  for (int frame = 0; frame < 3; ++frame) {
    engine->LockViewer();
    engine->Invalidate(true);
    EngineUpdate(engine.get(), true, true, true);
    engine->UnlockViewer();
  }
  while (CRenderView* view = engine->GetFirstView()) engine->DeleteView(view);
  engine.reset();
  platform::window::DestroyWindow(window);
  return outcome;
}

// The refusals of each file: every allocation for a full sweep, else about kRefusalsPerFile
// of them, evenly apart, starting at an offset that moves with the file. Files whose every
// load writes many megabytes of sound files, or decodes claims near the budget, get fewer.
constexpr long kRefusalsPerFile = 24;

long RefusalsOf(const std::string& file) {
  for (const char* heavy : {"sound", "seed sound-claims", "seed sound-list-claims",
                            "seed sampled-frames", "seed textures-by-name"})
    if (file == heavy) return 6;
  // The oldest format reads its groups' lists inside their payloads, where a refusal of a
  // group once took the engine's own nodes along: its every allocation is refused.
  if (file == "classic") return std::numeric_limits<long>::max();
  return kRefusalsPerFile;
}

bool FullSweep() {
  const char* mode = std::getenv("KVX_REFUSAL_SWEEP");
  return mode && std::strcmp(mode, "full") == 0;
}

TEST(RefusalSweepTest, EveryFileStaysWholeWhateverAllocationItsLoaderThreadIsRefused) {
  // Sounds play into silence: no device, no decoder threads.
  platform::media::testing::InstallSimulatedMediaControl();
  const std::vector<SweptFile> files = SweptFiles();
  const bool full = FullSweep();
  const bool trace = std::getenv("KVX_REFUSAL_SWEEP_TRACE") != nullptr;
  size_t shard = 0;
  size_t shards = 1;
  if (const char* part = std::getenv("KVX_REFUSAL_SWEEP_SHARD"))
    std::sscanf(part, "%zu/%zu", &shard, &shards);
  long refusals = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const SweptFile& file = files[i];
    if (shards > 1 && i % shards != shard) continue;
    SCOPED_TRACE(file.name);
    if (const char* only = std::getenv("KVX_REFUSAL_SWEEP_ONLY")) {
      std::string o(only);
      const size_t colon = o.find(':');
      if (o.substr(0, colon) != file.name) continue;
      LoadOnLoaderThread(file, std::stol(o.substr(colon + 1)));
      continue;
    }
    const Outcome whole = LoadOnLoaderThread(file, -1);
    ASSERT_FALSE(whole.refused);
    ASSERT_GT(whole.allocations, 0);
    const long stride =
        full ? 1
             : std::max(1L, whole.allocations / std::min(whole.allocations, RefusalsOf(file.name)));
    if (trace) std::fprintf(stderr, "%s: %ld allocations\n", file.name.c_str(), whole.allocations);
    // A file's first failing refusal is reported; the sweep goes on with the next file.
    const auto failures = [] {
      return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    };
    const int before = failures();
    for (long n = full ? 0 : long(i) % stride; n < whole.allocations; n += stride) {
      if (trace) std::fprintf(stderr, "%s, refusal %ld\n", file.name.c_str(), n);
      if (!LoadOnLoaderThread(file, n).refused) break;
      ++refusals;
      if (failures() != before) break;
    }
  }
  std::printf("%ld loads refused, %zu files\n", refusals, files.size());
}

// A camera read on a loader thread enters the tree and becomes the first view's camera
// under the viewer lock; with each allocation of the load refused in turn, the engine
// thread can take the lock afterwards (frames, window and Java go on).
TEST(RefusalSweepTest, ACameraReadOnALoaderThreadLetsTheViewerLockGo) {
  tools::RegisterScenePackStatements();
  const SweptFile file{"camera", Pack(R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "OBJ " { str "scene" }
object DMMY parent 2 { chunk NODE { node "Rig" } chunk MMOV { i32 10 0 } end }
object CMRA parent 3 { chunk NODE { node "Eye" at 0 0 5 } chunk MMOV { i32 12 0 } end }
)")};
  const Outcome whole = LoadOnLoaderThread(file, -1);
  ASSERT_GT(whole.allocations, 0);
  for (long n = 0; n < whole.allocations && !::testing::Test::HasFailure(); ++n)
    ASSERT_TRUE(LoadOnLoaderThread(file, n).refused);
}

// The first temporary file of a process sweeps the directories that ended processes left;
// a load's first sound makes it, under the load's budget. A refusal anywhere in that sweep
// ends it, or fails the sound, never the program.
TEST(RefusalSweepTest, TheSweepOfLeftTemporaryDirectoriesSurvivesEachRefusal) {
  const std::string base = ::testing::TempDir() + "refusal_sweep_base";
  std::filesystem::create_directories(base);
  // A pid that no process has: its directory is a leftover.
  pid_t gone = 4000000;
  while (::kill(gone, 0) == 0 || errno != ESRCH) ++gone;
  const std::string leftover = base + "/kvx-" + std::to_string(gone) + "-AbCdEf";
  for (long n = 0;; ++n) {
    std::filesystem::create_directories(leftover + "/inner");
    std::FILE* f = std::fopen((leftover + "/inner/file.tmp").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    kvx_testing::SetThreadAllocationCountdown(n);
    try {
      platform::base::RemoveLeftoverDirectories(base);
    } catch (const std::bad_alloc&) {
    }
    const bool refused = kvx_testing::ArmedAllocationFailed();
    kvx_testing::SetThreadAllocationCountdown(-1);
    if (!refused) break;
  }
  EXPECT_FALSE(std::filesystem::exists(leftover));
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace plenar
