// Reads the meshes of a model file in any of the formats assimp reads (glTF 2.0, PLY, STL,
// COLLADA, 3DS, FBX, OBJ with its MTL, OFF and more) into one polygon mesh with its
// materials, for the object file's writer.
//
// The library runs in a child process with its own limits, since a model can make it
// take any amount of memory or recurse past its stack: memory 64 MiB + 64 x the bytes of
// the model and the files it references, a stack of kModelStackBytes, no file written.
// A child that fails or dies leaves the message "the model cannot be read".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/kvx-mesh-import/mesh_import.h"
#include "tools/mesh_io/mesh_file.h"

namespace plenar::tools {

// The stack the model library may use; nesting deeper than it holds is refused.
inline constexpr uint64_t kModelStackBytes = 8u << 20;
// What a model may cost beyond 64 x its bytes (those of the files it references too).
inline constexpr uint64_t kModelBaseBytes = 64u << 20;

// The model's meshes, each placed by its nodes' transforms, joined into one mesh of
// triangles: polygons (concave ones too) cut into triangles, lines and points left out,
// corners counter-clockwise seen from the front as an OBJ file lists them. Normals per
// corner when every mesh has them (normals are made where the file has none).
//
// Each mesh keeps what its modeller gave it, in one file: faces with texture coordinates
// (the first set) whose material has a texture show it; faces with colours per vertex
// (and no texture to show) show those colours through the texture "vertex colours" (see
// BakeVertexColours), in a material of their own named after theirs with " (vertex
// colours)"; other faces show their material's flat colour, a material with a texture
// lending them an untextured twin named with " (flat)".
//
// One material per material of the model, in its order, with its diffuse colour and its
// diffuse texture: a PNG or JPEG image held in the model or a file in the model's folder,
// with its alpha as the material takes it (glTF's alphaMode: OPAQUE drops it, MASK cuts it
// at alphaCutoff, BLEND keeps it; other formats keep it).
// The model's references (textures, material libraries, buffers) are read only inside the
// folder that holds the model: no absolute path, nothing above the folder (by `..` or a
// link), regular files only, each within what is left of the memory above. A reference
// refused, or a texture that cannot be read, leaves a warning and is left out, as is a
// polygon with a corner that is not a finite number, or one that crosses itself (which is
// then kept as cut). False with a message when the file cannot be read or holds no
// geometry.
bool ReadModel(const std::filesystem::path& path, MeshFile* mesh, ImportMaterials* materials,
               std::vector<std::string>* warnings, std::string* error);

// Decodes a PNG or JPEG image held in memory, with its alpha when it has any (a channel or
// a transparent colour); false with a reason otherwise.
bool DecodeTextureImage(const std::vector<uint8_t>& bytes, platform::base::PngImage* image,
                        std::string* error);

}  // namespace plenar::tools
