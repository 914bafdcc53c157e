/*
 * Tests the script reader through tables of cases and one long good script. Word splitting and key
 * names are tested by calling their readers directly, while commands and errors go through
 * ParseScript on whole scripts. Each bad script is then run again through CheckScript, which must
 * agree except where select names an unknown control.
 */
#include "platform/plenar_host/script.h"

#include <gtest/gtest.h>

namespace platform::plenar_host {
namespace {

// The ids that select may name; "nobody" in the error cases relies on being absent here.
const std::vector<std::string> kIds = {"plenar", "second"};

// A null error marks a line that must split, so the empty line is good and gives no words.
TEST(ScriptTest, SplitsWordsWithQuotes) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
    const char* error;
  };
  const Case kCases[] = {
      {"  set  BGCOLOR\tFF0000 ", {"set", "BGCOLOR", "FF0000"}, nullptr},
      {R"(call Go "two words" "" "q\"b\\")", {"call", "Go", "two words", "", "q\"b\\"}, nullptr},
      {"set A \"open", {}, "unterminated quote"},
      {R"(set A "\n")", {}, "bad escape in quotes"},
      {R"(set A "x"y)", {}, "quote inside a word"},
      {R"(set A x"y")", {}, "quote inside a word"},
      {"", {}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> words;
    std::string message;
    EXPECT_EQ(SplitWords(c.line, &words, &message), c.error == nullptr);
    // The words are compared on success alone, so what a failed split leaves in them is not fixed
    // by this test.
    if (c.error) {
      EXPECT_EQ(message, c.error);
    } else {
      EXPECT_EQ(words, c.words);
    }
  }
}

// An expected 0 means that the name must be refused.
TEST(ScriptTest, KeysByCodeLetterDigitAndName) {
  struct Case {
    const char* key;
    uint32_t vk;
  };
  // A single digit is the key of that character, so "7" gives '7', which is 55, while "65" is
  // taken as a code. Function keys count up from 0x70, so F12 is 0x70 + 11 = 0x7B, and F13 is
  // refused.
  const Case kCases[] = {
      {"65", 65},     {"a", 'A'},     {"Z", 'Z'},     {"7", '7'},      {"F1", 0x70},
      {"f12", 0x7B},  {"F13", 0},     {"left", 0x25}, {"PRIOR", 0x21}, {"next", 0x22},
      {"RETURN", 13}, {"escape", 27}, {"SPACE", 32},  {"TAB", 9},      {"256", 0},
      {"00", 0},      {"ab", 0},      {"", 0},
      // Other script languages' spellings of the same keys.
      {"Enter", 13},  {"Esc", 27},    {"PageUp", 0x21}, {"pgdn", 0x22}, {"Backspace", 8},
      {"Delete", 0x2E}, {"del", 0x2E}, {"Insert", 0x2D}, {"Space", 32}, {"Returns", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ParseKey(c.key), c.vk);
  }
}

// The indexes below count commands and not lines, so a command added in the middle of the script
// shifts the checks after it.
TEST(ScriptTest, ReadsCommandsWithTheirDefaults) {
  std::vector<Command> commands;
  ScriptError error;
  // The script mixes "\r\n" and "\n" line ends, and its last line has no newline but must still be
  // read.
  ASSERT_TRUE(
      ParseScript("# a comment\r\n\nwait-loaded\n  select second\r\n"
                  "drag right 1 2 3 4 shift+ctrl\ndrag left 1 2 3 4 5 ctrl\n"
                  "drag middle 0 0 -5 9 3\nmouse-down left 10 -20 shift\n"
                  "key-down F5\nwait-event OnSceneLoaded 250\ndialog default\n"
                  "menu 40005\nuser-mode off\ncall TriggerEvent \"a b\" 2\n"
                  "dialog 1 249=on \"205=a b.kvx\" 204=off 1=click -3=\nfile cancel",
                  RunMode::kHeadless, kIds, &commands, &error))
      << error.line << ": " << error.message;
  // This stops the test on a wrong count, since the indexing below would run past a shorter list.
  ASSERT_EQ(commands.size(), 14u);
  EXPECT_EQ(commands[0].line, 3);
  EXPECT_EQ(commands[0].ms, kDefaultWaitMs);
  EXPECT_EQ(commands[1].args[0], "second");
  EXPECT_EQ(commands[2].button, 3);
  EXPECT_EQ(commands[2].points, (std::vector<int32_t>{1, 2, 3, 4}));
  // The word after the coordinates is "shift+ctrl", which does not start with a digit, so it is
  // read as modifiers and the steps keep their default.
  EXPECT_EQ(commands[2].steps, kDefaultDragSteps);
  EXPECT_EQ(commands[2].mods, kModShift | kModCtrl);
  // With both optional words present, the first is the steps and the second the modifiers.
  EXPECT_EQ(commands[3].steps, 5);
  EXPECT_EQ(commands[3].mods, kModCtrl);
  // One optional word that starts with a digit is the steps, and the modifiers stay 0.
  EXPECT_EQ(commands[4].steps, 3);
  EXPECT_EQ(commands[4].mods, 0u);
  EXPECT_EQ(commands[5].points, (std::vector<int32_t>{10, -20}));
  EXPECT_EQ(commands[5].mods, kModShift);
  // F5 is 0x70 + 4 = 0x74.
  EXPECT_EQ(commands[6].key, 0x74u);
  // The time is the second word of wait-event; the event's name stays in args.
  EXPECT_EQ(commands[7].ms, 250);
  EXPECT_EQ(commands[8].choice, 0);
  EXPECT_EQ(commands[9].choice, 40005);
  EXPECT_FALSE(commands[10].on);
  // The words of call stay text: "2" is not made a number, and the quoted "a b" is one word.
  EXPECT_EQ(commands[11].args, (std::vector<std::string>{"TriggerEvent", "a b", "2"}));
  EXPECT_EQ(commands[12].choice, 1);
  // The quotes go round the whole of 205=a b.kvx because a quote may not open inside a word. The
  // last setting shows a negative id with an empty value.
  EXPECT_EQ(commands[12].states, (std::vector<std::pair<int32_t, std::string>>{
                                     {249, "on"}, {205, "a b.kvx"}, {204, "off"}, {1, "click"}, {-3, ""}}));
  EXPECT_EQ(commands[13].args, std::vector<std::string>{"cancel"});
}

