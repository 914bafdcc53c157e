/*
 * Tests the temporary files on the real file system, with forked children standing for other
 * processes. The naming tests check the paths handed back; the sweep tests build leftover
 * directories by hand, named after the pids of reaped children, and check which of them stay.
 * Tests that run in one process share its directory and its growing file number, so they check the
 * shape of names and not fixed numbers. The sweep tests work in folders under that directory and
 * remove them at the end.
 */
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

// True for stem, `digits` upper-case hex digits and ".tmp".
bool IsTempName(const fs::path& path, std::string_view stem, size_t digits = 4) {
  const std::string name = path.filename().string();
  // The exact length is checked first, which keeps the indexing below in range: sws0001.tmp is 3 +
  // 4 + 4 = 11 characters.
  if (name.size() != stem.size() + digits + 4 || name.compare(0, stem.size(), stem) != 0)
    return false;
  for (size_t i = stem.size(); i < stem.size() + digits; ++i) {
    // Only A to F pass beside the digits, so a name in lower-case hex fails.
    if (!std::isdigit(static_cast<unsigned char>(name[i])) && (name[i] < 'A' || name[i] > 'F'))
      return false;
  }
  return name.compare(stem.size() + digits, 4, ".tmp") == 0;
}

// The pid of a process that has exited and been reaped.
pid_t DeadPid() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and the stdio buffers that the child inherited from the test
  // process.
  if (child == 0) ::_exit(0);
  // The wait is needed for the pid to count as dead: an exited child that is not yet reaped still
  // answers kill(pid, 0).
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(TempFileTest, PrivateDirectoryAndPrefixedNames) {
  const std::string directory = TempDirectory();
  ASSERT_FALSE(directory.empty());
  const char* base = std::getenv("TMPDIR");
  // equivalent compares the folders themselves and not their spelling, so a trailing slash or a
  // link in TMPDIR does no harm.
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
  // A prefix shorter than three characters is used whole.
  EXPECT_TRUE(IsTempName(CreateTempFile("a"), "a"));
}

