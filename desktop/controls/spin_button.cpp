/*
 * Runs a button of up to four parts that fire their events on a press and go on firing while the
 * mouse is held. BuildRegions divides the control among the parts; UpdatePart tests the mouse
 * against these regions and sets a part's state, and FirePart calls the event. Paint rebuilds the
 * regions and a strip bitmap with four state cells per part, then copies the cell of each part's
 * current state. The regions are kept in the parent's coordinates and are rebuilt before use, so
 * they follow changed bounds.
 */
#include "desktop/controls/spin_button.h"

#include <cmath>

#include "desktop/controls/draw_utils.h"
#include "desktop/controls/theme_api.h"
#include "platform/forms/class_builder.h"

namespace brindle {

namespace pf = platform::forms;
namespace gdi = platform::gdi;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

namespace {

// The order of the cell groups in the strip: BuildStrip and Paint both walk it and skip absent
// parts, so a part's group has the same number in both.
constexpr TQmxSpinPart kPartOrder[] = {spUp, spDown, spLeft, spRight};
// A diagonal split is rasterised: a button larger than any screen splits
// in halves instead, so its regions stay small whatever size a form gives it.
constexpr int32_t kMaxDiagonalSide = 4096;
constexpr TColor kGrey = static_cast<TColor>(0x808080);
constexpr TColor kSilver = static_cast<TColor>(0xC0C0C0);

int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

void Line(TCanvas* c, TColor color, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  c->Pen()->SetColor(color);
  c->MoveTo(x0, y0);
  c->LineTo(x1, y1);
}

// A filled triangle of half-height 2 with its tip at (x, y).
void SideArrow(TCanvas* c, TColor color, int32_t x, int32_t y, bool left) {
  const int32_t base = left ? x + 2 : x - 2;
  c->Pen()->SetColor(color);
  c->Brush()->SetColor(color);
  c->Brush()->SetStyle(pf::bsSolid);
  c->Polygon({{x, y}, {base, y - 2}, {base, y + 2}});
}

}  // namespace

// Only Parts and Diag go through setters that repaint; the other values are plain members, so a
// new one shows at the next painting, which rebuilds the strip.
const ClassInfo& TQmxSpinButton::StaticClass() {
  using B = TQmxSpinButton;
  static const ClassInfo& info = ClassBuilder<B>("TQmxSpinButton")
                                     .Property("Parts", &B::Parts, &B::SetParts)
                                     .Default(TQmxSpinParts{spUp})
                                     .Property("Style", &B::Style, &B::Style)
                                     .Default(0)
                                     .Property("Diag", &B::Diag, &B::SetDiag)
                                     .Default(true)
                                     .Property("Interval", &B::Interval, &B::Interval)
                                     .Default(100)
                                     .Property("FrameStyle", &B::FrameStyle, &B::FrameStyle)
                                     .Default(lsSingleRaised)
                                     .Property("HotColor", &B::HotColor, &B::HotColor)
                                     .Default(0x808000)
                                     .Property("OnUpClick", &B::OnUpClick, &B::OnUpClick)
                                     .Property("OnDownClick", &B::OnDownClick, &B::OnDownClick)
                                     .Property("OnLeftClick", &B::OnLeftClick, &B::OnLeftClick)
                                     .Property("OnRightClick", &B::OnRightClick, &B::OnRightClick)
                                     .Build();
  return info;
}

TQmxSpinButton::TQmxSpinButton(TComponent* owner)
    : TQmxGraphicControl(owner), strip_(std::make_unique<TBitmap>()) {
  pf::TControlStyle style = ControlStyle();
  style.Include(pf::csCaptureMouse);
  SetControlStyle(style);
  SetBounds(Left(), Top(), 20, 20);
}

// The timer's callback holds a raw this, so it is stopped and removed before the members go.
TQmxSpinButton::~TQmxSpinButton() {
  if (timer_) {
    timer_->SetEnabled(false);
    timer_->OnTimer = nullptr;
  }
}

void TQmxSpinButton::SetParts(TQmxSpinParts parts) {
  if (parts == parts_) return;
  parts_ = parts;
  Invalidate();
}

void TQmxSpinButton::SetDiag(bool diag) {
  if (diag == diag_) return;
  diag_ = diag;
  if (!IsLoading()) Invalidate();
}

// Half mode needs exactly the parts up and down. Its cells are half as high as the control, and
// Paint copies them without clipping.
bool TQmxSpinButton::HalfMode() {
  return parts_ == TQmxSpinParts{spUp, spDown} && (ThemesInUse() || (Style == 0 && !diag_));
}

void TQmxSpinButton::SetPartState(TQmxSpinPart part, TQmxSpinPartState state) {
  if (states_[part] == state) return;
  states_[part] = state;
  Invalidate();
}

// The point (-1, -1) lies outside every region and no button is held, so a hot or pressed part
// turns normal.
void TQmxSpinButton::ResetHot() { MouseMove({}, -1, -1); }

void TQmxSpinButton::BuildRegions() {
  // The upper and left halves take the odd pixel: with h = 21, h2 is 11, so up gets rows 0 to 10
  // and down 11 to 20.
  const int32_t w = Width(), h = Height(), h2 = (h + 1) / 2, w2 = (w + 1) / 2;
  int count = 0;
  for (TQmxSpinPart p : kPartOrder) count += parts_.Contains(p) ? 1 : 0;
  const bool halves = !diag_ || ThemesInUse() || w > kMaxDiagonalSide || h > kMaxDiagonalSide;
  for (TQmxSpinPart p : kPartOrder) {
    gdi::Region& r = regions_[p];
    if (!parts_.Contains(p)) {
      r = gdi::Region();
      continue;
    }
    if (count == 1) {
      r = gdi::Region::FromRect({0, 0, w, h});
    } else if (p == spUp) {
      // The triangles share the diagonal from bottom left to top right; up has the corner above it
      // and down the corner below.
      r = halves ? gdi::Region::FromRect({0, 0, w, h2})
                 : gdi::Region::FromPolygon({{0, h}, {w, 0}, {0, 0}}, gdi::kAlternate);
    } else if (p == spDown) {
      r = halves ? gdi::Region::FromRect({0, h2, w, h})
                 : gdi::Region::FromPolygon({{0, h}, {w, h}, {w, 0}}, gdi::kAlternate);
    } else {
      // Left and right beside other parts share the width.
      r = gdi::Region::FromRect(p == spLeft ? gdi::Rect{0, 0, w2, h} : gdi::Rect{w2, 0, w, h});
    }
    // Moves the region into the parent's coordinates; UpdatePart adds the same offset to the mouse
    // position and Paint takes it off again.
    r.Offset(Left(), Top());
  }
}

// Lays the cells in one row, w wide each, at (g * 4 + s) * w, where g counts the present parts and
// s is the state. For up and down at w = 20 the strip is 160 wide, and state 2 of down starts at
// (4 + 2) * 20 = 120.
void TQmxSpinButton::BuildStrip(int32_t cell_height) {
  const int32_t w = Width(), h = Height();
  int groups = 0;
  for (TQmxSpinPart p : kPartOrder) groups += parts_.Contains(p) ? 1 : 0;
  strip_->SetSize(groups * w * 4, cell_height);
  TCanvas* sc = strip_->Canvas();
  const bool themed = ThemesInUse();
  const bool half = HalfMode();

  if (half && !themed && Style == 0) {
    // Half mode drawn by the system's edges and the small arrow glyphs.
    sc->Brush()->SetColor(Color());
    sc->Brush()->SetStyle(pf::bsSolid);
    sc->FillRect({0, 0, strip_->Width(), cell_height});
    for (int g = 0; g < groups; ++g) {
      const bool down = g == 1;
      for (int s = 0; s < 4; ++s) {
        const int32_t left = (g * 4 + s) * w;
        gdi::Rect r{left, 0, left + w, cell_height};
        if (s == kSpinPressed) {
          gdi::DrawEdge(*sc->Handle(), &r, gdi::kBdrSunkenOuter, gdi::kBfRect);
          gdi::DrawEdge(*sc->Handle(), &r, gdi::kBdrSunkenInner, gdi::kBfLeft | gdi::kBfTop);
        } else {
          // kBfAdjust shrinks r, so the inner edge drawn next falls inside this one instead of on
          // top of it.
          gdi::DrawEdge(*sc->Handle(), &r, gdi::kBdrRaisedOuter,
                        gdi::kBfRect | gdi::kBfSoft | gdi::kBfAdjust);
          gdi::DrawEdge(*sc->Handle(), &r, gdi::kBdrRaisedInner, gdi::kBfRight | gdi::kBfBottom);
        }
        DrawArrowGlyph(sc, w / 2 + left - (down ? 2 : 1), cell_height / 2 - 2, 3,
                       s == kSpinHot ? HotColor : pf::clBlack, down, s != kSpinDisabled);
      }
    }
    return;
  }

  // With themes on, a Style other than 0 and 1 falls through to the classic drawing below.
  if (themed && (Style == 0 || Style == 1)) {
    const ThemeApi& api = Theme();
    const char16_t* theme_class = Style == 0 ? u"SPIN" : u"SCROLLBAR";
    HTHEME theme = api.OpenThemeData != nullptr && Parent() != nullptr
                       ? api.OpenThemeData(Parent()->Handle(), theme_class)
                       : nullptr;
    int g = 0;
    for (TQmxSpinPart p : kPartOrder) {
      if (!parts_.Contains(p)) continue;
      for (int s = 0; s < 4; ++s) {
        const int32_t left = (g * 4 + s) * w;
        const gdi::Rect r{left, 0, left + w, cell_height};
        // SPIN numbers its parts up, down, right, left; SCROLLBAR's arrow button counts
        // four states per direction in the order up, down, left, right.
        static constexpr int kSpinPartIds[] = {1, 2, 4, 3};
        const int part = Style == 0 ? kSpinPartIds[p] : 1;
        const int state = Style == 0 ? s + 1 : static_cast<int>(p) * 4 + s + 1;
        if (api.DrawThemeBackground)
          api.DrawThemeBackground(theme, sc->Handle(), part, state, &r, &r);
      }
      ++g;
    }
    if (api.CloseThemeData) api.CloseThemeData(theme);
    return;
  }

  // Classic: each cell in a control-sized bitmap, then copied into the strip.
  TBitmap cell;
  cell.SetSize(w, h);
  TCanvas* c = cell.Canvas();
  const bool pair_diag = parts_.Contains(spUp) && parts_.Contains(spDown) && diag_;
  int g = 0;
  for (TQmxSpinPart p : kPartOrder) {
    if (!parts_.Contains(p)) continue;
    for (int s = 0; s < 4; ++s) {
      c->Brush()->SetColor(Color());
      c->Brush()->SetStyle(pf::bsSolid);
      c->FillRect({0, 0, w, h});
      TRect frame{0, 0, Style == 1 ? w : w - 1, h - 1};
      const double fw = frame.Width(), fh = frame.Height();
      DrawBorderStyle(c, &frame, s == kSpinPressed ? lsLowered : FrameStyle, 0);
      const TColor arrow = s == kSpinHot ? HotColor : (s == kSpinDisabled ? kGrey : pf::clBlack);
      const bool enabled = s != kSpinDisabled;
      const bool pressed = s == kSpinPressed;
      c->Pen()->SetStyle(pf::psSolid);
      c->Pen()->SetWidth(1);
      if (pair_diag && p == spUp) {
        // The arrow sits around the middle of the upper left quarter: with fw = 19, 19 / 4 - 2 =
        // 2.75 rounds to 3. Down uses three quarters, where 12.25 gives 12.
        DrawArrowGlyph(c, Round(fw / 4 - 2), Round(fh / 4 - 2), 3, arrow, false, enabled);
        const int32_t iw = static_cast<int32_t>(fw), ih = static_cast<int32_t>(fh);
        if (pressed) Line(c, kGrey, iw - 1, 0, 0, ih - 1);
        Line(c, pressed ? pf::clWhite : kSilver, iw - 1, 0, -1, ih);
      } else if (pair_diag && p == spDown) {
        DrawArrowGlyph(c, Round(3 * fw / 4 - 2), Round(3 * fh / 4 - 2), 3, arrow, true, enabled);
        const int32_t iw = static_cast<int32_t>(fw), ih = static_cast<int32_t>(fh);
        Line(c, pressed ? kGrey : pf::clWhite, iw, -1, -1, ih);
        if (pressed) Line(c, kSilver, iw, 0, 0, ih);
      } else if (p == spUp || p == spDown) {
        const bool down = p == spDown;
        DrawArrowGlyph(c, Round(fw / 2 - (down ? 3 : 2)), Round(fh / 2 - 2), 3, arrow, down,
                       enabled);
      } else {
        const bool left = p == spLeft;
        SideArrow(c, arrow, Round(left ? fw / 2 - 2 : fw / 2), Round(fh / 2 - 1), left);
      }
      const int32_t x = (g * 4 + s) * w;
      sc->CopyRect({x, 0, x + w, cell_height}, c, {0, 0, w, cell_height});
    }
    ++g;
  }
}

void TQmxSpinButton::Paint() {
  pf::TWinControl* parent = Parent();
  if (parent == nullptr || !parent->Showing() || parent->IsLoading() || parent->IsDestroying() ||
      parent->ComponentState().Contains(pf::csReading)) {
    return;
  }
  const int32_t w = Width(), h = Height();
  const bool half = HalfMode();
  const int32_t cell_height = half ? h / 2 : h;
  BuildRegions();
  BuildStrip(cell_height);
  TCanvas* c = Canvas();
  TBitmap cell;
  if (!half) cell.SetSize(w, h);
  int g = 0;
  for (TQmxSpinPart p : kPartOrder) {
    if (!parts_.Contains(p)) continue;
    // The state's value picks the cell, so the values of TQmxSpinPartState have to match the s
    // loops of BuildStrip.
    const int32_t x = (g * 4 + states_[p]) * w;
    ++g;
    gdi::Region region = regions_[p];
    region.Offset(-Left(), -Top());
    const gdi::Rect box = region.bounds();
    if (half) {
      c->CopyRect(box, strip_->Canvas(), {x, 0, x + w, cell_height});
      continue;
    }
    cell.Canvas()->CopyRect({0, 0, w, h}, strip_->Canvas(), {x, 0, x + w, h});
    c->Handle()->SelectClipRgn(region);
    // A diagonal part's box is the whole control, so the cell keeps its size and the clip cuts out
    // the triangle. Left and right in a pair have a box half as wide, into which the whole cell is
    // squeezed.
    c->StretchDraw(box, &cell);
    c->Handle()->SelectClipRgn(std::nullopt);
  }
}

// Returns whether the state changed. Disabled goes before all else; a part not in Parts otherwise
// keeps the state it had.
bool TQmxSpinButton::UpdatePart(TQmxSpinPart part, pf::TShiftState shift, int32_t x, int32_t y) {
  const TQmxSpinPartState old = states_[part];
  if (!Enabled()) {
    states_[part] = kSpinDisabled;
  } else if (parts_.Contains(part)) {
    const bool inside = regions_[part].Contains(x + Left(), y + Top());
    states_[part] = inside ? (shift.Contains(pf::ssLeft) ? kSpinPressed : kSpinHot) : kSpinNormal;
  }
  return states_[part] != old;
}

// The array is indexed by the part's value, so its order has to match TQmxSpinPart: up, down,
// left, right.
void TQmxSpinButton::FirePart(TQmxSpinPart part) {
  const TNotifyEvent* events[] = {&OnUpClick, &OnDownClick, &OnLeftClick, &OnRightClick};
  if (*events[part]) (*events[part])(this);
}

void TQmxSpinButton::MouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x,
                               int32_t y) {
  TQmxGraphicControl::MouseDown(button, shift, x, y);
  if (button != pf::mbLeft || !Enabled()) return;
  retired_.reset();
  // Regions follow the bounds even when no paint came since they changed.
  BuildRegions();
  // UpdatePart tells pressed from hot by ssLeft alone, so it is added even if shift came without
  // it.
  shift.Include(pf::ssLeft);
  for (TQmxSpinPart p : kPartOrder) {
    // The event fires on the press itself, before the timer is set; a part that was already
    // pressed does not fire again.
    if (UpdatePart(p, shift, x, y) && states_[p] == kSpinPressed) FirePart(p);
  }
  if (!timer_) {
    timer_ = std::make_unique<TQmxTimer>(Interval + 200, nullptr, true, false);
    timer_->OnTimer = [this](TObject* sender) { RepeatTick(sender); };
  }
  // RepeatTick leaves the shorter interval behind, so each press sets the first delay anew: 300
  // with the default Interval of 100.
  timer_->SetInterval(static_cast<uint16_t>(Interval + 200));
  Repaint();
}

