// Engines loaded from kvxf-pack descriptions, for the engine's tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_system.h"
#include "player/engine/headless_engine.h"

namespace plenar {
class CExamineRecord;
class CMesh;
class CTransformObject;
}  // namespace plenar

namespace plenar::testing {

// Packs the description, makes a headless engine with one view, and loads the file the
// way a host does: BeginLoad (0), the file fed in blocks, EndLoad (true). Fails the
// current test when the description does not pack.
std::unique_ptr<CHeadlessEngine> LoadEngine(std::string_view description, size_t block = 64);
// The same into an engine the caller made (with one view).
void LoadIntoEngine(CHeadlessEngine* engine, std::string_view description, size_t block = 64);
// The packed file of a description (the test fails when it does not pack).
std::vector<uint8_t> PackFile(std::string_view description);
// A started engine with one software view drawing a loaded file into a window of the
// memory backend.
class WindowEngine {
 public:
  // Interactive; or, with a navigation record (not owned, outliving the engine), played
  // without interactivity and seen through the record, as a host shows such a file.
  WindowEngine(const std::vector<uint8_t>& file, int32_t width, int32_t height,
               CExamineRecord* examine = nullptr);
  ~WindowEngine();
  WindowEngine(const WindowEngine&) = delete;
  WindowEngine& operator=(const WindowEngine&) = delete;
  // Draws one frame (forced) and answers the window's picture.
  std::vector<uint32_t> Draw();
  CHeadlessEngine& engine() { return engine_; }
  // The object of that name below the root node, and the mesh bound to it; null for none.
  CTransformObject* Object(const char* name);
  CMesh* Mesh(const char* name);
  CRenderView* view() { return view_; }
  platform::window::WindowId window() const { return window_; }

 private:
  CHeadlessEngine engine_;
  platform::window::WindowId window_;
  CRenderView* view_ = nullptr;
};

// The start of a description that the software-view tests draw: head, a start view from
// the camera node `camera_id` at (0, 0, camera_z), the checkered texture "crate" (object
// 4), the lit material "amber" textured with it (object 6, material 0), "OBJ " (7) and
// the scene root (8). Meshes hang below object 8.
std::string CrateSceneStart(const std::string& title, int camera_id, float camera_z);
// A cube of side 2 at `place` ("x y z") under the scene root, each face mapped to the
// whole texture, in material `material`.
std::string CubeMeshNode(const std::string& name, int id, const std::string& place, int material);

// Moves the object's local transform by (dx, dy, dz).
void Translate(CTransformObject* object, float dx, float dy, float dz);
// Turns the object about its own z axis (x when tilting), after its transform.
void Turn(CTransformObject* object, float angle, bool tilt = false);

// Bytes as the lower-case hex digits a description's "hex" statement takes.
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace plenar::testing
