#include "testing/common/engine_seeds.h"

namespace plenar::tools {
namespace {

constexpr const char kHeader[] = R"(
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object MATN parent 2 { material "red" { diffuse 0.8 1 0 0 } }
object "OBJ " { str "scene" }
)";

// What follows a claim to show that the load goes on: a dummy with keys of its own.
constexpr const char kKeyedDummy[] = R"(
object DMMY parent 4 { dummynode "After" 90 frames 4 }
object MEBK { keyframes { ksps 90 { key 0 0 0 0 0 0 0; key 3 1 2 3 0 0 0 } } }
)";

// A stored sound of four samples.
constexpr const char kWaveChunk[] =
    R"(chunk 7499 { str "bell" "b.wav"; i32 52; raw "RIFF"; i32 44; raw "WAVE"; raw "fmt "; i32 16; u16 1 1; i32 8000 16000; u16 2 16; raw "data"; i32 8; u16 0 1000 0 100 })";

constexpr const char kMeshAfter[] = R"(
object MMES parent 4 { meshnode "After" 91 { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
)";

// The header of a version-0200 file: its group holds the objects that name it.
constexpr const char kOldHeader[] = R"(
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "OBJ " { group "scene" }
)";

}  // namespace

std::string EngineSeedHeader() { return std::string("version \"0951\"\n") + kHeader; }

