// The Java side of the player without a virtual machine: binding failures and their
// dialogs, the embedded class rows and the live player set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "player/behaviour/event.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/engine/java_class_list.h"
#include "player/host/embedded_classes.h"
#include "player/host/java_natives.h"
#include "player/host/java_test_support.h"
#include "player/host/live_viewer_set.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

namespace fs = std::filesystem;

using testing::RecordingViewer;
using testing::ScopedEnv;

using JavaViewerTest = testing::JavaPlayerFixture;

// Runs three unusable libraries through the binding and checks that each gives its own status
// level and dialog, posted once however many players ask.
TEST_F(JavaViewerTest, BindingFailuresPostTheirDialogOncePerProcess) {
  const fs::path jdk = fs::temp_directory_path() / ("plenar-old-jdk-" + std::to_string(getpid()));
  fs::create_directories(jdk / "lib/server");
  fs::create_symlink(KVX_TEST_JDK_HOME "/lib/server/libjvm.so", jdk / "lib/server/libjvm.so");
  std::ofstream(jdk / "release") << "JAVA_VERSION=\"11.0.2\"\n";
  const std::string old_jdk = (jdk / "lib/server/libjvm.so").string();

  struct Case {
    const char* name;
    std::string library;
    int32_t level;
    uint64_t dialog;
  };
  const Case kCases[] = {
      {"missing file", "/nonexistent/libjvm.so", kJavaStatusNotFound, kJavaDialogNotFound},
      {"no entry points", KVX_TEST_NO_JVM_LIBRARY, kJavaStatusEntryMissing,
       kJavaDialogEntryMissing},
      {"too old", old_jdk, kJavaStatusTooOld, kJavaDialogTooOld},
  };
  // Keeps the JAVA_HOME of the machine running the tests out of all the cases; the destructor puts
  // it back.
  ScopedEnv home("JAVA_HOME", nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The mark outlives the players of a case. Without this, the first case would use up the one
    // dialog and the next two would post none.
    CMicrosoftVM::Get().ClearFailureReported();
    ScopedEnv jvm("PLENAR_JVM", c.library.c_str());
    RecordingViewer first(&timer_, &hooks_);
    RecordingViewer second(&timer_, &hooks_);
    // Three attempts by two players follow, and the first alone posts. The repeated call shows
    // that asking again on the same player stays quiet, the start that another player does too.
    EXPECT_EQ(first.GetJavaMain(), nullptr);
    EXPECT_EQ(first.GetJavaMain(), nullptr);
    EXPECT_FALSE(second.StartJava("demo/Spinner"));
    EXPECT_EQ(CMicrosoftVM::Get().GetStatusLevel(), c.level);
    // One dialog for the whole process; the player runs on without Java.
    EXPECT_EQ(first.posts, (std::vector<RecordingViewer::Post>{{kMsgJavaFailure, c.dialog, 0}}));
    EXPECT_TRUE(second.posts.empty());
    // StartJava gave up before adding the player to the live set, since GetJavaMain returned null.
    EXPECT_FALSE(CLiveViewerSet::Get().FindPlayerHandle(second.GetPlayerHandle()));
  }
  // The status lives in the process-wide object, so it still describes the last case, the too old
  // library, although that case's players and its PLENAR_JVM value are gone.
  EXPECT_EQ(CMicrosoftVM::Get().GetStatusText(),
            "To old version of the Microsoft Java Virtual Machine!");
  EXPECT_EQ(CMicrosoftVM::Get().GetVersionText(), "11.0.2.0");
  {
    // Binding directly, without a player, replaces the status text left by the last case.
    ScopedEnv jvm("PLENAR_JVM", KVX_TEST_NO_JVM_LIBRARY);
    EXPECT_FALSE(BindMicrosoftVM());
    EXPECT_EQ(CMicrosoftVM::Get().GetStatusText(), "JNI_CreateJavaVM NOT found!");
  }
  // Removing the tree deletes the link itself and not the library it points to.
  fs::remove_all(jdk);
}

