#include "tools/kvx-mesh-import/mesh_import.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <locale>
#include <map>
#include <sstream>

#include "platform/base/png_io.h"
#include "player/format/content_base.h"
#include "player/render/image24.h"
#include "player/scene/material.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/mesh.h"
#include "player/scene/object_group.h"
#include "player/scene/texture_bitmap.h"
#include "tools/common/chunk_writer.h"
#include "tools/common/object_file_builder.h"
#include "tools/common/pack_writer.h"
#include "tools/common/scene_mesh.h"
#include "tools/common/scene_pack.h"

namespace plenar::tools {
namespace {

constexpr int32_t kMeshNodeId = 1;
const char* const kVertexColourTexture = "vertex colours";

// Whether the file starts as a PNG image does (other images are not read).
bool IsPng(const std::filesystem::path& path) {
  static constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  char head[8] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(head, sizeof head) && std::equal(head, head + 8, kSignature);
}

// The player's meshes have no colours per vertex: a mesh that has them and no texture
// coordinates shows them through a texture of one texel per polygon, the mean of its
// corners' colours, which every corner of the polygon samples at the texel's centre.
// Sides are powers of two, as textures are best kept.
ImportTexture BakeVertexColours(MeshFile* mesh) {
  const size_t polygons = static_cast<size_t>(mesh->polygon_count());
  uint32_t width = 1, height = 1;
  while (static_cast<size_t>(width) * width < polygons) width *= 2;
  while (static_cast<size_t>(width) * height < polygons) height *= 2;
  ImportTexture texture{kVertexColourTexture, {}};
  texture.image.width = width;
  texture.image.height = height;
  texture.image.samples.assign(static_cast<size_t>(width) * height * 3, 0);
  mesh->tex_coords.clear();
  mesh->tex_coord_indices.clear();
  float sum[3] = {0, 0, 0};
  int corners = 0;
  size_t polygon = 0;
  const size_t vertices = mesh->colours.size() / 3;
  for (const int32_t v : mesh->polygons) {
    if (v >= 0) {
      // An index past the vertices is refused when the mesh is filled.
      for (size_t k = 0; k < 3 && static_cast<size_t>(v) < vertices; ++k)
        sum[k] += mesh->colours[3 * static_cast<size_t>(v) + k];
      ++corners;
      mesh->tex_coord_indices.push_back(static_cast<int32_t>(polygon));
      continue;
    }
    const size_t x = polygon % width, y = polygon / width;
    for (size_t k = 0; k < 3; ++k) {
      const float mean = corners > 0 ? sum[k] / static_cast<float>(corners) : 0.0f;
      texture.image.samples[(y * width + x) * 3 + k] =
          static_cast<uint8_t>(std::lround(std::clamp(mean, 0.0f, 1.0f) * 255.0f));
      sum[k] = 0;
    }
    mesh->tex_coords.push_back((static_cast<float>(x) + 0.5f) / static_cast<float>(width));
    mesh->tex_coords.push_back((static_cast<float>(y) + 0.5f) / static_cast<float>(height));
    mesh->tex_coord_indices.push_back(-1);
    corners = 0;
    ++polygon;
  }
  return texture;
}

constexpr int32_t kCameraNodeId = 2;
constexpr float kFieldOfView = 0.7f;  // radians, across the view

std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// The mesh's box and how the start camera and the mouse see it.
struct Framing {
  float centre[3];
  float eye[3];
  float distance;    // from the eye to the centre
  float world_size;  // half the box's largest side, as the player sizes mouse moves
};

// The camera looks along -z at the centre of the mesh's box from where the sphere around
// the box just fits the field of view, with a margin.
Framing FrameMesh(const MeshFile& mesh) {
  float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
    for (size_t k = 0; k < 3; ++k) {
      const float v = mesh.positions[i + k];
      if (i == 0 || v < low[k]) low[k] = v;
      if (i == 0 || v > high[k]) high[k] = v;
    }
  }
  const float dx = high[0] - low[0], dy = high[1] - low[1], dz = high[2] - low[2];
  const float radius = std::max(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-3f);
  const float distance = 1.2f * radius / std::sin(0.5f * kFieldOfView);
  Framing f{};
  for (size_t k = 0; k < 3; ++k) f.centre[k] = f.eye[k] = 0.5f * (low[k] + high[k]);
  f.eye[2] += distance;
  f.distance = distance;
  f.world_size = std::max(0.5f * std::max({dx, dy, dz}), 1e-3f);
  return f;
}

// A text as a description's string.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + '"';
}

