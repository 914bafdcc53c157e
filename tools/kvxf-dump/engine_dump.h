// What kvxf-dump --engine adds: the engine's view of the loaded file. The JSON object
// (the value of "engine") holds the file version, the load and camera state, the camera
// list and the first view's camera as indices into "property_objects", the mesh-node
// count, and every property object in depth-first pre-order from the root node:
//
//   {"index", "parent", "name", "id", "flags", "class", "node", "properties": [...]}
//
// with "local", "world", "hidden", "animations" (each with its "frames", "duration" in ms
// and "keys": [{"frame", "matrix"}]) for transform objects, "vertices", "extents",
// "centroid", "extent", "vertex_track" (null, or {"frames", "vertices", "stored_frames",
// "enabled"}) for mesh objects, "fov", "far", "active_slot", "slot",
// "projection_kind" for cameras and "members" for node sets. The engine object goes on
// with "worlds" (each world with its instance records and their ten name lists),
// "java_classes", "embedded_files", "expressions", "events" and "speech_shape_sets"
// ([{"name", "target", "rate", "shapes": [{"id", "count"}]}]). Later classes add fields and never
// rename them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plenar {
class CEngine;
class CHeadlessEngine;
}  // namespace plenar

namespace plenar::tools {

// Loads the file into the engine as a host does: one view, BeginLoad, the file fed in
// blocks into the content root, EndLoad. False when the engine has no content root.
bool LoadEngineFile(CHeadlessEngine& engine, const std::vector<uint8_t>& file, size_t block);

std::string DumpEngineJson(CEngine& engine);
// The engine's sounds in list order, a JSON array of {"name", "kind" ("none", "wave",
// "midi"), "codec" (the payload tag or null), "mode", "status", "file_size", "length_ms",
// "channels", "rate", "bits"}, one sound a line; the engine object's "sounds".
std::string DumpSoundsJson(CEngine& engine);
// The same as lines of text, each indented by two spaces.
std::string DumpEngineText(CEngine& engine);

}  // namespace plenar::tools
