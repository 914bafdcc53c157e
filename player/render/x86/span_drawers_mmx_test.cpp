/*
 * Checks the span drawers pixel by pixel against scalar models of their arithmetic, so that a
 * drawer working on groups of pixels must give the same bits as one byte or one accumulator at a
 * time. A harness owns the registers, colour buffer, render state and run records; a test fills
 * these, has the harness bind and run a drawer, then walks the same records to recompute the
 * expected pixels. Registers are indexed by a running pixel count and the colour buffer by
 * address, so the two indices part at the first gap between runs. Random operands favour boundary
 * bytes, and seeds are fixed so that failures repeat.
 */
#include "player/render/x86/span_drawers_mmx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "player/device/render_state.h"
#include "player/device/texture_levels.h"
#include "player/render/raster_convert.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

// Scalar models of the MMX arithmetic, byte by byte. c(x, k) is byte k of x.
uint32_t C(uint32_t x, int k) { return (x >> (8 * k)) & 0xFF; }
// Holds each byte to 255 before shifting it into place, so an overflowing sum cannot carry into
// its neighbour: 0x80 + 0x80 gives 0xFF, not 0x100. The callback gets byte numbers 0 (low) to 3
// (alpha) and its result is compared unsigned, so a negative value would come out as 255.
template <typename F>
uint32_t PerByte(F f) {
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) out |= std::min<uint32_t>(255, f(k)) << (8 * k);
  return out;
}

using Model = std::function<uint32_t(uint32_t d, uint32_t s1, uint32_t s2, uint32_t s3)>;

// From the low byte up the values are 0x01, 0x7F, 0xFF and 0x80, which halve to 0, 63, 127 and 64.
// They differ per byte, so a drawer that mixed up its lanes would not match.
const uint32_t kConstant = 0x80FF7F01u;  // constant colour 3: the bytes of K

uint32_t AddModel(uint32_t, uint32_t a, uint32_t b, uint32_t) {
  return PerByte([&](int k) { return C(a, k) + C(b, k); });
}
// Alpha takes no part in the sum but receives the result, because the multiplication copies the
// clamped byte into all four places. White with white gives 3 * 127 * 127 = 48387, which shifts to
// 756 and clamps to 255; black with white gives a negative sum and clamps to 0. The clamp has to
// come before the unsigned conversion, or negative sums would turn into huge values.
uint32_t Dot3Model(uint32_t, uint32_t a, uint32_t b, uint32_t) {
  int32_t x = 0;
  for (int k = 0; k < 3; ++k) x += (int32_t(C(a, k)) - 128) * (int32_t(C(b, k)) - 128);
  return uint32_t(std::clamp(x >> 6, 0, 255)) * 0x01010101u;
}
// Halving the second factor drops its low bit, so full white does not multiply as one: 255 * 127 =
// 32385, and shifted right by 7 that is 253. An added 3 brings it to 256, which saturates.
uint32_t MadModel(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
  return PerByte([&](int k) { return ((C(a, k) * (C(b, k) >> 1)) >> 7) + C(c, k); });
}
uint32_t MadConstModel(uint32_t, uint32_t a, uint32_t b, uint32_t) {
  return PerByte([&](int k) { return ((C(a, k) * (C(kConstant, k) >> 1)) >> 7) + C(b, k); });
}
// One weight from the first operand's alpha serves all four bytes. Alpha 0 gives 128, and a
// multiply by 128 followed by the shift by 7 returns the byte unchanged; alpha 255 gives 1 >> 1 =
// 0, so the second operand vanishes completely.
uint32_t BlendModel(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t t = (256 - (a >> 24)) >> 1;
  return PerByte([&](int k) { return ((C(b, k) * t) >> 7) + C(c, k); });
}
// The only model that reads the old destination, whose low 24 bits pass through. No clamp is
// needed, since the largest product is (255 * 127) >> 7 = 253.
uint32_t AlphaProductModel(uint32_t d, uint32_t a, uint32_t b, uint32_t) {
  return (d & 0x00FFFFFF) | ((((a >> 24) * ((b >> 24) >> 1)) >> 7) << 24);
}

