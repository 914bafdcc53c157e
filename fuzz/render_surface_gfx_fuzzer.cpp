// Each operation is one selector byte and its arguments taken from what follows (missing
// bytes read as 0). Positions are 16-bit so that a run stays short; texture copies take
// 32-bit positions, where the sums must not overflow.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/render/surface_gfx.h"

namespace {

// A cursor over the input whose position never passes the size. A read at the end gives 0 and
// leaves the position alone, so an operation cut short by the end of the input still gets all its
// arguments.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  int16_t I16() { return static_cast<int16_t>(U8() | (U8() << 8)); }
  // The low half passes through uint16_t so that its sign does not spread over the high half:
  // halves 1 and -1 give 0x0001FFFF, not 0xFFFFFFFF.
  int32_t I32() { return static_cast<int32_t>(static_cast<uint32_t>(I16()) << 16 | static_cast<uint16_t>(I16())); }
  std::string Text() {
    std::string text;
    // Takes 0 to 39 characters and stops early at the end of the input instead of padding with
    // zeros. Zero bytes may be among them.
    for (uint8_t n = U8() % 40; n > 0 && !done(); --n) text.push_back(static_cast<char>(U8()));
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

// No result is compared here, so a run fails only by a crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenar;
  Reader in(data, size);
  CSurfaceGfxList list(nullptr);
  // Sides up to 48, or one outside the accepted range.
  auto side = [&in]() -> int32_t {
    const uint8_t b = in.U8();
    if (b == 0xFF) return -1;
    if (b == 0xFE) return CSurfaceGfxList::kMaxSide + 1;
    // The modulus keeps 0 in play, so a surface may be asked for with no pixels.
    return b % 49;
  };
  CSurfaceGfx* surfaces[2] = {list.AddSurface(side(), side()), list.AddSurface(side(), side())};
  if (!surfaces[0] || !surfaces[1]) return 0;
  CSurfaceGfxContext* contexts[2] = {surfaces[0]->GetGraphics(), surfaces[1]->GetGraphics()};
  std::vector<uint32_t> words;
  for (int step = 0; step < 64 && !in.done(); ++step) {
    // Bit 0 picks the surface and the remaining bits, modulo 14, the operation: 23 gives surface 1
    // and case 11, an image drawn from surface 0.
    const uint8_t op = in.U8();
    const int which = op & 1;
    CSurfaceGfx* s = surfaces[which];
    CSurfaceGfxContext* g = contexts[which];
    switch ((op >> 1) % 14) {
      case 0: {  // an array of any length up to the surface's
        // At most 255 * 16 = 4080 words, while a 48 by 48 surface has 2304, so arrays both shorter
        // and longer than the surface occur.
        words.assign(in.U8() * 16u, 0);
        for (uint32_t& w : words) w = static_cast<uint32_t>(in.I32());
        s->SetContent(words.data(), words.size());
        break;
      }
      case 1:
        words.assign(static_cast<size_t>(s->GetWidth()) * s->GetHeight(), 0);
        s->GetContent(words.data(), words.size());
        break;
      case 2: {
        const int32_t w = in.U8() % 64, h = in.U8() % 64;
        // Sides run from 0 to 63, so the texture may be empty, or smaller or larger than the
        // surface.
        words.assign(static_cast<size_t>(w) * h, 0x80FF8040);
        s->CopyToTexture(words.data(), w, h);
        break;
      }
      case 3: {
        const int32_t w = in.U8() % 64, h = in.U8() % 64;
        words.assign(static_cast<size_t>(w) * h, 0x00FF8040);
        const int32_t x = in.I32(), y = in.I32();
        s->CopyFromTexture(words.data(), w, h, x, y);
        break;
      }
      case 4:
        if (g) g->SetColor(in.U8(), in.U8(), in.U8());
        break;
      case 5:
        if (g) g->FillRect(in.I16(), in.I16(), in.I16(), in.I16());
        break;
      case 6:
        if (g) g->DrawLine(in.I16(), in.I16(), in.I16(), in.I16());
        break;
      case 7:
        if (g) g->SetClip(in.I16(), in.I16(), in.I16(), in.I16());
        break;
      case 8:
        if (g) g->ClipRect(in.I16(), in.I16(), in.I16(), in.I16());
        break;
      case 9:
        if (g) {
          const std::string name = in.Text();
          const int32_t style = in.U8();
          g->SetFont(name.c_str(), style, in.U8() % 64);
        }
        break;
      case 10:
        if (g) {
          const int32_t x = in.I16(), y = in.I16();
          g->DrawString(x, y, in.Text());
        }
        break;
      case 11:
        if (g) g->DrawImage(in.I16(), in.I16(), surfaces[which ^ 1]);
        break;
      case 12:
        if (g) {
          g->SetAlignFlags(in.U8());
          g->ApplyTextAlign();
        }
        break;
      case 13:  // a fresh context
        s->DelGraphics(g);
        // Later steps take their context from this array, so the deleted one must be replaced at
        // once.
        contexts[which] = s->GetGraphics();
        break;
    }
  }
  return 0;
}
