/*
 * Adds typed modes to a text edit: integers, floats, fixed and grouped numbers, currency, date,
 * time, character patterns and free text. A typed key is judged in KeyPress, inserted text is
 * checked in BeforeInsert, and after a change TextChangedAt parses the text and writes it back in
 * its standard form. BeforeEdit and AfterEdit carry the caret over thousand separators added on
 * the way. The flag quiet_ is set while the class rewrites its own text, so that the rewrite is
 * not re-formatted in turn. Text that cannot be read mostly ends in OnValidationError rather than
 * in an exception.
 */
#include "desktop/controls/mask_edit.h"

#include <algorithm>
#include <cmath>

#include "desktop/controls/application.h"
#include "desktop/controls/number_base.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/conversions.h"
#include "platform/forms/date_time.h"
#include "platform/forms/filer.h"
#include "platform/forms/locale_text.h"
#include "platform/forms/text_utils.h"
#include "platform/window/window_system.h"

namespace brindle {

namespace pf = platform::forms;
namespace win = platform::window;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

namespace {

// Returns 0 for an empty string. The rest of the code takes 0 as "no such separator", so
// comparisons with DecimalChar are paired with a test for 0.
char32_t FirstChar(std::string_view s) {
  if (s.empty()) return 0;
  size_t pos = 0;
  return pf::DecodeUtf8(s, &pos);
}

// Lets lower-case digits of bases above ten pass the radix check; characters outside a to z are
// returned as they are.
char32_t AsciiUpper(char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; }

// Counts c among the first first_n characters. The bound is cut to the text's length because a
// caret position can lie one past the last character.
size_t Count(const std::u32string& s, char32_t c, size_t first_n) {
  if (c == 0) return 0;
  return static_cast<size_t>(
      std::count(s.begin(), s.begin() + static_cast<ptrdiff_t>(std::min(first_n, s.size())), c));
}

std::u32string Without(std::u32string s, char32_t c) {
  if (c != 0) std::erase(s, c);
  return s;
}

// Ten-thousandths of x, rounded; false beyond 64 bits.
bool ToAmount(double x, int64_t* amount) {
  const double units = std::nearbyint(x * 10000);
  // Written as a negated "less than" so that NaN is refused too. The constant rounds to 2^63 as a
  // double, and the strict comparison keeps the cast in range.
  if (!(std::fabs(units) < 9223372036854775807.0)) return false;
  *amount = static_cast<int64_t>(units);
  return true;
}

}  // namespace

std::string FixedText(double x, int32_t decimals, bool grouped, const pf::TFormatSettings& fs) {
  // Decimals outside 0 to 18 are pulled to the nearest bound, so a negative setting formats as a
  // whole number.
  return pf::FloatToStrF(x, grouped ? pf::ffNumber : pf::ffFixed, 15, std::clamp(decimals, 0, 18),
                         fs);
}

const ClassInfo& TQmxCustomMaskEdit::StaticClass() {
  using E = TQmxCustomMaskEdit;
  static const ClassInfo& info =
      ClassBuilder<E>("TQmxCustomMaskEdit")
          .Property("OnValidationError", &E::OnValidationError, &E::OnValidationError)
          .Build();
  return info;
}

TQmxCustomMaskEdit::TQmxCustomMaskEdit(TComponent* owner)
    : TQmxCustomEdit(owner),
      fs_(pf::DefaultFormatSettings()),
      date_format_(std::make_unique<TQmxDateFormat>()),
      currency_(std::make_unique<TQmxCurrencySettings>()) {
  // An edit is a stop of the Tab key's walk.
  SetTabStop(true);
  ThousandChar = FirstChar(fs_.thousand_separator);
  DecimalChar = FirstChar(fs_.decimal_separator);
  // The handlers capture this edit, which is why the destructor takes them off again. They let a
  // changed date or currency setting reach Changed.
  date_format_->OnChange = [this](TObject* sender) { Changed(sender); };
  date_format_->OnFormatChanging = [](TObject*) {};
  date_format_->OnFormatChanged = [](TObject*) {};
  currency_->OnChange = [this](TObject* sender) { Changed(sender); };
}

TQmxCustomMaskEdit::~TQmxCustomMaskEdit() {
  // Dropped before the members are destroyed, so that neither object can call back into an edit
  // that is going away.
  date_format_->OnChange = nullptr;
  currency_->OnChange = nullptr;
}

// The two separator characters and the date format are derived from fs_, so all of them are
// renewed together. The text already shown is not rewritten here.
void TQmxCustomMaskEdit::SetSettings(const pf::TFormatSettings& fs) {
  fs_ = fs;
  ThousandChar = FirstChar(fs_.thousand_separator);
  DecimalChar = FirstChar(fs_.decimal_separator);
  date_format_->SetSettings(fs_);
}

void TQmxCustomMaskEdit::DoValidationError() {
  if (OnValidationError) OnValidationError(this);
}

std::string TQmxCustomMaskEdit::EffectiveSuffix() const {
  // Relies on the numeric order of the mode constants: the number modes come up to kMaskNumber.
  // Currency, date, time and pattern text carries no suffix.
  return mask_mode_ <= kMaskNumber || mask_mode_ == kMaskFree ? suffix_ : std::string();
}

std::string TQmxCustomMaskEdit::TextWithoutSuffix() {
  const std::u32string suffix = pf::Utf8ToChars(EffectiveSuffix());
  std::u32string text = Chars();
  // Cuts by length, without comparing the characters: with the suffix " kg", "12 kg" gives "12".
  // Text shorter than the suffix gives an empty string. The length is counted in characters, not
  // UTF-8 bytes.
  if (!suffix.empty()) text.resize(text.size() - std::min(text.size(), suffix.size()));
  return pf::CharsToUtf8(text);
}

void TQmxCustomMaskEdit::SetTextWithSuffix(const std::string& s) { SetText(s + EffectiveSuffix()); }

void TQmxCustomMaskEdit::SetSuffix(const std::string& suffix) {
  // Must be read before suffix_ changes, because the old suffix's length decides what is cut off.
  const std::string bare = TextWithoutSuffix();
  suffix_ = suffix;
  SetTextWithSuffix(bare);
}

void TQmxCustomMaskEdit::SetDecimals(int32_t decimals) {
  if (decimals == decimals_) return;
  decimals_ = decimals;
  currency_->Digits = static_cast<uint8_t>(std::clamp(decimals, 0, 255));
  // Runs the re-format so that text already shown takes the new number of decimals.
  TextChangedAt(1);
}

// Index 1 is the lower limit and index 2 the upper. The limit just set wins and drags the other
// along: with 0 to 10, setting the lower one to 20 makes both 20.
void TQmxCustomMaskEdit::SetLimit(int index, double value) {
  double& own = limits_[index == 1 ? 0 : 1];
  if (own == value) return;
  own = value;
  if (index == 1 && limits_[0] > limits_[1]) limits_[1] = limits_[0];
  if (index == 2 && limits_[1] < limits_[0]) limits_[0] = limits_[1];
}

// ---- Values.

int64_t TQmxCustomMaskEdit::AsInteger() {
  // The wrong mode is an error of the calling code and is thrown; text that does not parse is
  // reported through OnValidationError and read as 0.
  if (mask_mode_ != kMaskInteger) throw EQmxWrongDataType("No integer entered");
  const std::string text = TextWithoutSuffix();
  if (text.empty()) return 0;
  try {
    return StrToInt64Base(NumberBase, text);
  } catch (const pf::Exception&) {
    DoValidationError();
    return 0;
  }
}

double TQmxCustomMaskEdit::AsFloat() {
  // Another test that depends on the order of the constants, here kMaskFloat, kMaskFixed and
  // kMaskNumber.
  if (mask_mode_ < kMaskFloat || mask_mode_ > kMaskNumber) {
    throw EQmxWrongDataType("No float entered");
  }
  if (Length() == 0) return 0;
  try {
    // The thousand separators go before parsing, so "1,234.50" is read as "1234.50".
    const std::u32string text = Without(pf::Utf8ToChars(TextWithoutSuffix()), ThousandChar);
    return StrToFloatBase(NumberBase, pf::CharsToUtf8(text), fs_.decimal_separator);
  } catch (const pf::Exception&) {
    DoValidationError();
    return 0;
  }
}

pf::TDateTime TQmxCustomMaskEdit::AsDate() {
  if (mask_mode_ != kMaskDate) throw EQmxWrongDataType("No date entered");
  if (Length() == 0) return 0;
  try {
    return date_format_->ParseDate(GetText());
  } catch (const pf::Exception&) {
    DoValidationError();
    return 0;
  }
}

pf::TDateTime TQmxCustomMaskEdit::AsTime() {
  if (mask_mode_ != kMaskTime) throw EQmxWrongDataType("No time entered");
  pf::TDateTime value = 0;
  // TryStrToTime reports failure by its result, so no exception has to be caught here as in
  // AsDate.
  if (pf::TryStrToTime(GetText(), &value, fs_)) return value;
  DoValidationError();
  return 0;
}

double TQmxCustomMaskEdit::AsCurrency() {
  const std::string text = TextWithoutSuffix();
  if (text.empty()) return 0;
  // Currency amounts are whole ten-thousandths: 123400 is 12.34. Parse errors are not caught here;
  // TextChangedAt catches them for its own call.
  return static_cast<double>(currency_->ParseCurrency(text)) / 10000;
}

// Gives the standard text of a value, without the suffix. Currency uses the currency settings; the
// other modes use decimals_, grouped in kMaskNumber. An amount beyond 64 bits throws, and both
// callers catch it.
std::string TQmxCustomMaskEdit::ReformatText(double x) const {
  if (mask_mode_ == kMaskCurrency) {
    int64_t amount = 0;
    if (!ToAmount(x, &amount)) throw pf::EConvertError("Invalid currency amount");
    return currency_->FormatCurrency(amount);
  }
  return FixedText(x, decimals_, mask_mode_ == kMaskNumber, fs_);
}

void TQmxCustomMaskEdit::SetValueAsFloat(double x) {
  try {
    switch (mask_mode_) {
      case kMaskInteger:
      case kMaskUnsigned: {
        // The fraction is cut off, not rounded: -3.7 becomes -3 in kMaskInteger and 3 in
        // kMaskUnsigned, which drops the sign first.
        const double whole = std::trunc(mask_mode_ == kMaskUnsigned ? std::fabs(x) : x);
        // Checked before the cast to int64_t, which is undefined for values out of range. NaN
        // fails the test as well.
        if (!(std::fabs(whole) < 9223372036854775807.0)) throw pf::EConvertError("Invalid value");
        SetTextWithSuffix(IntToStrBase(NumberBase, static_cast<int64_t>(whole)));
        break;
      }
      case kMaskFloat:
        SetTextWithSuffix(FloatToStrBase(NumberBase, x, fs_));
        break;
      case kMaskFixed:
      case kMaskNumber:
      case kMaskCurrency:
        SetTextWithSuffix(ReformatText(x));
        break;
      case kMaskDate:
        SetTextWithSuffix(date_format_->FormatEditDate(x));
        break;
      case kMaskTime:
        SetTextWithSuffix(pf::TimeToStr(x, fs_));
        break;
      default:
        break;
    }
  } catch (const pf::Exception&) {
    DoValidationError();
  }
}

// The value that DefineProperties writes out. Unlike AsFloat, AsDate and AsTime it does not raise
// OnValidationError: number, date or time text that cannot be read gives 0, and so do the modes
// without a case here.
double TQmxCustomMaskEdit::DateTimeValue() {
  const std::string text = TextWithoutSuffix();
  switch (mask_mode_) {
    case kMaskFloat:
    case kMaskFixed:
    case kMaskNumber: {
      if (text.empty()) return 0;
      double value = 0;
      const std::string bare = pf::CharsToUtf8(Without(pf::Utf8ToChars(text), ThousandChar));
      return pf::TryStrToFloat(bare, &value, fs_) ? value : 0;
    }
    case kMaskCurrency:
      return static_cast<double>(currency_->ParseCurrency(text)) / 10000;
    case kMaskDate:
      try {
        return date_format_->ParseDate(text);
      } catch (const pf::Exception&) {
        return 0;
      }
    case kMaskTime: {
      pf::TDateTime value = 0;
      return pf::TryStrToTime(text, &value, fs_) ? value : 0;
    }
    default:
      return 0;
  }
}

void TQmxCustomMaskEdit::SetDateTimeValue(double value) {
  try {
    switch (mask_mode_) {
      case kMaskFloat:
      case kMaskFixed:
      case kMaskNumber:
        SetTextWithSuffix(pf::FloatToStr(value, fs_));
        break;
      case kMaskCurrency: {
        int64_t amount = 0;
        // An amount beyond 64 bits leaves the text as it was.
        if (ToAmount(value, &amount)) SetTextWithSuffix(currency_->FormatCurrency(amount));
        break;
      }
      case kMaskDate:
        // Set quietly because TextChangedAt would turn the text into the form of FormatEditDate,
        // which is meant for a focused edit.
        SetTextQuietly(date_format_->FormatDate(value));
        break;
      case kMaskTime:
        SetTextWithSuffix(pf::TimeToStr(value, fs_));
        break;
      default:
        break;
    }
  } catch (const pf::Exception&) {
    DoValidationError();
  }
}

// Streams the value as one float under the name DateTime. Both directions go by mask_mode_ at the
// moment of the call, so the mode has to be set before the value is read.
void TQmxCustomMaskEdit::DefineProperties(pf::TFiler& filer) {
  TQmxCustomEdit::DefineProperties(filer);
  filer.DefineProperty(
      "DateTime", [this](pf::TReader& reader) { SetDateTimeValue(reader.ReadFloat()); },
      [this](pf::TWriter& writer) { writer.WriteFloat(DateTimeValue()); }, true);
}

void TQmxCustomMaskEdit::SetMaskMode(uint8_t mode) {
  if (mode == mask_mode_) return;
  // Set before the text is built, because EffectiveSuffix and TextChangedAt must already go by the
  // new mode. It stays set even if building the text fails.
  mask_mode_ = mode;
  try {
    // Chooses the starting text: zero for numbers, the current date or time, blanks for a pattern.
    // Free text is left alone.
    switch (mode & 0x7F) {
      case kMaskFixed:
      case kMaskNumber:
        NumberBase = 10;
        SetTextWithSuffix(FixedText(0, decimals_, (mode & 0x7F) == kMaskNumber, fs_));
        break;
      case kMaskCurrency:
        NumberBase = 10;
        SetText(currency_->FormatCurrency(0));
        break;
      case kMaskDate:
        selection_enabled_ = false;
        if (Length() > 0) {
          try {
            // Text that already parses as a date is kept. Other text is reported and then replaced
            // with today's date.
            date_format_->ParseDate(GetText());
            break;
          } catch (const pf::Exception&) {
            DoValidationError();
          }
        }
        SetTextQuietly(date_format_->FormatDate(pf::Date()));
        break;
      case kMaskTime: {
        pf::TDateTime value = 0;
        if (Length() > 0 && pf::TryStrToTime(GetText(), &value, fs_)) break;
        if (Length() > 0) DoValidationError();
        SetText(pf::TimeToStr(pf::Time(), fs_));
        break;
      }
      case kMaskPattern:
        SetText(pf::CharsToUtf8(BlankPatternText()));
        break;
      case kMaskFree:
        break;
      default:
        SetTextWithSuffix("0");
        break;
    }
  } catch (const pf::Exception&) {
    DoValidationError();
  }
}

void TQmxCustomMaskEdit::Loaded() {
  TQmxCustomEdit::Loaded();
  if (mask_mode_ == kMaskDate) selection_enabled_ = false;
  // The blank text is built again because SetMaskMode used the EditMask of its own moment, and the
  // mask may have been set since.
  if (mask_mode_ == kMaskPattern) SetText(pf::CharsToUtf8(BlankPatternText()));
  if (currency_->SystemDefaults() != cmSystem) return;
  try {
    const bool currency = mask_mode_ == kMaskCurrency;
    // The amount must be read under the old settings before the system's replace them; afterwards
    // the same amount is written in the new form. If a step throws, the exception is dropped
    // without an event.
    const int64_t amount = currency ? currency_->ParseCurrency(TextWithoutSuffix()) : 0;
    currency_->LoadSystemDefaults();
    if (currency) SetText(currency_->FormatCurrency(amount));
  } catch (const pf::Exception&) {
  }
}

// ---- Pattern mode.

std::vector<TQmxCustomMaskEdit::PatternCode> TQmxCustomMaskEdit::PatternCodes() const {
  const std::u32string mask = pf::Utf8ToChars(EditMask);
  std::vector<PatternCode> codes;
  bool required = false;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == U'!') {
      required = true;
      continue;
    }
    PatternCode code{mask[i], 0, required};
    // A backslash at the very end has nothing to quote and stays as a code of its own. A quoted
    // '!' is consumed here and so does not mark anything.
    if (mask[i] == U'\\' && i + 1 < mask.size()) code.literal = mask[++i];
    codes.push_back(code);
    required = false;
  }
  return codes;
}