// Bytes that sit on saturation and sign boundaries, mixed into random words.
uint32_t Operand(std::mt19937& rng) {
  static const uint8_t kEdges[] = {0, 1, 2, 126, 127, 128, 129, 254, 255};
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) {
    // About half of the bytes come from the edge list and the rest are uniform, chosen separately
    // per byte, so one word can mix saturating and ordinary lanes.
    const uint32_t byte = rng() % 2 ? kEdges[rng() % std::size(kEdges)] : rng() & 0xFF;
    out |= byte << (8 * k);
  }
  return out;
}

// A register file and a colour buffer; records of `length` pixels starting `offset`
// pixels into the buffer, cut into runs of 1-32 with a gap after some, so that groups
// merge and split.
class Harness {
 public:
  // The register pointers lead into one block of 256 pixels per register, so the block must not be
  // resized and a copied harness would still point at the original's pixels. The constant is
  // written after the reset so that the reset cannot replace it; its number, 3, is the third
  // source number that Run passes to Bind.
  Harness() {
    for (int r = 0; r < kPixelRegisterCount; ++r) array_[r] = block_.data() + 256 * r;
    state_.Reset();
    state_.constants[3] = kConstant;
  }
  CRenderState& State() { return state_; }
  uint32_t* Reg(int r) { return array_[r]; }

  // Builds runs whose counts add up to exactly `length`, which may not exceed the 256 pixels of a
  // register. Gaps move the address on but do not count as pixels. All the runs carry the same
  // weights and step, so an interpolator starts afresh from the same value at each record. The
  // addresses point into the canvas, which must keep its storage until the batch has run.
  void MakeRecords(std::mt19937& rng, int offset, int length, uint32_t weights = 0,
                   uint32_t step = 0) {
    records_.clear();
    int address = offset;
    for (int done = 0; done < length;) {
      const int count = std::min<int>(1 + rng() % 32, length - done);
      records_.push_back({canvas_.data() + address, count, weights, step});
      // About two runs in three are followed directly by the next, which lets a drawer treat them
      // as one stretch; otherwise one pixel is skipped and the stretch ends.
      address += count + (rng() % 3 == 0 ? 1 : 0);
      done += count;
    }
    // The terminator, with a null address and no pixels. Run expects the drawer to stop here and
    // return its address, and loops over the records pass it without effect because its count is
    // 0.
    records_.push_back({nullptr, 0, 0, 0});
  }
  const std::vector<CSpanRecord>& Records() const { return records_; }
  std::vector<uint32_t>& Canvas() { return canvas_; }

  // Binds the drawer (register numbers dst, 1, 2, 3; masks from `colour_buffer`, one flag
  // per operand) and runs the records as one batch.
  void Run(CSpanDrawer& drawer, int dst, const bool colour_buffer[4], const float* v0 = nullptr,
           const float* v1 = nullptr, const float* v2 = nullptr) {
    const int regs[4] = {dst, 1, 2, 3};
    CSpanOperand ops[4];
    // An operand is the address of a register's pointer plus a mask: all ones selects the colour
    // buffer, zero the register. The pointer's address is passed, not the pixels', so the array
    // has to outlive the run.
    for (int i = 0; i < 4; ++i) ops[i] = {&array_[regs[i]], colour_buffer[i] ? ~uintptr_t{0} : 0};
    const CSpanOperands operands{ops[0], ops[1], ops[2], ops[3]};
    SetupRoutine setup = nullptr;
    const SpanRoutine span = drawer.Bind(&state_, operands, dst, 1, 2, 3, &setup);
    // Setup precedes the span call because the vertex values it takes are what the span
    // interpolates from. It is skipped when Bind supplied no routine or the test passed no
    // vertices.
    if (setup && v0) setup(&drawer, v0, v1, v2);
    // Any other return value means that the drawer stopped early or ran past the terminator. A
    // failed assertion here leaves only this helper, and the calling test goes on to its own
    // comparisons.
    ASSERT_EQ(span(&drawer, records_.data()), &records_.back());
  }

