/*
 * Checks the base layer's value types and memory: GUID text, result codes, length-prefixed
 * strings, UTF-8 and UTF-16 conversion, and the task allocator. The tests share no state and can
 * run in any order. Table-driven ones wrap each row in SCOPED_TRACE, so a failure shows which row
 * caused it. Strings and blocks are held as raw pointers in many places, and the test that made
 * them frees them itself.
 */
#include "platform/com/types.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/memory.h"
#include "platform/com/unknown.h"

namespace platform::com {
namespace {

TEST(GuidTest, ParsesAndFormats) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The rejected rows each break one rule. A single brace makes 37 characters; a shifted hyphen
  // keeps the length at 38 but leaves a digit in a hyphen's column; G is no hex digit.
  const Case kCases[] = {
      {"{EB4C1A34-9488-42EC-8ED4-A74F221762D1}", true},
      {"eb4c1a34-9488-42ec-8ed4-a74f221762d1", true},
      {"{eb4c1a34-9488-42EC-8ed4-a74f221762d1}", true},
      {"{EB4C1A34-9488-42EC-8ED4-A74F221762D1", false},
      {"EB4C1A34-9488-42EC-8ED4-A74F221762D1}", false},
      {"{EB4C1A34-9488-42EC-8ED4A-74F221762D1}", false},
      {"{EB4C1A34-9488-42EC-8ED4-A74F221762DG}", false},
      {"{EB4C1A34 9488-42EC-8ED4-A74F221762D1}", false},
      {"", false},
      {"{}", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto guid = ParseGuid(c.text);
    // Stops here on a mismatch, because the checks below dereference guid.
    ASSERT_EQ(guid.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(guid->Data1, 0xEB4C1A34u);
    EXPECT_EQ(guid->Data2, 0x9488);
    EXPECT_EQ(guid->Data3, 0x42EC);
    EXPECT_EQ(guid->Data4[0], 0x8E);
    EXPECT_EQ(guid->Data4[7], 0xD1);
    EXPECT_EQ(FormatGuid(*guid), "{EB4C1A34-9488-42EC-8ED4-A74F221762D1}");
  }
  // Every byte lands where the text has it.
  const GUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(ParseGuid(FormatGuid(g)), g);
  EXPECT_FALSE(g == GUID_NULL);
  EXPECT_TRUE(GUID_NULL < g);
  // A strict order must not place a value before itself; ordered containers depend on that.
  EXPECT_FALSE(g < g);
}

TEST(HresultTest, KeepsTheirNumbersAndPrints) {
  EXPECT_EQ(static_cast<uint32_t>(E_NOTIMPL), 0x80004001u);
  EXPECT_EQ(static_cast<uint32_t>(DISP_E_TYPEMISMATCH), 0x80020005u);
  EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_TRUE(Failed(E_ABORT));
  // S_FALSE is 1, and any code that is not negative counts as success.
  EXPECT_TRUE(Succeeded(S_FALSE));
  EXPECT_EQ(FormatHresult(E_OUTOFMEMORY), "0x8007000E");
  EXPECT_EQ(FormatHresult(S_OK), "0x00000000");
}

TEST(BstrTest, NullIsAnEmptyText) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_EQ(BstrToUtf8(nullptr), "");
  // Freeing null is allowed, so callers need no check of their own.
  SysFreeString(nullptr);
  Bstr empty;
  EXPECT_TRUE(empty.IsNull());
  EXPECT_EQ(empty.Copy(), nullptr);
  // An empty text is not a null one.
  BSTR blank = SysAllocString(u"");
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 0u);
  EXPECT_EQ(blank[0], 0);
  SysFreeString(blank);
}

TEST(BstrTest, LengthPrefixNotNulEndsTheText) {
  const char16_t text[] = {u'a', 0, u'b'};
  // The length is given explicitly because a scan for the NUL would stop after a.
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], 0);  // still NUL-terminated
  EXPECT_EQ(BstrToUtf8(s), std::string("a\0b", 3));
  uint32_t prefix = 0;
  // The prefix sits in the four bytes before the text and counts bytes, not characters: 3 * 2 = 6.
  // It is copied out with memcpy to avoid reading characters through an integer pointer.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  SysFreeString(s);

  BSTR odd = SysAllocStringByteLen("abc", 3);
  // Three bytes hold one whole UTF-16 unit and one byte over, so the two lengths disagree.
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);

  // With no source text the call still allocates room for four units.
  BSTR zeroed = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(zeroed[0], 0);
  EXPECT_EQ(SysStringLen(zeroed), 4u);
  SysFreeString(zeroed);
}

TEST(BstrTest, ReallocKeepsTheOldTextOnlyWhenAskedFor) {
  BSTR s = SysAllocString(u"old");
  // The call replaces the string through the pointer, so earlier copies of s are no longer valid.
  ASSERT_TRUE(SysReAllocString(&s, u"newer"));
  EXPECT_EQ(BstrToUtf8(s), "newer");
  ASSERT_TRUE(SysReAllocString(&s, nullptr));
  // Null text leaves s null, so the test has nothing to free.
  EXPECT_EQ(s, nullptr);
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(BstrTest, ConvertsUtf8BothWays) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
    std::string back;  // what the UTF-16 text gives back
  };
  // Malformed input does not survive the round trip: it turns into U+FFFD, which is EF BF BD in
  // UTF-8, so back differs from utf8 in those rows. The overlong pair gives two replacements, the
  // cut-off sequence one. The literals are split after 9F because the following e would be read as
  // another hex digit.
  const Case kCases[] = {
      {"ascii", "Korvex", u"Korvex", "Korvex"},
      {"two bytes",
       "stra\xC3\x9F"
       "e",
       u"stra\u00DFe",
       "stra\xC3\x9F"
       "e"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC", "\xE2\x82\xAC"},
      {"surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"stray continuation", "a\x80z", u"a\uFFFDz", "a\xEF\xBF\xBDz"},
      {"truncated sequence", "a\xE2\x82", u"a\uFFFD", "a\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD", "\xEF\xBF\xBD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.back);
    Bstr b(c.utf8);
    EXPECT_EQ(b.Utf8(), c.back);
  }
  // A high surrogate with no low one after it is replaced alone; the x behind it is kept.
  const char16_t lone[] = {0xD800, u'x'};
  EXPECT_EQ(Utf16ToUtf8(std::u16string_view(lone, 2)), "\xEF\xBF\xBDx");
}

TEST(TaskMemoryTest, BlocksCrossTheAllocator) {
  // A request for zero bytes still gives a real block, which can be resized and must be freed.
  void* block = CoTaskMemAlloc(0);
  ASSERT_NE(block, nullptr);
  block = CoTaskMemRealloc(block, 64);
  ASSERT_NE(block, nullptr);
  IMalloc* malloc_iface = nullptr;
  ASSERT_EQ(CoGetMalloc(1, &malloc_iface), S_OK);
  // The allocator may round a block up, so the size is only bounded from below.
  EXPECT_GE(malloc_iface->GetSize(block), 64u);
  malloc_iface->Free(block);  // a block of CoTaskMemAlloc freed by the allocator object
  // The failing call also has to clear the pointer left by the earlier success.
  EXPECT_EQ(CoGetMalloc(0, &malloc_iface), E_INVALIDARG);
  EXPECT_EQ(malloc_iface, nullptr);
  EXPECT_EQ(CoGetMalloc(1, nullptr), E_POINTER);
}

}  // namespace
}  // namespace platform::com
