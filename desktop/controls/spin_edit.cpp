/*
 * Steps, formats and commits the number in an edit that has an arrow button at its right end.
 * Arrow clicks, keys and the wheel all end in Increment or Decrement, which read the number from
 * the text, apply the step, hold the result at a limit and write the text back. The committed
 * value_ is separate: only SetValue changes it, called for the Value property or by Commit when
 * the focus leaves. Between a step and that commit, Value() therefore still gives the earlier
 * number. The class tables publish the properties for form streaming, some of them forwarded to
 * the button.
 */
#include "desktop/controls/spin_edit.h"

#include <algorithm>
#include <cmath>

#include "platform/forms/class_builder.h"
#include "platform/forms/conversions.h"
#include "platform/forms/reach.h"
#include "platform/forms/text_utils.h"

namespace brindle {

namespace pf = platform::forms;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

namespace {

// Indexed by TQmxNumberType, so the entries must stay in the order of that enum, and a new type
// needs an entry here.
constexpr uint8_t kModeOf[] = {kMaskInteger, kMaskFloat, kMaskFixed, kMaskNumber, kMaskCurrency};

// Trunc of a limit as a 64-bit whole number, saturated.
int64_t TruncLimit(double x) {
  // Casting a NaN or an out-of-range double to int64_t is undefined, so those cases are answered
  // before the cast. The upper constant is rounded to 2^63 as a double, which is one more than
  // INT64_MAX, hence the >= test.
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775807.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(std::trunc(x));
}

int64_t RoundStep(double x) { return TruncLimit(std::nearbyint(x)); }

}  // namespace

// Builds the table on the first call and keeps it for the life of the program. Interval and the
// colour and diagonal properties have no storage in the edit; they read and write the button
// directly. Defaults such as 100 for Interval, -1 for SpinBtnWidth and 0x808000 for the hot colour
// repeat the initial values in the class declarations, so change both together.
const ClassInfo& TQmxCustomExtSpinEdit::StaticClass() {
  using E = TQmxCustomExtSpinEdit;
  static const ClassInfo& info =
      ClassBuilder<E>("TQmxCustomExtSpinEdit")
          .Property("CtlXP", &E::CtlXP, [](E& e, bool v) { e.SetCtlXP(v); })
          .Default(true)
          .Property("CustomButtons", &E::CustomButtons, &E::SetCustomButtons)
          .Property("CustomButtonsStyle", &E::CustomButtonsStyle, &E::SetCustomButtonsStyle)
          .Default(ubsIntegrated)
          .Property("CustomButtonWidth", &E::CustomButtonWidth, &E::SetCustomButtonWidth)
          .Default(16)
          .Property("CustomButtonParentCtlXP", &E::CustomButtonParentCtlXP,
                    &E::CustomButtonParentCtlXP)
          .Default(false)
          .Property(
              "Interval", [](const E& e) { return e.SpinButton()->Interval; },
              [](E& e, uint16_t v) { e.SpinButton()->Interval = v; })
          .Default(100)
          .Property("SpinBtnWidth", &E::SpinBtnWidth, &E::SetSpinBtnWidth)
          .Default(-1)
          .Property(
              "SpinBtnColor", [](const E& e) { return e.SpinButton()->Color(); },
              [](E& e, pf::TColor c) { e.SpinButton()->SetColor(c); })
          .As(pf::ColorTypeInfo())
          .Default(pf::clBtnFace)
          .Property(
              "SpinBtnDiag", [](const E& e) { return e.SpinButton()->Diag(); },
              [](E& e, bool v) { e.SpinButton()->SetDiag(v); })
          .Default(true)
          .Property(
              "SpinBtnHotColor", [](const E& e) { return e.SpinButton()->HotColor; },
              [](E& e, pf::TColor c) { e.SpinButton()->HotColor = c; })
          .As(pf::ColorTypeInfo())
          .Default(0x808000)
          .Property("Step", &E::Step, &E::Step)
          .Default(1.0)
          .Property("EditorEnabled", &E::EditorEnabled, &E::EditorEnabled)
          .Default(true)
          .Property("OnSpinBtnUpClick", &E::OnSpinBtnUpClick, &E::OnSpinBtnUpClick)
          .Property("OnSpinBtnDownClick", &E::OnSpinBtnDownClick, &E::OnSpinBtnDownClick)
          .Build();
  return info;
}

// Adds no state of its own: InfiniteMax, LargeStep, FractionStep and the rest live in the base
// class and are only published here. Their defaults repeat the initial values given there.
const ClassInfo& TQmxExtSpinEdit::StaticClass() {
  using E = TQmxExtSpinEdit;
  static const ClassInfo& info = ClassBuilder<E>("TQmxExtSpinEdit")
                                     .Property("Decimals", &E::Decimals, &E::SetDecimals)
                                     .Default(1)
                                     .Property("MinValue", &E::MinValue, &E::SetMinValue)
                                     .NoDefault()
                                     .Property("MaxValue", &E::MaxValue, &E::SetMaxValue)
                                     .AlwaysStored()  // a new edit starts at 100
                                     .Property("Suffix", &E::Suffix, &E::SetSuffix)
                                     .Property("EditType", &E::EditType, &E::SetEditType)
                                     .Default(ntInteger)
                                     .Property("Value", &E::Value, &E::SetValue)
                                     .NoDefault()
                                     .Property("InfiniteMax", &E::InfiniteMax, &E::InfiniteMax)
                                     .Default(false)
                                     .Property("InfiniteMin", &E::InfiniteMin, &E::InfiniteMin)
                                     .Default(false)
                                     .Property("LargeStep", &E::LargeStep, &E::LargeStep)
                                     .Default(10.0)
                                     .Property("FractionStep", &E::FractionStep, &E::FractionStep)
                                     .Default(0.1)
                                     .Build();
  return info;
}

TQmxCustomExtSpinEdit::TQmxCustomExtSpinEdit(TComponent* owner)
    : TQmxCustomMaskEdit(owner), spin_(new TQmxSpinButton(this)) {
  spin_->SetParent(this);
  spin_->SetCtlXP(CtlXP());
  spin_->SetColor(pf::clBtnFace);
  spin_->SetParts({spUp, spDown});
  spin_->Style = 0;
  spin_->SetCursor(-2);
  // Left and right are wired as well, so the button keeps working if its parts are switched to a
  // horizontal pair: left steps up and right steps down.
  spin_->OnUpClick = [this](TObject*) { SpinUp(); };
  spin_->OnLeftClick = [this](TObject*) { SpinUp(); };
  spin_->OnDownClick = [this](TObject*) { SpinDown(); };
  spin_->OnRightClick = [this](TObject*) { SpinDown(); };
  SetMaskMode(kMaskInteger);
  SetMinValue(0);
  SetMaxValue(100);
  // The starting 0 is written inside an update block, and the catch makes sure that BeginUpdate is
  // matched by one EndUpdate even if writing the text throws.
  BeginUpdate();
  try {
    SetValueAsFloat(0);
  } catch (...) {
    EndUpdate(false);
    throw;
  }
  EndUpdate(false);
}

TQmxCustomExtSpinEdit::~TQmxCustomExtSpinEdit() {
  // Done in the destructor body, while the members that the button's click handlers reach through
  // this still exist.
  delete spin_;
  spin_ = nullptr;
}

void TQmxCustomExtSpinEdit::SetSpinBtnWidth(int32_t width) {
  if (width == spin_btn_width_) return;
  spin_btn_width_ = width;
  UpdateLayout();
  Changed();
}

void TQmxCustomExtSpinEdit::SetEditType(TQmxNumberType type) {
  if (type == edit_type_) return;
  edit_type_ = type;
  SetMaskMode(kModeOf[type]);
}

std::string TQmxCustomExtSpinEdit::FormatValue(double x) {
  const pf::TFormatSettings& fs = Settings();
  std::string text;
  switch (edit_type_) {
    // The fraction is cut off, not rounded: 2.9 gives 2 and -2.9 gives -2.
    case ntInteger:
      text = pf::IntToStr(TruncLimit(x));
      break;
    case ntFloat:
      text = pf::FloatToStrF(x, pf::ffGeneral, 15, std::clamp(Decimals(), 0, 4), fs);
      break;
    case ntFloatFixed:
      text = FixedText(x, Decimals(), false, fs);
      break;
    case ntFloatNumber:
      text = FixedText(x, Decimals(), true, fs);
      break;
    case ntCurrency:
      // The number of decimals comes from the format settings here; the Decimals property has no
      // effect on currency.
      text = pf::FloatToStrF(x, pf::ffCurrency, 15, fs.currency_decimals, fs);
      break;
  }
  return text + Suffix();
}

void TQmxCustomExtSpinEdit::SetValue(double value) {
  // An equal value leaves the text untouched, so a number typed in another form but with the same
  // value keeps its typed form. Commit makes up for this for currency.
  if (value == value_) return;
  value_ = value;
  if (!InfiniteMax && value_ > MaxValue()) value_ = MaxValue();
  // Written as a negated >= so that NaN, which fails every comparison, also ends at MinValue. As
  // the lower limit is applied last, it wins if the two limits cross.
  if (!InfiniteMin && !(value_ >= MinValue())) value_ = MinValue();
  SetText(FormatValue(value_));
}

bool TQmxCustomExtSpinEdit::CaretInFraction() {
  const std::u32string sep = pf::Utf8ToChars(Settings().decimal_separator);
  if (sep.empty()) return false;
  const size_t at = Chars().find(sep);
  // The index found counts from 0 and the caret from 1. In "12.5" the separator is at index 2, so
  // caret positions from 4 on, behind the separator, count as the fraction.
  return at != std::u32string::npos && static_cast<int32_t>(at) + 1 < CaretPos();
}

// Steps the text up by x and leaves value_ alone. Whole numbers are added as 64-bit integers, so
// large ones lose no digits in the sum itself; the other types are added as doubles. A read-only
// edit does nothing.
void TQmxCustomExtSpinEdit::Increment(double x) {
  if (ReadOnly()) return;
  const int32_t s0 = SelStart();
  if (edit_type_ == ntInteger) {
    const int64_t n = AsInteger();
    const int64_t step = RoundStep(x);
    int64_t next = 0;
    const bool overflow = __builtin_add_overflow(n, step, &next);
    // After an overflow next is meaningless, so the sign of the step decides: an upward overflow
    // is past any limit and gives the maximum. With InfiniteMax an overflowing step leaves the
    // text as it is.
    if (!InfiniteMax && (overflow ? step > 0 : next >= TruncLimit(MaxValue())))
      SetValueAsFloat(static_cast<double>(TruncLimit(MaxValue())));
    else if (!overflow)
      SetValueAsFloat(static_cast<double>(next));
  } else {
    const bool currency = edit_type_ == ntCurrency;
    // A number below the range is first raised to the minimum and then stepped: with a minimum of
    // 10 and a step of 1, 3 becomes 11. Currency skips this.
    if (!currency && !InfiniteMin && AsFloat() < MinValue()) SetValueAsFloat(MinValue());
    // The caret chooses the step, whatever x the caller passed: behind the separator Page Up also
    // moves by FractionStep, so 2.5 becomes 2.6 and not 12.5.
    const double step = CaretInFraction() ? FractionStep : x;
    const double v = currency ? AsCurrency() : AsFloat();
    if (!InfiniteMax && v + step >= MaxValue())
      SetValueAsFloat(MaxValue());
    else
      SetValueAsFloat(v + step);
  }
  // Puts the caret back where the selection began, so that repeated steps keep choosing the same
  // step size. If the text has become too short for that position, the caret stays where the new
  // text left it.
  if (Length() + 1 >= s0) SetCaretPos(s0);
}

// The mirror of Increment, with the lower limit tested. A result equal to or below the minimum is
// written as the minimum; with InfiniteMin, a whole number that would overflow stays unchanged.
void TQmxCustomExtSpinEdit::Decrement(double x) {
  if (ReadOnly()) return;
  const int32_t s0 = SelStart();
  if (edit_type_ == ntInteger) {
    const int64_t n = AsInteger();
    const int64_t step = RoundStep(x);
    int64_t next = 0;
    const bool overflow = __builtin_sub_overflow(n, step, &next);
    // The limit test takes the unrounded step.
    if (!InfiniteMin && !(static_cast<double>(n) - x > static_cast<double>(TruncLimit(MinValue()))))
      SetValueAsFloat(static_cast<double>(TruncLimit(MinValue())));
    else if (!overflow)
      SetValueAsFloat(static_cast<double>(next));
  } else {
    const bool currency = edit_type_ == ntCurrency;
    // A number above the range is first lowered to the maximum and then stepped: with a maximum of
    // 100 and a step of 1, 150 becomes 99.
    if (!currency && !InfiniteMax && AsFloat() > MaxValue()) SetValueAsFloat(MaxValue());
    const double step = CaretInFraction() ? FractionStep : x;
    const double v = currency ? AsCurrency() : AsFloat();
    if (!InfiniteMin && !(v - step > MinValue()))
      SetValueAsFloat(MinValue());
    else
      SetValueAsFloat(v - step);
  }
  if (Length() + 1 >= s0) SetCaretPos(s0);
}

void TQmxCustomExtSpinEdit::SpinUp() {
  // Taking the focus means that a later loss of it commits the stepped text. The event comes last,
  // so its handler finds the new number in the text, while Value() still holds the last committed
  // one.
  if (Showing()) SetFocus();
  Increment(Step);
  if (OnSpinBtnUpClick) OnSpinBtnUpClick(this);
}

void TQmxCustomExtSpinEdit::SpinDown() {
  if (Showing()) SetFocus();
  Decrement(Step);
  if (OnSpinBtnDownClick) OnSpinBtnDownClick(this);
}

// The four stepping keys (Page Up, Page Down, Up, Down) return without calling the base, so they
// never act as caret keys here. The shift state is not looked at for them.
void TQmxCustomExtSpinEdit::DoKey(uint16_t& key, TShiftState shift) {
  switch (key) {
    case 33:
      Increment(LargeStep);
      return;
    case 34:
      Decrement(LargeStep);
      return;
    case 38:
      Increment(Step);
      return;
    case 40:
      Decrement(Step);
      return;
    default:
      TQmxCustomMaskEdit::DoKey(key, shift);
  }
}

bool TQmxCustomExtSpinEdit::DoMouseWheelUp(TShiftState shift, TPoint mouse_pos) {
  Increment(Step);
  return true;
}

bool TQmxCustomExtSpinEdit::DoMouseWheelDown(TShiftState shift, TPoint mouse_pos) {
  Decrement(Step);
  return true;
}

bool TQmxCustomExtSpinEdit::DoMouseWheel(TShiftState shift, int32_t delta, TPoint mouse_pos) {
  // The base goes first, and if it reports the wheel as handled no step is made. Otherwise only
  // the sign of delta counts: one call makes one step, however large delta is.
  if (TQmxCustomMaskEdit::DoMouseWheel(shift, delta, mouse_pos)) return true;
  if (delta > 0) return DoMouseWheelUp(shift, mouse_pos);
  if (delta < 0) return DoMouseWheelDown(shift, mouse_pos);
  return false;
}

void TQmxCustomExtSpinEdit::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TQmxCustomMaskEdit::MouseMove(shift, x, y);
  // A move that arrives here is over the edit and not over the button, so an arrow still shown as
  // hot has to be returned to normal.
  if (spin_ != nullptr) spin_->ResetHot();
}

