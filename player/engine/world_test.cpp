// World records and name lists: the stored record, hiding and showing loads, and the
// candidates a colliding name or id walks through.
#include "player/engine/world.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "player/engine/load_tracker.h"
#include "player/engine/world_loader.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/pack_writer.h"

namespace plenar {
namespace {

bool ReadWorld(const std::string& text, CWorld* world) {
  std::vector<uint8_t> bytes;
  tools::PackError error;
  EXPECT_TRUE(tools::PackPayload(text, MakeTag("0951"), &bytes, &error)) << error.message;
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  return world->Read(*stream);
}

TEST(WorldTest, ReadsEveryRecordInOrder) {
  CWorld world;
  world.SetName("World1");
  ASSERT_TRUE(ReadWorld(R"(
      chunk WRL1 { str "First" "a.kvx" ""; i32 4; u8 0; i32 1 }
      chunk ZZZZ { i32 9 }
      chunk WRL1 { str "Annex" "annex.kvx" "frame"; i32 7; u8 1; i32 3 }
      end)",
                        &world));
  EXPECT_STREQ(world.GetName(), "Annex");
  EXPECT_STREQ(world.GetUrl(), "annex.kvx");
  EXPECT_STREQ(world.GetThird(), "frame");
  EXPECT_EQ(world.GetStored(), 7);
  EXPECT_TRUE(world.HasInstanceLimit());
  EXPECT_EQ(world.GetMaxInstances(), 3);
  world.SetInstanceCount(3);
  EXPECT_TRUE(world.IsFull());

