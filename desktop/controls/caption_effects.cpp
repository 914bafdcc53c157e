/*
 * Publishes the properties of the caption and layout classes, copies their objects, builds the
 * captions' display texts and sorts button styles into groups. Single setters report a change
 * through SetAndNotify, while an Assign takes over a whole object and reports once at the end.
 * Every Assign tests for its own class first and hands other sources to its base class, so a plain
 * caption can still fill the shared part of a derived one. The button style functions at the end
 * keep no state of their own.
 */
#include "desktop/controls/caption_effects.h"

#include "platform/forms/class_builder.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;
using platform::forms::ColorTypeInfo;

// ---- TQmx3DCaption ----

const ClassInfo& TQmx3DCaption::StaticClass() {
  using C = TQmx3DCaption;
  // The ClassInfo is built on the first call and the reference serves all later ones. Depths and
  // colours are held in arrays, so lambdas fix the index: 0 for light, 1 for shadow. Each default
  // repeats the field's initializer in the class, so the two have to change together.
  static const ClassInfo& info =
      ClassBuilder<C>("TQmx3DCaption")
          .Property("DisabledStyle", &C::DisabledStyle, &C::SetDisabledStyle)
          .Default(dsAuto)
          .Property("LightDepth", [](const C& c) { return c.Depth(0); },
                    [](C& c, uint8_t v) { c.SetDepth(0, v); })
          .Default(1)
          .Property("ShadowDepth", [](const C& c) { return c.Depth(1); },
                    [](C& c, uint8_t v) { c.SetDepth(1, v); })
          .Default(1)
          .Property("LightColor", [](const C& c) { return c.Color(0); },
                    [](C& c, TColor v) { c.SetColor(0, v); })
          .As(ColorTypeInfo())
          .Default(platform::forms::clBtnHighlight)
          .Property("Orientation", &C::Orientation, &C::SetOrientation)
          .Default(toTopLeft)
          .Property("ShadowColor", [](const C& c) { return c.Color(1); },
                    [](C& c, TColor v) { c.SetColor(1, v); })
          .As(ColorTypeInfo())
          .Default(platform::forms::clBtnShadow)
          .Property("Style", &C::Style, &C::SetStyle)
          .Default(tdNone)
          .Property("Tracing", &C::Tracing, &C::SetTracing)
          .Default(0)
          .Build();
  return info;
}

// Sends no notification, so that a derived Assign can copy its own fields as well before the
// single DoChange.
void TQmx3DCaption::CopyFrom(const TQmx3DCaption& other) {
  disabled_style_ = other.disabled_style_;
  depths_[0] = other.depths_[0];
  depths_[1] = other.depths_[1];
  colors_[0] = other.colors_[0];
  colors_[1] = other.colors_[1];
  style_ = other.style_;
  tracing_ = other.tracing_;
}

void TQmx3DCaption::Assign(const TPersistent* source) {
  // The cast also accepts a TQmxFxCaption, of which only the 3D fields are taken. Assigning an
  // object to itself returns without a notification.
  if (const auto* other = dynamic_cast<const TQmx3DCaption*>(source)) {
    if (other == this) return;
    CopyFrom(*other);
    DoChange();
    return;
  }
  TQmxObject::Assign(source);
}

std::string TQmx3DCaption::GetDisplayText() const {
  // Indexed by style_, so the order must follow TQmxThreeDStyle, with one string for each
  // enumerator. The string for tdPColorRaised is empty, which gives "{}".
  static const char* const kNames[] = {"Disabled",      "sunken",        "raised",
                                       "sunken shadow", "raised shadow", "PColor sunken",
                                       "",              "shadow",        "outline",
                                       "extrude",       "extrude enh"};
  return std::string("{") + kNames[style_] + "}";
}

// ---- TQmxFxCaption ----

