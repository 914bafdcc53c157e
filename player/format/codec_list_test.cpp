/*
 * Tests the codec list with one small decoder that logs what it reads. The fixture registers that
 * decoder for three ids in a factory table of its own and builds a list from it, then the tests
 * check lookup, the contents of the table and the handling of chunks held in memory. Each log
 * entry joins the id, the value read and the argument, so one string shows which codec ran and
 * what it received.
 */
#include "player/format/codec_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "player/format/chunk_object.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/object_file_builder.h"

namespace plenar {
namespace {

using tools::Bytes;

constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

// A CodecFactory is a plain function pointer and cannot carry a log into the codec, so the fixture
// publishes its own here and clears the pointer in TearDown.
std::vector<std::string>* g_decoded = nullptr;

// Reads one int of its chunk and logs it with the id.
class IntCodec : public CCodecEntry {
 public:
  // Reads four bytes whatever the chunk's size, leaving any rest for HandleChunk to skip. GetId
  // works here because RegisterCodecs sets the id after the factory returns.
  bool Decode(CChunkStream& stream, CChunkObject*, int argument) override {
    int32_t value = 0;
    stream.ReadInt(&value);
    if (g_decoded) {
      g_decoded->push_back(TagName(GetId()) + " " + std::to_string(value) + " " +
                           std::to_string(argument));
    }
    return true;
  }
  bool IsAvailable() const override { return true; }
};

// Ignores the id, so one class serves every id, as the factory contract allows.
std::unique_ptr<CCodecEntry> MakeIntCodec(uint32_t) { return std::make_unique<IntCodec>(); }

struct Input {
  explicit Input(const Bytes& bytes) {
    memory.Write(bytes.data(), bytes.size());
    stream = CChunkStream::InitOverMemory(memory, false);
  }
  // Declared before stream because members are destroyed in reverse order: the stream over this
  // memory must go first.
  CMemoryStream memory;
  std::unique_ptr<CChunkStream> stream;
};

class CodecListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_decoded = &decoded;
    // KSUN is registered last but stands first in the table, so the order test can tell table
    // order from registration order.
    factories.Register(T("UMES"), MakeIntCodec);
    factories.Register(T("IMES"), MakeIntCodec);
    factories.Register(T("KSUN"), MakeIntCodec);
    ASSERT_EQ(RegisterCodecs(list, factories), 3);
  }
  void TearDown() override { g_decoded = nullptr; }

  std::vector<std::string> decoded;
  CCodecFactories factories;
  CCodecList list;
};

TEST_F(CodecListTest, DescriptorsFollowTheTableInSearchOrder) {
  std::vector<uint32_t> ids;
  for (CCodecEntry* codec : list.Items<CCodecEntry>()) ids.push_back(codec->GetId());
  EXPECT_EQ(ids, (std::vector<uint32_t>{T("KSUN"), T("UMES"), T("IMES")}));
  const CCodecEntry* umes = list.FindCodec(T("UMES"));
  ASSERT_NE(umes, nullptr);
  EXPECT_EQ(umes->GetCategory(), kCodecMesh);
  EXPECT_EQ(umes->GetShortName(), "None");
  EXPECT_EQ(umes->GetLongName(), "No compression");
  EXPECT_EQ(umes->GetOption(0), 1);
  EXPECT_EQ(umes->GetOption(1), 1);
  EXPECT_EQ(list.FindCodec(T("KSUN"))->GetOption(0), 0);
  // CMES has a row but no factory here, while NONE has no row at all; both give null.
  EXPECT_EQ(list.FindCodec(T("CMES")), nullptr);
  EXPECT_EQ(list.FindCodec(T("NONE")), nullptr);
}

