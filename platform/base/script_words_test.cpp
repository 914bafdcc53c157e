#include "platform/base/script_words.h"

#include <gtest/gtest.h>

namespace platform::base {
namespace {

TEST(ScriptWordsTest, TellsQuotedWordsApart) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
    std::vector<bool> quoted;
  };
  const Case kCases[] = {
      {R"(set s name "12")", {"set", "s", "name", "12"}, {false, false, false, true}},
      {R"("" void "void")", {"", "void", "void"}, {true, false, true}},
      {"  ", {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> words;
    std::vector<bool> quoted = {true};
    std::string message;
    ASSERT_TRUE(SplitWords(c.line, &words, &message, &quoted));
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(quoted, c.quoted);
  }
}

// A usage's list breaks before the item that would pass the width with its comma, never
// before the first item of a line, and indents the lines it starts.
TEST(ScriptWordsTest, WrapsAListBeforeTheWidth) {
  struct Case {
    const char* name;
    std::vector<std::string> items;
    size_t width;
    const char* text;
  };
  const Case kCases[] = {
      {"none", {}, 20, "lead:"},
      {"fits with its comma", {"aaaa", "bbbbb"}, 18, "lead: aaaa, bbbbb"},
      {"one past", {"aaaa", "bbbbbb"}, 18, "lead: aaaa,\n  bbbbbb"},
      {"too long alone", {"aaaaaaaaaaaaaaaaaaaa", "b"}, 10, "lead: aaaaaaaaaaaaaaaaaaaa,\n  b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrapList("lead:", c.items, c.width, 2), c.text);
  }
}

}  // namespace
}  // namespace platform::base
