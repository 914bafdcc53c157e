// TQmxBaseEdit: the self-drawn single-line edit under every edit of the library. It keeps
// its own text (UTF-8 outside, code points inside: positions, lengths and MaxLength count
// characters, and a byte of invalid UTF-8 counts as one), caret and selection, answers the
// system's edit messages from that state, and keeps undo and redo records on two stacks.
// Positions are 1-based: position p lies before character p.
//
// The text model (this file's first half of operations) never paints: it asks the
// abstract RedrawText and UpdateCaretPos, which a concrete edit implements, so tests read
// the state without pixels. Layout, painting, focus and the mouse are base_edit_view.cpp.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/controls/buffers.h"
#include "desktop/controls/caption_effects.h"
#include "desktop/controls/caret.h"
#include "desktop/controls/panels.h"
#include "platform/forms/event.h"

namespace brindle {

class TQmxTimer;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
KVX_FORMS_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
KVX_FORMS_ENUM(TEditCharCase, ecNormal, ecUpperCase, ecLowerCase)
enum TQmxEditOption { eoNarrowHeight, eoSuppressDefaultMenu };
KVX_FORMS_ENUM(TQmxEditOption, eoNarrowHeight, eoSuppressDefaultMenu)
using TQmxEditOptions = platform::forms::TSet<TQmxEditOption>;

// procedure (Sender: TObject; At: Integer) of object
using TQmxTextChangeEvent = platform::forms::Event<void(TObject* sender, int32_t at)>;

// The system's edit messages.
inline constexpr uint32_t EM_GETSEL = 0xB0, EM_SETSEL = 0xB1, EM_GETRECT = 0xB2, EM_SETRECT = 0xB3,
                          EM_SETRECTNP = 0xB4, EM_SCROLL = 0xB5, EM_LINESCROLL = 0xB6,
                          EM_SCROLLCARET = 0xB7, EM_GETMODIFY = 0xB8, EM_SETMODIFY = 0xB9,
                          EM_GETLINECOUNT = 0xBA, EM_LINEINDEX = 0xBB, EM_SETHANDLE = 0xBC,
                          EM_GETHANDLE = 0xBD, EM_GETTHUMB = 0xBE, EM_LINELENGTH = 0xC1,
                          EM_REPLACESEL = 0xC2, EM_GETLINE = 0xC4, EM_LIMITTEXT = 0xC5,
                          EM_CANUNDO = 0xC6, EM_UNDO = 0xC7, EM_FMTLINES = 0xC8,
                          EM_LINEFROMCHAR = 0xC9, EM_SETTABSTOPS = 0xCB, EM_SETPASSWORDCHAR = 0xCC,
                          EM_EMPTYUNDOBUFFER = 0xCD, EM_GETFIRSTVISIBLELINE = 0xCE,
                          EM_SETREADONLY = 0xCF, EM_SETWORDBREAKPROC = 0xD0,
                          EM_GETWORDBREAKPROC = 0xD1, EM_GETPASSWORDCHAR = 0xD2,
                          EM_SETMARGINS = 0xD3, EM_GETMARGINS = 0xD4, EM_GETLIMITTEXT = 0xD5,
                          EM_POSFROMCHAR = 0xD6, EM_CHARFROMPOS = 0xD7;
using platform::forms::DLGC_WANTARROWS;
using platform::forms::DLGC_WANTCHARS;
using platform::forms::WM_CLEAR;
using platform::forms::WM_COPY;
using platform::forms::WM_CUT;
using platform::forms::WM_GETDLGCODE;
using platform::forms::WM_GETTEXT;
using platform::forms::WM_GETTEXTLENGTH;
using platform::forms::WM_LBUTTONDBLCLK;
using platform::forms::WM_NEXTDLGCTL;
using platform::forms::WM_PASTE;

// EM_GETLINE's buffer: UTF-8 bytes and their room. Whole characters are copied while they
// fit; the answer is the number of characters.
struct TEditLineBuffer {
  char* bytes = nullptr;
  int32_t size = 0;
};

// The undo record: what an edit really deleted and inserted, and where, after the
// line-break adjustments and the MaxLength test, plus the selection and caret before it.
struct TQmxUndoRecord {
  std::u32string inserted;
  std::u32string deleted;
  int32_t sel_start = 1;
  int32_t sel_length = 0;
  int32_t inserted_length = 0;
  int32_t caret = 1;
  int32_t at = 1;  // where deleted was taken and inserted put
};

class TQmxBaseEdit : public TQmxCustomBevelPanel, public IQmxEditState {
 public:
  KVX_FORMS_CLASS(TQmxBaseEdit, TQmxCustomBevelPanel)
  explicit TQmxBaseEdit(TComponent* owner);
  ~TQmxBaseEdit() override;

