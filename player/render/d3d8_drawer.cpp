/*
 * Translates render states into fixed-function Direct3D passes and issues the draw calls for them.
 * BuildPasses chooses the programs and WriteProgram expands each into a list of calls, which
 * ApplyPass replays on the device. Batches replay the list for every draw. Loose triangles are
 * instead gathered into scratch buffers by DrawPrimitives and drawn by FlushRuns through state
 * blocks that RecordPasses captures on first use. Those blocks are reachable both from the
 * drawer's list and from the render state's pass_cache, and EndPrimitives clears both. Attach has
 * to succeed before anything is drawn.
 */
#include "player/render/d3d8_drawer.h"

#include <cstring>
#include <new>

#include "player/device/render_state.h"
#include "player/render/render_device_d3d8.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

namespace gl = platform::gl;

namespace {

// Has to equal the size of entries_, which is indexed by the stage count.
constexpr int kEntryCount = 9;  // stage counts 0-8

// What a pass takes from its render state.
struct PassValues {
  uint32_t z_func;
  uint32_t z_write;
  uint32_t texture_factor;
  uint32_t filters[2];  // of the layers bound at stages 0 and 1
  uint32_t spots[2];    // 1 where that layer is a radial light map
};

// Appends calls to a pass in the order they are chained, and ApplyPass later replays them in that
// order. The constructor writes the depth states first, so every program carries them. The pass is
// borrowed and must outlive the writer.
class ProgramWriter {
 public:
  ProgramWriter(CD3D8Pass* pass, const PassValues& values) : pass_(pass), values_(values) {
    Rs(gl::kRsZFunc, values.z_func);
    Rs(gl::kRsZWriteEnable, values.z_write);
  }
  ProgramWriter& Rs(gl::RenderState state, uint32_t value) {
    pass_->render_states.push_back({state, value});
    return *this;
  }
  // The result is source + destination * (1 - source alpha), with the source colour not multiplied
  // by its alpha. Alpha 0xFF therefore replaces the destination, while alpha 0 adds the source to
  // it.
  ProgramWriter& BlendNormal() {
    return Rs(gl::kRsSpecularEnable, 1).Rs(gl::kRsSrcBlend, gl::kBlendOne)
        .Rs(gl::kRsDestBlend, gl::kBlendInvSrcAlpha);
  }
  // BuildPasses uses the additive programs for second passes. Specular is off here because the
  // first pass has already added it, and a second time would double the highlight.
  ProgramWriter& BlendAdd() {
    return Rs(gl::kRsSpecularEnable, 0).Rs(gl::kRsSrcBlend, gl::kBlendOne)
        .Rs(gl::kRsDestBlend, gl::kBlendOne);
  }
  // Called just by the programs that read the factor; the others leave the device's previous value
  // in place.
  ProgramWriter& Factor() { return Rs(gl::kRsTextureFactor, values_.texture_factor); }
  ProgramWriter& Tss(uint32_t stage, gl::TextureStageState state, uint32_t value) {
    pass_->stage_states.push_back({stage, state, value});
    return *this;
  }
  // Coordinate set, addressing and filter of a texture stage; a filter of 0 takes the
  // filter of the stage's layer. A radial light map's spot is computed per pixel, as the
  // software rasteriser does, rather than sampled as a picture.
  ProgramWriter& Tex(uint32_t stage, uint32_t set, uint32_t address, uint32_t filter = 0) {
    if (filter == 0) filter = values_.filters[stage & 1];
    return Tss(stage, gl::kTssTexCoordIndex, set)
        .Tss(stage, gl::kTssAddressU, address)
        .Tss(stage, gl::kTssAddressV, address)
        .Tss(stage, gl::kTssMinFilter, filter)
        .Tss(stage, gl::kTssMagFilter, filter)
        .Tss(stage, gl::kTssMipFilter,
             values_.spots[stage & 1] ? gl::kFilterNone : gl::kFilterPoint)
        .Tss(stage, gl::kTssRadialSpot, values_.spots[stage & 1]);
  }
  // An argument of kNone isn't written and keeps whatever the device had before, so it may be used
  // just where the operation ignores that argument, such as the second one of SelectArg1.
  ProgramWriter& Colour(uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
    Tss(stage, gl::kTssColorOp, op);
    if (arg1 != kNone) Tss(stage, gl::kTssColorArg1, arg1);
    if (arg2 != kNone) Tss(stage, gl::kTssColorArg2, arg2);
    return *this;
  }
  ProgramWriter& Alpha(uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
    Tss(stage, gl::kTssAlphaOp, op);
    if (arg1 != kNone) Tss(stage, gl::kTssAlphaArg1, arg1);
    if (arg2 != kNone) Tss(stage, gl::kTssAlphaArg2, arg2);
    return *this;
  }
  // The stage after the last one used.
  void End(uint32_t stage) {
    // Direct3D stops evaluating stages at the first disabled one. Without this, stages left on by
    // an earlier, longer program would still run: after program 7, which uses three stages,
    // program 5 must switch off stage 1.
    Tss(stage, gl::kTssColorOp, gl::kTopDisable);
    Tss(stage, gl::kTssAlphaOp, gl::kTopDisable);
  }
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

