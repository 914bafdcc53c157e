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

}  // namespace
}  // namespace platform::base
