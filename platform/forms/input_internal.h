// What the controls' unit and the input routing share (internal to platform/forms).
#pragma once

#include "platform/forms/controls.h"

namespace platform::forms {

// A control being destroyed leaves the routing's records (capture, mouse, hint, drag).
void ForgetInputControl(TControl* control);
// The form's share of a message that reached its top-level window: input goes to the
// control it belongs to. True when the message was taken there.
bool RouteFormInput(TCustomForm* form, TMessage& message);
// Gives the focus to the window again without telling anyone (a window made anew).
void InputFocusRestore(HWND window);
// A press on a caption or sizing hit code of control: moving or sizing until release.
void BeginMoveSize(TWinControl* control, int64_t hit);
// The origin of a windowed control's client area in its form's client area.
gdi::Point ClientFormOrigin(const TWinControl* control);
// Whether a popup menu's loop runs (mouse and keys then belong to it).
bool PopupMenuActive();
// Hands a popup menu's loop the input that reached a form's window; true when taken.
bool RoutePopupInput(TMessage& message);
// Copies a 32-bit top-down picture to a window as its client area.
void PresentBitmap(HWND window, const gdi::BitmapRef& picture);
void PresentBitmap(HWND window, TBitmap& picture);
// The application's WM_TIMER for the hint; true when it was that one.
bool HandleHintTimer(const window::Message& m);

}  // namespace platform::forms
