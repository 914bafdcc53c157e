/*
 * Packs short text descriptions and compares the resulting bytes with bytes put together by hand.
 * The expected side is built from little-endian, string, chunk and object helpers, so a layout
 * mistake in the packer cannot hide behind the packer's own code. The actual side runs through
 * Pack, then Body to take off the header and the keystream, and through Decode where the payload
 * is compressed. Malformed descriptions go to PackObjectFile or PackPayload directly, since Pack
 * records a test failure when packing fails. The statement registered for the shared-state test
 * keeps its running total in the PackState of one pack, so successive packs start from zero.
 */
#include "testing/common/pack_writer.h"

#include <gtest/gtest.h>

#include <any>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/base/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/object_seeds.h"

namespace plenar::tools {

using platform::base::LoadLE32;
using platform::base::StoreLE32;
using platform::base::StoreLEFloat;
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in order with nothing between them; alignment or padding in an expected layout
// has to be spelled out as bytes.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes U8(uint8_t v) { return {v}; }
Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes U32(uint32_t v) {
  Bytes b(4);
  StoreLE32(b.data(), v);
  return b;
}
Bytes F32(float v) {
  Bytes b(4);
  StoreLEFloat(b.data(), v);
  return b;
}
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }
// The length prefix counts the characters alone, with no terminator: LStr("dd") is 02 00 00 00 'd'
// 'd'.
Bytes LStr(std::string_view s) { return Cat({U32(static_cast<uint32_t>(s.size())), Text(s)}); }
Bytes ZStr(std::string_view s) { return Cat({Text(s), U8(0)}); }
// The tag is copied as it stands, neither padded nor checked, so callers must pass exactly four
// characters, as in "MAT " with its trailing space.
Bytes Chunk(std::string_view tag, const Bytes& payload) {
  return Cat({Text(tag), U32(static_cast<uint32_t>(payload.size())), payload});
}
// A top-level object of a "0300" or later file, stored (method byte 0 or 0x80).
Bytes Object(std::string_view tag, int32_t parent, uint8_t method_byte, const Bytes& payload) {
  // The chunk length covers the parent index and method byte as well as the payload: an object
  // holding one i32 has length 4 + 1 + 4 = 9. A parent of -1 becomes 0xFFFFFFFF.
  return Chunk(tag, Cat({U32(static_cast<uint32_t>(parent)), U8(method_byte), payload}));
}

Bytes Pack(std::string_view description) {
  Bytes file;
  PackError error;
  // A failed pack is recorded without ending the test, and the packer's line and message go into
  // the report. The returned bytes are then unspecified, so later mismatches in the same case may
  // be mere consequences.
  EXPECT_TRUE(PackObjectFile(description, &file, &error))
      << "line " << error.line << ": " << error.message;
  return file;
}

// The bytes after the 20-byte header, descrambled with the seed the header names.
Bytes Body(const Bytes& file) {
  // The range below would start past the end of a file cut inside its header, so such a file
  // yields an empty body.
  if (file.size() < kObjectFileHeaderSize) return {};
  Bytes body(file.begin() + kObjectFileHeaderSize, file.end());
  // The keystream begins with the first body byte, which is why the header is removed before this
  // call. The seed itself sits unscrambled at offset 8.
  ApplyKeystream(LoadLE32(file.data() + 8), body);
  return body;
}

// What a chunk stream's decoder makes of a stored payload of the method.
Bytes Decode(int method, const Bytes& coded) {
  CMemoryStream memory;
  memory.Write(coded.data(), coded.size());
  // The source reads from memory and the decoder from the source. Declared in this order, they are
  // destroyed in reverse, so neither outlives what it was built over.
  auto source = CChunkStream::InitOverMemory(memory, /*write=*/false);
  auto decoder = CChunkStream::InitDecoder(*source, method);
  Bytes out;
  uint8_t block[512];
  // Reads until a call returns nothing, because a single read may deliver fewer bytes than the
  // block holds or than the payload has left.
  size_t got;
  while ((got = decoder->Read(block, sizeof block)) > 0) out.insert(out.end(), block, block + got);
  return out;
}

