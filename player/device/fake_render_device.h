// A render device for tests: it records what it is asked to draw instead of drawing, and
// counts the vertex and index buffers it made that are still alive.
#pragma once

#include <memory>
#include <vector>

#include "player/device/polygon_clipper.h"
#include "player/device/render_device.h"

namespace plenar::testing {

// Outlives the device, whose destructor releases the buffers it still holds.
struct BufferCounts {
  int alive = 0;
};

template <typename Base>
class FakeBuffer : public Base {
 public:
  explicit FakeBuffer(BufferCounts* counts) : counts_(counts) { ++counts_->alive; }
  ~FakeBuffer() override { --counts_->alive; }
  void* Lock(int, int, uint32_t) override { return nullptr; }
  void Unlock() override {}

 private:
  BufferCounts* counts_;
};

class FakeRenderDevice : public CRenderDevice {
 public:
  // A primitive as it was drawn: its state and its three vertices.
  struct Recorded {
    CRenderState state;
    std::vector<uint32_t> words;
    float Float(int vertex, int word) const {
      return WordToFloat(words[vertex * state.words_per_vertex + word]);
    }
  };
  // One Draw call: the batch counts and copies of the primitives (the records themselves
  // die with the frame).
  struct DrawCall {
    int world = 0;
    int screen = 0;
    bool has_primitives = false;
    std::vector<Recorded> primitives;
  };

  explicit FakeRenderDevice(BufferCounts* counts) : counts_(counts) {}

  bool Init() override {
    SetClipper(std::make_unique<CPolygonClipper>());
    return true;
  }
  uint32_t GetTypeId() const override { return kDeviceTypeSoftware; }
  bool SetSize(int width, int height) override {
    SetOutputSize(width, height);
    return true;
  }
  bool Draw(CWorldBatch* world, CScreenBatch* screen, CCommandBuffer* primitives) override {
    DrawCall call;
    for (; world; world = world->next) ++call.world;
    for (; screen; screen = screen->next) ++call.screen;
    call.has_primitives = primitives != nullptr;
    if (primitives) {
      for (CPrimitive* p = primitives->First(); p != primitives->End(); p = p->next) {
        call.primitives.push_back(
            {*p->state,
             std::vector<uint32_t>(p->vertices, p->vertices + 3 * p->state->words_per_vertex)});
      }
    }
    draws.push_back(call);
    return true;
  }
  bool SupportsDot3() const override { return true; }
  CRasterizer* GetRasterizer(CRasterizer* current) override { return current; }
  bool SetStereoMode(int) override { return true; }
  bool SelectEye(int) override { return true; }
  // Installs the floats given to SetParams.
  CMatrix4x4* ComputeProjection(CMatrix4x4* out) override {
    SetProjectionParams(params);
    return out;
  }
  CVertexBuffer* CreateVertexBuffer(int, int, bool) override {
    return new FakeBuffer<CVertexBuffer>(counts_);
  }
  CIndexBuffer* CreateIndexBuffer(int, bool) override {
    return new FakeBuffer<CIndexBuffer>(counts_);
  }
  CVertexBuffer* GetScratchVertexBuffer(int stages, int count) override {
    return CreateVertexBuffer(stages, count, true);
  }
  CVertexBuffer* GetScratchWorldVertexBuffer(int, int) override { return nullptr; }
  CIndexBuffer* GetScratchIndexBuffer(int count) override { return CreateIndexBuffer(count, true); }

  // Sets the projection floats at once (as ComputeProjection would).
  void SetParams(const CProjectionParams& p) {
    params = p;
    SetProjectionParams(p);
  }

  CProjectionParams params;
  std::vector<DrawCall> draws;

 private:
  BufferCounts* counts_;
};

}  // namespace plenar::testing
