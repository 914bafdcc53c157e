/*
 * Supplies the text geometry and painting that the base edit leaves to its descendants. Everything
 * horizontal rests on one list of character boundaries, measured from the text: clicks search it,
 * the caret indexes it and painting takes the selection's edges from it. Positions of the caret
 * and selection count from 1, while the list counts from 0, hence the repeated subtraction of 1.
 */
#include "desktop/controls/testing/plain_edit.h"

#include <algorithm>
#include <cstdlib>

#include "desktop/controls/captions.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/text_utils.h"

namespace brindle::testing {

namespace pf = platform::forms;

// The class record is built at the first call and shared by later ones.
const pf::ClassInfo& TPlainEdit::StaticClass() {
  using E = TPlainEdit;
  // The selection is published after the text, so that a stored form shows it.
  static const pf::ClassInfo& info = pf::ClassBuilder<E>("TPlainEdit")
                                         .Property("SelStart", &E::SelStart, &E::SetSelStart)
                                         .Default(1)
                                         .Property("SelLength", &E::SelLength, &E::SetSelLength)
                                         .Default(0)
                                         .Build();
  return info;
}

TPlainEdit::TPlainEdit(TComponent* owner) : TQmxBaseEdit(owner) {}

const std::vector<int32_t>& TPlainEdit::Boundaries() {
  // The list holds one entry more than the text has characters: widths 5 and 7 give 0, 5, 12. The
  // test for an empty list matters for an empty text, which equals the initial measured_ but still
  // needs its single 0.
  if (boundaries_.empty() || measured_ != Chars()) {
    measured_ = Chars();
    boundaries_.assign(1, 0);
    boundaries_.reserve(measured_.size() + 1);
    int32_t x = 0;
    for (char32_t c : measured_) {
      x += CharWidth(c);
      boundaries_.push_back(x);
    }
  }
  return boundaries_;
}

int32_t TPlainEdit::CharWidth(char32_t c) {
  auto it = widths_.find(c);
  if (it != widths_.end()) return it->second;
  std::string one;
  pf::AppendUtf8(c, &one);
  const int32_t w = MeasureCanvas()->TextWidth(one);
  widths_.emplace(c, w);
  return w;
}

int32_t TPlainEdit::CharFromX(int32_t x) {
  const std::vector<int32_t>& b = Boundaries();
  const int32_t rel = x - TextArea().left;
  // Finds the first boundary at or right of x and compares it with its left neighbour; a tie goes
  // left. With boundaries 0, 5, 12, an offset of 8 is 3 from 5 and 4 from 12 and gives 1, while 9
  // gives 2. Offsets outside the text give the first or last index.
  const auto above = std::lower_bound(b.begin(), b.end(), rel);
  if (above == b.begin()) return 0;
  if (above == b.end()) return static_cast<int32_t>(b.size() - 1);
  const auto below = above - 1;
  return static_cast<int32_t>(rel - *below <= *above - rel ? below - b.begin() : above - b.begin());
}

int32_t TPlainEdit::CaretX() {
  const std::vector<int32_t>& b = Boundaries();
  // Caret position 3 reads entry 2, the width of the first two characters. The clamp puts a
  // position outside the text at its nearer end.
  const auto index = static_cast<size_t>(std::clamp(CaretPos() - 1, 0, Length()));
  return TextArea().left + b[index];
}

void TPlainEdit::UpdateCaretPos() {
  // Without a window there is no caret to place (and nothing to measure with).
  if (!HandleAllocated()) return;
  PositionCaret(CaretX(), TextArea().top);
}

void TPlainEdit::RedrawText(int32_t from) {
  // Counted even without a window, so tests can see requests that paint nothing. The start
  // position is ignored and the whole control is invalidated.
  ++redraw_count_;
  if (HandleAllocated()) Invalidate();
}

void TPlainEdit::Paint() {
  TQmxBaseEdit::Paint();
  if (IsUpdating() || IsLoading() || !Canvas()->HandleAllocated()) return;
  TCanvas* canvas = Canvas();
  canvas->SetFont(GetFaceFont());
  const TRect area = TextArea();
  const std::vector<int32_t>& b = Boundaries();
  int32_t start = SelStart(), count = std::max(SelLength(), 0);
  // Fits the selection to the text so that both boundary lookups stay in range. In a text of 5
  // characters, start 4 and length 9 become a count of 2, read from entries 3 and 5; a negative
  // length has become 0.
  start = std::clamp(start, 1, Length() + 1);
  count = std::min(count, Length() + 1 - start);
  // Filled before the text is drawn, which would otherwise be covered. The same condition guards
  // the highlighted text below, and the two must stay equal.
  if (count > 0 && !(SelectionHidden() && HideSelection())) {
    canvas->Brush()->SetStyle(pf::bsSolid);
    canvas->Brush()->SetColor(HighlightBack);
    canvas->FillRect(TRect{area.left + b[static_cast<size_t>(start - 1)], area.top,
                           area.left + b[static_cast<size_t>(start - 1 + count)], area.bottom});
  }
  canvas->Brush()->SetStyle(pf::bsClear);
  if (!Enabled()) canvas->Font()->SetColor(pf::clGrayText);
  const std::string text = GetText();
  DrawEffectText(canvas, text, Font3D(), area, 0, Enabled() ? kCaptionEnabled : 0, &area);
  if (count > 0 && !(SelectionHidden() && HideSelection())) {
    // The selected characters again, in the highlight text colour.
    const TRect selected{area.left + b[static_cast<size_t>(start - 1)], area.top,
                         area.left + b[static_cast<size_t>(start - 1 + count)], area.bottom};
    canvas->Font()->SetColor(HighlightText);
    const std::u32string_view chars(Chars());
    std::string part;
    // The selection counts characters, so it is cut from the UTF-32 text and then converted;
    // cutting the UTF-8 string by these numbers could split a character.
    for (char32_t c : chars.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)))
      pf::AppendUtf8(c, &part);
    DrawEffectText(canvas, part, Font3D(), selected, 0, kCaptionEnabled, &selected);
  }
}

void RegisterPlainEdit() { pf::RegisterClass(TPlainEdit::StaticClass()); }

}  // namespace brindle::testing
