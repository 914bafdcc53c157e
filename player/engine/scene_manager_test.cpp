// The interactivity container read into an engine: what each sub-chunk fills, the id
// counter, embedded files and Java classes, and what makes an engine interactive.
#include "player/engine/scene_manager.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "player/behaviour/event.h"
#include "player/engine/embedded_file.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/event_accessors.h"
#include "player/engine/expression_binding.h"
#include "player/engine/java_class_list.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/format/class_registry.h"
#include "player/scene/object_id.h"
#include "player/scene/property_object.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"

namespace plenar {
namespace {

std::string File(const std::string& container) {
  return "version \"0951\"\n"
         "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
         "object \"OBJ \" { str \"scene\" }\n"
         "object DMMY parent 2 { chunk NODE { node \"Box\" } chunk MMOV { i32 10 0 } end }\n" +
         container;
}

TEST(SceneManagerTest, SubChunksFillTheEngine) {
  auto engine = testing::LoadEngine(File(R"(
object SMTN {
  chunk 7400 { chunk 7401 { chunk 7404 { u8 2 } end } chunk 7409 { i32 1 } chunk 7402 { end } end }
  chunk WRLD { chunk WRL1 { str "Annex" "annex.kvx" ""; i32 0; u8 0; i32 1 } end }
  chunk WRLD { end }
  chunk 7600 {
    chunk 7601 { chunk 7699 { str "docs\\Read Me.txt"; i32 3; u8 1 2 3 } end }
    chunk 7601 { chunk 7699 { str "a/b/logo.png"; i32 1; u8 9 } end }
    end
  }
  chunk SMJC { i32 2; str ""; str "com/x/Main"; i32 2; u8 202 254; str "Helper"; i32 0 }
  chunk 72EX { chunk 72EN { chunk 7ESB { i32 5; str "Box.Translation"; str ""; i32 0 } end } end }
  chunk ZZZZ { i32 1 }
  end
})"));
  EXPECT_TRUE(engine->IsInteractive());
  CWorldLoader* worlds = engine->GetWorldLoader();
  ASSERT_NE(worlds->FindWorld("Annex"), nullptr);
  EXPECT_STREQ(worlds->FindWorld("Annex")->GetUrl(), "annex.kvx");
  EXPECT_NE(worlds->FindWorld("World1"), nullptr);  // the second, unnamed world

  // Embedded files: found by base name in any case, then by full and stored name.
  CEmbeddedFileList* files = engine->GetEmbeddedFiles();
  ASSERT_EQ(files->GetCount(), 2);
  CEmbeddedFile* readme = files->Find("read me.TXT");
  ASSERT_NE(readme, nullptr);
  EXPECT_STREQ(readme->GetBaseName(), "Read Me.txt");
  EXPECT_EQ(readme->GetSize(), 3);
  uint8_t copy[3] = {};
  EXPECT_EQ(readme->CopyData(copy), 3);
  EXPECT_EQ(copy[2], 3);
  EXPECT_EQ(files->Find("A/B/LOGO.PNG"), files->Find("logo.png"));
  EXPECT_EQ(files->Find("nothing"), nullptr);

  // Java classes: an empty main name makes the first class the main class.
  EXPECT_STREQ(engine->GetJavaStartClass(), "com/x/Main");
  CJavaClassEntry* main = engine->FindJavaClass("com/x/Main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(*main->fileName, "com/x/Main.class");
  EXPECT_EQ(main->size, 2);
  EXPECT_EQ(main->data[1], 254);
  EXPECT_EQ(main->staticData, 0);
  EXPECT_NE(engine->FindJavaClass("Helper"), nullptr);
  EXPECT_EQ(engine->FindJavaClass("helper"), nullptr);

  ASSERT_NE(engine->GetExpressions()->FindById(5), nullptr);
  EXPECT_EQ(engine->GetExpressions()->FindById(5)->GetExpression()->GetTarget(), nullptr);

  // The sound list: two entries (the kind chunk wins over the entry's tag), one skipped.
  ASSERT_EQ(engine->GetSoundManager()->sounds().GetCount(), 2);
  EXPECT_EQ(engine->GetSoundManager()->GetFirst()->GetKind(), kSoundMidi);
}

TEST(SceneManagerTest, InteractivityAndFailures) {
  struct Case {
    const char* name;
    const char* container;
    bool interactive;
    int files;  // embedded files kept
  };
  const Case kCases[] = {
      {"no container", "", false, 0},
      {"sounds alone", "object SMTN { chunk 7400 { end } end }", false, 0},
      {"files alone",
       "object SMTN { chunk 7600 { chunk 7601 { chunk 7699 { str \"f\"; i32 0 } end } end } end }",
       false, 1},
      {"an event set", "object SMTN { chunk 72ES { i32 0 } end }", true, 0},
      // A file whose size passes its chunk fails as a short read; the one before stays
      // and the container stops.
      {"file past its chunk",
       "object SMTN { chunk 7600 { chunk 7601 { chunk 7699 { str \"a\"; i32 0 } end }"
       " chunk 7601 { chunk 7699 { str \"b\"; i32 1000000; u8 1 } end } end } chunk 72ES { i32 0 } "
       "end }",
       false, 1},
      {"class past its chunk",
       "object SMTN { chunk SMJC { i32 1; str \"\"; str \"A\"; i32 99999 } chunk 72ES { } end }",
       false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto engine = testing::LoadEngine(File(c.container));
    EXPECT_EQ(engine->IsInteractive(), c.interactive);
    EXPECT_EQ(engine->GetEmbeddedFiles()->GetCount(), c.files);
  }
}

// Each engine numbers its own objects: a file raises its engine's counter, never lowers
// it, and moves neither another engine's counter nor the process's; a raise to the largest
// id stays there instead of wrapping to ids of 0 or below.
TEST(SceneManagerTest, EachEnginesCounterIsRaisedNeverLoweredOrWrapped) {
  const int32_t process = ProcessObjectIds().Get();
  auto low = testing::LoadEngine(File("object SMTN { chunk SMNH { i32 100 } end }"));
  EXPECT_GE(low->GetObjectIds().Get(), 100);
  EXPECT_TRUE(low->IsInteractive());
  const int32_t low_counter = low->GetObjectIds().Get();
  auto high = testing::LoadEngine(File("object SMTN { chunk SMNH { i32 900000 } end }"));
  EXPECT_EQ(high->GetObjectIds().Next(), 900001);
  EXPECT_EQ(low->GetObjectIds().Get(), low_counter);
  EXPECT_EQ(ProcessObjectIds().Get(), process);

  auto top = testing::LoadEngine(File("object SMTN { chunk SMNH { i32 2147483647 } end }"));
  auto* object = new CTransformObject(top.get());
  object->AddChild(top->GetRootNode());
  for (const CProperty* p = object->first(); p; p = p->next()) EXPECT_GT(p->id(), 0);
  top->GetObjectIds().Raise(1000);
  EXPECT_EQ(top->GetObjectIds().Next(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(low->GetObjectIds().Get(), low_counter);
}

// A file may only raise the process-wide counter. One that stores a counter below zero,
// or below the ids another engine's file stores, must not make that engine hand out one
// of those ids again, whichever engine loads first; nor may an embedded file's stored id
// above the file's own counter.
TEST(SceneManagerTest, AFilesCounterNeverHandsOutAnotherEnginesIds) {
  const std::string own = File(
      "object SMTN { chunk SMNH { i32 30 }\n"
      " chunk 7400 { chunk 7401 { chunk 72PS { property float \"Volume\" 0.5 id 20 } end } end }"
      " chunk 7600 { chunk 7601 { chunk 7699 { str \"a.txt\"; i32 0 }"
      " chunk 72PS { property float \"Size\" 2 id 45 } end } end }"
      " end }");
  for (int32_t counter : {-5, -1, std::numeric_limits<int32_t>::min()}) {
    for (bool own_first : {true, false}) {
      SCOPED_TRACE(std::to_string(counter) + (own_first ? ", own file first" : ", other first"));
      // Engines made earlier in the process have handed out ids already.
      SetObjectIdCounter(1000);
      const std::string other =
          File("object SMTN { chunk SMNH { i32 " + std::to_string(counter) + " } end }");
      std::unique_ptr<CHeadlessEngine> mine, theirs;
      if (own_first) mine = testing::LoadEngine(own);
      theirs = testing::LoadEngine(other);
      if (!own_first) mine = testing::LoadEngine(own);
      CProperty* stored = mine->FindObjectById(20);
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(stored->name(), PropertyText("Volume"));
      // New objects in either engine take new ids, none of them a stored one.
      for (CHeadlessEngine* engine : {mine.get(), theirs.get()}) {
        for (int i = 0; i < 40; ++i) {
          auto* object = new CTransformObject(engine);
          object->AddChild(engine->GetRootNode());
        }
      }
      EXPECT_EQ(mine->FindObjectById(20), stored);
      CEmbeddedFile* file = mine->GetEmbeddedFiles()->Find("a.txt");
      ASSERT_NE(file, nullptr);
      ASSERT_NE(mine->FindObjectById(45), nullptr);
      EXPECT_EQ(mine->FindObjectById(45), file->FindProperty("Size"));
      // A property the file gains later is numbered by its engine too.
      CProperty* added = file->AddProperty(std::make_unique<CProperty>(kPropertyFloat));
      ASSERT_NE(added, nullptr);
      EXPECT_EQ(added->id(), mine->GetObjectIds().Get());
      EXPECT_EQ(mine->FindObjectById(added->id()), added);
      EXPECT_GT(NextObjectId(), 1000);
    }
  }
}

TEST(SceneManagerTest, WithoutAnEngineTheBodyIsSkipped) {
  CSceneManager manager;
  EXPECT_EQ(manager.GetPriority(), CSceneManager::kPriority);
  EXPECT_EQ(manager.GetFlag(), 0);
  EXPECT_TRUE(CClassRegistry::Instance().IsRegistered(kTagSceneManager));
}

TEST(SceneManagerTest, EventAccessorsAnswerTheirKindsOnly) {
  auto engine = testing::LoadEngine(File(""));
  CPropertyObject* box = engine->GetRootNode()->FindByName("Box");
  ASSERT_NE(box, nullptr);
  CEvent* click = engine->AddEvent(kEventLeftClickOnObject);
  click->AddObjectName("Box");
  CEvent* watch = engine->AddEvent(kEventPropertyChange);
  watch->SetWatchedObjectName("Box.Translation");
  watch->SetWatchedPropertyName("Translation");
  CEvent* timer = engine->AddEvent(kEventTimer);
  timer->SetTimerInterval(250.0f);
  EXPECT_EQ(GetEventObjectList(click), click->GetObjectNames());
  EXPECT_EQ(GetEventObjectList(timer), nullptr);
  EXPECT_EQ(GetEventKeyList(click), nullptr);
  EXPECT_EQ(GetEventSound(click), nullptr);
  EXPECT_EQ(GetEventProperty(watch), box->FindProperty("Translation"));
  EXPECT_EQ(GetEventProperty(click), nullptr);
  EXPECT_EQ(GetTimerInterval(timer), 250.0f);
  EXPECT_EQ(GetTimerInterval(click), std::numeric_limits<float>::max());
  EXPECT_TRUE(IsEventActive(click));
  RequestEventActivation(click, false);
  EXPECT_EQ(click->GetPendingActivation(), kActivationDeactivate);
}

}  // namespace
}  // namespace plenar
