// The Java test applets (java_test/applets) on a real virtual machine: each runs as the
// start class of a headless player over a packed test scene, left-clicked on the cube at
// pulse 3, and tells its cases to the host as "NAME ok" or "NAME fail DETAIL". Label
// "java", plain build only; skipped when no libjvm.so is found.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/file_bytes.h"
#include "platform/java/java_vm.h"
#include "platform/window/window_system.h"
#include "player/engine/java_class_list.h"
#include "player/host/frame_timer.h"
#include "player/host/java_natives.h"
#include "player/host/java_test_support.h"
#include "player/host/java_viewer.h"
#include "player/host/live_viewer_set.h"

namespace plenar {
namespace {

namespace pj = platform::java;
namespace pw = platform::window;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr uint32_t kBackground = 0x203040;

std::vector<uint8_t> ReadFile(const std::string& path) {
  return platform::base::ReadFileBytes(path).value_or(std::vector<uint8_t>{});
}

// A player that keeps its posts; they come from the engine thread and the test's.
class AppletPlayer : public CJavaViewer {
 public:
  using CJavaViewer::CJavaViewer;
  bool PostHostMessage(uint32_t message, uint64_t wparam, int64_t lparam) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.push_back({message, static_cast<int64_t>(wparam), lparam});
    return true;
  }
  bool PostHostMessageWithText(uint32_t message, uint64_t, const char* text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message == kMsgSendMessage) texts_.push_back(text ? text : "<null>");
    posts_.push_back({message, 0, 0});
    return true;
  }
  bool PostHostMessageWithTexts(uint32_t message, const char*, const char*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.push_back({message, 0, 0});
    return true;
  }
  CCriticalSection& PlayerLock() { return player_lock_; }

  struct Post {
    uint32_t message;
    int64_t wparam;
    int64_t lparam;
  };
  bool Posted(uint32_t message) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(posts_.begin(), posts_.end(),
                       [&](const Post& p) { return p.message == message; });
  }
  std::vector<Post> PostsOf(uint32_t message) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Post> out;
    for (const Post& p : posts_)
      if (p.message == message) out.push_back(p);
    return out;
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::vector<Post> posts_;
  std::vector<std::string> texts_;
};

// What a run gave: the messages, the last picture and the player's state at its end.
struct AppletRun {
  std::vector<std::string> texts;
  std::vector<uint32_t> picture;
  bool started = false;
  bool loaded = false;
  int32_t handle = 0;
  std::vector<AppletPlayer::Post> failures;
};

class JavaAppletsTest : public testing::JavaPlayerFixture {
 protected:
  static void SetUpTestSuite() {
    if (std::filesystem::exists(KVX_TEST_JDK_HOME "/lib/server/libjvm.so"))
      setenv("PLENAR_JVM", KVX_TEST_JDK_HOME "/lib/server/libjvm.so", 1);
  }
  void SetUp() override {
    if (!std::getenv("PLENAR_JVM")) GTEST_SKIP() << "no Java virtual machine found";
  }

  // A player in its window, playing an applet's scene.
  struct OpenApplet {
    std::unique_ptr<AppletPlayer> player;
    pw::WindowId window{};
    bool loaded = false;
  };

  // Opens the packed scene of the applet: fed at once and pulsed until it is loaded.
  OpenApplet Open(const std::string& name) {
    OpenApplet open;
    const std::vector<uint8_t> file = ReadFile(std::string(KVX_TEST_APPLETS) + "/" + name + ".kvx");
    EXPECT_FALSE(file.empty()) << name;
    if (file.empty()) return open;
    open.window = pw::CreateWindow(0, 0, kWidth, kHeight);
    open.player = std::make_unique<AppletPlayer>(&timer_, nullptr);
    AppletPlayer* player = open.player.get();
    player->AttachWindow(open.window, false, true);
    player->SetTimeEnabled(true);
    player->StartEngine();
    player->CreateLoader(false);
    player->AppendObjectData(file.data(), static_cast<int32_t>(file.size()));
    player->EndObjectData();
    // The loader works on its own thread; the pulses only step the engine's clock.
    for (int k = 0; k < 1000000 && !player->Posted(kMsgLoadFinished); ++k) Pulse();
    open.loaded = player->Posted(kMsgLoadFinished);
    return open;
  }

