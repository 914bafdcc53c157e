// Turns a polygon mesh (OBJ or OFF) into an object file that every part of the player can
// load: a material list with one material and an object group holding one mesh object,
// written by the system's own writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/png_io.h"
#include "player/scene/vector3.h"
#include "tools/mesh_io/mesh_file.h"

namespace plenar::tools {

// The file's objects, in order: "HEAD" (the title is name; the vertex, triangle, material
// and texture counts), "MAT " with a "MATN" under it per material (a grey one named
// "Default" first when a polygon names no material, then one per name of materials, its
// diffuse colour and texture), "TXTR" with a texture bitmap under it per texture ("CI24", or
// "CI32" with a material blending by it when it has transparent texels)
// (only when there are textures; a mesh with colours per vertex and no texture
// coordinates shows them through the texture of BakeVertexColours, in every material),
// "OBJ " named name, "MMES" under the group: a mesh node
// of id 1 named name that stands at the centre of the mesh's box, its vertices about that
// centre, each polygon of its material and every edge smooth, its corners in the player's
// (clockwise) order, in a "UMES" chunk; "CMRA" under the group: the camera (id 2) looking
// at the box's centre from the side where the model shows the most of its faces' area (a
// three-quarter view of a solid, a flat model face on), far enough to see the sphere
// around the box; "AHEA", the
// scene header that starts the view at that camera; "SMTN", the container that makes the
// scene play, with an event "Orbit" that gives the mesh a mouse arcball when the world
// starts (left drags turn the model about its centre, middle drags move it across the
// view, right drags bring it nearer or take it away). With compress the chunk is "IMES" and
// the mesh is stored in the codec's compressed form (raw when the codec refuses it).
// False with a message when the mesh cannot be stored; report (optional) receives the
// object's counts and warnings: triangles left out, a model too large to frame.
// The largest side a texture bitmap keeps, and the colour of a material that gives none.
inline constexpr uint32_t kMaxTextureSide = 4096;
inline const CVector3 kDefaultDiffuse{0.7f, 0.7f, 0.7f};

// A path as a model or material file writes it, also with the backslashes of other systems.
std::filesystem::path LocalPath(std::string text);

// The texture that shows colours per vertex, and how it is laid out: a cell of at most
// kBakedCellSide texels a side per polygon, smaller cells when more would pass
// kBakedTexels.
inline constexpr const char* kVertexColourTexture = "vertex colours";
inline constexpr uint32_t kBakedCellSide = 8;
inline constexpr uint64_t kBakedTexels = uint64_t{1} << 18;

struct ImportTexture {
  std::string name;  // the image file's name without its folder and ending
  platform::base::PngImage image;  // RGBA when the picture holds alpha
};

// Whether a picture has a texel that is not fully opaque. Such a texture is written with its
// alpha ("CI32", colours premultiplied by it, as the player blends) and the materials that
// show it blend by it, so that its clear parts show what lies behind; other textures are
// written without alpha ("CI24").
bool HasTransparentTexels(const platform::base::PngImage& image);
struct ImportMaterial {
  std::string name;
  CVector3 diffuse;
  std::string texture;  // an ImportTexture's name, or empty
};
// The materials of an OBJ file, one per name in its material names, and the textures
// they show.
struct ImportMaterials {
  std::vector<ImportMaterial> materials;
  std::vector<ImportTexture> textures;
};

// Reads the material libraries the mesh names (paths relative to folder): each material's
// diffuse colour (Kd) and its diffuse texture (map_Kd), a PNG image. A library, material
// or texture that cannot be read leaves a warning and the material grey or untextured.
bool ReadObjMaterials(const MeshFile& mesh, const std::filesystem::path& folder,
                      ImportMaterials* out, std::vector<std::string>* warnings);

// The player's meshes hold no colours per vertex: the colours (mesh->colours, one per
// vertex) of the chosen polygons (all when chosen is empty) are shown through the texture
// returned, named kVertexColourTexture. Each chosen triangle gets a cell of its own,
// painted with its corners' colours blended across it, and its corners' texture
// coordinates point into the cell; other polygons show the mean of their corners. The
// polygons not chosen keep their texture coordinates (index 0 when the mesh had none).
ImportTexture BakeVertexColours(MeshFile* mesh, const std::vector<bool>& chosen);

// What an import kept: the object's counts (those the player holds, after polygons were cut
// into triangles and those without area dropped) and what it could not keep.
struct ImportReport {
  int64_t vertices = 0;
  int64_t faces = 0;
  std::vector<std::string> warnings;
};

bool BuildMeshObjectFile(const MeshFile& mesh, const std::string& name, std::vector<uint8_t>* file,
                         std::string* error, bool compress = false,
                         const ImportMaterials& materials = {}, ImportReport* report = nullptr);

}  // namespace plenar::tools
