#include "tools/kvxf-dump/extras_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "player/behaviour/particle_system.h"
#include "player/engine/engine_test_util.h"
#include "player/format/class_registry.h"
#include "player/render/render_classes.h"
#include "testing/common/extras_pack.h"
#include "tools/kvxf-dump/engine_dump.h"

namespace plenar::tools {
namespace {

// The engine's dump lists hotspots among the property objects, the tooltips in list order
// (targets by index, found by name before world start) and the particle systems in tree
// order with their bound objects.
TEST(ExtrasDumpTest, JsonListsHotspotsTooltipsAndParticleSystems) {
  ASSERT_TRUE(RegisterExtrasPackStatements());
  // Other tests of this program register the lower layers' stand-ins again.
  ASSERT_TRUE(RegisterRenderClasses(CClassRegistry::Instance()) &&
              RegisterParticleClasses(CClassRegistry::Instance()));
  auto engine = testing::LoadEngine(R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "OBJ " { str "scene" }
object DMMY parent 2 { chunk NODE { node "Box" } chunk MMOV { i32 10 0 } end }
object PSDY parent 2 { chunk PSYS { particlesystem "Spray" texture "dot" param 9 40 } chunk MMOV { i32 11 0 } end }
object PSYS parent 2 { particlesystem "Loose" }
object SMTN {
  chunk TTIP { tooltip "Tip" 4 2 fade 200 100 fixed 3 4 target "Box" target "Ghost" }
  chunk TTIP { tooltip nostr 6 8 notrack }
  chunk TXHS { hotspot "Label" 900 "crate" 0.25 0.5 0.125 0.25 4 2 }
  end
}
)");
  const std::string json = DumpEngineJson(*engine);
  for (
      const char* expected : {
          R"("name": "Label", "id": 900, "flags": 2, "class": "hotspot", "node": null)",
          R"("texture": "crate", "rect": [0.25, 0.5, 0.125, 0.25], "pixels": [4, 2])",
          R"("tooltips": [{"name": "Tip", "targets": [3, null], "fixed": [3, 4], "size": [4, 2], "fade": [200, 100], "track": true}, {"name": "Tooltip1", "targets": [], "fixed": [0, 0], "size": [6, 8], "fade": [0, 0], "track": false}])",
          R"("particle_systems": [{"tag": "PSDY", "name": "Spray", "object": 4, "params": [1.25664, 0, 0, 0.2616667, 0.05, 0.5, 14.1, 0.015, 40, 0, 0.07, 0.7, 1, 1], "texture": "dot"}, {"tag": "PSYS", "name": "Loose", "object": null)",
      }) {
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
  }
}

}  // namespace
}  // namespace plenar::tools
