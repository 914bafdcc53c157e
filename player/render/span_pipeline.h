// The pixel programs of the software renderer. The rasteriser hands visible pixels over
// as short span records; a pipeline runs its stages (span drawers) over them batch by
// batch, each stage one loop over at most 256 pixels held in shared 256-pixel registers.
// The commonest stage lists also have a fused routine, which takes each short record
// through all stages at once with the same integer arithmetic: for spans of a few
// pixels the calls, set-up and register passes of the stages cost more than the pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/device/render_state.h"

namespace plenar {

// The bytes of a render state that its producer fills; the pass cache after them is a
// device's own record.
inline constexpr size_t kRenderStateBytes = offsetof(CRenderState, pass_cache);
class CSpanDrawer;
class CSpanPipeline;
class CTriangleRasterizer;

// A run of at most 32 visible pixels of one row. `weights` packs u (weight of vertex 1)
// in the low half and v (weight of vertex 2) in the high half, signed 16-bit with
// 32768 = 1.0, at the first pixel; `step` is their change per pixel. A record whose
// address is null ends a list.
struct CSpanRecord {
  uint32_t* address;
  int32_t count;
  uint32_t weights;
  uint32_t step;
};

// The halves of a record's packed weights or steps.
inline int32_t LowWeight(uint32_t packed) { return static_cast<int16_t>(packed & 0xFFFF); }
inline int32_t HighWeight(uint32_t packed) { return static_cast<int16_t>(packed >> 16); }

inline constexpr int kPixelRegisterCount = 24;
inline constexpr int kPixelRegisterSize = 256;
inline constexpr int kPixelBatchLimit = 256;
inline constexpr int kResultRegister = 0;
inline constexpr int kTextureRegister = 8;
inline constexpr int kColourRegister = 16;
inline constexpr int kAlphaProductRegister = 23;

// One operand of a stage: the register it names (through its slot) and a mask; mask 0
// addresses the register's own buffer, all ones the colour-buffer pixels of the records.
struct CSpanOperand {
  uint32_t** slot = nullptr;
  uintptr_t mask = 0;
};

struct CSpanOperands {
  CSpanOperand dst, src1, src2, src3;
};

using SpanRoutine = const CSpanRecord* (*)(CSpanDrawer* drawer, const CSpanRecord* first);
using SetupRoutine = void (*)(CSpanDrawer* drawer, const float* v0, const float* v1,
                              const float* v2);

// One stage of a pixel program.
class CSpanDrawer {
 public:
  virtual ~CSpanDrawer() = default;
  // The span routine for the current binding; the per-triangle setup routine, or null,
  // through `setup`.
  virtual SpanRoutine GetRoutines(SetupRoutine* setup) = 0;

  SpanRoutine Bind(const CRenderState* state, const CSpanOperands& operands, int dst, int src1,
                   int src2, int src3, SetupRoutine* setup);

  // How many times the drawer was bound: a pipeline whose stages still show the counts
  // of its own binding may keep them.
  uint64_t GetBindCount() const { return bind_count_; }
  // Moves a binding to a state record with the same bytes as the one it was bound with.
  void SetState(const CRenderState* state) { state_ = state; }
  const CSpanOperands& GetOperands() const { return operands_; }
  const CRenderState* GetState() const { return state_; }
  int GetDst() const { return dst_; }
  int GetSrc1() const { return src1_; }
  int GetSrc2() const { return src2_; }
  int GetSrc3() const { return src3_; }

 protected:
  CSpanOperands operands_;
  const CRenderState* state_ = nullptr;
  uint8_t dst_ = 0, src1_ = 0, src2_ = 0, src3_ = 0;
  uint64_t bind_count_ = 0;
};

// Walks one batch of records under the pipeline's rules: records are taken while the
// pixel total stays at or below 256, address-contiguous records merge into one group.
// `group` is called with (first pixel address, pixel count, register offset in pixels,
// first record of the group, record count); the result is the first record not taken.
template <typename Group>
const CSpanRecord* ForEachGroup(const CSpanRecord* record, Group&& group) {
  int total = 0;
  while (record->address != nullptr && total + record->count <= kPixelBatchLimit) {
    const CSpanRecord* first = record;
    int pixels = 0;
    int records = 0;
    while (record->address != nullptr && total + pixels + record->count <= kPixelBatchLimit &&
           (records == 0 || record->address == first->address + pixels)) {
      pixels += record->count;
      ++records;
      ++record;
    }
    group(first->address, pixels, total, first, records);
    total += pixels;
  }
  return record;
}

// The address of an operand's pixel `offset` of a group starting at `pixel`.
inline uint32_t* OperandAddress(const CSpanOperand& operand, uint32_t* pixel, int offset) {
  const uintptr_t register_address = reinterpret_cast<uintptr_t>(*operand.slot + offset);
  return reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(pixel) & operand.mask) |
                                     (register_address & ~operand.mask));
}

