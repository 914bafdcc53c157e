/*
 * Turns pack statements, the text form of scene and engine objects, into the bytes of object
 * bodies. Each handler reads its arguments through an Args cursor and writes its body through
 * Written, which supplies a stream already set to the file's version. Some handlers fill a scene
 * object and let it write itself; older mesh layouts and the engine objects are put together by
 * hand from fields and chunks. The one piece of state kept between statements is the owner that
 * numbers materials. RegisterScenePackStatements has to run before a pack can use these
 * statements.
 */
#include "testing/common/scene_pack.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <tuple>

#include "platform/base/byte_order.h"
#include "player/format/content_base.h"
#include "player/render/image24.h"
#include "player/render/image32.h"
#include "player/scene/background.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/named_array.h"
#include "player/scene/object_group.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/pack_writer.h"

namespace plenar::tools {

using platform::base::LoadLE32;
using platform::base::StoreLE32;

// Text only: nothing here parses it. The keywords, ranges and defaults that count are those of the
// readers below, so a change there has to be repeated in these words.
const std::string_view kScenePackHelp =
    R"(SCENE OBJECTS (payload statements; each writes an object's whole body)
  node S [hidden] [at X Y Z]        a NODE body (name, transform, flags)
  group S                           an "OBJ " body (before 0200 the child list follows:
                                    write it with object statements and end)
  background                        a BGND body (empty)
  backgroundimage MODE COLOUR       a BGDI body
  texturebitmap CI24|CI32 S W H fill C | checker C0 C1 CELL
    A CI24 or CI32 body (the object's tag) written by the system's writer: the
    texture bitmap S of W x H pixels (1-4096), filled with C or checkered in squares
    of CELL pixels, C0 at the top left (colours 0xRRGGBB, opaque).
  material S [number N] { SETTINGS }
    A MATN body written by the system's writer, numbered by the file's running count
    of materials (0, 1, ...) unless number N is given. SETTINGS: method N; flags N;
    ambient K R G B; diffuse K R G B; specular K R G B; smoothness X;
    transparency X; texopacity X; bump X; reflection X; selfillum X; refraction X;
    texture S; bumptexture S; reflectiontexture S.
  mesh S [hidden] [word N] [at X Y Z] { GEOMETRY }
    A MESH body in the layout of the file's version: from 0300 on the system's
    writer (raw form: NODE, BBOX, MRAW, MMAT, MSMO); 0200 VIDX, UVI1, PGON, VERT,
    VTUV, NODE, BBOX; before 0200 the inline node and box, PCHK groups, VERT, VTUV.
    GEOMETRY: vertex X Y Z [X Y Z...]; uv U V [U V...];
    polygon M V0 V1 V2... [uv T0 T1 T2...] [edges E] (M a material number, E the
    edge bits, bit k smooth edge k, default all); box XMIN XMAX YMIN YMAX ZMIN ZMAX
    (default the box of the vertices).

ENGINE OBJECTS (payload statements; each writes an object's whole body. Bodies of files
whose version is 0500 or below take the old form where the class has one)
  meshnode S ID [frames F] [quarrin] [hidden] [word N] [at X Y Z] { GEOMETRY; SKIN; MORPH }
    An MMES body: a "UMES" (quarrin: "IMES", the geometry compressed) chunk holding the
    link (i32 ID, i32 F, default 0) and a MESH body, then "SKIN" when given, then
    "END "; old form: the link and the MESH body. SKIN: skin 1 BONE... (one bone number
    a vertex, negative for none), or skin MODE { vertex [BONE WEIGHT]... } a line a
    vertex for modes 0, 2 and 3 (WEIGHT a float).
  clonenode S ID SOURCE [frames F] [hidden] [at X Y Z]
    An MMES body with a "CMES" chunk: the link, a NODE body and SOURCE, the id of the
    mesh node whose geometry it takes.
  dummynode S ID [frames F] [hidden] [at X Y Z]
  bonenode S ID [frames F] [hidden] [at X Y Z]
    A DMMY or BNEY body: "NODE", "MMOV" (the link), "END ".
  cameranode S ID [frames F] [at X Y Z] [fov A] [kind K] [walk H K W]
    A CMRA body: "NODE", "CFCD" (walk: eye height, knee height, width), "CFCT" (kind),
    "CFOV" (fov), "MMOV", "END "; old form: the link, the name and the transform.
  nodeset S ID [MEMBER...]          an NSCN body: name, id, the member ids
  motionbank { object S { motion ID S FIRST SECOND } }
                                    an SMBK body
  imagesets { imageset S ID { image W H KIND [hotspot X Y] [colour C] [clear] } }
    A 72SS body of 72SB sets, each of 72ST pointer images of W x H pixels: KIND 1 (two
    colours) or 2 (RGB), the colour image filled with C (0xRRGGBB, default 0), the mask
    opaque unless clear.
)";

namespace {

constexpr uint32_t kAllSmooth = 0xFFFFFFFFu;
// The slot in the pack's state where the Material handler keeps its owner from one statement to
// the next.
constexpr std::string_view kOwnerKey = "scene.materials";

// A statement's arguments, read in order; every reader returns false with the message.
class Args {
 public:
  // Keeps a reference and a pointer, so the statement and the message must outlive the cursor.
  Args(const PackStatement& s, std::string* message) : s_(s), message_(message) {}

  bool More() const { return next_ < s_.args.size(); }
  // Looks without consuming; the caller follows a match with Skip. A quoted argument does not
  // match, so "hidden" in quotes is a value and not an option.
  bool AtWord(std::string_view word) const {
    return next_ < s_.args.size() && !s_.args[next_].quoted && s_.args[next_].text == word;
  }
  // Returns false so that a caller can report and leave in one expression, as End and NoBlock do.
  // It replaces whatever message was there.
  bool Fail(const std::string& message) {
    *message_ = message;
    return false;
  }
  bool Int(int64_t lo, int64_t hi, int64_t* value) {
    if (next_ >= s_.args.size()) return Fail("an argument is missing");
    // The cursor moves on even when the argument does not parse, so a reader cannot be retried on
    // the same argument; callers stop at the first false.
    return PackInt(s_.args[next_++], lo, hi, value, message_);
  }
  bool Float(float* value) {
    if (next_ >= s_.args.size()) return Fail("an argument is missing");
    return PackFloat(s_.args[next_++], value, message_);
  }
  bool String(std::optional<std::string>* value) {
    if (next_ >= s_.args.size()) return Fail("an argument is missing");
    return PackString(s_.args[next_++], value, message_);
  }
  void Skip() { ++next_; }
  // Succeeds when all arguments are read, otherwise names the first one left. This is how handlers
  // reject trailing or unknown words.
  bool End() {
    return next_ >= s_.args.size() || Fail("unexpected argument '" + s_.args[next_].text + "'");
  }
  bool NoBlock() { return !s_.has_block || Fail("takes no block"); }

