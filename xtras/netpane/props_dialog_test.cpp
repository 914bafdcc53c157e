/*
 * Drives CBrowserPropsDialog without a window, with callables in place of the prompts: Answer
 * supplies a text and Cancel declines. The member's block is prepared first, since the dialog
 * copies it on construction; the tests then check the copies or, after Accept, the block itself.
 */
#include "xtras/netpane/props_dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace netpane {
namespace {

using List = CBrowserPropsDialog::List;

// The returned function keeps the pointer, not the characters, so the text must live as long; the
// tests pass string literals.
AskText Answer(const char* text) {
  return [text](std::string* out) {
    *out = text;
    return true;
  };
}
bool Cancel(std::string*) { return false; }

struct DialogTest : ::testing::Test {
  DialogTest() { SetNewMemberValues(&member.block); }
  CBrowserAsset member{};
};

TEST_F(DialogTest, AddingTheFirstEntrySwitchesTheListOnEvenWhenCancelled) {
  CBrowserPropsDialog dialog(&member);
  EXPECT_FALSE(dialog.AddEntry(List::kAllowed, Cancel));
  EXPECT_EQ(dialog.allow_enabled, 1);
  EXPECT_EQ(dialog.Count(List::kAllowed), 0);

  std::string shown;
  ASSERT_TRUE(dialog.AddEntry(List::kBlocked, [&](std::string* text) {
    shown = *text;
    *text = "ads";
    return true;
  }));
  EXPECT_EQ(shown, "New Entry");
  EXPECT_EQ(dialog.block_enabled, 1);
  EXPECT_EQ(dialog.Entry(List::kBlocked, 0), "ads");
}

TEST_F(DialogTest, DeletingTheLastEntrySwitchesTheListOff) {
  AddEntry(member.block.blocked, &member.block.blocked_count, "one");
  AddEntry(member.block.blocked, &member.block.blocked_count, "two");
  // Set by hand: the free AddEntry is given only the list and its count, so it cannot reach the
  // switch.
  member.block.block_enabled = 1;
  CBrowserPropsDialog dialog(&member);
  EXPECT_FALSE(dialog.DeleteEntry(List::kBlocked, -1));  // no selection
  EXPECT_FALSE(dialog.DeleteEntry(List::kBlocked, 2));   // beyond the count
  ASSERT_TRUE(dialog.DeleteEntry(List::kBlocked, 0));
  // "two" has moved up into row 0, so the next delete takes the same row and empties the list.
  EXPECT_EQ(dialog.Entry(List::kBlocked, 0), "two");
  EXPECT_EQ(dialog.block_enabled, 1);
  ASSERT_TRUE(dialog.DeleteEntry(List::kBlocked, 0));
  EXPECT_EQ(dialog.block_enabled, 0);
  EXPECT_EQ(dialog.Entry(List::kBlocked, 0), "");
}

TEST_F(DialogTest, AFullListIgnoresAddWithoutAsking) {
  for (int i = 0; i < 48; ++i) AddEntry(member.block.allowed, &member.block.allowed_count, "e");
  CBrowserPropsDialog dialog(&member);
  bool asked = false;
  // The assignment is also the lambda's result: were the prompt reached, it would accept and leave
  // asked true.
  EXPECT_FALSE(dialog.AddEntry(List::kAllowed, [&](std::string*) { return asked = true; }));
  EXPECT_FALSE(asked);
}

TEST_F(DialogTest, OnlyOkWritesBack) {
  {
    CBrowserPropsDialog cancelled(&member);
    cancelled.AddEntry(List::kAllowed, Answer("example.com"));
    cancelled.start_url = "http://elsewhere/";
  }  // dropped: Cancel
  EXPECT_EQ(member.block.allowed_count, 0);
  EXPECT_EQ(SlotText(member.block.start_url), "blank");
  EXPECT_EQ(member.props_dialog_mark, 0);

  CBrowserPropsDialog dialog(&member);
  dialog.AddEntry(List::kAllowed, Answer("example.com"));
  dialog.AddEntry(List::kAllowed, Answer("intranet"));
  ASSERT_TRUE(dialog.ModifyEntry(List::kAllowed, 1, Answer("corp")));
  // A cancelled edit leaves "corp" in place, which the check after Accept relies on.
  EXPECT_FALSE(dialog.ModifyEntry(List::kAllowed, 1, Cancel));
  dialog.BrowseFile(Answer("/home/me/page.html"));
  dialog.show_scrollbars = 0;
  dialog.Accept();
  EXPECT_EQ(member.props_dialog_mark, 2);
  EXPECT_EQ(member.block.allowed_count, 2);
  // The test never sets this switch: adding to the empty list turned it on.
  EXPECT_EQ(member.block.allow_enabled, 1);
  EXPECT_EQ(SlotText(member.block.allowed[1]), "corp");
  EXPECT_EQ(SlotText(member.block.start_url), "/home/me/page.html");
  EXPECT_EQ(member.block.show_scrollbars, 0);
}

}  // namespace
}  // namespace netpane