// The interactivity that makes the model handle as in a model viewer: when the world
// starts, a mouse arcball takes the mesh. Its axes work in the camera's frame about the
// mesh node's origin, the centre of the model: a left drag turns the model under the
// pointer, a middle drag moves it along with the pointer, a right drag up brings it
// nearer (never past the camera) and down sends it away. The player hands the arcball
// moves rightward and downward positive: the turns and the sideways move are not
// inverted, the upward move and the move away are. The player scales moves by the world
// size (half the box's largest side); the speeds here make a move of a pixel a fixed
// share of the camera's distance, whatever the model's size.
std::string OrbitEvents(const std::string& mesh_name, const Framing& f) {
  const std::string pan = Number(f.distance / f.world_size);          // 0.2 % a pixel
  const std::string zoom = Number(2.0f * f.distance / f.world_size);  // 0.4 % a pixel
  std::string text = "events 2 {\n  event world-start 1 \"Orbit\" {\n";
  text += "    action arcball 1 " + Quoted(mesh_name) + " {\n";
  text += "      settings arcball\n";
  // Left: turns about the view's vertical and horizontal axes.
  text += "      settings axis 1\n      settings axis 0\n";
  // Middle: across and up the view.
  text += "      settings axis 4 speed " + pan + "\n";
  text += "      settings axis 5 speed " + pan + " invert\n";
  // Right: along the line of sight only.
  text += "      settings axis 10\n";
  text += "      settings axis 6 speed " + zoom + " invert limits min " +
          Number(-4.0f * f.distance) + " max " + Number(0.8f * f.distance) + "\n";
  return text + "    }\n  }\n}\n";
}

// OBJ and OFF faces show their fronts to the side from which their corners run
// counter-clockwise; the player's faces face the side from which they run clockwise. Each
// polygon's corners (and texture corners) are turned round. An OBJ's texture rows count
// up from the image's bottom, the player's from its top: v becomes 1 - v.
MeshFile WithPlayerWinding(const MeshFile& source) {
  MeshFile mesh = source;
  for (size_t i = 1; i < mesh.tex_coords.size(); i += 2) mesh.tex_coords[i] = 1.0f - mesh.tex_coords[i];
  const bool tex = mesh.tex_coord_indices.size() == mesh.polygons.size();
  size_t start = 0;
  for (size_t i = 0; i <= mesh.polygons.size(); ++i) {
    if (i < mesh.polygons.size() && mesh.polygons[i] != -1) continue;
    const auto first = static_cast<std::ptrdiff_t>(start), last = static_cast<std::ptrdiff_t>(i);
    std::reverse(mesh.polygons.begin() + first, mesh.polygons.begin() + last);
    if (tex) {
      std::reverse(mesh.tex_coord_indices.begin() + first,
                   mesh.tex_coord_indices.begin() + last);
    }
    start = i + 1;
  }
  return mesh;
}

}  // namespace

std::filesystem::path LocalPath(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return std::filesystem::path(text);
}

bool ReadObjMaterials(const MeshFile& mesh, const std::filesystem::path& folder,
                      ImportMaterials* out, std::vector<std::string>* warnings) {
  *out = ImportMaterials();
  struct Found {
    CVector3 diffuse;
    std::string texture_path;
  };
  std::map<std::string, Found> found;
  int libraries_read = 0;
  for (const std::string& library : mesh.material_libraries) {
    const std::filesystem::path path = folder / LocalPath(library);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      warnings->push_back("cannot open the material library " + path.string());
      continue;
    }
    ++libraries_read;
    std::string line, current;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      words.imbue(std::locale::classic());
      std::string record;
      words >> record;
      const auto rest = [&] {
        std::string text;
        std::getline(words >> std::ws, text);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        return text;
      };
      if (record == "newmtl") {
        current = rest();
        found[current] = {kDefaultDiffuse, ""};
      } else if (record == "Kd" && found.contains(current)) {
        CVector3 c;
        if (words >> c.x >> c.y >> c.z) found[current].diffuse = c;
      } else if (record == "map_Kd" && found.contains(current)) {
        // Options before the file name ("-s 1 1 1 name") are not read: the name is last.
        std::string name = rest();
        const size_t space = name.find_last_of(" \t");
        if (space != std::string::npos) name = name.substr(space + 1);
        found[current].texture_path = name;
      }
    }
  }
  std::map<std::string, std::string> texture_names;  // path as written -> texture name
  for (const std::string& name : mesh.material_names) {
    ImportMaterial material{name, kDefaultDiffuse, ""};
    const auto it = found.find(name);
    if (it == found.end()) {
      if (libraries_read > 0)
        warnings->push_back("no material \"" + name + "\" in the material libraries");
    } else {
      material.diffuse = it->second.diffuse;
      const std::string& written = it->second.texture_path;
      if (!written.empty()) {
        if (const auto known = texture_names.find(written); known != texture_names.end()) {
          material.texture = known->second;
        } else {
          const std::filesystem::path path = folder / LocalPath(written);
          ImportTexture texture;
          std::string error;
          std::error_code code;
          if (!std::filesystem::is_regular_file(path, code)) {
            warnings->push_back("texture " + path.string() + " left out: no such file");
            texture_names[written] = "";
          } else if (!IsPng(path)) {
            warnings->push_back("texture " + path.string() + " left out: not a PNG image");
            texture_names[written] = "";
          } else if (!platform::base::ReadPng(path.string(), &texture.image, &error,
                                              /*keep_alpha=*/false, kMaxTextureSide)) {
            warnings->push_back("texture " + path.string() + " left out: " + error);
            texture_names[written] = "";
          } else if (texture.image.width > kMaxTextureSide || texture.image.height > kMaxTextureSide) {
            warnings->push_back("texture " + path.string() + " left out: larger than " +
                                std::to_string(kMaxTextureSide) + " pixels a side");
            texture_names[written] = "";
          } else {
            texture.name = path.stem().string();
            texture_names[written] = texture.name;
            material.texture = texture.name;
            out->textures.push_back(std::move(texture));
          }
        }
      }
    }
    out->materials.push_back(std::move(material));
  }
  return true;
}

