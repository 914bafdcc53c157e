// A data cursor: one or two pointer lines across the plot's data view and a hint beside
// them showing the bound channel's value (or the difference of two values) there. The
// channel computes the values and texts (plot_cursor_values.h) and reports them through
// SetCursorValues; the cursor keeps the last ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "desktop/instruments/instrument_types.h"
#include "desktop/plot/plot_cursor_values.h"
#include "desktop/plot/plot_object.h"

namespace brindle {

class TgPlotAxis;
class TgPlotChannelCustom;
class TgPlotDataView;

class TgPlotDataCursor : public TgPlotManagerObject {
 public:
  KVX_FORMS_CLASS(TgPlotDataCursor, TgPlotManagerObject)
  // A new cursor is hidden until the user or the toolbar shows it.
  TgPlotDataCursor(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  ~TgPlotDataCursor() override;

  // Binds every channel when "<All>" (compared exactly).
  static constexpr const char* kAllChannels = "<All>";
  const std::string& ChannelName() const { return channel_name_; }
  void SetChannelName(const std::string& v);
  bool BoundToAll() const { return channel_name_ == kAllChannels; }
  bool ChannelAllowAll() const { return channel_allow_all_; }
  void SetChannelAllowAll(bool v) {
    SetBooleanValue(v, channel_allow_all_, &TgPlotObject::DoChange);
  }
  bool ChannelShowAllInLegend() const { return channel_show_all_in_legend_; }
  void SetChannelShowAllInLegend(bool v) {
    SetBooleanValue(v, channel_show_all_in_legend_, &TgPlotObject::DoChange);
  }
  TgPlotDataCursorStyle Style() const { return style_; }
  void SetStyle(TgPlotDataCursorStyle v);
  pf::TFont* Font() const { return font_; }
  void SetFont(pf::TFont* value) { font_->Assign(value); }
  pf::TColor Color() const { return color_; }
  void SetColor(pf::TColor v);
  bool UseChannelColor() const { return use_channel_color_; }
  void SetUseChannelColor(bool v) {
    SetBooleanValue(v, use_channel_color_, &TgPlotObject::DoChange);
  }
  bool HintShow() const { return hint_show_; }
  void SetHintShow(bool v) { SetBooleanValue(v, hint_show_, &TgPlotObject::DoChange); }
  bool HintHideOnRelease() const { return hint_hide_on_release_; }
  void SetHintHideOnRelease(bool v) {
    SetBooleanValue(v, hint_hide_on_release_, &TgPlotObject::DoChange);
  }
  TgOrientationSide HintOrientationSide() const { return hint_orientation_side_; }
  void SetHintOrientationSide(TgOrientationSide v);
  // Percent along the pointer line; stored as given, the mouse and keys keep it in 0..100.
  double HintPosition() const { return hint_position_; }
  void SetHintPosition(double v) { SetDoubleValue(v, hint_position_, &TgPlotObject::DoChange); }
  // Percent of the data view, clamped to 0..100.
  double Pointer1Position() const { return pointer1_position_; }
  void SetPointer1Position(double v);
  double Pointer2Position() const { return pointer2_position_; }
  void SetPointer2Position(double v);
  int32_t PointerPenWidth() const { return pointer_pen_width_; }
  void SetPointerPenWidth(int32_t v) {
    SetIntegerValue(v, pointer_pen_width_, &TgPlotObject::DoChange);
  }

  // Read when the pop-up menu is built: plain stored values, no repaint. Indexed by style.
  bool MenuUserCanChangeOptions() const { return menu_user_can_change_options_; }
  void SetMenuUserCanChangeOptions(bool v) { menu_user_can_change_options_ = v; }
  bool MenuItemVisible(TgPlotDataCursorStyle s) const { return menu_item_visible_[s]; }
  void SetMenuItemVisible(TgPlotDataCursorStyle s, bool v) { menu_item_visible_[s] = v; }
  const std::string& MenuItemCaption(TgPlotDataCursorStyle s) const {
    return menu_item_caption_[s];
  }
  void SetMenuItemCaption(TgPlotDataCursorStyle s, const std::string& v) {
    menu_item_caption_[s] = v;
  }

  // The published names of the twelve above.
#define KVX_CURSOR_MENU_ITEM(Suffix)                                                              \
  bool MenuItemVisible##Suffix() const { return menu_item_visible_[gpcs##Suffix]; }               \
  void SetMenuItemVisible##Suffix(bool v) { menu_item_visible_[gpcs##Suffix] = v; }               \
  const std::string& MenuItemCaption##Suffix() const { return menu_item_caption_[gpcs##Suffix]; } \
  void SetMenuItemCaption##Suffix(const std::string& v) { menu_item_caption_[gpcs##Suffix] = v; }
  KVX_CURSOR_MENU_ITEM(ValueXY)
  KVX_CURSOR_MENU_ITEM(ValueX)
  KVX_CURSOR_MENU_ITEM(ValueY)
  KVX_CURSOR_MENU_ITEM(DeltaX)
  KVX_CURSOR_MENU_ITEM(DeltaY)
  KVX_CURSOR_MENU_ITEM(InverseDeltaX)
#undef KVX_CURSOR_MENU_ITEM

  // Pointer geometry derived from Style and the XY-reverse flag.
  bool Pointer1Shown() const { return true; }
  bool Pointer2Shown() const;
  bool Pointer1Horizontal() const { return pointer_horizontal_; }
  bool Pointer2Horizontal() const { return pointer_horizontal_; }
  // The hint slides along the data view's horizontal direction.
  bool HintSlidesHorizontally() const { return pointer_horizontal_; }
  void SetXYAxesReverse(bool value) override;

  // Pointer lines and the hint in the data view; the grab rectangles and the hint
  // rectangle are kept for the mouse.
  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;
  bool HitTest(const TgPlotMouseRecord& mouse) override;
  void MouseDown(const TgPlotMouseRecord& mouse) override;
  void MouseMoveDown(const TgPlotMouseRecord& mouse) override;
  void MouseUp(const TgPlotMouseRecord& mouse) override;
  pf::TCursor GetMouseCursor(pf::TPoint point) override;
  void KeyDown(uint16_t& key, pf::TShiftState shift) override;
  // Channel, Style and Options sub-menus, "Flip Alignment" and "Edit...".
  void BuildPopupMenu(pf::TPopupMenu* popup_menu) override;
  enum class TDrag { None, Hint, Pointer1, Pointer2 };
  TDrag Dragging() const { return drag_; }
  const pf::TRect& Pointer1Rect() const { return grab1_; }
  const pf::TRect& Pointer2Rect() const { return grab2_; }
  const pf::TRect& HintRect() const { return hint_rect_; }
  void SetVisible(bool value) override;
  void ObjectRemoved(TgPlotObject* object) override;
  void ObjectRenamed(TgPlotObject* object) override;
  // Selecting another channel while the cursor is selected rebinds it; selecting anything
  // else deselects the cursor. A selected cursor selects its channel.
  void ObjectSelected(TgPlotObject* object) override;
  void GotFocus() override;

  // Called by channels with the values computed for this cursor; a change of any of the
  // three fires the plot's OnDataCursorChange (and OnValuesChange).
  void SetCursorValues(uint8_t status, double y, double x);
  // Every channel of the plot when bound to "<All>", else the bound channel, computes its
  // values for this cursor.
  void UpdateChannelValues();
  // The channel ChannelName names, looked up on first need and kept; null when none.
  TgPlotChannelCustom* BoundChannel();
  uint8_t CursorStatus() const { return status_; }
  double CursorX() const { return x_; }
  double CursorY() const { return y_; }
  const std::string& HintText() const { return hint_text_; }
  void SetHintText(const std::string& text) { hint_text_ = text; }
  std::function<void(TgPlotDataCursor*)> OnValuesChange;

  // The data view the cursor lives in; without one it measures nothing.
  TgPlotDataView* DataView() const { return data_view_; }
  void SetDataView(TgPlotDataView* view) { data_view_ = view; }
  // The pointers' pixels along their direction (x of a vertical line, y of a horizontal
  // one); 0 without a data view.
  int32_t Pointer1PixelPosition() const;
  int32_t Pointer2PixelPosition() const;

 private:
  void DerivePointerGeometry();

  std::string channel_name_;
  bool channel_allow_all_ = true;
  bool channel_show_all_in_legend_ = true;
  TgPlotDataCursorStyle style_ = gpcsValueXY;
  pf::TFont* font_;
  pf::TColor color_ = pf::clYellow;
  bool use_channel_color_ = true;
  bool hint_show_ = true;
  bool hint_hide_on_release_ = false;
  TgOrientationSide hint_orientation_side_ = gosBottomRight;
  double hint_position_ = 50;
  double pointer1_position_ = 50;
  double pointer2_position_ = 60;
  int32_t pointer_pen_width_ = 1;
  bool menu_user_can_change_options_ = true;
  bool menu_item_visible_[6] = {true, true, true, true, true, true};
  std::string menu_item_caption_[6] = {"Value X-Y", "Value X",   "Value Y",
                                       "Period",    "Peak-Peak", "Frequency"};

  int32_t PointerPixel(double percent, bool horizontal) const;
  void DrawPointer(pf::TCanvas& canvas, bool shown, bool horizontal, double percent, bool dragged,
                   pf::TRect& grab);
  void DrawHint(pf::TCanvas& canvas, pf::TColor line_color, bool channel_colored);
  // The percent of the data view at a pixel along x or y, clamped to 0..100.
  double PercentAt(bool along_y, int32_t pixel) const;

  TDrag drag_ = TDrag::None;
  int32_t down_x_ = 0, down_y_ = 0, drag_pixel_x_ = 0, drag_pixel_y_ = 0;
  pf::TRect grab1_{}, grab2_{}, hint_rect_{};

  TgPlotDataView* data_view_ = nullptr;
  TgPlotChannelCustom* bound_channel_ = nullptr;
  bool pointer_horizontal_ = false;
  uint8_t status_ = kCursorValid;
  double x_ = 0, y_ = 0;
  std::string hint_text_;
};

// A channel's update of cursor: its values at the pointers through the channel's axes
// (either may be missing), reported by SetCursorValues, and the hint text.
TgPlotCursorResult UpdateChannelDataCursor(const TgPlotChannelCustom& channel, TgPlotAxis* x_axis,
                                           TgPlotAxis* y_axis, const TgPlotCursorTrace& trace,
                                           TgPlotDataCursor& cursor);

}  // namespace brindle
