/*
 * Swaps in a probe that counts its calls, to tell answers kept by GetOsPlatform from fresh ones.
 * The probe and the kept answer are process-wide, so each test sets its probe first.
 */
#include "platform/base/os_platform.h"

#include <gtest/gtest.h>

namespace platform::base {
namespace {

int g_probe_calls = 0;
int g_probe_answer = kOsPlatformUnknown;

int CountingProbe() {
  ++g_probe_calls;
  return g_probe_answer;
}

TEST(OsPlatformTest, AnswersNtByDefault) {
  SetOsPlatformProbe(nullptr);
  EXPECT_EQ(GetOsPlatform(), kOsPlatformNt);
  EXPECT_EQ(GetOsPlatform(), 2);
}

// A failed probe is asked again; a known answer is kept until the probe changes.
TEST(OsPlatformTest, KeepsOnlyKnownAnswers) {
  g_probe_calls = 0;
  g_probe_answer = kOsPlatformUnknown;
  SetOsPlatformProbe(&CountingProbe);
  EXPECT_EQ(GetOsPlatform(), kOsPlatformUnknown);
  EXPECT_EQ(GetOsPlatform(), kOsPlatformUnknown);
  EXPECT_EQ(g_probe_calls, 2);

  g_probe_answer = kOsPlatformWindows9x;
  EXPECT_EQ(GetOsPlatform(), kOsPlatformWindows9x);
  g_probe_answer = kOsPlatformNt;
  EXPECT_EQ(GetOsPlatform(), kOsPlatformWindows9x);
  // Two unknown answers and the first 9x answer make three calls; the later request was served
  // from the kept answer.
  EXPECT_EQ(g_probe_calls, 3);

  SetOsPlatformProbe(nullptr);
  EXPECT_EQ(GetOsPlatform(), kOsPlatformNt);
}

}  // namespace
}  // namespace platform::base
