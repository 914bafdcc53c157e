/*
 * Checks the stack through its public methods: the exact bytes of a saved stream, the round trip
 * and walking order, the entry limits, and malformed streams. Items are C strings, stored with
 * their terminator so that a loaded block can be read as a string again. Drain takes the items
 * over with Pop and frees them itself, so they do not reach the dispose handler.
 */
#include "desktop/controls/buffers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

namespace pf = platform::forms;

// Items are malloc'ed C strings; the buffer writes them with their terminator.
void* Item(const char* text) {
  void* p = std::malloc(std::strlen(text) + 1);
  std::memcpy(p, text, std::strlen(text) + 1);
  return p;
}

void SizeByString(TQmxBuffer* buffer) {
  buffer->OnGetItemSize = [](TQmxBuffer*, void* item, int32_t& size) {
    size = static_cast<int32_t>(std::strlen(static_cast<char*>(item)) + 1);
  };
}

// Pops everything, newest first.
std::vector<std::string> Drain(TQmxBuffer& buffer) {
  std::vector<std::string> out;
  while (void* item = buffer.Pop()) {
    out.emplace_back(static_cast<char*>(item));
    std::free(item);
  }
  return out;
}

TEST(BufferTest, EmptyStreamIsTheHeaderAlone) {
  TQmxDynLIFOBuffer buffer;
  pf::TMemoryStream stream;
  buffer.SaveToStream(stream);
  const std::string bytes = stream.AsString();
  // 4 bytes of length and 23 of header, the zero included; 0x17 is 23.
  ASSERT_EQ(bytes.size(), 27u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x17\0\0\0", 4));
  EXPECT_EQ(bytes.substr(4), std::string("@QmxBufferStream-V0.1@\0", 23));
}

TEST(BufferTest, SavedItemsLoadInPushOrder) {
  TQmxDynLIFOBuffer saved;
  SizeByString(&saved);
  for (const char* s : {"X", "Y", "Z"}) saved.Push(Item(s));
  pf::TMemoryStream stream;
  saved.SaveToStream(stream);

  TQmxDynLIFOBuffer loaded;
  // Must be gone after loading, which replaces the contents instead of adding to them.
  loaded.Push(Item("old"));
  // Saving leaves the position at the end, where the loader would find no header.
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.ItemCount(), 3);
  EXPECT_EQ(Drain(loaded), (std::vector<std::string>{"Z", "Y", "X"}));

  // Walking from the oldest.
  std::vector<std::string> walked;
  void* pos = nullptr;
  for (saved.GetFirst(pos); !saved.IsEnd(pos); saved.GetNext(pos))
    walked.emplace_back(static_cast<char*>(saved.GetItem(pos)));
  EXPECT_EQ(walked, (std::vector<std::string>{"X", "Y", "Z"}));

  // Without a size handler every item is an empty block.
  TQmxDynLIFOBuffer sizeless;
  sizeless.Push(Item("Q"));
  pf::TMemoryStream empty_items;
  sizeless.SaveToStream(empty_items);
  // 27 bytes of header and 4 for the item's size, which is 0, so no item bytes follow.
  EXPECT_EQ(empty_items.Size(), 31);
}

TEST(BufferTest, EntryLimits) {
  struct Case {
    int32_t limit;
    bool drop_oldest;
    std::vector<std::string> left;  // newest first
    int disposed;                   // items freed by the buffer while pushing
  };
  // With limit 2 and dropping, X and Y fill the buffer and Z discards X: one disposed, Z and Y
  // left. With limit 1, Y discards X and Z discards Y: two disposed. Refused items do not count,
  // because the loop below frees them, not the buffer.
  const Case kCases[] = {
      {-1, true, {"Z", "Y", "X"}, 0},
      {2, true, {"Z", "Y"}, 1},
      {2, false, {"Y", "X"}, 0},
      {1, true, {"Z"}, 2},
      {0, true, {}, 0},
      {0, false, {}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.drop_oldest);
    TQmxDynLIFOBuffer buffer;
    buffer.EntryLimit = c.limit;
    buffer.DropOldest = c.drop_oldest;
    int disposed = 0;
    buffer.OnDisposeItem = [&](TQmxBuffer*, void* item) {
      ++disposed;
      std::free(item);
    };
    for (const char* s : {"X", "Y", "Z"}) {
      void* item = Item(s);
      buffer.Push(item);
      // A refused Push leaves the top as it was, so the address of the top item tells whether the
      // new one was taken.
      const bool taken = buffer.TopNode() != nullptr && buffer.TopNode()->item == item;
      if (!taken) std::free(item);  // a refused item stays the caller's
    }
    EXPECT_EQ(disposed, c.disposed);
    // The handler refers to disposed, whose lifetime ends before the buffer's.
    buffer.OnDisposeItem.Clear();
    EXPECT_EQ(buffer.IsFull(), c.limit != -1 && buffer.ItemCount() >= c.limit);
    EXPECT_EQ(Drain(buffer), c.left);
  }
}

TEST(BufferTest, HostileStreams) {
  const std::string header =
      std::string("\x17\0\0\0", 4) + std::string("@QmxBufferStream-V0.1@\0", 23);
  struct Case {
    const char* name;
    std::string bytes;
    bool throws;
    int items;  // after loading; the buffer held one item before
  };
  // The item count shows how far loading got. Errors in the header come before Clear and leave the
  // one old item; errors in the item part come after it and leave none. The huge size, 0x7FFFFFFF,
  // is refused because a single byte remains. An empty item still counts as an item.
  const Case kCases[] = {
      {"wrong header", std::string("\x17\0\0\0", 4) + std::string(23, 'A'), false, 1},
      {"header longer than the stream", std::string("\xFF\xFF\0\0", 4) + "abc", true, 1},
      {"negative header length", std::string("\xFF\xFF\xFF\xFF", 4), true, 1},
      {"short header", std::string("\x05\0\0\0@Qmx", 8), true, 1},
      {"huge item size", header + std::string("\xFF\xFF\xFF\x7F", 4) + "x", true, 0},
      {"negative item size", header + std::string("\xFE\xFF\xFF\xFF", 4), true, 0},
      {"truncated size", header + std::string("\x01\0", 2), true, 0},
      {"empty item", header + std::string("\0\0\0\0", 4), false, 1},
      {"two items", header + std::string("\x01\0\0\0a\x01\0\0\0b", 10), false, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TQmxDynLIFOBuffer buffer;
    buffer.Push(Item("kept"));
    pf::TMemoryStream stream(c.bytes);
    if (c.throws)
      EXPECT_THROW(buffer.LoadFromStream(stream), pf::EReadError);
    else
      EXPECT_NO_THROW(buffer.LoadFromStream(stream));
    EXPECT_EQ(buffer.ItemCount(), c.items);
  }
}

}  // namespace
}  // namespace brindle
