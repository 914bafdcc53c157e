/*
 * These tests load a scene written as kvxf-pack text into an engine through LoadEngine, dump it
 * with DumpEngineJson and search the JSON for exact fragments. The fragments fix the order of
 * fields and the spelling of numbers as well as the values, so a change to the dump's format
 * breaks them even when loading is unchanged. Where the dump does not show enough, as for skins
 * and clones, the test reads the mesh nodes from the engine directly.
 */
#include "tools/kvxf-dump/engine_dump.h"
#include "tools/kvxf-dump/object_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/engine_test_util.h"
#include "player/scene/scene_nodes.h"

namespace plenar::tools {
namespace {

// The parent numbers in the text count the top-level objects from 1: HEAD is 1, "MAT " is 3, "OBJ
// " is 5 and DMMY is 6. So "A" and "Cam" hang from the scene and "M" hangs from "A". The dump's
// indices are another numbering, in which the root is 0 and the first object of this text is 3.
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
  // start_camera is a node id and view_camera a dump index: 6 is the id of "Cam", which stands at
  // index 5. The centroid is the mean of the three vertices, for x (0 + 2 + 0) / 3 = 0.6666667,
  // and the extent of 6 equals the longest side of the box. In a world matrix the x translation is
  // the fourth number.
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
          R"("animations": [{"name": "Default motion", "node": "M", "motions": [{"id": 0, "name": "Default motion", "first": 0, "second": 0}], "frames": 0, "duration": 0, "keys": []}])",
          R"("fov": 0.7853982, "far": 9e+09, "active_slot": 255, "slot": 255, "projection_kind": 2)",
          R"({"name": "Translation", "type": 16, "value": "1.0000,0.0000,0.0000"})",
      }) {
    // The message carries the fragment and the whole dump, because a failed search alone would not
    // show which field differs.
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
  }
}

// Events and their actions as read: ids, links, delays and each kind of argument. Every
// action read took an id from the counter before the file's id replaced it; an event
// takes its stored activation at the next start.
TEST(EngineDumpTest, JsonListsTheEventsAndTheirActions) {
  // The counter starts at the 40 that opens chunk 72ES, and the six action chunks take it to 46.
  // Chunk 7457 is not counted: it holds a delay, which lands on the action before it, so action 4
  // gets 12.5. In an action's four integers the first is its id and the last its sequence, which
  // is how action 4 comes to belong to action 3.
  auto engine = testing::LoadEngine(R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object SMTN {
  chunk 72EX { chunk 72EN { chunk 7ESB { i32 501; str "1+1" nostr; i32 0 } end } end }
  chunk 72ES {
    i32 40
    chunk 7303 {
      chunk 7399 { i32 7; u8 0 1; str "Go" }
      chunk 72AS {
        chunk 7429 { u8 0; i32 3 -1 -1 -1; u8 0; u8 1 }
        chunk 7410 { u8 1; i32 4 -1 -1 3; u8 1; i32 1; str "Go" }
        chunk 7457 { chunk 7458 { f64 12.5 } end }
        chunk 7422 { u8 0; i32 5 -1 -1 -1; u8 0; u8 1 }
        chunk 7440 { u8 0; i32 6 -1 -1 -1; u8 0; i32 9 }
        chunk 7435 { u8 0; i32 8 -1 -1 -1; u8 0; i32 1 501 }
        chunk 7445 {
          u8 0; i32 9 -1 -1 -1; u8 0; i32 1; str "M"
          # A header built before 4000: the shorter channels hold until the longest ends.
          settings common loop repeat 2 flags 4
          settings order 5
          track linear 2 1.5 800
        }
        end
      }
      end
    }
    end
  }
  end
}
)");
  const std::string json = DumpEngineJson(*engine);
  // An argument that refers to an expression is listed as an object with the expression's number,
  // here the 501 from chunk 7ESB, so it cannot be mistaken for a plain integer such as 9. The
  // controller's text gives a track for channel 2 only, ending at 800. Channels 0 and 1 therefore
  // hold for the full 800, and channel 2 holds for 0.
  for (const char* expected : {
           R"("next_action_id": 46)",
           R"("events": [{"id": 7, "kind": 3, "name": "Go", "active": true, "initially_active": false, "resettable": true, "actions": [)",
           R"({"id": 3, "type": 30, "name": "Sequence actions", "then": -1, "else": -1, "sequence": -1, "wait": false, "use_subject": false, "delay": 0, "arguments": [], "controller": null})",
           R"({"id": 4, "type": 11, "name": "Trigger event", "then": -1, "else": -1, "sequence": 3, "wait": true, "use_subject": true, "delay": 12.5, "arguments": ["Go"], "controller": null})",
           R"("name": "Bilinear filter", "then": -1, "else": -1, "sequence": -1, "wait": false, "use_subject": false, "delay": 0, "arguments": [1], "controller": null})",
           R"("arguments": [9], "controller": null})",
           R"("arguments": [{"expression": 501}], "controller": null})",
           R"("arguments": ["M"], "controller": {"kind": 2, "duration": 800, "looping": true, "repeat": 2, "ping_pong": false, "reference_flags": 4, "name": null, "sound": null, "order": 5, "tracks": [{"tag": "7452", "channel": 0, "duration": 800, "hold": 800, "min": 0, "max": 0}, {"tag": "7452", "channel": 1, "duration": 800, "hold": 800, "min": 0, "max": 0}, {"tag": "7452", "channel": 2, "duration": 800, "hold": 0, "min": 0, "max": 1.5}]})",
       }) {
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
  }
}

