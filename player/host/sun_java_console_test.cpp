#include "player/host/sun_java_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/base/pipe_io.h"
#include "platform/base/thread.h"

namespace plenar {
namespace {

namespace pb = platform::base;

std::string Pattern(char first, size_t size) {
  std::string text(size, ' ');
  for (size_t k = 0; k < size; ++k) text[k] = static_cast<char>(first + k % 26);
  return text;
}

std::string TitleLine() {
  std::string line = kSunJavaConsoleTitle;
  line.push_back('\n');
  return line;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (int64_t n; (n = pb::ReadSome(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

TEST(SunJavaConsoleTest, CopiesChunksStandardOutputFirstUntilAPipeEnds) {
  pb::PipeEnds out, err, console;
  ASSERT_TRUE(pb::CreatePipe(&out) && pb::CreatePipe(&err) && pb::CreatePipe(&console));
  const std::string out_text = Pattern('a', 2500);
  const std::string err_text = Pattern('A', 1100);
  ASSERT_TRUE(pb::WriteAll(out.write, out_text.data(), out_text.size()));
  ASSERT_TRUE(pb::WriteAll(err.write, err_text.data(), err_text.size()));
  // The server has ended: the reader copies what is left, then ends by itself.
  pb::CloseFd(out.write);
  pb::CloseFd(err.write);
  {
    CSunJavaConsole java_console(out.read, err.read, console.write);
    EXPECT_TRUE(java_console.GetReader()->WaitForEnd(pb::kWaitInfinite));
  }
  pb::CloseFd(console.write);
  // Each round: up to 1024 bytes of standard output, then up to 1024 of standard error.
  const std::string expected = TitleLine() + out_text.substr(0, 1024) + err_text.substr(0, 1024) +
                               out_text.substr(1024, 1024) + err_text.substr(1024) +
                               out_text.substr(2048);
  EXPECT_EQ(ReadAll(console.read), expected);
  for (int fd : {out.read, err.read, console.read}) pb::CloseFd(fd);
}

TEST(SunJavaConsoleTest, StopsWhileThePipesStayOpenAndQuiet) {
  pb::PipeEnds out, err, console;
  ASSERT_TRUE(pb::CreatePipe(&out) && pb::CreatePipe(&err) && pb::CreatePipe(&console));
  {
    CSunJavaConsole java_console(out.read, err.read, console.write);
    ASSERT_TRUE(pb::WriteAll(err.write, "late", 4));
  }  // joins: the reader notices the stop at its next look
  pb::CloseFd(console.write);
  const std::string copied = ReadAll(console.read);
  EXPECT_EQ(copied.rfind(TitleLine(), 0), 0u);
  for (int fd : {out.read, out.write, err.read, err.write, console.read}) pb::CloseFd(fd);

  // A missing pipe ends the reader at once, having copied nothing.
  ASSERT_TRUE(pb::CreatePipe(&console));
  {
    CSunJavaConsole java_console(-1, -1, console.write);
    EXPECT_TRUE(java_console.GetReader()->WaitForEnd(pb::kWaitInfinite));
  }
  pb::CloseFd(console.write);
  EXPECT_EQ(ReadAll(console.read), TitleLine());
  pb::CloseFd(console.read);
}

// Nobody reads the output and it is full: neither the title nor the copy holds the caller,
// and the console's end joins the thread; nothing is written after it (the reader and its
// descriptors are gone by then).
TEST(SunJavaConsoleTest, AFullOutputNeverOutlivesTheConsole) {
  pb::PipeEnds out, err, console;
  ASSERT_TRUE(pb::CreatePipe(&out) && pb::CreatePipe(&err) && pb::CreatePipe(&console));
  const int flags = fcntl(console.write, F_GETFL);
  ASSERT_EQ(fcntl(console.write, F_SETFL, flags | O_NONBLOCK), 0);
  size_t filled = 0;
  const std::string filler(4096, '.');
  for (const size_t step : {filler.size(), size_t{1}}) {
    for (ssize_t n; (n = write(console.write, filler.data(), step)) > 0;) filled += n;
  }
  ASSERT_EQ(fcntl(console.write, F_SETFL, flags), 0);
  const std::string text = Pattern('a', 3000);
  ASSERT_TRUE(pb::WriteAll(out.write, text.data(), text.size()));
  { CSunJavaConsole java_console(out.read, err.read, console.write); }
  pb::CloseFd(console.write);
  const std::string copied = ReadAll(console.read);
  EXPECT_EQ(copied, std::string(filled, '.').substr(0, copied.size()));
  EXPECT_EQ(copied.size(), filled);
  for (int fd : {out.read, out.write, err.read, err.write, console.read}) pb::CloseFd(fd);
}

}  // namespace
}  // namespace plenar
