// The readers of the scene's extra objects, picked by the first byte: particle systems
// (0) and particle nodes (4), read and then updated and drawn into a small software
// device for eight frames, moved before the fifth and still from there on; texture
// hotspots (1), read and then pasted into a small texture and taken out again; pictures
// (2), read and generated again; tooltips (3), read, prepared and faded in and out. The second byte
// sets the clock steps, the view and the texture.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/drawn_frames.h"
#include "fuzz/peak_bytes.h"
#include "player/behaviour/motion_random.h"
#include "player/behaviour/particle_node.h"
#include "player/behaviour/particle_system.h"
#include "player/behaviour/texture_hotspot.h"
#include "player/behaviour/tooltip.h"
#include "player/device/command_buffer.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/format/memory_stream.h"
#include "player/render/picture_object.h"
#include "player/render/render_device_soft.h"
#include "player/render/render_system_win.h"
#include "player/render/sprite_layer.h"
#include "player/render/surface_test_engine.h"
#include "player/scene/projection.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_classes.h"

namespace {

using namespace plenar;

std::unique_ptr<CChunkStream> OpenBody(CMemoryStream& memory, const std::vector<uint8_t>& body) {
  memory.Write(body.data(), body.size());
  return CChunkStream::InitOverMemory(memory, /*write=*/false);
}

// The system read from the body and drawn for kDrawnFrames frames, moving over the first
// ones, then turned or moved (as the body's length says) before kChangeFrame, its clock
// standing still from there on. Render moves the particles after drawing them, by the time
// since the last drawing, so each drawing changes what the next one draws; the same system
// read again and driven alike from the same random sequence, but drawn from the change on
// by fresh devices with nothing kept, must give the same pictures. Empty when the body
// does not read.
template <typename System>
std::vector<fuzz::Picture> DrawParticles(const std::vector<uint8_t>& body, uint8_t settings,
                                         bool fresh_devices) {
  System system;
  {
    CMemoryStream memory;
    auto stream = OpenBody(memory, body);
    if (!system.Read(*stream)) return {};
  }
  SeedMotionRandom(1);
  CMatrix4x4 world;
  world.SetIdentity();
  world.SetTranslation(0, 0, (settings & 1) ? -0.5f : -3.0f);
  system.SetWorldTransform(world);
  system.StartEmission();
  if (settings & 2) system.Kill();

  CProjection projection;
  const int32_t step_ms = 1 + ((settings >> 2) & 63) * 50;
  auto start = [&](CRenderDeviceSoft& device) {
    if (!device.Init()) return false;
    device.SetSize(fuzz::kDrawnWidth, fuzz::kDrawnHeight);
    device.SetProjection(&projection);
    return true;
  };
  auto draw = [&](CRenderDeviceSoft& device, int frame) {
    device.SetClockTime(1000 + std::min(frame, fuzz::kChangeFrame) * step_ms);
    device.Clear(0);
    device.BeginFrame();
    CMatrix4x4 view;
    device.ComputeProjection(&view);
    CCommandBuffer* opaque = device.NewCommandBuffer(kSortNone);
    CCommandBuffer* blended = device.NewCommandBuffer(kSortBackToFront);
    if (opaque && blended) system.Render(&device, opaque, blended, view);
    device.DrawCommandBuffer();
    return fuzz::TargetPicture(device.GetCurrentTarget());
  };
  CRenderDeviceSoft device;
  if (!start(device)) return {};
  std::vector<fuzz::Picture> pictures;
  for (int frame = 0; frame < fuzz::kDrawnFrames; ++frame) {
    if (frame > 0 && frame <= fuzz::kChangeFrame) system.Update();
    if (frame == fuzz::kChangeFrame) {
      CMatrix4x4 moved;
      world.Multiply(&moved, fuzz::ChangeMatrix(static_cast<uint8_t>(body.size())));
      system.SetWorldTransform(moved);
    }
    if (fresh_devices && frame >= fuzz::kChangeFrame) {
      pictures.push_back(fuzz::WithNothingKept([&] {
        CRenderDeviceSoft fresh;
        return start(fresh) ? draw(fresh, frame) : fuzz::Picture();
      }));
    } else {
      pictures.push_back(draw(device, frame));
    }
  }
  return pictures;
}

template <typename System>
void DriveParticles(const std::vector<uint8_t>& body, uint8_t settings) {
  const std::vector<fuzz::Picture> pictures = DrawParticles<System>(body, settings, false);
  if (pictures.empty()) return;
  const std::vector<fuzz::Picture> fresh = DrawParticles<System>(body, settings, true);
  for (int frame = fuzz::kChangeFrame; frame < fuzz::kDrawnFrames; ++frame) {
    // A fresh device that could not start draws nothing to compare with.
    if (!fresh[frame].empty() && pictures[frame] != fresh[frame]) abort();
  }
}

// An engine whose only texture is the fuzzer's.
class TextureEngine : public testing::SurfaceTestEngine {
 public:
  CTextureBitmap* FindTextureBitmap(const char*) const override { return texture; }
  CTextureBitmap* texture = nullptr;
};

void DriveHotspot(const std::vector<uint8_t>& body, uint8_t settings) {
  TextureEngine engine;
  const int32_t side = 1 + (settings & 15);
  PixelBlock block = AllocatePixels(static_cast<size_t>(side) * side);
  if (!block) return;
  CTextureBitmap texture(side, side, std::move(block));
  engine.texture = &texture;
  CTextureHotspot hotspot(&engine);
  CMemoryStream memory;
  auto stream = OpenBody(memory, body);
  if (!hotspot.Read(*stream)) return;
  hotspot.HitTest(0.5f, -0.5f);
  hotspot.ShowAlterEgo(true);
  hotspot.ShowAlterEgo(true);
  hotspot.ShowAlterEgo(false);
}

void DrivePicture(const std::vector<uint8_t>& body) {
  CPictureObject picture;
  CMemoryStream memory;
  auto stream = OpenBody(memory, body);
  picture.Read(*stream);
  // Generating costs a pass over every pixel; the largest sides would take the run past
  // its time limit without reaching any other code.
  if (static_cast<int64_t>(picture.GetWidth()) * picture.GetHeight() <= (1 << 20)) {
    picture.Generate();
  }
}

class TooltipHost : public CTooltipHost {
 public:
  TooltipHost() : root(&engine) {}
  CPropertyObject* GetTooltipRoot() override { return &root; }
  CSpriteLayer* GetTooltipSpriteLayer() override { return &layer; }
  void GetTooltipPointer(float* x, float* y) override {
    *x = 3;
    *y = 4;
  }
  testing::SurfaceTestEngine engine;
  CSpriteLayer layer;
  CPropertyObject root;
};

void DriveTooltip(const std::vector<uint8_t>& body) {
  TooltipHost host;
  CTooltipList list(&host);
  auto read = std::make_unique<CTooltip>();
  CMemoryStream memory;
  auto stream = OpenBody(memory, body);
  if (!read->Read(*stream)) return;
  CTooltip* tooltip = list.Add(std::move(read));
  list.PrepareAll();
  tooltip->Show(false);
  tooltip->SetFadeLevel(0.5f);
  list.Update();
  tooltip->Hide(false);
  list.Update();
  list.AddCopy(*tooltip);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                 RegisterSceneClasses(CClassRegistry::Instance()) &&
                                 RegisterParticleClasses(CClassRegistry::Instance());
  static CRenderSystemWin render_system(platform::base::QueryCpuFeatures,
                                        CRenderSystemWin::NoRuntime());
  static const bool initialised = render_system.Init();
  (void)initialised;
  if (!registered || size < 2) return 0;
  const fuzz::CPeakWithinBudget peak(size);
  // The body in a buffer of its own size, so that reads past it trip the sanitizer.
  const std::vector<uint8_t> body(data + 2, data + size);
  switch (data[0] % 5) {
    case 0:
      DriveParticles<CParticleSystem>(body, data[1]);
      break;
    case 1:
      DriveHotspot(body, data[1]);
      break;
    case 2:
      DrivePicture(body);
      break;
    case 3:
      DriveTooltip(body);
      break;
    case 4:
      DriveParticles<CParticleNode>(body, data[1]);
      break;
  }
  return 0;
}
