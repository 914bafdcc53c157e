/*
 * Holds an edit control's text as code points and turns keys, menu items, clipboard calls and edit
 * messages into changes of text, caret and selection. User edits all end in ReplaceSelectionCore,
 * which deletes the selection, inserts the new text and pushes a record of both; Undo pops such a
 * record and runs the same routine backwards with undoing_ set. Caret moves go through SetIntProp,
 * where UpdateSelection reads the application's shift flag to extend or drop the selection, so
 * KeyDown has to set the flags before it acts on the key. The stored selection may hold any value
 * and is cut to the text only when it is used.
 */
#include "desktop/controls/base_edit.h"


#include <clocale>
#include <cstring>
#include <cwctype>

#include "desktop/controls/application.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/locale_text.h"
#include "platform/forms/text_utils.h"
#include "platform/window/keyboard.h"

namespace brindle {

namespace pf = platform::forms;
namespace win = platform::window;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

namespace {

constexpr char32_t kCr = 13, kLf = 10;

// These 128 values lie inside the low surrogates, one for each byte from 0x80 to 0xFF.
bool IsEscapedByte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// A character that can go into the text: escaped bytes of invalid UTF-8 and every scalar
// value; other surrogates and values past U+10FFFF cannot be encoded and are refused.
bool Insertable(char32_t c) {
  // Has to come first: escaped bytes are surrogates too, and the range test below would refuse
  // them.
  if (IsEscapedByte(c)) return true;
  return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

const ClassInfo& TQmxBaseEdit::StaticClass() {
  using E = TQmxBaseEdit;
  // Built on the first call and shared from then on. The Font3D and Caret setters copy into the
  // objects the edit owns instead of replacing them, and the Text getter casts const away because
  // GetText runs a hook.
  static const ClassInfo& info =
      ClassBuilder<E>("TQmxBaseEdit")
          .Republish("Color")
          .Default(pf::clWindow)
          .Property("MaxLength", &E::MaxLength, &E::SetMaxLength)
          .Default(0)
          .Property("HideSelection", &E::HideSelection, [](E& e, bool v) { e.SetBoolProp(0, v); })
          .Default(true)
          .Property("ReadOnly", &E::ReadOnly, &E::SetReadOnly)
          .Default(false)
          .Property("AutoSelect", &E::AutoSelect, [](E& e, bool v) { e.SetBoolProp(3, v); })
          .Default(false)
          .Property("OEMConvert", &E::OEMConvert, [](E& e, bool v) { e.SetBoolProp(4, v); })
          .Default(false)
          .Property("CharCase", &E::CharCase, &E::CharCase)
          .Default(ecNormal)
          .Property("TabOnEnter", &E::TabOnEnter, &E::TabOnEnter)
          .Default(false)
          .Property("Options", &E::Options, &E::Options)
          .Default(TQmxEditOptions{})
          .Property("Alignment", &E::Alignment, &E::SetAlignment)
          .Default(taLeftJustify)
          .Property("Flat", &E::Flat, &E::SetFlat)
          .Default(false)
          .Property("Transparent", &E::Transparent, &E::SetTransparent)
          .Default(false)
          .Property("Bevel", &E::Bevel, &E::SetBevel)
          .Property("Font3D", &E::Font3D, [](E& e, TQmx3DCaption* c) { e.Font3D()->Assign(c); })
          .Property("Caret", &E::Caret, &E::SetCaret)
          .Property("TabOrder", &E::TabOrder, &E::SetTabOrder)
          .Default(-1)
          .Property("TabStop", &E::TabStop, &E::SetTabStop)
          .Default(true)
          .Property(
              "Text", [](const E& e) { return const_cast<E&>(e).GetText(); },
              [](E& e, const std::string& s) { e.SetText(s); })
          .Build();
  return info;
}

TQmxBaseEdit::TQmxBaseEdit(TComponent* owner)
    : TQmxCustomBevelPanel(owner),
      font3d_(std::make_unique<TQmx3DCaption>()),
      caret_(std::make_unique<TQmxCaret>(this)),
      undo_(std::make_unique<TQmxDynLIFOBuffer>()),
      redo_(std::make_unique<TQmxDynLIFOBuffer>()) {
  SetBounds(Left(), Top(), Width(), 21);
  font3d_->OnChange = [this](TObject* sender) { Changed(sender); };
  // Detached while the mode is set, so that SetMode cannot call Changed in the middle of
  // construction.
  Bevel()->OnChange = nullptr;
  Bevel()->SetMode(bmWindows);
  Bevel()->OnChange = [this](TObject* sender) { Changed(sender); };
  // The stacks hold untyped pointers, so each needs this hook to free a record as its real type.
  // Anything pushed on them must therefore be a TQmxUndoRecord made with new.
  const auto dispose = [](TQmxBuffer*, void* item) { delete static_cast<TQmxUndoRecord*>(item); };
  undo_->OnDisposeItem = dispose;
  redo_->OnDisposeItem = dispose;
  SetColor(pf::clWindow);
  // Tab moves the focus through edits.
  SetTabStop(true);
  // Space is the only delimiter to begin with; tabs, line breaks and punctuation count as parts of
  // a word until they are added.
  WordDelimiters.set(' ');
}

TQmxBaseEdit::~TQmxBaseEdit() {
  offscreen_.reset();
  StopAutoScroll();
  redo_.reset();
  undo_.reset();
  caret_.reset();
  // The caption lives on until the members are destroyed, and its handler captures this, so it is
  // cut off first.
  font3d_->OnChange = nullptr;
}

std::u32string TQmxBaseEdit::Decode(std::string_view s) {
  std::u32string out;
  // A character takes at least one byte, so the byte count is always room enough.
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) out.push_back(pf::DecodeUtf8(s, &pos));
  return out;
}

std::string TQmxBaseEdit::Encode(std::u32string_view s) {
  std::string out;
  // Only a lower bound: a character outside ASCII takes more than one byte and may make the string
  // grow.
  out.reserve(s.size());
  for (char32_t c : s) pf::AppendUtf8(c, &out);
  return out;
}

std::string TQmxBaseEdit::GetText() {
  std::string text = Encode(text_);
  // Runs after the text was encoded, so a change made by the hook does not show in the string
  // returned.
  TextQueried();
  return text;
}

void TQmxBaseEdit::SetText(std::string_view s) {
  std::u32string chars = Decode(s);
  // Compares before the cut to MaxLength. With MaxLength 3 and the text "abc", setting "abcd"
  // passes this test, stores "abc" again and still moves the caret and runs TextAssigned.
  if (chars == text_) return;
  if (max_length_ != 0 && static_cast<int32_t>(chars.size()) > max_length_)
    chars.resize(static_cast<size_t>(max_length_));
  text_ = std::move(chars);
  // The text has to be in place already, since the caret is clamped to its length. With the shift
  // flag set this move may extend the selection, which the next line then drops.
  SetCaretPos(1);
  SetSelLength(0);
  TextAssigned();
}

// Guarantees start >= 1 and start + count <= Length() + 1, which the substr and erase calls rely
// on. With 5 characters, a stored start of -1 and length of 4, the end is 3, so start becomes 1
// and count 2.
void TQmxBaseEdit::EffectiveSelection(int32_t* start, int32_t* count) const {
  const int32_t len = Length();
  const int32_t s = std::clamp(sel_start_, 1, len + 1);
  // In 64 bits, because a large stored start plus a large length would overflow 32.
  int64_t end = static_cast<int64_t>(sel_start_) + std::max(sel_length_, 0);
  end = std::clamp<int64_t>(end, s, len + 1);
  *start = s;
  *count = static_cast<int32_t>(end - s);
}

std::string TQmxBaseEdit::GetSelText() {
  const std::string text = GetText();  // runs TextQueried, as reading the text does
  int32_t start = 0, count = 0;
  EffectiveSelection(&start, &count);
  return Encode(std::u32string_view(text_).substr(static_cast<size_t>(start - 1),
                                                  static_cast<size_t>(count)));
}

void TQmxBaseEdit::SetIntProp(int which, int32_t v) {
  switch (which) {
    case 0:
      // Only later insertions are measured against the new limit; text already longer stays as it
      // is.
      max_length_ = v;
      break;
    case 1:
      sel_start_ = v;
      break;
    case 2:
      if (v == sel_length_) return;
      sel_length_ = v;
      // An empty selection sits at the caret, so that the next insertion goes there.
      if (v == 0) sel_start_ = caret_pos_;
      RedrawText(-1);
      break;
    case 3:
      // Saved before the caret changes: UpdateSelection compares the two positions to learn which
      // end of the selection moved. The clamp allows Length() + 1, the place after the last
      // character.
      prev_caret_ = caret_pos_;
      caret_pos_ = std::clamp(v, 1, Length() + 1);
      UpdateSelection();
      CaretMoved();
      break;
  }
}

void TQmxBaseEdit::SetBoolProp(int which, bool v) {
  // Modified reports real changes only, so typing a second character does not raise OnModified
  // again.
  if (which == 2) {
    if (v == bools_[2]) return;
    bools_[2] = v;
    if (OnModified) OnModified(this);
    return;
  }
  bools_[which] = v;
  if (which == 1 && ThemesInUse()) Invalidate();
}

void TQmxBaseEdit::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  // The old offset belonged to the old alignment; it is reset before the hook runs.
  scroll_offset_ = 0;
  AlignmentChanged();
  Invalidate();
}

// Works out the selection after a caret move from p to n. With shift or extending_ the end that
// the caret was on follows it and the other end stays as the anchor; otherwise the selection
// collapses at the caret.
void TQmxBaseEdit::UpdateSelection() {
  // ReplaceSelectionCore sets the selection itself while typing. Without this test, a capital
  // typed with shift held would for a moment be selected by the caret move that follows it.
  if (typing_ || dragging_selection_) return;
  TQmxApplication& app = QmxApplication();
  if (!selection_enabled_) app.SetEditMode(app.EditMode() & ~emShift);
  // In 64 bits: the stored selection may hold any value.
  const int64_t n = caret_pos_, p = prev_caret_;
  int64_t s = sel_start_, l = sel_length_;
  if ((app.EditMode() & emShift) != 0 || extending_) {
    // Nothing selected yet, so the selection spans the move: from 5 to 3 gives start 3, length 2.
    if (l <= 0) {
      l = p > n ? p - n : n - p;
      if (n < p) s = n;
    } else if (s < n && n < s + l) {
      // The caret landed inside the selection, which shrinks. With start 2 and length 4, a move
      // from 2 to 3 drops the first character (start 3, length 3), and a move from 6 to 5 drops
      // the last (start 2, length 3).
      if (n > p) {
        l = s + l - n;
        s = n;
      } else {
        l = n - s;
      }
    } else if (n >= s + l) {
      // The caret is at or past the old end. Coming from the right end the selection grows; coming
      // from the left end it has crossed over, and the old end becomes the anchor: start 2, length
      // 4, from 2 to 8 gives start 6, length 2.
      if (s < p) {
        l = n - s;
      } else {
        s = s + l;
        l = n - s;
      }
    } else {  // n <= s
      // The mirror case. From the left end, start 4 and length 2 with a move to 3 gives length 3;
      // from the right end, a move to 1 crosses over and leaves length 3, the characters before
      // the old start.
      if (s == p)
        l = l + s - n;
      else
        l = s - n;
      s = n;
    }
  } else {
    l = 0;
    s = n;
  }
  sel_start_ = static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
  sel_length_ = static_cast<int32_t>(std::clamp<int64_t>(l, INT32_MIN, INT32_MAX));
}

void TQmxBaseEdit::CaretMoved() {
  // The caret is placed before the event, so a handler finds it where CaretPos says.
  UpdateCaretPos();
  if (OnCursorPosChanged) OnCursorPosChanged(this);
}

void TQmxBaseEdit::TextChangedAt(int32_t at) {
  // Inside an update neither the redraw nor the events happen. EndUpdate makes up for the redraw
  // but does not raise the events itself.
  if (IsUpdating()) return;
  RedrawText(caret_pos_);
  if (!IsLoading()) {
    if (OnTextChangedAt) OnTextChangedAt(this, at);
    DoChange();
  }
}

void TQmxBaseEdit::EndUpdate(bool repaint) {
  TQmxCustomBevelPanel::EndUpdate(false);
  // One full redraw when the outermost update ends, whatever repaint says.
  if (!IsUpdating()) RedrawText(-1);
}

void TQmxBaseEdit::ReplaceSelection(std::string_view s) { ReplaceSelectionChars(Decode(s)); }

// The gate for edits by the user and by callers: a refused edit leaves text and undo stacks
// untouched. Undo makes the same test itself and then calls the core directly.
void TQmxBaseEdit::ReplaceSelectionChars(std::u32string s) {
  if (!CanEdit()) return;
  ReplaceSelectionCore(std::move(s));
}

void TQmxBaseEdit::ReplaceSelectionCore(std::u32string s) {
  // Passed through the OEM character set and back first, so that the text inserted and recorded
  // below is the converted one.
  if (OEMConvert() && !s.empty()) s = Decode(pf::OemToChar(pf::CharToOem(Encode(s))));
  BeforeEdit();
  auto* record = new TQmxUndoRecord;
  record->sel_start = sel_start_;
  record->sel_length = std::max(sel_length_, 0);
  record->caret = caret_pos_;
  const int32_t start_before = sel_start_;

  // Line breaks: a selection never splits CR LF, and an insertion never goes between them.
  // While undoing the record says exactly what to take out, so nothing is adjusted.
  int32_t start = 0, count = 0;
  // In "a", CR, LF, "b", selecting only the CR (start 2) adds the LF, and selecting only the LF
  // (start 3) steps back to take the CR; both delete two characters. An insertion at 3 moves to 2.
  EffectiveSelection(&start, &count);
  if (!undoing_) {
    if (count > 0) {
      if (CharAt(start + count - 1) == kCr && start + count <= Length()) ++count;
      if (CharAt(start) == kLf && start > 1) {
        --start;
        ++count;
      }
    } else {
      if (CharAt(start) == kLf && start > 1) --start;
      // Overwrite mode: with nothing selected the next character is replaced, and a line break
      // goes as a pair. At the end of the text there is nothing to overwrite.
      if ((QmxApplication().EditMode() & emInsert) == 0 && start <= Length())
        count = CharAt(start) == kCr && start + 1 <= Length() ? 2 : 1;
    }
  }
  sel_start_ = start;

  record->deleted = text_.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
  BeforeDelete(start, record->deleted);
  text_.erase(static_cast<size_t>(start - 1), static_cast<size_t>(count));
  sel_length_ = 0;

  // The hook gets s by reference and may change it, so the length test and the record come after
  // it.
  BeforeInsert(start, s);
  // Stays at start if the text does not fit. The insertion is then dropped whole, not trimmed,
  // while the deletion stands: with MaxLength 5, "abcde" and two characters selected, pasting
  // three leaves the other three.
  int32_t new_caret = start;
  // MaxLength counts the text after the selection went, so typing over a selected
  // character replaces it.
  if (undoing_ || max_length_ <= 0 ||
      static_cast<int64_t>(Length()) + static_cast<int64_t>(s.size()) <= max_length_) {
    text_.insert(static_cast<size_t>(start - 1), s);
    // Measured before s is moved into the record on the next line.
    new_caret = start + static_cast<int32_t>(s.size());
    record->inserted = std::move(s);
  }
  record->inserted_length = static_cast<int32_t>(record->inserted.size());
  record->at = start;

  // The undo stack takes the record; while undoing, the redo stack does.
  TQmxDynLIFOBuffer* stack = undoing_ ? redo_.get() : undo_.get();
  stack->Push(record);
  // The stack owns the record only if it is now on top; otherwise nothing else would free it.
  if (stack->TopNode() == nullptr || stack->TopNode()->item != record) delete record;
  if (!undoing_) {
    can_undo_ = true;
    // A new edit makes the undone ones obsolete, as their positions no longer match the text.
    redo_->Clear();
  }

  SetModified(true);
  // Handlers called from here see the new text but the old caret, which may even lie past the end
  // of a shortened text.
  TextChangedAt(start_before);
  SetCaretPos(new_caret);
  // EndUpdate redraws even when the selection was already empty and SetSelLength returned early.
  BeginUpdate();
  SetSelLength(0);
  EndUpdate(true);
  // Needed after typing: UpdateSelection did nothing and SetSelLength(0) returned early, so after
  // a character typed at 3 the start would still be 3 with the caret at 4.
  sel_start_ = caret_pos_;
  AfterEdit();
}

void TQmxBaseEdit::Undo() {
  if (!can_undo_ || undo_->IsEmpty()) return;
  if (!CanEdit()) return;
  // While set, the core skips the line-break, overwrite and MaxLength adjustments and sends its
  // record to the redo stack.
  undoing_ = true;
  auto* record = static_cast<TQmxUndoRecord*>(undo_->Pop());
  // Selects what the edit had inserted. If "xy" replaced "abc" at 2, this covers two characters
  // from 2 and the core puts "abc" back.
  sel_start_ = record->at;
  sel_length_ = record->inserted_length;
  try {
    ReplaceSelectionCore(record->deleted);
  } catch (...) {
    // If it stayed set, later edits would be taken for undo steps and miss the undo stack.
    undoing_ = false;
    delete record;
    throw;
  }
  undoing_ = false;
  if (undo_->IsEmpty()) can_undo_ = false;
  // Has to come before the selection is restored, because the caret move runs UpdateSelection and
  // rewrites it.
  SetCaretPos(record->caret);
  sel_start_ = record->sel_start;
  sel_length_ = record->sel_length;
  delete record;
}

void TQmxBaseEdit::ClearUndo() {
  undo_->Clear();
  redo_->Clear();
}

void TQmxBaseEdit::SelectAll() {
  // Comes first because its caret move changes the selection. The fields below are written
  // directly, so the caret itself stays where it is.
  if (select_all_line_end_) LineEnd();
  sel_start_ = 1;
  sel_length_ = Length();
  RedrawText(-1);
}

void TQmxBaseEdit::CopyToClipboard() {
  if (ClipboardAllowed()) pf::Clipboard().SetAsText(GetSelText());
}

void TQmxBaseEdit::CutToClipboard() {
  if (!ClipboardAllowed()) return;
  pf::Clipboard().SetAsText(GetSelText());
  // Refused by CanEdit in a read-only edit, where cutting therefore only copies.
  ReplaceSelectionChars({});
}

void TQmxBaseEdit::PasteFromClipboard() {
  if (ClipboardAllowed()) ReplaceSelection(pf::Clipboard().AsText());
}

void TQmxBaseEdit::ClearText() {
  SelectAll();
  // An ordinary edit, so unlike SetText it can be undone and sets Modified.
  ReplaceSelectionChars({});
}

int32_t TQmxBaseEdit::SelTextLength(int32_t max_len) {
  int32_t start = 0, count = 0;
  EffectiveSelection(&start, &count);
  return std::min(count, max_len);
}

// Stops just after the previous LF, as LineEnd stops just before the next CR. In "ab", CR, LF,
// "cd", caret 6 goes to 5, and LineEnd from 1 goes to 3.
void TQmxBaseEdit::LineStart() {
  int32_t p = caret_pos_;
  while (p > 1 && CharAt(p - 1) != kLf) --p;
  SetCaretPos(p);
}

void TQmxBaseEdit::LineEnd() {
  int32_t p = std::clamp(caret_pos_, 1, Length() + 1);
  while (p <= Length() && CharAt(p) != kCr) ++p;
  SetCaretPos(p);
}

// Stops before the next delimiter, stepping over one if the caret is on it: in "ab cd", 1 goes to
// 3 and 3 goes to 6. Two spaces in a row take two moves.
void TQmxBaseEdit::NextWord() {
  int32_t p = caret_pos_;
  if (IsDelimiter(CharAt(p)) && p < Length()) ++p;
  while (p <= Length() && !IsDelimiter(CharAt(p))) ++p;
  SetCaretPos(p);
}

// Ends on the delimiter before the word, not after it: in "ab cd", 5 goes to 3, and 3 goes to 1.
void TQmxBaseEdit::PreviousWord() {
  int32_t p = caret_pos_;
  if (IsDelimiter(CharAt(p)) && p > 1) --p;
  while (p > 1 && !IsDelimiter(CharAt(p))) --p;
  SetCaretPos(p);
}

// Writes the selection directly, without moving the caret or redrawing. In "ab cd", caret 5 walks
// back to the space at 3 and selects two characters from 4; caret 3, on the space, selects "ab"
// before it.
void TQmxBaseEdit::SelectWordAtCaret() {
  if (text_.empty()) return;
  int32_t i = caret_pos_;
  if (IsDelimiter(CharAt(i))) --i;
  while (i > 1 && !IsDelimiter(CharAt(i))) --i;
  sel_start_ = i == 1 ? 1 : i + 1;
  if (i == 1 && IsDelimiter(CharAt(1))) sel_start_ = 2;
  int32_t end = std::max(caret_pos_, 1);
  while (end <= Length() && !IsDelimiter(CharAt(end))) ++end;
  sel_length_ = std::max(end - sel_start_, 0);
}

namespace {

// The application's edit mode with shift, ctrl and alt from the key's shift state.
void SetModeFlags(TShiftState shift) {
  TQmxApplication& app = QmxApplication();
  // Only the insert bit is kept from the old mode, since the Insert key toggles it and the shift
  // state does not carry it.
  app.SetEditMode(static_cast<uint8_t>(
      (app.EditMode() & emInsert) | (shift.Contains(pf::ssShift) ? emShift : 0) |
      (shift.Contains(pf::ssCtrl) ? emCtrl : 0) | (shift.Contains(pf::ssAlt) ? emAlt : 0)));
}

}  // namespace

void TQmxBaseEdit::KeyDown(uint16_t& key, TShiftState shift) {
  TQmxCustomBevelPanel::KeyDown(key, shift);
  // A handler that set the key to 0 has used it up.
  if (key == 0) return;
  SetModeFlags(shift);
  DoKey(key, shift);
}

void TQmxBaseEdit::KeyUp(uint16_t& key, TShiftState shift) {
  TQmxCustomBevelPanel::KeyUp(key, shift);
  // Clears the shift flag on release; otherwise later caret moves would go on extending the
  // selection.
  SetModeFlags(shift);
}

void TQmxBaseEdit::DoKey(uint16_t& key, TShiftState shift_state) {
  if (!Enabled()) return;
  const bool shift = shift_state.Contains(pf::ssShift), ctrl = shift_state.Contains(pf::ssCtrl),
             alt = shift_state.Contains(pf::ssAlt);
  // Several branches write the selection fields directly, so the length is compared at the end to
  // decide on a redraw.
  const int32_t sel_before = sel_length_;
  switch (key) {
    case win::kVkBack:
      if (!ReadOnly() && sel_start_ >= 1) {
        // Nothing lies before the caret and nothing is selected.
        if (caret_pos_ == 1 && sel_start_ == 1 && sel_length_ <= 0) break;
        if (sel_length_ <= 0 || ExtendBackspace()) {
          // Selects the character before the caret, 3 with length 1 for caret 4; the core widens
          // this to both characters of a line break. The cap guards a stored length that is
          // already at the maximum.
          sel_start_ = caret_pos_ - 1;
          sel_length_ = std::max(sel_length_, 0) < INT32_MAX ? std::max(sel_length_, 0) + 1
                                                             : INT32_MAX;
        }
        ReplaceSelectionChars({});
      }
      break;
    case win::kVkReturn:
      if (TabOnEnter && !ctrl) {
        pf::TControl* top = this;
        while (top->Parent() != nullptr) top = top->Parent();
        // Both parameters 0 ask the top window to move the focus to the next control.
        if (top != this) top->Perform(WM_NEXTDLGCTL, 0, 0);
      }
      break;
    case win::kVkEscape:
      SetSelLength(0);
      break;
    case win::kVkEnd:
      LineEnd();
      break;
    case win::kVkHome:
      if (ctrl)
        SetCaretPos(1);
      else
        LineStart();
      break;
    case win::kVkLeft:
      if (caret_pos_ > 1) {
        // A line break is crossed as one step: in "ab", CR, LF, "c", Left goes from 5 to 3 and
        // Right from 3 to 5.
        SetCaretPos(CharAt(caret_pos_ - 1) == kLf ? caret_pos_ - 2 : caret_pos_ - 1);
        if (ctrl) PreviousWord();
      } else if (!shift) {
        // The caret cannot go further, but the key still drops the selection.
        SetSelLength(0);
      }
      break;
    case win::kVkRight:
      if (caret_pos_ <= Length() && !text_.empty()) {
        int32_t p = caret_pos_ + 1;
        if (CharAt(p) == kLf) ++p;
        SetCaretPos(p);
        if (ctrl) NextWord();
      } else if (!shift) {
        SetSelLength(0);
      }
      break;
    // Plain Insert flips overwrite mode on the application object, so the change is not confined
    // to this edit.
    case win::kVkInsert:
      if (shift)
        PasteFromClipboard();
      else if (ctrl)
        CopyToClipboard();
      else if (!alt)
        QmxApplication().SetEditMode(QmxApplication().EditMode() ^ emInsert);
      break;
    case win::kVkDelete:
      if (shift) {
        CutToClipboard();
      } else if (!ReadOnly() && !text_.empty()) {
        // With nothing selected, takes the character after the caret.
        if (sel_length_ == 0) SetSelLength(1);
        ReplaceSelectionChars({});
      }
      break;
    case 'A':
      if (ctrl) {
        SelectAll();
        // Marks the key as used, by the same convention KeyDown tests.
        key = 0;
      }
      break;
    case 'C':
      if (ctrl) {
        CopyToClipboard();
        key = 0;
      }
      break;
    case 'V':
      if (ctrl) {
        PasteFromClipboard();
        key = 0;
      }
      break;
    case 'X':
      if (ctrl) {
        CutToClipboard();
        key = 0;
      }
      break;
    default:
      break;
  }
  if (sel_length_ != sel_before) RedrawText(caret_pos_);
}

void TQmxBaseEdit::KeyPress(uint32_t& key) {
  TQmxCustomBevelPanel::KeyPress(key);
  char32_t c = key;
  // Also stops a character that a handler cancelled with 0, and control characters such as
  // backspace, which DoKey acts on.
  if (c < 32 || !Insertable(c)) return;
  if (CharCase == ecUpperCase) c = pf::CharUpper(c);
  if (CharCase == ecLowerCase) c = pf::CharLower(c);
  // Keeps UpdateSelection out during the insert; it is reset on an exception too, or later caret
  // moves would no longer update the selection.
  typing_ = true;
  try {
    ReplaceSelectionChars(std::u32string(1, c));
  } catch (...) {
    typing_ = false;
    throw;
  }
  typing_ = false;
}

std::vector<TQmxBaseEdit::MenuItem> TQmxBaseEdit::DefaultMenuItems() {
  const bool selected = sel_length_ > 0;
  return {
      {"&Undo", can_undo_},
      {"-", true},
      {"&Cut", selected && !ReadOnly()},
      {"&Copy", selected},
      {"&Paste", pf::Clipboard().HasFormat(pf::CF_TEXT) && !ReadOnly()},
      {"&Delete", selected},
      {"-", true},
      {"Select all", !text_.empty()},
  };
}

bool TQmxBaseEdit::RunMenuItem(std::string_view caption) {
  bool enabled = false;
  // The list is built anew, so the test uses the state at this moment. A separator's "-" counts as
  // enabled and is turned away by the last else below.
  for (const MenuItem& item : DefaultMenuItems())
    if (caption == item.caption) enabled = item.enabled;
  if (!enabled) return false;
  if (caption == "&Undo")
    Undo();
  else if (caption == "&Cut")
    CutToClipboard();
  else if (caption == "&Copy")
    CopyToClipboard();
  else if (caption == "&Paste")
    PasteFromClipboard();
  else if (caption == "&Delete")
    DeleteSelection();
  else if (caption == "Select all")
    SelectAll();
  else
    return false;
  return true;
}

bool TQmxBaseEdit::EditMessage(TMessage& m) {
  // Cut to 32 bits so that -1 is recognised whether or not the sender extended its sign.
  const auto wparam32 = static_cast<int32_t>(static_cast<uint32_t>(m.WParam));
  const auto lparam32 = static_cast<int32_t>(static_cast<uint32_t>(m.LParam));
  switch (m.Msg) {
    case EM_GETSEL: {
      // Stored values may be anything EM_SETSEL or the setters were given.
      const auto first = static_cast<int32_t>(static_cast<int64_t>(sel_start_) - 1);
      // Zero-based, with the end exclusive: start 2 and length 3 answer 1 and 4. The packed result
      // keeps only 16 bits of each, so larger positions need the two pointers.
      const auto last = static_cast<int32_t>(static_cast<int64_t>(sel_start_) +
                                             std::max(sel_length_, 0) - 1);
      if (m.WParam != 0) *reinterpret_cast<int32_t*>(m.WParam) = first;
      if (m.LParam != 0) *reinterpret_cast<int32_t*>(m.LParam) = last;
      m.Result = static_cast<int64_t>((static_cast<uint32_t>(first) & 0xFFFF) |
                                      ((static_cast<uint32_t>(last) & 0xFFFF) << 16));
      return true;
    }
    case EM_SETSEL:
      if (wparam32 == -1) {
        SetSelLength(0);
      } else if (wparam32 == 0 && lparam32 == -1) {
        SelectAll();
      } else {
        // Relies on the caret move setting sel_start_. Without shift, 1 and 4 give caret and start
        // 2, then length 4 - 2 + 1 = 3. The largest value is passed on as it is, since adding 1
        // would overflow.
        SetCaretPos(wparam32 == INT32_MAX ? INT32_MAX : wparam32 + 1);
        SetSelLength(static_cast<int32_t>(std::clamp<int64_t>(
            static_cast<int64_t>(lparam32) - sel_start_ + 1, INT32_MIN, INT32_MAX)));
      }
      return true;
    case EM_GETRECT:
      if (m.LParam != 0) *reinterpret_cast<TRect*>(m.LParam) = TextArea();
      return true;
    case EM_GETMODIFY:
      m.Result = Modified() ? 1 : 0;
      return true;
    case EM_SETMODIFY:
      SetModified(m.WParam != 0);
      return true;
    case EM_GETLINECOUNT:
      m.Result = 1;
      return true;
    case EM_LINEINDEX:
    case EM_LINEFROMCHAR:
    case EM_GETFIRSTVISIBLELINE:
    case EM_GETHANDLE:
    case EM_GETTHUMB:
    case EM_GETWORDBREAKPROC:
    case EM_GETPASSWORDCHAR:
    case EM_GETMARGINS:
      m.Result = 0;
      return true;
    case EM_LINELENGTH:
      m.Result = Length();
      return true;
    case EM_GETLINE: {
      m.Result = 0;
      auto* buffer = reinterpret_cast<TEditLineBuffer*>(m.LParam);
      if (buffer == nullptr || buffer->bytes == nullptr || buffer->size <= 0) return true;
      std::string bytes;
      int32_t copied = 0;
      for (char32_t c : text_) {
        std::string one;
        pf::AppendUtf8(c, &one);
        if (bytes.size() + one.size() > static_cast<size_t>(buffer->size)) break;
        bytes += one;
        ++copied;
      }
      // No terminating zero is added. With room for 3 bytes, "é€" copies the two bytes of "é" and
      // answers 1, since "€" needs three more.
      std::memcpy(buffer->bytes, bytes.data(), bytes.size());
      m.Result = copied;
      return true;
    }
    case EM_REPLACESEL:
      if (m.LParam != 0) ReplaceSelection(reinterpret_cast<const char*>(m.LParam));
      // A zero WParam means the replacement must not be undoable, so the records go, its own
      // included.
      if (m.WParam == 0) ClearUndo();
      return true;
    case EM_LIMITTEXT:
      SetMaxLength(wparam32);
      return true;
    case EM_GETLIMITTEXT:
      m.Result = max_length_;
      return true;
    case EM_CANUNDO:
      m.Result = can_undo_ ? 1 : 0;
      return true;
    case EM_UNDO:
      Undo();
      m.Result = can_undo_ ? 1 : 0;
      return true;
    case EM_EMPTYUNDOBUFFER:
      undo_->Clear();
      can_undo_ = false;
      return true;
    case EM_SETREADONLY:
      SetReadOnly(m.WParam != 0);
      m.Result = 1;
      return true;
    case EM_POSFROMCHAR:
      if (m.WParam != 0) {
        // The zero-based index equals the number of characters before it, so index 2 in "abc"
        // measures "ab"; the margin and the scroll offset then turn the width into a position.
        const int32_t count = std::clamp(lparam32, 0, Length());
        const std::string prefix =
            Encode(std::u32string_view(text_).substr(0, static_cast<size_t>(count)));
        *reinterpret_cast<TPoint*>(m.WParam) =
            TPoint{TextWidthOf(prefix) + text_area_.left - scroll_offset_, 0};
      }
      return true;
    case EM_CHARFROMPOS: {
      // Signed 16-bit values, so that points left of or above the edit stay negative.
      const auto x = static_cast<int16_t>(m.LParam & 0xFFFF);
      const auto y = static_cast<int16_t>((m.LParam >> 16) & 0xFFFF);
      const int32_t c = CharFromX(x), l = LineFromY(y);
      m.Result = static_cast<int64_t>((static_cast<uint32_t>(c) & 0xFFFF) |
                                      ((static_cast<uint32_t>(l) & 0xFFFF) << 16));
      return true;
    }
    case EM_SETRECT:
    case EM_SETRECTNP:
    case EM_SCROLL:
    case EM_LINESCROLL:
    case EM_SCROLLCARET:
    case EM_SETHANDLE:
    case EM_FMTLINES:
    case EM_SETTABSTOPS:
    case EM_SETPASSWORDCHAR:
    case EM_SETWORDBREAKPROC:
    case EM_SETMARGINS:
      return true;
    case win::kWmSetText:
      TQmxCustomBevelPanel::WndProc(m);
      TextAssigned();
      Changed();
      return true;
    case WM_GETTEXT:
      TQmxCustomBevelPanel::WndProc(m);
      TextQueried();
      return true;
    case WM_GETTEXTLENGTH:
      m.Result = Length();
      return true;
    case WM_CUT:
      CutToClipboard();
      return true;
    case WM_COPY:
      CopyToClipboard();
      return true;
    case WM_PASTE:
      PasteFromClipboard();
      return true;
    case WM_CLEAR:
      ReplaceSelectionChars({});
      return true;
    case CM_TEXTCHANGED:
      TQmxCustomBevelPanel::WndProc(m);
      return true;
    default:
      return false;
  }
}

}  // namespace brindle
