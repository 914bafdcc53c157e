// Real meshes from Debian's assimp test models (installed by scripts/install-deps) import,
// load as the player loads them, and dump with their counts and boxes.
#include "tools/kvx-mesh-import/mesh_import.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/base/clock.h"
#include "platform/base/os_platform.h"
#include "platform/base/png_io.h"
#include "platform/window/window_system.h"
#include "player/behaviour/posted_event.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_layer_services.h"
#include "player/engine/render_view.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/scene_classes.h"
#include "testing/common/feed_producer.h"
#include "tools/kvx-mesh-import/model_reader.h"
#include "tools/kvxf-dump/object_dump.h"

namespace plenar::tools {
namespace {

struct Expected {
  int64_t vertices = 0;
  int64_t faces = 0;
  float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
};

// Counted from the file: n - 2 triangles per polygon, the box of every vertex.
Expected Count(const MeshFile& mesh) {
  Expected e;
  e.vertices = mesh.vertex_count();
  int64_t corners = 0;
  for (int32_t index : mesh.polygons) {
    if (index != -1) {
      ++corners;
      continue;
    }
    e.faces += std::max<int64_t>(0, corners - 2);
    corners = 0;
  }
  e.faces += std::max<int64_t>(0, corners - 2);
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    e.box[i % 3] = std::min(e.box[i % 3], mesh.positions[i]);
    e.box[3 + i % 3] = std::max(e.box[3 + i % 3], mesh.positions[i]);
  }
  return e;
}

std::string Field(const DumpFields& fields, const std::string& name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return "(missing)";
}

TEST(MeshImportTest, RealMeshesLoadAndDumpWithTheirCountsAndBoxes) {
  static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                 RegisterSceneClasses(CClassRegistry::Instance());
  ASSERT_TRUE(registered);
  for (const char* path : {"OFF/Wuson.off", "OBJ/WusonOBJ.obj", "OBJ/spider.obj", "OFF/Cube.off",
                           "OBJ/box.obj", "OBJ/regr01.obj", "OBJ/concave_polygon.obj"}) {
    SCOPED_TRACE(path);
    MeshFile source;
    std::string error;
    ASSERT_TRUE(ReadMeshFile(std::string("/usr/share/assimp/models/") + path, &source, &error))
        << error;
    std::vector<uint8_t> file;
    ASSERT_TRUE(BuildMeshObjectFile(source, "model", &file, &error)) << error;

    CContentRoot root(nullptr);
    ASSERT_EQ(LoadObjectFile(root, file, 512), kLoadOk);
    const CMaterial* material = root.GetFirstMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "Default");
    ASSERT_NE(root.GetObjectGroup(), nullptr);
    auto* mesh = dynamic_cast<CMesh*>(root.GetObjectGroup()->GetFirstChild());
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), "model");

    const Expected expected = Count(source);
    EXPECT_EQ(mesh->GetVertexCount(), expected.vertices);
    EXPECT_EQ(mesh->GetFaceCount(), expected.faces);
    EXPECT_EQ(mesh->GetFaces()[0].material, material);
    // The mesh stands at its box's centre with its vertices about it, so the file's box
    // is the stored box moved by the node's place.
    DumpFields fields;
    DescribeObject(*mesh, fields);
    EXPECT_EQ(Field(fields, "vertices"), std::to_string(expected.vertices));
    EXPECT_EQ(Field(fields, "faces"), std::to_string(expected.faces));
    std::string box = "[";
    for (int k = 0; k < 6; ++k) {
      const float centre = 0.5f * (expected.box[k % 3] + expected.box[3 + k % 3]);
      EXPECT_EQ(*mesh->GetTransform().ElementAt(k % 3, 3), centre) << "axis " << k % 3;
      box += (box.size() > 1 ? ", " : "") + JsonNumber(expected.box[k] - centre);
    }
    EXPECT_EQ(Field(fields, "box"), box + "]");
  }
}

// The file's counter-clockwise faces face outward in the player: each face normal of the
// closed cube points away from its centre.
TEST(MeshImportTest, FacesKeepFacingOutward) {
  MeshFile source;
  std::string error;
  ASSERT_TRUE(ReadMeshFile("/usr/share/assimp/models/OFF/Cube.off", &source, &error)) << error;
  std::vector<uint8_t> file;
  ASSERT_TRUE(BuildMeshObjectFile(source, "cube", &file, &error)) << error;
  CContentRoot root(nullptr);
  ASSERT_EQ(LoadObjectFile(root, file, 512), kLoadOk);
  auto* mesh = dynamic_cast<CMesh*>(root.GetObjectGroup()->GetFirstChild());
  ASSERT_NE(mesh, nullptr);
  mesh->BuildNormals();
  ASSERT_EQ(mesh->GetFaceCount(), 12);
  ASSERT_NE(mesh->GetFaceNormals(), nullptr);
  for (int32_t f = 0; f < mesh->GetFaceCount(); ++f) {
    const int32_t* corners = mesh->GetFaces()[f].indices + kFaceVertexIndex;
    CVector3 centre = {0, 0, 0};
    for (int c = 0; c < 3; ++c) centre = centre + mesh->GetVertices()[corners[c]];
    EXPECT_GT(Dot(mesh->GetFaceNormals()[f], centre), 0.0f) << "face " << f;
  }
}

// The area of a mesh's polygons, each a fan about its first corner (exact for a planar
// polygon, concave or not: the signed parts cancel).
double PolygonArea(const MeshFile& mesh) {
  const auto at = [&](int32_t i) {
    return CVector3{mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]};
  };
  double area = 0;
  std::vector<int32_t> corners;
  for (size_t k = 0; k <= mesh.polygons.size(); ++k) {
    if (k < mesh.polygons.size() && mesh.polygons[k] != -1) {
      corners.push_back(mesh.polygons[k]);
      continue;
    }
    CVector3 sum{0, 0, 0};
    for (size_t c = 1; c + 1 < corners.size(); ++c)
      sum = sum + Cross(at(corners[c]) - at(corners[0]), at(corners[c + 1]) - at(corners[0]));
    area += 0.5 * std::sqrt(static_cast<double>(Dot(sum, sum)));
    corners.clear();
  }
  return area;
}

// A concave polygon (a ring, its hole reached by a slit) is cut into triangles that cover
// the ring and nothing more: their area is the polygon's, which a fan over it exceeds.
TEST(ModelReaderTest, ConcavePolygonsKeepTheirArea) {
  const std::string path = "/usr/share/assimp/models/OBJ/concave_polygon.obj";
  MeshFile reference, mesh;
  std::string error;
  ASSERT_TRUE(ReadMeshFile(path, &reference, &error)) << error;
  ImportMaterials materials;
  std::vector<std::string> warnings;
  ASSERT_TRUE(ReadModel(path, &mesh, &materials, &warnings, &error)) << error;
  const double ring = PolygonArea(reference);
  ASSERT_GT(ring, 0.0);
  EXPECT_NEAR(PolygonArea(mesh), ring, 0.01 * ring);
  EXPECT_EQ(mesh.polygon_count(), Count(reference).faces);
}