const ClassInfo& TQmxFxCaption::StaticClass() {
  using C = TQmxFxCaption;
  // SetAngle takes int32_t while the getter returns uint16_t, so a lambda with a uint16_t
  // parameter makes the two sides of the property agree.
  static const ClassInfo& info =
      ClassBuilder<C>("TQmxFxCaption")
          .Property("Angle", &C::Angle, [](C& c, uint16_t v) { c.SetAngle(v); })
          .Default(0)
          .Property("PosX", [](const C& c) { return c.Pos(0); },
                    [](C& c, uint16_t v) { c.SetPosition(0, v); })
          .Default(0)
          .Property("PosY", [](const C& c) { return c.Pos(1); },
                    [](C& c, uint16_t v) { c.SetPosition(1, v); })
          .Default(0)
          .Build();
  return info;
}

void TQmxFxCaption::SetAngle(int32_t angle) {
  // Out-of-range input is pulled in, not wrapped: -5 becomes 0, and 400 becomes 360 and then 0.
  // The stored angle therefore stays within 0 to 359, and a test against 0 is enough to tell
  // whether the caption is rotated.
  angle = std::clamp(angle, 0, 360);
  if (angle == 360) angle = 0;
  SetAndNotify(angle_, static_cast<uint16_t>(angle));
}

void TQmxFxCaption::SetPos(uint16_t x, uint16_t y) {
  // EndUpdate(false) closes the update without reporting it, so measuring can reset the position
  // without triggering a change.
  BeginUpdate();
  pos_[0] = x;
  pos_[1] = y;
  EndUpdate(false);
}

void TQmxFxCaption::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQmxFxCaption*>(source)) {
    if (other == this) return;
    // Calls CopyFrom and not the base Assign, which would notify before the position and angle had
    // been copied.
    CopyFrom(*other);
    pos_[0] = other->pos_[0];
    pos_[1] = other->pos_[1];
    angle_ = other->angle_;
    DoChange();
    return;
  }
  // A plain TQmx3DCaption ends up here: its 3D fields are copied, and this object's angle and
  // position stay as they were.
  TQmx3DCaption::Assign(source);
}

std::string TQmxFxCaption::GetDisplayText() const {
  std::string text = TQmx3DCaption::GetDisplayText();
  if (angle_ == 0) return text;
  // An unstyled but rotated caption drops the word, giving "{ rot: 90°}". Otherwise the closing
  // brace turns into a comma, so "{raised}" at 45 degrees becomes "{raised, rot: 45°}".
  if (text == "{Disabled}")
    text = "{";
  else
    text.back() = ',';
  return text + " rot: " + std::to_string(angle_) + "\u00B0}";
}

// ---- Layouts ----

const ClassInfo& TQmxGlyphTextLayout::StaticClass() {
  using L = TQmxGlyphTextLayout;
  // Alignment is published without a default because the starting value depends on the class:
  // agTopLeft here, agCenter in TQmxButtonLayout.
  static const ClassInfo& info =
      ClassBuilder<L>("TQmxGlyphTextLayout")
          .Property("Alignment", &L::Alignment, &L::SetAlignment)
          .NoDefault()
          .Property("AlignText2Glyph", &L::AlignText2Glyph, &L::SetAlignText2Glyph)
          .Default(taRight)
          .Property("OffsetX", [](const L& l) { return l.Offset(0); },
                    [](L& l, int32_t v) { l.SetOffset(0, v); })
          .Default(0)
          .Property("OffsetY", [](const L& l) { return l.Offset(1); },
                    [](L& l, int32_t v) { l.SetOffset(1, v); })
          .Default(0)
          .Property("Spacing", &L::Spacing, &L::SetSpacing)
          .Default(2)
          .Build();
  return info;
}

void TQmxGlyphTextLayout::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQmxGlyphTextLayout*>(source)) {
    if (other == this) return;
    alignment_ = other->alignment_;
    arrange_ = other->arrange_;
    offsets_[0] = other->offsets_[0];
    offsets_[1] = other->offsets_[1];
    spacing_ = other->spacing_;
    DoChange();
    return;
  }
  TQmxObject::Assign(source);
}

