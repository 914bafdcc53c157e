/*
 * Checks the registry's behaviour in two ways. The RegistryTest cases drive a MemoryRegistry
 * through the public calls, each building its own registry so that nothing carries over from one
 * test to the next; several also compare Text(), which shows exactly which keys and values are
 * stored. The RegistryFileTest cases skip the registry and hand hand-made file text to
 * ParseRegistry, then look at the resulting tree. Within a test the order of calls matters, since
 * later expectations rest on the keys, values and refusals set up earlier.
 */
#include "platform/settings/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace platform::settings {
namespace {

constexpr Root kCU = Root::kCurrentUser;
constexpr Root kLM = Root::kLocalMachine;
constexpr Root kCR = Root::kClassesRoot;

// Copies by the view's length, so a NUL inside the text or at its end is kept, provided the view
// was built with an explicit length.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Walks the indexes from 0 until a call answers anything but success. A missing key therefore
// gives the same empty list as a key without subkeys, so a test that must tell them apart has to
// call OpenKey as well.
std::vector<std::string> Subkeys(Registry& registry, Root root, std::string_view path) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; registry.EnumKey(root, path, i, &name) == kErrorSuccess; ++i) names.push_back(name);
  return names;
}

// Stops at the first failure like Subkeys, and returns the names as stored, not folded.
std::vector<std::string> ValueNames(Registry& registry, Root root, std::string_view path) {
  std::vector<std::string> names;
  RegistryValue value;
  for (uint32_t i = 0; registry.EnumValue(root, path, i, &value) == kErrorSuccess; ++i)
    names.push_back(value.name);
  return names;
}

// Every type, with the bytes that need escaping, survives the registry and its file text.
TEST(RegistryTest, EveryTypeRoundTripsThroughTheFileText) {
  std::vector<uint8_t> all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<uint8_t>(i));
  // The length is explicit because the text holds a NUL: 29 characters plus the literal's own
  // terminator make 30. Change the text and the count must change with it.
  const std::string awkward_text("tab\there\nnew \\ line \x7f \xc3\xa9\r\0end", 30);
  struct Case {
    std::string name;
    ValueType type;
    std::vector<uint8_t> data;
  };
  // The DWORD rows cover byte order and range: the bytes 78 56 34 12 are 0x12345678, written to
  // the file as 305419896, and four FF bytes give 4294967295, whose ten digits are the most
  // ParseData accepts. The empty text and empty binary rows leave the last field of their line
  // empty, which SplitTabs still returns as a fourth field.
  const std::vector<Case> cases = {
      {"Zero", ValueType::kDword, {0, 0, 0, 0}},
      {"Max", ValueType::kDword, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"Mixed", ValueType::kDword, {0x78, 0x56, 0x34, 0x12}},
      {"", ValueType::kSz, Bytes(std::string_view("default\0", 8))},
      {"Awkward\tname\\with\nbreaks", ValueType::kSz, Bytes(awkward_text)},
      {"EmptyText", ValueType::kSz, {}},
      {"AllBytes", ValueType::kBinary, all_bytes},
      {"EmptyBinary", ValueType::kBinary, {}},
  };
  MemoryRegistry registry;
  const std::string path = "Software\\Odd ]names[ \"quoted\"\\\xc3\xa9t\xc3\xa9";
  ASSERT_EQ(registry.CreateKey(kCU, path), kErrorSuccess);
  ASSERT_EQ(registry.CreateKey(kLM, "Empty\\Leaf"), kErrorSuccess);
  for (const Case& c : cases) {
    // An empty vector's data() may be null, so the empty rows need a null pointer with size 0 to
    // be accepted; a null pointer with a size of 3 is refused in ErrorsAreTheRegistrysCodes.
    ASSERT_EQ(registry.SetValue(kCU, path, c.name, c.type, c.data.data(), c.data.size()), kErrorSuccess)
        << c.name;
  }
  // A value on a root makes FormatKey write a key line with the root's name and no path, the
  // shortest key line ParseKeyLine takes.
  ASSERT_EQ(registry.SetDword(kLM, "", "OnTheRoot", 7), kErrorSuccess);

  const std::string text = registry.Text();
  RegistryTree parsed;
  ASSERT_TRUE(ParseRegistry(text, &parsed)) << text;
  // Parsing and formatting again must give the same bytes. This holds because the maps are walked
  // in folded-name order, whatever order the entries were made in.
  EXPECT_EQ(FormatRegistry(parsed), text);
  const RegistryKey* software = FindSubkey(parsed.current_user, "software");
  const RegistryKey* odd = software ? FindSubkey(*software, "odd ]NAMES[ \"quoted\"") : nullptr;
  const RegistryKey* key = odd ? FindSubkey(*odd, "\xc3\xa9t\xc3\xa9") : nullptr;
  ASSERT_NE(key, nullptr);
  for (const Case& c : cases) {
    const auto found = key->values.find(FoldName(c.name));
    ASSERT_NE(found, key->values.end()) << c.name;
    EXPECT_EQ(found->second.name, c.name);
    EXPECT_EQ(found->second.type, c.type) << c.name;
    EXPECT_EQ(found->second.data, c.data) << c.name;

    RegistryValue value;
    ASSERT_EQ(registry.GetValue(kCU, path, c.name, &value), kErrorSuccess);
    EXPECT_EQ(value.data, c.data) << c.name;
  }
  // Every line is one item: nothing in the data broke a line.
  size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  // The sum is the header, one key line for the odd path, its eight values, the HKLM root's key
  // line with its one value, and Empty\Leaf: 13 lines. Software, its middle key and Empty have
  // subkeys but no values, so they get no line of their own.
  EXPECT_EQ(lines, 1 + 1 + cases.size() + 2 + 1);
}

