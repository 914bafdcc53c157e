#include "tools/kvx-mesh-import/mesh_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <locale>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "platform/base/png_io.h"
#include "player/format/content_base.h"
#include "player/render/image24.h"
#include "player/render/image32.h"
#include "player/scene/material.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/mesh.h"
#include "player/scene/node.h"
#include "player/scene/object_group.h"
#include "player/scene/texture_bitmap.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/object_file_builder.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_mesh.h"
#include "testing/common/scene_pack.h"

namespace plenar::tools {
namespace {

constexpr int32_t kMeshNodeId = 1;

// Whether the file starts as a PNG image does (other images are not read).
bool IsPng(const std::filesystem::path& path) {
  static constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  char head[8] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(head, sizeof head) && std::equal(head, head + 8, kSignature);
}

// The material flag that makes the player blend a material's faces by its texture's alpha.
constexpr int32_t kBlendByTextureAlpha = 0x40;

// A texel as the player's 32-bit images hold it: colours premultiplied by alpha, as the
// devices blend them (the colour is added to what lies behind, scaled by 1 - alpha).
uint32_t PremultipliedTexel(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | scale(r) << 16 | scale(g) << 8 | scale(b);
}

constexpr int32_t kCameraNodeId = 2;
constexpr float kFieldOfView = 0.7f;  // radians, across the view
constexpr double kLargestFramed = 1e18;

std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// The mesh's box and how the start camera and the mouse see it.
struct Framing {
  float centre[3];
  float eye[3];
  // The camera's axes: it looks along -back, up is the view's up.
  float right[3], up[3], back[3];
  float distance;    // from the eye to the centre
  float reach;       // how far the model reaches from the centre towards the eye
  float world_size;  // half the box's largest side, as the player sizes mouse moves
  bool too_large;    // the view cannot be computed in floats
};

// The side from which the model shows the most of itself: the direction d that makes the
// sum over faces of their area seen from d (front faces only, since backs are not
// drawn) largest. A flat model is seen face on from its front, a box in a three-quarter
// view. Among directions that show as much, the one nearest front-right-above wins.
void ViewDirection(const MeshFile& mesh, double out[3]) {
  // Area-weighted front normals (faces run counter-clockwise seen from the front), summed
  // per direction so that the search below costs little on large meshes.
  std::map<std::array<int, 3>, std::array<double, 3>> normals;
  size_t start = 0;
  for (size_t i = 0; i < mesh.polygons.size(); ++i) {
    if (mesh.polygons[i] != -1) continue;
    const auto at = [&](size_t k) {
      const auto v = static_cast<size_t>(mesh.polygons[k]);
      return std::array<double, 3>{mesh.positions[3 * v], mesh.positions[3 * v + 1],
                                   mesh.positions[3 * v + 2]};
    };
    std::array<double, 3> n{0, 0, 0};
    bool finite = true;
    for (size_t k = start; k < i; ++k) {
      if (mesh.polygons[k] < 0 || static_cast<int64_t>(mesh.polygons[k]) >= mesh.vertex_count()) {
        finite = false;
        break;
      }
      const auto p = at(k), q = at(k + 1 < i ? k + 1 : start);
      n[0] += (p[1] - q[1]) * (p[2] + q[2]);
      n[1] += (p[2] - q[2]) * (p[0] + q[0]);
      n[2] += (p[0] - q[0]) * (p[1] + q[1]);
    }
    start = i + 1;
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!finite || !std::isfinite(length) || length == 0) continue;
    std::array<int, 3> key;
    for (size_t k = 0; k < 3; ++k) key[k] = static_cast<int>(std::lround(n[k] / length * 64));
    std::array<double, 3>& sum = normals[key];
    for (size_t k = 0; k < 3; ++k) sum[k] += 0.5 * n[k];
  }
  const auto shown = [&](const double d[3]) {
    double area = 0;
    for (const auto& [key, n] : normals)
      area += std::max(0.0, n[0] * d[0] + n[1] * d[1] + n[2] * d[2]);
    return area;
  };
  // Candidates: the axes, the diagonals, and directions spread evenly over the sphere.
  std::vector<std::array<double, 3>> candidates;
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      for (int z = -1; z <= 1; ++z) {
        if (x == 0 && y == 0 && z == 0) continue;
        const double length = std::sqrt(static_cast<double>(x * x + y * y + z * z));
        candidates.push_back({x / length, y / length, z / length});
      }
  constexpr int kSpread = 400;
  for (int k = 0; k < kSpread; ++k) {
    const double y = 1.0 - 2.0 * (k + 0.5) / kSpread;
    const double ring = std::sqrt(1.0 - y * y), angle = k * 2.399963229728653;
    candidates.push_back({ring * std::sin(angle), y, ring * std::cos(angle)});
  }
  const double preferred[3] = {0.3, 0.4, 0.866};  // front, a little right and above
  double best = -1;
  out[0] = 0, out[1] = 0, out[2] = 1;
  for (const auto& d : candidates) {
    const double area = shown(d.data());
    const double score =
        area * (1 + 1e-3 * (d[0] * preferred[0] + d[1] * preferred[1] + d[2] * preferred[2]));
    if (area > 0 && score > best) {
      best = score;
      for (size_t k = 0; k < 3; ++k) out[k] = d[k];
    }
  }
}

// The camera looks at the centre of the mesh's box from the side ViewDirection picks,
// from where the sphere around the box just fits the field of view, with a margin; its
// up is the model's +y, or along -z or +z when it looks straight down or up.
Framing FrameMesh(const MeshFile& mesh) {
  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  bool first = true;
  for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
    if (!std::isfinite(mesh.positions[i]) || !std::isfinite(mesh.positions[i + 1]) ||
        !std::isfinite(mesh.positions[i + 2]))
      continue;
    for (size_t k = 0; k < 3; ++k) {
      const double v = mesh.positions[i + k];
      if (first || v < low[k]) low[k] = v;
      if (first || v > high[k]) high[k] = v;
    }
    first = false;
  }
  const double dx = high[0] - low[0], dy = high[1] - low[1], dz = high[2] - low[2];
  const double radius = std::max(0.5 * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-3);
  const double distance = 1.2 * radius / std::sin(0.5 * kFieldOfView);
  double back[3];
  ViewDirection(mesh, back);
  double up[3] = {0, 1, 0};
  if (std::fabs(back[1]) > 0.99) up[1] = 0, up[2] = back[1] > 0 ? -1 : 1;
  // up made square to back, right = up x back.
  const double along = up[0] * back[0] + up[1] * back[1] + up[2] * back[2];
  for (size_t k = 0; k < 3; ++k) up[k] -= along * back[k];
  const double up_length = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  for (double& u : up) u /= up_length;
  const double right[3] = {up[1] * back[2] - up[2] * back[1], up[2] * back[0] - up[0] * back[2],
                           up[0] * back[1] - up[1] * back[0]};
  Framing f{};
  double largest = distance;
  for (size_t k = 0; k < 3; ++k) {
    const double centre = 0.5 * (low[k] + high[k]);
    const double eye = centre + distance * back[k];
    f.centre[k] = static_cast<float>(centre);
    f.eye[k] = static_cast<float>(eye);
    f.right[k] = static_cast<float>(right[k]);
    f.up[k] = static_cast<float>(up[k]);
    f.back[k] = static_cast<float>(back[k]);
    largest = std::max({largest, std::fabs(centre), std::fabs(eye)});
  }
  f.distance = static_cast<float>(distance);
  double reach = 0;
  for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
    double along = 0;
    for (size_t k = 0; k < 3; ++k)
      along += (mesh.positions[i + k] - 0.5 * (low[k] + high[k])) * back[k];
    if (std::isfinite(along)) reach = std::max(reach, along);
  }
  f.reach = static_cast<float>(reach);
  f.world_size = static_cast<float>(std::max(0.5 * std::max({dx, dy, dz}), 1e-3));
  // The player squares distances in floats: past about 1e18 they overflow.
  f.too_large = !(largest < kLargestFramed);
  return f;
}

