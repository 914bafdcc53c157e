/*
 * Checks the records that carry posted events and the queues that hold them. The first test builds
 * a record through the factories and reads back the fields that belong to its code, then changes
 * some records in place, as a frame queue walk does. The second passes records from a locked queue
 * to an unlocked one and edits the latter during a walk. Order is checked through the records'
 * texts.
 */
#include "player/behaviour/posted_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/behaviour/event.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/behaviour/test_engine.h"

namespace plenar {
namespace {

// A made-up address that is only compared; no view exists behind it, so it must not be
// dereferenced.
CRenderView* const kView = reinterpret_cast<CRenderView*>(0x1000);

TEST(PostedEventTest, ConstructorsFillTheFieldsOfTheirCode) {
  CKeyNameTable keys;
  CEvent event(kEventManual);
  CTestNode node("Box");
  auto clicked = std::make_unique<CTestNode>("Box");

  auto key = CPostedEvent::FromKey(keys.FindByName("Page Up"), true, 5.0f);
  EXPECT_EQ(key->GetCode(), kPostedKeyPressed);
  EXPECT_EQ(key->GetKey(), keys.FindByName("Page Up"));
  EXPECT_STREQ(key->GetText(), "257");
  EXPECT_EQ(key->GetTime(), 5.0f);
  EXPECT_EQ(key->GetEvent(), nullptr);
  EXPECT_EQ(CPostedEvent::FromKey(keys.FindByName("x"), false, 0)->GetCode(), kPostedKeyReleased);

  auto down = CPostedEvent::FromMouse(kView, kButtonLeft | kButtonMiddle, -3, 700,
                                      kPostedPointerDown, 1.5f);
  EXPECT_EQ(down->GetView(), kView);
  EXPECT_EQ(down->GetButtons(), kButtonLeft | kButtonMiddle);
  EXPECT_EQ(down->GetX(), -3);
  EXPECT_EQ(down->GetY(), 700);
  EXPECT_EQ(down->GetObject(), nullptr);
  // The pointer-down record becomes a click in place, so the buttons it was built with must still
  // be there afterwards.
  down->MakeObjectClick(clicked.get(), "Box");
  EXPECT_EQ(down->GetCode(), kPostedObjectClick);
  EXPECT_EQ(down->GetObject(), clicked.get());
  EXPECT_STREQ(down->GetClickedName(), "Box");
  EXPECT_EQ(down->GetEventName(), nullptr);
  EXPECT_FALSE(down->HasLostObject());
  // Destroying the node must clear the record's object, while HasLostObject still tells this case
  // from a record that never had one.
  clicked.reset();
  EXPECT_EQ(down->GetObject(), nullptr);
  EXPECT_TRUE(down->HasLostObject());
  EXPECT_STREQ(down->GetClickedName(), "Box");
  EXPECT_EQ(down->GetButtons(), kButtonLeft | kButtonMiddle);

  auto trigger = CPostedEvent::FromEvent(&event, "arg", 2.0f);
  EXPECT_EQ(trigger->GetEvent(), &event);
  EXPECT_STREQ(trigger->GetText(), "arg");
  EXPECT_EQ(trigger->GetEventName(), nullptr);
  EXPECT_EQ(CPostedEvent::FromEvent(&event, nullptr, 0)->GetText(), nullptr);

  auto named = CPostedEvent::FromEventName("Later", "x", 0);
  EXPECT_EQ(named->GetEvent(), nullptr);
  EXPECT_STREQ(named->GetEventName(), "Later");
  named->SetEvent(&event);
  EXPECT_EQ(named->GetEvent(), &event);

  auto sound = CPostedEvent::FromCode(kPostedSoundCompleted, 0, &node);
  EXPECT_EQ(sound->GetObject(), &node);
  EXPECT_EQ(sound->GetText(), nullptr);
  // A world step record has no object, so the node given here is dropped, unlike for the sound
  // code above.
  EXPECT_EQ(CPostedEvent::FromCode(kPostedWorldStep, 0, &node)->GetObject(), nullptr);
  EXPECT_EQ(CPostedEvent::FromTimer(&event, 0)->GetEvent(), &event);
}

// Reads the texts by emptying the queue into a second one and moving all records back, so the
// caller's queue ends up with the same records in the same order.
std::vector<std::string> Texts(CEventQueue& queue) {
  std::vector<std::string> texts;
  CEventQueue copy(false);
  while (auto record = queue.Pop()) {
    texts.push_back(record->GetText() ? record->GetText() : "-");
    copy.Push(std::move(record));
  }
  copy.MoveAllTo(queue);
  return texts;
}

std::unique_ptr<CPostedEvent> Named(const char* text) {
  return CPostedEvent::FromEventName("e", text, 0);
}

TEST(EventQueueTest, KeepsOrderAndMovesEverythingInOneStep) {
  CEventQueue incoming(true);
  CEventQueue frame(false);
  EXPECT_TRUE(incoming.IsLocked());
  EXPECT_EQ(incoming.Pop(), nullptr);

  frame.Push(Named("old"));
  incoming.MoveAllTo(frame);  // an empty queue leaves the other untouched
  EXPECT_EQ(Texts(frame), std::vector<std::string>{"old"});

  incoming.Push(Named("1"));
  incoming.Push(Named("2"));
  // A null push must add no record: the texts below go straight from "2" to the end.
  incoming.Push(nullptr);
  incoming.MoveAllTo(frame);
  EXPECT_TRUE(incoming.IsEmpty());
  EXPECT_EQ(Texts(frame), (std::vector<std::string>{"old", "1", "2"}));

  // The frame thread edits its queue in place while walking it.
  for (CPostedEvent* record = frame.GetFirst(); record;) {
    // The successor is fetched first, because Delete may destroy the record that leads to it.
    CPostedEvent* next = CEventQueue::GetNext(record);
    if (std::string(record->GetText()) == "1") frame.Delete(record);
    record = next;
  }
  EXPECT_EQ(Texts(frame), (std::vector<std::string>{"old", "2"}));
  // The popped record lives until the end of this statement, long enough for its text to be
  // compared.
  EXPECT_EQ(frame.Pop()->GetText(), std::string("old"));
  frame.Clear();
  EXPECT_EQ(frame.GetCount(), 0);
}

}  // namespace
}  // namespace plenar
