/*
 * Adds statements to the pack language that write whole scene object bodies: nodes, groups,
 * backgrounds, materials and meshes. Each handler reads its arguments through Args, fills a scene
 * object or a plain description, and has Written collect the bytes for the requested file version.
 * Apart from older meshes, the bytes come from the scene classes' own writers, and NulStrings then
 * converts the strings for 0100 files. Meshes are parsed into a MeshSpec first, and one of three
 * writers lays it out by version. Handlers share nothing but the PackState, where materials keep
 * their common owner. RegisterScenePackStatements must run before a pack can use these keywords.
 */
#include "tools/common/scene_pack.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <tuple>

#include "player/format/byte_order.h"
#include "player/format/content_base.h"
#include "player/scene/background.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/object_group.h"
#include "tools/common/chunk_writer.h"
#include "tools/common/pack_writer.h"

namespace plenar::tools {

const std::string_view kScenePackHelp =
    R"(SCENE OBJECTS (payload statements; each writes an object's whole body)
  node S [hidden] [at X Y Z]        a NODE body (name, transform, flags)
  group S                           an "OBJ " body (before 0200 the child list follows:
                                    write it with object statements and end)
  background                        a BGND body (empty)
  backgroundimage MODE COLOUR       a BGDI body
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
)";

namespace {

constexpr uint32_t kAllSmooth = 0xFFFFFFFFu;
// The PackState entry under which Material finds the owner again from one statement to the next.
constexpr std::string_view kOwnerKey = "scene.materials";

// A statement's arguments, read in order; every reader returns false with the message.
class Args {
 public:
  // Only references are kept, so the statement and the message must outlive the reader.
  Args(const PackStatement& s, std::string* message) : s_(s), message_(message) {}

  bool More() const { return next_ < s_.args.size(); }
  // A quoted argument is never an option word, so text that happens to read "hidden" or "uv" can
  // still be given as a string.
  bool AtWord(std::string_view word) const {
    return next_ < s_.args.size() && !s_.args[next_].quoted && s_.args[next_].text == word;
  }
  // Returns false so that a reader can set the message and fail in one expression.
  bool Fail(const std::string& message) {
    *message_ = message;
    return false;
  }
  // The position moves on even when the argument does not parse; callers stop at the first
  // failure, so nothing reads on from there.
  bool Int(int64_t lo, int64_t hi, int64_t* value) {
    if (next_ >= s_.args.size()) return Fail("an argument is missing");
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
  // Has no bounds test of its own; call it only after AtWord has matched.
  void Skip() { ++next_; }
  // Every handler has to call this or consume all arguments, otherwise surplus ones would pass
  // unnoticed.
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
  // Stays without a value when the string argument yields none; Place then sets no name at all.
  std::optional<std::string> name;
  bool hidden = false;
  CVector3 at;
  int32_t word = 0;
};

// Options may come in any order, and a repeated one overrides the earlier. The word option is
// taken only where allow_word is set, which is for meshes; elsewhere it is refused as an
// unexpected argument.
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
      // The range covers signed and unsigned spellings of the same 32 bits: 4294967295 and -1 both
      // store -1.
      if (!args.Int(INT32_MIN, UINT32_MAX, &word)) return false;
      out->word = static_cast<int32_t>(word);
    } else {
      // Arguments remain at this point, so End fails and names the one that was not understood.
      return args.End();
    }
  }
  return true;
}

// Builds a transform that only moves: identity with the translation set. Write0100Mesh repeats
// these steps by hand, because it writes its fields inline without a node.
void Place(const Placement& placement, CNode* node) {
  if (placement.name) node->SetName(placement.name->c_str());
  CMatrix4x4 local;
  local.SetIdentity();
  local.SetTranslation(placement.at.x, placement.at.y, placement.at.z);
  node->SetTransform(local);
  node->SetHidden(placement.hidden, true);
}