  // ---- Text and selection.
  // The text as UTF-8; TextQueried runs after.
  std::string GetText();
  // Nothing when s equals the text; else the text (cut to MaxLength), caret 1, no
  // selection, TextAssigned. Neither undo nor Modified.
  void SetText(std::string_view s);
  // The selected characters, the part inside the text only.
  std::string GetSelText();
  int32_t Length() const { return static_cast<int32_t>(text_.size()); }
  const std::u32string& Chars() const { return text_; }
  // The one editing primitive: the selection becomes s.
  void ReplaceSelection(std::string_view s);
  void ReplaceSelectionChars(std::u32string s);
  void SelectAll();
  void DeleteSelection() { ReplaceSelectionChars({}); }
  void CopyToClipboard();
  void Undo();
  // Empties both stacks; the can-undo flag keeps its value.
  void ClearUndo();
  void UpdateSelection();
  void LineStart();
  void LineEnd();
  void NextWord();
  void PreviousWord();

  int32_t CaretPos() const { return caret_pos_; }
  int32_t PrevCaretPos() const { return prev_caret_; }
  int32_t SelStart() const { return sel_start_; }
  // As stored (may be negative or reach past the text).
  int32_t SelLength() const { return sel_length_; }
  int32_t MaxLength() const { return max_length_; }
  // Index 0 MaxLength, 1 SelStart, 2 SelLength, 3 CaretPos.
  void SetIntProp(int which, int32_t v);
  void SetMaxLength(int32_t v) { SetIntProp(0, v); }
  void SetSelStart(int32_t v) { SetIntProp(1, v); }
  void SetSelLength(int32_t v) { SetIntProp(2, v); }
  void SetCaretPos(int32_t v) { SetIntProp(3, v); }
  // Index 0 HideSelection, 1 ReadOnly, 2 Modified, 3 AutoSelect, 4 OEMConvert,
  // 5 FocusOnMouseAbove.
  void SetBoolProp(int which, bool v);
  bool HideSelection() const { return bools_[0]; }
  bool ReadOnly() const { return bools_[1]; }
  bool Modified() const { return bools_[2]; }
  bool AutoSelect() const { return bools_[3]; }
  bool OEMConvert() const { return bools_[4]; }
  bool FocusOnMouseAbove() const { return bools_[5]; }
  void SetReadOnly(bool v) { SetBoolProp(1, v); }
  void SetModified(bool v) { SetBoolProp(2, v); }
  bool CanUndoFlag() const { return can_undo_; }
  TQmxDynLIFOBuffer* UndoStack() const { return undo_.get(); }
  TQmxDynLIFOBuffer* RedoStack() const { return redo_.get(); }

  TEditCharCase CharCase = ecNormal;
  bool TabOnEnter = false;
  TQmxEditOptions Options;
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TQmx3DCaption* Font3D() const { return font3d_.get(); }
  TQmxCaret* Caret() const { return caret_.get(); }
  void SetCaret(TQmxCaret* c) { caret_->Assign(c); }
  TColor HighlightBack = platform::forms::clHighlight;
  TColor HighlightText = platform::forms::clHighlightText;
  bool UseGlobalTimer = false;
  // Word moves and word selection stop at these bytes.
  std::bitset<256> WordDelimiters;
  bool IsDelimiter(char32_t c) const { return c < 256 && WordDelimiters[c]; }

  TNotifyEvent OnChange, OnModified, OnCursorPosChanged;
  TQmxTextChangeEvent OnTextChangedAt;
  // ---- Keys and characters.
  // The key's action.
  virtual void DoKey(uint16_t& key, TShiftState shift);
  // The framework's handling (OnKeyDown), the application's shift, ctrl and alt flags
  // from shift, then DoKey.
  void KeyDown(uint16_t& key, TShiftState shift) override;
  // The framework's handling, then the same flags.
  void KeyUp(uint16_t& key, TShiftState shift) override;
  // The framework's handling (OnKeyPress may cancel the character), then a code point of
  // 32 or more goes in; invalid ones do not.
  void KeyPress(uint32_t& key) override;
  // A typed character, as WM_CHAR brings it.
  void TypeChar(char32_t c) {
    uint32_t key = c;
    KeyPress(key);
  }

  // ---- Virtual operations.
  virtual void UpdateLayout();
  virtual void UpdateLayoutBuffered();
  virtual int32_t LineFromY(int32_t y) = 0;
  virtual int32_t CharFromX(int32_t x) = 0;
  virtual void AlignmentChanged() {}
  virtual void UpdateCaretPos() = 0;
  virtual bool ExtendBackspace() { return false; }
  virtual void DoChange() {
    if (OnChange) OnChange(this);
  }
  virtual void TextAssigned() = 0;
  virtual void TextQueried() = 0;
  virtual void RedrawText(int32_t from) = 0;
  virtual int32_t CharAtMouse(TPoint pos) = 0;
  virtual int32_t TextHeightOf(const std::string& s);
  virtual void CaretMoved();
  virtual void TextChangedAt(int32_t at);
  virtual void BeforeEdit() {}
  virtual void AfterEdit() {}
  virtual void BeforeInsert(int32_t pos, std::u32string& s) {}
  virtual void BeforeDelete(int32_t pos, const std::u32string& s) {}
  virtual void PaintTextBackground(const TRect& r);
  virtual bool CanEdit() { return !ReadOnly(); }
  virtual bool ClipboardAllowed() { return true; }
  virtual bool RedrawOnFocusLoss() { return ThemesInUse() && Flat(); }
  virtual bool RedrawOnFocusGain() { return false; }
  bool GetModified() override { return Modified(); }
  bool GetReadOnly() override { return ReadOnly(); }
  bool GetExtraState() override { return false; }
  virtual void LayoutUpdated() {}
  virtual void AdjustEditArea() {}
  virtual void AdjustClientArea();
  virtual void SelectWordAtCaret();
  virtual int32_t SelTextLength(int32_t max_len);
  virtual void ClearText();
  virtual void CutToClipboard();
  virtual void PasteFromClipboard();

