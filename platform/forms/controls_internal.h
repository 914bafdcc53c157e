// What the controls' units share: windowed controls by window, the caret's blink, the
// drag under way and painting on a control's canvas (internal to platform/forms).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/forms/controls.h"
#include "platform/window/backend.h"

namespace platform::forms {

// Windowed controls by their window, for the caret and the window-long calls.
std::map<HWND, TWinControl*>& WindowControls();

// The caret's blink timer, on the window that holds the caret.
constexpr uint32_t kCaretTimerId = 0xFFFE;
// Turns the caret's blink phase over (the blink timer fired).
void CaretBlink();
// Draws or takes away the caret when it is in window, so that painting there keeps it.
void DrawCaretIfIn(HWND window, bool want_drawn);

// The drag under way (one per program: the mouse is one).
struct DragState {
  TControl* source = nullptr;
  bool started = false;
  int32_t threshold = 5;
  TPoint start;
  TPoint at;
  TControl* target = nullptr;
  bool accepted = false;
};
DragState& Drag();

// A side of the window behind a control: the window layer takes none larger than
// kMaxWindowSide (no screen shows more), while the control keeps the size it was given,
// so that a form that holds a larger one still loads, paints and saves it.
inline int32_t WindowSide(int32_t side) { return std::clamp(side, 0, window::kMaxWindowSide); }

// Runs paint with the canvas on dc in the control's font; the canvas lets go of dc
// however paint ends.
template <class F>
void PaintOnCanvas(TControlCanvas* canvas, gdi::Dc& dc, TFont* font, F&& paint) {
  canvas->SetDc(&dc);
  canvas->Font()->Assign(font);
  try {
    paint();
  } catch (...) {
    canvas->SetDc(nullptr);
    throw;
  }
  canvas->SetDc(nullptr);
}

}  // namespace platform::forms
