// For fuzz targets that draw: the render system (made once, with the processor's
// variants), a small memory window for an engine's view to show, and enough frames on both
// sides of a change that what the renderer keeps between frames is made, replayed (from
// the third still frame) and drawn as still nodes (from the fourth). Where the target's
// clock stands still over the last frames, they are checked against the one frame of a
// fresh engine or device brought to the same state with nothing kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/base/cpu.h"
#include "platform/window/window_system.h"
#include "player/engine/engine.h"
#include "player/render/raster_target.h"
#include "player/render/rasterizer_plain.h"
#include "player/render/render_system_win.h"
#include "player/scene/property_object.h"

namespace plenar::fuzz {

using Picture = std::vector<uint32_t>;

// Small, so that a frame costs little against the input's own work.
inline constexpr int kDrawnWidth = 64;
inline constexpr int kDrawnHeight = 48;
// Frames drawn, and the frame before which the change is made: four on each side.
inline constexpr int kDrawnFrames = 8;
inline constexpr int kChangeFrame = 4;

// The process's render system; views made afterwards draw through the software renderer.
inline CRenderSystemWin& SoftwareRenderSystem() {
  static CRenderSystemWin* system = [] {
    auto* s = new CRenderSystemWin(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
    if (!s->Init()) abort();
    return s;
  }();
  return *system;
}

// A memory window for one engine's view (CEngine::CreateView(id(), ...) before the load).
// Declare it before the engine, so that the engine and its view go first.
class DrawnWindow {
 public:
  DrawnWindow() : id_(platform::window::CreateWindow(0, 0, kDrawnWidth, kDrawnHeight)) {
    SoftwareRenderSystem();
  }
  ~DrawnWindow() { platform::window::DestroyWindow(id_); }
  DrawnWindow(const DrawnWindow&) = delete;
  DrawnWindow& operator=(const DrawnWindow&) = delete;

  platform::window::WindowId id() const { return id_; }
  // Draws one frame of the whole view, as a host's paint does, and answers its picture.
  Picture Draw(CEngine& engine, bool advance) const {
    engine.LockViewer();
    engine.Invalidate(true);
    EngineUpdate(&engine, true, true, advance);
    engine.UnlockViewer();
    return platform::window::GetPicture(id_);
  }

 private:
  platform::window::WindowId id_;
};

// Draws kDrawnFrames frames of the engine, calling step(frame) before each (the target's
// clock, input, and at kChangeFrame its change); answers every frame's picture.
template <typename Step>
std::vector<Picture> DrawFrames(CEngine& engine, const DrawnWindow& window, Step step) {
  std::vector<Picture> pictures;
  for (int frame = 0; frame < kDrawnFrames; ++frame) {
    step(frame);
    pictures.push_back(window.Draw(engine, true));
  }
  return pictures;
}

// What draw() answers with the renderers keeping nothing between frames, as a fresh
// renderer draws its first frame.
template <typename Draw>
auto WithNothingKept(Draw draw) {
  const int64_t budget = SetRetainedBudget(0);
  auto result = draw();
  SetRetainedBudget(budget);
  return result;
}

// The pixels of a raster target, row by row; empty for none.
inline Picture TargetPicture(const CRasterTarget* target) {
  Picture picture;
  if (!target || !target->GetPixels()) return picture;
  for (int y = 0; y < target->GetHeight(); ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(target->GetPixels()) +
                                          static_cast<ptrdiff_t>(y) * target->GetPitch());
    picture.insert(picture.end(), row, row + target->GetWidth());
  }
  return picture;
}

// The picture of a fresh engine with nothing kept: make(window) builds the engine in the
// state of the frames to compare, with its view on `window`, and answers the picture of
// its one frame.
template <typename Make>
Picture FreshPicture(Make make) {
  return WithNothingKept([&] {
    DrawnWindow window;
    return make(window);
  });
}

// Aborts unless the pictures of the frames from `first` on equal `fresh`.
inline void CheckFramesFrom(const std::vector<Picture>& pictures, int first, const Picture& fresh) {
  for (size_t frame = static_cast<size_t>(first); frame < pictures.size(); ++frame) {
    if (pictures[frame] != fresh) abort();
  }
}

// The change made before kChangeFrame, picked by `how`, as a matrix to apply after an
// object's own: half a turn about x (one-sided faces turn away), a small turn about y, or
// a move sideways.
inline CMatrix4x4 ChangeMatrix(uint8_t how) {
  CMatrix4x4 turn;
  turn.SetIdentity();
  switch (how % 3) {
    case 0:
      turn.m[5] = turn.m[10] = -1.0f;
      break;
    case 1:
      turn.m[0] = turn.m[10] = 0.98f;
      turn.m[2] = 0.2f;
      turn.m[8] = -0.2f;
      break;
    default:
      turn.m[3] = 0.25f;
      break;
  }
  return turn;
}

// Applies ChangeMatrix(how) after the object's transform; nothing for no object.
inline void ChangeObject(CTransformObject* object, uint8_t how) {
  if (!object) return;
  CMatrix4x4 m;
  object->GetTransform().Multiply(&m, ChangeMatrix(how));
  object->SetTransform(m);
}

// For targets whose only clock is the world time they set. make(window) builds the
// engine (its member `engine`, its view on the window) and answers it in a unique_ptr;
// change(played) makes the change. The running engine draws kDrawnFrames frames at
// frame_ms, each after each(played), with the change before kChangeFrame; a fresh engine
// runs the frames before the change undrawn at the same times, makes the change and draws
// once. The times from kChangeFrame on must be equal, so that the frames there equal the
// fresh one.
template <typename Make, typename Change, typename Each>
void CheckAtWorldTimes(const float (&frame_ms)[kDrawnFrames], Make make, Change change, Each each) {
  DrawnWindow window;
  std::vector<Picture> pictures;
  {
    auto running = make(window);
    pictures = DrawFrames(running->engine, window, [&](int frame) {
      if (frame == kChangeFrame) change(*running);
      running->engine.SetWorldTime(frame_ms[frame]);
      each(*running);
    });
  }
  const Picture fresh = FreshPicture([&](const DrawnWindow& fresh_window) {
    auto played = make(fresh_window);
    for (int frame = 0; frame < kChangeFrame; ++frame) {
      played->engine.SetWorldTime(frame_ms[frame]);
      EngineUpdate(&played->engine, false, false, true);
    }
    change(*played);
    played->engine.SetWorldTime(frame_ms[kChangeFrame]);
    return fresh_window.Draw(played->engine, true);
  });
  CheckFramesFrom(pictures, kChangeFrame, fresh);
}

}  // namespace plenar::fuzz