 private:
  const PackStatement& s_;
  std::string* message_;
  size_t next_ = 0;
};

// The options after a node's or mesh's name.
struct Placement {
  std::optional<std::string> name;
  bool hidden = false;
  CVector3 at;
  int32_t word = 0;
};

// Reads the name, then options in any order; a repeated option replaces the earlier one. With
// allow_word false, "word" is reported like an unknown argument.
bool ReadPlacement(Args& args, bool allow_word, Placement* out) {
  if (!args.String(&out->name)) return false;
  while (args.More()) {
    if (args.AtWord("hidden")) {
      args.Skip();
      out->hidden = true;
    } else if (args.AtWord("at")) {
      args.Skip();
      if (!args.Float(&out->at.x) || !args.Float(&out->at.y) || !args.Float(&out->at.z))
        return false;
    } else if (allow_word && args.AtWord("word")) {
      args.Skip();
      int64_t word = 0;
      // The range spans both the signed and the unsigned 32-bit reading, so -1 and 4294967295 are
      // both accepted and give the same stored bits.
      if (!args.Int(INT32_MIN, UINT32_MAX, &word)) return false;
      out->word = static_cast<int32_t>(word);
    } else {
      return args.End();
    }
  }
  return true;
}

void Place(const Placement& placement, CNode* node) {
  // A missing name skips the call and leaves the node as constructed; an empty name that is
  // present is set.
  if (placement.name) node->SetName(placement.name->c_str());
  CMatrix4x4 local;
  local.SetIdentity();
  local.SetTranslation(placement.at.x, placement.at.y, placement.at.z);
  node->SetTransform(local);
  node->SetHidden(placement.hidden, true);
}

// Sets the version before body runs, because the scene classes' Write gets nothing but the stream.
std::vector<uint8_t> Written(uint32_t version, const ChunkBody& body) {
  return WriteToBytes([&](CChunkStream& out) {
    out.set_version(version);
    body(out);
  });
}

// The system writes strings with a length; "0100" files keep them NUL-terminated. Rewrites count
// strings from offset on in that form.
void NulStrings(uint32_t version, size_t offset, int count, std::vector<uint8_t>* bytes) {
  if (version != kVersion0100) return;
  // Everything before offset is copied as it is. From there at walks the source bytes while out
  // grows separately, since a whole string gets three bytes shorter: four bytes of length go and
  // one NUL comes.
  std::vector<uint8_t> out(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(offset, bytes->size())));
  size_t at = offset;
  for (int i = 0; i < count && at + 4 <= bytes->size(); ++i) {
    // The length is limited to the bytes that are left, so a larger count does not read past the
    // buffer. Example: 03 00 00 00 and b o x, seven bytes, become b o x 00, four bytes; a length
    // of 0 becomes a lone 00.
    const size_t length = std::min<size_t>(LoadLE32(bytes->data() + at), bytes->size() - at - 4);
    out.insert(out.end(), bytes->begin() + static_cast<std::ptrdiff_t>(at + 4),
               bytes->begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    out.push_back(0);
    at += 4 + length;
  }
  out.insert(out.end(), bytes->begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes->size())),
             bytes->end());
  *bytes = std::move(out);
}

// Shows the common shape of the handlers: read and check the arguments, fill an object, write it,
// then adapt the strings. The name leads a node body, hence one string at offset 0.
bool Node(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
          std::string* message) {
  Args args(s, message);
  Placement placement;
  if (!ReadPlacement(args, false, &placement) || !args.NoBlock()) return false;
  CNode node;
  Place(placement, &node);
  *out = Written(version, [&](CChunkStream& stream) { node.Write(stream); });
  NulStrings(version, 0, 1, out);
  return true;
}

bool Group(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
           std::string* message) {
  Args args(s, message);
  std::optional<std::string> name;
  if (!args.String(&name) || !args.End() || !args.NoBlock()) return false;
  CObjectGroup group;
  if (name) group.SetName(name->c_str());
  *out = Written(version, [&](CChunkStream& stream) { group.Write(stream); });
  NulStrings(version, 0, 1, out);
  return true;
}

bool Background(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
                std::string* message) {
  Args args(s, message);
  if (!args.End() || !args.NoBlock()) return false;
  CBackground background;
  *out = Written(version, [&](CChunkStream& stream) { background.Write(stream); });
  return true;
}

bool BackgroundImage(const PackStatement& s, uint32_t version, PackState&,
                     std::vector<uint8_t>* out, std::string* message) {
  Args args(s, message);
  int64_t mode = 0;
  int64_t colour = 0;
  // The mode is a signed number, while the colour may use all 32 bits.
  if (!args.Int(INT32_MIN, INT32_MAX, &mode) || !args.Int(0, UINT32_MAX, &colour) || !args.End() ||
      !args.NoBlock()) {
    return false;
  }
  CBackgroundImage image(static_cast<uint32_t>(colour));
  image.SetMode(static_cast<int32_t>(mode));
  *out = Written(version, [&](CChunkStream& stream) { image.Write(stream); });
  return true;
}

// The pixels of a texture bitmap statement's pattern, 0xAARRGGBB with alpha 255.
bool ReadPattern(Args& args, int32_t width, int32_t height, std::vector<uint32_t>* pixels) {
  int64_t first = 0, second = 0, cell = 1;
  if (args.AtWord("fill")) {
    args.Skip();
    if (!args.Int(0, 0xFFFFFF, &first)) return false;
    // A fill is a checker with both colours equal, so one loop serves both; cell stays 1 and
    // merely has to be non-zero for the divisions.
    second = first;
  } else if (args.AtWord("checker")) {
    args.Skip();
    if (!args.Int(0, 0xFFFFFF, &first) || !args.Int(0, 0xFFFFFF, &second) ||
        !args.Int(1, 4096, &cell)) {
      return false;
    }
  } else {
    return args.Fail("wants fill C or checker C0 C1 CELL");
  }
  pixels->resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Cell column plus cell row decides the colour: with cells of 4, pixel (5, 2) gives 1 + 0,
      // odd, the second colour, and (5, 6) gives 1 + 1, even, the first.
      const bool odd = ((x / cell) + (y / cell)) % 2 != 0;
      (*pixels)[static_cast<size_t>(y) * width + x] =
          0xFF000000u | static_cast<uint32_t>(odd ? second : first);
    }
  }
  return true;
}

bool TextureBitmap(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
                   std::string* message) {
  Args args(s, message);
  // The tag picks the image class that does the writing; it stands before the name.
  const bool alpha = args.AtWord("CI32");
  if (!alpha && !args.AtWord("CI24")) return args.Fail("wants CI24 or CI32 first");
  args.Skip();
  std::optional<std::string> name;
  int64_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  // The chain runs left to right: width and height are read and bounded before ReadPattern sizes
  // the pixels by them, at most 4096 * 4096 entries.
  if (!args.String(&name) || !args.Int(1, 4096, &width) || !args.Int(1, 4096, &height) ||
      !ReadPattern(args, static_cast<int32_t>(width), static_cast<int32_t>(height), &pixels) ||
      !args.End() || !args.NoBlock()) {
    return false;
  }
  const char* text = name ? name->c_str() : nullptr;
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  std::unique_ptr<CTextureBitmap> image;
  if (alpha) {
    image = std::make_unique<CImage32>(text, w, h, pixels.data());
  } else {
    image = std::make_unique<CImage24>(text, w, h, pixels.data());
  }
  // Written returns bytes alone, so the image's own verdict is carried out of the lambda in this
  // flag.
  bool written = false;
  *out = Written(version, [&](CChunkStream& stream) { written = image->Write(stream); });
  return written || args.Fail("the image cannot be written");
}

