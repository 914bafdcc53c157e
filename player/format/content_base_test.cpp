/*
 * Builds small object files in memory, loads them into a content base and checks the status, the
 * index table and the tree that result. Most tests make a file with ObjectFileBuilder, pass it
 * through LoadBytes, and compare DescribeTable and DescribeTree with literal text, so an expected
 * string shows both which index numbers were used up and which objects stayed attached. Two chunk
 * classes exist for the tests alone: they are registered under their own tags, get created by the
 * loader like any other object, and record what they see while the file is being read. The later
 * tests cover older format versions, cut files, the depth limit and multiplexed streams.
 */
#include "player/format/content_base.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/data_feed.h"
#include "player/format/header.h"
#include "player/format/object_file_test_util.h"
#include "player/format/placeholder_object.h"
#include "testing/common/object_file_builder.h"
#include "testing/common/object_file_seeds.h"

namespace plenar {
namespace {

using tools::Bytes;
using tools::MultiStreamClose;
using tools::MultiStreamPacket;
using tools::ObjectFileBuilder;
using tools::Slice;
using tools::TopLevelObject;

// The parameter is an array of exactly five characters, four and the closing zero, so a tag of any
// other length does not compile.
constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The six numbers and five strings all differ, so a test can tell from one field, such as
// GetInt(5) being 6, that the values were read in the right order.
Bytes Head() { return tools::HeaderPayload({1, 2, 3, 4, 5, 6}, {"a", "b", "c", "d", "e"}); }

// Records its progressive feed; consumes everything it is offered.
class ProgressiveObject : public CChunkObject {
 public:
  // The tag must match the one that SetUp registers, because the tag in the file is what makes the
  // loader create this class.
  ProgressiveObject() { SetTag(T("TPRG")); }
  // Logs one entry per call as "available/received", where received is a running total that
  // includes the sub-stream's 13 header bytes: the first 10 payload bytes give "10/23". All
  // offered bytes are consumed, and true is returned even for the final call, which may offer
  // none.
  bool ReadData(CChunkStream& reader, size_t available, size_t received, bool last) override {
    calls.push_back(std::to_string(available) + "/" + std::to_string(received) +
                    (last ? " last" : ""));
    Bytes bytes(available);
    reader.ReadBytes(bytes.data(), available);
    return true;
  }
  // Logs a whole read under a different word, so a test can see whether the object was fed piece
  // by piece or read in one go.
  bool Read(CChunkStream& stream) override {
    calls.push_back("read");
    return CChunkObject::Read(stream);
  }
  std::vector<std::string> calls;
};

// Notes what its owner reports while the file is read.
class ProgressProbe : public CChunkObject {
 public:
  ProgressProbe() { SetTag(T("TPRO")); }
  // Runs on the loading thread in the middle of the load, so the values are those of an unfinished
  // read. It relies on the owner being set before Read is called.
  bool Read(CChunkStream&) override {
    progress = GetOwner()->GetLoadProgress();
    bytes_read = GetOwner()->GetBytesRead();
    loading = GetOwner()->IsLoading();
    header = GetOwner()->GetPublishedHeader();
    return true;
  }
  // A value outside the 0 to 1 range of real progress: a probe that was never read cannot pass for
  // one that saw 0.
  float progress = -1;
  int32_t bytes_read = 0;
  bool loading = false;
  std::optional<CHeaderFields> header;  // what its owner had published when it was read
};

class ContentBaseTest : public ::testing::Test {
 protected:
  // SetUp runs before each test, but the class registry is shared by the whole process, so the
  // flag lets the first test alone register the two test classes.
  void SetUp() override {
    testing::RegisterClassesOnce();
    static std::once_flag once;
    std::call_once(once, [] {
      CClassRegistry::Instance().Register(T("TPRG"), MakeChunkObject<ProgressiveObject>);
      CClassRegistry::Instance().Register(T("TPRO"), MakeChunkObject<ProgressProbe>);
    });
  }
  int Load(const Bytes& file) { return testing::LoadBytes(base, file); }

