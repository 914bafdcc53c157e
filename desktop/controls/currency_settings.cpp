/*
 * Turns currency amounts, held as 64-bit ten-thousandths, into text and back. The formatter, the
 * parser and the position lookup all work from the same state: two sign patterns, a symbol,
 * separators, a digit count and a group size. That state comes from the thread's locale on
 * construction and on a return to cmSystem, or from setters and Assign. Formatting picks a pattern
 * by sign and fills in an unsigned number; parsing drops the symbol, looks for a sign mark, then
 * collects digits.
 */
#include "desktop/controls/currency_settings.h"

#include <algorithm>

#include "desktop/controls/system_info.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/conversions.h"
#include "platform/forms/text_utils.h"

namespace brindle {

namespace pf = platform::forms;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

namespace {

// Kinds of the locale texts (GetLocaleText) the settings read.
constexpr int kCurrDigitsKind = 1;
constexpr int kCurrencyKind = 2;
constexpr int kNegCurrKind = 8;
constexpr int kSymbolKind = 13;
constexpr int kDecimalKind = 15;
constexpr int kMonGroupingKind = 20;
constexpr int kMonThousandKind = 21;

constexpr char32_t kSymbolChar = 0xA4;
constexpr uint64_t kUnitsPerWhole = 10000;

// Cuts after the first decoded character, not the first byte, so a separator such as a no-break
// space stays whole.
std::string FirstChar(std::string_view s) {
  if (s.empty()) return "";
  size_t pos = 0;
  pf::DecodeUtf8(s, &pos);
  return std::string(s.substr(0, pos));
}

bool ReadNumber(std::string_view s, int32_t* value) { return pf::TryStrToInt(s, value); }

}  // namespace

const ClassInfo& TQmxCurrencySettings::StaticClass() {
  using C = TQmxCurrencySettings;
  // Builds a getter and setter for one slot of texts_. The index is captured by value because the
  // accessors outlive this call.
  auto text = [](int index) {
    return std::pair([index](const C& c) { return c.GetFormatStr(index); },
                     [index](C& c, const std::string& v) { c.SetFormatStr(index, v); });
  };
  static const ClassInfo& info =
      ClassBuilder<C>("TQmxCurrencySettings")
          .Property("SystemDefaults", &C::SystemDefaults, &C::SetSystemDefaults)
          .Default(cmSystem)
          .Property("PositiveFormatStr", text(0).first, text(0).second)
          .Property("NegativeFormatStr", text(1).first, text(1).second)
          .Property("Symbol", text(2).first, text(2).second)
          .Build();
  return info;
}

TQmxCurrencySettings::TQmxCurrencySettings() {
  // Set before the load, which leaves GroupSize alone when the locale's grouping text is not a
  // number.
  GroupSize = 3;
  LoadSystemDefaults();
}

void TQmxCurrencySettings::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxCurrencySettings*>(source);
  if (other == nullptr) {
    TQmxObject::Assign(source);
    return;
  }
  if (other == this) return;
  // Runs first because it decides the rest: when the source is cmSystem, a cmUser target reloads
  // the locale here and nothing more is copied.
  SetSystemDefaults(other->system_defaults_);
  if (system_defaults_ != cmUser) return;
  // Writes the texts directly instead of through SetFormatStr, so listeners get the single
  // DoChange below, once every value is in place.
  texts_[2] = other->texts_[2];
  Digits = other->Digits;
  DecimalSep = other->DecimalSep;
  ThousandSep = other->ThousandSep;
  texts_[0] = other->texts_[0];
  texts_[1] = other->texts_[1];
  DoChange();
}

void TQmxCurrencySettings::SetSystemDefaults(TQmxCurrencyMode value) {
  if (value == system_defaults_) return;
  system_defaults_ = value;
  // A switch to cmUser loads nothing: the current values stay as the starting point for the
  // program's own.
  if (value == cmSystem) LoadSystemDefaults();
}

const std::string& TQmxCurrencySettings::GetFormatStr(int index) const {
  // An index outside 0 to 2 is pulled to the nearest slot: -1 reads the positive pattern, 7 the
  // symbol.
  return texts_[std::clamp(index, 0, 2)];
}

void TQmxCurrencySettings::SetFormatStr(int index, const std::string& value) {
  SetAndNotify(texts_[std::clamp(index, 0, 2)], value);
}

void TQmxCurrencySettings::LoadSystemDefaults() {
  texts_[2] = GetLocaleText(kSymbolKind);
  int32_t number = 0;
  // The format number indexes a fixed table, so it is used after a successful read and a check of
  // both bounds.
  if (ReadNumber(GetLocaleText(kNegCurrKind), &number) && number >= 0 &&
      number < static_cast<int32_t>(std::size(kNegativeCurrencyPatterns))) {
    texts_[1] = kNegativeCurrencyPatterns[number];
  }
  if (ReadNumber(GetLocaleText(kCurrencyKind), &number) && number >= 0 &&
      number < static_cast<int32_t>(std::size(kPositiveCurrencyPatterns))) {
    texts_[0] = kPositiveCurrencyPatterns[number];
  }
  const std::string grouping = GetLocaleText(kMonGroupingKind);
  // Takes the first group's size: "3;0" gives 3. Without a semicolon, find returns npos and the
  // whole text is read.
  if (ReadNumber(grouping.substr(0, grouping.find(';')), &number)) {
    GroupSize = static_cast<uint8_t>(std::clamp(number, 0, 255));
  }
  if (ReadNumber(GetLocaleText(kCurrDigitsKind), &number)) {
    // Clamped before the cast, since 300 would otherwise wrap to 44 in eight bits.
    Digits = static_cast<uint8_t>(std::clamp(number, 0, 255));
  }
  DecimalSep = FirstChar(GetLocaleText(kDecimalKind));
  ThousandSep = FirstChar(GetLocaleText(kMonThousandKind));
}

