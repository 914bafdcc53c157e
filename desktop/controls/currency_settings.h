// TQmxCurrencySettings: how a mask edit shows and reads a currency amount. Amounts are
// held in ten-thousandths (64-bit fixed point). A pattern is literal text in which "1,1"
// stands for the number and "¤" (U+00A4) for the symbol; the settings take their patterns,
// symbol, separators, digits and grouping from the calling thread's locale unless the
// program sets its own (cmUser).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/controls/object.h"

namespace brindle {

enum TQmxCurrencyMode { cmSystem, cmUser };
KVX_FORMS_ENUM(TQmxCurrencyMode, cmSystem, cmUser)

// The patterns for amounts of 0 and more, by the locale's currency format 0 to 3.
inline constexpr const char* kPositiveCurrencyPatterns[] = {"¤1,1", "1,1¤", "¤ 1,1", "1,1 ¤"};
// The patterns for amounts below 0, by the locale's negative currency format 0 to 15.
inline constexpr const char* kNegativeCurrencyPatterns[] = {
    "(¤1,1)", "-¤1,1",  "¤-1,1",  "¤1,1-",  "(1,1¤)", "-1,1¤",  "1,1-¤",   "1,1¤-",
    "-1,1 ¤", "-¤ 1,1", "1,1 ¤-", "¤ 1,1-", "¤ -1,1", "1,1- ¤", "(¤ 1,1)", "(1,1 ¤)"};

class TQmxCurrencySettings : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxCurrencySettings, TQmxObject)
  // GroupSize 3, then the locale's values.
  TQmxCurrencySettings();

  // From other settings: SystemDefaults through its setter, then, only when the result is
  // cmUser, the symbol, digits, separators and patterns (not GroupSize).
  void Assign(const TPersistent* source) override;

  TQmxCurrencyMode SystemDefaults() const { return system_defaults_; }
  // Stores a different value; back to cmSystem it reloads the locale's values without
  // notifying.
  void SetSystemDefaults(TQmxCurrencyMode value);
  // The three texts by index: 0 PositiveFormatStr, 1 NegativeFormatStr, 2 Symbol. The
  // setter stores a different value and notifies.
  const std::string& GetFormatStr(int index) const;
  void SetFormatStr(int index, const std::string& value);
  const std::string& PositiveFormatStr() const { return GetFormatStr(0); }
  const std::string& NegativeFormatStr() const { return GetFormatStr(1); }
  const std::string& Symbol() const { return GetFormatStr(2); }

  // Digits per thousands group; 0 groups nothing.
  uint8_t GroupSize = 3;
  // Decimals shown.
  uint8_t Digits = 2;
  // One character each (UTF-8); an empty ThousandSep groups nothing.
  std::string ThousandSep = ",";
  std::string DecimalSep = ".";

  // Reads the calling thread's locale: symbol, both patterns (a format number outside the
  // tables leaves its pattern), grouping, digits and both separators.
  void LoadSystemDefaults();

  // The text of an amount in ten-thousandths: the pattern of its sign with the number
  // (decimals cut to Digits, not rounded, then padded with zeros; grouped) and the symbol
  // in place.
  std::string FormatCurrency(int64_t amount) const;
  // The amount of a text in ten-thousandths, rounded: the symbol's first occurrence and
  // everything but digits and DecimalSep are ignored. The text is negative when it starts
  // with "-", or carries the sign the way NegativeFormatStr marks it (parentheses or a
  // minus anywhere), so that every text FormatCurrency writes reads back. Empty, unreadable
  // and out-of-range texts give 0.
  int64_t ParseCurrency(std::string_view text) const;
  // The character position (1-based) of the first "1" in the pattern of amount's sign;
  // 0 when there is none.
  int NumberPosition(int64_t amount) const;

 private:
  // The number of |amount| with DecimalSep and ThousandSep, without sign.
  std::string GroupedNumber(int64_t amount) const;

  TQmxCurrencyMode system_defaults_ = cmSystem;
  std::string texts_[3];
};

}  // namespace brindle