// The text of an unfilled pattern: literals in place and BlankChar elsewhere. With '_' as
// BlankChar, "!0\-9" gives "_-_". Its length is also the longest text the pattern takes.
std::u32string TQmxCustomMaskEdit::BlankPatternText() const {
  std::u32string text;
  for (const PatternCode& code : PatternCodes())
    text += code.literal != 0 ? code.literal : BlankChar;
  return text;
}

bool TQmxCustomMaskEdit::PatternAccepts(int32_t pos, char32_t c) const {
  const std::vector<PatternCode> codes = PatternCodes();
  if (pos < 1 || pos > static_cast<int32_t>(codes.size())) return false;
  // A blank is accepted at any position inside the pattern, literal ones included, so whoever
  // needs a filled position has to test for BlankChar separately.
  if (c == BlankChar) return true;
  // An unknown code repeats the one before it.
  int32_t at = pos;
  while (at >= 1) {
    const PatternCode& code = codes[static_cast<size_t>(at - 1)];
    // Also reached while stepping back, so an unknown code after a literal accepts that literal.
    if (code.literal != 0) return c == code.literal;
    const bool digit = c >= U'0' && c <= U'9';
    switch (code.code) {
      case U'#':
        return c == U'+' || c == U'-' || digit;
      case U'*':
        return c == U'+' || c == U'-' || (digit && c != U'0');
      case U'0':
        return digit;
      case U'1':
        return c == U'0' || c == U'1';
      case U'8':
        return c == U' ' || digit;
      case U'9':
        return digit && c != U'0';
      case U'A':
        return pf::IsCharAlpha(c) && pf::IsCharUpper(c);
      case U'a':
        return pf::IsCharAlpha(c) && pf::IsCharLower(c);
      case U'b':
        return pf::IsCharAlpha(c);
      case U'c':
        return pf::IsCharAlphaNumeric(c);
      case U'v':
        return c == U'+' || c == U'-';
      case U'r':
        // No character but BlankChar, let through above, can stand here.
        return false;
      default:
        // In the mask "0x" position 2 falls back to '0' and takes digits. If the walk passes the
        // first entry, nothing is accepted.
        --at;
        break;
    }
  }
  return false;
}

