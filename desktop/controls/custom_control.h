// TQmxCustomControl: the windowed base of the library's self-drawn controls (panels and,
// through them, the edits). It adds flat frames in the non-client area, transparency,
// themed drawing, a face controller that swaps the appearance objects by state, the
// background a control offers its children, run-time moving and sizing by hit test,
// mouse-enter and mouse-exit events and an update counter. Its state (mouse above, focus,
// update count) is kept apart from painting so that it can be read without pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/controls/application.h"
#include "desktop/controls/bitmap_effects.h"
#include "desktop/controls/custom_component.h"
#include "desktop/controls/face_controller.h"
#include "desktop/controls/image_list.h"
#include "platform/forms/controls.h"

namespace brindle {

using platform::forms::TCanvas;
using platform::forms::TMessage;

using platform::forms::CM_BUTTONPRESSED;
using platform::forms::CM_DIALOGCHAR;
using platform::forms::CM_ENABLEDCHANGED;
using platform::forms::CM_FONTCHANGED;
using platform::forms::CM_MOUSEENTER;
using platform::forms::CM_MOUSELEAVE;
using platform::forms::CM_TEXTCHANGED;
using platform::forms::HTBOTTOM;
using platform::forms::HTBOTTOMLEFT;
using platform::forms::HTBOTTOMRIGHT;
using platform::forms::HTCAPTION;
using platform::forms::HTLEFT;
using platform::forms::HTRIGHT;
using platform::forms::HTTOP;
using platform::forms::HTTOPLEFT;
using platform::forms::HTTOPRIGHT;
using platform::forms::TShiftState;

// The library's own control messages.
inline constexpr uint32_t CM_QMXTRANSPARENTCHANGED = 0xB000 + 205;
inline constexpr uint32_t CM_QMXBACKCHANGED = 0xB000 + 206;
inline constexpr uint32_t CM_QMXAFTERENTER = 0xB000 + 207;
inline constexpr uint32_t CM_QMXAFTEREXIT = 0xB000 + 208;
inline constexpr uint32_t CM_QMXFRAMECHANGED = 0xB000 + 209;
inline constexpr uint32_t CM_QMXPARENTBACKCHANGED = 0xB000 + 212;
static_assert(CM_QMXTHEMECHANGED == 0xB000 + 214);

// Run-time moving and sizing of a control by the user.
class IQmxMoveSizeControl {
 public:
  static constexpr const char* kGuid = "{E04F01D7-CC7A-4351-A19C-9F9FF257C491}";
  virtual ~IQmxMoveSizeControl() = default;
  virtual bool GetMovable() = 0;
  virtual void SetMovable(bool v) = 0;
  virtual bool GetSizable() = 0;
  virtual void SetSizable(bool v) = 0;
  virtual bool GetMoveSizeLocked() = 0;
  virtual void SetMoveSizeLocked(bool v) = 0;
  virtual void GetMoveArea(TRect& r) = 0;
  virtual void SetOnMoved(TNotifyEvent e) = 0;
  virtual TNotifyEvent GetOnMoved() = 0;
};

class IQmxThemedControl {
 public:
  static constexpr const char* kGuid = "{92BA20CC-38EB-4DCA-BBE4-4A10CA6774B0}";
  virtual ~IQmxThemedControl() = default;
  virtual bool GetCtlXP() = 0;
  virtual void SetCtlXP(bool v) = 0;
  virtual bool ThemeSupported() = 0;
};

// The theme class, part and state a control draws with.
struct TQmxThemeParams {
  std::u16string class_name;
  int part = 0;
  int state = 0;
};

// A control's image-list reference: the list, the change link registered with it and the
// ImageIndex and ListIndex; each change calls the control's handler (ImageListChanged).
class TQmxImageListRef {
 public:
  TQmxImageListRef(platform::forms::TComponent* owner, TNotifyEvent changed);
  ~TQmxImageListRef();
  TQmxCustomImageList* List() const { return list_; }
  // Moves the link to list, asks it for free notification, then the handler with null.
  void SetList(TQmxCustomImageList* list);
  int32_t Index(int which) const { return indexes_[which]; }
  // Index 0 ImageIndex, 1 ListIndex: negative or equal values are ignored; the handler
  // runs when a list is set.
  void SetIndex(int which, int32_t v);
  // A published ImageList is written only for a list the shared container does not own;
  // a shared one travels as its tag in "Internal".
  bool Stored() const { return list_ != nullptr && !IsSharedList(list_); }
  void DefineProperties(platform::forms::TFiler& filer) {
    DefineListReference(filer, list_, [this](TQmxCustomImageList* l) { SetList(l); });
  }

