#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/java/java_vm.h"

namespace platform::java {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one test and restores them after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A JDK folder whose lib/server/libjvm.so links the real library, with a release file.
class FakeJdk {
 public:
  explicit FakeJdk(const char* release) {
    home_ = fs::temp_directory_path() / ("plenar-fake-jdk-" + std::to_string(getpid()));
    fs::create_directories(home_ / "lib/server");
    fs::create_symlink(KVX_TEST_JDK_HOME "/lib/server/libjvm.so", home_ / "lib/server/libjvm.so");
    if (release) std::ofstream(home_ / "release") << release;
  }
  ~FakeJdk() { fs::remove_all(home_); }
  std::string library() const { return (home_ / "lib/server/libjvm.so").string(); }
  std::string home() const { return home_.string(); }

 private:
  fs::path home_;
};

TEST(JavaLocateTest, PlenarJvmWinsThenJavaHomeThenDefault) {
  {
    ScopedEnv forced("PLENAR_JVM", "/nowhere/libjvm.so");
    ScopedEnv home("JAVA_HOME", KVX_TEST_JDK_HOME);
    EXPECT_EQ(LocateJvmLibrary(), "/nowhere/libjvm.so");
  }
  ScopedEnv forced("PLENAR_JVM", nullptr);
  {
    ScopedEnv home("JAVA_HOME", KVX_TEST_JDK_HOME);
    EXPECT_EQ(LocateJvmLibrary(), KVX_TEST_JDK_HOME "/lib/server/libjvm.so");
  }
  ScopedEnv home("JAVA_HOME", "/nowhere");
  const std::string fallback = "/usr/lib/jvm/default-java/lib/server/libjvm.so";
  EXPECT_EQ(LocateJvmLibrary(), fs::exists(fallback) ? fallback : "libjvm.so");

  EXPECT_EQ(JdkHomeOf("/opt/jdk/lib/server/libjvm.so"), "/opt/jdk");
  EXPECT_EQ(JdkHomeOf("libjvm.so"), "");
  EXPECT_EQ(JdkHomeOf("/opt/jdk/lib/libjvm.so"), "");
}

TEST(JavaLocateTest, ParsesTheReleaseVersion) {
  using V = std::array<uint32_t, 4>;
  struct Case {
    const char* name;
    const char* text;
    std::optional<V> version;
  };
  const Case kCases[] = {
      {"three parts", "IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"17.0.13\"\n", V{17, 0, 13, 0}},
      {"feature only", "JAVA_VERSION=\"21\"", V{21, 0, 0, 0}},
      {"five parts keep four", "JAVA_VERSION=\"17.0.1.2.9\"", V{17, 0, 1, 2}},
      {"old scheme", "JAVA_VERSION=\"1.8.0_292\"", V{1, 8, 0, 0}},
      {"saturates", "JAVA_VERSION=\"99999999999\"", V{0xFFFFFFFFu, 0, 0, 0}},
      {"other keys only", "JAVA_RUNTIME_VERSION=\"17.0.1\"\n", std::nullopt},
      {"no number", "JAVA_VERSION=\"x\"", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseReleaseVersion(c.text), c.version);
  }
}

TEST(JavaLocateTest, BindReportsItsLevel) {
  ScopedEnv home("JAVA_HOME", nullptr);
  {
    ScopedEnv forced("PLENAR_JVM", "/nonexistent/libjvm.so");
    const BindResult r = Bind();
    EXPECT_EQ(r.level, kBindNotFound);
    EXPECT_FALSE(IsBound());
  }
  {
    ScopedEnv forced("PLENAR_JVM", KVX_TEST_NO_JVM_LIBRARY);
    const BindResult r = Bind();
    EXPECT_EQ(r.level, kBindEntryMissing);
    EXPECT_EQ(r.missing, "JNI_CreateJavaVM");
    EXPECT_FALSE(IsBound());
  }
  {
    FakeJdk jdk("JAVA_VERSION=\"11.0.2\"\n");
    ScopedEnv forced("PLENAR_JVM", jdk.library().c_str());
    const BindResult r = Bind();
    EXPECT_EQ(r.level, kBindTooOld);
    EXPECT_EQ(r.version, (std::array<uint32_t, 4>{11, 0, 2, 0}));
  }
  {
    // Without a release file the version is not checked.
    FakeJdk jdk(nullptr);
    ScopedEnv forced("PLENAR_JVM", jdk.library().c_str());
    const BindResult r = Bind();
    EXPECT_EQ(r.level, kBindOk);
    EXPECT_FALSE(r.version);
    EXPECT_TRUE(IsBound());
    Unbind();
    EXPECT_FALSE(IsBound());
  }
  ScopedEnv forced("PLENAR_JVM", KVX_TEST_JDK_HOME "/lib/server/libjvm.so");
  const BindResult r = Bind();
  EXPECT_EQ(r.level, kBindOk);
  ASSERT_TRUE(r.version);
  EXPECT_GE((*r.version)[0], kMinimumFeature);
  Unbind();
}

// The security manager is asked for only from a machine that still has one: the release
// file's feature release below 24 and a library that does not know JNI 24 (asked, for a
// missing or mistaken release file).
TEST(JavaLocateTest, ASecurityManagerIsAskedForOnlyWhereTheMachineHasOne) {
  bool real_has = false;
  {
    ScopedEnv forced("PLENAR_JVM", KVX_TEST_JDK_HOME "/lib/server/libjvm.so");
    const BindResult r = Bind();
    ASSERT_EQ(r.level, kBindOk);
    ASSERT_TRUE(r.version);
    real_has = (*r.version)[0] < kFirstFeatureWithoutSecurityManager;
    EXPECT_EQ(MachineHasSecurityManager(), real_has);
    Unbind();
  }
  struct Case {
    const char* release;
    bool has;
  };
  // The library is always the test's JDK: a release file naming an older feature cannot
  // give a manager to a machine that has none.
  const Case kCases[] = {
      {"JAVA_VERSION=\"25.0.1\"\n", false},
      {"JAVA_VERSION=\"24\"\n", false},
      {"JAVA_VERSION=\"23.0.2\"\n", real_has},
      {"JAVA_VERSION=\"17.0.13\"\n", real_has},
      {nullptr, real_has},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.release ? c.release : "no release file");
    FakeJdk jdk(c.release);
    ScopedEnv forced("PLENAR_JVM", jdk.library().c_str());
    ASSERT_EQ(Bind().level, kBindOk);
    EXPECT_EQ(MachineHasSecurityManager(), c.has);
    Unbind();
  }
}