// A model of each format: its faces after triangulation, its materials and the textures
// found (PNG beside it or held in the .glb, JPEG beside the OBJ; the duck's TGA is
// reported and left out).
TEST(ModelReaderTest, EveryFormatImportsWithItsFacesAndTextures) {
  struct Case {
    const char* path;
    int64_t triangles;
    size_t materials;
    size_t textures;
  };
  const Case cases[] = {
      {"glTF2/BoxTextured-glTF/BoxTextured.gltf", 12, 2, 1},
      {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 12, 2, 1},
      {"PLY/cube.ply", 12, 1, 0},
      {"STL/Spider_binary.stl", 1368, 1, 0},
      {"Collada/duck.dae", 4212, 1, 0},
      {"3DS/fels.3ds", 768, 1, 0},
      {"FBX/box.fbx", 12, 2, 1},  // colours per vertex: their material and texture
      {"OBJ/spider.obj", 1368, 6, 5},
      {"OFF/Wuson.off", 3732, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MeshFile mesh;
    ImportMaterials materials;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(ReadModel(std::string("/usr/share/assimp/models/") + c.path, &mesh, &materials,
                          &warnings, &error))
        << error;
    EXPECT_EQ(mesh.polygon_count(), c.triangles);
    EXPECT_EQ(materials.materials.size(), c.materials);
    EXPECT_EQ(materials.textures.size(), c.textures);
    EXPECT_EQ(mesh.polygon_materials.size(), static_cast<size_t>(c.triangles));
    EXPECT_FALSE(mesh.normals.empty());
    for (const ImportTexture& texture : materials.textures)
      EXPECT_EQ(texture.image.samples.size(),
                size_t{texture.image.width} * texture.image.height * 3);
    // What it reads, the player loads.
    std::vector<uint8_t> file;
    ASSERT_TRUE(BuildMeshObjectFile(mesh, "model", &file, &error, false, materials)) << error;
    CContentRoot root(nullptr);
    EXPECT_EQ(LoadObjectFile(root, file, 512), kLoadOk);
  }
}

TEST(ModelReaderTest, FilesThatAreNoModelAreRefused) {
  for (const char* path : {"invalid/empty.off", "OBJ/testpoints.obj"}) {
    SCOPED_TRACE(path);
    MeshFile mesh;
    ImportMaterials materials;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(ReadModel(std::string("/usr/share/assimp/models/") + path, &mesh, &materials,
                           &warnings, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(MeshImportTest, MeshesWithoutTrianglesAreRefused) {
  MeshFile points;
  points.positions = {0, 0, 0, 1, 1, 1};
  std::vector<uint8_t> file;
  std::string error;
  EXPECT_FALSE(BuildMeshObjectFile(points, "points", &file, &error));
  EXPECT_FALSE(error.empty());
}


// An OBJ's material records: libraries and names as the rest of the line (spaces kept),
// each polygon with the index of its name, a name used again keeping its index, and a
// "usemtl" without a name going back to none.
TEST(MeshImportTest, ObjMaterialRecordsNameEachPolygonsMaterial) {
  std::istringstream in(
      "mtllib my materials.mtl \nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
      "f 1 2 3\nusemtl dark red\nf 1 2 3\nusemtl blue\nf 1 2 3\nusemtl dark red\n"
      "f 1 2 3\nusemtl\nf 1 2 3\n");
  MeshFile mesh;
  std::string error;
  ASSERT_TRUE(ReadObj(in, &mesh, &error)) << error;
  EXPECT_EQ(mesh.material_libraries, (std::vector<std::string>{"my materials.mtl"}));
  EXPECT_EQ(mesh.material_names, (std::vector<std::string>{"dark red", "blue"}));
  EXPECT_EQ(mesh.polygon_materials, (std::vector<int32_t>{-1, 0, 1, 0, -1}));
}

// A small OBJ with its material library and a PNG texture beside it: a square facing +z,
// its left half in a red material, its right half in a material that shows a texture,
// green above and blue below. Imported, it loads, and the first frames a player draws through the
// file's own camera show lit pixels of both materials where they stand.
class ImportedSquare : public ::testing::Test {
 protected:
  void SetUp() override {
    CClassRegistry& registry = CClassRegistry::Instance();
    ASSERT_TRUE(RegisterFormatClasses(registry) && RegisterSceneClasses(registry) &&
                RegisterRenderClasses(registry));
    InstallRenderLayerServices();
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("mesh_import_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    Write("square.obj",
          "mtllib square.mtl\n"
          "v -2 -1 0\nv 0 -1 0\nv 2 -1 0\nv -2 1 0\nv 0 1 0\nv 2 1 0\n"
          "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
          "usemtl red\nf 1/1 2/2 5/3 4/4\n"
          "usemtl pattern\nf 2/1 3/2 6/3 5/4\n");
    Write("square.mtl",
          "newmtl red\nKd 1 0 0\n\n"
          "newmtl pattern\nKd 1 1 1\nmap_Kd -s 1 1 1 textures\\stripes.png\n");
    // Its upper half green, its lower half blue: colours no material of the file has.
    std::filesystem::create_directories(folder_ / "textures");
    std::vector<uint32_t> pixels(16 * 16);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i / 16 < 8 ? 0x00FF00 : 0x0000FF;
    std::string error;
    ASSERT_TRUE(platform::base::WritePng((folder_ / "textures" / "stripes.png").string(),
                                         platform::base::PngFromPixels(pixels.data(), 16, 16),
                                         &error))
        << error;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  // An OBJ of the folder (square.obj) and its materials, as kvx-mesh-import reads them.
  bool ReadSquare(MeshFile* mesh, ImportMaterials* materials, std::vector<std::string>* warnings,
                  const char* name = "square.obj") {
    std::string error;
    const bool read = ReadModel(folder_ / name, mesh, materials, warnings, &error);
    EXPECT_TRUE(read) << error;
    return read;
  }

  // The object file kvx-mesh-import writes of a model of the folder.
  std::vector<uint8_t> Import(const char* name) {
    MeshFile mesh;
    ImportMaterials materials;
    std::vector<std::string> warnings;
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(ReadSquare(&mesh, &materials, &warnings, name));
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_TRUE(BuildMeshObjectFile(mesh, "model", &file, &error, false, materials)) << error;
    return file;
  }

  // The mouse as a user works it: what it does before a frame's update.
  using Input = std::function<void(int frame, CHeadlessEngine& engine, CRenderView* view)>;

  // The picture of a player's last frame of the file, 160 x 120, through its camera, with
  // the input given before each frame.
  std::vector<uint32_t> Play(const std::vector<uint8_t>& file, int frames = 2,
                             const Input& input = {}) {
    namespace win = platform::window;
    // The accelerated runtime only when asked for; where it cannot draw, the software
    // device does (drew_accelerated_ says which).
    platform::gl::RuntimeOptions runtime = CRenderSystemWin::NoRuntime();
    if (accelerated_) {
      runtime = platform::gl::RuntimeOptions{};
      runtime.allow_software = true;
    }
    drew_accelerated_ = false;
    CRenderSystemWin render_system(platform::base::QueryCpuFeatures, runtime);
    render_system.Init();
    const win::WindowId window = win::CreateWindow(0, 0, 160, 120);
    std::vector<uint32_t> picture;
    {
      // Frames 30 a second on a clock of the test's own, as a player runs them.
      platform::base::ManualClock clock(0);
      CHeadlessEngine engine;
      CRenderView* view = engine.CreateView(window, true, accelerated_ ? 7 : 1);
      engine.BeginLoad(0);
      EXPECT_EQ(LoadObjectFile(*engine.GetContentRoot(), file, 512), kLoadOk);
      engine.EndLoad(true);
      if (accelerated_ && view) {
        // The first attach chooses the presenter.
        engine.LockViewer();
        engine.ResizeView(view, 160, 120, false);
        engine.UnlockViewer();
        const CRendererWin* renderer = view->GetRenderer();
        const CPresenter* active = renderer ? renderer->GetActivePresenter() : nullptr;
        drew_accelerated_ = active && active->GetCapabilities() == CPresenter::kDirect3D;
      }
      EXPECT_TRUE(engine.IsInteractive());
      header_ = engine.GetContentRoot()->GetPublishedHeader();
      const CTextureBitmap* texture = engine.GetContentRoot()->GetFirstTexture();
      first_texture_tag_ = texture ? texture->GetTag() : 0;
      engine.ResetForStart();
      engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
      for (int frame = 0; view && frame < frames; ++frame) {
        if (input) input(frame, engine, view);
        clock.Set(static_cast<uint32_t>((frame + 1) * 1000 / 30));
        engine.LockViewer();
        EngineUpdate(&engine, true, false, true);
        engine.UnlockViewer();
      }
      picture = win::GetPicture(window);
    }
    win::DestroyWindow(window);
    render_system.Shutdown();
    EXPECT_EQ(picture.size(), 160u * 120u);
    return picture;
  }

  std::filesystem::path folder_;
  std::optional<CHeaderFields> header_;  // of the file Play loaded
  bool accelerated_ = false;             // Play draws with the accelerated device
  bool drew_accelerated_ = false;        // and it did
  uint32_t first_texture_tag_ = 0;       // the class of the file's first texture
};

// Also when the untextured half gives no texture coordinates, as files often write the
// faces of a material without a texture: the textured half keeps its own.
TEST_F(ImportedSquare, ShowsItsMaterialsAndTextureThroughItsCamera) {
  Write("mixed.obj",
        "mtllib square.mtl\n"
        "v -2 -1 0\nv 0 -1 0\nv 2 -1 0\nv -2 1 0\nv 0 1 0\nv 2 1 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
        "usemtl red\nf 1 2 5 4\n"
        "usemtl pattern\nf 2/1 3/2 6/3 5/4\n");
  for (const char* name : {"square.obj", "mixed.obj"}) {
    SCOPED_TRACE(name);
    MeshFile mesh;
    ImportMaterials materials;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadSquare(&mesh, &materials, &warnings, name));
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    std::string error;
    EXPECT_EQ(std::count_if(materials.materials.begin(), materials.materials.end(),
                            [](const ImportMaterial& m) { return m.texture == "stripes"; }),
              1);
    std::vector<uint8_t> file;
    ASSERT_TRUE(BuildMeshObjectFile(mesh, "square", &file, &error, false, materials)) << error;

    const std::vector<uint32_t> picture = Play(file);
    // Per quarter of the picture (left or right, upper or lower): the pixels whose colour
    // is clearly red, green or blue; and the brightest green of the texture's green half.
    int red[2][2] = {}, green[2][2] = {}, blue[2][2] = {};
    uint32_t brightest = 0;
    for (size_t i = 0; i < picture.size(); ++i) {
      const int r = (picture[i] >> 16) & 0xFF, g = (picture[i] >> 8) & 0xFF, b = picture[i] & 0xFF;
      const int side = (i % 160) < 80 ? 0 : 1, level = (i / 160) < 60 ? 0 : 1;
      if (r > 64 && r > 2 * g && r > 2 * b) ++red[side][level];
      if (g > 64 && g > 2 * r && g > 2 * b) ++green[side][level];
      if (b > 64 && b > 2 * r && b > 2 * g) ++blue[side][level];
      if (side == 1 && level == 0 && g > static_cast<int>((brightest >> 8) & 0xFF))
        brightest = picture[i] & 0xFFFFFF;
    }
    // The square fills a good part of the view: each material shows on its own side only,
    // and the texture stands upright.
    EXPECT_GT(red[0][0] + red[0][1], 400);
    EXPECT_EQ(red[1][0] + red[1][1], 0);
    EXPECT_GT(green[1][0], 100);
    EXPECT_EQ(green[1][1], 0);
    EXPECT_GT(blue[1][1], 100);
    EXPECT_EQ(blue[1][0], 0);
    EXPECT_EQ(green[0][0] + green[0][1] + blue[0][0] + blue[0][1], 0);
    // The white material lets the texture's own colour through, not washed towards white.
    EXPECT_GE((brightest >> 8) & 0xFF, 200u) << std::hex << brightest;
    EXPECT_LE(brightest >> 16, 16u) << std::hex << brightest;
    EXPECT_LE(brightest & 0xFF, 16u) << std::hex << brightest;
  }
}

// An OBJ with a colour per vertex and no material: the left half of the square red, the
// right half blue, each polygon seen in its vertices' colour.
TEST_F(ImportedSquare, ShowsItsVertexColours) {
  Write("coloured.obj",
        "v -2 -1 0 1 0 0\nv -0.1 -1 0 1 0 0\nv -2 1 0 1 0 0\nv -0.1 1 0 1 0 0\n"
        "v 0.1 -1 0 0 0 1\nv 2 -1 0 0 0 1\nv 0.1 1 0 0 0 1\nv 2 1 0 0 0 1\n"
        "f 1 2 4 3\nf 5 6 8 7\n");
  MeshFile mesh;
  std::string error;
  ASSERT_TRUE(ReadMeshFile((folder_ / "coloured.obj").string(), &mesh, &error)) << error;
  ASSERT_EQ(mesh.colours.size(), 24u);
  std::vector<uint8_t> file;
  ASSERT_TRUE(BuildMeshObjectFile(mesh, "coloured", &file, &error)) << error;
  const std::vector<uint32_t> picture = Play(file);
  ASSERT_EQ(picture.size(), 160u * 120u);
  int red[2] = {}, blue[2] = {};
  for (size_t i = 0; i < picture.size(); ++i) {
    const int r = (picture[i] >> 16) & 0xFF, g = (picture[i] >> 8) & 0xFF, b = picture[i] & 0xFF;
    const int side = (i % 160) < 80 ? 0 : 1;
    if (r > 64 && r > 2 * g && r > 2 * b) ++red[side];
    if (b > 64 && b > 2 * r && b > 2 * g) ++blue[side];
  }
  EXPECT_GT(red[0], 400);
  EXPECT_EQ(red[1], 0);
  EXPECT_GT(blue[1], 400);
  EXPECT_EQ(blue[0], 0);
  ASSERT_TRUE(header_.has_value());
  EXPECT_EQ(header_->GetInt(3), 1);  // the texture of the vertices' colours
}

// Where the model shows in a picture: its pixels (all that are not the background), the
// middle of their extent, and the clearly red and blue ones.
struct Seen {
  int model = 0;
  int left = 160, right = -1, top = 120, bottom = -1;
  int red = 0, blue = 0, blue_left = 0;
  double red_x = 0, red_y = 0;  // mean column and row of the red pixels
  bool red_centre = false;      // the picture's middle pixel
  double MiddleX() const { return 0.5 * (left + right); }
  double MiddleY() const { return 0.5 * (top + bottom); }
  int Width() const { return right - left + 1; }
};

Seen Look(const std::vector<uint32_t>& picture) {
  Seen s;
  for (size_t i = 0; i < picture.size(); ++i) {
    const int x = static_cast<int>(i % 160), y = static_cast<int>(i / 160);
    const int r = (picture[i] >> 16) & 0xFF, g = (picture[i] >> 8) & 0xFF, b = picture[i] & 0xFF;
    if ((picture[i] & 0xFFFFFF) != (picture[0] & 0xFFFFFF)) {
      ++s.model;
      s.left = std::min(s.left, x);
      s.right = std::max(s.right, x);
      s.top = std::min(s.top, y);
      s.bottom = std::max(s.bottom, y);
    }
    if (r > 64 && r > 2 * g && r > 2 * b) {
      ++s.red;
      s.red_x += x;
      s.red_y += y;
      if (x == 80 && y == 60) s.red_centre = true;
    }
    if (b > 64 && b > 2 * r && b > 2 * g) {
      ++s.blue;
      if (x < 80) ++s.blue_left;
    }
  }
  if (s.red > 0) {
    s.red_x /= s.red;
    s.red_y /= s.red;
  }
  return s;
}

// A cube far from the file's origin, its front (+z) red, its right side (+x) blue, the
// rest grey. Imported, it turns about its own centre under a left drag, comes nearer or
// goes away under a right drag (never past the camera) and follows a middle drag, as a
// model in a model viewer does; the drags reach it as a player's window passes the mouse.
TEST_F(ImportedSquare, DragsOrbitTheModelAboutItsCentre) {
  Write("cube.obj",
        "mtllib cube.mtl\n"
        "v 9 4 -2\nv 11 4 -2\nv 11 6 -2\nv 9 6 -2\nv 9 4 -4\nv 11 4 -4\nv 11 6 -4\nv 9 6 -4\n"
        "f 6 5 8 7\nf 5 1 4 8\nf 4 3 7 8\nf 1 5 6 2\n"
        "usemtl red\nf 1 2 3 4\nusemtl blue\nf 2 6 7 3\n");
  Write("cube.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  MeshFile mesh;
  ImportMaterials materials;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(ReadMeshFile((folder_ / "cube.obj").string(), &mesh, &error)) << error;
  ASSERT_TRUE(ReadObjMaterials(mesh, folder_, &materials, &warnings));
  ASSERT_TRUE(warnings.empty()) << warnings.front();
  std::vector<uint8_t> file;
  // The arcball finds the mesh by its name, which may hold any character.
  ASSERT_TRUE(BuildMeshObjectFile(mesh, "a \"cube\" \\ 1", &file, &error, false, materials))
      << error;

  // A drag: the pointer goes to the start, the button goes down, the pointer moves there
  // in steps of at most 25 pixels, the button comes up; two more frames are drawn.
  struct Drag {
    uint8_t button;
    int x0, y0, x1, y1;
  };
  const auto play = [&](const std::optional<Drag>& drag) {
    const int steps =
        drag ? std::max({1, std::abs(drag->x1 - drag->x0) / 25, std::abs(drag->y1 - drag->y0) / 25})
             : 0;
    const auto input = [&](int frame, CHeadlessEngine& engine, CRenderView* view) {
      if (!drag) return;
      const Drag& d = *drag;
      const int step = frame - 4;  // frames 0-1 start the world, 2-3 place the pointer
      const auto at = [&](int k, int from, int to) {
        return static_cast<int16_t>(from + (to - from) * k / steps);
      };
      if (frame == 2)
        engine.PostMouseMove(view, static_cast<int16_t>(d.x0), static_cast<int16_t>(d.y0), 0);
      if (frame == 3)
        engine.PostMouseDown(view, static_cast<int16_t>(d.x0), static_cast<int16_t>(d.y0), d.button,
                             d.button);
      if (step >= 1 && step <= steps)
        engine.PostMouseMove(view, at(step, d.x0, d.x1), at(step, d.y0, d.y1), d.button);
      if (step == steps + 1)
        engine.PostMouseUp(view, static_cast<int16_t>(d.x1), static_cast<int16_t>(d.y1), d.button,
                           d.button);
    };
    return Look(Play(file, 4 + steps + 4, input));
  };

  const Seen still = play(std::nullopt);
  // Looked at from the front, right and above: the red front and the blue side both show,
  // the model in the middle.
  ASSERT_GT(still.red, 1000);
  ASSERT_GT(still.blue, 300);
  EXPECT_LT(still.red_x, 79.5);
  EXPECT_NEAR(still.MiddleX(), 79.5, 4);
  EXPECT_NEAR(still.MiddleY(), 59.5, 4);

  // Dragged 100 pixels to the left, the front follows the pointer: the red face goes left
  // and more of the blue side comes round on the right; the model stays where it was.
  const Seen turned = play(Drag{kButtonLeft, 130, 60, 30, 60});
  EXPECT_LT(turned.red_x, still.red_x - 8);
  EXPECT_GT(turned.blue, still.blue);
  EXPECT_NEAR(turned.MiddleX(), 79.5, 6);
  EXPECT_NEAR(turned.MiddleY(), 59.5, 6);

  // Dragged downwards, the front turns down and the grey top comes round above it.
  const Seen tipped = play(Drag{kButtonLeft, 80, 20, 80, 100});
  EXPECT_GT(tipped.red_y, still.red_y + 8);
  EXPECT_NEAR(tipped.MiddleX(), 79.5, 6);
  EXPECT_NEAR(tipped.MiddleY(), 59.5, 6);

  // A right drag up brings it nearer, down takes it away, about the same centre.
  const Seen nearer = play(Drag{kButtonRight, 80, 90, 80, 40});
  const Seen farther = play(Drag{kButtonRight, 80, 40, 80, 90});
  EXPECT_GT(nearer.Width(), still.Width() * 11 / 10);
  EXPECT_LT(farther.Width(), still.Width() * 9 / 10);
  EXPECT_GT(farther.Width(), 0);
  for (const Seen* s : {&nearer, &farther}) {
    EXPECT_NEAR(s->MiddleX(), still.MiddleX(), 4);
    EXPECT_NEAR(s->MiddleY(), still.MiddleY(), 4);
  }
  // However far the user drags, the model stops in front of the camera: it fills the
  // view, its faces still drawn.
  const Seen close = play(Drag{kButtonRight, 80, 1000, 80, -1000});
  EXPECT_GT(close.model, 160 * 120 * 3 / 4);
  EXPECT_GT(close.red + close.blue, still.red + still.blue);

  // A middle drag to the right and up moves it along with the pointer.
  const Seen moved = play(Drag{kButtonMiddle, 60, 80, 100, 40});
  EXPECT_GT(moved.MiddleX(), still.MiddleX() + 8);
  EXPECT_LT(moved.MiddleY(), still.MiddleY() - 8);
}

// A texture or library that cannot be read is reported and left out; the import goes on.
TEST_F(ImportedSquare, UnreadableTexturesAndLibrariesAreReportedAndLeftOut) {
  struct Case {
    const char* name;
    std::string mtl;  // empty: no library file
    std::string warning;
  };
  const Case kCases[] = {
      {"no library", "", "square.mtl left out: no such file"},
      {"texture missing", "newmtl red\nKd 1 0 0\nnewmtl pattern\nmap_Kd gone.png\n",
       "gone.png left out: no such file"},
      {"texture not a PNG", "newmtl red\nKd 1 0 0\nnewmtl pattern\nmap_Kd square.obj\n",
       "square.obj left out: not a PNG or JPEG image"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_ / "square.mtl");
    if (!c.mtl.empty()) Write("square.mtl", c.mtl);
    MeshFile mesh;
    ImportMaterials materials;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadSquare(&mesh, &materials, &warnings));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    EXPECT_TRUE(materials.textures.empty());
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(BuildMeshObjectFile(mesh, "square", &file, &error, false, materials)) << error;
  }
}

// --- Models as their modellers made them -------------------------------------------------

std::string Base64(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    const uint32_t n = uint32_t{bytes[i]} << 16 | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (left > 2 ? bytes[i + 2] : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += left > 1 ? kDigits[(n >> 6) & 63] : '=';
    out += left > 2 ? kDigits[n & 63] : '=';
  }
  return out;
}

// One primitive of a glTF mesh: positions, and texture coordinates or colours (RGBA) when
// given, a triangle list, and its material's number.
struct GltfPart {
  std::vector<float> positions;
  std::vector<float> uv;
  std::vector<float> colours;
  std::vector<uint16_t> indices;
  int material;
};

// A glTF file with one mesh of the parts, its data held in the file, under nodes nested
// depth deep; materials and what they need (images, textures) as JSON members.
std::string Gltf(const std::vector<GltfPart>& parts, const std::string& materials, int depth = 1,
                 const std::string& buffer_uri = "") {
  std::vector<uint8_t> data;
  std::string views, accessors, primitives;
  int view = 0;
  const auto add = [&](const void* bytes, size_t size, size_t count, const char* type,
                       int component, const std::string& bounds) {
    while (data.size() % 4 != 0) data.push_back(0);
    views += std::string(view ? "," : "") +
             "{\"buffer\":0,\"byteOffset\":" + std::to_string(data.size()) +
             ",\"byteLength\":" + std::to_string(size) + "}";
    accessors += std::string(view ? "," : "") + "{\"bufferView\":" + std::to_string(view) +
                 ",\"componentType\":" + std::to_string(component) +
                 ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + bounds +
                 "}";
    const auto* b = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), b, b + size);
    return view++;
  };
  for (const GltfPart& part : parts) {
    float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
    for (size_t i = 0; i < part.positions.size(); ++i) {
      low[i % 3] = std::min(low[i % 3], part.positions[i]);
      high[i % 3] = std::max(high[i % 3], part.positions[i]);
    }
    std::ostringstream bounds;
    bounds << ",\"min\":[" << low[0] << "," << low[1] << "," << low[2] << "],\"max\":[" << high[0]
           << "," << high[1] << "," << high[2] << "]";
    const size_t vertices = part.positions.size() / 3;
    std::string attributes =
        "\"POSITION\":" + std::to_string(add(part.positions.data(), part.positions.size() * 4,
                                             vertices, "VEC3", 5126, bounds.str()));
    if (!part.uv.empty())
      attributes += ",\"TEXCOORD_0\":" + std::to_string(add(part.uv.data(), part.uv.size() * 4,
                                                            vertices, "VEC2", 5126, ""));
    if (!part.colours.empty())
      attributes +=
          ",\"COLOR_0\":" + std::to_string(add(part.colours.data(), part.colours.size() * 4,
                                               vertices, "VEC4", 5126, ""));
    const int indices =
        add(part.indices.data(), part.indices.size() * 2, part.indices.size(), "SCALAR", 5123, "");
    primitives += std::string(primitives.empty() ? "" : ",") + "{\"attributes\":{" + attributes +
                  "},\"indices\":" + std::to_string(indices) +
                  ",\"material\":" + std::to_string(part.material) + "}";
  }
  std::string nodes;
  for (int n = 0; n < depth; ++n) {
    nodes += n ? "," : "";
    nodes += n + 1 < depth ? "{\"children\":[" + std::to_string(n + 1) + "]}" : "{\"mesh\":0}";
  }
  const std::string uri =
      buffer_uri.empty() ? "data:application/octet-stream;base64," + Base64(data) : buffer_uri;
  return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
         "\"nodes\":[" +
         nodes + "],\"meshes\":[{\"primitives\":[" + primitives +
         "]}],"
         "\"buffers\":[{\"byteLength\":" +
         std::to_string(data.size()) + ",\"uri\":\"" + uri + "\"}],\"bufferViews\":[" + views +
         "],\"accessors\":[" + accessors + "]" + materials + "}";
}

// The glTF parts of a quad (x from -2 to 0) with texture coordinates in material 0 beside a
// triangle (x from 0.2 to 2) in material 1.
std::vector<GltfPart> QuadBesideTriangle() {
  return {{{-2, -1, 0, 0, -1, 0, 0, 1, 0, -2, 1, 0},
           {0, 1, 1, 1, 1, 0, 0, 0},
           {},
           {0, 1, 2, 0, 2, 3},
           0},
          {{0.2f, -1, 0, 2, -1, 0, 0.2f, 1, 0}, {}, {}, {0, 1, 2}, 1}};
}

constexpr const char* kTwoMaterials = ",\"materials\":[{},{}]";
constexpr const char* kGltfTexturedAndRed =
    ",\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}},"
    "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,1]}}],"
    "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"textures/stripes.png\"}]";

// Pixels of a picture clearly of one colour, and the nearly white ones.
struct Colours {
  int red = 0, green = 0, blue = 0, white = 0, model = 0;
};
Colours CountColours(const std::vector<uint32_t>& picture) {
  Colours c;
  for (const uint32_t p : picture) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (r > 64 && r > 2 * g && r > 2 * b) ++c.red;
    if (g > 64 && g > 2 * r && g > 2 * b) ++c.green;
    if (b > 64 && b > 2 * r && b > 2 * g) ++c.blue;
    if (r > 240 && g > 240 && b > 240) ++c.white;
    if ((p & 0xFFFFFF) != (picture[0] & 0xFFFFFF)) ++c.model;
  }
  return c;
}

// A PLY triangle with a red, a green and a blue corner, as text or binary, its colours
// bytes or floats.
std::string PlyTriangle(bool binary, bool floats) {
  const char* type = floats ? "float" : "uchar";
  std::string text = std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") +
                     " 1.0\nelement vertex 3\n" +
                     "property float x\nproperty float y\nproperty float z\n" + "property " + type +
                     " red\nproperty " + type + " green\nproperty " + type +
                     " blue\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
  const float corners[3][3] = {{-2, -1.5f, 0}, {2, -1.5f, 0}, {0, 1.5f, 0}};
  for (int v = 0; v < 3; ++v) {
    if (!binary) {
      std::ostringstream line;
      line << corners[v][0] << ' ' << corners[v][1] << ' ' << corners[v][2];
      for (int k = 0; k < 3; ++k) line << ' ' << (k == v ? (floats ? "1.0" : "255") : "0");
      text += line.str() + "\n";
      continue;
    }
    text.append(reinterpret_cast<const char*>(corners[v]), 12);
    for (int k = 0; k < 3; ++k) {
      if (floats) {
        const float value = k == v ? 1.0f : 0.0f;
        text.append(reinterpret_cast<const char*>(&value), 4);
      } else {
        text += static_cast<char>(k == v ? 255 : 0);
      }
    }
  }
  if (binary) {
    text += '\3';
    for (int32_t i = 0; i < 3; ++i) text.append(reinterpret_cast<const char*>(&i), 4);
  } else {
    text += "3 0 1 2\n";
  }
  return text;
}

// Models of each kind draw through their own camera as they were made: textured faces
// beside flat ones keep their texture (the stripes' green and blue show, no face draws
// white), flat faces their colour, and colours per vertex show at the corners they were
// given to.
TEST_F(ImportedSquare, ModelsShowTheirTexturesColoursAndFlatFaces) {
  Write("walls.mtl",
        "newmtl walls\nKd 1 1 1\nmap_Kd textures/stripes.png\n"
        "newmtl flat\nKd 1 0 0\n");
  const std::string obj_mixed =
      "mtllib walls.mtl\nv -2 -1 0\nv 0 -1 0\nv 0 1 0\nv -2 1 0\n"
      "v 0.2 -1 0\nv 2 -1 0\nv 0.2 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
      "usemtl walls\nf 1/1 2/2 3/3 4/4\nusemtl flat\nf 5 6 7\n";
  std::vector<GltfPart> coloured = {{{-2, -1.5f, 0, 2, -1.5f, 0, 0, 1.5f, 0},
                                     {},
                                     {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1},
                                     {0, 1, 2},
                                     0}};
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    bool textured;  // the stripes and a red flat face; otherwise red, green and blue corners
  };
  const Case kCases[] = {
      {"OBJ: a textured quad beside a flat triangle", "mixed.obj", obj_mixed, true},
      {"glTF: a textured primitive beside a flat one", "mixed.gltf",
       Gltf(QuadBesideTriangle(), kGltfTexturedAndRed), true},
      {"PLY: uchar colours", "uchar.ply", PlyTriangle(false, false), false},
      {"PLY: binary float colours", "float.ply", PlyTriangle(true, true), false},
      {"PLY: binary uchar colours", "binary.ply", PlyTriangle(true, false), false},
      {"OBJ: colours after the positions", "coloured.obj",
       "v -2 -1.5 0 1 0 0\nv 2 -1.5 0 0 1 0\nv 0 1.5 0 0 0 1\nf 1 2 3\n", false},
      {"glTF: COLOR_0", "coloured.gltf",
       Gltf(coloured, ",\"materials\":[{\"pbrMetallicRoughness\":{}}]"), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write(c.file, c.text);
    const Colours seen = CountColours(Play(Import(c.file)));
    EXPECT_GT(seen.red, 300);
    EXPECT_EQ(seen.white, 0);
    if (c.textured) {
      EXPECT_GT(seen.green, 300);
      EXPECT_GT(seen.blue, 300);
    } else {
      EXPECT_GT(seen.green, 100);
      EXPECT_GT(seen.blue, 100);
    }
  }
}

// A texture with clear parts over a red rectangle behind it: the picture shows the red
// through the texture's clear band, the texture where it is opaque, and a blend where it is
// half clear, as the model's format says to take the alpha (glTF's alphaMode; OBJ keeps
// it), on both devices. A texture without clear texels is stored without alpha.
TEST_F(ImportedSquare, TexturesKeepTheirClearParts) {
  // Four bands across: clear green, half-clear green (alpha 112), two opaque blue ones.
  platform::base::PngImage cut;
  cut.width = 32;
  cut.height = 16;
  cut.alpha = true;
  for (uint32_t y = 0; y < cut.height; ++y) {
    for (uint32_t x = 0; x < cut.width; ++x) {
      const uint8_t alpha = x < 8 ? 0 : x < 16 ? 112 : 255;
      if (x < 16)
        cut.samples.insert(cut.samples.end(), {0, 255, 0, alpha});
      else
        cut.samples.insert(cut.samples.end(), {0, 0, 255, alpha});
    }
  }
  std::string error;
  ASSERT_TRUE(platform::base::WritePng((folder_ / "textures" / "cut.png").string(), cut, &error))
      << error;
  Write("cut.mtl", "newmtl back\nKd 1 0 0\nnewmtl cut\nKd 1 1 1\nmap_Kd textures/cut.png\n");
  Write("cut.obj",
        "mtllib cut.mtl\n"
        "v -2 -1.5 0\nv 2 -1.5 0\nv 2 1.5 0\nv -2 1.5 0\n"
        "v -2 -1 0.5\nv 2 -1 0.5\nv 2 1 0.5\nv -2 1 0.5\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
        "usemtl back\nf 1 2 3 4\nusemtl cut\nf 5/1 6/2 7/3 8/4\n");
  const std::vector<GltfPart> parts = {
      {{-2, -1, 0.5f, 2, -1, 0.5f, 2, 1, 0.5f, -2, 1, 0.5f},
       {0, 1, 1, 1, 1, 0, 0, 0},
       {},
       {0, 1, 2, 0, 2, 3},
       0},
      {{-2, -1.5f, 0, 2, -1.5f, 0, 2, 1.5f, 0, -2, 1.5f, 0}, {}, {}, {0, 1, 2, 0, 2, 3}, 1}};
  // MASK cuts at 0.4 here, where the half-clear band is above the cut.
  const auto gltf = [&](const char* mode) {
    return Gltf(
        parts,
        std::string(",\"materials\":[{\"alphaMode\":\"") + mode +
            "\",\"alphaCutoff\":0.4,\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}},"
            "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,1]}}],"
            "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"textures/"
            "cut.png\"}]");
  };
  struct Case {
    const char* file;
    std::string text;
    bool clear;       // the clear band shows the red behind
    int green_bands;  // opaque green: the half-clear band above MASK's cut, or both for OPAQUE
  };
  const Case kCases[] = {
      {"cut.obj", "", true, 0},
      {"blend.gltf", gltf("BLEND"), true, 0},
      {"mask.gltf", gltf("MASK"), true, 1},
      {"opaque.gltf", gltf("OPAQUE"), false, 2},
  };
  for (const bool accelerated : {false, true}) {
    accelerated_ = accelerated;
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.file) + (accelerated ? ", accelerated" : ", software"));
      if (!c.text.empty()) Write(c.file, c.text);
      const std::vector<uint8_t> file = Import(c.file);
      const std::vector<uint32_t> picture = Play(file);
      if (accelerated && !drew_accelerated_) GTEST_SKIP() << "no accelerated device";
      EXPECT_EQ(first_texture_tag_, c.clear ? kTagImage32 : kTagImage24);
      // The two opaque blue bands measure a band's pixels. The red behind shows above and
      // below the front rectangle; beside the blue, in its rows, only through the texture.
      const Colours seen = CountColours(picture);
      const int band = seen.blue / 2;
      EXPECT_GT(band, 400);
      int red_beside = 0;
      for (size_t row = 0; row < 120; ++row) {
        const std::vector<uint32_t> line(picture.begin() + row * 160,
                                         picture.begin() + (row + 1) * 160);
        const Colours in_row = CountColours(line);
        if (in_row.blue > 0) red_beside += in_row.red;
      }
      EXPECT_NEAR(red_beside, c.clear ? band : 0, band / 4);
      EXPECT_NEAR(seen.green, c.green_bands * band, band / 4);
    }
  }
}