// Runs `per_record(record, out)` for each record of one batch, `out` being where the
// record's pixels go in the drawer's destination register.
template <typename PerRecord>
const CSpanRecord* IntoRegister(CSpanDrawer* drawer, const CSpanRecord* first,
                                PerRecord per_record) {
  uint32_t* const out = *drawer->GetOperands().dst.slot;
  return ForEachGroup(first,
                      [&](uint32_t*, int, int offset, const CSpanRecord* record, int records) {
                        uint32_t* d = out + offset;
                        for (int r = 0; r < records; ++r, ++record) {
                          per_record(*record, d);
                          d += record->count;
                        }
                      });
}

// The span routine of a texture stage without a texture: transparent black.
const CSpanRecord* ZeroSpanRoutine(CSpanDrawer* drawer, const CSpanRecord* first);

// The drawers of a raster context, by row (op code, or 16 + sampler kind) and column
// (the variant: how many earlier instructions of the program have the same op).
inline constexpr int kDrawerRows = 21;
inline constexpr int kDrawerColumns = 8;
inline constexpr int kSamplerRow = 16;
inline constexpr int kColourInterpolatorRow = 12;
inline constexpr int kBlendRow = 14;
inline constexpr int kAlphaProductRow = 15;
inline constexpr int kTextureOp = 8;
// A compiled stage as fusion sees it: its drawer and routine, its registers, where its
// destination is (the colour buffer or its register) and which of its sources address
// the colour buffer (bit 0 source 1, bit 1 source 2, bit 2 source 3).
struct CStageShape {
  CSpanDrawer* drawer = nullptr;
  SpanRoutine routine = nullptr;
  uint8_t dst = 0, src1 = 0, src2 = 0, src3 = 0;
  bool to_buffer = false;
  uint8_t buffer_sources = 0;
};

// Draws records from `first` as the stages it stands for would, one record at a time
// through all of them, without the registers between stages; `drawers` are those stages'
// drawers in the order the routine takes them. Returns at the end mark, or at the first
// record it leaves to the stages (a long run, which the stages' wide loops and streaming
// stores draw better).
inline constexpr int kMaxFusedDrawers = 6;
using FusedRoutine = const CSpanRecord* (*)(CSpanDrawer* const* drawers, const CSpanRecord* first);
// The pixel that the stages a fused routine stands for give the only pixel drawn of the
// triangle v0, v1, v2, at the packed `weights` of its record: the drawers' per-triangle
// set-up and the fused routine's arithmetic for a record of one pixel, with the set-up
// kept in registers instead of the drawers (which it leaves as they were). A triangle of
// one pixel costs no more than that pixel.
using PixelRoutine = uint32_t (*)(CSpanDrawer* const* drawers, const float* v0, const float* v1,
                                  const float* v2, uint32_t weights);
// What the set-up of eight one-pixel triangles has already worked out of their corners,
// lane k for triangle k: (x1 - x0)(y2 - y0) - (x2 - x0)(y1 - y0), and each corner's
// reciprocal depth (word 3) as stored.
struct CCornerFacts8 {
  float area[8];
  float q[3][8];
};
// The same for triangles k of eight (corners[3k] .. corners[3k + 2]) whose bit k is set in
// `lanes`, at weights[k], into pixels[k]. Every corner must be a whole vertex of the state's
// layout: the other lanes' are read too, and their results dropped. `facts`, when not
// null, are those of these corners, and spare the routine loading them again. For
// processors with AVX2 only.
using PixelRoutine8 = void (*)(CSpanDrawer* const* drawers, const float* const corners[24],
                               const CCornerFacts8* facts, unsigned lanes,
                               const uint32_t weights[8], uint32_t pixels[8]);
struct CPixelRoutines {
  PixelRoutine one = nullptr;
  PixelRoutine8 eight = nullptr;  // null: eight calls of `one`
};
// A fused routine for a whole list of compiled stages, its drawers through `drawers` and
// its pixel routines through `pixel`, or null (the pixel routines too) when the list is
// not one that a routine stands for.
using FuseRoutine = FusedRoutine (*)(const CStageShape* stages, int count, CSpanDrawer** drawers,
                                     CPixelRoutines* pixel);

struct CSpanDrawerTable {
  CSpanDrawer* drawers[kDrawerRows][kDrawerColumns] = {};
  FuseRoutine fuse = nullptr;
};

class CSpanPipeline {
 public:
  static constexpr int kInstructionSlots = 16;
  static constexpr int kMaxStages = 2 + kInstructionSlots + 2 + 1;

  CSpanPipeline() = default;
  virtual ~CSpanPipeline() = default;
  CSpanPipeline(const CSpanPipeline&) = delete;
  CSpanPipeline& operator=(const CSpanPipeline&) = delete;

