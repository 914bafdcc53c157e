/*
 * Publishes the control bases to stored forms and reports their live state as JSON fields. The
 * class tables map property names to accessors or plain fields, the Paint overrides turn the
 * published values into a fixed look while drawing, and DescribeControlState reads the outcome
 * back. CountClicks and DescribeControlState share one map of counters keyed by component address.
 * CountClicks walks the form once, so it has to run after the form's components exist and before
 * the clicks that should be counted.
 */
#include "tools/formdraw/control_swatches.h"

#include <map>

#include "desktop/controls/auto_complete.h"
#include "desktop/controls/base_edit.h"
#include "desktop/controls/testing/plain_edit.h"
#include "platform/forms/class_builder.h"
#include "tools/formdraw/face_swatches.h"

namespace formdraw {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// An entry with 0 differs from no entry: 0 is a hooked button that was not clicked, while no entry
// is a button that CountClicks left alone, and then no clicks field is printed. The map is built
// on first use, so it does not depend on the order of static initialisation.
std::map<const pf::TComponent*, int>& Clicks() {
  static std::map<const pf::TComponent*, int> clicks;
  return clicks;
}

// The names go into the JSON unescaped, so they must stay free of quotes and backslashes. Without
// a default label, a compiler can warn when an enumerator has no case.
const char* StateName(brindle::TQmxButtonState s) {
  switch (s) {
    case brindle::gsUp:
      return "gsUp";
    case brindle::gsDisabled:
      return "gsDisabled";
    case brindle::gsHot:
      return "gsHot";
    case brindle::gsDown:
      return "gsDown";
    case brindle::gsPushed:
      return "gsPushed";
    case brindle::gsMenuOpen:
      return "gsMenuOpen";
    case brindle::gsDisabledDown:
      return "gsDisabledDown";
  }
  // Reached by a value that equals none of the enumerators, which can arise because SetShownState
  // casts a plain number to the enumeration.
  return "?";
}

// These are the bare JSON literals; callers append them without quotes.
const char* Bool(bool v) { return v ? "true" : "false"; }

}  // namespace

// Default and As apply to the property just before them, so a new property must not be put between
// the two. ImageIndex and ListIndex share the setter SetIndex, with slot 0 for the first and slot
// 1 for the second. ShowFocused and ShowMouseAbove are plain fields that take effect in Paint.
const ClassInfo& TPanelSpecimen::StaticClass() {
  using P = TPanelSpecimen;
  // The function-local static builds the table on the first call, and later calls return the same
  // object.
  static const ClassInfo& info =
      ClassBuilder<P>("TPanelSpecimen")
          .Property("About", &P::About, &P::About)
          .Property("BackFX", &P::BackFX, &P::SetBackFX)
          .Property("FaceController", &P::FaceController, &P::SetFaceController)
          .Property("CtlXP", &P::CtlXP, [](P& p, bool v) { p.SetCtlXP(v); })
          .Default(true)
          .Property("Ctl3D", &P::Ctl3D, &P::SetCtl3D)
          .Default(true)
          .Property("Flat", &P::Flat, &P::SetFlat)
          .Default(false)
          .Property("Transparent", &P::Transparent, &P::SetTransparent)
          .Default(false)
          .Property("ImageIndex", &P::ImageIndex, [](P& p, int32_t v) { p.SetIndex(0, v); })
          .Default(0)
          .Property("ListIndex", &P::ListIndex, [](P& p, int32_t v) { p.SetIndex(1, v); })
          .Default(0)
          .Property("Bevel", &P::Bevel, &P::SetBevel)
          .Property("ShowFocused", &P::ShowFocused, &P::ShowFocused)
          .Default(false)
          .Property("ShowMouseAbove", &P::ShowMouseAbove, &P::ShowMouseAbove)
          .Default(false)
          .Property("Picture", &P::Picture, &P::SetPicture)
          .Build();
  return info;
}

