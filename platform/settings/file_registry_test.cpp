#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/settings/registry.h"
#include "platform/settings/settings_test_support.h"

namespace platform::settings {
namespace {

constexpr Root kCU = Root::kCurrentUser;
const std::string kViewer = "Software\\Dravnik\\Korvex\\ActiveX Object Viewer";

uint32_t Dword(Registry&& registry, std::string_view path, std::string_view name);

uint32_t Dword(Registry& registry, std::string_view path, std::string_view name) {
  uint32_t number = 0xDEADBEEF;
  uint32_t size = 4;
  if (registry.QueryValue(kCU, path, name, nullptr, &number, &size) != kErrorSuccess) return 0xDEADBEEF;
  return number;
}

// The value as a fresh reader of the file sees it.
uint32_t Dword(Registry&& registry, std::string_view path, std::string_view name) {
  return Dword(registry, path, name);
}

class EnvironmentVariable {
 public:
  explicit EnvironmentVariable(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    if (value) saved_ = value;
    had_ = value != nullptr;
  }
  ~EnvironmentVariable() {
    if (had_) ::setenv(name_, saved_.c_str(), 1);
    else ::unsetenv(name_);
  }
  void Set(const char* value) {
    if (value) ::setenv(name_, value, 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

TEST(FileRegistryTest, PathFollowsTheConfigurationDirectory) {
  EnvironmentVariable config("XDG_CONFIG_HOME");
  EnvironmentVariable home("HOME");
  home.Set("/home/player");
  config.Set("/etc/xdg-user");
  EXPECT_EQ(RegistryPath(), "/etc/xdg-user/korvex/registry");
  for (const char* ignored : {"", "relative/dir"}) {
    config.Set(ignored);
    EXPECT_EQ(RegistryPath(), "/home/player/.config/korvex/registry") << ignored;
  }
  config.Set(nullptr);
  EXPECT_EQ(RegistryPath(), "/home/player/.config/korvex/registry");
}

// Two objects on one file (as two processes would be) see each other's changes, the
// directory is made on the first change, and the file holds the documented text.
TEST(FileRegistryTest, TwoRegistriesOnOneFileSeeEachOthersChanges) {
  ScratchDirectory scratch;
  const std::string path = scratch.File("config/korvex/registry");
  FileRegistry first(path);
  FileRegistry second(path);
  EXPECT_EQ(first.OpenKey(kCU, kViewer), kErrorFileNotFound);
  EXPECT_EQ(second.OpenKey(kCU, kViewer), kErrorFileNotFound);

  ASSERT_EQ(first.CreateKey(kCU, kViewer), kErrorSuccess);
  ASSERT_EQ(first.SetDword(kCU, kViewer, "Bilinear", 1), kErrorSuccess);
  EXPECT_EQ(Dword(second, kViewer, "BILINEAR"), 1u);
  ASSERT_EQ(second.SetDword(kCU, kViewer, "MMX", 0), kErrorSuccess);
  ASSERT_EQ(second.SetDword(kCU, kViewer, "Bilinear", 0), kErrorSuccess);
  EXPECT_EQ(Dword(first, kViewer, "Bilinear"), 0u);
  EXPECT_EQ(Dword(first, kViewer, "MMX"), 0u);
  // Quick successive changes of the same size are still seen.
  for (uint32_t i = 1; i <= 9; ++i) {
    ASSERT_EQ(first.SetDword(kCU, kViewer, "SSE", i), kErrorSuccess);
    EXPECT_EQ(Dword(second, kViewer, "SSE"), i);
  }
  ASSERT_EQ(second.DeleteValue(kCU, kViewer, "MMX"), kErrorSuccess);
  EXPECT_EQ(Dword(first, kViewer, "MMX"), 0xDEADBEEF);

  EXPECT_EQ(ReadFile(path),
            "korvex-registry 1\n"
            "key\tHKCU\tSoftware\tDravnik\tKorvex\tActiveX Object Viewer\n"
            "value\tBilinear\tdword\t0\n"
            "value\tSSE\tdword\t9\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(scratch.File("config").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // A change that fails or changes nothing leaves the file alone.
  const std::string before = ReadFile(path);
  EXPECT_EQ(first.DeleteKey(kCU, "Software"), kErrorAccessDenied);
  EXPECT_EQ(first.CreateKey(kCU, "SOFTWARE"), kErrorSuccess);
  EXPECT_EQ(ReadFile(path), before);
}

// What cannot be read is skipped, kept aside as PATH.damaged at the next change, and the
// rest stays usable.
TEST(FileRegistryTest, DamagedFileIsKeptAsideAndTheRestIsUsed) {
  ScratchDirectory scratch;
  const std::string path = scratch.File("registry");
  const std::string damaged =
      "korvex-registry 1\n"
      "key\tHKCU\tSoftware\tDravnik\tKorvex\tActiveX Object Viewer\n"
      "value\tBilinear\tdword\t1\n"
      "value\tMMX\tdword\t\xff\xfe garbage\n"
      "\x01\x02\x03 binary noise\n"
      "value\tSSE\tdword\t1\n";
  WriteFile(path, damaged);
  FileRegistry registry(path);
  EXPECT_EQ(Dword(registry, kViewer, "Bilinear"), 1u);
  EXPECT_EQ(Dword(registry, kViewer, "SSE"), 1u);
  EXPECT_EQ(Dword(registry, kViewer, "MMX"), 0xDEADBEEF);
  EXPECT_FALSE(registry.LastReadWhole());

  ASSERT_EQ(registry.SetDword(kCU, kViewer, "MMX", 1), kErrorSuccess);
  EXPECT_EQ(ReadFile(path + ".damaged"), damaged);
  EXPECT_TRUE(registry.LastReadWhole());
  FileRegistry fresh(path);
  EXPECT_EQ(Dword(fresh, kViewer, "MMX"), 1u);
  EXPECT_EQ(Dword(fresh, kViewer, "Bilinear"), 1u);
  EXPECT_TRUE(fresh.LastReadWhole());

  // Pure garbage reads as an empty registry.
  WriteFile(path, std::string("\0\xff\n\n\t\t\\", 7));
  EXPECT_EQ(registry.OpenKey(kCU, "Software"), kErrorFileNotFound);
  EXPECT_FALSE(registry.LastReadWhole());
}

// A file at the bound of keys and values reads whole; one past it is damaged: the next
// change goes in and keeps it aside, and later changes go in too.
TEST(FileRegistryTest, FilesPastTheItemBoundTakeChanges) {
  ScratchDirectory scratch;
  const std::string path = scratch.File("registry");
  const auto file = [](size_t keys) {
    std::string text = "korvex-registry 1\n";
    for (size_t i = 0; i < keys; ++i)
      text += "key\tHKCU\tk" + std::to_string(i) + "\nvalue\tv\tdword\t1\n";
    return text;
  };
  struct Case {
    size_t keys;
    bool whole;
  };
  for (const Case& c : {Case{kMaxItems / 2 - 1, true}, Case{kMaxItems / 2, true},
                        Case{kMaxItems / 2 + 1, false}, Case{99000, false}}) {
    SCOPED_TRACE(c.keys);
    const std::string before = file(c.keys);
    WriteFile(path, before);
    ::unlink((path + ".damaged").c_str());
    FileRegistry registry(path);
    EXPECT_EQ(Dword(registry, "k0", "v"), 1u);
    EXPECT_EQ(registry.LastReadWhole(), c.whole);
    const uint32_t set = registry.SetDword(kCU, "k1", "new", 5);
    if (c.whole && c.keys * 2 + 1 > kMaxItems) {
      // Full to the bound: the change fails and leaves the file.
      EXPECT_NE(set, kErrorSuccess);
      EXPECT_EQ(ReadFile(path), before);
      continue;
    }
    ASSERT_EQ(set, kErrorSuccess);
    EXPECT_EQ(ReadFile(path + ".damaged").size(), c.whole ? 0u : before.size());
    ASSERT_EQ(registry.SetDword(kCU, "k1", "newer", 6), kErrorSuccess);
    FileRegistry fresh(path);
    EXPECT_EQ(Dword(fresh, "k1", "new"), 5u);
    EXPECT_EQ(Dword(fresh, "k1", "newer"), 6u);
    EXPECT_TRUE(fresh.LastReadWhole());
  }
}

// A file that exists but cannot be read, or a place the file cannot be written, fails the
// change and leaves what is there.
TEST(FileRegistryTest, UnusableFilesFailChanges) {
  ScratchDirectory scratch;
  const std::string blocker = scratch.File("not-a-directory");
  WriteFile(blocker, "x");
  FileRegistry nowhere(blocker + "/korvex/registry");
  EXPECT_EQ(nowhere.CreateKey(kCU, "Software"), kErrorRegistryIo);
  EXPECT_EQ(nowhere.OpenKey(kCU, "Software"), kErrorFileNotFound);

  // A directory in the file's place opens but does not read (for root too).
  const std::string path = scratch.File("registry");
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  FileRegistry registry(path);
  EXPECT_EQ(registry.OpenKey(kCU, ""), kErrorSuccess);
  EXPECT_EQ(registry.CreateKey(kCU, "Other"), kErrorAccessDenied);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// What stands at the temporary or the lock file's name (a link to another file, a FIFO) is
// never written through or waited on: the other file keeps its bytes and the change lands
// in the registry.
TEST(FileRegistryTest, NamesBesideTheFileAreNotFollowed) {
  ScratchDirectory scratch;
  const std::string path = scratch.File("registry");
  const std::string victim = scratch.File("victim");
  WriteFile(victim, "precious");
  ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (path + ".lock").c_str()), 0);
  FileRegistry registry(path);
  ASSERT_EQ(registry.CreateKey(kCU, kViewer), kErrorSuccess);
  ASSERT_EQ(registry.SetDword(kCU, kViewer, "Bilinear", 1), kErrorSuccess);
  EXPECT_EQ(ReadFile(victim), "precious");
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  ASSERT_EQ(::lstat((path + ".lock").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(Dword(FileRegistry(path), kViewer, "Bilinear"), 1u);

  // A FIFO at the temporary name is replaced; one at the lock's name fails the change.
  ASSERT_EQ(::mkfifo((path + ".tmp").c_str(), 0600), 0);
  EXPECT_EQ(registry.SetDword(kCU, kViewer, "Bilinear", 2), kErrorSuccess);
  EXPECT_EQ(Dword(FileRegistry(path), kViewer, "Bilinear"), 2u);
  ASSERT_EQ(::unlink((path + ".lock").c_str()), 0);
  ASSERT_EQ(::mkfifo((path + ".lock").c_str(), 0600), 0);
  EXPECT_EQ(registry.SetDword(kCU, kViewer, "Bilinear", 3), kErrorRegistryIo);
  EXPECT_EQ(Dword(FileRegistry(path), kViewer, "Bilinear"), 2u);
}

// A FIFO in the registry's place is no registry: readers see an empty one at once and
// changes are refused, as for a file that cannot be read.
TEST(FileRegistryTest, FifoInTheFilesPlaceDoesNotHang) {
  ScratchDirectory scratch;
  const std::string path = scratch.File("registry");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  FileRegistry registry(path);
  EXPECT_EQ(registry.OpenKey(kCU, "Software"), kErrorFileNotFound);
  EXPECT_EQ(Dword(registry, kViewer, "Bilinear"), 0xDEADBEEF);
  EXPECT_EQ(registry.SetDword(kCU, kViewer, "Bilinear", 1), kErrorAccessDenied);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A link in the registry's place is not followed: it reads as an empty store and refuses
// changes, as a FIFO does, so the link stays a link and the file it names keeps its bytes
// (a dangling link makes no file either).
TEST(FileRegistryTest, ALinkInTheFilesPlaceIsNeitherReadNorReplaced) {
  ScratchDirectory scratch;
  const std::string path = scratch.File("registry");
  const std::string target = scratch.File("elsewhere");
  {
    FileRegistry real(target);
    ASSERT_EQ(real.CreateKey(kCU, kViewer), kErrorSuccess);
    ASSERT_EQ(real.SetDword(kCU, kViewer, "Bilinear", 1), kErrorSuccess);
  }
  const std::string stored = ReadFile(target);
  for (const std::string& named : {target, scratch.File("missing")}) {
    SCOPED_TRACE(named);
    ASSERT_EQ(::symlink(named.c_str(), path.c_str()), 0);
    FileRegistry registry(path);
    EXPECT_EQ(registry.OpenKey(kCU, "Software"), kErrorFileNotFound);
    EXPECT_EQ(Dword(registry, kViewer, "Bilinear"), 0xDEADBEEF);
    EXPECT_EQ(registry.SetDword(kCU, kViewer, "Bilinear", 2), kErrorAccessDenied);
    EXPECT_EQ(registry.CreateKey(kCU, "Other"), kErrorAccessDenied);
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFile(target), stored);
    EXPECT_FALSE(std::filesystem::exists(scratch.File("missing")));
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
}

// Deleting a tree of thousands of values writes the file once, not once per value.
TEST(FileRegistryTest, TreeGoesInOneWrite) {
  ScratchDirectory scratch;
  const std::string path = scratch.File("registry");
  std::string text = "korvex-registry 1\n";
  for (int key = 0; key < 30; ++key) {
    text += "key\tHKLM\tSOFTWARE\tClasses\tCLSID\t{" + std::to_string(key) + "}\n";
    for (int value = 0; value < 200; ++value) {
      text += "value\tv" + std::to_string(value) + "\tsz\tx\\x00\n";
    }
  }
  text += "key\tHKLM\tSOFTWARE\tClasses\tOther\n";
  WriteFile(path, text);
  FileRegistry registry(path);
  ASSERT_TRUE(registry.LastReadWhole());
  EXPECT_EQ(registry.DeleteTree(Root::kClassesRoot, "CLSID"), kErrorSuccess);
  EXPECT_EQ(registry.Stores(), 1u);
  FileRegistry fresh(path);
  EXPECT_EQ(fresh.OpenKey(Root::kClassesRoot, "CLSID"), kErrorFileNotFound);
  EXPECT_EQ(fresh.OpenKey(Root::kClassesRoot, "Other"), kErrorSuccess);
}

// A change that fails after making keys on its way leaves nothing behind in memory either.
TEST(FileRegistryTest, FailedChangeIsNotKeptInMemory) {
  ScratchDirectory scratch;
  const std::string path = scratch.File("registry");
  FileRegistry registry(path);
  ASSERT_EQ(registry.CreateKey(kCU, "Software"), kErrorSuccess);
  const std::string before = ReadFile(path);
  EXPECT_EQ(registry.SetDword(Root::kClassesRoot, "Missing", "n", 1), kErrorFileNotFound);
  EXPECT_EQ(registry.OpenKey(Root::kLocalMachine, "SOFTWARE"), kErrorFileNotFound);
  EXPECT_EQ(ReadFile(path), before);
}

// Two processes changing the file at once lose none of each other's values.
TEST(FileRegistryTest, TwoProcessesWritingLoseNothing) {
  ScratchDirectory scratch;
  const std::string path = scratch.File("registry");
  constexpr int kValues = 60;
  {
    FileRegistry registry(path);
    ASSERT_EQ(registry.CreateKey(kCU, "Parent"), kErrorSuccess);
    ASSERT_EQ(registry.CreateKey(kCU, "Child"), kErrorSuccess);
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  const char* key = child == 0 ? "Child" : "Parent";
  FileRegistry registry(path);
  bool all_stored = true;
  for (int i = 0; i < kValues; ++i)
    all_stored &= registry.SetDword(kCU, key, "v" + std::to_string(i), i) == kErrorSuccess;
  if (child == 0) std::_Exit(all_stored ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(all_stored);

  FileRegistry check(path);
  for (const char* name : {"Parent", "Child"}) {
    KeyInfo info;
    ASSERT_EQ(check.QueryInfoKey(kCU, name, &info), kErrorSuccess);
    EXPECT_EQ(info.value_count, uint32_t{kValues}) << name;
    EXPECT_EQ(Dword(check, name, "v" + std::to_string(kValues - 1)), uint32_t{kValues - 1});
  }
}

TEST(FileRegistryTest, DefaultRegistryCanBeReplaced) {
  MemoryRegistry memory;
  EXPECT_EQ(SetRegistry(&memory), nullptr);
  EXPECT_EQ(&DefaultRegistry(), &memory);
  EXPECT_EQ(SetRegistry(nullptr), &memory);
  EXPECT_NE(dynamic_cast<FileRegistry*>(&DefaultRegistry()), nullptr);
}

}  // namespace
}  // namespace platform::settings
