/*
 * Checks the nesting and the mutual exclusion of the section, the first with probes from a second
 * thread, the second with a shared counter.
 */
#include "platform/base/critical_section.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace platform::base {
namespace {

// Probes from another thread, since the owner's own TryEnter would succeed. A successful probe
// leaves on that same thread, which then owns the section.
bool TryEnterElsewhere(CriticalSection& section) {
  return std::async(std::launch::async,
                    [&] {
                      const bool entered = section.TryEnter();
                      if (entered) section.Leave();
                      return entered;
                    })
      .get();
}

TEST(CriticalSectionTest, ReentrantUntilLeftAsOftenAsEntered) {
  CriticalSection section;
  section.Enter();
  section.Enter();
  EXPECT_TRUE(section.TryEnter());
  EXPECT_FALSE(TryEnterElsewhere(section));
  // Three enters need three leaves: after these two the section is still held once.
  section.Leave();
  section.Leave();
  EXPECT_FALSE(TryEnterElsewhere(section));
  section.Leave();
  EXPECT_TRUE(TryEnterElsewhere(section));
}

TEST(CriticalSectionTest, ExcludesOtherThreads) {
  CriticalSection section;
  int counter = 0;  // deliberately not atomic: the section alone guards it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard<CriticalSection> lock(section);
        section.Enter();  // nested, as callers re-enter through their helpers
        ++counter;
        section.Leave();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace platform::base