  // Google Test makes a new fixture object per test, so this base starts unloaded each time. Tests
  // that loop over cases mostly use a local base instead, which keeps one case's tree and status
  // out of the next.
  CContentBase base;
};

// The version is compared with "0951" in two halves. "0960" has the same "09" and a greater "60",
// which is a warning, and the objects are read; "1000" has the greater "10", which stops the load
// before any object.
TEST_F(ContentBaseTest, MagicAndVersionSetTheStatus) {
  struct Case {
    const char* name;
    const char* magic;
    const char* version;
    int status;
    bool objects_read;
  };
  const Case kCases[] = {
      {"current", "KVXF", "0951", kLoadOk, true},
      {"newer minor", "KVXF", "0960", kLoadNewerMinorVersion, true},
      {"newer minor, last digit", "KVXF", "0952", kLoadNewerMinorVersion, true},
      {"newer major", "KVXF", "1000", kLoadNewerMajorVersion, false},
      {"older", "KVXF", "0850", kLoadOk, true},
      {"oldest indexed", "KVXF", "0300", kLoadOk, true},
      {"wrong magic", "KVXG", "0951", kLoadNotAnObjectFile, false},
      {"lower-case magic", "kvxf", "0951", kLoadNotAnObjectFile, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CContentBase content;
    const Bytes file = ObjectFileBuilder(c.version)
                           .SetMagic(c.magic)
                           .Add(TopLevelObject(T("HEAD"), 0, Head()))
                           .Build();
    EXPECT_EQ(testing::LoadBytes(content, file), c.status);
    EXPECT_EQ(content.GetFirstChild() != nullptr, c.objects_read);
    EXPECT_EQ(content.GetBytesRead(), -1);
    EXPECT_FALSE(content.IsLoading());
    // A refused file leaves the version at 0, even the "1000" file whose digits were read: the
    // version is kept for files whose objects are read.
    EXPECT_EQ(content.GetFormatVersion(), c.objects_read ? testing::TagOf(c.version) : 0u);
  }
}

// A feed whose second block cannot be stored.
class LosingFeed : public CDataFeed {
 protected:
  // Each Append in the test below needs one block, so the first succeeds and the second gets null,
  // which makes Append return false.
  std::unique_ptr<uint8_t[]> AllocateBlockData(int32_t size) override {
    if (++calls_ == 2) return nullptr;
    return CDataFeed::AllocateBlockData(size);
  }

 private:
  int calls_ = 0;
};

TEST_F(ContentBaseTest, AFeedThatLostDataIsNoSuccess) {
  const Bytes file = ObjectFileBuilder("0951")
                         .Add(TopLevelObject(T("HEAD"), 0, Head()))
                         .Add(TopLevelObject(T("NODE"), 0, Text("n2")))
                         .Build();
  LosingFeed feed;
  // Thirty bytes are the 20 before the body and 10 of the first chunk's 13 header bytes, so the
  // loss falls inside the HEAD chunk.
  EXPECT_TRUE(feed.Append(file.data(), 30));
  EXPECT_FALSE(feed.Append(file.data() + 30, static_cast<int32_t>(file.size()) - 30));
  // The reads in OpenObjectFile block until data, an end or an abort comes, and this test has a
  // single thread, so the end has to be set before the file is opened.
  feed.SetEndOfData();
  // True says that there was a feed to read, not that the load went well; the outcome is in the
  // status. The null feed below is what gives false.
  EXPECT_TRUE(base.OpenObjectFile(&feed, kVersion0951, kMagicKvxf));
  EXPECT_EQ(base.GetLoadStatus(), kLoadFeedFailed);
  EXPECT_FALSE(base.OpenObjectFile(nullptr, kVersion0951, kMagicKvxf));
}

// Other threads read the header's copy, published once the header is read whole, never
// the tree the loader builds: the first header counts, and each file starts without one.
TEST_F(ContentBaseTest, TheHeaderIsPublishedOnceReadWhole) {
  // Shares no value with the first header, so a second header that replaced the published one
  // would show in the checks below.
  const Bytes second = tools::HeaderPayload({7, 7, 7, 7, 7, 7}, {"z", "", "", "", ""});
  const Bytes file = ObjectFileBuilder("0951")
                         .Add(TopLevelObject(T("TPRO"), 0, {}))
                         .Add(TopLevelObject(T("HEAD"), 0, Head()))
                         .Add(TopLevelObject(T("TPRO"), 0, {}))
                         .Add(TopLevelObject(T("HEAD"), 0, second))
                         .Build();
  ASSERT_EQ(Load(file), kLoadOk);
  std::vector<ProgressProbe*> probes;
  for (CChunkObject* c = base.GetFirstChild(); c; c = c->GetNextSibling())
    if (auto* probe = dynamic_cast<ProgressProbe*>(c)) probes.push_back(probe);
  ASSERT_EQ(probes.size(), 2u);
  // The first probe comes before any HEAD and sees none; the second, between the two, already sees
  // the first header while the load is still running.
  EXPECT_FALSE(probes[0]->header);
  ASSERT_TRUE(probes[1]->header);
  EXPECT_EQ(probes[1]->header->GetString(0), "a");
  EXPECT_EQ(probes[1]->header->GetInt(5), 6);
  const std::optional<CHeaderFields> published = base.GetPublishedHeader();
  ASSERT_TRUE(published);
  EXPECT_EQ(published->GetString(0), "a");
  // A file whose header is cut short publishes none.
  const Bytes head = Head();
  // The chunk is built around the shortened payload, so it is the header's fields that run out,
  // not the file. The same base is loaded again, so the header published by the previous file must
  // also be gone.
  const Bytes cut(head.begin(), head.begin() + 20);
  Load(ObjectFileBuilder("0951").Add(TopLevelObject(T("HEAD"), 0, cut)).Build());
  EXPECT_FALSE(base.GetPublishedHeader());
}

// An object is attached when its entry's parent is there at the moment it is read; later objects
// do not repair it. Object 6 names 7, which has not come yet, and is dropped; object 7 then names
// 6, finds the entry empty and is dropped too.
TEST_F(ContentBaseTest, ObjectsTakeConsecutiveIndicesAndAttachByParentIndex) {
  const Bytes file = ObjectFileBuilder("0951")
                         .Add(TopLevelObject(T("HEAD"), 0, Head()))      // 1
                         .Add(TopLevelObject(T("NODE"), 0, Text("n2")))  // 2
                         .Add(TopLevelObject(T("MESH"), 2, Text("m3"), 0, true))
                         .Add(TopLevelObject(T("QQQQ"), 0, Text("unknown")))  // 4
                         .Add(TopLevelObject(T("NODE"), 4, Text("n5")))       // 5: empty parent
                         .Add(TopLevelObject(T("NODE"), 7, Text("n6")))       // 6: not yet read
                         .Add(TopLevelObject(T("NODE"), 6, Text("n7")))       // 7: parent dropped
                         .Add(TopLevelObject(T("DMMY"), 3, Text("d8")))       // 8
                         .Add(TopLevelObject(T("NODE"), 9, Text("n9")))       // 9: itself
                         .Add(TopLevelObject(T("NODE"), -1, Text("n10")))     // 10: negative
                         .Add(TopLevelObject(T("CMRA"), 2, Text("c11")))      // 11
                         .Build();
  // Unregistered tags and objects without a usable parent are not failures: six of the eleven
  // entries end up empty and the status is still kLoadOk.
  ASSERT_EQ(Load(file), kLoadOk);
  EXPECT_EQ(testing::DescribeTable(base, 12),
            "1:HEAD 2:NODE 3:MESH 4:- 5:- 6:- 7:- 8:DMMY 9:- 10:- 11:CMRA 12:-");
  EXPECT_EQ(testing::DescribeTree(base),
            "1 HEAD child\n"
            "2 NODE child 2 bytes\n"
            "  3 MESH attachment 2 bytes\n"
            "    8 DMMY child 2 bytes\n"
            "  11 CMRA child 3 bytes\n");
  EXPECT_EQ(base.GetTotalBytes(), static_cast<int32_t>(file.size()));
  EXPECT_FLOAT_EQ(base.GetLoadProgress(), 1.0f);
}

TEST_F(ContentBaseTest, EveryMethodDeliversTheSamePayload) {
  // The text has a repeated part and a part without repeats, so a coding method meets both kinds
  // of data.
  const Bytes payload = Text("payload payload payload payload, with a tail of its own");
  for (int method = 0; method <= 3; ++method) {
    SCOPED_TRACE(method);
    CContentBase content;
    const Bytes file =
        ObjectFileBuilder("0951").Add(TopLevelObject(T("NODE"), 0, payload, method)).Build();
    ASSERT_EQ(testing::LoadBytes(content, file), kLoadOk);
    const auto* node = dynamic_cast<const CPlaceholderObject*>(content.GetIndexedObject(1));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->payload(), payload);
  }
}

TEST_F(ContentBaseTest, PlaceholdersKeepABoundedPayload) {
  // A few hundred kilobytes of run-coded zeros expand past what a placeholder keeps.
  const Bytes zeros(CPlaceholderObject::kMaxKeptBytes + 4096, 0);
  const Bytes file = ObjectFileBuilder("0951")
                         .Add(TopLevelObject(T("NODE"), 0, zeros, 2))
                         .Add(TopLevelObject(T("HEAD"), 0, Head()))
                         .Build();
  // Shows that the file is small while its decoded payload is larger than kMaxKeptBytes; the limit
  // must hold against the decoded size.
  ASSERT_LT(file.size(), 1u << 20);
  ASSERT_EQ(Load(file), kLoadOk);
  const auto* node = dynamic_cast<const CPlaceholderObject*>(base.GetIndexedObject(1));
  ASSERT_NE(node, nullptr);
  EXPECT_LE(node->payload().size(), CPlaceholderObject::kMaxKeptBytes);
  // The header after the large object is still found at index 2, so payload that a placeholder
  // does not keep must not shift the start of the next chunk.
  EXPECT_NE(base.GetIndexedObject(2), nullptr);
}

TEST_F(ContentBaseTest, ProgressWhileLoadingAndAfter) {
  struct Case {
    const char* name;
    bool known;  // the file gives its total length
  };
  const Case kCases[] = {{"with total", true}, {"without total", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ObjectFileBuilder builder("0951");
    // The equal payloads put the probe near the middle, about 646 bytes into 1259, so its progress
    // is near one half. The bounds below are loose because the count is of bytes taken from the
    // feed.
    builder.Add(TopLevelObject(T("NODE"), 0, Bytes(600, 1)))
        .Add(TopLevelObject(T("TPRO"), 0, {}))
        .Add(TopLevelObject(T("NODE"), 0, Bytes(600, 1)));
    // Passing nullopt makes the file state no length; without the call the builder states the real
    // one.
    if (!c.known) builder.SetTotal(std::nullopt);
    CContentBase content;
    ASSERT_EQ(testing::LoadBytes(content, builder.Build()), kLoadOk);
    const auto* probe = dynamic_cast<const ProgressProbe*>(content.GetIndexedObject(2));
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(probe->loading);
    EXPECT_GT(probe->bytes_read, 600);
    if (c.known) {
      EXPECT_GT(probe->progress, 0.3f);
      EXPECT_LE(probe->progress, 0.99f);
    } else {
      EXPECT_EQ(probe->progress, 0.0f);
    }
    // A finished load is complete, with or without a total.
    EXPECT_EQ(content.GetLoadProgress(), 1.0f);
  }
  // A base that never loaded reports 0, which tells it from one whose load has ended and reports
  // 1.
  CContentBase fresh;
  EXPECT_EQ(fresh.GetLoadProgress(), 0.0f);
}

TEST_F(ContentBaseTest, LoadedObjectsAreAnnouncedToListeners) {
  // Declared before the content base and so destroyed after it: the listener records hold a bare
  // pointer to this object.
  struct Listener : CChunkObject {
    int HandleMessage(int id, MessageArg, MessageArg, CChunkObject* sender) override {
      log.push_back(std::to_string(id) + " " + TagName(sender->GetTag()));
      return 0;
    }
    std::vector<std::string> log;
  } listener;
  CContentBase content;
  content.AddListener(kMsgLoaded, T("CONT"), &listener);
  // The NODE names parent 5, which does not exist when it is read, so it is dropped and sends no
  // message. The DMMY does get a parent, the HEAD at index 1, and is still silent because it came
  // through the stream. CIMG is logged before TXTR because a nested object is finished before the
  // one that holds it.
  const Bytes file =
      ObjectFileBuilder("0951")
          .Add(TopLevelObject(T("HEAD"), 0, Head()))
          .Add(TopLevelObject(T("NODE"), 5, {}))
          .Add(TopLevelObject(
              T("MSTR"), 0, tools::MultiStreamPayload({tools::SubStreamObject(T("DMMY"), 1, {})})))
          .Add(TopLevelObject(T("TXTR"), 0,
                              tools::Cat({tools::Chunk(T("CIMG"), {}), tools::EndChunk()})))
          .Build();
  ASSERT_EQ(testing::LoadBytes(content, file), kLoadOk);
  // Objects delivered by a multiplexed stream get no loaded message.
  EXPECT_EQ(listener.log,
            (std::vector<std::string>{"1000 HEAD", "1000 MSTR", "1000 CIMG", "1000 TXTR"}));
}

TEST_F(ContentBaseTest, Version0200ListsAndUnregisteredObjects) {
  // In this version an object carries its attachment list and its child list with it, and parents
  // are not named by index, which is why the objects of the expected tree show index -1.
  const Bytes child = tools::ListObject0200(T("NODE"), Text("c"), {}, {});
  // An unregistered object with registered ones inside. Its whole subtree must be skipped: none of
  // its three NODE objects may show up in the tree, and the MMES after it must still be read from
  // the right place.
  const Bytes unknown =
      tools::ListObject0200(T("QQQQ"), Text("u"), child, tools::Cat({child, child}));
  const Bytes file =
      ObjectFileBuilder("0200")
          .Add(tools::ListObject0200(T("HEAD"), Head(), {}, {}))
          .Add(tools::ListObject0200(T("NODE"), Text("p"), unknown, tools::Cat({unknown, child})))
          .Add(unknown)
          .Add(tools::ListObject0200(T("MMES"), Text("after"), {}, {}))
          .Add(tools::EndChunk())
          .Build();
  ASSERT_EQ(Load(file), kLoadOk);
  EXPECT_EQ(testing::DescribeTree(base),
            "-1 HEAD child\n"
            "-1 NODE child 1 bytes\n"
            "  -1 NODE child 1 bytes\n"
            "-1 MMES child 5 bytes\n");
  // Children of lists use up index numbers without keeping them.
  EXPECT_EQ(base.TakeNextIndex(), 7);
}

TEST_F(ContentBaseTest, Version0100BodiesHoldTheirOwnLists) {
  // The inner lists are part of the payload here. OBJ keeps 6 bytes, "group" and its zero, before
  // its list starts; TXTR has its list at once and keeps 0. The QQQQ between two images is skipped
  // without losing the second.
  const Bytes image = tools::Chunk(T("CIMG"), Text("image"));
  const Bytes file =
      ObjectFileBuilder("0100")
          .Add(tools::Chunk(
              T("HEAD"), tools::HeaderPayload({7, 0, 0, 0, 0, 0},
                                              {"zero-terminated", "", "", "", "x"}, kVersion0100)))
          .Add(tools::Chunk(T("OBJ "),
                            tools::Cat({Text("group"), Bytes{0}, image, tools::Chunk(T("QQQQ"), {}),
                                        image, tools::EndChunk()})))
          .Add(tools::Chunk(T("TXTR"), tools::Cat({image, tools::EndChunk()})))
          .Build();
  ASSERT_EQ(Load(file), kLoadOk);
  EXPECT_EQ(testing::DescribeTree(base),
            "-1 HEAD child\n"
            "-1 OBJ  child 6 bytes\n"
            "  -1 CIMG child 5 bytes\n"
            "  -1 CIMG child 5 bytes\n"
            "-1 TXTR child 0 bytes\n"
            "  -1 CIMG child 5 bytes\n");
  const auto* header = dynamic_cast<const CHeader*>(base.GetFirstChild());
  ASSERT_NE(header, nullptr);
  // Strings 0 and 4 have three empty ones between them, so an empty string must count as a field
  // for the last to be right.
  EXPECT_EQ(header->GetString(0), "zero-terminated");
  EXPECT_EQ(header->GetString(4), "x");
}

TEST_F(ContentBaseTest, TruncationKeepsWhatWasRead) {
  const Bytes file = tools::MakeObjectFileSeeds().front().bytes;
  CContentBase full;
  ASSERT_EQ(testing::LoadBytes(full, file), kLoadOk);
  const std::string full_table = testing::DescribeTable(full, 20);
  // Tries each cut from an empty file up to one byte short. The status is left to the next test;
  // here a partial load may hold fewer objects than the full one, but no different or differently
  // attached ones.
  for (size_t length = 0; length < file.size(); ++length) {
    CContentBase content;
    testing::LoadBytes(content, Bytes(file.begin(), file.begin() + length));
    // Every object that made it into the table is the one of the full file.
    const std::string table = testing::DescribeTable(content, 20);
    for (int32_t i = 1; i <= 20; ++i) {
      const CChunkObject* o = content.GetIndexedObject(i);
      const CChunkObject* f = full.GetIndexedObject(i);
      if (o) {
        ASSERT_NE(f, nullptr) << length << ": " << table;
        ASSERT_EQ(o->GetTag(), f->GetTag()) << length;
        ASSERT_EQ(o->GetParent()->GetIndex(), f->GetParent()->GetIndex()) << length;
      }
    }
  }
}

// Cut anywhere before its end, a file is no success: the status says the load failed,
// whether the cut falls in the magic, the version, the key header, a chunk or between
// chunks of a list that has not reached its "END ".
TEST_F(ContentBaseTest, ACutFileIsNoSuccess) {
  const Bytes with_end = ObjectFileBuilder("0951")
                             .Add(TopLevelObject(T("HEAD"), 0, Head()))
                             .Add(TopLevelObject(T("NODE"), 0, Text("n2")))
                             .Add(tools::EndChunk())
                             .Build();
  // Without an "END " tag a cut between two chunks leaves a well-formed list, so the total length
  // stated in the key header is what reveals it. That is why this case expects failure right up to
  // the full size.
  const Bytes without_end = ObjectFileBuilder("0951")
                                .Add(TopLevelObject(T("HEAD"), 0, Head()))
                                .Add(TopLevelObject(T("NODE"), 0, Text("n2")))
                                .Build();
  const Bytes seed = tools::MakeObjectFileSeeds().front().bytes;
  struct Case {
    const char* name;
    const Bytes& file;
    size_t whole_from;  // the length from which the list has its whole "END " tag
  };
  // The end chunk is a four-byte tag and four more bytes. The tag alone ends the list, so a file
  // missing just the last four bytes already counts as whole.
  const Case kCases[] = {
      {"end tag", with_end, with_end.size() - 4},
      {"no end tag", without_end, without_end.size()},
      {"seed", seed, seed.size() - 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(c.file), kLoadOk);
    for (size_t length = 0; length < c.whole_from; ++length) {
      CContentBase content;
      const int status = testing::LoadBytes(content, Bytes(c.file.begin(), c.file.begin() + length));
      // Too short for the magic it reads as no object file; past it, as a failed load.
      ASSERT_EQ(status, length < 4 ? kLoadNotAnObjectFile : kLoadError) << length;
    }
  }
}

// Where a file ends properly: at its "END " tag whatever follows or whatever length it
// states, or without one where the data reaches the length it states (or states none).
TEST_F(ContentBaseTest, TheEndOfAFileIsItsEndTagOrItsStatedLength) {
  struct Case {
    const char* name;
    bool end_tag;
    std::optional<int32_t> total;  // nullopt: the real length
    Bytes trailer;
    int status;
  };
  const Case kCases[] = {
      {"end tag, real length", true, std::nullopt, {}, kLoadOk},
      {"end tag, a length beyond the data", true, 1 << 20, {}, kLoadOk},
      {"end tag, bytes after it", true, std::nullopt, Text("tail"), kLoadOk},
      {"no end tag, real length", false, std::nullopt, {}, kLoadOk},
      {"no end tag, no length given", false, 0, {}, kLoadOk},
      {"no end tag, a length below the data", false, 30, {}, kLoadOk},
      {"no end tag, a length beyond the data", false, 1 << 20, {}, kLoadError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ObjectFileBuilder builder("0951");
    builder.Add(TopLevelObject(T("HEAD"), 0, Head())).Add(TopLevelObject(T("NODE"), 0, Text("n")));
    if (c.end_tag) builder.Add(tools::EndChunk());
    if (!c.trailer.empty()) builder.Add(c.trailer);
    // The guard matters: SetTotal(nullopt) would state no length at all, while in this table
    // nullopt means the real length. The case without a length uses 0.
    if (c.total) builder.SetTotal(c.total);
    CContentBase content;
    EXPECT_EQ(testing::LoadBytes(content, builder.Build()), c.status);
  }
  // A chunk whose length field claims more than the file holds is a cut file.
  Bytes lying = TopLevelObject(T("NODE"), 0, Text("n"));
  // Byte 4 is the low byte of the length field, right after the tag, and the length is small
  // enough for 100 more not to wrap. The builder states the true file size, so the error comes
  // from the chunk reaching past the data, not from a wrong total.
  lying[4] += 100;
  CContentBase content;
  EXPECT_EQ(testing::LoadBytes(content, ObjectFileBuilder("0951").Add(lying).Build()), kLoadError);
}

TEST_F(ContentBaseTest, DeepParentChainsStopAtTheDepthLimit) {
  ObjectFileBuilder builder("0951");
  // Object i + 1 names object i, which makes one chain below the content base at index 0, with
  // each object's depth equal to its index.
  for (int i = 0; i < CChunkObject::kMaxTreeDepth + 10; ++i) {
    builder.Add(TopLevelObject(T("NODE"), i, {}));
  }
  ASSERT_EQ(Load(builder.Build()), kLoadOk);
  const CChunkObject* deepest = base.GetIndexedObject(CChunkObject::kMaxTreeDepth);
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(deepest->GetDepth(), CChunkObject::kMaxTreeDepth);
  // Its parent already lies at the limit, so it is refused. The nine after it then each name an
  // empty entry and are dropped as well, with the load still ending in kLoadOk.
  EXPECT_EQ(base.GetIndexedObject(CChunkObject::kMaxTreeDepth + 1), nullptr);
}

TEST_F(ContentBaseTest, AShortLengthFieldKeepsEverySubtree) {
  // The length field only feeds the progress: a file that states 100 bytes keeps all of
  // its 300 nodes, those whose parents come late included.
  constexpr int32_t kNodes = 300;
  ObjectFileBuilder builder("0951");
  builder.SetTotal(100);
  for (int32_t i = 1; i <= kNodes; ++i) {
    // Makes ten chains of thirty nodes: 1 to 10 hang from the content base, 11 from 1, and 300
    // from 290. Most parents lie at an index above the stated 100 bytes or close to it, so a table
    // sized by that length would lose them.
    builder.Add(TopLevelObject(T("NODE"), i > 10 ? i - 10 : 0, {}));
  }
  ASSERT_EQ(Load(builder.Build()), kLoadOk);
  EXPECT_EQ(base.GetTotalBytes(), 100);
  for (int32_t i = 1; i <= kNodes; ++i) {
    SCOPED_TRACE(i);
    const CChunkObject* node = base.GetIndexedObject(i);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetParent(), nullptr);
    EXPECT_EQ(node->GetParent()->GetIndex(), i > 10 ? i - 10 : 0);
  }
}

// --- Multiplexed streams -------------------------------------------------------------------

TEST_F(ContentBaseTest, MultiStreamMakesObjectsOnceTheirHeadersArrive) {
  const Bytes stream_a = tools::SubStreamObject(T("NODE"), 0, Text("aaaa"));
  // This sub-stream is 15 bytes: 13 of header and 2 of payload. Its first packet brings 5, too few
  // to know the object; the second slice brings the other 10, its end of 100 being cut to the
  // data's size.
  const Bytes stream_c = tools::SubStreamObject(T("DMMY"), 0, Text("cc"));
  // Sub-stream 2 starts first but completes its header after sub-stream 0.
  const Bytes payload = tools::Cat(
      {tools::Le32(3), MultiStreamPacket(2, Slice(stream_c, 0, 5)), MultiStreamPacket(0, stream_a),
       MultiStreamPacket(2, Slice(stream_c, 5, 100)), MultiStreamClose(0), MultiStreamClose(2)});
  const Bytes file = ObjectFileBuilder("0951")
                         .Add(TopLevelObject(T("MSTR"), 0, payload))  // 1
                         .Add(TopLevelObject(T("HEAD"), 0, Head()))
                         .Build();
  ASSERT_EQ(Load(file), kLoadOk);
  // 2 and 3 for the sub-streams in the order their headers completed, 4 and 5 taken
  // after the last packet for the two objects that declined progressive data.
  EXPECT_EQ(testing::DescribeTable(base, 6), "1:- 2:NODE 3:DMMY 4:- 5:- 6:HEAD");
  EXPECT_EQ(testing::DescribeTree(base),
            "2 NODE child 4 bytes\n"
            "3 DMMY child 2 bytes\n"
            "6 HEAD child\n");
}

TEST_F(ContentBaseTest, MultiStreamFeedsProgressiveObjects) {
  // 43 bytes, cut so that the first packet is exactly the 13-byte header. That packet creates the
  // object but offers it no data; the next three bring 10 payload bytes each.
  const Bytes stream = tools::SubStreamObject(T("TPRG"), 0, Bytes(30, 5));
  const Bytes payload = tools::Cat(
      {tools::Le32(1), MultiStreamPacket(0, Slice(stream, 0, 13)),
       MultiStreamPacket(0, Slice(stream, 13, 23)), MultiStreamPacket(0, Slice(stream, 23, 33)),
       MultiStreamPacket(0, Slice(stream, 33, 43)), MultiStreamClose(0)});
  const Bytes file = ObjectFileBuilder("0951")
                         .Add(TopLevelObject(T("MSTR"), 0, payload))
                         .Add(TopLevelObject(T("HEAD"), 0, Head()))
                         .Build();
  ASSERT_EQ(Load(file), kLoadOk);
  const auto* object = dynamic_cast<const ProgressiveObject*>(base.GetIndexedObject(2));
  ASSERT_NE(object, nullptr);
  // The close gives a last call with nothing available, so an object can finish its work there. No
  // "read" entry follows, because an object that took its data progressively is not read again as
  // a whole.
  EXPECT_EQ(object->calls, (std::vector<std::string>{"10/23", "10/33", "10/43", "0/43 last"}));
  // It took no index at the end: the header follows at 3.
  EXPECT_EQ(testing::DescribeTable(base, 3), "1:- 2:TPRG 3:HEAD");
}

TEST_F(ContentBaseTest, MultiStreamEdgeCases) {
  const Bytes node = tools::SubStreamObject(T("NODE"), 0, Text("node"));
  // 25 bytes, sent below in three packets of 14, 6 and 5, so data that follows the header of an
  // unregistered object has to be skipped across packets.
  const Bytes unknown = tools::SubStreamObject(T("QQQQ"), 0, Text("unknown data"));
  // Names entry 40, which no object in these files fills.
  const Bytes orphan = tools::SubStreamObject(T("NODE"), 40, Text("orphan"));
  // Names index 1, the stream object itself. The stream does not stay in the tree after its chunk,
  // so this object is lost with it.
  const Bytes under_stream = tools::SubStreamObject(T("NODE"), 1, Text("under"));
  const Bytes nested = tools::SubStreamObject(T("MSTR"), 0, tools::Le32(0));
  struct Case {
    const char* name;
    Bytes payload;
    const char* table;  // indices 1 to 6
    const char* tree;
  };
  // The index of HEAD shows how many numbers the stream used. The stream takes 1, a sub-object
  // takes one when its header is complete, and one that is attached but declined progressive data
  // takes another after the last packet: one NODE uses 2 and 3, so HEAD is 4. An unregistered,
  // orphaned or nested-stream entry takes just the first. These payloads have no close packets;
  // the end of the chunk, or an index equal to the count, ends the sub-streams.
  const Case kCases[] = {
      {"index equal to N ends the chunk",
       tools::Cat({tools::Le32(1), MultiStreamPacket(0, node), MultiStreamPacket(1, node),
                   MultiStreamPacket(0, node)}),
       "1:- 2:NODE 3:- 4:HEAD 5:- 6:-", "2 NODE child 4 bytes\n4 HEAD child\n"},
      {"an unregistered tag takes one index",
       tools::Cat({tools::Le32(2), MultiStreamPacket(0, Slice(unknown, 0, 14)),
                   MultiStreamPacket(0, Slice(unknown, 14, 20)),
                   MultiStreamPacket(0, Slice(unknown, 20, 99)), MultiStreamPacket(1, node)}),
       "1:- 2:- 3:NODE 4:- 5:HEAD 6:-", "3 NODE child 4 bytes\n5 HEAD child\n"},
      {"an unknown parent drops the object",
       tools::Cat({tools::Le32(1), MultiStreamPacket(0, orphan)}), "1:- 2:- 3:HEAD 4:- 5:- 6:-",
       "3 HEAD child\n"},
      {"an object under the stream goes with it",
       tools::Cat({tools::Le32(1), MultiStreamPacket(0, under_stream)}),
       "1:- 2:- 3:- 4:HEAD 5:- 6:-", "4 HEAD child\n"},
      {"streams do not nest",
       tools::Cat({tools::Le32(2), MultiStreamPacket(0, nested), MultiStreamPacket(1, node)}),
       "1:- 2:- 3:NODE 4:- 5:HEAD 6:-", "3 NODE child 4 bytes\n5 HEAD child\n"},
      {"no sub-streams", tools::Le32(0), "1:- 2:HEAD 3:- 4:- 5:- 6:-", "2 HEAD child\n"},
      {"a huge count costs nothing",
       tools::Cat({tools::Le32(0x7FFFFFFF), MultiStreamPacket(0x7FFFFFF0, node)}),
       "1:- 2:NODE 3:- 4:HEAD 5:- 6:-", "2 NODE child 4 bytes\n4 HEAD child\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CContentBase content;
    const Bytes file = ObjectFileBuilder("0951")
                           .Add(TopLevelObject(T("MSTR"), 0, c.payload))
                           .Add(TopLevelObject(T("HEAD"), 0, Head()))
                           .Build();
    ASSERT_EQ(testing::LoadBytes(content, file), kLoadOk);
    EXPECT_EQ(testing::DescribeTable(content, 6), c.table);
    EXPECT_EQ(testing::DescribeTree(content), c.tree);
  }
}

TEST_F(ContentBaseTest, AStreamsSubObjectsCanNameEachOther) {
  const Bytes parent = tools::SubStreamObject(T("NODE"), 0, Text("p"));
  // Parent 2 is the index that the first sub-object gets, the stream itself having taken 1. It
  // works because the parent's header is complete before this one's.
  const Bytes child = tools::SubStreamObject(T("MMES"), 2, Text("c"), true);
  const Bytes file =
      ObjectFileBuilder("0951")
          .Add(TopLevelObject(T("MSTR"), 0, tools::MultiStreamPayload({parent, child})))
          .Add(TopLevelObject(T("DMMY"), 3, {}))
          .Build();
  // The two sub-objects take 2 and 3, then 4 and 5 after the last packet, so the DMMY is 6. Naming
  // 3 as its parent shows that sub-objects stay in the table for objects after the stream.
  ASSERT_EQ(Load(file), kLoadOk);
  EXPECT_EQ(testing::DescribeTree(base),
            "2 NODE child 1 bytes\n"
            "  3 MMES attachment 1 bytes\n"
            "    6 DMMY child 0 bytes\n");
}

}  // namespace
}  // namespace plenar
