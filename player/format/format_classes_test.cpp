/*
 * Checks the class registry and the header reader together. The registry tests create objects by
 * tag from the shared registry and compare their kinds, priorities and flags, while the test of
 * lookup and replacement works on a registry of its own. The header tests write payload bytes to a
 * memory stream, wrap it in a chunk stream and inspect the fields after Read. Tests on the shared
 * registry rely on the fixture having registered the classes first.
 */
#include "player/format/format_classes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/header.h"
#include "player/format/memory_stream.h"
#include "player/format/object_file_test_util.h"
#include "player/format/placeholder_object.h"
#include "testing/common/object_file_builder.h"

namespace plenar {
namespace {

using tools::Bytes;

// The array size admits exactly four characters and the terminator, so a three-letter tag carries
// a trailing space, as in "MAT ".
constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

class FormatClassesTest : public ::testing::Test {
 protected:
  // Runs before each test although the registry is shared by them all, hence a helper that
  // registers once.
  void SetUp() override { testing::RegisterClassesOnce(); }
  CClassRegistry& registry = CClassRegistry::Instance();
};

TEST_F(FormatClassesTest, ClassChainsAnswerIsKindOf) {
  struct Case {
    const char* tag;
    std::vector<const char*> kinds;
    std::vector<const char*> not_kinds;
  };
  const Case kCases[] = {
      {"MMES", {"MMES", "MESH", "NODE", "CONT"}, {"CMRA", "TXTB"}},
      {"MESH", {"MESH", "NODE", "CONT"}, {"MMES"}},
      {"PSDY", {"PSDY", "PSYS", "NODE"}, {"MESH"}},
      {"CI32", {"CI32", "TXTB", "CONT"}, {"CI24", "NODE"}},
      {"STRG", {"STRG", "STRI"}, {"TXTB"}},
      {"HEAD", {"HEAD", "CONT"}, {"NODE"}},
      {"MSTR", {"MSTR", "CONT"}, {"HEAD"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tag);
    const uint32_t tag = testing::TagOf(c.tag);
    auto object = registry.Create(tag);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetTag(), tag);
    // A class answers to its own tag and to its ancestors' tags, but not to those of classes
    // derived from it: MMES is a MESH, yet MESH is not an MMES.
    for (const char* kind : c.kinds) {
      EXPECT_TRUE(object->IsKindOf(testing::TagOf(kind))) << kind;
    }
    for (const char* kind : c.not_kinds) {
      EXPECT_FALSE(object->IsKindOf(testing::TagOf(kind))) << kind;
    }
  }
}

TEST_F(FormatClassesTest, EveryStoredClassOfTheRegistrationListIsRegistered) {
  // The scene header belongs to the scene layer's registration, the interactivity
  // container ("SMTN") to the engine layer's, the speech-shape set ("LPSH") to the scene
  // layer's, the keyframe blocks ("MEBK", "VEBK") to the behaviour layer's.
  const uint32_t kListed[] = {T("HEAD"), T("BGND"), T("MAT "), T("MATN"), T("OBJ "), T("NODE"),
                              T("MESH"), T("MMES"), T("CMRA"), T("DMMY"), T("PSDY"), T("BNEY"),
                              T("TXTR"), T("CIMG"), T("CIG8"), T("CI24"), T("CI32"), T("WAVL"),
                              T("BGDI"), T("MSTR"), T("7403"), T("PSYS"), T("RLYR"), T("STRI"), T("STRG"), T("CIPR")};
  for (uint32_t tag : kListed) {
    EXPECT_TRUE(registry.IsRegistered(tag)) << TagName(tag);
  }
  // The engine link is made by the engine, never from a file.
  EXPECT_FALSE(registry.IsRegistered(T("CCLK")));
  // CreatePlaceholder builds the object without asking the registry, so a tag that no file may
  // create can still be made in code.
  auto link = CreatePlaceholder(T("CCLK"));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetTag(), T("CCLK"));
  EXPECT_EQ(link->GetFlag(), 0);
  // Tags are case-sensitive.
  EXPECT_EQ(registry.Create(T("Node")), nullptr);
}

TEST_F(FormatClassesTest, PlaceholdersTakePriorityAndFlagOfTheirClass) {
  std::set<uint32_t> seen;
  for (const PlaceholderClass& info : PlaceholderClasses()) {
    // The insert reports false for a tag already seen, so two table entries with the same tag fail
    // here and the message names the tag.
    EXPECT_TRUE(seen.insert(info.tag()).second) << TagName(info.tag());
  }
  auto material_list = registry.Create(T("MAT "));
  EXPECT_EQ(material_list->GetPriority(), 300);
  EXPECT_EQ(material_list->GetFlag(), 1);
  auto header = registry.Create(T("HEAD"));
  EXPECT_EQ(header->GetPriority(), 10000);
}

TEST_F(FormatClassesTest, RegistryFindsNodesByParentAndLaterRegistrationsWin) {
  CClassRegistry local;
  const CClassNode* node = local.FindClass(local.GetRoot(), T("NODE"));
  const CClassNode* mesh = local.FindClass(node, T("MESH"));
  // A class node is identified by its parent as well as its tag: asking again under node gives the
  // same pointer, while MESH directly under the root is a different node.
  EXPECT_EQ(local.FindClass(node, T("MESH")), mesh);
  EXPECT_NE(local.FindClass(local.GetRoot(), T("MESH")), mesh);
  EXPECT_TRUE(CClassRegistry::IsKindOf(mesh, T("CONT")));
  EXPECT_EQ(CClassRegistry::GetTag(nullptr), 0u);
  EXPECT_FALSE(CClassRegistry::IsKindOf(nullptr, T("CONT")));

  EXPECT_EQ(local.Create(T("HEAD")), nullptr);
  EXPECT_FALSE(local.Register(T("HEAD"), nullptr));
  // The first factory deliberately returns an object of another class, so the cast below succeeds
  // only if the second registration replaced it.
  ASSERT_TRUE(local.Register(T("HEAD"), [] { return CreatePlaceholder(T("NODE")); }));
  ASSERT_TRUE(local.Register(T("HEAD"), MakeChunkObject<CHeader>));
  auto object = local.Create(T("HEAD"));
  EXPECT_NE(dynamic_cast<CHeader*>(object.get()), nullptr);
}

Bytes PayloadBytes(std::initializer_list<Bytes> parts) { return tools::Cat(parts); }

TEST_F(FormatClassesTest, HeaderReadsItsIntsAndStrings) {
  const Bytes payload =
      tools::HeaderPayload({-1, 2, 3, 4, 5, 6}, {"a", "", "ccc", "d", "last"}, kVersion0300);
  CMemoryStream memory;
  memory.Write(payload.data(), payload.size());
  auto stream = CChunkStream::InitOverMemory(memory, false);
  CHeader header;
  ASSERT_TRUE(header.Read(*stream));
  // The values differ from slot to slot, so a field stored in the wrong place shows. Integer 5 and
  // string 4 come last in the payload, after the point where a short header is still accepted.
  EXPECT_EQ(header.GetInt(0), -1);
  EXPECT_EQ(header.GetInt(5), 6);
  EXPECT_EQ(header.GetString(0), "a");
  EXPECT_EQ(header.GetString(1), "");
  EXPECT_EQ(header.GetString(4), "last");
}

TEST_F(FormatClassesTest, HeaderFailsWhenItsFifthIntIsMissing) {
  struct Case {
    const char* name;
    Bytes payload;
    bool ok;
  };
  // Each of the last four zeros is the length of an empty string, so these 32 bytes end exactly
  // where the fifth integer would begin.
  const Bytes four_ints_four_strings =
      PayloadBytes({tools::Le32(1), tools::Le32(2), tools::Le32(3), tools::Le32(4), tools::Le32(0),
                    tools::Le32(0), tools::Le32(0), tools::Le32(0)});
  const Case kCases[] = {
      {"ends before the fifth int", four_ints_four_strings, false},
      {"ends after the fifth int", PayloadBytes({four_ints_four_strings, tools::Le32(5)}), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Bounded like a chunk, so that the end reads as the end of the chunk.
    CMemoryStream framed;
    // The length prefix makes the payload a chunk of 32 or 36 bytes, which the inner stream is
    // then opened over.
    const Bytes chunk = tools::Le32(static_cast<uint32_t>(c.payload.size()));
    framed.Write(chunk.data(), chunk.size());
    framed.Write(c.payload.data(), c.payload.size());
    auto outer = CChunkStream::InitOverMemory(framed, false);
    auto stream = CChunkStream::InitOverChunk(*outer);
    CHeader header;
    // With 36 bytes the fifth integer is read and Read succeeds, although the sixth integer and
    // the last string are absent; with 32 it fails.
    EXPECT_EQ(header.Read(*stream), c.ok);
    // Holds in the failing case too, because Read stores the fields it got before it returns
    // false.
    EXPECT_EQ(header.GetInt(3), 4);
  }
}

}  // namespace
}  // namespace plenar
