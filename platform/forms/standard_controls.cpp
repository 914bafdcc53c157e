/*
 * Labels, edits, memos, buttons, group boxes and panels: what they publish, how they answer
 * messages and keys, and how they paint themselves. Setters such as SetAlignment store a value and
 * invalidate, and Paint later draws from the stored state. Typing, pasting and deleting in an edit
 * pass through UserReplace and Replace to SetText, whose CM_TEXTCHANGED comes back to WndProc and
 * fires Change; a memo hooks in there to keep its Lines equal to the text. Edit positions count
 * characters, not the bytes of the UTF-8 text. RegisterStandardControlClasses registers the
 * classes' ClassInfo.
 */
#include "platform/forms/standard_controls.h"

#include <algorithm>
#include <cstdlib>

#include "platform/forms/class_builder.h"
#include "platform/forms/combo_box.h"
#include "platform/forms/control_drawing.h"
#include "platform/forms/date_time_picker.h"
#include "platform/forms/list_box.h"
#include "platform/forms/page_control.h"
#include "platform/forms/text_utils.h"
#include "platform/window/keyboard.h"

namespace platform::forms {
namespace {

// Writes text aligned within r, vertically centred; grey when disabled.
void AlignedText(TCanvas* c, const TRect& r, std::string_view text, TAlignment alignment) {
  const TSize size = c->TextExtent(text);
  int32_t x = r.left;
  if (alignment == taRightJustify) x = r.right - size.cx;
  if (alignment == taCenter) x = r.left + (r.Width() - size.cx) / 2;
  // A clear brush keeps the background already painted behind the letters. It is set back to solid
  // because callers go on filling with the same canvas.
  c->Brush()->SetStyle(bsClear);
  c->TextOut(x, r.top + (r.Height() - size.cy) / 2, text);
  c->Brush()->SetStyle(bsSolid);
}

int32_t Clamp(int32_t v, int32_t length) { return std::clamp(v, 0, length); }

}  // namespace

// Measures on a display DC of its own, so it works before a control has a window or a canvas. The
// previous font is selected back before the DC goes.
TSize MeasureText(TFont* font, std::string_view text) {
  gdi::DcRef screen = gdi::CreateDisplayDC();
  gdi::FontRef old = screen->SelectFont(font->Handle());
  gdi::Size size{};
  gdi::GetTextExtentPoint(*screen, text, &size);
  screen->SelectFont(old);
  return {size.cx, size.cy};
}

// Draws a ring one pixel wide and shrinks r by that pixel on every side, so repeated calls on the
// same r nest their rings inwards. A lowered bevel is the raised one with its two colours swapped.
void DrawBevel(TCanvas* c, TRect& r, bool raised) {
  c->Pen()->SetColor(raised ? clBtnHighlight : clBtnShadow);
  c->MoveTo(r.left, r.bottom - 1);
  c->LineTo(r.left, r.top);
  c->LineTo(r.right - 1, r.top);
  c->Pen()->SetColor(raised ? clBtnShadow : clBtnHighlight);
  c->LineTo(r.right - 1, r.bottom - 1);
  // LineTo leaves out its end point, so the bottom line aims one pixel past the left edge to cover
  // the corner.
  c->LineTo(r.left - 1, r.bottom - 1);
  r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

// While a list is dropped down, Return and Escape are claimed for the control, so they can close
// the list instead of acting on the form. On false the message is untouched and the caller handles
// it as usual.
bool ClaimDropDownKeys(TMessage& message, bool dropped) {
  if (message.Msg != kClaimKeyMessage || !dropped ||
      (message.WParam != window::kVkReturn && message.WParam != window::kVkEscape))
    return false;
  message.Result = 1;
  return true;
}

void DrawDropButton(TCanvas* c, TRect r, bool dropped, bool enabled) {
  if (r.IsEmpty()) return;
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(r);
  // The centre is taken before DrawBevel shrinks r. For a 16 x 20 button at the origin it is (8,
  // 10), and the arrow has its corners at (5, 9), (11, 9) and (8, 12).
  const int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  DrawBevel(c, r, !dropped);
  const TColor arrow = enabled ? clBtnText : clGrayText;
  c->Pen()->SetColor(arrow);
  c->Brush()->SetColor(arrow);
  c->Polygon({{cx - 3, cy - 1}, {cx + 3, cy - 1}, {cx, cy + 2}});
}

// ---------------------------------------------------------------------------------------
// TLabel.

const ClassInfo& TLabel::StaticClass() {
  using L = TLabel;
  static const ClassInfo& info =
      ClassBuilder<L>("TLabel")
          .Republish("ParentColor")
          .NoDefault()
          .Property("Alignment", &L::Alignment, &L::SetAlignment)
          .Default(taLeftJustify)
          .Property("AutoSize", &L::AutoSize, &L::SetAutoSize)
          .Default(true)
          .Property("Transparent", &L::Transparent, &L::SetTransparent)
          .Default(false)
          .Property("FocusControl", &L::FocusControl, &L::SetFocusControl)
          .Build();
  return info;
}

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
  SetParentColor(true);
  SetBounds(Left(), Top(), 65, 17);
}

void TLabel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TLabel::SetAutoSize(bool v) {
  if (v == auto_size_) return;
  auto_size_ = v;
  // When AutoSize is turned off this returns at once and the label keeps its present size.
  AdjustBounds();
}

void TLabel::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  Invalidate();
}

// The free notification pairs with Notification below, which clears the pointer when the control
// is destroyed. Without it an accelerator could reach a dead control.
void TLabel::SetFocusControl(TWinControl* c) {
  if (focus_control_ != nullptr) RemoveFreeNotification(focus_control_);
  focus_control_ = c;
  if (c != nullptr) FreeNotification(c);
}

