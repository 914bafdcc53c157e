// Named arrays: the "MMMS" list reader, its bounds and the copies a rebuilt mesh takes.
#include "player/scene/named_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/pack_writer.h"

namespace plenar {
namespace {

// A text that does not pack fails the calling test, but the function still returns, since the
// check is a non-fatal one.
std::vector<uint8_t> Payload(const std::string& text) {
  std::vector<uint8_t> bytes;
  tools::PackError error;
  EXPECT_TRUE(tools::PackPayload(text, MakeTag("0951"), &bytes, &error)) << error.message;
  return bytes;
}

// The result is the list reader's own, which does not tell of dropped arrays; callers check the
// list's count for that.
bool ReadList(const std::vector<uint8_t>& bytes, CNamedArrayList* list) {
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  return list->Read(*stream);
}

TEST(NamedArrayTest, ReadsArraysAndSkipsOtherChunks) {
  CNamedArrayList list;
  // The XXXX chunk stands between the two arrays, so finding the second one shows that the skip
  // ended exactly at the next chunk.
  ASSERT_TRUE(ReadList(Payload(R"(
      chunk MMMP { i32 7; str "Smile"; i32 2; i32 4; f32 1 2 3; i32 9; f32 -1 0 0.5 }
      chunk XXXX { i32 1 }
      chunk MMMP { i32 8; str "Empty"; i32 0 }
      end)"),
                       &list));
  ASSERT_EQ(list.GetCount(), 2);
  CNamedArray* smile = list.FindByName("Smile");
  ASSERT_NE(smile, nullptr);
  EXPECT_EQ(smile->GetId(), 7);
  ASSERT_EQ(smile->GetCount(), 2);
  EXPECT_EQ(smile->GetRecord(1)->values[0], 9u);
  // Record 0 is 4, 1, 2, 3, so index 2 holds the float 2 as raw bits, not as the integer 2.
  EXPECT_EQ(smile->GetRecord(0)->values[2], 0x40000000u);  // 2.0f
  EXPECT_EQ(smile->GetRecord(2), nullptr);
  EXPECT_EQ(smile->GetRecord(-1), nullptr);
  // A count of 0 gives an array without records; names compare exactly.
  CNamedArray* empty = list.FindByName("Empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetCount(), 0);
  EXPECT_EQ(empty->GetRecord(0), nullptr);
  EXPECT_EQ(list.FindByName("smile"), nullptr);
}

TEST(NamedArrayTest, CountsPastTheChunkAreRefused) {
  struct Case {
    const char* name;
    const char* text;
    int arrays;
  };
  // Each refused case breaks at a different point: a count far above the four values present, a
  // count below zero, and a record with three of its four values. The last case shows that the
  // walk recovers after a failed array.
  const Case kCases[] = {
      {"count past the bytes", "chunk MMMP { i32 1; str \"A\"; i32 1000000; i32 1 2 3 4 }", 0},
      {"negative count", "chunk MMMP { i32 1; str \"A\"; i32 -1 }", 0},
      {"short record", "chunk MMMP { i32 1; str \"A\"; i32 1; i32 1 2 3 }", 0},
      {"bad array, then a good one",
       "chunk MMMP { i32 1; str \"A\"; i32 9 }\nchunk MMMP { i32 2; str \"B\"; i32 1; i32 1 2 3 4 "
       "}",
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CNamedArrayList list;
    EXPECT_TRUE(ReadList(Payload(std::string(c.text) + "\nend"), &list));
    EXPECT_EQ(list.GetCount(), c.arrays);
  }
}

TEST(NamedArrayTest, CopiesAndCountAreStable) {
  CNamedArray array;
  array.SetItemName("Blink");
  array.SetId(3);
  array.SetCount(2);
  array.SetCount(5);  // a second call keeps the records
  ASSERT_EQ(array.GetCount(), 2);
  array.GetRecord(1)->values[3] = 42;
  CNamedArrayList from;
  from.Append(array.Copy().release());
  CNamedArrayList to;
  to.CopyFrom(from);
  CNamedArray* copy = to.FindByName("Blink");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, from.GetHead());
  EXPECT_EQ(copy->GetId(), 3);
  // The value has passed through two copies by now, Copy and then CopyFrom.
  EXPECT_EQ(copy->GetRecord(1)->values[3], 42u);
  copy->SetItemName(nullptr);
  // Clearing gives a null name, not an empty string.
  EXPECT_EQ(copy->GetName(), nullptr);
}

}  // namespace
}  // namespace plenar
