// The main object and the player's Java side on a real virtual machine: label "java",
// plain build only. The main class here is a recording stand-in (java_test/binding).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/java/container_test_support.h"
#include "platform/java/java_vm.h"
#include "player/host/embedded_classes.h"
#include "player/host/java_natives.h"
#include "player/host/java_test_support.h"
#include "player/host/java_vm.h"
#include "player/host/live_viewer_set.h"

namespace plenar {
namespace {

namespace pj = platform::java;
using testing::RecordingViewer;

// Guards g_records, since a record is added on whichever thread Java calls from.
std::mutex g_mutex;
std::vector<std::string> g_records;
// While set, each recorded event also notes whether another thread can take this lock.
CCriticalSection* g_probe_lock = nullptr;

extern "C" void RecordNative(pj::JEnv* env, pj::JClass, pj::JString what) {
  std::string text = pj::GetString(env, what).value_or("<null>");
  if (g_probe_lock && text.rfind("event", 0) == 0) {
    bool free = false;
    // The try is made on a thread of its own, because the question is whether others can take the
    // lock, not whether the calling thread can. Joining at once makes it fine to capture free by
    // reference.
    std::thread probe([&] {
      free = g_probe_lock->TryEnter();
      if (free) g_probe_lock->Leave();
    });
    probe.join();
    text += free ? " (lock free)" : " (lock held)";
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_records.push_back(text);
}

std::vector<std::string> TakeRecords() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Hands over the records and leaves the list empty, so each check sees only what came after the
  // one before. Tests also call it just to drop leftovers.
  return std::exchange(g_records, {});
}

std::vector<uint8_t> ReadClassFile(const std::string& name,
                                   const std::string& folder = KVX_TEST_CLASSES) {
  const std::string path = folder + "/" + name + ".class";
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector and no error, so a caller that cares must
  // check for that.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t>& Container() {
  // Built on the first call and then kept, so every use sees the same bytes at the same address.
  static std::vector<uint8_t> container = pj::testing::MakeClassContainer(
      {{"com/korvex/IEKorvexMain", ReadClassFile("com/korvex/IEKorvexMain")},
       {"com/korvex/IEKorvexClassLoader", ReadClassFile("com/korvex/IEKorvexClassLoader")},
       {"plenartest/ThrowingMain", ReadClassFile("plenartest/ThrowingMain")},
       {"com/korvex/world/RGB", ReadClassFile("com/korvex/world/RGB")},
       {"com/korvex/math/Matrix4x4", ReadClassFile("com/korvex/math/Matrix4x4")}});
  return container;
}

class JavaMainObjectTest : public testing::JavaPlayerFixture {
 protected:
  static void SetUpTestSuite() {
    // Names the virtual machine's library before a test can start it; the last argument replaces
    // any value already in the environment.
    setenv("PLENAR_JVM", KVX_TEST_JDK_HOME "/lib/server/libjvm.so", 1);
  }

