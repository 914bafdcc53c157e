// A mesh as the geometry stage draws it: its faces split into one group per material
// (more when a material's faces pass the 16-bit limits), each with a compact vertex
// array in which every vertex carries exactly one position, one normal and one texture
// coordinate pair, so that a group can go to a device as one indexed batch with 16-bit
// indices. Groups are rebuilt whenever the mesh's geometry version moves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/device/render_state.h"

namespace plenar {

class CMaterial;
class CMesh;

// Bits of CPrimitiveGroup::flags (filled by SetupRenderState).
inline constexpr uint32_t kGroupOption = 1;          // bit 0 of the material's option flags
inline constexpr uint32_t kGroupReflection = 2;      // reflection coordinates wanted
inline constexpr uint32_t kGroupLit = 4;             // lit through the colour ramps
inline constexpr uint32_t kGroupLightMapped = 8;     // render method 5
inline constexpr uint32_t kGroupFlatColours = 16;    // render method 2
inline constexpr uint32_t kGroupBlended = 32;        // primitives go to the blended buffer
inline constexpr uint32_t kGroupOptionCopy = 128;    // bit 0 of the option flags again
inline constexpr int kGroupTextureFlagsShift = 8;    // bits 8-15: the material's texture flags
inline constexpr uint32_t kGroupDot3Requested = 1024;

// The most vertices, texture coordinates or pairs one group may collect; keeps every
// index below 65536.
inline constexpr int kGroupLimit = 65530;

struct CGroupVertex {
  float x, y, z;     // position
  float nx, ny, nz;  // vertex normal
};

struct CGroupTexCoord {
  float u, v;
};

struct CGroupFace {
  float d;                // normal · (position of the face's first corner)
  float nx, ny, nz;       // the mesh's face normal
  uint16_t vertices[3];  // into the group's vertex array
};

// Columns tangent T, binormal B, normal N of one face corner, stored row by row:
// T.x, B.x, N.x, T.y, B.y, N.y, T.z, B.z, N.z.
struct CTangentFrame {
  float m[9];
};

// Normalises each row of a frame, dividing by sqrt(x² + y² + z² + 1.1754944e-38).
void NormalizeTangentFrame(CTangentFrame& frame);
// Adds the nine components of frame to sum.
void AccumulateTangentFrame(CTangentFrame& sum, const CTangentFrame& frame);

class CPrimitiveGroup {
 public:
  CMaterial* material = nullptr;            // not owned
  std::vector<CGroupVertex> vertices;
  std::vector<CGroupTexCoord> tex_coords;   // parallel to vertices; empty when the mesh has none
  std::vector<uint16_t> visible_indices;    // 3 per visible face of the last face test
  std::vector<int32_t> face_indices;        // each visible face's index (dot3 groups only)
  std::vector<CGroupFace> faces;
  std::vector<CTangentFrame> tangent_frames;  // 3 per face, plus 3 spare
  uint32_t flags = 0;
  int32_t texture_mode = 0;     // 2 with texture coordinates and a base texture, else 0
  int32_t reflection_word = 0;
  int32_t pair_count = 0;       // distinct (vertex, texture coordinate) pairs of the build
  int64_t tangent_stamp = -1;   // geometry version of the tangent frames; -1 never built
  bool method_flag = false;     // the material's render method is 3
  CRenderState render_state{};
  // What render_state was last filled from, for RefreshRenderState.
  struct StateInputs {
    const CMaterial* material = nullptr;
    uint64_t material_stamp = 0;
    const void* textures[3] = {};  // base, reflection, bump, as the material resolves them
    const void* device = nullptr;
    bool dot3_device = false;
    bool valid = false;
    bool operator==(const StateInputs&) const = default;
  } state_inputs;

  bool HasTexCoords() const { return !tex_coords.empty(); }
  int FaceCount() const { return static_cast<int>(faces.size()); }
  int VertexCount() const { return static_cast<int>(vertices.size()); }
};

// Whether the mesh's faces carry texture coordinates that groups take over: it has
// coordinates and its index blocks hold texture indices.
bool MeshHasGroupTexCoords(const CMesh& mesh);

// The groups of the mesh's faces in list order: the last group made comes first. A
// group's vertices are the mesh's normal slots, each with the position its faces map it
// to; with texture coordinates a slot used with k different coordinates becomes k
// vertices. Faces without a material or with an index outside its array are left out;
// a mesh without normals yields no group. Render states are not set here
// (SetupRenderState does that).
std::vector<std::unique_ptr<CPrimitiveGroup>> BuildPrimitiveGroups(const CMesh& mesh);

// Rebuilds the group's tangent frames and face index list unless its tangent stamp is
// already the geometry version. A group without texture coordinates gets the face index
// list but no frames.
void BuildTangentFrames(CPrimitiveGroup& group, uint32_t geometry_version);

// (Re)fills the group's render state, texture mode, flags and reflection word from its
// material and the device's dot3 support; builds the material's lighting tables when it
// is not prepared, tangent frames for dot3 groups and the material's dot3 textures when
// their sources changed.
void SetupRenderState(CPrimitiveGroup& group, const CMesh& mesh, bool device_supports_dot3);
// SetupRenderState when anything it reads moved since the group's last fill for `device`:
// the material (every write to it takes a new stamp), the bitmaps it resolves, the device
// or its dot3 support. Groups that may be dot3-lit are filled every time, as their
// textures follow their sources' change counts. Otherwise the state is left as it is,
// with the device's per-frame record cleared as a fill clears it.
void RefreshRenderState(CPrimitiveGroup& group, const CMesh& mesh, const void* device,
                        bool device_supports_dot3);

}  // namespace plenar
