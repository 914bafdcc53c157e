/*
 * Keeps one caret per thread and draws it by inverting pixels on the control that owns the window.
 * Creating, showing, hiding and blinking change the state in g_caret; DrawCaretIfIn then compares
 * what should be visible with what is and has InvertCaret toggle the difference. Inverting twice
 * restores the pixels, so the caret must be erased before its position, size or window changes.
 */
#include "platform/forms/controls.h"

#include <algorithm>

#include "platform/forms/controls_internal.h"
#include "platform/forms/input_internal.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"

namespace platform::forms {

// ---------------------------------------------------------------------------------------
// Caret.

namespace {

struct Caret {
  HWND window = 0;
  gdi::BitmapRef bitmap;
  CaretShape shape = CaretShape::kSolid;
  int32_t width = 0, height = 0;
  gdi::Point pos;
  int hide_count = 1;  // a new caret is hidden
  bool drawn = false;
  bool blink_on = true;  // the blink phase
};

thread_local Caret g_caret;
// Shared by the carets of all threads, unlike g_caret.
uint32_t g_blink_ms = 530;

// The same call draws and erases. Without a control or a DC it leaves `drawn` as it was, since no
// pixel changed.
void InvertCaret() {
  Caret& c = g_caret;
  auto it = WindowControls().find(c.window);
  if (it == WindowControls().end()) return;
  TWinControl* control = it->second;
  gdi::DcRef dc = control->GetDC();
  if (!dc) return;
  const TRect r{c.pos.x, c.pos.y, c.pos.x + c.width, c.pos.y + c.height};
  switch (c.shape) {
    case CaretShape::kSolid:
      gdi::PatBlt(*dc, r.left, r.top, r.Width(), r.Height(), gdi::kDstInvert);
      break;
    case CaretShape::kGrey: {
      gdi::BitmapRef pattern = gdi::Bitmap::CreateMonochrome(8, 8);
      // A checkerboard: XOR with black leaves a pixel alone and XOR with white inverts it, so half
      // the pixels change.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pattern->SetRaw(x, y, (x + y) & 1);
      dc->SetTextColor(0);
      dc->SetBkColor(0xFFFFFF);
      dc->SelectBrush(gdi::CreatePatternBrush(pattern));
      gdi::PatBlt(*dc, r.left, r.top, r.Width(), r.Height(), gdi::kPatInvert);
      break;
    }
    case CaretShape::kBitmap: {
      gdi::DcRef src = gdi::CreateCompatibleDC(nullptr);
      src->SelectBitmap(c.bitmap);
      gdi::BitBlt(*dc, r.left, r.top, r.Width(), r.Height(), src.get(), 0, 0, gdi::kSrcInvert);
      break;
    }
  }
  c.drawn = !c.drawn;
  if (TCustomForm* form = control->ParentForm()) {
    const gdi::Point o = ClientFormOrigin(control);
    form->Present(gdi::Offset(r, o.x, o.y));
  }
}

}  // namespace

// Passing false takes the caret off without touching hide_count or blink_on, so a later call with
// true can bring it back.
void DrawCaretIfIn(HWND window, bool want_drawn) {
  Caret& c = g_caret;
  if (c.window != window || c.window == 0) return;
  const bool should = want_drawn && c.hide_count == 0 && c.blink_on;
  if (should != c.drawn) InvertCaret();
}

void CaretBlink() {
  Caret& c = g_caret;
  if (c.window == 0) return;
  c.blink_on = !c.blink_on;
  DrawCaretIfIn(c.window, true);
}

bool CreateCaret(HWND window, const gdi::BitmapRef& bitmap, int32_t width, int32_t height,
                 CaretShape shape) {
  if (!window::IsWindow(window)) return false;
  // Erases the old caret while its place and size are still known. An invalid window returns
  // before this and leaves it alone.
  DestroyCaret();
  Caret& c = g_caret;
  c = Caret{};
  c.window = window;
  c.shape = bitmap ? CaretShape::kBitmap : shape;
  c.bitmap = bitmap;
  c.width = bitmap ? bitmap->width() : std::max(width, 1);
  c.height = bitmap ? bitmap->height() : std::max(height, 1);
  window::SetTimer(window, kCaretTimerId, g_blink_ms);
  return true;
}

bool DestroyCaret() {
  Caret& c = g_caret;
  if (c.window == 0) return false;
  if (c.drawn) InvertCaret();
  window::KillTimer(c.window, kCaretTimerId);
  c = Caret{};
  return true;
}

bool ShowCaret(HWND window) {
  Caret& c = g_caret;
  if (c.window == 0 || (window != 0 && window != c.window)) return false;
  // Hides add up: a new caret (1) hidden once more (2) needs two ShowCaret calls to reach 0.
  if (c.hide_count > 0) --c.hide_count;
  // Starts in the visible phase, so the caret need not wait for the next blink.
  c.blink_on = true;
  DrawCaretIfIn(c.window, true);
  return true;
}

bool HideCaret(HWND window) {
  Caret& c = g_caret;
  if (c.window == 0 || (window != 0 && window != c.window)) return false;
  ++c.hide_count;
  DrawCaretIfIn(c.window, true);
  return true;
}

bool SetCaretPos(int32_t x, int32_t y) {
  Caret& c = g_caret;
  if (c.window == 0) return false;
  const bool was = c.drawn;
  // Erases at the old position; the second call draws at the new one.
  if (was) InvertCaret();
  c.pos = {x, y};
  if (was) InvertCaret();
  return true;
}

bool GetCaretPos(gdi::Point* out) {
  if (g_caret.window == 0 || out == nullptr) return false;
  *out = g_caret.pos;
  return true;
}

uint32_t GetCaretBlinkTime() { return g_blink_ms; }

bool SetCaretBlinkTime(uint32_t ms) {
  if (ms == 0) return false;
  g_blink_ms = ms;
  if (g_caret.window) window::SetTimer(g_caret.window, kCaretTimerId, ms);
  return true;
}

bool CaretDrawn() { return g_caret.drawn; }

}  // namespace platform::forms