// A model's texture file may be named like the texture that shows another part's vertex
// colours: each part keeps its own, the quad its stripes, the triangle its corners' colours.
TEST_F(ImportedSquare, ATextureNamedLikeTheVertexColoursKeepsItsOwnName) {
  std::filesystem::copy_file(folder_ / "textures" / "stripes.png",
                             folder_ / "textures" / "vertex colours.png");
  std::vector<GltfPart> parts = QuadBesideTriangle();
  parts[1].colours = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
  Write("named.gltf",
        Gltf(parts,
             ",\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}},"
             "{\"pbrMetallicRoughness\":{}}],\"textures\":[{\"source\":0}],"
             "\"images\":[{\"uri\":\"textures/vertex colours.png\"}]"));
  const std::vector<uint32_t> picture = Play(Import("named.gltf"));
  std::vector<uint32_t> left, right;
  for (size_t i = 0; i < picture.size(); ++i) (i % 160 < 80 ? left : right).push_back(picture[i]);
  const Colours quad = CountColours(left), triangle = CountColours(right);
  EXPECT_GT(quad.green, 300);
  EXPECT_GT(quad.blue, 300);
  EXPECT_EQ(quad.red, 0);
  EXPECT_GT(triangle.red, 50);
}

// Whichever way a model faces, the first view shows it: a flat square in each principal
// plane, facing either way along its axis, is seen face on; a box is seen from three
// sides at once.
TEST_F(ImportedSquare, TheFirstViewShowsTheModel) {
  struct Case {
    const char* name;
    const char* corners;  // four corners, counter-clockwise seen from the front
  };
  const Case kCases[] = {
      {"x-y, facing +z", "-1 -1 0 1 -1 0 1 1 0 -1 1 0"},
      {"x-y, facing -z", "-1 1 0 1 1 0 1 -1 0 -1 -1 0"},
      {"y-z, facing +x", "0 -1 -1 0 1 -1 0 1 1 0 -1 1"},
      {"y-z, facing -x", "0 -1 1 0 1 1 0 1 -1 0 -1 -1"},
      {"x-z, facing +y", "-1 0 1 1 0 1 1 0 -1 -1 0 -1"},
      {"x-z, facing -y", "-1 0 -1 1 0 -1 1 0 1 -1 0 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::istringstream numbers(c.corners);
    std::string obj;
    for (int v = 0; v < 4; ++v) {
      float x, y, z;
      numbers >> x >> y >> z;
      obj += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    }
    Write("plane.obj", obj + "f 1 2 3 4\n");
    // The square's circle fits the view: it covers a good share of it.
    EXPECT_GT(CountColours(Play(Import("plane.obj"))).model, 2500);
  }
  Write("box.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nnewmtl green\nKd 0 1 0\n");
  Write("box.obj",
        "mtllib box.mtl\n"
        "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
        "f 6 5 8 7\nf 5 1 4 8\nf 1 5 6 2\n"
        "usemtl red\nf 1 2 3 4\nusemtl blue\nf 2 6 7 3\nusemtl green\nf 4 3 7 8\n");
  const Colours seen = CountColours(Play(Import("box.obj")));
  EXPECT_GT(seen.red, 300);
  EXPECT_GT(seen.blue, 300);
  EXPECT_GT(seen.green, 300);
}

// A model reads only its own files: a reference outside its folder (absolute, above it
// by `..` or through a link), or one that is no regular file (a device, a FIFO, a
// folder), is reported and left out, without being read.
TEST_F(ImportedSquare, ReferencesOutsideTheModelsFolderAreLeftOut) {
  const std::filesystem::path outside =
      folder_.parent_path() / (folder_.filename().string() + "-outside.png");
  std::filesystem::copy_file(folder_ / "textures" / "stripes.png", outside,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::create_symlink(outside, folder_ / "link.png");
  std::filesystem::create_directories(folder_ / "folder.png");
  ASSERT_EQ(::mkfifo((folder_ / "fifo.png").c_str(), 0600), 0);
  const std::string up = "../" + outside.filename().string();
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    bool reads;  // the model itself still reads
  };
  const auto obj_with = [&](const std::string& texture) {
    Write("refs.mtl", "newmtl walls\nmap_Kd " + texture + "\n");
    return std::string(
        "mtllib refs.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
        "usemtl walls\nf 1/1 2/2 3/3\n");
  };
  const auto gltf_image = [&](const std::string& uri) {
    return Gltf(QuadBesideTriangle(),
                ",\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}},"
                "{}],\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"" +
                    uri + "\"}]");
  };
  const Case kCases[] = {
      {"OBJ: a device", "dev.obj", "", true},
      {"OBJ: an absolute path", "abs.obj", "", true},
      {"OBJ: above the folder", "up.obj", "", true},
      {"OBJ: a link out of the folder", "link.obj", "", true},
      {"OBJ: a FIFO", "fifo.obj", "", true},
      {"OBJ: a folder", "dir.obj", "", true},
      {"glTF: an image above the folder", "up.gltf", gltf_image("../../" + up), true},
      {"glTF: an image that is a device", "dev.gltf", gltf_image("/dev/zero"), true},
      {"glTF: a buffer that is a device", "buffer.gltf",
       Gltf(QuadBesideTriangle(), kTwoMaterials, 1, "/dev/zero"), false},
  };
  const std::string textures[] = {"/dev/zero", outside.string(), up,
                                  "link.png",  "fifo.png",       "folder.png"};
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    Write(c.file, i < std::size(textures) ? obj_with(textures[i]) : c.text);
    MeshFile mesh;
    ImportMaterials materials;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_EQ(ReadModel(folder_ / c.file, &mesh, &materials, &warnings, &error), c.reads) << error;
    EXPECT_TRUE(materials.textures.empty());
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings[0].find("left out"), std::string::npos) << warnings[0];
  }
  std::filesystem::remove(outside);
}

