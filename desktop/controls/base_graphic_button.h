// TQmxBaseGraphicButton: the non-windowed button base. It owns the button's state machine
// (up, hot, pushed, down, disabled, menu open), the glyph with its caption effects and
// layout, the latching groups, the repeated click, the drop-down menu with its optional
// combo arrow part and the hover check by timer, and draws glyph and caption onto a face
// rectangle. Descendants paint the face for State and call DrawFace for the content.
// The state is kept apart from painting: tests read State, Pressed and the timers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/controls/application.h"
#include "desktop/controls/caption_effects.h"
#include "desktop/controls/glyph.h"
#include "desktop/controls/graphic_control.h"
#include "platform/forms/menus.h"

namespace brindle {

using platform::forms::TMouseButton;
using platform::forms::TPopupMenu;

class TQmxBaseGraphicButton : public TQmxBaseControl {
 public:
  KVX_FORMS_CLASS(TQmxBaseGraphicButton, TQmxBaseControl)
  explicit TQmxBaseGraphicButton(TComponent* owner);
  ~TQmxBaseGraphicButton() override;

  bool HideHint = true;
  bool UseGlobalTimer = false;

  TQmxButtonLayout* ButtonLayout() const { return layout_.get(); }
  void SetButtonLayout(TQmxButtonLayout* l) { layout_->Assign(l); }
  TQmxFxCaption* FontFX() const { return font_fx_.get(); }
  void SetFontFX(TQmxFxCaption* c) { font_fx_->Assign(c); }
  TQmxGlyph* GlyphObject() const { return glyph_.get(); }
  TBitmap* Glyph() const { return glyph_->Bitmap(); }
  void SetGlyph(TBitmap* bitmap);
  uint8_t NumGlyphs() const { return glyph_->NumGlyphs(); }
  void SetNumGlyphs(uint8_t n);
  TColor EnterColor() const { return enter_color_; }
  void SetEnterColor(TColor c);
  // Index 0 EnterColorChange, 1 UseCaption, 2 MultiLine, 3 DropDownRight.
  bool Flag(int which) const { return flags_[which]; }
  void SetFlag(int which, bool v);
  bool RepeatedClick = false;
  uint16_t RepeatingDelay = 500;
  uint16_t RepeatingInterval = 100;
  int32_t GroupIndex() const { return group_index_; }
  void SetGroupIndex(int32_t v);
  bool AllowAllUp() const { return allow_all_up_; }
  void SetAllowAllUp(bool v);
  bool Pressed() const { return pressed_; }
  void SetPressed(bool v);
  TPopupMenu* DropDownMenu() const { return drop_down_menu_; }
  void SetDropDownMenu(TPopupMenu* menu);
  bool DropDownCombo() const { return drop_down_combo_; }
  void SetDropDownCombo(bool v);
  int32_t DropDownComboWidth() const { return combo_width_; }
  void SetDropDownComboWidth(int32_t v);
  int32_t DropDownIndent() const { return drop_down_indent_; }
  void SetDropDownIndent(int32_t v);
  TNotifyEvent OnDropDown;

  // State.
  TQmxButtonState State() const { return state_; }
  TQmxButtonState PrevState() const { return prev_state_; }
  bool HotTracking = false;
  bool CustomHitTest = true;
  bool ComboPart() const { return combo_part_; }
  bool TransparentFace = false;
  bool ClickPending() const { return click_pending_; }
  TQmxTimer* Timer(int index) const { return timers_[index].get(); }
  // How many times the button painted at once or asked to be painted (tests).
  int RepaintCount() const { return repaint_count_; }

  // Virtual operations.
  virtual bool ShouldStoreGlyph() { return ImageList() != nullptr; }
  virtual bool DownTracksHover() { return false; }
  virtual bool ShowsHotState() { return glyph_->Style() == 1; }
  virtual bool HotFaceDiffers() { return false; }
  virtual bool UsesActionImage() { return true; }
  virtual void DoRepeatClick();
  virtual void DrawFace(TCanvas* canvas, const TRect& r);
  virtual bool PointOnButton(int32_t x, int32_t y);
  virtual void CheckMouseLeft(TObject* sender);
  virtual void MeasureContent(TRect& r);
  bool IsBackTransparent() override { return TransparentFace; }
  bool UsesParentBackground() override { return HasBackBitmap(); }
  void ImageListChanged(TObject* sender) override;
  void Loaded() override;
  void Notification(TComponent* component, platform::forms::TOperation operation) override;
  void DoMouseEnter() override;
  void DoMouseExit() override;
  // Calls OnClick when set, and nothing else.
  void Click() override;
  // The glyph bitmap's palette.
  platform::gdi::PaletteRef GetPalette() override;
  // The framework's handling; then, with UsesActionImage, an action's image goes into an
  // empty glyph, and a glyph that an action filled is cleared when the action offers none
  // (a picture of the button's own is kept).
  void ActionChange(TObject* sender, bool check_defaults) override;
  bool GlyphFromAction() const { return glyph_from_action_; }

  // Mouse, in client coordinates; each runs the framework's handling first.
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

  void SetState(TQmxButtonState state, bool force = false);
  void StartTimer(int index, uint16_t interval, TNotifyEvent handler);
  void StopTimer(int index);
  void RepeatTimerTick(TObject* sender);
  std::string GetDrawCaption() const { return flags_[1] ? Caption() : std::string(); }
  void FontChanged(TObject* sender);
  void DropDown();
  void NotifyGroup();
  // Handles an accelerator character; true when the button took it.
  bool DialogChar(char32_t c);

 protected:
  void WndProc(TMessage& message) override;
  void Paint() override;
  // Paints at once or invalidates, as a state change asks.
  void RepaintNow();

 private:
  void RecomputeComboPart();
  bool CursorOverButton();
  bool MdiInactive() const;

  std::unique_ptr<TQmxButtonLayout> layout_;
  std::unique_ptr<TQmxFxCaption> font_fx_;
  std::unique_ptr<TQmxGlyph> glyph_;
  TColor enter_color_ = platform::forms::clCaptionText;
  bool flags_[4] = {false, true, false, false};
  int32_t group_index_ = 0;
  bool allow_all_up_ = false;
  bool pressed_ = false;
  TPopupMenu* drop_down_menu_ = nullptr;
  bool drop_down_combo_ = false;
  int32_t combo_width_ = 12;
  int32_t drop_down_indent_ = 0;
  TQmxButtonState state_ = gsUp;
  TQmxButtonState prev_state_ = gsUp;
  bool combo_part_ = false;
  bool click_pending_ = false;
  bool glyph_from_action_ = false;
  int post_click_check_ = 0;
  std::unique_ptr<TQmxTimer> timers_[2];
  // A timer stopped from its own tick lives until the tick has returned.
  TQmxTimer* firing_ = nullptr;
  std::vector<std::unique_ptr<TQmxTimer>> retired_;
  int repaint_count_ = 0;
};

}  // namespace brindle