void TLabel::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == opRemove && component == focus_control_) focus_control_ = nullptr;
}

void TLabel::AdjustBounds() {
  // During loading the stored bounds stand; measuring then could use a caption or font that is not
  // yet read.
  if (!auto_size_ || ComponentState().Contains(csLoading)) return;
  const std::string text = StripHotkey(Caption());
  // An empty caption is measured as a blank to get the line's height, then given width 0.
  TSize size = MeasureText(Font(), text.empty() ? " " : text);
  if (text.empty()) size.cx = 0;
  // Right-aligned labels keep their right edge.
  const int32_t left = alignment_ == taRightJustify ? Left() + Width() - size.cx : Left();
  // With right alignment, a label at 100 that is 50 wide and shrinks to 30 moves to 120, so its
  // right edge stays at 150.
  SetBounds(left, Top(), size.cx, size.cy);
}

void TLabel::Paint() {
  TCanvas* c = Canvas();
  const TRect r = ClientRect();
  if (!transparent_) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(r);
  }
  // The grey goes to the canvas font only; the label's own Font keeps its colour for when it is
  // enabled again.
  c->Font()->SetColor(Enabled() ? Font()->Color() : clGrayText);
  AlignedText(c, r, StripHotkey(Caption()), alignment_);
}

void TLabel::WndProc(TMessage& message) {
  switch (message.Msg) {
    case CM_TEXTCHANGED:
    case CM_FONTCHANGED:
      AdjustBounds();
      Invalidate();
      break;
    // A label takes no focus itself, so its accelerator moves the focus to FocusControl. Result 1
    // reports the character as used. When a condition fails, the message goes on to the base
    // class.
    case CM_DIALOGCHAR:
      if (focus_control_ != nullptr && Enabled() && focus_control_->CanFocus() &&
          IsAccel(static_cast<uint32_t>(message.WParam), Caption())) {
        focus_control_->SetFocus();
        message.Result = 1;
        return;
      }
      break;
    default:
      break;
  }
  TGraphicControl::WndProc(message);
}

// ---------------------------------------------------------------------------------------
// TCustomEdit.

const ClassInfo& TCustomEdit::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TCustomEdit>("TCustomEdit").Republish("Cursor").NoDefault().Build();
  return info;
}

const ClassInfo& TEdit::StaticClass() {
  using E = TEdit;
  // The default declared for TabStop agrees with SetTabStop(true) in the TCustomEdit constructor;
  // change the two together.
  static const ClassInfo& info = ClassBuilder<E>("TEdit")
                                     .Property("Text", &E::Text, &E::SetText)
                                     .Default(std::string())
                                     .Property("ReadOnly", &E::ReadOnly, &E::SetReadOnly)
                                     .Default(false)
                                     .Property("MaxLength", &E::MaxLength, &E::SetMaxLength)
                                     .Default(0)
                                     .Property("BorderStyle", &E::BorderStyle, &E::SetBorderStyle)
                                     .Default(bsSingle)
                                     .Property("AutoSelect", &E::AutoSelect, &E::SetAutoSelect)
                                     .Default(true)
                                     .Property("TabStop", &E::TabStop, &E::SetTabStop)
                                     .Default(true)
                                     .Property("OnChange", &E::OnChange, &E::OnChange)
                                     .Build();
  return info;
}

const ClassInfo& TCustomMemo::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TCustomMemo>("TCustomMemo").Build();
  return info;
}

const ClassInfo& TMemo::StaticClass() {
  using M = TMemo;
  static const ClassInfo& info = ClassBuilder<M>("TMemo")
                                     .Property("Lines", &M::Lines, &M::SetLines)
                                     .Property("ReadOnly", &M::ReadOnly, &M::SetReadOnly)
                                     .Default(false)
                                     .Property("MaxLength", &M::MaxLength, &M::SetMaxLength)
                                     .Default(0)
                                     .Property("BorderStyle", &M::BorderStyle, &M::SetBorderStyle)
                                     .Default(bsSingle)
                                     .Property("WantReturns", &M::WantReturns, &M::SetWantReturns)
                                     .Default(true)
                                     .Property("TabStop", &M::TabStop, &M::SetTabStop)
                                     .Default(true)
                                     .Property("OnChange", &M::OnChange, &M::OnChange)
                                     .Build();
  return info;
}

TCustomEdit::TCustomEdit(TComponent* owner) : TCustomControl(owner) {
  SetColor(clWindow);
  SetTabStop(true);
  SetCursor(crIBeam);
  SetBounds(Left(), Top(), 121, 21);
}

void TCustomEdit::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  if (border_style_ == bsSingle) params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::SetBorderStyle(TBorderStyle s) {
  if (s == border_style_) return;
  border_style_ = s;
  // CreateParams applies the border when a window is made; this brings the extended style up to
  // date for a change made later. The other style bits are kept.
  uint32_t ex = Params().ExStyle & ~WS_EX_CLIENTEDGE;
  if (s == bsSingle) ex |= WS_EX_CLIENTEDGE;
  SetExStyle(ex);
  Invalidate();
}

// Counts characters, so a letter of two UTF-8 bytes counts once. The whole text is decoded on
// every call.
int32_t TCustomEdit::Length() const { return static_cast<int32_t>(Utf8ToChars(Text()).size()); }

// The selection lies between anchor_, which stays put, and caret_, which moves, in either order:
// anchor 7 and caret 3 give start 3 and length 4.
int32_t TCustomEdit::SelStart() const { return std::min(anchor_, caret_); }
int32_t TCustomEdit::SelLength() const { return std::abs(caret_ - anchor_); }

