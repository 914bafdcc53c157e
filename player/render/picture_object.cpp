/*
 * Draws pictures from a few stored parameters: a file holds a size, colours, angles and fractions
 * in place of pixels. A picture object owns at most one generator, and the generator reaches the
 * pixel block back through its owner, so the block must be allocated and the owner set before a
 * fill can draw anything. Reading takes the size from one chunk and the generator from another,
 * then fills once at the end. Writing stores the same two chunks, and cloning copies the
 * parameters and draws again.
 */
#include "player/render/picture_object.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include "player/format/chunk_loop.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/memory_stream.h"
#include "player/format/sub_chunk_writer.h"
#include "player/render/image_chunk.h"

namespace plenar {
namespace {

constexpr float kHalfPi = 1.5707964f;

using Colour = CPictureGenerator::Colour;

struct Rgb {
  int red, green, blue;
};

// Rounds to the nearest byte: 0.3 becomes 76.5, then 77. The test is written as a negation so that
// NaN, for which the comparison is false, also gives 0 and never reaches the cast.
int ChannelByte(float f) {
  const float v = std::floor(f * 255.0f + 0.5f);
  if (!(v >= 0.0f)) return 0;
  return v > 255.0f ? 255 : static_cast<int>(v);
}

Rgb ToBytes(const Colour& c) {
  return {ChannelByte(c.red), ChannelByte(c.green), ChannelByte(c.blue)};
}

// Red is the high byte of the low three; the top byte is ignored, and ToWord writes it as zero. A
// channel survives the trip through float: 51 becomes 0.2, which ChannelByte turns back into 51,
// so loading and saving do not shift colours.
Colour FromWord(uint32_t word) {
  return {static_cast<float>((word >> 16) & 255) / 255.0f,
          static_cast<float>((word >> 8) & 255) / 255.0f, static_cast<float>(word & 255) / 255.0f};
}

uint32_t ToWord(const Colour& c) {
  const Rgb b = ToBytes(c);
  return static_cast<uint32_t>(b.red) << 16 | static_cast<uint32_t>(b.green) << 8 |
         static_cast<uint32_t>(b.blue);
}

// Channels are clamped because a gradient step can carry them outside 0 to 255. Alpha is shifted
// as it is, so callers must pass at most 255.
uint32_t Pixel(int red, int green, int blue, uint32_t alpha) {
  auto clamp = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return alpha << 24 | clamp(red) << 16 | clamp(green) << 8 | clamp(blue);
}

// An increment added to a channel: halves round up for positive steps; negative steps are
// truncated. Values that are not finite or out of range add nothing or saturate.
int RoundStep(float d) {
  // For example 2.5 gives 3, while -2.7 gives -2. The limits are tested before the cast because
  // converting a float outside the range of int is undefined; a million still leaves ample room
  // for adding a channel value.
  if (std::isnan(d)) return 0;
  if (d >= 1e6f) return 1000000;
  if (d <= -1e6f) return -1000000;
  const float whole = std::trunc(d);
  return static_cast<int>(whole) + (d - whole >= 0.5f ? 1 : 0);
}

// The colour of a gradient at distance t of total length: colour 1 at 0, the middle at
// length * middle position, colour 2 at length. A segment of zero length gives its start
// colour.
uint32_t GradientColour(float t, float length, float middle_position, const Rgb& c1, const Rgb& mid,
                        const Rgb& c2) {
  // With length 100 and middle position 0.25, m is 25: t = 10 lies 10/25 of the way from c1 to the
  // middle colour, and t = 40 lies 15/75 of the way from there to c2.
  const float m = length * middle_position;
  auto segment = [](float x, float span, const Rgb& from, const Rgb& to) {
    if (span == 0.0f || !std::isfinite(span)) return Pixel(from.red, from.green, from.blue, 255);
    return Pixel(from.red + RoundStep(x * static_cast<float>(to.red - from.red) / span),
                 from.green + RoundStep(x * static_cast<float>(to.green - from.green) / span),
                 from.blue + RoundStep(x * static_cast<float>(to.blue - from.blue) / span), 255);
  };
  if (t <= m) return segment(t, m, c1, mid);
  return segment(t - m, length * (1.0f - middle_position), mid, c2);
}

// Only the value 1 selects the stored third colour; any other byte gives the average of the two
// end colours. The halving truncates: blue values 255 and 77 give 166.
Rgb MiddleColour(const CPictureGenerator& g) {
  if (g.use_middle == 1) return ToBytes(g.colours[2]);
  const Rgb a = ToBytes(g.colours[0]), b = ToBytes(g.colours[1]);
  return {(a.red + b.red) / 2, (a.green + b.green) / 2, (a.blue + b.blue) / 2};
}

// The integer part of a finite value, clamped far inside int64; 0 for NaN.
int64_t WholePart(float x) {
  // The cast below is defined only for values that fit int64, so NaN and huge values are handled
  // first. It truncates toward zero, making both 0.3 and -0.3 zero, which is why the checker folds
  // negative coordinates before calling this.
  if (std::isnan(x)) return 0;
  if (x >= 9.0e18f) return static_cast<int64_t>(9.0e18);
  if (x <= -9.0e18f) return static_cast<int64_t>(-9.0e18);
  return static_cast<int64_t>(x);
}

// A failed read leaves the colour as it was, so a chunk that ends early keeps the constructor's
// colour.
void ReadColour(CChunkStream& chunk, Colour* colour) {
  uint32_t word = 0;
  if (chunk.ReadInt(&word)) *colour = FromWord(word);
}

// Here a is the direction in radians. At the default, three quarters of a turn, colour 1 lies in
// the top row and the gradient runs down; 0 runs from left to right and a quarter turn runs
// upwards.
class CLinearGradientGenerator : public CPictureGenerator {
 public:
  CLinearGradientGenerator() : CPictureGenerator(kLinearGradient) {
    colours = {Colour{0, 0, 1}, Colour{0, 0, 0.3f}, Colour{0, 0, 0.15f}};
    a = 4.712389f;
  }
  void Generate() override;

