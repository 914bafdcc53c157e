// Reads a whole object file as the player does: through a data feed (appended in 512-byte
// blocks, end of data set) into a content root, with the stored classes of the format,
// scene and render layers registered and rendering's layer services installed. Then runs
// over whatever loaded what a frame runs: the transform update, the scene box, geometry
// preparation, a frame drawn through the software device, and picks through the layers.
// Checks the tree and the material table afterwards.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "fuzz/work_count.h"
#include "player/engine/content_root.h"
#include "player/engine/render_layer_services.h"
#include "player/format/chunk_object.h"
#include "player/format/class_registry.h"
#include "player/format/content_base.h"
#include "player/format/data_feed.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/render/render_device_soft.h"
#include "player/scene/material.h"
#include "player/scene/node.h"
#include "player/scene/projection.h"
#include "player/scene/scene_classes.h"

namespace {

using namespace plenar;

// Walks of the whole tree and of the material table stop here, so that a run stays short.
constexpr int32_t kMaxCheckedIndex = 1 << 20;
constexpr int32_t kMaxCheckedMaterial = 1 << 12;

void Check(bool condition) {
  if (!condition) abort();
}

bool InTree(const CChunkObject* object, const CContentRoot& root) {
  const CChunkObject* top = object;
  while (top->GetParent()) top = top->GetParent();
  return top == &root;
}

// Every indexed object knows its index and owner, lies within the depth limit and hangs
// in the root's tree; every listed material is a material of the tree.
void CheckTree(const CContentRoot& root, int32_t last_index) {
  for (int32_t i = 0; i <= last_index; ++i) {
    const CChunkObject* o = root.GetIndexedObject(i);
    if (!o) continue;
    Check(o->GetIndex() == i);
    Check(o->GetOwner() == &root);
    Check(o->GetDepth() <= CChunkObject::kMaxTreeDepth);
    Check(InTree(o, root));
  }
  const int32_t highest = std::min(root.GetHighestMaterialNumber(), kMaxCheckedMaterial);
  for (int32_t n = 0; n <= highest; ++n) {
    const CMaterial* material = root.GetMaterialByNumber(n);
    if (!material) continue;
    Check(material->IsKindOf(kTagMaterial));
    Check(InTree(material, root));
  }
}

// Looks at the box from in front, or from its middle when the selector says so.
void PlaceEye(const CBoundingBox& box, bool inside, CProjection* projection) {
  if (box.x_min > box.x_max) return;
  const float cx = 0.5f * (box.x_min + box.x_max);
  const float cy = 0.5f * (box.y_min + box.y_max);
  const float depth = inside ? 0.5f * (box.z_min + box.z_max) : box.z_max + 4.0f;
  projection->SetEye(cx, cy, depth);
}

// Declines overlay hits, so that a pick goes on through every pickable layer down to the
// scene.
class PickListener : public CChunkObject {
 public:
  int HandleMessage(int id, MessageArg a, MessageArg, CChunkObject*) override {
    return id == kMsgPickResult && a == 0 ? 1 : 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                 RegisterSceneClasses(CClassRegistry::Instance()) &&
                                 RegisterRenderClasses(CClassRegistry::Instance()) &&
                                 InstallRenderLayerServices() != nullptr;
  if (!registered) return 0;
  const fuzz::CLoadWithinBudget within_budget(size);
  CDataFeed feed;
  for (size_t offset = 0; offset < size; offset += 512) {
    const size_t n = std::min<size_t>(size - offset, 512);
    feed.Append(data + offset, static_cast<int32_t>(n));
  }
  feed.SetEndOfData();
  CContentRoot root;
  Check(root.OpenObjectFile(&feed, kVersion0951, kMagicKvxf));
  const int status = root.GetLoadStatus();
  Check(status == kLoadOk || status == kLoadNewerMinorVersion || status == kLoadNewerMajorVersion ||
        status == kLoadNotAnObjectFile || status == kLoadError);
  Check(root.GetBytesRead() == -1 && root.GetLoadProgress() == 1.0f);
  const int32_t last_index = std::min(root.TakeNextIndex(), kMaxCheckedIndex);
  CheckTree(root, last_index);

  // One frame's scene-wide work over whatever loaded.
  CMatrix4x4 identity;
  identity.SetIdentity();
  root.UpdateSceneTransforms(identity);
  CBoundingBox box;
  root.GetSceneBox(&box);
  if (CNode* scene = root.GetSceneNode()) {
    for (CChunkObject* o = scene; o; o = o->NextInTree(scene)) {
      if (CNode* node = AsNode(o)) node->PrepareGeometry();
    }
  }
  CProjection projection;
  PlaceEye(box, size % 2 == 1, &projection);
  CRenderDeviceSoft device;
  if (!device.Init()) return 0;
  device.SetSize(32, 24);
  device.SetProjection(&projection);
  device.Clear(0);
  device.SelectEye(0);
  device.BeginFrame();
  root.Draw(device);
  device.DrawCommandBuffer();
  CMatrix4x4 view;
  device.ComputeProjection(&view);
  PickListener listener;
  for (const auto& [u, v] : {std::pair{0.0f, 0.0f}, std::pair{-0.9f, 0.9f}}) {
    root.PickThroughLayers(device, &listener, view, u, v, -0.001f);
  }
  CheckTree(root, last_index);
  return 0;
}