// Tests the characters present. A text shorter than the pattern fits, so the check can be used
// while text is still incomplete.
bool TQmxCustomMaskEdit::FitsPattern(const std::u32string& text) const {
  if (text.size() > BlankPatternText().size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!PatternAccepts(static_cast<int32_t>(i) + 1, text[i])) return false;
  }
  return true;
}

// ---- Typing and editing.

bool TQmxCustomMaskEdit::JudgeChar(char32_t c) {
  const std::u32string& text = Chars();
  const char32_t k = AsciiUpper(c);
  const bool digit = IsRadixDigit(k, NumberBase);
  // The character just behind the caret, or 0 at the end of the text. It is used to keep digits
  // from being typed in front of a minus.
  const char32_t after = CaretPos() <= Length() ? text[static_cast<size_t>(CaretPos() - 1)] : 0;
  const bool has_minus = text.find(U'-') != std::u32string::npos;
  const bool leading_selection = SelStart() == 1 && SelLength() > 0;
  switch (mask_mode_) {
    case kMaskInteger:
      if (digit) return text.empty() || after != U'-';
      // A second minus is allowed when the selection starts at the first character, since typing
      // then replaces the old one.
      if (c == U'-') return (CaretPos() == 1 && !has_minus) || leading_selection;
      return false;
    case kMaskUnsigned:
      return digit;
    case kMaskFloat:
    case kMaskFixed:
    case kMaskNumber: {
      if (digit && (text.empty() || after != U'-' || leading_selection)) return true;
      if (c == U'-') return CaretPos() == 1 && !has_minus;
      if (c == DecimalChar && c != 0) {
        const size_t at = text.find(DecimalChar);
        if (at == std::u32string::npos) {
          const size_t minus = text.find(U'-');
          const int32_t minus_pos =
              minus == std::u32string::npos ? 0 : static_cast<int32_t>(minus) + 1;
          // The separator may not go before the minus: in "-5" it is refused at caret 1 and
          // accepted at caret 2.
          return minus_pos < CaretPos();
        }
        // With a separator already there, the key only moves the caret behind it. In "12.50" it is
        // found at index 2 and the caret goes to 4, before the '5'.
        SetCaretPos(static_cast<int32_t>(at) + 2);
      }
      return false;
    }
    case kMaskCurrency: {
      // Other characters are let through, as TextChangedAt puts the whole text in order
      // afterwards.
      if (c != DecimalChar || c == 0) return true;
      if (SelLength() <= 0) {
        const size_t at = text.find(DecimalChar);
        if (at != std::u32string::npos) {
          // The old separator goes through the editing primitive, so undo and the hooks
          // see it; the re-format waits for the new one.
          const int32_t caret = CaretPos();
          const auto pos = static_cast<int32_t>(at) + 1;
          quiet_ = true;
          try {
            SetSelStart(pos);
            SetSelLength(1);
            DeleteSelection();
          } catch (...) {
            // Left set, the flag would switch off re-formatting from then on.
            quiet_ = false;
            throw;
          }
          quiet_ = false;
          // A caret behind the removed separator moves back by one. In "12.50" a caret at 5
          // becomes 4 in "1250", still before the '0'.
          SetCaretPos(caret > pos ? caret - 1 : caret);
        }
        return true;
      }
      const auto at = [&](int32_t p) {
        return p >= 1 && p <= Length() && text[static_cast<size_t>(p - 1)] == DecimalChar;
      };
      return at(SelStart()) || at(SelStart() + SelLength());
    }
    case kMaskTime:
      return (c >= U'0' && c <= U'9') || c == FirstChar(fs_.time_separator);
    case kMaskPattern:
      return PatternAccepts(SelStart(), c);
    case kMaskDate:
      return (c >= U'0' && c <= U'9') || c == FirstChar(fs_.date_separator);
    default:
      return true;
  }
}