TEST(ScriptTest, ErrorsNameTheirLine) {
  struct Case {
    const char* script;
    RunMode mode;
    int line;
    const char* message;
  };
  // Sizes are tried just outside their limits, as with 1000001 for resize and 0 and 16385 for
  // window-size. In "drag left 1 2 3 4 shift 5" both optional words are present, so "shift" is
  // read as the steps. The script with "menu none" has two bad lines, and the mode error on the
  // first is reported before the open quote on the second is seen.
  const Case kCases[] = {
      {"wait-loaded\nfly away", RunMode::kHeadless, 2, "unknown command \"fly\""},
      {"select nobody", RunMode::kHeadless, 1, "no control \"nobody\""},
      {"\n\nget", RunMode::kHeadless, 3, "wrong number of arguments for get"},
      {"rects now", RunMode::kHeadless, 1, "wrong number of arguments for rects"},
      {"resize 10", RunMode::kHeadless, 1, "wrong number of arguments for resize"},
      {"resize 10 -1", RunMode::kHeadless, 1, "bad size \"-1\""},
      {"resize 1000001 10", RunMode::kHeadless, 1, "bad size \"1000001\""},
      {"resize 10 10", RunMode::kWindow, 1, "resize needs --headless"},
      {"mouse-move 1", RunMode::kHeadless, 1, "wrong number of arguments for mouse-move"},
      {"mouse-move 1 70000", RunMode::kHeadless, 1, "bad coordinate \"70000\""},
      {"mouse-down both 1 2", RunMode::kHeadless, 1, "bad button \"both\""},
      {"mouse-up left 1 2 alt", RunMode::kHeadless, 1, "bad modifiers \"alt\""},
      {"drag left 1 2 3 4 0", RunMode::kHeadless, 1, "bad steps \"0\""},
      {"drag left 1 2 3 4 shift 5", RunMode::kHeadless, 1, "bad steps \"shift\""},
      {"wait-loaded -1", RunMode::kHeadless, 1, "bad milliseconds \"-1\""},
      {"pause 1e3", RunMode::kHeadless, 1, "bad milliseconds \"1e3\""},
      {"key-up F13", RunMode::kHeadless, 1, "bad key \"F13\""},
      {"user-mode maybe", RunMode::kHeadless, 1, "user-mode takes on or off"},
      {"menu 0", RunMode::kHeadless, 1, "bad menu item \"0\""},
      {"dialog first", RunMode::kHeadless, 1, "bad dialog answer \"first\""},
      {"dialog 1 249", RunMode::kHeadless, 1, "bad dialog setting \"249\" (ID=VALUE)"},
      {"dialog 1 x=on", RunMode::kHeadless, 1, "bad dialog setting \"x=on\" (ID=VALUE)"},
      {"file", RunMode::kHeadless, 1, "wrong number of arguments for file"},
      {"file a.kvx", RunMode::kWindow, 1, "file needs --headless"},
      {"page", RunMode::kWindow, 1, "page needs --headless"},
      {"page 1", RunMode::kHeadless, 1, "wrong number of arguments for page"},
      {"js 1+1", RunMode::kHeadless, 1, "js needs a window"},
      {"window-png out.png", RunMode::kWindow, 1, "window-png needs --headless"},
      {"screen-png out.png", RunMode::kHeadless, 1, "screen-png needs a window"},
      {"window-size 0 10", RunMode::kWindow, 1, "bad size \"0\""},
      {"window-size 10 16385", RunMode::kWindow, 1, "bad size \"16385\""},
      {"screen-click left 1", RunMode::kWindow, 1, "wrong number of arguments for screen-click"},
      {"screen-click both 1 2", RunMode::kWindow, 1, "bad button \"both\""},
      {"screen-drag left 1 2 3 70000", RunMode::kWindow, 1, "bad coordinate \"70000\""},
      {"menu none\nset A \"b", RunMode::kWindow, 1, "menu needs --headless"},
      {"set A \"b", RunMode::kWindow, 1, "unterminated quote"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    std::vector<Command> commands;
    ScriptError error;
    EXPECT_FALSE(ParseScript(c.script, c.mode, kIds, &commands, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message, c.message);
    // Checked before the controls are known, the script fails alike, but for the id.
    ScriptError early;
    // Of these errors only an unknown control depends on the ids, so "select nobody" must pass
    // CheckScript and the other scripts must fail it.
    const bool names_a_control = std::string(c.message).starts_with("no control");
    EXPECT_EQ(CheckScript(c.script, c.mode, &early), names_a_control);
    // A check that passes sets no message, so there is nothing to compare.
    if (!names_a_control) {
      EXPECT_EQ(early.message, c.message);
    }
  }
}

}  // namespace
}  // namespace platform::plenar_host