// picture_ is created here and kept until the destructor, so it is never null. "No picture" is a
// width of 0, which is what the background methods test.
TPanelSpecimen::TPanelSpecimen(pf::TComponent* owner)
    : TQmxCustomBevelPanel(owner), picture_(new pf::TBitmap) {}

// SetPicture assigns into this bitmap and leaves the pointer alone, so the one created in the
// constructor is the one deleted here.
TPanelSpecimen::~TPanelSpecimen() { delete picture_; }

// Must use the same test as HasBackBitmap, or a caller could be told of a picture and be handed
// the base's bitmap. The panel keeps ownership of the picture it returns.
pf::TBitmap* TPanelSpecimen::GetBackBitmap() {
  return picture_->Width() > 0 ? picture_ : TQmxCustomBevelPanel::GetBackBitmap();
}

// An empty picture does not settle the answer: a background bitmap of the base class still counts.
bool TPanelSpecimen::HasBackBitmap() {
  return picture_->Width() > 0 || TQmxCustomBevelPanel::HasBackBitmap();
}

// With a picture, flags has no effect and the base class is not asked. The source rectangle is r
// moved by offset, so it has the size of r and the copy does not stretch.
bool TPanelSpecimen::DrawBackground(pf::TCanvas* canvas, const pf::TRect& r, pf::TPoint offset,
                                    uint16_t flags) {
  if (picture_->Width() == 0) return TQmxCustomBevelPanel::DrawBackground(canvas, r, offset, flags);
  canvas->CopyRect(r, picture_->Canvas(), platform::gdi::Offset(r, offset.x, offset.y));
  return true;
}

void TPanelSpecimen::Paint() {
  // The has_focus_ test keeps a panel that already has the focus from entering again at each
  // repaint. Both calls stand before the base Paint, so that it draws with the states they set.
  if (ShowFocused && !has_focus_) DoEnter();
  // Runs with false too, so the published flag replaces a hover state left by the real mouse.
  SetMouseAbove(ShowMouseAbove);
  TQmxCustomBevelPanel::Paint();
}

// Four of the Booleans are numbered flags, 0 to 3, reached through Flag and SetFlag; the getter
// and the setter of a property must use the same number. ShownState stands last, so a form that
// sets properties in table order applies it after Pressed.
const ClassInfo& TButtonSpecimen::StaticClass() {
  using B = TButtonSpecimen;
  static const ClassInfo& info =
      ClassBuilder<B>("TButtonSpecimen")
          .Property("ButtonLayout", &B::ButtonLayout, &B::SetButtonLayout)
          .Property("FontFX", &B::FontFX, &B::SetFontFX)
          .Property("Glyph", &B::Glyph, &B::SetGlyph)
          .Property("NumGlyphs", &B::NumGlyphs, &B::SetNumGlyphs)
          .Default(1)
          .Property("EnterColor", &B::EnterColor, &B::SetEnterColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clCaptionText)
          .Property(
              "EnterColorChange", [](const B& b) { return b.Flag(0); },
              [](B& b, bool v) { b.SetFlag(0, v); })
          .Default(false)
          .Property(
              "UseCaption", [](const B& b) { return b.Flag(1); },
              [](B& b, bool v) { b.SetFlag(1, v); })
          .Default(true)
          .Property(
              "MultiLine", [](const B& b) { return b.Flag(2); },
              [](B& b, bool v) { b.SetFlag(2, v); })
          .Default(false)
          .Property("RepeatedClick", &B::RepeatedClick, &B::RepeatedClick)
          .Default(false)
          .Property("RepeatingDelay", &B::RepeatingDelay, &B::RepeatingDelay)
          .Default(500)
          .Property("RepeatingInterval", &B::RepeatingInterval, &B::RepeatingInterval)
          .Default(100)
          .Property("GroupIndex", &B::GroupIndex, &B::SetGroupIndex)
          .Default(0)
          .Property("AllowAllUp", &B::AllowAllUp, &B::SetAllowAllUp)
          .Default(false)
          .Property("Pressed", &B::Pressed, &B::SetPressed)
          .Default(false)
          .Property("DropDownCombo", &B::DropDownCombo, &B::SetDropDownCombo)
          .Default(false)
          .Property("DropDownComboWidth", &B::DropDownComboWidth, &B::SetDropDownComboWidth)
          .Default(12)
          .Property("DropDownIndent", &B::DropDownIndent, &B::SetDropDownIndent)
          .Default(0)
          .Property(
              "DropDownRight", [](const B& b) { return b.Flag(3); },
              [](B& b, bool v) { b.SetFlag(3, v); })
          .Default(false)
          .Property("HotTracking", &B::HotTracking, &B::HotTracking)
          .Default(false)
          .Property("ShownState", &B::ShownState, &B::SetShownState)
          .Default(0)
          .Build();
  return info;
}

