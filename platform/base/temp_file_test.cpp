#include "platform/base/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace platform::base {
namespace {

namespace fs = std::filesystem;

// True for stem, four upper-case hex digits and ".tmp".
bool IsTempName(const fs::path& path, std::string_view stem) {
  const std::string name = path.filename().string();
  if (name.size() != stem.size() + 8 || name.compare(0, stem.size(), stem) != 0) return false;
  for (size_t i = stem.size(); i < stem.size() + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i])) && (name[i] < 'A' || name[i] > 'F'))
      return false;
  }
  return name.compare(stem.size() + 4, 4, ".tmp") == 0;
}

TEST(TempFileTest, PrivateDirectoryAndPrefixedNames) {
  const std::string directory = TempDirectory();
  ASSERT_FALSE(directory.empty());
  const char* base = std::getenv("TMPDIR");
  EXPECT_TRUE(fs::equivalent(fs::path(directory).parent_path(), (base && *base) ? base : "/tmp"));
  struct stat info {};
  ASSERT_EQ(::stat(directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const std::string first = CreateTempFile("swsnd");
  const std::string second = CreateTempFile("swsnd");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(directory));
    EXPECT_TRUE(IsTempName(path, "sws")) << path;
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
  }
  EXPECT_TRUE(IsTempName(CreateTempFile("a"), "a"));
}

// A child process gets a directory of its own, removes it when it exits, and leaves the
// parent's alone.
TEST(TempFileTest, EachProcessRemovesOnlyItsOwnDirectoryAtExit) {
  const std::string parent_directory = TempDirectory();
  ASSERT_FALSE(parent_directory.empty());
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    const std::string path = CreateTempFile("kid");
    const ssize_t written = ::write(pipe_fds[1], path.data(), path.size());
    ::close(pipe_fds[1]);
    std::exit(written == static_cast<ssize_t>(path.size()) && !path.empty() ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string path;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) path.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const fs::path child_directory = fs::path(path).parent_path();
  EXPECT_NE(child_directory, fs::path(parent_directory));
  EXPECT_FALSE(fs::exists(child_directory));
  EXPECT_TRUE(fs::exists(parent_directory));
}

}  // namespace
}  // namespace platform::base
