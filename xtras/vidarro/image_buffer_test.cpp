/*
 * Checks how ImageBuffer sizes, copies and wraps a bitmap, using packed bitmaps built in memory
 * and a fake host that records allocations, contexts, references and resource brackets. The tests
 * go in through a header, a named resource or a video frame, then compare the buffer's memory with
 * the host's records. The fixture's teardown expects the host to hold nothing, so every test also
 * checks that its buffers gave everything back.
 */
#include "xtras/vidarro/image_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xtras/vidarro/test_host.h"

namespace vidarro {
namespace {

// A packed bitmap: header, colour table of `colours` entries, then filler pixel bytes.
std::vector<uint8_t> Bitmap(int32_t w, int32_t h, uint16_t bits, uint32_t clr_used, size_t colours,
                            size_t pixel_bytes, uint32_t size_image = 0) {
  MoaBitmapInfoHeader header{40, w, h, 1, bits, 0, size_image, 0, 0, clr_used, 0};
  std::vector<uint8_t> out(40 + colours * 4 + pixel_bytes);
  std::memcpy(out.data(), &header, 40);
  // The filler covers the colour table as well as the pixels. Its bytes step by 7, so a copy taken
  // a few bytes off would not compare equal.
  for (size_t i = 40; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
  return out;
}

const MoaBitmapInfoHeader* Header(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const MoaBitmapInfoHeader*>(bytes.data());
}

class ImageBufferTest : public ::testing::Test {
 protected:
  // Runs after the test body, when its local buffers are destroyed, so a block, lock or context
  // still counted here was leaked. The one reference is the host's count with no buffer alive.
  void TearDown() override {
    EXPECT_TRUE(host.handles.blocks.empty());
    EXPECT_EQ(host.handles.locked, 0);
    EXPECT_EQ(host.utils.live_gcs, 0);
    EXPECT_EQ(host.refs, 1);
  }
  testing::TestHost host;
};

TEST_F(ImageBufferTest, FramesAreCopiedByTheirHeaderAndWrappedInPlace) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t colour_bytes;
    size_t pixel_bytes;
  };
  // Three pixels of 24 bits are 9 bytes, padded to 12, so two rows take 24. At 4 bits, 152 pixels
  // are 76 bytes, times 16 rows is 1216; clr_used 0 there stands for the full 16 colours, 64
  // bytes, while 200 stated colours take 800.
  const Case cases[] = {
      {"32 bits", Bitmap(3, 2, 32, 0, 0, 24), 0, 24},
      {"top-down", Bitmap(3, -2, 32, 0, 0, 24), 0, 24},
      // Stored image size 0, or wrong: the rows padded to 4 bytes count.
      {"24 bits padded", Bitmap(3, 2, 24, 0, 0, 24, 0), 0, 24},
      {"image size too large is not trusted", Bitmap(3, 2, 24, 0, 0, 24, 1 << 30), 0, 24},
      {"4 bits", Bitmap(152, 16, 4, 0, 16, 1216), 64, 1216},
      {"8 bits, 200 colours", Bitmap(4, 1, 8, 200, 200, 4), 800, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuffer buffer(&host);
    ASSERT_EQ(buffer.CreateImageFromBitmapHeader(Header(c.bytes), c.bytes.size()), 0);
    ASSERT_NE(buffer.image(), nullptr);
    EXPECT_EQ(buffer.bits() - reinterpret_cast<uint8_t*>(buffer.header()), 40 + c.colour_bytes);
    EXPECT_EQ(buffer.bits_size(), c.pixel_bytes);
    EXPECT_EQ(std::memcmp(buffer.header() + 1, c.bytes.data() + 40, c.bytes.size() - 40), 0);
    // The copy's biSizeImage holds the computed size, so a stored 0 and a stored 1 << 30 both come
    // out as 24.
    EXPECT_EQ(buffer.header()->biSizeImage, c.pixel_bytes);
    EXPECT_EQ(buffer.width(), Header(c.bytes)->biWidth);
    EXPECT_EQ(buffer.height(), Header(c.bytes)->biHeight);
    const MoaMmNativeGCInfo& info = host.utils.made.back();
    EXPECT_EQ(info.type, kMoaMmNativeGC_Dib);
    EXPECT_EQ(info.header, buffer.header());
    EXPECT_EQ(info.bits, buffer.bits());
  }
}

TEST_F(ImageBufferTest, HeadersThatDoNotFitTheirMemoryAreRefused) {
  const std::vector<uint8_t> good = Bitmap(3, 2, 32, 0, 0, 24);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t available;
  };
  std::vector<uint8_t> rle = good;
  reinterpret_cast<MoaBitmapInfoHeader*>(rle.data())->biCompression = 1;
  // 56 is the header plus 16 bytes and 44 the header plus 4. The 8-bit case with clr_used 0 needs
  // 256 colours, 1024 bytes, before its pixels. The height of -(1 << 30) is too large by
  // magnitude, although it is negative.
  const Case cases[] = {
      {"short pixels", good, good.size() - 1},
      {"short header", good, 39},
      {"huge width", Bitmap(1 << 20, 1, 32, 0, 0, 16), 56},
      {"huge height", Bitmap(1, -(1 << 30), 32, 0, 0, 16), 56},
      {"zero height", Bitmap(4, 0, 32, 0, 0, 16), 56},
      {"odd bit count", Bitmap(4, 1, 12, 0, 0, 16), 56},
      {"colour table beyond the memory", Bitmap(1, 1, 8, 0, 0, 4), 44},
      {"more colours than can be", Bitmap(1, 1, 8, 100000, 0, 4), 44},
      {"compressed", rle, rle.size()},
  };
  ImageBuffer buffer(&host);
  // Starts from a filled buffer, so the first refusal has to drop an existing image; the later
  // cases start from an empty one.
  ASSERT_EQ(buffer.CreateImageFromBitmapHeader(Header(good), good.size()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(buffer.CreateImageFromBitmapHeader(Header(c.bytes), c.available), 0);
    EXPECT_EQ(buffer.image(), nullptr);
    EXPECT_EQ(buffer.bits(), nullptr);
  }
  EXPECT_TRUE(host.handles.blocks.empty());
  EXPECT_NE(buffer.CreateImageFromBitmapHeader(nullptr, 100), 0);
}

TEST_F(ImageBufferTest, RemakingFreesTheFirstMemoryBeforeAllocating) {
  const std::vector<uint8_t> bytes = Bitmap(2, 2, 32, 0, 0, 16);
  {
    ImageBuffer buffer(&host);
    ASSERT_EQ(buffer.CreateImageFromBitmapHeader(Header(bytes), bytes.size()), 0);
    ASSERT_EQ(buffer.CreateImageFromBitmapHeader(Header(bytes), bytes.size()), 0);
    EXPECT_EQ(host.utils.live_gcs, 1);
  }
  // Each block is the 40-byte header plus 2 x 2 pixels of 4 bytes. The old block goes before the
  // new one is requested, and the last free comes from the destructor, which is why the buffer
  // lives in an inner scope.
  EXPECT_EQ(host.handles.log, (std::vector<std::string>{"alloc 56", "free 56", "alloc 56", "free 56"}));
}

TEST_F(ImageBufferTest, HostRefusalsLeaveTheBufferAsTheHostLeftIt) {
  const std::vector<uint8_t> bytes = Bitmap(2, 2, 32, 0, 0, 16);
  ImageBuffer buffer(&host);
  host.utils.refuse_gc = true;
  // A refused context keeps the memory.
  EXPECT_EQ(buffer.CreateImageFromBitmapHeader(Header(bytes), bytes.size()), 0);
  // The call above returned 0 without a context, so success alone does not mean that image() is
  // non-null.
  EXPECT_EQ(buffer.image(), nullptr);
  EXPECT_NE(buffer.bits(), nullptr);
  host.handles.fail = true;
  EXPECT_NE(buffer.CreateImageFromBitmapHeader(Header(bytes), bytes.size()), 0);
  // The old block was already released when the allocation failed, so the earlier pixels are gone
  // too.
  EXPECT_EQ(buffer.bits(), nullptr);
}

// The lookup is a plain function pointer with no room for test data, so its bitmap is a global.
// Lookup returns a view of this vector, not a copy.
std::vector<uint8_t> g_toolbar;

std::span<const uint8_t> Lookup(void*, const char* name) {
  if (std::string(name) == "TOOLBAR") return g_toolbar;
  return {};
}

TEST_F(ImageBufferTest, ResourcesAreFoundByNameInsideTheResourceBracket) {
  g_toolbar = Bitmap(152, 16, 4, 0, 16, 1216);
  SetBitmapResourceLookup(&Lookup);
  ImageBuffer buffer(&host);
  ASSERT_EQ(buffer.CreateImageFromResource("TOOLBAR"), 0);
  EXPECT_EQ(host.resource_depth, 0);
  EXPECT_EQ(buffer.bits() - reinterpret_cast<uint8_t*>(buffer.header()), 40 + 64);
  EXPECT_EQ(buffer.width(), 0);  // left as they were
  EXPECT_NE(buffer.image(), nullptr);

  EXPECT_NE(buffer.CreateImageFromResource("PROPERTIES"), 0);
  EXPECT_EQ(host.resource_depth, 0);
  EXPECT_EQ(buffer.image(), nullptr);
  // A resource cut short of its pixels is not copied.
  g_toolbar.resize(g_toolbar.size() - 1);
  EXPECT_NE(buffer.CreateImageFromResource("TOOLBAR"), 0);
  EXPECT_EQ(buffer.bits(), nullptr);
  // The lookup is process-wide and would otherwise stay set for later tests.
  SetBitmapResourceLookup(nullptr);
}

}  // namespace
}  // namespace vidarro