  // Plays the packed scene of the applet: opened, then `pulses` pulses with a left click on
  // the cube's middle at pulses 3 and 4, then closed.
  AppletRun Play(const std::string& name, int pulses = 6) {
    OpenApplet open = Open(name);
    return Close(open, pulses);
  }

  AppletRun Close(OpenApplet& open, int pulses = 6) {
    AppletRun run;
    if (!open.player) return run;
    run.loaded = open.loaded;
    AppletPlayer* player = open.player.get();
    for (int k = 1; k <= pulses; ++k) {
      if (k == 3) player->OnMouseDown(kWidth / 2, kHeight / 2, 2, 0);
      if (k == 4) player->OnMouseUp(kWidth / 2, kHeight / 2, 0);
      Pulse();
    }
    run.picture = pw::GetPicture(open.window);
    run.started = player->IsJavaStarted();
    run.handle = player->GetPlayerHandle();
    player->ReleaseJava();
    run.texts = player->Texts();
    run.failures = player->PostsOf(kMsgJavaFailure);
    open.player.reset();
    pw::DestroyWindow(open.window);
    return run;
  }

  // Puts compiled test classes into the player's class list as an object's would be; the
  // images must outlive the player. False when one is missing.
  static bool AddTestClasses(AppletPlayer& player, std::initializer_list<const char*> names,
                             std::vector<std::vector<uint8_t>>* images) {
    CJavaClassList* classes = player.GetEngine()->GetJavaClasses();
    if (!classes) return false;
    images->reserve(names.size());
    for (const char* name : names) {
      images->push_back(ReadFile(std::string(KVX_TEST_APPLETS) + "/applets/" + name + ".class"));
      if (images->back().empty()) return false;
      auto entry = std::make_unique<CJavaClassEntry>();
      entry->className = name;
      entry->size = static_cast<int32_t>(images->back().size());
      entry->data = images->back().data();
      entry->staticData = 1;
      classes->Append(entry.release());
    }
    return true;
  }

  void Pulse() {
    clock_.Advance(kFramePeriodMs);
    timer_.PulseAndSettle();
  }

  // Every case the applet told must be "ok", and these names must be among them.
  static void ExpectCasesPass(const AppletRun& run, const std::vector<std::string>& names) {
    std::set<std::string> passed;
    for (const std::string& text : run.texts) {
      const size_t fail = text.find(" fail ");
      if (fail != std::string::npos) ADD_FAILURE() << text;
      if (text.size() > 3 && text.compare(text.size() - 3, 3, " ok") == 0)
        passed.insert(text.substr(0, text.size() - 3));
    }
    for (const std::string& name : names) EXPECT_TRUE(passed.count(name)) << "no case " << name;
  }

  platform::base::ManualClock clock_{0};
};

TEST_F(JavaAppletsTest, SceneObjectNatives) {
  const AppletRun run = Play("SceneCases");
  EXPECT_TRUE(run.loaded && run.started);
  ExpectCasesPass(run, {"lookup", "types", "hierarchy", "names", "positions", "transforms",
                        "motions", "visibility", "bounds", "mouse over", "reparenting"});
}

