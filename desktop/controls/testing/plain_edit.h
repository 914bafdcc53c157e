// TPlainEdit: a base edit whose abstract operations are the plainest, for tests, fuzzing
// and formdraw. It draws its text left-aligned in the text area with the Font3D effects,
// highlights the selection, puts the caret after the prefix's width, maps a click to the
// nearest character boundary and never scrolls. The selection shows while the edit has
// the focus, and always when HideSelection is off.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "desktop/controls/base_edit.h"

namespace brindle::testing {

class TPlainEdit : public TQmxBaseEdit {
 public:
  KVX_FORMS_CLASS(TPlainEdit, TQmxBaseEdit)
  explicit TPlainEdit(TComponent* owner);

  int32_t LineFromY(int32_t y) override { return 0; }
  // The 0-based index of the character boundary nearest to x.
  int32_t CharFromX(int32_t x) override;
  void UpdateCaretPos() override;
  void TextAssigned() override { RedrawText(-1); }
  void TextQueried() override {}
  void RedrawText(int32_t from) override;
  int32_t CharAtMouse(TPoint pos) override { return CharFromX(pos.x) + 1; }

  // How many times the text was asked to redraw (tests).
  int RedrawCount() const { return redraw_count_; }
  // The caret's x in client coordinates.
  int32_t CaretX();

 protected:
  void Paint() override;

 private:
  // The x of each character boundary of the text (the sum of the characters' widths);
  // kept until the text changes.
  const std::vector<int32_t>& Boundaries();
  int32_t CharWidth(char32_t c);
  std::vector<int32_t> boundaries_;
  std::u32string measured_;
  std::unordered_map<char32_t, int32_t> widths_;
  int redraw_count_ = 0;
};

// Registers TPlainEdit with the framework's class registry.
void RegisterPlainEdit();

}  // namespace brindle::testing
