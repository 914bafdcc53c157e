// The span drawers of the MMX and SSE columns, built with SSE2 integer instructions on
// 128-bit registers: four pixels where MMX registers take two, with the MMX arithmetic
// bit for bit. They halve one factor (or the weight) to 7 bits, shift products right by
// 7 and compute all four bytes alike, so their colours differ slightly from the plain
// drawers'. The SSE classes are their MMX classes with streaming stores of whole cache
// lines into the colour buffer; the rest of a run, and registers, which the next stage
// reads at once, take ordinary stores.
//
// Compiled for x86-64 only.
#pragma once

#if defined(__SSE2__)

#include <cstdint>

#include "player/render/span_drawers.h"

namespace plenar {

// min(255, s1 + s2), all four bytes.
class CAddDrawerMmx : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};
class CAddDrawerSse : public CAddDrawerMmx {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};

// x = sum over blue, green, red of (s1 - 128)(s2 - 128) in 32 bits; every byte
// clamp(x >> 6, 0, 255).
class CDot3DrawerMmx : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};

// min(255, ((s1 (s2 >> 1)) >> 7) + s3), all four bytes.
class CMadDrawerMmx : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};
class CMadDrawerSse : public CMadDrawerMmx {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};

// min(255, ((s1 (K >> 1)) >> 7) + s2), K the byte of constant colour number s3.
class CMadConstDrawerMmx : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};
class CMadConstDrawerSse : public CMadConstDrawerMmx {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};

// t = (256 - s1.alpha) >> 1; min(255, ((s2 t) >> 7) + s3), all four bytes.
class CBlendDrawerMmx : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};

// d.alpha = (s1.alpha (s2.alpha >> 1)) >> 7; the destination's other bytes stay.
class CAlphaProductDrawerMmx : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};

// Vertex colour (destination register AND 7) in 16-bit lanes, alpha included: base
// c0 128 + 64 and differences (ck - c0) 128; per record the accumulator is
// sat16(base + sat16((u d1 + v d2) >> 15)), per pixel each byte clamp(acc >> 7, 0, 255),
// then acc = sat16(acc + sat16((du d1 + dv d2) >> 15)). Equal colours fill flat.
class CColourSpanDrawerMmx : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
  static const CSpanRecord* ColourSpan(CSpanDrawer* drawer, const CSpanRecord* first);

  bool flat = false;
  uint32_t flat_colour = 0;
  int16_t base[4] = {}, delta1[4] = {}, delta2[4] = {};  // blue, green, red, alpha
};

// Nearest texel with coordinates at 16 fractional bits: vertex values truncated at
// scale w 65536 and h 65536, each difference split into hi = d >> 15 and lo = d & 0x7FFF
// for 16-bit multiplies: S = S0 + u hi1 + v hi2 + ((u lo1 + v lo2) >> 15), wrapping in
// 32 bits. A triangle whose coordinates lie 32768 texels or more apart, or convert out of
// range, takes the plain drawers' 6 fractional bits and their wrapping instead, where the
// sum at 16 bits would wrap and theirs does not, so that both sample the same texels. Plain
// C++: its cost is the texel fetches, which have no vector form here.
class CNearestSamplerMmx : public CNearestSampler {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
  static const CSpanRecord* NearestSpan(CSpanDrawer* drawer, const CSpanRecord* first);

  int32_t s_hi1 = 0, s_hi2 = 0, s_lo1 = 0, s_lo2 = 0;
  int32_t t_hi1 = 0, t_hi2 = 0, t_lo1 = 0, t_lo2 = 0;

 protected:
  // Binds the texture at the 16-bit scale; false when there is none.
  bool BindTextureWide();
};

// Bilinear: S and T as the nearest sampler after taking half a texel (32768) off;
// fx = (S >> 9) & 127, fy = (T & 0xFFFF) >> 7; per byte, alpha included,
// top = c00 (128 - fx) + c01 fx, bottom = c10 (128 - fx) + c11 fx, and the result
// ((top (514 - fy)) >> 16) + ((bottom fy) >> 16) held to 255.
class CBilinearSamplerMmx : public CNearestSamplerMmx {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override;
};

}  // namespace plenar

#endif  // __SSE2__
