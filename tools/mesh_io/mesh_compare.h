// Checks a decoded mesh against the mesh that was encoded: the polygons correspond
// through the encoder's remap tables, and every corner's position, texture coordinate,
// normal and colour must lie within what the quantisation allows.
#pragma once

#include <string>

#include "player/codecs/mesh/mesh_codec.h"
#include "player/codecs/mesh/topology_remap.h"
#include "tools/mesh_io/mesh_file.h"

namespace plenar::tools {

// Largest allowed differences.
struct MeshTolerances {
  double position = 0;      // per coordinate
  double tex_coord = 0;     // per component
  double normal_angle = 0;  // radians
  double colour = 0;        // per red, green, blue channel
};

// Largest differences found.
struct MeshErrors {
  double position = 0;
  double tex_coord = 0;
  double normal_angle = 0;
  double colour = 0;
};

// The bounds of the quantisers for the mesh and parameters: half a level step of the
// range the codec measures (plus a few float roundings of the dequantiser) for positions
// and texture coordinates; the table's worst case, 8.2 / 2^bits radians, for normals;
// the half steps of Y, I and Q carried through the conversion back to red, green and
// blue for colours.
MeshTolerances QuantisationTolerances(const MeshFile& input,
                                      const qc::MeshCodecParameters& parameters);

// The first difference beyond the tolerances, or "" when there is none; errors, when
// given, receives the largest differences.
std::string CompareDecodedMesh(const MeshFile& input, const MeshFile& decoded,
                               const qc::TopologyRemap& remap, const MeshTolerances& tolerances,
                               MeshErrors* errors = nullptr);

}  // namespace plenar::tools
