/*
 * Runs ReadValue, ParseScript and ParseOptions over tables that mix accepted and refused input,
 * then looks at a few parsed fields directly. The script cases pin the exact message and line of
 * the first problem, so rewording a message in the parser fails a case here. No command is run:
 * scripts only pass through the checks, with FakeEnv in place of the process environment.
 */
#include "platform/xtra_host/script.h"

#include <gtest/gtest.h>

namespace platform::xtra_host {
namespace {

// Knows PORT alone, so results do not depend on the machine's own variables.
std::optional<std::string> FakeEnv(const std::string& name) {
  if (name == "PORT") return "8080";
  return std::nullopt;
}

TEST(XtraHostScriptTest, ValueWords) {
  struct Case {
    const char* word;
    bool quoted;
    ScriptValue::Kind kind;
    const char* text;
  };
  // The unquoted words from "#" on look like another kind but end as strings: "e" has no digits,
  // "1.2.3" has a second point and 99999999999 passes 32 bits.
  const Case kCases[] = {
      {"12", false, ScriptValue::Kind::kInteger, ""},
      {"-3", false, ScriptValue::Kind::kInteger, ""},
      {"1.5", false, ScriptValue::Kind::kFloat, ""},
      {"2e3", false, ScriptValue::Kind::kFloat, ""},
      {"#GoBack", false, ScriptValue::Kind::kSymbol, "GoBack"},
      {"void", false, ScriptValue::Kind::kVoid, ""},
      {"12", true, ScriptValue::Kind::kString, "12"},
      {"void", true, ScriptValue::Kind::kString, "void"},
      {"#", false, ScriptValue::Kind::kString, "#"},
      {"e", false, ScriptValue::Kind::kString, "e"},
      {"1.2.3", false, ScriptValue::Kind::kString, "1.2.3"},
      {"99999999999", false, ScriptValue::Kind::kString, "99999999999"},
      {"http://a/b.html", false, ScriptValue::Kind::kString, "http://a/b.html"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    const ScriptValue v = ReadValue(c.word, c.quoted);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.text, c.text);
  }
  // The table compares kind and text only, so a float's number is checked here.
  EXPECT_EQ(ReadValue("2e3", false).number, 2000.0);
}

TEST(XtraHostScriptTest, ChecksLinesBeforeRunning) {
  struct Case {
    const char* script;
    int line;  // 0: accepted
    const char* message;
  };
  const Case kCases[] = {
      {"load x.so\nmember m TestAsset\nsprite s m\nget s lastevent\n# note\n"
       "set m url \"http://127.0.0.1:${PORT}/a.html\"\nframe 3\nrun 200\n"
       "wait s lastevent 1 500\nevent s 14\nmouse-down s 1 2\ndialog ok check:3 text:4=a\n",
       0, ""},
      {"frame 0", 1, "bad number \"0\""},
      {"sprite s m", 1, "no member \"m\""},
      {"member m T\nmove m 1 2 3 4", 2, "no sprite \"m\""},
      {"member m T\nsprite m m", 2, "\"m\" names a member"},
      {"get x y", 1, "no member or sprite \"x\""},
      {"member m T\nsprite s m 1 2", 2, "wrong number of arguments for sprite"},
      {"member m T\nsprite s m 1 2 0 4", 2, "bad number \"0\""},
      {"play now", 1, "wrong number of arguments for play"},
      {"load ${HOME_X}", 1, "${HOME_X} is not set"},
      {"load ${PORT", 1, "unclosed ${ in \"${PORT\""},
      {"dialog ok push:1", 1, "bad dialog step \"push:1\""},
      {"fly", 1, "unknown command \"fly\""},
      {"png \"a", 1, "unterminated quote"},
      {"member m T\nsprite s m\nmovie /clips\nink s 36 ff0000 FFFFFF\nink s 0\n"
       "save-image s a.png\nlocate cancel\nimport m b.avi\n",
       0, ""},
      {"member m T\nsprite s m\nink s 36 ff0000", 3, "wrong number of arguments for ink"},
      {"member m T\nsprite s m\nink s 36 red white", 3, "bad colour \"red\""},
      {"member m T\nink m 36", 2, "no sprite \"m\""},
      {"import m x.avi", 1, "no member \"m\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    std::vector<Command> commands;
    // Made anew for each case, because ParseScript does not clear error and an old message would
    // show up in an accepted case.
    ScriptError error;
    EXPECT_EQ(ParseScript(c.script, &FakeEnv, &commands, &error), c.line == 0);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message, c.message);
  }
  std::vector<Command> commands;
  ScriptError error;
  ASSERT_TRUE(ParseScript("member m T\nset m u \"${PORT}\"\nsave m f 12\n", &FakeEnv,
                          &commands, &error));
  // The value is filled in while the quoted flag stays, so ReadValue would make this the string
  // 8080 and not an integer.
  EXPECT_EQ(commands[1].args[2], "8080");
  EXPECT_TRUE(commands[1].quoted[2]);
  // Only the third argument of save is numeric, so 12 is the sole entry.
  EXPECT_EQ(commands[2].numbers, (std::vector<int64_t>{12}));
}

TEST(XtraHostScriptTest, Options) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  // The refusals cover a missing library, a side of 0, an option with no value after it, an
  // unknown option, a second script and no script.
  const Case kCases[] = {
      {{"s.txt"}, true},
      {{"--window", "--size", "320x200", "--fps", "10", "--timeout", "5", "-"}, true},
      {{"list", "lib.so"}, true},
      {{"list"}, false},
      {{"--size", "0x3", "s"}, false},
      {{"--fps"}, false},
      {{"--bogus", "s"}, false},
      {{"a", "b"}, false},
      {{"--search", "/a", "--no-grabber", "--search", "/b", "s"}, true},
      {{"s", "--search"}, false},
      {{}, false},
  };
  for (const Case& c : kCases) {
    Options options;
    std::string message;
    EXPECT_EQ(ParseOptions(c.args, &options, &message), c.ok) << message;
  }
  Options options;
  std::string message;
  ASSERT_TRUE(ParseOptions({"-"}, &options, &message));
  EXPECT_EQ(options.width, 640);
  EXPECT_EQ(options.height, 480);
  EXPECT_EQ(options.fps, 25);
  EXPECT_EQ(options.timeout_s, 60);
  // options is used a second time; ParseOptions resets it first, so nothing of the earlier call
  // remains.
  ASSERT_TRUE(ParseOptions({"--search", "/a", "--no-grabber", "--search", "/b", "s"}, &options,
                           &message));
  // Repeated --search options add up in the order given, even with another option between them.
  EXPECT_EQ(options.search, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(options.no_grabber);
}

}  // namespace
}  // namespace platform::xtra_host