TEST_F(CodecListTest, TheTableHasTwentyDistinctIds) {
  // The set drops duplicates, so a size of 20 proves the ids distinct, which the static_assert on
  // the row count cannot.
  std::set<uint32_t> ids;
  for (const CodecDescriptor& row : CodecDescriptors()) ids.insert(row.id);
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_FALSE(factories.Register(T("NONE"), MakeIntCodec));
  // The wavelet keyframe codec carries two parameters.
  CCodecFactories all;
  for (const CodecDescriptor& row : CodecDescriptors()) all.Register(row.id, MakeIntCodec);
  CCodecList full;
  EXPECT_EQ(RegisterCodecs(full, all), 20);
  const auto parameters = full.FindCodec(T("KWVS"))->GetParameters();
  EXPECT_EQ(std::vector<int32_t>(parameters.begin(), parameters.end()),
            (std::vector<int32_t>{100, 100}));
  // The stored array has two elements, but the row's count of 1 limits what is returned.
  EXPECT_EQ(full.FindCodec(T("VSWO"))->GetParameters().size(), 1u);
}

TEST_F(CodecListTest, HandleChunkDecodesKnownTagsAndLeavesOthers) {
  struct Case {
    const char* name;
    Bytes input;
    bool handled;
    std::vector<std::string> decoded;
    uint32_t next_tag;  // peeked after the offer
  };
  // In "partly read" the payload is 5004 bytes and the decoder takes 4, so NEXT can be peeked only
  // if closing the chunk skips the other 5000. The unhandled cases expect their own tag to be
  // still waiting.
  const Case kCases[] = {
      {"end", tools::EndChunk(), false, {}, kTagEnd},
      {"unknown", tools::Cat({tools::Chunk(T("XXXX"), tools::Le32(5))}), false, {}, T("XXXX")},
      {"mesh",
       tools::Cat({tools::Chunk(T("UMES"), tools::Le32(7)), tools::Chunk(T("NEXT"), {})}),
       true,
       {"UMES 7 3"},
       T("NEXT")},
      {"same decoder, other id",
       tools::Cat({tools::Chunk(T("IMES"), tools::Le32(8)), tools::Chunk(T("NEXT"), {})}),
       true,
       {"IMES 8 3"},
       T("NEXT")},
      {"partly read",
       tools::Cat({tools::Chunk(T("KSUN"), tools::Cat({tools::Le32(9), Bytes(5000, 1)})),
                   tools::Chunk(T("NEXT"), {})}),
       true,
       {"KSUN 9 3"},
       T("NEXT")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    decoded.clear();
    Input input(c.input);
    const uint32_t tag = input.stream->PeekTag();
    EXPECT_EQ(list.HandleChunk(tag, *input.stream, nullptr, 3), c.handled);
    EXPECT_EQ(decoded, c.decoded);
    EXPECT_EQ(input.stream->PeekTag(), c.next_tag);
    EXPECT_EQ(input.stream->status(), StreamStatus::kOk);
  }
}

TEST_F(CodecListTest, ATruncatedChunkReachesTheParentsStatus) {
  Bytes input = tools::Chunk(T("UMES"), tools::Le32(7));
  // Cuts off the last two bytes, so the chunk ends early. HandleChunk still returns true because a
  // codec was found; only the parent's status shows the failure.
  input.resize(input.size() - 2);
  Input stream(input);
  EXPECT_TRUE(list.HandleChunk(stream.stream->PeekTag(), *stream.stream, nullptr, 0));
  EXPECT_NE(stream.stream->status(), StreamStatus::kOk);
}

TEST(CodecEntryTest, BaseAnswers) {
  CCodecEntry entry;
  EXPECT_FALSE(entry.IsAvailable());
  EXPECT_TRUE(entry.AcceptsSound(nullptr));
  // Starts at a non-zero value so that the written 0 is visible.
  uint32_t out = 5;
  entry.QueryInfo(&out);
  EXPECT_EQ(out, 0u);
  EXPECT_FALSE(entry.GetShortName().has_value());
  entry.SetShortName("x");
  // Null after "x" must clear the name again, not merely leave it unset.
  entry.SetShortName(nullptr);
  EXPECT_FALSE(entry.GetShortName().has_value());
}

}  // namespace
}  // namespace plenar
