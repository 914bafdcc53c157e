/*
 * Checks the cue point list through its public calls: edits, name cutting, saving and loading,
 * refused counts and copies. Make builds a list from pairs and Read turns a list back into pairs,
 * so that whole lists compare in one EXPECT_EQ. Checks on raw bytes count in 36-byte records, a
 * 4-byte time followed by a 32-byte name.
 */
#include "xtras/vidarro/cue_point_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vidarro {
namespace {

using Points = std::vector<std::pair<int32_t, std::string>>;

Points Read(const CuePointList& list) {
  Points out;
  for (int32_t i = 0; i < list.count(); ++i) out.emplace_back(list.getMilliseconds(i), list.getName(i));
  return out;
}

// Points go in through AddCuePoint, so the result is sorted and a repeated time is dropped;
// unsorted or duplicate data has to come in through LoadFromStream instead.
CuePointList Make(const Points& points) {
  CuePointList list;
  for (const auto& [time, name] : points) list.AddCuePoint(time, name.c_str());
  return list;
}

// Each case compares the whole list after its edit, which also shows that the other points were
// left alone. Where building the list is itself the subject, the edit is empty.
TEST(CuePointList, EditsKeepTheListOrderedWithoutDuplicateTimes) {
  struct Case {
    const char* what;
    Points start;
    void (*edit)(CuePointList&);
    Points expected;
  };
  const Points abc = {{1000, "a"}, {2000, "b"}, {3000, "c"}};
  const Case cases[] = {
      {"adds sort", {{3000, "c"}, {1000, "a"}, {2000, "b"}}, [](CuePointList&) {}, abc},
      {"a second point at a time keeps the first name", abc,
       [](CuePointList& l) { l.AddCuePoint(2000, "other"); }, abc},
      {"negative times sort after every other", {{5000, "x"}, {-1, "neg"}, {0, "zero"}},
       [](CuePointList&) {}, {{0, "zero"}, {5000, "x"}, {-1, "neg"}}},
      {"modify onto another point's time does nothing", abc,
       [](CuePointList& l) { l.ModifyCuePoint(0, 2000, "z"); }, abc},
      {"modify onto its own time renames", abc,
       [](CuePointList& l) { l.ModifyCuePoint(1, 2000, "B"); }, {{1000, "a"}, {2000, "B"}, {3000, "c"}}},
      {"modify moves the point to its place", abc,
       [](CuePointList& l) { l.ModifyCuePoint(0, 2500, "a2"); }, {{2000, "b"}, {2500, "a2"}, {3000, "c"}}},
      {"modify out of range does nothing", abc,
       [](CuePointList& l) {
         // Time 9 is free in the list, so only the index can stop these calls: 3 is one past the
         // last point, -1 one before the first.
         l.ModifyCuePoint(3, 9, "x");
         l.ModifyCuePoint(-1, 9, "x");
       },
       abc},
      {"remove position 1 takes the earliest", abc, [](CuePointList& l) { l.RemoveCuePoint(1); },
       {{2000, "b"}, {3000, "c"}}},
      {"remove the middle keeps the others in order", abc, [](CuePointList& l) { l.RemoveCuePoint(2); },
       {{1000, "a"}, {3000, "c"}}},
      {"remove out of range does nothing", abc,
       [](CuePointList& l) {
         // Positions count from 1, so 0 and 4 are the nearest values outside a list of three.
         l.RemoveCuePoint(0);
         l.RemoveCuePoint(-2);
         l.RemoveCuePoint(4);
       },
       abc},
      {"long names are cut at 31 characters", {},
       [](CuePointList& l) { l.AddCuePoint(1, "0123456789012345678901234567890123456789"); },
       {{1, "0123456789012345678901234567890"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CuePointList list = Make(c.start);
    c.edit(list);
    EXPECT_EQ(Read(list), c.expected);
    // Three points give 4 + 36 * 3 = 112 bytes.
    EXPECT_EQ(list.getPropsSize(), 4 + 36 * static_cast<int32_t>(c.expected.size()));
  }
}

TEST(CuePointList, RemovingTheLastPointLeavesAnEmptyList) {
  CuePointList list = Make({{7, "only"}});
  list.RemoveCuePoint(1);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.getPropsSize(), 4);
  EXPECT_EQ(list.GetSaveStream(), nullptr);
  // Adding has to work again from the null array that removing the last point leaves.
  list.AddCuePoint(8, "again");
  EXPECT_EQ(Read(list), (Points{{8, "again"}}));
}

// A name longer than its 32-byte record is cut at a whole character: 20 "Ä" keep 15,
// never 15 and a lone first byte.
TEST(CuePointList, LongNamesAreCutAtAWholeCharacter) {
  std::string umlauts, euros;
  for (int i = 0; i < 20; ++i) umlauts += "\xC3\x84";
  for (int i = 0; i < 20; ++i) euros += "\xE2\x82\xAC";
  const CuePointList list = Make({{1, umlauts}, {2, "x" + euros}, {3, std::string(40, 'a')}});
  // The 31 bytes hold 15 two-byte characters (30 bytes), or the x and 10 three-byte ones (1 + 30 =
  // 31), or 31 single bytes.
  EXPECT_EQ(Read(list), (Points{{1, umlauts.substr(0, 30)},
                                {2, "x" + euros.substr(0, 30)},
                                {3, std::string(31, 'a')}}));
}

TEST(CuePointList, SavedRecordsLoadBackAsTheyStand) {
  const CuePointList list = Make({{2000, "b"}, {1000, "a"}});
  std::unique_ptr<uint8_t[]> block(list.GetSaveStream());
  // 36-byte records: time little-endian, then the name zero-padded.
  const uint8_t first[8] = {0xE8, 0x03, 0, 0, 'a', 0, 0, 0};
  // The point added second comes first in the block, since adding sorted the list: 1000 is 0x03E8,
  // stored as E8 03.
  EXPECT_EQ(std::memcmp(block.get(), first, sizeof(first)), 0);
  // Byte 36 starts the second record; 0xD0 is the low byte of 2000 (0x07D0).
  EXPECT_EQ(block[36], 0xD0);
  CuePointList loaded;
  ASSERT_TRUE(loaded.LoadFromStream(2, block.get()));
  EXPECT_EQ(Read(loaded), Read(list));

  // Loaded data is trusted: no sort and no duplicate test.
  MoaMmCuePoint raw[3] = {{300, "c"}, {100, "a"}, {100, "dup"}};
  // The same object is loaded a second time, so the two records it held must be gone afterwards.
  ASSERT_TRUE(loaded.LoadFromStream(3, raw));
  EXPECT_EQ(Read(loaded), (Points{{300, "c"}, {100, "a"}, {100, "dup"}}));
  // Sorting keeps both points of the equal time.
  loaded.SortCuePointList();
  EXPECT_EQ(Read(loaded), (Points{{100, "a"}, {100, "dup"}, {300, "c"}}));
}

// A stored name that fills its whole field, last record of the block: read as text, it ends
// inside its record (a heap block sized to the records has nothing behind it).
TEST(CuePointList, StoredNamesWithoutTheirZeroEndInTheirRecord) {
  for (const int32_t count : {1, 3}) {
    SCOPED_TRACE(count);
    std::vector<MoaMmCuePoint> raw(count);
    for (int32_t i = 0; i < count; ++i) {
      raw[i].time = 100 * (i + 1);
      // All 32 bytes are filled, so no zero ends the name in the raw record.
      std::memset(raw[i].name, 'a' + i, sizeof(raw[i].name));
    }
    CuePointList loaded;
    ASSERT_TRUE(loaded.LoadFromStream(count, raw.data()));
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(std::string(loaded.getName(i)), std::string(31, static_cast<char>('a' + i)));
      EXPECT_EQ(std::string(loaded.getCuePoint(i).name), loaded.getName(i));
    }
    // The saved block stores the cut name, terminated.
    std::unique_ptr<uint8_t[]> block(loaded.GetSaveStream());
    // This is the last byte of the last record's name field, byte 107 for three records.
    EXPECT_EQ(block[36 * count - 1], 0);
  }
  // A stored name of 2-, 3- or 4-byte characters filling its field is cut at a whole one:
  // 16 "Ä" keep 15, never 15 and a lone first byte.
  const struct {
    const char* character;
    size_t kept;  // characters
  } kCharacters[] = {{"\xC3\x84", 15}, {"\xE2\x82\xAC", 10}, {"\xF0\x9F\x98\x80", 7}};
  for (const auto& c : kCharacters) {
    // Zero to three leading x shift the characters against the 31-byte limit, so that it falls at
    // different places within them.
    for (size_t lead = 0; lead < 4; ++lead) {
      std::string name(lead, 'x');
      while (name.size() < 32) name += c.character;
      SCOPED_TRACE(name);
      MoaMmCuePoint raw{};
      raw.time = 100;
      // Only the first 32 bytes go in. One x and 2-byte characters make 33, so the stored field
      // can itself end in the middle of a character.
      std::memcpy(raw.name, name.data(), sizeof(raw.name));
      CuePointList loaded;
      ASSERT_TRUE(loaded.LoadFromStream(1, &raw));
      const std::string read = loaded.getName(0);
      const size_t width = std::strlen(c.character);
      // What stays is the lead and as many whole characters as fit behind it: with lead 2 and
      // width 3, 29 / 3 * 3 = 27, so 29 bytes.
      EXPECT_EQ(read, name.substr(0, lead + (31 - lead) / width * width));
    }
  }
}

TEST(CuePointList, StoredCountsOutsideTheWordAreRefused) {
  CuePointList list = Make({{1, "keep"}});
  EXPECT_FALSE(list.LoadFromStream(-1, nullptr));
  EXPECT_FALSE(list.LoadFromStream(CuePointList::kMaxStoredCount + 1, nullptr));
  // A count within range still needs a buffer; only the count of 0 below is accepted with null,
  // and it empties the list.
  EXPECT_FALSE(list.LoadFromStream(2, nullptr));
  EXPECT_EQ(Read(list), (Points{{1, "keep"}}));
  EXPECT_TRUE(list.LoadFromStream(0, nullptr));
  EXPECT_EQ(list.count(), 0);
}

TEST(CuePointList, CopiesAreIndependent) {
  CuePointList original = Make({{1, "a"}, {2, "b"}});
  CuePointList copy(original);
  copy.RemoveCuePoint(1);
  EXPECT_EQ(original.count(), 2);
  // The target holds two points here and must end up with just the one left in copy.
  original.Clone(copy);
  EXPECT_EQ(Read(original), (Points{{2, "b"}}));
  original.Clone(original);
  EXPECT_EQ(Read(original), (Points{{2, "b"}}));
  // Init drops the old point and gives two zeroed records, whose equal times AddCuePoint would not
  // have let in.
  original.Init(2);
  EXPECT_EQ(Read(original), (Points{{0, ""}, {0, ""}}));
}

}  // namespace
}  // namespace vidarro