 protected:
  // The order of these reads is the stored layout and must stay in step with WriteParams. The
  // third colour is stored even when use_middle leaves it out of the drawing.
  void ReadParams(CChunkStream& chunk) override {
    for (Colour& c : colours) ReadColour(chunk, &c);
    chunk.ReadFloat(&a);
    chunk.ReadFloat(&middle_position);
    chunk.ReadByte(&use_middle);
  }
  void WriteParams(CChunkStream& chunk) const override {
    for (const Colour& c : colours) chunk.WriteInt(ToWord(c));
    chunk.WriteFloat(a);
    chunk.WriteFloat(middle_position);
    chunk.WriteByte(use_middle);
  }
};

// Here a and b place the centre as fractions of the width and height. Colour 1 lies at the centre
// and colour 2 at the corner farthest from it.
class CRadialGradientGenerator : public CPictureGenerator {
 public:
  CRadialGradientGenerator() : CPictureGenerator(kRadialGradient) {
    colours = {Colour{0, 0, 1}, Colour{0, 0, 0.3f}, Colour{0, 0, 0.15f}};
    a = 0.5f;
    b = 0.5f;
  }
  void Generate() override;

 protected:
  void ReadParams(CChunkStream& chunk) override {
    for (Colour& c : colours) ReadColour(chunk, &c);
    chunk.ReadFloat(&a);
    chunk.ReadFloat(&b);
    chunk.ReadFloat(&middle_position);
    chunk.ReadByte(&use_middle);
  }
  void WriteParams(CChunkStream& chunk) const override {
    for (const Colour& c : colours) chunk.WriteInt(ToWord(c));
    chunk.WriteFloat(a);
    chunk.WriteFloat(b);
    chunk.WriteFloat(middle_position);
    chunk.WriteByte(use_middle);
  }
};

// Here a and b are the cell's width and height as fractions of the picture, and c is the rotation
// in radians. The defaults give ten cells each way, and the quarter turn in c is the position in
// which cells line up with the picture's edges. Only two colours are stored.
class CCheckerGenerator : public CPictureGenerator {
 public:
  CCheckerGenerator() : CPictureGenerator(kChecker) {
    colours = {Colour{0, 0, 1}, Colour{1, 1, 1}, Colour{0, 0, 0.15f}};
    a = 0.1f;
    b = 0.1f;
    c = kHalfPi;
  }
  void Generate() override;

