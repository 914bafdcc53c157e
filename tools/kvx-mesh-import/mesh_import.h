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
// diffuse colour and texture), "TXTR" with a "CI24" texture bitmap under it per texture
// (only when there are textures; a mesh with colours per vertex and no texture
// coordinates shows them through a texture "vertex colours" of one texel per polygon, in
// every material), "OBJ " named name, "MMES" under the group: a mesh node
// of id 1 named name that stands at the centre of the mesh's box, its vertices about that
// centre, each polygon of its material and every edge smooth, its corners in the player's
// (clockwise) order, in a "UMES" chunk; "CMRA" under the group: the camera (id 2) on the
// +z side of the box, looking at its centre from where the whole box is seen; "AHEA", the
// scene header that starts the view at that camera; "SMTN", the container that makes the
// scene play, with an event "Orbit" that gives the mesh a mouse arcball when the world
// starts (left drags turn the model about its centre, middle drags move it across the
// view, right drags bring it nearer or take it away). With compress the chunk is "IMES" and
// the mesh is stored in the codec's compressed form (raw when the codec refuses it).
// False with a message when the mesh cannot be stored.
// The largest side a texture bitmap keeps, and the colour of a material that gives none.
inline constexpr uint32_t kMaxTextureSide = 4096;
inline const CVector3 kDefaultDiffuse{0.7f, 0.7f, 0.7f};

// A path as a model or material file writes it, also with the backslashes of other systems.
std::filesystem::path LocalPath(std::string text);

struct ImportTexture {
  std::string name;  // the image file's name without its folder and ending
  platform::base::PngImage image;
};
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

bool BuildMeshObjectFile(const MeshFile& mesh, const std::string& name, std::vector<uint8_t>* file,
                         std::string* error, bool compress = false,
                         const ImportMaterials& materials = {});

}  // namespace plenar::tools