 private:
  std::vector<uint32_t> block_ = std::vector<uint32_t>(256 * kPixelRegisterCount);
  uint32_t* array_[kPixelRegisterCount];
  // Twice the pixels of a register, because the starting offset and the gaps push addresses beyond
  // the pixel count.
  std::vector<uint32_t> canvas_ = std::vector<uint32_t>(512);
  std::vector<CSpanRecord> records_;
  CRenderState state_{};
};

// Pairs a drawer with the model it must match. The factory makes a new drawer for each run, so no
// bound state passes from one case to the next.
struct ArithmeticClass {
  const char* name;
  std::function<std::unique_ptr<CSpanDrawer>()> make;
  Model model;
};

// The MMX and SSE variants of an operation share one model, so both are held to the same bits and
// not merely to each other. EdgeValues looks entries up by these names.
std::vector<ArithmeticClass> ArithmeticClasses() {
  return {
      {"AddMmx", [] { return std::make_unique<CAddDrawerMmx>(); }, AddModel},
      {"AddSse", [] { return std::make_unique<CAddDrawerSse>(); }, AddModel},
      {"Dot3Mmx", [] { return std::make_unique<CDot3DrawerMmx>(); }, Dot3Model},
      {"MadMmx", [] { return std::make_unique<CMadDrawerMmx>(); }, MadModel},
      {"MadSse", [] { return std::make_unique<CMadDrawerSse>(); }, MadModel},
      {"MadConstMmx", [] { return std::make_unique<CMadConstDrawerMmx>(); }, MadConstModel},
      {"MadConstSse", [] { return std::make_unique<CMadConstDrawerSse>(); }, MadConstModel},
      {"BlendMmx", [] { return std::make_unique<CBlendDrawerMmx>(); }, BlendModel},
      {"AlphaProductMmx", [] { return std::make_unique<CAlphaProductDrawerMmx>(); },
       AlphaProductModel},
  };
}

// Register 4 is the destination and 1 to 3 are the sources. The destination starts with random
// data too, since the alpha product keeps three of its bytes and a pixel left unwritten should not
// match by chance.
TEST(SpanDrawerMmxTest, ArithmeticClassesFollowTheirModels) {
  // Operand placements: all registers; the colour buffer as destination and second source
  // (the final blend stage); the colour buffer as destination only (a program's result).
  const bool kPlacements[][4] = {
      {false, false, false, false}, {true, false, true, false}, {true, false, false, false}};
  for (const ArithmeticClass& cls : ArithmeticClasses()) {
    SCOPED_TRACE(cls.name);
    std::mt19937 rng(7);
    for (const auto& placement : kPlacements) {
      for (int offset = 0; offset < 4; ++offset) {
        // Lengths on both sides of the four-pixel group and of the 32-pixel run limit, up to a
        // full register of 256, so that whole groups, leftovers and single pixels all occur.
        for (int length : {1, 2, 3, 4, 5, 7, 8, 31, 33, 64, 129, 255, 256}) {
          Harness h;
          h.MakeRecords(rng, offset, length);
          for (int r = 1; r <= 4; ++r) {
            for (int i = 0; i < 256; ++i) h.Reg(r)[i] = Operand(rng);
          }
          for (uint32_t& p : h.Canvas()) p = Operand(rng);
          // Copies are taken before the run because the drawer overwrites its destination, and in
          // the second placement the canvas is a source as well. The models must see the old
          // values.
          const std::vector<uint32_t> canvas = h.Canvas();
          std::vector<uint32_t> regs[5];
          for (int r = 1; r <= 4; ++r) regs[r].assign(h.Reg(r), h.Reg(r) + 256);
          auto drawer = cls.make();
          h.Run(*drawer, 4, placement);
          int p = 0;
          for (const CSpanRecord& record : h.Records()) {
            for (int i = 0; i < record.count; ++i, ++p) {
              // The canvas index comes from the record's address and so includes offset and gaps,
              // while `p` counts drawn pixels across all records and indexes the registers.
              const size_t at = static_cast<size_t>(record.address - h.Canvas().data()) + i;
              auto operand = [&](int which, int reg) {
                return placement[which] ? canvas[at] : regs[reg][p];
              };
              const uint32_t expected =
                  cls.model(operand(0, 4), operand(1, 1), operand(2, 2), operand(3, 3));
              const uint32_t actual = placement[0] ? h.Canvas()[at] : h.Reg(4)[p];
              ASSERT_EQ(actual, expected) << std::hex << "offset " << offset << " length "
                                          << std::dec << length << " pixel " << p;
            }
          }
        }
      }
    }
  }
}

