#include "xtras/common/text_field.h"

#include <gtest/gtest.h>

#include <string>

namespace xtras {
namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TextFieldTest, TextsAreCutAtAWholeCharacter) {
  const std::string a_umlaut = "\xC3\x84";       // 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  const struct {
    std::string text;
    size_t field;  // bytes, the terminating zero included
    std::string kept;
  } cases[] = {
      // A 32-byte cue name: 31 bytes hold 15 whole "Ä".
      {Repeat(a_umlaut, 20), 32, Repeat(a_umlaut, 15)},
      {"x" + Repeat(a_umlaut, 20), 32, "x" + Repeat(a_umlaut, 15)},
      {Repeat(euro, 20), 32, Repeat(euro, 10)},
      {"x" + Repeat(euro, 20), 32, "x" + Repeat(euro, 10)},
      {"xx" + Repeat(euro, 20), 32, "xx" + Repeat(euro, 9)},
      {Repeat(emoji, 10), 32, Repeat(emoji, 7)},
      {"xxx" + Repeat(emoji, 10), 32, "xxx" + Repeat(emoji, 7)},
      {"xx" + Repeat(emoji, 10), 32, "xx" + Repeat(emoji, 7)},
      // A 255-byte entry or title.
      {Repeat(a_umlaut, 200), 255, Repeat(a_umlaut, 127)},
      {Repeat(euro, 100), 255, Repeat(euro, 84)},
      {Repeat(emoji, 100), 255, Repeat(emoji, 63)},
      // Short texts and plain ASCII are kept as they are, cut at the byte.
      {a_umlaut + euro + emoji, 32, a_umlaut + euro + emoji},
      {Repeat("a", 40), 32, Repeat("a", 31)},
      {"", 32, ""},
      {emoji, 4, ""},
      {emoji, 5, emoji},
      // Bytes that are no UTF-8 are cut like ASCII.
      {Repeat("\x80", 40), 32, Repeat("\x80", 31)},
      {Repeat("\xFF", 40), 32, Repeat("\xFF", 31)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(c.text.substr(0, WholeCharacterPrefix(c.text, c.field - 1)), c.kept);
    std::string field(c.field, '\x7F');
    CopyToField(c.text, field.data(), field.size());
    EXPECT_EQ(std::string(field.c_str()), c.kept);
    EXPECT_EQ(field.find_first_not_of('\0', c.kept.size()), std::string::npos);
  }
  CopyToField("x", nullptr, 4);  // nothing to write into
}

}  // namespace
}  // namespace xtras
