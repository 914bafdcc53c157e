// Runs a real virtual machine: label "java", plain build only (the machine handles its own
// signals, which sanitizers take over).
#include "platform/java/java_vm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/java/container_test_support.h"

namespace platform::java {
namespace {

// Exercises the bridge against a real virtual machine, from binding to text, exception and matrix
// crossings. The suite set-up runs once: it binds, starts the machine, defines three classes and
// registers one native. Each test then opens its own ThreadScope and calls by name and signature
// through objects of those classes. The machine and the start-up loader last for the whole
// process, so tests share them and cannot start afresh. An unreadable class file becomes empty
// bytes here and shows up as a failed definition in the set-up.
std::vector<uint8_t> ReadClassFile(const std::string& name) {
  const std::string path = KVX_TEST_CLASSES "/" + name + ".class";
  return platform::base::ReadFileBytes(path).value_or(std::vector<uint8_t>{});
}

// Throw only leaves the exception pending, so the native has to return by itself; Java ignores the
// 0 and sees the exception.
extern "C" JInt TwiceNative(JEnv* env, JClass, JInt value) {
  if (value < 0) {
    Throw(env, "java/lang/IllegalArgumentException");
    return 0;
  }
  return value * 2;
}

// Captures what the process writes to one descriptor while it lives.
class CaptureFd {
 public:
  // Flushing before the switch sends text already buffered to its old destination, not into the
  // capture.
  explicit CaptureFd(int fd) : fd_(fd), file_(std::tmpfile()) {
    std::fflush(nullptr);
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  // Ends the capture and may be called once only, since it closes both the saved descriptor and
  // the temporary file. The flush comes before the descriptor is restored, so that buffered text
  // still lands in the file.
  std::string Take() {
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    std::string text;
    // The redirected descriptor shares its file offset with file_, so after the writes it stands
    // at the end and reading has to start over.
    std::rewind(file_);
    // An int keeps EOF apart from a byte of value 0xFF.
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file_);
    return text;
  }

 private:
  int fd_;
  std::FILE* file_;
  int saved_ = -1;
};

class JavaVmTest : public ::testing::Test {
 protected:
  // The order matters: Bind reads PLENAR_JVM, EnsureStarted needs a bound library, and the native
  // can only be registered on a class already defined.
  static void SetUpTestSuite() {
    setenv("PLENAR_JVM", KVX_TEST_JDK_HOME "/lib/server/libjvm.so", 1);
    ASSERT_EQ(Bind().level, kBindOk);
    ASSERT_TRUE(EnsureStarted());
    ThreadScope scope;
    // Classes are defined in the order listed, so a superclass must stand before its subclasses.
    const auto container =
        testing::MakeClassContainer({{"plenartest/Base", ReadClassFile("plenartest/Base")},
                                     {"plenartest/Echo", ReadClassFile("plenartest/Echo")},
                                     {"plenartest/Matrix", ReadClassFile("plenartest/Matrix")}});
    ASSERT_TRUE(DefineStartupClasses(scope.env(), container));
    JClass echo = LoadClass(scope.env(), "plenartest/Echo");
    ASSERT_NE(echo, nullptr);
    const NativeMethod natives[] = {{"twice", "(I)I", reinterpret_cast<void*>(&TwiceNative)}};
    ASSERT_TRUE(RegisterNatives(scope.env(), echo, natives));
  }