// Sends an accepted character to TQmxCustomEdit and a refused one past it, straight to
// TQmxCustomBevelPanel. Date characters are the exception: TypeDateChar puts them in.
void TQmxCustomMaskEdit::KeyPress(uint32_t& key) {
  if (mask_mode_ == kMaskPattern) {
    // Typing in a pattern replaces a single position, so the selection is cut to one character and
    // insert mode is turned off. Otherwise the characters behind it would move away from their
    // codes.
    if (SelLength() > 1) SetSelLength(1);
    QmxApplication().SetEditMode(QmxApplication().EditMode() & ~emInsert);
  }
  const auto suffix = static_cast<int32_t>(pf::Utf8ToChars(EffectiveSuffix()).size());
  // Typing inside the suffix is ignored. "12 kg" with a suffix of three characters allows the
  // caret up to 5 - 3 + 1 = 3, directly before the suffix.
  if (suffix > 0 && CaretPos() > Length() - suffix + 1) return;
  if (mask_mode_ == kMaskDate) {
    const auto c = static_cast<char32_t>(key);
    const bool digit = c >= U'0' && c <= U'9';
    if ((!digit && c != FirstChar(fs_.date_separator)) || ReadOnly() || c == 0) {
      TQmxCustomBevelPanel::KeyPress(key);
      return;
    }
    // The text has already been changed, so the key skips TQmxCustomEdit, which would otherwise
    // handle the same character again.
    if (TypeDateChar(c)) TQmxCustomBevelPanel::KeyPress(key);
    return;
  }
  if (JudgeChar(static_cast<char32_t>(key))) {
    TQmxCustomEdit::KeyPress(key);
  } else {
    TQmxCustomBevelPanel::KeyPress(key);
  }
}