// Writes one material body; a setting that is not named keeps what the constructor gave it. The
// names start at byte 96: 12 bytes of ints, 3 * 4 * 4 = 48 of colours and 9 * 4 = 36 of floats
// come first.
bool Material(const PackStatement& s, uint32_t version, PackState& state, std::vector<uint8_t>* out,
              std::string* message) {
  Args args(s, message);
  std::optional<std::string> name;
  std::optional<int64_t> number;
  if (!args.String(&name)) return false;
  if (args.AtWord("number")) {
    args.Skip();
    int64_t n = 0;
    if (!args.Int(INT32_MIN, INT32_MAX, &n)) return false;
    number = n;
  }
  if (!args.End()) return false;
  // The materials of one file stand under one owner, whose count numbers them.
  auto& owner_slot = state[std::string(kOwnerKey)];
  // The first material creates the owner and later ones find it. The any_cast below copies the
  // shared pointer, not the owner, so each statement adds to the same count.
  if (!owner_slot.has_value()) owner_slot = std::make_shared<CContentBase>();
  auto owner = std::any_cast<std::shared_ptr<CContentBase>>(owner_slot);
  auto* material = new CMaterial();
  // Added before the write, because the number that goes into the body comes from the owner's
  // count. The material then stays with the owner, and nothing here deletes it.
  owner->AddChild(material);
  if (name) material->SetName(name->c_str());
  for (const PackStatement& setting : s.block) {
    Args a(setting, message);
    const std::string& k = setting.keyword;
    // Each of these readers takes the setter as a member pointer and calls it once its arguments
    // are read, so a line that fails part way sets nothing.
    const auto colour = [&](void (CMaterial::*set)(float, const CVector3&)) {
      float factor = 0;
      CVector3 c;
      if (!a.Float(&factor) || !a.Float(&c.x) || !a.Float(&c.y) || !a.Float(&c.z)) return false;
      (material->*set)(factor, c);
      return true;
    };
    const auto value = [&](void (CMaterial::*set)(float)) {
      float v = 0;
      if (!a.Float(&v)) return false;
      (material->*set)(v);
      return true;
    };
    const auto text = [&](void (CMaterial::*set)(const char*)) {
      std::optional<std::string> t;
      if (!a.String(&t)) return false;
      (material->*set)(t ? t->c_str() : nullptr);
      return true;
    };
    bool ok = false;
    if (k == "method" || k == "flags") {
      int64_t v = 0;
      ok = a.Int(INT32_MIN, INT32_MAX, &v);
      if (ok && k == "method") material->SetRenderMethod(static_cast<int32_t>(v));
      if (ok && k == "flags") material->SetFlags(static_cast<int32_t>(v));
    } else if (k == "ambient") {
      ok = colour(&CMaterial::SetAmbient);
    } else if (k == "diffuse") {
      ok = colour(&CMaterial::SetDiffuse);
    } else if (k == "specular") {
      ok = colour(&CMaterial::SetSpecular);
    } else if (k == "smoothness") {
      ok = value(&CMaterial::SetSmoothness);
    } else if (k == "transparency") {
      ok = value(&CMaterial::SetTransparency);
    } else if (k == "texopacity") {
      ok = value(&CMaterial::SetTextureOpacity);
    } else if (k == "bump") {
      ok = value(&CMaterial::SetBump);
    } else if (k == "reflection") {
      ok = value(&CMaterial::SetReflection);
    } else if (k == "selfillum") {
      ok = value(&CMaterial::SetSelfIllumination);
    } else if (k == "refraction") {
      ok = value(&CMaterial::SetRefraction);
    } else if (k == "texture") {
      ok = text(&CMaterial::SetTextureName);
    } else if (k == "bumptexture") {
      ok = text(&CMaterial::SetBumpTextureName);
    } else if (k == "reflectiontexture") {
      ok = text(&CMaterial::SetReflectionTextureName);
    } else {
      *message = "unknown material setting '" + k + "'";
      return false;
    }
    // The tests stop at the first failure, so the message put behind the line number tells of the
    // first thing that went wrong.
    if (!ok || !a.End() || !a.NoBlock()) {
      *message = "line " + std::to_string(setting.line) + ": '" + k + "': " + *message;
      return false;
    }
  }
  *out = Written(version, [&](CChunkStream& stream) { material->Write(stream); });
  // An explicit number is patched into the third int of the finished body, bytes 8 to 11, rather
  // than set on the material. The owner's count is not touched, so a later material without a
  // number is still numbered by its place among the materials.
  if (number && out->size() >= 12) StoreLE32(out->data() + 8, static_cast<uint32_t>(*number));
  // Twelve bytes of ints, three colours of four floats and nine floats precede the names.
  NulStrings(version, 96, 4, out);
  return true;
}

// --- Meshes ------------------------------------------------------------------------------

struct PolygonSpec {
  int32_t material = 0;
  std::vector<int32_t> vertices;
  // Empty, or one entry for each vertex: ReadGeometry checks the sizes, and the writers index it
  // by corner.
  std::vector<int32_t> tex;
  uint32_t edges = kAllSmooth;
};

struct MeshSpec {
  Placement placement;
  std::vector<CVector3> vertices;
  std::vector<CTexCoord> uvs;
  std::vector<PolygonSpec> polygons;
  std::optional<CBoundingBox> box;

  // One polygon with texture indices is enough to give a whole 0200 mesh a texture index list; the
  // other polygons are then filled with zeros there.
  bool AnyTex() const {
    return std::any_of(polygons.begin(), polygons.end(),
                       [](const PolygonSpec& p) { return !p.tex.empty(); });
  }
  // An explicit box is returned as given, without a comparison with the vertices.
  CBoundingBox Box() const {
    if (box) return *box;
    CBoundingBox computed;
    computed.FromVertices(vertices.data(), static_cast<int32_t>(vertices.size()));
    return computed;
  }
};

