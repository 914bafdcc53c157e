/*
 * Implements a single-line edit that draws its own text, with optional password masking, user
 * buttons on the right and automatic completion. A change of text goes through TextChangedAt,
 * which rebuilds display_ and cuts the cached measures back to the part still valid. Those
 * measures are running sums of character widths, extended only as far as painting, caret placing
 * or mouse hits ask for, so long texts stay cheap. UpdateCaretPos owns the scrolling: it moves
 * scroll_offset_ until the caret is visible and asks for a repaint. Size, bevel and button changes
 * lead to AdjustEditArea, which takes the buttons' room from the edit area and then places them.
 */
#include "desktop/controls/custom_edit.h"

#include <algorithm>
#include <cstdlib>

#include "desktop/controls/auto_complete.h"
#include "desktop/controls/captions.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/reach.h"
#include "platform/forms/text_utils.h"
#include "platform/window/keyboard.h"
#include "platform/window/messages.h"

namespace brindle {

namespace pf = platform::forms;
namespace win = platform::window;
using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// DT_SINGLELINE | DT_NOPREFIX.
constexpr uint32_t kSingleLine = 0x20 | 0x800;
// Room left and right of the visible part for effects that reach beyond a character.
constexpr int32_t kDrawMargin = 16;

// Builds a key from the font properties that enter into the measures; MeasureUpTo compares it to
// notice a change. Bold Arial of height -13, pitch 0 and charset 1 gives "Arial/-13/0/1/1000". The
// colour is left out, so recolouring keeps the cached widths.
std::string FontSignature(const pf::TFont* font) {
  std::string sig = font->Name() + "/" + std::to_string(font->Height()) + "/" +
                    std::to_string(static_cast<int>(font->Pitch())) + "/" +
                    std::to_string(font->Charset()) + "/";
  for (pf::TFontStyle s : {pf::fsBold, pf::fsItalic, pf::fsUnderline, pf::fsStrikeOut})
    sig += font->Style().Contains(s) ? '1' : '0';
  return sig;
}

// An extrusion towards the left takes room in front of the text face. The caret and the selection
// bar must then move right by its depth.
bool ExtrudesLeft(const TQmx3DCaption* f) {
  return (f->Style() == tdExtrude || f->Style() == tdExtrudeEnh) &&
         (f->Orientation() == toBottomLeft || f->Orientation() == toTopLeft);
}

}  // namespace

const ClassInfo& TQmxCustomEdit::StaticClass() {
  using E = TQmxCustomEdit;
  static const ClassInfo& info =
      ClassBuilder<E>("TQmxCustomEdit")
          .Property("AutoSize", &E::AutoSize, &E::SetAutoSize)
          .Default(false)
          .Property("AutoComplete", &E::AutoComplete, &E::SetAutoComplete)
          .Build();
  return info;
}

TQmxCustomEdit::TQmxCustomEdit(TComponent* owner)
    : TQmxBaseEdit(owner), custom_buttons_(std::make_unique<TQmxSpecialButtons>(this, true)) {
  select_all_line_end_ = true;
  // -1 marks a width not yet measured; 0 cannot serve, because a character may really be zero
  // pixels wide.
  std::fill(std::begin(ascii_widths_), std::end(ascii_widths_), -1);
}

TQmxCustomEdit::~TQmxCustomEdit() {
  // The buttons are children of the edit: they go while it is whole.
  custom_buttons_.reset();
}

std::string TQmxCustomEdit::DisplayText() const {
  std::string out;
  // Reserves one byte per character, which is exact for ASCII; other characters need more and let
  // the string grow.
  out.reserve(display_.size());
  for (char32_t c : display_) pf::AppendUtf8(c, &out);
  return out;
}

// A value of 0 turns masking off. The change counts as starting at position 1, because every shown
// character may get another width, so no measure is kept.
void TQmxCustomEdit::SetPasswordChar(char32_t c) {
  password_char_ = c;
  TextChangedAt(1);
}