// Refuses unsuitable text as a whole by emptying s, instead of filtering it: "12a" in base ten
// inserts nothing. Modes without a case here accept the text and leave it to TextChangedAt.
void TQmxCustomMaskEdit::BeforeInsert(int32_t pos, std::u32string& s) {
  TQmxCustomEdit::BeforeInsert(pos, s);
  if (s.empty()) return;
  const std::u32string& text = Chars();
  const auto not_digit = [&](char32_t c) { return !IsRadixDigit(AsciiUpper(c), NumberBase); };
  switch (mask_mode_) {
    case kMaskInteger: {
      const bool minus = s[0] == U'-';
      const std::u32string rest = minus ? s.substr(1) : s;
      // A minus is accepted only at the front of the text and only if none stands there yet.
      if (minus && ((!text.empty() && text[0] == U'-') || pos != 1)) s.clear();
      if (std::any_of(rest.begin(), rest.end(), not_digit)) s.clear();
      break;
    }
    case kMaskUnsigned:
      if (std::any_of(s.begin(), s.end(), not_digit)) s.clear();
      break;
    case kMaskFloat: {
      const bool bad_char = std::any_of(s.begin(), s.end(), [&](char32_t c) {
        return c != U'-' && c != DecimalChar && not_digit(c);
      });
      const size_t minus = s.find(U'-');
      const bool has_minus = minus != std::u32string::npos;
      const bool has_decimal = DecimalChar != 0 && s.find(DecimalChar) != std::u32string::npos;
      if (bad_char || (has_minus && minus != 0) || (has_minus && pos > 1) ||
          (has_decimal && text.find(DecimalChar) != std::u32string::npos) ||
          (has_minus && text.find(U'-') != std::u32string::npos)) {
        s.clear();
      }
      break;
    }
    case kMaskPattern: {
      // Tries the insertion on a copy, because the characters behind the insertion point move and
      // have to fit their new positions too.
      std::u32string after = text;
      after.insert(static_cast<size_t>(std::clamp(pos - 1, 0, static_cast<int32_t>(after.size()))),
                   s);
      if (!FitsPattern(after)) s.clear();
      break;
    }
    default:
      break;
  }
}

void TQmxCustomMaskEdit::BeforeDelete(int32_t pos, const std::u32string& s) {
  // Kept so that TextChangedAt can put the text back if the result no longer fits the pattern.
  OldText = GetText();
  TQmxCustomEdit::BeforeDelete(pos, s);
}

// Brings the text into the standard form of its mode after a change, then calls the base class in
// all cases. With two decimals in kMaskNumber, "1234.5" becomes "1,234.50". Text is only set when
// it differs, and under quiet_, since setting it leads back here.
void TQmxCustomMaskEdit::TextChangedAt(int32_t at) {
  if (!quiet_) {
    try {
      switch (mask_mode_) {
        case kMaskFixed:
        case kMaskNumber: {
          std::string f = ReformatText(AsFloat()) + EffectiveSuffix();
          std::string text = GetText();
          if (MaxLength() > 0) {
            std::u32string cut = pf::Utf8ToChars(f);
            // The limit counts characters, so the cut is made on the decoded text and cannot split
            // a UTF-8 sequence.
            if (static_cast<int32_t>(cut.size()) > MaxLength()) cut.resize(MaxLength());
            f = pf::CharsToUtf8(cut);
          }
          if (text != f) {
            // A minus typed before a zero value survives the re-format.
            if (!text.empty() && text[0] == '-' && f.size() > 1 && f[0] != '-') f = "-" + f;
            quiet_ = true;
            SetText(f);
            quiet_ = false;
          }
          break;
        }
        case kMaskCurrency: {
          const std::string f = ReformatText(AsCurrency());
          if (GetText() != f) {
            quiet_ = true;
            SetText(f);
            quiet_ = false;
          }
          break;
        }
        case kMaskDate: {
          if (IsLoading() && Length() == 0) break;
          const int kind = date_format_->FieldKind(CaretPos(), GetText());
          // A year under way is left alone until its fourth digit; otherwise a year such as "2"
          // would be judged and rewritten while typing.
          if (kind > 20 && KeyCount < 4) break;
          int year = 0, month = 0, day = 0;
          date_format_->DecodeDateText(GetText(), &year, &month, &day);
          // An incomplete or impossible date is left as typed, without an error; it is reported
          // when the edit loses focus.
          if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && year > 1898) {
            const int32_t caret = CaretPos();
            const std::string f = date_format_->FormatEditDate(date_format_->ParseDate(GetText()));
            if (f != GetText()) {
              quiet_ = true;
              SetText(f);
              quiet_ = false;
              SelectFieldAt(caret);
            }
          }
          break;
        }
        case kMaskPattern:
          if (!FitsPattern(Chars())) {
            quiet_ = true;
            SetText(OldText);
            quiet_ = false;
          }
          break;
        default:
          break;
      }
    } catch (const pf::Exception&) {
      // The exception may have come from a SetText call made with the flag set, so it is cleared
      // here.
      quiet_ = false;
      DoValidationError();
    }
  }
  TQmxCustomEdit::TextChangedAt(at);
}