void TCustomEdit::SetSelStart(int32_t v) {
  anchor_ = caret_ = Clamp(v, Length());
  Invalidate();
}

// Keeps the start and puts the caret at the far end. A negative length counts as 0, and one past
// the text stops at its end.
void TCustomEdit::SetSelLength(int32_t v) {
  const int32_t start = SelStart();
  anchor_ = start;
  caret_ = Clamp(start + std::max(v, 0), Length());
  Invalidate();
}

std::string TCustomEdit::SelText() const {
  const std::u32string chars = Utf8ToChars(Text());
  return CharsToUtf8(std::u32string_view(chars).substr(static_cast<size_t>(SelStart()),
                                                       static_cast<size_t>(SelLength())));
}

void TCustomEdit::SelectAll() {
  anchor_ = 0;
  caret_ = Length();
  Invalidate();
}

// Splits the text into lines, each from start up to but not including end, with the break left
// out. There is at least one span, even for empty text. "ab", CR LF, "cd", LF gives {0, 2}, {4, 6}
// and the empty {7, 7}. A single-line edit has one span whatever the text holds.
std::vector<TCustomEdit::Span> TCustomEdit::Spans(const std::u32string& chars) const {
  const int32_t n = static_cast<int32_t>(chars.size());
  if (!multi_line_) return {{0, n}};
  std::vector<Span> spans;
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (chars[i] != U'\r' && chars[i] != U'\n') continue;
    spans.push_back({start, i});
    if (chars[i] == U'\r' && i + 1 < n && chars[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  spans.push_back({start, n});
  return spans;
}

size_t TCustomEdit::LineOf(const std::vector<Span>& spans, int32_t pos) {
  size_t line = 0;
  while (line + 1 < spans.size() && pos > spans[line].end) ++line;
  return line;
}

// Moves one character, treating CR LF as one. In "a", CR LF, "b", a step right from 1 lands on 2,
// inside the pair, and goes on to 3; a step left from 3 ends at 1. At either end of the text the
// position stays where it is.
int32_t TCustomEdit::Step(int32_t pos, int direction) const {
  const std::u32string chars = Utf8ToChars(Text());
  const int32_t n = static_cast<int32_t>(chars.size());
  pos = Clamp(pos + direction, n);
  // Inside a CR LF: on over the LF, or back before the CR.
  if (multi_line_ && pos > 0 && pos < n && chars[pos - 1] == U'\r' && chars[pos] == U'\n')
    pos += direction;
  return Clamp(pos, n);
}

// With extend the anchor stays, so the selection grows or shrinks towards pos; without it the
// selection collapses onto the caret. Scrolling is left to Paint.
void TCustomEdit::SetCaret(int32_t pos, bool extend) {
  caret_ = Clamp(pos, Length());
  if (!extend) anchor_ = caret_;
  Invalidate();
}

void TCustomEdit::Replace(const std::u32string& chars) {
  std::u32string text = Utf8ToChars(Text());
  const int32_t start = SelStart();
  text.replace(static_cast<size_t>(start), static_cast<size_t>(SelLength()), chars);
  // The caret is set before SetText, because the change handler runs inside that call and should
  // see the new position. replacing_ tells the CM_TEXTCHANGED handler to leave caret_ and
  // modified_ alone.
  anchor_ = caret_ = start + static_cast<int32_t>(chars.size());
  replacing_ = true;
  SetText(CharsToUtf8(text));
  replacing_ = false;
}

// The program's way in: it skips the ReadOnly and MaxLength checks that UserReplace makes and does
// not set modified_.
void TCustomEdit::SetSelText(const std::string& text) { Replace(Utf8ToChars(text)); }

void TCustomEdit::UserReplace(std::u32string chars) {
  if (read_only_) return;
  if (max_length_ > 0) {
    // The selected characters are about to go, so their places count as free. With a limit of 10,
    // a text of 8 and 3 selected, there is room for 5, and a paste of 7 is cut to its first 5.
    const int32_t room = std::max(max_length_ - (Length() - SelLength()), 0);
    if (static_cast<int32_t>(chars.size()) > room) chars.resize(static_cast<size_t>(room));
    // Nothing to insert and nothing to delete: leave before modified_ is set or a change is
    // reported.
    if (chars.empty() && SelLength() == 0) return;
  }
  modified_ = true;
  Replace(chars);
}

void TCustomEdit::ClearSelection() {
  if (!read_only_ && SelLength() > 0) UserReplace({});
}

void TCustomEdit::CopyToClipboard() {
  if (SelLength() > 0) Clipboard().SetAsText(SelText());
}

void TCustomEdit::CutToClipboard() {
  // A read-only edit ignores Cut altogether, without copying either.
  if (read_only_) return;
  CopyToClipboard();
  ClearSelection();
}

void TCustomEdit::PasteFromClipboard() {
  std::u32string chars = Utf8ToChars(Clipboard().AsText());
  const size_t end = chars.find_first_of(U"\r\n");
  // Text without a line break goes in as it is.
  if (end == std::u32string::npos) {
  } else if (!multi_line_) {
    // One line: a pasted line break ends the text there.
    chars.resize(end);
  } else {
    // Every break becomes CR LF, as Enter makes them.
    std::u32string lines;
    for (size_t i = 0; i < chars.size(); ++i) {
      if (chars[i] == U'\r' || chars[i] == U'\n') {
        lines += U"\r\n";
        // The LF of a CR LF pair is stepped over, or one pasted break would become two.
        if (chars[i] == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
      } else {
        lines += chars[i];
      }
    }
    chars = std::move(lines);
  }
  UserReplace(chars);
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

// A key that is used here ends at key = 0 below, which marks it as handled. The early returns
// leave it set for others. A key the base class has already cleared matches no case and returns
// through the default branch.
void TCustomEdit::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  const bool extend = shift.Contains(ssShift);
  const bool ctrl = shift.Contains(ssCtrl);
  switch (key) {
    case window::kVkLeft:
      // Without Shift, an arrow first collapses a selection to the edge on its side: with 2 to 5
      // selected, Left goes to 2 and Right to 5, with no further step.
      SetCaret(!extend && SelLength() > 0 ? SelStart() : Step(caret_, -1), extend);
      break;
    case window::kVkRight:
      SetCaret(!extend && SelLength() > 0 ? SelStart() + SelLength() : Step(caret_, 1), extend);
      break;
    case window::kVkHome:
    case window::kVkEnd: {
      const bool home = key == window::kVkHome;
      // With Ctrl, or with a single line, Home and End go to the ends of the whole text; otherwise
      // to those of the caret's line.
      if (!multi_line_ || ctrl) {
        SetCaret(home ? 0 : Length(), extend);
      } else {
        const std::vector<Span> spans = Spans(Utf8ToChars(Text()));
        const Span& line = spans[LineOf(spans, caret_)];
        SetCaret(home ? line.start : line.end, extend);
      }
      break;
    }
    case window::kVkUp:
    case window::kVkDown: {
      // The key stays set, so a single-line edit does not use up the vertical arrows.
      if (!multi_line_) return;
      const std::vector<Span> spans = Spans(Utf8ToChars(Text()));
      const size_t line = LineOf(spans, caret_);
      const bool up = key == window::kVkUp;
      // There is no line beyond the first or last, so the caret goes to the start or end of the
      // text instead.
      if (up && line == 0) {
        SetCaret(0, extend);
      } else if (!up && line + 1 == spans.size()) {
        SetCaret(Length(), extend);
      } else {
        // The same x on the neighbouring line, as the mouse would place it.
        const std::u32string chars = Utf8ToChars(Text());
        const int32_t x = MeasureText(Font(), CharsToUtf8(std::u32string_view(chars).substr(
                                                  static_cast<size_t>(spans[line].start),
                                                  static_cast<size_t>(caret_ - spans[line].start))))
                              .cx;
        const int32_t h = LineHeight();
        const int32_t row = static_cast<int32_t>(up ? line - 1 : line + 1);
        SetCaret(PosAt(x + 2 - scroll_x_, 2 + row * h - scroll_y_), extend);
      }
      break;
    }
    case window::kVkDelete:
      if (extend) {
        CutToClipboard();
      } else if (!read_only_) {
        // With nothing selected, the next character is selected and then deleted, so a CR LF goes
        // as a whole. At the end of the text Step does not move, the selection stays empty and
        // nothing happens.
        if (SelLength() == 0) SetCaret(Step(caret_, 1), true);
        ClearSelection();
      }
      break;
    case window::kVkInsert:
      if (ctrl)
        CopyToClipboard();
      else if (extend)
        PasteFromClipboard();
      else
        return;
      break;
    default:
      // Plain letters come in through KeyPress as characters; only their Ctrl combinations are
      // commands here. Virtual keys of letters are consecutive, so C is two past A.
      if (!ctrl) return;
      if (key == window::kVkA)
        SelectAll();
      else if (key == window::kVkA + ('C' - 'A'))
        CopyToClipboard();
      else if (key == window::kVkA + ('X' - 'A'))
        CutToClipboard();
      else if (key == window::kVkA + ('V' - 'A'))
        PasteFromClipboard();
      else
        return;
      break;
  }
  key = 0;
}

void TCustomEdit::KeyPress(uint32_t& key) {
  TCustomControl::KeyPress(key);
  if (key == 0) return;
  // Backspace selects the character before the caret and deletes it, as Delete does with the one
  // after. On a read-only edit it changes nothing but still counts as used.
  if (key == 8) {  // Backspace
    if (!read_only_) {
      if (SelLength() == 0) SetCaret(Step(caret_, -1), true);
      ClearSelection();
    }
  } else if (multi_line_ && (key == '\r' || key == '\n')) {  // Enter, Ctrl+Enter
    UserReplace(U"\r\n");
  } else if (key >= 0x20 && key != 0x7F) {
    UserReplace(std::u32string(1, static_cast<char32_t>(key)));
  } else {
    return;  // other control characters are left to the form
  }
  key = 0;
}

// One height for every line, taken from a tall letter and one with a descender. PosAt and Paint
// must use the same value, or clicks would land on the wrong line.
int32_t TCustomEdit::LineHeight() { return MeasureText(Font(), "Wq").cy; }

// Turns a point in client coordinates into a caret position, the reverse of the layout in Paint
// with its margin of 2 pixels. It uses the scroll offsets that the last Paint left. Points above,
// below or beside the text go to the nearest line or line end.
int32_t TCustomEdit::PosAt(int32_t x, int32_t y) {
  const std::u32string chars = Utf8ToChars(Text());
  const std::vector<Span> spans = Spans(chars);
  size_t line = 0;
  if (multi_line_) {
    // A height of at least 1 keeps the division valid when the font measures as 0.
    const int32_t row = (y - 2 + scroll_y_) / std::max(LineHeight(), 1);
    line = static_cast<size_t>(std::clamp<int32_t>(row, 0, static_cast<int32_t>(spans.size()) - 1));
  }
  const Span& span = spans[line];
  const std::u32string_view text = std::u32string_view(chars).substr(
      static_cast<size_t>(span.start), static_cast<size_t>(span.end - span.start));
  int32_t before = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Measures the whole text up to each character rather than adding single widths, so the edges
    // match where TextOut puts them. With edges at 8 and 16 pixels, a point 5 pixels into the text
    // is past the middle of the first character, at 4, and gives position 1.
    const int32_t after = MeasureText(Font(), CharsToUtf8(text.substr(0, i + 1))).cx;
    // The caret goes to the nearer edge of the character under x.
    if (x - 2 + scroll_x_ < (before + after) / 2) return span.start + static_cast<int32_t>(i);
    before = after;
  }
  return span.end;
}

void TCustomEdit::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == mbLeft && CanFocus() && ParentForm() != nullptr && !Focused()) {
    // SetFocus leads to DoEnter, which would otherwise select the whole text just before the click
    // sets the caret.
    const bool auto_select = auto_select_;
    auto_select_ = false;  // the click places the caret itself
    SetFocus();
    auto_select_ = auto_select;
  }
  TCustomControl::MouseDown(button, shift, x, y);
  if (button == mbLeft) SetCaret(PosAt(x, y), shift.Contains(ssShift));
}

