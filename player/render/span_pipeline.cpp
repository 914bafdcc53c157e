/*
 * Turns a pixel program and a render state into an ordered list of drawer stages, then runs that
 * list over span records. Registers, drawer table and instructions come first; Compile then binds
 * a drawer per stage, SetupTriangle prepares the drawers for one triangle, and DrawSpans or the
 * pixel calls produce its pixels. A binding lives in the drawer, which other pipelines may share,
 * so Compile has to run again before drawing once another pipeline has bound the same drawers.
 * Unchanged state takes the short path through Rebind, and Fuse may replace the stage loops for
 * short records.
 */
#include "player/render/span_pipeline.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "player/device/render_state.h"
#include "player/render/triangle_rasterizer.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

SpanRoutine CSpanDrawer::Bind(const CRenderState* state, const CSpanOperands& operands, int dst,
                              int src1, int src2, int src3, SetupRoutine* setup) {
  // The binding is stored before GetRoutines runs, so the virtual call can choose a routine from
  // the operands and state. The count rises even when no routine comes back, because the previous
  // binding is gone either way.
  operands_ = operands;
  state_ = state;
  dst_ = static_cast<uint8_t>(dst);
  src1_ = static_cast<uint8_t>(src1);
  src2_ = static_cast<uint8_t>(src2);
  src3_ = static_cast<uint8_t>(src3);
  ++bind_count_;
  *setup = nullptr;
  return GetRoutines(setup);
}

const CSpanRecord* ZeroSpanRoutine(CSpanDrawer* drawer, const CSpanRecord* first) {
  const CSpanOperand& dst = drawer->GetOperands().dst;
  return ForEachGroup(first, [&](uint32_t* pixel, int count, int offset, const CSpanRecord*, int) {
    uint32_t* out = OperandAddress(dst, pixel, offset);
    for (int i = 0; i < count; ++i) out[i] = 0;
  });
}

void CSpanPipeline::BindRegisters(uint32_t** array, uint32_t* block) {
  compiled_ = false;
  register_array_ = array;
  register_block_ = block;
  // The slots point at entries of the caller's array, not at the registers, so the array must
  // outlive the bindings made from them. Register r starts 256 * r pixels into the block: register
  // 16 at pixel 4096, and the whole block spans 6144 pixels.
  for (int r = 0; r < kPixelRegisterCount; ++r) {
    slots_[r] = &array[r];
    array[r] = block + kPixelRegisterSize * r;
  }
}

void CSpanPipeline::AddInstruction(int op, int dst, int src1, int src2, int src3) {
  // The table must be set before instructions are added, since an op whose first column is empty
  // is dropped here. The range check also keeps the index into usage_ valid.
  if (op < 0 || op > 15 || !table_ || !table_->drawers[op][0]) return;
  // The slot after the last instruction must stay an end mark.
  if (instruction_count_ >= kInstructionSlots - 1) return;
  // Register numbers name one of the 24 registers; anything else would address memory
  // outside the register file.
  for (int reg : {dst, src1, src2, src3}) {
    if (reg < 0 || reg >= kPixelRegisterCount) return;
  }
  compiled_ = false;
  Instruction& slot = instructions_[instruction_count_++];
  slot.op = op;
  slot.dst = static_cast<uint8_t>(dst);
  slot.src1 = static_cast<uint8_t>(src1);
  slot.src2 = static_cast<uint8_t>(src2);
  slot.src3 = static_cast<uint8_t>(src3);
  slot.texture = op == kTextureOp;
  // The first use of an op gets variant 0, the second variant 1, so repeated ops land on different
  // drawers, each of which can hold only one binding.
  slot.variant = usage_[op]++;
}

