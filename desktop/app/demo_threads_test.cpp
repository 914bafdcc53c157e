// The demo form on its thread timers for ten seconds of manual time: every tick a worker
// posts reaches its handler once.
#include <gtest/gtest.h>

#include <memory>

#include "desktop/app/form1.h"
#include "desktop/app/program.h"
#include "platform/base/clock.h"

// Pango initialises fontconfig on threads of its own, synchronised inside libraries that
// ThreadSanitizer does not see into; what it reports there is not ours.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libpangoft2-1.0.so\n";
}

namespace brindle {
namespace {

TEST(DemoThreadsTest, TenSecondsOfTicksAllHandled) {
  platform::base::ManualClock clock(0);
  RunUnitInitialisations();
  std::unique_ptr<TForm1> form(CreateForm1(nullptr));
  ASSERT_TRUE(clock.WaitForSleepers(4, 60 * 1000));
  for (int t = 0; t < 10000; ++t) {
    clock.Step(1);
    pf::Application().ProcessMessages();
  }
  const uint64_t expected[] = {100, 10000, 100, 2};
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(form->gThreadTimers1->Worker(n)->TicksSent(), expected[n - 1]) << n;
    EXPECT_EQ(form->Handled(n), expected[n - 1]) << n;
  }
  EXPECT_EQ(form->gPlot2->GetChannel(0)->Count(), 2);
  form.reset();
  pf::Application().ProcessMessages();
}

}  // namespace
}  // namespace brindle
