// Seeds of the scene-extras fuzzer: stored particle systems, particle nodes, texture
// hotspots, pictures and tooltips, each led by its picking byte and a settings byte.
// "scene_extras_seeds DIR".
#include <cmath>
#include <string>
#include <vector>

#include "player/behaviour/particle_system.h"
#include "player/format/memory_stream.h"
#include "player/render/image24.h"
#include "player/render/image32.h"
#include "player/render/picture_object.h"
#include "testing/common/chunk_writer.h"

namespace {

using namespace plenar;
using namespace plenar::tools;

// Builds one input in the layout the fuzz target takes apart: byte 0 chooses the reader (taken
// modulo 5 there), byte 1 is the settings, and all that follows is the stored body. The body
// callback is run into memory first, so its bytes can be appended after the two leading ones.
// Returns whether the file was written.
bool WriteSeed(const std::string& path, uint8_t picker, uint8_t settings, const ChunkBody& body) {
  std::vector<uint8_t> bytes = {picker, settings};
  const std::vector<uint8_t> payload = WriteToBytes(body);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return WriteFile(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  bool ok = true;
  // One row per particle seed. The target reads the settings byte as bits: bit 0 moves the system
  // from z -3 to -0.5, bit 1 kills it after emission starts, and the upper six give a clock step
  // of 1 + n * 50 ms. So 4 is far with 51 ms steps, 9 is near with 101 ms, 255 is near and killed
  // with 3151 ms, and 130 is far and killed with 1601 ms.
  struct Particles {
    float rate, swirl_radius, gravity, size;
    const char* texture;
    uint8_t settings;
  };
  const Particles kParticles[] = {
      {250, 0, 0, 0.015f, nullptr, 4},
      {1000, 0.5f, 0.3f, 0.05f, "spark", 9},
      {40, 2.0f, -1.0f, 0.2f, nullptr, 255},
      {5000, 0, 9.8f, 0.01f, nullptr, 130},
  };
  int n = 0;
  for (const Particles& p : kParticles) {
    // The write stands before "&& ok" here and in the other groups, so an earlier failure never
    // short-circuits it: the remaining seeds are still written and the failure shows only in the
    // exit code.
    ok = WriteSeed(dir + "/particles-" + std::to_string(n++), 0, p.settings,
                   [&](CChunkStream& out) {
                     CParticleSystem system;
                     system.SetParam9(p.rate);
                     system.SetParam2(p.swirl_radius);
                     system.SetParam10(p.gravity);
                     system.SetParam8(p.size);
                     // A row with a null texture leaves the name as the constructor set it.
                     if (p.texture) system.SetTextureName(p.texture);
                     system.Write(out);
                   }) &&
         ok;
  }
  // Hotspots: the body chunk and an alter ego of 3 x 2 pixels.
  const std::vector<uint32_t> ego(6, 0xFF8040C0u);
  // For hotspots the low four bits of the settings give the texture side less one: 0x03 makes a 4
  // x 4 texture and 0x07 an 8 x 8 one.
  for (int i = 0; i < 2; ++i) {
    ok = WriteSeed(dir + "/hotspot-" + std::to_string(i), 1, i ? 0x07 : 0x03,
                   [&](CChunkStream& out) {
                     WriteChunk(out, MakeTag("TXHB"), [&](CChunkStream& b) {
                       b.WriteString("wall");
                       b.WriteString("door");
                       b.WriteInt(int32_t{5});
                       // Only the first of the four floats differs between the two seeds: 0 and
                       // then 0.25.
                       for (float f : {0.25f * i, 0.5f, 0.25f, 0.25f}) b.WriteFloat(f);
                       // These two integers repeat the width and height of the image in the next
                       // chunk; change them together.
                       b.WriteInt(int32_t{3});
                       b.WriteInt(int32_t{2});
                     });
                     WriteChunk(out, MakeTag("CI24"), [&](CChunkStream& b) {
                       // The image is given a bare pointer without a length, so ego must hold
                       // width times height pixels, here 3 * 2 = 6.
                       CImage24 image("ego", 3, 2, ego.data());
                       image.Write(b);
                     });
                   }) &&
         ok;
  }
  // Pictures: each generator type.
  for (int16_t type = kLinearGradient; type <= kCornerGradient; ++type) {
    // The settings byte is 0 because the target ignores it for pictures, as it does for tooltips.
    ok = WriteSeed(dir + "/picture-" + std::to_string(type), 2, 0,
                   [&](CChunkStream& out) {
                     CPictureObject picture;
                     picture.SetName("sky");
                     // 9 x 7 is far below the 1 << 20 pixels above which the target skips
                     // generating the picture again.
                     picture.Allocate(9, 7);
                     picture.SetGenerator(CreatePictureGenerator(type));
                     picture.Write(out);
                   }) &&
         ok;
  }
  // Tooltips: the body chunk with two targets and a 4 x 2 picture.
  const std::vector<uint32_t> tip(8, 0x80FFC040u);
  ok = WriteSeed(dir + "/tooltip-0", 3, 0,
                 [&](CChunkStream& out) {
                   WriteChunk(out, MakeTag("TTI1"), [&](CChunkStream& b) {
                     b.WriteString("Help");
                     b.WriteByte(1);
                     b.WriteFloat(5.0f);
                     b.WriteFloat(6.0f);
                     b.WriteInt(int32_t{4});
                     b.WriteInt(int32_t{2});
                     // Doubles go out as raw bytes, eight for each value, where the floats above
                     // have a writer call of their own.
                     for (double d : {0.0, 300.0, 200.0}) b.Write(&d, sizeof d, 1);
                     // The count of target names, which must match the number of strings after it.
                     b.WriteInt(int32_t{2});
                     b.WriteString("Box");
                     b.WriteString("Ball");
                   });
                   WriteChunk(out, MakeTag("CI32"), [&](CChunkStream& b) {
                     CImage32 image("tip", 4, 2, tip.data());
                     image.Write(b);
                   });
                   out.WriteInt(MakeTag("END "));
                 }) &&
       ok;
  // Particle nodes: the system, a random speed track, a linear size track and the link.
  for (int i = 0; i < 2; ++i) {
    // 0x88 keeps the system far with steps of 34 * 50 + 1 = 1701 ms, 0x05 brings it near with 51
    // ms; neither sets the kill bit.
    ok = WriteSeed(dir + "/particle-node-" + std::to_string(i), 4, i ? 0x05 : 0x88,
                   [&](CChunkStream& out) {
                     // The same body the particle seeds store bare is wrapped in a chunk here.
                     WriteChunk(out, MakeTag("PSYS"), [&](CChunkStream& b) {
                       CParticleSystem system;
                       system.SetParam9(i ? 600.0f : 120.0f);
                       system.Write(b);
                     });
                     WriteChunk(out, MakeTag("7453"), [&](CChunkStream& b) {
                       WriteChunk(b, MakeTag("7463"), [&](CChunkStream& c) {
                         c.WriteInt(int32_t{5});
                         for (float f : {0.5f, 1.5f, 250.0f}) c.WriteFloat(f);
                       });
                       // Ends the list inside this track only; the node's own list needs the
                       // separate end tag written last.
                       b.WriteInt(MakeTag("END "));
                     });
                     WriteChunk(out, MakeTag("7452"), [&](CChunkStream& b) {
                       WriteChunk(b, MakeTag("7450"), [&](CChunkStream& c) {
                         c.WriteInt(int32_t{7});
                         c.WriteFloat(0.05f);
                         const double ms = 1000.0;
                         c.Write(&ms, sizeof ms, 1);
                       });
                       b.WriteInt(MakeTag("END "));
                     });
                     WriteChunk(out, MakeTag("MMOV"), [&](CChunkStream& b) {
                       b.WriteInt(int32_t{12});
                       b.WriteInt(int32_t{0});
                     });
                     out.WriteInt(MakeTag("END "));
                   }) &&
         ok;
  }
  return ok ? 0 : 1;
}