std::string TQmxCurrencySettings::GroupedNumber(int64_t amount) const {
  // Whole units and ten-thousandths, exactly: |INT64_MIN| is held unsigned.
  const uint64_t magnitude =
      amount < 0 ? ~static_cast<uint64_t>(amount) + 1 : static_cast<uint64_t>(amount);
  std::string whole = std::to_string(magnitude / kUnitsPerWhole);
  // Adding 10000 and dropping the leading 1 keeps the zeros in front: 5 becomes 10005, then
  // "0005".
  std::string fraction = std::to_string(magnitude % kUnitsPerWhole + kUnitsPerWhole).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // Cuts, then pads: with Digits 2, "019" becomes "01"; with Digits 6, "0015" becomes "001500".
  if (fraction.size() > Digits) fraction.resize(Digits);
  fraction.append(Digits - fraction.size(), '0');

  std::string out;
  const size_t group = GroupSize;
  for (size_t i = 0; i < whole.size(); ++i) {
    const size_t left = whole.size() - i;
    // A separator goes in where the digits left fill whole groups: "1234567" by 3 gets one with 6
    // left and one with 3 left. Testing group first avoids a modulo by zero.
    if (i > 0 && group > 0 && !ThousandSep.empty() && left % group == 0) out += ThousandSep;
    out += whole[i];
  }
  if (!fraction.empty()) out += DecimalSep + fraction;
  return out;
}

std::string TQmxCurrencySettings::FormatCurrency(int64_t amount) const {
  // The sign shows through the chosen pattern alone, as GroupedNumber drops it; zero takes the
  // positive one.
  const std::u32string p = pf::Utf8ToChars(amount >= 0 ? texts_[0] : texts_[1]);
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == U'1' && p.compare(i + 1, 2, U",1") == 0) {
      out += GroupedNumber(amount);
      // Together with the loop's own step this passes the three characters of "1,1".
      i += 2;
    } else if (p[i] == kSymbolChar) {
      out += texts_[2];
    } else {
      pf::AppendUtf8(p[i], &out);
    }
  }
  return out;
}

int64_t TQmxCurrencySettings::ParseCurrency(std::string_view text) const {
  std::string s(text);
  const std::string& symbol = texts_[2];
  if (!symbol.empty()) {
    // The symbol goes before the scan, so that a digit or decimal separator inside it is not read
    // as part of the number.
    const size_t at = s.find(symbol);
    if (at != std::string::npos) s.erase(at, symbol.size());
  }
  const std::string& negative = texts_[1];
  // A leading minus counts under any pattern, while a minus elsewhere or a parenthesis counts when
  // the negative pattern contains one.
  const bool minus = (s.size() > 1 && s[0] == '-') ||
                     (negative.find('-') != std::string::npos && s.find('-') != s.npos) ||
                     (negative.find('(') != std::string::npos && s.find('(') != s.npos);

  // The digits before and after the one decimal separator; anything else is ignored.
  std::string whole, fraction;
  bool after_separator = false;
  for (size_t pos = 0; pos < s.size();) {
    const size_t at = pos;
    pf::DecodeUtf8(s, &pos);
    // Compares whole characters, so a separator of several bytes can match DecimalSep.
    const std::string_view ch = std::string_view(s).substr(at, pos - at);
    if (ch.size() == 1 && pf::IsAsciiDigit(ch[0])) {
      (after_separator ? fraction : whole) += ch[0];
    } else if (!DecimalSep.empty() && ch == DecimalSep) {
      if (after_separator) return 0;  // two separators: not a number
      after_separator = true;
    }
  }
  if (whole.empty() && fraction.empty()) return 0;

  // Leading zeros go first, so the length check counts significant digits.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  // 922337203685477 whole units is the most 64 bits hold in ten-thousandths.
  if (whole.size() > 15) return 0;
  // At most 15 digits times 10000 stays below 10^19, which fits unsigned 64 bits even where it
  // exceeds INT64_MAX.
  uint64_t units = whole.empty() ? 0 : std::stoull(whole) * kUnitsPerWhole;
  // Pads or cuts to four places: "5" becomes "5000", so .5 is 5000 units.
  const std::string kept = (fraction + "0000").substr(0, 4);
  units += std::stoull(kept);
  // Ties go to the even ten-thousandth, as the runtime rounds.
  if (fraction.size() > 4) {
    const char next = fraction[4];
    const bool rest = fraction.find_first_not_of('0', 5) != std::string::npos;
    // "0.00015" keeps 1 unit, and the tie on an odd unit rounds up to 2. "0.000051" keeps 0, but
    // the digit after the 5 lifts it to 1.
    if (next > '5' || (next == '5' && (rest || (units & 1) != 0))) ++units;
  }
  // Checked after rounding, which may step past the limit; the negation below then cannot
  // overflow.
  if (units > static_cast<uint64_t>(INT64_MAX)) return 0;
  const auto value = static_cast<int64_t>(units);
  return minus ? -value : value;
}

int TQmxCurrencySettings::NumberPosition(int64_t amount) const {
  const std::u32string p = pf::Utf8ToChars(amount >= 0 ? texts_[0] : texts_[1]);
  // Counts decoded characters, not bytes: in "¤1,1" the result is 2 although the symbol mark takes
  // two bytes.
  const size_t at = p.find(U'1');
  return at == std::u32string::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace brindle
