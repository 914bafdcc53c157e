/*
 * Paints a push button without a window of its own and publishes its properties for streaming.
 * SetButtonStyle turns a style into the glyph style and the transparency; Paint then reads these
 * together with the inherited state and asks Face for one face, or for two when there is a
 * drop-down part. MainPart and ComboArrowPart supply the rectangles, and the glyph and caption go
 * on top last. Each face is also noted in last_faces_, which holds the record of the latest
 * painting that was carried out.
 */
#include "desktop/controls/speed_button.h"

#include "desktop/controls/button_faces.h"
#include "desktop/controls/captions.h"
#include "desktop/controls/draw_utils.h"
#include "platform/forms/class_builder.h"

namespace brindle {

namespace pf = platform::forms;
using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

bool SeesThrough(TQmxUserButtonStyle s) {
  return s == ubsExplorer || s == ubsExplorerColored || s == ubsOfficeTransp;
}

}  // namespace

// The table is built on the first call and shared afterwards. Each default has to agree with what
// a new button holds, because a property equal to its default is left out of the stream: CtlXP is
// true here and in the constructor. Flag 0 is EnterColorChange and flag 1 UseCaption; index 0 is
// ImageIndex and index 1 ListIndex.
const ClassInfo& TQmxCustomSpeedButton::StaticClass() {
  using B = TQmxCustomSpeedButton;
  static const ClassInfo& info =
      ClassBuilder<B>("TQmxCustomSpeedButton")
          .Property("ButtonLayout", &B::ButtonLayout, &B::SetButtonLayout)
          .Property("CtlXP", &B::CtlXP, [](B& b, bool v) { b.SetCtlXP(v); })
          .Default(true)
          .Property("EnterColor", &B::EnterColor, &B::SetEnterColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clCaptionText)
          .Property(
              "EnterColorChange", [](const B& b) { return b.Flag(0); },
              [](B& b, bool v) { b.SetFlag(0, v); })
          .Default(false)
          .Property("ImageList", &B::ImageList, &B::SetImageList)
          .StoredIf([](const B& b) { return b.ImageListStored(); })
          .Property("ImageIndex", &B::ImageIndex, [](B& b, int32_t v) { b.SetIndex(0, v); })
          .Default(0)
          .Property("ListIndex", &B::ListIndex, [](B& b, int32_t v) { b.SetIndex(1, v); })
          .Default(0)
          .Property("NumGlyphs", &B::NumGlyphs, &B::SetNumGlyphs)
          .Default(1)
          .Property("Glyph", &B::Glyph, &B::SetGlyph)
          .StoredIf([](const B& b) { return const_cast<B&>(b).ShouldStoreGlyph(); })
          .Property("Font", &B::Font, &B::SetFont)
          .Property("FontFX", &B::FontFX, &B::SetFontFX)
          .Property("RepeatedClick", &B::RepeatedClick, &B::RepeatedClick)
          .Default(false)
          .Property("RepeatingInterval", &B::RepeatingInterval, &B::RepeatingInterval)
          .Default(100)
          .Property("RepeatingDelay", &B::RepeatingDelay, &B::RepeatingDelay)
          .Default(500)
          .Property(
              "UseCaption", [](const B& b) { return b.Flag(1); },
              [](B& b, bool v) { b.SetFlag(1, v); })
          .Default(true)
          .Property("OnDropDown", &B::OnDropDown)
          .Build();
  return info;
}

const ClassInfo& TQmxSpeedButton::StaticClass() {
  using B = TQmxSpeedButton;
  static const ClassInfo& info =
      ClassBuilder<B>("TQmxSpeedButton")
          .Property("Align", &B::Align, &B::SetAlign)
          .Default(pf::alNone)
          .Property("ButtonStyle", &B::ButtonStyle, &B::SetButtonStyle)
          .Default(ubsWin40)
          .Property("AllowAllUp", &B::AllowAllUp, &B::SetAllowAllUp)
          .Default(false)
          .Property("GroupIndex", &B::GroupIndex, &B::SetGroupIndex)
          .Default(0)
          .Property(
              "MultiLine", [](const B& b) { return b.Flag(2); },
              [](B& b, bool v) { b.SetFlag(2, v); })
          .Default(false)
          .Property("Pressed", &B::Pressed, &B::SetPressed)
          .Default(false)
          .Property("DropDownCombo", &B::DropDownCombo, &B::SetDropDownCombo)
          .Default(false)
          .Property("DropDownComboWidth", &B::DropDownComboWidth, &B::SetDropDownComboWidth)
          .Default(12)
          .Property("DropDownMenu", &B::DropDownMenu, &B::SetDropDownMenu)
          .Property("DropDownIndent", &B::DropDownIndent, &B::SetDropDownIndent)
          .Default(0)
          .Property(
              "DropDownRight", [](const B& b) { return b.Flag(3); },
              [](B& b, bool v) { b.SetFlag(3, v); })
          .Default(false)
          .Build();
  return info;
}

