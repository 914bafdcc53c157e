// kvxf-pack: writes a "KVXF" object file from a small text description.
//
//   kvxf-pack DESCRIPTION OUT     (DESCRIPTION "-" reads standard input)
//   kvxf-pack --help
//
// OUT's folder must exist; a file already at OUT is replaced only by one of its kind.
// Exit status 0 on success, 1 with a message (and the line at fault) on standard error.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "player/engine/content_root.h"
#include "player/engine/render_layer_services.h"
#include "player/engine/scene_manager.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/scene_classes.h"
#include "player/scene/texture_bitmap.h"
#include "testing/common/anim_pack.h"
#include "testing/common/event_pack.h"
#include "testing/common/extras_pack.h"
#include "testing/common/feed_producer.h"
#include "testing/common/motion_pack.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"
#include "testing/common/sound_pack.h"

namespace {

// Main prints this first and then the help texts of the scene, extras, motion, event and animation
// statements. The defaults and ranges quoted here repeat what the packer does, so a change there
// needs one here. The raw literal ends at the first closing parenthesis that is followed directly
// by a double quote, so the text must not contain that pair.
constexpr std::string_view kHelp =
    R"(usage: kvxf-pack DESCRIPTION OUT    (DESCRIPTION - reads standard input)

Writes a "KVXF" object file from a text description.

SYNTAX
  One statement per line, or several separated by ';'. A statement is a keyword and
  arguments, optionally ending in a block: '{' on the same line, statements, '}'.
  Words are runs of non-blank characters; "quoted strings" take the escapes
  \\ \" \n \r \t \0 \xHH. '#' starts a comment. Numbers are decimal or 0x hex, with
  an optional '-'; floats are read independently of the locale. TAG is four
  characters, a word or quoted ("MAT "). S is a quoted string or nostr (no string).

FILE SETTINGS (top level only, each at most once)
  magic TEXT          four bytes, default KVXF
  version TEXT        four version digits, default 0951
  seed N              keystream seed (u32), default 0x2F6B5A1D
  reserved N          the header's reserved value (u32), default 0
  filelength N        the header's total-length field in place of the file's length
  truncate N          cut the finished file after N bytes
  The length field holds the length of the complete file, before any truncate.
  Every byte from offset 20 on is scrambled: state = (state * 1103515245 + 12345)
  mod 2^31, starting from the seed; each byte is XORed with the low byte of the
  state after one step.

OBJECTS
  object TAG [parent N] [attach] [method M] [length L] { PAYLOAD }
    From version 0300 on (top level only): tag, length, i32 parent index (default
    0, the content base), method byte (M 0..127, default 0; attach sets bit 7),
    then the payload coded by method M: 1 and 3 with the test-side method-1
    encoder (3 = escape-run coding, then method 1), 2 with the system's run coder;
    other numbers store the payload as it stands.
    Before 0300 (versions compare as the reader compares them: as 32-bit values
    whose fourth digit weighs most, so 0000, 0100 and 0200 come before 0300, 0250
    does not): a plain chunk (parent, attach and method are refused); the whole
    body is coded by method 1. In 0200 files each object is followed by its
    attachment list and its child list (u32 length, then chunks), given in its
    block as
  attachments [length L] { objects and payload statements }
  children [length L] { objects and payload statements }
    (absent lists are written empty). length L writes L in place of the real
    length field of the object or list.

PAYLOAD STATEMENTS (anywhere in a block, also at the top level for raw bytes)
  i8 u8 i16 u16 i32 u32 i64 u64 N...   integers, little-endian (signed or not)
  f32 X...  f64 X...                   IEEE floats
  tag TAG...                           four raw bytes each
  str S...                             strings in the file's form: u32 length and
                                       bytes; in 0100 files bytes and a NUL
  zstr S...  lstr S...                 NUL-terminated / length form, always
  nostr                                no string (length 0, or a NUL in 0100)
  hex HEX...                           raw bytes in hex digits ("00ff 10")
  raw TEXT...                          the bytes of the text, no length
  fill N BYTE                          N copies of BYTE
  matrix identity | matrix X*16        16 floats, row by row
  end                                  the tag "END " (four bytes, no length)
  head I I I I S S S S I I S           a HEAD payload: 4 i32, 4 strings, 2 i32,
                                       a string: vertices, polygons, materials,
                                       textures, ... The control shows the first
                                       two: when the file loads, kvxf-pack writes
                                       them in a top-level HEAD object's head as
                                       counted from the meshes the file holds
  chunk TAG [method M] [length L] { PAYLOAD }
                                       tag, u32 length, payload; with method, the
                                       length counts a method byte M that precedes
                                       the payload coded by method M
  repeat N { STATEMENTS }              the block N times (N <= 16777216)

PROPERTY SETS (put them in: chunk 72PS { ... })
  property TYPE S [as VTYPE] VALUE... [flags F] [second S] [id N]
    A property chunk "7400".."7406" by TYPE (text int bool float vector quat
    matrix, type ids 1 2 4 8 16 32 64) with a "7499" record: u8 flags (default
    14), name, second name (default nostr), i32 value type (VTYPE, a type name
    or any number; default TYPE), the value: text S | int N | bool true, false
    or a byte | float X | vector X Y Z | quat X Y Z W | matrix identity or 16
    floats; a value type outside the seven has no value. id adds "7498".
  alias TYPE S LINK COMPONENT [id N]
    A property chunk with a "7497" record: i32 type id, name, link name (S),
    i16 component index (-1 = none).

MULTIPLEXED STREAMS (in the payload of an MSTR object)
  mstr [count N] [active K] [packet P] { ... }
    Writes i32 count (default: the streams defined) and packets {i32 index, i32
    length, bytes}. Inside the block:
  stream TAG [parent N] [attach] [method M] [length L] { PAYLOAD }
    Sub-stream 0, 1, ... in order: tag, length, i32 parent index, method byte,
    the payload stored as it stands (readers do not apply the method).
    With streams alone the packets are made as the system's writer makes them:
    the first 13 bytes of every stream, then passes in which up to K streams
    (default all) send up to P bytes (default 2048) each, and {j, 0} once a
    stream is empty. Any other statement lists the packets instead:
  packet J N | packet J rest    {J, N} and the next N bytes of stream J (the
                                header alone when J names no stream above or N<=0)
  close J                       {J, 0}
  payload statements            raw bytes between the packets

SOUNDS
  sound TAG NAME PATH [CODING BYTES]
    A sound payload chunk made from the audio file PATH (read when packing): 7499
    the file as it is (a WAVE or MIDI file); 7498 16-bit samples block-coded (CODING
    plain, split, delta, haar or cosine; BYTES stored, zlib or arith); 7496..7492
    the music codec MBS48..MB8 (the file must have the variant's rate and channels);
    7491 LR24 and 7490 LQ36 speech (CODING base or layered) at 8000 Hz mono. PCM
    comes from a RIFF WAVE file, or raw 8000 Hz mono samples for a PATH ending .raw.
    Written in a sound object (object "7403" { sound ...; chunk 7404 { u8 KIND }
    end }, KIND 1 wave, 2 MIDI) or in an entry of the sound list inside SMTN
    (chunk 7400 { chunk 7401 { sound ... end } end }: 7401 a wave, 7402 a MIDI sound).
    The play-sound action's block is u8 LOOP; i32 REPEAT START END, in ms; an END of
    0 (not after START) plays to the file's end.

EXAMPLE
  version "0951"
  object HEAD { head 0 0 0 0 "title" nostr nostr nostr 0 0 nostr }
  object AHEA method 1 {
    chunk AHE2 { u16 1 1 }
    chunk AHSB { i32 900 -1; matrix identity }
  }
  object NODE parent 1 attach method 2 { hex 0102030405 }
  object NODE parent 0 { chunk 72PS {
    property matrix "Transform" identity
    alias vector "Translation" "Transform" -1
  } }
)";

// Returns the exit status 1, so a caller can report and leave in one statement. The line break is
// added here; messages come without one.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kvxf-pack: %s\n", message.c_str());
  return 1;
}

