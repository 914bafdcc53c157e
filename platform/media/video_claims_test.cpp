// Files whose headers lie about their frames: rates no stream has, and sizes the bytes
// cannot hold. Each is made here from an honest file by rewriting header fields.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/temp_file.h"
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

// kFrames frames at 10 fps through `encoder` into `muxer`; the file's bytes.
Bytes Honest(const std::string& encoder, const std::string& muxer, int width = kWidth,
             int height = kHeight, int frames = kFrames) {
  VideoFileLayout layout;
  layout.width = width;
  layout.height = height;
  layout.fps = 10;
  layout.frames = frames;
  layout.encoder = encoder;
  layout.muxer = muxer;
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

// Every JPEG frame header (baseline) rewritten to claim width x height.
Bytes ClaimInJpegHeaders(Bytes b, int width, int height) {
  for (size_t at = Find(b, {0xFF, 0xC0, 0x00, 0x11, 0x08}); at != std::string::npos;
       at = Find(b, {0xFF, 0xC0, 0x00, 0x11, 0x08}, at + 1)) {
    b[at + 5] = uint8_t(height >> 8);
    b[at + 6] = uint8_t(height);
    b[at + 7] = uint8_t(width >> 8);
    b[at + 8] = uint8_t(width);
  }
  return b;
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