// The player's class list holds the embedded rows as soon as it is made, in a fixed order that the
// indexes below rely on: 37 rows, from 0 to 36. A row added or moved in the table means changing
// these numbers.
TEST_F(JavaViewerTest, EmbeddedRowsComeFirstAndWinByExactName) {
  RecordingViewer viewer(&timer_, &hooks_);
  CJavaClassList* list = viewer.GetEngine()->GetJavaClasses();
  ASSERT_NE(list, nullptr);
  std::vector<CJavaClassEntry*> entries;
  for (auto* e : CListRange<CJavaClassEntry>(list->GetHead())) entries.push_back(e);
  ASSERT_EQ(entries.size(), 37u);
  EXPECT_EQ(*entries[0]->className, "com/korvex/Korv");
  EXPECT_EQ(*entries[0]->fileName, "Korv.class");
  EXPECT_EQ(*entries[36]->className, "com/korvex/world/ReadOnlyException");
  for (CJavaClassEntry* e : entries) EXPECT_EQ(e->staticData, 1);
  // "World" is registered twice; the first row is the one found.
  EXPECT_EQ(*entries[31]->className, "com/korvex/world/World");
  EXPECT_EQ(*entries[33]->className, "com/korvex/world/World");
  // The lookup returns the row itself, so comparing pointers tells row 31 from its duplicate at
  // 33. Case and the slash form both count: "world" for "World", or dots for slashes, finds
  // nothing.
  EXPECT_EQ(viewer.FindJavaClass("com/korvex/world/World"), entries[31]);
  EXPECT_EQ(viewer.FindJavaClass("com/korvex/world/world"), nullptr);
  EXPECT_EQ(viewer.FindJavaClass("com.korvex.world.World"), nullptr);
  // An image can only be given to a class that has a row.
  EXPECT_FALSE(SetEmbeddedClassImage("com/korvex/NotARow", {}));
}

// Handles rise from above 0, which leaves 0 free to mean no handle. Neither 0 nor a negative
// number may find a player.
TEST(LiveViewerSetTest, HandlesAreDistinctAndSharedBucketsTellThemApart) {
  const int32_t a = NewPlayerHandle();
  const int32_t b = NewPlayerHandle();
  EXPECT_GT(a, 0);
  EXPECT_GT(b, a);
  EXPECT_FALSE(CLiveViewerSet::Get().FindPlayerHandle(0));
  EXPECT_EQ(CLiveViewerSet::Get().Find(-a), nullptr);
}

TEST_F(JavaViewerTest, PlayersInOneBucketAreToldApart) {
  // Make players until two handles are 37 apart.
  std::vector<std::unique_ptr<RecordingViewer>> players;
  // The bound is inclusive, so 38 players are made and the last handle is 37 above the first, for
  // example 1 and 38. The check below fails if anything else took a handle in between.
  for (int k = 0; k <= CLiveViewerSet::kBuckets; ++k)
    players.push_back(std::make_unique<RecordingViewer>(&timer_, &hooks_));
  RecordingViewer* first = players.front().get();
  RecordingViewer* same_bucket = players.back().get();
  ASSERT_EQ(same_bucket->GetPlayerHandle() - first->GetPlayerHandle(), CLiveViewerSet::kBuckets);
  CLiveViewerSet& set = CLiveViewerSet::Get();
  // Add and Remove report whether they changed the set, so adding twice, adding null or removing
  // twice gives false.
  EXPECT_TRUE(set.Add(first));
  EXPECT_FALSE(set.Add(first));
  EXPECT_FALSE(set.Add(nullptr));
  // The first player already occupies this bucket, so a lookup that trusted the bucket without
  // comparing handles would return the wrong player here.
  EXPECT_EQ(set.Find(same_bucket->GetPlayerHandle()), nullptr);
  EXPECT_TRUE(set.Add(same_bucket));
  EXPECT_EQ(set.Find(first->GetPlayerHandle()), first);
  EXPECT_EQ(set.Find(same_bucket->GetPlayerHandle()), same_bucket);
  EXPECT_TRUE(set.Remove(first));
  EXPECT_FALSE(set.Remove(first));
  EXPECT_FALSE(set.FindPlayerHandle(first->GetPlayerHandle()));
  // Taking one player out must not lose the other in the same bucket.
  EXPECT_EQ(set.Find(same_bucket->GetPlayerHandle()), same_bucket);
  // A final stop withdraws the handle.
  same_bucket->StopJava(true);
  // This player never made a main object, so StopJava had nothing to destroy, yet it still took
  // the player out of the live set.
  EXPECT_FALSE(set.FindPlayerHandle(same_bucket->GetPlayerHandle()));
}

