// TQmxCaret: the system caret of a self-drawn edit in one of six shapes. While it shows,
// the process's caret blink time is the caret's BlinkRate; hiding or destroying it puts
// back the blink time read when the caret was made.
#pragma once

#include <cstdint>
#include <memory>

#include "desktop/controls/object.h"
#include "platform/forms/controls.h"
#include "platform/forms/graphics.h"

namespace brindle {

class TQmxCustomImageList;

enum TQmxCaretStyles { csDefault, csBlock, csUnder, csOver, csBitmap, csUnderBlock };
KVX_FORMS_ENUM(TQmxCaretStyles, csDefault, csBlock, csUnder, csOver, csBitmap, csUnderBlock)
enum TQmxCaretBitmap { cbBmpSize, cbTile, cbStretch };
KVX_FORMS_ENUM(TQmxCaretBitmap, cbBmpSize, cbTile, cbStretch)

// What a caret shape asks of the system, for tests and for CreateShape.
struct TQmxCaretShape {
  int32_t width = 0;
  int32_t height = 0;
  bool bitmap = false;  // the picture is Bitmap (cbBmpSize) or the work bitmap
};

class TQmxCaret : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxCaret, TQmxObject)
  // owner: the edit whose window gets the caret (may be null in tests of the shapes).
  explicit TQmxCaret(platform::forms::TWinControl* owner = nullptr);
  ~TQmxCaret() override;
  void Assign(const TPersistent* source) override;

  uint16_t BlinkRate = 0;
  TQmxCaretStyles Style() const { return style_; }
  void SetStyle(TQmxCaretStyles s) { style_ = s; }
  uint16_t Width() const { return width_; }
  void SetWidth(uint16_t w) { width_ = w; }
  uint16_t Height() const { return height_; }
  void SetHeight(uint16_t h) { height_ = h; }
  TQmxCustomImageList* ImageList = nullptr;
  uint16_t ImageIndex = 0;
  uint16_t ListIndex = 0;
  TQmxCaretBitmap CaretBmpMode = cbBmpSize;
  platform::forms::TBitmap* Bitmap() const { return bitmap_.get(); }
  void SetBitmap(platform::forms::TBitmap* b);

  // The size and kind of the caret that CreateShape makes now.
  TQmxCaretShape ShapeFor() const;
  // Creates the system caret for the owner's window, then applies BlinkRate.
  void CreateShape();
  // Nothing at design time. The first call creates the shape.
  void Show();
  void Hide();
  // When the owner's window exists: the saved blink time back, the system caret gone.
  void DestroyShape();
  // Only the edit calls it: the csDefault caret's height.
  void SetLineHeight(uint16_t h) { line_height_ = h; }
  uint16_t LineHeight() const { return line_height_; }
  bool Showing() const { return showing_; }
  bool Created() const { return created_; }
  uint32_t SavedBlinkTime() const { return saved_blink_; }

 private:
  platform::forms::TWinControl* owner_;
  TQmxCaretStyles style_ = csDefault;
  uint16_t width_ = 2;
  uint16_t height_ = 10;
  std::unique_ptr<platform::forms::TBitmap> bitmap_;
  std::unique_ptr<platform::forms::TBitmap> work_;
  uint32_t saved_blink_;
  uint16_t line_height_ = 0;
  bool created_ = false;
  bool showing_ = false;
};

}  // namespace brindle
