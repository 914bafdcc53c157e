#include "testing/render/image_chunks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/scene/texture_bitmap.h"

namespace plenar::tools {
namespace {

// Icons of Debian's Adwaita theme (scripts/install-deps installs it): RGBA at a size that
// is not a power of two, grey with alpha, a palette, and a large one with many colours.
const char* const kIcons[] = {
    "/usr/share/icons/Adwaita/22x22/places/folder-documents.png",
    "/usr/share/icons/Adwaita/48x48/legacy/system-shutdown.png",
    "/usr/share/icons/Adwaita/24x24/legacy/view-fullscreen.png",
    "/usr/share/icons/Adwaita/96x96/apps/help-contents-symbolic.symbolic.png",
    "/usr/share/icons/Adwaita/512x512/places/folder.png",
};

class ImageChunksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(tools::RegisterPlayerClasses()); }
};

// The PNG's pixel p as 0xAARRGGBB (alpha 255 where it has none).
uint32_t PngPixel(const platform::base::PngImage& png, size_t p) {
  const uint8_t* s = png.samples.data() + p * png.Channels();
  if (!png.colour) return 0xFF000000u | s[0] * 0x010101u;
  return (uint32_t{png.alpha ? s[3] : uint8_t{255}} << 24) | (uint32_t{s[0]} << 16) |
         (uint32_t{s[1]} << 8) | s[2];
}

size_t DistinctColours(const platform::base::PngImage& png) {
  std::set<uint32_t> colours;
  for (size_t p = 0; p < size_t{png.width} * png.height; ++p) {
    colours.insert(PngPixel(png, p) & 0xFFFFFF);
  }
  return colours.size();
}

bool IsGrey(const platform::base::PngImage& png) {
  for (size_t p = 0; p < size_t{png.width} * png.height; ++p) {
    const uint32_t c = PngPixel(png, p);
    if (((c >> 16) & 0xFF) != (c & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF)) return false;
  }
  return true;
}

// What the format keeps of a PNG pixel; quantised palettes are checked apart.
uint32_t Expected(uint32_t tag, uint32_t pixel) {
  const uint32_t rgb = pixel & 0xFFFFFF;
  switch (tag) {
    case kTagImage32:
      return pixel;
    case kTagImage24:
      return 0xFF000000u | rgb;
    case kTagImageGrey8: {
      const uint8_t grey = Luminance(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
      return grey * 0x010101u;
    }
    default:
      return rgb;  // palette colours, alpha 0
  }
}

TEST_F(ImageChunksTest, RealIconsRoundTripThroughEveryWritableFormat) {
  int icons = 0;
  for (const char* path : kIcons) {
    if (!std::filesystem::exists(path)) continue;
    ++icons;
    SCOPED_TRACE(path);
    platform::base::PngImage png;
    std::string error;
    ASSERT_TRUE(platform::base::ReadPng(path, &png, &error, /*keep_alpha=*/true)) << error;
    const size_t count = size_t{png.width} * png.height;
    const bool exact_palette = DistinctColours(png) <= 256;
    for (uint32_t tag : WritableImageTags()) {
      SCOPED_TRACE(TagName(tag));
      auto image = ImageFromPng(png, tag, "icon");
      ASSERT_NE(image, nullptr);
      const std::vector<uint8_t> chunk = WriteImageChunk(*image);
      ASSERT_FALSE(chunk.empty());
      // Whole, and for the progressive formats fed one byte at a time (in bigger pieces
      // for the large icon, which would take long byte by byte).
      const size_t piece = count > 10000 ? 257 : 1;
      for (size_t feed : {size_t{0}, piece}) {
        auto read = ReadImageChunk(chunk, feed, kVersion0300);
        ASSERT_TRUE(read.read_ok);
        ASSERT_EQ(read.image->GetWidth(), static_cast<int32_t>(png.width));
        ASSERT_EQ(read.image->GetHeight(), static_cast<int32_t>(png.height));
        EXPECT_STREQ(read.image->GetName(), "icon");
        const uint32_t* pixels = read.image->GetPixels();
        ASSERT_NE(pixels, nullptr);
        if (tag == kTagImage8 && !exact_palette) {
          // A quantised palette: close, not exact.
          double squared = 0;
          for (size_t p = 0; p < count; ++p) {
            for (int shift : {0, 8, 16}) {
              const double d =
                  double((pixels[p] >> shift) & 0xFF) - ((PngPixel(png, p) >> shift) & 0xFF);
              squared += d * d;
            }
          }
          const double psnr = 10 * std::log10(255.0 * 255.0 * 3 * count / std::max(squared, 1.0));
          EXPECT_GT(psnr, 32.0);
          continue;
        }
        size_t wrong = 0;
        for (size_t p = 0; p < count; ++p) wrong += pixels[p] != Expected(tag, PngPixel(png, p));
        EXPECT_EQ(wrong, 0u);
        if (tag == kTagImageGrey8 && IsGrey(png)) {
          EXPECT_EQ(pixels[count / 2] & 0xFF, PngPixel(png, count / 2) & 0xFF);
        }
        // Texel lookups mask to the highest power of two: a 22 or 24 pixel side reaches
        // only its first 16 columns and rows.
        const uint32_t mask_x = std::bit_floor(png.width) - 1;
        const uint32_t mask_y = std::bit_floor(png.height) - 1;
        EXPECT_EQ(read.image->GetTexel(png.width - 1, png.height - 1),
                  pixels[((png.height - 1) & mask_y) * png.width + ((png.width - 1) & mask_x)]);
      }
    }
  }
  if (icons == 0) GTEST_SKIP() << "the Adwaita icon theme is not installed";
}

TEST_F(ImageChunksTest, PalettesKeepFewColoursExactlyAndQuantiseMany) {
  // Three colours, given out of order: sorted by value, each pixel its own entry.
  const std::vector<uint8_t> few = {9, 9, 9, 1, 2, 3, 9, 9, 9, 0, 0, 200};
  std::vector<uint8_t> palette, indices;
  BuildPalette(few, &palette, &indices);
  ASSERT_EQ(palette.size(), 768u);
  EXPECT_EQ(std::vector<uint8_t>(palette.begin(), palette.begin() + 9),
            (std::vector<uint8_t>{0, 0, 200, 1, 2, 3, 9, 9, 9}));
  EXPECT_EQ(indices, (std::vector<uint8_t>{2, 1, 2, 0}));

  // 4096 colours on a grid: 256 entries, every colour near its entry.
  std::vector<uint8_t> many;
  for (int r = 0; r < 16; ++r) {
    for (int g = 0; g < 16; ++g) {
      for (int b = 0; b < 16; ++b)
        many.insert(many.end(), {uint8_t(r * 17), uint8_t(g * 17), uint8_t(b * 17)});
    }
  }
  BuildPalette(many, &palette, &indices);
  ASSERT_EQ(indices.size(), 4096u);
  std::set<uint8_t> used(indices.begin(), indices.end());
  EXPECT_EQ(used.size(), 256u);
  for (size_t i = 0; i < indices.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_LE(std::abs(int(palette[3 * indices[i] + c]) - int(many[3 * i + c])), 40) << i;
    }
  }
}

}  // namespace
}  // namespace plenar::tools