void TButtonSpecimen::Paint() {
  pf::TCanvas* c = Canvas();
  // Sets the style as well as the colour, because an earlier drawing may have left a hollow or
  // patterned brush in the canvas.
  c->Brush()->SetStyle(pf::bsSolid);
  c->Brush()->SetColor(Color());
  const pf::TRect r = ClientRect();
  // Covers the border that DrawFace is not given. For a client rectangle {0,0,75,25} DrawFace gets
  // {2,2,73,23}, and without this fill the outer two pixels would keep what was there before.
  c->FillRect(r);
  DrawFace(c, pf::TRect{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2});
}

// The properties are the fields themselves, so setting one runs no setter of this class. State
// stays a plain number until Paint casts it.
const ClassInfo& TButtonFaceSpecimen::StaticClass() {
  using F = TButtonFaceSpecimen;
  static const ClassInfo& info = ClassBuilder<F>("TButtonFaceSpecimen")
                                     .Property("ButtonStyle", &F::ButtonStyle, &F::ButtonStyle)
                                     .Default(brindle::ubsWin40)
                                     .Property("State", &F::State, &F::State)
                                     .Default(0)
                                     .Property("Flags", &F::Flags, &F::Flags)
                                     .Default(0)
                                     .Property("Hot", &F::Hot, &F::Hot)
                                     .Default(false)
                                     .Build();
  return info;
}

void TButtonFaceSpecimen::Paint() {
  // A local copy, because PaintButtonFace changes the rectangle it is given.
  pf::TRect r = ClientRect();
  brindle::PaintButtonFace(Parent(), Canvas(), Hot, r, ButtonStyle,
                           static_cast<brindle::TQmxButtonState>(State), Flags, Color());
  // r now holds the area left for content. DescribeControlState prints it, so before the first
  // painting it reports {0,0,0,0}.
  Content = r;
}

// ShownState reads State() back, so it gives the button's current state, which may no longer be
// the number that was set.
const ClassInfo& TSpeedButtonSpecimen::StaticClass() {
  using B = TSpeedButtonSpecimen;
  static const ClassInfo& info = ClassBuilder<B>("TSpeedButtonSpecimen")
                                     .Property("ShownState", &B::ShownState, &B::SetShownState)
                                     .Default(0)
                                     .Build();
  return info;
}

// SelStart stands before SelLength, so that in table order the length is applied to a start
// already in place.
const ClassInfo& TCustomEditSpecimen::StaticClass() {
  using E = TCustomEditSpecimen;
  static const ClassInfo& info =
      ClassBuilder<E>("TCustomEditSpecimen")
          .Property("CustomButtons", &E::CustomButtons, &E::SetCustomButtons)
          .Property("CustomButtonsStyle", &E::CustomButtonsStyle, &E::SetCustomButtonsStyle)
          .Default(brindle::ubsIntegrated)
          .Property("CustomButtonWidth", &E::CustomButtonWidth, &E::SetCustomButtonWidth)
          .Default(16)
          .Property("CustomButtonParentCtlXP", &E::CustomButtonParentCtlXP,
                    &E::CustomButtonParentCtlXP)
          .Default(false)
          .Property("PasswordCode", &E::PasswordCode, &E::SetPasswordCode)
          .Default(0)
          // The selection comes after the text, so that a stored form shows it.
          .Property("SelStart", &E::SelStart, &E::SetSelStart)
          .Default(1)
          .Property("SelLength", &E::SelLength, &E::SetSelLength)
          .Default(0)
          .Build();
  return info;
}

