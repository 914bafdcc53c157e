// A dialog's picture for hosts that show no windows: the classic look drawn with the
// system's drawing rules, so that a headless run can keep what a user would have seen.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/window/backend.h"
#include "platform/window/dialogs.h"

namespace platform::window {
namespace {

namespace gdi = platform::gdi;
using Kind = DialogControl::Kind;

// Bounds both sides before a bitmap or pixel array is made: 4096 by 4096 is 16777216 pixels, or 64
// MiB at four bytes each.
constexpr int32_t kMaxSide = 4096;
constexpr int32_t kBoxSide = 13;  // check boxes and radio buttons

gdi::Brush Solid(gdi::ColorRef color) { return gdi::Brush{gdi::kBsSolid, color, 0, nullptr}; }

// Sets the background mode and colour on each call, so a label does not depend on what was drawn
// before it. The rectangle is a copy, which DrawText may change without touching the caller's.
void Label(gdi::Dc& dc, const std::string& text, gdi::Rect r, uint32_t format, bool enabled) {
  dc.SetBkMode(gdi::kTransparent);
  dc.SetTextColor(enabled ? 0 : gdi::GetSysColor(gdi::kColorGrayText));
  gdi::DrawText(dc, text, &r, format);
}

// Draws the same bent stroke three times, each one pixel lower, for a thick tick. In a box at 0,0
// the first runs from 3,5 over 5,7 towards 10,2 and the last from 3,7 over 5,9 towards 10,4.
void CheckMark(gdi::Dc& dc, const gdi::Rect& box) {
  dc.SelectPen(gdi::CreatePen(gdi::kPsSolid, 1, 0));
  for (int32_t i = 0; i < 3; ++i) {
    gdi::MoveTo(dc, box.left + 3, box.top + 5 + i);
    gdi::LineTo(dc, box.left + 5, box.top + 7 + i);
    gdi::LineTo(dc, box.left + 10, box.top + 2 + i);
  }
}

void DrawControl(gdi::Dc& dc, const Dialog& dialog, const DialogControl& c) {
  const Rect p = DialogRectToPixels(c.box);
  gdi::Rect r{p.left, p.top, p.right, p.bottom};
  if (r.IsEmpty()) return;
  // Ids 0 and -1 have no item, so IsEnabled answers false for them. Without this test every
  // unnamed label would come out grey.
  const bool enabled = c.id == 0 || c.id == -1 || dialog.IsEnabled(c.id);
  // The live text wins over the template's. ItemText has none for ids 0 and -1, nor for list boxes
  // and bitmaps.
  const std::string text = dialog.ItemText(c.id).value_or(c.text);
  const uint32_t line = gdi::kDtSingleLine | gdi::kDtVCenter;
  switch (c.kind) {
    case Kind::kStatic:
      Label(dc, text, r, gdi::kDtWordBreak, enabled);
      break;
    case Kind::kGroupBox: {
      gdi::Rect frame = r;
      // The frame starts six pixels down so that its top line runs through the middle of the
      // 13-pixel title.
      frame.top += 6;
      gdi::DrawEdge(dc, &frame, gdi::kEdgeEtched, gdi::kBfRect);
      gdi::Size extent;
      gdi::GetTextExtentPoint(dc, text, &extent);
      const gdi::Rect title{r.left + 8, r.top, r.left + 10 + extent.cx, r.top + 13};
      // Wipes the etched line behind the title. The strip is two pixels wider than the text, and
      // the label starts one pixel in, leaving a pixel on either side.
      gdi::FillRect(dc, title, Solid(gdi::GetSysColor(gdi::kColorBtnFace)));
      Label(dc, text, {title.left + 1, title.top, title.right, title.bottom}, line, enabled);
      break;
    }
    case Kind::kButton: {
      gdi::Rect face = r;
      // The default button's black frame takes the outermost pixel, so the raised edge moves in by
      // one. The label is still centred in the whole rectangle.
      if (c.style & kDialogDefault) {
        gdi::FrameRect(dc, face, Solid(0));
        face = gdi::Inflate(face, -1, -1);
      }
      gdi::DrawEdge(dc, &face, gdi::kEdgeRaised, gdi::kBfRect | gdi::kBfMiddle);
      Label(dc, text, r, line | gdi::kDtCenter, enabled);
      break;
    }
    case Kind::kCheckBox:
    case Kind::kRadio: {
      // Centres the box on the control's height: a height of 17 puts it (17 - 13) / 2 = 2 pixels
      // down.
      const int32_t top = r.top + (r.Height() - kBoxSide) / 2;
      gdi::Rect box{r.left, top, r.left + kBoxSide, top + kBoxSide};
      gdi::Rect inside = box;
      // kBfAdjust shrinks the rectangle to the area within the edge, which is then filled. The
      // marks below are placed from the unshrunk box.
      gdi::DrawEdge(dc, &inside, gdi::kEdgeSunken, gdi::kBfRect | gdi::kBfAdjust);
      gdi::FillRect(dc, inside, Solid(enabled ? 0xFFFFFF : gdi::GetSysColor(gdi::kColorBtnFace)));
      if (dialog.IsChecked(c.id)) {
        if (c.kind == Kind::kCheckBox) {
          CheckMark(dc, box);
        } else {
          dc.SelectPen(gdi::CreatePen(gdi::kPsSolid, 1, 0));
          dc.SelectBrush(std::make_shared<const gdi::Brush>(Solid(0)));
          // Four pixels off each side of the 13-pixel box leave a 5-pixel square for the dot.
          gdi::Ellipse(dc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
        }
      }
      Label(dc, text, {r.left + kBoxSide + 4, r.top, r.right, r.bottom}, line, enabled);
      break;
    }
    case Kind::kEdit:
    case Kind::kReadOnlyEdit: {
      gdi::Rect inside = r;
      gdi::DrawEdge(dc, &inside, gdi::kEdgeSunken, gdi::kBfRect | gdi::kBfAdjust);
      const bool white = enabled && c.kind == Kind::kEdit;
      gdi::FillRect(dc, inside, Solid(white ? 0xFFFFFF : gdi::GetSysColor(gdi::kColorBtnFace)));
      // An auto-scrolling edit shows the end of a text too long for it.
      gdi::Size extent;
      gdi::GetTextExtentPoint(dc, text, &extent);
      // The 4 is the two-pixel margin on both sides. With an inner width of 100, a text 96 wide
      // stays left-aligned and one of 97 is right-aligned.
      const bool end = (c.style & kDialogAutoScroll) && extent.cx > inside.Width() - 4;
      Label(dc, text, {inside.left + 2, inside.top, inside.right - 2, inside.bottom},
            line | gdi::kDtNoPrefix | (end ? gdi::kDtRight : 0u), enabled);
      break;
    }
    case Kind::kListBox: {
      gdi::Rect inside = r;
      gdi::DrawEdge(dc, &inside, gdi::kEdgeSunken, gdi::kBfRect | gdi::kBfAdjust);
      gdi::FillRect(dc, inside, Solid(0xFFFFFF));
      gdi::TextMetric tm;
      gdi::GetTextMetrics(dc, &tm);
      // A row height of at least 1 keeps y moving down, so the loop below can reach the bottom of
      // the box.
      const int32_t row = std::max(tm.height, 1);
      const std::vector<std::string> entries = dialog.ListItems(c.id);
      const int selected = dialog.ListSelection(c.id);
      for (size_t i = 0; i < entries.size(); ++i) {
        const int32_t y = inside.top + static_cast<int32_t>(i) * row;
        if (y >= inside.bottom) break;
        // The last row is cut at the box's inner edge so that its highlight does not paint over
        // the border.
        const gdi::Rect cell{inside.left, y, inside.right, std::min(y + row, inside.bottom)};
        const bool on = static_cast<int>(i) == selected;
        if (on) gdi::FillRect(dc, cell, Solid(gdi::GetSysColor(gdi::kColorHighlight)));
        dc.SetBkMode(gdi::kTransparent);
        dc.SetTextColor(on ? gdi::GetSysColor(gdi::kColorHighlightText) : 0);
        gdi::Rect t{cell.left + 2, cell.top, cell.right, cell.bottom};
        gdi::DrawText(dc, entries[i], &t, line | gdi::kDtNoPrefix);
      }
      break;
    }
    case Kind::kBitmap: {
      const int32_t w = c.picture_width;
      if (w <= 0) break;
      // The height follows from the pixel count, and an incomplete last row is dropped: 70 pixels
      // at width 32 give 2 rows. This also keeps the index below within the picture.
      const int32_t h = static_cast<int32_t>(c.picture.size() / static_cast<size_t>(w));
      // The picture is clipped to the control, not scaled to it.
      for (int32_t y = 0; y < h && r.top + y < r.bottom; ++y) {
        for (int32_t x = 0; x < w && r.left + x < r.right; ++x) {
          const uint32_t v = c.picture[static_cast<size_t>(y) * w + x];
          gdi::SetPixel(dc, r.left + x, r.top + y,
                        gdi::Rgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
        }
      }
      break;
    }
  }
}

// A window's picture with its child windows' on top, each clipped to the window.
std::vector<uint32_t> ComposeWindow(WindowId window, int32_t* width, int32_t* height) {
  Rect client, area;
  if (!GetClientRect(window, &client) || !GetWindowRect(window, &area)) return {};
  const int32_t w = client.right, h = client.bottom;
  std::vector<uint32_t> pixels = GetPicture(window);
  // The pixel count must match the client size, or the indexing below would run outside the
  // vector. The caller's width and height stay untouched on this path.
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide ||
      pixels.size() != static_cast<size_t>(w) * h)
    return {};
  for (const WindowId child : ChildWindows(window)) {
    Rect place, size;
    if (!IsWindowVisible(child) || !GetWindowRect(child, &place) || !GetClientRect(child, &size))
      continue;
    const std::vector<uint32_t> picture = GetPicture(child);
    const int32_t cw = size.right, ch = size.bottom;
    if (cw <= 0 || ch <= 0 || picture.size() != static_cast<size_t>(cw) * ch) continue;
    // Both rectangles come from GetWindowRect, so their difference is the child's offset in the
    // parent's picture.
    const int32_t ox = place.left - area.left, oy = place.top - area.top;
    // Starts at the first row inside the parent: with oy = -3, child row 3 lands on parent row 0.
    for (int32_t y = std::max(0, -oy); y < ch && oy + y < h; ++y) {
      for (int32_t x = std::max(0, -ox); x < cw && ox + x < w; ++x)
        pixels[static_cast<size_t>(oy + y) * w + ox + x] = picture[static_cast<size_t>(y) * cw + x];
    }
  }
  *width = w;
  *height = h;
  return pixels;
}

}  // namespace

// The size stays 0 by 0 unless a picture is returned. A dialog with a window of its own is
// composed from what its windows hold; otherwise the controls are drawn from the dialog's state.
std::vector<uint32_t> DrawDialog(const Dialog& dialog, int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  if (dialog.Window() != 0) return ComposeWindow(dialog.Window(), width, height);
  const int32_t w = dialog.PixelWidth(), h = dialog.PixelHeight();
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return {};
  gdi::DcRef dc = gdi::CreateCompatibleDC(nullptr);
  gdi::BitmapRef bitmap = gdi::Bitmap::CreateRgb(w, h);
  if (!dc || !bitmap) return {};
  dc->SelectBitmap(bitmap);
  gdi::FillRect(*dc, {0, 0, w, h}, Solid(gdi::GetSysColor(gdi::kColorBtnFace)));
  for (const DialogControl& c : dialog.Template().controls) {
    // IsShown answers false for ids 0 and -1, so these are let through by id.
    if (c.id != 0 && c.id != -1 && !dialog.IsShown(c.id)) continue;
    if (c.kind == Kind::kGroupBox) DrawControl(*dc, dialog, c);
  }
  // Group boxes first: the controls they hold lie over them.
  for (const DialogControl& c : dialog.Template().controls) {
    if (c.id != 0 && c.id != -1 && !dialog.IsShown(c.id)) continue;
    if (c.kind != Kind::kGroupBox) DrawControl(*dc, dialog, c);
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x)
      pixels[static_cast<size_t>(y) * w + x] = bitmap->GetRaw(x, y) & 0xFFFFFF;
  }
  *width = w;
  *height = h;
  return pixels;
}

}  // namespace platform::window
