/*
 * Keeps a set of object files as text descriptions and packs them into binary files on request.
 * ObjectFileSeedDescriptions hands out the texts, and WriteDescribedObjectFileSeeds runs each
 * through PackObjectFile and stores the result under the seed's name. The texts are plain strings
 * to the C++ compiler, so a mistake in a statement shows up only when they are packed.
 */
#include "testing/common/object_seeds.h"

#include <fstream>
#include <string>

#include "testing/common/pack_writer.h"

namespace plenar::tools {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<SeedDescription>& ObjectFileSeedDescriptions() {
  // Everything between the raw string marks reaches the packer as it stands, including the newline
  // at the start, so a C++ comment put there would become part of the description. A closing
  // parenthesis directly followed by a quote would end the text early. Names must differ, since
  // they become file names. Some entries are wrong on purpose, such as lengths that do not fit
  // their contents or parents that do not exist, and should not be tidied up.
  static const std::vector<SeedDescription> kSeeds = {
      {"methods-0951", R"(
object HEAD { head 1 2 3 4 "author" "title" nostr "note" 5 6 "end" }
object AHEA method 1 {
  chunk AHE1
  chunk AHE2 { u16 1 2 }
  chunk AHSB { i32 900 3; matrix identity }
  chunk AHMS { f32 0.0254 }
}
object NODE parent 0 method 2 { chunk NAME { str "node" }; fill 64 0 }
object MESH parent 3 attach method 3 { raw "mesh mesh mesh mesh mesh"; fill 300 7 }
object MMES parent 3 { chunk NAME { str "child" } }
)"},
      {"unregistered-and-bad-parent", R"(
object HEAD { head 0 0 0 0 nostr nostr nostr nostr 0 0 nostr }
object ZZZZ parent 0 method 1 { fill 200 1 }
object NODE parent 9 { hex 00 }
object NODE parent 2 attach { hex 01 }
object NODE parent -1 { hex 02 }
end
)"},
      {"version-0100", R"(
version "0100"
object HEAD { head 1 2 3 4 "a" "" nostr "d" 5 6 "g" }
object NODE { chunk NAME { str "plain" } }
object ZZZZ { hex 0011 }
)"},
      {"version-0200", R"(
version "0200"
object HEAD { head 1 2 3 4 "a" "b" "c" "d" 5 6 "g" }
object NODE {
  chunk NAME { str "parent" }
  attachments { object MESH { hex 0102 } }
  children {
    object NODE { chunk NAME { str "child" }; children { object DMMY } }
    object ZZZZ { hex ff }
    object NODE
  }
}
)"},
      {"version-0300-and-newer-minor", R"(
version "0960"
object HEAD { head 1 2 3 4 "a" "b" "c" "d" 5 6 "g" }
object NODE parent 1 attach method 127 { hex 00112233 }
)"},
      {"multiplexed", R"(
object HEAD { head 0 0 0 0 nostr nostr nostr nostr 0 0 nostr }
object MSTR parent 0 {
  mstr active 2 packet 7 {
    stream NODE parent 1 { chunk NAME { str "first" }; fill 40 3 }
    stream MESH parent 1 attach { fill 30 4 }
    stream ZZZZ parent 1 { fill 20 5 }
    stream NODE parent 50 { hex 00 }
  }
}
object NODE parent 1 { hex 01 }
)"},
      {"multiplexed-listed", R"(
object HEAD { head 0 0 0 0 nostr nostr nostr nostr 0 0 nostr }
object MSTR parent 0 method 2 {
  mstr {
    stream NODE parent 1 { fill 30 3 }
    stream CIMG parent 1 { fill 30 4 }
    packet 1 5
    packet 0 13
    packet 1 rest
    close 1
    packet 0 rest
    packet 2 4
  }
}
)"},
      {"property-set", R"(
object HEAD { head 0 0 0 0 nostr nostr nostr nostr 0 0 nostr }
object NODE parent 0 {
  chunk 72PS {
    property matrix "Transform" 1 0 0 5  0 1 0 6  0 0 1 7  0 0 0 1
    alias vector "Translation" "Transform" -1
    alias quat "Rotation" "Transform" -1
    property text "Name" "node" id 7
    property text "Scale" as float 2.5 flags 15 second "alias"
    property bool "Visible" true
    property int "Count" 3
    property vector "Missing" 0 0 0
    alias float "Dangling" "Nowhere" 0
  }
}
)"},
      {"bad-lengths", R"(
object HEAD length 4 { head 1 2 3 4 "a" "b" "c" "d" 5 6 "g" }
object NODE parent 0 { chunk NAME length 0xFFFFFFF0 { str "x" } }
object NODE parent 0 length 0x7FFFFFFF method 1 { fill 100 9 }
)"},
      {"truncated", R"(
truncate 60
object HEAD { head 1 2 3 4 "abc" "def" "ghi" "jkl" 5 6 "mno" }
object NODE parent 1 method 2 { fill 100 1 }
)"},
      {"wrong-magic", R"(
magic "KVXG"
object HEAD { head 0 0 0 0 nostr nostr nostr nostr 0 0 nostr }
)"},
      {"newer-major", R"(
version "1000"
object HEAD { head 0 0 0 0 nostr nostr nostr nostr 0 0 nostr }
)"},
  };
  return kSeeds;
}

bool WriteDescribedObjectFileSeeds(const std::filesystem::path& dir) {
  for (const SeedDescription& seed : ObjectFileSeedDescriptions()) {
    // Both are made anew for each seed, so nothing from one description carries over to the next.
    std::vector<uint8_t> file;
    PackError error;
    // Packing comes before the output is opened, so a description that fails neither leaves an
    // empty file nor clears an older one. The loop ends there: files of earlier seeds stay, and
    // later seeds are not tried.
    if (!PackObjectFile(seed.text, &file, &error)) return false;
    // An existing file of the same name is replaced. The directory itself has to be there
    // beforehand.
    std::ofstream out(dir / (std::string(seed.name) + ".kvx"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace plenar::tools
