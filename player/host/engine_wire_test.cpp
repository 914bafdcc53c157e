/*
 * Pins the byte layout that both ends of a channel must agree on. Fields are written to memory and
 * read back, and forwarded records are decoded both from bytes laid out by hand and from the
 * encoders' own output, so that a mistake made alike in encoder and decoder still shows. Tables of
 * named rows probe lengths at, just past and far past a bound. The last test moves to real sockets
 * and pipes, where a time-out, the end of the stream and a vanished peer must be handled without a
 * signal.
 */
#include "player/host/engine_wire.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace plenar {
namespace {

// Shifts rather than copies memory, so the bytes come out low first on any host: 0x01020304 gives
// 4, 3, 2, 1.
std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values)
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  return out;
}

// The tail may hold NULs, but a bare literal converts only up to its first one. Tails with a NUL
// therefore need an explicit length or the s suffix.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, std::string_view b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(EngineWireTest, BufferWritesFieldsLittleEndian) {
  CWireBuffer buffer;
  buffer.I32(13).I32(-2).U8(0x81).Bool(true).Float(1.0f).Text("ab").Text(nullptr);
  // -2 is 0xFFFFFFFE and 1.0f is 0x3F800000, both low byte first. "ab" has length 3 because its
  // NUL counts, and the null text is nothing but its four zero length bytes.
  const std::vector<uint8_t> expected = {13, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x81, 1,
                                         0, 0, 0x80, 0x3F, 3, 0, 0, 0, 'a', 'b',
                                         0, 0, 0, 0, 0};
  EXPECT_EQ(buffer.Bytes(), expected);
  EXPECT_TRUE(buffer.Ok());

  CBufferPipeReader reader(buffer.Bytes());
  int32_t a, b;
  uint8_t c;
  bool d;
  float e;
  CWireString text, none;
  // The stream carries no field tags, so the reads must repeat the order of the writes; && keeps
  // that order and stops at the first failure.
  ASSERT_TRUE(ReadI32(reader, &a) && ReadI32(reader, &b) && ReadU8(reader, &c) &&
              ReadBool(reader, &d) && ReadFloat(reader, &e) && text.ReadText(reader) &&
              none.ReadText(reader));
  EXPECT_EQ(a, 13);
  EXPECT_EQ(b, -2);
  EXPECT_EQ(c, 0x81);
  EXPECT_TRUE(d);
  EXPECT_EQ(e, 1.0f);
  EXPECT_STREQ(text.Text(), "ab");
  EXPECT_EQ(none.Text(), nullptr);
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(EngineWireTest, LengthsAreBoundedBeforeAllocation) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t limit;
    bool text;
    bool ok;
  };
  // The text rows leave the limit 0 because ReadText brings its own bound.
  const Case kCases[] = {
      {"at the bound", Concat(U32s({4}), std::string("abc\0", 4)), 4, false, true},
      {"past the bound", Concat(U32s({5}), "abcde"), 4, false, false},
      {"huge length, no bytes", U32s({0xFFFFFFFFu}), kWireObjectLimit, false, false},
      {"short bytes", Concat(U32s({8}), "abc"), 64, false, false},
      {"short length", {1, 0}, 64, false, false},
      {"text with NUL", Concat(U32s({3}), std::string("hi\0", 3)), 0, true, true},
      {"text without NUL", Concat(U32s({2}), "hi"), 0, true, false},
      {"text past 64 KiB", U32s({kWireTextLimit + 1}), 0, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CBufferPipeReader reader(c.bytes);
    CWireString s;
    EXPECT_EQ(c.text ? s.ReadText(reader) : s.Read(reader, c.limit), c.ok);
    // A failed read leaves nothing behind, even in "short bytes", where the length was acceptable
    // and three of the eight bytes were there.
    if (!c.ok) {
      EXPECT_EQ(s.Length(), 0u);
    }
  }

  // A writer refuses what the reader would refuse, before anything is written.
  const std::string long_text(kWireTextLimit, 'x');
  // The 65536 characters alone would fit; the NUL makes the length 65537. The valid opcode ahead
  // of the text must not go out either, or the peer would wait for the rest of a request.
  CWireBuffer too_long;
  too_long.I32(19).Text(long_text.c_str());
  EXPECT_FALSE(too_long.Ok());
  CBufferPipeWriter sink;
  EXPECT_FALSE(too_long.Send(sink));
  EXPECT_TRUE(sink.bytes.empty());
  std::vector<uint8_t> block(kWireObjectLimit + 1);
  EXPECT_FALSE(CWireBuffer().Block(block.data(), kWireObjectLimit + 1, kWireObjectLimit).Ok());
  EXPECT_TRUE(CWireBuffer().Block(block.data(), kWireObjectLimit, kWireObjectLimit).Ok());
}