  void EndUpdate(bool repaint) override;
  bool ThemeSupported() override { return true; }
  bool IsReadOnly() override { return ReadOnly(); }
  bool ParentThemeBackgroundAllowed() override { return false; }
  void ThemeChanged() override;
  void Changed(TObject* sender = nullptr) override;
  void PaintFlatFrame() override;
  void Paint3DFrame() override;
  void Loaded() override;

  // ---- Context menu: the default items and whether each is enabled now.
  struct MenuItem {
    const char* caption;
    bool enabled;
  };
  std::vector<MenuItem> DefaultMenuItems();
  // Runs the default menu's item by caption (with '&'); false when unknown or disabled.
  bool RunMenuItem(std::string_view caption);

  // ---- Layout and mouse state (base_edit_view.cpp).
  const TRect& ClientArea() const { return client_area_; }
  const TRect& EditArea() const { return edit_area_; }
  const TRect& TextArea() const { return text_area_; }
  int32_t ScrollOffset() const { return scroll_offset_; }
  bool SelectionHidden() const { return selection_hidden_; }
  bool ButtonDown() const { return button_down_; }
  bool DraggingSelection() const { return dragging_selection_; }
  bool Extending() const { return extending_; }
  TQmxTimer* AutoScrollTimer() const { return auto_scroll_timer_.get(); }
  TPoint LastMouse() const { return last_mouse_; }
  platform::forms::TBitmap* OffscreenBitmap() const { return offscreen_.get(); }
  bool AllowSelectionDrag = true;
  bool DoubleBuffered = true;
  void PlaceCaretAtMouse();
  void AutoScrollTick(TObject* sender);
  void StopAutoScroll();
  void PositionCaret(int32_t x, int32_t y);
  void UpdateCaretShape();
  int32_t TextWidthOf(const std::string& s);
  // The canvas text drawing goes to: the off-screen bitmap's while double buffering.
  TCanvas* TargetCanvas();
  // A canvas to measure text on with the face font: the control's while it paints, else
  // one of a small bitmap of the edit's own.
  TCanvas* MeasureCanvas();

 protected:
  void WndProc(TMessage& message) override;
  void Paint() override;
  // Handles the edit messages; false when the message is not one of them.
  bool EditMessage(TMessage& message);
  // Moves the focus to this edit.
  void TakeFocus();
  void FocusGained();
  void FocusLost();
  void MouseDownLeft(int64_t lparam);
  void MouseMoved(uint64_t keys, int64_t lparam);
  void MouseUpLeft();
  void DoubleClicked();
  void ContextMenu(int64_t lparam);

  // The layout hook narrows the edit area (for buttons beside the text).
  void SetEditArea(const TRect& r) { edit_area_ = r; }

  bool typing_ = false;
  bool undoing_ = false;
  bool can_undo_ = true;
  bool selection_enabled_ = true;
  bool select_all_line_end_ = false;
  bool selection_hidden_ = true;
  int32_t scroll_offset_ = 0;

 private:
  void ComputeAreas();
  static std::u32string Decode(std::string_view s);
  static std::string Encode(std::u32string_view s);
  // The stored selection cut to the text: first index (1-based) and count.
  void EffectiveSelection(int32_t* start, int32_t* count) const;
  char32_t CharAt(int32_t pos) const {
    return pos >= 1 && pos <= Length() ? text_[static_cast<size_t>(pos - 1)] : 0;
  }
  void ReplaceSelectionCore(std::u32string s);
  void RedrawThemedFrame();

  std::u32string text_;
  int32_t caret_pos_ = 1;
  int32_t prev_caret_ = 1;
  int32_t sel_start_ = 1;
  int32_t sel_length_ = 0;
  int32_t max_length_ = 0;
  bool bools_[6] = {true, false, false, false, false, false};
  TAlignment alignment_ = taLeftJustify;
  std::unique_ptr<TQmx3DCaption> font3d_;
  std::unique_ptr<TQmxCaret> caret_;
  std::unique_ptr<TQmxDynLIFOBuffer> undo_;
  std::unique_ptr<TQmxDynLIFOBuffer> redo_;

  TRect client_area_{};
  TRect edit_area_{-1, -1, -1, -1};
  TRect text_area_{};
  std::unique_ptr<platform::forms::TBitmap> offscreen_;
  std::unique_ptr<platform::forms::TBitmap> measure_;
  TPoint last_mouse_{};
  bool button_down_ = false;
  bool dragging_selection_ = false;
  bool extending_ = false;
  std::unique_ptr<TQmxTimer> auto_scroll_timer_;
};

}  // namespace brindle
