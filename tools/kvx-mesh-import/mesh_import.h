// Turns a polygon mesh (OBJ or OFF) into an object file that every part of the player can
// load: a material list with one material and an object group holding one mesh object,
// written by the system's own writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mesh_io/mesh_file.h"

namespace plenar::tools {

// The file's objects, in order: 1 "HEAD" (the title is name), 2 "MAT ", 3 "MATN" under
// it (a grey material named "Default", number 0), 4 "OBJ " named name, 5 "MMES" under
// the group: a mesh node of id 1 named name, every polygon of material 0 and every edge
// smooth, its corners in the player's (clockwise) order, in a "UMES" chunk. With compress the chunk is "IMES" and the mesh is stored in
// the codec's compressed form (raw when the codec refuses it). False with a message when the mesh cannot be stored.
bool BuildMeshObjectFile(const MeshFile& mesh, const std::string& name, std::vector<uint8_t>* file,
                         std::string* error, bool compress = false);

}  // namespace plenar::tools