// A new button starts opaque, which fits ubsWin40, the initial style; SetButtonStyle drops
// csOpaque when a see-through look arrives.
TQmxCustomSpeedButton::TQmxCustomSpeedButton(TComponent* owner) : TQmxBaseGraphicButton(owner) {
  SetControlStyle(
      pf::TControlStyle{pf::csCaptureMouse, pf::csOpaque, pf::csDoubleClicks, pf::csReplicatable});
  ctl_xp_ = true;
  SetBounds(Left(), Top(), 23, 22);
}

void TQmxCustomSpeedButton::SetButtonStyle(TQmxUserButtonStyle style) {
  if (style == button_style_) return;
  GlyphObject()->SetStyle(
      style == ubsFlatUnColored || style == ubsNavigator || style == ubsExplorer ? 1 : 0);
  pf::TControlStyle cs = ControlStyle();
  // button_style_ still holds the old style here, which the second branch relies on: without
  // themes, going from ubsExplorer to ubsWin40 restores the opaque face, while ubsWin40 to ubsFlat
  // leaves the transparency as it was. The field may only be assigned after this test.
  if (SeesThrough(style) || ThemesInUse()) {
    TransparentFace = true;
    cs.Exclude(pf::csOpaque);
  } else if (SeesThrough(button_style_)) {
    TransparentFace = false;
    cs.Include(pf::csOpaque);
  }
  SetControlStyle(cs);
  button_style_ = style;
  Invalidate();
}

bool TQmxCustomSpeedButton::DownTracksHover() {
  return (State() == gsDown && (button_style_ == ubsOffice || button_style_ == ubsOfficeTransp)) ||
         ThemesInUse();
}

bool TQmxCustomSpeedButton::ShowsHotState() { return GlyphObject()->Style() == 1 || ThemesInUse(); }

// A style not listed here differs only when themes are in use; a new style with its own hot face
// has to be added to the list.
bool TQmxCustomSpeedButton::HotFaceDiffers() {
  switch (button_style_) {
    case ubsZelvarFlat:
    case ubsFlat:
    case ubsFlatUnColored:
    case ubsNavigator:
    case ubsExplorer:
    case ubsExplorerColored:
    case ubsOffice:
    case ubsOfficeTransp:
    case ubsWin40Ext:
      return true;
    default:
      return ThemesInUse();
  }
}

void TQmxCustomSpeedButton::DefineProperties(pf::TFiler& filer) {
  TQmxBaseGraphicButton::DefineProperties(filer);
  // Older form descriptions stored the style under another name, with themed looks as
  // styles of their own.
  filer.DefineProperty(
      "Style",
      [this](pf::TReader& reader) {
        TQmxUserButtonStyle style = button_style_;
        bool themed = false;
        ReadUserButtonStyle(reader, &style, &themed);
        button_style_ = style;
        // With ubsWinXPCombo in the stream themed becomes true, which a new button already has, so
        // nothing is called; ubsOffice gives false and switches CtlXP off.
        if (themed != CtlXP()) SetCtlXP(themed);
      },
      [](pf::TWriter&) {}, false);
}

int32_t TQmxCustomSpeedButton::FrameWidth() const {
  return ButtonStyleClass(static_cast<uint8_t>(button_style_));
}

// A frame wider than 1 makes the main face run one pixel under the arrow part, so that the two
// overlap: with a width of 35 and a combo width of 12 the right edge is 24 for ubsWin40 and 23 for
// ubsFlat.
TRect TQmxCustomSpeedButton::MainPart() const {
  TRect r = ClientRect();
  if (ComboPart()) r.right = r.right - DropDownComboWidth() + (FrameWidth() > 1 ? 1 : 0);
  return r;
}

TRect TQmxCustomSpeedButton::ComboArrowPart() const {
  if (!ComboPart()) return {};
  const TRect r = ClientRect();
  return TRect{r.right - DropDownComboWidth(), r.top, r.right, r.bottom};
}

void TQmxCustomSpeedButton::Face(TRect r, TQmxButtonState state, bool hot, uint16_t flags) {
  last_faces_.push_back({state, flags, hot, r});
  PaintButtonFace(Parent(), Canvas(), hot, r, button_style_, state, flags, Color());
}