 private:
  CD3D8Pass* pass_;
  PassValues values_;
};

constexpr uint32_t kNone = ProgramWriter::kNone;
constexpr uint32_t D = gl::kTaDiffuse, C = gl::kTaCurrent, T = gl::kTaTexture, F = gl::kTaTFactor;

// Programs that share a body still keep their own number in the pass. The coordinate set given to
// Tex has to suit the layer that BuildPasses binds at that stage, so the two functions must be
// changed together.
void WriteProgram(int program, const PassValues& values, CD3D8Pass* pass) {
  pass->program = program;
  ProgramWriter w(pass, values);
  switch (program) {
    case 0:
      w.BlendNormal();
      // With colour disabled at stage 0 the diffuse colour passes through unchanged.
      w.Colour(0, gl::kTopDisable, kNone, kNone).Alpha(0, gl::kTopSelectArg1, D, kNone);
      w.End(1);
      break;
    case 1:
    case 3:
      w.BlendNormal().Factor().Tex(0, 0, gl::kAddressWrap);
      // The alpha sum saturates, which makes the factor a switch. With factor alpha 0xFF the sum
      // is full whatever the texture holds; with factor 0 it is the texture's own alpha. A second
      // stage is needed to multiply in the diffuse alpha, since a stage does one alpha operation.
      w.Colour(0, gl::kTopModulate, T, C).Alpha(0, gl::kTopAdd, F, T);
      w.Colour(1, gl::kTopSelectArg2, kNone, C).Alpha(1, gl::kTopModulate, D, C);
      w.End(2);
      break;
    case 2:
      w.BlendNormal().Factor().Tex(0, 0, gl::kAddressWrap);
      // The texture is scaled by the factor instead of by the diffuse colour, which stage 1 then
      // adds on top. Stage 1 samples no texture.
      w.Colour(0, gl::kTopModulate, T, F).Alpha(0, gl::kTopSelectArg1, D, kNone);
      w.Colour(1, gl::kTopAdd, D, C).Alpha(1, gl::kTopSelectArg1, C, kNone);
      w.End(2);
      break;
    case 4:
    case 9:
      w.BlendAdd().Factor().Tex(0, 1, gl::kAddressWrap);
      w.Colour(0, gl::kTopModulate, T, F).Alpha(0, gl::kTopSelectArg1, F, kNone);
      w.End(1);
      break;
    case 5:
    case 8:
      // Layer 0 is the light map in this mode. Clamping keeps it from repeating outside its 0 to 1
      // range, and linear filtering is fixed here whatever the layer's flags say.
      w.BlendNormal().Tex(0, 0, gl::kAddressClamp, gl::kFilterLinear);
      w.Colour(0, gl::kTopAdd, T, D).Alpha(0, gl::kTopSelectArg1, D, kNone);
      w.End(1);
      break;
    case 6:
    case 10:
      w.BlendNormal().Factor().Tex(0, 1, gl::kAddressWrap);
      w.Colour(0, gl::kTopModulate, T, C).Alpha(0, gl::kTopAdd, F, T);
      w.Tex(1, 0, gl::kAddressClamp, gl::kFilterLinear);
      w.Colour(1, gl::kTopAdd, T, C).Alpha(1, gl::kTopModulate, D, C);
      w.End(2);
      break;
    case 7:
      // Computes layer 1 * factor + light map + diffuse in one pass. The last sum takes a third
      // stage although just two textures are bound.
      w.BlendNormal().Factor().Tex(0, 1, gl::kAddressWrap);
      w.Colour(0, gl::kTopModulate, T, F).Alpha(0, gl::kTopSelectArg1, D, kNone);
      w.Tex(1, 0, gl::kAddressClamp, gl::kFilterLinear);
      w.Colour(1, gl::kTopAdd, T, C).Alpha(1, gl::kTopSelectArg1, C, kNone);
      w.Colour(2, gl::kTopAdd, D, C).Alpha(2, gl::kTopSelectArg1, C, kNone);
      w.End(3);
      break;
    case 11:
      w.BlendAdd().Factor().Tex(0, 2, gl::kAddressWrap);
      w.Colour(0, gl::kTopModulate, T, F).Alpha(0, gl::kTopSelectArg1, F, kNone);
      w.End(1);
      break;
    case 12:
    case 16:
      w.BlendNormal().Factor().Tex(0, 1, gl::kAddressWrap);
      // At stage 0 the current colour is the diffuse one, so the dot product is taken between the
      // texture and the vector held in the vertex colour. Stage 1 tints that single brightness
      // with the factor and takes alpha from it too.
      w.Colour(0, gl::kTopDotProduct3, T, C).Alpha(0, gl::kTopSelectArg1, C, kNone);
      w.Colour(1, gl::kTopModulate, F, C).Alpha(1, gl::kTopSelectArg2, kNone, F);
      w.End(2);
      break;
    case 13:
    case 15:
      w.BlendAdd().Tex(0, 0, gl::kAddressClamp, gl::kFilterLinear);
      w.Colour(0, gl::kTopSelectArg1, T, kNone).Alpha(0, gl::kTopSelectArg1, C, kNone);
      w.End(1);
      break;
    case 14:
    case 18:
      w.BlendNormal().Factor().Tex(0, 1, gl::kAddressWrap);
      w.Colour(0, gl::kTopDotProduct3, T, C).Alpha(0, gl::kTopSelectArg1, C, kNone);
      // Layer 2 shares coordinate set 1 with layer 1 here, so the set number isn't always the
      // layer number. In program 19 layer 3 accordingly reads set 2.
      w.Tex(1, 1, gl::kAddressWrap);
      w.Colour(1, gl::kTopModulate, T, C).Alpha(1, gl::kTopModulate, T, F);
      w.End(2);
      break;
    case 17:
    case 19:
      // Puts the scaled reflection and the light map into one additive pass, so this combination
      // still needs no third pass.
      w.BlendAdd().Factor().Tex(0, 2, gl::kAddressWrap);
      w.Colour(0, gl::kTopModulate, T, F).Alpha(0, gl::kTopSelectArg1, F, kNone);
      w.Tex(1, 0, gl::kAddressClamp, gl::kFilterLinear);
      w.Colour(1, gl::kTopAdd, T, C).Alpha(1, gl::kTopSelectArg1, C, kNone);
      w.End(2);
      break;
    default:
      break;
  }
}

bool IsReflection(const CRenderState& state, int layer) {
  return (state.layer_flags[layer] & kLayerReflection) != 0;
}

// Applies just where a program leaves the filter to the layer; light map stages pass their own
// linear filter to Tex.
uint32_t FilterOf(const CRenderState& state, int layer) {
  return (state.layer_flags[layer] & 1) ? gl::kFilterLinear : gl::kFilterPoint;
}

// Sampling kinds 2 and 3 read the layer as a light map's radial spot.
uint32_t SpotOf(const CRenderState& state, int layer) {
  return (state.layer_flags[layer] & kLayerSampleMask) >= 2 ? 1u : 0u;
}

}  // namespace