TEST(EngineWireTest, ForwardedRecordsDecodeByTheirRules) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    bool valid;
    uint32_t wparam;
    int32_t lparam;
    const char* first;
    const char* second;
    std::string block;
  };
  const auto text = [](std::initializer_list<uint32_t> head, std::string_view tail) {
    return Concat(U32s(head), tail);
  };
  using namespace std::string_literals;
  // Text records need at least 20 bytes and blocks 16, so short contents are padded: "hi" with its
  // NUL ends at 19 and needs one byte more. The overflow rows catch sums done in 32 bits: 16 +
  // 0xFFFFFFF0 would wrap to 0 and 12 + 0xFFFFFFFC to 8, both seemingly inside the record. A
  // decoded block also reports its length as wparam.
  const Case kCases[] = {
      {"plain", U32s({900, 0, 7, 0xFFFFFFFFu}), true, 7, -1, nullptr, nullptr, ""},
      {"plain short", text({900, 0, 7}, "abc"), false, 0, 0, nullptr, nullptr, ""},
      {"text", text({901, 1, 5, 3}, "hi\0\0"s), true, 5, 0, nullptr, "hi", ""},
      {"text record of 19", text({901, 1, 5, 3}, "hi\0"s), false, 0, 0, nullptr, nullptr, ""},
      {"text without NUL", text({901, 1, 5, 3}, "hi!x"), false, 0, 0, nullptr, nullptr, ""},
      {"text of length 0", U32s({901, 1, 5, 0, 0}), true, 5, 0, nullptr, nullptr, ""},
      {"text record of 16", U32s({901, 1, 5, 0}), false, 0, 0, nullptr, nullptr, ""},
      {"text past the record", text({901, 1, 5, 9}, "hi\0\0"s), false, 0, 0, nullptr, nullptr, ""},
      {"text length overflowing", text({901, 1, 0, 0xFFFFFFF0u}, "hi\0\0"s), false, 0, 0, nullptr, nullptr, ""},
      {"texts", text({902, 2, 2, 3}, "a\0bc\0"s), true, 0, 0, "a", "bc", ""},
      {"texts, first null", text({902, 2, 0, 3}, "bc\0\0"s), true, 0, 0, nullptr, "bc", ""},
      {"texts, second bad", text({902, 2, 2, 3}, "a\0bcd"s), false, 0, 0, nullptr, nullptr, ""},
      {"texts, first bad", text({902, 2, 2, 3}, "abbc\0"s), false, 0, 0, nullptr, nullptr, ""},
      {"texts summing past 2^32", text({902, 2, 0xFFFFFFFFu, 0x20}, "abcd"), false, 0, 0, nullptr, nullptr, ""},
      {"block at offset 12", text({903, 3, 4}, "wxyz"), true, 4, 0, nullptr, nullptr, "wxyz"},
      {"block, 12 + length < 16", text({903, 3, 2}, "wxyz"), true, 2, 0, nullptr, nullptr,
       "wx"},
      {"block of 15 bytes", text({903, 3, 2}, "wxy"), false, 0, 0, nullptr, nullptr, ""},
      {"block past the record", text({903, 3, 5}, "wxyz"), false, 0, 0, nullptr, nullptr, ""},
      {"block length overflowing", text({903, 3, 0xFFFFFFFCu}, "wxyz"), false, 0, 0, nullptr, nullptr, ""},
      {"unknown kind", U32s({904, 4, 0, 0}), false, 0, 0, nullptr, nullptr, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so that a read past the end trips the sanitizer.
    std::vector<uint8_t> record(c.record);
    auto m = CForwardedMessage::Decode(record.data(), record.size());
    ASSERT_EQ(m.has_value(), c.valid);
    if (!m) continue;
    EXPECT_EQ(m->message, static_cast<uint32_t>(record[0] | record[1] << 8));
    EXPECT_EQ(m->wparam, c.wparam);
    EXPECT_EQ(m->lparam, c.lparam);
    // Presence is checked apart from the contents, since comparing a string with a null pointer is
    // undefined.
    EXPECT_EQ(m->first.has_value(), c.first != nullptr);
    if (c.first) {
      EXPECT_EQ(*m->first, c.first);
    }
    EXPECT_EQ(m->second.has_value(), c.second != nullptr);
    if (c.second) {
      EXPECT_EQ(*m->second, c.second);
    }
    EXPECT_EQ(std::string(m->block.begin(), m->block.end()), c.block);
  }
  EXPECT_FALSE(CForwardedMessage::Decode(nullptr, 16));
}