// The corner (1, 1, 1) of the cube: where the applet projects it is where it is drawn.
// The camera looks at the cube's front face head on, so the corner is the top right of the
// drawn square.
TEST_F(JavaAppletsTest, PropertyEventCameraAndViewNatives) {
  const AppletRun run = Play("ViewCases");
  EXPECT_TRUE(run.loaded && run.started);
  ExpectCasesPass(
      run, {"properties", "events", "cameras", "view", "resources", "events later", "picking"});
  int vertex_x = -1, vertex_y = -1;
  for (const std::string& text : run.texts) {
    std::istringstream words(text);
    std::string word;
    if (words >> word && word == "vertex") words >> vertex_x >> vertex_y;
  }
  ASSERT_EQ(run.picture.size(), static_cast<size_t>(kWidth * kHeight));
  int right = -1, top = kHeight;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if ((run.picture[static_cast<size_t>(y * kWidth + x)] & 0xFFFFFF) == kBackground) continue;
      right = std::max(right, x);
      top = std::min(top, y);
    }
  }
  ASSERT_GE(right, 0) << "nothing drawn";
  EXPECT_NEAR(vertex_x, right, 1);
  EXPECT_NEAR(vertex_y, top, 1);
}

TEST_F(JavaAppletsTest, MaterialAndTextureNatives) {
  const AppletRun run = Play("MaterialCases");
  EXPECT_TRUE(run.loaded && run.started);
  ExpectCasesPass(run, {"materials", "textures"});
}

TEST_F(JavaAppletsTest, WorldParticleTooltipAndDeviceNatives) {
  const AppletRun run = Play("WorldCases");
  EXPECT_TRUE(run.loaded && run.started);
  ExpectCasesPass(
      run, {"player", "worlds", "particles", "tooltips", "sprites and cursor", "mouse devices"});
}

TEST_F(JavaAppletsTest, SurfaceGraphicsNatives) {
  const AppletRun run = Play("SurfaceCases");
  EXPECT_TRUE(run.loaded && run.started);
  ExpectCasesPass(run, {"surfaces", "drawing", "texture copies"});
}

TEST_F(JavaAppletsTest, TheLibraryFacadeAndTheBoundPlayer) {
  const AppletRun run = Play("LibraryCases");
  EXPECT_TRUE(run.loaded && run.started);
  ExpectCasesPass(run, {"setKorv twice", "facade", "images", "texture facade", "mouse device"});
}

// A hostile page: every misuse ends in its documented exception or does nothing, page code
// may not leave its guard, and a player whose applet stopped the frames for good still
// closes (the test would hang otherwise). The click comes while the frames are stopped.
TEST_F(JavaAppletsTest, AHostileAppletChangesNothingItMayNot) {
  const AppletRun run = Play("HostileCases");
  EXPECT_TRUE(run.loaded && run.started);
  ExpectCasesPass(run, {"random handles", "handles of other kinds", "stale handles",
                        "missing and ragged arguments", "huge and short arrays", "guarded"});
  for (const std::string& text : run.texts) EXPECT_EQ(text.find("clicked"), std::string::npos);
}

// Two applets on one page: each names every handle a page could guess, while the other
// player is live. Every number but its own is refused as an unknown player's, so neither
// applet sends the other's host a message or hides the other's cube.
TEST_F(JavaAppletsTest, AnAppletReachesOnlyItsOwnPlayer) {
  OpenApplet victim = Open("ForgerCases");
  for (int k = 0; k < 100000 && victim.player && !victim.player->IsJavaStarted(); ++k) Pulse();
  OpenApplet attacker = Open("ForgerCases");
  for (int k = 0; k < 100000 && attacker.player && !attacker.player->IsJavaStarted(); ++k) Pulse();
  for (OpenApplet* open : {&attacker, &victim}) {
    const AppletRun run = Close(*open);
    EXPECT_TRUE(run.loaded && run.started);
    ExpectCasesPass(run, {"forged players", "own player", "untouched"});
    for (const std::string& text : run.texts) EXPECT_NE(text, "forged");
  }
}