void CSpanPipeline::Append(CSpanDrawer* drawer, const CSpanOperands& operands, int dst, int src1,
                           int src2, int src3, int layer) {
  if (!drawer || stage_count_ >= kMaxStages) return;
  SetupRoutine setup = nullptr;
  const CRenderState* state = owner_ ? owner_->GetRenderState() : nullptr;
  const SpanRoutine routine = drawer->Bind(state, operands, dst, src1, src2, src3, &setup);
  if (!routine) return;
  for (int i = 0; i < stage_count_; ++i)
    drawer_twice_ = drawer_twice_ || stages_[i].drawer == drawer;
  Binding& binding = bindings_[stage_count_];
  binding.operands = operands;
  binding.dst = static_cast<uint8_t>(dst);
  binding.src1 = static_cast<uint8_t>(src1);
  binding.src2 = static_cast<uint8_t>(src2);
  binding.src3 = static_cast<uint8_t>(src3);
  binding.layer = layer;
  // The index is taken before setup_count_ grows below, so it names the entry this stage is about
  // to fill; Rebind uses it to replace the set-up routine in place.
  binding.setup = setup ? setup_count_ : -1;
  binding.binds = drawer->GetBindCount();
  stages_[stage_count_++] = {drawer, routine};
  if (setup) setups_[setup_count_++] = {drawer, setup};
}

CSpanPipeline::Layer CSpanPipeline::LayerOf(CTextureBitmap* texture) {
  Layer layer;
  layer.texture = texture;
  if (!texture) return layer;
  // The samplers bind the block GetPixels gives a texture with a size (an image may
  // finish its work there); the change counter stands for the texels they read then.
  layer.width = texture->GetWidth();
  layer.height = texture->GetHeight();
  layer.pixels = layer.width > 0 && layer.height > 0 ? texture->GetPixels() : nullptr;
  layer.trailing = texture->GetTrailingBytes();
  layer.changes = texture->GetChangeCount();
  return layer;
}

bool CSpanPipeline::Rebind(const CRenderState* state) {
  // Without an earlier state there are no bytes to compare. With a drawer in two stages, binding
  // one stage again would overwrite the other's operands.
  if (!compiled_ || drawer_twice_ || !state || !compiled_state_) return false;
  // Every byte but the texture pointers, which the layers below compare.
  constexpr size_t kTexturesAt = offsetof(CRenderState, layer_textures);
  constexpr size_t kTexturesEnd = kTexturesAt + sizeof(CRenderState::layer_textures);
  const auto* bytes = reinterpret_cast<const uint8_t*>(state);
  // Equal bytes mean the same layer count, flags and mode, so the stage list would come out in the
  // same order with the same operands, and compiled_layers_ holds as many valid entries as are
  // compared below.
  if (std::memcmp(compiled_bytes_, bytes, kTexturesAt) != 0 ||
      std::memcmp(compiled_bytes_ + kTexturesEnd, bytes + kTexturesEnd,
                  kRenderStateBytes - kTexturesEnd) != 0) {
    return false;
  }
  unsigned changed = 0;
  // Only the state's layers are made: every batch comes through here, and setting all
  // of the slots first would cost more than the comparison itself.
  alignas(Layer) unsigned char layer_bytes[sizeof(Layer) * kMaxTextureLayers];
  Layer* const layers = reinterpret_cast<Layer*>(layer_bytes);
  static_assert(std::is_trivially_destructible_v<Layer>);
  const int layer_count = std::min<int>(state->layer_count, kMaxTextureLayers);
  for (int i = 0; i < layer_count; ++i) {
    // The storage is raw bytes, so each layer is constructed in place; the assertion above is what
    // allows leaving them without destructor calls.
    new (&layers[i]) Layer(LayerOf(state->layer_textures[i]));
    if (!(layers[i] == compiled_layers_[i])) changed |= 1u << i;
  }
  bool routines_changed = false;
  for (int i = 0; i < stage_count_; ++i) {
    CSpanDrawer* drawer = stages_[i].drawer;
    Binding& binding = bindings_[i];
    // Drawers are shared by the pipelines of a table: another binding moves them.
    const bool moved = drawer->GetBindCount() != binding.binds;
    if (!moved && (binding.layer < 0 || ((changed >> binding.layer) & 1u) == 0)) {
      // The bytes the drawer was bound with, in the record the batch draws with.
      drawer->SetState(state);
      continue;
    }
    SetupRoutine setup = nullptr;
    const SpanRoutine routine = drawer->Bind(state, binding.operands, binding.dst, binding.src1,
                                             binding.src2, binding.src3, &setup);
    // Without the new count this stage would look moved at the next call and be bound again for
    // nothing.
    binding.binds = drawer->GetBindCount();
    // A sampler without its texture draws without set-up: the lists change shape.
    if (!routine || (setup != nullptr) != (binding.setup >= 0)) return false;
    routines_changed = routines_changed || routine != stages_[i].routine;
    stages_[i].routine = routine;
    if (setup) setups_[binding.setup].routine = setup;
  }
  // The comparison record is replaced only after all stages have succeeded, so it describes a
  // state the stages really match.
  compiled_state_ = state;
  std::memcpy(compiled_bytes_, bytes, kRenderStateBytes);
  for (int i = 0; i < layer_count; ++i) compiled_layers_[i] = layers[i];
  // Fusion depends on the stages' routines alone: most batches bind the same ones again.
  if (routines_changed) Fuse();
  return true;
}

