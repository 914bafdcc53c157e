// Built as a debug build whatever the build's type, so that the logging path is tested in
// every configuration (this file compiles alone in unity builds).
#undef NDEBUG

#include "platform/base/return_if.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/log.h"

namespace platform::base {
namespace {

constexpr int kErrCorrupt = -7;

// The lines of the checks below.
constexpr int kCountCheckLine = __LINE__ + 2;
int ReadCount(int count, int limit) {
  RETURN_IF(count > limit, kErrCorrupt);
  return 0;
}

constexpr int kSecondReadLine = __LINE__ + 3;
int ReadTwice(int count, int limit) {
  RETURN_IF_ERROR(ReadCount(count, limit));
  RETURN_IF_ERROR(ReadCount(count + 1, limit));
  return 1;
}

// Collects debug messages for the test's life and restores the log after.
class CapturedLog {
 public:
  CapturedLog() {
    SetMinimumLogLevel(LogLevel::kDebug);
    SetLogSink([this](LogLevel level, std::string_view message) {
      if (level == LogLevel::kDebug) lines.emplace_back(message);
    });
  }
  ~CapturedLog() {
    SetLogSink(nullptr);
    SetMinimumLogLevel(LogLevel::kInfo);
  }
  std::vector<std::string> lines;
};

TEST(ReturnIfTest, DebugBuildNamesTheFailedCheckAndWhereItIs) {
  CapturedLog log;
  EXPECT_EQ(ReadTwice(5, 5), kErrCorrupt);
  ASSERT_EQ(log.lines.size(), 2u);
  // The innermost check that refused, then each caller that passed its code on.
  EXPECT_NE(log.lines[0].find("RETURN_IF(count > limit)"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[0].find("return_if_test.cpp:" + std::to_string(kCountCheckLine)),
            std::string::npos)
      << log.lines[0];
  EXPECT_NE(log.lines[1].find("RETURN_IF_ERROR(ReadCount(count + 1, limit)) = -7"),
            std::string::npos)
      << log.lines[1];
  EXPECT_NE(log.lines[1].find("return_if_test.cpp:" + std::to_string(kSecondReadLine)),
            std::string::npos)
      << log.lines[1];
}

TEST(ReturnIfTest, PassingChecksLogNothing) {
  CapturedLog log;
  EXPECT_EQ(ReadTwice(1, 5), 1);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace platform::base
