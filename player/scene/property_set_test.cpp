// Stored properties and property sets: the reader against sets written by the test-side
// writer (testing/common/property_set_writer.h) and against damaged data.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/object_id.h"
#include "player/scene/property.h"
#include "player/scene/property_set_format.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/property_set_writer.h"

namespace plenar {

using platform::base::LoadLE32;
namespace {

using tools::ChunkBody;
using tools::StoredProperty;
using tools::StoredValue;
using tools::WriteChunk;
using tools::WriteToBytes;

// The transform fixture as a "72PS" chunk, one chunk header per line. Strings are a u32
// length and the characters; "END " ends each list and takes no length.
constexpr const char* kTransformSetHex =
    "37325053 ff000000"                                // "72PS", 255 bytes
    "  37343036 8a000000"                              // "7406" matrix property, 138 bytes
    "    37343937 17000000 40000000"                   // "7497", 23 bytes: type 64
    "      09000000 5472616e73666f726d 00000000 ffff"  // "Transform", no link, index -1
    "    37343939 5f000000 0e"                         // "7499", 95 bytes: flags 14
    "      09000000 5472616e73666f726d 09000000 5472616e73666f726d"  // names
    "      40000000"                                                 // value type 64, then the rows
    "      00000000 000080bf 00000000 0000c03f"                      // 0 -1 0 1.5
    "      0000803f 00000000 00000000 000000c0"                      // 1 0 0 -2
    "      00000000 00000000 0000803f 00004040"                      // 0 0 1 3
    "      00000000 00000000 00000000 0000803f"                      // 0 0 0 1
    "    454e4420"                                                   // "END "
    "  37343034 2e000000"                     // "7404" vector property, 46 bytes
    "    37343937 22000000 10000000"          // "7497", 34 bytes: type 16
    "      0b000000 5472616e736c6174696f6e"   // "Translation"
    "      09000000 5472616e73666f726d ffff"  // linked to "Transform", index -1
    "    454e4420"
    "  37343035 2b000000"                     // "7405" quaternion property, 43 bytes
    "    37343937 1f000000 20000000"          // "7497", 31 bytes: type 32
    "      08000000 526f746174696f6e"         // "Rotation"
    "      09000000 5472616e73666f726d ffff"  // linked to "Transform", index -1
    "    454e4420"
    "  454e4420";

std::vector<uint8_t> FromHex(const char* hex) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (const char* p = hex; *p != '\0'; ++p) {
    if (std::isxdigit(static_cast<unsigned char>(*p))) digits.push_back(*p);
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Reads bytes as a bare property set from a top stream over memory.
void ReadSet(const std::vector<uint8_t>& bytes, CPropertyList* list) {
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  EXPECT_TRUE(list->ReadPropertySet(*stream));
}

std::vector<uint8_t> SetBytes(const std::vector<StoredProperty>& properties) {
  return WriteToBytes([&](CChunkStream& s) { tools::WritePropertySet(s, properties); });
}

std::string Text(CPropertyValue* value) {
  PropertyText text;
  if (value == nullptr || !value->GetString(&text, 0)) return "<fails>";
  return text ? *text : "<null>";
}

std::vector<std::string> Names(const CPropertyList& list) {
  std::vector<std::string> names;
  for (CProperty* p = list.first(); p != nullptr; p = p->next()) {
    names.push_back(p->name() ? *p->name() : "<null>");
  }
  return names;
}

TEST(PropertySetTest, TransformFixtureResolvesThroughTransform) {
  const std::vector<uint8_t> bytes = WriteToBytes(
      [](CChunkStream& s) { tools::WritePropertySetChunk(s, tools::TransformPropertySet()); });
  ASSERT_EQ(bytes, FromHex(kTransformSetHex));

  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto file = CChunkStream::InitOverMemory(memory, /*write=*/false);
  ASSERT_EQ(file->PeekTag(), kTagPropertySet);
  file->TakeTag();
  CPropertyList list;
  {
    auto chunk = CChunkStream::InitOverChunk(*file);
    EXPECT_TRUE(list.ReadPropertySet(*chunk));
  }
  EXPECT_EQ(file->status(), StreamStatus::kOk);
  EXPECT_EQ(file->position(), bytes.size());

  EXPECT_EQ(Names(list), (std::vector<std::string>{"Transform", "Translation", "Rotation"}));
  CProperty* transform = list.FindProperty("Transform");
  CProperty* translation = list.FindProperty("Translation");
  CProperty* rotation = list.FindProperty("Rotation");
  EXPECT_EQ(transform->type(), kPropertyMatrix);
  EXPECT_FALSE(transform->is_alias());
  EXPECT_EQ(translation->link_target(), transform);
  EXPECT_EQ(rotation->link_target(), transform);

  // The aliases read the matrix as loaded, in all three values.
  for (CPropertyValue* v :
       {translation->initial(), translation->current(), translation->previous()}) {
    EXPECT_EQ(Text(v), "1.5000,-2.0000,3.0000");
  }
  CQuaternion q;
  EXPECT_TRUE(rotation->GetCurrentQuaternion(&q));
  EXPECT_FLOAT_EQ(q.z, std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(q.w, std::sqrt(0.5f));
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 0);

  // Writing an alias writes the matrix: the translation, then the rotation, which keeps
  // the translation.
  EXPECT_TRUE(translation->SetCurrentVector({4, 5, 6}));
  EXPECT_TRUE(rotation->SetCurrentQuaternion(CQuaternion(1, 0, 0, 0)));  // half turn about x
  CMatrix4x4 m;
  transform->GetCurrentMatrix(&m);
  const float expected[16] = {1, 0, 0, 4, 0, -1, 0, 5, 0, 0, -1, 6, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], expected[i]) << "element " << i;
  EXPECT_TRUE(translation->HasChanged());

  // Resetting the target restores what was loaded, and the aliases follow.
  list.ResetAll();
  EXPECT_EQ(Text(translation->current()), "1.5000,-2.0000,3.0000");
}

// The transform set as kvxf-pack writes it from its text description reads the same way:
// the aliases resolve through "Transform".
TEST(PropertySetTest, PackedTransformSetResolvesThroughTransform) {
  const char* description = R"(
    chunk 72PS {
      property matrix "Transform" 0 -1 0 1.5  1 0 0 -2  0 0 1 3  0 0 0 1 second "Transform"
      alias vector "Translation" "Transform" -1
      alias quat "Rotation" "Transform" -1
    })";
  std::vector<uint8_t> file;
  tools::PackError error;
  ASSERT_TRUE(tools::PackObjectFile(description, &file, &error)) << error.message;
  ASSERT_GT(file.size(), tools::kObjectFileHeaderSize);
  std::vector<uint8_t> body(file.begin() + tools::kObjectFileHeaderSize, file.end());
  tools::ApplyKeystream(LoadLE32(file.data() + 8), body);