void CSpanPipeline::Fuse() {
  fused_ = nullptr;
  pixel_ = {};
  // A drawer serving two stages holds the binding of the later one only.
  if (!table_ || !table_->fuse || drawer_twice_ || stage_count_ == 0) return;
  CStageShape shapes[kMaxStages];
  for (int i = 0; i < stage_count_; ++i) {
    const Binding& b = bindings_[i];
    CStageShape& shape = shapes[i];
    shape.drawer = stages_[i].drawer;
    shape.routine = stages_[i].routine;
    shape.dst = b.dst, shape.src1 = b.src1, shape.src2 = b.src2, shape.src3 = b.src3;
    // For the final blend stage, destination and source 2 are in the colour buffer and sources 1
    // and 3 in registers, which gives to_buffer true and buffer_sources 2.
    shape.to_buffer = b.operands.dst.mask == ~uintptr_t{0};
    shape.buffer_sources = static_cast<uint8_t>((b.operands.src1.mask != 0 ? 1 : 0) |
                                                (b.operands.src2.mask != 0 ? 2 : 0) |
                                                (b.operands.src3.mask != 0 ? 4 : 0));
  }
  fused_ = table_->fuse(shapes, stage_count_, fused_drawers_, &pixel_);
  if (!fused_) pixel_ = {};
}

void CSpanPipeline::Compile() {
  const CRenderState* state = owner_ ? owner_->GetRenderState() : nullptr;
  if (Rebind(state)) return;
  compiled_ = true;
  drawer_twice_ = false;
  compiled_state_ = state;
  if (state) {
    std::memcpy(compiled_bytes_, state, kRenderStateBytes);
    const int layers = std::min<int>(state->layer_count, kMaxTextureLayers);
    for (int i = 0; i < layers; ++i) compiled_layers_[i] = LayerOf(state->layer_textures[i]);
  }
  stage_count_ = 0;
  setup_count_ = 0;
  // Stages need registers and drawers; a pipeline without them draws nothing.
  if (state && table_ && register_array_) {
    const uintptr_t kBuffer = ~uintptr_t{0};
    // Interpolators go first because later stages read their registers: colour 0 fills register
    // 16, colour 1 register 17.
    for (int i = 0; i < state->colour_count && i < kDrawerColumns; ++i) {
      const int reg = kColourRegister + i;
      CSpanOperands operands;
      operands.dst = Operand(reg, 0);
      operands.src1 = operands.src2 = operands.src3 = Operand(reg, 0);
      Append(table_->drawers[kColourInterpolatorRow][i], operands, reg, 0, 0, 0);
    }
    // Bit 0 stands for the state's alpha, bit 1 for texture alpha, so 0 means opaque and 3 means
    // both alphas have to be multiplied.
    const int blend = (state->alpha != 0 ? 1 : 0) + ((state->flags & kRenderTextureAlpha) ? 2 : 0);
    for (int i = 0; i < kInstructionSlots && instructions_[i].op >= 0; ++i) {
      const Instruction& in = instructions_[i];
      // A ninth use of an op shares the last column with the eighth; Append then notes the
      // repeated drawer, which rules out both Rebind and fusion.
      const int variant = in.variant < kDrawerColumns ? in.variant : kDrawerColumns - 1;
      const int row =
          in.texture ? kSamplerRow + (state->layer_flags[in.dst & 7] & kLayerSampleMask) : in.op;
      CSpanOperands operands;
      const auto mask = [&](int reg) -> uintptr_t {
        // Without blending, register 0 is the colour buffer itself and no final stage is needed.
        // With blending it stays a real register, so the pixels underneath survive until the blend
        // stage reads them.
        return blend == 0 && reg == kResultRegister ? kBuffer : 0;
      };
      operands.dst = Operand(in.dst, mask(in.dst));
      operands.src1 = Operand(in.src1, mask(in.src1));
      operands.src2 = Operand(in.src2, mask(in.src2));
      operands.src3 = Operand(in.src3, mask(in.src3));
      Append(table_->drawers[row][variant], operands, in.dst, in.src1, in.src2, in.src3,
             in.texture ? in.dst & 7 : -1);
    }
    if (blend != 0) {
      int alpha = kColourRegister;
      int shift = 0;
      if (state->mode == kRenderModeLightMap) shift = 1;
      if (state->mode == kRenderModeDot3) {
        shift = 2;
        alpha = kColourRegister + 1;
      }
      // The first layer without the reflection flag supplies the texture alpha; layer 0 serves
      // when there is none.
      int layer = 0;
      for (int i = 0; i < state->layer_count && i < kMaxTextureLayers; ++i) {
        if ((state->layer_flags[i] & kLayerReflection) == 0) {
          layer = i;
          break;
        }
      }
      // The mask keeps the result within registers 8 to 15: layer 1 with shift 2 gives register
      // 11.
      const int texture = kTextureRegister + ((layer + shift) & 7);
      CSpanOperands final_stage;
      final_stage.dst = Operand(kResultRegister, kBuffer);
      final_stage.src2 = Operand(kResultRegister, kBuffer);
      final_stage.src3 = Operand(kResultRegister, 0);
      if (blend == 3) {
        CSpanOperands product;
        product.dst = Operand(kAlphaProductRegister, 0);
        product.src1 = Operand(alpha, 0);
        product.src2 = Operand(texture, 0);
        product.src3 = Operand(kResultRegister, 0);
        Append(table_->drawers[kAlphaProductRow][0], product, kAlphaProductRegister, alpha, texture,
               0);
        alpha = kAlphaProductRegister;
      } else if (blend == 2) {
        alpha = texture;
      }
      // Source 1 is the chosen alpha, source 2 the pixel already in the colour buffer and source 3
      // the program's result.
      final_stage.src1 = Operand(alpha, 0);
      Append(table_->drawers[kBlendRow][0], final_stage, kResultRegister, alpha, kResultRegister,
             kResultRegister);
    }
  }
  // Both arrays have one entry more than kMaxStages, so this empty end entry fits behind a full
  // list.
  stages_[stage_count_] = {};
  setups_[setup_count_] = {};
  Fuse();
}