  // Defines the container and binds the recording native, once.
  static void DefineContainer() {
    static bool done = false;
    // The flag covers the whole process, like the virtual machine itself, so every test may call
    // this and only the first does the work. A failed assertion returns before done is set, and
    // the next test tries again.
    if (done) return;
    CMicrosoftVM::Get().SetStartupContainer(Container());
    ASSERT_TRUE(CMicrosoftVM::Get().BindMicrosoftVM());
    ASSERT_TRUE(pj::EnsureStarted());
    pj::ThreadScope scope;
    ASSERT_TRUE(pj::DefineStartupClasses(scope.env(), Container()));
    const pj::NativeMethod natives[] = {
        {"record", "(Ljava/lang/String;)V", reinterpret_cast<void*>(&RecordNative)}};
    // Must follow the definition of the startup classes, since the main class has to be loadable
    // before its record method can be bound.
    ASSERT_TRUE(
        pj::RegisterNatives(scope.env(), pj::LoadClass(scope.env(), kJavaMainClass), natives));
    done = true;
  }
};

// First in this file: the container can be given only once per process.
TEST_F(JavaMainObjectTest, WithoutTheContainerAStartHasNoClassLoader) {
  RecordingViewer viewer(&timer_, &hooks_);
  EXPECT_FALSE(viewer.StartJava("demo/Spinner"));
  // A failed start tells the user through exactly one posted message, whose code says which reason
  // to show.
  EXPECT_EQ(viewer.posts,
            (std::vector<RecordingViewer::Post>{{kMsgJavaFailure, kJavaDialogNoClassLoader, 0}}));
  // A player whose Java did not start must not stay where natives could find it.
  EXPECT_FALSE(CLiveViewerSet::Get().FindPlayerHandle(viewer.GetPlayerHandle()));
  viewer.ReleaseJava();
  // The tests after this one need the container, and the case without it has now been checked.
  DefineContainer();
}

// Takes one main object through its whole life without a player: start, a refused second start,
// events, an end that allows a new instance, and an end that does not.
TEST_F(JavaMainObjectTest, StartEventsAndDestroyReachJavaInOrder) {
  DefineContainer();
  // Records are shared by all tests in the process, so old ones are dropped before the first
  // comparison.
  TakeRecords();
  CMicrosoftVM& vm = CMicrosoftVM::Get();
  CJavaMainObject* main = vm.CreateMainObject(77, kJavaMainClass);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(main->JavaObjectStart("demo/Spinner"));
  // 77 is no live player: the start-up native refuses it.
  EXPECT_EQ(TakeRecords(),
            (std::vector<std::string>{"construct 77 true false", "javaEnabled", "init",
                                      "start demo/Spinner feeddead", "not live"}));
  // A second start is refused and leaves the status as it was.
  EXPECT_FALSE(main->JavaObjectStart("demo/Spinner"));
  EXPECT_EQ(main->GetFailureStatus(), kJavaStartFailed);

  main->Event("demo/Spinner", "clicked", "Cube");
  // A null argument reaches Java as null and not as an empty string.
  main->Event("demo/Spinner", "tick", nullptr);
  // Here the third argument is null and the fourth is what arrives.
  main->EventFromRecord("demo/Spinner", "plain", nullptr, "given");
  EXPECT_EQ(TakeRecords(), (std::vector<std::string>{"event demo/Spinner clicked Cube",
                                                     "event demo/Spinner tick null",
                                                     "event demo/Spinner plain given"}));
  // Destroy(false) ends the instance; the next event makes a new one without a start.
  main->Destroy(false);
  main->Event("a", "b", "c");
  EXPECT_EQ(TakeRecords(), (std::vector<std::string>{"destroy", "construct 77 true false",
                                                     "javaEnabled", "init", "event a b c"}));
  // Destroy(true) is final: the event and the start that follow leave no record, so the list below
  // holds a single "destroy".
  main->Destroy(true);
  main->Event("a", "b", "c");
  EXPECT_FALSE(main->JavaObjectStart(nullptr));
  EXPECT_EQ(TakeRecords(), (std::vector<std::string>{"destroy"}));
  vm.ReleaseObject(main);
  // Releasing an object that has already been destroyed must not call Java's destroy a second
  // time.
  EXPECT_TRUE(TakeRecords().empty());
}

// The status tells two kinds of failure apart: the main object was built but its start failed, or
// it could not be built at all.
TEST_F(JavaMainObjectTest, FailedStartsSayWhy) {
  DefineContainer();
  struct Case {
    const char* name;
    const char* main_class;
    const char* start_class;
    int32_t status;
    bool finished;
  };
  // In the first two rows an instance existed, so the object counts as finished afterwards. In the
  // last two none was ever constructed, and finished stays false.
  const Case kCases[] = {
      {"start refuses", kJavaMainClass, "demo/Refuses", kJavaStartFailed, true},
      {"start throws", kJavaMainClass, "demo/Throws", kJavaStartFailed, true},
      {"constructor throws", "plenartest/ThrowingMain", "demo/Spinner", kJavaStartNotConstructed,
       false},
      {"no such main class", "plenartest/Missing", "demo/Spinner", kJavaStartNotConstructed, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CJavaMainObject* main = CMicrosoftVM::Get().CreateMainObject(5, c.main_class);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->JavaObjectStart(c.start_class));
    EXPECT_EQ(main->GetFailureStatus(), c.status);
    EXPECT_EQ(main->IsFinished(), c.finished);
    EXPECT_FALSE(main->IsRunning());
    if (c.finished) {
      TakeRecords();
      // A finished object drops events. Without that, this event would make a new instance, as it
      // does after Destroy(false).
      main->Event("a", "b", "c");
      EXPECT_TRUE(TakeRecords().empty());
    }
    // Released inside the loop, so each case starts from a main object of its own.
    CMicrosoftVM::Get().ReleaseObject(main);
  }
  TakeRecords();
}

TEST_F(JavaMainObjectTest, PlayersStartStopAndLeaveTheirLockAroundEvents) {
  DefineContainer();
  RecordingViewer viewer(&timer_, &hooks_);
  ASSERT_TRUE(viewer.StartJava("demo/Spinner"));
  EXPECT_TRUE(CLiveViewerSet::Get().FindPlayerHandle(viewer.GetPlayerHandle()));
  // The start class reported back through the start-up native with the magic.
  EXPECT_TRUE(viewer.IsJavaStarted());
  // The same steps as for a bare main object, but without "not live" at the end, because this
  // player is in the live set when the start class reports back.
  EXPECT_EQ(TakeRecords(),
            (std::vector<std::string>{
                "construct " + std::to_string(viewer.GetPlayerHandle()) + " true false",
                "javaEnabled", "init", "start demo/Spinner feeddead"}));

  // The engine reports under the player's lock; Java runs without it, nested reports keep it.
  g_probe_lock = &viewer.PlayerLock();
  // Takes the lock as the engine would, so a record of "lock free" proves that the report let go
  // of it around the call into Java.
  viewer.PlayerLock().Enter();
  viewer.ReportJavaEvent("demo/Spinner", "clicked", "Cube");
  viewer.PlayerLock().Leave();
  // Cleared before the viewer goes, since the pointer leads into it and later events would probe a
  // lock that no longer exists.
  g_probe_lock = nullptr;
  EXPECT_EQ(TakeRecords(),
            (std::vector<std::string>{"event demo/Spinner clicked Cube (lock free)"}));

  // StopJava(false) leaves the player where natives can find it; only StopJava(true) takes it out.
  // The two together destroy the Java instance once.
  viewer.StopJava(false);
  EXPECT_TRUE(CLiveViewerSet::Get().FindPlayerHandle(viewer.GetPlayerHandle()));
  viewer.StopJava(true);
  EXPECT_FALSE(CLiveViewerSet::Get().FindPlayerHandle(viewer.GetPlayerHandle()));
  EXPECT_EQ(TakeRecords(), (std::vector<std::string>{"destroy"}));
  EXPECT_TRUE(viewer.posts.empty());

  RecordingViewer refused(&timer_, &hooks_);
  // The start class refuses, so the player must tell the user and leave the live set again, just
  // as when there is no class loader.
  EXPECT_FALSE(refused.StartJava("demo/Refuses"));
  EXPECT_EQ(refused.posts,
            (std::vector<RecordingViewer::Post>{{kMsgJavaFailure, kJavaDialogStartFailed, 0}}));
  EXPECT_FALSE(CLiveViewerSet::Get().FindPlayerHandle(refused.GetPlayerHandle()));
  TakeRecords();
}

TEST_F(JavaMainObjectTest, TheClassLoaderNativeServesThePlayersClasses) {
  DefineContainer();
  // Seven bytes, which is the "7" expected below. The native only hands them over as data, so they
  // need not form a whole class.
  static const std::vector<uint8_t> kNode = {0xCA, 0xFE, 0xBA, 0xBE, 1, 2, 3};
  ASSERT_TRUE(SetEmbeddedClassImage("com/korvex/world/Node", kNode));
  RecordingViewer viewer(&timer_, &hooks_);
  // Added by hand and not through StartJava, since the native only has to find the player and no
  // main object of its own is needed.
  CLiveViewerSet::Get().Add(&viewer);
  pj::ThreadScope scope;
  pj::JEnv* env = scope.env();
  pj::JValue make[3];
  // The three arguments follow the constructor's signature: an int, a string and a boolean.
  make[0].i = 0;
  make[1].l = pj::NewString(env, "module");
  make[2].z = 0;
  pj::JObject main =
      pj::NewObject(env, pj::LoadClass(env, kJavaMainClass), "(ILjava/lang/String;Z)V", make);
  ASSERT_NE(main, nullptr);
  struct Case {
    const char* name;
    int32_t player;
    const char* class_name;
    const char* answer;
  };
  const int32_t live = viewer.GetPlayerHandle();
  // Each answer is text: the size of the class data, -1 when there is none, or the name of the
  // exception raised. A name that is not found is no error, but a null name or an unknown player
  // is.
  const Case kCases[] = {
      {"embedded image", live, "com/korvex/world/Node", "7"},
      {"row without image", live, "com/korvex/Korv", "-1"},
      {"case differs", live, "com/korvex/world/node", "-1"},
      {"null name", live, nullptr, "IllegalArgumentException"},
      {"no such player", live + 100000, "com/korvex/world/Node", "IllegalStateException"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    pj::JValue args[2];
    args[0].i = c.player;
    args[1].l = pj::NewString(env, c.class_name);
    const pj::JValue size =
        pj::CallMethod(env, main, "classSize", "(ILjava/lang/String;)Ljava/lang/String;", args);
    EXPECT_EQ(pj::GetString(env, size.l), c.answer);
  }
  // The viewer is a local, so it must leave the live set before it is destroyed.
  CLiveViewerSet::Get().Remove(&viewer);
  // The image was set outside any player, so it is emptied here and not left for later tests.
  SetEmbeddedClassImage("com/korvex/world/Node", {});
  TakeRecords();
}

// A player accepts natives for one class loader only. The test shows which requests are refused
// and that the refused ones do not use up the player's choice of loader.
TEST_F(JavaMainObjectTest, LibraryNativesBindOnlyForThePlayersOwnLoader) {
  DefineContainer();
  RecordingViewer viewer(&timer_, &hooks_);
  CLiveViewerSet::Get().Add(&viewer);
  pj::ThreadScope scope;
  pj::JEnv* env = scope.env();
  pj::JClass loader_class = pj::LoadClass(env, "com/korvex/IEKorvexClassLoader");
  pj::JObject own = pj::NewObject(env, loader_class, "()V", nullptr);
  pj::JObject other = pj::NewObject(env, loader_class, "()V", nullptr);
  ASSERT_NE(own, nullptr);
  // KorvUtil has a table of natives and ThrowingMain has none, which gives one class that can be
  // bound and one that cannot.
  const std::vector<uint8_t> korv_util = ReadClassFile("com/korvex/KorvUtil");
  const std::vector<uint8_t> not_native = ReadClassFile("plenartest/ThrowingMain");
  const int32_t live = viewer.GetPlayerHandle();
  struct Case {
    const char* name;
    pj::JObject loader;
    int32_t player;
    const char* class_name;
    const std::vector<uint8_t>* bytes;
    bool pass_null;
    const char* answer;
  };
  // The order of the rows matters: the refusals come first, while the player has no loader yet,
  // then "own loader" binds, and only after that can "another loader" be turned away.
  const Case kCases[] = {
      {"stopped player", own, live + 100000, "com.korvex.KorvUtil", &korv_util, false,
       "IllegalStateException"},
      {"null class", own, live, "com.korvex.KorvUtil", &korv_util, true,
       "IllegalArgumentException"},
      {"class without natives", own, live, "plenartest.ThrowingMain", &not_native, false,
       "IllegalArgumentException"},
      // The first loader to bind becomes the player's; its natives then work.
      {"own loader", own, live, "com.korvex.KorvUtil", &korv_util, false, "bound true"},
      {"another loader", other, live, "com.korvex.KorvUtil", &korv_util, false,
       "IllegalArgumentException"},
  };
  // A loader can define a class name only once, so the early rows must not define KorvUtil in own
  // itself, or the "own loader" row could no longer do so.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case defines in a fresh loader of that kind unless it is the player's own.
    pj::JObject loader = c.loader == own && std::string(c.name) != "own loader"
                             ? pj::NewObject(env, loader_class, "()V", nullptr)
                             : c.loader;
    pj::JValue args[4];
    args[0].i = c.player;
    args[1].l = pj::NewString(env, c.class_name);
    args[2].l = pj::NewByteArray(env, *c.bytes);
    // Asks the Java side to pass null in place of the class it has just defined.
    args[3].z = c.pass_null ? 1 : 0;
    const pj::JValue answer = pj::CallMethod(env, loader, "defineAndBind",
                                             "(ILjava/lang/String;[BZ)Ljava/lang/String;", args);
    EXPECT_EQ(pj::GetString(env, answer.l), c.answer);
  }
  // Takes the player out of the live set before the local viewer is destroyed.
  viewer.StopJava(true);
  TakeRecords();
}

// The library's own classes declare every native of the tables, name and signature alike:
// each class that holds natives binds its whole table.
TEST_F(JavaMainObjectTest, TheLibrarysNativeClassesBindTheirWholeTables) {
  DefineContainer();
  pj::ThreadScope scope;
  pj::JEnv* env = scope.env();
  // One loader serves the whole loop, so that each class finds those defined before it.
  pj::JObject loader =
      pj::NewObject(env, pj::LoadClass(env, "com/korvex/IEKorvexClassLoader"), "()V", nullptr);
  ASSERT_NE(loader, nullptr);
  // Dependencies first: a definition resolves the superclass and interfaces.
  for (const char* name :
       {"com/korvex/KorvBC", "com/korvex/KorvUtil", "com/korvex/world/NodeUtil",
        "com/korvex/world/SpriteUtil", "com/korvex/SurfaceGfx", "com/korvex/device/Device",
        "com/korvex/KorvexMain", "com/korvex/KorvexPlugin", "com/korvex/IEKorvexMain",
        "com/korvex/IEKorvexClassLoader"}) {
    SCOPED_TRACE(name);
    // Read from the library's own folder and not from the default one, which holds the test
    // classes.
    const std::vector<uint8_t> bytes = ReadClassFile(name, KVX_TEST_LIBRARY_CLASSES);
    ASSERT_FALSE(bytes.empty());
    // Java's class loaders take names with dots, while files and native tables use slashes:
    // "com/korvex/KorvUtil" becomes "com.korvex.KorvUtil".
    std::string dotted = name;
    std::replace(dotted.begin(), dotted.end(), '/', '.');
    pj::JValue args[2];
    args[0].l = pj::NewString(env, dotted.c_str());
    args[1].l = pj::NewByteArray(env, bytes);
    // Defines the class without binding it, so that the binding below is the only one.
    const pj::JValue type = pj::CallMethod(env, loader, "defineOnly",
                                           "(Ljava/lang/String;[B)Ljava/lang/Class;", args);
    ASSERT_NE(type.l, nullptr);
    // Some classes are here only because others need them; with no table, there is nothing to
    // bind.
    if (!JavaNativesOf(name).empty()) {
      // Registration fails if the class does not declare even one entry as a native method of that
      // name and signature, so success covers the whole table.
      EXPECT_TRUE(BindJavaNatives(env, type.l));
    }
    // An exception left pending would upset the calls for the next class, so it is reported under
    // this class's name.
    EXPECT_FALSE(pj::ExceptionPending(env));
  }
}

}  // namespace
}  // namespace plenar