  // A string longer than its chunk is cut, not allocated at its declared length.
  CWorld cut;
  EXPECT_TRUE(ReadWorld("chunk WRL1 { i32 2000000000; str \"x\" }\nend", &cut));
  EXPECT_FALSE(cut.IsFull());
}

TEST(WorldTest, HidingWalksTheRecordsFromTheTail) {
  CWorld world;
  for (int i = 0; i < 3; ++i) world.GetInstances().Append(new CWorldNameLists);
  auto record = [&](int i) {
    CListNode* n = world.GetInstances().GetHead();
    while (i-- > 0) n = n->GetNext();
    return static_cast<CWorldNameLists*>(n)->IsHidden();
  };
  EXPECT_TRUE(world.IsVisible());
  world.HideInstances(false, true);
  EXPECT_TRUE(!record(0) && !record(1) && record(2));
  world.HideInstances(false, true);
  EXPECT_TRUE(!record(0) && record(1) && record(2));
  world.ShowInstances(false, true);  // the newest hidden one
  EXPECT_TRUE(!record(0) && record(1) && !record(2));
  world.HideInstances(false, false);
  EXPECT_TRUE(record(0) && record(1) && !record(2));
  EXPECT_FALSE(world.IsVisible());
  world.ShowInstances(true, false);
  EXPECT_TRUE(!record(0) && !record(1) && !record(2));
  world.HideInstances(true, false);
  EXPECT_TRUE(record(0) && record(1) && record(2));
}

TEST(WorldTest, NamesAndIdsWalkTheirCandidates) {
  CWorldNameLists lists;
  auto* entry = new CWorldItemName;
  entry->SetName("Box");
  entry->SetId(40);
  std::vector<std::string> names{entry->GetCurrentName()};
  std::vector<int32_t> ids{entry->GetCurrentId()};
  for (int i = 0; i < 2; ++i) {
    entry->NextName();
    entry->NextId();
    names.push_back(entry->GetCurrentName());
    ids.push_back(entry->GetCurrentId());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Box", "Box0", "Box1"}));
  EXPECT_EQ(ids, (std::vector<int32_t>{40, 1, 2}));
  lists.List(kWorldNodes).Append(entry);
  EXPECT_EQ(lists.FindBySourceName(kWorldNodes, "Box"), entry);
  EXPECT_EQ(lists.FindByCurrentName(kWorldNodes, "Box1"), entry);
  EXPECT_EQ(lists.FindByCurrentName(kWorldNodes, "box1"), nullptr);
  EXPECT_EQ(lists.FindBySourceId(kWorldNodes, 40), entry);
  EXPECT_EQ(lists.FindByCurrentId(kWorldNodes, 2), entry);
  EXPECT_STREQ(lists.MapName(kWorldNodes, "Box"), "Box1");
  EXPECT_STREQ(lists.MapName(kWorldNodes, "Cone"), "Cone");
  EXPECT_EQ(lists.FindBySourceName(kWorldMaterials, "Box"), nullptr);
}

// Many entries of a few base names and ids, against names and ids taken beforehand: the
// resumed search gives each entry what trying every candidate from the start gives, and
// the candidates asked stay linear in the entries instead of quadratic.
TEST(WorldTest, CandidateSearchesResumeWithTheSameResults) {
  constexpr int kEntries = 3000;
  const char* const bases[] = {"Mat", "Mat0", "", "Box"};
  std::unordered_set<std::string> taken_names{"Mat", "Mat1", "Mat3", "Box0", "0"};
  std::unordered_set<int32_t> taken_ids{7, 1, 2, 5};
  auto reference_names = taken_names;
  auto reference_ids = taken_ids;
  CNameCandidates candidates;
  size_t asked = 0;
  for (int i = 0; i < kEntries; ++i) {
    CWorldItemName entry, reference;
    const char* base = bases[i % 4];
    const int32_t id = i % 3 == 0 ? 7 : 100 + i;
    for (CWorldItemName* e : {&entry, &reference}) {
      e->SetName(base);
      e->SetId(id);
    }
    candidates.FreeName(&entry, [&](const char* name) {
      ++asked;
      return name && taken_names.count(name) != 0;
    });
    candidates.FreeId(&entry, [&](int32_t candidate) {
      ++asked;
      return taken_ids.count(candidate) != 0;
    });
    while (reference_names.count(reference.GetCurrentName())) reference.NextName();
    while (reference_ids.count(reference.GetCurrentId())) reference.NextId();
    ASSERT_STREQ(entry.GetCurrentName(), reference.GetCurrentName()) << i;
    ASSERT_EQ(entry.GetCurrentId(), reference.GetCurrentId()) << i;
    taken_names.insert(entry.GetCurrentName());
    taken_ids.insert(entry.GetCurrentId());
    reference_names.insert(reference.GetCurrentName());
    reference_ids.insert(reference.GetCurrentId());
  }
  EXPECT_LE(asked, size_t{6} * kEntries);
}

// A build's look-ups through the index while entries keep being appended: each answer is
// the list's own walk's (the first entry that matches, names byte for byte, null for
// none), and each entry is visited once however many look-ups there are.
TEST(WorldTest, EntryIndexFindsWhatTheListsWalksFindVisitingEachEntryOnce) {
  constexpr int kEntries = 4000;
  CWorldNameLists lists;
  CWorldEntryIndex index(lists.List(kWorldNodes));
  const auto name_of = [](int i) { return "N" + std::to_string(i % 900); };
  const auto check = [&](int i) {
    const std::string name = name_of(i * 13 + 5);
    const std::string current = name + "0";
    const int32_t id = i % 1300;
    ASSERT_EQ(index.FindBySourceName(name.c_str()),
              lists.FindBySourceName(kWorldNodes, name.c_str()));
    ASSERT_EQ(index.FindByCurrentName(current.c_str()),
              lists.FindByCurrentName(kWorldNodes, current.c_str()));
    ASSERT_EQ(index.FindBySourceId(id), lists.FindBySourceId(kWorldNodes, id));
  };
  EXPECT_EQ(index.FindBySourceName(nullptr), nullptr);
  check(0);
  for (int i = 0; i < kEntries; ++i) {
    auto* entry = new CWorldNodeName;
    if (i % 10 != 3) entry->SetName(name_of(i).c_str());  // some entries have no name
    entry->SetId(i % 1000);
    if (i % 3 == 0) entry->NextName();
    lists.List(kWorldNodes).Append(entry);
    if (i % 4 == 0) {
      SCOPED_TRACE(i);
      check(i);
    }
  }
  check(kEntries);
  EXPECT_EQ(index.GetVisited(), size_t{kEntries});
}

// New worlds take the smallest "World%d" number no world carries as written, thousands of
// them in a row included.
TEST(WorldTest, NewWorldsTakeTheSmallestFreeNumber) {
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> given;
  };
  const Case kCases[] = {
      {{}, {"World1", "World2", "World3"}},
      {{"World1", "World01", "World3", "Worldx", "world2"}, {"World2", "World4"}},
      {{"World2", "World999999999", "World1x", "World-1"}, {"World1", "World3"}},
  };
  for (const Case& c : kCases) {
    CWorldLoader loader(nullptr);
    for (const char* name : c.names) loader.NewWorld()->SetName(name);
    for (const std::string& expected : c.given)
      EXPECT_EQ(loader.NewWorld()->GetName(), expected) << c.names.size() << " named before";
  }
  CWorldLoader loader(nullptr);
  for (int i = 1; i <= 3000; ++i) ASSERT_EQ(loader.NewWorld()->GetName(), "World" + std::to_string(i));
}

// A world moved to another loader (as a build moves its nested worlds) counts in that
// loader's numbers only, also after the loader it came from is gone.
TEST(WorldTest, AMovedWorldCountsInItsNewLoadersNumbers) {
  CWorldLoader to(nullptr);
  CWorld* moved = nullptr;
  {
    CWorldLoader from(nullptr);
    moved = from.NewWorld();
    from.ReleaseWorld(moved);
    EXPECT_STREQ(from.NewWorld()->GetName(), "World1") << "a released world frees its number";
    to.AdoptWorld(moved);
  }
  EXPECT_STREQ(to.NewWorld()->GetName(), "World2");
  moved->SetName("World7");
  EXPECT_STREQ(to.NewWorld()->GetName(), "World1");
  to.ReleaseWorld(moved);
  delete moved;
  EXPECT_STREQ(to.NewWorld()->GetName(), "World3");
}

TEST(WorldTest, TrackerFlagsAreTakenOnce) {
  CLoadTracker tracker;
  EXPECT_FALSE(tracker.TakeInteractivityRead());
  tracker.SetInteractivityRead();
  EXPECT_TRUE(tracker.TakeInteractivityRead());
  EXPECT_FALSE(tracker.TakeInteractivityRead());
  EXPECT_FALSE(tracker.IsLoadFinished());
  tracker.SetLoadFinished();
  EXPECT_TRUE(tracker.IsLoadFinished());
  EXPECT_EQ(tracker.ResolvePendingClones(nullptr), 0);
}

}  // namespace
}  // namespace plenar