void TQmxCustomMaskEdit::BeforeEdit() {
  TQmxCustomEdit::BeforeEdit();
  // Remembered for AfterEdit, which compares it with the count after the re-format.
  SeparatorsBeforeCaret = static_cast<int32_t>(Count(Chars(), ThousandChar, CaretPos()));
}

void TQmxCustomMaskEdit::AfterEdit() {
  TQmxCustomEdit::AfterEdit();
  if (quiet_) return;
  if (mask_mode_ == kMaskCurrency) {
    const int32_t number = currency_->NumberPosition(currency_->ParseCurrency(GetText()));
    // Keeps the caret out of whatever the currency format puts before the number.
    if (CaretPos() <= number) {
      SetCaretPos(number + 1);
      SetSelStart(number + 1);
    }
  }
  if (mask_mode_ == kMaskNumber || mask_mode_ == kMaskCurrency) {
    const auto now = static_cast<int32_t>(Count(Chars(), ThousandChar, CaretPos()));
    // With two decimals, typing 4 at caret 4 in "123.00" gives "1,234.00" with the caret at 5. One
    // new separator lies before it, so the caret goes to 6, behind the 4.
    if (now > SeparatorsBeforeCaret) {
      SetSelStart(SelStart() + now - SeparatorsBeforeCaret);
      SetCaretPos(SelStart());
    }
  }
}

// Handles the keys that need care in a mode and sets key to 0 when nothing more is to be done with
// them; the rest goes to the base class. Key 8 deletes before the caret and key 46 at it.
void TQmxCustomMaskEdit::DoKey(uint16_t& key, TShiftState shift) {
  const auto suffix = static_cast<int32_t>(pf::Utf8ToChars(EffectiveSuffix()).size());
  if (suffix > 0 && (key == 8 || key == 46)) {
    const int32_t end = SelStart() + std::max(SelLength(), 0);
    const int32_t bare = Length() - suffix;
    if ((key == 8 && end > bare) || (key == 46 && end >= bare)) {
      // Shortens the deletion to the part before the suffix. With all of "12 kg" selected, bare is
      // 2 and the start 1, so the length becomes 2 and only "12" goes.
      const int32_t length = bare - SelStart() + 1;
      // A deletion that would start inside the suffix deletes nothing.
      if (length < 0 || (key == 46 && length == 0)) {
        key = 0;
        return;
      }
      SetSelLength(length);
    }
  }
  if ((key == 38 || key == 40) && mask_mode_ != kMaskDate) {
    key = 0;
    return;
  }
  if (mask_mode_ == kMaskDate) {
    const std::string text = GetText();
    switch (key) {
      case 37:
      case 39:
        // A new field starts with no digits typed, so the next digit replaces its content instead
        // of extending it.
        KeyCount = 0;
        SelectFieldAt(key == 37 ? date_format_->PrevFieldStart(CaretPos(), text)
                                : date_format_->NextFieldStart(CaretPos(), text));
        key = 0;
        return;
      case 38:
      case 40:
        if (!ReadOnly()) StepDateField(key == 38 ? 1 : -1);
        key = 0;
        return;
      case 8:
      case 36:
      case 35:
      case 46:
        // Swallowed so that a date keeps its layout of fields; keys 8 and 46 do not remove single
        // characters from it.
        key = 0;
        return;
      default:
        break;
    }
  }
  if (mask_mode_ == kMaskPattern && (key == 8 || key == 46) && Length() > 0 && !ReadOnly()) {
    if (key == 46 && SelStart() > static_cast<int32_t>(BlankPatternText().size())) return;
    if (SelLength() <= 0) {
      if (key == 8) {
        if (CaretPos() <= 1) return;
        // Without a selection the character before the caret is taken for key 8, and the one at
        // the caret for key 46.
        SetSelStart(CaretPos() - 1);
      } else {
        SetSelStart(CaretPos());
      }
      SetSelLength(1);
    }
    const int32_t start = SelStart(), caret = CaretPos();
    const std::u32string blank = BlankPatternText();
    std::u32string blanks;
    // Deleting in a pattern overwrites with the blank text of the same positions, so the length
    // stays and literals survive. For the mask "0\-9", deleting all of "1-2" leaves the blank, '-'
    // and the blank.
    for (int32_t p = start; p < start + SelLength() && p <= Length(); ++p)
      blanks += p >= 1 && p <= static_cast<int32_t>(blank.size())
                    ? blank[static_cast<size_t>(p - 1)]
                    : BlankChar;
    const uint8_t mode = QmxApplication().EditMode();
    // KeyPress turns insert mode off for patterns; it is on for this replacement, and then the
    // former mode is put back.
    QmxApplication().SetEditMode(mode | emInsert);
    ReplaceSelectionChars(blanks);
    QmxApplication().SetEditMode(mode);
    SetCaretPos(key == 8 ? start : caret);
    key = 0;
    return;
  }
  TQmxCustomEdit::DoKey(key, shift);
}