// Appends to mesh in statement order, so several vertex lines continue one numbering from 0. A
// polygon may name vertices of later lines, since indices are merely stored here.
bool ReadGeometry(const PackStatement& s, MeshSpec* mesh, std::string* message) {
  for (const PackStatement& g : s.block) {
    Args a(g, message);
    bool ok = true;
    if (g.keyword == "vertex" || g.keyword == "uv") {
      const size_t width = g.keyword == "vertex" ? 3 : 2;
      // The count is tested before any number is taken: vertex 1 2 3 4 fails since 4 % 3 is 1, and
      // it adds no vertex.
      if (g.args.empty() || g.args.size() % width != 0) {
        ok = a.Fail("takes groups of " + std::to_string(width) + " numbers");
      }
      for (size_t i = 0; ok && i < g.args.size(); i += width) {
        float v[3] = {0, 0, 0};
        for (size_t k = 0; ok && k < width; ++k) ok = a.Float(&v[k]);
        if (!ok) break;
        if (width == 3) {
          mesh->vertices.push_back({v[0], v[1], v[2]});
        } else {
          mesh->uvs.push_back({v[0], v[1]});
        }
      }
    } else if (g.keyword == "polygon") {
      PolygonSpec p;
      int64_t m = 0;
      ok = a.Int(INT32_MIN, INT32_MAX, &m);
      p.material = static_cast<int32_t>(m);
      // Numbers go to whichever list target points at: polygon 0 5 6 7 uv 1 2 3 gives material 0,
      // corners 5 6 7 and texture indices 1 2 3. The word edges takes one number and leaves target
      // alone.
      std::vector<int32_t>* target = &p.vertices;
      while (ok && a.More()) {
        if (a.AtWord("uv")) {
          a.Skip();
          target = &p.tex;
        } else if (a.AtWord("edges")) {
          a.Skip();
          int64_t e = 0;
          ok = a.Int(INT32_MIN, UINT32_MAX, &e);
          p.edges = static_cast<uint32_t>(e);
        } else {
          int64_t index = 0;
          ok = a.Int(INT32_MIN, INT32_MAX, &index);
          target->push_back(static_cast<int32_t>(index));
        }
      }
      if (ok && !p.tex.empty() && p.tex.size() != p.vertices.size()) {
        ok = a.Fail("needs one texture index per corner");
      }
      mesh->polygons.push_back(std::move(p));
    } else if (g.keyword == "box") {
      float b[6];
      // Once a number fails the rest are not read, and the box is built from b only when all six
      // were.
      for (float& v : b) ok = ok && a.Float(&v);
      if (ok) mesh->box = CBoundingBox(b[0], b[1], b[2], b[3], b[4], b[5]);
    } else {
      ok = a.Fail("unknown geometry statement");
    }
    // ok comes first, so End cannot replace the message of an earlier failure with one about the
    // arguments left unread.
    if (!ok || !a.End() || !a.NoBlock()) {
      *message = "line " + std::to_string(g.line) + ": '" + g.keyword + "': " + *message;
      return false;
    }
  }
  return true;
}

// From "0300" on: the system's own writer, raw form.
void WriteCurrentMesh(const MeshSpec& desc, CChunkStream& out, bool compressed = false) {
  // The polygons are handed pointers to these materials, so they are declared before the mesh and
  // outlive it: locals are destroyed in reverse order.
  std::vector<std::unique_ptr<CMaterial>> materials;
  const auto material = [&](int32_t number) {
    // One material for each number: polygons that name the same number get the same pointer. The
    // vector may move its unique_ptrs as it grows, but the materials themselves stay in place.
    for (const auto& m : materials) {
      if (m->GetMaterialNumber() == number) return m.get();
    }
    materials.push_back(std::make_unique<CMaterial>());
    materials.back()->SetMaterialNumber(number);
    return materials.back().get();
  };
  CMesh mesh;
  Place(desc.placement, &mesh);
  mesh.SetStoredWord(desc.placement.word);
  mesh.SetVertices(desc.vertices);
  mesh.SetTexCoords(desc.uvs);
  CPolygonList polygons;
  for (const PolygonSpec& p : desc.polygons) {
    polygons.Add(p.vertices, p.tex, p.edges, material(p.material));
  }
  mesh.BuildFaces(polygons);
  mesh.SetBoundingBox(desc.Box());
  mesh.SetWriteCompressed(compressed);
  mesh.Write(out);
}

// The byte width of an index in a packed list.
uint8_t Width(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  return v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4;
}

// "VIDX" and "UVI1": groups of up to four values behind a control byte of their widths.
void WritePackedIndices(CChunkStream& out, const std::vector<int32_t>& values) {
  for (size_t start = 0; start < values.size(); start += 4) {
    // The last group may be short, and its unused control bits stay 0. Nothing here marks the end,
    // so the total has to be stored elsewhere, as Write0200Mesh does in its second int.
    const size_t n = std::min<size_t>(4, values.size() - start);
    uint8_t control = 0;
    // Two bits a value hold its width less one, the first value in the lowest bits. 5, 300, 70000
    // and -1 take 1, 2, 3 and 4 bytes: 0 + (1 << 2) + (2 << 4) + (3 << 6) = 0xE4, then ten bytes
    // of values.
    for (size_t k = 0; k < n; ++k)
      control |= static_cast<uint8_t>((Width(values[start + k]) - 1) << (2 * k));
    out.WriteByte(control);
    for (size_t k = 0; k < n; ++k) {
      uint8_t bytes[4];
      StoreLE32(bytes, static_cast<uint32_t>(values[start + k]));
      // The little-endian form puts the low bytes first, so cutting it to the width drops nothing
      // but zeros.
      out.WriteBytes(bytes, Width(values[start + k]));
    }
  }
}

void WritePoints(CChunkStream& out, const std::vector<CVector3>& points) {
  out.WriteInt(static_cast<uint32_t>(points.size()));
  for (const CVector3& p : points) {
    out.WriteFloat(p.x);
    out.WriteFloat(p.y);
    out.WriteFloat(p.z);
  }
}

void WritePairs(CChunkStream& out, const std::vector<CTexCoord>& pairs) {
  out.WriteInt(static_cast<uint32_t>(pairs.size()));
  for (const CTexCoord& p : pairs) {
    out.WriteFloat(p.u);
    out.WriteFloat(p.v);
  }
}

// Consecutive polygons that share a key go into one group.
template <typename Key>
std::vector<std::pair<size_t, size_t>> Runs(const std::vector<PolygonSpec>& polygons, Key key,
                                            size_t longest) {
  // Each run is a half-open range of polygon numbers. Only neighbours are joined, which keeps the
  // polygon order: materials 1 1 2 1 give (0, 2), (2, 3) and (3, 4).
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < polygons.size(); ++i) {
    // A new run starts empty as {i, i}, and the assignment after the test stretches the last run
    // to include i. With longest 0xFFFF, 70000 equal polygons give runs of 65535 and 4465.
    if (runs.empty() || key(polygons[runs.back().first]) != key(polygons[i]) ||
        runs.back().second - runs.back().first >= longest) {
      runs.push_back({i, i});
    }
    runs.back().second = i + 1;
  }
  return runs;
}