void TCustomEdit::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseMove(shift, x, y);
  // The press set the anchor, so dragging with the button held extends the selection from there.
  if (shift.Contains(ssLeft) && MouseCapture()) SetCaret(PosAt(x, y), true);
}

void TCustomEdit::DoEnter() {
  // Selecting comes before the base class's part, so whatever that runs can still change the
  // selection.
  if (auto_select_) SelectAll();
  TCustomControl::DoEnter();
}

// Scrolls as well as draws: scroll_x_ and scroll_y_ are brought up to date here, which is why
// moving the caret only needs to invalidate.
void TCustomEdit::Paint() {
  TCanvas* c = Canvas();
  const TRect client = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Enabled() ? Color() : clBtnFace);
  c->FillRect(client);
  const std::u32string chars = Utf8ToChars(Text());
  const std::vector<Span> spans = Spans(chars);
  auto text_of = [&](int32_t from, int32_t to) {
    return CharsToUtf8(std::u32string_view(chars).substr(static_cast<size_t>(from),
                                                         static_cast<size_t>(to - from)));
  };
  auto width_to = [&](const Span& line, int32_t pos) {
    return MeasureText(Font(), text_of(line.start, pos)).cx;
  };
  const int32_t h = LineHeight();
  // Scroll so that the caret shows.
  const size_t caret_line = LineOf(spans, caret_);
  const int32_t caret_x = width_to(spans[caret_line], caret_);
  // The text area is the client width less a margin of 2 on each side, and at least 1.
  const int32_t room = std::max(client.Width() - 4, 1);
  // Scrolls just far enough. With room for 100 pixels and the caret at 130, scroll_x_ goes from 0
  // to 30; if the caret then moves back to 20, it becomes 20.
  if (caret_x - scroll_x_ > room) scroll_x_ = caret_x - room;
  if (caret_x < scroll_x_) scroll_x_ = caret_x;
  int32_t top = (client.Height() - h) / 2;
  if (multi_line_) {
    const int32_t caret_top = static_cast<int32_t>(caret_line) * h;
    const int32_t rows = std::max(client.Height() - 4, h);
    if (caret_top + h - scroll_y_ > rows) scroll_y_ = caret_top + h - rows;
    if (caret_top < scroll_y_) scroll_y_ = caret_top;
    top = 2 - scroll_y_;
  }
  const int32_t x0 = 2 - scroll_x_;
  const int32_t sel_start = SelStart(), sel_end = SelStart() + SelLength();
  for (size_t i = 0; i < spans.size(); ++i) {
    const Span& line = spans[i];
    const int32_t y0 = top + static_cast<int32_t>(i) * h;
    // Lines wholly outside the client area are skipped, which saves measuring and writing them.
    if (y0 + h <= 0 || y0 >= client.Height()) continue;
    c->Font()->SetColor(Enabled() ? Font()->Color() : clGrayText);
    c->Brush()->SetStyle(bsClear);
    c->TextOut(x0, y0, text_of(line.start, line.end));
    // The part of the selection on this line. It is empty when only the line's break is selected,
    // and then no band is drawn.
    const int32_t from = std::max(sel_start, line.start), to = std::min(sel_end, line.end);
    if (from < to && Focused()) {
      // The line is already written in its normal colour; the selected part is covered by the band
      // and written again in the highlight colour.
      const TRect band{x0 + width_to(line, from), y0, x0 + width_to(line, to), y0 + h};
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(clHighlight);
      c->FillRect(band);
      c->Font()->SetColor(clHighlightText);
      c->Brush()->SetStyle(bsClear);
      c->TextOut(band.left, y0, text_of(from, to));
    }
  }
  c->Brush()->SetStyle(bsSolid);
  // The system caret is placed last, from the scroll offsets settled above.
  if (Focused() && HandleAllocated())
    SetCaretPos(x0 + caret_x, top + static_cast<int32_t>(caret_line) * h);
}