void TQmxSpinButton::RepeatTick(TObject*) {
  timer_->SetInterval(Interval);
  // A tick that comes after the button was released finds no capture and fires nothing.
  if (!MouseCapture()) return;
  try {
    for (TQmxSpinPart p : kPartOrder) {
      // Dragging off a part makes it normal in MouseMove, which pauses its repeats until the mouse
      // returns.
      if (states_[p] == kSpinPressed) FirePart(p);
    }
  } catch (...) {
    // The timer runs this tick: it is freed after it returns.
    if (timer_) {
      timer_->SetEnabled(false);
      // Moving it out leaves timer_ empty, so the next press builds a new timer, and MouseDown
      // frees the retired one.
      retired_ = std::move(timer_);
    }
    throw;
  }
}

void TQmxSpinButton::MouseMove(pf::TShiftState shift, int32_t x, int32_t y) {
  TQmxGraphicControl::MouseMove(shift, x, y);
  BuildRegions();
  for (TQmxSpinPart p : kPartOrder) {
    if (UpdatePart(p, shift, x, y)) {
      Repaint();
      return;
    }
  }
}

void TQmxSpinButton::WndProc(TMessage& message) {
  if (message.Msg == pf::CM_ENABLEDCHANGED) {
    TQmxGraphicControl::WndProc(message);
    // Absent parts are reset too, and a pressed part stops repeating, since RepeatTick looks for
    // kSpinPressed.
    states_.fill(Enabled() ? kSpinNormal : kSpinDisabled);
    Repaint();
    return;
  }
  TQmxGraphicControl::WndProc(message);
}

void RegisterSpinClasses() {
  pf::RegisterClasses({&TQmxGraphicControl::StaticClass(), &TQmxSpinButton::StaticClass()});
}

}  // namespace brindle