// The version has to be set before the body runs, since object writers can only adapt their layout
// to what the stream tells them.
std::vector<uint8_t> Written(uint32_t version, const ChunkBody& body) {
  return WriteToBytes([&](CChunkStream& out) {
    out.set_version(version);
    body(out);
  });
}

// The system writes strings with a length; "0100" files keep them NUL-terminated. Rewrites count
// strings from offset on in that form.
void NulStrings(uint32_t version, size_t offset, int count, std::vector<uint8_t>* bytes) {
  // Other versions keep the length form. As an example, 03 00 00 00 'a' 'b' 'c' becomes 'a' 'b'
  // 'c' 00, and the next string is looked for 4 + 3 = 7 bytes on. The strings must follow each
  // other directly from offset; the bytes before and after them are copied unchanged.
  if (version != kVersion0100) return;
  std::vector<uint8_t> out(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(offset, bytes->size())));
  size_t at = offset;
  for (int i = 0; i < count && at + 4 <= bytes->size(); ++i) {
    // The length is cut to the bytes that are left, so a length that is too large cannot read past
    // the end.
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

// The name is the first field of the body, hence offset 0 and one string for NulStrings.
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

// Works like Node. The group is created without children, so a child list has to come from further
// statements.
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
  // Read as 64-bit integers so that a colour up to 0xFFFFFFFF fits before it is narrowed to 32
  // bits.
  if (!args.Int(INT32_MIN, INT32_MAX, &mode) || !args.Int(0, UINT32_MAX, &colour) || !args.End() ||
      !args.NoBlock()) {
    return false;
  }
  CBackgroundImage image(static_cast<uint32_t>(colour));
  image.SetMode(static_cast<int32_t>(mode));
  *out = Written(version, [&](CChunkStream& stream) { image.Write(stream); });
  return true;
}

// Unlike the other handlers this one changes the PackState: each material is added to the shared
// owner, and stays there even if one of its settings fails later.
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
  if (!owner_slot.has_value()) owner_slot = std::make_shared<CContentBase>();
  // The cast copies the shared pointer, not the owner, so every material statement adds to the
  // same object.
  auto owner = std::any_cast<std::shared_ptr<CContentBase>>(owner_slot);
  auto* material = new CMaterial();
  // Added before it is written, because its number comes from its place under the owner. A
  // material with an explicit number is added too and so still counts: plain, 'number 7', plain
  // gives 0, 7, 2.
  owner->AddChild(material);
  if (name) material->SetName(name->c_str());
  for (const PackStatement& setting : s.block) {
    Args a(setting, message);
    const std::string& k = setting.keyword;
    // These three helpers read a setting's arguments and pass them to the given setter. The setter
    // is called only when all of them parsed, and leftover arguments are caught after the chain.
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
      // A string argument without a value reaches the setter as null, which keeps it distinct from
      // an empty text.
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
    // Puts the line and keyword of the inner statement before the message, since the error may be
    // many lines below the material's own.
    if (!ok || !a.End() || !a.NoBlock()) {
      *message = "line " + std::to_string(setting.line) + ": '" + k + "': " + *message;
      return false;
    }
  }
  *out = Written(version, [&](CChunkStream& stream) { material->Write(stream); });
  // The number is the third 32-bit integer of the body, at byte 8. It is patched in the written
  // bytes, so the owner's numbering is left alone.
  if (number && out->size() >= 12) StoreLE32(out->data() + 8, static_cast<uint32_t>(*number));
  // Twelve bytes of ints, three colours of four floats and nine floats precede the names.
  NulStrings(version, 96, 4, out);
  return true;
}

// --- Meshes ------------------------------------------------------------------------------

struct PolygonSpec {
  int32_t material = 0;
  // Texture indices run parallel to the vertices: tex is either empty or of the same length, which
  // ReadGeometry enforces and the writers index by.
  std::vector<int32_t> vertices;
  std::vector<int32_t> tex;
  uint32_t edges = kAllSmooth;
};