 protected:
  void ReadParams(CChunkStream& chunk) override {
    ReadColour(chunk, &colours[0]);
    ReadColour(chunk, &colours[1]);
    chunk.ReadFloat(&a);
    chunk.ReadFloat(&b);
    chunk.ReadFloat(&c);
  }
  void WriteParams(CChunkStream& chunk) const override {
    chunk.WriteInt(ToWord(colours[0]));
    chunk.WriteInt(ToWord(colours[1]));
    chunk.WriteFloat(a);
    chunk.WriteFloat(b);
    chunk.WriteFloat(c);
  }
};

// The first two colours are the top left and top right corners, corner3 and corner4 the bottom
// left and bottom right.
class CCornerGradientGenerator : public CPictureGenerator {
 public:
  CCornerGradientGenerator() : CPictureGenerator(kCornerGradient) {
    colours = {Colour{1, 0, 0}, Colour{0, 1, 0}, Colour{0, 0, 0.15f}};
  }
  void Generate() override;

 protected:
  void ReadParams(CChunkStream& chunk) override {
    ReadColour(chunk, &colours[0]);
    ReadColour(chunk, &colours[1]);
    ReadColour(chunk, &corner3);
    ReadColour(chunk, &corner4);
  }
  void WriteParams(CChunkStream& chunk) const override {
    for (const Colour* c : {&colours[0], &colours[1], &corner3, &corner4})
      chunk.WriteInt(ToWord(*c));
  }
};

void CLinearGradientGenerator::Generate() {
  CPictureObject* owner = GetOwner();
  uint32_t* pixels = owner ? owner->Pixels() : nullptr;
  if (!pixels) return;
  const int32_t width = owner->GetWidth(), height = owner->GetHeight();
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Taken from the quarter turn's complement, sn is the sine of a and cs its cosine.
  const float sn = std::cos(kHalfPi - a);
  const float cs = std::sin(kHalfPi - a);
  const float cos_a = std::cos(a), sin_a = std::sin(a);
  // For angles from 0 to 2 pi this is w * |cs| + h * |sn|, the picture's extent along the
  // gradient; each branch picks the signs that make both terms positive. At angle 0 it is the
  // width, at a quarter turn the height.
  float length = 0.0f;
  if (cos_a >= 0 && sin_a >= 0) {
    length = w * cs + h * sn;
  } else if (cos_a <= 0 && sin_a >= 0) {
    length = h * sn - w * cs;
  } else if (a >= 3.1415927f && a <= 4.712389f) {
    length = -w * cs - h * sn;
  } else if (cos_a >= 0 && sin_a <= 0) {
    length = w * cs - h * sn;
  }
  const Rgb c1 = ToBytes(colours[0]), c2 = ToBytes(colours[1]), mid = MiddleColour(*this);
  for (int32_t i = 0; i < height; ++i) {
    for (int32_t j = 0; j < width; ++j) {
      const float fj = static_cast<float>(j), fi = static_cast<float>(i);
      float t;
      // Distance is measured from the corner where the gradient starts, so neither term is
      // negative: from the bottom row when sn is positive, else from the top, and from the left
      // column when cs is positive, else from the right.
      if (sn >= 0) {
        t = sn * (h - 1 - fi) + (cs >= 0 ? cs * fj : -cs * (w - 1 - fj));
      } else {
        t = (cs > 0 ? cs * fj : -cs * (w - 1 - fj)) - sn * fi;
      }
      pixels[static_cast<size_t>(i) * width + j] =
          GradientColour(t, length, middle_position, c1, mid, c2);
    }
  }
  owner->MarkChanged();
}

void CRadialGradientGenerator::Generate() {
  CPictureObject* owner = GetOwner();
  uint32_t* pixels = owner ? owner->Pixels() : nullptr;
  if (!pixels) return;
  const int32_t width = owner->GetWidth(), height = owner->GetHeight();
  // The centre is moved to a whole pixel, so that one pixel lies at distance 0 and gets colour 1
  // exactly, provided the centre falls inside the picture.
  const float cx = static_cast<float>(WholePart(static_cast<float>(width) * a));
  const float cy = static_cast<float>(WholePart(static_cast<float>(height) * b));
  float radius = 0.0f;
  // The farthest corner sets the radius, so no pixel lies beyond it. A centred 100 x 50 picture
  // has its centre at (50, 25) and a radius of about 55.9, reached at pixel (0, 0). A 1 x 1
  // picture has radius 0 and takes colour 1.
  for (float x : {0.0f, static_cast<float>(width - 1)}) {
    for (float y : {0.0f, static_cast<float>(height - 1)}) {
      radius = std::max(radius, std::sqrt((cx - x) * (cx - x) + (cy - y) * (cy - y)));
    }
  }
  const Rgb c1 = ToBytes(colours[0]), c2 = ToBytes(colours[1]), mid = MiddleColour(*this);
  for (int32_t i = 0; i < height; ++i) {
    for (int32_t j = 0; j < width; ++j) {
      const float dx = cx - static_cast<float>(j), dy = cy - static_cast<float>(i);
      const float d = std::sqrt(dx * dx + dy * dy);
      pixels[static_cast<size_t>(i) * width + j] =
          GradientColour(d, radius, middle_position, c1, mid, c2);
    }
  }
  owner->MarkChanged();
}

void CCheckerGenerator::Generate() {
  CPictureObject* owner = GetOwner();
  uint32_t* pixels = owner ? owner->Pixels() : nullptr;
  if (!pixels) return;
  const int32_t width = owner->GetWidth(), height = owner->GetHeight();
  // Rendered at twice the size and averaged down; at the size itself when the work
  // block cannot be had.
  PixelBlock work = AllocatePixels(static_cast<size_t>(width) * height * 4);
  // From here on the loops use the size of whichever block is drawn into; without the work block
  // the cells go straight into the picture and their edges are not smoothed.
  const int32_t wr = work ? 2 * width : width;
  const int32_t hr = work ? 2 * height : height;
  uint32_t* target = work ? work.get() : pixels;
  // Cells per pixel of the target: width 100 with the work block and a = 0.1 gives 1 / 20. Cells
  // narrower than one target pixel are widened to two, which also replaces the infinity that a
  // zero fraction produces.
  float kx = 1.0f / (a * static_cast<float>(wr));
  float ky = 1.0f / (b * static_cast<float>(hr));
  if (kx > 1.0f) kx = 0.5f;
  if (ky > 1.0f) ky = 0.5f;
  const float sn = std::cos(kHalfPi - c);
  const float cs = std::sin(kHalfPi - c);
  const Rgb c1 = ToBytes(colours[0]), c2 = ToBytes(colours[1]);
  // Alpha is 0 in both colours and stays 0 through the averaging, whereas the gradients write 255.
  const uint32_t first = Pixel(c1.red, c1.green, c1.blue, 0);
  const uint32_t second = Pixel(c2.red, c2.green, c2.blue, 0);
  const float fw = static_cast<float>(wr - 1), fh = static_cast<float>(hr - 1);
  for (int32_t i = 0; i < hr; ++i) {
    for (int32_t j = 0; j < wr; ++j) {
      const float fj = static_cast<float>(j), fi = static_cast<float>(i);
      float u, v;
      // All four cases apply the same rotation but turn about a different corner, chosen by the
      // signs: bottom left, bottom right, top right, then top left. The corner is where u and v
      // are 0, so a cell boundary passes through it.
      if (sn >= 0 && cs >= 0) {
        u = fj * sn - (fh - fi) * cs;
        v = fj * cs + (fh - fi) * sn;
      } else if (sn >= 0) {
        u = -(fw - fj) * sn - (fh - fi) * cs;
        v = (fh - fi) * sn - (fw - fj) * cs;
      } else if (cs <= 0) {
        u = fi * cs - (fw - fj) * sn;
        v = -(fw - fj) * cs - fi * sn;
      } else {
        u = fj * sn + fi * cs;
        v = fj * cs - fi * sn;
      }
      float p = u * kx, q = v * ky;
      // Truncation would put -0.3 and 0.3 both in cell 0, a cell of double width across the axis.
      // Folding gives 1.3, which is odd, and -1.2 becomes 2.2, which is even, so colours keep
      // alternating.
      if (p < 0) p = 1 - p;
      if (q < 0) q = 1 - q;
      // Only the parity of the cell matters; adding two saturated parts would overflow.
      const int64_t odd = (WholePart(q) ^ WholePart(p)) & 1;
      target[static_cast<size_t>(i) * wr + j] = odd ? second : first;
    }
  }
  if (work) {
    for (int32_t i = 0; i < height; ++i) {
      for (int32_t j = 0; j < width; ++j) {
        // Points at the top left of the 2 x 2 block that makes one picture pixel; s[wr] is the
        // pixel below it. Each byte is averaged on its own, so nothing carries into the next
        // channel: the sum is at most 1020, and two values of 255 with two of 0 give 127.
        const uint32_t* s = work.get() + static_cast<size_t>(2 * i) * wr + 2 * j;
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          const uint32_t sum = ((s[0] >> shift) & 255) + ((s[1] >> shift) & 255) +
                               ((s[wr] >> shift) & 255) + ((s[wr + 1] >> shift) & 255);
          out |= (sum >> 2) << shift;
        }
        pixels[static_cast<size_t>(i) * width + j] = out;
      }
    }
  }
  owner->MarkChanged();
}

void CCornerGradientGenerator::Generate() {
  CPictureObject* owner = GetOwner();
  uint32_t* pixels = owner ? owner->Pixels() : nullptr;
  if (!pixels) return;
  const int32_t width = owner->GetWidth(), height = owner->GetHeight();
  const Rgb k1 = ToBytes(colours[0]), k2 = ToBytes(colours[1]);
  const Rgb k3 = ToBytes(corner3), k4 = ToBytes(corner4);
  // One channel of a row between its two corners. The last column takes the end colour directly
  // because the step divides by the width: from 0 to 200 over 100 columns, column 98 is 196 and
  // column 99 is 200.
  auto row_at = [width](const Rgb& from, const Rgb& to, int32_t j, int channel) {
    const int f = channel == 0 ? from.red : channel == 1 ? from.green : from.blue;
    const int t = channel == 0 ? to.red : channel == 1 ? to.green : to.blue;
    if (width == 1) return static_cast<float>(t);
    if (j == 0) return static_cast<float>(f);
    if (j == width - 1) return static_cast<float>(t);
    return static_cast<float>(f) +
           static_cast<float>(j) * static_cast<float>(t - f) / static_cast<float>(width);
  };
  const float h = static_cast<float>(height);
  // Works column by column, so the top and bottom values are computed once and then blended down
  // the rows. With height 4, a channel running from 0 to 200 takes the values 0, 50, 100 and 150.
  for (int32_t j = 0; j < width; ++j) {
    float top[3], bottom[3];
    for (int ch = 0; ch < 3; ++ch) {
      top[ch] = row_at(k1, k2, j, ch);
      bottom[ch] = row_at(k3, k4, j, ch);
    }
    for (int32_t i = 0; i < height; ++i) {
      int value[3];
      for (int ch = 0; ch < 3; ++ch) {
        const float x = top[ch] + static_cast<float>(i) * (bottom[ch] - top[ch]) / h;
        value[ch] = static_cast<int>(std::floor(x + 0.5f));
      }
      pixels[static_cast<size_t>(i) * width + j] = Pixel(value[0], value[1], value[2], 255);
    }
  }
  owner->MarkChanged();
}

// Returns 0 for a tag of no generator, which Read takes as a chunk to skip. A new type must lie
// within this range and have its case in both PictureGeneratorTag and CreatePictureGenerator to be
// loaded.
int16_t GeneratorTypeOfTag(uint32_t tag) {
  for (int16_t type = kLinearGradient; type <= kCornerGradient; ++type) {
    if (PictureGeneratorTag(type) == tag) return type;
  }
  return 0;
}

}  // namespace

