// The readers of the scene's extra objects, picked by the first byte: particle systems
// (0), read and then updated and drawn twice into a small software device. The second
// byte sets the clock steps and the view.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/behaviour/particle_system.h"
#include "player/device/command_buffer.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/format/memory_stream.h"
#include "player/render/render_device_soft.h"
#include "player/render/render_system_win.h"
#include "player/scene/projection.h"
#include "player/scene/scene_classes.h"

namespace {

using namespace plenar;

std::unique_ptr<CChunkStream> OpenBody(CMemoryStream& memory, const std::vector<uint8_t>& body) {
  memory.Write(body.data(), body.size());
  return CChunkStream::InitOverMemory(memory, /*write=*/false);
}

void DriveParticles(const std::vector<uint8_t>& body, uint8_t settings) {
  CParticleSystem system;
  {
    CMemoryStream memory;
    auto stream = OpenBody(memory, body);
    if (!system.Read(*stream)) return;
  }
  CMatrix4x4 world;
  world.SetIdentity();
  world.SetTranslation(0, 0, (settings & 1) ? -0.5f : -3.0f);
  system.SetWorldTransform(world);
  system.StartEmission();
  if (settings & 2) system.Kill();

  CProjection projection;
  CRenderDeviceSoft device;
  if (!device.Init()) return;
  device.SetSize(64, 48);
  device.SetProjection(&projection);
  const int32_t step_ms = 1 + ((settings >> 2) & 63) * 50;
  for (int frame = 0; frame < 3; ++frame) {
    if (frame > 0) system.Update();
    device.SetClockTime(1000 + frame * step_ms);
    device.Clear(0);
    device.BeginFrame();
    CMatrix4x4 view;
    device.ComputeProjection(&view);
    CCommandBuffer* opaque = device.NewCommandBuffer(kSortNone);
    CCommandBuffer* blended = device.NewCommandBuffer(kSortBackToFront);
    if (opaque && blended) system.Render(&device, opaque, blended, view);
    device.DrawCommandBuffer();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                 RegisterSceneClasses(CClassRegistry::Instance()) &&
                                 RegisterParticleClasses(CClassRegistry::Instance());
  static CRenderSystemWin render_system;
  static const bool initialised = render_system.Init();
  (void)initialised;
  if (!registered || size < 2) return 0;
  // The body in a buffer of its own size, so that reads past it trip the sanitizer.
  const std::vector<uint8_t> body(data + 2, data + size);
  switch (data[0] % 1) {
    case 0:
      DriveParticles(body, data[1]);
      break;
  }
  return 0;
}