// Fixed cases with results worked out by hand. Each is checked against the model first and the
// drawer second, so a failure shows whether the model or the drawer departs from the stated
// number.
TEST(SpanDrawerMmxTest, EdgeValues) {
  struct Case {
    const char* name;
    ArithmeticClass cls;
    uint32_t s1, s2, s3, expected;
  };
  const auto classes = ArithmeticClasses();
  // Returns a copy of the entry. The name must be in the list, because the search result is
  // dereferenced directly.
  auto find = [&](const char* name) {
    return *std::find_if(classes.begin(), classes.end(),
                         [&](const ArithmeticClass& c) { return std::string(c.name) == name; });
  };
  // In the first case the bytes add as 0xFF + 0x01 and 0x80 + 0x80, both 256 and held to 0xFF,
  // while 0x01 + 0x01 stays 0x02. In the blend with alpha 0 the weight is 128, so 0x10FF8040
  // passes whole and adding 1 to each byte gives 0x11FF8141, with 0xFF saturating.
  const Case kCases[] = {
      {"add saturates", find("AddSse"), 0xFF80FF01, 0x0180FF01, 0, 0xFFFFFF02},
      {"dp3 of mid-grey", find("Dot3Mmx"), 0x00808080, 0x00808080, 0, 0},
      {"dp3 of white clamps", find("Dot3Mmx"), 0x00FFFFFF, 0x00FFFFFF, 0, 0xFFFFFFFF},
      {"dp3 negative", find("Dot3Mmx"), 0, 0x00FFFFFF, 0, 0},
      {"mad of full white", find("MadMmx"), 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFDFDFDFD},
      {"mad saturates", find("MadSse"), 0xFFFFFFFF, 0xFFFFFFFF, 0x03030303, 0xFFFFFFFF},
      {"blend alpha 0 keeps the old colour", find("BlendMmx"), 0x00000000, 0x10FF8040, 0x01010101,
       0x11FF8141},
      {"blend alpha 255 drops the old colour", find("BlendMmx"), 0xFF000000, 0xFFFFFFFF, 0,
       0x00000000},
      {"alpha product keeps the other bytes", find("AlphaProductMmx"), 0xFF000000, 0xFF000000, 0,
       0xFD000000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cls.model(0, c.s1, c.s2, c.s3), c.expected);  // the model as written above
    Harness h;
    std::mt19937 rng(1);
    h.MakeRecords(rng, 0, 1);
    // The destination is cleared to match the zero passed to the model, which the alpha product
    // keeps in its lower bytes.
    h.Reg(1)[0] = c.s1, h.Reg(2)[0] = c.s2, h.Reg(3)[0] = c.s3, h.Reg(4)[0] = 0;
    const bool registers[4] = {};
    auto drawer = c.cls.make();
    h.Run(*drawer, 4, registers);
    EXPECT_EQ(h.Reg(4)[0], c.expected) << std::hex << h.Reg(4)[0];
  }
}