// A child process gets a directory of its own, removes it when it exits, and leaves the
// parent's alone.
TEST(TempFileTest, EachProcessRemovesOnlyItsOwnDirectoryAtExit) {
  const std::string parent_directory = TempDirectory();
  ASSERT_FALSE(parent_directory.empty());
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Output still buffered at the fork would be written twice, since the child leaves through
  // std::exit, which flushes its copy.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The child inherits the parent's recorded directory, but the owner's pid no longer matches
    // its own, so it makes a new one.
    const std::string path = CreateTempFile("kid");
    const ssize_t written = ::write(pipe_fds[1], path.data(), path.size());
    ::close(pipe_fds[1]);
    // std::exit and not _exit: the directory is removed by an atexit handler, which _exit would
    // skip.
    std::exit(written == static_cast<ssize_t>(path.size()) && !path.empty() ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string path;
  char buffer[512];
  // read returns 0 only when no write end is open, so the parent has to close its own copy before
  // this loop.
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

// Four hex digits would give out after 65535 files, and then every later payload of the
// process would fail: the numbers grow past them instead.
TEST(TempFileTest, NamesDoNotRunOut) {
  // Skipping 0x10000 numbers puts the next one past FFFF whatever earlier tests used, so it has
  // five digits.
  SkipTempNumbers(0x10000);
  const std::string path = CreateTempFile("run");
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(IsTempName(path, "run", 5)) << path;
  // The file that would come next is there already (made by someone else): passed over.
  const std::string name = fs::path(path).filename().string();
  char taken[32];
  // Takes the five digits after "run" and adds one: after run10001.tmp the planted file is
  // run10002.tmp, and the next call has to go on to run10003.tmp.
  std::snprintf(taken, sizeof taken, "run%05llX.tmp",
                std::stoull(name.substr(3, 5), nullptr, 16) + 1);
  std::FILE* f = std::fopen((fs::path(path).parent_path() / taken).c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const std::string next = CreateTempFile("run");
  ASSERT_FALSE(next.empty());
  EXPECT_NE(fs::path(next).filename().string(), taken);
  EXPECT_TRUE(IsTempName(next, "run", 5)) << next;
}

// The directories of crashed processes go at start; a live process's directory, another
// name's, a link and a plain file stay.
TEST(TempFileTest, LeftoversOfDeadProcessesAreRemoved) {
  const fs::path base = fs::path(TempDirectory()) / "sweep";
  fs::create_directories(base);
  const std::string dead = std::to_string(DeadPid());
  // The parent is a live process other than this one, so its directory stays because of the
  // liveness check and not because the sweep skips its own pid.
  const std::string live = std::to_string(::getppid());
  const fs::path target = base / "target";
  fs::create_directories(target);
  std::FILE* keep = std::fopen((target / "keep").c_str(), "wb");
  ASSERT_NE(keep, nullptr);
  std::fclose(keep);
  struct Case {
    std::string name;
    enum { kDir, kLink, kFile } kind;
    bool removed;
  };
  // "short" has five characters where six are required, and the x makes the pid unreadable. The
  // link and the file have well-formed names of a dead process, so only the check of their type
  // keeps them.
  const Case kCases[] = {
      {"kvx-" + dead + "-a1B2c3", Case::kDir, true},
      {"kvx-" + live + "-a1B2c3", Case::kDir, false},
      {"kvx-" + dead + "-short", Case::kDir, false},
      {"kvx-x" + dead + "-a1B2c3", Case::kDir, false},
      {"other-" + dead + "-a1B2c3", Case::kDir, false},
      {"kvx-" + dead + "-l1nk00", Case::kLink, false},
      {"kvx-" + dead + "-f1le00", Case::kFile, false},
  };
  for (const Case& c : kCases) {
    const fs::path path = base / c.name;
    if (c.kind == Case::kDir) {
      // The nested folder with a file in it makes the sweep remove a whole tree, from the deepest
      // entry up.
      fs::create_directories(path / "inner");
      std::FILE* f = std::fopen((path / "inner" / "sws0001.tmp").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    } else if (c.kind == Case::kLink) {
      fs::create_directory_symlink(target, path);
    } else {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
  }
  EXPECT_EQ(RemoveLeftoverDirectories(base.string()), 1u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // symlink_status looks at the link itself, so the check does not pass merely because the
    // link's target exists.
    EXPECT_EQ(fs::exists(fs::symlink_status(base / c.name)), !c.removed);
  }
  // The file behind the link shows that the sweep did not follow it.
  EXPECT_TRUE(fs::exists(target / "keep"));
  fs::remove_all(base);
}

// A reaped child's directory goes when asked for, other dead processes' stay for the sweep.
TEST(TempFileTest, TheDirectoryOfAnEndedChildIsRemoved) {
  const fs::path base = fs::path(TempDirectory()) / "ended";
  fs::create_directories(base);
  const char* saved = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the string getenv returned; afterwards saved serves
  // only to tell whether the variable was set.
  const std::string restore = saved ? saved : "";
  ::setenv("TMPDIR", base.c_str(), 1);
  const pid_t child = DeadPid();
  // Both pids are dead and both directories well named, so only the list passed in tells them
  // apart.
  const pid_t other = DeadPid();
  const fs::path mine = base / ("kvx-" + std::to_string(child) + "-a1B2c3");
  const fs::path theirs = base / ("kvx-" + std::to_string(other) + "-a1B2c3");
  fs::create_directories(mine / "inner");
  fs::create_directories(theirs);
  EXPECT_EQ(RemoveDirectoriesOfEnded(std::span<const pid_t>(&child, 1)), 1u);
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(theirs));
  if (saved)
    ::setenv("TMPDIR", restore.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  fs::remove_all(base);
}

}  // namespace
}  // namespace platform::base
