/*
 * Pins down the stored form of PropsBlock byte for byte, and the rules for reading it back. Golden
 * builds the expected 25292 bytes from bare offsets, so a change in the struct's layout shows as a
 * mismatch. Blocks go through Write and are compared whole; hand-made images go into
 * ReadPropsBlock, and the resulting fields are checked. The last test works on a block in memory
 * with AddEntry and RemoveEntry.
 */
#include "xtras/netpane/props_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace netpane {
namespace {

// Stored bytes built field by field from the layout, independent of the struct.
struct Golden {
  // Zero-filled, so a byte that no call sets is expected to be 0. The 48 blocked slots of 255
  // bytes run from 809 to 13049, the allowed ones from there to 25289, and 3 bytes follow.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(25292, 0);

  // Lowest byte first, whatever the machine's own order: 3000 (0x0BB8) becomes B8 0B 00 00.
  Golden& I32(size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return *this;
  }
  // Copies no terminator; the zeros already in the image end the text.
  Golden& Text(size_t offset, const std::string& text) {
    std::memcpy(bytes.data() + offset, text.data(), text.size());
    return *this;
  }
  Golden& Blocked(int index, const std::string& text) { return Text(809 + index * 255, text); }
  Golden& Allowed(int index, const std::string& text) { return Text(13049 + index * 255, text); }
};

std::vector<uint8_t> Write(const PropsBlock& block) {
  // The filler is not 0, so a byte that WritePropsBlock skipped would not match an expected zero.
  std::vector<uint8_t> out(kPropsBlockSize, 0xEE);
  WritePropsBlock(block, std::span<uint8_t, kPropsBlockSize>(out.data(), kPropsBlockSize));
  return out;
}

TEST(PropsBlockTest, WritesTheStoredLayout) {
  PropsBlock block;
  std::memset(&block, 0xAB, sizeof(block));  // stale bytes in the reserved areas
  SetNewMemberValues(&block);
  EXPECT_EQ(Write(block),
            Golden().I32(0, 1).I32(20, 1).I32(32, 3000).I32(40, 1).Text(44, "blank").bytes);

  // The settings the loopback run uses: one blocked and one allowed entry, both lists on.
  block.reserved1 = 77;
  // None of these fills appears in the expected image below: reserved areas and padding must be
  // stored as zeros.
  std::memset(block.reserved2, 'r', sizeof(block.reserved2));
  std::memset(block.padding, 'p', sizeof(block.padding));
  CopyEntryText("http://127.0.0.1:8000/a.html", block.start_url);
  AddEntry(block.blocked, &block.blocked_count, "ADS");
  AddEntry(block.blocked, &block.blocked_count, "track");
  AddEntry(block.allowed, &block.allowed_count, "127.0.0.1");
  block.block_enabled = 1;
  block.allow_enabled = 1;
  block.open_new_window = 0;
  block.show_context_menu = 1;
  block.unload_mshtml = 1;
  EXPECT_EQ(Write(block), Golden()
                              .I32(0, 1)
                              .I32(4, 1)
                              .I32(8, 2)
                              .I32(12, 1)
                              .I32(16, 1)
                              .I32(24, 1)
                              .I32(32, 3000)
                              .I32(36, 1)
                              .I32(40, 1)
                              .Text(44, "http://127.0.0.1:8000/a.html")
                              .Blocked(0, "ADS")
                              .Blocked(1, "track")
                              .Allowed(0, "127.0.0.1")
                              .bytes);
}

TEST(PropsBlockTest, UpgradesOlderBlocksOnRead) {
  struct Case {
    const char* name;
    int32_t version, open_new_window, show_context_menu, show_scrollbars;
    int32_t want_open, want_menu, want_scrollbars;
  };
  // Below 3000, compared as signed, the menu and scroll bars are switched on and a nonzero
  // open_new_window becomes 1, while 0 stays. The stored 2 tells converted values from kept ones.
  // Version 4000 keeps its values but still ends up marked 3000.
  const Case kCases[] = {
      {"older", 2000, 2, 0, 0, 1, 1, 1},
      {"older, windows refused", 2000, 0, 0, 0, 0, 1, 1},
      {"current keeps its values", 3000, 2, 0, 0, 2, 0, 0},
      {"newer keeps its values", 4000, 0, 1, 0, 0, 1, 0},
      {"negative version", -1, 2, 0, 0, 1, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Golden stored;
    stored.I32(32, c.version)
        .I32(20, c.open_new_window)
        .I32(36, c.show_context_menu)
        .I32(40, c.show_scrollbars);
    PropsBlock block;
    ASSERT_TRUE(ReadPropsBlock(stored.bytes, &block));
    EXPECT_EQ(block.version, 3000);
    EXPECT_EQ(block.open_new_window, c.want_open);
    EXPECT_EQ(block.show_context_menu, c.want_menu);
    EXPECT_EQ(block.show_scrollbars, c.want_scrollbars);
  }
}

TEST(PropsBlockTest, BoundsWhatItReads) {
  // Counts beyond the lists and texts filling their slots would send every reader of the
  // block past its end.
  Golden stored;
  // The counts are brought into range, 1000 to 48 and -7 to 0. The blocked texts must be bounded
  // all the same, though their count ends at 0.
  stored.I32(4, 1000).I32(8, -7).I32(32, 3000);
  std::memset(stored.bytes.data() + 44, 'u', 255);
  std::memset(stored.bytes.data() + 809, 'b', 48 * 255);
  std::memset(stored.bytes.data() + 13049, 'a', 48 * 255);
  PropsBlock block;
  ASSERT_TRUE(ReadPropsBlock(stored.bytes, &block));
  EXPECT_EQ(block.allowed_count, 48);
  EXPECT_EQ(block.blocked_count, 0);
  EXPECT_EQ(SlotText(block.start_url), std::string(254, 'u'));
  for (int i = 0; i < 48; ++i) {
    EXPECT_EQ(SlotText(block.blocked[i]).size(), 254u);
    EXPECT_EQ(SlotText(block.allowed[i]).size(), 254u);
  }
  // Stored texts of 2-, 3- and 4-byte characters filling their slots are cut at a whole one.
  for (const std::string character : {"\xC3\x84", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    // A lead of 0 to 3 bytes shifts where the cut at 254 falls within a character. With 3-byte
    // characters and a lead of 1, (254 - 1) / 3 = 84 characters fit, so 1 + 252 = 253 bytes are
    // kept.
    for (size_t lead = 0; lead < 4; ++lead) {
      std::string text(lead, 'x');
      while (text.size() < 255) text += character;
      SCOPED_TRACE(std::to_string(character.size()) + " " + std::to_string(lead));
      Golden filled;
      filled.I32(4, 1).I32(8, 1).I32(32, 3000);
      for (size_t at : {size_t{44}, size_t{809}, size_t{13049}})
        std::memcpy(filled.bytes.data() + at, text.data(), 255);
      ASSERT_TRUE(ReadPropsBlock(filled.bytes, &block));
      const std::string kept =
          text.substr(0, lead + (254 - lead) / character.size() * character.size());
      EXPECT_EQ(SlotText(block.start_url), kept);
      EXPECT_EQ(SlotText(block.blocked[0]), kept);
      EXPECT_EQ(SlotText(block.allowed[0]), kept);
    }
  }
}

TEST(PropsBlockTest, AShortReadLeavesTheBlockAlone) {
  PropsBlock block;
  SetNewMemberValues(&block);
  const std::vector<uint8_t> before = Write(block);
  Golden stored;
  // Differs from the new-member values in the first field and the start URL, so a partial copy
  // would show.
  stored.I32(0, 0).Text(44, "other");
  // Size 44 ends just before the start URL; one byte too many is refused like one too few.
  for (size_t size : {size_t{0}, size_t{44}, kPropsBlockSize - 1, kPropsBlockSize + 1}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes = stored.bytes;
    bytes.resize(size);
    EXPECT_FALSE(ReadPropsBlock(bytes, &block));
    EXPECT_EQ(Write(block), before);
  }
}

TEST(PropsBlockTest, ListsHoldFortyEightEntriesAndCloseGaps) {
  PropsBlock block;
  SetNewMemberValues(&block);
  for (int i = 0; i < 49; ++i) {
    EXPECT_EQ(AddEntry(block.blocked, &block.blocked_count, "e" + std::to_string(i)), i < 48);
  }
  EXPECT_EQ(block.blocked_count, 48);
  EXPECT_EQ(SlotText(block.blocked[47]), "e47");

  AddEntry(block.allowed, &block.allowed_count, "one");
  AddEntry(block.allowed, &block.allowed_count, std::string(300, 'x'));  // cut to 254
  AddEntry(block.allowed, &block.allowed_count, "three");
  EXPECT_EQ(SlotText(block.allowed[1]).size(), 254u);
  // Positions count from 1, so with three entries 0 and 4 lie just outside.
  for (int32_t position : {0, 4, -1}) {
    EXPECT_FALSE(RemoveEntry(block.allowed, &block.allowed_count, position));
  }
  ASSERT_TRUE(RemoveEntry(block.allowed, &block.allowed_count, 1));
  EXPECT_EQ(block.allowed_count, 2);
  EXPECT_EQ(SlotText(block.allowed[0]).size(), 254u);
  EXPECT_EQ(SlotText(block.allowed[1]), "three");
  // The slot freed by the move must be emptied, not left holding a second "three".
  EXPECT_EQ(SlotText(block.allowed[2]), "");

  // Removing the last entry of a full list leaves nothing to move up, yet its slot must still be
  // cleared.
  ASSERT_TRUE(RemoveEntry(block.blocked, &block.blocked_count, 48));
  EXPECT_EQ(block.blocked_count, 47);
  EXPECT_EQ(SlotText(block.blocked[47]), "");
}

}  // namespace
}  // namespace netpane