TEST(SpanDrawerMmxTest, StreamedClassesEqualTheirMmxClasses) {
  const std::pair<std::function<std::unique_ptr<CSpanDrawer>()>,
                  std::function<std::unique_ptr<CSpanDrawer>()>>
      kPairs[] = {{[] { return std::make_unique<CAddDrawerMmx>(); },
                   [] { return std::make_unique<CAddDrawerSse>(); }},
                  {[] { return std::make_unique<CMadDrawerMmx>(); },
                   [] { return std::make_unique<CMadDrawerSse>(); }},
                  {[] { return std::make_unique<CMadConstDrawerMmx>(); },
                   [] { return std::make_unique<CMadConstDrawerSse>(); }}};
  // Only the destination lies in the colour buffer, since streaming stores are used there and not
  // for registers.
  const bool into_buffer[4] = {true, false, false, false};
  for (const auto& [mmx, sse] : kPairs) {
    // Every start within a 64-byte line: the streamed classes split runs at line edges.
    for (int offset = 0; offset < 16; ++offset) {
      std::vector<uint32_t> results[2];
      for (int which = 0; which < 2; ++which) {
        // Both variants seed from the offset, so they receive identical runs and operands.
        std::mt19937 rng(offset);
        Harness h;
        h.MakeRecords(rng, offset, 200);
        for (int r = 1; r <= 3; ++r) {
          for (int i = 0; i < 256; ++i) h.Reg(r)[i] = Operand(rng);
        }
        auto drawer = which ? sse() : mmx();
        h.Run(*drawer, 0, into_buffer);
        // The whole canvas is kept, gaps and surroundings included. It starts as zeros for both
        // variants, so a store by just one of them outside its runs also makes the results differ.
        results[which] = h.Canvas();
      }
      EXPECT_EQ(results[0], results[1]) << "offset " << offset;
    }
  }
}

// --- Colour interpolator ----------------------------------------------------------------

int32_t Sat16(int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, -32768, 32767)); }

// One record of the MMX colour interpolator, from its description.
std::vector<uint32_t> ColourModel(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t weights,
                                  uint32_t step, int count) {
  // Gives what the general path would: equal colours make both differences zero, and (a * 128 +
  // 64) >> 7 is a again for any byte.
  if (c0 == c1 && c0 == c2) return std::vector<uint32_t>(count, c0);
  const int32_t u = LowWeight(weights), v = HighWeight(weights);
  const int32_t du = LowWeight(step), dv = HighWeight(step);
  std::vector<uint32_t> out(count, 0);
  for (int k = 0; k < 4; ++k) {
    // Colours are held in units of 1/128, and the added 64 is half a unit, so the final shift
    // rounds to nearest. The largest base, 255 * 128 + 64 = 32704, still fits 16 signed bits.
    const int32_t a0 = C(c0, k), base = a0 * 128 + 64;
    const int32_t d1 = (int32_t(C(c1, k)) - a0) * 128, d2 = (int32_t(C(c2, k)) - a0) * 128;
    // Weights are fractions of 32768, and the sum saturates once before the base is added and
    // again after. For black to white with a step of 1024 the difference is 32640 and the
    // increment 1020, so the accumulator runs 64, 1084, 2104 and the bytes 0, 8, 16.
    int32_t acc = Sat16(base + Sat16((int64_t{u} * d1 + int64_t{v} * d2) >> 15));
    const int32_t s = Sat16((int64_t{du} * d1 + int64_t{dv} * d2) >> 15);
    for (int i = 0; i < count; ++i) {
      // The byte is clamped only on output. The accumulator keeps its value below zero or above
      // white, so a colour that starts out of range comes back into it after the right number of
      // pixels.
      out[i] |= static_cast<uint32_t>(std::clamp(acc >> 7, 0, 255)) << (8 * k);
      acc = Sat16(acc + s);
    }
  }
  return out;
}

// Puts u in the low half and v in the high half. The 16-bit casts keep a negative u from spreading
// its sign into v: u = -1 and v = 1 give 0x0001FFFF.
uint32_t Pack(int u, int v) { return (uint32_t(uint16_t(v)) << 16) | uint16_t(u); }

