#include "tools/kvxf-seeds/scene_seeds.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "player/format/content_base.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_mesh.h"
#include "testing/common/scene_pack.h"
#include "testing/render/image_chunks.h"

namespace plenar::tools {
namespace {

// "hex ..." statements that write the bytes.
std::string HexStatements(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 32 == 0) text += i == 0 ? "hex " : "\n  hex ";
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// The body of the image chunk of the seeds that kvx-image makes under the name.
std::string ImageBody(const std::string& name) {
  for (const auto& [seed_name, chunk] : MakeImageChunkSeeds()) {
    if (seed_name == name && chunk.size() > 8) {
      return HexStatements(std::vector<uint8_t>(chunk.begin() + 8, chunk.end()));
    }
  }
  return {};
}

// A cube of six quads in material 1, written in the compressed mesh form.
std::string CompressedCubeBody() {
  MeshFile cube;
  cube.positions = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                    -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
  cube.polygons = {0, 3, 2, 1, -1, 4, 5, 6, 7, -1, 0, 1, 5, 4, -1,
                   2, 3, 7, 6, -1, 1, 2, 6, 5, -1, 0, 4, 7, 3, -1};
  CContentBase owner;
  auto* material = new CMaterial();
  material->SetMaterialNumber(1);
  owner.AddChild(material);
  CMesh mesh;
  std::string error;
  if (!FillMesh(cube, material, &mesh, &error)) return {};
  mesh.SetName("cube");
  mesh.SetWriteCompressed(true);
  return HexStatements(WriteToBytes([&](CChunkStream& out) { mesh.Write(out); }));
}

struct SceneObject {
  const char* tag;
  int parent;  // the position in the scene (1 up) of the parent, 0 for the content base
  bool attach;
  int method;  // for top-level objects; streams store their payload as it stands
  std::string body;
};

// The scene after its header, which every layout writes first, as object 1.
std::vector<SceneObject> Scene() {
  return {
      {"AHEA", 0, false, 1,
       "chunk AHE2 { u16 1 1 }; chunk AHSB { i32 951 14; matrix identity }\n"
       "chunk AHMS { f32 0.0254 }; end"},  // 2
      {"MAT ", 0, false, 0, ""},           // 3
      {"MATN", 3, false, 0,
       R"(material "plain" { diffuse 0.8 1 0 0; specular 0.5 1 1 1; smoothness 12 })"},
      {"MATN", 3, false, 1, R"(material "wood" { method 5; ambient 0.2 1 1 1; texture "icon" })"},
      {"MATN", 3, false, 0,
       R"(material "glass" { method 3; flags 40; transparency 0.5; texture "many"
            reflectiontexture "levels"; bumptexture "grey"; bump 1.5 })"},
      {"TXTR", 0, false, 0, ""},  // 7
      {"CI24", 7, false, 0, ImageBody("icon-CI24")},
      {"CIMG", 7, false, 2, ImageBody("many-CIMG")},
      {"CIG8", 7, false, 0, ImageBody("grey-CIG8")},
      {"WAVL", 7, false, 1, ImageBody("levels-WAVL")},
      {"BGND", 0, false, 0, ""},  // 12
      {"BGDI", 12, false, 0, "backgroundimage 1 0x336699"},
      {"OBJ ", 0, false, 0, R"(group "scene")"},  // 14
      {"NODE", 14, false, 2, R"(node "root")"},   // 15
      {"MESH", 15, false, 3,
       R"(mesh "quad" at 0 0 -5 { vertex 0 0 0 1 0 0 1 1 0 0 1 0; uv 0 0 1 0 1 1 0 1
            polygon 1 0 1 2 3 uv 0 1 2 3 })"},  // 16
      {"MESH", 15, false, 0,
       R"(mesh "pair" at 1 1 -6 { vertex 0 0 0 1 0 0 0 1 0 1 1 0
            polygon 0 0 1 2; polygon 2 2 1 3 edges 5 })"},
      {"MESH", 15, false, 1, CompressedCubeBody()},
      {"NODE", 16, true, 0, R"(node "marker" hidden)"},
      {"RLYR", 0, false, 0, R"(i32 6000; str "hud"; i32 1; u32 3)"},  // 20
      {"STRI", 20, false, 0,
       R"(u32 0x95; u32 0xff112233; f32 0.25 1; nostr; nostr; nostr; nostr; f32 1 0 0 1
          str "icon"; u32 0xffffffff)"},
  };
}