struct MeshSpec {
  Placement placement;
  std::vector<CVector3> vertices;
  std::vector<CTexCoord> uvs;
  std::vector<PolygonSpec> polygons;
  std::optional<CBoundingBox> box;

  // A single textured polygon is enough for a 0200 mesh to carry texture indices for all its
  // polygons.
  bool AnyTex() const {
    return std::any_of(polygons.begin(), polygons.end(),
                       [](const PolygonSpec& p) { return !p.tex.empty(); });
  }
  // A box from the script wins, even if it does not enclose the vertices; without one the box is
  // computed anew at each call.
  CBoundingBox Box() const {
    if (box) return *box;
    CBoundingBox computed;
    computed.FromVertices(vertices.data(), static_cast<int32_t>(vertices.size()));
    return computed;
  }
};

// Statements may repeat and come in any order: vertices, texture pairs and polygons add up, while
// a later box replaces an earlier one.
bool ReadGeometry(const PackStatement& s, MeshSpec* mesh, std::string* message) {
  for (const PackStatement& g : s.block) {
    Args a(g, message);
    bool ok = true;
    if (g.keyword == "vertex" || g.keyword == "uv") {
      const size_t width = g.keyword == "vertex" ? 3 : 2;
      // Tested up front so that the loop below can step by whole points: six numbers after
      // 'vertex' give two points, seven are refused.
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
      // Numbers go to the vertices until 'uv' switches the target. 'polygon 3 0 1 2 uv 4 5 6 edges
      // 5' gives material 3, vertices 0 1 2, texture indices 4 5 6 and edge bits 101.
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
      // A polygon without texture indices is allowed; a partly textured one is not, because the
      // writers read tex[k] for every corner.
      if (ok && !p.tex.empty() && p.tex.size() != p.vertices.size()) {
        ok = a.Fail("needs one texture index per corner");
      }
      mesh->polygons.push_back(std::move(p));
    } else if (g.keyword == "box") {
      float b[6];
      // Once a number fails the rest are not read, so the message stays that of the first failure.
      for (float& v : b) ok = ok && a.Float(&v);
      if (ok) mesh->box = CBoundingBox(b[0], b[1], b[2], b[3], b[4], b[5]);
    } else {
      ok = a.Fail("unknown geometry statement");
    }
    if (!ok || !a.End() || !a.NoBlock()) {
      *message = "line " + std::to_string(g.line) + ": '" + g.keyword + "': " + *message;
      return false;
    }
  }
  return true;
}