// The library reads a model under the model's own limits: claims of more than the file
// holds and nesting deeper than the stack holds are refused with a message, and no read
// takes more memory than the process had plus the allowance; ordinary large and deep
// models still import.
TEST_F(ImportedSquare, HostileModelsAreRefusedWithinTheirAllowance) {
  std::string ascii =
      "ply\nformat ascii 1.0\nelement vertex 200000000\nproperty float x\nproperty float y\n"
      "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
      "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  std::string binary = ascii;
  binary.replace(binary.find("ascii"), 5, "binary_little_endian");
  binary.resize(binary.find("end_header\n") + 11);
  binary.append(48, '\0');
  const std::string nested = Gltf(QuadBesideTriangle(), kTwoMaterials, 30000);
  ASSERT_GT(nested.size(), 500000u);
  struct Case {
    const char* name;
    const char* file;
    std::string text;
  };
  const Case kCases[] = {
      {"PLY text claiming 200 M vertices", "claims.ply", ascii},
      {"PLY binary claiming 200 M vertices", "claims-binary.ply", binary},
      {"glTF of 30 000 nested nodes", "nested.gltf", nested},
  };
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  uint64_t largest_allowance = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write(c.file, c.text);
    largest_allowance = std::max<uint64_t>(largest_allowance, kModelBaseBytes + 64 * c.text.size());
    MeshFile mesh;
    ImportMaterials materials;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(ReadModel(folder_ / c.file, &mesh, &materials, &warnings, &error));
    EXPECT_FALSE(error.empty());
  }
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LE(static_cast<uint64_t>(children.ru_maxrss) * 1024,
            static_cast<uint64_t>(self.ru_maxrss) * 1024 + largest_allowance);

  // Ordinary models: 10 000 vertices, 1 000 nodes deep, and the textured square.
  std::string grid =
      "ply\nformat ascii 1.0\nelement vertex 10000\nproperty float x\n"
      "property float y\nproperty float z\nelement face 9801\n"
      "property list uchar int vertex_indices\nend_header\n";
  for (int v = 0; v < 10000; ++v)
    grid += std::to_string(v % 100) + " " + std::to_string(v / 100) + " 0\n";
  for (int y = 0; y < 99; ++y)
    for (int x = 0; x < 99; ++x) {
      const int v = y * 100 + x;
      grid += "4 " + std::to_string(v) + " " + std::to_string(v + 1) + " " +
              std::to_string(v + 101) + " " + std::to_string(v + 100) + "\n";
    }
  Write("grid.ply", grid);
  Write("deep.gltf", Gltf(QuadBesideTriangle(), kTwoMaterials, 1000));
  for (const auto& [file, triangles] :
       {std::pair{"grid.ply", 2 * 9801}, std::pair{"deep.gltf", 3}, std::pair{"square.obj", 4}}) {
    SCOPED_TRACE(file);
    MeshFile mesh;
    ImportMaterials materials;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadSquare(&mesh, &materials, &warnings, file));
    EXPECT_EQ(mesh.polygon_count(), triangles);
  }
}

