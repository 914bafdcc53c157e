/*
 * Drives the settings page through the property frame as a user would, then checks both what the
 * dialog showed and what the control holds afterwards. The fixture replaces the process's dialog
 * driver and file responder; each run plays a test's steps between two optional callbacks, while
 * file requests are recorded and answered from a queue. Every run gets a new page but the
 * fixture's one control, so whatever outlives a run lives in the control. Run results separate an
 * applied or accepted frame (1), a cancelled or unanswered one (0) and a refused object (-1).
 */
#include "player/host/korvex_ctrl_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "player/host/korvex_control.h"
#include "player/host/recording_proxy.h"

namespace plenar {
namespace {

namespace pw = platform::window;
using com::ComPtr;
using com::MakeComObject;

TEST(EmbeddedSizeText, KilobytesRoundUp) {
  // The sizes sit on both sides of a kilobyte boundary: 1024 bytes still read as 1 Kb, and one
  // byte more gives 2 Kb. Zero gets words instead of a number.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "Nothing Embedded"}, {1, "1 Kb"}, {1024, "1 Kb"}, {1025, "2 Kb"}, {1 << 20, "1024 Kb"}};
  for (const auto& [size, text] : cases) EXPECT_EQ(EmbeddedSizeText(size), text) << size;
}

// A control and its page; the frame is driven by dialog steps and a file answerer.
class CtrlPageTest : public testing::Test {
 protected:
  CtrlPageTest() {
    previous_driver_ = pw::SetDialogDriver([this](pw::Dialog& d) {
      // Sampled before the test's callback and steps, so it is the state in which the page opened.
      shown_apply_enabled_ = d.IsEnabled(kFrameApply);
      if (before_) before_(d);
      pw::PlayDialogSteps(d, steps_, {});
      if (after_) after_(d);
    });
    previous_files_ = pw::SetFileResponder([this](const pw::OpenFileRequest& request) {
      requests_.push_back(request);
      // Stays without a value when the queue has run out, which answers the same way as a queued
      // nullopt: no file chosen.
      std::optional<std::string> answer;
      if (!files_.empty()) {
        answer = files_.front();
        files_.erase(files_.begin());
      }
      return answer;
    });
  }
  // Both handlers capture this fixture, so they must be replaced before its members go.
  ~CtrlPageTest() override {
    pw::SetDialogDriver(previous_driver_);
    pw::SetFileResponder(previous_files_);
  }

  int Run() {
    ComPtr<CKorvexCtrlPage> page = MakeComObject<CKorvexCtrlPage>();
    return RunPropertyFrame(0, static_cast<IKorvexP*>(control.Get()), page.Get());
  }
  std::string Src() {
    com::BSTR src = nullptr;
    control->get_SRC(&src);
    std::string text = com::BstrToUtf8(src);
    // The getter hands over a string of its own, freed here once its text has been copied.
    com::SysFreeString(src);
    return text;
  }
  std::string TempFile(const std::string& name, size_t size) {
    const std::string path = testing::TempDir() + "/ctrl_page_" + name;
    // The stream is a temporary, so the file is written and closed before its path is returned.
    std::ofstream(path, std::ios::binary) << std::string(size, 'k');
    return path;
  }

  ScopedMemorySettings settings;
  ComPtr<CKorvexP> control = MakeComObject<CKorvexP>();
  std::vector<std::string> steps_;
  std::vector<std::optional<std::string>> files_;
  std::vector<pw::OpenFileRequest> requests_;
  std::function<void(pw::Dialog&)> before_, after_;
  // Starts true, so that a test expecting false fails if the driver never ran.
  bool shown_apply_enabled_ = true;
  pw::DialogDriver previous_driver_;
  pw::FileResponder previous_files_;
};

TEST_F(CtrlPageTest, ShowsTheControlAndOkAppliesWhatWasChanged) {
  control->put_SRC(com::Bstr("old.kvx").Get());
  std::string shown_src;
  before_ = [&](pw::Dialog& d) { shown_src = d.ItemText(205).value_or("?"); };
  steps_ = {"text:205=new.kvx", "check:204", "ok"};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(shown_src, "old.kvx");
  EXPECT_FALSE(shown_apply_enabled_);  // a clean page has nothing to apply
  EXPECT_EQ(Src(), "new.kvx");
  com::VARIANT_BOOL view = 0;
  control->get_ViewFinished(&view);
  EXPECT_NE(view, 0);
}

TEST_F(CtrlPageTest, CancelAndAnUntouchedOkLeaveTheControlAlone) {
  control->put_SRC(com::Bstr("kept.kvx").Get());
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"text:205=lost.kvx", "cancel"}, 0},
      {{"text:205=lost.kvx"}, 0},  // closed without an answer
      {{"ok"}, 1},                 // accepted, with nothing to apply
  };
  for (const auto& [steps, result] : cases) {
    // The control is shared by all three runs, so text typed into an earlier, abandoned page must
    // not come back with the later plain OK.
    steps_ = steps;
    EXPECT_EQ(Run(), result) << steps.front();
    EXPECT_EQ(Src(), "kept.kvx");
  }
}

TEST_F(CtrlPageTest, ApplyActsAtOnceAndStaysOpen) {
  bool enabled_after_edit = false, open_after_apply = false;
  steps_ = {"text:205=a.kvx"};
  after_ = [&](pw::Dialog& d) {
    enabled_after_edit = d.IsEnabled(kFrameApply);
    d.UserClick(kFrameApply);
    // Both halves matter: the frame has not ended, and applying has made the page clean again.
    open_after_apply = !d.Ended() && !d.IsEnabled(kFrameApply);
    d.UserClick(pw::kIdCancel);
  };
  EXPECT_EQ(Run(), 1);  // applied once, even though the frame was cancelled after
  EXPECT_TRUE(enabled_after_edit);
  EXPECT_TRUE(open_after_apply);
  EXPECT_EQ(Src(), "a.kvx");
}

