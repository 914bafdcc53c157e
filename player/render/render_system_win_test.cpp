#include "player/render/render_system_win.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/log.h"
#include "player/render/vertex_collector.h"

namespace plenar {
namespace {

platform::base::CpuFeatures NoSse2() { return {true, true, false}; }
platform::base::CpuFeatures Nothing() { return {}; }

TEST(RenderSystemWinTest, FeaturesNeedBothARequestAndTheProcessor) {
  CRenderSystemWin system(NoSse2, CRenderSystemWin::NoRuntime());
  EXPECT_TRUE(system.Init());
  EXPECT_EQ(g_renderSystem.load(), &system);
  // After Init every feature is off until requested.
  EXPECT_FALSE(system.IsMmxEnabled() || system.IsSseEnabled() || system.IsSse2Enabled());
  system.RequestMmx(true);
  system.RequestSse(true);
  system.RequestSse2(true);
  EXPECT_TRUE(system.IsMmxEnabled());
  EXPECT_TRUE(system.IsSseEnabled());
  EXPECT_FALSE(system.IsSse2Enabled());  // the processor lacks it
  // The request is remembered apart from the enabled state, so it reads true although the feature
  // stayed off.
  EXPECT_TRUE(system.IsSse2Requested());
  system.RequestSse(false);  // forced off on any processor
  EXPECT_FALSE(system.IsSseEnabled());
  EXPECT_TRUE(system.IsMmxEnabled());

  // A second system is initialised while the first is still alive, and the global pointer moves to
  // the later one.
  CRenderSystemWin bare(Nothing, CRenderSystemWin::NoRuntime());
  bare.Init();
  bare.RequestSse(true);
  EXPECT_FALSE(bare.IsSseEnabled());
  EXPECT_EQ(g_renderSystem.load(), &bare);
}

TEST(RenderSystemWinTest, ThisProcessorsFeaturesAreFound) {
  CCpuInfo info;
  const platform::base::CpuFeatures features = platform::base::QueryCpuFeatures();
  EXPECT_EQ(info.mmx, features.mmx);
  EXPECT_EQ(info.sse, features.sse);
  EXPECT_EQ(info.sse2, features.sse2);
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  system.Init();
  system.RequestSse2(true);
  // Compared with the detected value rather than with true, so the test also holds on a processor
  // without SSE2.
  EXPECT_EQ(system.IsSse2Enabled(), features.sse2);
}

TEST(RenderSystemWinTest, AMissingRuntimeIsLoggedOncePerInitAndGivesNoRoot) {
  std::vector<std::string> lines;
  // The sink holds a reference to lines, so it has to be replaced before lines goes out of scope
  // at the end of the test.
  platform::base::SetLogSink(
      [&lines](platform::base::LogLevel, std::string_view line) { lines.emplace_back(line); });
  {
    platform::gl::RuntimeOptions options;
    options.library = "libkvx-no-such-runtime.so";
    CRenderSystemWin missing(NoSse2, options);
    missing.Init();
    EXPECT_FALSE(missing.HasDirect3D());
    EXPECT_EQ(missing.CreateDirect3D(CRenderSystemWin::kDirect3DSdkVersion), nullptr);
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the reason after it free.
    EXPECT_EQ(lines[0].rfind("accelerated device unavailable: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find('\n'), std::string::npos);
    missing.Init();
    EXPECT_EQ(lines.size(), 2u);
  }
  platform::base::SetLogSink({});
  EXPECT_EQ(g_renderSystem.load(), nullptr);  // the system that went was the current one
}

TEST(VertexCollectorTest, BlocksAppendInOrderAndBeginStartsOver) {
  constexpr size_t kStride = 6;
  std::vector<uint32_t> vertices(74 * kStride, 0);
  std::vector<uint8_t> codes(74, 0);
  CVertexCollector collector;
  collector.SetTarget(vertices.data(), codes.data(), kStride);
  CVertexSink& sink = collector;
  int source = 0;
  sink.Begin(&source);
  EXPECT_EQ(collector.source(), &source);
  uint32_t next_word = 0;
  uint8_t next_code = 0;
  // Blocks of 64 and 10 fill the 74 vertices exactly. Words and codes are numbered on across both,
  // so the second block starts at word 384 (64 * 6) with code 64, and each element must equal its
  // index at the end.
  for (size_t block : {size_t{64}, size_t{10}}) {
    std::vector<uint32_t> words(block * kStride);
    std::vector<uint8_t> block_codes(block);
    for (uint32_t& w : words) w = next_word++;
    for (uint8_t& c : block_codes) c = next_code++;
    EXPECT_TRUE(collector.AppendWithCodes(words.data(), block, block_codes.data()));
  }
  sink.End();
  EXPECT_EQ(collector.count(), 74u);
  for (size_t i = 0; i < vertices.size(); ++i) EXPECT_EQ(vertices[i], i);
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], i);
  sink.Begin(nullptr);
  const uint32_t one[kStride] = {9, 9, 9, 9, 9, 9};
  EXPECT_TRUE(sink.Append(one, 1));
  EXPECT_EQ(vertices[0], 9u);
  // Only the first vertex was overwritten: word 6, the first of the second vertex, still holds 6
  // from the earlier run, while the count started again from 0.
  EXPECT_EQ(vertices[kStride], kStride);
  EXPECT_EQ(collector.count(), 1u);
}

}  // namespace
}  // namespace plenar