// First collects up to two choices of program, factor and layers, then writes them out as passes.
// Layer 0 is an ordinary picture in standard mode but the light map in the other two modes. A
// layer count that a mode doesn't list, such as a single layer in Dot3 mode, leaves the count at 0
// and draws nothing.
void BuildPasses(const CRenderState& state, int simultaneous_textures, CD3D8PassSet* set) {
  *set = CD3D8PassSet{};
  const bool depth_test = state.flags & kRenderDepthTest;
  // A surface that lets the background through must not write depth, or it would hide things drawn
  // behind it later. A state alpha of 0 therefore counts as opaque here.
  const bool depth_write =
      (state.flags & kRenderDepthWrite) && !(state.flags & kRenderTextureAlpha) && state.alpha == 0;
  const uint32_t default_factor = (state.flags & kRenderTextureAlpha) ? 0u : 0xFF000000u;
  // FlushRuns reads this to decide whether two passes must alternate triangle by triangle.
  set->blending = state.alpha != 0 || (state.flags & kRenderTextureAlpha);
  const int n = state.layer_count;
  const uint32_t c0 = state.constants[0];
  const uint32_t c2 = state.constants[2];

  // Each pass: program, texture factor, the layers at stages 0 and 1 (-1 none).
  struct Choice {
    int program;
    uint32_t factor;
    int layers[2];
  };
  Choice choices[2];
  int count = 0;
  // Doesn't check for room: choices holds two entries, so no branch below may call it more than
  // twice.
  auto add = [&](int program, uint32_t factor, int stage0, int stage1) {
    choices[count++] = {program, factor, {stage0, stage1}};
  };
  switch (state.mode) {
    case kRenderModeStandard:
      if (n == 0) {
        add(0, 0, -1, -1);
      } else if (n == 1) {
        if (IsReflection(state, 0)) add(2, c0, 0, -1);
        else add(1, default_factor, 0, -1);
      } else if (n == 2) {
        add(3, default_factor, 0, -1);
        add(4, c0, 1, -1);
      }
      break;
    case kRenderModeLightMap:
      if (n == 1) {
        add(5, 0, 0, -1);
      } else if (n == 2) {
        if (!IsReflection(state, 1)) {
          add(6, default_factor, 1, 0);
        } else if (simultaneous_textures > 2) {
          // Program 7 needs three stages, hence the test for more than two. Otherwise passes 8 and
          // 9 build the same sum in the frame buffer: light map + diffuse first, then layer 1 *
          // factor added on.
          add(7, c0, 1, 0);
        } else {
          add(8, 0, 0, -1);
          add(9, c0, 1, -1);
        }
      } else if (n == 3) {
        add(10, default_factor, 1, 0);
        add(11, c0, 2, -1);
      }
      break;
    case kRenderModeDot3:
      if (n == 2) {
        add(12, c2, 1, -1);
        add(13, 0, 0, -1);
      } else if (n == 3) {
        // An ordinary third layer is multiplied by the lighting in the first pass. A reflection
        // must be added instead, so it moves to the second pass beside the light map.
        if (!IsReflection(state, 2)) {
          add(14, c2, 1, 2);
          add(15, 0, 0, -1);
        } else {
          add(16, c2, 1, -1);
          add(17, c0, 2, 0);
        }
      } else if (n == 4) {
        add(18, c2, 1, 2);
        add(19, c0, 3, 0);
      }
      break;
    default:
      break;
  }
  set->count = count;
  for (int i = 0; i < count; ++i) {
    const Choice& c = choices[i];
    PassValues values{};
    // Less-or-equal matters for the second pass: it draws the same triangles at the depth the
    // first may just have written, and a strict comparison would reject them.
    values.z_func = depth_test ? gl::kCmpLessEqual : gl::kCmpAlways;
    // Second passes add onto what the first wrote and leave the depth alone.
    values.z_write = i == 0 && depth_write ? 1u : 0u;
    values.texture_factor = c.factor;
    // Counts bound textures, not blending stages: program 7 has three stages but gives 2 here.
    set->passes[i].texture_stages = c.layers[1] >= 0 ? 2 : c.layers[0] >= 0 ? 1 : 0;
    for (int s = 0; s < 2; ++s) {
      values.filters[s] = c.layers[s] >= 0 ? FilterOf(state, c.layers[s]) : gl::kFilterPoint;
      values.spots[s] = c.layers[s] >= 0 ? SpotOf(state, c.layers[s]) : 0u;
      set->passes[i].textures[s] = c.layers[s] >= 0 ? state.layer_textures[c.layers[s]] : nullptr;
      set->passes[i].light_maps[s] = values.spots[s] != 0;
    }
    WriteProgram(c.program, values, &set->passes[i]);
  }
}