void TQmxCustomEdit::SetAutoSize(bool v) {
  if (v == auto_size_) return;
  auto_size_ = v;
  DoAutoSize();
}

void TQmxCustomEdit::SetCustomButtonWidth(int32_t v) {
  if (v == custom_button_width_) return;
  custom_button_width_ = v;
  // A size message to the own window makes the layout run again with the new width. Without a
  // window none is needed, as its creation lays everything out.
  if (HandleAllocated() && !IsLoading() && !IsUpdating())
    win::SendMessage(Handle(), win::kWmSize, 0, 0);
}

// Masking puts one mask character for each real one, so "abc" becomes three of them. Caret and
// selection positions thus mean the same in the text and in display_.
void TQmxCustomEdit::BuildDisplayText(std::u32string& s) {
  if (password_char_ == 0)
    s = Chars();
  else
    s.assign(Chars().size(), password_char_);
}

void TQmxCustomEdit::DoAutoSize() {
  MeasureCanvas();
  if (!auto_size_) return;
  // With a text height of 16 this gives 20, so the edit becomes 25 high with a Windows bevel, or
  // 24 with another bevel of extent 2.
  const int32_t qp = TextHeightOf("Qp") * 5 / 4;
  const int32_t height = Bevel()->Mode() == bmWindows ? qp + 5 : qp + 2 * Bevel()->Extent();
  // The width must hold all buttons and 30 pixels more: two buttons of 17 need 64. The width is
  // only raised to this, never reduced, and the product is taken in 64 bits so that it cannot
  // overflow.
  const int32_t least =
      platform::forms::ReachSum(int64_t{custom_buttons_->Count()} * custom_button_width_, 30);
  SetBounds(Left(), Top(), std::max(Width(), least), height);
}

void TQmxCustomEdit::DoCustomButtonClick(TQmxSpeedButton* button, int32_t index) {
  if (OnCustomButtonClick) OnCustomButtonClick(this, button, index);
}

void TQmxCustomEdit::SetCustomButtonsStyle(TQmxUserButtonStyle style) {
  if (style == custom_buttons_style_) return;
  // Only stored here; LayoutCustomButtons hands the style to each button, which is why an existing
  // window is sent a size message.
  custom_buttons_style_ = style;
  if (IsLoading() || IsUpdating() || !HandleAllocated()) return;
  win::SendMessage(Handle(), win::kWmSize, 0, 0);
}

void TQmxCustomEdit::Loaded() {
  TQmxBaseEdit::Loaded();
  // While loading, SetAutoSize may have run before the font, bevel or buttons were read. The size
  // is worked out again now that all of them are known.
  DoAutoSize();
}

void TQmxCustomEdit::ThemeChanged() {
  TQmxBaseEdit::ThemeChanged();
  // When this option is set, a theme change replaces whatever CtlXP value each button had with
  // that of the edit.
  if (CustomButtonParentCtlXP) SetCustomButtonsCtlXP(CtlXP());
}

void TQmxCustomEdit::SetCustomButtonsCtlXP(bool v) {
  for (int i = 0; i < custom_buttons_->Count(); ++i) custom_buttons_->Items(i)->SetCtlXP(v);
}

// The inherited call must come first, as it supplies the full area to cut from. With a right edge
// of 200 and two buttons of 17 the area ends at 200 - 34 - 1 = 165, and the buttons start at 166
// and 183, the last one ending at 200. The new area is set before the layout, which reads it back.
void TQmxCustomEdit::AdjustEditArea() {
  TQmxBaseEdit::AdjustEditArea();
  TRect r = EditArea();
  r.right = platform::forms::ReachSum(
      r.right, -int64_t{custom_buttons_->Count()} * custom_button_width_, -1);
  SetEditArea(r);
  LayoutCustomButtons();
}

