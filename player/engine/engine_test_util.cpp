/*
 * Helpers that turn a scene written as text into a loaded engine for tests. PackFile makes file
 * bytes of the text, and these are fed to the content root between BeginLoad and EndLoad.
 * LoadEngine does so with a headless engine and leaves the world stopped, while WindowEngine draws
 * to a platform window, starts the world and returns the picture from Draw. The remaining helpers
 * write pieces of scene text and move loaded objects.
 */
#include "player/engine/engine_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/render_view.h"
#include "player/scene/mesh.h"
#include "player/scene/property_object.h"
#include "testing/common/anim_pack.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar::testing {

// The statements are registered first because the packer needs them to read the text. A failed
// pack is reported with its line, but the test goes on with whatever bytes were written.
std::vector<uint8_t> PackFile(std::string_view description) {
  tools::RegisterScenePackStatements();
  tools::RegisterAnimPackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(description, &file, &error))
      << error.line << ": " << error.message;
  return file;
}

WindowEngine::WindowEngine(const std::vector<uint8_t>& file, int32_t width, int32_t height,
                           CExamineRecord* examine)
    : window_(platform::window::CreateWindow(0, 0, width, height)) {
  view_ = engine_.CreateView(window_, true, 1);
  engine_.BeginLoad(0);
  tools::LoadObjectFile(*engine_.GetContentRoot(), file, 4096);
  // Set before EndLoad, so the record is in place when the load completes. With a record the
  // engine is not made interactive.
  if (examine) engine_.SetExamineRecord(examine);
  engine_.EndLoad(true);
  if (!examine) engine_.SetInteractive(true);
  engine_.StartStop(/*start=*/true, /*release_sound_manager=*/false);
}

// The views go before the window they draw to. The loop ends because DeleteView takes the view out
// of the engine's list.
WindowEngine::~WindowEngine() {
  while (CRenderView* view = engine_.GetFirstView()) engine_.DeleteView(view);
  platform::window::DestroyWindow(window_);
}

CTransformObject* WindowEngine::Object(const char* name) {
  return dynamic_cast<CTransformObject*>(engine_.GetRootNode()->FindByName(name));
}

CMesh* WindowEngine::Mesh(const char* name) {
  CTransformObject* object = Object(name);
  return object ? dynamic_cast<CMesh*>(object->GetNode()) : nullptr;
}

void Translate(CTransformObject* object, float dx, float dy, float dz) {
  ASSERT_NE(object, nullptr);
  CMatrix4x4 m = object->GetTransform();
  // Added straight to the translation column, so the shift runs along the parent's axes whatever
  // the object's own rotation.
  m.m[3] += dx;
  m.m[7] += dy;
  m.m[11] += dz;
  object->SetTransform(m);
}

void Turn(CTransformObject* object, float angle, bool tilt) {
  ASSERT_NE(object, nullptr);
  CMatrix4x4 turn;
  turn.SetIdentity();
  // Tilt turns about x (elements 5, 6, 9, 10), otherwise about z (0, 1, 4, 5). The turn is
  // multiplied on the right, so it happens in the object's own axes.
  const int a = tilt ? 5 : 0, b = tilt ? 10 : 5, ab = tilt ? 6 : 1, ba = tilt ? 9 : 4;
  turn.m[a] = turn.m[b] = std::cos(angle);
  turn.m[ab] = -std::sin(angle);
  turn.m[ba] = std::sin(angle);
  CMatrix4x4 m;
  object->GetTransform().Multiply(&m, turn);
  object->SetTransform(m);
}

std::vector<uint32_t> WindowEngine::Draw() {
  engine_.LockViewer();
  // Asks for a redraw, so a picture is drawn even when nothing has changed since the last one.
  engine_.Invalidate(true);
  EngineUpdate(&engine_, true, true, true);
  engine_.UnlockViewer();
  return platform::window::GetPicture(window_);
}

std::string CrateSceneStart(const std::string& title, int camera_id, float camera_z) {
  char z[32];
  std::snprintf(z, sizeof z, "%g", camera_z);
  return "version \"0951\"\nobject HEAD { head 24 36 1 1 \"" + title + "\" \"Plenar\" \"" +
         title + ".kvx\" nostr 951 0 nostr }\n" + R"(object AHEA method 1 {
  chunk AHSB {
    i32 951 )" + std::to_string(camera_id) + "\n    matrix 1 0 0 0   0 1 0 0   0 0 1 " + z +
         R"(   0 0 0 1
  }
  end
}
object TXTR { }
object CI24 parent 3 { texturebitmap CI24 "crate" 64 64 checker 0xE0A040 0x704818 16 }
object "MAT " { }
object MATN parent 5 {
  material "amber" {
    ambient 0.25 1 0.6 0.1; diffuse 0.85 1 0.6 0.1; specular 0.5 1 1 1; smoothness 16
    texopacity 1; texture "crate"
  }
}
object "OBJ " { str "scene" }
object NODE parent 7 { node "root" }
)";
}

std::string CubeMeshNode(const std::string& name, int id, const std::string& place, int material) {
  const std::string m = std::to_string(material);
  // Parent 8 is the "root" node that ends CrateSceneStart, counting objects from 1. Another object
  // put before it there would shift this number.
  std::string text = "object MMES parent 8 { meshnode \"" + name + "\" " + std::to_string(id) +
                     " at " + place + R"( {
    vertex -1 -1 -1   1 -1 -1   -1 1 -1   1 1 -1
    vertex -1 -1 1    1 -1 1    -1 1 1    1 1 1
    uv 0 1   1 1   1 0   0 0
)";
  // Corner numbers are bits: 1 for +x, 2 for +y, 4 for +z. Corner 5 is (1, -1, 1), and "6 7 5 4"
  // is the +z face.
  for (const char* corners : {"6 7 5 4", "3 2 0 1", "2 6 4 0", "7 3 1 5", "2 3 7 6", "4 5 1 0"}) {
    text += "    polygon " + m + " " + corners + " uv 3 2 1 0\n";
  }
  return text + "  } }\n";
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

void LoadIntoEngine(CHeadlessEngine* engine, std::string_view description, size_t block) {
  const std::vector<uint8_t> file = PackFile(description);
  engine->CreateView(1, false, 7);
  engine->BeginLoad(0);
  // Without a content root nothing is fed, but the load is still ended.
  if (engine->GetContentRoot()) tools::LoadObjectFile(*engine->GetContentRoot(), file, block);
  engine->EndLoad(true);
}

std::unique_ptr<CHeadlessEngine> LoadEngine(std::string_view description, size_t block) {
  auto engine = std::make_unique<CHeadlessEngine>();
  LoadIntoEngine(engine.get(), description, block);
  return engine;
}

}  // namespace plenar::testing