const std::vector<EngineSeed>& EngineFileSeeds() {
  static const std::vector<EngineSeed> seeds = {
      {"nested", std::string("version \"0951\"\n") + kHeader + R"(
object AHEA { chunk AHSB { i32 951 6; matrix identity } end }
object DMMY parent 4 { chunk NODE { node "A" at 1 0 0 } chunk MMOV { i32 10 3 } end }
object DMMY parent 6 { chunk NODE { node "B" at 0 2 0 } chunk MMOV { i32 11 0 } end }
object MMES parent 7 {
  chunk UMES { i32 12 5; mesh "M" { vertex 0 0 0  2 4 6  0 4 0; polygon 0 0 1 2 } }
  chunk SKIN { u8 1; i32 3; i32 3 -1 0 }
  chunk BBOX { f32 0 2 0 4 0 6 }
  end
}
object BNEY parent 6 { chunk NODE { node "Bone" } chunk MMOV { i32 13 0 } end }
object CMRA parent 4 {
  chunk NODE { node "Cam" at 0 0 -10 }
  chunk CFCD { f32 1.8 0.15 0.5 }
  chunk CFCT { u8 4 }
  chunk CFOV { f32 0.5 }
  chunk MMOV { i32 6 0 }
  end
}
)"},
      {"old", std::string("version \"0400\"\n") + kHeader + R"(
object AHEA { chunk AHSB { i32 400 -1; matrix identity } end }
object DMMY parent 4 { chunk NODE { node "D" at 0 0 5 } chunk MMOV { i32 3 0 } end }
object MMES parent 6 { i32 12 0; mesh "M" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
object CMRA parent 6 { i32 8 0; str "Old"; matrix 1 0 0 0  0 1 0 0  0 0 1 3  0 0 0 1 }
)"},
      {"clones", std::string("version \"0951\"\n") + kHeader + R"(
object MMES parent 4 { chunk IMES { i32 20 0; mesh "S" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
object MMES parent 4 { chunk CMES { i32 21 0; node "C"; i32 20 } end }
object MMES parent 4 { chunk CMES { i32 22 0; node "Self"; i32 22 } end }
object MMES parent 5 { chunk CMES { i32 23 0; node "X"; i32 24 } chunk SKIN { u8 0; i32 2; i32 1 4 0; i32 0 } end }
)"},
      // Parents found by name: two dummies of one name (the first takes the children of
      // both), a clone named like them, a node under a plain node whose name no object has.
      {"named-parents", std::string("version \"0951\"\n") + kHeader + R"(
object DMMY parent 4 { chunk NODE { node "P" } chunk MMOV { i32 10 0 } end }
object MMES parent 5 { chunk IMES { i32 20 0; mesh "S" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
object DMMY parent 4 { chunk NODE { node "P" } chunk MMOV { i32 11 0 } end }
object MMES parent 7 { chunk CMES { i32 21 0; node "P"; i32 20 } end }
object DMMY parent 8 { chunk NODE { node "Q" at 1 0 0 } chunk MMOV { i32 12 0 } end }
object NODE parent 4 { node "G" }
object MMES parent 10 { chunk CMES { i32 22 0; node "S"; i32 20 } end }
object DMMY parent 9 { chunk NODE { node "P" } chunk MMOV { i32 10 0 } end }
)"},
      // Claims far beyond their bytes, each followed by what still loads: named arrays of a
      // mesh, a skin's lists, a 32-bit image, a generated picture's size.
      {"claims", std::string("version \"0951\"\n") + kHeader + R"(
object MMES parent 4 {
  chunk UMES { i32 20 0; mesh "S" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
  chunk SKIN { u8 1; i32 2147483647; i32 1 -1 0 }
  chunk MMMS {
    chunk MMMP { i32 7; str "Claim"; i32 2147483647; i32 4; f32 1 2 3 }
    chunk MMMP { i32 8; str "After"; i32 1; i32 4; f32 1 2 3 }
    end
  }
  end
}
object TXTR { }
object CI32 parent 6 { str "c"; i32 16384 16384; fill 64 1 }
object CIPR parent 6 { chunk CIPR { str "p"; i32 16384 16384 } end }
object CI32 parent 6 { str "v"; i32 2 1; fill 8 7 }
)"},
      // A file that states fewer bytes than it has: every object loads however the bytes
      // arrive (the fuzz feed splits them as the input chooses).
      {"short-length", std::string("version \"0951\"\nfilelength 100\n") + kHeader + R"(
object DMMY parent 4 { chunk NODE { node "A" at 1 0 0 } chunk MMOV { i32 10 0 } end }
object DMMY parent 4 { chunk NODE { node "B" at 0 2 0 } chunk MMOV { i32 11 0 } end }
object DMMY parent 4 { chunk NODE { node "C" at 0 0 3 } chunk MMOV { i32 12 0 } end }
)"},
      // Counts claimed in a few bytes by a skin's weights, a 24-bit, grey and 8-bit image and
      // a generated picture's repeated generators, each followed by what still loads.
      {"counted-claims", std::string("version \"0951\"\n") + kHeader + R"(
object MMES parent 4 {
  chunk UMES { i32 20 0; mesh "S" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
  chunk SKIN { u8 0; i32 1; i32 30000000; i32 1 2 }
  end
}
object MMES parent 4 {
  chunk UMES { i32 21 0; mesh "T" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
  chunk SKIN { u8 0; i32 3; i32 1 0 7; i32 0; i32 0 }
  end
}
object TXTR { }
object CI24 parent 7 { str "c"; i32 16384 16384; fill 64 1 }
object CIG8 parent 7 { str "g"; i32 16384 16384; fill 64 1 }
object CIMG parent 7 { str "m"; i32 16384 16384; fill 800 1 }
object CI24 parent 7 { str "v"; i32 2 1; fill 6 7 }
)"},
      // Hundreds of materials, each waiting on a texture by name, then the textures (some
      // names twice, some none waits on): a notice about a bitmap visits the materials of
      // its name only.
      {"textures-by-name",
       [] {
         std::string text = std::string("version \"0951\"\n") + kHeader + "object TXTR { }\n";
         for (int i = 0; i < 300; ++i) {
           text += "object MATN parent 2 { material \"m" + std::to_string(i) + "\" { texture \"t" +
                   std::to_string(i % 250) + "\" } }\n";
         }
         for (int i = 0; i < 300; ++i) {
           text += "object CI24 parent 5 { str \"t" + std::to_string(i % 280) +
                   "\"; i32 1 1; fill 3 9 }\n";
         }
         return text;
       }()},
      // Twenty dummies claiming 4 628 196 frames each, every one with a spline chunk of two
      // keys: the frames gathered for the keys are charged, so the claims cost their bytes
      // only; the dummy after them takes its keys.
      {"spline-frames",
       [] {
         std::string text = std::string("version \"0951\"\n") + kHeader;
         for (int i = 0; i < 20; ++i) {
           const std::string id = std::to_string(100 + i);
           text += "object DMMY parent 4 { dummynode \"S" + id + "\" " + id +
                   " frames 4628196 }\n"
                   "object MEBK { keyframes { ksps " +
                   id + " { key 0 0 0 0 0 0 0; key 4628195 1 0 0 0 0 0 } } }\n";
         }
         return text + kKeyedDummy;
       }()},
      // Forty track indexes of 15 M frames each after a dummy's keys: ranges are expanded only
      // as far as the keys go, so the tables cost their bytes; the dummy after them loads.
      {"track-index-ranges",
       [] {
         std::string text = std::string("version \"0951\"\n") + kHeader +
                            "object DMMY parent 4 { dummynode \"R\" 99 frames 4 }\n"
                            "object MEBK { keyframes { ksps 99 { key 0 0 0 0 0 0 0; key 3 1 0 0 0 "
                            "0 0 } } }\n";
         for (int i = 0; i < 40; ++i)
           text += "object MEBK { keyframes { kstiranges 15000000 0 } }\n";
         return text + kKeyedDummy;
       }()},
      // Sampled chunks taking their key count from dummies that claim a million frames and
      // more: two uncompressed over 1 048 576 frames, a wavelet one over 16 000 000 with its
      // sample count too, then a track index of 15 M frames. The texture and the dummy after
      // them load.
      {"sampled-frames", std::string("version \"0951\"\n") + kHeader + R"(
object AHEA { chunk AHSB { i32 4000 -1; matrix identity } end }
object DMMY parent 4 { dummynode "U" 10 frames 1048576 }
object DMMY parent 4 { dummynode "V" 11 frames 1048576 }
object DMMY parent 4 { dummynode "W" 12 frames 16000000 }
object MEBK { keyframes { ksun 10 count 0 { key 0 0 0 0 0 0; key 1 0 0 0 0 0 } } }
object MEBK { keyframes { ksun 11 count 0 { key 0 0 0 0 0 0; key 1 0 0 0 0 0 } } }
object MEBK { keyframes { kwvs 12 count 0 samples 0 { key 0 0 0 0 0 0; key 1 0 0 0 0 0 } } }
object MEBK { keyframes { kstiranges 15000000 0 } }
object TXTR { }
object CI24 parent 13 { texturebitmap CI24 "after" 64 64 fill 0x336699 }
)" + kKeyedDummy},
      // A stored sound whose byte count claims 1 999 999 000 over a few bytes, twenty
      // block-coded sounds of a 12-byte record claiming 2^24 samples each, then a whole
      // sound and a mesh node: a refused claim fails its sound only.
      {"sound-claims",
       [] {
         std::string text = std::string("version \"0951\"\n") + kHeader +
                            "object 7403 { chunk 7499 { str \"huge\" \"huge.wav\"; i32 1999999000; "
                            "raw \"RIFF\"; i32 36 } chunk 7404 { u8 1 } end }\n";
         for (int i = 0; i < 20; ++i) {
           text += "object 7403 { chunk 7498 { str \"b" + std::to_string(i) +
                   "\" nostr; u16 1 0; i32 8000; i32 12 16777216 0 } chunk 7404 { u8 1 } end }\n";
         }
         return text + "object 7403 { " + kWaveChunk + " chunk 7404 { u8 1 } end }\n" + kMeshAfter;
       }()},
      // The same claims inside the scene manager's sound list: twenty entries of a 12-byte
      // record claiming 2^24 samples, then a whole entry; the mesh after them loads.
      {"sound-list-claims",
       [] {
         std::string text =
             std::string("version \"0951\"\n") + kHeader + "object SMTN { chunk 7400 {\n";
         for (int i = 0; i < 20; ++i) {
           text += "  chunk 7401 { chunk 7498 { str \"l" + std::to_string(i) +
                   "\" nostr; u16 1 0; i32 8000; i32 12 16777216 0 } chunk 7404 { u8 1 } end }\n";
         }
         text += "  chunk 7401 { " + std::string(kWaveChunk) + " chunk 7404 { u8 1 } end }\n";
         return text + "  end\n} end }\n" + kMeshAfter;
       }()},
      // Meshes of the version-0200 layout whose polygon groups of no corners claim millions
      // of polygons, 500 groups over the meshes, then a whole mesh.
      {"empty-polygon-groups",
       [] {
         std::string text = std::string("version \"0200\"\n") + kOldHeader;
         for (int m = 0; m < 5; ++m) {
           text += "object MESH { i32 1 0 0 4000000;\n";
           for (int g = 0; g < 100; ++g) text += "  chunk PGON { i32 0 4000000 }\n";
           text += "  end }\n";
         }
         return text +
                R"(object MESH { mesh "After" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
)";
       }()},
  };
  return seeds;
}

const std::vector<EngineChunkSeed>& EngineChunkSeeds() {
  static const std::vector<EngineChunkSeed> seeds = {
      {"imagesets", 0, R"(
chunk 72SB {
  chunk 72Sb { str "arrow"; i32 5 }
  chunk 72Ss {
    chunk 72ST {
      chunk 72St { i32 2 2; u8 2; str "rgb" }
      chunk 72SX { chunk 72SC { i32 2 2; hex 0000ff 00ff00 ff0000 ffffff } end }
      chunk 72SA { chunk 72SM { i32 2 2; hex 40 80 00 } end }
      chunk 72SH { i32 1 1 }
      end
    }
    chunk 72ST { chunk 72St { i32 8 1; u8 1; nostr } chunk 72SX { chunk 72SM { i32 8 1; hex ff 00 } end } end }
    end
  }
  end
}
chunk 72SB { chunk 72Sb { str "empty" } end }
end
)"},
      // A bitmap that claims 16384 x 16384 pixels over four bytes, then a whole set.
      {"imagesets-claims", 0, R"(
chunk 72SB {
  chunk 72Sb { str "claim"; i32 5 }
  chunk 72Ss {
    chunk 72ST { chunk 72St { i32 16384 16384; u8 2; str "rgb" } chunk 72SX { chunk 72SC { i32 16384 16384; hex 0000ff00 } end } end }
    end
  }
  end
}
chunk 72SB { chunk 72Sb { str "empty" } end }
end
)"},
      {"nodeset", 1, R"(str "Both"; i32 40; i32 3; i32 1 2 1)"},
      {"motionbank", 2, R"(
i32 2
str "A"; i32 2; i32 4; str "walk"; i32 0 30; i32 5; str "run"; i32 31 60
str "Missing"; i32 1; i32 9; str "lost"; i32 1 2
)"},
  };
  return seeds;
}

const std::vector<EngineChunkSeed>& InteractivitySeeds() {
  static const std::vector<EngineChunkSeed> seeds = {
      {"container", 0, R"kvx(
chunk SMNH { i32 4000 }
chunk WRLD { chunk WRL1 { str "Annex" "annex.kvx" nostr; i32 0; u8 1; i32 2 } end }
chunk 7600 {
  chunk 7601 { chunk 7699 { str "docs/readme.txt"; i32 5; raw "hello" } chunk 72PS { property text "Kind" "note" } end }
  end
}
chunk SMJC { i32 2; str "Main"; str "Main"; i32 3; u8 202 254 186; str "Helper"; i32 1; u8 0 }
chunk SMOP { chunk OPSB { str "A"; i32 1; property float "Speed" 2 id 9001; end } end }
chunk 7400 {
  chunk 7401 { chunk 7499 { str "bell" "b.wav"; i32 52; raw "RIFF"; i32 44; raw "WAVE"; raw "fmt "; i32 16; u16 1 1; i32 8000 16000; u16 2 16; raw "data"; i32 8; u16 0 1000 0 100 } chunk 72PS { property float "Volume" 0.5 id 9002 } end }
  chunk 7402 { chunk 7404 { u8 2 } end }
  end
}
chunk 72EX { chunk 72EN { chunk 7ESB { i32 5; str "A.Speed*2+(1-B.Translation)"; nostr; i32 9001 } end } end }
chunk 72EX { chunk 72EN { chunk 7ESB { i32 6; str "sound:bell.Volume*2"; nostr; i32 9002 } end } end }
chunk 72ES { i32 1 }
chunk TTIP { i32 0 }
end
)kvx"},
      {"world", 1, R"kvx(
chunk WRL1 { str "Annex" "annex.kvx" "frame"; i32 7; u8 1; i32 3 }
chunk WRL1 { str "Again" nostr nostr; i32 0; u8 0; i32 1 }
end
)kvx"},
      {"named-arrays", 2, R"kvx(
chunk MMMP { i32 7; str "Smile"; i32 2; i32 4; f32 1 2 3; i32 9; f32 -1 0 0.5 }
chunk MMMP { i32 8; str "Empty"; i32 0 }
end
)kvx"},
      // A set that claims 2^31 - 1 records and holds two, then a whole one.
      {"named-arrays-claims", 2, R"kvx(
chunk MMMP { i32 7; str "Claim"; i32 2147483647; i32 4; f32 1 2 3; i32 9; f32 -1 0 0.5 }
chunk MMMP { i32 8; str "After"; i32 1; i32 4; f32 1 2 3 }
end
)kvx"},
      {"expressions", 3, R"kvx(
chunk 72EN { chunk 7ESB { i32 5; str "A.Translation+B.Translation"; str "two"; i32 0 } end }
chunk 72EN { chunk 7ESB { i32 6; str "node:A.Speed*(2-1)/4"; nostr; i32 0 } end }
end
)kvx"},
  };
  return seeds;
}

const std::vector<EngineChunkSeed>& EventSeeds() {
  static const std::vector<EngineChunkSeed> seeds = {
      {"events-0951", 3, R"kvx(
i32 20
chunk 7300 { chunk 7399 { i32 1; u8 1 1; str "Start" }
  chunk 72AS {
    chunk 7418 { u8 0; i32 1 -1 -1 -1; u8 0; chunk BGTN { str "sky" } chunk BGBS { i32 0x336699 1 } end }
    chunk 7445 { u8 0; i32 2 -1 -1 -1; u8 0; i32 1; str "A" }
    end } end }
chunk 7305 { chunk 7399 { i32 2; u8 0; i32 1; str "A"; u8 1 1; str "Click" }
  chunk 72AS {
    chunk 7420 { u8 1; i32 3 -1 -1 -1; u8 0; i32 0; u8 1 }
    chunk 7410 { u8 0; i32 4 -1 -1 -1; u8 0; i32 1; str "Go" }
    end } end }
chunk 7303 { chunk 7399 { i32 3; u8 1 1; str "Go" }
  chunk 72AS {
    chunk 7429 { u8 0; i32 5 -1 -1 -1; u8 0; u8 1 }
    chunk 7487 { u8 0; i32 6 -1 -1 5; u8 1; i32 1; str "one"; u8 0 }
    chunk 7487 { u8 0; i32 7 -1 -1 5; u8 1; i32 1; str "two"; u8 0 }
    chunk 7457 { chunk 7458 { f64 500 } end }
    chunk 7430 { u8 0; i32 12 -1 -1 -1; u8 0; i32 1 5 }
    chunk 7415 { u8 0; i32 13 -1 -1 -1; u8 0; str "Main" "run" }
    end } end }
chunk 7304 { chunk 7399 { i32 4; u32 100; u8 1 1; str "Tick" }
  chunk 72AS { chunk 7435 { u8 0; i32 8 -1 -1 -1; u8 0; i32 1 5 } chunk 7411 { u8 0; i32 14 -1 -1 -1; u8 0; i32 1; str "Tick" } end } end }
chunk 7311 { chunk 7399 { i32 5; u8 0; i32 2 97 99999; u8 1 1; str "Key" }
  chunk 72AS {
    chunk 7424 { u8 0; i32 9 -1 -1 -1; u8 0; i32 1 0; f32 0; u8 12 0 }
    chunk 7439 { u8 0; i32 10 9 -1 -1; u8 0; i32 1; str "Go" }
    chunk 7421 { u8 0; i32 11 -1 9 -1; u8 0; i32 2; str "A" "B"; u8 1 }
    chunk 7455 { u8 0; i32 15 -1 -1 -1; u8 0; i32 1; str "A"; u8 1; i32 2 2 3; u8 1 }
    chunk 7471 { u8 0; i32 16 -1 -1 -1; u8 0; i32 1; str "W"; str "w.kvx"; i32 0; u8 1 1; matrix identity }
    end } end }
end
)kvx"},
      // A "Stop motion" action that claims 2^31 - 1 ids and a key event that claims as many
      // keys, each holding three, then a whole event.
      {"events-claims", 3, R"kvx(
i32 20
chunk 7311 { chunk 7399 { i32 5; u8 0; i32 2147483647 97 98 99; u8 1 1; str "Key" }
  chunk 72AS { end } end }
chunk 7303 { chunk 7399 { i32 3; u8 1 1; str "Go" }
  chunk 72AS {
    chunk 7455 { u8 0; i32 15 -1 -1 -1; u8 0; i32 1; str "A"; u8 1; i32 2147483647 2 3 4; u8 1 }
    end } end }
chunk 7303 { chunk 7399 { i32 4; u8 1 1; str "After" }
  chunk 72AS { chunk 7410 { u8 0; i32 16 -1 -1 -1; u8 0; i32 1; str "Go" } end } end }
end
)kvx"},
      {"events-0900-old", 4, R"kvx(
i32 5
chunk 7302 { chunk 7399 { i32 1; u8 1 1; str "Step" }
  chunk 72AS {
    chunk 7418 { u8 0; i32 1 -1 -1 -1; u8 0; i32 0xFF8000 }
    chunk 7420 { u8 0; i32 2 -1 -1 -1; u8 0; i32 1; str "B"; u8 0 }
    chunk 7425 { u8 0; i32 3 -1 -1 -1; u8 0; i32 1; str "C"; f32 1 2 3; i32 0; u8 1 }
    chunk 7455 { u8 0; i32 4 -1 -1 -1; u8 0; i32 1; str "C"; u8 0; i32 1 3 }
    chunk 7423 { u8 0; i32 5 -1 -1 -1; u8 0 }
    end } end }
end
)kvx"},
  };
  return seeds;
}

const std::vector<EngineSeed>& WorldFileSeeds() {
  static const std::vector<EngineSeed> seeds = {
      {"world", std::string("version \"0951\"\n") + kHeader + R"kvx(
object MATN parent 2 { material "blue" { diffuse 0.8 0 0 1 } }
object DMMY parent 4 { chunk NODE { node "A" at 2 0 0 } chunk MMOV { i32 10 0 } end }
object DMMY parent 6 { chunk NODE { node "B" at 0 1 0 } chunk MMOV { i32 11 0 } end }
object MMES parent 4 { chunk UMES { i32 12 0; mesh "M" { vertex 0 0 0  1 0 0  0 1 0; polygon 1 0 1 2 } } chunk SKIN { u8 1; i32 3; i32 10 11 -1 } end }
object DMMY parent 4 { chunk NODE { node "27Set03Tripping72" at 5 0 0 } chunk MMOV { i32 13 0 } end }
object DMMY parent 9 { chunk NODE { node "Pin" at 1 0 0 } chunk MMOV { i32 14 0 } end }
object SMTN {
  chunk WRLD { chunk WRL1 { str "Nested" "nested.kvx" nostr; i32 0; u8 0; i32 1 } end }
  chunk 7400 { chunk 7401 { chunk 7499 { str "bell" "b.wav"; i32 52; raw "RIFF"; i32 44; raw "WAVE"; raw "fmt "; i32 16; u16 1 1; i32 8000 16000; u16 2 16; raw "data"; i32 8; u16 0 1000 0 100 } chunk 72PS { property float "Volume" 0.5 id 9002 } end } end }
  chunk 72EX { chunk 72EN { chunk 7ESB { i32 5; str "A.Translation*2"; nostr; i32 0 } end } end }
  chunk 72EX { chunk 72EN { chunk 7ESB { i32 6; str "sound:bell.Volume*2"; nostr; i32 9002 } end } end }
  end
}
)kvx"},
      // A mesh under a plain node named like a dummy before it; a binding over the marker
      // group and a node set naming the root and the group; a click on the mesh unloads the
      // world, a manual event binds the arcball to the dummy and moves it.
      {"world-lifetimes", std::string("version \"0951\"\n") + kHeader + R"kvx(
object DMMY parent 4 { chunk NODE { node "D" at 1 0 0 } chunk MMOV { i32 30 0 } end }
object NODE parent 4 { node "D" }
object MMES parent 6 { chunk UMES { i32 31 0; mesh "Mug" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
object DMMY parent 4 { chunk NODE { node "27Set03Tripping72" at 5 0 0 } chunk MMOV { i32 32 0 } end }
object SMTN {
  chunk 72EX { chunk 72EN { chunk 7ESB { i32 7; str "27Set03Tripping72.Translation*2"; nostr; i32 0 } end } end }
  chunk NSCN { nodeset "Set" 40 -1 32 30 }
  chunk 72ES {
    i32 10
    chunk 7305 {
      chunk 7399 { i32 300; u8 0; i32 1; str "Mug"; u8 1 1; str "Close" }
      chunk 72AS {
        chunk 7473 { u8 0; i32 1 -1 -1 -1; u8 0; i32 1; str "World1"; u8 1 1 }
        chunk 7442 { u8 1; i32 2 -1 -1 -1; u8 0; i32 0 }
        end
      }
      end
    }
    chunk 7303 {
      chunk 7399 { i32 301; u8 1 1; str "Bind" }
      chunk 72AS {
        chunk 7425 { u8 0; i32 3 -1 -1 -1; u8 0; i32 1; str "A"; f32 0.5 0 0; i32 100000; u8 1 }
        end
      }
      end
    }
    end
  }
  end
}
)kvx"},
      // A file carried in the world whose property a binding writes: the file stays with
      // the loader, so the moved binding must lose its target, not keep a freed one.
      {"world-embedded-file", std::string("version \"0951\"\n") + kHeader + R"kvx(
object DMMY parent 4 { chunk NODE { node "A" at 2 0 0 } chunk MMOV { i32 10 0 } end }
object SMTN {
  chunk 7600 {
    chunk 7601 { chunk 7699 { str "docs/readme.txt"; i32 5; raw "hello" } chunk 72PS { property float "Size" 1 id 9100 } end }
    end
  }
  chunk 72EX { chunk 72EN { chunk 7ESB { i32 8; str "A.Translation*2"; nostr; i32 9100 } end } end }
  end
}
)kvx"},
  };
  return seeds;
}

const std::vector<std::string>& ExpressionSeeds() {
  static const std::vector<std::string> seeds = {
      "2*(3+4)",
      "A.Translation+B.Translation",
      "node:A.Speed/2-1",
      "((1.5))*2-",
      "(2",
      "a.b.c",
      // Over the object the fuzzer deletes after the first evaluations.
      "C.Speed*2+A.Speed",
      "A.Translation+C.Count",
  };
  return seeds;
}

}  // namespace plenar::tools