const ClassInfo& TQmxButtonLayout::StaticClass() {
  using L = TQmxButtonLayout;
  static const ClassInfo& info =
      ClassBuilder<L>("TQmxButtonLayout")
          .Property("Arrow", &L::Arrow, &L::SetArrow)
          .Default(false)
          .Property("ArrowColor", &L::ArrowColor, &L::SetArrowColor)
          .As(ColorTypeInfo())
          .Default(0)
          .Property("ArrowIndent", &L::ArrowIndent, &L::SetArrowIndent)
          .Default(3)
          .Property("ArrowPosition", &L::ArrowPosition, &L::SetArrowPosition)
          .Default(apRightText)
          .Property("ArrowSize", &L::ArrowSize, &L::SetArrowSize)
          .Default(3)
          .Build();
  return info;
}

void TQmxButtonLayout::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxButtonLayout*>(source);
  if (other == nullptr) {
    // A source that is no button layout can fill only the inherited part, so the arrow settings
    // are kept.
    TQmxGlyphTextLayout::Assign(source);
    return;
  }
  if (other == this) return;
  // The base class keeps most of its fields private, so they go through its setters. The update
  // bracket holds back their separate notifications, and EndUpdate(true) reports the whole copy
  // once.
  BeginUpdate();
  SetAlignment(other->Alignment());
  SetAlignText2Glyph(other->AlignText2Glyph());
  SetOffset(0, other->Offset(0));
  SetOffset(1, other->Offset(1));
  SetSpacing(other->Spacing());
  arrow_ = other->arrow_;
  arrow_color_ = other->arrow_color_;
  arrow_indent_ = other->arrow_indent_;
  arrow_position_ = other->arrow_position_;
  arrow_size_ = other->arrow_size_;
  EndUpdate(true);
}

// ---- Button styles ----

void ReadUserButtonStyle(platform::forms::TReader& reader, TQmxUserButtonStyle* style,
                         bool* themed) {
  const std::string ident = reader.ReadIdent();
  struct Old {
    const char* name;
    TQmxUserButtonStyle style;
  };
  static const Old kOld[] = {
      {"ubsWinXP", ubsWin40}, {"ubsWinXPCombo", ubsCombo}, {"ubsWinXPTool", ubsExplorer}};
  // The older names are tried first and return before the enum lookup, which would not find them.
  // *themed is only ever set here, never cleared, so the caller has to give it a starting value.
  for (const Old& old : kOld) {
    if (ident == old.name) {
      *style = old.style;
      *themed = true;
      return;
    }
  }
  const int64_t value =
      platform::forms::EnumTypeInfoOf<TQmxUserButtonStyle>().ValueOf(ident);
  // An unknown name keeps the previous style.
  if (value >= 0) *style = static_cast<TQmxUserButtonStyle>(value);
}

bool IsHotDownStyle(TQmxUserButtonStyle style) {
  // A style that is not listed falls to false, so a newly added one has to be entered here to
  // count.
  switch (style) {
    case ubsZelvar:
    case ubsZelvarFlat:
    case ubsFlat:
    case ubsNavigator:
    case ubsExplorer:
    case ubsExplorerColored:
    case ubsOffice:
    case ubsOfficeTransp:
      return true;
    default:
      return false;
  }
}

int ButtonStyleClass(uint8_t style) {
  // The mask drops the top bit before the comparison: 0x81 becomes 1, which is ubsWin40 and gives
  // 2. Values beyond the enum give 1.
  switch (style & 0x7F) {
    case ubsWin31:
      return 3;
    case ubsWin40:
    case ubsZelvar:
    case ubsZelvarFlat:
    case ubsNavigator:
    case ubsIntegrated:
    case ubsWin40Ext:
      return 2;
    default:
      return 1;
  }
}

}  // namespace brindle
