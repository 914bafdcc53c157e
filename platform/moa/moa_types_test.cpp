/*
 * Checks the binary contract between host and plug-in: identifier equality, the bytes of a class
 * record, and the field offsets both sides read through.
 */
#include "platform/moa/moa_types.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/moa/moa_entries.h"
#include "platform/moa/moa_interfaces.h"

namespace {

TEST(MoaTypesTest, EqualIdComparesEveryWord) {
  const MoaID a = IID_IMoaMmXAsset;
  EXPECT_EQ(MoaEqualID(&a, &IID_IMoaMmXAsset), 1);
  for (size_t byte = 0; byte < sizeof(MoaID); ++byte) {
    SCOPED_TRACE(byte);
    // A fresh copy each pass keeps the flips from adding up, so b differs from a in exactly one
    // bit and a comparison that skipped that byte would fail.
    MoaID b = a;
    reinterpret_cast<uint8_t*>(&b)[byte] ^= 0x01;
    EXPECT_EQ(MoaEqualID(&a, &b), 0);
  }
}

TEST(MoaTypesTest, ClassInfoRecordIsLittleEndianFieldByField) {
  MoaClassInfo record{};
  record.classID = IID_IMoaRegister;
  record.classVersion = 0x01000440;
  record.interfaceID = kMoaClassFactoryID;
  record.interfaceVersion = 1;
  // The version 0x01000440 lands at offset 16 as 40 04 00 01; memcmp is sound because 16 + 4 + 16
  // + 4 fills all 40 bytes without padding.
  const uint8_t expected[40] = {
      0x03, 0x78, 0x3E, 0xAC, 0x02, 0x00, 0xE5, 0x8F, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16,
      0x0D, 0xC3, 0x40, 0x04, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(&record, expected, sizeof(expected)), 0);
}

TEST(MoaTypesTest, RecordsKeepTheirFieldOrder) {
  EXPECT_EQ(offsetof(MoaRect, top), 0u);
  EXPECT_EQ(offsetof(MoaRect, left), 4u);
  EXPECT_EQ(offsetof(MoaRect, bottom), 8u);
  EXPECT_EQ(offsetof(MoaRect, right), 12u);
  EXPECT_EQ(offsetof(MoaPoint, v), 0u);
  EXPECT_EQ(offsetof(MoaMmEventInfo, v), 8u);
  EXPECT_EQ(offsetof(MoaMmEventInfo, h), 12u);
  EXPECT_EQ(offsetof(MoaMmNativeGCInfo, window), 8u);
  // Offsets 8 and 16 hold only with 8-byte pointers.
  EXPECT_EQ(offsetof(MoaInstanceHeader, callback), 8u);
  EXPECT_EQ(offsetof(MoaInstanceHeader, calloc), 16u);
}

}  // namespace
