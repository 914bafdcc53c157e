/*
 * Checks the speech shape set by passing it through memory streams. ReadBody runs a caller's
 * writer, closes the stream with the end tag and reads the bytes into a fresh set; SampleSet
 * supplies the known content that the tests compare against. The cases cover a full round trip,
 * foreign chunks around or instead of the payload, and counts that do not fit the bytes present.
 */
#include "player/scene/speech_shape_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/format/sub_chunk_writer.h"

namespace plenar {
namespace {

// Writes a body with the writer, then "END ", and reads it into a new set.
template <typename Body>
std::unique_ptr<CSpeechShapeSet> ReadBody(Body body, bool* ok = nullptr) {
  CMemoryStream memory;
  {
    // The inner block ends the writer's life before a reader is opened over the same memory.
    auto out = CChunkStream::InitOverMemory(memory, true);
    body(*out);
    out->WriteInt(MakeTag("END "));
  }
  auto in = CChunkStream::InitOverMemory(memory, false);
  auto set = std::make_unique<CSpeechShapeSet>();
  const bool read = set->Read(*in);
  if (ok) *ok = read;
  return set;
}

std::unique_ptr<CSpeechShapeSet> SampleSet() {
  auto set = std::make_unique<CSpeechShapeSet>();
  set->SetText(0, "Hello");
  set->SetText(1, "Head");
  set->SetText(2, "kept");
  // A rate other than the default 30, so a rate that was never read would show up in the
  // comparison.
  set->SetRate(25);
  for (int32_t id : {3, 19}) {
    auto shape = std::make_unique<CSpeechShape>();
    shape->SetId(id);
    // Shape 19 gets no values, which takes a track with a value count of 0 through the round trip.
    if (id == 3) shape->Values() = {0.25f, 0.5f, 1.0f};
    set->AddShape(std::move(shape));
  }
  return set;
}

TEST(SpeechShapeSetTest, WrittenSetReadsBackTheSame) {
  auto original = SampleSet();
  bool ok = false;
  auto set = ReadBody([&](CChunkStream& out) { original->Write(out); }, &ok);
  EXPECT_TRUE(ok);
  EXPECT_STREQ(set->GetName(), "Hello");
  EXPECT_STREQ(set->GetTargetName(), "Head");
  EXPECT_STREQ(set->Text(2), "kept");
  EXPECT_EQ(set->GetRate(), 25);
  ASSERT_EQ(set->GetShapeCount(), 2);
  EXPECT_EQ(set->GetShape(0)->GetId(), 3);
  EXPECT_EQ(set->GetShape(0)->Values(), (std::vector<float>{0.25f, 0.5f, 1.0f}));
  EXPECT_EQ(set->GetShape(1)->GetId(), 19);
  EXPECT_EQ(set->GetShape(1)->GetValueCount(), 0);
  EXPECT_EQ(set->GetShape(1)->GetValue(0), 0.0f);
  // Index 3 is one past the last of the three values.
  EXPECT_EQ(set->GetShape(0)->GetValue(3), 0.0f);
  EXPECT_EQ(set->GetShape(0)->GetValue(-1), 0.0f);
  EXPECT_EQ(set->GetShape(2), nullptr);
  EXPECT_EQ(set->GetShape(-1), nullptr);
}

TEST(SpeechShapeSetTest, OtherChunksAreSkippedAndAMissingPayloadLeavesTheSetEmpty) {
  auto original = SampleSet();
  auto set = ReadBody([&](CChunkStream& out) {
    WriteSubChunk(out, MakeTag("XTRA"), false, [](CChunkStream& c) { c.WriteInt(7); });
    original->Write(out);
  });
  EXPECT_EQ(set->GetShapeCount(), 2);
  auto empty = ReadBody([](CChunkStream& out) {
    WriteSubChunk(out, MakeTag("XTRA"), false, [](CChunkStream& c) { c.WriteInt(7); });
  });
  EXPECT_EQ(empty->GetShapeCount(), 0);
  EXPECT_EQ(empty->GetName(), nullptr);
  EXPECT_EQ(empty->GetRate(), 30);
}

// Counts that the sub-chunk cannot hold leave what an earlier sub-chunk gave.
TEST(SpeechShapeSetTest, OversizedCountsKeepTheEarlierData) {
  auto original = SampleSet();
  struct Case {
    const char* what;
    int32_t shapes, values;
  };
  // The last case claims 536870912 floats, which is 2147483648 bytes, one more than a signed
  // 32-bit size can hold.
  const Case cases[] = {
      {"negative shape count", -1, 0},
      {"shape count past the bytes", 1 << 28, 0},
      {"negative value count", 1, -5},
      {"value count past the bytes", 1, 1 << 29},
  };
  for (const Case& c : cases) {
    auto set = ReadBody([&](CChunkStream& out) {
      original->Write(out);
      // The good payload comes first, so there is data to lose. With 1 << 28 shapes, the first
      // shape reads as 0 values and id 1; the second takes the bits of 1.0f as its value count and
      // finds no bytes left for its id.
      WriteSubChunk(out, kTagSpeechShapeSet, false, [&](CChunkStream& body) {
        for (int i = 0; i < 3; ++i) body.WriteString("x");
        body.WriteInt(30);
        body.WriteInt(c.shapes);
        body.WriteInt(c.values);
        body.WriteInt(1);
        body.WriteFloat(1.0f);
      });
    });
    EXPECT_EQ(set->GetShapeCount(), 2) << c.what;
    EXPECT_STREQ(set->GetName(), "Hello") << c.what;
  }
}

}  // namespace
}  // namespace plenar
