// Seeds of the controller settings fuzzer: one settings body per controller and track
// class, packed by kvxf-pack's writer, behind the byte that picks the class.
#include <cstdio>
#include <string>
#include <vector>

#include "player/format/tag.h"
#include "tools/common/pack_writer.h"

namespace {

struct Seed {
  const char* name;
  uint8_t pick;
  const char* body;
};

// Picks: 0-6 the controllers of types 41, 42, 43, 45, 53, 63, 64; 7-11 the tracks
// "7451" to "7488".
const Seed kSeeds[] = {
    {"rotation", 0,
     "chunk 7444 { u8 1; u8 0; i32 1; u8 1; matrix identity; str nostr }"
     "chunk 7443 { u8 6 }"
     "chunk 7452 { chunk 7450 { i32 2; f32 1.5707964; f64 1000 } end } end"},
    {"look-at", 1, "chunk 7443 { f64 1000; i16 2; str \"Target\"; u8 0; u8 0 0; i32 0 0 0 0 } end"},
    {"translation", 2,
     "chunk 7444 { u8 0; u8 1; i32 3; u8 0x90; matrix identity; str \"Pivot\" }"
     "chunk 7488 { chunk 7450 { i32 0; f32 2; f64 500; u8 1 } chunk 7463 { u8 1; f32 0; f32 2 } end }"
     "chunk 7451 { chunk 7450 { i32 1; u8 1; f64 100; f32 0; f64 300; f32 1; f64 100; f32 0; "
     "f32 0; f32 250; f32 500; f32 45; u8 0; u8 1 } chunk 7463 { u8 1; u8 1 } end } end"},
    {"arcball", 3,
     "chunk 7491 { u8 1; u8 0; u8 1 }"
     "chunk 7492 { str \"Eye\"; u8 1; f32 -1 1; f32 1; u8 1; f32 2000; u8 1; u8 0x88; "
     "matrix identity; u8 0; u8 1 } chunk 7486 { str \"hum\" } end"},
    {"scale", 4,
     "chunk 7453 { chunk 7463 { i32 0; f32 -0.5; f32 2; f32 300 } end }"
     "chunk 7454 { chunk 7450 { i32 1; str \"node:w.ball\"; f32 200; u8 1 } end } end"},
    {"arcball-older", 5,
     "chunk 7444 { u8 0; u8 0; i32 1; u8 0x81; matrix identity; str \"Ball\" }"
     "chunk 7443 { f64 1000; f64 2000; u8 3; u8 8; u8 7; f32 100 100 100; i32 0 0 0; u8 1; u8 0 } end"},
    {"navigation", 6,
     "chunk 7443 { u8 0; i32 258 259 119 115 261 260; f32 1.34 1.5707964 }"
     "chunk GNHM { i32 97 100 32 257 256 99 122 120 -1; u8 1; f32 0 2.68 0.67; u8 1 } end"},
    {"waveform", 7,
     "chunk 7450 { i32 0; u8 3; f64 0; f32 0; f64 1000; f32 1; f64 0; f32 0; f32 0; f32 0; "
     "f32 0; f32 0; u8 0; u8 1 } end"},
    {"linear", 8, "chunk 7450 { i32 0; f32 90; f64 1000 } end"},
    {"random", 9, "chunk 7450 { i32 0; f32 4; f32 100 } end"},
    {"property", 10, "chunk 7450 { i32 0; str \"node:w.x\"; f32 0; u8 0 } end"},
    {"power", 11, "chunk 7450 { i32 0; f32 1; f64 0; u8 0 } chunk 7463 { u8 0; f32 0; f32 -3 } end"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  for (const Seed& seed : kSeeds) {
    std::vector<uint8_t> bytes;
    plenar::tools::PackError error;
    if (!plenar::tools::PackPayload(seed.body, plenar::MakeTag("0951"), &bytes, &error)) {
      std::fprintf(stderr, "%s: %s\n", seed.name, error.message.c_str());
      return 1;
    }
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 1;
    std::fputc(seed.pick, file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    if (std::fclose(file) != 0) return 1;
  }
  return 0;
}