// The node statements of kvxf-pack in new (0951, 0510) and old (0400) bodies: the same
// tree, ids and geometry whatever the form.
TEST(EngineDumpTest, NodeStatementsLoadTheSameTreeInEveryForm) {
  // The same text is packed for each version, so a difference between the dumps comes from the
  // form of the bodies alone. SCOPED_TRACE names the version in a failure.
  for (const char* version : {"0951", "0510", "0400"}) {
    SCOPED_TRACE(version);
    auto engine = testing::LoadEngine(std::string("version \"") + version + R"("
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object AHEA { chunk AHSB { i32 400 7; matrix identity } end }
object "MAT " { }
object MATN parent 3 { material "red" { diffuse 0.8 1 0 0 } }
object "OBJ " { str "scene" }
object DMMY parent 5 { dummynode "A" 10 frames 3 at 1 0 0 }
object BNEY parent 6 { bonenode "Bone" 11 }
object MMES parent 6 { meshnode "M" 12 { vertex 0 0 0  2 4 6  0 4 0; polygon 0 0 1 2; skin 1 3 -1 0 } }
object CMRA parent 5 { cameranode "Cam" 7 at 0 0 -10 fov 0.5 kind 1 }
object CMRA parent 6 { cameranode "Other" 8 }
object MMES parent 5 { meshnode "Q" 14 quarrin { vertex 0 0 0  1 0 0  1 1 0  0 1 0; polygon 0 0 1 2 3 } }
object MMES parent 5 { clonenode "C" 15 14 }
)");
    const std::string json = DumpEngineJson(*engine);
    // This is not the split that legacy_camera follows: 0510 has the new node bodies, with skin
    // and clone, but reports a legacy camera just as 0400 does.
    const bool old = std::string(version) == "0400";
    // Indices follow the tree and not the text: "Other" comes after "Cam" in the text but sits
    // under "A", so it gets 6 and "Cam" gets 7. The camera list keeps the order of the text, hence
    // [2, 7, 6]. The id of "Cam" is also 7, so here start_camera and view_camera show the same
    // number for different reasons.
    for (const std::string& expected : {
             std::string(R"("legacy_camera": )") +
                 (std::string(version) == "0951" ? "false" : "true"),
             std::string(R"("scene_header": {"authoring_version": 400, "start_camera": 7})"),
             std::string(R"("cameras": [2, 7, 6], "view_camera": 7, "mesh_nodes": 3)"),
             std::string(R"({"index": 3, "parent": 0, "name": "A", "id": 10, "flags": 1)"),
             std::string(R"({"index": 4, "parent": 3, "name": "Bone", "id": 11, "flags": 1)"),
             std::string(R"({"index": 5, "parent": 3, "name": "M", "id": 12, "flags": 33)"),
             std::string(R"({"index": 6, "parent": 3, "name": "Other", "id": 8, "flags": 65)"),
             std::string(R"("vertices": 3, "extents": [0, 0, 0, 2, 4, 6])"),
         }) {
      EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
    }
    // The mesh node of the new form has its skin.
    auto* m = dynamic_cast<CMeshNode*>(
        static_cast<CTransformObject*>(engine->GetRootNode()->FindByName("M"))->GetNode());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetSkin(false) != nullptr, !old);
    // The compressed form; its clone resolves from it (old bodies have no clone form).
    auto* q = dynamic_cast<CMeshNode*>(
        static_cast<CTransformObject*>(engine->GetRootNode()->FindByName("Q"))->GetNode());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->GetVertexCount(), 4);
    // The one polygon has four corners and counts as two triangles.
    EXPECT_EQ(q->GetFaceCount(), 2);
    if (!old) {
      auto* c = dynamic_cast<CMeshNode*>(
          static_cast<CTransformObject*>(engine->GetRootNode()->FindByName("C"))->GetNode());
      ASSERT_NE(c, nullptr);
      // The clone was written with id 15 and source id 14, which is "Q". The search for the source
      // starts at the first child of the object group, and the two faces expected afterwards are
      // those of "Q".
      EXPECT_TRUE(c->ResolveClone(engine->GetContentRoot()->GetObjectGroup()->GetFirstChild()));
      EXPECT_EQ(c->GetFaceCount(), 2);
    }
  }
}