void CountClicks(pf::TComponent* form) {
  // Visits the components that the form itself owns; it does not descend into what those own.
  for (int i = 0; i < form->ComponentCount(); ++i) {
    auto* button = dynamic_cast<brindle::TQmxBaseGraphicButton*>(form->Components(i));
    // A button with a handler keeps it and is not counted. This also makes a second call harmless:
    // buttons hooked by the first now have a handler, so their counts are not reset.
    if (button == nullptr || button->OnClick) continue;
    // Made at once, so that a button nobody clicks still prints "clicks":0.
    Clicks()[button] = 0;
    button->OnClick = [button](pf::TObject*) { ++Clicks()[button]; };
  }
}

// The casts are tested one by one and not as alternatives, so a component that matches several
// bases collects the fields of each. One that matches none gives an empty string, which the caller
// can append as it is.
std::string DescribeControlState(pf::TComponent* component) {
  std::string line;
  auto* custom = dynamic_cast<brindle::TQmxCustomControl*>(component);
  if (custom != nullptr) line += std::string(",\"mouse_above\":") + Bool(custom->IsMouseAbove());
  if (auto* edit = dynamic_cast<brindle::TQmxBaseEdit*>(component)) {
    line +=
        ",\"text\":" + Json(edit->GetText()) + ",\"caret\":" + std::to_string(edit->CaretPos()) +
        ",\"sel_start\":" + std::to_string(edit->SelStart()) +
        ",\"sel_length\":" + std::to_string(edit->SelLength()) +
        ",\"modified\":" + Bool(edit->Modified()) + ",\"can_undo\":" + Bool(edit->CanUndoFlag());
  }
  // Printed besides text, so that the stored text and the text shown can be compared. This custom
  // hides the outer one within the if.
  if (auto* custom = dynamic_cast<brindle::TQmxCustomEdit*>(component))
    line += ",\"display_text\":" + Json(custom->DisplayText());
  if (auto* button = dynamic_cast<brindle::TQmxBaseGraphicButton*>(component)) {
    line += std::string(",\"state\":\"") + StateName(button->State()) +
            "\",\"pressed\":" + Bool(button->Pressed());
    // Uses find because operator[] would insert a zero entry, and a button that CountClicks
    // skipped would then seem to be counted.
    const auto it = Clicks().find(button);
    if (it != Clicks().end()) line += ",\"clicks\":" + std::to_string(it->second);
  }
  if (auto* face = dynamic_cast<TButtonFaceSpecimen*>(component))
    line += ",\"content\":" + JsonRect(face->Content);
  return line;
}

void RegisterControlSpecimens() {
  pf::RegisterClasses({&TPanelSpecimen::StaticClass(), &TButtonSpecimen::StaticClass(),
                       &TButtonFaceSpecimen::StaticClass(),
                       &brindle::testing::TPlainEdit::StaticClass()});
  // Edits and buttons.
  brindle::RegisterSpeedButtons();
  // RegisterEditSpecimens makes this call too, so it runs twice when both sets are registered.
  brindle::RegisterCustomEdit();
  brindle::RegisterAutoComplete();
  // These two derive from the library's speed button and custom edit, so they follow the calls
  // that register those.
  pf::RegisterClasses({&TSpeedButtonSpecimen::StaticClass(), &TCustomEditSpecimen::StaticClass()});
}

}  // namespace formdraw