// Holds the state blocks of one render state. While a record is in the list, its state's
// pass_cache points back at it, so the state must stay alive until EndPrimitives has run.
struct CD3D8Drawer::PassRecord {
  PassRecord* next;
  CRenderState* state;
  bool blending;
  int count;
  uint32_t blocks[2];
};

CD3D8Drawer::CD3D8Drawer() = default;

CD3D8Drawer::~CD3D8Drawer() {
  // Has to come before the release, because deleting the state blocks still needs the device.
  EndPrimitives();
  if (device_) device_->Release();
}

// Returns false without a device or when the run table can't be allocated. A null device detaches
// the drawer, after which Draw returns at once.
bool CD3D8Drawer::Attach(CRenderDeviceD3D8* device) {
  owner_ = device;
  if (device_) device_->Release();
  device_ = device ? device->GetDirect3DDevice() : nullptr;
  runs_.reset(new (std::nothrow) Run[kMaxRuns]);
  return device_ && runs_;
}

void CD3D8Drawer::ApplyPass(const CD3D8Pass& pass) {
  for (const auto& [state, value] : pass.render_states) device_->SetRenderState(state, value);
  for (const auto& s : pass.stage_states) device_->SetTextureStageState(s.stage, s.state, s.value);
  // Stages beyond this count keep their old texture, which does no harm since the programs don't
  // sample them. A texture that isn't found, or isn't a Direct3D 8 one, binds null.
  for (int stage = 0; stage < pass.texture_stages; ++stage) {
    CDeviceTexture* texture =
        pass.textures[stage]
            ? owner_->GetTextureManager().Lookup(pass.textures[stage], !pass.light_maps[stage])
            : nullptr;
    auto* card = dynamic_cast<CDeviceTextureD3D8*>(texture);
    device_->SetTexture(static_cast<uint32_t>(stage), card ? card->GetTexture() : nullptr);
  }
}