void TCustomEdit::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_GETDLGCODE:
      TCustomControl::WndProc(message);
      // Added to the base class's answer: it asks for characters and arrow keys to come to the
      // edit instead of serving dialog navigation.
      message.Result |= DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      return;
    case WM_SETFOCUS:
      // The base class handles the focus first; the caret is then made for the window, one pixel
      // wide and as high as a line.
      TCustomControl::WndProc(message);
      if (HandleAllocated()) {
        CreateCaret(Handle(), nullptr, 1, MeasureText(Font(), "Wq").cy);
        ShowCaret(Handle());
      }
      Invalidate();
      return;
    case WM_KILLFOCUS:
      // The caret lasts only as long as the focus. The repaint also removes the selection band,
      // which is shown only with the focus.
      DestroyCaret();
      Invalidate();
      break;
    case WM_CUT:
      CutToClipboard();
      return;
    case WM_COPY:
      CopyToClipboard();
      return;
    case WM_PASTE:
      PasteFromClipboard();
      return;
    case WM_CLEAR:
      ClearSelection();
      return;
    case CM_TEXTCHANGED:
      // A program's new text leaves the caret at its end, with nothing selected.
      if (!replacing_) {
        anchor_ = caret_ = Length();
        modified_ = false;
      }
      // Runs for the user's edits and the program's assignments alike, after the caret has been
      // settled.
      Change();
      break;
    case CM_ENABLEDCHANGED:
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::WndProc(message);
}