// An object file's Java actions and start class may name any class: only the classes the
// object carries are made and called, and with the page's rights alone. System classes that
// open a connection, write a file or hold a thread are not found; the library's classes
// neither; the object's own class inheriting a system method cannot use the player's rights.
TEST_F(JavaAppletsTest, ActionsAndStartsRunOnlyTheObjectsClassesWithThePagesRights) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  // Connections are taken and closed at once, counted: a request that got through fails
  // fast instead of waiting for an answer.
  std::atomic<int> connections{0};
  std::thread taker([&] {
    for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0;) {
      ++connections;
      close(fd);
    }
  });
  // Where the logging file handler writes by default.
  const std::filesystem::path log = std::filesystem::path(getpwuid(getuid())->pw_dir) / "java0.log";
  const bool had_log = std::filesystem::exists(log);

  AppletPlayer player(&timer_, nullptr);
  std::vector<std::vector<uint8_t>> images;
  ASSERT_TRUE(AddTestClasses(
      player,
      {"plenartest/Cases", "plenartest/Check", "plenartest/EventCases", "plenartest/Opener"},
      &images));
  CLiveViewerSet::Get().Add(&player);
  struct Action {
    const char* type;
    const char* method;
    std::string argument;
  };
  const Action kActions[] = {
      {"javax/swing/JEditorPane", "setPage", url},
      {"javax.swing.JEditorPane", "setPage", url},
      {"java/util/logging/FileHandler", "setEncoding", "UTF-8"},
      {"java/lang/Thread", "setName", "system"},
      {"com/korvex/Korv", "sendMessageToHost", "from the library"},
      {"plenartest/Opener", "setPage", url},
      {"plenartest/EventCases", "clicked", "early"},
  };
  ::testing::internal::CaptureStderr();
  player.PlayerLock().Enter();
  for (const Action& a : kActions) player.ReportJavaEvent(a.type, a.method, a.argument.c_str());
  player.PlayerLock().Leave();
  player.StopJava(true);
  player.ReleaseJava();
  // A start naming a system class makes nothing either.
  AppletPlayer starter(&timer_, nullptr);
  EXPECT_FALSE(starter.StartJava("java/util/logging/FileHandler"));
  starter.ReleaseJava();
  const std::string err = ::testing::internal::GetCapturedStderr();

  shutdown(listener, SHUT_RDWR);
  taker.join();
  close(listener);
  EXPECT_EQ(connections.load(), 0) << "a connection reached the listener";
  if (!had_log) {
    EXPECT_FALSE(std::filesystem::exists(log)) << log;
  }
  // Only the object's own class ran, and the page's own event still arrives.
  EXPECT_EQ(player.Texts(), (std::vector<std::string>{"event before start ok"}));
  EXPECT_NE(err.find("Could not find the class javax.swing.JEditorPane"), std::string::npos) << err;
  EXPECT_NE(err.find("Could not find the Java startup class"), std::string::npos) << err;
}

// Page code that never returns: a start, a click and a script's end that loop, and a thread of
// the page that calls the player for ever. Each player still closes (the test would hang
// otherwise): the looping call is abandoned, and the player's end stops its Java threads,
// which all end.
TEST_F(JavaAppletsTest, PageCodeThatNeverReturnsIsAbandonedAndEndsWithItsPlayer) {
  struct Case {
    const char* scene;
    bool started;
    std::vector<std::string> said;
  };
  const Case kCases[] = {{"LoopingStart", false, {"looping"}},
                         {"LoopingEvent", true, {"clicked"}},
                         {"LoopingDestroy", true, {"clicked"}}};
  // The threads that ran the page's calls, and the page's own.
  std::vector<std::string> threads = {"plenartest "};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.scene);
    const AppletRun run = Play(c.scene);
    EXPECT_TRUE(run.loaded);
    EXPECT_EQ(run.started, c.started);
    EXPECT_EQ(run.texts, c.said);
    threads.push_back("Korvex page calls " + std::to_string(run.handle));
  }
  pj::ThreadScope scope;
  pj::JClass type = pj::LoadClass(scope.env(), "foreign/ThreadProbe");
  ASSERT_NE(type, nullptr);
  pj::JObject probe = pj::NewObject(scope.env(), type, "()V", nullptr);
  ASSERT_NE(probe, nullptr);
  for (const std::string& name : threads) {
    pj::JValue args[1];
    args[0].l = pj::NewString(scope.env(), name.c_str());
    pj::CallMethod(scope.env(), probe, "joinAll", "(Ljava/lang/String;)I", args);
    EXPECT_FALSE(pj::DescribeAndClear(scope.env())) << name;
  }
}

