/*
 * Checks how a chunk stream becomes events and actions, by packing small text descriptions into
 * bytes and reading them back through an engine. Head, EventList and Manual build the nested text,
 * and Read packs it, opens a chunk stream over the bytes, and gives the stream and the engine the
 * same version before reading. Actions and Texts then flatten what the engine holds so that the
 * tests can compare it. The tests cover action layouts, version-dependent fields, repeated ids,
 * event settings, delays, converted legacy values and failed reads. Engines are not shared between
 * reads, so no case sees the events of another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/event.h"
#include "player/behaviour/event_manager.h"
#include "player/behaviour/test_engine.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/pack_writer.h"

namespace plenar {
namespace {

// The common head of an action chunk with the id: no subject, no parents, no wait.
std::string Head(int id) { return "u8 0; i32 " + std::to_string(id) + " -1 -1 -1; u8 0; "; }

// An event list of one event of the tag, with its settings and action set.
std::string EventList(const std::string& tag, const std::string& settings,
                      const std::string& actions) {
  // The leading number is the list's next action id. Each "end" closes a list of child chunks:
  // first the actions, then the event's own chunks, then the event list. The settings chunk 7399
  // holds plain fields and so has no "end".
  return "i32 100; chunk " + tag + " { chunk 7399 { " + settings + " } chunk 72AS { " + actions +
         " end } end } end";
}
// A manual event named "E" with the actions.
std::string Manual(const std::string& actions) {
  // The settings are the event id 7, two flag bytes and the name.
  return EventList("7303", "i32 7; u8 1 1; str \"E\"", actions);
}

// Returns the reader's own result, so a test can expect failure. A text that does not pack is
// reported here as a test failure of its own; EXPECT is used because gtest's ASSERT macros need a
// function that returns void. The version must have at least four characters.
bool Read(CTestEngine& engine, const std::string& text, const char* version = "0951") {
  std::vector<uint8_t> bytes;
  tools::PackError error;
  const char tag[5] = {version[0], version[1], version[2], version[3], 0};
  EXPECT_TRUE(tools::PackPayload(text, MakeTag(tag), &bytes, &error))
      << error.line << ": " << error.message;
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  // The memory is declared before the stream that reads it, so it is destroyed after it.
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  stream->set_version(MakeTag(tag));
  // The engine takes the version as a decimal number: "0951" becomes 951, since std::stoi defaults
  // to base 10 and the leading zero does not make it octal.
  engine.file_version = std::stoi(version);
  return engine.ReadEvents(*stream);
}

// Gathers the actions of all events into one list, in event order and then in action order. The
// pointers come from the engine's own lists, so use them while the engine lives.
std::vector<CAction*> Actions(const CTestEngine& engine) {
  std::vector<CAction*> out;
  for (CEvent* event : engine.GetEvents().Items<CEvent>()) {
    for (CAction* action : event->GetActions().Items<CAction>()) out.push_back(action);
  }
  return out;
}

// An argument without text gives "?" instead of being dropped, so the count and positions still
// match the argument list.
std::vector<std::string> Texts(const CAction& action) {
  std::vector<std::string> out;
  for (const CActionArgument* a : action.GetArguments().Items<CActionArgument>()) {
    out.push_back(a->GetText() ? a->GetText() : "?");
  }
  return out;
}

// Each action tag with a body of its layout: the type it makes (-1: skipped) and the
// variant-dependent field that shows it was read in the right layout.
TEST(EventReaderTest, EveryActionTagMakesItsTypeWithItsLayout) {
  // A count followed by that many strings: one object name.
  const std::string names = "i32 1; str \"Box\"; ";
  struct Case {
    const char* tag;
    std::string body;
    int32_t type;
  };
  // Several tags make the same type from different layouts: 7404, 7432 and 7441 all give type 4,
  // and 7438, 7464 and 7495 all give 37. The type alone cannot show that the right layout was
  // read, which is why fields are compared further down. A type cannot be worked out from its tag
  // either: 7409 gives 10, but 7431 gives 32.
  const Case kCases[] = {
      {"7400", Head(1), -1},
      {"7401", Head(1), -1},
      {"7402", Head(1) + names + "u8 1 0 0; i32 3; u8 0 0 1; i32 0 0 -1; u8 0 0; f64 0 0", 2},
      {"7403", Head(1) + names, 3},
      {"7404", Head(1) + names, 4},
      {"7432", Head(1) + names + "u8 1 2 3", 4},
      {"7441", Head(1) + names + "u8 1 2 3; f32 1 2 3 4 5 6", 4},
      {"7405", Head(1) + names, 5},
      {"7406", Head(1), 6},
      {"7407", Head(1) + names + "u8 1; i32 2 10 20", 7},
      {"7408", Head(1) + names, 8},
      {"7409", Head(1) + "i32 2; str \"u\" \"t\"", 10},
      {"7410", Head(1) + names, 11},
      {"7415", Head(1) + "str \"Main\" \"run\"", 16},
      {"7418", Head(1) + "chunk BGBS { i32 0xFF8000 1 } end", 19},
      {"7420", Head(1) + names + "u8 1", 21},
      {"7421", Head(1) + names + "u8 0", 22},
      {"7422", Head(1) + "u8 1", 23},
      {"7423", Head(1), -1},
      {"7424", Head(1) + "i32 5 0; f32 2.5; u8 12 1", 25},
      {"7425", Head(1) + names + "f32 1 2 3; i32 0; u8 1", 26},
      {"7426", Head(1) + names + "f32 0 0 0 1; i32 0; u8 0", 27},
      {"7429", Head(1) + "u8 1", 30},
      {"7430", Head(1) + "i32 2 4 5", 31},
      {"7431", Head(1) + names + "u8 1; i32 4 9; u8 1; f64 0.5", 32},
      {"7433", Head(1) + names, -1},
      {"7434", Head(1) + names + "u8 0", 34},
      {"7437", Head(1) + names + "u8 0 1 0", 34},
      {"7435", Head(1) + "i32 1 77", 35},
      {"7438", Head(1) + names + "u8 1 1", 37},
      {"7464", Head(1) + names + "u8 1 1; f32 0.5 2", 37},
      {"7495", Head(1) + names + "u8 1 1 0; f32 1 2 3; u8 0; f32 4 5 6 7 8; u8 0 0", 37},
      {"7439", Head(1) + names, 38},
      {"7440", Head(1) + "i32 12", 39},
      {"7442", Head(1) + names, 40},
      {"7487", Head(1) + names + "u8 1", 40},
      {"7445", Head(1) + names + "u8 0 0", 41},
      {"7455", Head(1) + names + "u8 1; i32 3 8 8 9; u8 5", 46},
      {"7459", Head(1) + names + "u8 1; f64 2", 48},
      {"7460", Head(1) + names + "u8 0; f64 2", 49},
      {"7465", Head(1), -1},
      {"7471", Head(1) + "i32 0; str \"w.kvx\"; i32 3; u8 0 1; matrix identity", 54},
      {"7473", Head(1) + names + "u8 1 0", 55},
      {"7474", Head(1) + names + "u8 0 1 0", 56},
      {"7482", Head(1) + names + "u8 1", -1},
      {"7483", Head(1) + names + "u8 0", 58},
      {"7484", Head(1), -1},
      {"7493", Head(1), -1},
      {"7999", Head(1), -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tag);
    CTestEngine engine;
    // The read must succeed for the skipped tags too: passing over an action is not an error, it
    // just leaves the event without one.
    ASSERT_TRUE(Read(engine, Manual(std::string("chunk ") + c.tag + " { " + c.body + " }")));
    const std::vector<CAction*> actions = Actions(engine);
    if (c.type < 0) {
      EXPECT_TRUE(actions.empty());
      continue;
    }
    // Fatal because the next line takes the first element; it ends the whole test, so later rows
    // do not run.
    ASSERT_EQ(actions.size(), 1u);
    const CAction& a = *actions[0];
    EXPECT_EQ(a.GetTypeId(), c.type);
    EXPECT_EQ(a.GetId(), 1);
    const std::string tag = c.tag;
    // The casts below are unchecked, so a tag added here must be paired with the class that its
    // type makes.
    if (tag == "7402") {
      EXPECT_EQ(static_cast<const COldAnimationAction&>(a).params.repeat_count, 3);
      EXPECT_EQ(static_cast<const COldAnimationAction&>(a).params.last_frame, -1);
      EXPECT_EQ(Texts(a), std::vector<std::string>{"Box"});
    } else if (tag == "7404") {
      // The body of 7404 ends after the names, so this 3 is not read from the chunk; it is the
      // value the action has when the layout stores no buttons.
      EXPECT_EQ(static_cast<const CBindArcballAction&>(a).params.buttons[0], 3);
    } else if (tag == "7441") {
      // The last button and the last of the six floats are compared, as a wrong width earlier in
      // the body would shift them.
      EXPECT_EQ(static_cast<const CBindArcballAction&>(a).params.buttons[2], 3);
      EXPECT_EQ(static_cast<const CBindArcballAction&>(a).params.values[5], 6.0f);
    } else if (tag == "7407") {
      EXPECT_EQ(static_cast<const CPlaySoundAction&>(a).params.end_ms, 20);
    } else if (tag == "7409") {
      EXPECT_EQ(Texts(a), (std::vector<std::string>{"u", "t"}));
    } else if (tag == "7415") {
      EXPECT_STREQ(a.GetType()->GetName(), "Java callback");
      EXPECT_STREQ(a.GetType()->GetScriptText2(), "run");
    } else if (tag == "7418") {
      const auto& p = static_cast<const CSetBackgroundAction&>(a).params;
      // The colour 0xFF8000 splits into bytes 255, 128 and 0, from red down to blue. They are
      // scaled to the range 0 to 1, so green is 128 * 0.003921569, about 0.502.
      EXPECT_EQ(p.red, 1.0f);
      EXPECT_FLOAT_EQ(p.green, 128 * 0.003921569f);
      EXPECT_EQ(p.blue, 0.0f);
    } else if (tag == "7421") {
      EXPECT_EQ(static_cast<const CHideObjectAction&>(a).params.hide, 0);
    } else if (tag == "7422") {
      EXPECT_EQ(*static_cast<const uint8_t*>(
                    static_cast<const CActionArgument*>(a.GetArguments().GetHead())
                        ->GetIf(kArgumentByte)),
                1);
    } else if (tag == "7424") {
      const auto& c2 = static_cast<const CConditionalAction&>(a);
      float constant = 0;
      // The constant is kept as raw bytes, so copying four of them into a float reads the value
      // without breaking the aliasing rules.
      std::memcpy(&constant, &*c2.constant, 4);
      EXPECT_EQ(constant, 2.5f);
      EXPECT_EQ(c2.outcome_mask, 12);
    } else if (tag == "7430") {
      // The first number, 2, is the count and does not appear among the ids.
      EXPECT_EQ(static_cast<const CStopSequenceAction&>(a).params.ids,
                (std::vector<int32_t>{4, 5}));
    } else if (tag == "7434" || tag == "7437") {
      const auto& p = static_cast<const CResetAction&>(a).params;
      // 7434 stores a single byte, 0, yet both flags read 1; 7437 stores three bytes and both read
      // 0.
      EXPECT_EQ(p.full_reset, tag == "7434" ? 1 : 0);
      EXPECT_EQ(p.reset_position, tag == "7434" ? 1 : 0);
    } else if (tag == "7435") {
      EXPECT_TRUE(a.GetArguments().IsEmpty());  // id 77 names no binding
    } else if (tag == "7438") {
      EXPECT_EQ(static_cast<const CStereoAction&>(a).params.c, 0);
    } else if (tag == "7464") {
      EXPECT_EQ(static_cast<const CStereoAction&>(a).params.b, 2.0f);
    } else if (tag == "7495") {
      // 8 is the last float of the longest layout of this type, so it comes out right only if the
      // fields before it were read at their proper widths.
      EXPECT_EQ(static_cast<const CStereoAction&>(a).params.l, 8.0f);
      EXPECT_EQ(static_cast<const CStereoAction&>(a).params.n, 0);
    } else if (tag == "7440") {
      EXPECT_EQ(
          *static_cast<const int32_t*>(
              static_cast<const CActionArgument*>(a.GetArguments().GetHead())->GetIf(kArgumentInt)),
          12);
    } else if (tag == "7487") {
      EXPECT_EQ(static_cast<const CSendMessageAction&>(a).params.send_property_value, 1);
    } else if (tag == "7455") {
      const auto& stop = static_cast<const CStopMotionAction&>(a);
      // The stored count of 3 covers the repeated 8, which is dropped, leaving 8 and 9.
      EXPECT_EQ(stop.ids, (std::vector<int32_t>{8, 9}));
      // This is the trailing byte, stored as 5: a nonzero value is turned into 1.
      EXPECT_EQ(stop.include_children, 1);
      EXPECT_EQ(stop.all_matches, 1);
    } else if (tag == "7460") {
      EXPECT_EQ(static_cast<const CParticleEmissionAction&>(a).params.start, 0);
    } else if (tag == "7471") {
      const auto& p = static_cast<const CLoadWorldAction&>(a).params;
      EXPECT_EQ(*p.world_file_name, "w.kvx");
      EXPECT_EQ(p.a, 3);
      EXPECT_EQ(p.has_transform, 1);
    } else if (tag == "7474") {
      EXPECT_EQ(static_cast<const CWorldVisibilityAction&>(a).params.show, 0);
    } else if (tag == "7483") {
      EXPECT_EQ(static_cast<const CHotspotAction&>(a).params.mode, 0);
    }
  }
}

// Fields that depend on the file's version.
TEST(EventReaderTest, VersionsDecideWhichFieldsAreStored) {
  struct Case {
    const char* version;
    std::string tag;
    std::string body;
    int include_children;  // of the hide or stop record; -1: not checked
    float red;             // of the background record; -1: not checked
  };
  const std::string names = "i32 1; str \"Box\"; ";
  // At 0900 the background colour stands directly in the action's body, while at 0930 and 0951 it
  // sits in a BGBS child chunk, which another child may precede. The last two rows differ in the
  // byte after the ids: 0951 stores it, and at 0950 it is absent and the field reads 0.
  const Case kCases[] = {
      {"0900", "7418", Head(1) + "i32 0xFF0000", -1, 1.0f},
      {"0951", "7418", Head(1) + "chunk BGTN { str \"t\" } chunk BGBS { i32 0xFF0000 2 } end", -1,
       1.0f},
      {"0930", "7418", Head(1) + "chunk BGBS { i32 0 2 } end", -1, 0.0f},
      {"0900", "7420", Head(1) + names + "u8 1", 1, -1},
      {"0951", "7455", Head(1) + names + "u8 0; i32 1 8; u8 1", 1, -1},
      {"0950", "7455", Head(1) + names + "u8 0; i32 1 8", 0, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.tag);
    CTestEngine engine;
    ASSERT_TRUE(Read(engine, Manual("chunk " + c.tag + " { " + c.body + " }"), c.version));
    ASSERT_EQ(Actions(engine).size(), 1u);
    // The reference is to the action held by the engine, not to an element of the temporary
    // vector, so it stays valid after this line.
    const CAction& a = *Actions(engine)[0];
    if (c.tag == "7418") {
      EXPECT_EQ(static_cast<const CSetBackgroundAction&>(a).params.red, c.red);
    } else if (c.tag == "7420") {
      EXPECT_EQ(static_cast<const CHideObjectAction&>(a).params.include_children,
                c.include_children);
    } else {
      EXPECT_EQ(static_cast<const CStopMotionAction&>(a).include_children, c.include_children);
    }
  }
  // Before 0900 "Hide object" stores no include-children byte: the next action follows.
  CTestEngine engine;
  ASSERT_TRUE(Read(engine,
                   Manual("chunk 7420 { " + Head(1) + "i32 0 } chunk 7406 { " + Head(2) + " }"),
                   "0800"));
  // If the reader had wanted the missing byte, the first action would have failed and the second
  // would not be here.
  EXPECT_EQ(Actions(engine).size(), 2u);
}

TEST(EventReaderTest, StopMotionKeepsEachIdOnceInItsFirstPlace) {
  // Every id twice: the first time keeps its place, the repeat goes. Many distinct ids
  // read in one pass each.
  constexpr int kIds = 100000;
  std::string ids = "i32 " + std::to_string(2 * kIds);
  for (int round = 0; round < 2; ++round) {
    // 7919 shares no factor with 100000, so each round runs through all ids from 0 to 99999 once,
    // in scattered order: 0, 7919, 15838 and so on, wrapping to 2947 at i = 13. The largest
    // product, about 792 million, still fits in an int.
    for (int i = 0; i < kIds; ++i) ids += " " + std::to_string((i * 7919) % kIds);
  }
  CTestEngine engine;
  ASSERT_TRUE(Read(
      engine, Manual("chunk 7455 { " + Head(1) + "i32 1; str \"Box\"; u8 0; " + ids + "; u8 1 }")));
  ASSERT_EQ(Actions(engine).size(), 1u);
  const auto& stop = static_cast<const CStopMotionAction&>(*Actions(engine)[0]);
  ASSERT_EQ(stop.ids.size(), size_t{kIds});
  // Fatal, so a wrong order reports the first mismatch instead of up to 100000 of them.
  for (int i = 0; i < kIds; ++i) ASSERT_EQ(stop.ids[i], (i * 7919) % kIds) << i;
  // This byte follows the 200000 ids, so it also shows that the dropped repeats were still
  // consumed from the stream.
  EXPECT_EQ(stop.include_children, 1);
}

TEST(EventReaderTest, EventSettingsByKind) {
  CTestEngine engine;
  const std::string text =
      "i32 40; "
      "chunk 7304 { chunk 7399 { i32 1; u32 4294967295; u8 1 0; str \"T\" } end } "
      "chunk 7305 { chunk 7399 { i32 2; u8 1; i32 2; str \"a\" \"b\"; u8 0 1; str \"C\" } end } "
      "chunk 7311 { chunk 7399 { i32 3; u8 0; i32 2 65 99999; u8 1 1; nostr } end } "
      "chunk 7310 { chunk 7399 { i32 4; str \"n:w.o\"; nostr; i32 17; u8 1 0; u8 1 1; nostr } end "
      "} "
      "chunk 7399 { i32 0 } "
      "end";
  ASSERT_TRUE(Read(engine, text));
  EXPECT_EQ(engine.GetNextActionId(), 40);
  const CEvent* timer = engine.FindEvent("T");
  ASSERT_NE(timer, nullptr);
  // The interval is read as unsigned; as a signed number the same bits would be -1. A float cannot
  // hold 4294967295 exactly, and both sides round to 4294967296.
  EXPECT_FLOAT_EQ(timer->TimerInterval(), 4294967295.0f);
  EXPECT_EQ(timer->GetResettable(), 0);
  EXPECT_EQ(timer->GetId(), 1);
  const CEvent* click = engine.FindEvent("C");
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->GetSequence(), 1);
  EXPECT_EQ(click->GetObjectNames()->GetCount(), 2);
  EXPECT_EQ(click->GetInitiallyActive(), 0);
  // Two of the events have no name for FindEvent to look up, so they are reached by their place in
  // the file.
  std::vector<const CEvent*> events;
  for (const CEvent* e : engine.GetEvents().Items<CEvent>()) events.push_back(e);
  // The fifth chunk in the list, a bare 7399 outside any event, adds no event and does not fail
  // the read.
  ASSERT_EQ(events.size(), 4u);
  // Key 65 is in the table; 99999 is not and adds an entry that matches no key.
  ASSERT_EQ(events[2]->GetKeys()->GetCount(), 2);
  const auto* first = static_cast<const CKeyListEntry*>(events[2]->GetKeys()->GetHead());
  EXPECT_NE(first->GetKey(), nullptr);
  EXPECT_EQ(static_cast<const CKeyListEntry*>(first->GetNext())->GetKey(), nullptr);
  EXPECT_EQ(events[3]->GetWatchedPropertyId(), std::optional<int32_t>(17));
}

TEST(EventReaderTest, DelaysApplyToTheActionReadBefore) {
  CTestEngine engine;
  ASSERT_TRUE(
      Read(engine, Manual("chunk 7457 { chunk 7458 { f64 9 } end } "  // no action yet
                          "chunk 7406 { " +
                          Head(1) +
                          "} "
                          "chunk 7457 { chunk 7458 { f64 250 } chunk 7458 { f64 500 } end } "
                          "chunk 7406 { " +
                          Head(2) + "}")));
  const std::vector<CAction*> actions = Actions(engine);
  ASSERT_EQ(actions.size(), 2u);
  // The later delay replaces the earlier one: 250 then 500 gives 500, not 750.
  EXPECT_EQ(actions[0]->GetDelay(), 500.0);
  // A delay is not carried forward to the next action. The 9 that came before any action is lost
  // as well, or the first action would not be the one with 500.
  EXPECT_EQ(actions[1]->GetDelay(), 0.0);
}

TEST(EventReaderTest, LegacyConversionsOfOldTranslationsAndRotations) {
  struct Case {
    const char* tag;
    int time;
    int loop;
    int time_after;
    float x_after;
  };
  // A stored time of 0 without looping becomes 33 ms. With looping the time stays 0 and the
  // translation is scaled instead, so x goes from 3 to about 0.0901. A nonzero time, such as 20,
  // leaves both as they are. The rotation rows compare just the time, and their last column is
  // unused.
  const Case kCases[] = {
      {"7425", 0, 0, 33, 3.0f},  {"7425", 0, 1, 0, 3.0f * 0.03003003f},
      {"7425", 20, 0, 20, 3.0f}, {"7426", 0, 0, 33, 0},
      {"7426", 0, 1, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.time) + " " + std::to_string(c.loop));
    CTestEngine engine;
    // A translation stores three floats and a rotation four, so the time and loop fields start at
    // different offsets.
    const std::string values = std::string(c.tag) == "7425" ? "f32 3 0 0" : "f32 0 0 0 1";
    ASSERT_TRUE(Read(engine, Manual(std::string("chunk ") + c.tag + " { " + Head(1) + "i32 0; " +
                                    values + "; i32 " + std::to_string(c.time) + "; u8 " +
                                    std::to_string(c.loop) + " }")));
    const CAction& a = *Actions(engine)[0];
    // Wrapped in a string to compare the characters; comparing the two pointers would compare
    // addresses.
    if (std::string(c.tag) == "7425") {
      EXPECT_EQ(static_cast<const COldTranslationAction&>(a).params.time_ms, c.time_after);
      EXPECT_FLOAT_EQ(static_cast<const COldTranslationAction&>(a).params.x, c.x_after);
    } else {
      EXPECT_EQ(static_cast<const COldRotationAction&>(a).params.time_ms, c.time_after);
    }
  }
}

// A failed event is removed; the events before it stay. Counts beyond the bytes left
// fail before anything is allocated.
TEST(EventReaderTest, FailuresRemoveTheEventBeingRead) {
  // Placed before the bad event in the list, so the test can tell removing one event from clearing
  // them all.
  const std::string good = "chunk 7303 { chunk 7399 { i32 1; u8 1 1; str \"Good\" } end } ";
  // The rows fail at different depths: settings that end before the name, a name count of two
  // billion with one string behind it, an action head cut off after its id, and a negative count
  // inside an action. In the last two the settings had already been read whole, and the event must
  // still go.
  const std::string kBad[] = {
      "chunk 7303 { chunk 7399 { i32 2; u8 1 } end } ",  // settings cut short
      "chunk 7305 { chunk 7399 { i32 2; u8 0; i32 2000000000; str \"a\" } end } ",
      "chunk 7303 { chunk 7399 { i32 2; u8 1 1; nostr } chunk 72AS { chunk 7410 { u8 0; i32 1 } "
      "end } end } ",
      "chunk 7303 { chunk 7399 { i32 2; u8 1 1; nostr } chunk 72AS { chunk 7435 { " + Head(1) +
          "i32 -5 } end } end } ",
  };
  for (const std::string& bad : kBad) {
    SCOPED_TRACE(bad);
    CTestEngine engine;
    EXPECT_FALSE(Read(engine, "i32 0; " + good + bad + "end"));
    // Fatal, and exact: a count of 2 would mean that the half-read event was left in the engine.
    ASSERT_EQ(engine.GetEvents().GetCount(), 1);
    EXPECT_NE(engine.FindEvent("Good"), nullptr);
  }
}

}  // namespace
}  // namespace plenar
