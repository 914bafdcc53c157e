// Test support for the typed edits: each test runs under one of the test locales, with the
// runtime settings and the calling thread's locale taken from it before anything is made,
// and with Now fixed, so that "today" and the two-digit-year window do not move.
#pragma once

#include "platform/forms/date_time.h"
#include "platform/forms/locale_test_support.h"

namespace brindle {

class EditLocaleTest : public platform::forms::LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    saved_ = platform::forms::DefaultFormatSettings();
    platform::forms::DefaultFormatSettings() = fs_;
    platform::forms::SetThreadLocale(locale_);
  }
  void TearDown() override {
    platform::forms::SetThreadLocale(nullptr);
    platform::forms::DefaultFormatSettings() = saved_;
  }

  bool German() const { return locale_->Name().rfind("de_DE", 0) == 0; }

 private:
  platform::forms::TFormatSettings saved_;
  platform::forms::ScopedFixedNow fixed_now_;
};

}  // namespace brindle
