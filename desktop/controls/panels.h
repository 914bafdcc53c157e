// The panels between the custom control and the edits: TQmxCustomPanel, a container that
// can show its parent's background (through the back effect) inside its client area, and
// TQmxCustomBevelPanel, which adds a bevel frame: the window's own border in mode
// bmWindows, else painted by the bevel into the client area.
#pragma once

#include <memory>

#include "desktop/controls/bevel.h"
#include "desktop/controls/custom_control.h"

namespace brindle {

class TQmxCustomPanel : public TQmxCustomControl {
 public:
  KVX_FORMS_CLASS(TQmxCustomPanel, TQmxCustomControl)
  explicit TQmxCustomPanel(TComponent* owner);

  TBitmap* GetBackBitmap() override;
  TPoint MapBackPoint(TPoint p) override;
  // Copies the parent's background (through an active back effect) under r; false when
  // there is none to copy.
  bool DrawBackground(TCanvas* canvas, const TRect& r, TPoint offset, uint16_t flags) override;

 protected:
  void WndProc(TMessage& message) override;
};

class TQmxCustomBevelPanel : public TQmxCustomPanel {
 public:
  KVX_FORMS_CLASS(TQmxCustomBevelPanel, TQmxCustomPanel)
  explicit TQmxCustomBevelPanel(TComponent* owner);
  ~TQmxCustomBevelPanel() override;

  TQmxBevel* Bevel() const { return bevel_.get(); }
  void SetBevel(TQmxBevel* b) { bevel_->Assign(b); }

  void ThemeChanged() override;
  bool ThemeSupported() override { return false; }
  void GetSizeGripArea(TRect& r) override;
  // The face state's bevel, else Bevel.
  TQmxBevel* GetFaceBevel() override;
  void Changed(TObject* sender = nullptr) override;
  bool ShowDesignFrame() override;
  void DoMouseEnter() override;
  void Paint3DFrame() override;
  void PaintFlatFrame() override;
  // Child controls align inside the bevel.
  void AlignControls(platform::forms::TControl* control, TRect& rect) override;
  // The window's border styles by bevel mode, Ctl3D and themes.
  void CreateParams(platform::forms::TCreateParams& params) override;
  // A window made while the form was read has the border styles of the defaults.
  void Loaded() override;
  // How many times the window was recreated (tests read it).
  int RecreateCount() const { return recreate_count_; }

 protected:
  void Paint() override;
  void DoEnter() override;
  void WndProc(TMessage& message) override;
  void RecreateWindow();

 private:
  std::unique_ptr<TQmxBevel> bevel_;
  int recreate_count_ = 0;
};

using platform::forms::WS_BORDER;
using platform::forms::WS_EX_CLIENTEDGE;

}  // namespace brindle
