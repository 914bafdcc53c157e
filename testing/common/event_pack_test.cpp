#include "testing/common/event_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/format/tag.h"
#include "testing/common/pack_writer.h"

namespace plenar::tools {
namespace {

std::vector<uint8_t> Packed(const std::string& description, uint32_t version) {
  std::vector<uint8_t> bytes;
  PackError error;
  EXPECT_TRUE(PackPayload(description, version, &bytes, &error))
      << "line " << error.line << ": " << error.message << "\n"
      << description;
  return bytes;
}

// Each named description writes the same bytes as the chunks it stands for, written out
// field by field as the player reads them.
TEST(EventPackTest, NamedEventsWriteTheChunksTheyName) {
  struct Case {
    const char* name;
    const char* named;
    const char* raw;
  };
  const Case kCases[] = {
      {"world start: a background, a looping turn",
       R"(events 20 { event world-start 602 "Start" {
            action set-background 1 { chunk BGBS { i32 0x336699 1 }; end }
            action rotation 2 "cube" { settings common loop; track linear 2 6.2831855 4000 }
          } })",
       R"(chunk 72ES { i32 20
            chunk 7300 {
              chunk 7399 { i32 602; u8 1 1; str "Start" }
              chunk 72AS {
                chunk 7418 { u8 0; i32 1 -1 -1 -1; u8 0; chunk BGBS { i32 0x336699 1 }; end }
                chunk 7445 { u8 0; i32 2 -1 -1 -1; u8 0; i32 1; str "cube"
                             settings common loop; track linear 2 6.2831855 4000 }
                end }
              end }
            end })"},
      {"a click in sequence: hide the subject, trigger another event",
       R"(events 5 { event left-click 603 "Click" sequence "cube" "ball" inactive once {
            action hide 3 subject { u8 0 }
            action trigger-event 4 "Go"
          } })",
       R"(chunk 72ES { i32 5
            chunk 7305 {
              chunk 7399 { i32 603; u8 1; i32 2; str "cube" "ball"; u8 0 0; str "Click" }
              chunk 72AS {
                chunk 7420 { u8 1; i32 3 -1 -1 -1; u8 0; i32 0; u8 0 }
                chunk 7410 { u8 0; i32 4 -1 -1 -1; u8 0; i32 1; str "Go" }
                end }
              end }
            end })"},
      {"a manual event: a sequence of messages, the second delayed",
       R"(events 8 { event manual 604 "Go" {
            action sequence 5 { u8 0 }
            action send-message 6 sequence 5 wait "step one"
            action send-message 7 sequence 5 delay 500 "step two"
          } })",
       R"(chunk 72ES { i32 8
            chunk 7303 {
              chunk 7399 { i32 604; u8 1 1; str "Go" }
              chunk 72AS {
                chunk 7429 { u8 0; i32 5 -1 -1 -1; u8 0; u8 0 }
                chunk 7442 { u8 0; i32 6 -1 -1 5; u8 1; i32 1; str "step one" }
                chunk 7442 { u8 0; i32 7 -1 -1 5; u8 0; i32 1; str "step two" }
                chunk 7457 { chunk 7458 { f64 500 }; end }
                end }
              end }
            end })"},
      {"a timer running an expression, with a property set after the actions",
       R"(event timer 605 "Tick" 1000 once {
            action expression 8 { i32 1 501 }
            chunk 72PS { property text "Kind" "tick" }
          })",
       R"(chunk 7304 {
            chunk 7399 { i32 605; u32 1000; u8 1 0; str "Tick" }
            chunk 72AS { chunk 7435 { u8 0; i32 8 -1 -1 -1; u8 0; i32 1 501 }; end }
            chunk 72PS { property text "Kind" "tick" }
            end })"},
      {"a key with a test and its two branches",
       R"(event key-press 606 "Key a" suppress 97 65 {
            action test 9 { i32 9001 0; f32 2; u8 1 0 }
            action send-message 10 then 9 "equal"
            action send-message 11 else 9 "different"
          })",
       R"(chunk 7311 {
            chunk 7399 { i32 606; u8 1; i32 2 97 65; u8 1 1; str "Key a" }
            chunk 72AS {
              chunk 7424 { u8 0; i32 9 -1 -1 -1; u8 0; i32 9001 0; f32 2; u8 1 0 }
              chunk 7442 { u8 0; i32 10 9 -1 -1; u8 0; i32 1; str "equal" }
              chunk 7442 { u8 0; i32 11 -1 9 -1; u8 0; i32 1; str "different" }
              end }
            end })"},
      {"a property change named by id",
       R"(event property-change 607 "Moved" "triangle" nostr id 9001 flags 1 0 {})",
       R"(chunk 7310 {
            chunk 7399 { i32 607; str "triangle"; nostr; i32 9001; u8 1 0; u8 1 1; str "Moved" }
            chunk 72AS { end }
            end })"},
      {"a property change named by name has no id",
       R"(event property-change 608 "Named" "triangle" "Speed" {})",
       R"(chunk 7310 {
            chunk 7399 { i32 608; str "triangle" "Speed"; u8 0 0; u8 1 1; str "Named" }
            chunk 72AS { end }
            end })"},
      {"sounds and loads",
       R"(event sound-done 609 "Rang" "bell" "gong" { action beep 12 }
          event load-done 610 "Loaded" 0x4C4F4144 "Annex" { action play-sound 13 "bell" { u8 0; i32 1 0 0 } })",
       R"(chunk 7309 {
            chunk 7399 { i32 609; i32 2; str "bell" "gong"; u8 1 1; str "Rang" }
            chunk 72AS { chunk 7406 { u8 0; i32 12 -1 -1 -1; u8 0 }; end }
            end }
          chunk 7313 {
            chunk 7399 { i32 610; i32 0x4C4F4144 0 1; str "Annex"; u8 1 1; str "Loaded" }
            chunk 72AS { chunk 7407 { u8 0; i32 13 -1 -1 -1; u8 0; i32 1; str "bell"; u8 0; i32 1 0 0 }; end }
            end })"},
  };
  for (const uint32_t version : {MakeTag("0951"), MakeTag("0100")}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      const std::vector<uint8_t> named = Packed(c.named, version);
      EXPECT_FALSE(named.empty());
      EXPECT_EQ(named, Packed(c.raw, version));
    }
  }
}

