// The row of small buttons an edit can carry at the right edge of its edit area. Each
// TQmxSpecialButton item of the edit's CustomButtons collection creates and owns a real
// speed button placed on the edit, mirrors its own properties onto it and routes its click
// to the item's OnClick and to the edit. Any change of the collection makes the edit lay
// the row out again (a posted WM_SIZE).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/controls/object.h"
#include "desktop/controls/speed_button.h"
#include "platform/forms/collection.h"

namespace brindle {

// procedure (Sender: TObject; index: Integer) of object
using TQmxOnCustomBtnClick = platform::forms::Event<void(TObject* sender, int32_t index)>;

class TQmxSpecialButton : public platform::forms::TCollectionItem {
 public:
  KVX_FORMS_CLASS(TQmxSpecialButton, platform::forms::TCollectionItem)
  explicit TQmxSpecialButton(platform::forms::TCollection* collection);
  ~TQmxSpecialButton() override;
  void Assign(const TPersistent* source) override;

  // Index 0 Caption, 1 Hint.
  const std::string& Text(int which) const { return texts_[which]; }
  void SetText(int which, const std::string& v);
  const std::string& Caption() const { return texts_[0]; }
  void SetCaption(const std::string& v) { SetText(0, v); }
  const std::string& Hint() const { return texts_[1]; }
  void SetHint(const std::string& v) { SetText(1, v); }
  bool CtlXP() const { return button_->CtlXP(); }
  void SetCtlXP(bool v) { button_->SetCtlXP(v); }
  platform::forms::TCursor Cursor() const { return cursor_; }
  void SetCursor(platform::forms::TCursor c);
  TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(TBitmap* b);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  TQmxButtonLayout* Layout() const { return layout_.get(); }
  void SetLayout(TQmxButtonLayout* l) { layout_->Assign(l); }
  bool ParentFont() const { return button_->ParentFont(); }
  void SetParentFont(bool v) { button_->SetParentFont(v); }
  platform::forms::TFont* Font() const { return font_.get(); }
  void SetFont(platform::forms::TFont* f) { font_->Assign(f); }
  TQmxFxCaption* FontFX() const { return font_fx_.get(); }
  void SetFontFX(TQmxFxCaption* c) { font_fx_->Assign(c); }
  int32_t GroupIndex() const { return group_index_; }
  void SetGroupIndex(int32_t v);
  TQmxOnCustomBtnClick OnClick;

  // The item's speed button.
  TQmxSpeedButton* Button() const { return button_; }
  std::string GetDisplayName() const override;
  // Copies glyph, layout, caption effects and font to the speed button and reports the
  // item changed to its collection.
  void SyncToButton(TObject* sender);
  // The speed button's click.
  void Click(TObject* sender);

 private:
  std::string texts_[2];
  platform::forms::TCursor cursor_ = platform::forms::crArrow;
  bool enabled_ = true;
  int32_t group_index_ = 0;
  std::unique_ptr<TBitmap> glyph_;
  std::unique_ptr<TQmxButtonLayout> layout_;
  std::unique_ptr<platform::forms::TFont> font_;
  std::unique_ptr<TQmxFxCaption> font_fx_;
  TQmxSpeedButton* button_ = nullptr;
};

class TQmxSpecialButtons : public platform::forms::TCollection {
 public:
  KVX_FORMS_CLASS(TQmxSpecialButtons, platform::forms::TCollection)
  TQmxSpecialButtons(TPersistent* owner, bool owner_layout);
  ~TQmxSpecialButtons() override;

  TPersistent* Owner() const { return owner_; }
  bool OwnerLayout() const { return owner_layout_; }
  TPersistent* GetOwner() const override { return owner_; }
  TQmxSpecialButton* Items(int index) const { return ItemAs<TQmxSpecialButton>(index); }
  TQmxSpecialButton* Add() { return static_cast<TQmxSpecialButton*>(TCollection::Add()); }

 protected:
  // Any added, removed or changed item: the owning edit lays the row out again.
  void Update(platform::forms::TCollectionItem* item) override;

 private:
  TPersistent* owner_;
  bool owner_layout_;
};

}  // namespace brindle