// Page code that holds a monitor the player's close or another player's start could take,
// that shrugs off its stops, or that hands work to the runtime's pools and factories. While
// it is at it another player starts and plays; its own player's close completes; the other
// player's click still reaches its applet and a later player starts; and after the close
// the page's threads print nothing more and none of them runs again.
TEST_F(JavaAppletsTest, PageCodeHoldsUpNoPlayerAndEndsWithItsOwn) {
  struct Case {
    const char* scene;
    std::set<std::string> said;  // besides "holding", before the close
  };
  const Case kCases[] = {
      {"HoldsMainClass", {}},
      {"HoldsKorv", {}},
      {"HoldsOutput", {}},
      {"HoldsGroup", {}},
      {"HoldsThread", {}},
      {"HoldsLoader", {}},
      {"CatchesDeath", {}},
      {"StartsInInitializer", {}},
      // The common pool runs no task on a thread of its own, and the cleaner would have one.
      {"RuntimePools",
       {"async in Korvex player N", "cleaner refused", "factory in Korvex player N",
        "fetcher in Korvex player N"}},
      // The runtime's finaliser thread never runs the page's finalisers.
      {"Finalizes", {}},
  };
  ASSERT_TRUE(CMicrosoftVM::Get().BindMicrosoftVM());
  ASSERT_TRUE(pj::EnsureStarted());
  pj::ThreadScope scope;
  pj::JClass probe_type = pj::LoadClass(scope.env(), "foreign/ThreadProbe");
  ASSERT_NE(probe_type, nullptr);
  pj::GlobalRef probe(scope.env(), pj::NewObject(scope.env(), probe_type, "()V", nullptr));
  ASSERT_TRUE(probe);
  // The bound of every wait: far beyond what a loaded machine needs, short of for ever.
  const auto bound = std::chrono::minutes(2);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.scene);
    const std::string scene = c.scene;
    ::testing::internal::CaptureStderr();
    OpenApplet hostile = Open(scene);
    ASSERT_TRUE(hostile.loaded && hostile.player);
    std::set<std::string> expected = c.said;
    expected.insert("holding");
    const auto told = [](AppletPlayer& player, const std::set<std::string>& texts) {
      const std::vector<std::string> said = player.Texts();
      return std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return std::find(said.begin(), said.end(), text) != said.end();
      });
    };
    for (auto until = std::chrono::steady_clock::now() + bound;
         !told(*hostile.player, expected) && std::chrono::steady_clock::now() < until;) {
      Pulse();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(told(*hostile.player, expected));

    OpenApplet other = Open("Greeter");
    ASSERT_TRUE(other.loaded);
    EXPECT_EQ(other.player->Texts(), std::vector<std::string>{"started"});

    // The close, on a thread of its own so that a close that never ends fails here.
    std::promise<AppletRun> closed;
    std::future<AppletRun> closing = closed.get_future();
    std::thread closer([&] { closed.set_value(Close(hostile)); });
    if (closing.wait_for(bound) != std::future_status::ready) {
      ADD_FAILURE() << "the close did not complete";
      std::_Exit(1);
    }
    closer.join();
    const AppletRun run = closing.get();
    std::fprintf(stderr, "closed %s\n", c.scene);
    std::fflush(stderr);
    std::set<std::string> said(run.texts.begin(), run.texts.end());
    expected.insert("clicked");
    EXPECT_EQ(said, expected);

    EXPECT_EQ(Close(other).texts, (std::vector<std::string>{"started", "clicked"}));
    EXPECT_EQ(Play("Greeter").texts, (std::vector<std::string>{"started", "clicked"}));

    const std::string err = ::testing::internal::GetCapturedStderr();
    const size_t closed_at = err.find("closed " + scene + "\n");
    ASSERT_NE(closed_at, std::string::npos);
    EXPECT_NE(err.rfind(scene + " tick", closed_at), std::string::npos) << "it never ran";
    EXPECT_EQ(err.find(scene + " tick", closed_at), std::string::npos) << "it ran on";
    // Its threads end, or are suspended for good.
    pj::JValue prefix[1];
    prefix[0].l = pj::NewString(scope.env(), ("hostile " + scene).c_str());
    int running = -1;
    for (auto until = std::chrono::steady_clock::now() + bound;
         running != 0 && std::chrono::steady_clock::now() < until;) {
      running =
          pj::CallMethod(scope.env(), probe.get(), "running", "(Ljava/lang/String;)I", prefix).i;
      ASSERT_FALSE(pj::DescribeAndClear(scope.env()));
      if (running != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(running, 0);
  }
}

// Starts that fail: the player plays on without Java, told once through 2136 with the
// dialog of a failed start, and its later click reaches no Java.
TEST_F(JavaAppletsTest, FailedStartsAreToldAndPlayOn) {
  struct Case {
    const char* scene;
    const char* said;  // by the start class while its start ran
  };
  for (const Case& c : {Case{"ThrowingStart", "constructing"}, Case{"NotScript", "constructed"}}) {
    SCOPED_TRACE(c.scene);
    CMicrosoftVM::Get().ClearFailureReported();
    const AppletRun run = Play(c.scene);
    EXPECT_TRUE(run.loaded);
    EXPECT_FALSE(run.started);
    ASSERT_EQ(run.failures.size(), 1u);
    EXPECT_EQ(run.failures[0].wparam, kJavaDialogStartFailed);
    EXPECT_EQ(run.texts, (std::vector<std::string>{c.said}));
  }
}

// An event the engine reports before any start still reaches Java: the main object is made
// on demand, and the event's class is constructed for it.
TEST_F(JavaAppletsTest, AnEventBeforeTheStartReachesJava) {
  AppletPlayer player(&timer_, nullptr);
  std::vector<std::vector<uint8_t>> images;
  ASSERT_TRUE(AddTestClasses(
      player, {"plenartest/Cases", "plenartest/Check", "plenartest/EventCases"}, &images));
  CLiveViewerSet::Get().Add(&player);
  player.PlayerLock().Enter();
  player.ReportJavaEvent("plenartest/EventCases", "clicked", "early");
  player.PlayerLock().Leave();
  EXPECT_FALSE(player.IsJavaStarted());
  player.StopJava(true);
  EXPECT_FALSE(CLiveViewerSet::Get().FindPlayerHandle(player.GetPlayerHandle()));
  player.ReleaseJava();
  EXPECT_EQ(player.Texts(), (std::vector<std::string>{"event before start ok"}));
}

// The class loader's native hands out the player's class bytes: an embedded class as the
// compiled library holds it.
TEST_F(JavaAppletsTest, TheClassLoaderNativeGivesTheLibrarysBytes) {
  ASSERT_TRUE(CMicrosoftVM::Get().BindMicrosoftVM());
  ASSERT_TRUE(pj::EnsureStarted());
  AppletPlayer player(&timer_, nullptr);
  CLiveViewerSet::Get().Add(&player);
  pj::ThreadScope scope;
  using GetClass = pj::JArray (*)(pj::JEnv*, pj::JClass, pj::JInt, pj::JString);
  GetClass get_class = nullptr;
  for (const pj::NativeMethod& n : JavaNativesOf("com/korvex/IEKorvexClassLoader"))
    if (std::string(n.name) == "getClass") get_class = reinterpret_cast<GetClass>(n.function);
  ASSERT_NE(get_class, nullptr);
  for (const char* name :
       {"com/korvex/world/Node", "com/korvex/KorvUtil", "com/korvex/world/World"}) {
    SCOPED_TRACE(name);
    const pj::JArray bytes =
        get_class(scope.env(), nullptr, player.GetPlayerHandle(), pj::NewString(scope.env(), name));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(pj::GetByteArray(scope.env(), bytes),
              std::optional<std::vector<uint8_t>>(
                  ReadFile(std::string(KVX_TEST_LIBRARY_CLASSES) + "/" + name + ".class")));
  }
  EXPECT_EQ(get_class(scope.env(), nullptr, player.GetPlayerHandle(),
                      pj::NewString(scope.env(), "com/korvex/world/node")),
            nullptr);
  CLiveViewerSet::Get().Remove(&player);
}

// Someone else's security manager, installed before a player's Java starts: the main object
// says so and runs no page code. Last of the virtual machine's tests: the standard manager
// is put back at its end.
TEST_F(JavaAppletsTest, SomeoneElsesSecurityManagerTurnsJavaOff) {
  ASSERT_TRUE(CMicrosoftVM::Get().BindMicrosoftVM());
  ASSERT_TRUE(pj::EnsureStarted());
  pj::ThreadScope scope;
  pj::JClass type = pj::LoadClass(scope.env(), "foreign/ForeignManager");
  ASSERT_NE(type, nullptr);
  pj::JObject foreign = pj::NewObject(scope.env(), type, "()V", nullptr);
  ASSERT_NE(foreign, nullptr);
  ::testing::internal::CaptureStderr();
  const AppletRun run = Play("LibraryCases");
  const std::string err = ::testing::internal::GetCapturedStderr();
  pj::CallMethod(scope.env(), foreign, "restoreStandard", "()V", nullptr);
  EXPECT_FALSE(pj::ExceptionPending(scope.env()));
  EXPECT_NE(err.find("Nonstandard SecurityManager installed, will ignore Java"), std::string::npos)
      << err;
  EXPECT_TRUE(run.loaded);
  EXPECT_FALSE(run.started);
  EXPECT_TRUE(run.texts.empty()) << run.texts.front();
}

// Together the applets and the start-up call every native the player registers: each
// name of the tables appears as a call in their sources (the class loader's and the start's
// natives are called by the library itself on every start).
TEST(JavaAppletSourcesTest, CallEveryRegisteredNative) {
  std::string sources;
  for (const auto& entry :
       std::filesystem::directory_iterator(KVX_TEST_APPLET_SOURCES "/plenartest")) {
    const std::vector<uint8_t> bytes = ReadFile(entry.path().string());
    sources.append(bytes.begin(), bytes.end());
  }
  const std::set<std::string> kByTheLibrary = {"getClass", "bindNatives", "startFinished"};
  int natives = 0;
  for (const char* type :
       {"com/korvex/KorvUtil", "com/korvex/world/NodeUtil", "com/korvex/world/SpriteUtil",
        "com/korvex/SurfaceGfx", "com/korvex/device/Device", "com/korvex/IEKorvexMain",
        "com/korvex/IEKorvexClassLoader"}) {
    const std::string simple = std::string(type).substr(std::string(type).rfind('/') + 1);
    for (const pj::NativeMethod& n : JavaNativesOf(type)) {
      ++natives;
      if (kByTheLibrary.count(n.name)) continue;
      EXPECT_NE(sources.find(simple + "." + n.name + "("), std::string::npos)
          << simple << "." << n.name;
    }
  }
  EXPECT_EQ(natives, 141 + 1);  // and the loader's bindNatives
}

}  // namespace
}  // namespace plenar
