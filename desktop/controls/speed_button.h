// TQmxCustomSpeedButton: the painted, non-windowed push button in one of the fourteen
// button styles, with an optional drop-down part at its right edge; TQmxSpeedButton
// publishes the rest of its properties (it is the button the edits' custom buttons
// create). The state machine, glyph, caption, groups and repeats are the base graphic
// button's; this class chooses the face and paints it.
#pragma once

#include <cstdint>

#include "desktop/controls/base_graphic_button.h"
#include "desktop/controls/caption_effects.h"

namespace brindle {

class TQmxCustomSpeedButton : public TQmxBaseGraphicButton {
 public:
  KVX_FORMS_CLASS(TQmxCustomSpeedButton, TQmxBaseGraphicButton)
  explicit TQmxCustomSpeedButton(TComponent* owner);

  TQmxUserButtonStyle ButtonStyle() const { return button_style_; }
  // Looks that show the parent through the face (and themed buttons) make the button
  // transparent; leaving them makes it opaque again.
  void SetButtonStyle(TQmxUserButtonStyle style);
  // Whether the button lets the parent show through (csOpaque dropped).
  bool Transparent() const { return TransparentFace; }

  bool ShouldStoreGlyph() override { return NoImage(); }
  bool DownTracksHover() override;
  bool ShowsHotState() override;
  bool HotFaceDiffers() override;
  bool UsesActionImage() override { return true; }
  bool ThemeSupported() override { return true; }
  void DefineProperties(platform::forms::TFiler& filer) override;

  // The rectangles Paint uses (client coordinates): the main face and the drop-down part
  // (empty without one).
  TRect MainPart() const;
  TRect ComboArrowPart() const;
  // What the last painting asked of the face routine, in order: the state and flags of
  // each face drawn (tests).
  struct FaceCall {
    TQmxButtonState state;
    uint16_t flags;
    bool hot;
    TRect rect;
  };
  const std::vector<FaceCall>& LastFaces() const { return last_faces_; }

 protected:
  void Paint() override;

 private:
  // The face's frame width by style.
  int32_t FrameWidth() const;
  // The face routine, noted for LastFaces.
  void Face(TRect r, TQmxButtonState state, bool hot, uint16_t flags);
  // Whether the control at the cursor's position in the parent is this button.
  bool MouseOverThis();

  TQmxUserButtonStyle button_style_ = ubsWin40;
  std::vector<FaceCall> last_faces_;
};

class TQmxSpeedButton : public TQmxCustomSpeedButton {
 public:
  KVX_FORMS_CLASS(TQmxSpeedButton, TQmxCustomSpeedButton)
  explicit TQmxSpeedButton(TComponent* owner) : TQmxCustomSpeedButton(owner) {}
};

void RegisterSpeedButtons();

}  // namespace brindle