// From "0300" on: the system's own writer, raw form.
void WriteCurrentMesh(const MeshSpec& desc, CChunkStream& out) {
  // Polygons refer to these stand-alone materials by pointer. They are declared before the mesh
  // and the polygon list so that they are destroyed after both, and held by unique_ptr so that
  // their addresses stay fixed as the vector grows.
  std::vector<std::unique_ptr<CMaterial>> materials;
  // Gives one material object per number, so polygons with the same number share the same pointer.
  const auto material = [&](int32_t number) {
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
  // Chooses the raw form, which has to be set before Write.
  mesh.SetWriteCompressed(false);
  mesh.Write(out);
}

// The byte width of an index in a packed list.
uint8_t Width(int32_t value) {
  // Compared as unsigned, so a negative index takes the full four bytes: 255 needs 1, 256 needs 2,
  // -1 needs 4.
  const auto v = static_cast<uint32_t>(value);
  return v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4;
}

// "VIDX" and "UVI1": groups of up to four values behind a control byte of their widths.
void WritePackedIndices(CChunkStream& out, const std::vector<int32_t>& values) {
  // Each width less one takes two bits of the control byte, first value lowest. 5, 300, 70000, 1
  // have widths 1, 2, 3, 1, so control is 0 | 1 << 2 | 2 << 4 | 0 = 0x24 and 7 bytes follow. A
  // short last group leaves its unused bits 0, so the list does not tell its own length; the 0200
  // header carries it.
  for (size_t start = 0; start < values.size(); start += 4) {
    const size_t n = std::min<size_t>(4, values.size() - start);
    uint8_t control = 0;
    for (size_t k = 0; k < n; ++k)
      control |= static_cast<uint8_t>((Width(values[start + k]) - 1) << (2 * k));
    out.WriteByte(control);
    for (size_t k = 0; k < n; ++k) {
      uint8_t bytes[4];
      StoreLE32(bytes, static_cast<uint32_t>(values[start + k]));
      // Little-endian order puts the low bytes first, so cutting to the width drops only zero
      // bytes.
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
  // A run is a half-open range [first, last). Material keys 5, 5, 2 give {0, 2} and {2, 3}.
  // Polygons are not reordered, so a key that returns later opens a new run, and so does a run
  // that has reached the longest length.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < polygons.size(); ++i) {
    if (runs.empty() || key(polygons[runs.back().first]) != key(polygons[i]) ||
        runs.back().second - runs.back().first >= longest) {
      runs.push_back({i, i});
    }
    runs.back().second = i + 1;
  }
  return runs;
}

// Flattens all corners into two lists, writes a header with their counts, then the chunks. The
// polygon chunk has to list polygons in the same order as the lists, because it alone tells where
// one polygon's corners end.
bool Write0200Mesh(const MeshSpec& desc, CChunkStream& out, std::string* message) {
  const bool tex = desc.AnyTex();
  std::vector<int32_t> vertex_list;
  std::vector<int32_t> tex_list;
  for (const PolygonSpec& p : desc.polygons) {
    // Checked before the first write. It also keeps the edge bits within the 16-byte buffer below:
    // (127 + 7) / 8 = 16.
    if (p.vertices.size() > 127) {
      *message = "0200 polygons have at most 127 corners";
      return false;
    }
    vertex_list.insert(vertex_list.end(), p.vertices.begin(), p.vertices.end());
    // Untextured polygons fill in zeros so that both lists keep the same length and one count
    // serves for both.
    for (size_t k = 0; k < p.vertices.size(); ++k) tex_list.push_back(p.tex.empty() ? 0 : p.tex[k]);
  }
  // The first word is 2 exactly when a UVI1 chunk follows the vertex indices.
  out.WriteInt(tex ? 2 : 1);
  out.WriteInt(static_cast<uint32_t>(vertex_list.size()));
  out.WriteInt(desc.placement.word);
  out.WriteInt(static_cast<uint32_t>(desc.polygons.size()));
  WriteChunk(out, MakeTag("VIDX"), [&](CChunkStream& c) { WritePackedIndices(c, vertex_list); });
  if (tex)
    WriteChunk(out, MakeTag("UVI1"), [&](CChunkStream& c) { WritePackedIndices(c, tex_list); });
  WriteChunk(out, MakeTag("PGON"), [&](CChunkStream& c) {
    const auto key = [](const PolygonSpec& p) {
      // The key holds just what the group header stores, so material numbers that differ only
      // above bit 23 fall into the same group.
      return std::pair{p.material & 0xFFFFFF, p.vertices.size()};
    };
    for (const auto& [first, last] : Runs(desc.polygons, key, SIZE_MAX)) {
      const size_t corners = desc.polygons[first].vertices.size();
      // The corner count goes in the top byte and the material in the low 24 bits: 4 corners with
      // material 7 give 0x04000007.
      c.WriteInt(
          static_cast<uint32_t>((corners << 24) | (desc.polygons[first].material & 0xFFFFFF)));
      c.WriteInt(static_cast<uint32_t>(last - first));
      for (size_t i = first; i < last; ++i) {
        uint8_t bytes[16] = {};
        StoreLE32(bytes, desc.polygons[i].edges);
        // One bit per corner rounded up to whole bytes: 4 corners take 1 byte, 9 take 2.
        c.WriteBytes(bytes, (corners + 7) / 8);
      }
    }
  });
  WriteChunk(out, MakeTag("VERT"), [&](CChunkStream& c) { WritePoints(c, desc.vertices); });
  if (!desc.uvs.empty())
    WriteChunk(out, MakeTag("VTUV"), [&](CChunkStream& c) { WritePairs(c, desc.uvs); });
  WriteChunk(out, MakeTag("NODE"), [&](CChunkStream& c) {
    CNode node;
    Place(desc.placement, &node);
    node.Write(c);
  });
  WriteChunk(out, MakeTag("BBOX"), [&](CChunkStream& c) { desc.Box().Write(&c); });
  // Closes the list of chunks; the older layout ends the same way.
  out.WriteInt(kTagEnd);
  return true;
}

// Name, transform, box and hidden flag come first as plain fields without chunks, in this fixed
// order. The name is terminated here already, so Mesh does not pass the result through NulStrings.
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
    // The corner count is stored in one byte.
    if (p.vertices.size() > 255) {
      *message = "polygons of files before 0200 have at most 255 corners";
      return false;
    }
  }
  const auto key = [](const PolygonSpec& p) {
    // Whether a polygon is textured belongs to the key because the group header has one flag for
    // all its polygons.
    return std::tuple{p.material, p.vertices.size(), p.tex.empty()};
  };
  // The polygon count has 16 bits, so a longer run is split: 70000 equal polygons give groups of
  // 65535 and 4465.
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
        for (size_t k = 0; k < desc.polygons[i].vertices.size(); ++k) {
          c.WriteInt(desc.polygons[i].vertices[k]);
          // Vertex and texture index alternate corner by corner here, where the 0200 layout keeps
          // two separate lists.
          if (!head.tex.empty()) c.WriteInt(desc.polygons[i].tex[k]);
        }
      }
      // The edge bits follow after the corners of the whole group, one 32-bit word per polygon.
      for (size_t i = first; i < last; ++i) c.WriteInt(desc.polygons[i].edges);
    });
  }
  WriteChunk(out, MakeTag("VERT"), [&](CChunkStream& c) { WritePoints(c, desc.vertices); });
  if (!desc.uvs.empty())
    WriteChunk(out, MakeTag("VTUV"), [&](CChunkStream& c) { WritePairs(c, desc.uvs); });
  out.WriteInt(kTagEnd);
  return true;
}

