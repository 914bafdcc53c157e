// Files whose headers lie about their frames: rates no stream has, and sizes the bytes
// cannot hold. Each is made here from an honest file by rewriting header fields.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/temp_file.h"
#include "platform/media/testing/claimed_video.h"
#include "platform/media/video_graph.h"
#include "platform/media/video_writer.h"

namespace platform::media {
namespace claims_test {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 20;  // 100 ms apart: 2 s

uint8_t Grey(int k) { return static_cast<uint8_t>(20 + 10 * k); }

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string WriteAll(const Bytes& bytes) {
  const std::string path = platform::base::CreateTempFile("claim");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Frames of width x height at 10 fps into `muxer`.
VideoFileLayout ClipLayout(const std::string& muxer, int width = kWidth, int height = kHeight,
                           int frames = kFrames) {
  VideoFileLayout layout;
  layout.width = width;
  layout.height = height;
  layout.fps = 10;
  layout.frames = frames;
  layout.muxer = muxer;
  return layout;
}

// kFrames frames at 10 fps through `encoder` into `muxer`; the file's bytes.
Bytes Honest(const std::string& encoder, const std::string& muxer, int width = kWidth,
             int height = kHeight, int frames = kFrames) {
  VideoFileLayout layout = ClipLayout(muxer, width, height, frames);
  layout.encoder = encoder;
  const std::string path = platform::base::CreateTempFile("claim");
  if (!WriteVideoFile(path, layout, [&](int k, uint8_t* bgrx) {
        std::memset(bgrx, Grey(k), size_t(width) * height * 4);
      }))
    return {};
  return ReadAll(path);
}

size_t Find(const Bytes& b, const Bytes& what, size_t from = 0) {
  auto at = std::search(b.begin() + from, b.end(), what.begin(), what.end());
  return at == b.end() ? std::string::npos : size_t(at - b.begin());
}

// A Matroska file whose video track claims `fps` as its frame rate, its blocks still
// 100 ms apart: the track's default duration and name give way to a FrameRate element in
// the video settings, the track's size unchanged.
std::string MatroskaClaimingRate(double fps) {
  Bytes b = Honest("jpegenc", "matroskamux");
  const size_t dd = Find(b, {0x23, 0xE3, 0x83, 0x84});               // DefaultDuration, 4 bytes
  const size_t video = Find(b, {0xE0, 0x01, 0, 0, 0, 0, 0, 0}, dd);  // Video, 8-byte size
  if (dd == std::string::npos || video == std::string::npos || video - dd < 14) return "";
  Bytes frame_rate = {0x23, 0x83, 0xE3, 0x88};
  uint64_t bits;
  std::memcpy(&bits, &fps, 8);
  for (int i = 7; i >= 0; --i) frame_rate.push_back(uint8_t(bits >> (8 * i)));
  // What lay between (the default duration, the name) becomes a Void of the same size less
  // the frame rate's 12 bytes.
  const size_t freed = video - dd;
  Bytes void_element = {0xEC, uint8_t(0x80 | (freed - 12 - 2))};
  void_element.resize(freed - 12, 0);
  Bytes out(b.begin(), b.begin() + dd);
  out.insert(out.end(), void_element.begin(), void_element.end());
  Bytes header(b.begin() + video, b.begin() + video + 9);
  header[8] = uint8_t(header[8] + 12);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), frame_rate.begin(), frame_rate.end());
  out.insert(out.end(), b.begin() + video + 9, b.end());
  return WriteAll(out);
}

// Every JPEG frame header (baseline, progressive or arithmetic-coded, three components)
// rewritten to claim width x height.
Bytes ClaimInJpegHeaders(Bytes b, int width, int height) {
  for (uint8_t sof : {0xC0, 0xC2, 0xC9, 0xCA}) {
    for (size_t at = Find(b, {0xFF, sof, 0x00, 0x11, 0x08}); at != std::string::npos;
         at = Find(b, {0xFF, sof, 0x00, 0x11, 0x08}, at + 1)) {
      b[at + 5] = uint8_t(height >> 8);
      b[at + 6] = uint8_t(height);
      b[at + 7] = uint8_t(width >> 8);
      b[at + 8] = uint8_t(width);
    }
  }
  return b;
}

// Every PNG header rewritten to claim width x height.
Bytes ClaimInPngHeaders(Bytes b, int width, int height) {
  for (size_t at = Find(b, {'I', 'H', 'D', 'R'}); at != std::string::npos;
       at = Find(b, {'I', 'H', 'D', 'R'}, at + 1)) {
    for (int i = 0; i < 4; ++i) {
      b[at + 4 + i] = uint8_t(width >> (24 - 8 * i));
      b[at + 8 + i] = uint8_t(height >> (24 - 8 * i));
    }
  }
  return b;
}

// A grey picture coded by libjpeg, Huffman-coded (baseline or progressive) or
// arithmetic-coded.
enum class Coding { kBaseline, kProgressive, kArithmetic };
Bytes JpegPicture(int width, int height, uint8_t grey, Coding coding) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (coding == Coding::kProgressive) jpeg_simple_progression(&cinfo);
  if (coding == Coding::kArithmetic) cinfo.arith_code = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3, grey);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// kFrames pictures 100 ms apart, coded as `coding`, in `muxer`.
