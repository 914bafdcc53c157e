// Whole scenes for the object-file fuzz target, packed from kvxf-pack descriptions: a
// header, materials bound to textures of every image format, meshes in the raw and the
// compressed form under a node tree, a background image and an overlay layer. Each scene
// is written as a list of top-level objects and as multiplexed streams, stored and
// compressed, and once in the "0200" list layout, so that the fuzzer starts from files
// that reach every part of the player's load path and of a frame.
#pragma once

#include <filesystem>

namespace plenar::tools {

// Writes the scene seeds into dir as <name>.kvx; false when one cannot be packed or
// written.
bool WriteSceneSeeds(const std::filesystem::path& dir);

}  // namespace plenar::tools
