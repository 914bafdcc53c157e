#include "platform/base/file_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/temp_file.h"

namespace platform::base {
namespace {

TEST(FileBytesTest, ReadsWholeFilesWithinTheLimitOnly) {
  const std::string path = CreateTempFile("fbt");
  ASSERT_FALSE(path.empty());
  {
    std::ofstream out(path, std::ios::binary);
    out.write("\0ab\xff", 4);
  }
  EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{0, 'a', 'b', 0xff}));
  EXPECT_EQ(ReadFileBytes(path, 4), (std::vector<uint8_t>{0, 'a', 'b', 0xff}));
  EXPECT_FALSE(ReadFileBytes(path, 3).has_value());
  EXPECT_FALSE(ReadFileBytes(path + ".missing").has_value());
  EXPECT_FALSE(ReadFileBytes(TempDirectory()).has_value());  // a folder is no file
  const std::string empty = CreateTempFile("fbt");
  EXPECT_EQ(ReadFileBytes(empty), std::vector<uint8_t>{});
  // A file whose size reads 0 until it is read through: the limit holds as it is read.
  EXPECT_FALSE(ReadFileBytes("/proc/self/cmdline", 0).has_value());
  EXPECT_TRUE(ReadFileBytes("/proc/self/cmdline").has_value());
}

// A FIFO with no writer, a device or a folder is refused at once, never waited on.
TEST(FileBytesTest, OnlyRegularFilesOpen) {
  const std::string fifo = TempDirectory() + "/fifo-open-test";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string regular = CreateTempFile("reg");
  struct Case {
    std::string path;
    bool opens;
  };
  const Case kCases[] = {
      {regular, true}, {fifo, false}, {"/dev/zero", false}, {"/dev/null", false},
      {TempDirectory(), false}, {regular + ".missing", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const int fd = OpenRegularFile(c.path);
    EXPECT_EQ(fd >= 0, c.opens);
    if (fd >= 0) {
      // Reads block again as usual.
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      ::close(fd);
    }
    EXPECT_EQ(ReadRegularFileBytes(c.path).has_value(), c.opens);
  }
  ::unlink(fifo.c_str());
}

}  // namespace
}  // namespace platform::base
