// The toolbar: a row of bitmap buttons inside the plot that pause and resume tracking,
// switch the axes between scroll and zoom, zoom every axis, toggle the select, zoom-box
// and data-cursor modes and open the editor. The data view and the plot read the toggles
// of the plot's first toolbar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/plot/plot_object.h"
#include "platform/forms/image_list.h"

namespace brindle {

class TgPlotComponent;

// A toolbar button: its hint, its images' resource names, its place in the toolbar's image
// list (-1 until first drawn) and the hot and flat flags. A separator draws nothing.
class TgPlotToolBarButton : public TgPlotButton {
 public:
  KVX_FORMS_CLASS(TgPlotToolBarButton, TgPlotButton)
  TgPlotToolBarButton(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);

  bool Separator() const { return separator_; }
  void SetSeparator(bool value) { separator_ = value; }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value) { hint_ = value; }
  // The resource name for the current size.
  const std::string& ImageName() const { return small_ ? small_image_name_ : image_name_; }
  void SetImageNames(const std::string& normal, const std::string& small_name) {
    image_name_ = normal;
    small_image_name_ = small_name;
  }
  bool Small() const { return small_; }
  // Switching size forgets the image index so the image loads again.
  void SetSmall(bool value);
  int32_t ImageIndex() const { return image_index_; }
  void SetImageIndex(int32_t value) { image_index_ = value; }
  bool Hot() const { return hot_; }
  bool Flat() const { return flat_; }
  void SetFlat(bool value) { flat_ = value; }

  // The hint at the button's left, 3 pixels below its bottom.
  void MouseHover(const TgPlotMouseRecord& mouse, TgPlotHintRecord& hint) override;
  // Sets the hot flag; a flat button repaints when it changes.
  void MouseMoveHot();
  void MouseLeave() override;

 private:
  bool separator_ = false;
  std::string hint_;
  std::string image_name_;
  std::string small_image_name_;
  bool small_ = false;
  int32_t image_index_ = -1;
  bool hot_ = false;
  bool flat_ = false;
};

class TgPlotToolBar : public TgPlotLayoutObject {
 public:
  KVX_FORMS_CLASS(TgPlotToolBar, TgPlotLayoutObject)
  // The buttons in their fixed order; horizontal, scroll mode down, select hidden.
  TgPlotToolBar(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  ~TgPlotToolBar() override;

  // The fixed places of the buttons in Buttons().
  enum ButtonIndex {
    kResume = 0,
    kPause = 1,
    kScroll = 3,
    kZoom = 4,
    kZoomOut = 6,
    kZoomIn = 7,
    kSelect = 9,
    kZoomBox = 10,
    kCursor = 11,
    kEdit = 13,
    kCopy = 15,
    kSave = 16,
    kPrint = 17,
    kButtonCount = 18
  };
  TgPlotToolBarButton* Button(int index) const { return buttons_.at(index).get(); }
  int ButtonCount() const { return static_cast<int>(buttons_.size()); }

  // Visibility of the buttons (not stored in the toolbar itself).
  bool ShowResumeButton() const { return Shown(kResume); }
  void SetShowResumeButton(bool value) { Show(kResume, value); }
  bool ShowPauseButton() const { return Shown(kPause); }
  void SetShowPauseButton(bool value) { Show(kPause, value); }
  bool ShowAxesModeButtons() const { return Shown(kScroll); }
  void SetShowAxesModeButtons(bool value) {
    Show(kScroll, value);
    Show(kZoom, value);
  }
  bool ShowZoomInOutButtons() const { return Shown(kZoomIn); }
  void SetShowZoomInOutButtons(bool value) {
    Show(kZoomOut, value);
    Show(kZoomIn, value);
  }
  bool ShowSelectButton() const { return Shown(kSelect); }
  void SetShowSelectButton(bool value) { Show(kSelect, value); }
  bool ShowZoomBoxButton() const { return Shown(kZoomBox); }
  void SetShowZoomBoxButton(bool value) { Show(kZoomBox, value); }
  bool ShowCursorButton() const { return Shown(kCursor); }
  void SetShowCursorButton(bool value) { Show(kCursor, value); }
  bool ShowEditButton() const { return Shown(kEdit); }
  void SetShowEditButton(bool value) { Show(kEdit, value); }
  bool ShowCopyButton() const { return Shown(kCopy); }
  void SetShowCopyButton(bool value) { Show(kCopy, value); }
  bool ShowSaveButton() const { return Shown(kSave); }
  void SetShowSaveButton(bool value) { Show(kSave, value); }
  bool ShowPrintButton() const { return Shown(kPrint); }
  void SetShowPrintButton(bool value) { Show(kPrint, value); }

  // Values below 1 become 1.
  double ZoomInOutFactor() const { return zoom_in_out_factor_; }
  void SetZoomInOutFactor(double value);
  bool FlatBorder() const { return flat_border_; }
  void SetFlatBorder(bool value) { SetBooleanValue(value, flat_border_, &TgPlotObject::DoChange); }
  // Passed to every button.
  bool FlatButtons() const { return flat_buttons_; }
  void SetFlatButtons(bool value);
  // 16 x 16 images in 22-pixel buttons, else 24 x 24 in 30-pixel ones; a switch empties
  // the image list so the images load again at the new size.
  bool SmallButtons() const { return small_buttons_; }
  void SetSmallButtons(bool value);

  // The toggles others read.
  bool ZoomBoxDown() const { return Button(kZoomBox)->Down(); }
  bool SelectDown() const { return Button(kSelect)->Down(); }
  bool CursorDown() const { return Button(kCursor)->Down(); }
  // Scroll mode is down (else zoom mode).
  bool ScrollModeDown() const { return Button(kScroll)->Down(); }

  pf::TImageList* ImageList() const { return image_list_.get(); }
  // Side of a button in pixels.
  int32_t ButtonSize() const { return small_buttons_ ? 22 : 30; }

  // The actions the buttons run.
  void Resume();
  void Pause();
  void ZoomIn();
  void ZoomOut();
  void ScrollMode();
  void ZoomMode();
  void ToggleSelect();
  void ToggleZoomBox();
  void ToggleCursor();

  // Separators and enabled states from the buttons' visibility and the axes' tracking.
  void UpdateButtonStates();
  // Places the visible buttons from the draw rectangle's left + 3, top + 3.
  void PlaceButtons();

  int32_t RequiredThickness(pf::TCanvas& canvas) override;
  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;
  TgPlotObject* GetMouseTarget(int32_t x, int32_t y) override;
  void MouseLeave() override;
  void ObjectSelected(TgPlotObject* object) override;
  void BuildPopupMenu(pf::TPopupMenu* popup_menu) override;

 private:
  bool Shown(int index) const { return buttons_[index]->Visible(); }
  void Show(int index, bool value);
  TgPlotComponent* Plot() const;
  // Every axis, X axes first.
  template <typename F>
  void ForEachAxis(F&& f) const;
  void Zoom(bool in);
  void DrawButton(pf::TCanvas& canvas, TgPlotToolBarButton& button);
  void ButtonClicked(TgPlotToolBarButton* button);
  void GroupClicked(TgPlotToolBarButton* button);
  void CursorDownChanged();
  void SelectDownChanged();

  std::vector<std::unique_ptr<TgPlotToolBarButton>> buttons_;
  std::unique_ptr<pf::TImageList> image_list_;
  double zoom_in_out_factor_ = 2;
  bool flat_border_ = false;
  bool flat_buttons_ = false;
  bool small_buttons_ = false;
  TgPlotToolBarButton* hot_button_ = nullptr;
};

}  // namespace brindle