uint32_t PictureGeneratorTag(int16_t type) {
  switch (type) {
    case kLinearGradient:
      return MakeTag("7478");
    case kRadialGradient:
      return MakeTag("7479");
    case kChecker:
      return MakeTag("7480");
    case kCornerGradient:
      return MakeTag("7481");
    default:
      return 0;
  }
}

bool CPictureGenerator::Read(CChunkStream& stream) {
  // The fields sit in a nested chunk, and the virtual ReadParams lets each kind of generator read
  // its own layout from it.
  ReadChunksOfTag(stream, kTagPictureParams, [this](CChunkStream& chunk) {
    ReadParams(chunk);
    return true;
  });
  return stream.status() == StreamStatus::kOk;
}

bool CPictureGenerator::Write(CChunkStream& stream) {
  WriteSubChunk(stream, kTagPictureParams, false, [this](CChunkStream& out) { WriteParams(out); });
  stream.WriteInt(kTagEnd);
  return stream.status() == StreamStatus::kOk;
}

// Null means either an unknown type or a failed allocation, so callers must test the result.
std::unique_ptr<CPictureGenerator> CreatePictureGenerator(int16_t type) {
  switch (type) {
    case kLinearGradient:
      return std::unique_ptr<CPictureGenerator>(new (std::nothrow) CLinearGradientGenerator());
    case kRadialGradient:
      return std::unique_ptr<CPictureGenerator>(new (std::nothrow) CRadialGradientGenerator());
    case kChecker:
      return std::unique_ptr<CPictureGenerator>(new (std::nothrow) CCheckerGenerator());
    case kCornerGradient:
      return std::unique_ptr<CPictureGenerator>(new (std::nothrow) CCornerGradientGenerator());
    default:
      return nullptr;
  }
}