void CD3D8Drawer::Draw(CWorldBatch* world, CScreenBatch* screen, CCommandBuffer* primitives) {
  if (!device_) return;
  if (screen) {
    const gl::Matrix identity;
    device_->SetTransform(gl::kTransformWorld, identity);
    for (CScreenBatch* b = screen; b; b = b->next) {
      DrawBatch(b->state, b->vertices, b->indices, b->vertex_count, b->triangle_count);
    }
  }
  if (world) {
    // Clipping is on just for the world batches and is switched off again below, together with
    // resetting the world transform, so the primitives don't inherit either.
    device_->SetRenderState(gl::kRsClipping, 1);
    for (CWorldBatch* b = world; b; b = b->next) {
      gl::Matrix m;
      if (b->transform_source) {
        // Our matrices act on column vectors; the card's on row vectors.
        for (int r = 0; r < 4; ++r) {
          // This transposes: source element 3, the x translation for column vectors, lands in
          // m[3][0], where row vectors expect it.
          for (int c = 0; c < 4; ++c) m.m[r][c] = b->transform_source->m[4 * c + r];
        }
      }
      device_->SetTransform(gl::kTransformWorld, m);
      DrawBatch(b->state, b->vertices, b->indices, b->vertex_count, b->triangle_count);
    }
    device_->SetRenderState(gl::kRsClipping, 0);
    device_->SetTransform(gl::kTransformWorld, gl::Matrix{});
  }
  if (primitives) DrawPrimitives(primitives);
}