void TQmxCustomExtSpinEdit::DoMouseExit() {
  TQmxCustomMaskEdit::DoMouseExit();
  if (spin_ != nullptr) spin_->ResetHot();
}

void TQmxCustomExtSpinEdit::ThemeChanged() {
  if (spin_ != nullptr) spin_->SetCtlXP(CtlXP());
  TQmxCustomMaskEdit::ThemeChanged();
}

void TQmxCustomExtSpinEdit::AdjustEditArea() {
  TQmxCustomMaskEdit::AdjustEditArea();
  if (spin_ == nullptr) return;
  TRect r = EditArea();
  // -1 sizes the buttons by the edit's height; any other width is held within a control's
  // reach, so the edit area's sums cannot overflow.
  const int32_t w =
      spin_btn_width_ == -1 ? r.Height() : platform::forms::HoldLength(spin_btn_width_);
  // The width is cut from the right of the area the base has set, and the button starts one pixel
  // beyond the new edge. An area from 0 to 100 that is 20 high, with a width of -1, becomes 0 to
  // 80 with a 20 wide button at x = 81.
  r.right -= w;
  SetEditArea(r);
  spin_->SetBounds(r.right + 1, r.top, w, r.Height());
}

void TQmxCustomExtSpinEdit::Loaded() {
  TQmxCustomMaskEdit::Loaded();
  if (edit_type_ == ntInteger) {
    SetMaskMode(kMaskInteger);
    // A whole-number edit cannot show a fractional limit, so a loaded minimum of 2.7 becomes 2.
    // MaxValue is left as loaded, because the stepping code truncates it at each use.
    SetMinValue(std::trunc(MinValue()));
  } else {
    SetMaskMode(kModeOf[edit_type_]);
  }
}