// Follows a player through the start-up natives before, during and after its time in the live set,
// which is what decides between an answer and kIllegalState.
TEST_F(JavaViewerTest, StartUpOperationsWithoutAVirtualMachine) {
  static const std::vector<uint8_t> kImage = {0xCA, 0xFE, 0xBA, 0xBE};
  // The image is set just while the player is made and cleared straight after. The bytes read
  // further down still match, so the player's own row keeps the image it was created with.
  ASSERT_TRUE(SetEmbeddedClassImage("com/korvex/KorvBC", kImage));
  RecordingViewer viewer(&timer_, &hooks_);
  SetEmbeddedClassImage("com/korvex/KorvBC", {});
  const int32_t player = viewer.GetPlayerHandle();
  EXPECT_TRUE(JavaIsLoaded(player));
  EXPECT_FALSE(JavaIsLoaded(0));

  // Not yet live: every operation but isLoaded is IllegalState.
  EXPECT_EQ(JavaStartFinished(player, kJavaStartMagic).error, JavaError::kIllegalState);
  EXPECT_EQ(JavaGetClassBytes(player, "com/korvex/KorvBC").error, JavaError::kIllegalState);
  CLiveViewerSet::Get().Add(&viewer);

  // A wrong magic number is not an error: the call answers false and the player stays unstarted.
  // Only the right one sets the started state.
  EXPECT_FALSE(JavaStartFinished(player, 0).value);
  EXPECT_FALSE(viewer.IsJavaStarted());
  EXPECT_TRUE(JavaStartFinished(player, kJavaStartMagic).value);
  EXPECT_TRUE(viewer.IsJavaStarted());

  const auto bytes = JavaGetClassBytes(player, "com/korvex/KorvBC");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes.value, kImage);
  // A row without an image answers with no bytes, whereas a null name is a bad argument.
  EXPECT_EQ(JavaGetClassBytes(player, "com/korvex/Korv").value, std::nullopt);
  EXPECT_EQ(JavaGetClassBytes(player, std::nullopt).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaSendMessage(player, std::nullopt).error, JavaError::kIllegalArgument);
  EXPECT_TRUE(JavaSendMessage(player, "started").ok());
  // One text was recorded, so the refused null message posted nothing.
  EXPECT_EQ(viewer.texts,
            (std::vector<std::pair<uint32_t, std::string>>{{kMsgSendMessage, "started"}}));
  CLiveViewerSet::Get().Remove(&viewer);
  // The player object still exists here; leaving the live set is enough to be refused.
  EXPECT_EQ(JavaSendMessage(player, "late").error, JavaError::kIllegalState);

  // A class without natives has no table.
  EXPECT_FALSE(JavaNativesOf("com/korvex/KorvUtil").empty());
  EXPECT_TRUE(JavaNativesOf("com/korvex/world/Node").empty());
}

