#include "tools/kvxf-dump/engine_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "player/engine/content_root.h"
#include "player/engine/engine_test_util.h"

namespace plenar::tools {
namespace {

TEST(EngineDumpTest, JsonListsThePropertyObjectsInPreOrder) {
  auto engine = testing::LoadEngine(R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object AHEA { chunk AHSB { i32 951 6; matrix identity } end }
object "MAT " { }
object MATN parent 3 { material "red" { diffuse 0.8 1 0 0 } }
object "OBJ " { str "scene" }
object DMMY parent 5 { chunk NODE { node "A" at 1 0 0 } chunk MMOV { i32 10 3 } end }
object MMES parent 6 { chunk UMES { i32 12 5; mesh "M" { vertex 0 0 0  2 4 6  0 4 0; polygon 0 0 1 2 } } end }
object CMRA parent 5 { chunk NODE { node "Cam" at 0 0 -10 } chunk MMOV { i32 6 0 } end }
)");
  const std::string json = DumpEngineJson(*engine);
  for (
      const char* expected : {
          R"("file_version": 951, "interactive": false, "loaded": true, "legacy_camera": false)",
          R"("scene_header": {"authoring_version": 951, "start_camera": 6})",
          R"("cameras": [2, 5], "view_camera": 5, "mesh_nodes": 1)",
          R"({"index": 0, "parent": -1, "name": "RootNode", "id": -1, "flags": 16, "class": "root", "node": null)",
          R"({"index": 3, "parent": 0, "name": "A", "id": 10, "flags": 1, "class": "transform", "node": "DMMY")",
          R"({"index": 4, "parent": 3, "name": "M", "id": 12, "flags": 33, "class": "mesh", "node": "MMES")",
          R"("vertices": 3, "extents": [0, 0, 0, 2, 4, 6], "centroid": [0.6666667, 2.6666667, 2], "extent": 6)",
          R"("world": [1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])",
          R"("animations": [{"name": "Default motion", "node": "M", "motions": [{"id": 0, "name": "Default motion", "first": 0, "second": 0}]}])",
          R"("fov": 0.7853982, "far": 9e+09, "active_slot": 255, "slot": 255, "projection_kind": 2)",
          R"({"name": "Translation", "type": 16, "value": "1.0000,0.0000,0.0000"})",
      }) {
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
  }
}

}  // namespace
}  // namespace plenar::tools