void TQmxCustomEdit::LayoutCustomButtons() {
  const TRect area = EditArea();
  const int32_t top = Bevel()->Mode() == bmWindows && !ThemesInUse() ? 0 : area.top;
  for (int i = 0; i < custom_buttons_->Count(); ++i) {
    TQmxSpeedButton* button = custom_buttons_->Items(i)->Button();
    button->SetButtonStyle(custom_buttons_style_);
    button->SetBounds(platform::forms::ReachSum(area.right, 1, int64_t{i} * custom_button_width_),
                      top, custom_button_width_, area.Height());
  }
}

// The position counts from 1. A change at 5 keeps the sums for the first three characters, and a
// change at 1 or 2 keeps none. display_ is rebuilt first because the measures refer to its
// characters.
void TQmxCustomEdit::TextChangedAt(int32_t at) {
  BuildDisplayText(display_);
  // Characters before the change keep their measures; one more goes for the line-break
  // adjustment that may start the change a character earlier.
  valid_ = std::min(valid_, static_cast<size_t>(std::max(at - 2, 0)));
  TQmxBaseEdit::TextChangedAt(at);
}

void TQmxCustomEdit::TextAssigned() {
  // A new text starts with the caret at 1, so at the left edge: an old scroll offset
  // would show it shifted out of sight while the edit is not focused.
  scroll_offset_ = 0;
  SetSelLength(0);
  TextChangedAt(1);
  if (IsFocused()) UpdateCaretPos();
}

// PaintText takes no notice of the starting position, so each call that paints at all paints the
// whole line.
void TQmxCustomEdit::RedrawText(int32_t from) {
  if (IsUpdating() || IsLoading() || IsDestroying() || ComponentState().Contains(pf::csReading) ||
      !HandleAllocated())
    return;
  // Outside painting the control's canvas has no context: the line is painted with the
  // rest at the next WM_PAINT.
  if (Canvas()->HandleAllocated())
    PaintText(from, display_);
  else
    Invalidate();
}

void TQmxCustomEdit::Paint() {
  if (IsLoading() || ComponentState().Contains(pf::csReading) || IsUpdating()) return;
  TQmxBaseEdit::Paint();
  // Within WM_PAINT the canvas has its context, so this paints directly and does not invalidate
  // again.
  RedrawText(-1);
}

void TQmxCustomEdit::ForgetMeasures() {
  valid_ = 0;
  widths_.clear();
  std::fill(std::begin(ascii_widths_), std::end(ascii_widths_), -1);
}

// Returns the width of one character plus the tracing, measuring it only the first time. ASCII
// uses a plain array and the rest a map. Since the tracing is part of the stored value, a change
// of it must empty both, which MeasureUpTo sees to.
int32_t TQmxCustomEdit::Advance(char32_t c) {
  int32_t* slot = nullptr;
  if (c < 128) {
    slot = &ascii_widths_[c];
    if (*slot >= 0) return *slot;
  } else if (const auto it = widths_.find(c); it != widths_.end()) {
    return it->second;
  }
  ++measured_advances_;
  std::string one;
  pf::AppendUtf8(c, &one);
  const int32_t w = MeasureCanvas()->TextWidth(one) + measured_extra_;
  if (slot != nullptr)
    *slot = w;
  else
    widths_.emplace(c, w);
  return w;
}

// Makes prefixes_[0] to prefixes_[n] usable, where prefixes_[i] is the width of the first i
// characters. Widths of 7, 6 and 8 give 0, 7, 13, 21. valid_ is the last index that can be
// trusted; sums up to it are not calculated again. Font and tracing are checked on each call,
// before any old sum is used.
void TQmxCustomEdit::MeasureUpTo(size_t n) {
  std::string font = FontSignature(GetFaceFont());
  const int32_t extra = Font3D()->Tracing();
  if (font != measured_font_ || extra != measured_extra_) {
    ForgetMeasures();
    measured_font_ = std::move(font);
    measured_extra_ = extra;
  }
  // One entry more than there are characters, so an empty text still has prefixes_[0], which
  // resize sets to 0 and nothing overwrites.
  prefixes_.resize(display_.size() + 1);
  valid_ = std::min(valid_, display_.size());
  n = std::min(n, display_.size());
  for (size_t i = valid_; i < n; ++i) prefixes_[i + 1] = prefixes_[i] + Advance(display_[i]);
  valid_ = std::max(valid_, n);
}