TEST(SpanDrawerMmxTest, ColourInterpolatorFollowsItsModel) {
  struct Case {
    uint32_t c0, c1, c2, weights, step;
  };
  std::vector<Case> cases = {
      {0x80402010, 0x80402010, 0x80402010, Pack(100, 200), Pack(5, 5)},  // flat, alpha kept
      {0x00000000, 0xFFFFFFFF, 0x00000000, Pack(0, 0), Pack(1024, 0)},
      {0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, Pack(32767, 32767), Pack(0, 0)},     // saturates
      {0xFFFFFFFF, 0x00000000, 0x00000000, Pack(32767, 0), Pack(-2048, -512)},  // negative steps
      {0x10203040, 0xF0E0D0C0, 0x7F807F80, Pack(-32768, 32767), Pack(-32768, 32767)},
  };
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    // Random weights use the full signed range, but the mask keeps both steps between 0 and 4095,
    // so colours move gradually; the fixed cases above cover negative steps.
    cases.push_back({Operand(rng), Operand(rng), Operand(rng), static_cast<uint32_t>(rng()),
                     static_cast<uint32_t>(rng()) & 0x0FFF0FFFu});
  }
  for (const Case& c : cases) {
    Harness h;
    CRenderState& state = h.State();
    state.words_per_vertex = 6;
    // The packed colour travels in word 4 of the vertex as raw bits. A numeric conversion to float
    // would change them.
    const float v[3][6] = {{0, 0, 0, 0, std::bit_cast<float>(c.c0), 0},
                           {0, 0, 0, 0, std::bit_cast<float>(c.c1), 0},
                           {0, 0, 0, 0, std::bit_cast<float>(c.c2), 0}};
    h.MakeRecords(rng, 0, 1 + rng() % 64, c.weights, c.step);
    CColourSpanDrawerMmx drawer;
    const bool registers[4] = {};
    h.Run(drawer, kColourRegister, registers, v[0], v[1], v[2]);
    int p = 0;
    for (const CSpanRecord& record : h.Records()) {
      // The model is evaluated anew for each record, as the accumulator restarts from the record's
      // weights and does not continue from the previous run.
      const auto expected = ColourModel(c.c0, c.c1, c.c2, c.weights, c.step, record.count);
      for (int i = 0; i < record.count; ++i, ++p) {
        ASSERT_EQ(h.Reg(kColourRegister)[p], expected[i]) << std::hex << c.c0 << " " << c.c1;
      }
    }
  }
}

// --- Samplers ---------------------------------------------------------------------------

struct SamplerModel {
  // Owns the resampled pixels that `pixels` may point into, so it must live as long as the model
  // does.
  std::shared_ptr<const CTextureLevels> levels;  // other sizes sample their resampling
  const uint32_t* pixels;
  int32_t width, w, h;  // pitch, and the power-of-two size sampled
  int32_t half;
  int32_t s0, t0, ds1, ds2, dt1, dt2;

