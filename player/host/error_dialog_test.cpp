/*
 * Checks the way from option ids to radios and back to the chosen id, on two levels. Scripted
 * error-dialog responders capture the model and answer a radio; with none installed, the template
 * handed to the window system is captured instead. Both hooks outlive a single test, so each has
 * to be put back.
 */
#include "player/host/error_dialog.h"

#include <gtest/gtest.h>

#include "platform/window/dialogs.h"
#include "player/host/loader_thread.h"

namespace plenar {
namespace {

class ErrorDialogTest : public testing::Test {
 protected:
  // The responders capture a test's locals by reference, so none may stay installed once the test
  // is over.
  ~ErrorDialogTest() override { SetErrorDialogResponder(nullptr); }
};

TEST_F(ErrorDialogTest, ContinueAnswersTheCheckedOption) {
  struct Case {
    const char* name;
    int answer;  // the radio the responder reports; -1: no responder
    int expected;
  };
  // -1 leaves the dialog to the window system, while 0 is a responder's own answer for a closed
  // dialog. The last row picks 241, whose option id is 0, so the result is 0 as well.
  const Case kCases[] = {
      {"unattended", -1, kStringDownloadPlugin},
      {"first radio", kDialogFirstOption, kStringDownloadPlugin},
      {"second radio", kDialogFirstOption + 1, kStringContinueLoading},
      {"closed", 0, 0},
      {"third radio, no option there", kDialogFirstOption + 2, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ErrorDialogModel seen;
    if (c.answer >= 0) {
      SetErrorDialogResponder([&](const ErrorDialogModel& model) {
        seen = model;
        return c.answer;
      });
    } else {
      SetErrorDialogResponder(nullptr);
    }
    EXPECT_EQ(CErrorDialog::ShowString(kStringNewerMinor, kStringDownloadPlugin,
                                       kStringContinueLoading, 0),
              c.expected);
    if (c.answer >= 0) {
      EXPECT_EQ(seen.message, ModuleString(kStringNewerMinor));
      ASSERT_EQ(seen.options.size(), 2u);
      EXPECT_EQ(seen.options[0].control, kDialogFirstOption);
      EXPECT_EQ(seen.options[0].text, "Download new plug-in");
      EXPECT_EQ(seen.options[1].string_id, kStringContinueLoading);
      EXPECT_EQ(seen.checked_control, kDialogFirstOption);
      EXPECT_FALSE(seen.details.has_value());
    }
  }
}

TEST_F(ErrorDialogTest, OptionsWithoutTextAreNotShown) {
  ErrorDialogModel seen;
  SetErrorDialogResponder([&](const ErrorDialogModel& model) {
    seen = model;
    return kDialogFirstOption + 2;
  });
  // Id 0 is skipped and 999 yields no text, so only the third option is shown. It stays at radio
  // 241, and answering 241 must still find its id.
  EXPECT_EQ(CErrorDialog::Show("m", std::string("why"), 0, 999, kStringStopLoading),
            kStringStopLoading);
  ASSERT_EQ(seen.options.size(), 1u);
  EXPECT_EQ(seen.options[0].control, kDialogFirstOption + 2);
  EXPECT_EQ(seen.details, "why");
}

// Without a responder of its own the dialog is the window system's template 223: the
// message, one radio per option, the details read-only and "Continue".
TEST_F(ErrorDialogTest, TheWindowSystemRunsTemplate223) {
  namespace pw = platform::window;
  SetErrorDialogResponder(nullptr);
  // This first run uses whatever dialog responder the window system already has, before the test
  // puts its own in place.
  EXPECT_EQ(CErrorDialog::ShowString(kStringNewerMinor, kStringDownloadPlugin,
                                     kStringContinueLoading, 0),
            kStringDownloadPlugin);
  pw::DialogTemplate seen;
  pw::DialogResponder previous = pw::SetDialogResponder([&](const pw::DialogTemplate& d) {
    seen = d;
    return pw::DialogResult{kDialogContinue, {kDialogFirstOption + 1}};
  });
  EXPECT_EQ(CErrorDialog::Show("m", std::string("why"), kStringDownloadPlugin,
                               kStringContinueLoading, 0),
            kStringContinueLoading);
  EXPECT_EQ(seen.template_id, 223);
  // Message, two radios, details and "Continue" make five; without details there would be four.
  ASSERT_EQ(seen.controls.size(), 5u);
  EXPECT_EQ(seen.controls[0].id, kDialogMessageText);
  EXPECT_TRUE(seen.controls[1].checked);
  EXPECT_EQ(seen.controls[3].kind, pw::DialogControl::Kind::kReadOnlyEdit);
  EXPECT_EQ(seen.controls[4].id, kDialogContinue);
  // Closed without "Continue": no choice.
  pw::SetDialogResponder([](const pw::DialogTemplate&) { return pw::DialogResult{}; });
  // A default result does not name "Continue" as its button, so no radio is looked at.
  EXPECT_EQ(CErrorDialog::ShowString(kStringNewerMinor, kStringDownloadPlugin, 0, 0), 0);
  // The fixture resets only the error dialog's responder, so this one is restored by hand.
  pw::SetDialogResponder(previous);
}

}  // namespace
}  // namespace plenar
