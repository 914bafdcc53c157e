#include "player/render/picture_object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"

namespace plenar {
namespace {

uint32_t Rgb(int r, int g, int b, uint32_t alpha = 255) {
  return alpha << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

// A picture of the size with a default generator of the type, changed by setup.
template <typename Setup>
std::unique_ptr<CPictureObject> Make(int32_t w, int32_t h, int16_t type, Setup setup) {
  auto picture = std::make_unique<CPictureObject>();
  EXPECT_TRUE(picture->Allocate(w, h));
  std::unique_ptr<CPictureGenerator> generator = CreatePictureGenerator(type);
  setup(*generator);
  picture->SetGenerator(std::move(generator));
  return picture;
}
std::unique_ptr<CPictureObject> Make(int32_t w, int32_t h, int16_t type) {
  return Make(w, h, type, [](CPictureGenerator&) {});
}

uint32_t At(const CPictureObject& p, int32_t column, int32_t row) {
  return p.Pixels()[static_cast<size_t>(row) * p.GetWidth() + column];
}

TEST(PictureObjectTest, CornerGradient) {
  auto square = Make(2, 2, kCornerGradient, [](CPictureGenerator& g) {
    g.colours[0] = {1, 0, 0};
    g.colours[1] = {0, 1, 0};
    g.corner3 = {0, 0, 1};
    g.corner4 = {1, 1, 1};
  });
  EXPECT_EQ(At(*square, 0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(At(*square, 1, 0), Rgb(0, 255, 0));
  EXPECT_EQ(At(*square, 0, 1), Rgb(128, 0, 128));
  EXPECT_EQ(At(*square, 1, 1), Rgb(128, 255, 128));

  // The top row steps by a quarter towards the last column, which takes corner 2.
  auto row = Make(4, 1, kCornerGradient, [](CPictureGenerator& g) {
    g.colours[0] = {0, 0, 0};
    g.colours[1] = {0, 0, 1};
  });
  EXPECT_EQ(At(*row, 0, 0), Rgb(0, 0, 0));
  EXPECT_EQ(At(*row, 1, 0), Rgb(0, 0, 64));
  EXPECT_EQ(At(*row, 2, 0), Rgb(0, 0, 128));
  EXPECT_EQ(At(*row, 3, 0), Rgb(0, 0, 255));

  // One pixel wide: corners 2 and 4.
  auto column = Make(1, 2, kCornerGradient);
  EXPECT_EQ(At(*column, 0, 0), Rgb(0, 255, 0));
}

TEST(PictureObjectTest, Gradients) {
  // The default linear gradient runs down: colour 1 on row 0, the middle colour (166)
  // halfway. The length in floats is a hair above 12, so row 6 stops just short of it;
  // falling steps are truncated.
  auto linear = Make(4, 12, kLinearGradient);
  EXPECT_EQ(At(*linear, 0, 0), Rgb(0, 0, 255));
  EXPECT_EQ(At(*linear, 3, 0), Rgb(0, 0, 255));
  EXPECT_EQ(At(*linear, 3, 5), Rgb(0, 0, 255 - 74));   // -74.17
  EXPECT_EQ(At(*linear, 3, 6), Rgb(0, 0, 255 - 88));   // -88.99999
  EXPECT_EQ(At(*linear, 3, 11), Rgb(0, 0, 166 - 74));  // one row short of colour 2 (77)

  // The radial gradient: colour 1 at the centre, colour 2 at the farthest corner.
  auto radial = Make(5, 5, kRadialGradient);
  EXPECT_EQ(At(*radial, 2, 2), Rgb(0, 0, 255));
  EXPECT_EQ(At(*radial, 0, 0), Rgb(0, 0, 77));
  EXPECT_EQ(At(*radial, 4, 4), Rgb(0, 0, 77));

  // The middle colour of the file when it is asked for.
  auto with_middle = Make(5, 5, kRadialGradient, [](CPictureGenerator& g) {
    g.colours[2] = {1, 0, 0};
    g.use_middle = 1;
  });
  EXPECT_EQ(At(*with_middle, 2, 2), Rgb(0, 0, 255));
  EXPECT_EQ(At(*with_middle, 2, 1), Rgb(180, 0, 255 - 180));
}

TEST(PictureObjectTest, ZeroLengthSegmentsGiveTheirStartColour) {
  struct Case {
    const char* name;
    int16_t type;
    int32_t w, h;
    float middle_position;
    float angle;
    int32_t column, row;
    uint32_t pixel;
  };
  const Case kCases[] = {
      {"one pixel: radius 0", kRadialGradient, 1, 1, 0.5f, 0, 0, 0, Rgb(0, 0, 255)},
      {"negative angle: length 0", kLinearGradient, 3, 3, 0.5f, -1.0f, 0, 0, Rgb(0, 0, 255)},
      {"middle at 0: the first segment has no length", kRadialGradient, 5, 5, 0.0f, 0, 2, 2,
       Rgb(0, 0, 255)},
      {"middle at 0: the second segment is all", kRadialGradient, 5, 5, 0.0f, 0, 0, 0,
       Rgb(0, 0, 77)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto p = Make(c.w, c.h, c.type, [&](CPictureGenerator& g) {
      g.middle_position = c.middle_position;
      if (c.type == kLinearGradient) g.a = c.angle;
    });
    EXPECT_EQ(At(*p, c.column, c.row), c.pixel);
    for (int32_t i = 0; i < c.w * c.h; ++i) EXPECT_EQ(p->Pixels()[i] >> 24, 255u) << i;
  }
}

TEST(PictureObjectTest, Checker) {
  // 2 x 2 renders at 4 x 4 with both factors 0.5 (1 / (0.1 x 4) is above 1): cells of two
  // render pixels, so each output pixel is one cell's colour. Alpha stays 0.
  auto small = Make(2, 2, kChecker);
  const uint32_t blue = Rgb(0, 0, 255, 0), white = Rgb(255, 255, 255, 0);
  std::vector<uint32_t> pixels(small->Pixels(), small->Pixels() + 4);
  for (uint32_t p : pixels) EXPECT_TRUE(p == blue || p == white) << std::hex << p;
  EXPECT_NE(pixels[0], pixels[1]);
  EXPECT_EQ(pixels[0], pixels[3]);

  // Cells of a quarter of the side on a 16 x 16 picture, not rotated: 4 x 4 cells whose
  // inner pixels take one colour each and alternate.
  auto board = Make(16, 16, kChecker, [](CPictureGenerator& g) {
    g.a = 0.25f;
    g.b = 0.25f;
  });
  EXPECT_EQ(At(*board, 1, 1), At(*board, 9, 9));
  EXPECT_NE(At(*board, 1, 1), At(*board, 5, 1));
  EXPECT_NE(At(*board, 1, 1), At(*board, 1, 5));

  // Tiny negative stored factors put both cell numbers at their limit; the colours still
  // come from the two given (the sanitizer build catches an overflow adding them).
  auto huge = Make(2, 2, kChecker, [](CPictureGenerator& g) {
    g.a = -1e-30f;
    g.b = -1e-30f;
  });
  for (int i = 0; i < 4; ++i) {
    const uint32_t p = huge->Pixels()[i];
    EXPECT_TRUE(p == blue || p == white) << std::hex << p;
  }
}

std::vector<uint8_t> WriteBytes(CPictureObject& picture) {
  CMemoryStream memory;
  {
    auto out = CChunkStream::InitOverMemory(memory, /*write=*/true);
    EXPECT_TRUE(picture.Write(*out));
  }
  std::vector<uint8_t> bytes(memory.total_size());
  memory.CopyOut(bytes);
  return bytes;
}

bool ReadBytes(const std::vector<uint8_t>& bytes, CPictureObject* picture) {
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto in = CChunkStream::InitOverMemory(memory, /*write=*/false);
  return picture->Read(*in);
}

TEST(PictureObjectTest, WrittenPictureReadsBackWithItsPixels) {
  for (int16_t type : {kLinearGradient, kRadialGradient, kChecker, kCornerGradient}) {
    SCOPED_TRACE(type);
    auto picture = Make(7, 5, type, [](CPictureGenerator& g) {
      g.colours[0] = {0.2f, 0.4f, 0.6f};
      g.colours[1] = {1, 0.5f, 0};
      g.middle_position = 0.25f;
    });
    picture->SetName("sky");
    CPictureObject read;
    ASSERT_TRUE(ReadBytes(WriteBytes(*picture), &read));
    EXPECT_STREQ(read.GetName(), "sky");
    ASSERT_EQ(read.GetWidth(), 7);
    ASSERT_EQ(read.GetHeight(), 5);
    ASSERT_NE(read.GetGenerator(), nullptr);
    EXPECT_EQ(read.GetGenerator()->GetType(), type);
    EXPECT_EQ(std::vector<uint32_t>(read.Pixels(), read.Pixels() + 35),
              std::vector<uint32_t>(picture->Pixels(), picture->Pixels() + 35));

    // A copy made through the texture-copy path generates the same pixels.
    std::unique_ptr<CTextureBitmap> copy = CopyImageObject(picture.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(copy->GetPixels(), copy->GetPixels() + 35),
              std::vector<uint32_t>(picture->Pixels(), picture->Pixels() + 35));
  }
}

// Each generator chunk replaces the one before: the block is filled once, after the read,
// whatever the number of chunks, and holds what the last generator makes.
TEST(PictureObjectTest, ManyGeneratorChunksFillTheBlockOnce) {
  auto picture = Make(180, 180, kRadialGradient, [](CPictureGenerator& g) {
    g.colours[0] = {0.2f, 0.4f, 0.6f};
    g.colours[1] = {1, 0.5f, 0};
  });
  const std::vector<uint8_t> bytes = WriteBytes(*picture);
  const auto length_at = [&](size_t at) {
    return 8 + size_t{bytes[at + 4]} + (size_t{bytes[at + 5]} << 8) + (size_t{bytes[at + 6]} << 16);
  };
  const size_t header_end = length_at(0);
  const size_t generator_end = header_end + length_at(header_end);
  ASSERT_EQ(generator_end + 4, bytes.size());
  const std::vector<uint8_t> generator(bytes.begin() + header_end, bytes.begin() + generator_end);
  for (const int chunks : {1, 40}) {
    SCOPED_TRACE(chunks);
    std::vector<uint8_t> many(bytes.begin(), bytes.begin() + header_end);
    for (int i = 0; i < chunks; ++i) many.insert(many.end(), generator.begin(), generator.end());
    many.insert(many.end(), bytes.end() - 4, bytes.end());
    CPictureObject read;
    ASSERT_TRUE(ReadBytes(many, &read));
    EXPECT_EQ(read.GetChangeCount(), 1);
    EXPECT_EQ(std::vector<uint32_t>(read.Pixels(), read.Pixels() + 180 * 180),
              std::vector<uint32_t>(picture->Pixels(), picture->Pixels() + 180 * 180));
  }
}

TEST(PictureObjectTest, HostileLayouts) {
  auto chunk = [](const char* tag, std::vector<uint8_t> body) {
    std::vector<uint8_t> out(tag, tag + 4);
    const uint32_t n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  auto header = [](int32_t w, int32_t h) {
    std::vector<uint8_t> b = {0, 0, 0, 0};  // no name
    for (int32_t v : {w, h})
      for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return b;
  };
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<uint8_t> end = {'E', 'N', 'D', ' '};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t width;
    bool generated;
  };
  const Case kCases[] = {
      {"generator before the header", cat({chunk("7481", end), chunk("CIPR", header(2, 2)), end}),
       2, false},
      {"zero width", cat({chunk("CIPR", header(0, 4)), chunk("7481", end), end}), 0, false},
      {"negative height", cat({chunk("CIPR", header(4, -1)), chunk("7481", end), end}), 0, false},
      {"too wide", cat({chunk("CIPR", header(kMaxImageSide + 1, 1)), end}), 0, false},
      {"second header ignored",
       cat({chunk("CIPR", header(2, 2)), chunk("CIPR", header(3, 3)), chunk("7481", end), end}), 2,
       true},
      {"unknown chunks skipped",
       cat({chunk("XXXX", {1, 2}), chunk("CIPR", header(2, 1)),
            chunk("7478", cat({chunk("ZZZZ", {}), end})), end}),
       2, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CPictureObject picture;
    ReadBytes(c.bytes, &picture);
    EXPECT_EQ(picture.GetWidth(), c.width);
    const bool generated = picture.Pixels() && picture.Pixels()[0] != 0;
    EXPECT_EQ(generated, c.generated);
  }
}

}  // namespace
}  // namespace plenar