TEST(EventPackTest, RefusesWhatItCannotWrite) {
  struct Case {
    const char* name;
    const char* description;
    const char* message;  // a part of the message
  };
  const Case kCases[] = {
      {"unknown kind", R"(event hover 1 "x" {})", "unknown event kind 'hover'"},
      {"no name", R"(event manual 1 {})", "missing"},
      {"unknown action", R"(event manual 1 "x" { action fly 2 })", "unknown action 'fly'"},
      {"texts for an action that takes none", R"(event manual 1 "x" { action beep 2 "now" })",
       "beep takes no texts"},
      {"texts for an action whose block writes them",
       R"(event manual 1 "x" { action set-background 2 "red" })", "takes no texts"},
      {"an option after the texts", R"(event manual 1 "x" { action hide 2 "cube" wait })", "wait"},
      {"a negative delay", R"(event manual 1 "x" { action beep 2 delay -5 })", "delay"},
      {"an action outside an event", R"(action beep 2)", "belongs in the block of an event"},
      {"a timer without its interval", R"(event timer 1 "x" {})", "missing"},
      {"a bad statement in an action's block",
       R"(event manual 1 "x" { action rotation 2 "cube" { track sideways 1 } })", "track"},
      {"a second number of action ids", R"(events 1 2 {})", "unexpected argument '2'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    PackError error;
    EXPECT_FALSE(PackPayload(c.description, MakeTag("0951"), &bytes, &error));
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

}  // namespace
}  // namespace plenar::tools
