/*
 * Keeps each item and its speed button in step. Plain values such as the caption or cursor are
 * stored and pushed straight to the button by their setters. The glyph, layout, font and caption
 * effects are objects of their own, whose OnChange leads to SyncToButton and from there to the
 * collection's Update, which posts the size message. Clicks travel the other way, from the button
 * to the item's OnClick and then to the edit.
 */
#include "desktop/controls/edit_buttons.h"

#include "desktop/controls/custom_edit.h"
#include "platform/forms/class_builder.h"
#include "platform/window/messages.h"

namespace brindle {

namespace pf = platform::forms;
using pf::ClassBuilder;
using pf::ClassInfo;

const ClassInfo& TQmxSpecialButton::StaticClass() {
  using S = TQmxSpecialButton;
  // Each Default must agree with what a new item starts with: the constructor sets CtlXP false,
  // crArrow and Enabled true, and group_index_ starts at 0.
  static const ClassInfo& info = ClassBuilder<S>("TQmxSpecialButton")
                                     .Property(
                                         "Caption", [](const S& s) { return s.Caption(); },
                                         [](S& s, const std::string& v) { s.SetCaption(v); })
                                     .Property("CtlXP", &S::CtlXP, &S::SetCtlXP)
                                     .Default(false)
                                     .Property("Cursor", &S::Cursor, &S::SetCursor)
                                     .Default(pf::crArrow)
                                     .Property(
                                         "Hint", [](const S& s) { return s.Hint(); },
                                         [](S& s, const std::string& v) { s.SetHint(v); })
                                     .Property("Glyph", &S::Glyph, &S::SetGlyph)
                                     .Property("Enabled", &S::Enabled, &S::SetEnabled)
                                     .Default(true)
                                     .Property("Layout", &S::Layout, &S::SetLayout)
                                     .Property("ParentFont", &S::ParentFont, &S::SetParentFont)
                                     .Default(true)
                                     .Property("Font", &S::Font, &S::SetFont)
                                     .Property("FontFX", &S::FontFX, &S::SetFontFX)
                                     .Property("GroupIndex", &S::GroupIndex, &S::SetGroupIndex)
                                     .Default(0)
                                     .Build();
  return info;
}

TQmxSpecialButton::TQmxSpecialButton(pf::TCollection* collection)
    : TCollectionItem(collection),
      glyph_(std::make_unique<TBitmap>()),
      layout_(std::make_unique<TQmxButtonLayout>()),
      font_(std::make_unique<pf::TFont>()),
      font_fx_(std::make_unique<TQmxFxCaption>()) {
  // SyncToButton writes to button_, which is still null here, so nothing between these lines and
  // the creation of the button may change one of the four objects.
  const auto sync = [this](TObject* sender) { SyncToButton(sender); };
  glyph_->OnChange = sync;
  layout_->OnChange = sync;
  font_->OnChange = sync;
  font_fx_->OnChange = sync;
  // The edit is reached through the collection. For a collection of another class the casts give
  // null, and the button is made with neither owner nor parent.
  auto* owners = dynamic_cast<TQmxSpecialButtons*>(collection);
  TPersistent* owner = owners != nullptr ? owners->Owner() : nullptr;
  button_ = new TQmxSpeedButton(dynamic_cast<pf::TComponent*>(owner));
  button_->SetCtlXP(false);
  if (auto* parent = dynamic_cast<pf::TWinControl*>(owner)) button_->SetParent(parent);
  button_->OnClick = [this](TObject* sender) { Click(sender); };
  button_->SetEnabled(true);
  button_->SetColor(pf::clBtnFace);
  button_->SetCursor(pf::crArrow);
  // The index at creation; the button keeps it when items move.
  button_->SetTag(Index());
  button_->HideHint = false;
}

TQmxSpecialButton::~TQmxSpecialButton() {
  font_fx_->OnChange = nullptr;
  font_->OnChange = nullptr;
  layout_->OnChange = nullptr;
  // This handler captures the item, so it is cut before the button goes. button_ is a plain
  // pointer, hence the delete by hand.
  button_->OnClick = nullptr;
  delete button_;
  glyph_->OnChange = nullptr;
}

void TQmxSpecialButton::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxSpecialButton*>(source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  // Copying through the setters makes this item's own button follow. ParentFont comes after Font,
  // so the copied flag stands last whatever setting the font did to the button.
  SetCaption(other->Caption());
  SetHint(other->Hint());
  SetGlyph(other->Glyph());
  SetEnabled(other->Enabled());
  SetCursor(other->Cursor());
  SetGroupIndex(other->GroupIndex());
  SetLayout(other->Layout());
  SetFont(other->Font());
  SetFontFX(other->FontFX());
  SetParentFont(other->ParentFont());
  OnClick = other->OnClick;
}

// which must be 0 or 1: it indexes the two strings of texts_, and anything but 0 is sent to the
// hint.
void TQmxSpecialButton::SetText(int which, const std::string& v) {
  texts_[which] = v;
  if (which == 0)
    button_->SetCaption(v);
  else
    button_->SetHint(v);
}

void TQmxSpecialButton::SetCursor(pf::TCursor c) {
  cursor_ = c;
  button_->SetCursor(c);
}

void TQmxSpecialButton::SetGlyph(TBitmap* b) {
  glyph_->Assign(b);
  button_->SetGlyph(glyph_.get());
}

void TQmxSpecialButton::SetEnabled(bool v) {
  enabled_ = v;
  button_->SetEnabled(v);
}

void TQmxSpecialButton::SetGroupIndex(int32_t v) {
  group_index_ = v;
  button_->SetGroupIndex(v);
}

std::string TQmxSpecialButton::GetDisplayName() const {
  return texts_[0].empty() ? TCollectionItem::GetDisplayName() : texts_[0];
}

void TQmxSpecialButton::SyncToButton(TObject*) {
  button_->SetGlyph(glyph_.get());
  button_->SetButtonLayout(layout_.get());
  button_->SetFontFX(font_fx_.get());
  button_->SetFont(font_.get());
  Changed(false);
}

void TQmxSpecialButton::Click(TObject*) {
  // Read before the handler runs, so OnClick and the edit get the same position even if the
  // handler moves items. It is the current index, which may differ from the button's tag.
  const int32_t index = Index();
  if (OnClick) OnClick(this, index);
  auto* owners = dynamic_cast<TQmxSpecialButtons*>(Collection());
  if (owners == nullptr) return;
  if (auto* edit = dynamic_cast<TQmxCustomEdit*>(owners->Owner()))
    edit->DoCustomButtonClick(button_, index);
}

const ClassInfo& TQmxSpecialButtons::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxSpecialButtons>("TQmxSpecialButtons").Build();
  return info;
}

TQmxSpecialButtons::TQmxSpecialButtons(TPersistent* owner, bool owner_layout)
    : TCollection(TQmxSpecialButton::StaticClass()), owner_(owner), owner_layout_(owner_layout) {}

TQmxSpecialButtons::~TQmxSpecialButtons() { owner_ = nullptr; }

void TQmxSpecialButtons::Update(pf::TCollectionItem*) {
  if (!owner_layout_) return;
  auto* edit = dynamic_cast<TQmxCustomEdit*>(owner_);
  // Without a window there is nothing to post to. Posting instead of sending puts the layout off
  // until the message is handled, after the change under way.
  if (edit == nullptr || !edit->HandleAllocated()) return;
  platform::window::PostMessage(edit->Handle(), platform::window::kWmSize, 0, 0);
}

}  // namespace brindle