namespace vidarro {
namespace {

TEST_F(ImageBufferTest, FramesGoInPlaceOnlyWhenEverySizeMatches) {
  auto header = [](int32_t w, int32_t h, uint16_t bits) {
    return MoaBitmapInfoHeader{40, w, h, 1, bits, 0, 0, 0, 0, 0, 0};
  };
  std::vector<uint8_t> frame(4 * 3 * 2 + 8);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i + 1);
  ImageBuffer buffer(&host);
  ASSERT_EQ(buffer.PutFrame(header(4, 2, 32), frame.data(), 32), 0);
  ASSERT_EQ(host.handles.log.size(), 1u);
  uint8_t* const first = buffer.bits();
  EXPECT_EQ(std::memcmp(first, frame.data(), 32), 0);

  // Same sizes: written in place, no new memory.
  std::vector<uint8_t> next(32, 0x42);
  ASSERT_EQ(buffer.PutFrame(header(4, 2, 32), next.data(), 32), 0);
  EXPECT_EQ(buffer.bits(), first);
  EXPECT_EQ(buffer.bits()[31], 0x42);
  EXPECT_EQ(host.handles.log.size(), 1u);

  struct Case {
    const char* what;
    MoaBitmapInfoHeader header;
    size_t frame_size;
    bool shown;
  };
  // An 8 x 1 frame at 32 bits is 32 bytes like the 4 x 2 image, so an equal byte count is not
  // enough to reuse the memory. The 8-bit frame holds its 8 row bytes but is refused, since its
  // header calls for a colour table too.
  const Case cases[] = {
      {"a byte more than the header's rows", header(4, 2, 32), 33, true},
      {"another height, same bytes", header(8, 1, 32), 32, true},
      {"top-down", header(4, -2, 32), 32, true},
      {"another bit count", header(4, 2, 24), 24, true},
      {"short of its rows", header(4, 2, 32), 31, false},
      {"a colour table frames never carry", header(4, 2, 8), 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuffer fresh(&host);
    ASSERT_EQ(fresh.PutFrame(header(4, 2, 32), frame.data(), 32), 0);
    const size_t allocations = host.handles.log.size();
    EXPECT_EQ(fresh.PutFrame(c.header, frame.data(), c.frame_size) == 0, c.shown);
    if (c.shown) {
      EXPECT_GT(host.handles.log.size(), allocations);  // rebuilt, never written in place
      EXPECT_EQ(fresh.header()->biHeight, c.header.biHeight);
      EXPECT_EQ(fresh.bits_size(), BitmapPixelBytes(c.header));
    }
  }
}

}  // namespace
}  // namespace vidarro