void CD3D8Drawer::DrawBatch(CRenderState* state, CVertexBuffer* vertices, CIndexBuffer* indices,
                            int vertex_count, int triangle_count) {
  auto* v = dynamic_cast<CVertexBufferD3D8*>(vertices);
  auto* i = dynamic_cast<CIndexBufferD3D8*>(indices);
  if (!state || !v || !i || triangle_count <= 0 || vertex_count <= 0) return;
  // Keeps the draw within both buffers. The division rounds down, so 10 indices allow 3 triangles.
  if (vertex_count > v->GetCount() || triangle_count > i->GetCount() / 3) return;
  CD3D8PassSet set;
  BuildPasses(*state, owner_->GetSimultaneousTextures(), &set);
  device_->SetIndices(i->GetBuffer(), 0);
  device_->SetStreamSource(0, v->GetBuffer(), static_cast<uint32_t>(v->GetStride()));
  device_->SetVertexShader(v->GetFvf());
  for (int p = 0; p < set.count; ++p) {
    ApplyPass(set.passes[p]);
    device_->DrawIndexedPrimitive(gl::kTriangleList, 0, static_cast<uint32_t>(vertex_count), 0,
                                  static_cast<uint32_t>(triangle_count));
  }
  // Unbinding drops the device's references to the buffers, so their owners can free them.
  device_->SetIndices(nullptr, 0);
  device_->SetStreamSource(0, nullptr, 0);
}

// Copies triangles into one scratch buffer per stage count and notes runs of neighbours that share
// a state. States are compared by pointer, and runs stay in arrival order even across buffers.
void CD3D8Drawer::DrawPrimitives(CCommandBuffer* primitives) {
  run_count_ = 0;
  Run* run = nullptr;
  for (CPrimitive* p = primitives->First(); p && p != primitives->End(); p = p->next) {
    CRenderState* state = p->state;
    if (!state || !p->vertices) continue;
    const int words = state->words_per_vertex;
    const int stages = (words - 6) / 2;
    // Each stage adds two words to a base of 6, so 10 words mean 2 stages. The first and last
    // tests are both needed, as integer division gives 0 stages for 5 and for 7 words alike.
    if (words < 6 || stages >= kEntryCount || (words - 6) % 2) continue;
    Entry& entry = entries_[stages];
    if (!entry.locked) {
      if (!entry.buffer) {
        entry.buffer = owner_->GetScratchVertexBuffer(stages, 3 * kRunTriangles);
        entry.stride = 4 * words;
        // The stage count sits above the low 8 bits: 2 stages give 0x2C4, with a stride of 40
        // bytes.
        entry.fvf = static_cast<uint32_t>(stages) * 256u + 0xC4u;
      }
      if (!entry.buffer) continue;
      // Discard lets the driver supply fresh memory instead of waiting for draws that still read
      // the old contents.
      entry.locked = static_cast<uint8_t*>(entry.buffer->Lock(0, 3 * kRunTriangles, kLockDiscard));
      entry.vertices = 0;
      if (!entry.locked) continue;
    }
    if (!run || run->state != state || run->entry != &entry) {
      if (run_count_ == kMaxRuns) {
        FlushRuns();
        // The flush unlocked the buffers; this primitive starts over.
        entry.locked = static_cast<uint8_t*>(entry.buffer->Lock(0, 3 * kRunTriangles, kLockDiscard));
        entry.vertices = 0;
        if (!entry.locked) {
          run = nullptr;
          continue;
        }
      }
      run = &runs_[run_count_++];
      *run = {state, &entry, entry.vertices, 0};
    }
    std::memcpy(entry.locked + static_cast<size_t>(entry.vertices) * entry.stride, p->vertices,
                3 * static_cast<size_t>(entry.stride));
    entry.vertices += 3;
    ++run->triangles;
    if (entry.vertices == 3 * kRunTriangles) {
      // One full buffer flushes the runs of all buffers, which keeps the drawing order. The run
      // pointer is cleared because the flush empties the table.
      FlushRuns();
      run = nullptr;
    }
  }
  FlushRuns();
  EndPrimitives();
}