TEST(PackWriterTest, HeaderAndScrambling) {
  const Bytes file = Pack(R"(
    magic "KVXF"; version "0951"; seed 1; reserved 0xDEADBEEF
    raw "abcd")");
  ASSERT_EQ(file.size(), 24u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 20),
            Cat({Text("KVXF0951"), U32(1), U32(0xDEADBEEF), U32(24)}));
  // These four keystream bytes for seed 1 are pinned as literals. Body undoes the scrambling with
  // ApplyKeystream itself, so a changed keystream would cancel out in tests that go through it and
  // shows here instead.
  EXPECT_EQ(Bytes(file.begin() + 20, file.end()),
            Bytes({'a' ^ 0xA6, 'b' ^ 0xE7, 'c' ^ 0x94, 'd' ^ 0x3D}));

  // An empty description is valid and gives a bare header: default magic and version, no body, and
  // a length field of 20.
  const Bytes defaults = Pack("");
  EXPECT_EQ(Bytes(defaults.begin(), defaults.begin() + 8), Text("KVXF0951"));
  EXPECT_EQ(LoadLE32(defaults.data() + 16), 20u);
}

TEST(PackWriterTest, TruncationAndLengthField) {
  const char* kObjects = "object HEAD { head 1 2 3 4 \"a\" \"b\" \"c\" \"d\" 5 6 \"e\" }\n";
  const Bytes whole = Pack(kObjects);
  // The truncate statement stands before the object yet cuts the finished file. The 30 bytes left
  // are the header and the first 10 body bytes, while the length field still says 82: header 20,
  // object header 13, HEAD payload 49.
  const Bytes cut = Pack(std::string("truncate 30\n") + kObjects);
  ASSERT_EQ(cut.size(), 30u);
  EXPECT_EQ(cut, Bytes(whole.begin(), whole.begin() + 30));
  // The length field keeps the complete file's length: the file was cut after writing.
  EXPECT_EQ(LoadLE32(cut.data() + 16), whole.size());

  // An overriding length is written unchecked, -5 as its 32-bit pattern 0xFFFFFFFB. The body must
  // stay the same, so the keystream may not depend on the length field.
  const Bytes overridden = Pack(std::string("filelength -5\n") + kObjects);
  EXPECT_EQ(LoadLE32(overridden.data() + 16), 0xFFFFFFFBu);
  EXPECT_EQ(Body(overridden), Body(whole));

  // A cut may fall inside the magic; the result need not hold a complete header.
  EXPECT_EQ(Pack("truncate 3").size(), 3u);
}

TEST(PackWriterTest, TopLevelObjects) {
  struct Case {
    const char* name;
    const char* description;
    Bytes body;
  };
  // Parent 0, no attach and method 0 are the defaults that the expected objects rely on. Given
  // lengths replace the computed ones without changing the data: "length 3" stands where 9 would
  // be counted. An unknown method such as 9 keeps its number in the method byte but leaves the
  // payload as it is. In the length form "" and nostr both become a zero length, and `end` writes
  // the bare tag "END " with no length after it.
  const Case kCases[] = {
      {"child of the content base", "object NODE { i32 7 }", Object("NODE", 0, 0x00, U32(7))},
      {"attachment of object 2", "object MESH parent 2 attach { u8 1 2 }",
       Object("MESH", 2, 0x80, Bytes{1, 2})},
      {"negative parent", "object NODE parent -1", Object("NODE", -1, 0x00, {})},
      {"0250 is not before 0300", "version 0250; object NODE", Object("NODE", 0, 0x00, {})},
      {"method 2 with attach", "object NODE parent 1 attach method 2 { fill 8 0x41 }",
       // Length 8, then one run token: control 16 repeats the group twice.
       Object("NODE", 1, 0x82, Cat({U32(8), U8(16), Text("AAAA")}))},
      {"a method no decoder takes is stored", "object NODE method 9 { hex 0102 }",
       Object("NODE", 0, 0x09, Bytes{1, 2})},
      {"bad object length", "object NODE length 3 { i32 1 }",
       Cat({Text("NODE"), U32(3), U32(0), U8(0), U32(1)})},
      {"bad chunk length", "object NODE { chunk NAME length 0xFFFFFFFF { u8 9 } }",
       Object("NODE", 0, 0, Cat({Text("NAME"), U32(0xFFFFFFFF), U8(9)}))},
      {"HEAD fields in the length form",
       R"(object HEAD { head 1 2 3 -4 "a" "" nostr "dd" 5 6 "e" })",
       Object("HEAD", 0, 0,
              Cat({U32(1), U32(2), U32(3), U32(0xFFFFFFFC), LStr("a"), U32(0), U32(0), LStr("dd"),
                   U32(5), U32(6), LStr("e")}))},
      {"nested chunks and scalars",
       R"(object AHEA {
            chunk AHE1
            chunk AHE2 { u16 1 0xFFFF }
            chunk "MAT " { tag ABCD; i8 -1; i16 -2; f32 1.5; i64 -1; nostr; lstr "x" }
            end
          })",
       Object("AHEA", 0, 0,
              Cat({Chunk("AHE1", {}), Chunk("AHE2", Cat({U16(1), U16(0xFFFF)})),
                   Chunk("MAT ", Cat({Text("ABCD"), U8(0xFF), U16(0xFFFE), F32(1.5f),
                                      Bytes(8, 0xFF), U32(0), LStr("x")})),
                   Text("END ")}))},
      {"compressed sub-chunk with method 2", "object MESH { chunk MRAW method 2 { fill 4 0 } }",
       Object("MESH", 0, 0, Chunk("MRAW", Cat({U8(2), U32(4), U8(0), U32(0)})))},
      {"repeat and raw bytes at the top", "repeat 2 { object NODE; raw \"x\" }",
       Cat({Object("NODE", 0, 0, {}), Text("x"), Object("NODE", 0, 0, {}), Text("x")})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Body(Pack(c.description)), c.body);
  }
}