// ---------------------------------------------------------------------------------------
// TCustomMemo.

TCustomMemo::TCustomMemo(TComponent* owner)
    : TCustomEdit(owner), lines_(std::make_unique<TStringList>()) {
  SetMultiLine(true);
  SetAutoSelect(false);
  SetBounds(Left(), Top(), 185, 89);
  // The list calls back into this memo, so the destructor takes the handler off before the members
  // go.
  lines_->OnChange = [this](TObject*) { LinesChanged(); };
}

TCustomMemo::~TCustomMemo() { lines_->OnChange = nullptr; }

TStrings* TCustomMemo::Lines() const { return lines_.get(); }

void TCustomMemo::SetLines(TStrings* lines) { lines_->Assign(lines); }

// List to text: the lines are joined by CR LF with none after the last, so "a" and "b" give "a",
// CR LF, "b". syncing_ stops Change from splitting that text back into the list it came from, and
// stops this method when Change is the one filling the list.
void TCustomMemo::LinesChanged() {
  if (syncing_) return;
  std::string text;
  for (int i = 0; i < lines_->Count(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines_->Strings(i);
  }
  syncing_ = true;
  SetText(text);
  syncing_ = false;
}

void TCustomMemo::Change() {
  if (!syncing_) {
    // Split exactly as the edit breaks lines: a break at the end leaves an empty line.
    const std::string& text = Text();
    syncing_ = true;
    lines_->BeginUpdate();
    lines_->Clear();
    size_t start = 0;
    // Runs one past the last byte, so the text after the final break becomes a line too; "a", CR
    // LF gives "a" and an empty line. Searching bytes is enough, since CR and LF never occur
    // inside a UTF-8 sequence.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
      lines_->Add(std::string_view(text).substr(start, i - start));
      if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    // Must come before syncing_ is cleared, because the list may report its changes when the
    // update ends, and LinesChanged would then write the text again.
    lines_->EndUpdate();
    syncing_ = false;
  }
  // OnChange comes last, so its handler finds Lines and the text in agreement.
  TCustomEdit::Change();
}

void TCustomMemo::KeyPress(uint32_t& key) {
  // Without WantReturns Enter is the form's; Ctrl+Enter (LF) still breaks the line.
  if (key == '\r' && !want_returns_) {
    TCustomControl::KeyPress(key);
    return;
  }
  TCustomEdit::KeyPress(key);
}

void TCustomMemo::WndProc(TMessage& message) {
  // Claims Return, when wanted, and the arrows before the form can use them for its own
  // navigation. The four arrow codes run consecutively from Left to Down, so a range check covers
  // them.
  if (message.Msg == CM_WANTSPECIALKEY) {
    const uint64_t vk = message.WParam;
    if ((vk == window::kVkReturn && want_returns_) ||
        (vk >= window::kVkLeft && vk <= window::kVkDown)) {
      message.Result = 1;
      return;
    }
  }
  TCustomEdit::WndProc(message);
}

// ---------------------------------------------------------------------------------------
// TButton.

const ClassInfo& TButton::StaticClass() {
  using B = TButton;
  static const ClassInfo& info = ClassBuilder<B>("TButton")
                                     .Republish("Color")
                                     .NoDefault()
                                     .Property("ModalResult", &B::ModalResult, &B::SetModalResult)
                                     .Default(mrNone)
                                     .Property("Default", &B::Default, &B::SetDefault)
                                     .Default(false)
                                     .Property("Cancel", &B::Cancel, &B::SetCancel)
                                     .Default(false)
                                     .Property("TabStop", &B::TabStop, &B::SetTabStop)
                                     .Default(true)
                                     .Build();
  return info;
}

TButton::TButton(TComponent* owner) : TCustomControl(owner) {
  SetColor(clBtnFace);
  SetTabStop(true);
  SetBounds(Left(), Top(), 75, 25);
}

void TButton::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.WinClassName = "BUTTON";
  params.Style |= WS_TABSTOP | (default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

void TButton::SetDefault(bool v) {
  if (v == default_) return;
  default_ = v;
  Invalidate();
}

void TButton::SetPressed(bool v) {
  if (v == pressed_) return;
  pressed_ = v;
  Invalidate();
}

void TButton::Click() {
  // The base class's click goes first and modal_result_ is read after it, so a handler that sets
  // ModalResult decides what the form gets. mrNone leaves the form as it is.
  TCustomControl::Click();
  if (modal_result_ == mrNone) return;
  if (TCustomForm* form = ParentForm()) form->SetModalResult(modal_result_);
}

void TButton::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // Space only presses the button and clicks on release; Return clicks at once.
  if (key == window::kVkSpace) {
    space_held_ = true;
    SetPressed(true);
    key = 0;
  } else if (key == window::kVkReturn) {
    key = 0;
    Click();
  }
}

void TButton::KeyUp(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyUp(key, shift);
  // A release without its press here, such as when the focus moved while Space was down, does not
  // click.
  if (key != window::kVkSpace || !space_held_) return;
  key = 0;
  space_held_ = false;
  SetPressed(false);
  // Called last, with the button already up, so whatever the click starts finds no press in
  // progress.
  Click();
}

void TButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == mbLeft && CanFocus() && ParentForm() != nullptr) SetFocus();
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  mouse_held_ = true;
  SetPressed(true);
}