TEST(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  MemoryRegistry registry;
  bool created = false;
  ASSERT_EQ(registry.CreateKey(kCU, "Software\\Dravnik", &created), kErrorSuccess);
  EXPECT_TRUE(created);
  ASSERT_EQ(registry.CreateKey(kCU, "SOFTWARE\\DRAVNIK", &created), kErrorSuccess);
  EXPECT_FALSE(created);
  EXPECT_EQ(registry.OpenKey(kCU, "software\\dravnik"), kErrorSuccess);
  EXPECT_EQ(Subkeys(registry, kCU, "SOFTWARE"), std::vector<std::string>{"Dravnik"});

  ASSERT_EQ(registry.SetDword(kCU, "Software\\Dravnik", "Bilinear", 1), kErrorSuccess);
  // Writing through another spelling replaces the data but not the name, so the checks below
  // expect "Bilinear" together with the new number 0.
  ASSERT_EQ(registry.SetDword(kCU, "software\\DRAVNIK", "BILINEAR", 0), kErrorSuccess);
  RegistryValue value;
  ASSERT_EQ(registry.GetValue(kCU, "Software\\Dravnik", "bilinear", &value), kErrorSuccess);
  EXPECT_EQ(value.name, "Bilinear");
  EXPECT_EQ(value.data, (std::vector<uint8_t>{0, 0, 0, 0}));

  // Enumeration is in case-insensitive order, whatever the spelling.
  for (const char* name : {"c", "B", "a"}) {
    // CreateKey comes first because it also makes the parent "Order", and SetDword needs an
    // existing key. The names arrive in reverse, and plain byte order would put "B" before "a", so
    // neither insertion order nor an unfolded sort passes the checks below.
    ASSERT_EQ(registry.CreateKey(kCU, std::string("Order\\") + name), kErrorSuccess);
    ASSERT_EQ(registry.SetDword(kCU, "Order", name, 1), kErrorSuccess);
  }
  EXPECT_EQ(Subkeys(registry, kCU, "order"), (std::vector<std::string>{"a", "B", "c"}));
  EXPECT_EQ(ValueNames(registry, kCU, "order"), (std::vector<std::string>{"a", "B", "c"}));
  std::string name;
  EXPECT_EQ(registry.EnumKey(kCU, "Order", 3, &name), kErrorNoMoreItems);

  // Only ASCII letters fold.
  ASSERT_EQ(registry.CreateKey(kCU, "\xc3\xa9"), kErrorSuccess);
  // The two names are the UTF-8 bytes of a small and a capital accented e. FoldName changes only
  // the bytes A to Z, so they stay two different keys.
  EXPECT_EQ(registry.OpenKey(kCU, "\xc3\x89"), kErrorFileNotFound);
}