TEST(PackWriterTest, CompressedObjectsDecodeToTheirPayload) {
  // The payload is 44 + 300 + 4 = 348 bytes. Its repeated words and long run give each method
  // something to shorten, which the size check below depends on.
  const Bytes payload = Cat(
      {Chunk("NAME", LStr("compressed compressed compressed")), Bytes(300, 0x55), Text("tail")});
  for (int method = 1; method <= 3; ++method) {
    for (bool attach : {false, true}) {
      SCOPED_TRACE("method " + std::to_string(method) + (attach ? " attach" : ""));
      const Bytes body = Body(Pack(
          "object MMES parent 4 method " + std::to_string(method) + (attach ? " attach" : "") +
          R"( { chunk NAME { str "compressed compressed compressed" }; fill 300 0x55; raw "tail" })"));
      // Stops here if the 13-byte object header (tag, length, parent, method byte) is incomplete,
      // because the reads below index into it.
      ASSERT_GE(body.size(), 13u);
      EXPECT_EQ(Bytes(body.begin(), body.begin() + 4), Text("MMES"));
      // The length leaves out its own four bytes and the tag's four, hence the 8.
      EXPECT_EQ(LoadLE32(body.data() + 4), body.size() - 8);
      EXPECT_EQ(LoadLE32(body.data() + 8), 4u);
      // The method number and the attach flag share this byte: method 3 with attach gives 0x83.
      EXPECT_EQ(body[12], method | (attach ? 0x80 : 0));
      const Bytes coded(body.begin() + 13, body.end());
      // Must be strictly smaller, so that a payload stored unchanged under a compressing method
      // number fails here.
      EXPECT_LT(coded.size(), payload.size());
      EXPECT_EQ(Decode(method, coded), payload);
    }
  }
}

