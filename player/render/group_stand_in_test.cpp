// Stand-ins for the group builder while it is not part of the library: no groups, and a
// render state left as the test built it. Linked into the tests only without
// primitive_group.cpp.
#include "player/render/primitive_group.h"

namespace plenar {

void NormalizeTangentFrame(CTangentFrame&) {}
void AccumulateTangentFrame(CTangentFrame&, const CTangentFrame&) {}
std::vector<std::unique_ptr<CPrimitiveGroup>> BuildPrimitiveGroups(const CMesh&) { return {}; }
void BuildTangentFrames(CPrimitiveGroup&, uint32_t) {}
void SetupRenderState(CPrimitiveGroup&, const CMesh&, bool) {}

}  // namespace plenar