  CMemoryStream memory;
  memory.Write(body.data(), body.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  ASSERT_EQ(stream->PeekTag(), kTagPropertySet);
  stream->TakeTag();
  CPropertyList list;
  {
    auto chunk = CChunkStream::InitOverChunk(*stream);
    EXPECT_TRUE(list.ReadPropertySet(*chunk));
  }
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Transform", "Translation", "Rotation"}));
  CProperty* transform = list.FindProperty("Transform");
  EXPECT_EQ(list.FindProperty("Translation")->link_target(), transform);
  EXPECT_EQ(list.FindProperty("Rotation")->link_target(), transform);
  EXPECT_EQ(Text(list.FindProperty("Translation")->current()), "1.5000,-2.0000,3.0000");
  CQuaternion q;
  EXPECT_TRUE(list.FindProperty("Rotation")->GetCurrentQuaternion(&q));
  EXPECT_FLOAT_EQ(q.z, std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(q.w, std::sqrt(0.5f));
}

TEST(PropertySetTest, StoredValueTakesThePropertyType) {
  CMatrix4x4 moved;
  moved.SetIdentity().SetTranslation(4, 5, 6);
  struct Case {
    int32_t type;
    StoredValue value;
    std::string text;  // of all three values afterwards
  };
  const Case kCases[] = {
      {kPropertyText, StoredValue::Float(2.5f), "2.500000"},
      {kPropertyText, StoredValue::Text(""), ""},  // no string is the empty text
      {kPropertyInt, StoredValue::Text("12"), "12"},
      {kPropertyBool, StoredValue::Bool(1), "true"},
      {kPropertyBool, StoredValue::Bool(2), "false"},  // only 1 is true
      {kPropertyFloat, StoredValue::Int(-7), "-7.000000"},
      {kPropertyVector, StoredValue::Matrix(moved), "4.0000,5.0000,6.0000"},
      {kPropertyVector, StoredValue::Vector({1, -2, 0.5f}), "1.0000,-2.0000,0.5000"},
      {kPropertyQuaternion, StoredValue::Vector({0, 0, 0}), "0.0000,0.0000,0.0000,1.0000"},
      {kPropertyQuaternion, StoredValue::Quaternion({0, 0, 0, 2}), "0.0000,0.0000,0.0000,2.0000"},
      {kPropertyMatrix, StoredValue::Vector({1, 2, 3}),
       "1.0000,0.0000,0.0000,1.0000,0.0000,1.0000,0.0000,2.0000,"
       "0.0000,0.0000,1.0000,3.0000,0.0000,0.0000,0.0000,1.0000"},
      {kPropertyInt, {3, {1, 2, 3, 4}}, "0"},  // no value bytes: the default stays
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    CPropertyList list;
    ReadSet(SetBytes({{.type = c.type, .name = "p", .value = c.value}}), &list);
    CProperty* p = list.FindProperty("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Text(p->initial()), c.text);
    EXPECT_EQ(Text(p->current()), c.text);
    EXPECT_EQ(Text(p->previous()), c.text);
  }
}

// A "7499" written field by field, to give it a second name of its own.
ChunkBody ValueChunk(uint8_t flags, const char* name, const char* second, int32_t value) {
  return [=](CChunkStream& s) {
    WriteChunk(s, kTagPropertyValue, [=](CChunkStream& c) {
      c.WriteByte(flags);
      c.WriteString(name);
      c.WriteString(second);
      c.WriteInt(kPropertyInt);
      c.WriteInt(value);
    });
  };
}

ChunkBody HeaderChunk(int32_t type, const char* name, const char* link, uint16_t index) {
  return [=](CChunkStream& s) {
    WriteChunk(s, kTagPropertyHeader, [=](CChunkStream& c) {
      c.WriteInt(type);
      c.WriteString(name);
      c.WriteString(link);
      c.WriteByte(static_cast<uint8_t>(index));
      c.WriteByte(static_cast<uint8_t>(index >> 8));
    });
  };
}

TEST(PropertySetTest, SubChunksInAnyOrder) {
  SetObjectIdCounter(500);
  const std::vector<uint8_t> bytes = WriteToBytes([](CChunkStream& s) {
    WriteChunk(s, MakeTag("7401"), [](CChunkStream& p) {
      ValueChunk(kPropertyBuiltIn, "value name", "second", 42)(p);
      WriteChunk(p, MakeTag("XTRA"), [](CChunkStream& c) { c.WriteInt(7u); });
      WriteChunk(p, kTagPropertyId, [](CChunkStream& c) { c.WriteInt(77); });
      HeaderChunk(kPropertyInt, "count", nullptr, 0xFFFE)(p);
      // No "END ": the property ends with its chunk.
    });
    WriteChunk(s, MakeTag("7403"), [](CChunkStream& p) {
      HeaderChunk(kPropertyFloat, "plain", nullptr, 0)(p);
      ValueChunk(kPropertyBuiltIn, "named by value", "second", 5)(p);
    });
    WriteChunk(s, MakeTag("7407"), [](CChunkStream& p) {  // not a property: skipped
      HeaderChunk(kPropertyInt, "skipped", nullptr, 0)(p);
    });
  });
  CPropertyList list;
  ReadSet(bytes, &list);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"count", "named by value"}));