TEST_F(CtrlPageTest, BrowsePutsTheChosenFileIntoTheName) {
  control->put_SRC(com::Bstr("start.kvx").Get());
  // One answer for each click on 206: the first declines and the second names a file, which OK
  // then applies.
  files_ = {std::nullopt, "/tmp/chosen.kvx"};
  steps_ = {"click:206", "click:206", "ok"};
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0].title, "Select Korvex Object");
  EXPECT_EQ(requests_[0].filter_pattern, "*.kvx");
  EXPECT_EQ(requests_[0].initial, "start.kvx");
  EXPECT_EQ(Src(), "/tmp/chosen.kvx");
}

TEST_F(CtrlPageTest, EmbedAndRemoveActOnTheControlAtOnce) {
  // Taken in this order by the three clicks on 201; only the first file has bytes to embed, and
  // its 1025 bytes show as 2 Kb.
  files_ = {TempFile("big.kvx", 1025), TempFile("empty.kvx", 0), "/nonexistent/x.kvx"};
  std::vector<std::string> sizes;
  bool dirty_after_remove = true;
  after_ = [&](pw::Dialog& d) {
    d.UserClick(201);
    sizes.push_back(d.ItemText(207).value_or("?"));
    d.UserClick(201);  // an empty file changes nothing
    sizes.push_back(d.ItemText(207).value_or("?"));
    d.UserClick(201);  // nor does one that cannot be opened
    sizes.push_back(d.ItemText(207).value_or("?"));
    d.UserClick(pw::kIdCancel);
  };
  // The result is 0 although the control has changed, because embedding does not wait for Apply.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(requests_.at(0).title, "Embed Korvex Object");
  EXPECT_EQ(requests_.at(0).initial, "");
  EXPECT_EQ(sizes, (std::vector<std::string>{"2 Kb", "2 Kb", "2 Kb"}));
  int32_t size = 0;
  control->GetSize(&size);
  EXPECT_EQ(size, 1025);  // the frame's Cancel does not undo it

  // Remove empties it and does not make the page dirty.
  after_ = [&](pw::Dialog& d) {
    d.UserClick(202);
    sizes.push_back(d.ItemText(207).value_or("?"));
    dirty_after_remove = d.IsEnabled(kFrameApply);
    d.UserClick(pw::kIdCancel);
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(sizes.back(), "Nothing Embedded");
  EXPECT_FALSE(dirty_after_remove);
  control->GetSize(&size);
  EXPECT_EQ(size, 0);
}

TEST_F(CtrlPageTest, EmbeddingAnEmptyFileMakesThePageDirty) {
  files_ = {TempFile("empty2.kvx", 0)};
  bool dirty = false;
  after_ = [&](pw::Dialog& d) {
    d.UserClick(201);
    dirty = d.IsEnabled(kFrameApply);
    d.UserClick(pw::kIdCancel);
  };
  // Cancelled and its result ignored: what counts is that the click enabled Apply, even though the
  // file had no bytes to embed.
  Run();
  EXPECT_TRUE(dirty);
}

TEST_F(CtrlPageTest, AnObjectThatIsNoControlIsRefused) {
  ComPtr<CKorvexCtrlPage> page = MakeComObject<CKorvexCtrlPage>();
  auto other = MakeComObject<CKorvexCtrlPage>();  // any object without IKorvexP
  // The cast chooses one interface of the other page to pass as the object; it is a valid object,
  // unlike the null below, yet both are refused with -1.
  EXPECT_EQ(RunPropertyFrame(0, static_cast<com::IPropertyPage*>(other.Get()), page.Get()), -1);
  EXPECT_EQ(RunPropertyFrame(0, nullptr, page.Get()), -1);
  // A clean page has nothing to apply.
  EXPECT_EQ(page->Apply(), com::S_OK);
  com::PROPPAGEINFO info;
  ASSERT_EQ(page->GetPageInfo(&info), com::S_OK);
  EXPECT_EQ(com::Utf16ToUtf8(info.pszTitle), "Korvex Settings");
  // The title belongs to the caller, who frees it after the text has been converted.
  com::CoTaskMemFree(info.pszTitle);
}

// Without dialog steps, a responder answers the frame: its edits and checks act as typing
// and clicks, then its button is pressed.
TEST_F(CtrlPageTest, AResponderAnswersTheFrame) {
  // Removes the driver the fixture installed; its destructor still restores the one from before
  // the test.
  pw::SetDialogDriver(nullptr);
  pw::DialogTemplate shown;
  const pw::DialogResponder previous = pw::SetDialogResponder([&](const pw::DialogTemplate& t) {
    shown = t;
    pw::DialogResult result = pw::UnattendedAnswer(t);
    result.button = pw::kIdOk;
    result.texts = {{205, "answered.kvx"}};
    return result;
  });
  EXPECT_EQ(Run(), 1);
  // Restored before the checks, because the responder refers to this function's locals and a
  // failing ASSERT would return early.
  pw::SetDialogResponder(previous);
  EXPECT_EQ(shown.template_id, 115);
  EXPECT_EQ(shown.caption, "Korvex Settings");
  EXPECT_EQ(Src(), "answered.kvx");
  ASSERT_FALSE(shown.controls.empty());
  EXPECT_EQ(shown.controls.front().id, pw::kIdOk);
}

}  // namespace
}  // namespace plenar