// The parent is asked which control lies at the cursor, so a sibling lying over the button makes
// this false even inside the button's bounds.
bool TQmxCustomSpeedButton::MouseOverThis() {
  if (Parent() == nullptr) return false;
  TPoint screen{};
  pf::GetCursorPos(screen);
  return Parent()->ControlAtPos(Parent()->ScreenToClient(screen), true) == this;
}

void TQmxCustomSpeedButton::Paint() {
  if (IsLoading() || !Visible()) return;
  last_faces_.clear();
  TCanvas* canvas = Canvas();
  const int32_t frame = FrameWidth();
  const bool themed = ThemesInUse();
  TRect r = ClientRect();
  if (TransparentFace) {
    if (UsesParentBackground()) DrawBackground(canvas, r, TPoint{0, 0}, 0);
  } else {
    canvas->Brush()->SetStyle(pf::bsSolid);
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(r);
  }
  const bool combo = ComboPart();
  const TRect arrow_part = ComboArrowPart();
  r = MainPart();
  uint16_t flags = kFaceWin31Corners | kFaceWin40Borders;
  // This flag follows the real state and not the face chosen below: a flat button with its menu
  // open gets the hot face without kFaceHot.
  if (State() == gsHot) flags |= kFaceHot;
  if (themed) flags |= kFaceThemed;
  const uint16_t main_flags = flags | kFaceSplit;
  const uint16_t arrow_flags = flags | kFaceSplit | kFaceSplitDropDown;
  const bool hot_down = IsHotDownStyle(button_style_);
  if (IsDesigning()) {
    Face(r, gsHot, State() == gsHot, combo ? main_flags : flags);
    if (combo) Face(arrow_part, gsHot, State() == gsHot, arrow_flags);
  } else if (combo) {
    // The open menu shows as the hot or the up face on the main part; the pushed state
    // belongs to the arrow part.
    const auto as_hot_or_up = [&](TQmxButtonState s, TQmxButtonState special) {
      // Only the special state is replaced; the rest pass through. For ubsFlat gsMenuOpen becomes
      // gsHot on the main part, for ubsWin40 gsUp.
      return s == special ? (hot_down ? gsHot : gsUp) : s;
    };
    const TQmxButtonState main_state = as_hot_or_up(State(), gsMenuOpen);
    Face(r, main_state, main_state == gsHot || State() == gsHot, main_flags);
    const TQmxButtonState arrow_state = as_hot_or_up(State(), gsPushed);
    Face(arrow_part, arrow_state, arrow_state == gsHot, arrow_flags);
  } else if (DownTracksHover() && MouseOverThis()) {
    Face(r, State(), true, flags);
  } else {
    Face(r, State(), State() == gsHot, flags);
  }
  if (combo && !(button_style_ == ubsCombo || (themed && hot_down))) {
    // Centres a glyph of size 3: for an arrow part from 23 to 35 and a height of 22 it lands at 23
    // + (12 - 3) / 2 = 27 and (22 - 3) / 2 = 9.
    DrawArrowGlyph(canvas, arrow_part.left + (DropDownComboWidth() - 3) / 2, (Height() - 3) / 2, 3,
                   Font()->Color(), true, Enabled());
  }
  r = MainPart();
  r = TRect{r.left + frame, r.top + frame, r.right - frame, r.bottom - frame};
  const bool menu_in_combo = combo && State() == gsMenuOpen;
  // A pushed look moves the contents by one pixel. The open menu of a combo is excluded, because
  // its main part was drawn hot or up.
  if (!menu_in_combo && (State() == gsDown || State() == gsPushed || State() == gsMenuOpen))
    r = platform::gdi::Offset(r, 1, 1);
  if (button_style_ == ubsCombo) {
    if (themed) return;
    TQmxButtonLayout layout;
    layout.SetArrow(true);
    layout.SetArrowSize(4);
    layout.SetArrowIndent(0);
    canvas->SetFont(Font());
    // No caption and no bitmaps are passed, so the arrow set in the layout is the only content of
    // this style.
    DrawGlyphAndTextBitmaps(canvas, "", FontFX(), r, nullptr, nullptr, &layout, false, false, true,
                            Enabled() ? kCaptionEnabled : 0, 0);
    return;
  }
  DrawFace(canvas, r);
}

void RegisterSpeedButtons() {
  pf::RegisterClasses({&TQmxCustomSpeedButton::StaticClass(), &TQmxSpeedButton::StaticClass()});
}

}  // namespace brindle
