/*
 * Paints a button face along one of three routes: through the theme functions when kFaceThemed is
 * set, otherwise as a flat office face or, for the other styles, as a classic face.
 * PaintButtonFace does the first two itself and passes the rest to PaintClassicButtonFace. Each
 * route draws on a copy of the caller's rectangle and stores the content rectangle at the end.
 * Without themes, a face drawn down also moves its content one pixel right and down. The canvas
 * does not get its former pen, brush and font settings back.
 */
#include "desktop/controls/button_faces.h"

#include "desktop/controls/application.h"
#include "desktop/controls/draw_utils.h"
#include "desktop/controls/theme_api.h"

namespace brindle {

namespace pf = platform::forms;
namespace gdi = platform::gdi;

namespace {

constexpr TColor kGrey = 0x808080;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kBlack = 0;

TRect Shrink(const TRect& r, int32_t by) {
  return TRect{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

// DrawEdge may shrink the rectangle it is given, depending on the flags; the result is copied back
// so that the next edge is drawn inside the last one.
void Edge(TCanvas* canvas, TRect* r, uint32_t edge, uint32_t flags) {
  gdi::Rect g = *r;
  gdi::DrawEdge(*canvas->Handle(), &g, edge, flags);
  *r = g;
}

// The focus step of the themed and office faces: r shrinks by 3, then the focus
// rectangle with flag kFaceFocused.
void FocusStep(TCanvas* canvas, TRect& r, uint16_t flags) {
  // Shrinks with or without focus, so gaining the focus does not move the content.
  r = Shrink(r, 3);
  if ((flags & kFaceFocused) == 0) return;
  canvas->Brush()->SetStyle(pf::bsSolid);
  canvas->Font()->SetColor(kBlack);
  canvas->DrawFocusRect(r);
}

// Right and bottom lie just outside the rectangle, hence the - 1 for the last column and row.
void Corners(TCanvas* canvas, const TRect& r) {
  canvas->SetPixel(r.left, r.top, pf::clBtnFace);
  canvas->SetPixel(r.left, r.bottom - 1, pf::clBtnFace);
  canvas->SetPixel(r.right - 1, r.top, pf::clBtnFace);
  canvas->SetPixel(r.right - 1, r.bottom - 1, pf::clBtnFace);
}

void Line(TCanvas* canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  canvas->MoveTo(x0, y0);
  canvas->LineTo(x1, y1);
}

}  // namespace

bool FaceDrawnDown(TQmxButtonState state) {
  return state == gsDown || state == gsPushed || state == gsMenuOpen || state == gsDisabledDown;
}

TQmxFaceThemePart FaceThemePart(bool hot, TQmxUserButtonStyle style, TQmxButtonState state,
                                uint16_t flags) {
  const bool down = FaceDrawnDown(state);
  const bool hot_look = hot || (flags & kFaceHot) != 0;
  const bool disabled = state == gsDisabled || state == gsDisabledDown;
  switch (style) {
    case ubsWin31:
    case ubsWin40:
    case ubsZelvar:
    case ubsIntegrated:
    case ubsWin40Ext: {
      // Later lines override earlier ones: disabled wins over down, down over hot, hot over
      // default. For gsDisabledDown s becomes 3 and then 4.
      int s = 1;
      if (flags & kFaceDefault) s = 5;
      if (hot_look) s = 2;
      if (down) s = 3;
      if (disabled) s = 4;
      return {u"BUTTON", 1, s};
    }
    case ubsCombo: {
      int s = 1;
      if (hot_look) s = 2;
      if (down) s = 3;
      if (disabled) s = 4;
      return {u"COMBOBOX", 1, s};
    }
    default: {
      int part = 1;
      if (flags & kFaceSplit) part = (flags & kFaceSplitDropDown) ? 4 : 3;
      int s = 1;
      // Only gsDown has a look of its own while hot, 6, which the next line must not turn into 5.
      // The other down states give 3 whether hot or not, and disabled again wins with 4.
      if (hot_look) s = state == gsDown ? 6 : 2;
      if (state == gsDown && s != 6) s = 5;
      if (state == gsPushed || state == gsMenuOpen || state == gsDisabledDown) s = 3;
      if (disabled) s = 4;
      return {u"TOOLBAR", part, s};
    }
  }
}

bool PaintButtonFace(pf::TWinControl* parent, TCanvas* canvas, bool hot, TRect& rect,
                     TQmxUserButtonStyle style, TQmxButtonState state, uint16_t flags,
                     TColor color) {
  if (flags & kFaceThemed) {
    TRect r = rect;
    const TQmxFaceThemePart part = FaceThemePart(hot, style, state, flags);
    // Of the three class names only BUTTON starts with B. Its face is drawn one pixel larger on
    // each side: 0,0,40,30 becomes -1,-1,41,31, and after the focus step the content rectangle is
    // 2,2,38,28.
    if (part.class_name[0] == u'B') r = Shrink(r, -1);
    const ThemeApi& api = Theme();
    // The theme stays null without a parent or without the open function.
    HTHEME theme = api.OpenThemeData != nullptr && parent != nullptr
                       ? api.OpenThemeData(parent->Handle(), part.class_name)
                       : nullptr;
    try {
      const gdi::Rect g = r;
      if (api.DrawThemeBackground)
        api.DrawThemeBackground(theme, canvas->Handle(), part.part, part.state, &g, &g);
      FocusStep(canvas, r, flags);
    } catch (...) {
      // Closes the theme data on the failing path too; rect still has the caller's value then.
      if (api.CloseThemeData) api.CloseThemeData(theme);
      throw;
    }
    if (api.CloseThemeData) api.CloseThemeData(theme);
    rect = r;
    return true;
  }
  if (style != ubsOffice && style != ubsOfficeTransp)
    return PaintClassicButtonFace(canvas, hot, rect, style, state, flags, color);

  TRect r = rect;
  const bool down = FaceDrawnDown(state);
  TColor fill = color;
  if (down) fill = kOfficeDown;
  // Hot replaces the down colour as well: a hot gsPushed face gets kOfficeHot, and only gsDown
  // gets kOfficeHotDown.
  if (hot || (flags & kFaceHot)) fill = state == gsDown ? kOfficeHotDown : kOfficeHot;
  canvas->Pen()->SetStyle(pf::psSolid);
  canvas->Brush()->SetStyle(pf::bsSolid);
  // A fill that differs from color means that the state chose an office colour, which is drawn
  // with a frame. Otherwise ubsOffice paints a plain rectangle and ubsOfficeTransp leaves the
  // background as it is.
  if (fill != color) {
    canvas->Pen()->SetColor(kOfficeFrame);
    canvas->Brush()->SetColor(fill);
    canvas->Rectangle(r);
  } else if (style == ubsOffice) {
    canvas->Pen()->SetColor(color);
    canvas->Brush()->SetColor(color);
    canvas->Rectangle(r);
  }
  FocusStep(canvas, r, flags);
  // Moves the content only; the focus rectangle is already drawn at its unshifted place.
  if (down) r = gdi::Offset(r, 1, 1);
  rect = r;
  return false;
}

// Works in steps that share two rectangles: r is the area still to be drawn on, q the basis of the
// focus and content rectangles. Hot comes from the parameter alone; kFaceHot is not read here.
bool PaintClassicButtonFace(TCanvas* canvas, bool hot, TRect& rect, TQmxUserButtonStyle style,
                            TQmxButtonState state, uint16_t flags, TColor color) {
  enum Kind { kNone, kWin31, kWin40, kOutlined, kFramed, kFlat, kIntegrated, kWin40Ext };
  Kind kind = kNone;
  switch (style) {
    case ubsWin31:
      kind = kWin31;
      break;
    case ubsWin40:
      kind = (flags & kFaceWin40Borders) ? kWin40 : kOutlined;
      break;
    case ubsZelvar:
      kind = kFramed;
      break;
    case ubsZelvarFlat:
    case ubsFlat:
    case ubsFlatUnColored:
    case ubsNavigator:
    case ubsExplorer:
    case ubsExplorerColored:
      kind = kFlat;
      break;
    case ubsIntegrated:
    case ubsCombo:
      kind = kIntegrated;
      break;
    case ubsWin40Ext:
      kind = kWin40Ext;
      break;
    case ubsOffice:
    case ubsOfficeTransp:
      kind = kNone;
      break;
  }
  const bool down = FaceDrawnDown(state);
  const bool explorer = style == ubsExplorer || style == ubsExplorerColored;
  TRect r = rect;
  bool corners = (flags & kFaceWin31Corners) != 0;

  // 2. Background; the brush stays for the rectangles drawn later.
  if (!explorer) {
    // Of the down states only gsDown gets the pattern, and a hot flat face goes without it. The
    // explorer styles skip this step, so what lies beneath them stays visible.
    if (state == gsDown && !(kind == kFlat && hot)) {
      canvas->Brush()->SetBitmap(QmxApplication().GetPatternBitmap(color));
    } else {
      canvas->Brush()->SetBitmap(nullptr);
      canvas->Brush()->SetStyle(pf::bsSolid);
      canvas->Brush()->SetColor(color);
    }
    canvas->FillRect(r);
  }
  // 3. The default frame.
  if (!down && (flags & (kFaceFocused | kFaceDefault))) {
    Edge(canvas, &r, gdi::kBdrSunkenOuter,
         0x1003 | ((flags & kFaceDefaultFill) ? gdi::kBfMiddle : 0));
    Edge(canvas, &r, gdi::kBdrRaisedOuter, 0x000C);
    if (style == ubsWin31 && corners) {
      Corners(canvas, r);
      // The corners belong to the outermost frame; without this the kWin31 case would paint them
      // again inside it.
      corners = false;
    }
    // The frame costs one pixel on each side, which q takes over as well.
    r = Shrink(r, 1);
  }
  // 4. The content rectangle.
  TRect q = r;
  // 5. The face.
  TCanvas* c = canvas;
  // The cases may change r freely, since q was copied before. Only kWin31 also shrinks q, for its
  // additional outer edge.
  switch (kind) {
    case kWin31:
      Edge(c, &r, gdi::kBdrSunkenOuter, 0x1003);
      Edge(c, &r, gdi::kBdrRaisedOuter, 0x000C);
      if (corners) Corners(c, r);
      r = Shrink(r, 1);
      if (down) {
        Edge(c, &r, gdi::kBdrSunkenInner, gdi::kBfLeft | gdi::kBfTop);
      } else {
        Edge(c, &r, gdi::kBdrRaisedInner, 0x200F);
        Edge(c, &r, gdi::kBdrRaisedInner, 0x200F);
      }
      q = Shrink(q, 1);
      break;
    case kWin40:
      if (down) {
        if (flags & kFaceWin40SunkenEdge)
          Edge(c, &r, gdi::kEdgeSunken, gdi::kBfRect);
        else
          DrawBorderStyle(c, &r, lsLowered, 0x0F);
      } else {
        DrawBorderStyle(c, &r, lsRaisedspb, 0x0F);
      }
      break;
    case kOutlined:
      if (down) {
        c->Pen()->SetStyle(pf::psSolid);
        c->Pen()->SetColor(kBlack);
        c->Rectangle(r);
        r = Shrink(r, 1);
        c->Pen()->SetColor(kGrey);
        c->Rectangle(r);
        // Back to the outer size after the inner grey rectangle.
        r = Shrink(r, -1);
        c->Pen()->SetColor(kBlack);
      } else if (flags & kFaceFocused) {
        Edge(c, &r, gdi::kBdrRaisedOuter, 0x300F);
        Edge(c, &r, gdi::kBdrRaisedInner, 0x200C);
      } else {
        DrawBorderStyle(c, &r, lsRaisedspb, 0x0F);
      }
      break;
    case kFlat: {
      const bool framed = style == ubsNavigator || style == ubsZelvarFlat;
      if (down || hot) {
        if (framed) {
          c->Rectangle(r);
          r = Shrink(r, 1);
        }
        Edge(c, &r, down ? gdi::kBdrSunkenOuter : gdi::kBdrRaisedInner, 0x200F);
      } else if (!explorer) {
        c->Brush()->SetBitmap(nullptr);
        c->Brush()->SetStyle(pf::bsSolid);
        c->Brush()->SetColor(color);
        c->FillRect(r);
      }
      break;
    }
    case kFramed:
      c->Pen()->SetStyle(pf::psSolid);
      // A clear brush draws the outline only and keeps the background, pattern included, that was
      // filled before.
      c->Brush()->SetStyle(pf::bsClear);
      c->Pen()->SetColor(kBlack);
      c->Rectangle(r);
      if (down) {
        c->Pen()->SetColor(kGrey);
        Line(c, r.left + 1, r.top + 1, r.right - 1, r.top + 1);
        Line(c, r.left + 1, r.top + 1, r.left + 1, r.bottom - 1);
      } else {
        r = Shrink(r, 1);
        Edge(c, &r, gdi::kBdrRaisedInner, 0x200F);
        r = Shrink(r, -1);
      }
      break;
    case kIntegrated:
      if (down) {
        c->Pen()->SetColor(kGrey);
        c->Rectangle(r);
      } else {
        // The order matters, as each step paints over parts of the one before. The black outline
        // survives only at the right and bottom, because the button colour covers its top and
        // left. The white rectangle one pixel further in then gets grey over its right and bottom
        // sides.
        c->Pen()->SetColor(kBlack);
        c->Rectangle(r);
        c->Pen()->SetColor(pf::clBtnFace);
        c->MoveTo(r.right - 2, r.top);
        c->LineTo(r.left, r.top);
        c->LineTo(r.left, r.bottom - 1);
        c->Pen()->SetColor(kWhite);
        c->Rectangle(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
        c->Pen()->SetColor(kGrey);
        c->MoveTo(r.right - 2, r.top + 1);
        c->LineTo(r.right - 2, r.bottom - 2);
        c->LineTo(r.left, r.bottom - 2);
      }
      break;
    case kWin40Ext:
      if (down)
        Edge(c, &r, gdi::kEdgeSunken, gdi::kBfRect);
      else if (hot)
        DrawBorderStyle(c, &r, lsRaisedspb, 0x0F);
      else
        Edge(c, &r, gdi::kBdrRaisedInner, 0x200F);
      break;
    case kNone:
      break;
  }
  // 6. The focus rectangle.
  if (flags & kFaceFocused) {
    // Measured from q, not r, so it does not depend on how far the edges shrank r.
    r = Shrink(q, down ? 4 : 3);
    canvas->Brush()->SetBitmap(nullptr);
    canvas->Brush()->SetStyle(pf::bsSolid);
    canvas->Font()->SetColor(kBlack);
    canvas->DrawFocusRect(r);
  }
  // 7, 8. The content rectangle.
  q = Shrink(q, 3);
  // For ubsWin31 in 0,0,40,30: up and focused, the frame takes 1, the style 1 and the margin 3,
  // giving 5,5,35,25. Down there is no frame, so 4,4,36,26 moves to 5,5,37,27.
  if (down) q = gdi::Offset(q, 1, 1);
  rect = q;
  // Takes the pattern off the brush, so that later drawing on this canvas does not fill with it.
  canvas->Brush()->SetBitmap(nullptr);
  return true;
}

}  // namespace brindle