// The keys that a spline chunk and a wavelet chunk decode, the track a vertex chunk
// attaches and the speech-shape set, as the dump lists them.
TEST(EngineDumpTest, JsonListsKeysVertexTracksAndSpeechShapeSets) {
  // ksps and kwvs name their target by node id, 4 for "Cube" and 7 for "Arm", while the vertex
  // track and the speech shapes name it by text. The spline's keys carry their own frames. The
  // wavelet keys do not: theirs are the 0 1 5 that end kstiranges.
  auto engine = testing::LoadEngine(R"(
version "0951"
object AHEA { chunk AHSB { i32 4000 -1; matrix identity } end }
object MMES { meshnode "Cube" 4 frames 10 { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
object DMMY { dummynode "Arm" 7 frames 4 }
object MEBK {
  keyframes {
    ksps 4 { key 0 0 0 0 0 0 0; key 4 2 0 0 0 0 0; key 9 5 0 0 0 0 0 }
    kwvs 7 motion "Wave" { key 0 0 0 0 0 0; key 1 0 0 0 0 0; key 2 0 0 0 0 0 }
    kstiranges 2 0 1 5
  }
}
object VEBK { vertexkeyframes { vswo "Cube" stored 0 3 { frame 0 0 0 1 0 0; frame 0 0 1 1 0 1 } } }
object LPSH { speechshapes "Hello" "Cube" rate 25 { shape 3 0 0.5 1; shape 19 } }
)");
  const std::string json = DumpEngineJson(*engine);
  // Builds the text of a key that only moves along x. The number goes through JsonNumber, so it is
  // spelled just as the dump spells it.
  auto key = [](int frame, float x) {
    return "{\"frame\": " + std::to_string(frame) + ", \"matrix\": [1, 0, 0, " + JsonNumber(x) +
           ", 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}";
  };
  // The spline is listed at frames between its keys too: frame 1 lies a quarter of the way from 0
  // to 2, which gives 0.5. Of frame 5 only the presence is checked, not the matrix. The wavelet
  // motion lists just its three keys and runs 6 frames, one past its last key. Durations are in
  // milliseconds at 30 frames a second, so 10 frames give 333.33334 and 6 give 200. The vertex
  // track likewise has 4 frames because its last stored frame is 3.
  for (const std::string& expected : {
           R"("frames": 10, "duration": 333.33334, "keys": [)" + key(0, 0) + ", " + key(1, 0.5f),
           key(4, 2) + ", {\"frame\": 5, ",
           key(9, 5) + "]}]",
           R"({"name": "Wave", "node": "Arm", "motions": [{"id": 0, "name": "Default motion", "first": 0, "second": 6}], "frames": 6, "duration": 200, "keys": [)" +
               key(0, 0) + ", " + key(1, 1) + ", " + key(5, 2) + "]}",
           std::string(R"("vertex_track": {"frames": 4, "vertices": 2, "stored_frames": [0, 3], "enabled": true})"),
           std::string(R"("speech_shape_sets": [{"name": "Hello", "target": "Cube", "rate": 25, "shapes": [{"id": 3, "count": 3}, {"id": 19, "count": 0}]}])"),
       }) {
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
  }
}

}  // namespace
}  // namespace plenar::tools
