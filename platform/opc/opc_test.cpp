/*
 * Checks the DA 1.0 stream, the global memory block, the time conversion and the id enumerator.
 * The stream tests share one set of sample items: one test writes and reads them back in both
 * formats, the other damages a good block in one place at a time and checks which items survive.
 */
#include "platform/opc/opc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/opc/da10_stream.h"

namespace platform::opc {
namespace {

// Covers a plain 8-byte value, a text with a non-ASCII letter and a bool. Only the first item has
// a time, and the last keeps quality 0.
std::vector<Da10Item> SampleItems() {
  std::vector<Da10Item> items(3);
  items[0].client = 11;
  items[0].quality = 0xD8;
  items[0].time = U64ToFileTime(0x01D2030405060708ull);
  items[0].value = com::Variant::Double(2500.25);
  items[1].client = 12;
  items[1].quality = 0x40;
  items[1].value = com::Variant::Text("Tank ä");
  items[2].client = 13;
  items[2].value = com::Variant::Bool(true);
  return items;
}

TEST(Da10StreamTest, RoundTripsBothFormats) {
  for (const bool with_time : {true, false}) {
    SCOPED_TRACE(with_time);
    Da10Header header;
    header.client_group = 7;
    header.transaction = 9;
    const auto items = SampleItems();
    const auto block = WriteDa10Block(with_time, header, items);
    Da10Header read_header;
    std::vector<Da10Item> read;
    ASSERT_TRUE(ReadDa10Block(block, with_time, &read_header, &read));
    EXPECT_EQ(read_header.size, block.size());
    EXPECT_EQ(read_header.client_group, 7u);
    EXPECT_EQ(read_header.transaction, 9u);
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(read[i].client, items[i].client);
      EXPECT_EQ(read[i].quality, items[i].quality);
      EXPECT_EQ(com::VariantToDisplayText(read[i].value),
                com::VariantToDisplayText(items[i].value));
      // Without time the reader leaves the field at its zero default, although the first item was
      // written with one.
      EXPECT_EQ(FileTimeToU64(read[i].time), with_time ? FileTimeToU64(items[i].time) : 0u);
    }
  }
}

// Overwrites a little-endian field in place; in the group header, offset 0 is the total size and 4
// the item count.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each damaged block keeps the items that still fit; nothing reads past the block.
TEST(Da10StreamTest, SkipsWhatDoesNotFit) {
  // The headers end at 20 + 3 * 20 = 80. The double sits at 80, the text's variant at 96 with its
  // byte count at 112, and the bool at 130, so the block has 146 bytes.
  const auto good = WriteDa10Block(true, {}, SampleItems());
  // The second item's header, at 40; its value offset is the field at 44.
  const size_t item1 = kDa10GroupHeaderSize + kDa10ItemHeaderTimeSize;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::vector<OPCHANDLE> clients;
  };
  // With the huge count, (146 - 20) / 20 = 6 headers fit, so three are read out of the values. The
  // first two find offset 0, where the total size 146 is no type the reader takes; the third finds
  // two characters of the text as an offset far past the end. In the last case the stated size
  // still says 146, so the 60 bytes present set the limit and both remaining offsets, 80 and 96,
  // lie beyond it.
  const Case cases[] = {
      {"huge item count", [](auto& b) { PutU32(b, 4, 0xFFFFFFFF); }, {11, 12, 13}},
      {"value offset past the end", [&](auto& b) { PutU32(b, item1 + 4, 0xFFFFFFF0); },
       {11, 13}},
      {"value offset at the last bytes", [&](auto& b) { PutU32(b, item1 + 4, b.size() - 8); },
       {11, 13}},
      {"string longer than the block", [&](auto& b) {
         // Two bytes are enough for the offset, which is 96 here; the text's byte count follows
         // the 16-byte variant.
         const uint32_t at = b[item1 + 4] | (b[item1 + 5] << 8);
         PutU32(b, at + 16, 0x7FFFFFFF);
       }, {11, 13}},
      {"stated size cuts the last value", [](auto& b) { PutU32(b, 0, b.size() - 1); },
       {11, 12}},
      {"headers only", [](auto& b) { b.resize(kDa10GroupHeaderSize + 2 * kDa10ItemHeaderTimeSize); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy each time, so one case's damage does not reach the next.
    std::vector<uint8_t> block = good;
    c.damage(block);
    // An exact-size copy, so a read past the end trips the sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size()]);
    std::memcpy(exact.get(), block.data(), block.size());
    Da10Header header;
    std::vector<Da10Item> read;
    ASSERT_TRUE(ReadDa10Block({exact.get(), block.size()}, true, &header, &read));
    std::vector<OPCHANDLE> clients;
    for (const Da10Item& item : read) clients.push_back(item.client);
    EXPECT_EQ(clients, c.clients);
  }
  Da10Header header;
  std::vector<Da10Item> read;
  // One byte short of the group header, the only length check that makes the reader return false.
  EXPECT_FALSE(ReadDa10Block(std::span(good).first(19), true, &header, &read));
}

TEST(OpcTest, GlobalBlockLocksAndFreesThroughTheMedium) {
  HGLOBAL block = GlobalAlloc(24);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 24u);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  // The last data byte, showing that the zero fill reaches the end of the requested size.
  EXPECT_EQ(bytes[23], 0);
  EXPECT_FALSE(GlobalUnlock(block));  // no lock left
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  EXPECT_EQ(GlobalSize(nullptr), 0u);
  // A receiver that releases the medium frees the block whole.
  com::STGMEDIUM medium;
  medium.tymed = com::TYMED_HGLOBAL;
  medium.hGlobal = block;
  // The medium's release frees the block, so no GlobalFree may follow.
  com::ReleaseStgMedium(&medium);
}

TEST(OpcTest, FileTimesBecomeLocalDateTimes) {
  setenv("TZ", "UTC", 1);
  // The conversion uses the C library's local zone, so each change of TZ is followed by tzset.
  tzset();
  double dt = 0;
  // 1970-01-01 00:00 UTC is day 25569; 2000-01-01 12:00 is 36526.5.
  ASSERT_TRUE(FileTimeToLocalDateTime(U64ToFileTime(116444736000000000ull), &dt));
  EXPECT_DOUBLE_EQ(dt, 25569.0);
  // The first number is midnight on 2000-01-01; the second adds 43200 seconds of 10000000 ticks,
  // which is 12 hours or half a day.
  ASSERT_TRUE(FileTimeToLocalDateTime(U64ToFileTime(125911584000000000ull + 432000000000ull),
                                      &dt));
  EXPECT_DOUBLE_EQ(dt, 36526.5);
  setenv("TZ", "EST5", 1);
  tzset();
  ASSERT_TRUE(FileTimeToLocalDateTime(U64ToFileTime(116444736000000000ull), &dt));
  // EST5 is five hours behind UTC, so the same instant falls at 19:00 on the day before.
  EXPECT_DOUBLE_EQ(dt, 25569.0 - 5.0 / 24);
  EXPECT_FALSE(FileTimeToLocalDateTime(FILETIME{}, &dt));
  EXPECT_FALSE(FileTimeToLocalDateTime(U64ToFileTime(UINT64_MAX), &dt));
  // Removes the zone so that later tests in this process do not run under EST5.
  unsetenv("TZ");
  tzset();
}

TEST(OpcTest, GuidEnumeratorHandsOutEachIdOnce) {
  const GUID ids[] = {CATID_OPCDAServer10, CATID_OPCDAServer20};
  auto e = MakeGuidEnum(ids, 2);
  GUID got[3];
  ULONG fetched = 0;
  // Asks for one more than the list holds: both ids arrive, and S_FALSE marks the shortfall.
  EXPECT_EQ(e->Next(3, got, &fetched), com::S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[1], CATID_OPCDAServer20);
  // At the end of the list a further call still succeeds with S_FALSE and a count of 0.
  EXPECT_EQ(e->Next(1, got, &fetched), com::S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

}  // namespace
}  // namespace platform::opc
