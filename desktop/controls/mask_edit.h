// TQmxCustomMaskEdit: the custom edit as a typed edit. A mode decides what the text means
// (a whole number, a floating-point number in three display forms, a currency amount, a
// date, a time, a character pattern or free text); for it the edit filters typed and
// pasted characters, re-formats the text after each change, keeps a unit suffix at the end
// of numeric texts and converts between text and value. Conversion failures never throw
// out of the value getters: they run DoValidationError and give 0.
//
// Separators, the currency settings and the date format are those of the runtime settings
// and the thread locale when the edit is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/controls/currency_settings.h"
#include "desktop/controls/custom_edit.h"
#include "desktop/controls/date_format.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format_settings.h"

namespace brindle {

// A value getter asked in a mode that holds no such value.
class EQmxWrongDataType : public platform::forms::Exception {
 public:
  using Exception::Exception;
};

// The modes.
inline constexpr uint8_t kMaskInteger = 0, kMaskUnsigned = 1, kMaskFloat = 2, kMaskFixed = 3,
                         kMaskNumber = 4, kMaskCurrency = 5, kMaskDate = 6, kMaskTime = 7,
                         kMaskPattern = 8, kMaskFree = 9;

class TQmxCustomMaskEdit : public TQmxCustomEdit {
 public:
  KVX_FORMS_CLASS(TQmxCustomMaskEdit, TQmxCustomEdit)
  explicit TQmxCustomMaskEdit(TComponent* owner);
  ~TQmxCustomMaskEdit() override;

  uint8_t MaskMode() const { return mask_mode_; }
  const std::string& Suffix() const { return suffix_; }
  // The text keeps its number and takes the new suffix.
  void SetSuffix(const std::string& suffix);
  // The text before the last deletion of characters.
  std::string OldText;
  // The pattern of mode 8: one code per input position.
  std::string EditMask;
  // The radix of modes 0 to 4 (2 to 36).
  uint8_t NumberBase = 10;
  char32_t BlankChar = U'_';
  // 0: none.
  char32_t ThousandChar = 0;
  char32_t DecimalChar = U'.';
  int32_t Decimals() const { return decimals_; }
  // Also the currency digits; re-formats modes 3 to 5.
  void SetDecimals(int32_t decimals);
  TQmxDateFormat* DateFormat() const { return date_format_.get(); }
  TQmxCurrencySettings* CurrencySettings() const { return currency_.get(); }
  int32_t SeparatorsBeforeCaret = 0;
  double MinValue() const { return limits_[0]; }
  double MaxValue() const { return limits_[1]; }
  // Index 1 MinValue, 2 MaxValue: each drags the other along; the text stays.
  void SetLimit(int index, double value);
  void SetMinValue(double v) { SetLimit(1, v); }
  void SetMaxValue(double v) { SetLimit(2, v); }
  // The runtime settings taken when the edit was made.
  const platform::forms::TFormatSettings& Settings() const { return fs_; }
  // Other settings for the separators and the date format (the currency settings keep
  // theirs).
  void SetSettings(const platform::forms::TFormatSettings& fs);

  TNotifyEvent OnValidationError;
  virtual void DoValidationError();

  // Suffix in modes 0 to 4 and 9, empty in the others.
  std::string EffectiveSuffix() const;
  std::string TextWithoutSuffix();
  void SetTextWithSuffix(const std::string& s);

  // Throw EQmxWrongDataType ("No integer entered" and so on) in a mode without the value.
  int64_t AsInteger();
  double AsFloat();
  platform::forms::TDateTime AsDate();
  platform::forms::TDateTime AsTime();
  // In any mode.
  double AsCurrency();
  // Sets the text of the mode for x; modes 8 and 9 leave it.
  void SetValueAsFloat(double x);
  // The stored "DateTime" value: the mode's value of the text, 0 in modes without one.
  double DateTimeValue();
  void SetDateTimeValue(double value);

  // The blank form of the pattern: literals, and BlankChar at every input position.
  std::u32string BlankPatternText() const;
  // Whether c may stand at the 1-based input position pos of EditMask.
  bool PatternAccepts(int32_t pos, char32_t c) const;

  void Loaded() override;
  void KeyPress(uint32_t& key) override;
  void BeforeInsert(int32_t pos, std::u32string& s) override;
  void BeforeDelete(int32_t pos, const std::u32string& s) override;
  void TextChangedAt(int32_t at) override;
  void BeforeEdit() override;
  void AfterEdit() override;
  void DoKey(uint16_t& key, TShiftState shift) override;
  void CutToClipboard() override;
  void PasteFromClipboard() override;
  void CaretMoved() override;
  int32_t CharAtMouse(TPoint pos) override;
  bool DoMouseWheel(TShiftState shift, int32_t delta, TPoint mouse_pos) override;

  // Date typing: keys typed into the current field since it was entered, and the month
  // being typed into a month-name field.
  int32_t KeyCount = 0;
  int32_t MonthNumber = 0;
  // Steps the date field under the caret by delta (+1 or -1).
  void StepDateField(int delta);

 protected:
  void SetMaskMode(uint8_t mode);
  void WndProc(TMessage& message) override;
  void DefineProperties(platform::forms::TFiler& filer) override;

 private:
  // Mode 3 and 4: the text of x; mode 5: the currency text of the amount.
  std::string ReformatText(double x) const;
  bool JudgeChar(char32_t c);
  // Date mode's typing; false when the key does not reach OnKeyPress.
  bool TypeDateChar(char32_t c);
  // Sets the text without re-formatting it.
  void SetTextQuietly(const std::string& s);
  // Moves the caret to pos and selects the field there.
  void SelectFieldAt(int32_t pos);
  // Whether the text fits the pattern of mode 8.
  bool FitsPattern(const std::u32string& text) const;
  // The pattern's codes, one per input position, with their required flag.
  struct PatternCode {
    char32_t code;
    char32_t literal;  // for "\x"
    bool required;
  };
  std::vector<PatternCode> PatternCodes() const;
  void LeaveChecks();

  uint8_t mask_mode_ = kMaskPattern;
  std::string suffix_;
  int32_t decimals_ = 1;
  double limits_[2] = {-1, -1};
  platform::forms::TFormatSettings fs_;
  std::unique_ptr<TQmxDateFormat> date_format_;
  std::unique_ptr<TQmxCurrencySettings> currency_;
  // While set, a change runs the hooks but is not re-formatted.
  bool quiet_ = false;
};

// The runtime's fixed or number text of x with decimals decimals at precision 15.
std::string FixedText(double x, int32_t decimals, bool grouped,
                      const platform::forms::TFormatSettings& fs);

}  // namespace brindle