// How far a right drag may bring the model towards the camera: until the camera stands
// just short of the model's nearest part, and never past nine tenths of the way.
float Nearest(const Framing& f) {
  return std::max(0.0f, std::min(0.9f * f.distance, f.distance - 1.1f * f.reach));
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
          Number(-4.0f * f.distance) + " max " + Number(Nearest(f)) + "\n";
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

ImportTexture BakeVertexColours(MeshFile* mesh, const std::vector<bool>& chosen) {
  const size_t polygon_count = static_cast<size_t>(mesh->polygon_count());
  const auto is_chosen = [&](size_t polygon) {
    return chosen.empty() || (polygon < chosen.size() && chosen[polygon]);
  };
  size_t cells = 0;
  for (size_t p = 0; p < polygon_count; ++p) cells += is_chosen(p) ? 1 : 0;
  // The largest cells that keep the texture within kBakedTexels, and a grid of powers of
  // two that holds them.
  uint32_t side = kBakedCellSide;
  while (side > 1 && static_cast<uint64_t>(cells) * side * side > kBakedTexels) side /= 2;
  uint32_t columns = 1, rows = 1;
  while (static_cast<uint64_t>(columns) * columns < cells) columns *= 2;
  while (static_cast<uint64_t>(columns) * rows < cells) rows *= 2;
  ImportTexture texture{kVertexColourTexture, {}};
  texture.image.width = columns * side;
  texture.image.height = rows * side;
  texture.image.samples.assign(size_t{texture.image.width} * texture.image.height * 3, 0);

  const bool had_tex = mesh->tex_coord_indices.size() == mesh->polygons.size();
  if (!had_tex) mesh->tex_coord_indices.assign(mesh->polygons.size(), 0);
  if (mesh->tex_coords.empty()) mesh->tex_coords = {0.0f, 0.0f};
  const size_t vertices = mesh->colours.size() / 3;
  const auto colour = [&](int32_t v, size_t k) {
    return v >= 0 && static_cast<size_t>(v) < vertices
               ? mesh->colours[3 * static_cast<size_t>(v) + k]
               : 1.0f;
  };
  const float width = static_cast<float>(texture.image.width);
  const float height = static_cast<float>(texture.image.height);
  size_t start = 0, polygon = 0, cell = 0;
  for (size_t i = 0; i < mesh->polygons.size(); ++i) {
    if (mesh->polygons[i] != -1) continue;
    const size_t corners = i - start;
    if (is_chosen(polygon) && corners > 0) {
      const uint32_t x0 = static_cast<uint32_t>(cell % columns) * side;
      const uint32_t y0 = static_cast<uint32_t>(cell / columns) * side;
      ++cell;
      const int32_t* v = mesh->polygons.data() + start;
      // A triangle's corners stand at the centres of the cell's three corner texels
      // (top left, top right, bottom left); each texel holds the blend of the corners'
      // colours at its centre, clamped to the triangle. Other polygons are filled with
      // the mean of their corners' colours.
      const bool triangle = corners == 3 && side > 1;
      for (uint32_t row = 0; row < side; ++row) {
        for (uint32_t column = 0; column < side; ++column) {
          float weight[3];
          if (triangle) {
            const float b1 = static_cast<float>(column) / static_cast<float>(side - 1);
            const float b2 = static_cast<float>(row) / static_cast<float>(side - 1);
            const float sum = std::max(1.0f, b1 + b2);
            weight[1] = b1 / sum;
            weight[2] = b2 / sum;
            weight[0] = 1.0f - weight[1] - weight[2];
          }
          uint8_t* texel =
              &texture.image.samples[(size_t{y0 + row} * texture.image.width + x0 + column) * 3];
          for (size_t k = 0; k < 3; ++k) {
            float value = 0;
            if (triangle) {
              for (size_t c = 0; c < 3; ++c) value += weight[c] * colour(v[c], k);
            } else {
              for (size_t c = 0; c < corners; ++c) value += colour(v[c], k);
              value /= static_cast<float>(corners);
            }
            texel[k] = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
          }
        }
      }
      // The corners' texture coordinates, in the file's sense (rows counted from the
      // image's bottom).
      for (size_t c = 0; c < corners; ++c) {
        float x = static_cast<float>(x0) + 0.5f, y = static_cast<float>(y0) + 0.5f;
        if (triangle && c == 1) x += static_cast<float>(side - 1);
        if (triangle && c == 2) y += static_cast<float>(side - 1);
        if (!triangle) {
          x = static_cast<float>(x0) + 0.5f * static_cast<float>(side);
          y = static_cast<float>(y0) + 0.5f * static_cast<float>(side);
        }
        mesh->tex_coord_indices[start + c] = static_cast<int32_t>(mesh->tex_coords.size() / 2);
        mesh->tex_coords.push_back(x / width);
        mesh->tex_coords.push_back(1.0f - y / height);
      }
    }
    mesh->tex_coord_indices[i] = -1;
    start = i + 1;
    ++polygon;
  }
  return texture;
}

bool HasTransparentTexels(const platform::base::PngImage& image) {
  if (image.Channels() != 4) return false;
  for (size_t i = 3; i < image.samples.size(); i += 4) {
    if (image.samples[i] != 255) return true;
  }
  return false;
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
                                              /*keep_alpha=*/true, kMaxTextureSide)) {
            warnings->push_back("texture " + path.string() + " left out: " + error);
            texture_names[written] = "";
          } else if (texture.image.width > kMaxTextureSide ||
                     texture.image.height > kMaxTextureSide) {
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
                         const ImportMaterials& imported, ImportReport* report) {
  ImportReport unused;
  if (report == nullptr) report = &unused;
  *report = ImportReport();
  // The objects stand under one owner, as in a loaded file, so that each material takes
  // the number the mesh refers to it by.
  CContentBase owner;
  std::vector<ImportTexture> textures = imported.textures;
  const bool bake = !source.colours.empty() && source.colours.size() == source.positions.size() &&
                    source.tex_coords.empty() && !source.polygons.empty() &&
                    source.polygons.back() == -1;
  MeshFile baked;
  if (bake) {
    baked = source;
    textures.push_back(BakeVertexColours(&baked, {}));
  }
  MeshFile shifted = WithPlayerWinding(bake ? baked : source);
  // The mesh is stored about its box's centre and its node stands there: the node's
  // origin is what a mouse arcball turns the model about.
  const Framing framing = FrameMesh(source);
  if (framing.too_large) {
    // The file's own largest coordinate: the view's, computed from it, overflows.
    float reach = 0.0f;
    for (const float p : source.positions) reach = std::max(reach, std::fabs(p));
    report->warnings.push_back(
        "the model is too large to be framed and drawn: its coordinates reach " + Number(reach));
  }
  for (size_t i = 0; i < shifted.positions.size(); ++i)
    shifted.positions[i] -= framing.centre[i % 3];
  // Textures with clear parts, which their materials blend by.
  std::set<std::string> see_through;
  for (const ImportTexture& texture : textures) {
    if (HasTransparentTexels(texture.image)) see_through.insert(texture.name);
  }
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
      if (see_through.contains(shown)) material->SetFlags(kBlendByTextureAlpha);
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
  // Polygons whose corners coincide are dropped when the faces are made.
  int64_t triangles = 0, corners = 0;
  for (const int32_t v : shifted.polygons) {
    if (v != -1) {
      ++corners;
      continue;
    }
    triangles += std::max<int64_t>(0, corners - 2);
    corners = 0;
  }
  if (triangles > mesh->GetFaceCount()) {
    report->warnings.push_back(std::to_string(triangles - mesh->GetFaceCount()) +
                               " triangles left out: two of their corners are one vertex");
  }
  report->vertices = mesh->GetVertexCount();
  report->faces = mesh->GetFaceCount();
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
  // The camera's place and turn, as the scene header and the camera node hold it.
  CMatrix4x4 view;
  view.SetIdentity();
  for (int row = 0; row < 3; ++row) {
    *view.ElementAt(row, 0) = framing.right[row];
    *view.ElementAt(row, 1) = framing.up[row];
    *view.ElementAt(row, 2) = framing.back[row];
  }
  view.SetTranslation(framing.eye[0], framing.eye[1], framing.eye[2]);
  std::string matrix;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) matrix += " " + Number(*view.ElementAt(row, column));
  const std::string scene_text =
      "chunk AHE2 { u16 1 1 }\n"
      "chunk AHSB { i32 951 " +
      std::to_string(kCameraNodeId) + "\n" + "  matrix" + matrix +
      " }\n"
      "end\n";
  // A camera node: its place (NODE), field of view (CFOV) and link (MMOV).
  const std::vector<uint8_t> camera_body = WriteToBytes([&](CChunkStream& out) {
    CNode node;
    node.SetName("camera");
    node.SetTransform(view);
    WriteChunk(out, MakeTag("NODE"), [&](CChunkStream& c) { node.Write(c); });
    WriteChunk(out, MakeTag("CFOV"), [&](CChunkStream& c) { c.WriteFloat(kFieldOfView); });
    WriteChunk(out, MakeTag("MMOV"), [&](CChunkStream& c) {
      c.WriteInt(kCameraNodeId);
      c.WriteInt(0);
    });
    out.WriteInt(kTagEnd);
  });
  const std::string container_text =
      "chunk SMNH { i32 1000 }\n" + OrbitEvents(name, framing) + "end\n";
  std::vector<uint8_t> scene_body, container_body;
  PackError pack_error;
  if (!RegisterScenePackStatements() ||
      !PackPayload(scene_text, kVersion0951, &scene_body, &pack_error) ||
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
      const bool clear = HasTransparentTexels(texture.image);
      for (size_t p = 0; p < pixels.size(); ++p) {
        const uint8_t* sample = texture.image.samples.data() + p * channels;
        const uint32_t r = sample[0], g = sample[channels >= 3 ? 1 : 0], b = sample[channels >= 3 ? 2 : 0];
        pixels[p] =
            clear ? PremultipliedTexel(r, g, b, sample[3]) : 0xFF000000u | r << 16 | g << 8 | b;
      }
      const auto width = static_cast<int32_t>(texture.image.width);
      const auto height = static_cast<int32_t>(texture.image.height);
      std::unique_ptr<CRowImage> image;
      if (clear) {
        image = std::make_unique<CImage32>(texture.name.c_str(), width, height, pixels.data());
      } else {
        image = std::make_unique<CImage24>(texture.name.c_str(), width, height, pixels.data());
      }
      bool written = false;
      const std::vector<uint8_t> body =
          WriteToBytes([&](CChunkStream& out) { written = image->Write(out); });
      if (!written) {
        *error = "the texture " + texture.name + " cannot be written";
        return false;
      }
      builder.Add(TopLevelObject(MakeTag(clear ? "CI32" : "CI24"), texture_list, body));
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