  void SetRasterizer(CTriangleRasterizer* rasterizer) {
    owner_ = rasterizer;
    compiled_ = false;
  }
  void SetDrawerTable(const CSpanDrawerTable* table) {
    table_ = table;
    compiled_ = false;
  }
  // Points the register slots at the context's register array and the array at the
  // registers of `block` (24 registers of 256 pixels).
  void BindRegisters(uint32_t** array, uint32_t* block);
  void AddInstruction(int op, int dst, int src1, int src2, int src3);
  // Rebuilds the stage and setup lists for the owner's current render state. Most
  // batches draw with what the last call built: then the stages stay as they are.
  void Compile();
  void SetupTriangle(const float* v0, const float* v1, const float* v2);
  void DrawSpans(const CSpanRecord* records);

  int GetInstructionCount() const { return instruction_count_; }
  int GetStageCount() const { return stage_count_; }
  // Whether short records take a fused routine instead of the stages.
  bool IsFused() const { return fused_ != nullptr; }
  // Whether ShadePixel stands for SetupTriangle and DrawSpans of a one-pixel record.
  bool ShadesPixels() const { return pixel_.one != nullptr; }
  // The pixel the program gives a triangle's only drawn pixel at packed `weights` (see
  // PixelRoutine); only where ShadesPixels(). The drawers keep their set-up.
  uint32_t ShadePixel(const float* v0, const float* v1, const float* v2, uint32_t weights) const {
    return pixel_.one(fused_drawers_, v0, v1, v2, weights);
  }
  // The same for the triangles of eight in `lanes` (see PixelRoutine8, whose corners are
  // all read, and whose `facts` may be null); only where ShadesPixels(), on processors
  // with AVX2.
  void ShadePixels8(const float* const corners[24], const CCornerFacts8* facts, unsigned lanes,
                    const uint32_t weights[8], uint32_t pixels[8]) const;
  CSpanDrawer* GetStageDrawer(int i) const { return stages_[i].drawer; }

 private:
  struct Stage {
    CSpanDrawer* drawer = nullptr;
    SpanRoutine routine = nullptr;
  };
  struct Setup {
    CSpanDrawer* drawer = nullptr;
    SetupRoutine routine = nullptr;
  };
  struct Instruction {
    int op = -1;
    uint8_t dst = 0, src1 = 0, src2 = 0, src3 = 0;
    bool texture = false;
    int variant = 0;
  };

  // Of each layer's texture, the block the samplers bind and what stands for its content.
  struct Layer {
    const CTextureBitmap* texture = nullptr;
    const uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0, trailing = 0, changes = 0;
    bool operator==(const Layer&) const = default;
  };
  static Layer LayerOf(CTextureBitmap* texture);
  // How a stage was bound, to bind it again alone.
  struct Binding {
    CSpanOperands operands;
    uint8_t dst = 0, src1 = 0, src2 = 0, src3 = 0;
    int layer = -1;      // the texture layer a sampler stage binds
    int setup = -1;      // its entry in setups_
    uint64_t binds = 0;  // the drawer's bind count after binding
  };
  // Brings the last Compile's stages up to `state` when it differs from their state only
  // in textures, and their drawers only in bindings since: only those stages are bound
  // again. False when the whole program has to be built.
  bool Rebind(const CRenderState* state);
  // Looks for a fused routine standing for the current stages.
  void Fuse();

  CSpanOperand Operand(int reg, uintptr_t mask) { return {slots_[reg], mask}; }
  void Append(CSpanDrawer* drawer, const CSpanOperands& operands, int dst, int src1, int src2,
              int src3, int layer = -1);

  Stage stages_[kMaxStages + 1];
  FusedRoutine fused_ = nullptr;
  CPixelRoutines pixel_;
  CSpanDrawer* fused_drawers_[kMaxFusedDrawers] = {};
  Binding bindings_[kMaxStages];
  bool compiled_ = false;
  bool drawer_twice_ = false;  // a drawer serves two stages: only a full build binds it right
  const CRenderState* compiled_state_ = nullptr;
  uint8_t compiled_bytes_[kRenderStateBytes] = {};
  Layer compiled_layers_[kMaxTextureLayers];
  Setup setups_[kMaxStages + 1];
  int stage_count_ = 0;
  int setup_count_ = 0;
  CTriangleRasterizer* owner_ = nullptr;
  const CSpanDrawerTable* table_ = nullptr;
  uint32_t** register_array_ = nullptr;
  uint32_t* register_block_ = nullptr;
  uint32_t** slots_[kPixelRegisterCount] = {};
  Instruction instructions_[kInstructionSlots];
  int instruction_count_ = 0;
  int usage_[kInstructionSlots] = {};
};

}  // namespace plenar
