/*
 * Checks the wire format of window lending from both ends: messages pass through a socket pair,
 * decoders get bodies of right and wrong lengths, records are compared byte for byte, and
 * rectangles are clipped to two areas. The tests share no state, so they can run in any order.
 */
#include "platform/window/lend_protocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/window/lend_test_util.h"

namespace platform::window::lend {
namespace {

using lend_test::SocketPair;

// The next message decodes as T and encodes back to what was sent.
template <class T>
void ExpectSame(int fd, const T& sent) {
  Message m;
  ASSERT_EQ(ReadMessage(fd, &m), ReadResult::kMessage);
  T got;
  ASSERT_TRUE(Decode(m.body, &got));
  // Comparing encodings needs no equality operator on T and covers whatever fields the message
  // carries.
  EXPECT_EQ(Encode(got), Encode(sent));
}

TEST(LendProtocolTest, MessagesRoundTripOverASocket) {
  SocketPair pair;
  const WindowState state{7, 640, 480, -3, 9, 1920, 1080, 16, true};
  const Framebuffer framebuffer{7, 3, 640, 480, 2560};
  const Present present{7, 3, {INT_MIN, -1, 5, INT_MAX}};
  const DisplayChange change{8, 800, 600};
  const std::vector<uint8_t> record(70000, 0x5A);  // beyond an ordinary body's bound
  const int passed = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(passed, 0);
  // Written from a thread: the large forward does not fit the socket's buffer.
  std::thread writer([&] {
    EXPECT_TRUE(WriteMessage(pair.fds[0], Encode(state)));
    EXPECT_TRUE(WriteMessage(pair.fds[0], Encode(framebuffer), passed));
    EXPECT_TRUE(WriteMessage(pair.fds[0], Encode(kCursorPos, CursorPos{-4, 5})));
    EXPECT_TRUE(WriteMessage(pair.fds[0], Encode(change)));
    EXPECT_TRUE(WriteMessage(pair.fds[0], EncodeEmpty(kSuspend)));
    EXPECT_TRUE(WriteMessage(pair.fds[0], Encode(present)));
    EXPECT_TRUE(WriteMessage(pair.fds[0], EncodeForward(7, record)));
    // Ending the write side lets the reader take all seven messages and then see kEnd instead of
    // blocking for more.
    shutdown(pair.fds[0], SHUT_WR);
  });
  ExpectSame(pair.fds[1], state);
  Message m;
  ASSERT_EQ(ReadMessage(pair.fds[1], &m), ReadResult::kMessage);
  Framebuffer f;
  ASSERT_TRUE(Decode(m.body, &f));
  EXPECT_EQ(Encode(f), Encode(framebuffer));
  EXPECT_GE(m.fd, 0);
  // Close-on-exec belongs to each descriptor, not to the open file, so the sender's flag does not
  // travel and the reading side must set it.
  EXPECT_TRUE(fcntl(m.fd, F_GETFD) & FD_CLOEXEC);
  close(m.fd);
  ASSERT_EQ(ReadMessage(pair.fds[1], &m), ReadResult::kMessage);
  CursorPos c;
  ASSERT_TRUE(Decode(m.body, &c));
  EXPECT_EQ(c.x, -4);
  EXPECT_EQ(c.y, 5);
  ExpectSame(pair.fds[1], change);
  ASSERT_EQ(ReadMessage(pair.fds[1], &m), ReadResult::kMessage);
  EXPECT_EQ(m.type, kSuspend);
  EXPECT_TRUE(m.body.empty());
  ExpectSame(pair.fds[1], present);
  ASSERT_EQ(ReadMessage(pair.fds[1], &m), ReadResult::kMessage);
  Forward fw;
  ASSERT_TRUE(Decode(m.body, &fw));
  EXPECT_EQ(fw.window, 7u);
  EXPECT_EQ(std::vector<uint8_t>(fw.record.begin(), fw.record.end()), record);
  EXPECT_EQ(ReadMessage(pair.fds[1], &m), ReadResult::kEnd);
  writer.join();
  close(passed);
}

// A descriptor may only come with a framebuffer: any other is closed, not handed on.
TEST(LendProtocolTest, DescriptorsWithOtherMessagesAreClosed) {
  SocketPair pair;
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  ASSERT_TRUE(WriteMessage(pair.fds[0], EncodeEmpty(kResume), pipe_fds[1]));
  // The pipe reports its end only when no write end is left, so this one must go too; a copy kept
  // by the reader would make the read below block.
  close(pipe_fds[1]);
  Message m;
  ASSERT_EQ(ReadMessage(pair.fds[1], &m), ReadResult::kMessage);
  EXPECT_EQ(m.fd, -1);
  // Every write end is closed: the read end sees the end of the pipe.
  char byte;
  EXPECT_EQ(read(pipe_fds[0], &byte, 1), 0);
  close(pipe_fds[0]);
}

TEST(LendProtocolTest, BodiesMustHaveTheirSize) {
  const std::vector<uint8_t> state = Encode(WindowState{});
  std::vector<uint8_t> body(state.begin() + kHeaderSize, state.end());
  WindowState s;
  EXPECT_TRUE(Decode(body, &s));
  body[32] = 2;  // alive is 0 or 1
  EXPECT_FALSE(Decode(body, &s));
  body.push_back(0);
  EXPECT_FALSE(Decode(body, &s));
  // With its visible part, sixteen bytes more; an older lender's state, without them, is
  // the whole window.
  WindowState clipped{1, 300, 200};
  clipped.visible = Rect{10, 20, 30, 40};
  const std::vector<uint8_t> with = Encode(clipped);
  std::vector<uint8_t> long_body(with.begin() + kHeaderSize, with.end());
  // body is one byte longer than a valid short form by now, so the sixteen bytes of the rectangle
  // show up as fifteen.
  ASSERT_EQ(long_body.size(), body.size() + 15);
  ASSERT_TRUE(Decode(long_body, &s));
  ASSERT_TRUE(s.visible.has_value());
  EXPECT_EQ(s.visible->left, 10);
  EXPECT_EQ(s.visible->bottom, 40);
  EXPECT_EQ(Encode(s), with);
  // body.size() - 1 is the length without the rectangle. s still holds the one decoded above, so
  // this also shows that Decode clears visible when the bytes lack it.
  ASSERT_TRUE(Decode(std::span(long_body).first(body.size() - 1), &s));
  EXPECT_FALSE(s.visible.has_value());
  EXPECT_FALSE(Decode(std::span(long_body).first(long_body.size() - 1), &s));
  Present p;
  // A present takes 24 bytes, six values of four bytes each (window, generation, four edges), so
  // one byte either way is refused.
  EXPECT_FALSE(Decode(std::vector<uint8_t>(23), &p));
  EXPECT_FALSE(Decode(std::vector<uint8_t>(25), &p));
  Forward f;
  EXPECT_FALSE(Decode(std::vector<uint8_t>(3), &f));
  EXPECT_TRUE(Decode(std::vector<uint8_t>(4), &f));
  // A record over the bound gives an empty message rather than a shortened one.
  EXPECT_TRUE(EncodeForward(1, std::vector<uint8_t>(kMaxRecord + 1)).empty());
}

TEST(LendProtocolTest, RecordsByKind) {
  // Records are little-endian 32-bit words: message, kind (0 plain, 1 one text, 2 two texts, 3
  // bytes), two words that depend on the kind, then the data. "ab" with wparam 3 gives 2, 1, 3, 3:
  // the last word counts the text with its terminator, and a zero pads the data to four bytes.
  struct Case {
    const char* name;
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
    std::optional<Payload> payload;
    std::vector<uint8_t> record;
  };
  Payload text;
  text.second = "ab";
  Payload texts;
  texts.first = "x";
  Payload first_only;
  // Set but empty differs from absent: it counts one byte, its terminator, where an absent text
  // counts zero.
  first_only.first = "";
  Payload bytes;
  // Twelve bytes of words and three of data make 15, padded to 16; the five bytes below make 17
  // and get no padding.
  bytes.bytes = {9, 8, 7};
  Payload long_bytes;
  long_bytes.bytes = std::vector<uint8_t>(5, 1);
  const Case kCases[] = {
      {"plain",
       0x401,
       0x1'0000'0002,
       -1,
       std::nullopt,
       {1, 4, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"empty payload is plain",
       5,
       6,
       7,
       Payload{},
       {5, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0}},
      {"text in lparam", 2, 3, 0, text, {2, 0, 0, 0, 1, 0, 0,   0,   3, 0,
                                         0, 0, 3, 0, 0, 0, 'a', 'b', 0, 0}},
      {"texts, the second absent", 2, 0, 0, texts, {2, 0, 0, 0, 2, 0, 0,   0, 2, 0,
                                                    0, 0, 0, 0, 0, 0, 'x', 0, 0, 0}},
      {"an empty first text", 2, 0, 0, first_only, {2, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"bytes padded to 16", 3, 0, 0, bytes, {3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 9, 8, 7, 0}},
      {"bytes past 16", 3, 0, 0, long_bytes, {3, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeRecord(c.message, c.wparam, c.lparam, c.payload ? &*c.payload : nullptr),
              c.record);
  }
}

TEST(LendProtocolTest, ClipsToBothAreas) {
  // The numbers are width and height of each area. Clipping -5, -5, 50, 50 to 10 by 8 and 6 by 12
  // keeps the smaller of each, giving 0, 0, 6, 8. Right and bottom are exclusive, so a rectangle
  // starting at 6 has nothing in an area 6 wide.
  struct Case {
    Rect rect;
    int64_t wa, ha, wb, hb;
    bool any;
    Rect clipped;
  };
  const Case kCases[] = {
      {{1, 2, 3, 4}, 10, 10, 10, 10, true, {1, 2, 3, 4}},
      {{-5, -5, 50, 50}, 10, 8, 6, 12, true, {0, 0, 6, 8}},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 3, 2, 4, 5, true, {0, 0, 3, 2}},
      {{3, 3, 2, 5}, 10, 10, 10, 10, false, {}},
      {{0, 0, 5, 5}, 0, 10, 10, 10, false, {}},
      {{6, 0, 9, 2}, 10, 10, 6, 10, false, {}},
  };
  for (const Case& c : kCases) {
    Rect r{};
    ASSERT_EQ(ClipToBoth(c.rect, c.wa, c.ha, c.wb, c.hb, &r), c.any);
    if (c.any) {
      EXPECT_EQ(r.left, c.clipped.left);
      EXPECT_EQ(r.top, c.clipped.top);
      EXPECT_EQ(r.right, c.clipped.right);
      EXPECT_EQ(r.bottom, c.clipped.bottom);
    }
  }
}

}  // namespace
}  // namespace platform::window::lend
