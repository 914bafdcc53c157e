// A mask edit (any mode) or a spin edit (any number type) driven by bytes. Set-up bytes
// pick the edit and its mode, the radix, the decimals, the test locale, a suffix and a
// pattern; the rest types characters, pastes texts, presses keys, turns the wheel, steps
// the value, presses the spin button and leaves the edit. No exception may escape:
// conversion failures only reach OnValidationError. After every step the caret lies in
// 1 .. Length + 1 and the value getter of the mode answers.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "desktop/controls/application.h"
#include "desktop/controls/mask_edit.h"
#include "desktop/controls/spin_edit.h"
#include "platform/forms/controls.h"
#include "platform/forms/format_settings.h"
#include "platform/forms/locale_info.h"
#include "platform/window/keyboard.h"
#include "platform/window/messages.h"

namespace {

using namespace brindle;
namespace pf = platform::forms;
namespace win = platform::window;

// Reads past the end give zeros or shorter strings instead of failing, so an input of any length,
// even none, describes a complete set-up.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string Take(size_t n) {
    // Cutting n to what is left keeps pos_ from passing size_: asking for 7 bytes with 3 left
    // gives those 3.
    n = std::min(n, size_ - std::min(pos_, size_));
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  // The newline is consumed but not returned. Without one, the line takes all the remaining input
  // and no steps follow.
  std::string Line() {
    std::string s;
    while (!Empty()) {
      const char c = static_cast<char>(U8());
      if (c == '\n') break;
      s += c;
    }
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class FuzzMaskEdit : public TQmxCustomMaskEdit {
 public:
  using TQmxCustomMaskEdit::SetMaskMode;
  using TQmxCustomMaskEdit::TQmxCustomMaskEdit;
};

constexpr uint16_t kKeys[] = {win::kVkBack, win::kVkDelete,
                              win::kVkLeft, win::kVkRight,
                              win::kVkHome, win::kVkEnd,
                              win::kVkUp,   win::kVkDown,
                              33,           34,
                              win::kVkTab,  win::kVkReturn};
constexpr const char* kLocales[] = {"C", "en_US.UTF-8", "de_DE.UTF-8"};

// Packs a point as mouse messages carry it, x in the low 16 bits and y in the high 16. The masks
// keep a negative x from spilling into y; Pos(2, 5) gives 0x00050002.
int64_t Pos(int32_t x, int32_t y) {
  return static_cast<int64_t>((static_cast<uint32_t>(x) & 0xFFFF) |
                              ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

// Asks the value of the mode; only a wrong mode may throw, and that is a fault here.
void CheckGetter(TQmxCustomMaskEdit& edit) {
  // The mode is asked of the edit itself, so the same check serves spin edits, whose mode follows
  // from their number type. Nothing here catches, so an exception ends the run as a finding.
  switch (edit.MaskMode()) {
    case kMaskInteger:
      edit.AsInteger();
      break;
    case kMaskFloat:
    case kMaskFixed:
    case kMaskNumber:
      edit.AsFloat();
      break;
    case kMaskDate:
      edit.AsDate();
      break;
    case kMaskTime:
      edit.AsTime();
      break;
    default:
      edit.AsCurrency();
      break;
  }
  edit.DateTimeValue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const uint8_t kind = in.U8();
  // One byte carries several choices: the low four bits the mode, 0x20 the spin edit, 0x40 its
  // step. For example 0x6C gives 12 % 10 = 2, a spin edit and a step of 0.1.
  const uint8_t mode = static_cast<uint8_t>((kind & 0x0F) % 10);
  const bool spin = (kind & 0x20) != 0;
  const uint8_t radix_byte = in.U8();
  // Half of the byte values keep radix 10; the others spread over 2 to 36, so 0x80 gives 2 + 128 %
  // 35 = 25.
  const uint8_t radix = radix_byte < 0x80 ? 10 : static_cast<uint8_t>(2 + radix_byte % 35);
  const int32_t decimals = in.U8() % 5;
  const char* locale_name = kLocales[in.U8() % 3];
  const std::string suffix = in.Take(in.U8() % 4);
  // Read for a spin edit too, although only the mask edit uses it, so that the steps start at the
  // same byte for either kind.
  const std::string pattern = in.Line();

  // Opened at first use and kept for the life of the process, so later inputs do not pay for it
  // again. A locale the host lacks is replaced by the classic one, and that choice is kept as
  // well.
  static std::shared_ptr<const pf::Locale> locales[3];
  std::shared_ptr<const pf::Locale>& locale = locales[locale_name == kLocales[0]   ? 0
                                                      : locale_name == kLocales[1] ? 1
                                                                                   : 2];
  if (!locale) locale = pf::Locale::Open(locale_name);
  if (!locale) locale = pf::Locale::Classic();
  // The default settings are shared by the whole process; they are put back at the end so that one
  // input's locale does not leak into the next.
  const pf::TFormatSettings saved = pf::DefaultFormatSettings();
  pf::DefaultFormatSettings() = pf::GetLocaleFormatSettings(*locale);
  pf::SetThreadLocale(locale);
  // The edit mode belongs to the application object, not to the edit, so each input sets it anew
  // to start from the same state.
  QmxApplication().SetEditMode(emInsert);

  int errors = 0;
  // Owns the edit, whichever kind it is. Just one of the two typed pointers below is set, and the
  // steps test spin_edit to tell the kinds apart.
  std::unique_ptr<TQmxCustomMaskEdit> owned;
  TQmxCustomExtSpinEdit* spin_edit = nullptr;
  FuzzMaskEdit* mask_edit = nullptr;
  if (spin) {
    spin_edit = new TQmxCustomExtSpinEdit(nullptr);
    owned.reset(spin_edit);
    spin_edit->SetEditType(static_cast<TQmxNumberType>(mode % 5));
    spin_edit->Step = (kind & 0x40) != 0 ? 0.1 : 1.5;
  } else {
    mask_edit = new FuzzMaskEdit(nullptr);
    owned.reset(mask_edit);
    mask_edit->EditMask = pattern;
    mask_edit->SetMaskMode(mode);
  }
  TQmxCustomMaskEdit& edit = *owned;
  edit.SetBounds(0, 0, 160, 24);
  // The handler holds a reference to errors, which is declared before owned and so outlives the
  // edit.
  edit.OnValidationError = [&](pf::TObject*) { ++errors; };
  edit.NumberBase = mode >= kMaskFixed ? 10 : radix;
  edit.SetDecimals(decimals);
  edit.SetSuffix(suffix);

  for (int step = 0; step < 200 && !in.Empty(); ++step) {
    // The remainder picks the step while the bits 0x40 and 0x80 of the same byte vary it: 0x8E is
    // 142, so 142 % 12 = 10 presses the button, and the set 0x80 puts the press near its top.
    const uint8_t op = in.U8();
    switch (op % 12) {
      case 0:
        edit.TypeChar(static_cast<char32_t>(in.U8()));
        break;
      case 1:
        // The cast through unsigned char keeps bytes from 0x80 up as codes 128 to 255; a signed
        // char would turn into a huge char32_t.
        for (char c : in.Take(in.U8() % 8)) edit.TypeChar(static_cast<unsigned char>(c));
        break;
      case 2: {
        uint16_t key = kKeys[in.U8() % std::size(kKeys)];
        pf::TShiftState shift;
        if (op & 0x40) shift.Include(pf::ssShift);
        if (op & 0x80) shift.Include(pf::ssCtrl);
        edit.KeyDown(key, shift);
        edit.KeyUp(key, {});
        break;
      }
      case 3:
        pf::Clipboard().SetAsText(in.Take(in.U8() % 32));
        edit.PasteFromClipboard();
        break;
      case 4:
        edit.SetSelStart(in.U8() % 24);
        // The signed remainder runs from -23 to 23, so negative lengths are tried too, and the
        // start may lie past the end of a short text.
        edit.SetSelLength(static_cast<int8_t>(in.U8()) % 24);
        break;
      case 5:
        edit.SelectAll();
        break;
      case 6:
        // The high word is the signed wheel delta: 120 is one notch forward, and 0xFF88 is -120,
        // one notch back.
        edit.Perform(win::kWmMouseWheel, (op & 0x80) != 0 ? (120u << 16) : (0xFF88u << 16),
                     Pos(5, 5));
        break;
      case 7: {
        // An odd byte raises the value and an even one lowers it; a multiple of 3 takes the large
        // step. So 9 raises by LargeStep and 4 lowers by Step. A mask edit instead gets a value in
        // quarters from -32 to 31.75.
        const uint8_t how = in.U8();
        if (spin_edit != nullptr) {
          if (how & 1)
            spin_edit->Increment(how % 3 == 0 ? spin_edit->LargeStep : spin_edit->Step);
          else
            spin_edit->Decrement(how % 3 == 0 ? spin_edit->LargeStep : spin_edit->Step);
        } else {
          edit.SetValueAsFloat(static_cast<double>(static_cast<int8_t>(how)) / 4);
        }
        break;
      }
      case 8:
        edit.Perform((op & 0x80) != 0 ? win::kWmSetFocus : win::kWmKillFocus, 0, 0);
        break;
      case 9:
        edit.Undo();
        break;
      case 10:
        if (spin_edit != nullptr) {
          TQmxSpinButton* button = spin_edit->SpinButton();
          // Two pixels from the top or from the bottom edge, to reach either half of the button.
          // The release at the same point completes the click before the next step.
          const int32_t y = (op & 0x80) != 0 ? 2 : button->Height() - 2;
          button->Perform(win::kWmLButtonDown, win::kMkLButton, Pos(2, y));
          button->Perform(win::kWmLButtonUp, 0, Pos(2, y));
        } else {
          edit.SetMaxLength(in.U8() % 12);
        }
        break;
      case 11:
        if (op & 0x80)
          edit.CutToClipboard();
        else
          edit.CopyToClipboard();
        break;
    }
    if (edit.CaretPos() < 1 || edit.CaretPos() > edit.Length() + 1) std::abort();
    CheckGetter(edit);
  }
  // The edit goes first, while the locale and format settings it worked with are still in force;
  // only then are the thread's locale cleared and the defaults restored.
  owned.reset();
  pf::SetThreadLocale(nullptr);
  pf::DefaultFormatSettings() = saved;
  return 0;
}
