// Whatever holds an object of a loaded world lets go of it when the world goes: each holder
// is made to hold something of the world, the world is unloaded (by its own event, by script
// between two frames, from another thread) and frames are drawn after it, with input.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/event.h"
#include "player/behaviour/motion_track.h"
#include "player/behaviour/posted_event.h"
#include "player/engine/content_root.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/event_accessors.h"
#include "player/engine/render_view.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/scene/property.h"
#include "player/scene/property_value.h"
#include "player/sound/sound_manager.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/feed_producer.h"
#include "testing/common/sound_payload_writer.h"
#include "testing/wav_io/wav_io.h"

namespace plenar {
namespace {

// The main file: Box and a mesh Cone.
std::string Scene() {
  return R"(version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object "OBJ " { str "scene" }
object DMMY parent 3 { chunk NODE { node "Box" } chunk MMOV { i32 10 0 } end }
object MMES parent 3 { chunk UMES { i32 20 0; mesh "Cone" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
)";
}

// The world: Lamp, a mesh Cup, a texture "sky"; its event "Move" starts an old translation
// of the main file's Cone, its event "Bye" unloads the world itself.
std::string World(const std::string& name) {
  return R"(version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object "OBJ " { str "scene" }
object DMMY parent 3 { chunk NODE { node "Lamp" at 4 0 0 } chunk MMOV { i32 12 0 } end }
object MMES parent 3 { chunk UMES { i32 13 0; mesh "Cup" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
object SMTN {
  chunk 72ES {
    i32 10
    chunk 7303 {
      chunk 7399 { i32 300; u8 1 1; str "Move" }
      chunk 72AS {
        chunk 7425 { u8 0; i32 1 -1 -1 -1; u8 0; i32 1; str "Cone"; f32 0.5 0 0; i32 100000; u8 1 }
        end
      }
      end
    }
    chunk 7303 {
      chunk 7399 { i32 301; u8 1 1; str "Bye" }
      chunk 72AS {
        chunk 7473 { u8 0; i32 2 -1 -1 -1; u8 0; i32 1; str ")" +
         name + R"("; u8 1 1 }
        end
      }
      end
    }
    end
  }
  end
}
object TXTR { }
object CI24 parent 7 { str "sky"; i32 8 8; fill 192 7 }
)";
}

enum class Unload { kOwnEvent, kScript, kOtherThread };

// The host serves every download itself, on the test thread.
class HostEngine : public CHeadlessEngine {
 public:
  bool RequestDownload(const char*, const char*) override { return true; }
};

class Lifetimes {
 public:
  Lifetimes() {
    testing::LoadIntoEngine(&engine_, Scene());
    loader_ = engine_.GetWorldLoader();
    world_ = loader_->NewWorld();
    world_->SetUrl("w.kvx");
    name_ = world_->GetName();
    EXPECT_TRUE(loader_->RequestWorld(world_, {}, nullptr));
    const std::vector<uint8_t> file = testing::PackFile(World(name_));
    EXPECT_NE(loader_->BeginDownload(), nullptr);
    loader_->AppendData(file.data(), static_cast<int32_t>(file.size()));
    loader_->EndOfData();
    loader_->OnDownloadComplete();
    engine_.SetInteractive(true);
    engine_.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    Frame();
  }
  ~Lifetimes() { engine_.StartStop(/*start=*/false, /*release_sound_manager=*/false); }

  CPropertyObject* Find(const char* name) {
    return dynamic_cast<CPropertyObject*>(engine_.GetRootNode()->FindByName(name));
  }
  void Frame() {
    clock_.Advance(40);
    EngineUpdate(&engine_, true, true, true);
  }
  // A manual event of the main file with one action of the type.
  CAction* AddAction(const char* event_name, int32_t type, int32_t kind = kEventManual) {
    CEvent* event = engine_.FindEvent(event_name);
    if (!event) {
      event = engine_.AddEvent(kind);
      event->SetName(event_name);
      event->SetInitiallyActive(1);
      event->SetActive(true);
    }
    return event->AddAction(engine_.FindActionType(type));
  }
  void Trigger(const char* event_name) {
    engine_.PostTriggerEvent(engine_.FindEvent(event_name), nullptr);
  }
  // A left click on the object, as the frame step makes it from a press that picks it.
  void Click(CPropertyObject* object) {
    auto record = CPostedEvent::FromMouse(engine_.GetFirstView(), kButtonLeft, 5, 5,
                                          kPostedPointerDown, engine_.GetWorldTime());
    record->MakeObjectClick(object, object->GetName());
    engine_.GetIncomingQueue().Push(std::move(record));
  }
  void UnloadBy(Unload how) {
    // A holder's own event may have unloaded the world already.
    if (!Find("Lamp")) return;
    switch (how) {
      case Unload::kOwnEvent:
        Trigger("Bye");
        Frame();
        break;
      case Unload::kScript:
        loader_->UnloadWorld(world_);
        break;
      case Unload::kOtherThread: {
        std::thread other([this] { loader_->UnloadWorld(world_); });
        other.join();
        break;
      }
    }
    EXPECT_EQ(Find("Lamp"), nullptr);
    EXPECT_EQ(Find("Cup"), nullptr);
  }
  // Frames with a press, a drag with the left button and a release in the view.
  void FramesWithInput() {
    CRenderView* view = engine_.GetFirstView();
    engine_.PostMouseDown(view, 10, 10, kButtonLeft, 1);
    Frame();
    engine_.PostMouseMove(view, 30, 25, kButtonLeft);
    Frame();
    engine_.PostMouseUp(view, 30, 25, 0, 1);
    Frame();
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const std::string& call : engine_.GetCalls())
      if (call.starts_with("message ")) messages.push_back(call);
    return messages;
  }

  platform::base::ManualClock clock_{1000};
  HostEngine engine_;
  std::unique_ptr<CTrack7454> track_;
  CWorldLoader* loader_ = nullptr;
  CWorld* world_ = nullptr;
  std::string name_;
};

struct Holder {
  const char* name;
  // Makes the holder hold something of the world and posts the input that is still
  // queued when the world goes; the unload follows.
  std::function<void(Lifetimes&, Unload)> use;
  // What must hold once the world is gone and frames were drawn.
  std::function<void(Lifetimes&)> check;
};

TEST(ObjectLifetimesTest, HoldersLetGoOfAWorldThatGoes) {
  const std::vector<Holder> holders = {
      {"click on the world's Cup: the first event unloads, the next matches by name",
       [](Lifetimes& t, Unload how) {
         // A "close" button: its own click unloads the world it belongs to.
         if (how == Unload::kOwnEvent) {
           CAction* unload = t.AddAction("Close", kActionUnloadWorld, kEventLeftClickOnObject);
           unload->AddArgument(t.name_.c_str(), kArgumentText, true);
         }
         t.AddAction("Close", kActionSendMessage, kEventLeftClickOnObject)->SetUseSubject(1);
         t.engine_.FindEvent("Close")->AddObjectName("Cup");
         t.AddAction("Also", kActionSendMessage, kEventLeftClickOnObject)->SetUseSubject(1);
         t.engine_.FindEvent("Also")->AddObjectName("Cup");
         // One click dispatched before the unload, one still queued behind it.
         CPropertyObject* cup = t.Find("Cup");
         t.Click(cup);
         if (how == Unload::kOwnEvent) {
           t.Click(cup);
           t.Frame();
         } else {
           t.Frame();
           t.Click(cup);
         }
       },
       [](Lifetimes& t) {
         EXPECT_EQ(GetEventObjectClickData(t.engine_.FindEvent("Close")), nullptr);
         EXPECT_EQ(GetEventObjectClickData(t.engine_.FindEvent("Also")), nullptr);
         // The first click ran both events with the clicked name; the queued one is gone.
         EXPECT_EQ(t.Messages(), (std::vector<std::string>{"message Cup", "message Cup"}));
       }},
      {"old arcball bound to the world's Lamp, dragged after",
       [](Lifetimes& t, Unload) {
         auto* bind = static_cast<CBindArcballAction*>(t.AddAction("Bind", kActionOldBindArcball));
         bind->params.buttons[0] = 1;
         bind->AddArgument("Lamp", kArgumentText, true);
         t.Trigger("Bind");
         t.Frame();
         EXPECT_EQ(t.engine_.GetArcballTarget(), t.Find("Lamp"));
       },
       [](Lifetimes& t) { EXPECT_EQ(t.engine_.GetArcballTarget(), nullptr); }},
      {"background set from the world's texture, set again after",
       [](Lifetimes& t, Unload) {
         ASSERT_NE(t.engine_.FindTextureBitmap("sky"), nullptr);
         auto* set = static_cast<CSetBackgroundAction*>(t.AddAction("Sky", kActionSetBackground));
         set->texture_name = "sky";
         t.Trigger("Sky");
         t.Frame();
         t.Trigger("Sky");
       },
       [](Lifetimes& t) {
         EXPECT_EQ(t.engine_.FindTextureBitmap("sky"), nullptr);
         t.Trigger("Sky");
         t.Frame();
       }},
      {"conditional test on a property of the world's Lamp",
       [](Lifetimes& t, Unload) {
         auto property = std::make_unique<CProperty>(kPropertyFloat);
         property->SetId(777);
         property->SetCurrentFloat(2.0f);
         t.Find("Lamp")->AddProperty(std::move(property));
         auto* test = static_cast<CConditionalAction*>(t.AddAction("Test", kActionConditionalTest));
         test->first_operand_id = 777;
         test->second_operand_id = 0;
         test->constant = 0x40000000;  // 2.0f
         test->outcome_mask = 1;
         t.Trigger("Test");
         t.Frame();
         t.Trigger("Test");
       },
       [](Lifetimes& t) {
         t.Trigger("Test");
         t.Frame();
       }},
      {"old translation of the main file's Cone by the world's action",
       [](Lifetimes& t, Unload) {
         t.Trigger("Move");
         t.Frame();
         t.Frame();
       },
       [](Lifetimes& t) { EXPECT_NE(t.Find("Cone"), nullptr); }},
      {"dynamics track following a property of the world's Lamp",
       [](Lifetimes& t, Unload) {
         auto property = std::make_unique<CProperty>(kPropertyFloat);
         property->SetName("Level");
         property->SetCurrentFloat(2.0f);
         t.Find("Lamp")->AddProperty(std::move(property));
         t.track_ = std::make_unique<CTrack7454>(&t.engine_);
         t.track_->SetDuration(0.0f);
         t.track_->SetPropertyName("Lamp.Level");
         t.track_->Apply();
         EXPECT_FLOAT_EQ(t.track_->GetValue(), 2.0f);
       },
       [](Lifetimes& t) {
         t.track_->Apply();
         EXPECT_FLOAT_EQ(t.track_->GetValue(), 0.0f);
       }},
      {"property-change event watching the world's Lamp",
       [](Lifetimes& t, Unload) {
         CEvent* watch = t.engine_.AddEvent(kEventPropertyChange);
         watch->SetName("Watch");
         watch->SetActive(true);
         watch->SetWatchedObjectName("Lamp.Translation");
         watch->SetWatchedPropertyName("Translation");
         EXPECT_EQ(watch->WatchedObject(), t.Find("Lamp"));
         t.engine_.PostEvent(kPostedPropertyChanged, t.Find("Lamp"));
       },
       [](Lifetimes& t) {
         EXPECT_EQ(t.engine_.FindEvent("Watch")->WatchedObject(), nullptr);
         EXPECT_EQ(GetEventProperty(t.engine_.FindEvent("Watch")), nullptr);
       }},
  };
  for (const Holder& holder : holders) {
    for (Unload how : {Unload::kOwnEvent, Unload::kScript, Unload::kOtherThread}) {
      SCOPED_TRACE(std::string(holder.name) + " / unload " +
                   std::to_string(static_cast<int>(how)));
      Lifetimes t;
      ASSERT_NE(t.Find("Lamp"), nullptr);
      holder.use(t, how);
      t.UnloadBy(how);
      t.FramesWithInput();
      t.FramesWithInput();
      holder.check(t);
    }
  }
}

// A control closed while an object with sounds downloads: the engine goes with the read cut
// at every point of the file, sounds half read among them.
TEST(ObjectLifetimesTest, AnEngineClosedMidReadLetsGoOfItsSoundsFirst) {
  tools::PcmAudio tone;
  tone.samples.assign(400, 1000);
  std::string sounds;
  for (const char* name : {"Bell", "Chime"}) {
    sounds += "chunk 7401 { hex " + testing::Hex(tools::WriteToBytes([&](CChunkStream& s) {
                tools::WriteSoundPayload(s, {.tag = MakeTag("7499"), .name = name,
                                             .stored_name = "t.wav",
                                             .body = tools::FormatWav(tone)});
              })) + "\n end }\n";
  }
  const std::vector<uint8_t> file =
      testing::PackFile(Scene() + "object SMTN {\n chunk 7400 {\n" + sounds + " end }\n end }\n");
  for (size_t cut = 0; cut <= file.size(); cut += 16) {
    SCOPED_TRACE(cut);
    auto engine = std::make_unique<CHeadlessEngine>();
    engine->CreateView(1, false, 7);
    engine->BeginLoad(0);
    ASSERT_NE(engine->GetContentRoot(), nullptr);
    tools::LoadObjectFile(*engine->GetContentRoot(),
                          std::span<const uint8_t>(file.data(), cut), 16);
    if (cut == file.size()) {
      engine->EndLoad(true);
      EXPECT_NE(engine->GetSoundManager()->FindByName("Chime"), nullptr);
    }
    engine.reset();
  }
}

}  // namespace
}  // namespace plenar