TEST_F(JavaViewerTest, FunctionsNoClassBindsCheckThePlayerFirst) {
  RecordingViewer viewer(&timer_, &hooks_);
  const int32_t player = viewer.GetPlayerHandle();
  // The same getters and setters succeed once the player is added, so these refusals come from the
  // live set and not from the arguments.
  EXPECT_EQ(JavaGetAntiAliasing(player).error, JavaError::kIllegalState);
  EXPECT_EQ(JavaSetAntiAliasingDelay(player, 400.0).error, JavaError::kIllegalState);
  EXPECT_EQ(JavaGetVersion(player).error, JavaError::kIllegalState);
  EXPECT_EQ(JavaGetFrame(player).error, JavaError::kIllegalState);
  EXPECT_EQ(JavaLoadKorvex(player, std::string("a.kvx")).error, JavaError::kIllegalState);
  CLiveViewerSet::Get().Add(&viewer);

  ASSERT_TRUE(JavaSetAntiAliasing(player, 2).ok());
  EXPECT_EQ(JavaGetAntiAliasing(player).value, 2);
  ASSERT_TRUE(JavaSetAntiAliasingDelay(player, 100.0).ok());
  // 100 is below the floor and reads back as 250, while 612.5 is above it and comes back
  // unrounded.
  EXPECT_EQ(JavaGetAntiAliasingDelay(player).value, 250.0);  // kept at 250 or more
  ASSERT_TRUE(JavaSetAntiAliasingDelay(player, 612.5).ok());
  EXPECT_EQ(JavaGetAntiAliasingDelay(player).value, 612.5);
  EXPECT_EQ(JavaGetVersion(player).value, "5.3.0.228");
  EXPECT_EQ(JavaGetFrame(player).value, viewer.GetFrameCount());
  // A null address is refused before anything is posted, which is why the recorded texts hold just
  // "next.kvx".
  EXPECT_EQ(JavaLoadKorvex(player, std::nullopt).error, JavaError::kIllegalArgument);
  ASSERT_TRUE(JavaLoadKorvex(player, std::string("next.kvx")).ok());
  EXPECT_EQ(viewer.texts,
            (std::vector<std::pair<uint32_t, std::string>>{{kMsgOpenObject, "next.kvx"}}));
  CLiveViewerSet::Get().Remove(&viewer);
}

// Checks which text Java gets as an event's third argument. A click replaces the given text with
// the name of the matched object, a key event with the text of its key, and the other records
// leave it as it was.
TEST(JavaEventArgumentTest, ClicksGiveTheObjectKeysTheirText) {
  CPropertyObject cube(nullptr);
  cube.SetName("Cube");
  CKeyEntry a(nullptr, 'a', "a");
  CKeyEntry f1(nullptr, 300, "F1");
  // The numbers are event kinds: 5, 6 and 7 behave as clicks, 19 and 20 as key events and 4 as a
  // timer.
  CEvent click(5), right_click(6), unmatched_click(7), press(19), release(20), bare_key(19),
      timer(4);
  click.SetMatchedObject(&cube);
  right_click.SetMatchedObject(&cube);
  // Matching is what attaches a key to the event. bare_key is left unmatched on purpose, so its
  // row expects the given text back.
  ASSERT_TRUE(press.MatchKey(&a));
  ASSERT_TRUE(release.MatchKey(&f1));
  struct Case {
    const char* name;
    const CEvent* record;
    const char* expected;
  };
  // Key 'a' arrives as the character "a", but code 300 is above 255 and arrives as the number
  // "300", not as the entry's name "F1". A click that matched no object gives null instead of
  // falling back to "given", unlike a key event without a key.
  const Case kCases[] = {
      {"left click", &click, "Cube"},
      {"right click", &right_click, "Cube"},
      {"click without object", &unmatched_click, nullptr},
      {"key press", &press, "a"},
      {"key release above 255", &release, "300"},
      {"key event without key", &bare_key, "given"},
      {"timer", &timer, "given"},
      {"no record", nullptr, "given"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The returned pointer may point into this string, so it has to live until the comparison is
    // done.
    std::string text;
    const char* third = JavaEventArgument(c.record, "given", &text);
    if (c.expected)
      EXPECT_STREQ(third, c.expected);
    else
      EXPECT_EQ(third, nullptr);
  }
}

}  // namespace
}  // namespace plenar
