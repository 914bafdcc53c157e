/*
 * Drives the one system caret on behalf of an edit: it works out a size and picture from the
 * style, creates the caret for the owner's window and shows or hides it. Show creates the shape on
 * its first call and afterwards only makes the caret visible. The blink time is shared by the
 * process, so the value read in the constructor is kept and written back by Hide, DestroyShape and
 * the destructor. Without an allocated window the caret calls are left out.
 */
#include "desktop/controls/caret.h"

#include "desktop/controls/bitmap_draw.h"
#include "platform/forms/class_builder.h"

namespace brindle {

namespace pf = platform::forms;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

// The defaults repeat the members' initial values and have to change with them, because a property
// equal to its default is not written to a form. BlinkRate has none, as it starts from the
// system's setting.
const ClassInfo& TQmxCaret::StaticClass() {
  using C = TQmxCaret;
  static const ClassInfo& info = ClassBuilder<C>("TQmxCaret")
                                     .Property("BlinkRate", &C::BlinkRate, &C::BlinkRate)
                                     .NoDefault()
                                     .Property("Style", &C::Style, &C::SetStyle)
                                     .Default(csDefault)
                                     .Property("Width", &C::Width, &C::SetWidth)
                                     .Default(2)
                                     .Property("Height", &C::Height, &C::SetHeight)
                                     .Default(10)
                                     .Property("ImageIndex", &C::ImageIndex, &C::ImageIndex)
                                     .Default(0)
                                     .Property("ListIndex", &C::ListIndex, &C::ListIndex)
                                     .Default(0)
                                     .Property("CaretBmpMode", &C::CaretBmpMode, &C::CaretBmpMode)
                                     .Default(cbBmpSize)
                                     .Property("Bitmap", &C::Bitmap, &C::SetBitmap)
                                     .Build();
  return info;
}

TQmxCaret::TQmxCaret(pf::TWinControl* owner)
    : owner_(owner), bitmap_(std::make_unique<pf::TBitmap>()) {
  saved_blink_ = pf::GetCaretBlinkTime();
  // BlinkRate holds 16 bits; saved_blink_ keeps the full value for restoring.
  BlinkRate = static_cast<uint16_t>(saved_blink_);
}

// DestroyShape reads owner_, so the owner must still exist here. The blink time is set again
// because DestroyShape does nothing once the window is gone.
TQmxCaret::~TQmxCaret() {
  DestroyShape();
  pf::SetCaretBlinkTime(saved_blink_);
}

// Changes the settings only; a caret already created keeps its look until CreateShape runs.
void TQmxCaret::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxCaret*>(source);
  if (other == nullptr) {
    TQmxObject::Assign(source);
    return;
  }
  if (other == this) return;
  BlinkRate = other->BlinkRate;
  width_ = other->width_;
  height_ = other->height_;
  style_ = other->style_;
}

void TQmxCaret::SetBitmap(pf::TBitmap* b) {
  if (!bitmap_) bitmap_ = std::make_unique<pf::TBitmap>();
  bitmap_->Assign(b);
}

TQmxCaretShape TQmxCaret::ShapeFor() const {
  switch (style_) {
    case csDefault:
      // The height is whatever the edit last gave SetLineHeight, and 0 before that.
      return {1, line_height_, false};
    case csBlock:
    case csUnderBlock:
      return {width_, height_, false};
    case csUnder:
    case csOver:
      return {width_, 1, false};
    case csBitmap:
      if (CaretBmpMode == cbBmpSize) return {bitmap_->Width(), bitmap_->Height(), true};
      return {width_, height_, true};
  }
  return {};
}

void TQmxCaret::CreateShape() {
  const TQmxCaretShape shape = ShapeFor();
  const pf::HWND window = owner_ != nullptr && owner_->HandleAllocated() ? owner_->Handle() : 0;
  if (style_ == csBitmap && CaretBmpMode != cbBmpSize) {
    // The current caret may have been made from work_, so it goes before that bitmap is replaced.
    // The new work_ has to live as long as the caret made from it.
    pf::DestroyCaret();
    work_ = std::make_unique<pf::TBitmap>();
    work_->SetSize(width_, height_);
    DrawBitmap(work_->Canvas(), TRect{0, 0, width_, height_}, bitmap_.get(), nullptr, pf::clNone,
               CaretBmpMode == cbTile ? kDrawTile : kDrawStretch);
    if (window != 0)
      pf::CreateCaret(window, work_->Handle(), shape.width, shape.height, pf::CaretShape::kBitmap);
  } else if (window != 0) {
    if (shape.bitmap)
      pf::CreateCaret(window, bitmap_->Handle(), shape.width, shape.height,
                      pf::CaretShape::kBitmap);
    else
      pf::CreateCaret(window, nullptr, shape.width, shape.height, pf::CaretShape::kSolid);
  }
  // Applied even when there was no window to create a caret for.
  pf::SetCaretBlinkTime(BlinkRate);
}

void TQmxCaret::Show() {
  if (owner_ != nullptr && owner_->IsDesigning()) return;
  showing_ = true;
  if (!created_) {
    created_ = true;
    CreateShape();
  }
  // Needed on later calls, when CreateShape is skipped and Hide has put the saved time back.
  pf::SetCaretBlinkTime(BlinkRate);
  if (owner_ != nullptr && owner_->HandleAllocated()) pf::ShowCaret(owner_->Handle());
}

// The system caret is hidden but not destroyed, so the next Show needs no new shape.
void TQmxCaret::Hide() {
  showing_ = false;
  if (owner_ != nullptr && owner_->HandleAllocated()) pf::HideCaret(owner_->Handle());
  pf::SetCaretBlinkTime(saved_blink_);
}

void TQmxCaret::DestroyShape() {
  if (owner_ == nullptr || !owner_->HandleAllocated()) return;
  pf::SetCaretBlinkTime(saved_blink_);
  pf::DestroyCaret();
}

}  // namespace brindle
