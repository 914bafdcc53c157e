// Built as a release build whatever the build's type (this file compiles alone in unity
// builds): there a failed check returns its code and logs nothing.
#ifndef NDEBUG
#define NDEBUG
#endif

#include <gtest/gtest.h>

#include <string_view>

#include "platform/base/log.h"
#include "platform/base/return_if.h"

namespace platform::base {
namespace {

int Refuse(int count) {
  RETURN_IF(count > 1, -3);
  RETURN_IF_ERROR(count == 1 ? -4 : 0);
  return 0;
}

TEST(ReturnIfReleaseTest, FailedChecksReturnTheirCodesAndLogNothing) {
  int messages = 0;
  SetMinimumLogLevel(LogLevel::kDebug);
  SetLogSink([&messages](LogLevel, std::string_view) { ++messages; });
  EXPECT_EQ(Refuse(2), -3);
  EXPECT_EQ(Refuse(1), -4);
  EXPECT_EQ(Refuse(0), 0);
  SetLogSink(nullptr);
  SetMinimumLogLevel(LogLevel::kInfo);
  EXPECT_EQ(messages, 0);
}

}  // namespace
}  // namespace platform::base