void TButton::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseMove(shift, x, y);
  // Dragging off the button lets it up and dragging back presses it again; mouse_held_ lasts
  // through both.
  if (mouse_held_) SetPressed(PtInRect(ClientRect(), {x, y}));
}

void TButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button != mbLeft || !mouse_held_) return;
  mouse_held_ = false;
  SetPressed(false);  // the framework clicks when the release is over the button
}

void TButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  // The default or focused button gives its outermost ring to a black frame, and the bevel moves
  // in by one pixel.
  if (default_ || Focused()) {
    c->Brush()->SetColor(clBlack);
    c->FrameRect(r);
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  DrawBevel(c, r, !pressed_);
  c->Font()->SetColor(Enabled() ? Font()->Color() : clGrayText);
  TRect text = r;
  // Shifts the caption one pixel right and down with the face; the rectangle keeps its size.
  if (pressed_) text = {r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
  AlignedText(c, text, StripHotkey(Caption()), taCenter);
  if (Focused()) c->DrawFocusRect({r.left + 2, r.top + 2, r.right - 2, r.bottom - 2});
}

void TButton::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_GETDLGCODE:
      TCustomControl::WndProc(message);
      message.Result |= DLGC_BUTTON;
      return;
    // Escape clicks the Cancel button whatever has the focus. A focused button takes Return in its
    // own KeyDown, so the default button holds back then and only one of them clicks. A hidden or
    // disabled button answers neither key.
    case CM_DIALOGKEY:
      // Return belongs to the focused control when that is a button; else to the default.
      if (Enabled() && Showing() &&
          ((message.WParam == window::kVkReturn && default_ &&
            (FindControl(GetFocus()) == nullptr ||
             !FindControl(GetFocus())->InheritsFrom(TButton::StaticClass()))) ||
           (message.WParam == window::kVkEscape && cancel_))) {
        Click();
        message.Result = 1;
        return;
      }
      break;
    case CM_DIALOGCHAR:
      if (Enabled() && Showing() && IsAccel(static_cast<uint32_t>(message.WParam), Caption())) {
        Click();
        message.Result = 1;
        return;
      }
      break;
    case WM_KILLFOCUS:
    case CM_CANCELMODE:
      // Drops a press in progress without clicking; a release that comes later finds both flags
      // down and is ignored.
      space_held_ = mouse_held_ = false;
      SetPressed(false);
      break;
    case CM_TEXTCHANGED:
    case CM_ENABLEDCHANGED:
    case WM_SETFOCUS:
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::WndProc(message);
}

// ---------------------------------------------------------------------------------------
// TGroupBox.

const ClassInfo& TGroupBox::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TGroupBox>("TGroupBox").Republish("ParentColor").NoDefault().Build();
  return info;
}

TGroupBox::TGroupBox(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  SetParentColor(true);
  SetBounds(Left(), Top(), 185, 105);
}

void TGroupBox::AlignControls(TControl* control, TRect& rect) {
  // Narrows the space for aligned children to the inside of the frame, below the caption.
  rect = gdi::Intersect(rect, DisplayRect());
  TCustomControl::AlignControls(control, rect);
}

TRect TGroupBox::DisplayRect() const {
  const TRect r = ClientRect();
  // A client area of 185 x 105 with text 13 high gives {1, 13, 184, 104}. The std::max calls keep
  // right and bottom from falling below left and top in a tiny box. A digit is measured, so the
  // height is the same with or without a caption.
  const int32_t h = MeasureText(Font(), "0").cy;
  return {r.left + 1, r.top + h, std::max(r.right - 1, r.left + 1),
          std::max(r.bottom - 1, r.top + h)};
}

void TGroupBox::Paint() {
  TCanvas* c = Canvas();
  const TRect whole = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(whole);
  const std::string caption = StripHotkey(Caption());
  // An empty caption is measured as a digit for its height alone, which keeps the frame's top
  // line, half a text height down, in place.
  const TSize text = MeasureText(Font(), caption.empty() ? "0" : caption);
  // The etched frame: a shadow line with a highlight line beside it.
  const TRect frame{whole.left, whole.top + text.cy / 2, whole.right, whole.bottom};
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetColor(clBtnHighlight);
  // The highlight lies one pixel right of and below the shadow. The shadow is drawn second and so
  // wins where they cross.
  c->Rectangle(frame.left + 1, frame.top + 1, frame.right, frame.bottom);
  c->Pen()->SetColor(clBtnShadow);
  c->Rectangle(frame.left, frame.top, frame.right - 1, frame.bottom - 1);
  c->Brush()->SetStyle(bsSolid);
  if (caption.empty()) return;
  const TRect band{8, 0, 8 + text.cx + 2, text.cy};
  // Wipes the frame line behind the caption with the box's own colour. The band is 2 pixels wider
  // than the text, which leaves one on each side once centred.
  c->FillRect(band);
  c->Font()->SetColor(Enabled() ? Font()->Color() : clGrayText);
  AlignedText(c, band, caption, taCenter);
}