// What a JDK grants a page's server is the JDK as resolved: a link to its library placed in
// another folder (a home) names the JDK's own folder, never the link's; a JDK folder that is
// a link resolves too; the files its links lead to outside it are named; a library that is
// not a JDK's (or is at the root) grants nothing.
TEST(JavaLocateTest, AJdkIsGrantedAsResolvedNeverThroughTheFolderOfALink) {
  const fs::path root = fs::weakly_canonical(fs::temp_directory_path() /
                                             ("plenar-resolve-" + std::to_string(getpid())));
  const fs::path jdk = root / "opt/jdk";
  fs::create_directories(jdk / "lib/server");
  fs::create_directories(root / "etc/java/security");
  fs::create_directories(root / "home");
  std::ofstream(jdk / "lib/server/libjvm.so") << "not a real one";
  fs::create_directory_symlink(root / "etc/java", jdk / "conf");
  fs::create_symlink(jdk / "lib/server/libjvm.so", root / "home/libjvm.so");
  fs::create_directory_symlink(jdk, root / "home/jdk-link");
  std::ofstream(root / "home/other.so") << "no JDK";

  for (const fs::path& named : {jdk / "lib/server/libjvm.so", root / "home/libjvm.so",
                                root / "home/jdk-link/lib/server/libjvm.so"}) {
    SCOPED_TRACE(named);
    const std::optional<ResolvedJdk> resolved = ResolveJdk(named.string());
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->library, (jdk / "lib/server/libjvm.so").string());
    EXPECT_EQ(resolved->home, jdk.string());
    EXPECT_EQ(resolved->linked, std::vector<std::string>{(root / "etc/java").string()});
  }
  EXPECT_FALSE(ResolveJdk((root / "home/other.so").string()).has_value());
  EXPECT_FALSE(ResolveJdk((root / "home/missing.so").string()).has_value());
  EXPECT_FALSE(ResolveJdk("libjvm.so").has_value());
  fs::remove_all(root);
}

}  // namespace
}  // namespace platform::java