  SamplerModel(CTextureBitmap& texture, int32_t half_texel, const float st[3][2])
      : pixels(texture.GetPixels()), width(texture.GetWidth()), half(half_texel) {
    w = texture.GetWidth();
    h = texture.GetHeight();
    // Wrapping is done by masking with size - 1, which works only for powers of two. A 6 by 5
    // texture is therefore sampled from level 0 of its resampling, and pitch and size are all
    // replaced together.
    if (!std::has_single_bit(static_cast<uint32_t>(w)) ||
        !std::has_single_bit(static_cast<uint32_t>(h))) {
      levels = CTextureLevels::Make(pixels, w, h);
      pixels = levels->Get(0).pixels;
      width = w = levels->Get(0).width;
      h = levels->Get(0).height;
    }
    int32_t s[3], t[3];
    for (int k = 0; k < 3; ++k) {
      // Scales to 16 fractional bits and takes off the half texel in unsigned arithmetic, where
      // wrapping is defined. Coordinate 1.0 on a width of 8 becomes 524288, texel 8, which the
      // mask later folds to column 0.
      s[k] = int32_t(uint32_t(ConvertFloatBits(st[k][0] * (float(w) * 65536.0f))) - half);
      t[k] = int32_t(uint32_t(ConvertFloatBits(st[k][1] * (float(h) * 65536.0f))) - half);
    }
    s0 = s[0], t0 = t[0];
    ds1 = int32_t(uint32_t(s[1]) - uint32_t(s[0])), ds2 = int32_t(uint32_t(s[2]) - uint32_t(s[0]));
    dt1 = int32_t(uint32_t(t[1]) - uint32_t(t[0])), dt2 = int32_t(uint32_t(t[2]) - uint32_t(t[0]));
  }
  // S = S0 + u hi1 + v hi2 + ((u lo1 + v lo2) >> 15), 32-bit wrapping.
  static uint32_t Spread(int32_t u, int32_t v, int32_t d1, int32_t d2) {
    // Splitting d into hi * 32768 + lo loses nothing: the result is the whole sum (u d1 + v d2) >>
    // 15, rounded down. It holds for negative d too: d = -1 splits into hi = -1 and lo = 32767,
    // and with u = 16384 this gives -16384 + 16383 = -1.
    const int64_t low = (int64_t{u} * (d1 & 0x7FFF) + int64_t{v} * (d2 & 0x7FFF)) >> 15;
    return uint32_t(int64_t{u} * (d1 >> 15) + int64_t{v} * (d2 >> 15) + low);
  }
  uint32_t Texel(int32_t x, int32_t row) const { return pixels[row * width + x]; }
  uint32_t Nearest(int32_t s, int32_t t) const {
    // The arithmetic shift rounds down, so with the mask negative coordinates wrap as well: -65536
    // is texel -1, which is column 7 of 8.
    return Texel((s >> 16) & (w - 1), (t >> 16) & (h - 1));
  }
  uint32_t Bilinear(int32_t s, int32_t t) const {
    // The right and lower neighbours wrap separately, so the last column blends with the first and
    // the last row with the top one.
    const int32_t x0 = (s >> 16) & (w - 1), x1 = (x0 + 1) & (w - 1);
    const int32_t r0 = (t >> 16) & (h - 1), r1 = (r0 + 1) & (h - 1);
    const uint32_t fx = (s >> 9) & 127, fy = (t & 0xFFFF) >> 7;
    return PerByte([&](int k) {
      const uint32_t top = C(Texel(x0, r0), k) * (128 - fx) + C(Texel(x1, r0), k) * fx;
      const uint32_t bottom = C(Texel(x0, r1), k) * (128 - fx) + C(Texel(x1, r1), k) * fx;
      // The row weights add up to 514 instead of 512 to make up for truncating two terms. On white
      // both rows are 255 * 128 = 32640; at fy = 256 the terms are 128 and 127, which give 255,
      // where a total of 512 would give 127 + 127 = 254.
      return ((top * (514 - fy)) >> 16) + ((bottom * fy) >> 16);
    });
  }
};