// Writes four ints and then the chunks of the 0200 layout. The corner check runs in the first
// loop, ahead of any output, so a refused mesh leaves the stream as it was.
bool Write0200Mesh(const MeshSpec& desc, CChunkStream& out, std::string* message) {
  const bool tex = desc.AnyTex();
  std::vector<int32_t> vertex_list;
  std::vector<int32_t> tex_list;
  for (const PolygonSpec& p : desc.polygons) {
    // The corner count goes into the top byte of a group's first int, and 127 is the largest that
    // leaves the highest bit clear.
    if (p.vertices.size() > 127) {
      *message = "0200 polygons have at most 127 corners";
      return false;
    }
    vertex_list.insert(vertex_list.end(), p.vertices.begin(), p.vertices.end());
    // The texture list needs an entry for every corner to stay in step with the vertex list, so
    // polygons without texture indices get zeros.
    for (size_t k = 0; k < p.vertices.size(); ++k) tex_list.push_back(p.tex.empty() ? 0 : p.tex[k]);
  }
  out.WriteInt(tex ? 2 : 1);
  out.WriteInt(static_cast<uint32_t>(vertex_list.size()));
  out.WriteInt(desc.placement.word);
  out.WriteInt(static_cast<uint32_t>(desc.polygons.size()));
  WriteChunk(out, MakeTag("VIDX"), [&](CChunkStream& c) { WritePackedIndices(c, vertex_list); });
  if (tex)
    WriteChunk(out, MakeTag("UVI1"), [&](CChunkStream& c) { WritePackedIndices(c, tex_list); });
  WriteChunk(out, MakeTag("PGON"), [&](CChunkStream& c) {
    const auto key = [](const PolygonSpec& p) {
      // The material is masked here just as it is when written, so neighbours whose stored numbers
      // and corner counts agree share a group.
      return std::pair{p.material & 0xFFFFFF, p.vertices.size()};
    };
    for (const auto& [first, last] : Runs(desc.polygons, key, SIZE_MAX)) {
      const size_t corners = desc.polygons[first].vertices.size();
      // Corner count above, material below: four corners of material 2 give 0x04000002, and
      // material -1 keeps its low 24 bits, 0xFFFFFF.
      c.WriteInt(
          static_cast<uint32_t>((corners << 24) | (desc.polygons[first].material & 0xFFFFFF)));
      c.WriteInt(static_cast<uint32_t>(last - first));
      for (size_t i = first; i < last; ++i) {
        // Zeroed and sized for the largest polygon: 127 corners need (127 + 7) / 8 = 16 bytes, a
        // quad needs one. The first four bytes alone can carry set bits, as edges has 32.
        uint8_t bytes[16] = {};
        StoreLE32(bytes, desc.polygons[i].edges);
        c.WriteBytes(bytes, (corners + 7) / 8);
      }
    }
  });
  WriteChunk(out, MakeTag("VERT"), [&](CChunkStream& c) { WritePoints(c, desc.vertices); });
  // Written whenever the description has coordinates, even if no polygon refers to them; the index
  // list above depends on the polygons instead.
  if (!desc.uvs.empty())
    WriteChunk(out, MakeTag("VTUV"), [&](CChunkStream& c) { WritePairs(c, desc.uvs); });
  WriteChunk(out, MakeTag("NODE"), [&](CChunkStream& c) {
    CNode node;
    Place(desc.placement, &node);
    node.Write(c);
  });
  WriteChunk(out, MakeTag("BBOX"), [&](CChunkStream& c) { desc.Box().Write(&c); });
  out.WriteInt(kTagEnd);
  return true;
}

// Puts the layout of files before 0200 together field by field. The name gets its NUL right here,
// so the callers do not pass the result through NulStrings; a missing name becomes a lone NUL.
bool Write0100Mesh(const MeshSpec& desc, CChunkStream& out, std::string* message) {
  // Strings of these files end with a NUL.
  const std::string name = desc.placement.name.value_or("");
  out.WriteBytes(name.data(), name.size());
  out.WriteByte(0);
  CMatrix4x4 local;
  local.SetIdentity();
  local.SetTranslation(desc.placement.at.x, desc.placement.at.y, desc.placement.at.z);
  local.Write(&out);
  desc.Box().Write(&out);
  out.WriteInt(desc.placement.hidden ? 1 : 0);
  for (const PolygonSpec& p : desc.polygons) {
    // The corner count of a group is stored in a single byte.
    if (p.vertices.size() > 255) {
      *message = "polygons of files before 0200 have at most 255 corners";
      return false;
    }
  }
  const auto key = [](const PolygonSpec& p) {
    // A group has one flag for texture indices, so polygons with and without them cannot share a
    // group even if material and corner count agree.
    return std::tuple{p.material, p.vertices.size(), p.tex.empty()};
  };
  // The group's polygon count is 16 bits wide, so longer runs are split at 0xFFFF.
  for (const auto& run : Runs(desc.polygons, key, 0xFFFF)) {
    const size_t first = run.first;
    const size_t last = run.second;
    WriteChunk(out, MakeTag("PCHK"), [&](CChunkStream& c) {
      const PolygonSpec& head = desc.polygons[first];
      c.WriteInt(head.material);
      const auto count = static_cast<uint16_t>(last - first);
      uint8_t count_bytes[2] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
      c.WriteBytes(count_bytes, 2);
      c.WriteByte(static_cast<uint8_t>(head.vertices.size()));
      c.WriteByte(head.tex.empty() ? 0 : 1);
      for (size_t i = first; i < last; ++i) {
        // The texture index stands right behind its vertex index; the edge words follow once all
        // corners of the group are out. One textured triangle takes 8 bytes of head, 3 * 8 of
        // corners and 4 of edges, 36 in all.
        for (size_t k = 0; k < desc.polygons[i].vertices.size(); ++k) {
          c.WriteInt(desc.polygons[i].vertices[k]);
          if (!head.tex.empty()) c.WriteInt(desc.polygons[i].tex[k]);
        }
      }
      for (size_t i = first; i < last; ++i) c.WriteInt(desc.polygons[i].edges);
    });
  }
  WriteChunk(out, MakeTag("VERT"), [&](CChunkStream& c) { WritePoints(c, desc.vertices); });
  if (!desc.uvs.empty())
    WriteChunk(out, MakeTag("VTUV"), [&](CChunkStream& c) { WritePairs(c, desc.uvs); });
  out.WriteInt(kTagEnd);
  return true;
}

bool Mesh(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
          std::string* message) {
  Args args(s, message);
  MeshSpec desc;
  if (!ReadPlacement(args, true, &desc.placement) || !ReadGeometry(s, &desc, message)) return false;
  // The body lambda returns nothing, so the older writers' verdict comes out through ok; on
  // failure out may hold the part written so far.
  bool ok = true;
  *out = Written(version, [&](CChunkStream& stream) {
    // Tested from the newest down, because VersionAtLeast holds for later versions too.
    if (VersionAtLeast(version, kVersion0300)) {
      WriteCurrentMesh(desc, stream);
    } else if (VersionAtLeast(version, kVersion0200)) {
      ok = Write0200Mesh(desc, stream, message);
    } else {
      ok = Write0100Mesh(desc, stream, message);
    }
  });
  return ok;
}

// --- Engine objects ------------------------------------------------------------------------

// Bodies of files up to this decimal version take the old form.
constexpr int32_t kOldBodyVersion = 500;

// Reads the version's four characters as a decimal number, a character that is no digit counting
// as 0: "0500" gives 500 and is old, "0600" gives 600 and is not.
bool OldBody(uint32_t version) {
  char text[5];
  TagToString(version, text);
  int32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value = value * 10 + (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0);
  return value <= kOldBodyVersion;
}

// The link and placement options of a node statement after its name and id.
struct NodeOptions {
  Placement placement;
  int32_t id = -1;
  int32_t frames = 0;
  bool quarrin = false;
  // The three camera options stay unset when not given, and CameraNode then leaves out their
  // chunks.
  std::optional<float> fov;
  std::optional<int64_t> kind;
  // Three numbers in one vector: x the eye height, y the knee height, z the width.
  std::optional<CVector3> walk;
};

