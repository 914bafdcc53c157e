// Drawing, measuring and messages shared by the standard controls (this folder only).
#pragma once

#include <string_view>

#include "platform/forms/controls.h"
#include "platform/forms/graphics.h"

namespace platform::forms {

// Asked before Tab, an arrow, Return or Escape becomes a dialog key (WParam the key); a
// control answering non-zero takes it as an ordinary key.
inline constexpr uint32_t kClaimKeyMessage = CM_BASE + 22;
// Answers kClaimKeyMessage for a control that drops something down: while it shows,
// Return and Escape are its own, not the form's. Whether the message was answered.
bool ClaimDropDownKeys(TMessage& message, bool dropped);

// The extent of text in font on the screen's context.
TSize MeasureText(TFont* font, std::string_view text);
// A one-pixel bevel inside r, lit at the top left when raised; r shrinks past it.
void DrawBevel(TCanvas* c, TRect& r, bool raised);
// The arrow button of a control that drops something down: a bevelled face, sunken while
// dropped, with a downward triangle, grey when disabled.
void DrawDropButton(TCanvas* c, TRect r, bool dropped, bool enabled);

}  // namespace platform::forms