TEST(EngineWireTest, RecordsTheServerMakesDecodeToTheirValues) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  auto plain = CForwardedMessage::Plain(953, 1, -5);
  auto text = CForwardedMessage::WithText(2002, 9, "status");
  auto empty_text = CForwardedMessage::WithText(2002, 0, nullptr);
  auto texts = CForwardedMessage::WithTexts(2003, "url", nullptr);
  auto block = CForwardedMessage::WithBlock(2148, bytes);
  auto tiny = CForwardedMessage::WithBlock(2148, std::span<const uint8_t>(bytes, 1));

  auto m = CForwardedMessage::Decode(plain.data(), plain.size());
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->OwnsCopies());
  EXPECT_EQ(m->lparam, -5);

  m = CForwardedMessage::Decode(text.data(), text.size());
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->OwnsCopies());
  // TakePayload must also clear the member: moving from an optional by itself leaves it engaged,
  // and the check on second below would fail.
  const platform::window::Payload payload = m->TakePayload();
  EXPECT_EQ(payload.second, "status");
  EXPECT_FALSE(m->second);
  EXPECT_EQ(m->wparam, 9u);

  m = CForwardedMessage::Decode(empty_text.data(), empty_text.size());
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->second);

  m = CForwardedMessage::Decode(texts.data(), texts.size());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->first, "url");
  EXPECT_FALSE(m->second);

  m = CForwardedMessage::Decode(block.data(), block.size());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->wparam, 5u);
  EXPECT_EQ(m->block, std::vector<uint8_t>(bytes, bytes + 5));

  // 12 + 1 bytes are padded to 16, the least that Decode takes. The stored length stays 1, so the
  // padding does not turn up in the block.
  EXPECT_EQ(tiny.size(), 16u);
  m = CForwardedMessage::Decode(tiny.data(), tiny.size());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->block, std::vector<uint8_t>(1, 1));
}

TEST(EngineWireTest, PostedMessagesEncodeAsTheKindTheirPayloadNeeds) {
  struct Case {
    const char* name;
    bool with_payload;
    platform::window::Payload payload;
    uint32_t kind;
  };
  platform::window::Payload second_only, both, bytes, empty;
  second_only.second = "Loading";
  both.first = "http://h/";
  both.second = "_blank";
  bytes.bytes = {1, 2, 3};
  // The payload's contents choose the kind. An empty payload still becomes a text record, with
  // length 0, so that the receiver can tell it from a message without a payload.
  const Case kCases[] = {
      {"no payload", false, {}, CForwardedMessage::kPlain},
      {"lParam's text", true, second_only, CForwardedMessage::kText},
      {"two texts", true, both, CForwardedMessage::kTexts},
      {"bytes", true, bytes, CForwardedMessage::kBlock},
      {"empty payload", true, empty, CForwardedMessage::kText},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The wparam is wider than 32 bits on purpose: 0x100000007 loses its high half and arrives as
    // 7.
    const std::vector<uint8_t> record =
        CForwardedMessage::Encode(2134, 0x100000007ull, -2, c.with_payload ? &c.payload : nullptr);
    auto m = CForwardedMessage::Decode(record.data(), record.size());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_EQ(m->message, 2134u);
    const platform::window::Payload back = m->TakePayload();
    if (!c.with_payload) {
      EXPECT_EQ(m->wparam, 7u);  // 32 bits cross
      EXPECT_EQ(m->lparam, -2);
      continue;
    }
    EXPECT_EQ(back.first, c.payload.first);
    EXPECT_EQ(back.second, c.payload.second);
    EXPECT_EQ(back.bytes, c.payload.bytes);
  }
}

TEST(EngineWireTest, DescriptorsEndTimeOutAndNeverRaiseSigpipe) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  CFdPipeWriter writer(pair[0]);
  // One millisecond keeps the failing read below short; the first read finds its four bytes
  // already waiting.
  CFdPipeReader reader(pair[1], 1);
  ASSERT_TRUE(writer.Write("abcd", 4));
  char got[4];
  ASSERT_TRUE(reader.Read(got, 4));
  EXPECT_EQ(std::memcmp(got, "abcd", 4), 0);
  // The peer is still open and silent, so only the time-out can end this read.
  EXPECT_FALSE(reader.Read(got, 1));
  EXPECT_TRUE(reader.TimedOut());
  close(pair[1]);
  EXPECT_FALSE(writer.Write("x", 1));  // the test would die of SIGPIPE otherwise
  close(pair[0]);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  CFdPipeReader ended(fds[0]);
  // With its only write end closed, the pipe reports the end at once. TimedOut() must stay false,
  // as it is what tells a slow peer from one that has gone.
  close(fds[1]);
  EXPECT_FALSE(ended.Read(got, 1));
  EXPECT_FALSE(ended.TimedOut());
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  CFdPipeWriter broken(fds[1]);
  EXPECT_FALSE(broken.Write("x", 1));
  // Getting here shows that the signal did not strike; the pending set shows that it was not left
  // blocked, to strike later.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  close(fds[1]);
}

}  // namespace
}  // namespace plenar