// Copies every parameter whatever the type, including those the type does not use; a parameter
// added to the base class must be added here too. The owner is not copied: SetGenerator sets it.
std::unique_ptr<CPictureGenerator> ClonePictureGenerator(const CPictureGenerator* generator) {
  if (!generator) return nullptr;
  std::unique_ptr<CPictureGenerator> copy = CreatePictureGenerator(generator->GetType());
  if (!copy) return nullptr;
  copy->colours = generator->colours;
  copy->middle_position = generator->middle_position;
  copy->use_middle = generator->use_middle;
  copy->a = generator->a;
  copy->b = generator->b;
  copy->c = generator->c;
  copy->corner3 = generator->corner3;
  copy->corner4 = generator->corner4;
  return copy;
}

CPictureObject::CPictureObject() {
  SetTag(kTagPicture);
  SetFlag(1);
}

CPictureObject::~CPictureObject() = default;

bool CPictureObject::Allocate(int32_t width, int32_t height) {
  // The size is checked before the pixel count is worked out from it. A refused size or a failed
  // allocation returns before the present block is touched.
  if (!ImageSizeAllowed(width, height)) return false;
  PixelBlock pixels = AllocatePixels(PixelCount(width, height));
  return pixels && AdoptPixels(width, height, std::move(pixels));
}

