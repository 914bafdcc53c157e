/*
 * Turns hotspots, tooltips and particle systems into pieces of JSON for the engine dump. Hotspot
 * values are appended to the field list of an object that the caller is already describing, while
 * the other two functions each return a complete array, "[]" when the engine has no tooltip list
 * or no content root. Other objects are referred to through the caller's index_of, so the numbers
 * agree with the caller's own object list.
 */
#include "tools/kvxf-dump/extras_dump.h"

#include "player/behaviour/particle_system.h"
#include "player/behaviour/texture_hotspot.h"
#include "player/behaviour/tooltip.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "tools/kvxf-dump/object_dump.h"

namespace plenar::tools {
namespace {

// A null pointer becomes the bare word null, which keeps a missing name apart from an empty one.
std::string Text(const char* text) { return text ? JsonString(text) : "null"; }

std::string Numbers(std::initializer_list<float> values) {
  std::string out = "[";
  // A length above 1 means that something already follows the bracket, so the first value gets no
  // comma: 3 and 4 give "[3, 4]".
  for (float v : values) out += (out.size() > 1 ? ", " : "") + JsonNumber(v);
  return out + "]";
}

}  // namespace

bool AddHotspotFields(const CPropertyObject& object, DumpFields* fields) {
  if (!object.HasFlags(kObjectHotspot)) return false;
  // The flag alone does not prove the C++ type, so the cast must succeed as well before anything
  // is added.
  const auto* hotspot = dynamic_cast<const CTextureHotspot*>(&object);
  if (!hotspot) return false;
  float x = 0, y = 0, w = 0, h = 0;
  hotspot->GetRect(&x, &y, &w, &h);
  fields->emplace_back("texture", Text(hotspot->GetTextureName()));
  fields->emplace_back("rect", Numbers({x, y, w, h}));
  fields->emplace_back("pixels", "[" + std::to_string(hotspot->GetPixelWidth()) + ", " +
                                     std::to_string(hotspot->GetPixelHeight()) + "]");
  return true;
}

std::string DumpTooltipsJson(CEngine& engine, const DumpIndexOf& index_of) {
  std::string out = "[";
  const CTooltipList* list = engine.GetTooltipList();
  if (!list) return out + "]";
  for (const CTooltip* t : list->GetTooltips().Items<CTooltip>()) {
    std::string targets = "[";
    for (const CTooltipTarget* target : t->GetTargets().Items<CTooltipTarget>()) {
      // Targets are resolved at world start; before it the name finds the object.
      const CPropertyObject* object = target->GetObject();
      if (!object && target->name && engine.GetRootNode())
        object = engine.GetRootNode()->FindByName(target->name->c_str());
      // A target that is not found keeps its place as null, so the array has one entry for each
      // target, in order.
      targets +=
          (targets.size() > 1 ? ", " : "") + (object ? std::to_string(index_of(object)) : "null");
    }
    float fx = 0, fy = 0;
    t->GetFixedPosition(&fx, &fy);
    out +=
        std::string(out.size() > 1 ? ", " : "") + "{\"name\": " + Text(t->GetName()) +
        ", \"targets\": " + targets + "]" + ", \"fixed\": " + Numbers({fx, fy}) + ", \"size\": [" +
        std::to_string(t->GetWidth()) + ", " + std::to_string(t->GetHeight()) + "]" +
        ", \"fade\": " +
        Numbers({static_cast<float>(t->GetFadeInTime()), static_cast<float>(t->GetFadeOutTime())}) +
        ", \"track\": " + (t->GetTrackCursor() ? "true" : "false") + "}";
  }
  return out + "]";
}

std::string DumpParticleSystemsJson(CEngine& engine, const DumpIndexOf& index_of) {
  std::string out = "[";
  CContentRoot* content = engine.GetContentRoot();
  if (!content) return out + "]";
  for (CChunkObject* o = content; o; o = o->NextInTree(content)) {
    // An object must match both by kind and by C++ type; one that fails either test is left out of
    // the array.
    if (!o->IsKindOf(kTagParticleChunk)) continue;
    const auto* system = dynamic_cast<const CParticleSystem*>(o);
    if (!system) continue;
    // A system that no property object holds gives null here and is still listed, with "object"
    // null.
    const CTransformObject* object = engine.FindPropertyObjectForNode(engine.GetRootNode(), system);
    std::string params = "[";
    // Parameters are numbered from 1, so the last one is kParamCount itself.
    for (int n = 1; n <= CParticleSystem::kParamCount; ++n)
      params += (n > 1 ? ", " : "") + JsonNumber(system->GetParam(n));
    out += std::string(out.size() > 1 ? ", " : "") +
           "{\"tag\": " + JsonString(TagName(system->GetTag())) +
           ", \"name\": " + Text(system->GetName()) +
           ", \"object\": " + (object ? std::to_string(index_of(object)) : "null") +
           ", \"params\": " + params + "]" + ", \"texture\": " + Text(system->GetTextureName()) +
           "}";
  }
  return out + "]";
}

}  // namespace plenar::tools