TEST(PackWriterTest, EarlyVersionsCodeTheWholeBodyWithMethodOne) {
  struct Case {
    const char* name;
    const char* description;
    Bytes list;
  };
  // `str` and the strings of `head` take the form of the file's version, while `lstr` and `zstr`
  // keep theirs. In the "0200" case the attachments come out first although the description gives
  // children first. The 40 counts the child list: the inner NODE chunk 12, its attachment length
  // 4, the attachments 20 and an empty child length 4. Those 20 are the MESH chunk of 12 plus its
  // own two empty list lengths.
  const Case kCases[] = {
      {"0100: strings end in NUL, objects are plain chunks",
       R"(version "0100"
          object HEAD { head 1 2 3 4 "a" "" nostr "dd" 5 6 "e" }
          object NODE { str "n"; lstr "x"; zstr "z" })",
       Cat({Chunk("HEAD", Cat({U32(1), U32(2), U32(3), U32(4), ZStr("a"), U8(0), U8(0), ZStr("dd"),
                               U32(5), U32(6), ZStr("e")})),
            Chunk("NODE", Cat({ZStr("n"), LStr("x"), ZStr("z")}))})},
      {"0200: attachment and child lists follow each object",
       R"(version "0200"
          object NODE {
            i32 1
            children {
              object NODE { i32 2; attachments { object MESH { i32 3 } } }
            }
            attachments length 99 { object MESH }
          }
          object ZZZZ)",
       Cat({Chunk("NODE", U32(1)),
            // attachments (the length given in place of 16), then children; objects in
            // lists carry lists of their own
            U32(99), Chunk("MESH", {}), U32(0), U32(0), U32(40), Chunk("NODE", U32(2)), U32(20),
            Chunk("MESH", U32(3)), U32(0), U32(0), U32(0),
            // an object without lists still carries two empty ones
            Chunk("ZZZZ", {}), U32(0), U32(0)})},
      // Versions compare as 32-bit values with the fourth digit weighing most, so "0000"
      // comes before "0300" but "0250" does not.
      {"0000: no lists, length-form strings", R"(version "0000"; object NODE { str "n" })",
       Chunk("NODE", LStr("n"))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The whole body is one method 1 stream here, so it is descrambled first and then decoded
    // once, with no object headers to step over.
    EXPECT_EQ(Decode(1, Body(Pack(c.description))), c.list);
  }
}