// Reads the name, the id and the options of the linked nodes. camera and mesh open the options
// that belong to those nodes, and a non-null source asks for one more number right after the id.
// An option closed to a statement, such as hidden for a camera, falls through to the last branch
// and is reported as unexpected.
bool ReadNodeOptions(Args& args, NodeOptions* out, bool camera, bool mesh, int32_t* source) {
  int64_t id = 0;
  if (!args.String(&out->placement.name) || !args.Int(INT32_MIN, INT32_MAX, &id)) return false;
  out->id = static_cast<int32_t>(id);
  if (source) {
    int64_t s = 0;
    if (!args.Int(INT32_MIN, INT32_MAX, &s)) return false;
    *source = static_cast<int32_t>(s);
  }
  while (args.More()) {
    if (args.AtWord("frames")) {
      args.Skip();
      int64_t f = 0;
      if (!args.Int(INT32_MIN, INT32_MAX, &f)) return false;
      out->frames = static_cast<int32_t>(f);
    } else if (args.AtWord("hidden") && !camera) {
      args.Skip();
      out->placement.hidden = true;
    } else if (args.AtWord("at")) {
      args.Skip();
      CVector3& at = out->placement.at;
      if (!args.Float(&at.x) || !args.Float(&at.y) || !args.Float(&at.z)) return false;
    } else if (mesh && args.AtWord("quarrin")) {
      args.Skip();
      out->quarrin = true;
    } else if (mesh && args.AtWord("word")) {
      args.Skip();
      int64_t word = 0;
      if (!args.Int(INT32_MIN, UINT32_MAX, &word)) return false;
      out->placement.word = static_cast<int32_t>(word);
    } else if (camera && args.AtWord("fov")) {
      args.Skip();
      float f = 0;
      if (!args.Float(&f)) return false;
      out->fov = f;
    } else if (camera && args.AtWord("kind")) {
      args.Skip();
      int64_t k = 0;
      if (!args.Int(0, 255, &k)) return false;
      out->kind = k;
    } else if (camera && args.AtWord("walk")) {
      args.Skip();
      CVector3 w;
      if (!args.Float(&w.x) || !args.Float(&w.y) || !args.Float(&w.z)) return false;
      out->walk = w;
    } else {
      return args.End();
    }
  }
  return true;
}

// Eight bytes; CameraNode counts on that size when it looks for the name behind them.
void WriteLink(CChunkStream& out, const NodeOptions& o) {
  out.WriteInt(o.id);
  out.WriteInt(o.frames);
}

void WriteNodeBody(CChunkStream& out, const Placement& placement) {
  CNode node;
  Place(placement, &node);
  node.Write(out);
}

// DMMY and BNEY.
bool LinkedNode(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
                std::string* message) {
  Args args(s, message);
  NodeOptions o;
  // Serves both dummynode and bonenode: the bodies are alike, and the object's own tag is not
  // written here. The version is not tested; it just reaches the stream.
  if (!ReadNodeOptions(args, &o, false, false, nullptr) || !args.NoBlock()) return false;
  *out = Written(version, [&](CChunkStream& stream) {
    WriteChunk(stream, MakeTag("NODE"), [&](CChunkStream& c) { WriteNodeBody(c, o.placement); });
    WriteChunk(stream, MakeTag("MMOV"), [&](CChunkStream& c) { WriteLink(c, o); });
    stream.WriteInt(kTagEnd);
  });
  return true;
}

bool CameraNode(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
                std::string* message) {
  Args args(s, message);
  NodeOptions o;
  if (!ReadNodeOptions(args, &o, true, false, nullptr) || !args.NoBlock()) return false;
  *out = Written(version, [&](CChunkStream& stream) {
    // The old form is a bare sequence without chunks or end tag. It has no place for fov, kind and
    // walk, which are read and checked but not written.
    if (OldBody(version)) {
      WriteLink(stream, o);
      stream.WriteString(o.placement.name ? o.placement.name->c_str() : nullptr);
      // A node is filled merely to get the transform that Place builds.
      CNode node;
      Place(o.placement, &node);
      node.GetTransform().Write(&stream);
      return;
    }
    WriteChunk(stream, MakeTag("NODE"), [&](CChunkStream& c) { WriteNodeBody(c, o.placement); });
    if (o.walk) {
      WriteChunk(stream, MakeTag("CFCD"), [&](CChunkStream& c) { o.walk->Write(&c); });
    }
    if (o.kind) {
      WriteChunk(stream, MakeTag("CFCT"),
                 [&](CChunkStream& c) { c.WriteByte(static_cast<uint8_t>(*o.kind)); });
    }
    if (o.fov) WriteChunk(stream, MakeTag("CFOV"), [&](CChunkStream& c) { c.WriteFloat(*o.fov); });
    WriteChunk(stream, MakeTag("MMOV"), [&](CChunkStream& c) { WriteLink(c, o); });
    stream.WriteInt(kTagEnd);
  });
  // The link takes the first 8 bytes of the old form, so its name starts at offset 8. The chunked
  // form passes a count of 0, which leaves its bytes as they are.
  NulStrings(version, 8, OldBody(version) ? 1 : 0, out);
  return true;
}

struct SkinSpec {
  int64_t mode = 0;
  std::vector<std::vector<std::pair<int32_t, float>>> vertices;  // mode 1: one bone, 0
};

bool ReadSkin(const PackStatement& g, SkinSpec* skin, std::string* message) {
  Args a(g, message);
  if (!a.Int(0, 255, &skin->mode)) return false;
  // Mode 1 has all its vertices on the statement's own line: skin 1 4 4 -1 describes three
  // vertices, the last without a bone.
  if (skin->mode == 1) {
    while (a.More()) {
      int64_t bone = 0;
      if (!a.Int(INT32_MIN, INT32_MAX, &bone)) return false;
      skin->vertices.push_back({{static_cast<int32_t>(bone), 0.0f}});
    }
    return a.NoBlock();
  }
  // The other modes take a block with a line a vertex. A bare vertex line is valid and gives that
  // vertex no bones; an odd number of arguments cannot form pairs and is refused.
  if (!a.End()) return false;
  for (const PackStatement& v : g.block) {
    Args va(v, message);
    if (v.keyword != "vertex" || v.args.size() % 2 != 0)
      return va.Fail("wants vertex [BONE WEIGHT]...");
    std::vector<std::pair<int32_t, float>> weights;
    while (va.More()) {
      int64_t bone = 0;
      float weight = 0;
      if (!va.Int(INT32_MIN, INT32_MAX, &bone) || !va.Float(&weight)) return false;
      weights.emplace_back(static_cast<int32_t>(bone), weight);
    }
    skin->vertices.push_back(std::move(weights));
  }
  return true;
}

void WriteSkin(CChunkStream& out, const SkinSpec& skin) {
  out.WriteByte(static_cast<uint8_t>(skin.mode));
  out.WriteInt(static_cast<int32_t>(skin.vertices.size()));
  // For modes above 3 the body ends after the mode byte and the vertex count.
  if (skin.mode > 3) return;
  for (const auto& weights : skin.vertices) {
    if (skin.mode == 1) {
      out.WriteInt(weights.empty() ? -1 : weights.front().first);
      continue;
    }
    // The pair count comes first, as vertices may differ in it: a vertex with two bones takes 4 +
    // 2 * 8 = 20 bytes.
    out.WriteInt(static_cast<int32_t>(weights.size()));
    for (const auto& [bone, weight] : weights) {
      out.WriteInt(bone);
      out.WriteFloat(weight);
    }
  }
}