// Takes ownership and draws at once. The owner is set first because Generate finds the pixels
// through it. Passing null drops the generator and leaves the pixels as they are.
void CPictureObject::SetGenerator(std::unique_ptr<CPictureGenerator> generator) {
  generator_ = std::move(generator);
  if (generator_) {
    generator_->SetOwner(this);
    generator_->Generate();
  }
}

void CPictureObject::Generate() {
  if (generator_) generator_->Generate();
}

bool CPictureObject::Read(CChunkStream& stream) {
  // Each generator chunk replaces the one before and fills the block; only the last fill
  // can be seen, so the block is filled once, after the read, by the generator that would
  // have filled it last. (A block made after that generator stays as it was made.)
  bool fill_due = false;
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd || stream.status() != StreamStatus::kOk) break;
    const int16_t type = GeneratorTypeOfTag(tag);
    if (tag != kTagPicture && type == 0) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(stream);
    if (!chunk) return false;
    if (tag == kTagPicture) {
      ImageHeader header;
      if (!ReadImageHeader(*chunk, &header)) continue;
      // An empty stored name leaves the present name in place.
      if (!header.name.empty()) SetName(header.name.c_str());
      // The pixels are generated, not stored: a few bytes claim the whole block, which the
      // load pays for before it exists, with the work block of a generator that renders at
      // twice the size.
      if (!ImageSizeAllowed(header.width, header.height) ||
          !chunk->AdmitsAllocation(uint64_t{PixelCount(header.width, header.height)} * 5 *
                                   sizeof(uint32_t))) {
        continue;
      }
      if (Allocate(header.width, header.height)) {
        // A generator read before this block no longer counts as due, so only one that follows the
        // last block made is drawn.
        fill_due = false;
        NotifySubscribers(kMsgContentChanged, 0, 0);
      }
      continue;
    }
    std::unique_ptr<CPictureGenerator> generator = CreatePictureGenerator(type);
    if (!generator) continue;
    generator->Read(*chunk);
    // Set directly and not through SetGenerator, which would fill the block at once for each
    // generator chunk.
    generator_ = std::move(generator);
    generator_->SetOwner(this);
    fill_due = true;
  }
  if (fill_due) Generate();
  return stream.status() == StreamStatus::kOk;
}

