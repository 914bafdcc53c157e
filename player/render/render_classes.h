// The registration function of the render layer: the stored classes it builds (the
// image formats "CIMG", "CIG8", "CI24" and "CI32", pictures "CIPR", render layers "RLYR",
// overlay items "STRI" and groups "STRG"). The engine and the tools call it at start-up after
// RegisterSceneClasses; its registrations take the place of the format layer's
// placeholders for these tags.
#pragma once

namespace plenar {

class CClassRegistry;

// False when a registration fails (out of memory).
bool RegisterRenderClasses(CClassRegistry& registry);

}  // namespace plenar