// Returns the first index, not below from, whose sum is greater than x, or the length plus 1 if
// there is none. With sums 0, 7, 13, 21 an x of 7 gives 2 and an x of 21 gives 4. Measuring in
// steps of 256 characters avoids going through a long text to find a place near its start.
size_t TQmxCustomEdit::FirstPrefixAbove(int32_t x, size_t from) {
  const size_t size = display_.size();
  from = std::min(from, size);
  MeasureUpTo(from);
  // Measured on in steps until the measures pass x (widths are never negative).
  while (valid_ < size && prefixes_[valid_] <= x) MeasureUpTo(valid_ + 256);
  const auto first = prefixes_.begin() + static_cast<ptrdiff_t>(from);
  const auto last = prefixes_.begin() + static_cast<ptrdiff_t>(valid_) + 1;
  const auto it = std::upper_bound(first, last, x);
  return it == last ? size + 1 : static_cast<size_t>(it - prefixes_.begin());
}

int32_t TQmxCustomEdit::PrefixWidth(int32_t n) {
  const auto i =
      static_cast<size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(display_.size())));
  MeasureUpTo(i);
  return prefixes_[i];
}

// Gives the x where the text would begin without scrolling; callers subtract scroll_offset_
// themselves. For an area from 10 to 110 and a text 40 wide this is 10, 40 or 70 for left, centred
// and right. The left case never asks for the full width, which would mean measuring the whole
// text.
int32_t TQmxCustomEdit::LineStart() {
  const TRect area = TextArea();
  switch (Alignment()) {
    case taRightJustify:
      return area.right - DisplayWidth();
    case taCenter:
      return area.left + (area.Width() - DisplayWidth()) / 2;
    default:
      return area.left;
  }
}

void TQmxCustomEdit::UpdateCaretPos() {
  if (!HandleAllocated() || !IsFocused() || !Caret()->Showing()) return;
  const TRect area = TextArea();
  const TQmx3DCaption* f = Font3D();
  int32_t b = LineStart();
  if (f->Style() == tdSunken || f->Style() == tdSunkenShadow) b += f->Depth(1);
  if (f->Style() == tdRaised || f->Style() == tdRaisedShadow) b += f->Depth(0);
  b -= 1;
  const int32_t extrude = ExtrudesLeft(f) ? f->Depth(1) : 0;
  const int32_t prefix = PrefixWidth(CaretPos() - 1);
  if (display_.empty() && scroll_offset_ != 0) {
    // Nothing left to scroll: the caret goes back into the text area.
    scroll_offset_ = 0;
    RedrawText(-1);
  }
  if (!display_.empty()) {
    const int32_t x = b + prefix - scroll_offset_ + extrude;
    if (x > area.right) {
      // Scrolls a little further than needed. With an area from 2 to 100, left-aligned plain text,
      // a prefix of 120 and no scrolling yet, x is 121, the offset becomes 25 and the caret lands
      // at 97.
      scroll_offset_ += x + area.left - area.right + 2;
      RedrawText(-1);
    } else if (x < area.left && scroll_offset_ != 0) {
      // Scrolls back, but not beyond the start of the text. From an offset of 25 a prefix of 10
      // gives x = -14, so the offset drops to 7 and the caret in that same area stands at 5.
      scroll_offset_ = std::max(scroll_offset_ - std::abs(x) - area.left - 2, 0);
      RedrawText(-1);
    }
  }
  PositionCaret(b + 1 + prefix - scroll_offset_ + extrude, area.top);
}

