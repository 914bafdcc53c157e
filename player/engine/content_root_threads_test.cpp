// A scene loads on one thread while another draws it through the software device, picks
// in it, updates its transforms and looks its names up, each frame under the load lock,
// as the engine's viewer does. Run under ThreadSanitizer, this proves that the loader
// changes nothing that the viewer reads outside the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/render_layer_services.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/format/load_lock.h"
#include "player/render/raster_target.h"
#include "player/render/render_classes.h"
#include "player/render/render_device_soft.h"
#include "player/scene/node.h"
#include "player/scene/projection.h"
#include "player/scene/scene_classes.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

class RecursiveLoadLock : public CLoadLock {
 public:
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class PickCounter : public CChunkObject {
 public:
  int HandleMessage(int id, MessageArg a, MessageArg, CChunkObject*) override {
    if (id == kMsgPickResult && a == 0) ++hits;
    return 1;
  }
  int hits = 0;
};

constexpr int kMeshes = 12;

std::string MeshName(int i) { return "mesh" + std::to_string(i); }
std::string ChildName(int i) { return "child" + std::to_string(i); }

// A triangle mesh in front of the eye with a textured material, each with a node child,
// a second texture and more meshes delivered by a multiplexed stream, images read row by
// row both ways.
std::string SceneDescription() {
  std::string text = R"(
    object "MAT " { }
    object MATN parent 1 { material "paint" { ambient 1 1 1 1; diffuse 1 0.8 0.6 0.4; texopacity 1; texture "tex" } }
    object TXTR { end }
    object CI24 parent 3 { str "tex"; i32 16 16; fill 48 200; fill 720 1 }
    object "OBJ " { group "scene" }
  )";
  // Indices so far: 1 material list, 2 material, 3 texture list, 4 image, 5 group.
  int next = 6;
  const auto mesh = [](const std::string& name, float x) {
    return "mesh \"" + name + "\" at " + std::to_string(x) +
           " 0 0 { vertex -1 -1 0 1 -1 0 0 1 0; uv 0 0 1 0 0.5 1; polygon 0 0 2 1 uv 0 2 1 }";
  };
  for (int i = 0; i < kMeshes; ++i) {
    const int mesh_index = next++;
    text += "object MESH parent 5 { " + mesh(MeshName(i), 0.2f * i - 1.0f) + " }\n";
    text += "object NODE parent " + std::to_string(mesh_index) + " { node \"" + ChildName(i) +
            "\" at 0 0.5 0 }\n";
    ++next;
  }
  // The multiplexed stream takes one index, then its sub-streams one each as their
  // headers arrive.
  text +=
      "object MSTR { mstr packet 64 { stream CI24 parent 3 { str \"tex2\"; i32 32 32; "
      "fill 96 90; fill 2976 2 }\n";
  text += "  stream MESH parent 5 { " + mesh("late", 0.5f) + " }\n";
  text += "  stream NODE parent 5 { node \"lone\" at 0 0 -1 }\n} }\n";
  return text;
}

void SetUpDevice(CRenderDeviceSoft& device, CProjection& projection) {
  projection.SetEye(0, 0, 6 - projection.GetReference().z);
  projection.SetDirection(0, 0, 1);
  projection.SetUp(0, 1, 0);
  projection.SetNearPlane(1);
  projection.SetFarPlane(20);
  ASSERT_TRUE(device.Init());
  device.SetSize(48, 36);
  device.SetProjection(&projection);
}

// One frame of a viewer: transforms, a name lookup, a pick and a draw.
struct Frame {
  int names_found = 0;
  int pick_hits = 0;
  size_t pixels_drawn = 0;
};

Frame ViewOnce(CContentRoot& root, CRenderDeviceSoft& device,
               const std::vector<std::string>& names) {
  Frame frame;
  CMatrix4x4 identity;
  identity.SetIdentity();
  root.UpdateSceneTransforms(identity);
  CBoundingBox box;
  root.GetSceneBox(&box);
  CChunkObject* group = root.GetObjectGroup();
  CChunkObject* chain = group ? group->GetFirstChild() : nullptr;
  for (const std::string& name : names) {
    for (CChunkObject* o = chain; o; o = o->NextInTree(chain)) {
      CNode* node = AsNode(o);
      if (node && node->MatchName(name.c_str())) {
        ++frame.names_found;
        break;
      }
    }
  }
  device.Clear(0);
  device.SelectEye(0);
  device.SetPixelOffset(0, 0);
  device.BeginFrame();
  root.Draw(device);
  device.DrawCommandBuffer();
  if (const CRasterTarget* target = device.GetCurrentTarget(); target && target->GetPixels()) {
    const size_t count = static_cast<size_t>(target->GetWidth()) * target->GetHeight();
    for (size_t i = 0; i < count; ++i)
      frame.pixels_drawn += (target->GetPixels()[i] & 0xFFFFFF) != 0;
  }
  CMatrix4x4 view;
  device.ComputeProjection(&view);
  PickCounter listener;
  root.PickThroughLayers(device, &listener, view, 0.0f, 0.0f, device.GetNearLimit());
  frame.pick_hits = listener.hits;
  return frame;
}

TEST(ContentRootThreadsTest, LoadsWhileAViewerDrawsPicksAndLooksNamesUp) {
  CClassRegistry& registry = CClassRegistry::Instance();
  static const bool registered =
      RegisterFormatClasses(registry) && RegisterSceneClasses(registry) &&
      RegisterRenderClasses(registry) && tools::RegisterScenePackStatements();
  ASSERT_TRUE(registered);
  CLayerServices* services = InstallRenderLayerServices();
  std::vector<uint8_t> file;
  tools::PackError error;
  ASSERT_TRUE(tools::PackObjectFile(SceneDescription(), &file, &error))
      << error.line << ": " << error.message;
  std::vector<std::string> names = {"lone", "late"};
  for (int i = 0; i < kMeshes; ++i) {
    names.push_back(MeshName(i));
    names.push_back(ChildName(i));
  }

  for (size_t block : {size_t{1}, size_t{512}}) {
    SCOPED_TRACE(block);
    RecursiveLoadLock lock;
    CContentRoot root(services);
    root.SetLoadLock(&lock);
    CRenderDeviceSoft device;
    CProjection projection;
    SetUpDevice(device, projection);

    std::atomic<bool> loaded{false};
    std::atomic<int> frames{0};
    int status = 0;
    // The load starts once the viewer has drawn: a loader scheduled first could otherwise
    // finish before any frame overlaps it.
    std::thread loader([&] {
      while (frames.load(std::memory_order_acquire) == 0) std::this_thread::yield();
      status = tools::LoadObjectFile(root, file, block);
      loaded.store(true, std::memory_order_release);
    });
    while (!loaded.load(std::memory_order_acquire)) {
      {
        CLoadLockScope hold(&root);
        ViewOnce(root, device, names);
      }
      frames.fetch_add(1, std::memory_order_release);
      // A viewer draws on a timer pulse; taking the lock back at once would starve the
      // loader, whose every step waits for it.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    loader.join();
    EXPECT_EQ(status, kLoadOk);

    // The finished scene: every name found, the meshes drawn and picked.
    CLoadLockScope hold(&root);
    const Frame last = ViewOnce(root, device, names);
    EXPECT_EQ(last.names_found, static_cast<int>(names.size()));
    EXPECT_GT(last.pixels_drawn, 0u);
    EXPECT_GT(last.pick_hits, 0);
  }
}

}  // namespace
}  // namespace plenar