TEST(RegistryTest, ClassesRootIsAViewOfLocalMachineClasses) {
  MemoryRegistry registry;
  // The view's root opens even though HKLM\SOFTWARE\Classes has not been made yet, and it lists as
  // empty.
  EXPECT_EQ(registry.OpenKey(kCR, ""), kErrorSuccess);
  EXPECT_EQ(Subkeys(registry, kCR, ""), std::vector<std::string>{});
  EXPECT_EQ(registry.Text(), "korvex-registry 1\n");  // looking makes nothing

  ASSERT_EQ(registry.CreateKey(kCR, ".kvx"), kErrorSuccess);
  ASSERT_EQ(registry.SetString(kCR, ".kvx", "", "Dravnik.Korvex"), kErrorSuccess);
  RegistryValue value;
  ASSERT_EQ(registry.GetValue(kLM, "SOFTWARE\\Classes\\.KVX", "", &value), kErrorSuccess);
  EXPECT_EQ(value.data, Bytes(std::string_view("Dravnik.Korvex\0", 15)));

  // This goes in through HKLM with another spelling and must join the SOFTWARE\Classes made
  // through HKCR, whose first spelling the text below keeps.
  ASSERT_EQ(registry.CreateKey(kLM, "Software\\classes\\CLSID\\{X}"), kErrorSuccess);
  EXPECT_EQ(registry.OpenKey(kCR, "clsid\\{x}"), kErrorSuccess);
  EXPECT_EQ(Subkeys(registry, kCR, ""), (std::vector<std::string>{".kvx", "CLSID"}));
  // Stored once, under HKLM.
  EXPECT_EQ(registry.Text(),
            "korvex-registry 1\n"
            "key\tHKLM\tSOFTWARE\tClasses\t.kvx\n"
            "value\t\tsz\tDravnik.Korvex\\x00\n"
            "key\tHKLM\tSOFTWARE\tClasses\tCLSID\t{X}\n");

  // The root of the view is refused as a root, although in HKLM terms it is an ordinary key two
  // levels down.
  EXPECT_EQ(registry.DeleteKey(kCR, ""), kErrorInvalidParameter);
  EXPECT_EQ(registry.DeleteKey(kCR, "CLSID\\{X}"), kErrorSuccess);
  EXPECT_EQ(registry.OpenKey(kLM, "SOFTWARE\\Classes\\CLSID\\{X}"), kErrorFileNotFound);
  EXPECT_EQ(registry.DeleteKey(kLM, "SOFTWARE\\Classes\\.kvx"), kErrorSuccess);
  EXPECT_EQ(registry.OpenKey(kCR, ".kvx"), kErrorFileNotFound);
}