TEST(PackWriterTest, PropertySets) {
  const Bytes body = Body(Pack(R"(
    object NODE { chunk 72PS {
      property matrix "Transform" identity
      alias vector "Translation" "Transform" -1 id 9
      property text "Scale" as float 2.5 flags 15 second "s"
      property bool "On" true
      property int "Raw" as 0x100
    } })"));
  const Bytes identity = Cat({F32(1), F32(0), F32(0), F32(0), F32(0), F32(1), F32(0), F32(0),
                              F32(0), F32(0), F32(1), F32(0), F32(0), F32(0), F32(0), F32(1)});
  // The number before a value marks its type and is no byte count: 64 for the matrix, 8 before a
  // four-byte float, 4 before a one-byte bool. `as` changes that number but not the enclosing tag,
  // so "Scale" stays in the text chunk 7400 while carrying a float. With a bare number such as
  // 0x100, no value follows. Flags default to 14, and a missing second string is written as length
  // 0.
  const Bytes expected = Object(
      "NODE", 0, 0,
      Chunk("72PS",
            Cat({Chunk("7406",
                       Chunk("7499", Cat({U8(14), LStr("Transform"), U32(0), U32(64), identity}))),
                 Chunk("7404", Cat({Chunk("7497", Cat({U32(16), LStr("Translation"),
                                                       LStr("Transform"), U16(0xFFFF)})),
                                    Chunk("7498", U32(9))})),
                 Chunk("7400",
                       Chunk("7499", Cat({U8(15), LStr("Scale"), LStr("s"), U32(8), F32(2.5f)}))),
                 Chunk("7402", Chunk("7499", Cat({U8(14), LStr("On"), U32(0), U32(4), U8(1)}))),
                 Chunk("7401", Chunk("7499", Cat({U8(14), LStr("Raw"), U32(0), U32(0x100)})))})));
  EXPECT_EQ(body, expected);
}

TEST(PackWriterTest, MultiplexedStreams) {
  // Streams of 18 and 14 bytes; one active at a time, packets of 4 bytes after the headers.
  const Bytes automatic = Body(Pack(R"(
    object MSTR { mstr active 1 packet 4 {
      stream NODE parent 1 { raw "hello" }
      stream MESH parent 2 attach { u8 7 }
    } })"));
  const Bytes s0 = Object("NODE", 1, 0x00, Text("hello"));
  const Bytes s1 = Object("MESH", 2, 0x80, U8(7));
  // Takes n bytes starting at from, without a bounds check; the callers stay inside the 18 and 14
  // bytes of the two streams.
  auto part = [](const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + from, b.begin() + from + n);
  };
  // The leading 2 is the stream count. Each packet is a stream index, a length and that many
  // bytes, and a length of zero closes the stream. After its header, "hello" travels as 4 + 1
  // bytes and is closed before the second stream sends its remaining byte.
  const Bytes packets = Cat({U32(2),
                             // first pass: each stream's 13-byte object header
                             U32(0), U32(13), part(s0, 0, 13), U32(1), U32(13), part(s1, 0, 13),
                             // one stream active at a time, 4 bytes per packet
                             U32(0), U32(4), part(s0, 13, 4), U32(0), U32(1), part(s0, 17, 1),
                             U32(0), U32(0), U32(1), U32(1), part(s1, 13, 1), U32(1), U32(0)});
  EXPECT_EQ(automatic, Object("MSTR", 0, 0, packets));

  // With packets listed by hand, nothing is added or corrected. The count stays 5 for one stream,
  // and `rest` takes the 18 - 2 = 16 bytes not yet sent. `packet 7 100` names an undefined stream,
  // so just its index and length are written, and the data is whatever follows, here one byte from
  // `hex`.
  const Bytes listed = Body(Pack(R"(
    object MSTR { mstr count 5 {
      stream NODE parent 1 { raw "hello" }
      packet 0 2; packet 0 rest; close 0
      packet 7 100
      hex ff
    } })"));
  EXPECT_EQ(listed, Object("MSTR", 0, 0,
                           Cat({U32(5), U32(0), U32(2), part(s0, 0, 2), U32(0), U32(16),
                                part(s0, 2, 16), U32(0), U32(0), U32(7), U32(100), U8(0xFF)})));
}

TEST(PackWriterTest, BadDescriptionsNameTheirLine) {
  struct Case {
    const char* description;
    int line;
    const char* message_part;
  };
  // An unclosed block is reported at the line that opened it, other errors at the statement at
  // fault, even inside a repeat. Several cases sit just past a limit: 256 and -32769 fit 8 and 16
  // bits under neither signed nor unsigned reading, and `truncate 21` is one more than the 20
  // bytes of an empty file.
  const Case kCases[] = {
      {"object NODE {\n  i32 1\n", 1, "has no '}'"},
      {"i32 1\n}\n", 2, "'}'"},
      {"str \"abc\n", 1, "unterminated string"},
      {"raw \"\\q\"", 1, "unknown escape"},
      {"\n\nfrobnicate 1", 3, "unknown statement"},
      {"i8 256", 1, "does not fit"},
      {"u16 -32769", 1, "does not fit"},
      {"f32 1,5", 1, "not a number"},
      {"tag ABC", 1, "four characters"},
      {"hex 0", 1, "odd number"},
      {"hex zz", 1, "not hex"},
      {"str abc", 1, "nostr"},
      {"version \"0951\"\nversion \"0300\"", 2, "given twice"},
      {"object NODE { seed 1 }", 1, "top level"},
      {"repeat 2 {\n seed 1\n}", 2, "top level"},
      {"object NODE parent 1 parent 2", 1, "given twice"},
      {"object NODE colour 3", 1, "unknown option"},
      {"object NODE method 128", 1, "outside"},
      {"object NODE { object MESH }", 1, "top level"},
      {"object NODE {\n children { object MESH }\n}", 2, "0200"},
      {"version \"0100\"\nobject NODE parent 0", 2, "before version 0300"},
      {"version \"0200\"\nobject NODE {\n children\n children\n}", 4, "given twice"},
      {"head 1 2 3", 1, "takes 11 arguments"},
      {"property colour \"x\" 1", 1, "not a property type"},
      {"property vector \"x\" 1 2", 1, "missing or short"},
      {"property matrix \"m\" 1 2 3", 1, "missing or short"},
      {"alias vector \"x\" \"y\" 40000", 1, "outside"},
      {"mstr { packet 0 rest }", 1, "stream defined above"},
      {"mstr {\n stream NODE { u8 1 }\n packet 0 50\n}", 3, "bytes left"},
      {"stream NODE", 1, "block of 'mstr'"},
      {"repeat 2", 1, "needs a block"},
      {"i32 1 { }", 1, "takes no block"},
      {"truncate 21", 1, "passes the end"},
      {"{ i32 1 }", 1, "starts with a keyword"},
      {"settings colour", 1, "wants common"},
      {"settings common repeat", 1, "missing"},
      {"settings axis 4 speed fast", 1, "not a number"},
      {"settings walk keys 1 2 3", 1, "missing"},
      {"track spline 0", 1, "wants linear"},
      {"track random 0 100 range 4 low 1", 1, "unexpected argument"},
      {"track random 0 100 low 1", 1, "low LO high HI"},
      {"track linear 0 1 2 { }", 1, "takes no block"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.description);
    Bytes file;
    PackError error;
    EXPECT_FALSE(PackObjectFile(c.description, &file, &error));
    EXPECT_EQ(error.line, c.line);
    // Matches a fragment, so the wording around it may change; the line number must be exact. The
    // file is not examined, as its content is unspecified after a failure.
    EXPECT_NE(error.message.find(c.message_part), std::string::npos) << error.message;
  }
}

TEST(PackWriterTest, OversizedOutputIsRefused) {
  Bytes file;
  PackError error;
  EXPECT_FALSE(PackObjectFile("object NODE {\n u8 1\n fill 0x40000000 0\n}", &file, &error));
  EXPECT_EQ(error.line, 3);
  EXPECT_NE(error.message.find("1 GiB"), std::string::npos) << error.message;
}

// Statements of other libraries: written where payload statements stand, with the
// file's version and a state shared by the statements of one file.
TEST(PackWriterTest, RegisteredStatementsAndBarePayloads) {
  const auto counter = [](const PackStatement& s, uint32_t version, PackState& state,
                          std::vector<uint8_t>* out, std::string* message) {
    int64_t step = 0;
    // PackInt leaves its own message when the value is bad. An empty message therefore means the
    // argument count was wrong, and just then the general text is filled in.
    if (s.args.size() != 1 || !PackInt(s.args[0], 1, 100, &step, message)) {
      if (message->empty()) *message = "takes one number";
      return false;
    }
    // Looking up a new key inserts an empty std::any, and any_cast on that would throw, so the
    // total is set to zero on first use. The stored type must remain int64_t to match the casts.
    auto& total = state["test.counter"];
    if (!total.has_value()) total = int64_t{0};
    total = std::any_cast<int64_t>(total) + step;
    *out = Cat({U32(version), U8(static_cast<uint8_t>(std::any_cast<int64_t>(total)))});
    return true;
  };
  ASSERT_TRUE(RegisterPackStatement("count", counter));
  // A keyword can be taken once: the same writer is refused a second time, and so is a built-in
  // such as `i32`.
  EXPECT_FALSE(RegisterPackStatement("count", counter));
  EXPECT_FALSE(RegisterPackStatement("i32", counter));

  Bytes payload;
  PackError error;
  ASSERT_TRUE(PackPayload("count 2; u8 9; count 3", MakeTag("0200"), &payload, &error))
      << error.message;
  // The second count gives 2 + 3 = 5, which shows the state surviving the statement in between.
  // The version tag written as a little-endian number reads as its four digits in order.
  EXPECT_EQ(payload, Cat({Text("0200"), U8(2), U8(9), Text("0200"), U8(5)}));
  // Each file starts afresh.
  EXPECT_EQ(Body(Pack("object NODE { count 4 }")),
            Object("NODE", 0, 0, Cat({Text("0951"), U8(4)})));
  EXPECT_FALSE(PackPayload("u8 1\ncount 500", MakeTag("0951"), &payload, &error));
  EXPECT_EQ(error.line, 2);
  // The writer passes on PackInt's text without naming its statement; the keyword in front is part
  // of what the caller gets to see.
  EXPECT_EQ(error.message, "'count': 500 is outside 1..100");
  // A bare payload has no header, so `version` is refused here; the version comes from the
  // argument instead.
  EXPECT_FALSE(PackPayload("version \"0100\"", MakeTag("0951"), &payload, &error));
}

TEST(PackWriterTest, SeedDescriptionsPack) {
  for (const SeedDescription& seed : ObjectFileSeedDescriptions()) {
    SCOPED_TRACE(seed.name);
    // A description that fails to pack is reported inside Pack with its line. The size check asks
    // for something beyond the 8-byte clear prefix and says nothing about whether the content is
    // well formed.
    EXPECT_GT(Pack(seed.text).size(), 8u);
  }
}

}  // namespace
}  // namespace plenar::tools
