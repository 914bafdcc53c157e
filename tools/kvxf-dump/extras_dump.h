// kvxf-dump --engine's view of the scene's extra objects: texture hotspots, the engine's
// tooltips and the particle systems of the content.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plenar {
class CEngine;
class CPropertyObject;
}  // namespace plenar

namespace plenar::tools {

using DumpFields = std::vector<std::pair<std::string, std::string>>;
// A property object's index in the dump; -1 for one outside the tree.
using DumpIndexOf = std::function<int(const CPropertyObject*)>;

// For a hotspot: "texture", "rect" [x, y, w, h] and "pixels" [w, h]. False for another
// object, which gets nothing.
bool AddHotspotFields(const CPropertyObject& object, DumpFields* fields);
// The tooltip list in list order: name, targets (indices), fixed position, size, fades
// and whether it follows the pointer.
std::string DumpTooltipsJson(CEngine& engine, const DumpIndexOf& index_of);
// The particle systems of the content tree in tree order: tag, name, bound object
// (index or null), the fourteen parameters and the texture name.
std::string DumpParticleSystemsJson(CEngine& engine, const DumpIndexOf& index_of);

}  // namespace plenar::tools