// An object's parent is an object read before it, or 0 for the scene: a file whose object
// names itself, a later object or none loads with that object left out, which a
// description never means. The objects are numbered as the top-level statements list them,
// up to the first that numbers objects otherwise (a repeat, a multiplexed stream), where
// the check ends. The packer itself writes such parents as the fixtures of damaged files.
bool ParentsReadEarlier(const std::vector<plenar::tools::PackStatement>& statements,
                        std::string* message) {
  // The number of the object last met. Counting starts at 1 for the first object because 0 stands
  // for the scene.
  int64_t index = 0;
  for (const plenar::tools::PackStatement& s : statements) {
    // From here on the numbers can no longer be told from the statements, so what was checked so
    // far stands and the rest of the description is accepted as it is.
    if (s.keyword == "repeat" || s.keyword == "mstr") return true;
    // Settings such as version, and raw payload statements, take no object number.
    if (s.keyword != "object") continue;
    ++index;
    // Word 0 is the tag, so the search starts at 1, and the bound i + 1 makes sure that a word
    // follows "parent". In "object NODE parent 2 attach" the words are NODE, parent, 2, attach,
    // and i stops at 1 with the value at 2.
    for (size_t i = 1; i + 1 < s.args.size(); ++i) {
      // A quoted "parent" is a string and not the keyword.
      if (s.args[i].quoted || s.args[i].text != "parent") continue;
      int64_t parent = 0;
      const std::string& text = s.args[i + 1].text;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parent);
      if (error != std::errc() || end != text.data() + text.size()) break;  // the packer says
      // The object itself is already counted, so equality means that it names itself. For the
      // third object, index is 3: parents 0, 1 and 2 pass, while 3 and above or a negative number
      // are refused.
      if (parent < 0 || parent >= index) {
        *message = std::to_string(s.line) + ": object " + std::to_string(index) + " names parent " +
                   text + ", not an object read before it (0 is the scene)";
        // The message starts with the line number, so that Main can put the description's path and
        // a colon before it. The first bad parent ends the check.
        return false;
      }
    }
  }
  return true;
}