 private:
  // Takes the link off the list it is registered with, if that list still stands.
  void Unlink();

  platform::forms::TComponent* owner_;
  TNotifyEvent changed_;
  TQmxChangeLink link_;
  TQmxCustomImageList* list_ = nullptr;
  int32_t indexes_[2] = {0, 0};
};

// Whether the visual-styles library reports the application themed (absent: no).
bool AppThemed();

class TQmxCustomControl : public platform::forms::TCustomControl,
                          public IQmxThemedControl,
                          public IQmxFaceClient,
                          public IQmxBackground,
                          public IQmxMoveSizeControl {
 public:
  KVX_FORMS_CLASS(TQmxCustomControl, platform::forms::TCustomControl)
  explicit TQmxCustomControl(TComponent* owner);
  ~TQmxCustomControl() override;

  TQmxAboutVar About;
  TQmxBitmapEffectObject* BackFX() const { return back_fx_.get(); }
  void SetBackFX(TQmxBitmapEffectObject* fx) { back_fx_->Assign(fx); }
  TQmxFaceController* FaceController() const { return face_controller_; }
  void SetFaceController(TQmxFaceController* controller);
  bool CtlXP() const { return ctl_xp_; }
  void SetCtlXP(bool v) override;
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  TQmxCustomImageList* ImageList() const { return images_.List(); }
  void SetImageList(TQmxCustomImageList* list) { images_.SetList(list); }
  // The stored test of a published ImageList.
  bool ImageListStored() const { return images_.Stored(); }
  // Index 0 ImageIndex, 1 ListIndex: negative or equal values are ignored.
  int32_t ImageIndex() const { return images_.Index(0); }
  int32_t ListIndex() const { return images_.Index(1); }
  void SetIndex(int which, int32_t v) { images_.SetIndex(which, v); }
  TNotifyEvent OnAfterEnter, OnAfterExit, OnMouseEnter, OnMouseExit;

  // Update counter (the sub-objects' BeginUpdate is a flag; this one counts).
  void BeginUpdate() { ++update_count_; }
  virtual void EndUpdate(bool repaint);
  bool IsUpdating() const { return update_count_ > 0; }
  int32_t UpdateCount() const { return update_count_; }
  bool ThemesInUse();
  bool HasFocusFlag() const { return has_focus_; }
  bool FaceHover() const { return face_hover_; }

  // Virtual operations descendants override.
  virtual void ThemeChanged();
  virtual bool ParentThemeBackgroundAllowed() { return true; }
  bool ThemeSupported() override { return false; }
  virtual bool UsesParentThemeBackground();
  virtual void DoMoved() {
    if (OnMoved) OnMoved(this);
  }
  void GetMoveArea(TRect& r) override { r = ClientRect(); }
  virtual void GetSizeGripArea(TRect& r) { r = ClientRect(); }
  bool IsFocused() override;
  bool IsMouseAbove() override { return mouse_above_; }
  bool IsTransparent() override { return transparent_; }
  bool GetCtlXP() override { return ctl_xp_; }
  bool GetSettingsCtlXP() override { return ctl_xp_; }
  bool GetCtl3D() override { return Ctl3D(); }
  bool IsEnabled() override { return Enabled(); }
  TColor GetColor() override { return Color(); }
  virtual platform::forms::TFont* GetFaceFont();
  virtual TQmx3DCaption* GetFace3DCaption();
  virtual bool GetFaceTransparent();
  virtual bool GetFaceCtlXP();
  virtual TColor GetFaceColor();
  virtual TQmxFillObject* GetFaceFill();
  virtual TQmxBitmapEffectObject* GetFaceBackFX();
  virtual bool GetFaceThemed();
  virtual bool GetFaceCtl3D();
  virtual TQmxBevel* GetFaceBevel();
  virtual void FlatChanged() {}
  virtual bool BackgroundFromParent() { return GetFaceTransparent() && HasBackBitmap(); }
  virtual void PaintBackground();
  // The control's repaint request; the change callback of its sub-objects.
  virtual void Changed(TObject* sender = nullptr) { Invalidate(); }
  virtual bool ShowDesignFrame() { return true; }
  virtual bool IsReadOnly() { return false; }
  virtual void ImageListChanged(TObject* sender) { Changed(); }
  virtual void DoMouseEnter();
  virtual void DoMouseExit();
  TBitmap* GetBackBitmap() override;
  bool HasBackBitmap() override;
  bool DrawBackground(TCanvas* canvas, const TRect& r, TPoint offset, uint16_t flags) override {
    return false;
  }
  bool IsBackTransparent() override { return transparent_; }
  TPoint MapBackPoint(TPoint p) override { return p; }
  platform::gdi::PaletteRef GetBackPalette() override;
  void RefreshBackground() override;
  TControl* GetBackControl(int index) override { return Controls(index); }
  int GetBackControlCount() override { return ControlCount(); }

  // Frames in the window's border; what they draw is recorded for tests.
  virtual void PaintFlatFrame();
  virtual void Paint3DFrame();
  virtual void GetThemeParams(std::u16string& class_name, int& part, int& state);
  void DrawThemedBackground(TCanvas* canvas, const TRect& r);
  void FillBackground(const TRect& r);
  void DrawDesignFrame();
  void SetMouseAbove(bool v) { mouse_above_ = v; }

  // What the last frame painting drew: 0 none, 1 flat (button face), 2 3D, 3 themed.
  enum FrameKind { kNoFrame, kFlatFrame, k3DFrame, kThemedFrame };
  FrameKind LastFrame() const { return last_frame_; }
  int LastFrameWidth() const { return last_frame_width_; }

  // Run-time move and size.
  bool GetMovable() override { return movable_; }
  void SetMovable(bool v) override { movable_ = v; }
  bool GetSizable() override { return sizable_; }
  void SetSizable(bool v) override { sizable_ = v; }
  bool GetMoveSizeLocked() override { return move_size_locked_; }
  void SetMoveSizeLocked(bool v) override { move_size_locked_ = v; }
  void SetOnMoved(TNotifyEvent e) override { OnMoved = e; }
  TNotifyEvent GetOnMoved() override { return OnMoved; }
  TNotifyEvent OnMoved;
  // The hit-test answer for client point p given the framework's answer.
  int64_t HitTest(TPoint p, int64_t framework_answer);
  bool Moving() const { return moving_; }

  void Notification(TComponent* component, platform::forms::TOperation operation) override;
  void DefineProperties(platform::forms::TFiler& filer) override;

 protected:
  void CreateParams(platform::forms::TCreateParams& params) override;
  void Paint() override;
  void WndProc(TMessage& message) override;
  void DoEnter() override;
  void DoExit() override;
  // Recreates the window, realigns, repaints and refreshes the background when the face
  // controller's hover state changes.
  void FaceHoverChanged(bool hover);
  // Draws a frame of the colour around r into the window's border.
  void FrameRect(platform::gdi::Dc& dc, const TRect& r, TColor color);

  bool mouse_above_ = false;
  bool has_focus_ = false;
  bool face_hover_ = false;
  bool parent_theme_drawn_ = false;
  FrameKind last_frame_ = kNoFrame;
  int last_frame_width_ = 0;

 private:
  std::unique_ptr<TQmxBitmapEffectObject> back_fx_;
  TQmxImageListRef images_;
  TQmxFaceController* face_controller_ = nullptr;
  bool ctl_xp_ = true;
  bool flat_ = false;
  bool transparent_ = false;
  int32_t update_count_ = 0;
  bool moving_ = false;
  bool movable_ = false, sizable_ = false, move_size_locked_ = false;
};

}  // namespace brindle
