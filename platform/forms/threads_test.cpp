// The parts of the framework core that other threads may use: thread locales, locale
// data and the class registry.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/forms/class_info.h"
#include "platform/forms/locale_info.h"
#include "platform/forms/test_classes.h"

namespace platform::forms::test {
namespace {

// A locale set on one thread must not show on another: the new thread starts with the user default
// although de is already set here, and its switch to en leaves this thread on de.
TEST(ThreadsTest, EachThreadHasItsOwnLocale) {
  const auto de = Locale::Open("de_DE.UTF-8");
  const auto en = Locale::Open("en_US.UTF-8");
  ASSERT_TRUE(de && en);
  SetThreadLocale(de);
  std::shared_ptr<const Locale> seen_before;
  std::shared_ptr<const Locale> seen_after;
  std::thread other([&] {
    seen_before = GetThreadLocale();
    SetThreadLocale(en);
    seen_after = GetThreadLocale();
  });
  other.join();
  EXPECT_EQ(seen_before, UserDefaultLocale());
  EXPECT_EQ(seen_after, en);
  EXPECT_EQ(GetThreadLocale(), de);
  // The test's own thread lives on, so de must not stay set for tests that run after this one.
  SetThreadLocale(nullptr);
}

TEST(ThreadsTest, RegistryAndLocaleDataFromManyThreads) {
  const auto de = Locale::Open("de_DE.UTF-8");
  ASSERT_NE(de, nullptr);
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it. Each thread writes only its own element
    // of ok, which needs no lock.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        RegisterTestClasses();
        const bool found = GetClass("TTestWidget") == &TTestWidget::StaticClass();
        const bool decimal = GetLocaleStr(*de, LOCALE_SDECIMAL, "") == ",";
        if (found && decimal) ++ok[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int count : ok) EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace platform::forms::test