void TQmxCustomMaskEdit::SetTextQuietly(const std::string& s) {
  // The former value is restored rather than false, so that a call made while the flag is already
  // set does not end the quiet period early.
  const bool was = quiet_;
  quiet_ = true;
  try {
    SetText(s);
  } catch (...) {
    quiet_ = was;
    throw;
  }
  quiet_ = was;
}

void TQmxCustomMaskEdit::SelectFieldAt(int32_t pos) {
  SetCaretPos(pos);
  // The caret is read back after the move, so selection and field length go by where it really
  // stands.
  SetSelStart(CaretPos());
  SetSelLength(date_format_->FieldLength(CaretPos(), GetText()));
}

void TQmxCustomMaskEdit::CaretMoved() {
  TQmxCustomEdit::CaretMoved();
  // In date mode a caret move selects the rest of its field. While the class is replacing text
  // this is skipped, and the caller selects the field afterwards.
  if (mask_mode_ != kMaskDate || quiet_) return;
  SetSelLength(date_format_->FieldLength(CaretPos(), GetText()));
}

int32_t TQmxCustomMaskEdit::CharAtMouse(TPoint pos) {
  const int32_t at = TQmxCustomEdit::CharAtMouse(pos);
  if (mask_mode_ != kMaskDate) return at;
  const int32_t start = date_format_->FieldStart(at, GetText());
  // A click lands on the start of a field. Where there is no field, the first position is used.
  return start > 0 ? start : 1;
}

bool TQmxCustomMaskEdit::DoMouseWheel(TShiftState shift, int32_t delta, TPoint mouse_pos) {
  if (TQmxCustomEdit::DoMouseWheel(shift, delta, mouse_pos)) return true;
  if (mask_mode_ != kMaskDate || ReadOnly() || delta == 0) return false;
  StepDateField(delta > 0 ? 1 : -1);
  return true;
}

// Steps the field at the caret by delta and selects it again. Day names and places outside a field
// do nothing.
void TQmxCustomMaskEdit::StepDateField(int delta) {
  const std::string text = GetText();
  const int kind = date_format_->FieldKind(CaretPos(), text);
  if (kind == 0 || kind == kDayNameShortKind || kind == kDayNameLongKind) return;
  const int32_t caret = CaretPos();
  try {
    const pf::TDateTime date = date_format_->ParseDate(text);
    std::string next;
    if (kind <= 2) {
      // Days are added to the date itself, so they carry over: January 31 plus one is February 1.
      next = date_format_->FormatEditDate(date + delta);
    } else {
      int year = 0, month = 0, day = 0;
      pf::DecodeDate(date, &year, &month, &day);
      if (kind < 20) {
        month += delta;
        // Months wrap from 12 to 1 and back without touching the year.
        if (month == 13) month = 1;
        if (month == 0) month = 12;
      } else {
        year += delta;
      }
      pf::TDateTime stepped = 0;
      // January 31 stepped to February, or February 29 stepped to the next year, is no date; the
      // error is reported and the text stays.
      if (!pf::TryEncodeDate(year, month, day, &stepped)) {
        DoValidationError();
        return;
      }
      next = date_format_->FormatEditDate(stepped);
    }
    quiet_ = true;
    SetText(next);
    quiet_ = false;
  } catch (const pf::Exception&) {
    quiet_ = false;
    DoValidationError();
    return;
  }
  SelectFieldAt(caret);
}