  // A new Echo with the prefix ">".
  JObject MakeEcho(JEnv* env) {
    JValue args[1];
    args[0].l = NewString(env, ">");
    // The result is a local reference in the caller's frame: valid only on that thread and until
    // its ThreadScope ends.
    return NewObject(env, LoadClass(env, "plenartest/Echo"), "(Ljava/lang/String;)V", args);
  }
};

TEST_F(JavaVmTest, StartsOnceAndAttachesEveryThread) {
  EXPECT_TRUE(IsStarted());
  EXPECT_TRUE(EnsureStarted());
  // Unbinding forgets; binding again finds the machine that runs.
  Unbind();
  EXPECT_EQ(Bind().level, kBindOk);
  EXPECT_TRUE(EnsureStarted());
  JEnv* seen = nullptr;
  std::thread other([&] {
    ThreadScope outer;
    ThreadScope inner;
    // Nested scopes on one thread share the same interface pointer; the inner one adds only a
    // local frame.
    seen = inner.env();
    EXPECT_EQ(outer.env(), inner.env());
  });
  // The join makes the other thread's write to seen visible before it is read below.
  other.join();
  EXPECT_NE(seen, nullptr);
}

TEST_F(JavaVmTest, TextsCrossInStandardUtf8) {
  ThreadScope scope;
  JEnv* env = scope.env();
  JObject echo = MakeEcho(env);
  ASSERT_NE(echo, nullptr);

  JValue args[2];
  args[0].l = NewString(env, "K\xC3\xA9\xF0\x9F\x98\x80");
  JValue back = CallMethod(env, echo, "echo", "(Ljava/lang/String;)Ljava/lang/String;", args);
  EXPECT_EQ(GetString(env, back.l), ">K\xC3\xA9\xF0\x9F\x98\x80");
  // One supplementary character is two UTF-16 units, which Java counts.
  EXPECT_EQ(CallMethod(env, echo, "length", "(Ljava/lang/String;)I", args).i, 4);
  // K is unit 0 and é unit 1, so index 2 is the high half of the surrogate pair.
  args[1].i = 2;
  EXPECT_EQ(CallMethod(env, echo, "codePointAt", "(Ljava/lang/String;I)I", args).i, 0x1F600);

  // C0 80 is NUL in the JNI's modified UTF-8 but malformed in the standard form. Each byte becomes
  // its own U+FFFD, giving a, U+FFFD, U+FFFD, b: four units. The literal is split because the b
  // would otherwise be read as another digit of the hex escape.
  args[0].l = NewString(env,
                        "a\xC0\x80"
                        "b");
  EXPECT_EQ(CallMethod(env, echo, "length", "(Ljava/lang/String;)I", args).i, 4);
  args[1].i = 1;
  EXPECT_EQ(CallMethod(env, echo, "codePointAt", "(Ljava/lang/String;I)I", args).i, 0xFFFD);

  EXPECT_EQ(NewString(env, nullptr), nullptr);
  EXPECT_FALSE(GetString(env, nullptr));
  args[0].l = nullptr;
  EXPECT_EQ(CallMethod(env, echo, "echo", "(Ljava/lang/String;)Ljava/lang/String;", args).l,
            nullptr);
  EXPECT_FALSE(ExceptionPending(env));

  // Exactly the limit passes; one byte more is refused both ways.
  const std::string limit(kMaxTextBytes, 'x');
  JString big = NewString(env, limit.c_str());
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(GetString(env, big)->size(), kMaxTextBytes);
  EXPECT_EQ(NewString(env, (limit + "y").c_str()), nullptr);
  // The refusal left an exception pending, which must be cleared before further calls into Java.
  EXPECT_TRUE(DescribeAndClear(env));
  // 2^19 copies of "é" are 2^19 units but 2^20 + 2 bytes of UTF-8.
  args[0].l = NewString(env, "\xC3\xA9");
  // The one extra copy matters: 2^19 copies take exactly 1,048,576 bytes and would pass, while one
  // more makes 1,048,578.
  args[1].i = (1 << 19) + 1;
  JValue huge = CallMethod(env, echo, "repeat", "(Ljava/lang/String;I)Ljava/lang/String;", args);
  ASSERT_NE(huge.l, nullptr);
  EXPECT_FALSE(GetString(env, huge.l));
  EXPECT_TRUE(ExceptionPending(env));
  DescribeAndClear(env);
}

TEST_F(JavaVmTest, StartupLoaderServesTheContainerAndNativesThrow) {
  ThreadScope scope;
  JEnv* env = scope.env();
  JObject echo = MakeEcho(env);
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(GetString(env, CallMethod(env, echo, "loaderName", "()Ljava/lang/String;", nullptr).l),
            "java.net.URLClassLoader");
  EXPECT_EQ(GetString(env, CallMethod(env, echo, "name", "()Ljava/lang/String;", nullptr).l),
            "base");
  // Defined once per process: a second container is not defined.
  const auto other = testing::MakeClassContainer({{"plenartest/Other", {0xCA, 0xFE}}});
  // True reports the first definition's success; these two bytes are no class file and are not
  // looked at.
  EXPECT_TRUE(DefineStartupClasses(env, other));
  EXPECT_EQ(LoadClass(env, "plenartest/Other"), nullptr);
  EXPECT_FALSE(ExceptionPending(env));
  EXPECT_NE(LoadClass(env, "java/lang/String"), nullptr);

  JValue arg[1];
  arg[0].i = 21;
  EXPECT_EQ(GetString(env, CallMethod(env, echo, "tryTwice", "(I)Ljava/lang/String;", arg).l),
            "42");
  arg[0].i = -1;
  // The null after the colon is the exception's message, which Throw leaves null.
  EXPECT_EQ(GetString(env, CallMethod(env, echo, "tryTwice", "(I)Ljava/lang/String;", arg).l),
            "IllegalArgumentException:null");

  // A method that is not there leaves its error pending; a wrong native is refused.
  CallMethod(env, echo, "missing", "()V", nullptr);
  EXPECT_TRUE(DescribeAndClear(env));
  // The function is the same, but no twice with a long parameter and result is declared, so the
  // lookup fails.
  const NativeMethod wrong[] = {{"twice", "(J)J", reinterpret_cast<void*>(&TwiceNative)}};
  EXPECT_FALSE(RegisterNatives(env, LoadClass(env, "plenartest/Echo"), wrong));
  EXPECT_FALSE(ExceptionPending(env));

  // A local reference is valid only on the thread that made it, so the other thread needs a global
  // one.
  GlobalRef kept(env, echo);
  std::thread other_thread([&] {
    ThreadScope there;
    EXPECT_EQ(
        GetString(there.env(),
                  CallMethod(there.env(), kept.get(), "name", "()Ljava/lang/String;", nullptr).l),
        "base");
  });
  other_thread.join();
}

TEST_F(JavaVmTest, SystemOutWritesToStandardError) {
  ThreadScope scope;
  JEnv* env = scope.env();
  JObject echo = MakeEcho(env);
  JValue arg[1];
  arg[0].l = NewString(env, "to the error stream");
  CaptureFd out(1);
  CaptureFd err(2);
  CallMethod(env, echo, "print", "(Ljava/lang/String;)V", arg);
  // Both captures end before the expectations, so that a failure message reaches the real output.
  const std::string err_text = err.Take();
  const std::string out_text = out.Take();
  EXPECT_EQ(out_text, "");
  EXPECT_NE(err_text.find("to the error stream"), std::string::npos);
}

TEST_F(JavaVmTest, MatricesCrossOnlyWhenFourByFour) {
  ThreadScope scope;
  JEnv* env = scope.env();
  JClass type = LoadClass(env, "plenartest/Matrix");
  auto make = [&](int kind) {
    JValue arg[1];
    arg[0].i = kind;
    return NewObject(env, type, "(I)V", arg);
  };
  JObject good = make(0);
  ASSERT_NE(good, nullptr);
  float m[16] = {};
  ASSERT_TRUE(ReadMatrix4x4(env, good, m));
  // Kind 0 holds 4r + c at row r, column c, so a swapped row and column would show.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(m[k], static_cast<float>(k));
  m[7] = -2.5f;  // row 1, column 3: the translation's y
  ASSERT_TRUE(WriteMatrix4x4(env, good, m));
  JValue at[2];
  at[0].i = 1;
  at[1].i = 3;
  EXPECT_EQ(CallMethod(env, good, "at", "(II)F", at).f, -2.5f);

  for (int kind : {1, 2, 3, 4}) {
    SCOPED_TRACE(kind);
    float untouched[16] = {};
    // A marker value: a refused read must leave the output array as it was.
    untouched[0] = 9.0f;
    EXPECT_FALSE(ReadMatrix4x4(env, make(kind), untouched));
    EXPECT_FALSE(WriteMatrix4x4(env, make(kind), untouched));
    EXPECT_EQ(untouched[0], 9.0f);
  }
  EXPECT_FALSE(ReadMatrix4x4(env, nullptr, m));
  // A class object is not null but has no matrix field m; this too must give false with no
  // exception left behind.
  EXPECT_FALSE(ReadMatrix4x4(env, LoadClass(env, "plenartest/Echo"), m));
  EXPECT_FALSE(ExceptionPending(env));
}

}  // namespace
}  // namespace platform::java
