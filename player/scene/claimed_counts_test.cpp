// Counts stored in object data are claims: a reader's memory follows the bytes that
// arrived, not the count. The readers run over an unbounded stream, as every stream of
// a load is, with this binary's allocator counting the bytes they hold at most.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"
#include "player/format/memory_stream.h"
#include "player/scene/named_array.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/speech_shape_set.h"
#include "testing/common/pack_writer.h"
#include "testing/failing_allocator/failing_allocator.h"

namespace plenar {
namespace {

std::vector<uint8_t> Payload(const std::string& text) {
  std::vector<uint8_t> bytes;
  tools::PackError error;
  EXPECT_TRUE(tools::PackPayload(text, MakeTag("0951"), &bytes, &error)) << error.message;
  return bytes;
}

// Reads bytes with read, over a load's budget, and answers the most bytes held at once
// beyond those held before.
size_t PeakOfRead(const std::vector<uint8_t>& bytes, platform::base::DecodeBudget* budget,
                  const std::function<void(CChunkStream&)>& read) {
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  stream->set_decode_budget(budget);
  const size_t before = kvx_testing::LiveBytes();
  kvx_testing::ResetPeakBytes();
  read(*stream);
  return kvx_testing::PeakBytes() - before;
}

// Each case's claim comes in a few bytes; the object after it, read with the same
// budget, still loads.
TEST(ClaimedCountsTest, ReadersHoldOnlyWhatArrived) {
  constexpr size_t kMostHeld = size_t{2} << 20;
  struct Case {
    const char* name;
    std::string claim;
    std::string valid;
    std::function<int(CChunkStream&)> read;  // the items read
  };
  const auto named_arrays = [](CChunkStream& s) {
    CNamedArrayList list;
    list.Read(s);
    return list.GetCount();
  };
  const auto speech_shapes = [](CChunkStream& s) {
    CSpeechShapeSet set;
    set.Read(s);
    return set.GetShapeCount();
  };
  const auto skin = [](CChunkStream& s) {
    CMeshNode node;
    s.PeekTag();
    s.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(s);
    node.ReadSkin(*chunk);
    return node.GetSkin(false) ? node.GetSkin(false)->GetVertexCount() : 0;
  };
  const std::string kValidArray = "chunk MMMP { i32 2; str \"good\"; i32 1; i32 1 2 3 4 }";
  const std::string kValidShapes =
      "chunk LPSH { nostr; nostr; nostr; i32 25; i32 1; i32 1 7; f32 0.5 }";
  const Case kCases[] = {
      {"named array of 134 M records",
       "chunk MMMP length 2147483000 { i32 1; str \"bad\"; i32 134217727; i32 1 2 3 4 }",
       kValidArray, named_arrays},
      {"speech set of 2^28 shapes",
       "chunk LPSH length 2147483000 { nostr; nostr; nostr; i32 25; i32 268435455; i32 1 7 }",
       kValidShapes, speech_shapes},
      {"speech shape of 2^29 values",
       "chunk LPSH length 2147483000 { nostr; nostr; nostr; i32 25; i32 1; i32 536870911 7 }",
       kValidShapes, speech_shapes},
      {"skin vertex of 30 M weights",
       "chunk SKIN length 2147483000 { u8 0; i32 1; i32 30000000; i32 1 2 }",
       "chunk SKIN { u8 0; i32 1; i32 1; i32 3 4 }", skin},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::base::DecodeBudget budget;
    int items = -1;
    EXPECT_LE(PeakOfRead(Payload(c.claim), &budget, [&](CChunkStream& s) { items = c.read(s); }),
              kMostHeld);
    EXPECT_EQ(items, 0);
    EXPECT_LE(PeakOfRead(Payload(c.valid), &budget, [&](CChunkStream& s) { items = c.read(s); }),
              kMostHeld);
    EXPECT_EQ(items, 1);
  }
}

}  // namespace
}  // namespace plenar