// Parses everything before writing, so a syntax error leaves *out untouched. A polygon with too
// many corners shows up only in the writer, when *out has already been replaced by a partial body;
// the result alone says whether it can be used.
bool Mesh(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
          std::string* message) {
  Args args(s, message);
  MeshSpec desc;
  if (!ReadPlacement(args, true, &desc.placement) || !ReadGeometry(s, &desc, message)) return false;
  // Written returns only bytes, so the writers' result comes out through this captured variable.
  bool ok = true;
  *out = Written(version, [&](CChunkStream& stream) {
    // Tested from the newest version down, so each layout also serves the versions up to the next
    // step.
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

}  // namespace

bool RegisterScenePackStatements() {
  // The static runs the registration once, at the first call; later calls return the stored
  // result.
  static const bool registered = [] {
    bool ok = true;
    // The call stands before '&& ok' so that it is made even after an earlier one has failed.
    ok = RegisterPackStatement("node", Node) && ok;
    ok = RegisterPackStatement("group", Group) && ok;
    ok = RegisterPackStatement("background", Background) && ok;
    ok = RegisterPackStatement("backgroundimage", BackgroundImage) && ok;
    ok = RegisterPackStatement("material", Material) && ok;
    ok = RegisterPackStatement("mesh", Mesh) && ok;
    return ok;
  }();
  return registered;
}

}  // namespace plenar::tools