CD3D8Drawer::PassRecord* CD3D8Drawer::RecordPasses(CRenderState* state, Entry* entry) {
  auto* record = new (std::nothrow) PassRecord{};
  if (!record) return nullptr;
  CD3D8PassSet set;
  BuildPasses(*state, owner_->GetSimultaneousTextures(), &set);
  record->state = state;
  record->blending = set.blending;
  for (int p = 0; p < set.count; ++p) {
    uint32_t token = 0;
    // Until EndStateBlock the calls are recorded rather than carried out. The block also captures
    // the vertex buffer and format, so applying it is enough to switch buffers, but it ties the
    // state to this entry.
    device_->BeginStateBlock();
    ApplyPass(set.passes[p]);
    device_->SetStreamSource(0, entry->buffer ? dynamic_cast<CVertexBufferD3D8*>(entry->buffer)->GetBuffer()
                                              : nullptr,
                             static_cast<uint32_t>(entry->stride));
    device_->SetVertexShader(entry->fvf);
    // On failure the record keeps the blocks made so far. It is cached even with none, so the
    // state isn't recorded again in this Draw and simply draws fewer passes.
    if (!gl::Succeeded(device_->EndStateBlock(&token))) break;
    record->blocks[record->count++] = token;
  }
  record->next = records_;
  records_ = record;
  state->pass_cache = record;
  return record;
}

void CD3D8Drawer::FlushRuns() {
  for (int i = 0; i < run_count_; ++i) {
    Run& run = runs_[i];
    Entry* entry = run.entry;
    // A buffer must be unlocked before it is drawn from. Later runs in the same buffer find it
    // unlocked already.
    if (entry->locked) {
      entry->buffer->Unlock();
      entry->locked = nullptr;
    }
    auto* record = static_cast<PassRecord*>(run.state->pass_cache);
    if (!record) record = RecordPasses(run.state, entry);
    if (!record) continue;
    if (record->blending && record->count == 2) {
      // Each triangle gets both passes before the next is drawn, so blended layers
      // composite triangle by triangle.
      for (int t = 0; t < run.triangles; ++t) {
        for (int p = 0; p < 2; ++p) {
          device_->ApplyStateBlock(record->blocks[p]);
          // A run starting at vertex 12 draws its third triangle, t = 2, from vertex 18.
          device_->DrawPrimitive(gl::kTriangleList,
                                 static_cast<uint32_t>(run.first_vertex + 3 * t), 1);
        }
      }
    } else {
      for (int p = 0; p < record->count; ++p) {
        device_->ApplyStateBlock(record->blocks[p]);
        device_->DrawPrimitive(gl::kTriangleList, static_cast<uint32_t>(run.first_vertex),
                               static_cast<uint32_t>(run.triangles));
      }
    }
  }
  run_count_ = 0;
  for (Entry& entry : entries_) {
    // An entry can be locked without a run, when the run table was already full as its first
    // primitive arrived. The counts restart at 0 because the next lock discards the contents.
    if (entry.locked) {
      entry.buffer->Unlock();
      entry.locked = nullptr;
    }
    entry.vertices = 0;
  }
}

// Drops everything kept for one set of primitives, and does no harm when nothing is held. The
// stream is unbound first so that the device lets go of the scratch buffers released below.
void CD3D8Drawer::EndPrimitives() {
  if (device_) device_->SetStreamSource(0, nullptr, 0);
  while (records_) {
    PassRecord* record = records_;
    records_ = record->next;
    for (int p = 0; p < record->count; ++p) {
      if (device_) device_->DeleteStateBlock(record->blocks[p]);
    }
    // Without this the state would keep a pointer to the deleted record, and the next flush would
    // use it.
    record->state->pass_cache = nullptr;
    delete record;
  }
  for (Entry& entry : entries_) {
    if (entry.locked) entry.buffer->Unlock();
    if (entry.buffer) entry.buffer->Release();
    entry = Entry{};
  }
}

}  // namespace plenar
