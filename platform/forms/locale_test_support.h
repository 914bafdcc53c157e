// Test support: the three locales the conversion tables run under, and the runtime
// settings of each.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/forms/format_settings.h"
#include "platform/forms/locale_info.h"

namespace platform::forms {

inline constexpr const char* kTestLocales[] = {"C", "en_US.UTF-8", "de_DE.UTF-8"};

class LocaleTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    locale_ = Locale::Open(GetParam());
    ASSERT_NE(locale_, nullptr) << GetParam() << " is missing; scripts/install-deps generates it";
    fs_ = GetLocaleFormatSettings(*locale_);
  }

  // A number written with '.' for the decimal and ',' for the thousand separator, in the
  // locale's separators.
  std::string L(std::string_view text) const {
    std::string out;
    for (char c : text) {
      if (c == '.') {
        out += fs_.decimal_separator;
      } else if (c == ',') {
        out += fs_.thousand_separator;
      } else {
        out += c;
      }
    }
    return out;
  }

  std::shared_ptr<const Locale> locale_;
  TFormatSettings fs_;
};

inline std::string LocaleTestName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name;
  for (const char* p = info.param; *p != 0; ++p) name += (isalnum(*p) ? *p : '_');
  return name;
}

}  // namespace platform::forms