// The vertices and polygons of every mesh of the file, as they load.
struct MeshCounts {
  // The sums are 64-bit so that adding up the 32-bit counts of many meshes does not overflow; they
  // are cut to the header's 32-bit range when they are written.
  int64_t vertices = 0, polygons = 0;
};

// Adds the meshes of a sibling list and of the trees below it to counts. The loop follows siblings
// and the recursion goes down through attachments and children, so the call depth grows with the
// depth of the tree and not with the length of a list. A null first adds nothing, which ends the
// recursion at objects without either list.
void Count(const plenar::CChunkObject* first, MeshCounts* counts) {
  for (const plenar::CChunkObject* object = first; object; object = object->GetNextSibling()) {
    // The cast also accepts classes derived from the mesh class. Objects of other kinds add
    // nothing themselves, but the lists below them are still searched, as are those of a mesh.
    if (const auto* mesh = dynamic_cast<const plenar::CMesh*>(object)) {
      counts->vertices += mesh->GetVertexCount();
      // Faces are counted as loaded, after polygons have been split: a mesh written as one
      // pentagon and one triangle adds 4 and not 2.
      counts->polygons += mesh->GetFaceCount();
    }
    Count(object->GetFirstAttachment(), counts);
    Count(object->GetFirstChild(), counts);
  }
}

// The description with the vertex and polygon counts of its top-level HEAD objects' head
// statements set to what the packed file's meshes hold, so that the control's status text tells the truth however
// the description was written. False when the file does not load (it is written as it
// is) or has no such header.
bool WithCountedHeader(std::vector<plenar::tools::PackStatement>* statements,
                       const std::vector<uint8_t>& file) {
  // A scratch tree for counting, dropped when the function returns. Filling it needs the object
  // classes, so Main must have registered them before this call.
  plenar::CContentRoot root;
  // The whole file goes in as a single block. When it does not load, the statements have not been
  // touched yet, and the caller keeps the file from its first packing.
  if (!plenar::tools::LoadSucceeded(plenar::tools::LoadObjectFile(root, file, file.size())))
    return false;
  MeshCounts counts;
  // The root has attachments as well as children, and a mesh may lie below either, so both lists
  // add to the same sums.
  Count(root.GetFirstAttachment(), &counts);
  Count(root.GetFirstChild(), &counts);
  bool changed = false;
  // Looks at top-level objects alone: a HEAD inside another object's block keeps the numbers its
  // description gives.
  for (plenar::tools::PackStatement& object : *statements) {
    if (object.keyword != "object" || object.args.empty() || object.args[0].text != "HEAD")
      continue;
    // A HEAD block may hold several statements, and each head directly in it is updated. One
    // nested deeper, in a repeat for instance, is left as written.
    for (plenar::tools::PackStatement& head : object.block) {
      // The first two arguments are overwritten below, so a statement with fewer must be passed
      // over.
      if (head.keyword != "head" || head.args.size() < 2) continue;
      const int64_t values[2] = {counts.vertices, counts.polygons};
      for (size_t i = 0; i < 2; ++i) {
        // The head statement writes these as i32, so a larger sum is held at INT32_MAX. The false
        // marks the word as unquoted, as a number typed in the description would be.
        head.args[i] = {std::to_string(std::min<int64_t>(values[i], INT32_MAX)), false};
      }
      changed = true;
    }
  }
  // True means that a head statement was rewritten, even if its numbers were right already; the
  // caller then has to pack again for the change to reach the file.
  return changed;
}

