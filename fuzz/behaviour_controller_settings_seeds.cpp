// Seeds of the controller settings fuzzer: one settings body per controller and track
// class, packed by kvxf-pack's writers, behind the byte that picks the class (the tracks'
// bodies as raw settings chunks).
#include <cstdio>
#include <string>
#include <vector>

#include "player/format/tag.h"
#include "testing/common/pack_writer.h"

namespace {

struct Seed {
  // Also the name of the output file, so it has to be unique: a second seed with the same name
  // would overwrite the first.
  const char* name;
  // Becomes the file's first byte. The fuzzer takes it modulo 12, so the values 0 to 11 stand for
  // themselves.
  uint8_t pick;
  const char* body;
};

// Picks: 0-6 the controllers of types 41, 42, 43, 45, 53, 63, 64; 7-11 the tracks
// "7451" to "7488".
const Seed kSeeds[] = {
    {"rotation", 0, "settings common loop; settings order 6; track linear 2 1.5707964 1000; end"},
    {"look-at", 1, "settings lookat target \"Target\"; end"},
    {"translation", 2,
     "settings common pingpong repeat 3 flags 0x90 name \"Pivot\"; "
     "track power 0 2 500 invert reverse exponent 2; "
     "track wave 1 1 attack 100 0 sustain 300 1 decay 100 0 period 250 500 phase 45 clamp "
     "holdpeak; end"},
    {"arcball", 3,
     "settings arcball exclusive; settings axis 1 name \"Eye\" min -1 max 1 inertia limits invert; "
     "settings sound \"hum\"; end"},
    {"scale", 4,
     "track random 0 300 low -0.5 high 2; track property 1 \"node:w.ball\" 200 relative; end"},
    {"arcball-older", 5, "settings common flags 0x81 name \"Ball\"; settings oldarcball inertia; end"},
    {"navigation", 6, "settings walk; settings walkmore; end"},
    {"waveform", 7,
     "chunk 7450 { i32 0; u8 3; f64 0; f32 0; f64 1000; f32 1; f64 0; f32 0; f32 0; f32 0; "
     "f32 0; f32 0; u8 0; u8 1 } end"},
    {"linear", 8, "chunk 7450 { i32 0; f32 90; f64 1000 } end"},
    {"random", 9, "chunk 7450 { i32 0; f32 4; f32 100 } end"},
    {"property", 10, "chunk 7450 { i32 0; str \"node:w.x\"; f32 0; u8 0 } end"},
    {"power", 11, "chunk 7450 { i32 0; f32 1; f64 0; u8 0 } chunk 7463 { u8 0; f32 0; f32 -3 } end"},
};

}  // namespace

// Writes one file per seed into the directory given as the only argument. The directory must
// already exist, since fopen creates just the file. The first failure ends the run with 1 and
// leaves the files written so far.
int main(int argc, char** argv) {
  if (argc != 2) return 1;
  for (const Seed& seed : kSeeds) {
    std::vector<uint8_t> bytes;
    plenar::tools::PackError error;
    // Packed before the file is opened, so a body that the packer rejects leaves no file behind.
    if (!plenar::tools::PackPayload(seed.body, plenar::MakeTag("0951"), &bytes, &error)) {
      std::fprintf(stderr, "%s: %s\n", seed.name, error.message.c_str());
      return 1;
    }
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    // Binary mode matters on Windows, where text mode would write each byte of value 10 as two.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 1;
    std::fputc(seed.pick, file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Buffered bytes may reach the disk only now, so a failed write can first show up here.
    if (std::fclose(file) != 0) return 1;
  }
  return 0;
}
