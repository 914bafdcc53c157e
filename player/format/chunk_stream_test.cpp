/*
 * Builds small chunked byte streams in memory and checks how chunk streams read, bound, nest,
 * decode and write them. A chunk is a little-endian tag, a 32-bit length and the payload. Test
 * bytes go into a memory stream, a top stream opens over it, and child streams open over a chunk's
 * payload or a decoder. A child has its own position, limit and status, and closing it moves the
 * parent on, so the tests close streams by ending scopes and look at the parent afterwards.
 * Reading past a limit gives kEnd, while a source that runs out before the limit gives kError. The
 * last tests cover the decode budget that limits what a load may allocate.
 */
#include "player/format/chunk_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/byte_order.h"
#include "player/format/decode_budget.h"
#include "player/format/memory_stream.h"

namespace plenar {

using platform::base::StoreLE32;
using platform::base::StoreLE64;
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Le32(uint32_t v) {
  Bytes b(4);
  StoreLE32(b.data(), v);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A chunk: tag, length, payload.
Bytes Chunk(const char (&tag)[5], const Bytes& payload) {
  // Tag and length take four bytes each, so a payload starts 8 bytes into its chunk. The length
  // counts the payload alone: a payload of 1 byte makes a chunk of 9.
  return Cat({Le32(MakeTag(tag)), Le32(static_cast<uint32_t>(payload.size())), payload});
}

// A read stream over bytes held in its own memory stream.
struct Reader {
  // The bytes must be in memory before a test reads through top. An empty vector is skipped
  // because its data() may be null.
  explicit Reader(const Bytes& bytes) {
    if (!bytes.empty()) memory.Write(bytes.data(), bytes.size());
    top = CChunkStream::InitOverMemory(memory, /*write=*/false);
  }
  // Declared before top because members are destroyed in reverse order: the stream goes first,
  // while the memory it reads still exists.
  CMemoryStream memory;
  std::unique_ptr<CChunkStream> top;
};

// The top stream's bytes as one chunk payload: opens a child over "length + payload".
struct ChunkReader : Reader {
  // length is separate from the payload so that a test can set the limit below or above the bytes
  // really there. The base is built first, so top already exists when the chunk is opened on it,
  // and InitOverChunk takes the length from the front of top.
  ChunkReader(const Bytes& payload, uint32_t length)
      : Reader(Cat({Le32(length), payload})), chunk(CChunkStream::InitOverChunk(*top)) {}
  explicit ChunkReader(const Bytes& payload)
      : ChunkReader(payload, static_cast<uint32_t>(payload.size())) {}
  // A derived member is destroyed before the base's members, so the chunk closes while its parent,
  // top, is still alive.
  std::unique_ptr<CChunkStream> chunk;
};

// The output is sized from total_size() first, since CopyOut fills the space it is given. Call it
// after the writer has closed.
Bytes Drain(CMemoryStream& memory) {
  Bytes out(memory.total_size());
  memory.CopyOut(out);
  return out;
}

// A stream made straight over memory has no chunk around it: no parent, itself as root, and no
// limit.
TEST(ChunkStreamTest, MemoryStreamsAreUnboundedVersion0300) {
  CMemoryStream memory;
  auto reader = CChunkStream::InitOverMemory(memory, false);
  auto writer = CChunkStream::InitOverMemory(memory, true);
  EXPECT_EQ(reader->mode(), StreamMode::kRead);
  EXPECT_EQ(writer->mode(), StreamMode::kWrite);
  EXPECT_EQ(reader->limit(), CChunkStream::kUnbounded);
  EXPECT_EQ(reader->version(), kVersion0300);
  EXPECT_EQ(reader->root(), reader.get());
  EXPECT_EQ(reader->parent(), nullptr);
}

// A tag is read whole or not at all. With "ABCDE" and a length of 3, five bytes exist but three
// lie within the limit, so the peek returns kTagEnd and the position stays 0.
TEST(ChunkStreamTest, PeekTagNeedsFourBytesBeforeTheLimit) {
  struct Case {
    const char* name;
    Bytes payload;
    uint32_t length;
    uint32_t tag;
    size_t position;
  };
  const Case kCases[] = {
      {"four bytes left", Text("ABCD"), 4, MakeTag("ABCD"), 4},
      {"three bytes left", Text("ABC"), 3, kTagEnd, 0},
      {"nothing left", {}, 0, kTagEnd, 0},
      {"bytes beyond the limit do not count", Text("ABCDE"), 3, kTagEnd, 0},
      {"source shorter than the limit", Text("AB"), 8, kTagEnd, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkReader r(c.payload, c.length);
    EXPECT_EQ(r.chunk->PeekTag(), c.tag);
    EXPECT_EQ(r.chunk->position(), c.position);
    EXPECT_EQ(r.chunk->status(), StreamStatus::kOk);  // a failed tag read ends lists quietly
  }
}

TEST(ChunkStreamTest, PeekedTagIsCachedUntilTaken) {
  ChunkReader r(Text("ABCDEFGH"));
  EXPECT_EQ(r.chunk->PeekTag(), MakeTag("ABCD"));
  EXPECT_EQ(r.chunk->PeekTag(), MakeTag("ABCD"));
  // Peeking already moves the position over the tag's four bytes. The second peek answers from the
  // cache, so the position is still 4 and not 8.
  EXPECT_EQ(r.chunk->position(), 4u);
  EXPECT_EQ(r.chunk->TakeTag(), MakeTag("ABCD"));
  EXPECT_FALSE(r.chunk->tag_peeked());
  EXPECT_EQ(r.chunk->PeekTag(), MakeTag("EFGH"));
}

// A match consumes the tag. A mismatch keeps it peeked, so the caller can still look at it or try
// another tag; the position is 4 either way because the bytes have been read. When no whole tag
// can be read, nothing stays peeked.
TEST(ChunkStreamTest, ExpectTag) {
  struct Case {
    const char* name;
    Bytes payload;
    uint32_t length;
    bool peek_first;
    bool result;
    bool peeked_after;
    size_t position;
  };
  const Case kCases[] = {
      {"peeked and equal", Text("HEAD"), 4, true, true, false, 4},
      {"peeked and different", Text("NODE"), 4, true, false, true, 4},
      {"read and equal", Text("HEAD"), 4, false, true, false, 4},
      {"read and different", Text("NODE"), 4, false, false, true, 4},
      {"three bytes left", Text("HEA"), 3, false, false, false, 0},
      // A source that ends early puts the position past the limit.
      {"short source", Text("HE"), 6, false, false, false, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkReader r(c.payload, c.length);
    // Decides whether ExpectTag finds a cached tag or has to read one itself; both ways must give
    // the same outcome.
    if (c.peek_first) r.chunk->PeekTag();
    EXPECT_EQ(r.chunk->ExpectTag(MakeTag("HEAD")), c.result);
    EXPECT_EQ(r.chunk->tag_peeked(), c.peeked_after);
    EXPECT_EQ(r.chunk->position(), c.position);
  }
}

// The limit must end a list that has no end chunk. The two chunks take 9 and 10 bytes, so the
// limit is 19 and NEXT, which begins at 19, must not be seen as a third entry.
TEST(ChunkStreamTest, ListWithoutEndChunkEndsWithThePayload) {
  const Bytes list = Cat({Chunk("AAAA", Text("x")), Chunk("BBBB", Text("yz"))});
  ChunkReader r(Cat({list, Chunk("NEXT", {})}), static_cast<uint32_t>(list.size()));
  std::vector<uint32_t> tags;
  for (uint32_t tag; (tag = r.chunk->PeekTag()) != kTagEnd;) {
    tags.push_back(r.chunk->TakeTag());
    // The child is opened for its closing: at the end of each pass its destructor moves the list
    // past the payload, so the next peek lands on a tag.
    auto child = CChunkStream::InitOverChunk(*r.chunk);
    // Stops the loop if the list fails to end at its limit and runs on into NEXT.
    ASSERT_LE(tags.size(), 2u);
  }
  EXPECT_EQ(tags, (std::vector<uint32_t>{MakeTag("AAAA"), MakeTag("BBBB")}));
  EXPECT_EQ(r.chunk->status(), StreamStatus::kOk);
  EXPECT_EQ(r.chunk->position(), list.size());
}

// HALF takes 4 + 4 + 8 = 16 bytes. The child reads half of its payload, and closing it has to skip
// the other four bytes for the parent to stand at 16, on NEXT.
TEST(ChunkStreamTest, ClosingAChildMovesTheParentPastTheWholeChunk) {
  Reader r(Cat({Chunk("HALF", Text("abcdefgh")), Chunk("NEXT", Text("z"))}));
  ASSERT_EQ(r.top->PeekTag(), MakeTag("HALF"));
  r.top->TakeTag();
  {
    auto child = CChunkStream::InitOverChunk(*r.top);
    EXPECT_EQ(child->limit(), 8u);
    EXPECT_EQ(child->base_offset(), 8u);
    char half[4];
    EXPECT_EQ(child->Read(half, 4), 4u);
    EXPECT_EQ(r.top->position(), 8u);  // a child does not move its parent while open
  }
  EXPECT_EQ(r.top->position(), 16u);
  EXPECT_EQ(r.top->status(), StreamStatus::kOk);
  EXPECT_EQ(r.top->PeekTag(), MakeTag("NEXT"));
}

// kEnd says that a child used up its own payload, which is no fault of the parent, so it stays
// behind; kError means that the source itself failed, so it is passed up.
TEST(ChunkStreamTest, CloseHandsStatusButNotTheChildsTagToTheParent) {
  struct Case {
    const char* name;
    Bytes source;  // the whole top stream: tag, length, payload (maybe cut)
    size_t reads;  // bytes the child reads after peeking
    StreamStatus child_status;
    StreamStatus parent_status;
  };
  // The peeked tag uses 4 of the payload's 8 bytes. Reading 9 more meets the limit, hence kEnd. In
  // the cut chunks the length claims 12 while 8 bytes exist: reading 6 after the tag stays within
  // the limit but runs out of source, hence kError. With no read at all the child is still kOk,
  // and it is the skip over the 8 bytes claimed to remain that fails, in the parent.
  const Case kCases[] = {
      {"ok", Chunk("OUTR", Text("TAG1abcd")), 4, StreamStatus::kOk, StreamStatus::kOk},
      {"end stays with the child", Chunk("OUTR", Text("TAG1abcd")), 9, StreamStatus::kEnd,
       StreamStatus::kOk},
      // The missing tail of a cut chunk is found when the close skips it, if not before.
      {"error reaches the parent", Cat({Le32(MakeTag("OUTR")), Le32(12), Text("TAG1abcd")}), 6,
       StreamStatus::kError, StreamStatus::kError},
      {"short skip on close", Cat({Le32(MakeTag("OUTR")), Le32(12), Text("TAG1abcd")}), 0,
       StreamStatus::kOk, StreamStatus::kError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Reader r(c.source);
    r.top->PeekTag();
    r.top->TakeTag();
    {
      auto child = CChunkStream::InitOverChunk(*r.top);
      EXPECT_EQ(child->PeekTag(), MakeTag("TAG1"));
      char scratch[16];
      child->Read(scratch, c.reads);
      EXPECT_EQ(child->status(), c.child_status);
    }
    EXPECT_EQ(r.top->status(), c.parent_status);
    // The child closes with TAG1 still peeked. That tag belongs to the child's payload, so the
    // parent must not take it for its own next tag.
    EXPECT_FALSE(r.top->tag_peeked());
  }
}

// Lists inside chunks end with their own "END ": it must not end the enclosing list.
TEST(ChunkStreamTest, EndOfANestedListDoesNotEndTheOuterList) {
  // The end mark is a bare tag with no length after it, so inner is 9 + 4 = 13 bytes.
  const Bytes inner = Cat({Chunk("LEAF", Text("x")), Le32(kTagEnd)});
  Reader r(Cat({Chunk("OBJ1", inner), Chunk("OBJ2", inner), Le32(kTagEnd)}));
  int objects = 0;
  for (uint32_t tag; (tag = r.top->PeekTag()) != kTagEnd;) {
    r.top->TakeTag();
    // The object closes at the end of the pass with its end tag still cached. If that tag went up
    // to the parent, the outer loop would stop after one object instead of two.
    auto object = CChunkStream::InitOverChunk(*r.top);
    while (object->PeekTag() != kTagEnd) object->SkipChunk();
    ++objects;
  }
  EXPECT_EQ(objects, 2);
}

// A plain child made with method 0 reads the same bytes as its parent, with no length in front.
// TAG2's bytes are already consumed when the child closes, so the tag must go back to the parent
// or the parent would miss it. A child over a chunk does the opposite and keeps its tag.
TEST(ChunkStreamTest, PlainChildHandsItsPeekedTagBack) {
  Reader r(Text("TAG1TAG2"));
  {
    auto plain = CChunkStream::InitDecoder(*r.top, 0);
    EXPECT_EQ(plain->PeekTag(), MakeTag("TAG1"));
    plain->TakeTag();
    EXPECT_EQ(plain->PeekTag(), MakeTag("TAG2"));
  }
  EXPECT_TRUE(r.top->tag_peeked());
  EXPECT_EQ(r.top->TakeTag(), MakeTag("TAG2"));
}

TEST(ChunkStreamTest, ChildLengthIsClampedToTheEnclosingChunk) {
  // The inner chunk claims 100 bytes inside an outer payload of 12.
  const Bytes inner = Cat({Le32(MakeTag("INNR")), Le32(100), Text("abcd")});
  Reader r(Cat({Chunk("OUTR", inner), Chunk("NEXT", Text("zz"))}));
  r.top->PeekTag();
  r.top->TakeTag();
  {
    auto outer = CChunkStream::InitOverChunk(*r.top);
    ASSERT_EQ(outer->PeekTag(), MakeTag("INNR"));
    outer->TakeTag();
    {
      auto child = CChunkStream::InitOverChunk(*outer);
      // The outer payload is 12 bytes, and the inner tag and length use 8 of them, which leaves 4
      // whatever the inner length claims.
      EXPECT_EQ(child->limit(), 4u);
      Bytes got(16);
      EXPECT_EQ(child->Read(got.data(), got.size()), 4u);
      // The claimed 100 bytes do not count as missing source: the limit was already cut to 4, so
      // the read ends with kEnd, and the top stream is still kOk after both children have closed.
      EXPECT_EQ(child->status(), StreamStatus::kEnd);
    }
    EXPECT_EQ(outer->position(), outer->limit());
  }
  EXPECT_EQ(r.top->PeekTag(), MakeTag("NEXT"));
  EXPECT_EQ(r.top->status(), StreamStatus::kOk);
}

// A skip stops at the enclosing chunk's limit. With 0xFFFFFFFF a plain 32-bit sum of position and
// length would wrap, 8 + 0xFFFFFFFF giving 7, and send the stream backwards; the expected position
// is 12 for every length in the table.
TEST(ChunkStreamTest, SkipChunkStaysInsideTheEnclosingChunk) {
  struct Case {
    const char* name;
    uint32_t length;
  };
  const Case kCases[] = {{"fits", 4}, {"beyond the chunk", 40}, {"huge", 0xFFFFFFFFu}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes list = Cat({Le32(MakeTag("SKIP")), Le32(c.length), Text("abcd")});
    Reader r(Cat({Chunk("OUTR", list), Chunk("NEXT", Text("zz"))}));
    r.top->PeekTag();
    r.top->TakeTag();
    {
      auto outer = CChunkStream::InitOverChunk(*r.top);
      ASSERT_EQ(outer->PeekTag(), MakeTag("SKIP"));
      // Called with the tag still peeked, SkipChunk drops the tag, reads the length and passes
      // over the payload, so there is no TakeTag before it.
      outer->SkipChunk();
      EXPECT_FALSE(outer->tag_peeked());
      EXPECT_EQ(outer->position(), list.size());
      EXPECT_EQ(outer->PeekTag(), kTagEnd);
    }
    EXPECT_EQ(r.top->PeekTag(), MakeTag("NEXT"));
  }
}

TEST(ChunkStreamTest, BoundedReads) {
  ChunkReader r(Text("ab"));
  int32_t value = 7;
  EXPECT_FALSE(r.chunk->ReadInt(&value));
  // A value that cannot be read whole is set to zero, so neither the caller's old 7 nor the two
  // bytes that did arrive show through.
  EXPECT_EQ(value, 0);
  EXPECT_EQ(r.chunk->status(), StreamStatus::kEnd);
  EXPECT_EQ(r.chunk->position(), 2u);  // the two bytes count
  uint8_t byte = 9;
  EXPECT_EQ(r.chunk->ReadByte(&byte), 0u);  // sticky
  EXPECT_EQ(byte, 0);
}

// The payload is packed without padding: 2 + 1 + 4 + 4 + 8 = 19 bytes. The reads must follow that
// order, because one read of the wrong width would shift all the later values.
TEST(ChunkStreamTest, ScalarsAreLittleEndian) {
  Bytes doubles(8);
  // 3.25 has an exact binary form, so the test can compare with equality after the round trip.
  const double pi = 3.25;
  uint64_t bits;
  std::memcpy(&bits, &pi, 8);
  StoreLE64(doubles.data(), bits);
  ChunkReader r(Cat({{0x34, 0x12, 0x7F}, Le32(0xFFFFFFFEu), Le32(0x3F800000u), doubles}));
  uint16_t s;
  uint8_t b;
  int32_t i;
  float f;
  double d;
  EXPECT_TRUE(r.chunk->ReadShort(&s));
  EXPECT_EQ(s, 0x1234);
  EXPECT_EQ(r.chunk->ReadByte(&b), 1u);
  EXPECT_EQ(b, 0x7F);
  EXPECT_TRUE(r.chunk->ReadInt(&i));
  EXPECT_EQ(i, -2);
  EXPECT_TRUE(r.chunk->ReadFloat(&f));
  EXPECT_EQ(f, 1.0f);
  EXPECT_TRUE(r.chunk->ReadDouble(&d));
  EXPECT_EQ(d, 3.25);
  // All 19 bytes are used up, so this read fails and overwrites the earlier 3.25 with zero.
  EXPECT_FALSE(r.chunk->ReadDouble(&d));
  EXPECT_EQ(d, 0.0);
}

// The return value counts whole elements, not bytes. With the limit at 10, two integers take 8
// bytes and the two bytes left are consumed but make no value, so the count is 2 and the position
// 10.
TEST(ChunkStreamTest, ArraysKeepTheCompleteValues) {
  struct Case {
    const char* name;
    Bytes payload;
    uint32_t length;
    size_t complete;
    StreamStatus status;
    size_t position;
  };
  const Bytes three = Cat({Le32(1), Le32(0xFFFFFFFFu), Le32(3)});
  const Case kCases[] = {
      {"all there", three, 12, 3, StreamStatus::kOk, 12},
      {"limit inside the third", three, 10, 2, StreamStatus::kEnd, 10},
      {"source ends inside the third", Bytes(three.begin(), three.begin() + 9), 12, 2,
       StreamStatus::kError, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkReader r(c.payload, c.length);
    // Filled with 9 to tell three things apart: values that were read, the third element, which is
    // zeroed when incomplete, and the fourth, which lies past the requested count and must keep
    // its 9.
    int32_t values[4] = {9, 9, 9, 9};
    EXPECT_EQ(r.chunk->ReadIntArray(values, 3), c.complete);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], c.complete == 3 ? 3 : 0);
    EXPECT_EQ(values[3], 9);
    EXPECT_EQ(r.chunk->status(), c.status);
    EXPECT_EQ(r.chunk->position(), c.position);
  }
  ChunkReader r(Cat({Le32(0x3F800000u), Le32(0x40000000u)}));
  float floats[3] = {5, 5, 5};
  EXPECT_EQ(r.chunk->ReadFloatArray(floats, 3), 2u);
  EXPECT_EQ(floats[0], 1.0f);
  EXPECT_EQ(floats[1], 2.0f);
  EXPECT_EQ(floats[2], 0.0f);
}

TEST(ChunkStreamTest, ReadBytesZeroesWhatItCouldNotRead) {
  ChunkReader r(Text("abc"));
  char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(r.chunk->ReadBytes(buffer, 6), 3u);
  // Both strings are given their length of 6, since otherwise the embedded NULs would end the
  // comparison after "abc".
  EXPECT_EQ(std::string(buffer, 6), std::string("abc\0\0\0", 6));
}

// The stream's version picks the string form: a length in front for kVersion0300, a closing NUL
// for kVersion0100. The return value is the number of characters kept, and text that arrived
// before a failure is kept as well.
TEST(ChunkStreamTest, ReadString) {
  struct Case {
    const char* name;
    uint32_t version;
    Bytes payload;
    std::string text;
    StreamStatus status;
  };
  // In the 0300 case with NUL bytes, "abc\0" reads as the length 0x00636261, about 6.5 million,
  // with nothing left behind it: the result is empty and kEnd. The length beyond the chunk is cut
  // to the 3 bytes that remain, so "xyz" is returned, also with kEnd.
  const Case kCases[] = {
      {"length form", kVersion0300, Cat({Le32(3), Text("abcd")}), "abc", StreamStatus::kOk},
      {"zero length is no string", kVersion0300, Le32(0), "", StreamStatus::kOk},
      {"missing length", kVersion0300, Text("ab"), "", StreamStatus::kEnd},
      // The NUL form's bytes read as a length in other versions; the length is bounded
      // by what remains, so nothing is allocated for it.
      {"NUL bytes in a 0300 stream", kVersion0300, Text(std::string("abc\0", 4)), "",
       StreamStatus::kEnd},
      {"NUL form", kVersion0100, Text(std::string("abc\0d", 5)), "abc", StreamStatus::kOk},
      {"NUL form up to the end of the chunk", kVersion0100, Text("abc"), "abc", StreamStatus::kEnd},
      {"empty NUL form is no string", kVersion0100, Bytes{0}, "", StreamStatus::kOk},
      {"length beyond the chunk", kVersion0300, Cat({Le32(0xFFFFFFF0u), Text("xyz")}), "xyz",
       StreamStatus::kEnd},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkReader r(c.payload);
    r.chunk->set_version(c.version);
    // Starts with old text so that the empty cases prove the string is cleared and not left alone.
    std::string text = "old";
    EXPECT_EQ(r.chunk->ReadString(&text), c.text.size());
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(r.chunk->status(), c.status);
  }
}

// An unbounded stream has no limit to cut the length down to, so the claim of about 2 GB stands
// until the data runs out. That is a source ending early, so the status is kError, where the same
// claim inside a chunk gives kEnd.
TEST(ChunkStreamTest, HugeStringLengthInAnUnboundedStreamReadsOnlyWhatArrives) {
  Reader r(Cat({Le32(0x7FFFFFF0u), Text("tail")}));
  std::string text;
  EXPECT_EQ(r.top->ReadString(&text), 4u);
  EXPECT_EQ(text, "tail");
  EXPECT_EQ(r.top->status(), StreamStatus::kError);
}

TEST(ChunkStreamTest, ByteVectorsGrowOnlyWithWhatArrives) {
  // A claimed length far beyond an unbounded stream's data keeps only what came.
  Reader r(Text("tail"));
  // The old element must be gone afterwards: the vector is replaced, not appended to. It is used
  // again below, where "tail" must give way to the larger data.
  std::vector<uint8_t> bytes = {9};
  EXPECT_FALSE(r.top->ReadByteVector(0x7FFFFFF0u, &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "tail");

  // More than one growth step, all present.
  const std::string big((3 << 20) + 5, 'k');
  Reader whole(Text(big));
  EXPECT_TRUE(whole.top->ReadByteVector(big.size(), &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
}

TEST(ChunkStreamTest, ClaimedCountsCostOnlyTheBytesThatArrive) {
  // Each reader is given a count far beyond the data of an unbounded stream: it keeps the
  // complete values that came and holds no more than one growth step beyond them.
  struct Row {
    const char* name;
    size_t complete;  // of the twelve values given
    // Reports capacity as well as size, because memory reserved on the strength of the claimed
    // count would not show in the size.
    std::function<bool(CChunkStream&, size_t* kept, size_t* capacity_bytes)> read;
  };
  const Row kRows[] = {
      {"ints", 12,
       [](CChunkStream& s, size_t* kept, size_t* bytes) {
         std::vector<int32_t> v;
         const bool all = s.ReadIntVector(0x7FFFFFF0u, &v);
         *kept = v.size();
         *bytes = v.capacity() * sizeof(int32_t);
         return all;
       }},
      {"floats", 12,
       [](CChunkStream& s, size_t* kept, size_t* bytes) {
         std::vector<float> v;
         const bool all = s.ReadFloatVector(0x7FFFFFF0u, &v);
         *kept = v.size();
         *bytes = v.capacity() * sizeof(float);
         return all;
       }},
      {"records", 3,
       [](CChunkStream& s, size_t* kept, size_t* bytes) {
         std::vector<std::array<int32_t, 4>> v;
         // ReadRecords calls this for one record at a time, and false means that the record is
         // incomplete. Twelve integers make three records of four; the fourth has one stray byte
         // and is not kept.
         const bool all = ReadRecords(0x7FFFFFF0u, &v, [&](std::array<int32_t, 4>& r) {
           return s.ReadIntArray(r.data(), r.size()) == r.size();
         });
         *kept = v.size();
         *bytes = v.capacity() * sizeof(v[0]);
         return all;
       }},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Bytes data;
    for (uint32_t i = 0; i < 12; ++i) {
      const Bytes value = Le32(i);
      data.insert(data.end(), value.begin(), value.end());
    }
    data.push_back(0xAB);  // the start of a value that never completes
    Reader r(data);
    size_t kept = 0, bytes = 0;
    EXPECT_FALSE(row.read(*r.top, &kept, &bytes));
    EXPECT_EQ(kept, row.complete);
    // The claim is over 2 billion elements, or some 8 GB of integers, while 49 bytes arrive.
    // Capacity must stay within 1 MiB.
    EXPECT_LE(bytes, size_t{1} << 20);
  }
  // All present, over several growth steps.
  std::vector<int32_t> many(300000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<int32_t>(i * 7);
  Bytes data(many.size() * 4);
  for (size_t i = 0; i < many.size(); ++i) StoreLE32(data.data() + 4 * i, many[i]);
  Reader whole(data);
  std::vector<int32_t> read = {5};
  EXPECT_TRUE(whole.top->ReadIntVector(many.size(), &read));
  EXPECT_EQ(read, many);
}

TEST(ChunkStreamTest, ClaimsPastTheBudgetAreRefusedAndCountNothing) {
  Reader r(Text("data"));
  platform::base::DecodeBudget budget;
  // Set before the child is opened, because the child takes its budget from the parent at that
  // point.
  r.top->set_decode_budget(&budget);
  auto child = CChunkStream::InitDecoder(*r.top, 0);
  // The child shares the load's budget. Asking counts nothing (the allocation charges
  // itself): a claim beyond the room is refused, one within it leaves the budget as it was.
  EXPECT_FALSE(child->AdmitsAllocation(uint64_t{1} << 32));
  EXPECT_FALSE(child->AdmitsAllocation(platform::base::DecodeBudget::kBaseBytes + 1));
  EXPECT_TRUE(child->AdmitsAllocation(platform::base::DecodeBudget::kBaseBytes));
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_FALSE(budget.spent());
  // What the load already holds leaves only the rest.
  ASSERT_TRUE(budget.Charge(platform::base::DecodeBudget::kBaseBytes - 10));
  EXPECT_FALSE(child->AdmitsAllocation(11));
  EXPECT_TRUE(child->AdmitsAllocation(10));
  EXPECT_EQ(budget.used(), platform::base::DecodeBudget::kBaseBytes - 10);
  // Without a budget one claim may take at most the fixed amount.
  Reader alone(Text("data"));
  EXPECT_TRUE(alone.top->AdmitsAllocation(platform::base::DecodeBudget::kBaseBytes));
  EXPECT_FALSE(alone.top->AdmitsAllocation(platform::base::DecodeBudget::kBaseBytes + 1));
}

// A string over the maximum loses its tail but not its place in the stream: the surplus is read
// and dropped, so the next field starts where it should. The 'z' after the string checks this,
// since a reader that stopped at the maximum would return a 'q'.
TEST(ChunkStreamTest, LongStringsKeepTheirHeadAndStayInStep) {
  struct Case {
    const char* name;
    uint32_t version;
    Bytes payload;
    size_t kept;
  };
  const Bytes nul_text(3000, 'q');
  const Bytes text(CChunkStream::kMaxStringLength + 5000, 'q');
  const Case kCases[] = {
      {"NUL form", kVersion0100, Cat({nul_text, Bytes{0}}), CChunkStream::kMaxNulString},
      {"length form", kVersion0300, Cat({Le32(static_cast<uint32_t>(text.size())), text}),
       CChunkStream::kMaxStringLength},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkReader r(Cat({c.payload, Text("z")}));
    r.chunk->set_version(c.version);
    std::string kept;
    EXPECT_EQ(r.chunk->ReadString(&kept), c.kept);
    EXPECT_EQ(kept, std::string(c.kept, 'q'));
    uint8_t next;
    EXPECT_EQ(r.chunk->ReadByte(&next), 1u);
    EXPECT_EQ(next, 'z');
  }
}

// 10000 bytes fill two blocks of 4096 and leave 1808 for the third. Write takes an element size
// and a count but returns bytes, 4 * 2500 = 10000, and a size of zero writes nothing. The blocks
// are examined after the scope has closed the writer.
TEST(ChunkStreamTest, WritesGoOutInBlocks) {
  CMemoryStream memory;
  {
    auto out = CChunkStream::InitOverMemory(memory, true);
    const Bytes big(10000, 7);
    EXPECT_EQ(out->Write(big.data(), 4, 2500), 10000u);
    EXPECT_EQ(out->position(), 10000u);
    EXPECT_EQ(out->write_offset(), 10000u);
    EXPECT_EQ(out->Write(big.data(), 0, 5), 0u);
  }
  ASSERT_EQ(memory.block_count(), 3u);
  EXPECT_EQ(memory.block(0).used(), 4096u);
  EXPECT_EQ(memory.block(1).used(), 4096u);
  EXPECT_EQ(memory.block(2).used(), 1808u);
}

TEST(ChunkStreamTest, WritesStopOnceTheRootHasFailed) {
  CMemoryStream memory;
  auto reader = CChunkStream::InitOverMemory(memory, false);
  uint8_t byte;
  // The read fails on empty memory and marks the stream, which is its own root, as failed. From
  // then on a write returns 0.
  reader->ReadByte(&byte);  // nothing there: kError
  ASSERT_EQ(reader->status(), StreamStatus::kError);
  EXPECT_EQ(reader->WriteByte(1), 0u);
}

// Each return value includes the four length bytes, so "Box01" gives 4 + 5 = 9. A null pointer and
// an empty string both come out as a length of zero and cannot be told apart when read back.
TEST(ChunkStreamTest, StringsRoundTrip) {
  CMemoryStream memory;
  {
    auto out = CChunkStream::InitOverMemory(memory, true);
    EXPECT_EQ(out->WriteString("Box01"), 9u);
    EXPECT_EQ(out->WriteString(""), 4u);
    EXPECT_EQ(out->WriteString(static_cast<const char*>(nullptr)), 4u);
    EXPECT_EQ(out->WriteString(std::string_view("x")), 5u);
  }
  EXPECT_EQ(Drain(memory), Cat({Le32(5), Text("Box01"), Le32(0), Le32(0), Le32(1), Text("x")}));
}

// Writes a chunk as the writers do: payload gathered apart, then tag, length, payload;
// compressed with flags when they are not 0.
void WriteChunk(CChunkStream& out, uint32_t tag, const Bytes& payload, unsigned flags = 0) {
  // The length goes out ahead of the payload, and the compressed size is known only after
  // compression, so the payload is collected here first. The inner scope closes the gathering
  // stream before the size is taken.
  CMemoryStream gathered;
  {
    auto gather = CChunkStream::InitOverMemory(gathered, true);
    gather->WriteBytes(payload.data(), payload.size());
  }
  out.WriteInt(tag);
  if (flags == 0) {
    out.WriteInt(static_cast<uint32_t>(gathered.total_size()));
  } else {
    gathered.Compress(flags);
    // The extra one is the method byte, which lies inside the chunk in front of the data. Without
    // it the reader's limit would cut off the last byte. method() is asked after Compress, which
    // settles it.
    out.WriteInt(static_cast<uint32_t>(gathered.total_size() + 1));
    out.WriteByte(gathered.method());
  }
  gathered.FlushTo(out);
}

TEST(ChunkStreamTest, CompressedChunksReadBackThroughInitDecoder) {
  const Bytes runs(5000, 0x20);
  Bytes noise(300);
  // 131 is odd, so the low byte takes all 256 values before it repeats. That leaves compression
  // nothing to gain, and the chunk is expected to be stored with method 0, while the run of equal
  // bytes uses method 2.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
  CMemoryStream memory;
  {
    auto out = CChunkStream::InitOverMemory(memory, true);
    WriteChunk(*out, MakeTag("RUNS"), runs,
               CMemoryStream::kCompressSmaller | CMemoryStream::kTryMethod2);
    WriteChunk(*out, MakeTag("NOIS"), noise,
               CMemoryStream::kCompressSmaller | CMemoryStream::kTryMethod2);
    WriteChunk(*out, MakeTag("LAST"), Text("end"));
  }
  auto in = CChunkStream::InitOverMemory(memory, false);
  for (const auto& [tag, payload, method] :
       {std::tuple{MakeTag("RUNS"), runs, 2}, std::tuple{MakeTag("NOIS"), noise, 0}}) {
    ASSERT_EQ(in->PeekTag(), tag);
    in->TakeTag();
    // The decoder is declared after this chunk and so is destroyed before it; then the chunk
    // closes and moves the outer stream to the next tag. The order matters because the decoder
    // reads through the chunk.
    auto chunk = CChunkStream::InitOverChunk(*in);
    uint8_t stored_method;
    ASSERT_EQ(chunk->ReadByte(&stored_method), 1u);
    EXPECT_EQ(stored_method, method);
    auto decoder = CChunkStream::InitDecoder(*chunk, stored_method);
    // Ten bytes more than expected, so a decoder that produced too much would be noticed; the read
    // must stop at the payload's true size.
    Bytes got(payload.size() + 10);
    EXPECT_EQ(decoder->Read(got.data(), got.size()), payload.size());
    got.resize(payload.size());
    EXPECT_EQ(got, payload);
  }
  EXPECT_EQ(in->PeekTag(), MakeTag("LAST"));
  EXPECT_EQ(in->status(), StreamStatus::kOk);
}

TEST(ChunkStreamTest, InitDecoderKinds) {
  struct Case {
    const char* name;
    int method;
    bool plain_child;
  };
  // The low byte of the method decides: 0x102 has low byte 2 and gets a decoder, while 0x81 and -1
  // (low byte 0xFF) fall outside 1 to 3 and give a plain child, as 0 does.
  const Case kCases[] = {
      {"stored", 0, true},
      {"method 1", 1, false},
      {"method 2", 2, false},
      {"method 3", 3, false},
      {"4", 4, true},
      {"negative", -1, true},
      {"byte 0x81", 0x81, true},
      {"0x102 is 2", 0x102, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkReader r(Text("abcdefgh"));
    r.chunk->set_version(MakeTag("0200"));
    uint8_t skip;
    // Moves the parent on by one byte first, so that the child has to start at the parent's
    // current place: 8 - 1 = 7 bytes remain and the base offset is one higher.
    r.chunk->ReadByte(&skip);
    auto stream = CChunkStream::InitDecoder(*r.chunk, c.method);
    EXPECT_EQ(stream->version(), MakeTag("0200"));
    if (c.plain_child) {
      EXPECT_EQ(stream->parent(), r.chunk.get());
      EXPECT_EQ(stream->limit(), 7u);
      EXPECT_EQ(stream->base_offset(), r.chunk->base_offset() + 1);
      char rest[7];
      EXPECT_EQ(stream->Read(rest, 7), 7u);
      EXPECT_EQ(std::string(rest, 7), "bcdefgh");
    } else {
      // A decoder's positions count decoded bytes, which do not match the parent's, so it stands
      // as its own root without a limit and takes over just the version. These cases check how it
      // is set up and read nothing from it.
      EXPECT_EQ(stream->parent(), nullptr);
      EXPECT_EQ(stream->root(), stream.get());
      EXPECT_EQ(stream->limit(), CChunkStream::kUnbounded);
      EXPECT_EQ(stream->mode(), StreamMode::kRead);
    }
  }
}

TEST(ChunkStreamTest, ChildrenInheritVersionAndRootStatus) {
  Reader r(Cat({Chunk("OUTR", Chunk("INNR", Text("abc")))}));
  r.top->set_version(kVersion0100);
  r.top->PeekTag();
  r.top->TakeTag();
  auto outer = CChunkStream::InitOverChunk(*r.top);
  EXPECT_EQ(outer->version(), kVersion0100);
  EXPECT_EQ(outer->root(), r.top.get());
  outer->PeekTag();
  outer->TakeTag();
  auto inner = CChunkStream::InitOverChunk(*outer);
  // Offsets count from the start of the top stream, not from the parent: 8 bytes for the outer tag
  // and length and 8 for the inner ones. The root is likewise the top stream and not the direct
  // parent.
  EXPECT_EQ(inner->base_offset(), 16u);
  EXPECT_EQ(inner->root(), r.top.get());
}

// A load's budget is in force on its thread: every stream made there carries it, memory
// copies included. Held charges give their bytes back when they go, and one held past its
// budget's end gives back to nothing.
TEST(DecodeBudgetTest, TheBudgetInForceReachesEveryStreamAndChargesGoBack) {
  // Declared outside the block so that it outlives the budget it is charged to.
  platform::base::DecodeCharge outliving;
  {
    platform::base::DecodeBudget budget;
    CBudgetInForce in_force(&budget);
    EXPECT_EQ(CBudgetInForce::Current(), &budget);
    CMemoryStream memory;
    auto copy = CChunkStream::InitOverMemory(memory, /*write=*/false);
    EXPECT_EQ(copy->decode_budget(), &budget);
    // The stream and the charges' bookkeeping are memory of the load: they count too.
    uint64_t base = 0;
    {
      platform::base::DecodeCharge held(copy->decode_budget());
      // Taken after the charge exists, so that the charge's own bookkeeping is already in the base
      // and the difference below is exactly the 1000 reserved.
      base = budget.used();
      ASSERT_TRUE(held.Reserve(1000));
      EXPECT_EQ(budget.used(), base + 1000);
      // A refusal counts nothing and leaves the budget as it was.
      EXPECT_FALSE(held.Reserve(platform::base::DecodeBudget::kBaseBytes));
      EXPECT_EQ(held.held(), 1000u);
      EXPECT_FALSE(held.Admits(platform::base::DecodeBudget::kBaseBytes));
      EXPECT_FALSE(budget.spent());
    }
    EXPECT_EQ(budget.used(), base);
    // The peak keeps the highest use after the bytes have gone back, and the refused request must
    // not have raised it.
    EXPECT_EQ(budget.peak(), base + 1000);
    outliving = platform::base::DecodeCharge(&budget);
    ASSERT_TRUE(outliving.Reserve(5));
  }
  EXPECT_EQ(CBudgetInForce::Current(), nullptr);
  // The budget is gone, so nothing limits the charge any more and even 2^40 bytes are admitted.
  // Clearing it and reserving again must work without touching the old budget.
  EXPECT_TRUE(outliving.Admits(uint64_t{1} << 40));
  outliving.Clear();
  EXPECT_TRUE(outliving.Reserve(1));
}

}  // namespace
}  // namespace plenar