// A binary PLY of two triangles, one with a corner whose x is not a number.
std::string NanPly() {
  std::string text =
      "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\n"
      "property float y\nproperty float z\nelement face 2\n"
      "property list uchar int vertex_indices\nend_header\n";
  const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {std::nanf(""), 1, 0}};
  text.append(reinterpret_cast<const char*>(corners), sizeof corners);
  const int32_t faces[2][3] = {{0, 1, 2}, {1, 3, 2}};
  for (const auto& face : faces) {
    text += '\3';
    text.append(reinterpret_cast<const char*>(face), sizeof face);
  }
  return text;
}

// What an import cannot keep as the file has it, it says: polygons that cross themselves,
// corners that are no finite number, a model too large to frame, triangles dropped for
// want of area. The counts reported are the object's. A file with no polygon says so.
TEST_F(ImportedSquare, ImportsSayWhatTheyCouldNotKeep) {
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    const char* warning;  // empty: none
    int64_t faces;        // the object's; 0: the model is refused
  };
  const Case kCases[] = {
      {"a convex quad", "quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", "", 2},
      {"a bow-tie", "bowtie.obj", "v 0 0 0\nv 1 1 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 4\n",
       "cross themselves", 2},
      {"a pentagram", "star.obj",
       "v 0 1 0\nv 0.588 -0.809 0\nv -0.951 0.309 0\nv 0.951 0.309 0\nv -0.588 -0.809 0\n"
       "f 1 2 3 4 5\n",
       "cross themselves", 3},
      {"a corner not a number", "nan.ply", NanPly(), "not finite", 1},
      {"a corner written nan, read as 0", "nancoord.ply",
       "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
       "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
       "0 0 0\n1 0 0\n0 1 0\nnan 1 0\n3 0 1 2\n3 1 3 2\n",
       "left out", 1},
      {"coordinates near the largest float", "huge.obj",
       "v -3e38 -3e38 0\nv 3e38 -3e38 0\nv 0 3e38 0\nf 1 2 3\n",
       "too large to be framed and drawn: its coordinates reach 3.00000001e+38", 1},
      {"a triangle without area", "flat.obj",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nf 1 2 3\nf 1 2 4\n", "left out", 1},
      {"points only", "points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write(c.file, c.text);
    MeshFile mesh;
    ImportMaterials materials;
    std::vector<std::string> warnings;
    std::string error;
    const bool read = ReadModel(folder_ / c.file, &mesh, &materials, &warnings, &error);
    if (c.faces == 0) {
      EXPECT_FALSE(read);
      EXPECT_NE(error.find("holds no"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(read) << error;
    std::vector<uint8_t> file;
    ImportReport report;
    ASSERT_TRUE(BuildMeshObjectFile(mesh, "model", &file, &error, false, materials, &report))
        << error;
    warnings.insert(warnings.end(), report.warnings.begin(), report.warnings.end());
    if (*c.warning == '\0') {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
    CContentRoot root(nullptr);
    ASSERT_EQ(LoadObjectFile(root, file, 512), kLoadOk);
    const auto* loaded = dynamic_cast<CMesh*>(root.GetObjectGroup()->GetFirstChild());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetFaceCount(), c.faces);
    EXPECT_EQ(report.faces, c.faces);
    EXPECT_EQ(report.vertices, loaded->GetVertexCount());
  }
}

// A PNG of one row of the given samples (as the file stores them, big-endian when 16-bit),
// with the chunks given (type and data) before the pixels.
std::vector<uint8_t> OneRowPng(
    uint32_t width, uint8_t depth, uint8_t colour_type, const std::vector<uint8_t>& row,
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks = {}) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto put32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(v >> shift));
  };
  const auto chunk = [&](const std::string& type, const std::vector<uint8_t>& data) {
    put32(static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    put32(static_cast<uint32_t>(crc32(0, png.data() + start, png.size() - start)));
  };
  chunk("IHDR", {0, 0, 0, static_cast<uint8_t>(width), 0, 0, 0, 1, depth, colour_type, 0, 0, 0});
  for (const auto& [type, data] : chunks) chunk(type, data);
  std::vector<uint8_t> raw = {0};  // no filter
  raw.insert(raw.end(), row.begin(), row.end());
  std::vector<uint8_t> deflated(compressBound(raw.size()));
  uLongf size = deflated.size();
  compress(deflated.data(), &size, raw.data(), raw.size());
  deflated.resize(size);
  chunk("IDAT", deflated);
  chunk("IEND", {});
  return png;
}

// A texture's texels are what its file stores, whatever kind of PNG holds them: 16-bit
// samples scaled, not brightened (a gamma chunk, present or not, changes nothing), grey
// made colour, and the alpha of a channel or of a palette's transparent entry kept (the
// colours premultiplied by it, as the player blends them).
TEST_F(ImportedSquare, TexturesHoldWhatTheirFilesStore) {
  const std::vector<uint8_t> kGamma = {0, 0, 0xB1, 0x8F};  // 1 / 2.2
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    std::vector<uint32_t> texels;  // 0xAARRGGBB
  };
  const Case kCases[] = {
      {"16-bit RGB",
       OneRowPng(2, 16, 2, {16, 16, 128, 128, 250, 250, 0, 0, 74, 74, 255, 255}),
       {0xFF1080FA, 0xFF004AFF}},
      {"16-bit RGB with a gamma chunk",
       OneRowPng(2, 16, 2, {16, 16, 128, 128, 250, 250, 0, 0, 74, 74, 255, 255},
                 {{"gAMA", kGamma}}),
       {0xFF1080FA, 0xFF004AFF}},
      {"16-bit grey", OneRowPng(2, 16, 0, {16, 16, 200, 200}), {0xFF101010, 0xFFC8C8C8}},
      {"palette with a transparent entry",
       OneRowPng(2, 8, 3, {0, 1}, {{"PLTE", {255, 0, 0, 0, 0, 255}}, {"tRNS", {0}}}),
       {0x00000000, 0xFF0000FF}},
      {"grey and alpha", OneRowPng(2, 8, 4, {200, 128, 50, 255}), {0x80646464, 0xFF323232}},
      {"RGBA", OneRowPng(2, 8, 6, {255, 0, 0, 64, 0, 255, 0, 255}), {0x40400000, 0xFF00FF00}},
  };
  Write("t.mtl", "newmtl t\nKd 1 1 1\nmap_Kd t.png\n");
  Write("t.obj",
        "mtllib t.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl t\nf 1/1 2/2 3/3 4/4\n");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write("t.png", std::string(c.png.begin(), c.png.end()));
    CContentRoot root(nullptr);
    ASSERT_EQ(LoadObjectFile(root, Import("t.obj"), 512), kLoadOk);
    CTextureBitmap* texture = root.GetFirstTexture();
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetWidth(), 2);
    ASSERT_EQ(texture->GetHeight(), 1);
    const uint32_t* pixels = texture->GetPixels();
    EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 2), c.texels);
  }
}

