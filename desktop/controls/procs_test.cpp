/*
 * Checks the folder, rectangle and small helper routines, and then the system information answers,
 * against literal expected values. The folder test overrides the System and Windows directories
 * and the locale test switches the thread locale; both settings outlive a test, so each test sets
 * them back when it is done.
 */
#include "desktop/controls/procs.h"

#include <gtest/gtest.h>

#include "desktop/controls/system_info.h"
#include "platform/forms/conversions.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/locale_info.h"
#include "platform/forms/system_info.h"

namespace brindle {
namespace {

namespace pf = platform::forms;

// One directory is set with a trailing separator and the other without, so both the removal and
// the addition of '/' are exercised.
TEST(ProcsTest, PathPrefixFolders) {
  pf::SetSystemDirectory("/var/lib/brindle/");
  pf::SetWindowsDirectory("/opt/brindle");
  EXPECT_EQ(PathPrefixDir(ppSystem, false), "/var/lib/brindle");
  EXPECT_EQ(PathPrefixDir(ppSystem, true), "/var/lib/brindle/");
  EXPECT_EQ(PathPrefixDir(ppWindows, true), "/opt/brindle/");
  EXPECT_EQ(PathPrefixDir(ppFixed, true), "");
  EXPECT_EQ(PathPrefixDir(ppFixed, false), "");
  const std::string program = PathPrefixDir(ppProgram, true);
  ASSERT_GE(program.size(), 2u);
  EXPECT_EQ(program.back(), '/');
  // A character other than '/' before the last one proves that the separator was not doubled.
  EXPECT_NE(program[program.size() - 2], '/');
  EXPECT_EQ(PathPrefixDir(ppProgram, false) + "/", program);
  pf::SetSystemDirectory("");
  pf::SetWindowsDirectory("");
  EXPECT_EQ(GetWindowsDir() + "/", ProgramDir());  // the defaults
}

TEST(ProcsTest, RectangleRoutines) {
  struct Case {
    TRect rect;
    int angle;
    TRect bounds;
  };
  // At 45 degrees a 100 by 50 rectangle reaches (50 + 25) * 0.7071 = 53.03 from its centre each
  // way, which rounds to 106 across; at 270 the 10 by 20 one swaps its sides and moves to the
  // origin.
  const Case kCases[] = {
      {{0, 0, 100, 50}, 0, {0, 0, 100, 50}},
      {{10, 10, 110, 60}, 0, {10, 10, 110, 60}},  // angle 0 does not move it
      {{0, 0, 100, 50}, 90, {0, 0, 50, 100}},
      {{0, 0, 100, 50}, 180, {0, 0, 100, 50}},
      {{0, 0, 100, 50}, 45, {0, 0, 106, 106}},
      {{5, 5, 15, 25}, 270, {0, 0, 20, 10}},
  };
  for (const Case& c : kCases) {
    TRect r = c.rect;
    RotatedBounds(&r, c.angle);
    EXPECT_EQ(r, c.bounds) << c.angle;
  }
  TRect fit;
  FitRect({0, 0, 200, 100}, {10, 20, 110, 220}, &fit);
  // The width limits the scale here: 100 / 200 = 0.5, so 200 by 100 becomes 100 by 50 at (10, 20).
  EXPECT_EQ(fit, (TRect{10, 20, 110, 70}));
  FitRect({0, 0, 3, 3}, {0, 0, 10, 20}, &fit);
  EXPECT_EQ(fit, (TRect{0, 0, 10, 10}));
  EXPECT_THROW(FitRect({0, 0, 0, 10}, {0, 0, 10, 10}, &fit), pf::EZeroDivide);
  EXPECT_THROW(FitRect({0, 0, 10, 0}, {0, 0, 10, 10}, &fit), pf::EZeroDivide);
  int32_t w = 0, h = 0;
  RectSize({1, 2, 11, 7}, &w, &h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 5);
  const int32_t ints[] = {3, -7, 12};
  EXPECT_EQ(MaxIntValue(ints), 12);
  EXPECT_EQ(MinIntValue(ints), -7);
  const long double floats[] = {1.5L, -0.25L};
  EXPECT_EQ(MinFloatValue(floats), -0.25L);
  EXPECT_THROW(MaxIntValue({}), pf::EListError);
  int32_t counter = 41;
  EXPECT_EQ(IncAndGet(counter), 42);
  EXPECT_EQ(counter, 42);
}

TEST(SystemInfoTest, AnswersOfThisPlatform) {
  EXPECT_TRUE(IsWinNT());
  EXPECT_EQ(OsVersionField(2), 2);
  EXPECT_EQ(OsVersionField(0), 5);
  EXPECT_EQ(OsVersionField(8), 0);
  EXPECT_EQ(OsVersionField(9), 0);
  EXPECT_EQ(OsVersionField(-1), 0);
  EXPECT_EQ(DisplayBitsPerPixel(), 32);
  EXPECT_EQ(GetLogonUserName(), pf::GetUserName().value_or("(Unknown)"));
  EXPECT_FALSE(GetLogonUserName().empty());
}

TEST(SystemInfoTest, LocaleTextsOfTheThreadLocale) {
  // The destructor also runs when an ASSERT leaves the test early, so the locale does not stay set
  // for later tests.
  struct Restore {
    ~Restore() { pf::SetThreadLocale(nullptr); }
  } restore;
  for (const char* name : {"C", "en_US.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(name);
    const auto locale = pf::Locale::Open(name);
    ASSERT_NE(locale, nullptr);
    pf::SetThreadLocale(locale);
    // Numeric items always convert; only items without any value give the placeholder.
    for (int kind : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
      int32_t value = 0;
      EXPECT_TRUE(pf::TryStrToInt(GetLocaleText(kind), &value))
          << kind << " " << GetLocaleText(kind);
    }
    EXPECT_EQ(GetLocaleText(40), "Hallo");
    EXPECT_EQ(GetLocaleText(-1), "Hallo");
    // Kind 15 follows the locale: a comma for de_DE, a point for the other two.
    EXPECT_EQ(GetLocaleText(15), std::string(name) == "de_DE.UTF-8" ? "," : ".");
  }
}

}  // namespace
}  // namespace brindle