// Returns a caret position from 1 to length + 1: the left half of a character gives the place
// before it, the right half the place after it. With three characters of 10 pixels, a distance of
// 14 from the text start gives 2 and 16 gives 3. The binary search works because the middles never
// decrease. An empty text gives 1.
int32_t TQmxCustomEdit::CharAtMouse(TPoint pos) {
  const auto length = static_cast<int32_t>(display_.size());
  // Character p's middle, P[p] - w/2, lies between P[p-1] and P[p]: the answer is at
  // most one past the first prefix that reaches x, so no more needs measuring.
  const int32_t t = pos.x - LineStart() + scroll_offset_;
  const auto reach = static_cast<int64_t>(FirstPrefixAbove(t - 1, 0));
  const auto bound = static_cast<int32_t>(std::min<int64_t>(reach + 1, length));
  MeasureUpTo(static_cast<size_t>(bound));
  int32_t lo = 1, hi = bound + 1;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t w = prefixes_[static_cast<size_t>(mid)] - prefixes_[static_cast<size_t>(mid - 1)];
    if (prefixes_[static_cast<size_t>(mid)] - w / 2 >= t)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

void TQmxCustomEdit::SetAutoComplete(TQmxAutoComplete* provider) {
  if (provider == auto_complete_) return;
  // A list still open for this edit is closed while the old provider is known; afterwards this
  // edit could no longer reach it.
  if (auto_complete_ != nullptr && auto_complete_->DropDownEdit() == this)
    auto_complete_->CloseDropDown();
  auto_complete_ = provider;
  // The provider is not owned. Asking for its free notification lets Notification clear the
  // pointer before it can dangle.
  if (provider != nullptr) provider->FreeNotification(this);
}

void TQmxCustomEdit::Notification(TComponent* component, pf::TOperation operation) {
  TQmxBaseEdit::Notification(component, operation);
  if (operation == pf::opRemove && component == auto_complete_) auto_complete_ = nullptr;
}

bool TQmxCustomEdit::ExtendBackspace() {
  // Backspace takes a completed tail together with one character.
  return auto_complete_ != nullptr && auto_complete_->AutoCompleteEnabled &&
         auto_complete_->Options.Contains(acoInline);
}

void TQmxCustomEdit::AfterEdit() {
  TQmxBaseEdit::AfterEdit();
  if (auto_complete_ != nullptr) auto_complete_->CompleteInline(this, GetText());
}

void TQmxCustomEdit::DoKey(uint16_t& key, TShiftState shift) {
  if (key == 38) key = 37;
  if (key == 40) key = 39;
  // The text goes into the history before the inherited handler sees the key and can act on it.
  if (key == win::kVkReturn && auto_complete_ != nullptr &&
      auto_complete_->Options.Contains(acoHistoryOnEnter))
    auto_complete_->AddToHistory(this, GetText());
  TQmxBaseEdit::DoKey(key, shift);
}

void TQmxCustomEdit::PaintText(int32_t, const std::u32string& s) {
  ++paint_count_;
  const bool caret_shown = Caret()->Showing();
  if (caret_shown) pf::HideCaret(Handle());
  // Shows the caret again however the function is left. Hiding is counted by Windows, so each
  // HideCaret needs exactly one ShowCaret, and only if the caret was shown before.
  struct ShowAgain {
    bool on;
    pf::HWND window;
    ~ShowAgain() {
      if (on) pf::ShowCaret(window);
    }
  } show_again{caret_shown, Handle()};

  // The measures of s: for the display text the cached ones, taken only as far as this
  // painting looks.
  std::vector<int32_t> own;
  // Compares addresses, not contents: the cached sums belong to display_ itself, so another string
  // gets its own even if the text is equal.
  const bool cached = &s == &display_;
  if (!cached) {
    own.assign(1, 0);
    for (char32_t c : s) own.push_back(own.back() + Advance(c));
  }
  const auto at = [&](size_t i) { return cached ? PrefixWidth(static_cast<int32_t>(i)) : own[i]; };
  // The first prefix index from `from` on whose measure passes x; length + 1 for none.
  const auto above = [&](int32_t x, size_t from) -> size_t {
    if (cached) return FirstPrefixAbove(x, from);
    const auto it = std::upper_bound(own.begin() + static_cast<ptrdiff_t>(from), own.end(), x);
    return it == own.end() ? s.size() + 1 : static_cast<size_t>(it - own.begin());
  };
  const auto length = static_cast<int32_t>(s.size());

  TCanvas* surface = TargetCanvas();
  surface->SetFont(GetFaceFont());
  surface->Font()->SetColor(GetFaceFont()->Color());
  TRect r = EditArea();
  PaintTextBackground(r);
  DrawTextBackground(surface, r);
  const TRect area = TextArea();
  r = area;
  r.left -= scroll_offset_;
  if (Alignment() == taRightJustify) r.left = r.right - at(s.size());
  if (Alignment() == taCenter) r.left += (r.Width() - at(s.size())) / 2;

  // The selection, cut to the text.
  const TQmx3DCaption* f = Font3D();
  // Both ends are positions from 1, the second one exclusive. With five characters, a start of 4
  // and a length of 10 they become 4 and 6, so the last two are selected. The sum is formed in 64
  // bits so that a huge length cannot overflow.
  const int32_t sel_first = std::clamp(SelStart(), 1, length + 1);
  const int32_t sel_end = static_cast<int32_t>(std::clamp<int64_t>(
      static_cast<int64_t>(SelStart()) + std::max(SelLength(), 0), sel_first, length + 1));
  const bool highlight =
      SelLength() > 0 && sel_end > sel_first && !(SelectionHidden() && HideSelection());
  int32_t x_start = 0, x_end = 0, d = 0, e = 0;
  if (highlight) {
    x_start = r.left + at(static_cast<size_t>(sel_first - 1));
    // A selection reaching past the text area ends at its edge, measured no further.
    const size_t beyond = above(r.right - r.left, static_cast<size_t>(sel_first - 1));
    x_end = static_cast<size_t>(sel_end - 1) >= beyond
                ? r.right
                : std::min(r.left + at(static_cast<size_t>(sel_end - 1)), r.right);
    // d moves the bar right along with the text face, and d + e makes it higher. A raised shadow
    // with depths 1 and 2 gives d = 1 and e = 2: the bar shifts by 1 and grows by 3, but does not
    // pass the bottom of the area.
    const int32_t light = f->Depth(0), shadow = f->Depth(1);
    switch (f->Style()) {
      case tdRaised:
        d = light;
        break;
      case tdSunkenShadow:
        d = shadow;
        e = light;
        break;
      case tdSunken:
        e = light;
        break;
      case tdRaisedShadow:
      case tdExtrudeEnh:
        d = light;
        e = shadow;
        break;
      case tdExtrude:
        d = shadow;
        break;
      default:
        break;
    }
    const int32_t shift = d + (f->Style() == tdExtrudeEnh && ExtrudesLeft(f) ? e : 0);
    const int32_t bottom = std::min(r.top + TextHeightOf("Qp") + d + e, area.bottom);
    surface->Brush()->SetStyle(pf::bsSolid);
    surface->Brush()->SetColor(HighlightBack);
    surface->Pen()->SetColor(HighlightBack);
    surface->FillRect(TRect{x_start + shift, r.top, x_end + shift, bottom});
  }

  // Only the characters that reach into the text area are drawn.
  const auto first_visible = [&](int32_t from, int32_t to) {
    const auto past =
        static_cast<int64_t>(above(area.left - kDrawMargin - r.left, static_cast<size_t>(from)));
    return static_cast<int32_t>(std::clamp<int64_t>(past - 1, from, to));
  };
  const auto end_visible = [&](int32_t from, int32_t to) {
    const auto past =
        static_cast<int64_t>(above(area.right + kDrawMargin - r.left, static_cast<size_t>(from)));
    return static_cast<int32_t>(std::min<int64_t>(to, past));
  };
  // Draws the characters from index from up to, but not including, to, and returns how many were
  // drawn. The left edge comes from the same sums as the full line, so a part lands exactly on top
  // of it.
  const auto draw = [&](int32_t from, int32_t to, int32_t right) {
    const int32_t first = first_visible(from, to), last = end_visible(first, to);
    if (last <= first) return 0;
    std::string text;
    for (int32_t i = first; i < last; ++i) pf::AppendUtf8(s[static_cast<size_t>(i)], &text);
    const TRect box{r.left + at(static_cast<size_t>(first)), r.top, right, r.bottom};
    surface->Brush()->SetStyle(pf::bsClear);
    DrawEffectText(surface, text, Font3D(), box, kSingleLine, Enabled() ? kCaptionEnabled : 0,
                   &area);
    return last - first;
  };
  last_drawn_chars_ = draw(0, length, area.right + kDrawMargin);
  // The selected characters are drawn a second time over the complete line, now in the highlight
  // colour.
  if (highlight) {
    surface->Font()->SetColor(HighlightText);
    draw(sel_first - 1, sel_end - 1, x_end + d + e);
  }
  // If the painting went to a separate surface, the finished area is copied to the screen in one
  // go.
  if (surface != Canvas() && Canvas()->HandleAllocated())
    Canvas()->CopyRect(EditArea(), surface, EditArea());
}

void TQmxCustomEdit::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_FONTCHANGED:
      TQmxBaseEdit::WndProc(m);
      // Drops the measures even if the new font yields the same signature, then sizes the edit by
      // the new text height.
      ForgetMeasures();
      DoAutoSize();
      return;
    case CM_QMXFRAMECHANGED:
      DoAutoSize();
      return;
    case EM_SETPASSWORDCHAR:
      SetPasswordChar(static_cast<char32_t>(m.WParam));
      return;
    case EM_GETPASSWORDCHAR:
      m.Result = password_char_;
      return;
    case win::kWmKillFocus:
      if (auto_complete_ != nullptr && auto_complete_->Options.Contains(acoHistoryOnExit))
        auto_complete_->AddToHistory(this, GetText());
      break;
    case win::kWmCreate:
      // A new window gets its areas and its buttons' places at once, not at the first
      // resize.
      TQmxBaseEdit::WndProc(m);
      UpdateLayout();
      return;
    default:
      break;
  }
  TQmxBaseEdit::WndProc(m);
}

// The writer does nothing and the last argument is false, so the old property is still read but
// not written again.
void TQmxCustomEdit::DefineProperties(pf::TFiler& filer) {
  TQmxBaseEdit::DefineProperties(filer);
  // Older form descriptions stored one style for the custom buttons, themed looks as
  // styles of their own.
  filer.DefineProperty(
      "CustomButtonStyle",
      [this](pf::TReader& reader) {
        TQmxUserButtonStyle style = custom_buttons_style_;
        bool themed = false;
        ReadUserButtonStyle(reader, &style, &themed);
        custom_buttons_style_ = style;
        if (custom_buttons_->Count() > 0) custom_buttons_->Items(0)->SetCtlXP(themed);
      },
      [](pf::TWriter&) {}, false);
}

// The button classes are registered with the edit, because a stored form creates its components by
// class name and may name them too.
void RegisterCustomEdit() {
  pf::RegisterClasses({&TQmxCustomEdit::StaticClass(), &TQmxSpecialButton::StaticClass(),
                       &TQmxSpecialButtons::StaticClass()});
}

}  // namespace brindle
