// The non-windowed side of the library, painted on the parent's canvas: TQmxControl
// (CtlXP, mouse-enter and mouse-exit events, a bounds-change event and the background
// interface), TQmxBaseControl (an image-list reference and a back effect) and
// TQmxBaseGraphicControl (the transparent base of the graphic controls), and
// TQmxGraphicControl, the graphic control with a frame.
#pragma once

#include <cstdint>
#include <memory>

#include "desktop/controls/bevel.h"
#include "desktop/controls/bitmap_effects.h"
#include "desktop/controls/custom_control.h"
#include "desktop/controls/image_list.h"
#include "platform/forms/controls.h"

namespace brindle {

enum TQmxBoundsChange { bcSize, bcPosition };
KVX_FORMS_ENUM(TQmxBoundsChange, bcSize, bcPosition)
using TQmxBoundsChanges = platform::forms::TSet<TQmxBoundsChange>;
// procedure (Sender: TObject; Changes: TQmxBoundsChanges) of object
using TQmxBoundsChangedEvent =
    platform::forms::Event<void(TObject* sender, TQmxBoundsChanges changes)>;

class TQmxControl : public platform::forms::TGraphicControl,
                    public IQmxThemedControl,
                    public IQmxBackground {
 public:
  KVX_FORMS_CLASS(TQmxControl, platform::forms::TGraphicControl)
  explicit TQmxControl(TComponent* owner);

  TQmxAboutVar About;
  TNotifyEvent OnMouseEnter, OnMouseExit;
  TQmxBoundsChangedEvent OnBoundsChanged;
  bool CtlXP() const { return ctl_xp_; }
  void SetCtlXP(bool v) override;
  bool GetCtlXP() override { return ctl_xp_; }

  virtual void ThemeChanged();
  bool ThemeSupported() override { return false; }
  virtual void DoBoundsChanged(TQmxBoundsChanges changes);
  virtual void DoMouseEnter();
  virtual void DoMouseExit();
  // The repaint request, except while loading, reading or destroying.
  virtual void Changed(TObject* sender = nullptr);
  virtual bool ShowDesignFrame() { return true; }
  TBitmap* GetBackBitmap() override;
  bool HasBackBitmap() override;
  // Copies the parent's background under r; answers true even when there is none.
  bool DrawBackground(TCanvas* canvas, const TRect& r, TPoint offset, uint16_t flags) override;
  bool IsBackTransparent() override { return false; }
  TPoint MapBackPoint(TPoint p) override;
  platform::gdi::PaletteRef GetBackPalette() override { return nullptr; }
  void RefreshBackground() override {}
  TControl* GetBackControl(int index) override { return nullptr; }
  int GetBackControlCount() override { return 0; }

  bool ThemesInUse();
  void DrawDesignFrame();
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

 protected:
  void WndProc(TMessage& message) override;
  bool ctl_xp_ = false;
};

class TQmxBaseControl : public TQmxControl {
 public:
  KVX_FORMS_CLASS(TQmxBaseControl, TQmxControl)
  explicit TQmxBaseControl(TComponent* owner);
  ~TQmxBaseControl() override;

  TQmxCustomImageList* ImageList() const { return images_.List(); }
  void SetImageList(TQmxCustomImageList* list) { images_.SetList(list); }
  // The stored test of a published ImageList.
  bool ImageListStored() const { return images_.Stored(); }
  int32_t ImageIndex() const { return images_.Index(0); }
  int32_t ListIndex() const { return images_.Index(1); }
  // Index 0 ImageIndex, 1 ListIndex: negative or equal values are ignored.
  void SetIndex(int which, int32_t v) { images_.SetIndex(which, v); }
  TQmxBitmapEffectObject* BackFX() const { return back_fx_.get(); }

  virtual bool UsesParentBackground() { return false; }
  virtual void ImageListChanged(TObject* sender) { Changed(); }
  void RefreshBackground() override;
  // rect (client coordinates) in screen coordinates.
  TRect ClientRectToScreen(const TRect& rect) const;
  // True unless an image list is set and it holds an image at (ListIndex, ImageIndex).
  bool NoImage();
  void Notification(TComponent* component, platform::forms::TOperation operation) override;
  void DefineProperties(platform::forms::TFiler& filer) override;

 private:
  TQmxImageListRef images_;
  std::unique_ptr<TQmxBitmapEffectObject> back_fx_;
};

class TQmxBaseGraphicControl : public TQmxBaseControl {
 public:
  KVX_FORMS_CLASS(TQmxBaseGraphicControl, TQmxBaseControl)
  explicit TQmxBaseGraphicControl(TComponent* owner);

  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  void Changed(TObject* sender = nullptr) override;
  bool IsBackTransparent() override { return transparent_; }
  bool UsesParentBackground() override { return transparent_ && HasBackBitmap(); }

 protected:
  void Paint() override;
  void WndProc(TMessage& message) override;

 private:
  bool transparent_ = true;
};

// A non-windowed control with an owned bevel, which paints its frame over the client
// area; a bevel of extent 0 leaves the design-time frame.
class TQmxGraphicControl : public TQmxBaseGraphicControl {
 public:
  KVX_FORMS_CLASS(TQmxGraphicControl, TQmxBaseGraphicControl)
  explicit TQmxGraphicControl(TComponent* owner);
  ~TQmxGraphicControl() override;

  TQmxBevel* Bevel() const { return bevel_.get(); }

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TQmxBevel> bevel_;
};

}  // namespace brindle