Bytes CodedJpegClip(Coding coding, const std::string& muxer) {
  const std::string path = platform::base::CreateTempFile("claim");
  if (!WriteCodedVideoFile(path, ClipLayout(muxer), "image/jpeg",
                           [&](int k) { return JpegPicture(kWidth, kHeight, Grey(k), coding); }))
    return {};
  return ReadAll(path);
}

// The AVI's stream format (its bitmap header) rewritten to claim width x height.
Bytes ClaimInAviHeader(Bytes b, int width, int height) {
  const size_t strf = Find(b, {'s', 't', 'r', 'f'});
  if (strf == std::string::npos) return {};
  for (int i = 0; i < 4; ++i) {
    b[strf + 12 + i] = uint8_t(width >> (8 * i));
    b[strf + 16 + i] = uint8_t(height >> (8 * i));
  }
  return b;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(VideoClaimsTest, RatesOutsideAThousandthToAThousandAreUnknown) {
  const std::string honest = WriteAll(Honest("jpegenc", "matroskamux"));
  {
    auto graph = VideoGraph::Create({AudioSink::kFake, false});
    ASSERT_TRUE(graph->RenderFile(honest));
    ASSERT_NE(graph->Video(), nullptr);
    EXPECT_DOUBLE_EQ(graph->Video()->AverageFrameTime(), 0.1);
  }
  for (double fps : {1e12, 1.5e9, 1e300, 1e-4, 1001.0}) {
    SCOPED_TRACE(fps);
    const std::string path = MatroskaClaimingRate(fps);
    ASSERT_FALSE(path.empty());
    for (bool scan : {true, false}) {
      VideoGraphOptions options{AudioSink::kFake, false};
      options.scan_only = scan;
      auto graph = VideoGraph::Create(options);
      ASSERT_TRUE(graph->RenderFile(path));
      ASSERT_NE(graph->Video(), nullptr);
      EXPECT_EQ(graph->Video()->AverageFrameTime(), 0.0);
      if (scan) continue;
      // Seeks inside, at and past the end, and a step: frames held where they belong,
      // decoding bounded by the clip's frames.
      ASSERT_TRUE(graph->Pause());
      for (double at : {1.55, 0.35, 2.0, 1.95, 7.0, 0.0}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(graph->SetCurrentPosition(at));
        const double position = graph->CurrentPosition();
        ASSERT_TRUE(graph->SetCurrentPosition(position + graph->Video()->AverageFrameTime()));
      }
      EXPECT_LE(graph->Grabber()->FramesDecoded(), uint64_t{40 * kFrames});
    }
  }
}

TEST(VideoClaimsTest, FrameSizesBeyondTheCapOrTheBytesAreRefusedBeforeDecoding) {
  const Bytes mkv = Honest("jpegenc", "matroskamux");
  const Bytes avi_jpeg = Honest("jpegenc", "avimux");
  const Bytes avi_raw = Honest("video/x-raw,format=I420", "avimux");
  const Bytes avi_png = Honest("pngenc", "avimux");
  const Bytes mp4_png = Honest("pngenc", "qtmux");
  const Bytes avi_arithmetic = CodedJpegClip(Coding::kArithmetic, "avimux");
  const Bytes mp4_arithmetic = CodedJpegClip(Coding::kArithmetic, "qtmux");
  const Bytes avi_progressive = CodedJpegClip(Coding::kProgressive, "avimux");
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"Matroska, JPEG headers 16384x16384", ClaimInJpegHeaders(mkv, 16384, 16384)},
      {"Matroska, JPEG headers 4096x4096", ClaimInJpegHeaders(mkv, 4096, 4096)},
      {"AVI, JPEG headers 16384x16384", ClaimInJpegHeaders(avi_jpeg, 16384, 16384)},
      {"AVI, container 16384x12288, JPEG", ClaimInAviHeader(avi_jpeg, 16384, 12288)},
      {"AVI, container 16384x12288, raw", ClaimInAviHeader(avi_raw, 16384, 12288)},
      {"AVI, container 2048x2048, raw", ClaimInAviHeader(avi_raw, 2048, 2048)},
      // An arithmetic coder makes a flat frame of any size from a few bytes.
      {"AVI, arithmetic JPEG headers 8192x4608", ClaimInJpegHeaders(avi_arithmetic, 8192, 4608)},
      {"mp4, arithmetic JPEG headers 8192x4608", ClaimInJpegHeaders(mp4_arithmetic, 8192, 4608)},
      {"AVI, progressive JPEG headers 8192x4608", ClaimInJpegHeaders(avi_progressive, 8192, 4608)},
      {"AVI, PNG headers 8192x4608", ClaimInPngHeaders(avi_png, 8192, 4608)},
      {"mp4, PNG headers 8192x4608", ClaimInPngHeaders(mp4_png, 8192, 4608)},
      {"AVI, PNG headers 16384x16384", ClaimInPngHeaders(avi_png, 16384, 16384)},
  };
  const long before_kb = PeakRssKb();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.bytes.size(), 1000u);
    const std::string path = WriteAll(c.bytes);
    for (bool scan : {true, false}) {
      VideoGraphOptions options{AudioSink::kFake, false};
      options.scan_only = scan;
      auto graph = VideoGraph::Create(options);
      // Refused outright, or opened without a picture of that size.
      const bool opened = graph->RenderFile(path);
      if (opened && graph->Video()) {
        EXPECT_LE(int64_t{graph->Video()->Width()} * graph->Video()->Height(), 4096 * 4096);
        int32_t code = 0;
        if (!scan && graph->Run()) {
          EXPECT_TRUE(graph->GetEvent(&code, 10000));
        }
      }
    }
  }
  // One such frame as BGRx is 1 GiB, 4096x4096 64 MiB; the decoders never made one.
  EXPECT_LT(PeakRssKb() - before_kb, 48 * 1024);
}

