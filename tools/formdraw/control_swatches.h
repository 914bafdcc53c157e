// formdraw's specimens of the control bases: a bevel panel, a painted button and a button
// face that publish what the galleries set, and what --print tells about the library's
// controls (focus, hover, edit text and selection, button states and clicks).
#pragma once

#include <cstdint>
#include <string>

#include "desktop/controls/base_graphic_button.h"
#include "desktop/controls/button_faces.h"
#include "desktop/controls/custom_edit.h"
#include "desktop/controls/speed_button.h"
#include "desktop/controls/panels.h"
#include "platform/forms/controls.h"

namespace formdraw {

namespace pf = platform::forms;

// A bevel panel publishing the custom control's and the panel's properties.
class TPanelSpecimen : public brindle::TQmxCustomBevelPanel {
 public:
  KVX_FORMS_CLASS(TPanelSpecimen, brindle::TQmxCustomBevelPanel)
  explicit TPanelSpecimen(pf::TComponent* owner);
  ~TPanelSpecimen() override;
  // Shows the panel as focused or with the mouse above, for the gallery.
  bool ShowFocused = false;
  bool ShowMouseAbove = false;
  // A picture the panel shows and offers its children as their background.
  pf::TBitmap* Picture() const { return picture_; }
  void SetPicture(pf::TBitmap* b) { picture_->Assign(b); }
  pf::TBitmap* GetBackBitmap() override;
  bool HasBackBitmap() override;
  bool DrawBackground(pf::TCanvas* canvas, const pf::TRect& r, pf::TPoint offset,
                      uint16_t flags) override;
  // A face controller asks this for the focused state.
  bool IsFocused() override { return ShowFocused || TQmxCustomBevelPanel::IsFocused(); }

 private:
  pf::TBitmap* picture_;

 protected:
  void Paint() override;
};

// A base graphic button that fills with Color, then draws its content into its client
// rectangle shrunk by 2.
class TButtonSpecimen : public brindle::TQmxBaseGraphicButton {
 public:
  KVX_FORMS_CLASS(TButtonSpecimen, brindle::TQmxBaseGraphicButton)
  explicit TButtonSpecimen(pf::TComponent* owner) : TQmxBaseGraphicButton(owner) {}
  // The state the gallery shows (the state machine starts from it).
  uint8_t ShownState() const { return State(); }
  void SetShownState(uint8_t s) { SetState(static_cast<brindle::TQmxButtonState>(s), true); }

 protected:
  void Paint() override;
};

// PaintButtonFace over the client rectangle.
class TButtonFaceSpecimen : public pf::TGraphicControl {
 public:
  KVX_FORMS_CLASS(TButtonFaceSpecimen, pf::TGraphicControl)
  explicit TButtonFaceSpecimen(pf::TComponent* owner) : TGraphicControl(owner) {}
  brindle::TQmxUserButtonStyle ButtonStyle = brindle::ubsWin40;
  uint8_t State = brindle::gsUp;
  uint16_t Flags = 0;
  bool Hot = false;
  // The content rectangle of the last painting.
  pf::TRect Content{};

 protected:
  void Paint() override;
};

// A speed button that shows a chosen state, for the gallery.
class TSpeedButtonSpecimen : public brindle::TQmxSpeedButton {
 public:
  KVX_FORMS_CLASS(TSpeedButtonSpecimen, brindle::TQmxSpeedButton)
  explicit TSpeedButtonSpecimen(pf::TComponent* owner) : TQmxSpeedButton(owner) {}
  uint8_t ShownState() const { return State(); }
  void SetShownState(uint8_t s) { SetState(static_cast<brindle::TQmxButtonState>(s), true); }
};

// A custom edit publishing the custom buttons' row as the spin edit does, the password
// character as a code point and the selection.
class TCustomEditSpecimen : public brindle::TQmxCustomEdit {
 public:
  KVX_FORMS_CLASS(TCustomEditSpecimen, brindle::TQmxCustomEdit)
  explicit TCustomEditSpecimen(pf::TComponent* owner) : TQmxCustomEdit(owner) {}
  uint32_t PasswordCode() const { return PasswordChar(); }
  void SetPasswordCode(uint32_t c) { SetPasswordChar(c); }
};

// Counts OnClick of every base button of the form that has no handler.
void CountClicks(pf::TComponent* form);
// The --print fields of the control bases for component, each starting with a comma:
// mouse_above of custom controls, an edit's text model, a button's state and clicks.
std::string DescribeControlState(pf::TComponent* component);

void RegisterControlSpecimens();

}  // namespace formdraw