// Types one digit or separator into the date field at the caret, replacing the selected field.
// True means the character was put in; false means it was a separator that moved to the next field
// or, in a year, did nothing. KeyCount holds the digits typed in the field so far and decides
// whether a digit starts it anew.
bool TQmxCustomMaskEdit::TypeDateChar(char32_t c) {
  const std::u32string& text = Chars();
  const std::string utf8 = GetText();
  const bool separator = c == FirstChar(fs_.date_separator);
  const int32_t s0 = SelStart();
  int32_t l0 = SelLength();
  const int kind = date_format_->FieldKind(CaretPos(), utf8);
  const int32_t start = date_format_->FieldStart(CaretPos(), utf8);
  const int32_t length = date_format_->FieldLength(CaretPos(), utf8);
  std::u32string field;
  if (kind > 0 && start >= 1) field = text.substr(static_cast<size_t>(start - 1), length);
  // Single digits are padded with a blank, which must not count as a digit.
  std::erase(field, U' ');
  ++KeyCount;
  const auto replace = [&](const std::u32string& n) { ReplaceSelectionChars(n); };

  if (kind == 1 || kind == 2 || kind == 11 || kind == 12) {
    if (separator) {
      KeyCount = 0;
      SelectFieldAt(date_format_->NextFieldStart(CaretPos(), utf8));
      return false;
    }
    if (KeyCount == 1) field.clear();
    std::u32string n;
    if (kind <= 2) {
      // Two digits are joined when they can form a day. After "3 ", a 1 gives "31" but a 5 starts
      // again as "5 ". After "12", a 5 takes the last digit along and gives "25".
      if (field.size() == 1 && (field[0] < U'3' || (field[0] == U'3' && c < U'2')))
        n = field + c;
      else if (field.size() == 2 && (field[1] < U'3' || (field[1] == U'3' && c <= U'1')))
        n = std::u32string(1, field[1]) + c;
      else
        n = std::u32string(1, c) + U' ';
    } else {
      // The same for months: "1 " and 2 give "12", "1 " and 3 start again as "3 ", and "01"
      // followed by 2 becomes "12".
      if (field.size() == 1 && (field[0] < U'1' || (field[0] == U'1' && c < U'3')))
        n = field + c;
      else if (field.size() == 2 && field[0] == U'0' && c < U'3' && field[1] < U'2')
        n = std::u32string(1, field[1]) + c;
      else
        n = std::u32string(1, c) + U' ';
    }
    replace(n);
    // The replacement is two characters wide in both cases, so this returns to the start of the
    // field.
    SetCaretPos(CaretPos() - 2);
  } else if (kind == kMonthNameShortKind || kind == kMonthNameLongKind) {
    if (separator) {
      KeyCount = 0;
      SelectFieldAt(date_format_->NextFieldStart(CaretPos(), utf8));
      return false;
    }
    if (KeyCount == 3) KeyCount = 1;
    if (KeyCount == 1) MonthNumber = 0;
    if (KeyCount < 3) {
      const int key = static_cast<int>(c - U'0');
      // Month names are chosen by number. 1 shows the first month, and a following 2 makes 10 + 2
      // = 12. After another first digit the second one counts alone. A number outside 1 to 12
      // shows blanks.
      MonthNumber = MonthNumber == 1 ? 10 + key : key;
      const pf::TFormatSettings& fs = date_format_->Settings();
      std::u32string name;
      if (MonthNumber >= 1 && MonthNumber <= 12) {
        name = pf::Utf8ToChars(kind == kMonthNameShortKind ? fs.short_month_names[MonthNumber - 1]
                                                           : fs.long_month_names[MonthNumber - 1]);
      }
      // Padded to the old selection's length, so a short name does not shrink the field.
      if (static_cast<int32_t>(name.size()) < l0)
        name.append(static_cast<size_t>(l0 - name.size()), U' ');
      replace(name);
    }
  } else if (kind > 20) {
    if (separator) {
      // Takes back the increment above, since a separator is not a digit of the year.
      --KeyCount;
      return false;
    }
    if (field.size() < 4) {
      const size_t had = field.size();
      replace(field + c);
      // The selection covers the digits so far, so the next one is added by replacing them. The
      // fourth completes the year, and its whole field is selected.
      l0 = static_cast<int32_t>(had) + 1;
      if (had == 3) {
        l0 = date_format_->FieldLength(CaretPos(), GetText());
        SetCaretPos(CaretPos() - l0);
      }
    } else {
      // A full year starts over with this digit. Over "2024", typing 1998 goes through "1", "19"
      // and "199", and KeyCount reaches 4 with the last digit, which lets TextChangedAt judge the
      // date.
      KeyCount = 1;
      l0 = 1;
      replace(std::u32string(1, c));
    }
  } else {
    replace(std::u32string(1, c));
    return true;
  }
  SetSelStart(s0);
  SetSelLength(l0);
  return true;
}

void TQmxCustomMaskEdit::CutToClipboard() {
  const auto suffix = static_cast<int32_t>(pf::Utf8ToChars(EffectiveSuffix()).size());
  // The selection may end directly before the suffix but not reach into it; otherwise the cut is
  // ignored. PasteFromClipboard follows the same rule.
  if (SelStart() + std::max(SelLength(), 0) <= Length() - suffix + 1)
    TQmxCustomEdit::CutToClipboard();
}

void TQmxCustomMaskEdit::PasteFromClipboard() {
  const auto suffix = static_cast<int32_t>(pf::Utf8ToChars(EffectiveSuffix()).size());
  if (SelStart() + std::max(SelLength(), 0) <= Length() - suffix + 1)
    TQmxCustomEdit::PasteFromClipboard();
}

// Runs after the focus is lost. A bad date or time is reported and the focus taken back, unless
// the edit is being destroyed or cannot take it.
void TQmxCustomMaskEdit::LeaveChecks() {
  switch (mask_mode_) {
    case kMaskDate:
      if (Length() == 0) return;
      try {
        // Turns the editing form back into the display form, the reverse of what WndProc does on
        // gaining focus.
        SetTextQuietly(date_format_->FormatDate(date_format_->ParseDate(GetText())));
      } catch (const pf::Exception&) {
        DoValidationError();
        if (!IsDestroying() && CanFocus()) SetFocus();
      }
      return;
    case kMaskTime: {
      pf::TDateTime value = 0;
      if (Length() > 0 && !pf::TryStrToTime(GetText(), &value, fs_)) {
        DoValidationError();
        if (!IsDestroying() && CanFocus()) SetFocus();
      }
      return;
    }
    case kMaskPattern: {
      const std::vector<PatternCode> codes = PatternCodes();
      const std::u32string& text = Chars();
      for (size_t i = 0; i < codes.size(); ++i) {
        if (!codes[i].required) continue;
        const char32_t c = i < text.size() ? text[i] : 0;
        // The blank is tested separately because PatternAccepts lets it pass. The first required
        // position that is not filled gets the caret and is selected; no event is raised.
        if (c != 0 && c != BlankChar && PatternAccepts(static_cast<int32_t>(i) + 1, c)) continue;
        if (!IsDestroying() && CanFocus()) SetFocus();
        SetSelStart(static_cast<int32_t>(i) + 1);
        SetCaretPos(static_cast<int32_t>(i) + 1);
        SetSelLength(1);
        return;
      }
      return;
    }
    default:
      // A minus typed without any digits is not a number and is removed.
      if (TextWithoutSuffix() == "-") SetTextWithSuffix("");
      return;
  }
}

void TQmxCustomMaskEdit::WndProc(TMessage& message) {
  if (message.Msg == win::kWmKillFocus) {
    // The base class finishes the loss of focus first, because LeaveChecks may set the focus
    // again.
    TQmxCustomEdit::WndProc(message);
    LeaveChecks();
    return;
  }
  if (message.Msg == win::kWmSetFocus) {
    TQmxCustomEdit::WndProc(message);
    if (mask_mode_ == kMaskDate && Length() > 0) {
      try {
        SetTextQuietly(date_format_->FormatEditDate(date_format_->ParseDate(GetText())));
      } catch (const pf::Exception&) {
        DoValidationError();
      }
    }
    return;
  }
  TQmxCustomEdit::WndProc(message);
}

}  // namespace brindle