// Runs in a fixed order: registration, reading, parsing and packing, the check of parents, the
// counted header, and the output last. Each failure returns before the output is written, so a bad
// description leaves an existing file at OUT as it was. The parsed statements are kept through all
// of this because the parent check reads them and the header step changes them before a second
// packing.
int Main(int argc, char** argv) {
  // Tested before the argument count, since a lone --help would otherwise be refused as a wrong
  // call. Help goes to standard output with status 0, the usage message to standard error with
  // status 1.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    // The help texts are string views, so they are written by length and without any format
    // interpretation.
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    std::fwrite("\n", 1, 1, stdout);
    std::fwrite(plenar::tools::kScenePackHelp.data(), 1, plenar::tools::kScenePackHelp.size(),
                stdout);
    std::fwrite("\n", 1, 1, stdout);
    std::fwrite(plenar::tools::kExtrasPackHelp.data(), 1, plenar::tools::kExtrasPackHelp.size(),
                stdout);
    std::fwrite("\n", 1, 1, stdout);
    std::fwrite(plenar::tools::kMotionPackHelp.data(), 1, plenar::tools::kMotionPackHelp.size(),
                stdout);
    std::fwrite("\n", 1, 1, stdout);
    std::fwrite(plenar::tools::kEventPackHelp.data(), 1, plenar::tools::kEventPackHelp.size(),
                stdout);
    std::fwrite("\n", 1, 1, stdout);
    std::fwrite(plenar::tools::kAnimPackHelp.data(), 1, plenar::tools::kAnimPackHelp.size(),
                stdout);
    return 0;
  }
  if (argc != 3) return Fail("usage: kvxf-pack DESCRIPTION OUT (kvxf-pack --help for the format)");
  const std::string description_path = argv[1];
  const std::string out_path = argv[2];

  // The packed file is loaded again to count its meshes, and loading builds objects through this
  // registry. The registrations are joined by ||, so the first that fails ends the program.
  plenar::CClassRegistry& registry = plenar::CClassRegistry::Instance();
  if (!plenar::RegisterFormatClasses(registry) || !plenar::RegisterSceneClasses(registry) ||
      !plenar::RegisterRenderClasses(registry) || !plenar::RegisterEngineClasses(registry))
    return Fail("out of memory");
  plenar::InstallRenderLayerServices();
  // These add the statement words of the other packs to the basic ones. It has to happen before
  // the description is packed, or their words would be unknown to the packer.
  if (!plenar::tools::RegisterScenePackStatements() || !plenar::tools::RegisterSoundPackStatements() ||
      !plenar::tools::RegisterExtrasPackStatements() ||
      !plenar::tools::RegisterAnimPackStatements())
    return Fail("out of memory");
  std::string text;
  // The reason lives just as long as this statement; it is passed to Fail as it stands, without a
  // line number, because nothing has been parsed yet.
  if (std::string why; !platform::base::ReadInputText(description_path, &text, &why))
    return Fail(why);
  std::vector<uint8_t> file;
  plenar::tools::PackError error;
  std::vector<plenar::tools::PackStatement> statements;
  // Packing is skipped when parsing fails, so error still describes the parse error and its line.
  const bool packed = plenar::tools::ParsePackDescription(text, &statements, &error) &&
                      plenar::tools::PackObjectFile(statements, &file, &error);
  if (!packed) {
    const std::string where = description_path == "-" ? "<stdin>" : description_path;
    return Fail(where + ":" + (error.line > 0 ? std::to_string(error.line) + ":" : "") + " " +
                error.message);
  }
  // Runs after packing, so that faults the packer finds are reported first and the statements are
  // known to be well formed here.
  if (std::string message; !ParentsReadEarlier(statements, &message)) {
    const std::string where = description_path == "-" ? "<stdin>" : description_path;
    return Fail(where + ":" + message);
  }
  // Packing again from the changed statements replaces the whole file, since the header's payload
  // may be coded and the bytes are scrambled. Without a change the && skips this, and the first
  // result is written.
  if (WithCountedHeader(&statements, file) &&
      !plenar::tools::PackObjectFile(statements, &file, &error)) {
    return Fail("the header's counts cannot be written: " + error.message);
  }
  // A file already there is replaced only by a file of its own kind (the magic written),
  // so that a mistaken argument never costs a description or another tool's file.
  const std::string magic(file.begin(), file.begin() + std::min<size_t>(4, file.size()));
  // The magic is taken from the packed bytes, so it is KVXF unless the description sets another. A
  // truncate below 4 leaves fewer bytes, and the min above keeps the range inside the file:
  // "truncate 2" gives a magic of two bytes.
  const platform::base::OutputKind kind{"an object file", ".kvx", magic};
  std::string refusal;
  // The refusal text comes from the writer and is printed unchanged. This is the first point at
  // which OUT is touched.
  if (!platform::base::WriteOutputFile(out_path, kind, file, &refusal)) return Fail(refusal);
  return 0;
}

}  // namespace

// Main is handed over as a function and its result becomes the program's exit status. The name is
// the one that Fail puts before its messages, so the two should stay the same.
int main(int argc, char** argv) {
  return platform::base::RunProgram("kvxf-pack", argc, argv, Main);
}
