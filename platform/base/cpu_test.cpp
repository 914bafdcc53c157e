/*
 * Checks what holds on every machine: at least one processor, the three features of 64-bit x86,
 * and the listed features absent where the processor is not x86.
 */
#include "platform/base/cpu.h"

#include <gtest/gtest.h>

namespace platform::base {
namespace {

TEST(CpuTest, ReportsProcessorsAndFeatures) {
  EXPECT_GE(ProcessorCount(), 1);
  const CpuFeatures features = QueryCpuFeatures();
#if defined(__x86_64__)
  // Every 64-bit x86 processor has all three.
  EXPECT_TRUE(features.mmx);
  EXPECT_TRUE(features.sse);
  EXPECT_TRUE(features.sse2);
#elif !defined(__i386__)
  EXPECT_FALSE(features.mmx || features.sse || features.sse2 || features.sse41 || features.lzcnt ||
               features.bmi2);
#endif
}

}  // namespace
}  // namespace platform::base
