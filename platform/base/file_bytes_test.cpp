#include "platform/base/file_bytes.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform::base
