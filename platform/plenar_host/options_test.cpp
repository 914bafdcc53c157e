/*
 * Runs ParseOptions on one long command line whose resulting fields are checked one by one, on an
 * empty one that must leave the defaults, and on a table of short ones that must fail with a
 * message. Each case gets a fresh Options, as the parser writes into the struct it is given and
 * does not reset it.
 */
#include "platform/plenar_host/options.h"

#include <gtest/gtest.h>

namespace platform::plenar_host {
namespace {

TEST(OptionsTest, ReadsEveryOption) {
  Options o;
  std::string message;
  ASSERT_TRUE(
      ParseOptions({"--headless", "--script",    "-",         "--snapshot",      "s.png",
                    "--param",    "SRC=a=b.kvx", "--param",   "SPEED=",          "--stream",
                    "st",         "--embed",     "em",        "--size",          "640x480",
                    "--timeout",  "5",           "--library", "/x/libplenar.so", "page.html"},
                   &o, &message))
      << message;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.script, "-");
  EXPECT_EQ(o.snapshot, "s.png");
  EXPECT_EQ(o.params,
            (std::vector<std::pair<std::string, std::string>>{{"SRC", "a=b.kvx"}, {"SPEED", ""}}));
  EXPECT_EQ(o.stream, "st");
  EXPECT_EQ(o.embed, "em");
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 480);
  EXPECT_TRUE(o.sized);  // a window takes it then, not a page's size
  EXPECT_EQ(o.timeout_s, 5);
  EXPECT_EQ(o.library, "/x/libplenar.so");
  EXPECT_EQ(o.target, "page.html");
  // No arguments at all is valid: the target stays unset rather than being an error.
  Options defaults;
  ASSERT_TRUE(ParseOptions({}, &defaults, &message));
  EXPECT_FALSE(defaults.headless);
  EXPECT_EQ(defaults.width, kDefaultWidth);
  EXPECT_EQ(defaults.height, kDefaultHeight);
  EXPECT_FALSE(defaults.sized);
  EXPECT_EQ(defaults.timeout_s, kDefaultTimeoutS);
  EXPECT_FALSE(defaults.target);
}

TEST(OptionsTest, RefusesBadArguments) {
  // 16385 is one above kMaxSide. "2x3x4" is cut at its first 'x', which leaves "3x4" as the
  // height.
  const std::vector<std::vector<std::string>> kCases = {
      {"--bogus"},        {"--script"},         {"--param", "NOEQUALS"}, {"--param", "=v"},
      {"--size", "0x10"}, {"--size", "640"},    {"--size", "16385x1"},   {"--size", "2x3x4"},
      {"--timeout", "0"}, {"--timeout", "1.5"}, {"a.html", "b.html"},    {"--snapshot", ""},
  };
  for (const auto& args : kCases) {
    // Names the failing case by its first argument, so a case must hold at least one.
    SCOPED_TRACE(args[0]);
    Options o;
    std::string message;
    EXPECT_FALSE(ParseOptions(args, &o, &message));
    // The message starts empty, so text in it proves that the failing branch set it.
    EXPECT_FALSE(message.empty());
  }
}

}  // namespace
}  // namespace platform::plenar_host
