/*
 * Tests string lists, pointer lists, bit sets, collections and streams by small worked sequences,
 * checking both results and the exceptions raised for bad indexes, duplicates and short reads.
 * Several tests build on state left by their earlier lines, so the order of calls matters. Lists,
 * collections and memory streams live on the stack; the file stream test writes a temporary file,
 * reads it back and removes it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/forms/collection.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/lists.h"
#include "platform/forms/stream.h"
#include "platform/forms/string_list.h"
#include "platform/forms/test_classes.h"

namespace platform::forms::test {
namespace {

// Copies the lines out by index, so a whole list can be compared, and printed on failure, as one
// vector.
std::vector<std::string> Lines(const TStrings& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(s.Strings(i));
  return out;
}

TEST(StringListTest, AnyLineEndLoadsAndCrLfSaves) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // CR, LF and CR LF each count as one break, but LF followed by CR counts as two, so "a\n\r"
  // gives "a" and an empty line. A final break ends the last line instead of opening another, so
  // "a\r\n" is one line.
  const Case kCases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n", {"a"}},
      {"\r\n", {""}},
      {"a\n\r", {"a", ""}},
      {"", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines);
  }
  TStringList list;
  list.SetText("x\ny");
  EXPECT_EQ(list.Text(), "x\r\ny\r\n");
  TMemoryStream stream;
  list.SaveToStream(stream);
  EXPECT_EQ(stream.AsString(), "x\r\ny\r\n");
  // Saving left the position at the end, so the stream is rewound before loading.
  stream.SetPosition(0);
  TStringList back;
  back.LoadFromStream(stream);
  EXPECT_TRUE(back.Equals(list));
}

TEST(StringListTest, SearchIgnoresCaseAndLinesCarryObjects) {
  TStringList list;
  TTestFont font;
  list.Add("Alpha");
  list.AddObject("beta=2", &font);
  list.Add("Gamma=3");
  EXPECT_EQ(list.IndexOf("ALPHA"), 0);
  EXPECT_EQ(list.IndexOf("delta"), -1);
  EXPECT_EQ(list.Objects(1), &font);
  EXPECT_EQ(list.IndexOfObject(&font), 1);
  EXPECT_EQ(list.Values("BETA"), "2");
  EXPECT_EQ(list.Names(2), "Gamma");
  // Setting an empty value removes the whole line, which takes the count from 3 to 2.
  list.SetValue("gamma", "");
  EXPECT_EQ(list.Count(), 2);
  try {
    list.Strings(5);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
}

TEST(StringListTest, SortedListsAndChangeEvents) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  list.BeginUpdate();
  list.Add("b");
  list.Add("a");
  list.Add("C");
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
  list.SetSorted(true);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b", "C"}));
  // The result is the index of the line already there: "b" sits at 1 in a, b, C.
  EXPECT_EQ(list.Add("B"), 1);  // duplicates ignored, case too
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.IndexOf("c"), 2);
  // A sorted list chooses positions itself, so inserting at a given index is refused.
  EXPECT_THROW(list.Insert(0, "z"), EStringListError);
  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add("a"), EStringListError);
  // Switching the comparison sorts the list again: "C" has a lower character code than "a" and
  // moves to the front.
  list.SetCaseSensitive(true);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"C", "a", "b"}));
}

TEST(StringListTest, OwnedObjectsAreDeleted) {
  const int live = TTestWidget::live;
  {
    TStringList list;
    list.SetOwnsObjects(true);
    list.AddObject("a", new TTestWidget(nullptr));
    list.AddObject("b", new TTestWidget(nullptr));
    // Deleting a line also deletes the object it owns, so one of the two widgets is left.
    list.Delete(0);
    EXPECT_EQ(TTestWidget::live, live + 1);
  }
  EXPECT_EQ(TTestWidget::live, live);
}

TEST(ListsTest, IndexErrorsAndBits) {
  TList<int> list;
  int a = 1, b = 2, c = 3;
  list.Add(&a);
  list.Add(&b);
  list.Insert(0, &c);
  EXPECT_EQ(list.IndexOf(&a), 1);
  // The list is c, a, b here; moving index 0 to 2 makes it a, b, c. Remove then reports the old
  // index of a, 0.
  list.Move(0, 2);
  EXPECT_EQ(list.Items(2), &c);
  EXPECT_EQ(list.Remove(&a), 0);
  EXPECT_EQ(list.Extract(&a), nullptr);
  try {
    list.Items(-1);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (-1)");
  }
  TBits bits;
  bits.SetBit(0, true);
  bits.SetBit(1, true);
  // Both existing bits are set, so the first open bit is the one just past the end, 2.
  EXPECT_EQ(bits.OpenBit(), 2);
  bits.SetBit(9, true);  // grows
  EXPECT_EQ(bits.Size(), 10);
  EXPECT_FALSE(bits.Bits(5));
  EXPECT_EQ(bits.OpenBit(), 2);
  EXPECT_THROW(bits.SetBit(-1, true), EBitsError);
  EXPECT_THROW(bits.Bits(10), EBitsError);
}

class CountingCollection : public TCollection {
 public:
  CountingCollection() : TCollection(TTestItem::StaticClass()) {}
  int updates = 0;

 protected:
  void Update(TCollectionItem*) override { ++updates; }
};

TEST(CollectionTest, ItemsBelongToTheirCollection) {
  CountingCollection items;
  auto* first = dynamic_cast<TTestItem*>(items.Add());
  ASSERT_NE(first, nullptr);
  first->caption = "one";
  items.BeginUpdate();
  items.Add();
  items.Add();
  items.EndUpdate();
  EXPECT_EQ(items.updates, 2);  // one for the first Add, one for the bracket
  EXPECT_EQ(items.Count(), 3);
  EXPECT_EQ(items.Items(2)->ID(), 2);
  // Moving the item to the front shifts first to index 1. IDs stay with their items, so the delete
  // below removes ID 2 and first is still found under ID 0.
  items.Items(2)->SetIndex(0);
  EXPECT_EQ(first->Index(), 1);
  delete items.Items(0);
  EXPECT_EQ(items.Count(), 2);
  EXPECT_EQ(items.FindItemID(0), first);
  EXPECT_THROW(items.Items(2), EListError);

  CountingCollection copy;
  // Assign copies the items with their captions; a source of an unrelated class raises
  // EConvertError.
  copy.Assign(&items);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.ItemAs<TTestItem>(0)->caption, "one");
  TTestFont font;
  EXPECT_THROW(copy.Assign(&font), EConvertError);
}

TEST(StreamTest, FieldsAreLittleEndianAndShortReadsAreReported) {
  TMemoryStream stream;
  stream.WriteU16(0x0102);
  stream.WriteU32(0x03040506);
  stream.WriteI64(-2);
  stream.WriteF32(1.5f);
  stream.WriteF64(-0.25);
  // The low byte comes first: 0x0102 is stored as 02 01, and the next field starts at offset 2
  // with 06.
  EXPECT_EQ(stream.Bytes()[0], 0x02);
  EXPECT_EQ(stream.Bytes()[2], 0x06);
  stream.SetPosition(0);
  EXPECT_EQ(stream.ReadU16(), 0x0102);
  EXPECT_EQ(stream.ReadU32(), 0x03040506u);
  EXPECT_EQ(stream.ReadI64(), -2);
  EXPECT_EQ(stream.ReadF32(), 1.5f);
  EXPECT_EQ(stream.ReadF64(), -0.25);
  // Three bytes left of a four-byte field: reported, and nothing read past the end.
  TMemoryStream short_stream(std::string_view("\x01\x02\x03", 3));
  EXPECT_THROW(short_stream.ReadU32(), EReadError);
  uint8_t buffer[8];
  short_stream.SetPosition(1);
  EXPECT_THROW(short_stream.ReadBuffer(buffer, 8), EReadError);
  // Nothing is left to read, so the failed ReadBuffer above had already moved the position past
  // the last two bytes.
  EXPECT_EQ(short_stream.Read(buffer, 8), 0);
  EXPECT_THROW(TMemoryStream().ReadU8(), EReadError);
}

TEST(StreamTest, FilesOpenOrReportWhy) {
  // The process id keeps test runs going on at the same time from sharing a file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("forms_stream_test_" + std::to_string(getpid())))
          .string();
  {
    TFileStream out(path, fmCreate);
    out.WriteU32(7);
    out.WriteBuffer("abc", 3);
  }
  {
    TFileStream in(path, fmOpenRead);
    // Four bytes for the integer and three for the text.
    EXPECT_EQ(in.Size(), 7);
    EXPECT_EQ(in.ReadU32(), 7u);
    TMemoryStream rest;
    rest.CopyFrom(in, 3);
    EXPECT_EQ(rest.AsString(), "abc");
    EXPECT_THROW(in.ReadU8(), EReadError);
  }
  std::remove(path.c_str());
  try {
    TFileStream missing(path, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(e.Message().rfind("Cannot open file \"" + path + "\"", 0), 0u) << e.Message();
  }
}

}  // namespace
}  // namespace platform::forms::test
