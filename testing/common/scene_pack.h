// The scene-object statements of object-file descriptions (kvxf-pack): nodes, meshes,
// materials, texture bitmaps, object groups and background images, written with the
// system's own writers where they exist (the "0300" mesh form, materials, texture
// bitmaps, nodes, groups, background images)
// and by a test-side encoder for the two older mesh layouts, which the system only reads.
//
//   node S [hidden] [at X Y Z]                     a NODE body
//   group S                                        an "OBJ " body
//   background                                     a "BGND" body (empty)
//   backgroundimage MODE COLOUR                    a "BGDI" body
//   texturebitmap CI24|CI32 S W H PATTERN          a "CI24" or "CI32" body
//   material S [number N] { SETTINGS }             a "MATN" body; the number is the
//                                                  file's running count unless given
//   mesh S [hidden] [word N] [at X Y Z] { GEOMETRY }
//                                                  a "MESH" body in the file's layout
//
// SETTINGS: method N; flags N; ambient K R G B; diffuse K R G B; specular K R G B;
// smoothness X; transparency X; texopacity X; bump X; reflection X; selfillum X;
// refraction X; texture S; bumptexture S; reflectiontexture S.
// GEOMETRY: vertex X Y Z [X Y Z ...]; uv U V [U V ...]; polygon M V... [uv T...]
// [edges E] (M a material number, E the edge bits, default every edge smooth);
// box XMIN XMAX YMIN YMAX ZMIN ZMAX (default the vertices' box).
#pragma once

#include <string_view>

namespace plenar::tools {

// The statements' help text for kvxf-pack --help.
extern const std::string_view kScenePackHelp;

// Registers the statements with the packer (once per process; later calls do nothing).
// False when a registration fails.
bool RegisterScenePackStatements();

}  // namespace plenar::tools