// Covers a rectangular texture, one that needs resampling and a larger square one. On the 64-texel
// side the vertices lie at most 32 * 64 = 2048 texels apart, far below the 32768 at which the
// sampler changes to 6 fractional bits, a path that the model does not describe.
TEST(SpanDrawerMmxTest, SamplersFollowTheirModels) {
  std::mt19937 rng(11);
  for (const auto& [tw, th] : {std::pair{8, 4}, std::pair{6, 5}, std::pair{64, 64}}) {
    PixelBlock block = AllocatePixels(static_cast<size_t>(tw) * th);
    for (int i = 0; i < tw * th; ++i) block[i] = Operand(rng);
    CTextureBitmap texture(tw, th, std::move(block));
    // Coordinates around the origin, and where the 64-texel side scales them across 2^30
    // on either side, with differences that still fit 32 bits.
    const std::pair<float, float> ranges[] = {{-2.0f, 2.0f}, {240.0f, 272.0f}, {-272.0f, -240.0f}};
    for (bool bilinear : {false, true}) {
      for (int trial = 0; trial < 600; ++trial) {
        const auto [low, high] = ranges[trial % 3];
        float st[3][2];
        for (auto& vertex : st) {
          for (float& c : vertex) c = std::uniform_real_distribution<float>(low, high)(rng);
        }
        if (trial == 0) st[0][0] = 1.0f, st[0][1] = 0.0f;  // S = w 65536 wraps to column 0
        Harness h;
        CRenderState& state = h.State();
        state.words_per_vertex = 8;
        state.first_attribute = 6;
        state.layer_count = 1;
        state.layer_textures[0] = &texture;
        float v[3][8] = {};
        for (int k = 0; k < 3; ++k) v[k][6] = st[k][0], v[k][7] = st[k][1];
        // Trial 0 starts exactly at vertex 0 and trial 1 almost at vertex 1; later trials take any
        // weights, negative ones included.
        const uint32_t weights = trial < 2 ? Pack(trial ? 32767 : 0, 0) : uint32_t(rng());
        // The mask keeps the sign bit and the low ten bits of each half, so a step is either 0 to
        // 1023 or -32768 to -31745, the latter nearly a whole edge backwards per pixel.
        const uint32_t step = uint32_t(rng()) & 0x83FF83FFu;  // some negative steps
        h.MakeRecords(rng, 0, 1 + rng() % 100, weights, step);
        std::unique_ptr<CSpanDrawer> drawer;
        if (bilinear) {
          drawer = std::make_unique<CBilinearSamplerMmx>();
        } else {
          drawer = std::make_unique<CNearestSamplerMmx>();
        }
        const bool registers[4] = {};
        h.Run(*drawer, kTextureRegister, registers, v[0], v[1], v[2]);
        const SamplerModel m(texture, bilinear ? 32768 : 0, st);
        int p = 0;
        for (const CSpanRecord& record : h.Records()) {
          const int32_t u = LowWeight(record.weights), w = HighWeight(record.weights);
          const int32_t du = LowWeight(record.step), dw = HighWeight(record.step);
          uint32_t s = uint32_t(m.s0) + SamplerModel::Spread(u, w, m.ds1, m.ds2);
          uint32_t t = uint32_t(m.t0) + SamplerModel::Spread(u, w, m.dt1, m.dt2);
          for (int i = 0; i < record.count; ++i, ++p) {
            const uint32_t expected =
                bilinear ? m.Bilinear(int32_t(s), int32_t(t)) : m.Nearest(int32_t(s), int32_t(t));
            ASSERT_EQ(h.Reg(kTextureRegister)[p], expected)
                << tw << "x" << th << (bilinear ? " bilinear" : " nearest") << " trial " << trial;
            // Coordinates advance by adding the truncated step, not by recomputing from the
            // weights, because rounding then builds up along the run just as it does in the
            // drawer. Unsigned addition lets them wrap.
            s += SamplerModel::Spread(du, dw, m.ds1, m.ds2);
            t += SamplerModel::Spread(du, dw, m.dt1, m.dt2);
          }
        }
      }
    }
  }
}

// No vertices are passed, so setup does not run and the drawer has to cope from Bind alone. The
// register is filled with white beforehand, so that zeros in the first and last of the ten pixels
// prove that they were written.
TEST(SpanDrawerMmxTest, SamplerWithoutTextureWritesTransparentBlack) {
  Harness h;
  h.State().layer_count = 2;  // layer 3 is beyond the state's layers
  std::mt19937 rng(1);
  h.MakeRecords(rng, 0, 10);
  std::fill(h.Reg(11), h.Reg(11) + 256, 0xFFFFFFFFu);
  CBilinearSamplerMmx drawer;
  const bool registers[4] = {};
  h.Run(drawer, 11, registers);
  EXPECT_EQ(h.Reg(11)[0], 0u);
  EXPECT_EQ(h.Reg(11)[9], 0u);
}

}  // namespace
}  // namespace plenar
