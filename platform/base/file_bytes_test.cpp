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

// Every program's input goes through one reader: what it refuses it names, with the input,
// and an endless device ends at the limit instead of taking the machine's memory.
TEST(FileBytesTest, InputsAreReadWithinTheirLimitOrRefusedWithAReason) {
  const std::string path = CreateTempFile("fbi");
  ASSERT_FALSE(path.empty());
  std::ofstream(path, std::ios::binary).write("line\0\xff", 6);
  struct Case {
    std::string path;
    size_t limit;
    const char* refusal;  // a part of the message; null: read
  };
  const Case kCases[] = {
      {path, 6, nullptr},
      {path, 5, "holds more than 5 bytes"},
      {path + ".missing", kMaxInputBytes, "No such file"},
      {TempDirectory(), kMaxInputBytes, "is a folder"},
      {"/dev/zero", 1 << 20, "/dev/zero holds more than 1 MiB"},
      {"/proc/self/cmdline", 0, "holds more than 0 bytes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    std::vector<uint8_t> bytes;
    std::string text, error;
    const bool read = ReadInputBytes(c.path, &bytes, &error, c.limit);
    EXPECT_EQ(ReadInputText(c.path, &text, &error, c.limit), read);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(read) << error;
      EXPECT_EQ(bytes, (std::vector<uint8_t>{'l', 'i', 'n', 'e', 0, 0xff}));
      EXPECT_EQ(text, std::string("line\0\xff", 6));
    } else {
      EXPECT_FALSE(read);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
      EXPECT_TRUE(bytes.empty());
    }
  }
}

}  // namespace
}  // namespace platform::base
