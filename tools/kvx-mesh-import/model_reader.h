// Reads the meshes of a model file in any of the formats assimp reads (glTF 2.0, PLY, STL,
// COLLADA, 3DS, FBX, OBJ with its MTL, OFF and more) into one polygon mesh with its
// materials, for the object file's writer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/kvx-mesh-import/mesh_import.h"
#include "tools/mesh_io/mesh_file.h"

namespace plenar::tools {

// The model's meshes, each placed by its nodes' transforms, joined into one mesh of
// triangles: polygons (concave ones too) cut into triangles, lines and points left out,
// corners counter-clockwise seen from the front as an OBJ file lists them. Texture
// coordinates (the first set) and normals per corner when every mesh has them (normals
// are made where the file has none). One material per material of the model, in its
// order, with its diffuse colour and its diffuse texture: a PNG or JPEG image beside the
// model or held in it. A texture that cannot be read leaves a warning and the material
// untextured. False with a message when the file cannot be read or holds no triangle.
bool ReadModel(const std::filesystem::path& path, MeshFile* mesh, ImportMaterials* materials,
               std::vector<std::string>* warnings, std::string* error);

// Decodes a PNG or JPEG image held in memory; false with a reason otherwise.
bool DecodeTextureImage(const std::vector<uint8_t>& bytes, platform::base::PngImage* image,
                        std::string* error);

}  // namespace plenar::tools