void TQmxCustomExtSpinEdit::GetChildren(const GetChildProc& proc, TComponent* root) {
  TQmxCustomMaskEdit::GetChildren(
      [&](TComponent* child) {
        // The button's settings are saved through the edit's own properties, such as SpinBtnColor
        // and Interval.
        if (child != spin_) proc(child);
      },
      root);
}

// Reads the text as the current type and hands the number to SetValue, which clamps it and
// rewrites the text if the value differs from the last one.
void TQmxCustomExtSpinEdit::Commit() {
  switch (edit_type_) {
    case ntInteger:
      SetValue(static_cast<double>(AsInteger()));
      break;
    case ntCurrency: {
      SetValue(AsCurrency());
      const std::string text = FormatValue(value_);
      // SetValue returns early for an unchanged value, so a currency amount retyped without its
      // formatting is brought back to the full form here.
      if (GetText() != text) SetText(text);
      break;
    }
    default:
      SetValue(AsFloat());
      break;
  }
}

void TQmxCustomExtSpinEdit::WndProc(TMessage& message) {
  switch (message.Msg) {
    case platform::window::kWmKillFocus:
      TQmxCustomMaskEdit::WndProc(message);
      // Runs after the base has dealt with the loss of focus, so the commit may rewrite the text.
      Commit();
      return;
    case pf::CM_ENABLEDCHANGED:
      TQmxCustomMaskEdit::WndProc(message);
      // Passes the edit's state on to the button, whose parts then show as disabled and ignore
      // presses.
      if (spin_ != nullptr) spin_->SetEnabled(Enabled());
      return;
    default:
      TQmxCustomMaskEdit::WndProc(message);
  }
}

void RegisterSpinEditClasses() {
  RegisterSpinClasses();
  pf::RegisterClasses({&TQmxCustomMaskEdit::StaticClass(), &TQmxCustomExtSpinEdit::StaticClass(),
                       &TQmxExtSpinEdit::StaticClass()});
}

}  // namespace brindle