bool CPictureObject::Write(CChunkStream& stream) {
  // The picture chunk must come first: Read cancels a pending fill when it makes a block, so a
  // generator stored ahead of the size would not be drawn.
  WriteSubChunk(stream, kTagPicture, false,
                [this](CChunkStream& out) { WriteImageHeader(out, *this); });
  if (generator_) {
    WriteSubChunk(stream, PictureGeneratorTag(generator_->GetType()), false,
                  [this](CChunkStream& out) { generator_->Write(out); });
  }
  stream.WriteInt(kTagEnd);
  return stream.status() == StreamStatus::kOk;
}

std::unique_ptr<CPictureObject> CPictureObject::Clone() const {
  std::unique_ptr<CPictureObject> copy(new (std::nothrow) CPictureObject());
  if (!copy) return nullptr;
  if (GetName()) copy->SetName(GetName());
  // The block must exist before SetGenerator below, which draws into it. Pixels are drawn again
  // from the copied parameters, not copied.
  copy->Allocate(GetWidth(), GetHeight());
  if (generator_) {
    std::unique_ptr<CPictureGenerator> generator = ClonePictureGenerator(generator_.get());
    if (!generator) return nullptr;
    copy->SetGenerator(std::move(generator));
  }
  return copy;
}

bool RegisterPictureClass(CClassRegistry& registry) {
  return registry.Register(kTagPicture, MakeChunkObject<CPictureObject>);
}

}  // namespace plenar