  // "7497" came last: its name, a copy as second name, its index and flags 14 win.
  CProperty* count = list.FindProperty("count");
  EXPECT_EQ(*count->second_name(), "count");
  EXPECT_EQ(count->component_index(), -2);
  EXPECT_EQ(count->flags(), kPropertyDefaultFlags);
  EXPECT_EQ(count->id(), 77);
  EXPECT_FALSE(count->link_name().has_value());
  EXPECT_EQ(Text(count->current()), "42");

  // "7499" came last: its flags and both its names win; the id is a new one.
  CProperty* plain = list.FindProperty("named by value");
  EXPECT_EQ(*plain->second_name(), "second");
  EXPECT_EQ(plain->flags(), kPropertyBuiltIn);
  EXPECT_EQ(plain->id(), 501);
  EXPECT_EQ(Text(plain->current()), "5.000000");
}

TEST(PropertySetTest, HeaderTypeReplacesTheTypeBitsOnly) {
  // A float chunk whose header says integer keeps float values: the values decide what
  // reads give, the type bits decide comparisons and links.
  const std::vector<uint8_t> bytes = WriteToBytes([](CChunkStream& s) {
    WriteChunk(s, MakeTag("7403"), [](CChunkStream& p) {
      HeaderChunk(kPropertyInt, "f", nullptr, 0xFFFF)(p);
      ValueChunk(14, "f", "f", 3)(p);
    });
  });
  CPropertyList list;
  ReadSet(bytes, &list);
  CProperty* f = list.FindProperty("f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type(), kPropertyInt);
  EXPECT_EQ(Text(f->current()), "3.000000");
}

TEST(PropertySetTest, LaterPropertyOfOneNameWinsAndOrphanedAliasesGo) {
  CPropertyList list;
  CMatrix4x4 moved;
  moved.SetIdentity().SetTranslation(0, 0, 8);
  ReadSet(
      SetBytes({
          {.type = kPropertyFloat, .name = "speed", .value = StoredValue::Float(1)},
          {.type = kPropertyFloat, .name = "height", .link_name = "Base", .component_index = 11},
          {.type = kPropertyMatrix, .name = "Base", .value = StoredValue::Matrix(moved)},
          {.type = kPropertyText, .name = "lost", .link_name = "nowhere"},
          {.type = kPropertyFloat, .name = "speed", .value = StoredValue::Float(2)},
      }),
      &list);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"height", "Base", "speed"}));
  EXPECT_EQ(Text(list.FindProperty("speed")->current()), "2.000000");
  float height = 0;
  list.FindProperty("height")->GetCurrentFloat(&height);
  EXPECT_EQ(height, 8);
}