// Textures go through the tree's one PNG reader: a 16-bit texture's samples as stored (no
// gamma chunk, none here, changes them), and a header claiming more than the bytes hold is
// refused before decoding, as kvx-image reads them.
TEST(ModelReaderTest, TexturesAreReadAsKvxImageReadsThem) {
  // One 16-bit RGB pixel, 16, 128 and 250 times 257, without a gamma chunk.
  const std::vector<uint8_t> sixteen = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x10, 0x02, 0x00, 0x00, 0x00, 0xc0,
      0xe7, 0x8f, 0x9d, 0x00, 0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x10,
      0x10, 0x68, 0x68, 0xf8, 0xf5, 0x0b, 0x00, 0x07, 0x25, 0x03, 0x15, 0x99, 0xfd, 0x78, 0x67,
      0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  platform::base::PngImage image;
  std::string error;
  ASSERT_TRUE(DecodeTextureImage(sixteen, &image, &error)) << error;
  EXPECT_EQ(image.samples, (std::vector<uint8_t>{16, 128, 250}));
  // The same header claiming 20000 x 20000 (its check sum made again).
  std::vector<uint8_t> claim = sixteen;
  for (const size_t at : {16u, 20u}) {
    claim[at + 2] = 0x4e;
    claim[at + 3] = 0x20;
  }
  const uint32_t sum = static_cast<uint32_t>(crc32(0, claim.data() + 12, 17));
  for (int i = 0; i < 4; ++i) claim[29 + i] = static_cast<uint8_t>(sum >> (24 - 8 * i));
  EXPECT_FALSE(DecodeTextureImage(claim, &image, &error));
  EXPECT_NE(error.find("larger than 4096 pixels a side"), std::string::npos) << error;
}

}  // namespace
}  // namespace plenar::tools
