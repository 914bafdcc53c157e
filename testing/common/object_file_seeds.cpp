/*
 * Builds a fixed set of small object files in memory, some well formed and some broken on purpose,
 * and can write them to a directory. Small helpers make the payloads, one function per kind of
 * file puts them through ObjectFileBuilder, and MakeObjectFileSeeds names the results. Nothing is
 * cached or shared, so each call builds the set afresh with the same bytes.
 */
#include "testing/common/object_file_seeds.h"

#include <fstream>

#include "platform/base/byte_order.h"

namespace plenar::tools {

using platform::base::StoreLEFloat;
namespace {

constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

// Only "0100" changes how the strings are stored, so the default also serves the "0200" list.
Bytes Head(uint32_t version = MakeTag("0300")) {
  return HeaderPayload({1, 2, 3, 4, 5, 6}, {"title", "", "author", "tool", "note"}, version);
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes SceneHeaderPayload() {
  Bytes ahsb = Cat({Le32(95), Le32(3)});
  for (int i = 0; i < 16; ++i) {
    uint8_t bits[4];
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so this writes the identity.
    StoreLEFloat(bits, i % 5 == 0 ? 1.0f : 0.0f);
    Append(ahsb, bits);
  }
  return Cat({Chunk(T("AHE1"), {}), Chunk(T("AHE2"), Cat({Bytes{2, 0, 3, 0}})),
              Chunk(T("AHSB"), ahsb), Chunk(T("AHMS"), Le32(0x3CD01A37)), Chunk(T("ZZZZ"), Le32(7)),
              EndChunk()});
}

// The main seed: every method, both attach modes, placeholders, a multiplexed stream.
Bytes Rich() {
  ObjectFileBuilder file("0951");
  // The repeated word gives an LZ coder matches to find.
  const Bytes node = Text("node payload with some repeated repeated repeated text");
  // Counting objects from one, parent 3 is the first NODE and parent 4 is MMES, so the order of
  // these calls matters: an object put in earlier shifts the numbers. Parent 99 lies past the last
  // object.
  file.Add(TopLevelObject(T("HEAD"), 0, Head()))
      .Add(TopLevelObject(T("AHEA"), 0, SceneHeaderPayload(), 1))
      .Add(TopLevelObject(T("NODE"), 0, node, 0))
      .Add(TopLevelObject(T("MMES"), 3, node, 1))
      .Add(TopLevelObject(T("MESH"), 3, node, 2, /*attach=*/true))
      .Add(TopLevelObject(T("DMMY"), 4, node, 3))
      .Add(TopLevelObject(T("QQQQ"), 0, node, 1))
      .Add(TopLevelObject(
          T("TXTR"), 0,
          Cat({Chunk(T("CI24"), Text("inner image")), Chunk(T("XXXX"), {}), EndChunk()})))
      .Add(TopLevelObject(T("MSTR"), 0,
                          MultiStreamPayload({SubStreamObject(T("CI32"), 8, Bytes(3000, 7)),
                                              SubStreamObject(T("ZZZZ"), 0, Bytes(20, 1)),
                                              SubStreamObject(T("NODE"), 3, Bytes(40, 2), true)})))
      .Add(TopLevelObject(T("NODE"), 99, node))
      .Add(TopLevelObject(T("MATN"), 12, node))
      .Add(EndChunk());
  return file.Build();
}

Bytes Version(std::string_view version) {
  ObjectFileBuilder file(version);
  // No end chunk follows, so the body simply stops after NODE.
  file.Add(TopLevelObject(T("HEAD"), 0, Head())).Add(TopLevelObject(T("NODE"), 1, Text("n")));
  return file.Build();
}

Bytes List0200() {
  const Bytes head = Head();
  const Bytes child = ListObject0200(T("NODE"), Text("child"), {}, {});
  const Bytes attachment = ListObject0200(T("DMMY"), Text("attachment"), {}, {});
  ObjectFileBuilder file("0200");
  file.Add(ListObject0200(T("HEAD"), head, {}, {}))
      .Add(ListObject0200(T("NODE"), Text("parent"), attachment, Cat({child, child})))
      .Add(ListObject0200(T("QQQQ"), Text("unknown"), child, child))
      .Add(ListObject0200(T("MMES"), Text("after"), {}, {}))
      .Add(EndChunk());
  return file.Build();
}

Bytes List0100() {
  ObjectFileBuilder file("0100");
  const Bytes image = Chunk(T("CIMG"), Text("image"));
  file.Add(Chunk(T("HEAD"), Head(MakeTag("0100"))))
      .Add(Chunk(T("OBJ "), Cat({Text("group"), Bytes{0}, image, EndChunk()})))
      .Add(Chunk(T("MAT "), Cat({Chunk(T("MATN"), Text("m")), EndChunk()})))
      .Add(EndChunk());
  return file.Build();
}

Bytes Truncated() {
  Bytes file = Rich();
  // The cut comes after Build, so the header still states the full length: 900 bytes would become
  // 600 and still claim 900.
  file.resize(file.size() * 2 / 3);
  return file;
}

Bytes BadLengths() {
  ObjectFileBuilder file("0951");
  file.Add(TopLevelObject(T("HEAD"), 0, Head()))
      .Add(Cat({Le32(T("NODE")), Le32(0x7FFFFFF0), Le32(0), Bytes{0}, Text("short")}));
  return file.Build();
}

Bytes DeepChain() {
  ObjectFileBuilder file("0951");
  // Object i + 1 names object i as its parent, which makes one chain 300 deep; the first has
  // parent 0.
  for (int i = 0; i < 300; ++i) file.Add(TopLevelObject(T("NODE"), i, Text("d")));
  return file.Build();
}

}  // namespace

std::vector<NamedFile> MakeObjectFileSeeds() {
  // The names become file names in WriteObjectFileSeeds, so they must differ. The last entry stops
  // after magic and version, with no key header.
  return {
      {"rich", Rich()},
      {"version_0300", Version("0300")},
      {"version_0850", Version("0850")},
      {"version_0960", Version("0960")},
      {"version_1000", Version("1000")},
      {"wrong_magic", ObjectFileBuilder("0951").SetMagic("KVXG").Add(Head()).Build()},
      {"list_0200", List0200()},
      {"list_0100", List0100()},
      {"truncated", Truncated()},
      {"bad_lengths", BadLengths()},
      {"no_total", ObjectFileBuilder("0951")
                       .SetTotal(std::nullopt)
                       .Add(TopLevelObject(T("HEAD"), 0, Head()))
                       .Build()},
      {"deep_chain", DeepChain()},
      {"clear_only", Bytes{'K', 'V', 'X', 'F', '0', '9', '5', '1'}},
  };
}

bool WriteObjectFileSeeds(const std::filesystem::path& dir) {
  for (const NamedFile& seed : MakeObjectFileSeeds()) {
    // The directory must exist already, as opening a stream does not create it. Binary mode keeps
    // newline bytes unchanged on Windows.
    std::ofstream out(dir / (seed.name + ".kvx"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace plenar::tools