constexpr const char* kHead =
    R"(object HEAD { head 1 0 0 0 "scene" nostr nostr nostr 951 0 nostr })";

std::string Options(const SceneObject& o, int parent_index, bool with_method) {
  std::string text = " parent " + std::to_string(parent_index);
  if (o.attach) text += " attach";
  if (with_method && o.method != 0) text += " method " + std::to_string(o.method);
  return text;
}

// Objects 1, 2, ... in file order.
std::string FlatScene(bool compressed) {
  std::string text = std::string(kHead) + "\n";
  for (const SceneObject& o : Scene()) {
    text += std::string("object \"") + o.tag + "\"" + Options(o, o.parent, compressed) + " {\n  " +
            o.body + "\n}\n";
  }
  return text;
}

// The header, then one multiplexed stream object (index 2) whose sub-streams take the
// indices from 3 in stream order: every index of the flat scene moves up by one.
std::string MultiplexedScene(const std::string& mstr_options, const std::string& object_method) {
  std::string text = std::string(kHead) + "\nobject MSTR parent 0" + object_method + " {\n" +
                     "mstr " + mstr_options + " {\n";
  for (const SceneObject& o : Scene()) {
    const int parent = o.parent == 0 ? 0 : o.parent + 1;
    text += std::string("stream \"") + o.tag + "\"" + Options(o, parent, false) + " {\n  " +
            o.body + "\n}\n";
  }
  return text + "}\n}\n";
}

// The "0200" layout: each object followed by its attachment and child lists.
std::string ListedScene() {
  return R"(version "0200"
object HEAD { head 1 0 0 0 "listed" nostr nostr nostr 200 0 nostr }
object "MAT " {
  children {
    object MATN { material "plain" { diffuse 0.8 0 1 0 } }
    object MATN { material "wood" { method 5; texture "icon" } }
  }
}
object TXTR { children { object CI24 { )" +
         ImageBody("icon-CI24") + R"( } } }
object "OBJ " {
  group "scene"
  children {
    object NODE {
      node "root" at 0 0 -4
      attachments { object NODE { node "marker" hidden } }
      children {
        object MESH { mesh "quad" { vertex 0 0 0 1 0 0 1 1 0 0 1 0; uv 0 0 1 0 1 1 0 1
                                    polygon 1 0 1 2 3 uv 0 1 2 3 } }
        object MESH { mesh "tri" hidden { vertex 0 0 0 1 0 0 0 1 0; polygon 0 0 1 2 } }
      }
    }
  }
}
)";
}

// Images whose headers claim the largest size over a few bytes, each in an object of its
// own, and a valid image after them that still loads.
std::string ClaimedImages() {
  std::string text = std::string(kHead) + "\nobject TXTR {}\n";
  for (const char* tag : {"CI32", "CI24", "CIMG", "CIG8", "WAVL"}) {
    text += std::string("object ") + tag + " parent 2 { " + ImageBody(std::string("claim-") + tag) +
            " }\n";
  }
  return text + "object CI24 parent 2 { " + ImageBody("icon-CI24") + " }\n";
}

}  // namespace

bool WriteSceneSeeds(const std::filesystem::path& dir) {
  if (!RegisterPlayerClasses() || !RegisterScenePackStatements()) return false;
  const std::pair<std::string, std::string> kSeeds[] = {
      {"scene-stored", FlatScene(false)},
      {"scene-compressed", FlatScene(true)},
      {"scene-multiplexed", MultiplexedScene("", "")},
      {"scene-multiplexed-interleaved", MultiplexedScene("active 3 packet 61", "")},
      {"scene-multiplexed-compressed", MultiplexedScene("active 5 packet 500", " method 2")},
      {"scene-0200", ListedScene()},
      {"scene-claimed-images", ClaimedImages()},
  };
  for (const auto& [name, text] : kSeeds) {
    std::vector<uint8_t> file;
    PackError error;
    if (!PackObjectFile(text, &file, &error)) {
      std::fprintf(stderr, "%s:%d: %s\n", name.c_str(), error.line, error.message.c_str());
      return false;
    }
    if (!WriteFile(dir / (name + ".kvx"), file)) return false;
  }
  return true;
}

}  // namespace plenar::tools