void CSpanPipeline::SetupTriangle(const float* v0, const float* v1, const float* v2) {
  for (int i = 0; i < setup_count_; ++i) setups_[i].routine(setups_[i].drawer, v0, v1, v2);
}

void CSpanPipeline::ShadePixels8(const float* const corners[24], const CCornerFacts8* facts,
                                 unsigned lanes, const uint32_t weights[8],
                                 uint32_t pixels[8]) const {
  if (pixel_.eight) {
    pixel_.eight(fused_drawers_, corners, facts, lanes, weights, pixels);
    return;
  }
  // Clearing the lowest set bit visits only the wanted lanes: for lanes 0b1010, k is 1 (corners 3
  // to 5) and then 3 (corners 9 to 11), and the other pixels stay unwritten.
  for (unsigned left = lanes; left != 0; left &= left - 1) {
    const int k = std::countr_zero(left);
    pixels[k] = pixel_.one(fused_drawers_, corners[3 * k], corners[3 * k + 1], corners[3 * k + 2],
                           weights[k]);
  }
}

void CSpanPipeline::DrawSpans(const CSpanRecord* records) {
  if (stage_count_ == 0) return;
  const CSpanRecord* position = records;
  while (position->address != nullptr) {
    if (fused_) {
      // The fused routine takes records until it meets one it leaves to the stages; after one
      // batch of stages the loop offers it the rest again.
      position = fused_(fused_drawers_, position);
      if (position->address == nullptr) break;
    }
    const CSpanRecord* next = position;
    // Every stage starts from the same record, because the registers carry one batch from stage to
    // stage. With records of 32 pixels a batch is eight records, and the ninth waits until the
    // last stage is done.
    for (int i = 0; i < stage_count_; ++i) next = stages_[i].routine(stages_[i].drawer, position);
    // A stage that takes nothing would stall the walk; a record too large for a batch
    // cannot occur (records hold at most 32 pixels), but never loop on it.
    if (next == position) break;
    position = next;
  }
}

}  // namespace plenar
