// A plain edit driven by bytes: typed code points (invalid ones too), keys with
// modifiers, pasted text (NUL bytes, invalid UTF-8, up to megabytes), edit and text
// messages with arbitrary parameters, clicks, drags, double clicks, MaxLength, ReadOnly
// and OEMConvert. After every step the caret lies in 1 .. Length + 1. A run that keeps
// ReadOnly and OEMConvert off and MaxLength fixed and sends no message that empties the
// undo stack gets its starting text back by undoing every record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/controls/application.h"
#include "desktop/controls/testing/plain_edit.h"
#include "platform/forms/controls.h"
#include "platform/window/keyboard.h"
#include "platform/window/messages.h"

namespace {

using namespace brindle;
namespace pf = platform::forms;
namespace win = platform::window;

// Reads the input from front to back and never fails: past the end U8 gives 0 and Take gives what
// is left, so a step cut short by the end of the input still runs with defined values.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  // The first byte is the lowest: 01 02 00 00 reads as 0x0201, or 513.
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
    return v;
  }
  uint64_t U64() { return U32() | (static_cast<uint64_t>(U32()) << 32); }
  std::string Take(size_t n) {
    // The inner min keeps the unsigned subtraction from wrapping. With 3 bytes left, Take(10)
    // returns those 3 and leaves pos_ at size_.
    n = std::min(n, size_ - std::min(pos_, size_));
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr uint16_t kKeys[] = {
    win::kVkBack,  win::kVkReturn, win::kVkEscape, win::kVkEnd, win::kVkHome, win::kVkLeft,
    win::kVkRight, win::kVkInsert, win::kVkDelete, 'A',         'C',          'V',
    'X',           win::kVkUp,     win::kVkTab};

constexpr uint32_t kMessages[] = {
    EM_GETSEL,       EM_SETSEL,      EM_GETRECT, EM_GETMODIFY,       EM_SETMODIFY,
    EM_GETLINECOUNT, EM_LINELENGTH,  EM_GETLINE, EM_REPLACESEL,      EM_LIMITTEXT,
    EM_GETLIMITTEXT, EM_CANUNDO,     EM_UNDO,    EM_EMPTYUNDOBUFFER, EM_SETREADONLY,
    EM_POSFROMCHAR,  EM_CHARFROMPOS, EM_SCROLL,  win::kWmSetText,    WM_GETTEXTLENGTH,
    WM_CUT,          WM_COPY,        WM_PASTE,   WM_CLEAR,           WM_GETDLGCODE,
    EM_LINEINDEX};

// Packs a point as mouse messages carry it, x in the low 16 bits and y in the next 16. The masks
// keep the sign bits of a negative x out of y: Pos(-20, 5) is 0x5FFEC.
int64_t Pos(int32_t x, int32_t y) {
  return static_cast<int64_t>((static_cast<uint32_t>(x) & 0xFFFF) |
                              ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  // The edit mode belongs to the application object rather than to this edit, so it is set here
  // and again at the end to keep one input from influencing the next.
  QmxApplication().SetEditMode(emInsert);
  testing::TPlainEdit edit(nullptr);
  edit.SetBounds(0, 0, 200, 24);
  edit.SetMaxLength(in.U8() % 4 == 0 ? in.U8() % 16 : 0);
  edit.SetText(in.Take(in.U8() % 32));
  // Both values are read back from the control instead of being kept from the input, because the
  // later comparisons must use what the control really holds.
  const std::string start = edit.GetText();
  const int32_t max_length = edit.MaxLength();
  // Stays true while undoing every record must still restore the starting text. A step that voids
  // this promise clears it for the rest of the run; the caret check applies either way.
  bool clean = true;
  bool pasted_big = false;

  for (int step = 0; step < 200 && !in.Empty(); ++step) {
    const uint8_t op = in.U8();
    // The remainder picks the step and the top bit picks a variant of it, so both come from one
    // byte: 3 is an ordinary paste, while 138 is also step 3 (138 % 15) but asks for the big one.
    switch (op % 15) {
      case 0:
        edit.TypeChar(static_cast<char32_t>(in.U32()));
        break;
      case 1:
        edit.TypeChar(static_cast<char32_t>(in.U8()));
        break;
      case 2: {
        uint16_t key = kKeys[in.U8() % std::size(kKeys)];
        const uint8_t mode = in.U8();
        pf::TShiftState shift;
        if (mode & 1) shift.Include(pf::ssShift);
        if (mode & 2) shift.Include(pf::ssCtrl);
        if (mode & 4) shift.Include(pf::ssAlt);
        edit.KeyDown(key, shift);
        edit.KeyUp(key, {});
        break;
      }
      case 3: {
        std::string text = in.Take(in.U8());
        // Doubling carries a 3-byte text to 1572864 bytes, the first size past 1 MiB. An empty
        // text would never grow and the loop would not end, hence the test. One big paste per run
        // bounds time and memory.
        if (!pasted_big && (op & 0x80) != 0 && !text.empty()) {
          pasted_big = true;
          while (text.size() < (1u << 20)) text += text;
        }
        pf::Clipboard().SetAsText(text);
        edit.PasteFromClipboard();
        break;
      }
      case 4: {
        const uint32_t msg = kMessages[in.U8() % std::size(kMessages)];
        uint64_t wparam = in.U64();
        int64_t lparam = static_cast<int64_t>(in.U64());
        const bool null_pointers = (op & 0x80) != 0;
        int32_t first = 0, last = 0;
        TRect rect{};
        TPoint point{};
        char line[64];
        // The stated size is 0 to 63, so it stays below the 64 bytes of line.
        TEditLineBuffer buffer{line, static_cast<int32_t>(in.U8() % sizeof line)};
        std::string text = in.Take(in.U8() % 16);
        // Messages that take a pointer must not get raw input as an address. Their parameter
        // becomes null or the address of a local declared in this block, which lives until Perform
        // returns. A message added to kMessages with a pointer parameter needs its own case here.
        switch (msg) {
          case EM_GETSEL:
            wparam = null_pointers ? 0 : reinterpret_cast<uint64_t>(&first);
            lparam = null_pointers ? 0 : reinterpret_cast<int64_t>(&last);
            break;
          case EM_GETRECT:
            lparam = null_pointers ? 0 : reinterpret_cast<int64_t>(&rect);
            break;
          case EM_GETLINE:
            lparam = null_pointers ? 0 : reinterpret_cast<int64_t>(&buffer);
            break;
          case EM_POSFROMCHAR:
            wparam = null_pointers ? 0 : reinterpret_cast<uint64_t>(&point);
            break;
          case EM_REPLACESEL:
          case win::kWmSetText:
            lparam = null_pointers ? 0 : reinterpret_cast<int64_t>(text.c_str());
            break;
          default:
            break;
        }
        if (msg == EM_LIMITTEXT && static_cast<int32_t>(wparam) != max_length) clean = false;
        // In Win32, a zero wparam on EM_REPLACESEL means that the replacement cannot be undone, so
        // the starting text may be out of reach afterwards.
        if (msg == EM_EMPTYUNDOBUFFER || (msg == EM_REPLACESEL && wparam == 0)) clean = false;
        if (msg == EM_SETREADONLY && wparam != 0) clean = false;
        edit.Perform(msg, wparam, lparam);
        break;
      }
      case 5: {
        // x runs from -20 to 235 on an edit 200 wide, so clicks also land beyond both edges.
        const int32_t x = static_cast<int32_t>(in.U8()) - 20;
        edit.Perform(win::kWmLButtonDown, win::kMkLButton, Pos(x, 5));
        edit.Perform(win::kWmLButtonUp, 0, Pos(x, 5));
        break;
      }
      case 6: {
        const int32_t x0 = static_cast<int32_t>(in.U8()) - 20;
        const int32_t x1 = static_cast<int32_t>(in.U8()) - 40;
        // Shift is added to the move only; the button press before it is always unmodified.
        const uint64_t keys = (op & 0x80) != 0 ? win::kMkLButton | win::kMkShift : win::kMkLButton;
        edit.Perform(win::kWmLButtonDown, win::kMkLButton, Pos(x0, 5));
        edit.Perform(win::kWmMouseMove, keys, Pos(x1, 5));
        // The tick is called by hand while the button is still down, so auto-scrolling is
        // exercised without waiting for a timer.
        if (edit.AutoScrollTimer() != nullptr) edit.AutoScrollTick(nullptr);
        edit.Perform(win::kWmLButtonUp, 0, Pos(x1, 5));
        break;
      }
      case 7:
        edit.Perform(win::kWmLButtonDown, win::kMkLButton, Pos(in.U8(), 5));
        edit.Perform(WM_LBUTTONDBLCLK, win::kMkLButton, Pos(in.U8(), 5));
        edit.Perform(win::kWmLButtonUp, 0, Pos(0, 5));
        break;
      case 8: {
        // One selector byte in eight takes a raw 32-bit limit, which may be negative; the others
        // give 0 to 19. Bytes 9 and 25 set a limit of 5.
        const int32_t v = in.U8() % 8 == 0 ? static_cast<int32_t>(in.U32()) : in.U8() % 20;
        if (v != max_length) clean = false;
        edit.SetMaxLength(v);
        break;
      }
      case 9: {
        const bool v = (op & 0x80) != 0;
        // Only switching it on clears the flag; switching it off leaves the undo promise standing.
        if (v) clean = false;
        edit.SetReadOnly(v);
        break;
      }
      case 10: {
        const bool v = (op & 0x80) != 0;
        if (v) clean = false;
        edit.SetBoolProp(4, v);
        break;
      }
      case 11:
        edit.Undo();
        break;
      case 12:
        // Start and length are arbitrary 32-bit values, negative ones included; the check after
        // the switch demands that the caret ends up in range all the same.
        edit.SetSelStart(static_cast<int32_t>(in.U32()));
        edit.SetSelLength(static_cast<int32_t>(in.U32()));
        break;
      case 13:
        edit.Perform((op & 0x80) != 0 ? win::kWmSetFocus : win::kWmKillFocus, 0, 0);
        break;
      case 14: {
        static const char* const kItems[] = {"&Undo",  "&Cut",    "&Copy",
                                             "&Paste", "&Delete", "Select all"};
        edit.RunMenuItem(kItems[in.U8() % std::size(kItems)]);
        break;
      }
    }
    // The caret counts from 1, and Length + 1 is the place behind the last character, so an empty
    // text allows only 1. Testing after each step makes the abort point at the step that broke the
    // rule.
    if (edit.CaretPos() < 1 || edit.CaretPos() > edit.Length() + 1) std::abort();
  }

  // Undoing goes on until the flag or the stack says that nothing is left. A start of "ab" with
  // "c" typed behind it must come back as "ab".
  if (clean) {
    edit.SetReadOnly(false);
    while (edit.CanUndoFlag() && !edit.UndoStack()->IsEmpty()) edit.Undo();
    if (edit.GetText() != start) std::abort();
  }
  QmxApplication().SetEditMode(emInsert);
  return 0;
}
