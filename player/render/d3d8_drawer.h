// Turns what the accelerated device receives (screen batches, world batches, projected
// primitives) into draw calls. A render state becomes one or two passes, each a fixed
// program of render states, stage states and textures with a few values taken from the
// state (depth test and write, texture factor, layer filters, which layers are radial
// light maps, layer textures). Primitives
// are copied into scratch vertex buffers in runs of equal render state; each run is
// drawn through state blocks recorded once per state and frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gl/direct3d.h"
#include "player/device/render_device.h"

namespace plenar {

class CRenderDeviceD3D8;
class CTextureBitmap;
struct CRenderState;

// One pass: the program it runs (0-19) and the concrete calls it makes.
struct CD3D8Pass {
  struct StageState {
    uint32_t stage;
    platform::gl::TextureStageState state;
    uint32_t value;
  };
  int program = -1;
  std::vector<std::pair<platform::gl::RenderState, uint32_t>> render_states;
  std::vector<StageState> stage_states;
  int texture_stages = 0;                            // stages that bind a texture
  CTextureBitmap* textures[2] = {nullptr, nullptr};  // by stage; null binds none
  bool light_maps[2] = {false, false};               // by stage: read as a block, not a picture
};

struct CD3D8PassSet {
  int count = 0;
  bool blending = false;
  CD3D8Pass passes[2];
};

// The passes of a render state on a device with the given simultaneous textures; count 0
// for a combination that draws nothing.
void BuildPasses(const CRenderState& state, int simultaneous_textures, CD3D8PassSet* set);

class CD3D8Drawer {
 public:
  static constexpr int kRunTriangles = 4096;
  static constexpr int kMaxRuns = 4096;

  CD3D8Drawer();
  ~CD3D8Drawer();

  // Takes the device's card device (one reference) and makes the run table.
  bool Attach(CRenderDeviceD3D8* device);
  // Screen batches, then world batches, then the primitives; any may be null.
  void Draw(CWorldBatch* world, CScreenBatch* screen, CCommandBuffer* primitives);
  // Sets the pass's render states, stage states and textures (looked up on the device).
  void ApplyPass(const CD3D8Pass& pass);

 private:
  struct Entry {
    CVertexBuffer* buffer = nullptr;
    int vertices = 0;
    uint8_t* locked = nullptr;
    int stride = 0;
    uint32_t fvf = 0;
  };
  struct Run {
    CRenderState* state;
    Entry* entry;
    int first_vertex;
    int triangles;
  };
  struct PassRecord;

  void DrawBatch(CRenderState* state, CVertexBuffer* vertices, CIndexBuffer* indices,
                 int vertex_count, int triangle_count);
  void DrawPrimitives(CCommandBuffer* primitives);
  void FlushRuns();
  PassRecord* RecordPasses(CRenderState* state, Entry* entry);
  void EndPrimitives();

  CRenderDeviceD3D8* owner_ = nullptr;
  platform::gl::Device* device_ = nullptr;
  Entry entries_[9];
  std::unique_ptr<Run[]> runs_;
  int run_count_ = 0;
  PassRecord* records_ = nullptr;
};

}  // namespace plenar