// Files of 2 s whose headers claim an hour, in each container: the claim stands until the
// frames are seen to end, and from then on the end is where they ended; the position never
// reads past it.
TEST(VideoClaimsTest, DurationClaimsGiveWayToTheFramesThatArrive) {
  using testing::ClaimAviDuration;
  using testing::ClaimMatroskaDuration;
  using testing::ClaimMp4Duration;
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"mp4", ClaimMp4Duration(Honest("jpegenc", "qtmux"), 3600)},
      {"Matroska", ClaimMatroskaDuration(Honest("jpegenc", "matroskamux"), 3600)},
      {"AVI", ClaimAviDuration(Honest("jpegenc", "avimux"), 3600, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    const std::string path = WriteAll(c.bytes);
    auto graph = VideoGraph::Create({AudioSink::kFake, false});
    ASSERT_TRUE(graph->RenderFile(path));
    EXPECT_GE(graph->Duration(), 2.0);
    for (double from : {0.0, 1.0}) {
      SCOPED_TRACE(from);
      ASSERT_TRUE(graph->SetCurrentPosition(from));
      ASSERT_TRUE(graph->Run());
      int32_t code = 0;
      ASSERT_TRUE(graph->GetEvent(&code, 10000));
      EXPECT_EQ(code, kEcComplete);
      EXPECT_NEAR(graph->Duration(), 2.0, 0.15);
      EXPECT_LE(graph->CurrentPosition(), graph->Duration());
      ASSERT_TRUE(graph->Pause());
    }
    // A seek past the frames holds the last one, and reads the end.
    ASSERT_TRUE(graph->SetCurrentPosition(500));
    EXPECT_LE(graph->CurrentPosition(), graph->Duration());
    EXPECT_LE(graph->Grabber()->FramesDecoded(), uint64_t{6 * kFrames});
  }
}

// Honest clips of every picture coding play, their frames decoded.
TEST(VideoClaimsTest, HonestPicturesOfEveryCodingPlay) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"AVI, arithmetic JPEG", CodedJpegClip(Coding::kArithmetic, "avimux")},
      {"AVI, progressive JPEG", CodedJpegClip(Coding::kProgressive, "avimux")},
      {"mp4, baseline JPEG", CodedJpegClip(Coding::kBaseline, "qtmux")},
      {"AVI, PNG", Honest("pngenc", "avimux")},
      {"mp4, PNG", Honest("pngenc", "qtmux")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.bytes.size(), 500u);
    auto graph = VideoGraph::Create({AudioSink::kFake, false});
    ASSERT_TRUE(graph->RenderFile(WriteAll(c.bytes)));
    ASSERT_NE(graph->Grabber(), nullptr);
    ASSERT_TRUE(graph->SetCurrentPosition(1.05));
    size_t size = 0;
    ASSERT_TRUE(graph->Grabber()->GetCurrentBuffer(&size, nullptr));
    EXPECT_EQ(size, size_t{kWidth} * kHeight * 4);
    std::vector<uint8_t> frame(size);
    ASSERT_TRUE(graph->Grabber()->GetCurrentBuffer(&size, frame.data()));
    EXPECT_NEAR(frame[size / 2], Grey(10), 3);
  }
}

TEST(VideoClaimsTest, ALargeHonestClipStillPlays) {
  const std::string path = WriteAll(Honest("jpegenc", "matroskamux", 1920, 1080, 3));
  auto graph = VideoGraph::Create({AudioSink::kFake, false});
  ASSERT_TRUE(graph->RenderFile(path));
  ASSERT_NE(graph->Video(), nullptr);
  EXPECT_EQ(graph->Video()->Width(), 1920);
  EXPECT_EQ(graph->Video()->Height(), 1080);
  ASSERT_TRUE(graph->SetCurrentPosition(0.2));
  size_t size = 0;
  ASSERT_TRUE(graph->Grabber()->GetCurrentBuffer(&size, nullptr));
  EXPECT_EQ(size, size_t{1920} * 1080 * 4);
}

}  // namespace claims_test
}  // namespace platform::media