// A named vertex shape: records of a vertex index and the vertex's position in the shape.
struct MorphSpec {
  std::optional<std::string> name;
  int32_t id = 0;
  std::vector<std::pair<int32_t, CVector3>> records;
};

bool ReadMorph(const PackStatement& g, MorphSpec* morph, std::string* message) {
  Args a(g, message);
  int64_t id = 0;
  if (!a.String(&morph->name) || !a.Int(INT32_MIN, INT32_MAX, &id)) return false;
  morph->id = static_cast<int32_t>(id);
  // Arguments come in fours, a vertex number and x y z; an incomplete group fails as a missing
  // argument. A shape without records is accepted.
  while (a.More()) {
    int64_t vertex = 0;
    CVector3 p;
    if (!a.Int(INT32_MIN, INT32_MAX, &vertex) || !a.Float(&p.x) || !a.Float(&p.y) ||
        !a.Float(&p.z))
      return false;
    morph->records.emplace_back(static_cast<int32_t>(vertex), p);
  }
  return a.NoBlock();
}

void WriteMorphs(CChunkStream& out, const std::vector<MorphSpec>& morphs) {
  // One chunk a shape, in statement order; the end tag, not a count, closes the list.
  for (const MorphSpec& morph : morphs) {
    WriteChunk(out, kTagNamedArray, [&](CChunkStream& c) {
      c.WriteInt(morph.id);
      c.WriteString(morph.name ? morph.name->c_str() : nullptr);
      c.WriteInt(static_cast<int32_t>(morph.records.size()));
      for (const auto& [vertex, p] : morph.records) {
        c.WriteInt(vertex);
        c.WriteFloat(p.x);
        c.WriteFloat(p.y);
        c.WriteFloat(p.z);
      }
    });
  }
  out.WriteInt(kTagEnd);
}

bool MeshNode(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
              std::string* message) {
  Args args(s, message);
  NodeOptions o;
  if (!ReadNodeOptions(args, &o, false, true, nullptr)) return false;
  // The skin and morph lines apart from the geometry.
  PackStatement geometry = s;
  // ReadGeometry refuses keywords it does not know, so skin and morph lines must not reach it. The
  // other statements are copied whole and keep their line numbers for messages.
  geometry.block.clear();
  std::optional<SkinSpec> skin;
  std::vector<MorphSpec> morphs;
  for (const PackStatement& g : s.block) {
    if (g.keyword == "morph") {
      morphs.emplace_back();
      if (!ReadMorph(g, &morphs.back(), message)) return false;
      continue;
    }
    if (g.keyword != "skin") {
      geometry.block.push_back(g);
      continue;
    }
    // emplace starts afresh, so a second skin statement replaces the first, while morph statements
    // add up.
    skin.emplace();
    if (!ReadSkin(g, &*skin, message)) return false;
  }
  MeshSpec desc;
  desc.placement = o.placement;
  if (!ReadGeometry(geometry, &desc, message)) return false;
  bool ok = true;
  // Makes the same choice by version as Mesh. quarrin acts on the current layout alone; the two
  // older writers are not told of it.
  const auto mesh_body = [&](CChunkStream& stream) {
    if (VersionAtLeast(version, kVersion0300)) {
      WriteCurrentMesh(desc, stream, o.quarrin);
    } else if (VersionAtLeast(version, kVersion0200)) {
      ok = Write0200Mesh(desc, stream, message);
    } else {
      ok = Write0100Mesh(desc, stream, message);
    }
  };
  *out = Written(version, [&](CChunkStream& stream) {
    // The old form reaches beyond the change of mesh layout at 0300: a 0400 file gets a bare link
    // and then a mesh in the current layout. The skin and the morphs belong to the chunked form
    // and are not written here.
    if (OldBody(version)) {
      WriteLink(stream, o);
      mesh_body(stream);
      return;
    }
    // At this point the version is above 0500, so mesh_body takes the current layout and the tag
    // IMES goes together with compressed geometry.
    WriteChunk(stream, MakeTag(o.quarrin ? "IMES" : "UMES"), [&](CChunkStream& c) {
      WriteLink(c, o);
      mesh_body(c);
    });
    if (skin) WriteChunk(stream, MakeTag("SKIN"), [&](CChunkStream& c) { WriteSkin(c, *skin); });
    if (!morphs.empty())
      WriteChunk(stream, kTagNamedArrays, [&](CChunkStream& c) { WriteMorphs(c, morphs); });
    stream.WriteInt(kTagEnd);
  });
  return ok;
}

bool CloneNode(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
               std::string* message) {
  Args args(s, message);
  NodeOptions o;
  int32_t source = -1;
  if (!ReadNodeOptions(args, &o, false, false, &source) || !args.NoBlock()) return false;
  *out = Written(version, [&](CChunkStream& stream) {
    // No geometry is written: the number of the source node, behind the clone's own link and node
    // body, takes its place.
    WriteChunk(stream, MakeTag("CMES"), [&](CChunkStream& c) {
      WriteLink(c, o);
      WriteNodeBody(c, o.placement);
      c.WriteInt(source);
    });
    stream.WriteInt(kTagEnd);
  });
  return true;
}

bool NodeSet(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
             std::string* message) {
  Args args(s, message);
  std::optional<std::string> name;
  int64_t id = 0;
  if (!args.String(&name) || !args.Int(INT32_MIN, INT32_MAX, &id) || !args.NoBlock()) return false;
  std::vector<int32_t> members;
  while (args.More()) {
    int64_t member = 0;
    if (!args.Int(INT32_MIN, INT32_MAX, &member)) return false;
    members.push_back(static_cast<int32_t>(member));
  }
  *out = Written(version, [&](CChunkStream& stream) {
    stream.WriteString(name ? name->c_str() : nullptr);
    stream.WriteInt(static_cast<int32_t>(id));
    // The members are stored behind their count, in the order given and with repeats kept.
    stream.WriteInt(static_cast<int32_t>(members.size()));
    for (int32_t m : members) stream.WriteInt(m);
  });
  return true;
}

bool MotionBank(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
                std::string* message) {
  Args args(s, message);
  if (!args.End()) return false;
  bool ok = true;
  *out = Written(version, [&](CChunkStream& stream) {
    // The counts go out ahead of the records, so each nested statement has to yield one record. A
    // wrong keyword therefore ends the writing with a failure rather than being skipped.
    stream.WriteInt(static_cast<int32_t>(s.block.size()));
    for (const PackStatement& object : s.block) {
      Args oa(object, message);
      std::optional<std::string> name;
      if (object.keyword != "object" || !oa.String(&name) || !oa.End()) {
        // Fail is reached only for a wrong keyword; otherwise String or End has already left the
        // message, which has to survive.
        ok = ok && (object.keyword == "object" || oa.Fail("wants object S { motions }"));
        ok = false;
        return;
      }
      stream.WriteString(name ? name->c_str() : nullptr);
      stream.WriteInt(static_cast<int32_t>(object.block.size()));
      for (const PackStatement& motion : object.block) {
        Args ma(motion, message);
        int64_t id = 0, first = 0, second = 0;
        std::optional<std::string> motion_name;
        if (motion.keyword != "motion" || !ma.Int(INT32_MIN, INT32_MAX, &id) ||
            !ma.String(&motion_name) || !ma.Int(INT32_MIN, INT32_MAX, &first) ||
            !ma.Int(INT32_MIN, INT32_MAX, &second) || !ma.End()) {
          if (motion.keyword != "motion") ma.Fail("wants motion ID S FIRST SECOND");
          ok = false;
          return;
        }
        stream.WriteInt(static_cast<int32_t>(id));
        stream.WriteString(motion_name ? motion_name->c_str() : nullptr);
        stream.WriteInt(static_cast<int32_t>(first));
        stream.WriteInt(static_cast<int32_t>(second));
      }
    }
  });
  return ok;
}