TEST(PropertySetTest, ReplacesTheListsOwnPropertiesAndReadsLargeSets) {
  // Properties already in the list are replaced by name too. A list holding one name
  // twice (a property renamed since) loses the first of them and keeps the second, which
  // the new property of that name cannot join.
  struct Case {
    const char* name;
    std::vector<const char*> before;  // names, set after adding
    std::vector<std::string> after;
    const char* speed;
  };
  const Case kCases[] = {
      {"own property replaced", {"speed", "size"}, {"size", "speed"}, "2.000000"},
      {"one name twice", {"speed", "speed"}, {"speed"}, "0.000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CPropertyList list;
    for (const char* name : c.before) {
      CProperty* added = list.AddProperty(std::make_unique<CProperty>(kPropertyFloat));
      added->SetName(name);
    }
    ReadSet(SetBytes({{.type = kPropertyFloat, .name = "speed", .value = StoredValue::Float(2)}}),
            &list);
    EXPECT_EQ(Names(list), c.after);
    EXPECT_EQ(Text(list.FindProperty("speed")->current()), c.speed);
  }

  // Forty thousand properties, every fourth repeating the name of the one before it.
  std::vector<StoredProperty> many;
  std::vector<std::string> expected;
  for (int i = 0; i < 40000; ++i) {
    const std::string name = "p" + std::to_string(i % 4 == 3 ? i - 1 : i);
    many.push_back({.type = kPropertyFloat, .name = name, .value = StoredValue::Float(float(i))});
    if (i % 4 == 3) expected.pop_back();
    expected.push_back(name);
  }
  CPropertyList list;
  ReadSet(SetBytes(many), &list);
  EXPECT_EQ(Names(list), expected);
  EXPECT_EQ(Text(list.FindProperty("p2")->current()), "3.000000");
}

TEST(PropertySetTest, DamagedData) {
  const std::vector<uint8_t> whole = SetBytes({
      {.type = kPropertyMatrix,
       .name = "Transform",
       .id = 9,
       .value = StoredValue::Matrix(CMatrix4x4().SetIdentity())},
  });
  // Layout: "7406" len, "7497" len (23 bytes), "7498" len id, "7499" len (95 bytes), ...
  constexpr size_t kValueStart = 8 + 8 + 23 + 12 + 8;
  constexpr size_t kMatrixStart = kValueStart + 1 + 13 + 13 + 4;

  // Cut inside the matrix: the property keeps its header and id and takes the elements
  // that arrived, 0 for the others.
  {
    CPropertyList list;
    ReadSet(std::vector<uint8_t>(whole.begin(), whole.begin() + kMatrixStart + 20), &list);
    CProperty* p = list.FindProperty("Transform");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id(), 9);
    CMatrix4x4 m;
    p->GetCurrentMatrix(&m);
    EXPECT_EQ(m.m[0], 1);
    EXPECT_EQ(m.m[4], 0);
    EXPECT_EQ(m.m[5], 0);  // cut off
  }
  // The property reader reports the short read; what came before it stays.
  {
    CMemoryStream memory;
    memory.Write(whole.data() + 8, kMatrixStart - 8 + 6);
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
    CProperty p(kPropertyMatrix);
    EXPECT_FALSE(p.Read(*stream));
    EXPECT_EQ(*p.name(), "Transform");
    EXPECT_EQ(p.id(), 9);
    EXPECT_EQ(stream->status(), StreamStatus::kError);
  }
  // A sub-chunk shorter than its fields ends inside its own chunk: not an error, and the
  // following sub-chunks are still read.
  {
    const std::vector<uint8_t> bytes = WriteToBytes([](CChunkStream& s) {
      WriteChunk(s, MakeTag("7401"), [](CChunkStream& p) {
        WriteChunk(p, kTagPropertyHeader, [](CChunkStream& c) {
          c.WriteInt(kPropertyInt);
          c.WriteInt(0xFFFFFFF0u);  // a name longer than the chunk
          c.WriteBytes("abc", 3);
        });
        WriteChunk(p, kTagPropertyId, [](CChunkStream& c) { c.WriteInt(31); });
      });
    });
    CMemoryStream memory;
    memory.Write(bytes.data() + 8, bytes.size() - 8);
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
    CProperty p(kPropertyInt);
    EXPECT_TRUE(p.Read(*stream));
    EXPECT_EQ(*p.name(), "abc");
    EXPECT_EQ(p.id(), 31);
  }
  // Nothing but garbage: nothing is read and nothing fails.
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{'7', '4'},
                                            FromHex("37343030 ffffffff 37343937")}) {
    CPropertyList list;
    ReadSet(bytes, &list);
    EXPECT_LE(Names(list).size(), 1u);
  }
}

}  // namespace
}  // namespace plenar