bool BuildMeshObjectFile(const MeshFile& source, const std::string& name,
                         std::vector<uint8_t>* file, std::string* error, bool compress,
                         const ImportMaterials& imported) {
  // The objects stand under one owner, as in a loaded file, so that each material takes
  // the number the mesh refers to it by.
  CContentBase owner;
  MeshFile shifted = WithPlayerWinding(source);
  // The mesh is stored about its box's centre and its node stands there: the node's
  // origin is what a mouse arcball turns the model about.
  const Framing framing = FrameMesh(source);
  for (size_t i = 0; i < shifted.positions.size(); ++i)
    shifted.positions[i] -= framing.centre[i % 3];
  std::vector<ImportTexture> textures = imported.textures;
  const bool bake = !source.colours.empty() && source.colours.size() == source.positions.size() &&
                    shifted.tex_coords.empty() &&
                    !shifted.polygons.empty() && shifted.polygons.back() == -1;
  if (bake) textures.push_back(BakeVertexColours(&shifted));
  std::vector<CMaterial*> materials;
  const auto add_material = [&](const std::string& material_name, const CVector3& diffuse,
                                const std::string& texture) {
    auto* material = new CMaterial();
    owner.AddChild(material);
    material->SetName(material_name.c_str());
    // The vertices' colours take the place of a material's own colour and texture.
    const CVector3 colour = bake ? CVector3{1.0f, 1.0f, 1.0f} : diffuse;
    // The player adds the ambient and specular light over a texture rather than tinting
    // it: a texture of the file takes neither, so that its own colours show, lit.
    const bool textured = !bake && !texture.empty();
    material->SetAmbient(1.0f, textured ? CVector3{} : 0.3f * colour);
    material->SetDiffuse(1.0f, colour);
    material->SetSpecular(textured ? 0.0f : 0.3f, {1.0f, 1.0f, 1.0f});
    material->SetSmoothness(10.0f);
    const std::string shown = bake ? kVertexColourTexture : texture;
    if (!shown.empty()) {
      material->SetTextureName(shown.c_str());
      material->SetTextureOpacity(1.0f);
    }
    materials.push_back(material);
  };
  // Polygons before the file's first material, and files without materials, take the
  // first: a grey one of its own unless every polygon names one.
  if (imported.materials.empty() || source.polygon_materials.empty() ||
      std::find(source.polygon_materials.begin(), source.polygon_materials.end(), -1) !=
          source.polygon_materials.end()) {
    add_material("Default", kDefaultDiffuse, "");
  }
  const size_t first_named = materials.size();
  for (const ImportMaterial& m : imported.materials) add_material(m.name, m.diffuse, m.texture);
  // The mesh's material indices count from the first named material.
  if (first_named > 0) {
    for (int32_t& m : shifted.polygon_materials) m = m < 0 ? 0 : m + 1;
  }
  auto* group = new CObjectGroup();
  owner.AddChild(group);
  group->SetName(name.c_str());
  auto* mesh = new CMesh();
  group->AddChild(mesh);
  mesh->SetName(name.c_str());
  if (!FillMesh(shifted, materials, mesh, error)) return false;
  CMatrix4x4 place;
  place.SetIdentity();
  place.SetTranslation(framing.centre[0], framing.centre[1], framing.centre[2]);
  mesh->SetTransform(place);
  if (mesh->GetFaceCount() == 0) {
    *error = "the mesh has no triangles";
    return false;
  }
  // A mesh the codec refuses is stored raw.
  mesh->SetWriteCompressed(compress);

  const auto write = [](CChunkObject& object) {
    return WriteToBytes([&](CChunkStream& out) { object.Write(out); });
  };
  // Writing numbers the materials in order, and the mesh refers to them by those numbers.
  std::vector<std::vector<uint8_t>> material_bodies;
  for (CMaterial* material : materials) material_bodies.push_back(write(*material));
  const std::vector<uint8_t> group_body = write(*group);
  // A mesh node: its codec chunk ("IMES" when compressed, else "UMES") holds the node's
  // link (id 1, no frames) and the mesh body.
  const std::vector<uint8_t> mesh_body = WriteToBytes([&](CChunkStream& out) {
    WriteChunk(out, MakeTag(compress ? "IMES" : "UMES"), [&](CChunkStream& codec) {
      codec.WriteInt(kMeshNodeId);
      codec.WriteInt(0);
      mesh->Write(codec);
    });
    out.WriteInt(kTagEnd);
  });
  // The scene around the mesh: a start camera that frames it and the container that
  // makes the scene play, so that a player shows the model as soon as it is loaded and
  // the mouse turns it.
  const std::string scene_text =
      "chunk AHE2 { u16 1 1 }\n"
      "chunk AHSB { i32 951 " + std::to_string(kCameraNodeId) + "\n" +
      "  matrix 1 0 0 " + Number(framing.eye[0]) + "  0 1 0 " + Number(framing.eye[1]) +
      "  0 0 1 " + Number(framing.eye[2]) + "  0 0 0 1 }\n"
      "end\n";
  const std::string camera_text = "cameranode \"camera\" " + std::to_string(kCameraNodeId) +
                                  " at " + Number(framing.eye[0]) + " " +
                                  Number(framing.eye[1]) + " " + Number(framing.eye[2]) +
                                  " fov " + Number(kFieldOfView) + "\n";
  const std::string container_text =
      "chunk SMNH { i32 1000 }\n" + OrbitEvents(name, framing) + "end\n";
  std::vector<uint8_t> scene_body, camera_body, container_body;
  PackError pack_error;
  if (!RegisterScenePackStatements() ||
      !PackPayload(scene_text, kVersion0951, &scene_body, &pack_error) ||
      !PackPayload(camera_text, kVersion0951, &camera_body, &pack_error) ||
      !PackPayload(container_text, kVersion0951, &container_body, &pack_error)) {
    *error = "the scene around the mesh cannot be written: " + pack_error.message;
    return false;
  }

  // The header's counts are what the control shows of the object: the player's triangles.
  ObjectFileBuilder builder("0951");
  builder.Add(TopLevelObject(
      MakeTag("HEAD"), 0,
      HeaderPayload({mesh->GetVertexCount(), mesh->GetFaceCount(),
                     static_cast<int32_t>(materials.size()),
                     static_cast<int32_t>(textures.size()), 951, 0},
                    {name, "kvx-mesh-import", name + ".kvx", "", ""})));
  int32_t index = 1;  // objects are numbered from 1 in file order
  builder.Add(TopLevelObject(kTagMaterialList, 0, {}));
  const int32_t material_list = ++index;
  for (const std::vector<uint8_t>& body : material_bodies) {
    builder.Add(TopLevelObject(kTagMaterial, material_list, body));
    ++index;
  }
  if (!textures.empty()) {
    builder.Add(TopLevelObject(kTagTextureList, 0, {}));
    const int32_t texture_list = ++index;
    for (const ImportTexture& texture : textures) {
      std::vector<uint32_t> pixels(static_cast<size_t>(texture.image.width) * texture.image.height);
      const uint32_t channels = texture.image.Channels();
      for (size_t p = 0; p < pixels.size(); ++p) {
        const uint8_t* sample = texture.image.samples.data() + p * channels;
        const uint32_t r = sample[0], g = sample[channels >= 3 ? 1 : 0], b = sample[channels >= 3 ? 2 : 0];
        pixels[p] = 0xFF000000u | r << 16 | g << 8 | b;
      }
      CImage24 image(texture.name.c_str(), static_cast<int32_t>(texture.image.width),
                     static_cast<int32_t>(texture.image.height), pixels.data());
      bool written = false;
      const std::vector<uint8_t> body =
          WriteToBytes([&](CChunkStream& out) { written = image.Write(out); });
      if (!written) {
        *error = "the texture " + texture.name + " cannot be written";
        return false;
      }
      builder.Add(TopLevelObject(MakeTag("CI24"), texture_list, body));
      ++index;
    }
  }
  builder.Add(TopLevelObject(kTagObjectGroup, 0, group_body));
  const int32_t group_index = ++index;
  builder.Add(TopLevelObject(MakeTag("MMES"), group_index, mesh_body));
  builder.Add(TopLevelObject(MakeTag("CMRA"), group_index, camera_body));
  builder.Add(TopLevelObject(MakeTag("AHEA"), 0, scene_body));
  builder.Add(TopLevelObject(MakeTag("SMTN"), 0, container_body));
  *file = builder.Build();
  return true;
}

}  // namespace plenar::tools