// One pointer image: "72St", the colour image in "72SX", the mask in "72SA", "72SH".
bool WriteImage(const PackStatement& image, CChunkStream& out, std::string* message) {
  Args a(image, message);
  int64_t w = 0, h = 0, kind = 0, colour = 0, hx = 0, hy = 0;
  bool clear = false;
  if (image.keyword != "image") return a.Fail("wants image W H KIND ...");
  // All arguments are read before the first chunk is opened, so a failing image writes nothing to
  // out.
  if (!a.Int(0, 4096, &w) || !a.Int(0, 4096, &h) || !a.Int(0, 255, &kind)) return false;
  while (a.More()) {
    if (a.AtWord("hotspot")) {
      a.Skip();
      if (!a.Int(INT32_MIN, INT32_MAX, &hx) || !a.Int(INT32_MIN, INT32_MAX, &hy)) return false;
    } else if (a.AtWord("colour")) {
      a.Skip();
      if (!a.Int(0, 0xFFFFFF, &colour)) return false;
    } else if (a.AtWord("clear")) {
      a.Skip();
      clear = true;
    } else {
      return a.End();
    }
  }
  const int32_t width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);
  // Bytes a row at one bit a pixel, rounded up: 10 pixels take 2.
  const size_t stride = (static_cast<size_t>(width) + 7) / 8;
  const auto mask_chunk = [&](CChunkStream& c, bool bits) {
    WriteChunk(c, MakeTag("72SM"), [&](CChunkStream& m) {
      m.WriteInt(width);
      m.WriteInt(height);
      // One byte more than the rows need: 10 x 3 pixels give 2 * 3 + 1 = 7 bytes, and an image
      // without pixels still gives 1.
      const std::vector<uint8_t> data(stride * height + 1, bits ? 0xFF : 0x00);
      m.WriteBytes(data.data(), data.size());
    });
    // Ends the chunk around the mask, 72SX or 72SA.
    c.WriteInt(kTagEnd);
  };
  WriteChunk(out, MakeTag("72ST"), [&](CChunkStream& entry) {
    WriteChunk(entry, MakeTag("72St"), [&](CChunkStream& c) {
      c.WriteInt(width);
      c.WriteInt(height);
      c.WriteByte(static_cast<uint8_t>(kind));
      c.WriteString(nullptr);
    });
    // Kind 1 holds a bit a pixel, so the colour counts merely as zero or not. Kinds other than 1
    // and 2 get no colour image.
    if (kind == 1) {
      WriteChunk(entry, MakeTag("72SX"), [&](CChunkStream& c) { mask_chunk(c, colour != 0); });
    } else if (kind == 2) {
      WriteChunk(entry, MakeTag("72SX"), [&](CChunkStream& c) {
        WriteChunk(c, MakeTag("72SC"), [&](CChunkStream& rgb) {
          rgb.WriteInt(width);
          rgb.WriteInt(height);
          for (int64_t i = 0; i < w * h; ++i) {
            // Lowest byte first, which for 0xRRGGBB is blue, green, red: 0x112233 is written as 33
            // 22 11.
            const uint8_t p[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                  static_cast<uint8_t>(colour >> 16)};
            rgb.WriteBytes(p, 3);
          }
        });
        c.WriteInt(kTagEnd);
      });
    }
    // A set mask bit means clear, so the opaque default is all zeros.
    WriteChunk(entry, MakeTag("72SA"), [&](CChunkStream& c) { mask_chunk(c, clear); });
    WriteChunk(entry, MakeTag("72SH"), [&](CChunkStream& c) {
      c.WriteInt(static_cast<int32_t>(hx));
      c.WriteInt(static_cast<int32_t>(hy));
    });
    entry.WriteInt(kTagEnd);
  });
  return true;
}

bool ImageSets(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
               std::string* message) {
  Args args(s, message);
  if (!args.End()) return false;
  bool ok = true;
  *out = Written(version, [&](CChunkStream& stream) {
    // Sets and images form lists closed by the end tag and carry no counts, unlike the motion
    // bank. Parsing goes on while writing, so a failure can leave part of a body in out.
    for (const PackStatement& set : s.block) {
      Args sa(set, message);
      std::optional<std::string> name;
      int64_t id = 0;
      if (set.keyword != "imageset" || !sa.String(&name) || !sa.Int(INT32_MIN, INT32_MAX, &id) ||
          !sa.End()) {
        if (set.keyword != "imageset") sa.Fail("wants imageset S ID { images }");
        ok = false;
        return;
      }
      WriteChunk(stream, MakeTag("72SB"), [&](CChunkStream& c) {
        WriteChunk(c, MakeTag("72Sb"), [&](CChunkStream& b) {
          b.WriteString(name ? name->c_str() : nullptr);
          b.WriteInt(static_cast<int32_t>(id));
        });
        WriteChunk(c, MakeTag("72Ss"), [&](CChunkStream& list) {
          // Once an image fails, && keeps the remaining images of the set from being read, so they
          // cannot replace its message.
          for (const PackStatement& image : set.block) ok = ok && WriteImage(image, list, message);
          list.WriteInt(kTagEnd);
        });
        c.WriteInt(kTagEnd);
      });
    }
    stream.WriteInt(kTagEnd);
  });
  return ok;
}

}  // namespace

// The static runs the registration once, on the first call; later calls return the stored result.
bool RegisterScenePackStatements() {
  static const bool registered = [] {
    bool ok = true;
    // The call stands to the left of &&, so each statement is registered even after an earlier one
    // has failed.
    ok = RegisterPackStatement("node", Node) && ok;
    ok = RegisterPackStatement("group", Group) && ok;
    ok = RegisterPackStatement("background", Background) && ok;
    ok = RegisterPackStatement("backgroundimage", BackgroundImage) && ok;
    ok = RegisterPackStatement("texturebitmap", TextureBitmap) && ok;
    ok = RegisterPackStatement("material", Material) && ok;
    ok = RegisterPackStatement("mesh", Mesh) && ok;
    ok = RegisterPackStatement("meshnode", MeshNode) && ok;
    ok = RegisterPackStatement("clonenode", CloneNode) && ok;
    ok = RegisterPackStatement("dummynode", LinkedNode) && ok;
    ok = RegisterPackStatement("bonenode", LinkedNode) && ok;
    ok = RegisterPackStatement("cameranode", CameraNode) && ok;
    ok = RegisterPackStatement("nodeset", NodeSet) && ok;
    ok = RegisterPackStatement("motionbank", MotionBank) && ok;
    ok = RegisterPackStatement("imagesets", ImageSets) && ok;
    return ok;
  }();
  return registered;
}

}  // namespace plenar::tools