void TGroupBox::WndProc(TMessage& message) {
  if (message.Msg == CM_TEXTCHANGED || message.Msg == CM_FONTCHANGED) {
    Invalidate();
    // The font's height sets the top of DisplayRect, so the aligned children have to be placed
    // again.
    Realign();
  }
  if (message.Msg == CM_DIALOGCHAR && Enabled() && CanFocus() &&
      IsAccel(static_cast<uint32_t>(message.WParam), Caption())) {
    // The accelerator of a group goes to its first control.
    SelectNext(nullptr, true, true);
    message.Result = 1;
    return;
  }
  TCustomControl::WndProc(message);
}

// ---------------------------------------------------------------------------------------
// TPanel.

const ClassInfo& TPanel::StaticClass() {
  using P = TPanel;
  static const ClassInfo& info = ClassBuilder<P>("TPanel")
                                     .Republish("Color")
                                     .NoDefault()
                                     .Property("Alignment", &P::Alignment, &P::SetAlignment)
                                     .Default(taCenter)
                                     .Property("BevelInner", &P::BevelInner, &P::SetBevelInner)
                                     .Default(bvNone)
                                     .Property("BevelOuter", &P::BevelOuter, &P::SetBevelOuter)
                                     .Default(bvRaised)
                                     .Property("BevelWidth", &P::BevelWidth, &P::SetBevelWidth)
                                     .Default(1)
                                     .Property("BorderWidth", &P::BorderWidth, &P::SetBorderWidth)
                                     .Default(0)
                                     .Build();
  return info;
}

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  SetColor(clBtnFace);
  SetBounds(Left(), Top(), 185, 41);
}

// For changes to bevels and border, which alter DisplayRect and so move aligned children.
// SetAlignment affects only the caption and just repaints.
void TPanel::Changed() {
  Invalidate();
  Realign();
}

void TPanel::SetBevelOuter(TBevelCut b) {
  if (b == bevel_outer_) return;
  bevel_outer_ = b;
  Changed();
}

void TPanel::SetBevelInner(TBevelCut b) {
  if (b == bevel_inner_) return;
  bevel_inner_ = b;
  Changed();
}

void TPanel::SetBevelWidth(int32_t w) {
  // Limited before the comparison, so setting 0 on a panel whose width is already 1 changes
  // nothing.
  w = std::max(w, 1);
  if (w == bevel_width_) return;
  bevel_width_ = w;
  Changed();
}

void TPanel::SetBorderWidth(int32_t w) {
  w = std::max(w, 0);
  if (w == border_width_) return;
  border_width_ = w;
  Changed();
}

void TPanel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TPanel::AlignControls(TControl* control, TRect& rect) {
  rect = gdi::Intersect(rect, DisplayRect());
  TCustomControl::AlignControls(control, rect);
}

namespace {

// The rectangle moved in by n on every side, collapsing no further than its centre; the
// sums are taken in 64 bits, so any stored width is safe.
TRect InsetTowardsCentre(const TRect& r, int64_t n) {
  // The inset is limited to half of each dimension. {0, 0, 185, 41} moved in by 1000 gives {92,
  // 20, 93, 21}, and an even size collapses to nothing. A negative n, or a rectangle already
  // inverted, moves nothing.
  const int64_t across = std::max<int64_t>(0, (int64_t{r.right} - r.left) / 2);
  const int64_t down = std::max<int64_t>(0, (int64_t{r.bottom} - r.top) / 2);
  const int32_t x = static_cast<int32_t>(std::clamp<int64_t>(n, 0, across));
  const int32_t y = static_cast<int32_t>(std::clamp<int64_t>(n, 0, down));
  return {r.left + x, r.top + y, r.right - x, r.bottom - y};
}

bool HasArea(const TRect& r) { return r.right > r.left && r.bottom > r.top; }

}  // namespace

TRect TPanel::DisplayRect() const {
  // Adds up the same layers that Paint takes off. A border of 4 with both bevels 2 wide gives 8;
  // bvSpace counts like a drawn bevel. Keep the two methods in step, or children would cover the
  // bevels.
  int64_t inset = border_width_;
  if (bevel_outer_ != bvNone) inset += bevel_width_;
  if (bevel_inner_ != bvNone) inset += bevel_width_;
  return InsetTowardsCentre(ClientRect(), inset);
}

void TPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  // Each call shrinks r, so the order below, outer bevel, border, inner bevel, is the order of the
  // layers from the edge inwards. The caption is aligned in what remains.
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    if (cut == bvSpace) {
      r = InsetTowardsCentre(r, bevel_width_);
      return;
    }
    // One ring per unit, up to the rings the panel can show.
    for (int32_t i = 0; i < bevel_width_ && HasArea(r); ++i) DrawBevel(c, r, cut == bvRaised);
  };
  bevel(bevel_outer_);
  r = InsetTowardsCentre(r, border_width_);
  bevel(bevel_inner_);
  c->Font()->SetColor(Enabled() ? Font()->Color() : clGrayText);
  AlignedText(c, r, StripHotkey(Caption()), alignment_);
}

void RegisterStandardControlClasses() {
  // The static's initialiser runs on the first call only, even with several threads, so calling
  // this again is harmless. TCustomEdit and TCustomMemo are left out of the list; TEdit and TMemo
  // stand for them.
  static const bool once = [] {
    RegisterClasses({&TLabel::StaticClass(), &TEdit::StaticClass(), &TButton::StaticClass(),
                     &TGroupBox::StaticClass(), &TPanel::StaticClass(),
                     &TPageControl::StaticClass(), &TTabSheet::StaticClass(),
                     &TCustomListBox::StaticClass(), &TComboBox::StaticClass(),
                     &TDateTimePicker::StaticClass(), &TMemo::StaticClass()});
    return true;
  }();
  (void)once;
}

}  // namespace platform::forms