TEST(RegistryTest, ErrorsAreTheRegistrysCodes) {
  MemoryRegistry registry;
  // The subkey B is what makes deleting A fail below, and it puts index 1 just past the end of A's
  // subkeys.
  ASSERT_EQ(registry.CreateKey(kCU, "A\\B"), kErrorSuccess);
  const uint8_t three[3] = {1, 2, 3};
  std::string name;
  struct Case {
    const char* what;
    Status got;
    Status want;
  };
  // The calls run while this array is built, from top to bottom, so a row sees what the rows above
  // it did. Deleting the value "x" must find nothing, which also shows that none of the refused
  // SetValue calls stored it. The oversized row passes a three-byte buffer with a far larger size,
  // so the size has to be refused before any data is read.
  const Case cases[] = {
      {"leading separator", registry.CreateKey(kCU, "\\A"), kErrorInvalidParameter},
      {"empty name inside", registry.OpenKey(kCU, "A\\\\B"), kErrorInvalidParameter},
      {"trailing separator", registry.OpenKey(kCU, "A\\"), kErrorInvalidParameter},
      {"key name too long", registry.CreateKey(kCU, std::string(256, 'k')), kErrorInvalidParameter},
      {"longest key name", registry.CreateKey(kCU, std::string(255, 'k')), kErrorSuccess},
      {"unknown root", registry.OpenKey(static_cast<Root>(9), ""), kErrorInvalidParameter},
      {"missing key", registry.OpenKey(kCU, "A\\C"), kErrorFileNotFound},
      {"value in missing key", registry.SetDword(kCU, "A\\C", "x", 1), kErrorFileNotFound},
      {"three-byte dword", registry.SetValue(kCU, "A", "x", ValueType::kDword, three, 3), kErrorInvalidParameter},
      {"typeless value", registry.SetValue(kCU, "A", "x", ValueType::kNone, three, 3), kErrorInvalidParameter},
      {"data missing", registry.SetValue(kCU, "A", "x", ValueType::kBinary, nullptr, 3), kErrorInvalidParameter},
      {"value too large", registry.SetValue(kCU, "A", "x", ValueType::kBinary, three, kMaxValueSize + 1), kErrorInvalidParameter},
      {"key with subkeys", registry.DeleteKey(kCU, "A"), kErrorAccessDenied},
      {"a root", registry.DeleteKey(kCU, ""), kErrorInvalidParameter},
      {"missing key deleted", registry.DeleteKey(kCU, "A\\C"), kErrorFileNotFound},
      {"missing value deleted", registry.DeleteValue(kCU, "A", "x"), kErrorFileNotFound},
      {"enumeration past the end", registry.EnumKey(kCU, "A", 1, &name), kErrorNoMoreItems},
      {"enumeration of a missing key", registry.EnumKey(kCU, "Z", 0, &name), kErrorFileNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(registry.OpenKey(kCU, "A\\B"), kErrorSuccess);
}

// A value is read as the registry reads it: sizes first, a short buffer is not written.
TEST(RegistryTest, QueryValueReportsSizesAndShortBuffers) {
  MemoryRegistry registry;
  ASSERT_EQ(registry.CreateKey(kCU, "K"), kErrorSuccess);
  ASSERT_EQ(registry.SetString(kCU, "K", "Bilinear", "text"), kErrorSuccess);
  ValueType type = ValueType::kNone;
  uint32_t size = 0;
  EXPECT_EQ(registry.QueryValue(kCU, "K", "bilinear", &type, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(type, ValueType::kSz);
  // "text" is four characters and SetString adds the NUL, which counts in the size.
  EXPECT_EQ(size, 5u);

  uint8_t buffer[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  size = 4;
  EXPECT_EQ(registry.QueryValue(kCU, "K", "Bilinear", nullptr, buffer, &size), kErrorMoreData);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(buffer[0], 0xAA);
  // `size` goes in as the buffer's room and comes out as the value's size, so it must be set again
  // before each read into a buffer.
  size = sizeof buffer;
  EXPECT_EQ(registry.QueryValue(kCU, "K", "Bilinear", nullptr, buffer, &size), kErrorSuccess);
  EXPECT_EQ(size, 5u);
  // Compares six bytes for a value of five: the last must still be 0xAA, showing that nothing was
  // written past the value.
  EXPECT_EQ(std::memcmp(buffer, "text\0\xAA", 6), 0);

  // With every output null the call just tells whether the value exists; a buffer without a size,
  // two lines down, is a bad parameter.
  EXPECT_EQ(registry.QueryValue(kCU, "K", "Missing", nullptr, nullptr, nullptr), kErrorFileNotFound);
  EXPECT_EQ(registry.QueryValue(kCU, "None", "Bilinear", nullptr, nullptr, nullptr), kErrorFileNotFound);
  EXPECT_EQ(registry.QueryValue(kCU, "K", "Bilinear", nullptr, buffer, nullptr), kErrorInvalidParameter);

  // Each new entry moves a different maximum: this name has 9 bytes against 8 for "Bilinear", its
  // 7 bytes of data beat the 5 of the text, and "Sub key" has 7 bytes.
  ASSERT_EQ(registry.SetValue(kCU, "K", "Long name", ValueType::kBinary, buffer, 7), kErrorSuccess);
  ASSERT_EQ(registry.CreateKey(kCU, "K\\Sub key"), kErrorSuccess);
  KeyInfo info;
  ASSERT_EQ(registry.QueryInfoKey(kCU, "K", &info), kErrorSuccess);
  EXPECT_EQ(info.subkey_count, 1u);
  EXPECT_EQ(info.max_subkey_name_length, 7u);
  EXPECT_EQ(info.value_count, 2u);
  EXPECT_EQ(info.max_value_name_length, 9u);
  EXPECT_EQ(info.max_value_size, 7u);
}

// A refused deletion fails with access denied and leaves the key or value in place, through
// either name of an HKCR key.
TEST(RegistryTest, RefusedDeletionsLeaveTheEntry) {
  MemoryRegistry registry;
  ASSERT_EQ(registry.CreateKey(kCU, "Viewer\\Stuck"), kErrorSuccess);
  ASSERT_EQ(registry.CreateKey(kCR, "CLSID\\{X}"), kErrorSuccess);
  ASSERT_EQ(registry.SetDword(kCU, "Viewer", "Pinned", 1), kErrorSuccess);
  ASSERT_EQ(registry.SetDword(kCU, "Viewer", "Loose", 1), kErrorSuccess);
  // The refusals are given in other spellings than the keys were made with, and the last one names
  // an HKCR key by its HKLM path; they still have to match because KeyId folds names and uses HKLM
  // terms.
  registry.RefuseDeletion(kCU, "VIEWER\\stuck");
  registry.RefuseDeletion(kCU, "Viewer", "PINNED");
  registry.RefuseDeletion(kLM, "Software\\Classes\\clsid\\{x}");

  // Stuck has no subkeys, and neither does {X}, so access denied can only come from the refusal
  // here.
  EXPECT_EQ(registry.DeleteKey(kCU, "Viewer\\Stuck"), kErrorAccessDenied);
  EXPECT_EQ(registry.DeleteValue(kCU, "Viewer", "Pinned"), kErrorAccessDenied);
  EXPECT_EQ(registry.DeleteKey(kCR, "CLSID\\{X}"), kErrorAccessDenied);
  EXPECT_EQ(registry.DeleteValue(kCU, "Viewer", "Loose"), kErrorSuccess);
  EXPECT_EQ(registry.OpenKey(kCU, "Viewer\\Stuck"), kErrorSuccess);
  EXPECT_EQ(registry.OpenKey(kCR, "CLSID\\{X}"), kErrorSuccess);
  EXPECT_EQ(ValueNames(registry, kCU, "Viewer"), std::vector<std::string>{"Pinned"});
}

// A tree goes in one change: what may go goes, a refused entry stays with the keys that
// hold it, and the key itself stays then.
TEST(RegistryTest, DeleteTreeTakesAllThatMayGo) {
  MemoryRegistry registry;
  for (const char* path : {"Viewer\\A\\B", "Viewer\\A\\C", "Viewer\\D", "Other"}) {
    ASSERT_EQ(registry.CreateKey(kCU, path), kErrorSuccess) << path;
    ASSERT_EQ(registry.SetDword(kCU, path, "n", 1), kErrorSuccess) << path;
  }
  ASSERT_EQ(registry.SetDword(kCU, "Viewer", "top", 1), kErrorSuccess);
  // Only the value in C is refused. C stays because it holds that value, A because it holds C, and
  // Viewer because it holds A; B, D and the value "top" go.
  registry.RefuseDeletion(kCU, "Viewer\\A\\C", "N");
  EXPECT_EQ(registry.DeleteTree(kCU, "viewer"), kErrorAccessDenied);
  EXPECT_EQ(Subkeys(registry, kCU, "Viewer"), std::vector<std::string>{"A"});
  EXPECT_EQ(Subkeys(registry, kCU, "Viewer\\A"), std::vector<std::string>{"C"});
  EXPECT_EQ(ValueNames(registry, kCU, "Viewer\\A\\C"), std::vector<std::string>{"n"});
  EXPECT_TRUE(ValueNames(registry, kCU, "Viewer").empty());
  EXPECT_EQ(ValueNames(registry, kCU, "Other"), std::vector<std::string>{"n"});

  MemoryRegistry free;
  ASSERT_EQ(free.CreateKey(kCR, "CLSID\\{X}\\Inproc"), kErrorSuccess);
  ASSERT_EQ(free.SetDword(kCR, "CLSID\\{X}\\Inproc", "n", 1), kErrorSuccess);
  EXPECT_EQ(free.DeleteTree(kCR, "CLSID"), kErrorSuccess);
  EXPECT_EQ(free.OpenKey(kLM, "Software\\Classes\\CLSID"), kErrorFileNotFound);
  // Deleting CLSID takes what lies below it but leaves its parent in place.
  EXPECT_EQ(free.OpenKey(kLM, "Software\\Classes"), kErrorSuccess);
  EXPECT_EQ(free.DeleteTree(kCR, "CLSID"), kErrorFileNotFound);
  EXPECT_EQ(free.DeleteTree(kCR, ""), kErrorInvalidParameter);  // the view's root stays
}

// A change that fails makes nothing on its way: a value for a missing key through the
// HKCR view leaves the tree as it was.
TEST(RegistryTest, FailedChangeLeavesTheTreeAsItWas) {
  MemoryRegistry registry;
  const std::string before = registry.Text();
  EXPECT_EQ(registry.SetDword(kCR, "Missing", "n", 1), kErrorFileNotFound);
  EXPECT_EQ(registry.SetDword(kCU, "Missing\\Deeper", "n", 1), kErrorFileNotFound);
  EXPECT_EQ(registry.Text(), before);
  // Resolving an HKCR path passes through SOFTWARE and Classes, so a key left behind by the failed
  // call would be listed here.
  EXPECT_TRUE(Subkeys(registry, kLM, "").empty());
}

// What a file makes in memory is bounded by its keys and values, not only by its bytes: a
// file of more keys than the bound, or a line of many fields, is read short of the bound
// and reported damaged.
TEST(RegistryFileTest, ItemsAreBounded) {
  std::string many = "korvex-registry 1\n";
  // Each round adds a key and a value, so the text asks for about twice the bound.
  for (size_t i = 0; i < kMaxItems + 500; ++i) {
    many += "key\tHKCU\tk" + std::to_string(i) + "\nvalue\tv\tdword\t1\n";
  }
  RegistryTree tree;
  EXPECT_FALSE(ParseRegistry(many, &tree));
  // Each line makes exactly one item, so the second, shorter reading in ParseRegistry stops
  // exactly at its limit.
  EXPECT_EQ(CountItems(tree), kItemsKeptPastBound);

  // One short line naming a deep path makes a key per name: they count too.
  std::string deep = "korvex-registry 1\n";
  // Every line makes kMaxDepth new keys, and two lines beyond the rounded-down quotient are enough
  // to pass the bound whatever the division drops.
  for (size_t line = 0; line < kMaxItems / kMaxDepth + 2; ++line) {
    // The line number is the path's first name, which gives each line a branch of its own; with a
    // shared first name the lines would find the same keys again and add nothing. The inner loop
    // starts at 1 because this name already counts towards the depth.
    deep += "key\tHKLM\t" + std::to_string(line);
    for (size_t i = 1; i < kMaxDepth; ++i) deep += "\tk";
    deep += "\n";
  }
  EXPECT_FALSE(ParseRegistry(deep, &tree));
  EXPECT_LE(CountItems(tree), kMaxItems);

  // Millions of tabs are one damaged line; the lines around it are read.
  const std::string tabs =
      "korvex-registry 1\nkey\tHKCU\tA\n" + std::string(4 << 20, '\t') + "\nkey\tHKCU\tB\n";
  // SplitTabs gives up once it holds kMaxFields fields, so the long line does not become millions
  // of views. The tree can be reused because each parse starts by emptying it.
  EXPECT_FALSE(ParseRegistry(tabs, &tree));
  EXPECT_NE(FindSubkey(tree.current_user, "A"), nullptr);
  EXPECT_NE(FindSubkey(tree.current_user, "B"), nullptr);
  EXPECT_EQ(CountItems(tree), 2u);
}

// Damaged lines are skipped one by one; the rest of the file is still read.
TEST(RegistryFileTest, DamagedLinesAreSkipped) {
  const std::string good = "key\tHKCU\tGood\nvalue\tKept\tdword\t7\n";
  struct Case {
    const char* what;
    std::string lines;
  };
  // Some rows have a damaged key line and others a good key line followed by a damaged value.
  // After an unknown root the current key is null, so the value "Lost" is dropped rather than
  // given to an earlier key. 4294967296 is one more than a DWORD holds, yet has only ten digits,
  // so it is the conversion that refuses it and not the length check. The depth row builds
  // kMaxDepth + 1 names, one too many.
  const Case cases[] = {
      {"unknown item", "other\tthing\n"},
      {"unknown root", "key\tHKXX\tA\nvalue\tLost\tdword\t1\n"},
      {"empty key name", "key\tHKCU\tA\t\tB\n"},
      {"separator in a key name", "key\tHKCU\ta\\\\b\n"},
      {"key name too long", "key\tHKCU\t" + std::string(256, 'n') + "\n"},
      {"too deep", "key\tHKCU" + [] { std::string s; for (size_t i = 0; i <= kMaxDepth; ++i) s += "\tk"; return s; }() + "\n"},
      {"value before any key", "value\tx\tdword\t1\n"},
      {"dword overflow", "key\tHKCU\tA\nvalue\tx\tdword\t4294967296\n"},
      {"signed dword", "key\tHKCU\tA\nvalue\tx\tdword\t-1\n"},
      {"dword with text", "key\tHKCU\tA\nvalue\tx\tdword\t12a\n"},
      {"odd hex", "key\tHKCU\tA\nvalue\tx\tbinary\t0a1\n"},
      {"not hex", "key\tHKCU\tA\nvalue\tx\tbinary\tzz\n"},
      {"bad escape", "key\tHKCU\tA\nvalue\tx\tsz\tab\\q\n"},
      {"cut escape", "key\tHKCU\tA\nvalue\tx\tsz\tab\\x4\n"},
      {"raw control byte", "key\tHKCU\tA\nvalue\tx\tsz\ta\rb\n"},
      {"unknown type", "key\tHKCU\tA\nvalue\tx\tqword\t1\n"},
      {"extra field", "key\tHKCU\tA\nvalue\tx\tdword\t1\t2\n"},
  };
  for (const Case& c : cases) {
    RegistryTree tree;
    // The good lines follow the damaged ones, so reading them shows that the parser picked up
    // again at the next key line.
    EXPECT_FALSE(ParseRegistry("korvex-registry 1\n" + c.lines + good, &tree)) << c.what;
    const RegistryKey* kept = FindSubkey(tree.current_user, "good");
    ASSERT_NE(kept, nullptr) << c.what;
    EXPECT_EQ(kept->values.at("kept").data, (std::vector<uint8_t>{7, 0, 0, 0})) << c.what;
    // A may be absent, when its key line was damaged, or present but empty, when only its value
    // was; both count as 0.
    EXPECT_EQ(FindSubkey(tree.current_user, "A") ? FindSubkey(tree.current_user, "A")->values.size() : 0u, 0u)
        << c.what;
  }

  RegistryTree tree;
  // Another number in the header makes the whole text unreadable, so not even the good lines are
  // taken.
  EXPECT_FALSE(ParseRegistry("korvex-registry 2\n" + good, &tree));
  EXPECT_TRUE(tree.current_user.subkeys.empty());
  // Without a newline "12" could be the start of a longer number, so the last line is dropped
  // while the lines before it stay.
  EXPECT_FALSE(ParseRegistry("korvex-registry 1\n" + good + "value\tcut\tdword\t12", &tree));
  EXPECT_EQ(FindSubkey(tree.current_user, "Good")->values.count("cut"), 0u);
  EXPECT_TRUE(ParseRegistry("", &tree));
  // Repeated lines are not damage: the second key line finds the existing key, and its value
  // replaces the first one instead of adding to it.
  EXPECT_TRUE(ParseRegistry("korvex-registry 1\n" + good + good, &tree));
  EXPECT_EQ(FindSubkey(tree.current_user, "Good")->values.size(), 1u);
}

}  // namespace
}  // namespace platform::settings
